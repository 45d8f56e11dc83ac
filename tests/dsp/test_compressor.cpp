// Compressor dynamics on rendered signals: static curve, timing, detectors,
// link, sidechain, mix and robustness. References are analytic (the static
// curve, exact one-pole step responses) rather than the engine's own code.
#include "Compressor.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double kFs = 48000;
constexpr double kPi = 3.14159265358979323846;
const double kOneOverE = std::exp (-1.0);

double toDb (double g) { return 20 * std::log10 (g); }
double fromDb (double db) { return std::pow (10.0, db / 20); }

dn::Compressor makeCompressor (const dn::Settings& s, double highPass = 20)
{
    dn::Compressor c;
    c.prepare (kFs);
    c.configure (s, s.inputGain, s.outputGain, highPass);
    return c;
}

// A clean feed-forward peak compressor with a hard knee.
dn::Settings hardKnee (double threshold, double ratio, double attack, double release)
{
    dn::Settings s;
    s.threshold = threshold;
    s.ratio = ratio;
    s.knee = 0;
    s.attack = attack;
    s.release = release;
    return s;
}

// Gain (dB) a stereo DC pair receives, measured on the output of the left channel.
double dcGainDb (dn::Compressor& c, double level, double sc = 0)
{
    double l = level, r = level;
    c.process (l, r, sc, sc);
    return toDb (l / level);
}

bool allFinite (const dn::Compressor::Channel& ch)
{
    for (double v : { ch.fastEnvelope, ch.slowEnvelope, ch.gainReduction, ch.sidechainLow, ch.meanSquare,
                      ch.lastDriveInput, ch.dcState, ch.preLow, ch.postLow })
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// Static curve: a 1 kHz sine swept upward from -60 to 0 dBFS, each level held
// until settled; the output level must sit where curveGr (plus gains) says.
// The feedback modes infer the input level from their output, so they must
// settle on the same curve.

struct StaticCase
{
    const char* name;
    dn::Settings settings;
    double holdSeconds;
    double tolerance; // dB
};

class CompressorStaticCurve : public ::testing::TestWithParam<StaticCase> {};

TEST_P (CompressorStaticCurve, SweptSineSettlesOnCurve)
{
    const auto& tc = GetParam();
    const dn::Settings& s = tc.settings;
    auto comp = makeCompressor (s);

    const int period = 48; // 1 kHz at 48 kHz
    const int hold = static_cast<int> (tc.holdSeconds * kFs) / period * period;
    const int measure = 50 * period;
    long n = 0;
    double worst = 0, worstAt = 0;
    for (double levelDb = -60; levelDb <= 0.01; levelDb += 3)
    {
        const double a = fromDb (levelDb);
        double sumIn = 0, sumOut = 0;
        for (int i = 0; i < hold; ++i, ++n)
        {
            const double x = a * std::sin (2 * kPi * static_cast<double> (n % period) / period);
            double l = x, r = x;
            comp.process (l, r, 0, 0);
            if (i >= hold - measure)
            {
                sumIn += x * x;
                sumOut += l * l;
            }
        }
        const double measured = 10 * std::log10 (sumOut / sumIn);
        const double expected = s.inputGain + dn::curveGr (s, levelDb + s.inputGain) + s.outputGain;
        if (std::abs (measured - expected) > std::abs (worst))
        {
            worst = measured - expected;
            worstAt = levelDb;
        }
        EXPECT_NEAR (measured, expected, tc.tolerance) << tc.name << " at " << levelDb << " dBFS";
    }
    RecordProperty ("worst_error_db", std::to_string (worst) + " at " + std::to_string (worstAt));
}

namespace
{
dn::Settings digitalSoft()
{
    dn::Settings s = hardKnee (-24, 3, 0.1, 1000);
    s.knee = 12;
    s.inputGain = 6;
    s.outputGain = -3;
    return s;
}

dn::Settings dualSlope()
{
    dn::Settings s = hardKnee (-36, 2, 0.1, 1000);
    s.knee = 6;
    s.threshold2 = -18;
    s.ratio2 = 8;
    s.knee2 = 2;
    return s;
}

dn::Settings opto (bool dual)
{
    // Peak reduction 60 (threshold -30 dB), gain 4 dB; dual: +12 dB at 10:1.
    return dn::optoSettings (60, false, 4, dual, 12, 10);
}

dn::Settings pwm()
{
    dn::Settings s = hardKnee (-20, 5, 0.1, 1000);
    s.knee = 2;
    return s;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Modes, CompressorStaticCurve,
    ::testing::Values (StaticCase { "DigitalHard", hardKnee (-30, 4, 0.1, 1000), 0.25, 0.1 },
                       StaticCase { "DigitalSoftKneeWithGains", digitalSoft(), 0.25, 0.1 },
                       StaticCase { "DigitalDualSlope", dualSlope(), 0.25, 0.1 },
                       StaticCase { "PwmPeak", pwm(), 0.25, 0.1 },
                       StaticCase { "VcaRms", dn::vcaSettings (-30, 1, 1, 600, false, 2), 0.3, 0.1 },
                       StaticCase { "OptoFeedbackRms", opto (false), 1.2, 0.1 },
                       StaticCase { "OptoFeedbackDualSlope", opto (true), 1.2, 0.1 },
                       // A 2 ms mean square ripples about 4 % at 2 kHz on a 1 kHz
                       // sine and the 0.2 ms attack rides its crests: about 0.14 dB
                       // more reduction than the curve, inherent to the character.
                       StaticCase { "VariMuFeedbackRms", dn::variMuSettings (6, -30, 1, 0), 0.6, 0.2 },
                       StaticCase { "FetFeedbackPeak", dn::fetSettings (12, -2, 0.2, 300, 1), 0.4, 0.1 },
                       StaticCase { "FetAllButtons", dn::fetSettings (0, 0, 0.1, 400, 4), 0.4, 0.1 }),
    [] (const auto& info) { return std::string (info.param.name); });

// The detector's dB conversion and the gain's exponential are cheaper than
// libm's; with instant times the gain change is the curve itself, so every
// level from -200 to +132 dBFS (and both sides of each knee's start) must
// land on curveGr of libm's 20 log10, and the output on libm's 10^(dB/20).
TEST (CompressorStaticCurve, InstantDetectorFollowsLibmCurveAtEveryLevel)
{
    struct CurveCase
    {
        const char* name;
        dn::Settings settings;
    };
    dn::Settings brickwall = hardKnee (-0.1, 1000, 0, 0);
    dn::Settings lowThreshold = hardKnee (-100, 20, 0, 0);
    lowThreshold.knee = 24;
    const CurveCase cases[] = {
        { "hard knee", hardKnee (-30, 4, 0, 0) },
        { "soft knee", digitalSoft() },
        { "dual slope", dualSlope() },
        { "brickwall", brickwall },
        { "low threshold", lowThreshold },
    };
    double worstCurve = 0, worstOutput = 0;
    for (const auto& c : cases)
    {
        dn::Settings s = c.settings;
        s.attack = s.release = 0;
        s.inputGain = s.outputGain = 0;
        auto comp = makeCompressor (s);

        std::vector<double> levels;
        for (int i = 0; i <= 40000; ++i)
            levels.push_back (fromDb (-200 + 332.0 * i / 40000));
        for (double edgeDb : { s.threshold - s.knee / 2, s.threshold2 - s.knee2 / 2, s.threshold + s.knee / 2 })
            for (double d = -1e-6; d <= 1e-6; d += 1e-8)
                levels.push_back (fromDb (edgeDb + d));

        for (double level : levels)
        {
            const double clamped = std::min (std::max (level, 1e-9), 1e6); // the detector's limits
            const double want = dn::curveGr (s, 20 * std::log10 (clamped));
            double l = level, r = level;
            const double got = comp.process (l, r, 0, 0);
            const double wantOut = level * std::exp (want * std::log (10.0) / 20);
            // Beyond 1e-13 of the wet level, the wet/dry sum dry + (wet - dry)
            // rounds at the dry's scale, whichever exp made the wet.
            const double outputError = std::abs (l - wantOut) / wantOut;
            const double allowed = 1e-13 + 4 * std::numeric_limits<double>::epsilon() * level / wantOut;
            worstCurve = std::max (worstCurve, std::abs (got - want));
            worstOutput = std::max (worstOutput, outputError);
            ASSERT_NEAR (got, want, 1e-9) << c.name << " at " << toDb (level) << " dBFS";
            ASSERT_LT (outputError, allowed) << c.name << " at " << toDb (level) << " dBFS";
        }
    }
    RecordProperty ("worst_curve_difference_db", ::testing::PrintToString (worstCurve));
    RecordProperty ("worst_output_relative_difference", ::testing::PrintToString (worstOutput));
}

// ---------------------------------------------------------------------------
// Timing: time to 63 % of a gain step on a DC input (peak detector, hard
// knee). Feed-forward follows the set times. In feedback the loop sees its
// own reduction; above threshold the per-sample step k * sqrt(w) meets a loop
// gain of 1 / w, so the attack pole is 1 - k / sqrt(w): 4:1 attacks twice as
// fast, 2:1 sqrt(2) times as fast. Release runs below threshold (w = 1).

struct TimingCase
{
    const char* name;
    bool feedback;
    double ratio, attack, release;
    double expectedAttackMs, expectedReleaseMs;
};

class CompressorTiming : public ::testing::TestWithParam<TimingCase> {};

namespace
{
// Time constant (ms) of a sampled one-pole with the given per-sample pole.
double poleTimeMs (double pole) { return -1 / std::log (pole) / kFs * 1000; }
double feedbackAttackMs (double attack, double ratio)
{
    const double k = dn::onePoleCoeff (attack, kFs);
    return poleTimeMs (1 - k * std::sqrt (ratio));
}
} // namespace

TEST_P (CompressorTiming, SixtyThreePercentTimes)
{
    const auto& tc = GetParam();
    dn::Settings s = hardKnee (-40, tc.ratio, tc.attack, tc.release);
    s.feedback = tc.feedback;
    auto comp = makeCompressor (s);

    const double loud = fromDb (-10), probe = fromDb (-70);
    const double step = dn::curveGr (s, -10);
    for (int i = 0; i < 4800; ++i)
        dcGainDb (comp, probe);

    int n = 0;
    while (dcGainDb (comp, loud) > (1 - kOneOverE) * step && n < 10 * 48000)
        ++n;
    const double attackMs = (n + 1) / kFs * 1000;
    for (int i = 0; i < static_cast<int> (kFs * tc.attack * 0.02) + 48000; ++i)
        dcGainDb (comp, loud);
    ASSERT_NEAR (dcGainDb (comp, loud), step, 1e-3);

    n = 0;
    while (dcGainDb (comp, probe) < kOneOverE * step && n < 10 * 48000)
        ++n;
    const double releaseMs = (n + 1) / kFs * 1000;

    EXPECT_NEAR (attackMs, tc.expectedAttackMs, 0.05 * tc.expectedAttackMs) << tc.name;
    EXPECT_NEAR (releaseMs, tc.expectedReleaseMs, 0.05 * tc.expectedReleaseMs) << tc.name;
    RecordProperty ("attack_ms", std::to_string (attackMs));
    RecordProperty ("release_ms", std::to_string (releaseMs));
}

INSTANTIATE_TEST_SUITE_P (
    Detectors, CompressorTiming,
    ::testing::Values (TimingCase { "FeedForwardFast", false, 4, 1, 50, 1, 50 },
                       TimingCase { "FeedForwardMedium", false, 10, 10, 200, 10, 200 },
                       TimingCase { "FeedForwardSlow", false, 2, 30, 1000, 30, 1000 },
                       TimingCase { "Feedback4to1", true, 4, 10, 100, feedbackAttackMs (10, 4), 100 },
                       TimingCase { "Feedback2to1", true, 2, 20, 300, feedbackAttackMs (20, 2), 300 }),
    [] (const auto& info) { return std::string (info.param.name); });

// With no attack time the feedback step is capped at half the local slope:
// at 4:1 each sample closes exactly half the remaining distance, no overshoot.
TEST (CompressorFeedback, InstantAttackIsCappedByTheSlope)
{
    dn::Settings s = hardKnee (-40, 4, 0, 100);
    s.feedback = true;
    auto comp = makeCompressor (s);
    const double target = dn::curveGr (s, -10); // -22.5 dB
    double remaining = 1;
    for (int i = 0; i < 12; ++i)
    {
        remaining *= 0.5;
        EXPECT_NEAR (dcGainDb (comp, fromDb (-10)), target * (1 - remaining), 1e-6) << "sample " << i;
    }
}

// The feedback detector reads its own output x and drives the envelope toward
// curveGr(r), r the input whose static output r + curveGr(r) is x. With no
// attack time and the envelope at 0, the first sample's gain is half the
// output curve's slope at r times curveGr(r). r here comes from bisection:
// the detector must land on it within 1e-8 dB per dB of reduction, and within 1e-6 dB of Newton's
// method stopped at a 1e-6 dB residual, the way it was once worked out.
TEST (CompressorFeedback, FirstStepSolvesTheOutputCurve)
{
    struct Curve
    {
        double threshold, ratio, knee, threshold2, ratio2, knee2;
    };
    const Curve curves[] = {
        { -30, 4, 12, 0, 0, 0 },   // soft knee
        { -20, 2, 0, 0, 0, 0 },    // hard knee
        { -25, 3, 12, 0, 0, 0 },   // an Opto setting
        { -12, 1000, 6, 0, 0, 0 }, // brickwall
        { -24, 1.2, 30, 0, 0, 0 }, // gentle and wide
        { -25, 3, 12, -19, 8, 2 }, // two stages
    };
    for (const auto& c : curves)
    {
        dn::Settings s = hardKnee (c.threshold, c.ratio, 0, 100);
        s.knee = c.knee;
        s.threshold2 = c.threshold2;
        s.ratio2 = c.ratio2;
        s.knee2 = c.knee2;
        s.feedback = true;
        const auto output = [&s] (double r) { return r + dn::curveGr (s, r); };
        for (double x = c.threshold - 0.7 * c.knee - 3; x < 6; x += 0.37)
        {
            SCOPED_TRACE ("ratio " + std::to_string (c.ratio) + ", knee " + std::to_string (c.knee) + ", x "
                          + std::to_string (x));
            double lo = x - 1, hi = x + 1e5; // past 1000:1 the implied input runs far above x
            for (int i = 0; i < 200; ++i)
                (output (0.5 * (lo + hi)) < x ? lo : hi) = 0.5 * (lo + hi);
            const double r = 0.5 * (lo + hi);
            // Central differences are exact on each piece of the curve but for rounding.
            const auto slopeAt = [&output] (double at)
            {
                const double h = 1e-4 * std::max (1.0, std::abs (at));
                return (output (at + h) - output (at - h)) / (2 * h);
            };
            const double slope = slopeAt (r);
            const double exact = 0.5 * slope * dn::curveGr (s, r);

            double newtonR = x, newtonG = dn::curveGr (s, x);
            for (int i = 0; i < 4 && std::abs (newtonR + newtonG - x) >= 1e-6; ++i)
            {
                newtonR -= (newtonR + newtonG - x) / std::max (slopeAt (newtonR), 0.001);
                newtonG = dn::curveGr (s, newtonR);
            }
            const double newton = 0.5 * slope * newtonG;

            auto comp = makeCompressor (s);
            const double got = dcGainDb (comp, fromDb (x));
            // Two stages still take Newton's method, whose 1e-6 dB residual
            // leaves r up to 8e-6 dB off where the output curve is 1/8 steep.
            const bool twoStages = c.ratio2 > 0;
            EXPECT_NEAR (got, exact, twoStages ? 1e-5 : 1e-8 * (1 + std::abs (exact)));
            EXPECT_NEAR (got, newton, twoStages ? 1e-5 : 1e-6);
        }
    }
}

// ---------------------------------------------------------------------------
// Two-stage release.

// Feed-forward DC burst: during the burst the slow stage attacks at
// max(20 x attack, 50 ms); afterwards the gain is the average of the two
// exponential releases. Sampled one-poles are exact exponentials, so the
// reference is closed-form.
TEST (CompressorTwoStage, BurstRecoversAlongAverageOfBothReleases)
{
    dn::Settings s = hardKnee (-30, 4, 1, 60);
    s.slowRelease = 2500;
    auto comp = makeCompressor (s);
    const double g = dn::curveGr (s, -6);
    const int burst = static_cast<int> (0.1 * kFs);
    for (int i = 0; i < burst; ++i)
        dcGainDb (comp, fromDb (-6));
    const double fast0 = g * (1 - std::exp (-burst / (0.001 * 1 * kFs)));
    const double slow0 = g * (1 - std::exp (-burst / (0.001 * 50 * kFs)));

    const double probe = fromDb (-80);
    for (int m = 1; m <= static_cast<int> (2 * kFs); ++m)
    {
        const double measured = dcGainDb (comp, probe);
        if (m % 480 == 0)
        {
            const double expected = 0.5 * (fast0 * std::exp (-m / (0.06 * kFs)) + slow0 * std::exp (-m / (2.5 * kFs)));
            ASSERT_NEAR (measured, expected, 1e-3 + 0.002 * std::abs (expected)) << "at " << m << " samples";
        }
    }
}

// The Opto character after a short burst: once the fast part has died away
// the reduction decays with the 2500 ms constant, far slower than the 60 ms
// single stage would.
TEST (CompressorTwoStage, OptoTailFollowsSlowRelease)
{
    dn::Settings s = opto (false);
    auto comp = makeCompressor (s);
    const double probe = fromDb (-90);
    for (int i = 0; i < static_cast<int> (0.15 * kFs); ++i)
        dcGainDb (comp, fromDb (-6));
    std::vector<double> gr;
    for (int i = 0; i < static_cast<int> (1.6 * kFs); ++i)
        gr.push_back (dcGainDb (comp, probe));
    const double at500 = gr[static_cast<size_t> (0.5 * kFs)];
    const double at1500 = gr[static_cast<size_t> (1.5 * kFs)];
    EXPECT_LT (at500 - s.outputGain, -1.0);
    EXPECT_NEAR ((at1500 - s.outputGain) / (at500 - s.outputGain), std::exp (-1000.0 / 2500), 0.01);
}

// Turning the slow stage on or off while compressing restarts both envelopes
// from the gain in force: the switch itself must not move the gain.
TEST (CompressorTwoStage, SwitchingSlowStageKeepsTheGain)
{
    for (bool toTwoStage : { true, false })
    {
        dn::Settings s = hardKnee (-30, 4, 5, 200);
        s.slowRelease = toTwoStage ? 0 : 1500;
        auto comp = makeCompressor (s);
        for (int i = 0; i < 24000; ++i)
            dcGainDb (comp, fromDb (-6));
        for (int i = 0; i < 2400; ++i) // part-way into a release
            dcGainDb (comp, fromDb (-20));
        const double before = dcGainDb (comp, fromDb (-20));
        s.slowRelease = toTwoStage ? 1500 : 0;
        comp.configure (s, 0, 0, 20);
        const double after = dcGainDb (comp, fromDb (-20));
        EXPECT_NEAR (after, before, 0.01) << (toTwoStage ? "to two-stage" : "to single-stage");
    }
}

// ---------------------------------------------------------------------------
// Stereo link: left loud, right quiet (DC, peak detector). The right channel
// is detected at levelR + link * (levelL - levelR).

struct LinkCase
{
    double link;
};

class CompressorLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P (CompressorLink, RightChannelFollowsLinkedLevel)
{
    dn::Settings s = hardKnee (-30, 4, 1, 100);
    s.link = GetParam().link;
    auto comp = makeCompressor (s);
    const double inL = 0.5, inR = 0.01;
    double l = 0, r = 0;
    for (int i = 0; i < 9600; ++i)
    {
        l = inL;
        r = inR;
        comp.process (l, r, 0, 0);
    }
    const double linked = inR + s.link * (inL - inR);
    EXPECT_NEAR (toDb (l / inL), dn::curveGr (s, toDb (inL)), 1e-6);
    EXPECT_NEAR (toDb (r / inR), dn::curveGr (s, toDb (linked)), 1e-6);
}

INSTANTIATE_TEST_SUITE_P (Amounts, CompressorLink, ::testing::Values (LinkCase { 0 }, LinkCase { 0.5 }, LinkCase { 1 }));

// Full link carries identical gain on both channels at every sample, also in
// feedback, where each channel's detector sees its own output.
TEST (CompressorLink, FullLinkIsIdenticalEverySample)
{
    for (bool feedback : { false, true })
    {
        dn::Settings s = hardKnee (-30, 4, 3, 80);
        s.feedback = feedback;
        s.rmsWindow = feedback ? 5 : 0;
        auto comp = makeCompressor (s);
        for (int i = 0; i < 24000; ++i)
        {
            const double inL = (i / 4000) % 2 ? 0.6 : 0.01;
            const double inR = 0.02 + 0.01 * std::sin (i * 0.01);
            double l = inL, r = inR;
            comp.process (l, r, 0, 0);
            ASSERT_NEAR (l / inL, r / inR, 1e-12) << "sample " << i << (feedback ? " feedback" : "");
        }
    }
}

// ---------------------------------------------------------------------------
// External sidechain.

// The detector reads the sidechain as it is: input gain changes the output
// level but not the reduction.
TEST (CompressorSidechain, ExternalIgnoresInputGain)
{
    dn::Settings s = hardKnee (-30, 4, 1, 100);
    s.externalSidechain = true;
    for (double inputGain : { 0.0, 12.0, -12.0 })
    {
        dn::Compressor comp;
        comp.prepare (kFs);
        comp.configure (s, inputGain, 0, 20);
        double gain = 0;
        for (int i = 0; i < 9600; ++i)
            gain = dcGainDb (comp, 0.01, 0.5);
        EXPECT_NEAR (gain, inputGain + dn::curveGr (s, toDb (0.5)), 1e-6) << "input gain " << inputGain;
    }
}

// In a feedback character the external sidechain is detected feed-forward:
// the attack follows the set time (a feedback loop at 4:1 would be twice as
// fast) and the main input's level plays no part.
TEST (CompressorSidechain, ExternalIsFeedForwardInFeedbackModes)
{
    dn::Settings s = hardKnee (-40, 4, 10, 100);
    s.feedback = true;
    s.externalSidechain = true;
    const double step = dn::curveGr (s, -10);
    for (double main : { 1e-4, 0.9 })
    {
        auto comp = makeCompressor (s);
        int n = 0;
        while (dcGainDb (comp, main, fromDb (-10)) > (1 - kOneOverE) * step && n < 48000)
            ++n;
        EXPECT_NEAR ((n + 1) / kFs * 1000, 10.0, 0.5) << "main input " << main;
        for (int i = 0; i < 24000; ++i)
            dcGainDb (comp, main, fromDb (-10));
        EXPECT_NEAR (dcGainDb (comp, main, fromDb (-10)), step, 1e-6);
    }
}

// Detector high-pass: the lowest setting (20 Hz) is off, and so is anything up
// to 20.5 Hz (shown as OFF); above it the filter engages, as in the leveler.
struct HighPassCase
{
    double frequency;
    bool sine;          // 1 kHz sine rather than DC
    bool expectReduced; // steady reduction at the curve value, else none
};

class CompressorHighPass : public ::testing::TestWithParam<HighPassCase> {};

TEST_P (CompressorHighPass, DetectorFiltering)
{
    const auto& tc = GetParam();
    // Sines need a long release to read their peak; DC must recover after the step.
    dn::Settings s = hardKnee (-30, 4, 0.1, tc.sine ? 1000 : 50);
    auto comp = makeCompressor (s, tc.frequency);
    double gr = 0;
    for (int i = 0; i < 48000; ++i)
    {
        double l = tc.sine ? 0.5 * std::sin (2 * kPi * (i % 48) / 48.0) : 0.5;
        double r = l;
        gr = comp.process (l, r, 0, 0);
    }
    if (tc.expectReduced)
        EXPECT_NEAR (gr, dn::curveGr (s, toDb (0.5)), 0.1) << tc.frequency << " Hz";
    else
        EXPECT_GT (gr, -1e-3) << tc.frequency << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Settings, CompressorHighPass,
                          ::testing::Values (HighPassCase { 20, false, true }, HighPassCase { 20.5, false, true },
                                             HighPassCase { 21, false, false },
                                             HighPassCase { 150, false, false }, HighPassCase { 100, true, true }));

// ---------------------------------------------------------------------------
// Mix and ramps.

// Mix 0 gives back the untouched input bit for bit once the ramp has settled,
// whatever the gains and colour do to the wet path.
TEST (CompressorMix, ZeroMixReturnsDryExactly)
{
    dn::Settings s = hardKnee (-30, 4, 1, 100);
    s.drive = 8;
    s.asymmetry = 0.25;
    s.lowEmphasis = 1;
    dn::Compressor comp;
    comp.prepare (kFs);
    comp.configure (s, 6, 3, 20);
    auto input = [] (int i) { return 0.7 * std::sin (i * 0.031) + 0.2 * std::sin (i * 0.0017); };
    int i = 0;
    for (; i < 4800; ++i)
    {
        double l = input (i), r = -input (i);
        comp.process (l, r, 0, 0);
    }
    s.mix = 0;
    comp.configure (s, 6, 3, 20);
    {
        double l = input (i), r = -input (i);
        comp.process (l, r, 0, 0);
        EXPECT_GT (std::abs (l - input (i)), 1e-3) << "mix must ramp, not jump";
        ++i;
    }
    for (; i < static_cast<int> (0.6 * kFs); ++i)
    {
        double l = input (i), r = -input (i);
        comp.process (l, r, 0, 0);
    }
    for (int end = i + 9600; i < end; ++i)
    {
        double l = input (i), r = -input (i);
        comp.process (l, r, 0, 0);
        ASSERT_EQ (l, input (i)) << "sample " << i;
        ASSERT_EQ (r, -input (i)) << "sample " << i;
    }
}

// Output gain changes ramp with a 20 ms one-pole on the linear gain.
TEST (CompressorMix, OutputGainRampsOverTwentyMilliseconds)
{
    dn::Settings s = hardKnee (0, 4, 1, 100);
    dn::Compressor comp;
    comp.prepare (kFs);
    comp.configure (s, 0, 0, 20);
    comp.configure (s, 0, toDb (2), 20);
    const double x = 0.1;
    double gain = 0;
    for (int i = 0; i < 960; ++i)
    {
        double l = x, r = x;
        comp.process (l, r, 0, 0);
        gain = l / x;
    }
    EXPECT_NEAR (gain, 2 - kOneOverE, 0.002);
}

// ---------------------------------------------------------------------------
// Robustness.

// Silence and -180 dB material: no logarithm of zero, the envelope relaxes to
// 0 dB, output stays finite and proportional to the input.
TEST (CompressorRobustness, SilenceAndMinus180dB)
{
    for (bool feedback : { false, true })
    {
        dn::Settings s = hardKnee (-30, 4, 1, 50);
        s.feedback = feedback;
        s.rmsWindow = feedback ? 10 : 0;
        s.drive = 5;
        s.asymmetry = 0.1;
        s.slowRelease = 300;
        auto comp = makeCompressor (s);
        for (int i = 0; i < 4800; ++i)
            dcGainDb (comp, 0.9);
        double gr = -100;
        for (int i = 0; i < static_cast<int> (8 * kFs); ++i)
        {
            double l = 0, r = 0;
            gr = comp.process (l, r, 0, 0);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r) && std::isfinite (gr));
        }
        EXPECT_GT (gr, -1e-6);
        EXPECT_TRUE (allFinite (comp.channel (0)) && allFinite (comp.channel (1)));

        s.drive = 0;
        comp.configure (s, 0, 0, 20);
        for (int i = 0; i < 48000; ++i)
        {
            const double x = 1e-9 * std::sin (i * 0.1);
            double l = x, r = x;
            gr = comp.process (l, r, 0, 0);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (gr));
            if (i > 40000)
                ASSERT_NEAR (l, x, 1e-15);
        }
        EXPECT_GT (gr, -1e-9);
    }
}

// A broken sidechain (NaN, infinities, absurd values) must not leave any state
// non-finite; once it is sane again the module compresses as before.
TEST (CompressorRobustness, NonFiniteSidechainLeavesStateFinite)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e300 };
    for (bool feedback : { false, true })
        for (double rms : { 0.0, 10.0 })
        {
            dn::Settings s = hardKnee (-30, 4, 1, 500);
            s.externalSidechain = true;
            s.feedback = feedback;
            s.rmsWindow = rms;
            s.slowRelease = 300;
            s.drive = 4;
            s.driveTracking = 0.3;
            auto comp = makeCompressor (s, 80);
            for (double b : bad)
                for (int i = 0; i < 64; ++i)
                {
                    double l = 0.3, r = 0.3;
                    const double gr = comp.process (l, r, b, i % 2 ? b : 0.1);
                    ASSERT_TRUE (std::isfinite (l) && std::isfinite (r) && std::isfinite (gr)) << b;
                    ASSERT_TRUE (allFinite (comp.channel (0)) && allFinite (comp.channel (1))) << b;
                }
            // Recovery: compare with a module that never saw the bad sidechain.
            auto clean = makeCompressor (s, 80);
            double gr = 0, cleanGr = 0;
            for (int i = 0; i < static_cast<int> (5 * kFs); ++i)
            {
                double l = 0.3, r = 0.3;
                const double sc = 0.5 * std::sin (2 * kPi * (i % 48) / 48.0);
                gr = comp.process (l, r, sc, sc);
                l = r = 0.3;
                cleanGr = clean.process (l, r, sc, sc);
            }
            EXPECT_NEAR (gr, cleanGr, 0.01) << "feedback " << feedback << " rms " << rms;
            EXPECT_LT (gr, -10.0);
        }
}

// The caller guarantees a positive sample rate; debug builds assert it, and a
// release build must still stay finite if one slips through.
TEST (CompressorDeathTest, PrepareWithNonPositiveRate)
{
    for (double fs : { 0.0, -44100.0 })
    {
#ifndef NDEBUG
        dn::Compressor comp;
        EXPECT_DEATH (comp.prepare (fs), "") << fs;
#else
        dn::Compressor comp;
        comp.prepare (fs);
        dn::Settings s = hardKnee (-30, 4, 1, 50);
        s.drive = 3;
        s.rmsWindow = 5;
        comp.configure (s, 0, 0, 100);
        for (int i = 0; i < 4800; ++i)
        {
            double l = 0.8 * std::sin (i * 0.05), r = l;
            const double gr = comp.process (l, r, 0, 0);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r) && std::isfinite (gr)) << fs;
        }
        EXPECT_TRUE (allFinite (comp.channel (0)));
#endif
    }
}

// ---------------------------------------------------------------------------
// Block form: a run gives the bits of the same pairs one at a time, through
// setting changes between runs (ramps, drive, link), silence and every
// character with its colour stage.

namespace
{
dn::Settings characterSettings (int mode, double colour)
{
    dn::Settings s;
    switch (static_cast<dn::Mode> (mode))
    {
        case dn::Mode::Opto: s = dn::optoSettings (50, false, 0, true, 6, 8); break;
        case dn::Mode::VariMu: s = dn::variMuSettings (6, -24, 4, 0); break;
        case dn::Mode::Fet: s = dn::fetSettings (12, -4, 0.4, 120, 1); break;
        case dn::Mode::Vca: s = dn::vcaSettings (-24, 1, 3, 300, true, 0); break;
        default: s = hardKnee (-24, 4, 5, 120); s.knee = 6; break;
    }
    const auto& k = dn::kColour[mode];
    s.drive = dn::colourDrive (colour, k.driveBase);
    s.asymmetry = k.asymmetry;
    s.lowEmphasis = k.lowEmphasis;
    s.driveTracking = k.driveTracking;
    return s;
}
} // namespace

TEST (CompressorBlocks, RunMatchesPairsBitForBit)
{
    for (int mode = 0; mode <= static_cast<int> (dn::Mode::Pwm); ++mode)
    {
        SCOPED_TRACE (mode);
        const dn::Settings s = characterSettings (mode, 0.7);
        auto pairs = makeCompressor (s, 80), runs = makeCompressor (s, 80);
        const int n = 12000;
        std::vector<double> left (n), right (n), scLeft (n), scRight (n);
        for (int i = 0; i < n; ++i)
        {
            const double swell = (i / 1500) % 3 == 2 ? 0 : 0.9 * std::abs (std::sin (i * 0.0007));
            left[i] = swell * std::sin (i * 0.031) + 0.05 * std::sin (i * 1.3);
            right[i] = swell * std::sin (i * 0.047 + 1);
            scLeft[i] = 0.5 * left[i];
            scRight[i] = -right[i];
        }
        std::vector<double> pairLeft = left, pairRight = right;
        double pairDeepest = 0, runDeepest = 0;
        int start = 0;
        for (int size : { 1, 7, 64, 300, 1, 2000, 513, 0, 4096 })
        {
            // Something changes at every run boundary.
            dn::Settings t = s;
            t.link = (start / 100) % 2 ? 1.0 : 0.3;
            t.drive = s.drive * (1 + 0.1 * (size % 3));
            t.externalSidechain = size == 300;
            pairs.configure (t, t.inputGain + size % 2, t.outputGain, 80);
            runs.configure (t, t.inputGain + size % 2, t.outputGain, 80);
            const int count = std::min (size, n - start);
            double pairLast = 0;
            for (int i = start; i < start + count; ++i)
            {
                pairLast = pairs.process (pairLeft[i], pairRight[i], scLeft[i], scRight[i]);
                pairDeepest = std::min (pairDeepest, pairLast);
            }
            const double runLast = runs.process (&left[start], &right[start], &scLeft[start], &scRight[start], count, runDeepest);
            ASSERT_EQ (runLast, pairLast) << "run at " << start;
            ASSERT_EQ (runDeepest, pairDeepest) << "run at " << start;
            start += count;
        }
        for (int i = 0; i < start; ++i)
        {
            ASSERT_EQ (left[i], pairLeft[i]) << "left " << i;
            ASSERT_EQ (right[i], pairRight[i]) << "right " << i;
        }
    }
}

// Settings held still, so the colour stage settles and runs keep its state in
// registers; silence (an input step under 1e-5) and a burst beyond the
// saturator's exp range force single pairs back onto the full path and in
// again, mid-run.
TEST (CompressorBlocks, SettledColourRunMatchesPairsBitForBit)
{
    for (int mode = 0; mode <= static_cast<int> (dn::Mode::Pwm); ++mode)
        for (double link : { 1.0, 0.4 })
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " link " << link);
            dn::Settings s = characterSettings (mode, 0.7);
            s.link = link;
            auto pairs = makeCompressor (s), runs = makeCompressor (s);
            const int n = 9000;
            std::vector<double> left (n), right (n), sidechain (n, 0.0);
            for (int i = 0; i < n; ++i)
            {
                const double level = i >= 3000 && i < 3400 ? 0 : i >= 6000 && i < 6040 ? 300 : 0.8;
                left[i] = level * std::sin (i * 0.021);
                right[i] = level * std::sin (i * 0.033 + 1);
            }
            std::vector<double> pairLeft = left, pairRight = right;
            double pairDeepest = 0, runDeepest = 0, pairLast = 0;
            for (int i = 0; i < n; ++i)
            {
                pairLast = pairs.process (pairLeft[i], pairRight[i], 0, 0);
                pairDeepest = std::min (pairDeepest, pairLast);
            }
            double runLast = 0;
            for (int start = 0, size = 1; start < n; start += size, size = size * 3 + 1)
                runLast = runs.process (&left[start], &right[start], &sidechain[start], &sidechain[start],
                                        std::min (size, n - start), runDeepest);
            EXPECT_EQ (runLast, pairLast);
            EXPECT_EQ (runDeepest, pairDeepest);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (left[i], pairLeft[i]) << "left " << i;
                ASSERT_EQ (right[i], pairRight[i]) << "right " << i;
            }
        }
}

// Without colour and with settled smoothing, a detector that does not hear the output
// takes runs in passes (levels, curve, envelopes, gains): the same bits as pairs, for
// peak and RMS detection, one and two release stages, a second slope, linked and apart,
// with the detector high-pass and an external sidechain (which makes a feedback mode
// feed-forward). Silence and a +40 dB burst cross the knee and the detector's clamp.
TEST (CompressorBlocks, FeedForwardRunMatchesPairsBitForBit)
{
    struct Case
    {
        const char* name;
        dn::Settings settings;
        double highPass;
    };
    dn::Settings twoSlopes = hardKnee (-30, 3, 2, 80);
    twoSlopes.knee = 4;
    twoSlopes.threshold2 = -12;
    twoSlopes.ratio2 = 12;
    twoSlopes.knee2 = 2;
    dn::Settings external = dn::optoSettings (60, false, 0, false, 0, 10);
    external.externalSidechain = true;
    const Case cases[] = {
        { "Digital", characterSettings (0, 0), 20 },
        { "VCA (RMS, two-stage release)", dn::vcaSettings (-24, 1, 3, 300, true, 2), 20 },
        { "PWM", characterSettings (static_cast<int> (dn::Mode::Pwm), 0), 20 },
        { "two slopes, detector high-pass", twoSlopes, 150 },
        { "Opto on an external sidechain", external, 20 },
    };
    for (const auto& c : cases)
        for (double link : { 1.0, 0.4 })
        {
            SCOPED_TRACE (testing::Message() << c.name << ", link " << link);
            dn::Settings s = c.settings;
            s.link = link;
            s.drive = 0;
            auto pairs = makeCompressor (s, c.highPass), runs = makeCompressor (s, c.highPass);
            const int n = 10000;
            std::vector<double> left (n), right (n), scLeft (n), scRight (n);
            for (int i = 0; i < n; ++i)
            {
                const double level = i >= 3000 && i < 3500 ? 0 : i >= 7000 && i < 7050 ? 100 : 0.6 + 0.4 * std::sin (i * 0.002);
                left[i] = level * std::sin (i * 0.021);
                right[i] = 0.7 * level * std::sin (i * 0.033 + 1);
                scLeft[i] = 0.3 * std::sin (i * 0.005);
                scRight[i] = i % 4000 < 2000 ? 0.9 * right[i] : 0;
            }
            std::vector<double> pairLeft = left, pairRight = right;
            double pairDeepest = 0, runDeepest = 0, pairLast = 0, runLast = 0;
            for (int i = 0; i < n; ++i)
            {
                pairLast = pairs.process (pairLeft[i], pairRight[i], scLeft[i], scRight[i]);
                pairDeepest = std::min (pairDeepest, pairLast);
            }
            for (int start = 0, k = 0; start < n; ++k)
            {
                const int size = std::min (std::array<int, 6> { 1, 64, 65, 256, 7, 500 }[static_cast<size_t> (k % 6)], n - start);
                runLast = runs.process (&left[start], &right[start], &scLeft[start], &scRight[start], size, runDeepest);
                start += size;
            }
            EXPECT_EQ (runLast, pairLast);
            EXPECT_EQ (runDeepest, pairDeepest);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (left[i], pairLeft[i]) << "left " << i;
                ASSERT_EQ (right[i], pairRight[i]) << "right " << i;
            }
        }
}
