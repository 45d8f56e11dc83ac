#include "Limiter.h"
#include "TruePeakDetector.h"
#include "TruePeakReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

double dB (double ratio) { return 20.0 * std::log10 (ratio); }
double fromDb (double d) { return std::pow (10.0, d / 20.0); }

struct Stereo
{
    std::vector<double> l, r;
    size_t size() const { return l.size(); }
};

struct Rendered
{
    Stereo out;                  // out[i] belongs to in[i] (the latency is taken out)
    std::vector<double> gainDb;  // return value per processed sample, as produced
};

// Runs x through the limiter, then latency() zeros, and aligns the output with the input.
Rendered render (dn::Limiter& lim, const Stereo& x, bool passThrough = false)
{
    const size_t latency = static_cast<size_t> (lim.latency());
    Rendered result;
    std::vector<double> l, r;
    for (size_t i = 0; i < x.size() + latency; ++i)
    {
        double a = i < x.size() ? x.l[i] : 0.0;
        double b = i < x.size() ? x.r[i] : 0.0;
        result.gainDb.push_back (lim.process (a, b, passThrough));
        l.push_back (a);
        r.push_back (b);
    }
    result.out.l.assign (l.begin() + long (latency), l.end());
    result.out.r.assign (r.begin() + long (latency), r.end());
    return result;
}

double samplePeak (const Stereo& s)
{
    double p = 0;
    for (size_t i = 0; i < s.size(); ++i)
        p = std::max ({ p, std::fabs (s.l[i]), std::fabs (s.r[i]) });
    return p;
}

double referencePeak (const Stereo& s)
{
    return std::max (dntest::referenceTruePeak (s.l), dntest::referenceTruePeak (s.r));
}

//------------------------------------------------------------------------------
// Hard material, full scale before the limiter's +12 dB.
Stereo noiseAndTransients (double fs, double seconds, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-1, 1);
    const auto n = static_cast<size_t> (seconds * fs);
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    const auto hitEvery = static_cast<size_t> (0.07 * fs);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = double (i % hitEvery) / fs;
        const double hit = std::exp (-t / 0.004) * std::sin (2 * kPi * 3000 * t);
        const double kick = std::exp (-t / 0.03) * std::sin (2 * kPi * 60 * t);
        s.l[i] = 0.35 * u (rng) + 0.5 * hit + 0.4 * kick;
        s.r[i] = 0.35 * u (rng) - 0.45 * hit + 0.4 * kick;
    }
    return s;
}

Stereo squares (double fs, double seconds)
{
    const auto n = static_cast<size_t> (seconds * fs);
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    for (size_t i = 0; i < n; ++i)
    {
        s.l[i] = std::sin (2 * kPi * 10000 * double (i) / fs) >= 0 ? 1.0 : -1.0;
        s.r[i] = std::sin (2 * kPi * 9700 * double (i) / fs + 1) >= 0 ? 1.0 : -1.0;
    }
    return s;
}

Stereo quarterRateSine (double fs, double seconds)
{
    const auto n = static_cast<size_t> (seconds * fs);
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    for (size_t i = 0; i < n; ++i)
    {
        s.l[i] = std::sin (kPi / 2 * double (i) + kPi / 4);
        s.r[i] = -s.l[i];
    }
    return s;
}

// Single spikes, equal-sign pairs, alternating triplets, in silence.
Stereo clicks (double fs, double seconds)
{
    const auto n = static_cast<size_t> (seconds * fs);
    Stereo s { std::vector<double> (n, 0.0), std::vector<double> (n, 0.0) };
    const auto every = static_cast<size_t> (0.011 * fs);
    int kind = 0;
    for (size_t i = every; i + 4 < n; i += every, ++kind)
    {
        auto& ch = kind % 2 == 0 ? s.l : s.r;
        switch (kind % 3)
        {
            case 0: ch[i] = 1.0; break;
            case 1: ch[i] = ch[i + 1] = 1.0; break;
            default: ch[i] = 1.0; ch[i + 1] = -1.0; ch[i + 2] = 1.0; break;
        }
    }
    return s;
}

// Random partials up to 20 kHz under a bursty envelope: loud, but band-limited
// to the audio band at any rate.
Stereo audioBandMix (double fs, double seconds, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> f (20, 20000), a (0.2, 1), p (0, 2 * kPi);
    struct Partial { double freq, amp, phaseL, phaseR; };
    std::vector<Partial> partials;
    double total = 0;
    for (int i = 0; i < 40; ++i)
    {
        partials.push_back ({ f (rng), a (rng), p (rng), p (rng) });
        total += partials.back().amp;
    }
    const auto n = static_cast<size_t> (seconds * fs);
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    for (size_t i = 0; i < n; ++i)
    {
        const double t = double (i) / fs;
        const double envelope = 0.55 + 0.45 * std::sin (2 * kPi * 9 * t);
        for (const auto& q : partials)
        {
            s.l[i] += q.amp * std::sin (2 * kPi * q.freq * t + q.phaseL);
            s.r[i] += q.amp * std::sin (2 * kPi * q.freq * t + q.phaseR);
        }
        s.l[i] *= 4 * envelope / total;
        s.r[i] *= 4 * envelope / total;
    }
    return s;
}

Stereo material (const std::string& name, double fs, double seconds)
{
    if (name == "audio-band mix")
        return audioBandMix (fs, seconds, 12);
    if (name == "noise+transients")
        return noiseAndTransients (fs, seconds, 11);
    if (name == "squares")
        return squares (fs, seconds);
    if (name == "fs/4 sine")
        return quarterRateSine (fs, seconds);
    return clicks (fs, seconds);
}

dn::Limiter makeLimiter (double fs, double maxMs, double gainDb, double ceilingDb, double releaseMs, double lookaheadMs,
                         double link)
{
    dn::Limiter lim;
    lim.prepare (fs, maxMs);
    lim.configure (gainDb, ceilingDb, releaseMs, lookaheadMs, link);
    lim.reset(); // configured lookahead in force from the first sample
    return lim;
}
} // namespace

//==============================================================================
struct LatencyCase
{
    double fs, maxMs;
    int expected;
};

class LimiterLatency : public ::testing::TestWithParam<LatencyCase>
{
};

// An impulse comes out exactly latency() samples later, whatever lookahead is in force.
TEST_P (LimiterLatency, ImpulseComesOutAfterTheLatency)
{
    const auto c = GetParam();
    for (double lookaheadMs : { 0.1, 2.0, c.maxMs })
    {
        auto lim = makeLimiter (c.fs, c.maxMs, 0, 0, 50, lookaheadMs, 1);
        EXPECT_EQ (lim.latency(), c.expected);
        for (bool passThrough : { true, false })
        {
            lim.reset();
            int foundAt = -1;
            for (int i = 0; i < c.expected + 50; ++i)
            {
                double l = i == 0 ? 0.5 : 0.0;
                double r = i == 0 ? -0.25 : 0.0;
                lim.process (l, r, passThrough);
                if (l != 0.0)
                {
                    EXPECT_EQ (foundAt, -1);
                    EXPECT_EQ (l, 0.5);
                    EXPECT_EQ (r, -0.25);
                    foundAt = i;
                }
            }
            EXPECT_EQ (foundAt, c.expected) << "lookahead " << lookaheadMs << " ms, pass-through " << passThrough;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, LimiterLatency,
                          ::testing::Values (LatencyCase { 44100, 8, 483 }, LatencyCase { 48000, 8, 515 },
                                             LatencyCase { 96000, 8, 803 }, LatencyCase { 192000, 8, 1543 },
                                             LatencyCase { 44100, 1.5, 197 }, LatencyCase { 48000, 1.5, 203 },
                                             LatencyCase { 96000, 1.5, 179 }, LatencyCase { 192000, 1.5, 295 }),
                          [] (const auto& info) {
                              return std::to_string (int (info.param.fs)) + "_" + std::to_string (int (info.param.maxMs * 10)) + "tenths_ms";
                          });

//==============================================================================
TEST (Limiter, PassThroughIsTheInputDelayedBitForBit)
{
    for (double fs : { 48000.0, 192000.0 })
    {
        // Loud enough that anything but a pure delay would show.
        auto lim = makeLimiter (fs, 8, 12, -1, 50, 5, 1);
        auto x = noiseAndTransients (fs, 0.1, 3);
        for (auto& v : x.l)
            v *= 2;
        const auto y = render (lim, x, true);
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_EQ (y.out.l[i], x.l[i]) << i;
            ASSERT_EQ (y.out.r[i], x.r[i]) << i;
        }
        for (double g : y.gainDb)
            ASSERT_EQ (g, 0.0);
    }
}

//==============================================================================
struct HardCase
{
    const char* signal;
    double fs;
    double lookaheadMs;
    double link;
};

class LimiterCeiling : public ::testing::TestWithParam<HardCase>
{
public:
    static void TearDownTestSuite()
    {
        if (! worstCase.empty())
            std::printf ("[ figure   ] worst true-peak overshoot where held to 0.2 dB: %+.4f dB (%s)\n", worstOvershootDb,
                         worstCase.c_str());
    }
    static double worstOvershootDb;
    static std::string worstCase;
};
double LimiterCeiling::worstOvershootDb = -100;
std::string LimiterCeiling::worstCase;

// Ceiling -1 dB after +12 dB of gain: no sample above the ceiling (up to the
// detector's single-precision rounding), and the true peak of the output, by
// the independent 32x reference, at most 0.2 dB above it. Above 50 kHz the
// detector's half stage is shorter (96 kHz) or absent (192 kHz, 2x only), so
// broadband material (white noise, aliased squares, one-sample clicks) with
// energy far above the audio band is held only within that detector's own
// accuracy; there the reference figure is reported, and a second detector on
// the output must read no more than 0.05 dB over the ceiling.
TEST_P (LimiterCeiling, HardMaterialHoldsTheCeiling)
{
    const auto c = GetParam();
    const double ceiling = fromDb (-1);
    auto lim = makeLimiter (c.fs, 8, 12, -1, 50, c.lookaheadMs, c.link);
    const auto x = material (c.signal, c.fs, 0.12);
    const auto y = render (lim, x);

    EXPECT_LE (samplePeak (y.out), ceiling * (1 + 1e-6));
    const double overshoot = dB (referencePeak (y.out) / ceiling);
    const bool broadbandAtHighRate = c.fs > 50000 && std::string (c.signal) != "audio-band mix"
                                     && std::string (c.signal) != "fs/4 sine";
    if (broadbandAtHighRate)
    {
        float measured = 0;
        for (const auto* channel : { &y.out.l, &y.out.r })
        {
            dn::TruePeakDetector d;
            d.prepare (c.fs);
            for (double v : *channel)
                measured = std::max (measured, d.process (static_cast<float> (v)));
        }
        EXPECT_LE (dB (measured / ceiling), 0.05);
    }
    else
    {
        EXPECT_LE (overshoot, 0.2);
    }
    // It limits, not mutes: the loudest output gets near the ceiling.
    EXPECT_GT (overshoot, -1.5);

    std::printf ("[ figure   ] %-16s %6.0f Hz lookahead %.1f ms link %3.0f%%: true peak %+.4f dB re ceiling%s\n", c.signal,
                 c.fs, c.lookaheadMs, c.link * 100, overshoot, broadbandAtHighRate ? " (broadband, high rate)" : "");
    if (! broadbandAtHighRate && overshoot > worstOvershootDb)
    {
        worstOvershootDb = overshoot;
        worstCase = std::string (c.signal) + " at " + std::to_string (int (c.fs)) + " Hz, lookahead "
                    + std::to_string (c.lookaheadMs) + " ms";
    }
    RecordProperty ("overshoot_mdB", static_cast<int> (std::lround (overshoot * 1000)));
}

static std::vector<HardCase> hardCases()
{
    std::vector<HardCase> cases;
    for (const char* s : { "noise+transients", "squares", "fs/4 sine", "clicks", "audio-band mix" })
    {
        for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
            cases.push_back ({ s, fs, 5, 1 });
        cases.push_back ({ s, 48000, 0.5, 1 });
        cases.push_back ({ s, 48000, 0.1, 1 });
        cases.push_back ({ s, 48000, 5, 0 });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Material, LimiterCeiling, ::testing::ValuesIn (hardCases()), [] (const auto& info) {
    std::string name = info.param.signal;
    for (auto& ch : name)
        if (! std::isalnum (static_cast<unsigned char> (ch)))
            ch = '_';
    return name + "_" + std::to_string (int (info.param.fs)) + "_la" + std::to_string (int (info.param.lookaheadMs * 10))
           + "_link" + std::to_string (int (info.param.link * 100));
});

//==============================================================================
// 5 ms -> 0.5 ms while limiting: the gain only ever rises by the release or
// the crossfade's slope, never in a jump, the ceiling holds and the latency stays.
TEST (Limiter, LookaheadChangeWhileLimitingNeverJumpsUpward)
{
    const double fs = 48000;
    const double releaseMs = 50;
    auto lim = makeLimiter (fs, 8, 12, -1, releaseMs, 5, 1);
    const int latency = lim.latency();
    const auto x = noiseAndTransients (fs, 0.6, 5);
    const size_t change = x.size() / 2;

    std::vector<double> gain;
    Stereo out { std::vector<double> (x.size()), std::vector<double> (x.size()) };
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i == change)
            lim.configure (12, -1, releaseMs, 0.5, 1);
        double l = x.l[i], r = x.r[i];
        gain.push_back (fromDb (lim.process (l, r, false)));
        out.l[i] = l;
        out.r[i] = r;
    }
    EXPECT_EQ (lim.latency(), latency);
    EXPECT_EQ (lim.lookaheadSamples(), 24);

    const double releaseStep = 1 - std::exp (-1 / (0.001 * releaseMs * fs));
    const double fadeStep = 1.0 / lim.maxLookaheadSamples();
    double biggestRise = 0;
    for (size_t i = change; i + 1 < gain.size(); ++i)
        biggestRise = std::max (biggestRise, gain[i + 1] - gain[i]);
    EXPECT_LE (biggestRise, releaseStep + fadeStep);
    EXPECT_LT (*std::min_element (gain.begin() + long (change), gain.end()), fromDb (-6)); // it was limiting

    // The output around the change (latency-aligned) holds the ceiling.
    EXPECT_LE (samplePeak (out), fromDb (-1) * (1 + 1e-6));
    EXPECT_LE (dB (referencePeak (out) / fromDb (-1)), 0.2);
}

//==============================================================================
TEST (Limiter, LinkZeroKeepsChannelsApartLinkFullSharesTheGain)
{
    const double fs = 48000;
    const double gain = fromDb (12);
    auto x = noiseAndTransients (fs, 0.2, 9);
    for (size_t i = 0; i < x.size(); ++i)
        x.r[i] = 0.05 * std::sin (2 * kPi * 440 * double (i) / fs); // stays below the ceiling after +12 dB

    {
        auto lim = makeLimiter (fs, 8, 12, -1, 50, 5, 0);
        const auto y = render (lim, x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (y.out.r[i], x.r[i] * gain) << i;
        EXPECT_LT (samplePeak ({ y.out.l, y.out.l }), 0.5 * samplePeak ({ x.l, x.l }) * gain);
    }
    {
        auto lim = makeLimiter (fs, 8, 12, -1, 50, 5, 1);
        const auto y = render (lim, x);
        double lowestRight = 1;
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (std::fabs (x.l[i]) < 1e-3 || std::fabs (x.r[i]) < 1e-3)
                continue;
            const double gl = y.out.l[i] / (x.l[i] * gain);
            const double gr = y.out.r[i] / (x.r[i] * gain);
            ASSERT_NEAR (gl, gr, 1e-12) << i;
            lowestRight = std::min (lowestRight, gr);
        }
        EXPECT_LT (lowestRight, fromDb (-6));
    }
}

// Leaving full link while limiting: the right channel must not resume from a
// gain path that stood still while it was linked.
TEST (Limiter, LeavingFullLinkWhileLimitingHoldsTheCeiling)
{
    const double fs = 48000;
    auto lim = makeLimiter (fs, 8, 12, -1, 50, 5, 1);
    const auto x = noiseAndTransients (fs, 0.4, 21);
    Stereo out { std::vector<double> (x.size()), std::vector<double> (x.size()) };
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i == x.size() / 2)
            lim.configure (12, -1, 50, 5, 0.99);
        double l = x.l[i], r = x.r[i];
        lim.process (l, r, false);
        out.l[i] = l;
        out.r[i] = r;
    }
    EXPECT_LE (samplePeak (out), fromDb (-1) * (1 + 1e-6));
}

//==============================================================================
// After a burst the gain recovers with the release time constant.
TEST (Limiter, ReleaseTimeConstant)
{
    const double fs = 48000;
    for (double releaseMs : { 20.0, 100.0 })
    {
        auto lim = makeLimiter (fs, 8, 0, -1, releaseMs, 0.5, 1);
        std::vector<double> gain;
        const auto burst = static_cast<size_t> (0.02 * fs);
        for (size_t i = 0; i < static_cast<size_t> (0.8 * fs); ++i)
        {
            double l = i < burst ? 2.0 * std::sin (2 * kPi * 1000 * double (i) / fs) : 0.0;
            double r = l;
            gain.push_back (fromDb (lim.process (l, r, false)));
        }
        // Exponential recovery: from 80 % to 20 % of the reduction left takes ln 4 time constants.
        const auto lowest = std::min_element (gain.begin(), gain.end());
        const double depth = 1 - *lowest;
        auto firstAbove = [&] (double remaining) {
            return std::find_if (lowest, gain.end(), [&] (double g) { return g >= 1 - remaining * depth; });
        };
        const double measured = double (firstAbove (0.2) - firstAbove (0.8)) / std::log (4.0);
        EXPECT_NEAR (measured, releaseMs * 0.001 * fs, 0.03 * releaseMs * 0.001 * fs) << releaseMs << " ms";
    }
}

TEST (Limiter, ReleaseBelowATenthOfAMillisecondActsAsATenth)
{
    const double fs = 48000;
    const auto x = noiseAndTransients (fs, 0.1, 4);
    auto render10 = [&] (double releaseMs) {
        auto lim = makeLimiter (fs, 8, 12, -1, releaseMs, 0.5, 0.5);
        return render (lim, x).out;
    };
    const auto tenth = render10 (0.1);
    for (double releaseMs : { 0.0, 0.01, 0.05, -5.0 })
    {
        const auto y = render10 (releaseMs);
        EXPECT_TRUE (y.l == tenth.l && y.r == tenth.r) << releaseMs << " ms";
    }
    const auto longer = render10 (0.2);
    EXPECT_FALSE (longer.l == tenth.l);
}

//==============================================================================
// Non-finite samples are taken as silence: the result equals the run with zeros
// in their place, so nothing non-finite stays in the state.
TEST (Limiter, NonFiniteInputLeavesNoTrace)
{
    const double fs = 48000;
    auto x = noiseAndTransients (fs, 0.1, 6);
    auto zeroed = x;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (size_t i : { size_t (100), size_t (1000), size_t (1001), size_t (2500) })
    {
        x.l[i] = i % 2 ? nan : inf;
        x.r[i] = i % 2 ? -inf : nan;
        zeroed.l[i] = zeroed.r[i] = 0;
    }
    auto a = makeLimiter (fs, 8, 12, -1, 50, 5, 0.5);
    auto b = makeLimiter (fs, 8, 12, -1, 50, 5, 0.5);
    const auto ya = render (a, x);
    const auto yb = render (b, zeroed);
    EXPECT_TRUE (ya.out.l == yb.out.l && ya.out.r == yb.out.r);
    EXPECT_TRUE (ya.gainDb == yb.gainDb);
}

// Absurdly large but finite input: finite output. 120 dB over full scale still
// meets the ceiling; far beyond that the running sums' rounding residue (about
// 1e-17) is no longer small against the input, so only finiteness is asked.
TEST (Limiter, HugeInputStaysFinite)
{
    const double fs = 48000;
    for (double level : { 1e6, 1e30, 1e300 })
    {
        auto lim = makeLimiter (fs, 1.5, 12, -1, 50, 1.5, 1);
        auto x = noiseAndTransients (fs, 0.05, 8);
        x.l[500] = level;
        x.r[700] = -level;
        const auto y = render (lim, x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE (std::isfinite (y.out.l[i]) && std::isfinite (y.out.r[i])) << i;
        for (double g : y.gainDb)
            ASSERT_TRUE (std::isfinite (g));
        if (level <= 1e6)
            EXPECT_LE (samplePeak (y.out), fromDb (-1) * (1 + 1e-6));
    }
}

TEST (Limiter, NonPositiveSampleRateIsTheCallersFault)
{
    for (double fs : { 0.0, -48000.0 })
    {
        dn::Limiter lim;
        EXPECT_DEBUG_DEATH (lim.prepare (fs, 8), "");
#ifdef NDEBUG
        lim.configure (12, -1, 50, 5, 1);
        for (int i = 0; i < 2000; ++i)
        {
            double l = std::sin (0.3 * i), r = -l;
            ASSERT_TRUE (std::isfinite (lim.process (l, r, false)));
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
        }
#endif
    }
}

// The chain's reset: after limiting and a lookahead change, a reset limiter
// behaves exactly like a freshly prepared one, whatever gain it is configured
// with after the reset (a structural change may lower it in the same step).
struct ResetCase
{
    double gainBefore, gainAfter;
};

class LimiterReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P (LimiterReset, StartsAfresh)
{
    const double fs = 96000;
    const auto c = GetParam();
    auto used = makeLimiter (fs, 8, c.gainBefore, -1, 80, 5, 0.3);
    render (used, noiseAndTransients (fs, 0.05, 1));
    used.configure (c.gainBefore, -1, 80, 1, 0.3);
    double l = 1, r = 1;
    used.process (l, r, false); // starts a lookahead transition
    used.reset();
    used.configure (c.gainAfter, -1, 80, 1, 0.3);

    auto fresh = makeLimiter (fs, 8, c.gainAfter, -1, 80, 1, 0.3);
    const auto x = noiseAndTransients (fs, 0.05, 2);
    const auto a = render (used, x);
    const auto b = render (fresh, x);
    double worst = 0;
    for (size_t i = 0; i < a.out.size(); ++i)
        worst = std::max ({ worst, std::fabs (a.out.l[i] - b.out.l[i]), std::fabs (a.out.r[i] - b.out.r[i]) });
    EXPECT_EQ (worst, 0.0) << "largest difference to a fresh limiter: " << dB (std::max (worst, 1e-12)) << " dBFS";
}

INSTANTIATE_TEST_SUITE_P (Gains, LimiterReset,
                          ::testing::Values (ResetCase { 12, 12 }, ResetCase { 20, 0 }, ResetCase { 0, 12 }));

// Runs of pairs come out exactly as the same pairs one at a time: limiting hard,
// through a lookahead change and a link change, in pass-through and at each rate's
// detector layout, whatever the run lengths.
// Runs x[at, at + length) through `runs` at once and through `single` pair by pair:
// the same output and readings to the bit.
// With `tapped`, the run also hands out its readings (as for an open editor's meters).
void expectRunMatchesPairs (dn::Limiter& runs, dn::Limiter& single, const Stereo& x, size_t at, size_t length,
                            bool passThrough, double fs, bool tapped = false)
{
    std::vector<double> l (x.l.begin() + long (at), x.l.begin() + long (at + length));
    std::vector<double> r (x.r.begin() + long (at), x.r.begin() + long (at + length));
    std::vector<float> peaks (length);
    std::unique_ptr<bool[]> unity (new bool[length + 1]);
    dn::Limiter::Tap tap;
    tap.peaks = peaks.data();
    tap.unity = unity.get();
    const auto readings = runs.process (l.data(), r.data(), int (length), passThrough, tapped ? &tap : nullptr);
    double deepest = 0, last = 0;
    for (size_t i = 0; i < length; ++i)
    {
        double sl = x.l[at + i], sr = x.r[at + i];
        last = single.process (sl, sr, passThrough);
        deepest = std::min (deepest, last);
        ASSERT_EQ (l[i], sl) << fs << " Hz, pair " << at + i;
        ASSERT_EQ (r[i], sr) << fs << " Hz, pair " << at + i;
    }
    ASSERT_EQ (readings.deepest, deepest) << fs << " Hz, run at " << at;
    ASSERT_EQ (readings.last, last) << fs << " Hz, run at " << at;
}

TEST (Limiter, RunsMatchSinglePairsBitForBit)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    const size_t n = 12000;
    Stereo x;
    for (size_t i = 0; i < n; ++i)
    {
        const double loud = i % 3000 < 1500 ? 2.0 : 0.3;
        x.l.push_back (loud * u (rng));
        x.r.push_back (0.5 * loud * std::sin (0.01 * double (i)) + 0.1 * u (rng));
    }
    const int runLengths[] = { 1, 5, 64, 65, 300, 17 };
    for (double fs : { 44100.0, 96000.0, 192000.0 })
    {
        dn::Limiter single, runs;
        for (auto* lim : { &single, &runs })
        {
            lim->prepare (fs, 8.0);
            lim->configure (6.0, -1.0, 30.0, 5.0, 1.0);
        }
        size_t at = 0;
        for (int k = 0; at < n; ++k)
        {
            const size_t length = std::min (size_t (runLengths[k % 6]), n - at);
            // Settings change between runs, as the chain's do between blocks.
            if (at > 4000 && at < 4400)
                for (auto* lim : { &single, &runs })
                    lim->configure (6.0, -1.0, 30.0, 2.0, 0.5);
            const bool passThrough = at > 9000 && at < 10000;
            ASSERT_NO_FATAL_FAILURE (expectRunMatchesPairs (runs, single, x, at, length, passThrough, fs));
            at += length;
        }
    }
}

// A run whose input, and the detectors' memory before it, stays below the ceiling over the
// interpolator's bound skips the readings unless they are asked for. Loud bursts read with
// and without a tap, quiet stretches just above and below that level, a ceiling lowered in
// the middle of one: the bits of single pairs, which always read.
TEST (Limiter, RunsThatSkipTheirReadingsMatchSinglePairs)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    const size_t n = 40000;
    Stereo x;
    for (size_t i = 0; i < n; ++i)
    {
        const size_t phase = i % 8000;
        // 0 dB of gain, 0 dB ceiling: the quiet level is about 0.21 at 44.1 kHz (higher at the
        // higher rates, whose interpolators gain less), so 0.2 skips and 0.23 reads there.
        const double level = phase < 300 ? 1.6 : phase < 4000 ? 0.2 : 0.23;
        x.l.push_back (level * u (rng));
        x.r.push_back (level * (i % 2 == 0 ? 1.0 : -1.0));
    }
    const int runLengths[] = { 64, 64, 17, 256, 64, 1, 100 };
    for (double fs : { 44100.0, 96000.0, 192000.0 })
    {
        dn::Limiter single, runs;
        for (auto* lim : { &single, &runs })
        {
            lim->prepare (fs, 1.5);
            lim->configure (0.0, 0.0, 100.0, 1.5, 1.0);
        }
        size_t at = 0;
        for (int k = 0; at < n; ++k)
        {
            const size_t length = std::min (size_t (runLengths[k % 7]), n - at);
            if (at >= 20000 && at < 20064)
                for (auto* lim : { &single, &runs })
                    lim->configure (0.0, -3.0, 100.0, 1.5, 1.0);
            // The tap on over the bursts of every other period, as an editor opened and closed.
            const bool tapped = at % 16000 < 400;
            ASSERT_NO_FATAL_FAILURE (expectRunMatchesPairs (runs, single, x, at, length, false, fs, tapped));
            at += length;
        }
    }
}

// After a burst the gain path settles (to its last bit) within a long quiet stretch, and
// runs of pairs then skip its arithmetic. Settings that touch a settled path (release,
// link, lookahead, pass-through, reset) arrive in the middle of such stretches.
TEST (Limiter, RunsMatchSinglePairsThroughSettledStretches)
{
    struct Event
    {
        size_t at;
        double releaseMs, lookaheadMs, link;
        bool reset;
    };
    const Event events[] = {
        { 0, 8.0, 5.0, 1.0, false },
        { 14000, 0.5, 5.0, 1.0, false }, // another release while settled
        { 29000, 0.5, 5.0, 0.4, false }, // leaving full link while settled
        { 37000, 0.5, 5.0, 1.0, false },
        { 45000, 0.5, 2.0, 1.0, false }, // a lookahead change while settled
        { 61000, 0.5, 2.0, 1.0, true },
    };
    const size_t n = 70000;
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    Stereo x;
    for (size_t i = 0; i < n; ++i)
    {
        const double level = i % 16000 < 400 ? 1.5 : 0.05;
        x.l.push_back (level * u (rng));
        x.r.push_back (level * std::sin (0.02 * double (i)));
    }
    const int runLengths[] = { 64, 1, 37, 64, 200, 5 };
    for (double fs : { 44100.0, 96000.0, 192000.0 })
    {
        dn::Limiter single, runs;
        for (auto* lim : { &single, &runs })
            lim->prepare (fs, 8.0);
        size_t at = 0, next = 0;
        for (int k = 0; at < n; ++k)
        {
            size_t length = std::min (size_t (runLengths[k % 6]), n - at);
            if (next < std::size (events) && events[next].at <= at)
            {
                const Event& e = events[next++];
                for (auto* lim : { &single, &runs })
                {
                    if (e.reset)
                        lim->reset();
                    // The release in samples the same at every rate, so that it settles in time.
                    lim->configure (6.0, -1.0, e.releaseMs * 44100.0 / fs, e.lookaheadMs, e.link);
                }
            }
            if (next < std::size (events))
                length = std::min (length, events[next].at - at);
            const bool passThrough = at >= 53000 && at < 54000;
            ASSERT_NO_FATAL_FAILURE (expectRunMatchesPairs (runs, single, x, at, length, passThrough, fs));
            at += length;
        }
    }
}

// Once the release is over, the limiter is transparent again: the delayed input to the
// bit and a reading of exactly 0 dB, pair by pair and in runs. A release that only
// crept towards 1, or moving sums that kept their rounding, would leave every later
// sample a hair too low.
TEST (Limiter, ReleasedItIsTransparentToTheBit)
{
    struct Case
    {
        double lookaheadMs, level;
        unsigned seed;
        int run;
    };
    // The last two once left the moving sums a little under their exact value.
    const Case cases[] = { { 5.0, 2.0, 1, 1 }, { 5.0, 2.0, 1, 64 }, { 1.3, 2.0, 2, 64 },
                           { 7.7, 8.0, 4, 64 }, { 7.7, 1.2, 5, 1 } };
    const double fs = 48000;
    const size_t n = 96000;
    for (const auto& c : cases)
    {
        std::mt19937 rng (c.seed);
        std::uniform_real_distribution<double> u (-1.0, 1.0);
        Stereo x;
        for (size_t i = 0; i < n; ++i)
        {
            const double level = i < 2400 ? c.level : 0.1;
            x.l.push_back (level * u (rng));
            x.r.push_back (level * std::sin (0.01 * double (i)));
        }
        dn::Limiter lim;
        lim.prepare (fs, 8.0);
        lim.configure (0.0, -1.0, 20.0, c.lookaheadMs, 1.0);
        const auto latency = static_cast<size_t> (lim.latency());
        Stereo out = x;
        dn::Limiter::RunReadings readings;
        for (size_t at = 0; at < n; at += size_t (c.run))
            readings = lim.process (out.l.data() + at, out.r.data() + at, c.run, false);
        const auto where = [&c] { return std::to_string (c.lookaheadMs) + " ms, seed " + std::to_string (c.seed); };
        EXPECT_GT (samplePeak (x), samplePeak (out)) << where() << ": the burst is limited";
        for (size_t i = n - 9600; i < n; ++i)
        {
            ASSERT_EQ (out.l[i], x.l[i - latency]) << "pair " << i << ", " << where();
            ASSERT_EQ (out.r[i], x.r[i - latency]) << "pair " << i << ", " << where();
        }
        EXPECT_EQ (readings.deepest, 0.0) << where();
        EXPECT_EQ (lim.appliedGain[0], 1.0) << where();
        EXPECT_EQ (lim.appliedGain[1], 1.0) << where();
    }
}
