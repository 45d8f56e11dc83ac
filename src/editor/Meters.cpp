/*
 * A level meter strip with three columns: input peak, gain reduction per module and output true
 * peak. Below them sit a scale selector and a loudness readout. tick takes one MeterReadings and
 * decays the shown levels toward it. It then repaints only the pixels whose drawing changed, found
 * by comparing a Shown snapshot from before and after. paint, tick and mouseDown all take their
 * rectangles from geometry, and paint records the two selector areas that mouseDown tests clicks
 * against.
 */
#include "editor/Meters.h"

#include "editor/GraphParts.h"

#include "look/ViewTexts.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace words;

namespace
{
// Any range other than 12 or 48 gets the 24 dB ticks; each list ends at the range itself, which
// levelY places above the bar's floor.
const std::vector<int>& ticksFor (int range)
{
    static const std::vector<int> levelTicks12 { 0, -2, -4, -6, -8, -10, -12 };
    static const std::vector<int> levelTicks24 { 0, -3, -6, -9, -12, -18, -24 };
    static const std::vector<int> levelTicks48 { 0, -6, -12, -18, -24, -36, -48 };
    return range == 12 ? levelTicks12 : range == 48 ? levelTicks48 : levelTicks24;
}

// A row of three choice buttons as the scale and the loudness selectors draw them.
void paintChoices (juce::Graphics& g, const char* const* texts, int chosen, float x, float y, float w, float h, float step)
{
    g.setFont (bold (10.0f));
    for (int i = 0; i < 3; ++i)
    {
        // Buttons are w wide and step apart, so step minus w is the gap between them.
        const juce::Rectangle<float> r (x + step * static_cast<float> (i), y, w, h);
        const bool on = i == chosen;
        g.setColour (on ? ui::panel2.brighter (0.1f) : ui::panel2);
        g.fillRoundedRectangle (r, 2.0f);
        // The chosen button is marked by a 2-pixel bar along its bottom edge as well as a brighter
        // fill and full-strength text.
        if (on)
        {
            g.setColour (ui::text);
            g.fillRect (r.withTop (r.getBottom() - 2));
        }
        g.setColour (on ? ui::text : ui::textDim);
        g.drawText (texts[i], r, juce::Justification::centred, false);
    }
}
} // namespace

// Regions stack from the bottom up: loudness, gap, selector, gap, then a header from the top; the
// bars take what is left less a 14-pixel footer and 8 pixels of spacing. With h = 300 this gives
// loudness at 256, selector at 232, header to 48, footer at 212, and bars from 52, 156 high.
Meters::Geometry Meters::geometry (float w, float h)
{
    Geometry geo;
    geo.innerWidth = std::max (0.0f, w - 20);
    const float innerHeight = h - 20;
    float top = 10, bottom = 10 + innerHeight;
    // upTo gives the wanted pixels or whatever space is left, never negative, so a short view
    // squeezes gaps and the selector instead of overlapping regions.
    auto upTo = [&] (float wanted) { return std::clamp (bottom - top, 0.0f, wanted); };

    geo.loudnessHeight = std::min (innerHeight, 34.0f);
    geo.loudnessY = bottom - geo.loudnessHeight;
    bottom = geo.loudnessY;
    bottom -= upTo (6);
    geo.selectorHeight = upTo (18);
    geo.selectorY = bottom - geo.selectorHeight;
    bottom = geo.selectorY;
    bottom -= upTo (6);
    const float headerBottom = top + upTo (38);
    const float remaining = std::max (0.0f, bottom - headerBottom);
    geo.footerY = bottom - std::min (remaining, 14.0f);
    geo.barTop = headerBottom + 4;
    geo.barHeight = std::max (0.0f, remaining - 14 - 8);
    geo.tickColumn = std::min (geo.innerWidth, 24.0f);
    // The tick labels take the first 24 pixels; the three columns share the rest equally.
    geo.columnWidth = (geo.innerWidth - geo.tickColumn) / 3;
    return geo;
}

float Meters::levelY (const Geometry& geo, int range, float db)
{
    // The floor lies an eighth of the range below the last tick: range 24 puts it at -27 dB, so -9
    // dB sits 18/27 of the height above the floor. Levels outside the scale clamp to the top or
    // the bottom.
    const float bottomDb = -1.125f * static_cast<float> (range);
    return geo.barTop + geo.barHeight - geo.barHeight * std::clamp ((db - bottomDb) / -bottomDb, 0.0f, 1.0f);
}

float Meters::toDb (float level)
{
    // The negated comparison sends NaN, zero and negative levels to -100 dB, the floor every
    // conversion stops at.
    if (! (level > 0))
        return -100;
    const float db = 20 * std::log10 (level);
    return db > -100 ? db : -100;
}

juce::String Meters::peakText (float peak)
{
    // Silence, NaN and anything below -90 dBFS read as kMinusInf.
    if (! (peak > 0) || 20 * std::log10 (peak) < -90)
        return kMinusInf;
    return juce::String (20 * std::log10 (peak), 1);
}

juce::String Meters::loudnessText (float value)
{
    return value < -90 || ! std::isfinite (value) ? juce::String (kMinusInf) : juce::String (value, 1);
}

// The values that decide the strip's pixels, so that tick can compare one before and one after.
struct Meters::Shown
{
    // The header readings of IN, GR and OUT TP, and whether OUT TP shows an over.
    juce::String readings[3];
    bool over = false;
    // Per column, per bar: where its level and its hold line are drawn (the GR bars:
    // their depth and whether their module is active).
    float bars[3][2][2] {};
    juce::String loudness;
};

Meters::Shown Meters::shown() const
{
    const auto geo = geometry (static_cast<float> (getWidth()), static_cast<float> (getHeight()));
    // A full GR bar is half the level range: with range 24, 12 dB of reduction fills it and 6 dB
    // fills half.
    const float depth = static_cast<float> (range) / 2;
    Shown s;
    s.readings[0] = peakText (inPeak);
    s.readings[1] = reductionText (grReading);
    s.readings[2] = peakText (outPeak);
    s.over = overCount >= 1;
    for (int c = 0; c < 2; ++c)
    {
        s.bars[0][c][0] = levelY (geo, range, toDb (inLevel[c]));
        s.bars[0][c][1] = levelY (geo, range, toDb (inHold[c]));
        s.bars[1][c][0] = geo.barHeight * std::clamp (-gr[c] / depth, 0.0f, 1.0f);
        // GR bars keep their module's activity, 1 or 0, where level bars keep their hold line's y.
        s.bars[1][c][1] = active[c] ? 1.0f : 0.0f;
        s.bars[2][c][0] = levelY (geo, range, toDb (outLevel[c]));
        s.bars[2][c][1] = levelY (geo, range, toDb (outHold[c]));
    }
    s.loudness = loudnessText (lufs[std::clamp (lufsMode, 0, 2)]);
    return s;
}

void Meters::tick (const MeterReadings& r)
{
    // Taken before the readings move, to compare with the snapshot taken after.
    const auto before = shown();
    for (int c = 0; c < 2; ++c)
    {
        // Bars fall by 0.82 per tick and hold lines by 0.985 unless a new peak is higher; one tick
        // after a full-scale peak the bar is at 0.82, about -1.7 dB.
        inLevel[c] = std::max (inLevel[c] * 0.82f, r.inputPeak[c]);
        outLevel[c] = std::max (outLevel[c] * 0.82f, r.outputPeak[c]);
        inHold[c] = std::max (inHold[c] * 0.985f, r.inputPeak[c]);
        outHold[c] = std::max (outHold[c] * 0.985f, r.outputPeak[c]);
    }
    // Module A always shows as active, and an inactive module's reduction is forced to 0.
    active[0] = true;
    active[1] = r.bActive;
    for (int m = 0; m < 2; ++m)
        gr[m] = active[m] ? std::min (gr[m] * 0.82f, r.gainReduction[m]) : 0.0f;
    // The header peaks only rise; only mouseDown's reset brings them back to zero.
    inPeak = std::max ({ inPeak, r.inputPeak[0], r.inputPeak[1] });
    outPeak = std::max (outPeak, r.outputTruePeak);
    // An over, a true peak above 1.0001 or a safety cut deeper than 0.05 dB, rearms the counter to
    // 45. Counted down at once, it keeps OUT TP red for 44 ticks after the last over.
    if (r.outputTruePeak > 1.0001f || r.safetyReduction < -0.05f)
        overCount = 45;
    if (overCount > 0)
        --overCount;
    // The GR reading follows the deeper module and falls back more slowly than the bars, by 0.94
    // per tick.
    grReading = std::min ({ grReading * 0.94f, gr[0], gr[1] });
    std::copy (std::begin (r.loudness), std::end (r.loudness), std::begin (lufs));

    // The regions below hold every pixel the readings move, antialiased edges included;
    // paint() draws the whole strip clipped to them.
    const auto now = shown();
    const auto geo = geometry (static_cast<float> (getWidth()), static_cast<float> (getHeight()));
    // Each area is widened to whole pixels plus one on every side, covering antialiased edges.
    auto repaintArea = [this] (juce::Rectangle<float> area) { repaint (area.getSmallestIntegerContainer().expanded (1)); };
    // A bar's pixels change only between its old and its new edge (the colour of its fill
    // at a height does not depend on the level), and around its old and new hold line.
    auto repaintSpan = [&] (float x, float y0, float y1) { repaintArea ({ x, std::min (y0, y1) - 2, 15, std::abs (y1 - y0) + 4 }); };
    for (int k = 0; k < 3; ++k)
    {
        // The OUT TP text changes colour with the over state, so it is repainted then too, as is
        // the lamp strip above the bars.
        if (now.readings[k] != before.readings[k] || (k == 2 && now.over != before.over))
            repaintArea ({ geo.columnX (k), 23, geo.columnWidth, 25 });
        if (k == 2 && now.over != before.over)
            repaintArea ({ geo.pairX (2), geo.barTop - 4, 33, 3 });
        for (int c = 0; c < 2; ++c)
        {
            const float x = geo.pairX (k) + 18.0f * static_cast<float> (c);
            const auto* was = before.bars[k][c];
            const auto* is = now.bars[k][c];
            // GR depths are measured from the bar top, hence the barTop offset. A change of
            // activity alters the whole bar's alpha, so the whole bar is repainted.
            if (k == 1)
            {
                if (is[1] != was[1])
                    repaintArea ({ x, geo.barTop, 15, geo.barHeight });
                else if (is[0] != was[0])
                    repaintSpan (x, geo.barTop + was[0], geo.barTop + is[0]);
                continue;
            }
            if (is[0] != was[0])
                repaintSpan (x, was[0], is[0]);
            // A hold line is 2 pixels tall around its y; its old place is repainted to erase it,
            // and its new place to draw it.
            if (is[1] != was[1])
            {
                repaintSpan (x, was[1] - 1, was[1] + 1);
                repaintSpan (x, is[1] - 1, is[1] + 1);
            }
        }
    }
    // Only the number right of x = 120 changes with a tick; the buttons and mode name change only
    // on a click, which repaints everything.
    if (now.loudness != before.loudness)
        repaintArea ({ 120, geo.loudnessY, std::max (0.0f, geo.innerWidth + 10 - 120), geo.loudnessHeight });
}

void Meters::paintLevelBar (juce::Graphics& g, const Geometry& geo, float x, float level, float hold,
                            const juce::ColourGradient& gradient) const
{
    // The whole bar is cleared, then the fixed gradient is filled from the level's y down to the
    // floor.
    g.setColour (ui::bg);
    g.fillRect (x, geo.barTop, 15.0f, geo.barHeight);
    const float y = levelY (geo, range, toDb (level));
    g.setGradientFill (gradient);
    g.fillRect (x, y, 15.0f, geo.barTop + geo.barHeight - y);
    g.setColour (ui::text);
    g.fillRect (x, levelY (geo, range, toDb (hold)) - 1, 15.0f, 2.0f);
}

void Meters::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto geo = geometry (w, h);
    const float meterWidth = geo.innerWidth - geo.tickColumn;
    const float top = geo.barTop, H = geo.barHeight;

    paintOpaquePanel (g, *this);

    g.setFont (regular (10.0f));
    for (int t : ticksFor (range))
    {
        const float y = levelY (geo, range, static_cast<float> (t));
        g.setColour (ui::grid);
        g.fillRect (32.0f, y, meterWidth + 2, 1.0f);
        g.setColour (ui::textDim);
        g.drawText (juce::String (t), juce::Rectangle<float> (10, y - 6, geo.tickColumn - 5, 12), juce::Justification::centredRight, false);
    }

    juce::ColourGradient gradient (ui::red, 0, top, ui::iron, 0, top + H, false);
    // Stops sit where -3 and -18 dB fall on the current scale: at range 24, 3/27 and 18/27 of the
    // way down. They are skipped for a zero-height bar, whose division would fail.
    if (H > 0)
    {
        gradient.addColour (std::clamp ((levelY (geo, range, -3) - top) / H, 0.0f, 1.0f), ui::ember);
        gradient.addColour (std::clamp ((levelY (geo, range, -18) - top) / H, 0.0f, 1.0f), ui::iron.brighter (0.5f));
    }

    auto header = [&] (int k, const char* title, const juce::String& reading, juce::Colour colour, const char* a, const char* b)
    {
        const float x = geo.columnX (k);
        g.setColour (ui::textDim);
        g.setFont (bold (10.0f));
        g.drawText (title, juce::Rectangle<float> (x, 10, geo.columnWidth, 12), juce::Justification::centred, false);
        g.setColour (colour);
        g.setFont (bold (16.0f));
        g.drawText (reading, juce::Rectangle<float> (x, 23, geo.columnWidth, 25), juce::Justification::centred, false);
        g.setColour (ui::textDim);
        g.setFont (regular (10.0f));
        const float px = geo.pairX (k);
        g.drawText (a, juce::Rectangle<float> (px, geo.footerY, 15, 14), juce::Justification::centred, false);
        g.drawText (b, juce::Rectangle<float> (px + 18, geo.footerY, 15, 14), juce::Justification::centred, false);
    };

    // IN
    header (0, kMeterIn, peakText (inPeak), ui::text, kLeft, kRight);
    for (int c = 0; c < 2; ++c)
        paintLevelBar (g, geo, geo.pairX (0) + 18.0f * static_cast<float> (c), inLevel[c], inHold[c], gradient);

    // GR
    header (1, kMeterGr, reductionText (grReading), ui::text, kA, kB);
    const float depth = static_cast<float> (range) / 2;
    const float grX = geo.pairX (1);
    for (int m = 0; m < 2; ++m)
    {
        const float x = grX + 18.0f * static_cast<float> (m);
        g.setColour (ui::bg);
        g.fillRect (x, top, 15.0f, H);
        // GR bars hang from the top, and an inactive module's bar is drawn at 15 percent alpha.
        g.setColour ((m == 0 ? ui::ember : ui::steel).withAlpha (active[m] ? 1.0f : 0.15f));
        g.fillRect (x, top, 15.0f, H * std::clamp (-gr[m] / depth, 0.0f, 1.0f));
    }
    const int steps = range / 2;
    // There is one division per dB of reduction, labelled every dB when a dB spans at least 12.5
    // pixels, else every second. Range 24 on a 156-pixel bar gives 13 pixels per dB, so each mark
    // gets a label.
    const int step = H / depth >= 12.5f ? 1 : 2;
    g.setFont (bold (10.5f));
    for (int j = 1; j < steps; ++j)
    {
        const float y = top + static_cast<float> (j) / depth * H;
        g.setColour (ui::bg);
        g.fillRect (grX, y, 33.0f, 1.0f);
        if (j % step == 0)
        {
            g.setColour (ui::text.withAlpha (0.85f));
            g.drawText (juce::String (j), juce::Rectangle<float> (grX + 36, y - 7, 18, 14), juce::Justification::centredLeft, false);
        }
    }

    // OUT TP
    header (2, kMeterOutTp, peakText (outPeak), overCount >= 1 ? ui::red : ui::text, kLeft, kRight);
    for (int c = 0; c < 2; ++c)
        paintLevelBar (g, geo, geo.pairX (2) + 18.0f * static_cast<float> (c), outLevel[c], outHold[c], gradient);
    // With no over counted, the lamp is still drawn, faintly.
    g.setColour (ui::red.withAlpha (overCount < 1 ? 0.15f : 1.0f));
    g.fillRect (geo.pairX (2), top - 4, 33.0f, 3.0f);

    // Scale selector.
    g.setColour (ui::textDim);
    g.setFont (bold (10.0f));
    g.drawText (kScale, juce::Rectangle<float> (10, geo.selectorY, 40, geo.selectorHeight), juce::Justification::centredLeft, false);
    static const char* const rangeTexts[3] = { "12", "24", "48" };
    // Any range other than 12 or 24 shows the third button chosen.
    paintChoices (g, rangeTexts, range == 12 ? 0 : range == 24 ? 1 : 2, 54, geo.selectorY, 30, geo.selectorHeight, 32);
    // Kept for mouseDown: 96 pixels cover three 30-pixel buttons spaced 32 apart.
    scaleArea = { 54, geo.selectorY, 96, geo.selectorHeight };

    // Loudness.
    const float ly = geo.loudnessY, lh = geo.loudnessHeight;
    g.setColour (ui::textDim);
    g.setFont (bold (10.0f));
    g.drawText (kLufs, juce::Rectangle<float> (10, ly, 40, 16), juce::Justification::centredLeft, false);
    paintChoices (g, kLufsButtons, lufsMode, 54, ly, 20, 16, 22);
    // 66 pixels cover three 20-pixel buttons spaced 22 apart.
    lufsArea = { 54, ly, 66, 16 };
    g.setColour (ui::textDim);
    g.setFont (regular (9.5f));
    g.drawText (juce::String::fromUTF8 (kLufsNames[std::clamp (lufsMode, 0, 2)].get (ui::langEn())),
                juce::Rectangle<float> (10, ly + 18, 110, lh - 18), juce::Justification::centredLeft, false);
    g.setColour (ui::text);
    g.setFont (bold (24.0f));
    g.drawText (loudnessText (lufs[std::clamp (lufsMode, 0, 2)]),
                juce::Rectangle<float> (120, ly, std::max (0.0f, geo.innerWidth + 10 - 120), lh), juce::Justification::centredRight, false);
}

void Meters::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // Which third of an area the click falls in, clamped to 0..2 so an edge pixel still maps to a
    // button.
    auto third = [&p] (const juce::Rectangle<float>& area)
    { return std::clamp (static_cast<int> ((p.x - area.getX()) / (area.getWidth() / 3)), 0, 2); };

    // A click on the scale picks an entry of ranges, and one on the loudness buttons picks a mode.
    // Either is reported through its callback if set, then the strip repaints.
    if (scaleArea.contains (p))
    {
        range = ranges[third (scaleArea)];
        if (onRange)
            onRange (range);
        repaint();
    }
    else if (lufsArea.contains (p))
    {
        lufsMode = third (lufsArea);
        if (onLufsMode)
            onLufsMode (lufsMode);
        repaint();
    }
    else
    {
        // A click anywhere else clears both header peaks, which restart from the next tick's
        // readings.
        inPeak = 0;
        outPeak = 0;
        if (onReset)
            onReset();
    }
}
