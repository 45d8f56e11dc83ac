// The static gain curve, the mode builders' tables and the colour drive law.
#include "Settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
dn::Settings curve (double threshold, double ratio, double knee)
{
    dn::Settings s;
    s.threshold = threshold;
    s.ratio = ratio;
    s.knee = knee;
    return s;
}
} // namespace

TEST (CurveGr, HardAndSoftKnee)
{
    struct Case { double threshold, ratio, knee, x, expected; };
    // Each row gives the expected gain reduction in dB for input x. Knee centre: (1/4 - 1) × 6² /
    // 24 = -1.125. Upper knee edge: 6 dB over at 4:1 gives -4.5. Last row: 6 dB over at 1000:1
    // gives about -5.994.
    const Case cases[] = {
        { -20, 4, 0, -30, 0 },              // below threshold
        { -20, 4, 0, -20, 0 },              // at threshold, hard knee
        { -20, 4, 0, -8, -9 },              // 12 dB over at 4:1 -> 3 dB out, 9 dB of reduction
        { -20, 4, 12, -26, 0 },             // lower knee edge
        { -20, 4, 12, -20, -0.75 * 36 / 24 },// knee centre: (1/R-1)(W/2)^2/(2W)
        { -20, 4, 12, -14, -4.5 },          // upper knee edge joins the line
        { -20, 4, 12, 0, -15 },             // above the knee: linear
        { 0, 1000, 0, 6, (1.0 / 1000 - 1) * 6 },
    };
    // The 1e-12 tolerance allows only rounding, so the knee formula must match these closed forms
    // exactly.
    for (const auto& c : cases)
        EXPECT_NEAR (dn::curveGr (curve (c.threshold, c.ratio, c.knee), c.x), c.expected, 1e-12)
            << "th " << c.threshold << " ratio " << c.ratio << " knee " << c.knee << " at " << c.x;
}

TEST (CurveGr, SoftKneeIsContinuousAndMonotonic)
{
    const auto s = curve (-20, 4, 12);
    // Starts below any output the curve gives in this range, so the first comparison always
    // passes.
    double previousOut = -100;
    // The 0.01 dB steps cross the whole knee, from -26 to -14, where a join could step down.
    for (double x = -40; x <= 0; x += 0.01)
    {
        // Output level is the input plus its reduction, and it must never fall as the input rises.
        const double out = x + dn::curveGr (s, x);
        EXPECT_GE (out, previousOut - 1e-12);
        previousOut = out;
    }
}

TEST (CurveGr, SecondStageSteepensAboveItsThreshold)
{
    auto s = curve (-20, 3, 0);
    s.threshold2 = -10;
    s.ratio2 = 10;
    s.knee2 = 0;
    // Between the thresholds: first stage only.
    EXPECT_NEAR (dn::curveGr (s, -14), (1.0 / 3 - 1) * 6, 1e-12);
    // Above both, the output rises at 1/ratio2.
    const double out1 = -5 + dn::curveGr (s, -5);
    const double out2 = 5 + dn::curveGr (s, 5);
    // Both points lie above -10, so an output rise of 1 dB over these 10 dB of input shows the
    // 10:1 slope.
    EXPECT_NEAR ((out2 - out1) / 10, 1.0 / 10, 1e-12);

    // A 2 dB second knee is centred on the second threshold.
    s.knee2 = 2;
    // With a 2 dB second knee, -11 is its lower edge: first stage only, (1/3 - 1) × 9 = -6.
    const double g1 = (1.0 / 3 - 1) * (-11 + 20);
    EXPECT_NEAR (dn::curveGr (s, -11), g1, 1e-12);
    // At the upper edge -9 the second stage adds its slope change over 1 dB: -7.333 - 0.233 =
    // -7.567.
    EXPECT_NEAR (dn::curveGr (s, -9), (1.0 / 3 - 1) * 11 + (1.0 / 10 - 1.0 / 3) * 1, 1e-12);
}

TEST (CurveGr, SecondStageIgnoredUnlessSteeper)
{
    // Ratios of 0, 2 and 3 are none steeper than the first stage's 3:1. Exact equality means the
    // second stage must leave no trace.
    for (double ratio2 : { 0.0, 2.0, 3.0 })
    {
        auto s = curve (-20, 3, 6);
        s.threshold2 = -15;
        s.ratio2 = ratio2;
        s.knee2 = 2;
        for (double x = -40; x <= 0; x += 0.5)
            EXPECT_EQ (dn::curveGr (s, x), dn::curveGr (curve (-20, 3, 6), x)) << ratio2;
    }
}

TEST (ModeBuilders, VariMuTimeConstants)
{
    struct Row { int index; double attack, release, slowRelease; };
    // Indices -3 and 9 must read as rows 0 and 5.
    const Row rows[] = {
        { 0, 0.2, 300, 0 }, { 1, 0.2, 800, 0 }, { 2, 0.4, 2000, 0 },
        { 3, 0.8, 5000, 0 }, { 4, 0.2, 2000, 10000 }, { 5, 0.4, 300, 15000 },
        { -3, 0.2, 300, 0 }, { 9, 0.4, 300, 15000 }, // clamped
    };
    for (const auto& r : rows)
    {
        // Arguments are input gain, threshold, time-constant index and output gain; ratio, knee,
        // RMS window and feedback come out fixed whatever the index.
        const auto s = dn::variMuSettings (3, -10, r.index, -2);
        EXPECT_EQ (s.attack, r.attack) << r.index;
        EXPECT_EQ (s.release, r.release) << r.index;
        EXPECT_EQ (s.slowRelease, r.slowRelease) << r.index;
        EXPECT_EQ (s.inputGain, 3);
        EXPECT_EQ (s.outputGain, -2);
        EXPECT_EQ (s.threshold, -10);
        EXPECT_EQ (s.ratio, 6);
        EXPECT_EQ (s.knee, 24);
        EXPECT_EQ (s.rmsWindow, 2);
        EXPECT_TRUE (s.feedback);
    }
}

TEST (ModeBuilders, FetRatios)
{
    struct Row { int index; double ratio, knee; };
    // Out-of-range indices 7 and -1 clamp to the last and first rows; threshold stays -18 for
    // every index.
    const Row rows[] = { { 0, 4, 6 }, { 1, 8, 4 }, { 2, 12, 3 }, { 3, 20, 2 }, { 4, 40, 0 }, { 7, 40, 0 }, { -1, 4, 6 } };
    for (const auto& r : rows)
    {
        const auto s = dn::fetSettings (6, -3, 0.2, 200, r.index);
        EXPECT_EQ (s.ratio, r.ratio) << r.index;
        EXPECT_EQ (s.knee, r.knee) << r.index;
        EXPECT_EQ (s.threshold, -18);
        EXPECT_EQ (s.inputGain, 6);
        EXPECT_EQ (s.outputGain, -3);
        EXPECT_EQ (s.attack, 0.2);
        EXPECT_EQ (s.release, 200);
        EXPECT_EQ (s.rmsWindow, 0);
        EXPECT_TRUE (s.feedback);
    }
}

TEST (ModeBuilders, VcaRatiosAndAutoRelease)
{
    struct Row { int index; double ratio, knee; };
    // Index 5 clamps to the last row, 10:1 with a hard knee.
    const Row rows[] = { { 0, 2, 6 }, { 1, 4, 3 }, { 2, 10, 0 }, { 5, 10, 0 } };
    for (const auto& r : rows)
    {
        const auto manual = dn::vcaSettings (-12, r.index, 3, 600, false, 2);
        EXPECT_EQ (manual.ratio, r.ratio);
        EXPECT_EQ (manual.knee, r.knee);
        EXPECT_EQ (manual.release, 600);
        EXPECT_EQ (manual.slowRelease, 0);
        EXPECT_EQ (manual.outputGain, 2);
        EXPECT_EQ (manual.rmsWindow, 3);
        EXPECT_FALSE (manual.feedback);

        // Auto release ignores the release knob.
        const auto automatic = dn::vcaSettings (-12, r.index, 3, 600, true, 2);
        // Auto release fixes 150 and 1500 whatever the index.
        EXPECT_EQ (automatic.release, 150);
        EXPECT_EQ (automatic.slowRelease, 1500);
    }
}

TEST (ColourDrive, LawFromZeroToFull)
{
    EXPECT_EQ (dn::colourDrive (0, 16), 0);        // 0 % switches the stage off
    EXPECT_EQ (dn::colourDrive (-0.5, 16), 0);
    // At full colour the drive is -24 + 18 = -6 dB under the base: 16 × 0.501 ≈ 8.02.
    EXPECT_NEAR (dn::colourDrive (1, 16), 8.02, 0.005);  // half the base (-6 dB)
    EXPECT_NEAR (dn::colourDrive (1, 18), 9.02, 0.005);
    // Values above 1 read as 1.
    EXPECT_EQ (dn::colourDrive (3, 16), dn::colourDrive (1, 16));
    // Above 1/7.5 the drive in dB is linear in c: -24 dB + 18 dB x c.
    const double c = 0.5;
    EXPECT_NEAR (20 * std::log10 (dn::colourDrive (c, 10) / 10), -24 + 18 * c, 1e-9);
    // Below 1/7.5 it is further scaled down linearly to 0.
    const double small = 0.05;
    // At 1/7.5 the factor 7.5c reaches 1, so the law is continuous there; at 0.05 it scales the dB
    // law by 0.375.
    EXPECT_NEAR (dn::colourDrive (small, 10), 10 * std::pow (10.0, -24 * (1 - 0.75 * small) / 20) * 7.5 * small, 1e-12);
}

TEST (OnePole, Coefficient)
{
    // Zero or negative times give 1, so the output follows the input at once.
    EXPECT_EQ (dn::onePoleCoeff (0, 48000), 1);
    EXPECT_EQ (dn::onePoleCoeff (-1, 48000), 1);
    // 20 ms at 48 kHz spans 960 samples.
    EXPECT_NEAR (dn::onePoleCoeff (20, 48000), 1 - std::exp (-1 / 960.0), 1e-15);
}
