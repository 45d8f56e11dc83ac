// The meter strip: per-tick ballistics, its texts, the scale geometry in pixels and
// what clicks on it change, in the strip and in the plug-in's state.
#include "EditorFixture.h"
#include "ViewTestUtil.h"

#include "editor/Meters.h"
#include "look/Colours.h"

#include <cmath>
#include <vector>

namespace
{
// Converts decibels to linear amplitude. For example, -6 dB gives about 0.501, and 0 dB gives 1.
float fromDb (float db) { return std::pow (10.0f, db / 20); }

// Returns default readings with only module B's active flag set.
MeterReadings silence (bool bActive = true)
{
    MeterReadings r;
    r.bActive = bActive;
    return r;
}
} // namespace

TEST (MeterTick, BallisticsPerTick)
{
    struct Case
    {
        const char* what;
        std::vector<MeterReadings> ticks;
        float inLevel, inHold, gr0, gr1, grReading, inPeak;
        bool bActive;
    };
    // Full-scale input with A reducing by 6 dB and B by 3 dB. The second case's numbers follow
    // from one decay: level 1 * 0.82, GR -6 * 0.82 = -4.92 and -3 * 0.82 = -2.46, reading -6 *
    // 0.94 = -5.64.
    MeterReadings loud = silence();
    loud.inputPeak[0] = 1.0f;
    loud.gainReduction[0] = -6;
    loud.gainReduction[1] = -3;
    MeterReadings single = loud;
    // Marking B inactive makes the meter show no GR for B (0) and clears active[1], while A's
    // readings are kept.
    single.bActive = false;

    const Case cases[] = {
        { "a peak is taken at once", { loud }, 1.0f, 1.0f, -6, -3, -6, 1.0f, true },
        { "then falls back by 0.82, the hold by 0.985, GR by 0.82, its reading by 0.94",
          { loud, silence() }, 0.82f, 0.985f, -4.92f, -2.46f, -5.64f, 1.0f, true },
        { "a lower peak does not pull the level down", { loud, [] { auto r = silence(); r.inputPeak[0] = 0.5f; return r; }() },
          0.82f, 0.985f, -4.92f, -2.46f, -5.64f, 1.0f, true },
        { "in Single module B shows nothing", { single }, 1.0f, 1.0f, -6, 0, -6, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        Meters m;
        for (const auto& t : c.ticks)
            m.tick (t);
        SCOPED_TRACE (c.what);
        EXPECT_NEAR (m.inLevel[0], c.inLevel, 1e-5);
        EXPECT_NEAR (m.inHold[0], c.inHold, 1e-5);
        EXPECT_NEAR (m.gr[0], c.gr0, 1e-5);
        EXPECT_NEAR (m.gr[1], c.gr1, 1e-5);
        EXPECT_NEAR (m.grReading, c.grReading, 1e-5);
        EXPECT_NEAR (m.inPeak, c.inPeak, 1e-6);
        EXPECT_EQ (m.active[1], c.bActive);
        EXPECT_TRUE (m.active[0]);
    }
}

TEST (MeterTick, OverLampForFortyFiveTicks)
{
    struct Case { const char* what; float truePeak; float safety; int after; };
    // The over lamp needs a true peak strictly above 1.0001 or a safety reduction deeper than
    // -0.05 dB. For example, +0.01 dB is about 1.00115 and lights it, while exactly 1.0001 does
    // not. Once lit, the count starts at 44.
    const Case cases[] = {
        { "true peak +0.01 dB", fromDb (0.01f), 0, 44 },
        { "true peak exactly 1.0001", 1.0001f, 0, 0 },
        { "true peak 0 dBTP", 1.0f, 0, 0 },
        { "safety limiter at -0.06 dB", 0.5f, -0.06f, 44 },
        { "safety limiter at -0.04 dB alone", 0.5f, -0.04f, 0 },
    };
    for (const auto& c : cases)
    {
        Meters m;
        auto r = silence();
        r.outputTruePeak = c.truePeak;
        r.safetyReduction = c.safety;
        m.tick (r);
        EXPECT_EQ (m.overCount, c.after) << c.what;
    }

    Meters m;
    auto over = silence();
    over.outputTruePeak = 1.01f;
    m.tick (over);
    // After the over tick come 43 silent ticks, which bring the count to 1. One more brings it to
    // 0, so the lamp stays lit for 45 ticks in all, counting the over tick itself.
    for (int i = 0; i < 43; ++i)
        m.tick (silence());
    EXPECT_EQ (m.overCount, 1) << "still lit on the 44th tick after the over";
    m.tick (silence());
    EXPECT_EQ (m.overCount, 0);
    EXPECT_NEAR (m.outPeak, 1.01f, 1e-6) << "the OUT TP reading keeps the highest true peak";
}

TEST (MeterTexts, PeakAndLoudnessReadings)
{
    struct Case { float value; const char* peak; const char* loudness; };
    // For the peak the value is a dB level turned linear; for the loudness it is LUFS.
    const Case cases[] = {
        { -100, "-inf", "-inf" },
        { -95, "-inf", "-inf" },
        { -90, "-90.0", "-90.0" },
        { -14.04f, "-14.0", "-14.0" },
        { 0.26f, "0.3", "0.3" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Meters::peakText (fromDb (c.value)), c.peak) << c.value;
        EXPECT_EQ (Meters::loudnessText (c.value), c.loudness) << c.value;
    }
    EXPECT_EQ (Meters::peakText (0), "-inf");
    // toDb floors at -100 for silence and for anything quieter, such as -120 dB.
    EXPECT_EQ (Meters::toDb (0), -100);
    EXPECT_EQ (Meters::toDb (fromDb (-120)), -100);
}

TEST (MeterGeometry, BaseSize)
{
    // At the base size of 212 x 508, the bars span y 52 to 416, and the footer, selector and
    // loudness rows follow below them.
    const auto geo = Meters::geometry (212, 508);
    EXPECT_FLOAT_EQ (geo.barTop, 52);
    EXPECT_FLOAT_EQ (geo.barHeight, 364);
    EXPECT_FLOAT_EQ (geo.footerY, 420);
    EXPECT_FLOAT_EQ (geo.selectorY, 440);
    EXPECT_FLOAT_EQ (geo.loudnessY, 464);
    EXPECT_FLOAT_EQ (geo.columnWidth, 56);
    EXPECT_FLOAT_EQ (geo.pairX (0), 45.5f);
    // Scale 12: the bars end at -13.5 dB, so the -12 label sits above their bottom.
    EXPECT_FLOAT_EQ (Meters::levelY (geo, 12, -13.5f), 416);
    EXPECT_LT (Meters::levelY (geo, 12, -12), 416);
}

class MeterPixels : public guitest::GuiTest
{
};

TEST_F (MeterPixels, BarTopWhereTheScaleSaysForEachRange)
{
    const auto geo = Meters::geometry (212, 508);
    for (int range : { 12, 24, 48 })
        for (float v : { 0.0f, -6.0f, -12.0f })
        {
            Meters m;
            m.setSize (212, 508);
            m.range = range;
            m.inLevel[0] = fromDb (v);
            // Each case starts a fresh meter and sets its fields directly, without ticking, so the
            // render shows exactly these values.
            m.gr[0] = -static_cast<float> (range) / 4; // half the GR scale
            const auto image = viewtest::render (m);

            // First row of bar colour in the middle of the left IN bar, from the top.
            const int x = static_cast<int> (geo.pairX (0)) + 7;
            int firstRow = -1;
            for (int y = static_cast<int> (geo.barTop); y < static_cast<int> (geo.barTop + geo.barHeight); ++y)
                if (! viewtest::near (image.getPixelAt (x, y), ui::bg, 8))
                {
                    firstRow = y;
                    break;
                }
            const float expected = Meters::levelY (geo, range, v);
            EXPECT_NEAR (firstRow, expected, 1.0) << "range " << range << ", level " << v;

            // The GR bar of A reaches half its scale.
            const int gx = static_cast<int> (geo.pairX (1)) + 7;
            // Three pixels above the bar's mid-height must be ember and three below must be
            // background, so the GR bar ends at half height.
            const int half = static_cast<int> (geo.barTop + geo.barHeight / 2);
            EXPECT_TRUE (viewtest::near (image.getPixelAt (gx, half - 3), ui::ember, 8)) << "range " << range;
            EXPECT_TRUE (viewtest::near (image.getPixelAt (gx, half + 3), ui::bg, 8)) << "range " << range;
        }
}

TEST_F (MeterPixels, SingleRoutingLeavesBFaintAndTheOverLampFollowsTheCount)
{
    const auto geo = Meters::geometry (212, 508);
    Meters m;
    m.setSize (212, 508);
    // silence(false) is the Single routing: B's reduction of -6 must not draw, while the true peak
    // of 1.5 lights the lamp.
    auto r = silence (false);
    r.gainReduction[1] = -6;
    r.outputTruePeak = 1.5f;
    m.tick (r);
    auto image = viewtest::render (m);
    // B's bar sits 18 px right of A's within the GR pair.
    const int bx = static_cast<int> (geo.pairX (1) + 18) + 7;
    EXPECT_TRUE (viewtest::near (image.getPixelAt (bx, static_cast<int> (geo.barTop) + 3), ui::bg, 8)) << "B's bar stays empty";
    const int lampX = static_cast<int> (geo.pairX (2)) + 16, lampY = static_cast<int> (geo.barTop) - 3;
    EXPECT_TRUE (viewtest::near (image.getPixelAt (lampX, lampY), ui::red, 8)) << "lamp lit";
    // Zeroing the count and rendering again shows that the lamp reads overCount directly.
    m.overCount = 0;
    image = viewtest::render (m);
    EXPECT_FALSE (viewtest::near (image.getPixelAt (lampX, lampY), ui::red, 30)) << "lamp dim";
}

using MeterClicks = EditorFixture;

TEST_F (MeterClicks, ScaleLoudnessAndResetWriteTheirState)
{
    auto& m = content().meters;
    (void) content().createComponentSnapshot (content().getLocalBounds()); // lays out the click areas
    ASSERT_FALSE (m.scaleArea.isEmpty());
    const auto scale = m.scaleArea, lufs = m.lufsArea;

    struct Case
    {
        const char* what;
        juce::Point<float> at;
        int range, lufsMode;
        bool reset;
    };
    // The cases run in order on one meter, so state carries over. Once set, the range stays 24 and
    // the loudness mode stays 2. Clicks outside both selectors change neither and request a reset
    // instead.
    const Case cases[] = {
        { "scale 12", { scale.getX() + 15, scale.getCentreY() }, 12, 1, false },
        { "scale 48", { scale.getX() + 80, scale.getCentreY() }, 48, 1, false },
        { "scale 24", { scale.getCentreX(), scale.getCentreY() }, 24, 1, false },
        { "loudness M", { lufs.getX() + 5, lufs.getCentreY() }, 24, 0, false },
        { "loudness I", { lufs.getRight() - 3, lufs.getCentreY() }, 24, 2, false },
        { "between the selectors", { scale.getCentreX(), (scale.getBottom() + lufs.getY()) / 2 }, 24, 2, true },
        { "on the bars", { 100, 200 }, 24, 2, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The peaks and the reset flag are set before every click, so each case shows whether that
        // click alone cleared them.
        m.inPeak = 0.5f;
        m.outPeak = 0.7f;
        processor.meterResetRequest = false;
        m.mouseDown (viewtest::mouseAt (m, c.at));
        EXPECT_EQ (m.range, c.range);
        EXPECT_EQ (m.lufsMode, c.lufsMode);
        // Each click is also written into the processor's live properties, not just the meter's
        // fields.
        EXPECT_EQ (static_cast<int> (processor.liveProperty ("meterRange")), c.range);
        const auto storedLufs = processor.liveProperty ("lufsMode"); // absent until chosen: short-term
        EXPECT_EQ (storedLufs.isVoid() ? 1 : static_cast<int> (storedLufs), c.lufsMode);
        EXPECT_EQ (processor.meterResetRequest.load(), c.reset);
        EXPECT_EQ (m.inPeak, c.reset ? 0.0f : 0.5f);
        EXPECT_EQ (m.outPeak, c.reset ? 0.0f : 0.7f);
    }

    // Both choices travel with the plug-in's state into a new editor.
    editor.reset();
    editor.reset (dynamic_cast<DorneoAudioProcessorEditor*> (processor.createEditor()));
    EXPECT_EQ (content().meters.range, 24);
    EXPECT_EQ (content().meters.lufsMode, 2);
}
