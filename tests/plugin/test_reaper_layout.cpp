// The REAPER panel's layouts: every rectangle of the reference sizes, to the hundredth,
// and nothing placed that the reference does not place.
#include "host/ReaperEmbed.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace
{
using Layout = ReaperEmbed::Layout;
using Parts = ReaperEmbed::Parts;

// Flattens a Parts into the names the reference strings use: three slots each of knob, label and
// value, plus six single parts. That makes fifteen entries in all, empty ones included.
std::map<std::string, juce::Rectangle<float>> named (const Parts& p)
{
    std::map<std::string, juce::Rectangle<float>> m;
    for (int k = 0; k < 3; ++k)
    {
        m["knob " + std::to_string (k)] = p.knob[k];
        m["label " + std::to_string (k)] = p.label[k];
        m["value " + std::to_string (k)] = p.value[k];
    }
    m["mode"] = p.mode;
    m["caption"] = p.grCaption;
    m["GR value"] = p.grValue;
    m["history"] = p.history;
    m["in meter"] = p.meterIn;
    m["out meter"] = p.meterOut;
    return m;
}

// "name (x, y, w, h); ..." as the reference table writes it.
std::map<std::string, juce::Rectangle<float>> parse (const std::string& text)
{
    std::map<std::string, juce::Rectangle<float>> m;
    std::stringstream in (text);
    std::string item;
    // Each ';'-separated item is "name (x, y, w, h)". The name is everything before '(' with
    // spaces trimmed from both ends, so " label 0 " becomes "label 0".
    while (std::getline (in, item, ';'))
    {
        const auto open = item.find ('(');
        auto name = item.substr (0, open);
        name = name.substr (name.find_first_not_of (' '));
        name = name.substr (0, name.find_last_not_of (' ') + 1);
        // Zero-initialised, so a rectangle with fewer than four readable numbers keeps zeros for
        // the rest.
        float v[4] {};
        // Scanning starts at the '('; each space in the format matches any run of whitespace in
        // the item.
        std::sscanf (item.c_str() + open, "(%f, %f, %f, %f)", &v[0], &v[1], &v[2], &v[3]);
        m[name] = { v[0], v[1], v[2], v[3] };
    }
    return m;
}

// One reference size: the panel's width and height, how many knobs it shows, the layout kind,
// scale and flags partsFor must choose, and the expected rectangles in the text form parse reads.
struct Row
{
    float w, h;
    int knobs;
    Layout layout;
    float scale;
    bool compact, inlineLabels, bigKnob;
    const char* rects;
};

void expectParts (const Row& r, int extra)
{
    // The panel sits at the origin, so the table's coordinates are exactly those partsFor returns.
    const auto p = ReaperEmbed::partsFor ({ 0, 0, r.w, r.h }, extra);
    const auto what = std::to_string (int (r.w)) + " by " + std::to_string (int (r.h));
    EXPECT_EQ (p.layout, r.layout) << what;
    // Scale must match to within 0.005, since 4/3 is written as 1.3333 and that row's rectangles
    // are rounded to the hundredth.
    EXPECT_NEAR (p.scale, r.scale, 0.005) << what;
    EXPECT_EQ (p.compact, r.compact) << what;
    EXPECT_EQ (p.inlineLabels, r.inlineLabels) << what;
    EXPECT_EQ (p.bigKnob, r.bigKnob) << what;
    const auto expected = parse (r.rects);
    // Checks both ways. A part the table omits must come back empty. Below, every name in the
    // table must be one that named produces, so a misspelt name fails instead of being silently
    // skipped.
    for (const auto& [name, got] : named (p))
    {
        const auto it = expected.find (name);
        if (it == expected.end())
        {
            EXPECT_TRUE (got.isEmpty()) << what << ": " << name << " placed at " << got.toString();
            continue;
        }
        const auto& e = it->second;
        EXPECT_NEAR (got.getX(), e.getX(), 0.01) << what << ": " << name;
        EXPECT_NEAR (got.getY(), e.getY(), 0.01) << what << ": " << name;
        EXPECT_NEAR (got.getWidth(), e.getWidth(), 0.01) << what << ": " << name;
        EXPECT_NEAR (got.getHeight(), e.getHeight(), 0.01) << what << ": " << name;
    }
    for (const auto& [name, e] : expected)
        EXPECT_TRUE (named (p).count (name)) << "unknown part " << name;
}
} // namespace

TEST (ReaperLayout, ReferenceSizes)
{
    // The 400 by 120 row has scale 4/3, which gives its fractions: its meters are 4 × 4/3 = 5.33
    // wide where the 300 by 60 row's are 4. It shows two knobs, so it asks for one extra and
    // places no knob 2.
    const Row rows[] = {
        { 200, 30, 3, Layout::strip, 1, true, false, false,
          "knob 0 (5, 4, 22, 22); label 0 (32, 3, 46, 12); value 0 (32, 15, 46, 12); mode (84, 3.5, 44, 10); GR value (132, 3.5, 63, 10); history (84, 17, 111, 9)" },
        { 300, 36, 3, Layout::strip, 1, true, false, false,
          "knob 0 (5, 4, 28, 28); label 0 (38, 3, 46, 15); value 0 (38, 18, 46, 15); knob 1 (90, 4, 28, 28); label 1 (121, 3, 40, 15); value 1 (121, 18, 40, 15); mode (167, 3.5, 44, 13); GR value (215, 3.5, 80, 13); history (167, 20, 128, 12)" },
        { 120, 24, 3, Layout::strip, 1, true, true, false,
          "knob 0 (5, 4, 16, 16); label 0 (26, 3, 28, 9); value 0 (54, 3, 61, 9); caption (26, 12, 28, 9); GR value (54, 12, 61, 9)" },
        { 150, 60, 3, Layout::wide, 1, false, false, true,
          "knob 0 (6, 5, 50, 50); label 0 (62, 5.5, 82, 13); value 0 (62, 18.5, 82, 17); caption (62, 38.5, 28, 16); GR value (90, 38.5, 54, 16)" },
        { 300, 60, 3, Layout::wide, 1, false, false, true,
          "knob 0 (6, 5, 50, 50); label 0 (62, 5.5, 58, 13); value 0 (62, 18.5, 58, 17); knob 1 (134, 15, 28, 28); label 1 (128, 5, 40, 10); value 1 (128, 43, 40, 12); knob 2 (180, 15, 28, 28); label 2 (174, 5, 40, 10); value 2 (174, 43, 40, 12); mode (62, 39.5, 52, 15); caption (220, 5, 29.6, 14); GR value (249.6, 5, 44.4, 14); history (227, 22, 60, 33); in meter (220, 22, 4, 33); out meter (290, 22, 4, 33)" },
        { 300, 80, 3, Layout::wide, 1, false, false, true,
          "knob 0 (6, 5, 70, 70); label 0 (82, 15.5, 58, 13); value 0 (82, 28.5, 58, 17); knob 1 (151, 22, 34, 34); label 1 (148, 12, 40, 10); value 1 (148, 56, 40, 12); knob 2 (197, 22, 34, 34); label 2 (194, 12, 40, 10); value 2 (194, 56, 40, 12); mode (82, 49.5, 52, 15); caption (240, 24.5, 54, 14); GR value (240, 40.5, 54, 15)" },
        { 400, 120, 2, Layout::wide, 4.0f / 3, false, false, true,
          "knob 0 (7.33, 6, 108, 108); label 0 (123.33, 27.33, 77.33, 17.33); value 0 (123.33, 44.67, 77.33, 22.67); knob 1 (215.33, 36, 45.33, 45.33); label 1 (211.33, 22.67, 53.33, 13.33); value 1 (211.33, 81.33, 53.33, 16); mode (123.33, 72.67, 69.33, 20); caption (272.67, 25.33, 56, 18.67); GR value (328.67, 25.33, 64, 18.67); history (282, 48, 101.33, 46.67); in meter (272.67, 48, 5.33, 46.67); out meter (387.33, 48, 5.33, 46.67)" },
        { 60, 100, 3, Layout::tall, 1, true, false, false,
          "knob 0 (6, 17, 48, 48); label 0 (6, 6, 48, 11); value 0 (6, 65, 48, 13); GR value (6, 78, 48, 12)" },
        { 100, 200, 3, Layout::tall, 1, false, false, true,
          "knob 0 (6, 36, 88, 88); label 0 (6, 24, 88, 12); value 0 (6, 124, 88, 16); mode (20, 6, 60, 15); GR value (6, 140, 88, 14); history (13, 157, 74, 16); in meter (6, 157, 4, 16); out meter (90, 157, 4, 16)" },
        { 110, 300, 3, Layout::tall, 1, false, false, true,
          "knob 0 (6, 36, 98, 98); label 0 (6, 24, 98, 12); value 0 (6, 134, 98, 16); knob 1 (16.5, 164, 28, 28); label 1 (6, 154, 49, 10); value 1 (6, 192, 49, 12); knob 2 (65.5, 164, 28, 28); label 2 (55, 154, 49, 10); value 2 (55, 192, 49, 12); mode (25, 6, 60, 15); GR value (6, 204, 98, 14); history (13, 221, 84, 16); in meter (6, 221, 4, 16); out meter (100, 221, 4, 16)" },
    };
    // extra is knobs - 1, so three knobs ask for two extra.
    for (const auto& r : rows)
        expectParts (r, r.knobs - 1);
}

// Sizes on either side of a change of kind. At height 40, width 59 is tall and 60 is wide. Height
// 39 is a strip at every width tried, from 20 to 1000. 60 by 200 stays tall.
TEST (ReaperLayout, KindChangesAtTheEdges)
{
    struct Case { float w, h; Layout kind; };
    const Case cases[] = {
        { 59, 40, Layout::tall }, { 60, 40, Layout::wide }, { 20, 39, Layout::strip }, { 1000, 39, Layout::strip },
        { 400, 39, Layout::strip }, { 60, 200, Layout::tall },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ReaperEmbed::partsFor ({ 0, 0, c.w, c.h }, 2).layout, c.kind) << c.w << " by " << c.h;
}

TEST (ReaperLayout, NarrowWideRowDropsTheThirdKnobAndTheMeters)
{
    // 240 by 60 is narrower than the 300 by 60 reference row, which places knob 2 and both meters.
    // Here those go, but the history and the mode keep their places.
    const auto p = ReaperEmbed::partsFor ({ 0, 0, 240, 60 }, 2);
    EXPECT_FALSE (p.knob[1].isEmpty());
    EXPECT_TRUE (p.knob[2].isEmpty());
    EXPECT_TRUE (p.meterIn.isEmpty());
    EXPECT_TRUE (p.meterOut.isEmpty());
    EXPECT_FALSE (p.history.isEmpty());
    EXPECT_FALSE (p.mode.isEmpty());
}

TEST (ReaperLayout, OneExtraKnobNeverPlacesASecond)
{
    // The reference sizes that fit more knobs, plus 400 by 200, which has no row of its own. With
    // one extra, each places knob 1 and none of knob 2's parts.
    for (const auto& size : { juce::Point<float> (300, 36), { 300, 60 }, { 400, 120 }, { 110, 300 }, { 400, 200 } })
    {
        const auto p = ReaperEmbed::partsFor ({ 0, 0, size.x, size.y }, 1);
        EXPECT_FALSE (p.knob[1].isEmpty()) << size.toString();
        EXPECT_TRUE (p.knob[2].isEmpty()) << size.toString();
        EXPECT_TRUE (p.label[2].isEmpty()) << size.toString();
    }
}

// Any size from REAPER's minimum on keeps every part inside the panel.
TEST (ReaperLayout, PartsStayInsideThePanel)
{
    // Widths 60 to 417 in steps of 7 and heights 20 to 260 in steps of 3: 52 by 81 sizes, each
    // with one and with two extras. The area starts at (3, 5), not the origin, so a part placed
    // from zero instead of from the area's corner falls outside.
    for (float w = 60; w <= 420; w += 7)
        for (float h = 20; h <= 260; h += 3)
            for (int extra : { 1, 2 })
            {
                const juce::Rectangle<float> area { 3, 5, w, h };
                const auto p = ReaperEmbed::partsFor (area, extra);
                // Empty parts are skipped; the others get 0.01 of slack for float rounding.
                for (const auto& [name, r] : named (p))
                    if (! r.isEmpty())
                        EXPECT_TRUE (area.expanded (0.01f).contains (r))
                            << w << " by " << h << " extra " << extra << ": " << name << " " << r.toString();
            }
}

// Tall compact panels: the knob, its value and the reduction stack without overlap, each
// at its full height, whether or not the name takes a line above the knob.
TEST (ReaperLayout, TallCompactPanelsStackWithoutOverlap)
{
    // Heights 40 to 131, with widths from 27 up to just under one and a half times the height and
    // capped at 200. Only sizes that partsFor lays out as tall and compact are checked.
    for (float h = 40; h <= 131; h += 1)
        for (float w = 27; w < 1.5f * h && w <= 200; w += 1)
        {
            const auto p = ReaperEmbed::partsFor ({ 0, 0, w, h }, 2);
            if (p.layout != Layout::tall || ! p.compact)
                continue;
            const auto what = std::to_string (static_cast<int> (w)) + " by " + std::to_string (static_cast<int> (h));
            const float e = p.scale, eps = 0.01f;
            // Top to bottom: name, knob, value, reduction, each ending at or above the start of
            // the next, to within eps. The name may be left out; when placed, it must end above
            // the knob.
            if (! p.label[0].isEmpty())
                EXPECT_LE (p.label[0].getBottom(), p.knob[0].getY() + eps) << what;
            EXPECT_LE (p.knob[0].getBottom(), p.value[0].getY() + eps) << what;
            EXPECT_LE (p.value[0].getBottom(), p.grValue.getY() + eps) << what;
            if (p.knob[0].getWidth() > 12 * e + eps) // above the smallest knob there is room for everything
            {
                EXPECT_NEAR (p.value[0].getHeight(), 13 * e, eps) << what;
                EXPECT_NEAR (p.grValue.getHeight(), 12 * e, eps) << what;
            }
        }
}
