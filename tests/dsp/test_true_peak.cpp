#include "TruePeakDetector.h"
#include "TruePeakReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

double dB (double ratio) { return 20.0 * std::log10 (ratio); }

// Readings for x followed by enough silence to flush the detector.
std::vector<float> detect (double fs, const std::vector<float>& x)
{
    dn::TruePeakDetector d;
    d.prepare (fs);
    std::vector<float> out;
    out.reserve (x.size() + 300);
    for (float v : x)
        out.push_back (d.process (v));
    for (int i = 0; i < 300; ++i)
        out.push_back (d.process (0.0f));
    return out;
}

float maxOf (const std::vector<float>& v) { return *std::max_element (v.begin(), v.end()); }

struct Partial
{
    double freq, amp, phase;
};

std::vector<Partial> randomPartials (std::mt19937& rng, double fLow, double fHigh, int count)
{
    std::uniform_real_distribution<double> f (fLow, fHigh), a (0.2, 1.0), p (0, 2 * kPi);
    std::vector<Partial> partials;
    for (int i = 0; i < count; ++i)
        partials.push_back ({ f (rng), a (rng), p (rng) });
    return partials;
}

// Raised-cosine fade over the first and last `fade` samples keeps the excerpt band-limited.
double taper (double t, double n, double fade)
{
    if (t < fade)
        return 0.5 - 0.5 * std::cos (kPi * t / fade);
    if (t > n - 1 - fade)
        return 0.5 - 0.5 * std::cos (kPi * (n - 1 - t) / fade);
    return 1.0;
}

double sineSum (const std::vector<Partial>& partials, double fs, double t)
{
    double v = 0;
    for (const auto& p : partials)
        v += p.amp * std::sin (2 * kPi * p.freq * t / fs + p.phase);
    return v;
}

std::vector<float> render (const std::vector<Partial>& partials, double fs, size_t n, double scale)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float> (scale * taper (double (i), double (n), 64) * sineSum (partials, fs, double (i)));
    return x;
}
} // namespace

//==============================================================================
// The test's own reference first: on a sum of sines its 32x estimate must
// match the continuous signal evaluated directly on a much finer grid.
TEST (TruePeakReference, MatchesAnalyticPeakOfSineSums)
{
    std::mt19937 rng (7);
    const double fs = 48000;
    for (int trial = 0; trial < 3; ++trial)
    {
        const auto partials = randomPartials (rng, 20, 0.45 * fs, 12);
        const size_t n = 600;
        std::vector<double> x (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = sineSum (partials, fs, double (i));

        // Direct evaluation well inside the excerpt, away from the truncated ends.
        double analytic = 0;
        for (double t = 200; t < 400; t += 1.0 / 512)
            analytic = std::max (analytic, std::fabs (sineSum (partials, fs, t)));
        const double reference = dntest::referenceTruePeak (x.data(), n, 200, 400);
        EXPECT_NEAR (dB (reference / analytic), 0.0, 0.002) << "trial " << trial;
    }
}

//==============================================================================
class TruePeakRate : public ::testing::TestWithParam<double>
{
};

// All samples of a full-scale fs/4 sine at 45 degrees sit at +-0.707; the peaks
// of 1.0 lie halfway between them, every other sample interval.
TEST_P (TruePeakRate, QuarterRateSineAt45DegreesReadsFullScale)
{
    const double fs = GetParam();
    std::vector<float> x (4000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (std::sin (kPi / 2 * double (i) + kPi / 4));
    ASSERT_NEAR (std::fabs (x[10]), 0.7071, 1e-4);

    const auto r = detect (fs, x);
    for (size_t i = 400; i + 1 < x.size(); ++i)
    {
        const float pairPeak = std::max (r[i], r[i + 1]);
        ASSERT_NEAR (pairPeak, 1.0, 0.001) << "reading " << i << " at " << fs;
    }
}

TEST_P (TruePeakRate, ImpulseShowsAfterTheDetectorDelay)
{
    const double fs = GetParam();
    const int expected = fs <= 50000 ? 132 : fs <= 100000 ? 36 : 8;
    std::vector<float> x (400, 0.0f);
    x[0] = 1.0f;
    const auto r = detect (fs, x);
    const auto peakAt = std::max_element (r.begin(), r.end()) - r.begin();
    EXPECT_EQ (peakAt, expected);
    EXPECT_NEAR (r[size_t (peakAt)], 1.0, 1e-3);

    dn::TruePeakDetector d;
    d.prepare (fs);
    EXPECT_EQ (d.delay(), expected);
}

// Random sums of sines up to fHigh (tapered excerpts), against the 32x reference.
TEST_P (TruePeakRate, FollowsReferenceOnRandomBandLimitedMaterial)
{
    const double fs = GetParam();
    std::mt19937 rng (static_cast<unsigned> (fs));
    struct Band
    {
        double low, high;
    };
    // Full audio band up to 0.45 fs at base rates; at high rates the audible band
    // and everything up to 0.45 fs.
    std::vector<Band> bands = { { 20, std::min (0.45 * fs, 20000.0) }, { std::min (0.225 * fs, 10000.0), std::min (0.45 * fs, 20000.0) } };
    if (fs > 50000)
        bands.push_back ({ 20, 0.45 * fs });

    double worst = 0;
    for (const auto& band : bands)
    {
        double worstBand = 0;
        for (int excerpt = 0; excerpt < 24; ++excerpt)
        {
            const auto partials = randomPartials (rng, band.low, band.high, 16);
            const auto x = render (partials, fs, 768, 0.1);
            const double reference = dntest::referenceTruePeak (x);
            const double estimate = maxOf (detect (fs, x));
            const double error = dB (estimate / reference);
            worstBand = std::max (worstBand, std::fabs (error));
            if (fs <= 100000 || band.high <= 20000)
                EXPECT_LE (std::fabs (error), 0.2) << "band " << band.low << ".." << band.high << " Hz, excerpt " << excerpt;
        }
        std::printf ("[ figure   ] true-peak detector at %.0f Hz, %.0f..%.0f Hz: worst |error| %.4f dB\n",
                     fs, band.low, band.high, worstBand);
        if (fs <= 100000 || band.high <= 20000)
            worst = std::max (worst, worstBand);
    }
    RecordProperty ("worst_error_mdB", static_cast<int> (std::lround (worst * 1000)));
}

// Runs read their last vector past the newest sample, from older ring values: a
// non-finite sample left there must reach no reading once it has left the window.
TEST_P (TruePeakRate, NonFiniteInputFlushesOutOfTheState)
{
    const double fs = GetParam();
    for (const int runLength : { 1, 5, 13, 64 })
    {
        SCOPED_TRACE (runLength == 1 ? "single samples" : "runs of " + std::to_string (runLength));
        dn::TruePeakDetector d;
        d.prepare (fs);
        auto feed = [&] (const std::vector<float>& x) {
            std::vector<float> r (x.size());
            for (size_t at = 0; at < x.size(); at += static_cast<size_t> (runLength))
            {
                const int m = std::min (runLength, static_cast<int> (x.size() - at));
                if (m == 1)
                    r[at] = d.process (x[at]);
                else
                    d.process (x.data() + at, r.data() + at, m);
            }
            return r;
        };
        std::vector<float> start (50);
        for (size_t i = 0; i < start.size(); ++i)
            start[i] = std::sin (0.1f * float (i));
        start.insert (start.end(), { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity() });
        feed (start);
        const auto silence = feed (std::vector<float> (1000, 0.0f));
        // From a little past the last window that holds the non-finite samples.
        const size_t flushed = d.usesHalfStage() ? static_cast<size_t> (d.halfStageLength()) + 24 : 40;
        for (size_t i = flushed; i < silence.size(); ++i)
            ASSERT_EQ (silence[i], 0.0f) << "reading " << i << " of the silence";

        // And it measures again afterwards (past the sine's abrupt start).
        std::vector<float> sine (2000);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = static_cast<float> (0.5 * std::sin (kPi / 2 * double (i) + kPi / 4));
        const auto r = feed (sine);
        EXPECT_NEAR (*std::max_element (r.begin() + 400, r.end()), 0.5, 0.001);
    }
}

TEST_P (TruePeakRate, ResetForgetsThePast)
{
    const double fs = GetParam();
    dn::TruePeakDetector d;
    d.prepare (fs);
    for (int i = 0; i < 100; ++i)
        d.process (1.0f);
    d.reset();
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ (d.process (0.0f), 0.0f) << i;
}

// The x86-64-v3 copy and the generic copy read the same peaks: their points differ
// only in rounding (fused multiply-adds in one, separate steps in the other). A
// point's rounding stays a rounding in the reading, except through a parabola's
// vertex where the curvature is small (a low tone at the rate): there it is
// amplified, up to about 1.5e-4 relative at 20 Hz and 44.1 kHz.
TEST_P (TruePeakRate, BothCopiesAgreeToRounding)
{
    if (! dn::TruePeakDetector::hasV3())
        GTEST_SKIP() << "this CPU has no x86-64-v3 copy to compare";
    const double fs = GetParam();
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    dn::TruePeakDetector generic, v3;
    generic.prepare (fs);
    v3.prepare (fs);
    auto difference = [&generic, &v3] (float x)
    {
        const float a = generic.processGeneric (x);
        const float b = v3.processV3 (x);
        return std::fabs (a - b) / std::max (a, 1e-30f);
    };
    float worst = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // Noise, then a loud sine near fs / 4, then quiet noise: every path of the peak check.
        const float x = i < 8000    ? u (rng)
                        : i < 14000 ? 0.99f * static_cast<float> (std::sin (1.55 * i + 0.3))
                                    : 1e-3f * u (rng);
        worst = std::max (worst, difference (x));
    }
    EXPECT_LT (worst, 1e-5f);

    // A logarithmic sweep from 20 Hz to fs / 2 over two seconds, starting at full level.
    float sweepWorst = 0;
    double phase = 0;
    const int n = static_cast<int> (2 * fs);
    for (int i = 0; i < n; ++i)
    {
        phase += 2 * M_PI * 20 * std::pow (fs / 40, static_cast<double> (i) / n) / fs;
        sweepWorst = std::max (sweepWorst, difference (0.89f * static_cast<float> (std::sin (phase))));
    }
    EXPECT_LT (sweepWorst, 1e-3f);
}

// Runs of samples read exactly what the same samples read one at a time, whatever
// the run lengths (short runs, runs ending mid-vector, runs longer than a chunk),
// run after run and mixed with single samples, in each copy of the detector.
TEST_P (TruePeakRate, RunsReadWhatSingleSamplesRead)
{
    const double fs = GetParam();
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> x (6000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i < 3000 ? u (rng) : 0.9f * static_cast<float> (std::sin (1.55 * double (i))) + 0.05f * u (rng);
    x[4100] = std::numeric_limits<float>::infinity(); // flushed the same way in both forms
    x[4400] = std::numeric_limits<float>::quiet_NaN();
    // Finite, but their sums overflow to infinities of both signs, and so to NaN points.
    for (size_t i = 4700; i < 4716; ++i)
        x[i] = (i % 3 == 0 ? -3.0e38f : 3.0e38f);

    struct Copy
    {
        const char* name;
        float (dn::TruePeakDetector::*single) (float);
        void (dn::TruePeakDetector::*run) (const float*, float*, int);
    };
    std::vector<Copy> copies { { "generic", &dn::TruePeakDetector::processGeneric, &dn::TruePeakDetector::processGeneric } };
    if (dn::TruePeakDetector::hasV3())
        copies.push_back ({ "v3", &dn::TruePeakDetector::processV3, &dn::TruePeakDetector::processV3 });

    // Short runs go sample by sample; longer ones in passes of 32, 16 and 8 windows (56 = all three).
    const int runLengths[] = { 1, 7, 8, 9, 64, 65, 200, 513, 3, 56, 24 };
    for (const auto& copy : copies)
    {
        dn::TruePeakDetector one, runs;
        one.prepare (fs);
        runs.prepare (fs);
        std::vector<float> expected (x.size()), got (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            expected[i] = (one.*copy.single) (x[i]);
        size_t at = 0;
        for (int r = 0; at < x.size(); ++r)
        {
            const int length = std::min (runLengths[static_cast<size_t> (r) % std::size (runLengths)], static_cast<int> (x.size() - at));
            if (r % 4 == 3)
                got[at] = (runs.*copy.single) (x[at]), ++at; // a single sample between runs
            else
                (runs.*copy.run) (x.data() + at, got.data() + at, length), at += static_cast<size_t> (length);
        }
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (got[i], expected[i]) << copy.name << ", sample " << i;
    }
}

// Runs taken without their readings leave the detector where reading them would:
// the runs read after them read as in a detector that read everything, whatever
// the lengths of both (shorter and longer than the stretch absorb() works in full).
TEST_P (TruePeakRate, AbsorbedRunsLeaveTheStateOfReadRuns)
{
    const double fs = GetParam();
    std::mt19937 rng (12);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    std::vector<float> x (8000);
    double phase = 0;
    std::generate (x.begin(), x.end(), [&] { return 0.7f * static_cast<float> (std::sin (phase += 0.9)) + noise (rng); });

    dn::TruePeakDetector all, some;
    all.prepare (fs);
    some.prepare (fs);
    std::vector<float> expected (x.size()), got (x.size());
    all.process (x.data(), expected.data(), static_cast<int> (x.size()));
    const int lengths[] = { 300, 40, 25, 64, 24, 9, 512, 1, 100, 23, 700, 8 };
    size_t at = 0;
    for (int r = 0; at < x.size(); ++r)
    {
        const int length = std::min (lengths[static_cast<size_t> (r) % std::size (lengths)], static_cast<int> (x.size() - at));
        if (r % 2 == 0)
        {
            some.absorb (x.data() + at, length);
        }
        else
        {
            for (int start = 0; start < length; start += 64) // runs of at most 64, as the limiters feed them
                some.process (x.data() + at + size_t (start), got.data() + at + size_t (start), std::min (64, length - start));
            for (size_t i = at; i < at + size_t (length); ++i)
                ASSERT_EQ (got[i], expected[i]) << "sample " << i << ", after an absorbed run";
        }
        at += size_t (length);
    }
}

// No reading passes readingBound() times the input's largest magnitude, however the
// samples' signs fall; and the bound is close to what the worst input reads (a Nyquist
// tone whose phase flips once: every tap of the half-sample stage then adds), so that a
// limiter can take a stream below ceiling / readingBound() as unable to reach its ceiling.
TEST_P (TruePeakRate, NoReadingPassesTheBound)
{
    const double fs = GetParam();
    const float level = 0.25f;
    dn::TruePeakDetector probe;
    probe.prepare (fs);
    const double limit = probe.readingBound() * level;

    std::vector<std::vector<float>> inputs;
    for (int flipAt : { 0, 600, 601 })
    {
        std::vector<float> x (1200);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (i % 2 == 0) == (static_cast<int> (i) < flipAt) ? level : -level;
        inputs.push_back (x);
    }
    std::mt19937 rng (31);
    for (int k = 0; k < 20; ++k)
    {
        std::vector<float> x (1200);
        std::generate (x.begin(), x.end(), [&] { return (rng() & 1) != 0 ? level : -level; });
        inputs.push_back (x);
    }
    float loudest = 0;
    for (const auto& x : inputs)
    {
        const auto r = detect (fs, x);
        const float highest = *std::max_element (r.begin(), r.end());
        ASSERT_LE (highest, limit) << fs << " Hz";
        loudest = std::max (loudest, highest);
    }
    EXPECT_GT (loudest, 0.75 * limit) << fs << " Hz: the bound is far above any reading";
}

INSTANTIATE_TEST_SUITE_P (Rates, TruePeakRate, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& info) { return std::to_string (static_cast<int> (info.param)); });

TEST (TruePeakDetector, NonPositiveSampleRateIsTheCallersFault)
{
    for (double fs : { 0.0, -48000.0 })
    {
        dn::TruePeakDetector d;
        EXPECT_DEBUG_DEATH (d.prepare (fs), "");
#ifdef NDEBUG
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE (std::isfinite (d.process (std::sin (0.3f * float (i)))));
#endif
    }
}
