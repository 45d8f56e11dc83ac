// The curve and history display: marker and level fall, the history rings, the banner
// counters, the static curves against the formulas, and a few pixels.
#include "GuiTestUtil.h"
#include "ViewTestUtil.h"

#include "editor/Display.h"
#include "editor/GraphParts.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
DisplaySnapshot quiet()
{
    return DisplaySnapshot();
}

// The leveler's curve written out afresh from its definition, to check the view's own.
double levelerReference (const dn::LevelerSettings& L, double x)
{
    auto ss = [] (double t) { return t <= 0 ? 0.0 : t >= 1 ? 1.0 : t * t * (3 - 2 * t); };
    const double fade = ss ((x - L.floor + 6) / 12);
    const double top = L.compress < L.liftFrom ? L.compress : L.liftFrom;
    double u = 0;
    // No lift below the floor, nor on the way up from there until 3 dB above it.
    if (L.lift > 0 && x < top && x >= L.floor + 3)
    {
        const double r = (top - x) / std::fmax (24.0, 1.875 * L.lift);
        u = r >= 1 ? L.lift : L.lift * (3 * r * r - 2 * r * r * r);
    }
    const double e = x - L.compress;
    const double c = e <= 0 ? 0.0 : e < 4 ? -(5.0 / 6.0) * L.tame * e * e / 8 : -(5.0 / 6.0) * L.tame * (e - 2);
    return x + c + u * fade + L.output;
}
} // namespace

TEST (DisplayUpdate, MarkerAndBeforeLevelFall)
{
    Display d;
    auto s = quiet();
    s.inputLevel = -10;
    d.update (s);
    EXPECT_EQ (d.markerLevel, -10);
    EXPECT_EQ (d.beforeLevel, -10);
    for (int i = 1; i <= 4; ++i)
    {
        d.update (quiet());
        EXPECT_FLOAT_EQ (d.markerLevel, -10 - 1.5f * static_cast<float> (i));
        EXPECT_FLOAT_EQ (d.beforeLevel, -10 - 1.0f * static_cast<float> (i));
    }
    for (int i = 0; i < 200; ++i)
        d.update (quiet());
    EXPECT_EQ (d.markerLevel, -100);
    EXPECT_EQ (d.beforeLevel, -100);
}

TEST (DisplayUpdate, HistoryRingsKeepTheirOrder)
{
    Display d;
    // 300 ticks: the ring wraps; tick t has reduction -t/100 on A, lift t/200 on B.
    for (int t = 0; t < 300; ++t)
    {
        auto s = quiet();
        s.active[1] = t >= 150; // B joins half way
        s.gainReduction[0] = -static_cast<float> (t) / 100;
        s.lift[1] = static_cast<float> (t) / 200;
        s.inputLevel = -50;
        d.update (s);
    }
    EXPECT_EQ (d.historyIndex, 300 % 260);
    for (int i = 0; i < 260; ++i)
    {
        const int k = (d.historyIndex + i) % 260;
        const int t = 40 + i; // the oldest kept tick is 40
        ASSERT_FLOAT_EQ (d.netHistory[0][k], -static_cast<float> (t) / 100) << i;
        ASSERT_FLOAT_EQ (d.liftHistory[1][k], t >= 150 ? static_cast<float> (t) / 200 : 0.0f) << i;
        ASSERT_FLOAT_EQ (d.netHistory[1][k], t >= 150 ? static_cast<float> (t) / 200 : 0.0f) << i;
        ASSERT_FLOAT_EQ (d.beforeHistory[k], -50) << i;
    }

    Display fresh;
    fresh.update (quiet());
    EXPECT_EQ (fresh.beforeHistory[100], -100) << "the first tick fills the before ring with -100";
}

TEST (DisplayUpdate, SmoothedReadingsFollowTheEditedModule)
{
    Display d;
    auto s = quiet();
    s.slot = 1;
    s.gainReduction[0] = -9;
    s.gainReduction[1] = -4;
    s.lift[1] = 2;
    s.safetyReading = -1;
    d.update (s);
    d.update (quiet());
    EXPECT_FLOAT_EQ (d.grValue, -3.6f);
    EXPECT_FLOAT_EQ (d.liftValue, 1.8f);
    EXPECT_FLOAT_EQ (d.safetyValue, -0.95f);
}

TEST (DisplayUpdate, BannerCounters)
{
    // Each step: the tick's inputs, then the counters expected after it.
    struct Step { int ticks; bool safetyOn; bool atRisk; float safety; int safetyOff; int ceiling; int pill; };
    struct Case { const char* what; std::vector<Step> steps; };
    const Case cases[] = {
        { "safety switched off at tick 10, back on",
          { { 10, true, false, 0, 0, 0, 0 }, { 1, false, false, 0, 150, 0, 0 }, { 1, false, false, 0, 149, 0, 0 },
            { 160, false, false, 0, 0, 0, 0 }, { 1, true, false, 0, 0, 0, 0 }, { 1, false, false, 0, 150, 0, 0 },
            { 1, true, false, 0, 0, 0, 0 } } },
        { "opened with safety off", { { 1, false, false, 0, 150, 0, 0 }, { 2, false, false, 0, 148, 0, 0 } } },
        { "ceiling at risk: start, hold, stop, start again",
          { { 3, true, false, 0, 0, 0, 0 }, { 1, true, true, 0, 0, 150, 0 }, { 20, true, true, 0, 0, 130, 0 },
            { 1, true, false, 0, 0, 0, 0 }, { 1, true, true, 0, 0, 150, 0 } } },
        { "opened with the ceiling at risk", { { 1, true, true, 0, 0, 150, 0 }, { 1, true, true, 0, 0, 149, 0 } } },
        { "safety limiter acting: the pill for 75 ticks",
          { { 1, true, false, -0.2f, 0, 0, 75 }, { 5, true, false, -0.04f, 0, 0, 70 }, { 1, true, false, -0.06f, 0, 0, 75 },
            { 100, true, false, 0, 0, 0, 0 } } },
    };
    for (const auto& c : cases)
    {
        Display d;
        int step = 0;
        for (const auto& st : c.steps)
        {
            for (int i = 0; i < st.ticks; ++i)
            {
                auto s = quiet();
                s.safetyOn = st.safetyOn;
                s.ceilingAtRisk = st.atRisk;
                s.safetyReading = st.safety;
                d.update (s);
            }
            SCOPED_TRACE (juce::String (c.what) + ", step " + juce::String (step++));
            EXPECT_EQ (d.safetyOffCount, st.safetyOff);
            EXPECT_EQ (d.ceilingCount, st.ceiling);
            EXPECT_EQ (d.safetyActiveCount, st.pill);
        }
    }
}

TEST (DisplayUpdate, CountersAfterWeeksOpen)
{
    // Four weeks of ticks: nothing is taken for the first tick again, nothing wraps.
    Display d;
    d.phase = 4ull * 7 * 24 * 3600 * 1000 / 33;
    d.safetyWasOn = false;
    d.safetyOffCount = 10;
    auto s = quiet();
    s.safetyOn = false;
    d.update (s);
    EXPECT_EQ (d.safetyOffCount, 9);
    EXPECT_EQ (d.beforeHistory[5], 0) << "the before ring is filled only on the very first tick";
}

TEST (DisplayCurves, CompressorAndLimiterThroughCurveGr)
{
    struct Case { const char* what; dn::Settings settings; };
    dn::Settings twoStage;
    twoStage.threshold = -30;
    twoStage.ratio = 2;
    twoStage.knee = 6;
    twoStage.threshold2 = -12;
    twoStage.ratio2 = 8;
    twoStage.inputGain = 3;
    twoStage.outputGain = 2;
    dn::Settings limiter;
    limiter.threshold = -1;
    limiter.ratio = 1000;
    limiter.inputGain = 6;
    const Case cases[] = { { "two stages with gains", twoStage }, { "limiter", limiter } };
    for (const auto& c : cases)
        for (double x = -60; x <= 0; x += 0.5)
        {
            DisplaySnapshot s;
            s.settings = c.settings;
            const double in = x + c.settings.inputGain;
            EXPECT_NEAR (Display::curveLevel (s, x), in + dn::curveGr (c.settings, in) + c.settings.outputGain, 1e-9) << c.what << " at " << x;
        }

    // The limiter rises with slope 1, shifted up by its gain, and stays at the ceiling.
    DisplaySnapshot s;
    s.settings = limiter;
    EXPECT_NEAR (Display::curveLevel (s, -30), -24, 1e-6);
    EXPECT_NEAR (Display::curveLevel (s, 0), -1, 0.01);
}

// Below 100 % MIX the curve is the dry/wet sum of a steady tone: Digital -30 dB 4:1 at
// 50 % sat 2.7 / 9.3 / 17.1 dB under what the engine gives at -24 / -12 / 0 dBFS.
TEST (DisplayCurves, MixBlendsDryAndWet)
{
    dn::Settings digital;
    digital.threshold = -30;
    digital.ratio = 4;
    struct Case { double mix, x, expected; };
    const auto sum = [] (double mix, double x, double wet)
    {
        return 20 * std::log10 ((1 - mix) * std::pow (10.0, x / 20) + mix * std::pow (10.0, wet / 20));
    };
    for (const double mix : { 0.0, 0.3, 0.5, 1.0 })
        for (const double x : { -60.0, -30.0, -24.0, -12.0, 0.0 })
        {
            DisplaySnapshot s;
            s.settings = digital;
            s.settings.mix = mix;
            const double wet = x + dn::curveGr (digital, x);
            EXPECT_NEAR (Display::wetLevel (s, x), wet, 1e-9);
            EXPECT_NEAR (Display::curveLevel (s, x), sum (mix, x, wet), 1e-9) << "mix " << mix << " at " << x;
        }
    DisplaySnapshot half;
    half.settings = digital;
    half.settings.mix = 0.5;
    const double cases[][2] = { { -24, 2.7 }, { -12, 9.3 }, { 0, 17.1 } };
    for (const auto& c : cases)
        EXPECT_NEAR (Display::curveLevel (half, c[0]) - Display::wetLevel (half, c[0]), c[1], 0.2) << "at " << c[0];
}

TEST (DisplayCurves, LevelerAgainstItsDefinition)
{
    struct Case { const char* what; dn::LevelerSettings L; };
    auto make = [] (double liftFrom, double compress, double lift, double tame, double floor, double output)
    {
        dn::LevelerSettings L;
        L.liftFrom = liftFrom, L.compress = compress, L.lift = lift, L.tame = tame, L.floor = floor, L.output = output;
        return L;
    };
    const Case cases[] = {
        { "lift and tame", make (-30, -12, 6, 0.5, -60, 1.5) },
        { "big lift", make (-20, -10, 20, 0.2, -50, 0) },
        { "lift from above compress", make (-5, -15, 4, 1, -70, -2) },
        { "no lift", make (-30, -12, 0, 0.3, -60, 0) },
    };
    for (const auto& c : cases)
        for (double x = -60; x <= 0; x += 0.25)
        {
            DisplaySnapshot s;
            s.isLeveler = true;
            s.levelerSettings = c.L;
            EXPECT_NEAR (Display::curveLevel (s, x), levelerReference (c.L, x), 1e-9) << c.what << " at " << x;
        }

    // The floor case from the field: lift 6 dB, floor -60: nothing at -62 dBFS (the
    // curve drew +1.56 dB), nothing at -58 on the way up from silence (it drew +4.1).
    {
        DisplaySnapshot f;
        f.isLeveler = true;
        f.levelerSettings = make (-30, -12, 6, 0, -60, 0);
        EXPECT_NEAR (Display::curveLevel (f, -62), -62, 1e-9);
        EXPECT_NEAR (Display::curveLevel (f, -58), -58, 1e-9);
        EXPECT_GT (Display::curveLevel (f, -50), -50 + 3);
    }

    // Tame 100 %: above compress + 4 dB the slope is 1/6.
    DisplaySnapshot s;
    s.isLeveler = true;
    s.levelerSettings = make (-30, -20, 0, 1, -60, 0);
    EXPECT_NEAR (Display::curveLevel (s, -6) - Display::curveLevel (s, -12), 1.0, 1e-9);
}

TEST (DisplayTexts, LevelerReading)
{
    struct Case { float lift, cut; const char* text; };
    const Case cases[] = {
        { 3.24f, -1.5f, "+3.2 / -1.5 dB" },
        { 0, 0, "0.0 dB" },
        { 2, -0.04f, "+2.0 dB" },
        { 0.04f, -3, "-3.0 dB" },
        { 0.01f, -0.04f, "0.0 dB" }, // a reduction that has nearly decayed
    };
    for (const auto& c : cases)
        EXPECT_EQ (Display::levelerReading (c.lift, c.cut), c.text);
}

// The readings decay geometrically and never reach 0: no "-0.0" stays on screen.
TEST (DisplayTexts, ReductionReadingNeverShowsMinusZero)
{
    struct Case { float db; const char* text; };
    const Case cases[] = { { 0, "0.0" }, { -1e-7f, "0.0" }, { -0.049f, "0.0" }, { -0.06f, "-0.1" },
                           { -12.34f, "-12.3" }, { std::numeric_limits<float>::quiet_NaN(), "0.0" } };
    for (const auto& c : cases)
        EXPECT_EQ (reductionText (c.db), c.text) << c.db;
}

// The graphs' values (thresholds, handles, the dot's gain): a value that rounds to zero
// shows 0.0; Opto at no peak reduction has a threshold of -0.0.
TEST (DisplayTexts, GraphValuesNeverShowMinusZero)
{
    struct Case { double value; const char* text; };
    const Case cases[] = { { -0.0, "0.0" }, { -0.04, "0.0" }, { 0.04, "0.0" }, { -0.06, "-0.1" },
                           { -22.5, "-22.5" }, { 12.34, "12.3" } };
    for (const auto& c : cases)
        EXPECT_EQ (oneDecimal (c.value), c.text) << c.value;
}

class DisplayPixels : public guitest::GuiTest
{
};

TEST_F (DisplayPixels, BannersAndTheHistoryOfAnInactiveModule)
{
    Display d;
    d.setSize (656, 258);
    auto s = quiet();
    s.ceilingAtRisk = true;
    d.update (s);
    auto image = viewtest::render (d);
    EXPECT_TRUE (viewtest::near (image.getPixelAt (40 + 20, 44 + 15), ui::red, 60)) << "ceiling banner at 44";

    s.ceilingAtRisk = false;
    d.update (s);
    image = viewtest::render (d);
    EXPECT_FALSE (viewtest::near (image.getPixelAt (40 + 20, 44 + 15), ui::red, 60)) << "gone when the risk ends";

    // B's history at -12 dB is a line half way down the graph, drawn only while B is in use.
    for (bool bActive : { true, false })
    {
        Display h;
        h.setSize (656, 258);
        auto t = quiet();
        t.active[1] = bActive;
        t.gainReduction[1] = -12;
        for (int i = 0; i < 260; ++i)
            h.update (t);
        image = viewtest::render (h);
        // Graph (260, 46, 384, 200): -12 dB at y = 146.
        // The other module is stroked at alpha 0.6 over the graph's background.
        const auto stroke = ui::bg.interpolatedWith (ui::steel, 0.6f);
        bool steelFound = false;
        for (int y = 143; y <= 149; ++y)
            steelFound = steelFound || viewtest::near (image.getPixelAt (450, y), stroke, 30);
        EXPECT_EQ (steelFound, bActive) << (bActive ? "B drawn" : "B not drawn in Single");
    }
}

TEST_F (DisplayPixels, NonFiniteInputPaintsNothingWild)
{
    // The refresh tick sanitises readings; this checks the curve itself stays finite for
    // settings at their range ends.
    Display d;
    d.setSize (656, 258);
    auto s = quiet();
    s.isLeveler = true;
    s.levelerSettings.lift = 30;
    s.levelerSettings.tame = 1;
    d.update (s);
    for (double x = -60; x <= 0; x += 1)
        EXPECT_TRUE (std::isfinite (Display::curveLevel (d.snapshot, x)));
    (void) viewtest::render (d);
}

TEST_F (DisplayPixels, LevelerMirrorMeterAndHistoryBands)
{
    Display d;
    d.setSize (656, 258);
    auto s = quiet();
    s.isLeveler = true;
    s.inputLevel = -30;
    s.lift[0] = 6;        // lifted by 6 dB ...
    s.gainReduction[0] = -6; // ... and cut by 6 dB: the after line comes back to the before line
    for (int i = 0; i < 260; ++i)
        d.update (s);
    EXPECT_FLOAT_EQ (d.netHistory[0][0], 0);
    EXPECT_FLOAT_EQ (d.liftHistory[0][0], 6);
    EXPECT_EQ (Display::levelerReading (d.liftValue, d.grValue), "+6.0 / -6.0 dB");
    const auto image = viewtest::render (d);

    // Mirror meter (578, 12, 66, 234): body (578, 42, 66, 174), centre 129, 7.25 px per dB.
    const auto cut = ui::bg.interpolatedWith (ui::ember, 0.85f);
    EXPECT_TRUE (viewtest::near (image.getPixelAt (620, 129 + 30), cut, 12)) << "cut bar, 6 dB down";
    EXPECT_TRUE (viewtest::near (image.getPixelAt (620, 129 + 50), ui::bg, 8)) << "nothing below 6 dB";
    EXPECT_FALSE (viewtest::near (image.getPixelAt (620, 129 - 30), ui::bg, 8)) << "lift bar, 6 dB up";
    EXPECT_TRUE (viewtest::near (image.getPixelAt (620, 129 - 50), ui::bg, 8)) << "nothing above 6 dB";

    // History column (260, 46, 306, 200), -60..0 dB: the lift and the cut bands both span
    // -30..-24 dB (lifted by 6, then cut back), the cut drawn over the hatching.
    auto yOf = [] (double db) { return 46 + 200 - static_cast<int> (200 * (db + 60) / 60); };
    const auto band = image.getPixelAt (400, yOf (-27));
    EXPECT_TRUE (viewtest::near (band, ui::ember, 40)) << band.toDisplayString (false);
    EXPECT_TRUE (viewtest::near (image.getPixelAt (400, yOf (-20)), ui::bg, 8)) << "above the lifted level";
    EXPECT_TRUE (viewtest::near (image.getPixelAt (400, yOf (-40)), ui::bg, 8)) << "below the before level";
}
