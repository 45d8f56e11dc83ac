// The REAPER panel's paint, probed in the pixels it hands to REAPER: where the layout puts
// each part, in the theme's colours, at REAPER's scaling; when an optional paint redraws.
// With DORNEO_PICTURES set to a folder, also writes the panel's pictures there.
#include "GuiTestUtil.h"
#include "host/ReaperEmbed.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdlib>

using namespace guitest;

namespace
{
// REAPER's bitmap, top-down, with a row span of its own.
class Bitmap : public reaper::IBitmap
{
public:
    // The pixels are sized width × height, with the row span equal to the width. Pixel (x, y) is
    // therefore at index y × width + x, which `at` relies on. The advisory value is what Extended
    // reports when asked for the scaling.
    Bitmap (int w, int h, int advisory) : width (w), height (h), scaling (advisory), pixels (static_cast<size_t> (w * h)) {}
    unsigned int* getBits() override { return pixels.data(); }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    int getRowSpan() override { return width; }
    // Resizing is refused, so the panel must paint at the size it was handed.
    bool resize (int, int) override { return false; }
    void* getDC() override { return nullptr; }
    // Only the advisory-scaling query gets an answer; every other id returns 0.
    std::intptr_t Extended (int id, void*) override { return id == reaper::bitmapGetAdvisoryScaling ? scaling : 0; }

    // Coordinates are truncated to whole pixels, with no bounds check. Callers must keep x below
    // the width and y below the height.
    juce::Colour at (float x, float y) const
    {
        return juce::Colour (pixels[static_cast<size_t> (static_cast<int> (y) * width + static_cast<int> (x))]);
    }
    juce::Image image() const
    {
        // The pixels are copied into an ARGB image one at a time. Pictures uses this image to
        // write its PNG files.
        juce::Image img (juce::Image::ARGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                img.setPixelAt (x, y, at (static_cast<float> (x), static_cast<float> (y)));
        return img;
    }

    int width, height, scaling;
    std::vector<unsigned int> pixels;
};

// Only the red, green and blue channels are compared; alpha is ignored. Each channel may differ by
// up to the tolerance, which by default absorbs rounding in blended edges.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Each test gets a fresh processor, whose ReaperEmbed the fixture drives through REAPER's message
// entry. The embed's clock is tied to `now`, so time moves only when a test advances it.
class PanelDraw : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        processor = std::make_unique<DorneoAudioProcessor>();
        embed = &processor->getReaperEmbed();
        // Tests add 20 or 1000 to `now` before painting, so anything timed in the embed sees time
        // pass in known steps.
        embed->clock = [this] { return now; };
        // The embed is created once per test, before any paint message reaches it.
        message (reaper::embedCreate);
    }
    void TearDown() override
    {
        // The processor owns the embed, so `embed` must not be used after this reset.
        processor.reset();
        GuiTest::TearDown();
    }

    reaper::TPtrInt message (int msg, reaper::IBitmap* b = nullptr, reaper::DrawInfo* info = nullptr)
    {
        // The bitmap and draw info travel as pointer-sized integers through embed_message, which
        // is how the embedding interface passes them.
        return embed->embeddedUI.embed_message (msg, reinterpret_cast<reaper::TPtrInt> (b), reinterpret_cast<reaper::TPtrInt> (info));
    }
    reaper::TPtrInt paint (Bitmap& b, bool optional = false)
    {
        // The draw info carries the bitmap's size. The optional flag lets the embed answer 0 when
        // it has nothing new to draw, and 1 when it painted.
        reaper::DrawInfo info {};
        info.width = b.width;
        info.height = b.height;
        info.flags = optional ? reaper::drawInfoPaintOptional : 0;
        return message (reaper::embedPaint, &b, &info);
    }
    void setPlain (const char* id, float v)
    {
        auto* p = processor->apvts.getParameter (id);
        // The plain value is converted through the parameter's own range to 0..1 and sent with
        // host notification, as automation would arrive.
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    std::unique_ptr<DorneoAudioProcessor> processor;
    ReaperEmbed* embed = nullptr;
    double now = 1000;
};
} // namespace

// The expected rectangles come from ReaperEmbed::partsFor on the logical area. Each probe converts
// a logical point to device pixels, so one set of checks serves every size and scale.
TEST_F (PanelDraw, PartsLandWhereTheLayoutSaysAtEveryScale)
{
    ui::themeGen = 1; // the factory colours, as a fresh process has them
    // The last checks expect this threshold half way up the input meter.
    setPlain ("dig_th", -13.5f);
    processor->panelInputPeak = 1.0f; // 0 dB: the input meter full
    embed->history.fill (24);         // the history full depth

    struct Case { int w, h, advisory; };
    // The cases cover wide and tall panels. Advisory 0 means REAPER gave no scaling; 256 and 384
    // are scaled cases.
    for (const auto& c : { Case { 300, 60, 0 }, { 450, 90, 384 }, { 100, 200, 0 }, { 150, 300, 384 }, { 400, 120, 256 } })
    {
        // The advisory value is divided by 256, so 384 gives 1.5, 256 gives 1.0, and 0 falls back
        // to 1.
        const float px = c.advisory > 0 ? static_cast<float> (c.advisory) / 256 : 1.0f;
        // The logical area is the bitmap divided by the scale. For example, 450 by 90 at 1.5 gives
        // 300 by 60, the same layout as the first case drawn larger.
        const juce::Rectangle<float> area { 0, 0, static_cast<float> (c.w) / px, static_cast<float> (c.h) / px };
        const auto parts = ReaperEmbed::partsFor (area, 2);
        const auto what = std::to_string (c.w) + " by " + std::to_string (c.h) + " at " + std::to_string (px);
        Bitmap b (c.w, c.h, c.advisory);
        // A paint answered with 1 has drawn into the bitmap. The probes below depend on that.
        ASSERT_EQ (paint (b), 1u) << what;
        // A logical point is multiplied by px before sampling. At 1.5, the point (150, 30) is read
        // at device pixel (225, 45).
        const auto pixel = [&] (juce::Point<float> p) { return b.at (p.x * px, p.y * px); };

        // Three logical units in from the left edge at mid-height is inside the border, so only
        // background should show there.
        EXPECT_TRUE (near (pixel ({ 3, area.getCentreY() }), ui::bg)) << what << ": background";
        // The border is the background made darker by 0.25 on a light theme, or brighter on a dark
        // one. It is read at device column 0, where no scaling applies.
        const auto border = ui::bg.getPerceivedBrightness() > 0.5f ? ui::bg.darker (0.25f) : ui::bg.brighter (0.25f);
        EXPECT_TRUE (near (b.at (0, static_cast<float> (c.h) / 2), border)) << what << ": border";
        EXPECT_TRUE (near (pixel (parts.knob[0].getCentre()), ui::panel2)) << what << ": knob 0's body";
        // Some layouts leave the second knob's rectangle empty, so its body is checked only when
        // it is present.
        if (! parts.knob[1].isEmpty())
        {
            EXPECT_TRUE (near (pixel (parts.knob[1].getCentre()), ui::panel2)) << what << ": knob 1's body";
        }

        const auto m = parts.mode;
        // The mode's strip is sampled one scale unit above the button's bottom edge. The button
        // face is sampled two scale units inside its top-left corner.
        EXPECT_TRUE (near (pixel ({ m.getCentreX(), m.getBottom() - parts.scale }), ui::ember)) << what << ": the mode's strip";
        EXPECT_TRUE (near (pixel ({ m.getX() + 2 * parts.scale, m.getY() + 2 * parts.scale }), ui::panel2.brighter (0.1f)))
            << what << ": the mode button";

        const auto h = parts.history;
        const float fraction = 0.5f;
        // The sample sits 2 pixels below the history's half-height line, and a third of the way
        // across.
        const auto inside = pixel ({ h.getX() + h.getWidth() / 3, h.getY() + h.getHeight() * fraction + 2 });
        // The expected fill is ember over background, with alpha rising with depth. For a history
        // 40 high: 0.1 + 0.35 × (0.5 + 2/40) = 0.2925. Tolerance 4 allows for blending.
        const auto fill = ui::bg.overlaidWith (ui::ember.withAlpha (0.1f + 0.35f * (fraction + 2 / h.getHeight())));
        EXPECT_TRUE (near (inside, fill, 4)) << what << ": the history's fill " << inside.toString() << " " << fill.toString();

        const auto in = parts.meterIn;
        // The foot is read one pixel above the meter's bottom. With the meter full at 0 dB, it is
        // expected in iron within a looser tolerance of 8.
        const auto foot = pixel ({ in.getCentreX(), in.getBottom() - 1 });
        EXPECT_TRUE (near (foot, ui::iron, 8)) << what << ": the input meter's foot " << foot.toString() << " " << ui::iron.toString();
        EXPECT_TRUE (near (pixel ({ in.getCentreX(), in.getY() + in.getHeight() * 0.5f }), ui::text))
            << what << ": the threshold mark at -13.5 dB";
        const auto out = parts.meterOut;
        // The output peak is never set in this test, so the output meter's centre shows only
        // background.
        EXPECT_TRUE (near (pixel (out.getCentre()), ui::bg)) << what << ": the output meter, empty";
    }
}

TEST (PanelValueText, RatiosAndUnitsThatDoNotFit)
{
    const auto font = regular (12.5f);
    // `fits` is the narrowest width that still keeps " dB". `fitsAt2` uses a margin of 12 instead
    // of 6, for the doubled enlargement.
    const float fits = (font.getStringWidthFloat ("-18.0 dB") + 6) * 0.8f; // the narrowest area keeping " dB"
    const auto fitsAt2 = (font.getStringWidthFloat ("-18.0 dB") + 12) * 0.8f;
    struct Case { const char* text; int slot; float width, s; const char* shown; };
    // Bare ratio numbers gain ":1", while "ALL" and text already ending in ":1" pass unchanged.
    // The threshold drops " dB" half a pixel below its fit. The Opto value is returned as is, even
    // in a width of 1.
    const Case cases[] = {
        { "4", pid::FetRatio, 100, 1, "4:1" },
        { "ALL", pid::FetRatio, 100, 1, "ALL" },
        { "10", pid::VcaRatio, 100, 1, "10:1" },
        { "4.0:1", pid::DigRatio, 100, 1, "4.0:1" },
        { "-18.0 dB", pid::DigTh, fits + 0.5f, 1, "-18.0 dB" },
        { "-18.0 dB", pid::DigTh, fits - 0.5f, 1, "-18.0" },
        { "-18.0 dB", pid::DigTh, fitsAt2 - 0.5f, 2, "-18.0" }, // the margin grows with the enlargement
        { "42.0", pid::OptoPr, 1, 1, "42.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ReaperEmbed::shownValue (c.text, c.slot, font, c.width, c.s), c.shown) << c.text << " in " << c.width;
}

// The reduction reading in the narrow panels follows the knob values' rule: the " dB"
// goes when it does not fit, and what stays is drawn whole.
TEST (PanelValueText, ReductionFitsNarrowPanels)
{
    // Every width from 60 to 90 is tried at each height. Layouts with no reduction box, or the
    // tall layout, are skipped.
    for (float w = 60; w <= 90; w += 1)
        for (float h : { 20.0f, 24.0f, 30.0f, 40.0f, 48.0f, 60.0f })
        {
            const auto p = ReaperEmbed::partsFor ({ 0, 0, w, h }, 2);
            if (p.grValue.isEmpty() || p.layout == ReaperEmbed::Layout::tall)
                continue;
            const float s = p.scale;
            // The font is bold 10 in compact layouts and 12.5 otherwise, both multiplied by the
            // layout's scale.
            const auto font = bold ((p.compact ? 10.0f : 12.5f) * s);
            for (float reduction : { 0.0f, 3.2f, 12.5f, 24.0f })
            {
                const auto text = ReaperEmbed::shownReduction (reduction, font, p.grValue.getWidth(), s);
                // fittedText, allowed to squeeze to 0.6 of its width, must hand back the same
                // string. A shortened or clipped result would fail the check.
                EXPECT_EQ (guitest::fittedText (font, text, p.grValue.toNearestInt(), 0.6f), text)
                    << w << " by " << h << ": " << text << " in " << p.grValue.getWidth();
            }
        }
    const auto font = bold (12.5f);
    // 0.04 rounds to zero and shows without a minus sign. Other reductions read negative, and at
    // 30 pixels wide " dB" is dropped.
    EXPECT_EQ (ReaperEmbed::shownReduction (0.04f, font, 100, 1), "0.0 dB");
    EXPECT_EQ (ReaperEmbed::shownReduction (12.5f, font, 100, 1), "-12.5 dB");
    EXPECT_EQ (ReaperEmbed::shownReduction (12.5f, font, 30, 1), "-12.5");
}

TEST_F (PanelDraw, ReductionReadsInEmberFromAHalfTenthOfADecibel)
{
    ui::themeGen = 1;
    const auto parts = ReaperEmbed::partsFor ({ 0, 0, 300, 60 }, 2);
    // Each call sets the reduction and moves the clock 20 forward, then paints. It counts the
    // pixels inside the reduction box that lie within 40 of ember.
    const auto emberPixels = [&] (float gr) {
        processor->panelGainReductionA = -gr; // larger than before: shown at once
        now += 20;
        Bitmap b (300, 60, 0);
        paint (b);
        int n = 0;
        const auto r = parts.grValue;
        for (float y = r.getY(); y < r.getBottom(); ++y)
            for (float x = r.getX(); x < r.getRight(); ++x)
                n += near (b.at (x, y), ui::ember, 40) ? 1 : 0;
        return n;
    };
    // The name says ember starts at half a tenth of a decibel; 0.04 stays below that and must
    // leave no ember pixels.
    EXPECT_EQ (emberPixels (0.04f), 0);
    EXPECT_GT (emberPixels (6.0f), 20);
}

TEST_F (PanelDraw, OptionalPaintRedrawsOnLanguageOrThemeChange)
{
    ui::themeGen = 1;
    ui::currentLang = 1;
    Bitmap b (300, 60, 0);
    // The first optional paint draws. A second one with nothing changed answers 0.
    ASSERT_EQ (paint (b, true), 1u);
    EXPECT_EQ (paint (b, true), 0u);
    // A language switch alone is enough to make the next optional paint draw again.
    ui::currentLang = 0;
    EXPECT_EQ (paint (b, true), 1u) << "the language changed";
    EXPECT_EQ (paint (b, true), 0u);
    ui::applyPalette (fam::tema::paletaDe (fam::tema::kTemasFamilia[0], true));
    // The palette is applied and the generation is bumped together, and that pair triggers the
    // redraw.
    ++ui::themeGen;
    EXPECT_EQ (paint (b, true), 1u) << "the theme changed";
    EXPECT_EQ (paint (b, true), 0u);
    processor->panelGainReductionA = -3.0f;
    // The clock moves on with the new reduction, so the change can reach the next paint.
    now += 20;
    EXPECT_EQ (paint (b, true), 1u) << "the reduction changed";
}

TEST_F (PanelDraw, FirstPaintRestoresTheRememberedTheme)
{
    const auto& family = fam::tema::kTemasFamilia[1];
    // The saved setting names a family theme, by the "familia:" prefix and the family's key.
    writeSettings ({ { "temaPropio", juce::String ("familia:") + family.key } });
    // Generation 0 means no theme has been applied yet. The first paint is expected to load the
    // saved one and move the generation to 1.
    ASSERT_EQ (ui::themeGen.load(), 0);
    Bitmap b (300, 60, 0);
    ASSERT_EQ (paint (b), 1u);
    EXPECT_EQ (ui::themeGen.load(), 1);
    const auto familyBg = fam::tema::paletaDe (family, true).colores[0];
    EXPECT_EQ (ui::bg, familyBg);
    // Point (3, 30) in a 300 by 60 panel lies on the background, inside the border.
    EXPECT_TRUE (near (b.at (3, 30), familyBg));
}

// The pictures of the panel: the reference sizes, factory and one family theme.
TEST_F (PanelDraw, Pictures)
{
    const char* folder = std::getenv ("DORNEO_PICTURES");
    // Without the variable, the test is skipped, so normal runs write no files.
    if (folder == nullptr)
        GTEST_SKIP() << "set DORNEO_PICTURES to a folder to write the panel's pictures";
    const juce::File dir (folder);
    ASSERT_TRUE (dir.createDirectory());

    struct Size { int w, h, knobs; };
    // Sizes with three knobs show Digital (mode 0), and the one with two shows Opto (mode 1).
    const Size sizes[] = { { 200, 30, 3 }, { 300, 36, 3 }, { 120, 24, 3 }, { 150, 60, 3 }, { 300, 60, 3 },
                           { 300, 80, 3 }, { 400, 120, 2 }, { 60, 100, 3 }, { 100, 200, 3 }, { 110, 300, 3 } };
    for (const bool family : { false, true })
    {
        ui::currentLang = 1;
        if (family)
            ui::applyPalette (fam::tema::paletaDe (fam::tema::kTemasFamilia[0], true));
        else
            ui::applyFactory();
        // Each palette change bumps the generation, as the theme-change test does.
        ++ui::themeGen;
        for (const auto& s : sizes)
        {
            // A compressor at work: Digital with three knobs, Opto with two.
            setPlain ("mode", s.knobs == 3 ? 0.0f : 1.0f);
            setPlain ("dig_th", -18);
            setPlain ("dig_ratio", 4);
            setPlain ("dig_mk", 2.5f);
            setPlain ("opto_pr", 42);
            setPlain ("opto_gain", 3);
            for (size_t j = 0; j < embed->history.size(); ++j)
                embed->history[j] = 4.0f + 3.0f * std::sin (static_cast<float> (j) * 0.35f) + static_cast<float> (j % 5);
            processor->panelGainReductionA = -4.2f;
            processor->panelInputPeak = 0.5f;
            processor->panelOutputPeak = 0.7f;
            // A large clock step between pictures lets timed readings settle on the values set
            // just above.
            now += 1000;
            Bitmap b (s.w, s.h, 0);
            ASSERT_EQ (paint (b), 1u);
            const auto name = juce::String (family ? "family-" : "factory-") + juce::String (s.w) + "x" + juce::String (s.h) + ".png";
            juce::FileOutputStream out (dir.getChildFile (name));
            // The stream opens at the end of any existing file. Rewinding and truncating replaces
            // a picture from an earlier run instead of appending to it.
            out.setPosition (0);
            out.truncate();
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (b.image(), out)) << name;
        }
    }
}
