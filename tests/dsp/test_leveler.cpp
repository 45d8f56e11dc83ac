// The leveler on rendered signals. Levels are set as K-weighted loudness (a
// sine's level plus the K-weighting gain at its frequency, taken from the
// published BS.1770 48 kHz filter), so "a tone N dB below liftTop" means what
// the detector sees.
#include "Leveler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kFs = 48000;

double kGainDb (double f)
{
    struct C { double b0, b1, b2, a1, a2; };
    const C stages[] = { { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 },
                         { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 } };
    const std::complex<double> z = std::polar (1.0, -2 * kPi * f / kFs);
    std::complex<double> h = 1;
    for (const auto& c : stages)
        h *= (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
    return 20 * std::log10 (std::abs (h));
}

// Sine amplitude whose K-weighted loudness (full-scale sine = 0 dB) is levelDb.
double amplitudeFor (double levelDb, double f) { return std::pow (10.0, (levelDb - kGainDb (f)) / 20); }

int ms (double t) { return static_cast<int> (std::lround (t * kFs / 1000)); }

// A leveler at 48 kHz with the floor well out of the way unless a test sets it.
struct Rig
{
    dn::Leveler lev;
    dn::LevelerSettings s;
    long n = 0; // running sample index, keeps tone phases continuous

    Rig()
    {
        s.floor = -80;
        s.liftFrom = -30;
        s.compress = -12; // liftTop = -30
        s.lift = 12;
    }
    void start()
    {
        lev.prepare (kFs);
        lev.configure (s);
    }
    // A tone of K-weighted level levelDb in both channels for `samples`; the
    // callback sees every sample after processing.
    void tone (double levelDb, int samples, double f = 1000,
               const std::function<void (double in, double outL, double outR)>& each = {}, double scL = 0,
               double scR = 0)
    {
        const double a = levelDb < -400 ? 0 : amplitudeFor (levelDb, f);
        for (int i = 0; i < samples; ++i, ++n)
        {
            const double x = a * std::sin (2 * kPi * f * static_cast<double> (n) / kFs);
            double l = x, r = x;
            lev.process (l, r, scL, scR);
            if (each)
                each (x, l, r);
        }
    }
    const dn::Leveler::Detector& det() const { return lev.detectors[0]; }
    double L() const { return 10 * std::log10 (det().slow); }
};

// Least-squares amplitude of a sine of frequency f in x (start index n0).
double fitAmplitude (const std::vector<double>& x, double f, long n0)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double ph = 2 * kPi * f * static_cast<double> (n0 + static_cast<long> (i)) / kFs;
        const double s = std::sin (ph), c = std::cos (ph);
        ss += s * s; cc += c * c; sc += s * c; ys += x[i] * s; yc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot ((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

double db (double x) { return 20 * std::log10 (x); }
} // namespace

// ---------------------------------------------------------------- floor and gate

TEST (LevelerFloor, NothingBelowTheFloorIsLiftedAndTheGateCloses)
{
    struct Case { const char* name; double level; bool expectLift; };
    const Case cases[] = {
        { "silence", -1000, false },
        { "floor - 20 dB", -80, false },
        { "floor - 7 dB", -67, false },
        { "floor + 10 dB (contrast)", -50, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.s.floor = -60;
        rig.start();
        double maxLift = 0, maxPart = 0;
        rig.tone (c.level, ms (3000), 1000, [&] (double, double, double) {
            maxLift = std::max (maxLift, rig.lev.liftReading);
            maxPart = std::max (maxPart, std::abs (rig.lev.liftPart[0]));
        });
        if (c.expectLift)
        {
            EXPECT_GT (maxLift, 3.0);
            EXPECT_TRUE (rig.det().gateOpen);
        }
        else
        {
            EXPECT_EQ (maxLift, 0.0);
            EXPECT_EQ (maxPart, 0.0);
            EXPECT_FALSE (rig.det().gateOpen);
            EXPECT_EQ (rig.det().gate, 0.0);
            EXPECT_TRUE (rig.det().belowFloor);
        }
    }
}

// Program drops to silence: the gate shuts the applied lift quickly; the
// detector's lift is held for the response's hold, then falls at 3 dB/s.
TEST (LevelerFloor, RemainingLiftIsHeldThenDecaysAtThreeDbPerSecond)
{
    for (int response = 0; response < 3; ++response)
    {
        SCOPED_TRACE (response);
        Rig rig;
        rig.s.floor = -60;
        rig.s.response = response;
        rig.s.attack = dn::kLevelerTimes[response].attack;
        rig.s.release = dn::kLevelerTimes[response].release;
        rig.start();
        rig.tone (-50, ms (8000));
        ASSERT_GT (rig.det().lift, 10.0);

        const int hold = ms (dn::kLevelerTimes[response].hold);
        long belowAt = -1;
        double liftAtBelow = 0, maxOutLate = 0;
        std::vector<double> lift;
        rig.tone (-1000, ms (6000), 1000, [&] (double, double, double) {
            lift.push_back (rig.det().lift);
            const long i = static_cast<long> (lift.size()) - 1;
            if (belowAt < 0 && rig.det().belowFloor)
            {
                belowAt = i;
                liftAtBelow = rig.det().lift;
            }
            if (i > ms (200)) // fast tracker under floor - 6, 30 ms, then the 5 ms gate
                maxOutLate = std::max (maxOutLate, rig.lev.liftReading);
        });
        EXPECT_LT (maxOutLate, 0.01); // the gate, not the decay, silences the lift
        ASSERT_GT (belowAt, 0);
        ASSERT_GT (liftAtBelow, 4.0);
        const auto at = [&] (long i) { return lift[static_cast<size_t> (i)]; };
        EXPECT_DOUBLE_EQ (at (belowAt + hold - 2), liftAtBelow);            // held
        const long t0 = belowAt + hold + ms (100);
        EXPECT_NEAR (at (t0) - at (t0 + ms (1000)), 3.0, 0.01);             // 3 dB per second
        EXPECT_EQ (lift.back(), 0.0);                                       // and down to 0
    }
}

// ---------------------------------------------------------------- steady tones

TEST (LevelerLift, SteadyToneSettlesOnTheLiftCurve)
{
    struct Case { const char* name; int response; double lift; double belowTop; double expected; };
    const Case cases[] = {
        { "at liftTop", 1, 12, 0, 0 },
        { "above liftTop", 1, 12, -6, 0 },
        { "half way down a 24 dB ramp", 1, 12, 12, 12 * 0.5 },
        { "24 dB below, lift 12", 1, 12, 24, 12 },
        { "30 dB below, lift 12", 1, 12, 30, 12 },
        { "lift 20: 24 dB below is not full", 1, 20, 24, 20 * 0.64 * 0.64 * (3 - 2 * 0.64) },
        { "lift 20: full at 37.5 dB below", 1, 20, 38, 20 },
        { "Fast response", 2, 12, 30, 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.s.lift = c.lift;
        rig.s.response = c.response;
        rig.s.attack = dn::kLevelerTimes[c.response].attack;
        rig.s.release = dn::kLevelerTimes[c.response].release;
        rig.start();
        double maxLift = 0;
        rig.tone (-30 - c.belowTop, ms (10000), 1000,
                  [&] (double, double, double) { maxLift = std::max (maxLift, rig.lev.liftReading); });
        EXPECT_NEAR (rig.lev.liftReading, c.expected, 0.05);
        if (c.expected == 0)
            EXPECT_LT (maxLift, 0.5); // not even on the way in
    }
}

// The lift rises at the response's cap: 1.2 dB to 6 dB (well inside the
// capped part) takes 4.8 dB / cap, and no 10 ms stretch is steeper.
TEST (LevelerLift, RiseIsCappedPerResponse)
{
    struct Case { int response; double cap; };
    for (const Case c : { Case { 0, 3 }, Case { 1, 6 }, Case { 2, 15 } })
    {
        SCOPED_TRACE (c.response);
        Rig rig;
        rig.s.response = c.response;
        rig.s.attack = dn::kLevelerTimes[c.response].attack;
        rig.s.release = dn::kLevelerTimes[c.response].release;
        rig.start();
        std::vector<double> out;
        rig.tone (-60, ms (14000), 1000, [&] (double, double, double) { out.push_back (rig.lev.liftReading); });
        double steepest = 0;
        long t1 = -1, t6 = -1;
        for (size_t i = 0; i < out.size(); ++i)
        {
            if (i >= static_cast<size_t> (ms (10)))
                steepest = std::max (steepest, (out[i] - out[i - static_cast<size_t> (ms (10))]) / 0.01);
            if (t1 < 0 && out[i] >= 1.2)
                t1 = static_cast<long> (i);
            if (t6 < 0 && out[i] >= 6.0)
                t6 = static_cast<long> (i);
        }
        EXPECT_LE (steepest, c.cap * 1.001);
        ASSERT_GT (t1, 0);
        ASSERT_GT (t6, t1);
        EXPECT_NEAR (static_cast<double> (t6 - t1) / kFs, 4.8 / c.cap, 0.02 * 4.8 / c.cap);
        EXPECT_NEAR (out.back(), 12.0, 0.05);
    }
}

// ---------------------------------------------------------------- transients

namespace
{
// Program 24 dB below liftTop with its full 12 dB of lift.
Rig settledProgram()
{
    Rig rig;
    rig.start();
    rig.tone (-54, ms (7000));
    return rig;
}
} // namespace

// A hit more than 6 dB above the program gets only the lift its own level would get.
TEST (LevelerBrake, HitIsLiftedOnlyByWhatItsOwnLevelAllows)
{
    const auto allowed = [] (double belowTop) {
        const double x = std::min (1.0, belowTop / 24);
        return belowTop <= 0 ? 0.0 : 12 * x * x * (3 - 2 * x);
    };
    for (double hitBelowTop : { 0.0, 8.0, 12.0 })
    {
        SCOPED_TRACE (hitBelowTop);
        Rig rig = settledProgram();
        ASSERT_NEAR (rig.lev.liftReading, 12, 0.05);
        double sum = 0;
        int count = 0, i = 0;
        rig.tone (-30 - hitBelowTop, ms (50), 1000, [&] (double, double, double) {
            if (i >= ms (15) && i < ms (45))
            {
                sum += rig.lev.liftReading;
                ++count;
            }
            ++i;
        });
        // The brake target is formed on the samples where the power rises above
        // the fast tracker; on a steady sine that is about half of them, so the
        // brake settles a little short of its target: at most 1 dB more lift.
        EXPECT_GE (sum / count, allowed (hitBelowTop) - 0.25);
        EXPECT_LE (sum / count, allowed (hitBelowTop) + 1.0);
    }
}

// The brake never moves faster than the 0.5 ms coefficient allows, gets there
// within a few ms, and lets go with a 60 ms time constant once the hit is over.
TEST (LevelerBrake, EngagesWithHalfMillisecondAndReleasesWithSixtyMilliseconds)
{
    Rig rig = settledProgram();
    const double c05 = 1 - std::exp (-1 / (0.0005 * kFs));
    const double lift = rig.det().lift;
    const double target = lift - 12 * (1.0 / 9) * (3 - 2.0 / 3); // hit at liftTop - 8
    double prev = rig.det().brake, worst = 0;
    int reached = -1, i = 0;
    rig.tone (-38, ms (50), 1000, [&] (double, double, double) {
        const double b = rig.det().brake;
        worst = std::max (worst, (b - prev) - c05 * (rig.det().lift - prev));
        if (reached < 0 && b >= 0.9 * target)
            reached = i;
        prev = b;
        ++i;
    });
    EXPECT_LE (worst, 1e-12);
    ASSERT_GE (reached, 0);
    EXPECT_LT (reached, ms (5));

    std::vector<double> brake;
    rig.tone (-54, ms (300), 1000, [&] (double, double, double) { brake.push_back (rig.det().brake); });
    const double b10 = brake[static_cast<size_t> (ms (10))];
    const double b70 = brake[static_cast<size_t> (ms (70))];
    ASSERT_GT (b10, 1.0);
    EXPECT_NEAR (b70 / b10, std::exp (-1.0), 0.01);
    EXPECT_NEAR (rig.lev.liftReading, 12, 0.2); // the program's lift is back
}

// A jump that lasts less than the hold is a transient; one that lasts longer
// is the new program level and is lifted as such.
TEST (LevelerBrake, LevelChangeLongerThanTheHoldIsAccepted)
{
    const double x = 6.0 / 24;
    const double liftAtNewLevel = 12 * x * x * (3 - 2 * x); // 1.875 dB at liftTop - 6
    struct Case { const char* name; int durationMs; bool accepted; };
    const Case cases[] = { { "250 ms burst", 250, false }, { "2 s step", 2000, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig = settledProgram();
        rig.tone (-36, ms (c.durationMs));
        if (c.accepted)
        {
            EXPECT_NEAR (rig.L(), -36, 0.5);
            EXPECT_NEAR (rig.lev.liftReading, liftAtNewLevel, 0.2);
            EXPECT_EQ (rig.det().brake, 0.0);
        }
        else
        {
            EXPECT_LT (rig.L(), -42); // the program loudness did not follow
            EXPECT_LT (rig.lev.liftReading, 3.0);
            rig.tone (-54, ms (3000));
            EXPECT_NEAR (rig.lev.liftReading, 12, 0.1);
        }
    }
}

// ---------------------------------------------------------------- tame

TEST (LevelerTame, SteadyPeakIsReducedOnTheSoftKneeCurve)
{
    struct Case { double tame; double peakDb; double expected; };
    const Case cases[] = {
        { 1.0, -2, -(5.0 / 6) * 8 },        // 10 dB over: -6.67 dB
        { 1.0, 0, -(5.0 / 6) * 10 },        // 12 dB over
        { 1.0, -10, -(5.0 / 6) * 4 / 8 },   // 2 dB over, inside the 4 dB knee
        { 1.0, -14, 0 },                    // below compress
        { 0.5, -2, -(5.0 / 12) * 8 },
        { 0.0, -2, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tame " << c.tame << ", peak " << c.peakDb);
        dn::Leveler lev;
        dn::LevelerSettings s;
        s.tame = c.tame;
        s.compress = -12;
        s.lift = 0;
        lev.prepare (kFs);
        lev.configure (s);
        const double a = std::pow (10.0, c.peakDb / 20);
        std::vector<double> in, out;
        for (int n = 0; n < ms (2000); ++n)
        {
            const double x = a * std::sin (2 * kPi * 1000 * n / kFs);
            double l = x, r = x;
            lev.process (l, r, 0, 0);
            if (n >= ms (1900))
            {
                in.push_back (x);
                out.push_back (l);
            }
        }
        const double gain = db (fitAmplitude (out, 1000, ms (1900)) / fitAmplitude (in, 1000, ms (1900)));
        EXPECT_NEAR (gain, c.expected, 0.05);
        EXPECT_NEAR (lev.tameReading, c.expected, 0.05);
    }
}

// ---------------------------------------------------------------- tails

// The program steps up 4 dB for 100 ms (an onset, not a transient) and back.
TEST (LevelerTails, OnsetsAreNotLiftedAndDecaysAre)
{
    for (double tails : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (tails);
        Rig rig;
        rig.s.tails = tails;
        rig.start();
        rig.tone (-60, ms (7000));
        const double lift = rig.lev.liftReading;
        ASSERT_NEAR (lift, 12, 0.05);
        double worst = 0, best = 100;
        int i = 0;
        rig.tone (-56, ms (100), 1000, [&] (double, double, double) {
            if (i++ >= ms (40))
            {
                worst = std::max (worst, rig.lev.liftReading);
                best = std::min (best, rig.lev.liftReading);
            }
        });
        EXPECT_NEAR (worst, lift * (1 - tails), 0.1);
        EXPECT_NEAR (best, lift * (1 - tails), 0.1);
        rig.tone (-60, ms (100));
        EXPECT_NEAR (rig.lev.liftReading, lift, 0.1); // the decay is lifted again
    }
}

// ---------------------------------------------------------------- unmask

namespace
{
struct UnmaskRun
{
    std::vector<double> lift, factor;
    long voiceOff = 0;
};

// Program at -60 (full lift), then a 300 Hz "voice" on the sidechain for 1 s.
UnmaskRun runUnmask (double unmask, double voiceLevel)
{
    Rig rig;
    rig.s.unmask = unmask;
    rig.s.externalSidechain = true;
    rig.start();
    rig.tone (-60, ms (7000));
    UnmaskRun run;
    const double a = amplitudeFor (voiceLevel, 300);
    const double p = amplitudeFor (-60, 1000);
    for (long i = 0; i < ms (3000); ++i, ++rig.n)
    {
        const double x = p * std::sin (2 * kPi * 1000 * static_cast<double> (rig.n) / kFs);
        const double v = i < ms (1000) ? a * std::sin (2 * kPi * 300 * static_cast<double> (i) / kFs) : 0;
        double l = x, r = x;
        rig.lev.process (l, r, v, v);
        run.lift.push_back (rig.lev.liftReading);
        run.factor.push_back (rig.det().unmaskFactor);
    }
    run.voiceOff = ms (1000);
    return run;
}
} // namespace

TEST (LevelerUnmask, LiftBacksOffWhileTheVoiceIsActive)
{
    struct Case { double unmask; double voiceLevel; double expectedFactor; };
    const Case cases[] = {
        { 1.0, -60, 0.0 },  // voice at the program's loudness
        { 0.5, -60, 0.5 },
        { 1.0, -74, 1.0 },  // 14 dB under the program: leaves the lift alone
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "unmask " << c.unmask << ", voice " << c.voiceLevel);
        const UnmaskRun run = runUnmask (c.unmask, c.voiceLevel);
        const auto at = [&] (const std::vector<double>& v, long i) { return v[static_cast<size_t> (i)]; };
        EXPECT_NEAR (at (run.lift, ms (100)), 12 * c.expectedFactor, 0.15);  // 10 ms power, 10 ms factor
        EXPECT_NEAR (at (run.lift, ms (990)), 12 * c.expectedFactor, 0.15);
        EXPECT_NEAR (run.lift.back(), 12, 0.05);                               // back after the voice
    }
}

TEST (LevelerUnmask, TimeConstants)
{
    const UnmaskRun run = runUnmask (1.0, -60);
    const auto at = [&] (const std::vector<double>& v, long i) { return v[static_cast<size_t> (i)]; };
    // backs off within a few 10 ms time constants
    EXPECT_LT (at (run.factor, ms (50)), 0.05);
    // slow return: the power falls with 50 ms, then the factor recovers with 300 ms
    EXPECT_LT (at (run.factor, run.voiceOff + ms (150)), 0.3);
    const long t = run.voiceOff + ms (500); // the power is far below the program by now
    const double ratio = (1 - at (run.factor, t + ms (300))) / (1 - at (run.factor, t));
    EXPECT_NEAR (ratio, std::exp (-1.0), 0.01);
}

// ---------------------------------------------------------------- detail

// With the lift settled at 12 dB everywhere, the added signal (output minus
// input) is compared across frequencies, relative to 1 kHz.
TEST (LevelerDetail, AddedLiftIsTilted)
{
    struct Case { double detail; double at100; double at10k; double tolerance; };
    // analogue tilt 2 (s + w500) / (s + w2000): -5.86 dB at 100 Hz, +5.86 at 10 kHz vs 1 kHz
    const Case cases[] = { { 0.0, 0, 0, 0.01 }, { 1.0, -6, 6, 0.4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.detail);
        double added[3];
        const double freqs[3] = { 100, 1000, 10000 };
        for (int k = 0; k < 3; ++k)
        {
            Rig rig;
            rig.s.detail = c.detail;
            rig.start();
            rig.tone (-60, ms (7000), freqs[k]);
            ASSERT_NEAR (rig.lev.liftReading, 12, 0.05);
            std::vector<double> in, diff;
            const long n0 = rig.n;
            rig.tone (-60, ms (200), freqs[k], [&] (double x, double l, double) {
                in.push_back (x);
                diff.push_back (l - x);
            });
            added[k] = fitAmplitude (diff, freqs[k], n0) / fitAmplitude (in, freqs[k], n0);
        }
        EXPECT_NEAR (db (added[0] / added[1]), c.at100, c.tolerance);
        EXPECT_NEAR (db (added[2] / added[1]), c.at10k, c.tolerance);
    }
}

// ---------------------------------------------------------------- link

namespace
{
bool sameDetector (const dn::Leveler::Detector& a, const dn::Leveler::Detector& b)
{
    return a.slow == b.slow && a.fast == b.fast && a.raw == b.raw && a.lift == b.lift && a.tame == b.tame
        && a.gate == b.gate && a.liftOut == b.liftOut && a.brake == b.brake && a.peak == b.peak
        && a.tailsFactor == b.tailsFactor && a.unmaskFactor == b.unmaskFactor
        && a.transientCount == b.transientCount && a.belowFloor == b.belowFloor && a.inTransient == b.inTransient;
}
} // namespace

// Left loud, right quiet and with a different rhythm.
TEST (LevelerLink, FullLinkCopiesLeftAndNoLinkKeepsChannelsApart)
{
    struct Case { double link; bool copies; };
    for (const Case c : { Case { 1.0, true }, Case { 0.9995, true }, Case { 0.99, false }, Case { 0.0, false } })
    {
        SCOPED_TRACE (c.link);
        dn::LevelerSettings s;
        s.floor = -80;
        s.lift = 12;
        s.tame = 0.5;
        s.link = c.link;
        dn::Leveler stereo, rightAlone;
        stereo.prepare (kFs);
        stereo.configure (s);
        rightAlone.prepare (kFs);
        rightAlone.configure (s);
        const double aL = amplitudeFor (-20, 1000), aR = amplitudeFor (-58, 1000);
        bool allSame = true, matchesAlone = true;
        for (int n = 0; n < ms (3000); ++n)
        {
            const double env = (n / ms (250)) % 2 ? 1.0 : 0.3;
            double l = aL * std::sin (2 * kPi * 1000 * n / kFs), r = env * aR * std::sin (2 * kPi * 700 * n / kFs);
            double r1 = r, r2 = r;
            stereo.process (l, r, 0, 0);
            rightAlone.process (r1, r2, 0, 0);
            allSame = allSame && sameDetector (stereo.detectors[0], stereo.detectors[1]);
            matchesAlone = matchesAlone && sameDetector (stereo.detectors[1], rightAlone.detectors[0]) && r == r1;
        }
        EXPECT_EQ (allSame, c.copies);
        if (c.link == 0.0)
            EXPECT_TRUE (matchesAlone); // unlinked right channel is exactly a leveler of its own
    }
}

// ---------------------------------------------------------------- robustness

TEST (LevelerRobustness, NonFiniteSidechainLeavesTheStateFinite)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e300 };
    for (double unmask : { 0.0, 1.0 })
        for (double v : bad)
        {
            SCOPED_TRACE (testing::Message() << "unmask " << unmask << ", sidechain " << v);
            dn::Leveler lev;
            dn::LevelerSettings s;
            s.lift = 12;
            s.tame = 1;
            s.unmask = unmask;
            s.detail = 1;
            s.externalSidechain = true;
            lev.prepare (kFs);
            lev.configure (s, 80);
            bool finite = true;
            for (int n = 0; n < ms (1000); ++n)
            {
                const double x = 0.01 * std::sin (2 * kPi * 440 * n / kFs);
                const double sc = n % 100 < 3 ? v : x;
                double l = x, r = x;
                lev.process (l, r, sc, -sc);
                finite = finite && std::isfinite (l) && std::isfinite (r);
                for (const auto& d : lev.detectors)
                    finite = finite && std::isfinite (d.slow) && std::isfinite (d.fast) && std::isfinite (d.lift)
                          && std::isfinite (d.tame) && std::isfinite (d.peak) && std::isfinite (d.unmaskPower)
                          && std::isfinite (d.liftOut);
                for (int lane = 0; lane < 4; ++lane)
                    finite = finite && std::isfinite (lev.hpLow[lane]) && std::isfinite (lev.weighting.highPass1[lane]);
                for (int ch = 0; ch < 2; ++ch)
                    finite = finite && std::isfinite (lev.tiltState[ch]);
            }
            EXPECT_TRUE (finite);
        }
}

// A sidechain sample that is not a number or is infinite counts as silence,
// for the detector and for the unmask reference alike: a pair of such samples
// leaves everything as a pair of zeros does.
TEST (LevelerRobustness, NonFiniteSidechainSampleActsAsSilence)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (double unmask : { 0.0, 1.0 })
        for (double v : bad)
        {
            SCOPED_TRACE (testing::Message() << "unmask " << unmask << ", sidechain " << v);
            dn::LevelerSettings s;
            s.lift = 12;
            s.tame = 1;
            s.unmask = unmask;
            s.externalSidechain = true;
            dn::Leveler withBad, withZero;
            for (auto* lev : { &withBad, &withZero })
            {
                lev->prepare (kFs);
                lev->configure (s, 80);
            }
            bool same = true;
            for (int n = 0; n < ms (500); ++n)
            {
                const double x = 0.05 * std::sin (2 * kPi * 440 * n / kFs);
                const bool hole = n % 1000 == 500;
                double l1 = x, r1 = x, l2 = x, r2 = x;
                withBad.process (l1, r1, hole ? v : x, hole ? -v : -x);
                withZero.process (l2, r2, hole ? 0.0 : x, hole ? 0.0 : -x);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto& a = withBad.detectors[ch];
                    const auto& b = withZero.detectors[ch];
                    same = same && sameDetector (a, b) && a.unmaskPower == b.unmaskPower;
                }
                same = same && l1 == l2 && r1 == r2;
            }
            EXPECT_TRUE (same);
        }
}

// ---------------------------------------------------------------- output stage

// No lift and no tame: the module is the output gain, blended with the dry
// signal, from the very first sample (a fresh module does not ramp).
TEST (LevelerOutput, OutputGainAndMix)
{
    struct Case { double output; double mix; double expectedGain; };
    const Case cases[] = { { 6.0206, 1.0, 2.0 }, { 6.0206, 0.0, 1.0 }, { -6.0206, 0.5, 0.75 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.output << " dB, mix " << c.mix);
        dn::Leveler lev;
        dn::LevelerSettings s;
        s.output = c.output;
        s.mix = c.mix;
        lev.prepare (kFs);
        lev.configure (s);
        double l = 0.25, r = -0.25;
        lev.process (l, r, 0, 0);
        EXPECT_NEAR (l, 0.25 * c.expectedGain, 1e-4);
        EXPECT_NEAR (r, -0.25 * c.expectedGain, 1e-4);
        EXPECT_EQ (lev.liftPart[0], 0.0);
        EXPECT_EQ (lev.tameGain[0], 1.0);
    }
}

// The detector high-pass switches on where the compressor's does: above 20.5 Hz,
// the highest value the parameter shows as OFF.
TEST (LevelerSidechain, HighPassEngagesAboveTwentyAndAHalfHertz)
{
    struct Case { double hz; bool on; };
    for (const auto& c : { Case { 20, false }, Case { 20.5, false }, Case { 21, true }, Case { 500, true } })
    {
        dn::Leveler lev;
        lev.prepare (kFs);
        lev.configure (dn::LevelerSettings {}, c.hz);
        EXPECT_EQ (lev.sidechainHpCoeff > 0, c.on) << c.hz << " Hz";
    }
}

// ---------------------------------------------------------------- decisions at the thresholds

// The envelope compares the program loudness power with the thresholds' powers
// and takes the loudness in dB only near them. Around every threshold (from
// 0.01 dB down to 1e-11 dB away, on both sides) the floor state and the target
// lift must be what the loudness in dB gives. One envelope step from a steady
// state at that level with the lift above any target and attack 0 ms: the
// lift falls onto the target itself.
TEST (LevelerThresholds, DecisionsAndTargetFollowTheLoudnessInDb)
{
    dn::LevelerSettings s;
    s.floor = -60;
    s.liftFrom = -30;
    s.compress = -12; // liftTop -30, full lift from -54 (24 dB span)
    s.lift = 12;
    s.attack = 0;
    dn::Leveler lev;
    lev.prepare (kFs);
    lev.configure (s);

    const auto smooth = [] (double x) { x = std::clamp (x, 0.0, 1.0); return x * x * (3 - 2 * x); };
    const auto target = [&] (double L) {
        if (L >= -30)
            return 0.0;
        return 12 * smooth ((-30 - L) / 24) * smooth ((L - (s.floor - 6)) / 12);
    };

    const double thresholds[] = { s.floor, s.floor + 3, s.floor + 6, -54, -30 };
    const double offsets[] = { -1e-2, -1e-7, -1e-11, 1e-11, 1e-7, 1e-2 };
    for (double threshold : thresholds)
        for (double offset : offsets)
            for (bool wasBelow : { false, true })
            {
                const double power = std::pow (10.0, (threshold + offset) / 10);
                const double L = 10 * std::log10 (power);
                SCOPED_TRACE (testing::Message() << "level " << threshold << " dB " << std::showpos << offset
                                                 << ", below the floor before: " << wasBelow);
                dn::Leveler::Detector d;
                d.slow1 = d.slow = d.raw1 = d.raw = d.fast = power;
                d.belowFloor = wasBelow;
                d.lift = 100;
                lev.envelope (d, power, 0, 1e-30);

                const bool below = L < s.floor || (wasBelow && L <= s.floor + 3);
                EXPECT_EQ (d.belowFloor, below);
                if (! below)
                    EXPECT_NEAR (d.lift, target (L), 1e-12);
            }
}

// ---------------------------------------------------------------- runs

namespace
{
bool sameState (const dn::Leveler& a, const dn::Leveler& b)
{
    bool same = a.netReading == b.netReading && a.liftReading == b.liftReading && a.tameReading == b.tameReading
             && a.smoothedMix == b.smoothedMix && a.smoothedDetail == b.smoothedDetail
             && a.smoothedOutputGain == b.smoothedOutputGain;
    for (int ch = 0; ch < 2; ++ch)
        same = same && sameDetector (a.detectors[ch], b.detectors[ch]) && a.liftGain[ch] == b.liftGain[ch]
            && a.tameGain[ch] == b.tameGain[ch] && a.liftPart[ch] == b.liftPart[ch];
    return same;
}
} // namespace

// A run of pairs comes out exactly as the same pairs one at a time: samples,
// detectors, gains and readings, with the run's extreme readings folded in,
// whatever the run lengths, also where the link, detail and unmask change
// between runs.
TEST (LevelerRuns, RunsMatchSinglePairsBitForBit)
{
    struct Case { const char* name; double link; double detail; double unmask; bool external; };
    const Case cases[] = {
        { "linked, everything on", 1.0, 1.0, 1.0, true },
        { "half linked, everything on", 0.5, 1.0, 1.0, true },
        { "unlinked, detector on the sidechain", 0.0, 0.0, 0.0, true },
        { "linked, own signal, no detail", 1.0, 0.0, 0.0, false },
    };
    constexpr int n = 96000;
    std::vector<double> l (n), r (n), sl (n), sr (n);
    unsigned noise = 12345;
    for (int i = 0; i < n; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double t = i / kFs;
        const double swell = 0.002 + 0.03 * (0.5 + 0.5 * std::sin (2 * kPi * 0.5 * t));
        const double hit = (i % 9600) < 48 ? 0.8 * static_cast<double> (noise >> 8) / 16777216.0 : 0.0;
        l[size_t (i)] = swell * std::sin (2 * kPi * 220 * t) + hit;
        r[size_t (i)] = 0.7 * swell * std::sin (2 * kPi * 330 * t) - hit;
        const double voice = (i / 12000) % 2 ? 0.02 : 0.004;
        sl[size_t (i)] = voice * std::sin (2 * kPi * 180 * t);
        sr[size_t (i)] = voice * std::sin (2 * kPi * 190 * t);
    }
    const int lengths[] = { 512, 1, 37, 0, 64, 65, 1000, 128 };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        dn::LevelerSettings s;
        s.floor = -70;
        s.lift = 12;
        s.tame = 0.5;
        s.tails = 0.5;
        s.externalSidechain = c.external;
        dn::Leveler single, runs;
        single.prepare (kFs);
        runs.prepare (kFs);
        int at = 0;
        double deepestOfAll = 0, highestOfAll = 0;
        for (int k = 0; at < n; ++k)
        {
            // the second half switches the link, detail and unmask
            const bool later = at >= n / 2;
            s.link = later ? 1.0 - c.link : c.link;
            s.detail = later ? 1.0 - c.detail : c.detail;
            s.unmask = later ? 1.0 - c.unmask : c.unmask;
            single.configure (s, 60);
            runs.configure (s, 60);
            const int length = std::min (lengths[k % 8], n - at);
            std::vector<double> bl (l.begin() + at, l.begin() + at + length);
            std::vector<double> br (r.begin() + at, r.begin() + at + length);
            double deepest = 0, highest = 0;
            runs.process (bl.data(), br.data(), sl.data() + at, sr.data() + at, length, deepest, highest);
            double expectedDeepest = 0, expectedHighest = 0;
            for (int i = 0; i < length; ++i)
            {
                double a = l[size_t (at + i)], b = r[size_t (at + i)];
                single.process (a, b, sl[size_t (at + i)], sr[size_t (at + i)]);
                expectedDeepest = std::min (expectedDeepest, single.tameReading);
                expectedHighest = std::max (expectedHighest, single.liftReading);
                ASSERT_TRUE (bl[size_t (i)] == a && br[size_t (i)] == b) << "pair " << at + i;
            }
            ASSERT_TRUE (sameState (single, runs)) << "after the run ending at " << at + length;
            EXPECT_EQ (deepest, expectedDeepest) << "run at " << at;
            EXPECT_EQ (highest, expectedHighest) << "run at " << at;
            deepestOfAll = std::min (deepestOfAll, deepest);
            highestOfAll = std::max (highestOfAll, highest);
            at += length;
        }
        EXPECT_LT (deepestOfAll, -1.0) << "the hits should have been tamed";
        EXPECT_GT (highestOfAll, 1.0) << "the quiet part should have been lifted";
    }
}

// The peak and program levels in dB and the lift and tame gains come from a
// short series around the last value taken in full while the value moves
// little. Along paths that creep, decay, step and jump they stay within
// rounding of the full log / exp, and 0 dB still gives an exact 1.
TEST (LevelerNearValues, SeriesStayWithinRoundingOfTheFullLogAndExp)
{
    struct Path { const char* name; double start; double factor; double step; };
    const Path paths[] = {
        { "release decay", 0.9, 1.0 - 1.0 / 33600, 0 },
        { "fast decay", 0.5, 0.999, 0 },
        { "slow rise", 1e-6, 1.0001, 0 },
        { "steps of 1/200", 1e-3, 1.005, 0 },
        { "jumps", 1e-9, 1.7, 0 },
        { "near the clamp", 1e-30, 1.0002, 0 },
        { "linear creep", 0.01, 1.0, 1e-7 },
    };
    for (const Path& p : paths)
    {
        SCOPED_TRACE (p.name);
        dn::NearDb toDb;
        double v = p.start;
        for (int i = 0; i < 20000; ++i)
        {
            const double want = dn::fast::gainToDb (v);
            ASSERT_NEAR (toDb (v), want, 1e-13 + 1e-15 * std::abs (want)) << "at " << i;
            v = v * p.factor + p.step;
            if (v > 1e3)
                v = p.start;
        }
    }

    struct DbPath { const char* name; double start; double step; };
    const DbPath dbPaths[] = {
        { "tame release", -9.0, 9.0 / 30000 },
        { "tame attack", 0.0, -0.2 },
        { "lift creep", 0.0, 1e-4 },
        { "tiny steps", -3.0, 1e-12 },
    };
    for (const DbPath& p : dbPaths)
    {
        SCOPED_TRACE (p.name);
        dn::NearGain toGain;
        double db = p.start;
        for (int i = 0; i < 20000; ++i)
        {
            const double want = dn::fast::dbToGain (db);
            const double got = toGain (db);
            ASSERT_NEAR (got / want, 1.0, 1e-15) << "at " << i;
            ASSERT_EQ (toGain (db), got) << "the same dB again gives the same gain";
            db += p.step;
            if (std::abs (db) > 30)
                db = p.start;
        }
        EXPECT_EQ (toGain (0.0), 1.0); // nothing to do leaves the signal's bits alone
    }
}
