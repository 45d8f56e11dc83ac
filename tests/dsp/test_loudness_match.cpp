// MATCH, the loudness match for listening: on its own (hold, cap, smoothness) and
// inside the chain with real modules, measured with libebur128 as the reference.
#include "Chain.h"
#include "LoudnessMatch.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kFs = 48000;
constexpr double kPi = 3.14159265358979323846;

struct Stereo
{
    std::vector<double> left, right;
    size_t size() const { return left.size(); }
};

// A music-like mix at about -20 LUFS, peaks near -8 dBFS: a kick on every beat, a
// noise snare on two and four, hats on the eighths, a bass line and a chord pad
// that swells by a dB or two over four bars. Steady at the scale of seconds, as a
// chorus is, so a 3 s loudness reading means the same throughout.
Stereo musicLike (double seconds, double fs = kFs)
{
    const auto n = static_cast<size_t> (seconds * fs);
    Stereo s { std::vector<double> (n), std::vector<double> (n) };
    uint32_t seed = 0x2468aceu;
    auto white = [&seed]
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return static_cast<double> (seed) / 4294967296.0 * 2 - 1;
    };
    const double bass[] = { 55.0, 55.0, 65.4, 49.0 };
    const double chord[] = { 220.0, 277.2, 329.6, 440.0 };
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / fs;
        const double beat = std::fmod (t, 0.5), eighth = std::fmod (t, 0.25);
        const int beatIndex = static_cast<int> (t / 0.5);
        const double kick = 0.55 * std::exp (-beat * 18) * std::sin (2 * kPi * (50 + 90 * std::exp (-beat * 40)) * beat);
        const double snare = beatIndex % 2 == 1 ? 0.3 * std::exp (-beat * 25) * white() : 0;
        const double hat = 0.08 * std::exp (-eighth * 60) * (white() - 0.9 * white());
        const double b = 0.25 * std::sin (2 * kPi * bass[(beatIndex / 4) % 4] * t);
        const double swell = 1 + 0.2 * std::sin (2 * kPi * t / 8);
        double pad = 0;
        for (double f : chord)
            pad += std::sin (2 * kPi * f * t + f) / 4;
        pad *= 0.18 * swell;
        s.left[i] = 0.45 * (kick + snare + hat + b + pad);
        s.right[i] = 0.45 * (kick + 0.8 * snare + 0.9 * hat + b + 0.8 * pad);
    }
    return s;
}

// Short-term loudness (3 s) as libebur128 reads it, every `every` seconds.
class ShortTerm
{
public:
    ShortTerm() : state (ebur128_init (2, static_cast<unsigned long> (kFs), EBUR128_MODE_S)) {}
    void add (double left, double right)
    {
        const double frame[2] = { left, right };
        ebur128_add_frames_double (state.get(), frame, 1);
    }
    double now()
    {
        double s = 0;
        ebur128_loudness_shortterm (state.get(), &s);
        return s;
    }

private:
    struct Free
    {
        void operator() (ebur128_state* s) const { ebur128_destroy (&s); }
    };
    std::unique_ptr<ebur128_state, Free> state;
};

// One run of the chain: input and output short-term loudness every 0.5 s, the
// output's largest sample and the deepest safety-limiter reading.
struct Run
{
    std::vector<double> input, output; // LUFS, one per 0.5 s from 0.5 s on
    double outputPeak = 0;
    double deepestSafety = 0;
    double lastMatchGain = 0;
};

Run runChain (dn::Chain& chain, dn::ChainSettings settings, const Stereo& in, size_t from, size_t to,
              const std::function<void (double t, dn::ChainSettings&)>& change = {}, ShortTerm* inMeter = nullptr,
              ShortTerm* outMeter = nullptr)
{
    Run r;
    ShortTerm ownIn, ownOut;
    ShortTerm& mi = inMeter != nullptr ? *inMeter : ownIn;
    ShortTerm& mo = outMeter != nullptr ? *outMeter : ownOut;
    constexpr int block = 480;
    const size_t half = static_cast<size_t> (kFs / 2);
    std::vector<double> l (block), rr (block), silence (block, 0.0);
    for (size_t pos = from; pos < to; pos += block)
    {
        if (change)
            change (static_cast<double> (pos) / kFs, settings);
        chain.update (settings);
        const int n = static_cast<int> (std::min<size_t> (block, to - pos));
        std::copy_n (in.left.begin() + static_cast<long> (pos), n, l.begin());
        std::copy_n (in.right.begin() + static_cast<long> (pos), n, rr.begin());
        dn::Chain::BlockReadings readings;
        chain.process (l.data(), rr.data(), silence.data(), silence.data(), n, readings);
        r.deepestSafety = std::min (r.deepestSafety, readings.safety);
        for (int k = 0; k < n; ++k)
        {
            mi.add (in.left[pos + static_cast<size_t> (k)], in.right[pos + static_cast<size_t> (k)]);
            mo.add (l[static_cast<size_t> (k)], rr[static_cast<size_t> (k)]);
            r.outputPeak = std::max ({ r.outputPeak, std::abs (l[static_cast<size_t> (k)]), std::abs (rr[static_cast<size_t> (k)]) });
        }
        if ((pos + static_cast<size_t> (n)) % half == 0)
        {
            r.input.push_back (mi.now());
            r.output.push_back (mo.now());
        }
    }
    r.lastMatchGain = chain.match.gainDb();
    return r;
}

constexpr int kDigital = static_cast<int> (dn::Mode::Digital);
constexpr int kLimiter = static_cast<int> (dn::Mode::Limiter);

// A limiter pushing the mix up by 12 dB: about +11 LU louder.
dn::ChainSettings limiterUp()
{
    dn::ChainSettings s;
    s.slots[0].mode = kLimiter;
    s.slots[0].limiterGain = 12;
    s.slots[0].limiterCeiling = -1;
    s.slots[0].limiterRelease = 50;
    return s;
}

// Module A Digital, no makeup.
dn::ChainSettings digital (double threshold, double ratio, double attack, double release, double knee)
{
    dn::ChainSettings s;
    s.slots[0].mode = kDigital;
    auto& c = s.slots[0].comp;
    c.threshold = threshold;
    c.ratio = ratio;
    c.attack = attack;
    c.release = release;
    c.knee = knee;
    return s;
}

// Heavy compression without makeup: about 6 LU quieter.
dn::ChainSettings squashed() { return digital (-24, 8, 5, 120, 6); }

// Compression that lets the first milliseconds of each hit through (slow attack, fast
// release) and takes the body down: quieter, with peaks as high as before.
dn::ChainSettings transientsThrough() { return digital (-30, 20, 50, 40, 0); }

double changeWithoutMatch (const dn::ChainSettings& settings, const Stereo& in)
{
    dn::Chain chain;
    chain.prepare (kFs);
    const auto r = runChain (chain, settings, in, 0, in.size());
    return r.output.back() - r.input.back();
}
} // namespace

// ---------------------------------------------------------------- the stage alone

namespace
{
// Feeds the stage pair by pair (so the gain of every sample is seen) with the dry
// signal and a processed one made from it; returns the gain per sample in dB.
std::vector<double> gains (dn::LoudnessMatch& m, const Stereo& dry, const std::function<double (size_t)>& processedGain,
                           const std::function<bool (size_t)>& on = [] (size_t) { return true; })
{
    std::vector<double> g (dry.size());
    for (size_t i = 0; i < dry.size(); ++i)
    {
        const double k = processedGain (i);
        double l = dry.left[i] * k, r = dry.right[i] * k;
        m.process (&l, &r, &dry.left[i], &dry.right[i], 1, on (i));
        g[i] = m.gainDb();
    }
    return g;
}

double largestStep (const std::vector<double>& g)
{
    double step = 0;
    for (size_t i = 1; i < g.size(); ++i)
        step = std::max (step, std::abs (g[i] - g[i - 1]));
    return step;
}

size_t at (double seconds) { return static_cast<size_t> (seconds * kFs); }
} // namespace

// The zipper bound: 0.01 dB between two samples. A listener detects a level change
// of about 0.1 dB at best, on a steady tone; a gain that moves by a tenth of that per
// sample is a glide, not a series of steps, however long it runs. A gain updated per
// block instead (the zipper) would show its whole change as one step here.
constexpr double kZipperDb = 0.01;

TEST (LoudnessMatch, SettlesWithinASecondOrSoAndNeverSteps)
{
    // On at 0 s with the processed signal 10 dB up; at 8 s it becomes 6 dB down
    // (a new setting: the window restarts); off at 14 s, back to 0 dB.
    const auto dry = musicLike (18);
    dn::LoudnessMatch m;
    m.prepare (kFs);
    auto processed = [] (size_t i) { return i < at (8) ? std::pow (10.0, 10.0 / 20) : std::pow (10.0, -6.0 / 20); };
    std::vector<double> g;
    {
        const Stereo first { { dry.left.begin(), dry.left.begin() + static_cast<long> (at (8)) },
                             { dry.right.begin(), dry.right.begin() + static_cast<long> (at (8)) } };
        g = gains (m, first, processed);
    }
    m.restart();
    {
        const Stereo rest { { dry.left.begin() + static_cast<long> (at (8)), dry.left.end() },
                            { dry.right.begin() + static_cast<long> (at (8)), dry.right.end() } };
        const auto more = gains (m, rest, [&] (size_t i) { return processed (i + at (8)); }, [] (size_t i) { return i < at (6); });
        g.insert (g.end(), more.begin(), more.end());
    }

    EXPECT_EQ (g[at (0.39)], 0.0) << "nothing to go by before the first 400 ms block";
    EXPECT_NEAR (g[at (1.5)], -10, 0.5) << "a second or so to settle";
    EXPECT_NEAR (g[at (7.9)], -10, 0.05);
    EXPECT_NEAR (g[at (8.3)], -10, 0.05) << "held while the new setting is first measured";
    EXPECT_NEAR (g[at (9.5)], 6, 0.5);
    EXPECT_NEAR (g[at (13.9)], 6, 0.05);
    EXPECT_EQ (g[at (15.5)], 0.0) << "off: back at 0 dB, exactly";
    EXPECT_LT (largestStep (g), kZipperDb);
}

// Silence, a sudden stop and a noise floor below the absolute gate never drive the
// gain, even where the processed signal then stands in another ratio to the dry one
// (as a compressor's release tail does); neither does a silent processed signal.
TEST (LoudnessMatch, HeldWhileThereIsNothingToMeasure)
{
    struct Case
    {
        const char* name;
        double musicUntil;     // s; the dry programme after that is white noise at `floor`
        double floor;          // linear peak level of that noise (0: digital silence)
        double before, after;  // the processed signal: the dry one times this, before and after the stop
        double expectedDb;     // the gain held
    };
    const Case cases[] = {
        { "silence from the start", 0, 0, 3.0, 3.0, 0 },
        { "sudden stop", 6, 0, 0.5, 2.0, 6.02 },
        { "stop into a -80 dBFS noise floor", 6, 1e-4, 0.5, 2.0, 6.02 },
        { "processed signal silent", 20, 0, 0.0, 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto dry = musicLike (20);
        uint32_t seed = 7;
        for (size_t i = at (c.musicUntil); i < dry.size(); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            dry.left[i] = dry.right[i] = c.floor * (static_cast<double> (seed) / 4294967296.0 * 2 - 1);
        }
        dn::LoudnessMatch m;
        m.prepare (kFs);
        const auto g = gains (m, dry, [&] (size_t i) { return i < at (c.musicUntil) ? c.before : c.after; });
        const size_t settled = at (std::max (0.0, c.musicUntil - 0.01));
        EXPECT_NEAR (g[settled], c.expectedDb, 0.05);
        double drift = 0;
        for (size_t i = settled; i < g.size(); ++i)
            drift = std::max (drift, std::abs (g[i] - g[settled]));
        EXPECT_LT (drift, 0.05) << "the gain moved after the programme stopped";
    }
}

TEST (LoudnessMatch, CappedAt24dB)
{
    const auto dry = musicLike (4);
    for (double db : { 40.0, -40.0 })
    {
        dn::LoudnessMatch m;
        m.prepare (kFs);
        const auto g = gains (m, dry, [db] (size_t) { return std::pow (10.0, db / 20); });
        EXPECT_NEAR (g.back(), db > 0 ? -24 : 24, 0.01) << db;
        EXPECT_NEAR (m.targetDb(), db > 0 ? -24 : 24, 1e-12) << db;
    }
}

// A processed signal that overflows for a moment is left out of the measurement: the
// gain stays finite and the stage measures again once the signal is back.
TEST (LoudnessMatch, NonFiniteSamplesNeverReachTheGain)
{
    const auto dry = musicLike (14); // the window holds only the new ratio from 12.4 s on
    dn::LoudnessMatch m;
    m.prepare (kFs);
    const auto g = gains (m, dry, [] (size_t i) {
        return i == at (2) ? std::numeric_limits<double>::infinity() : i == at (2) + 1 ? std::nan ("") : i < at (2) ? 0.5 : 2.0;
    });
    for (double x : g)
        ASSERT_TRUE (std::isfinite (x));
    EXPECT_NEAR (g[at (2) - 1], 6.02, 0.05);
    EXPECT_NEAR (g.back(), -6.02, 0.05) << "measuring again after the overflow";
}

// ---------------------------------------------------------------- in the chain

TEST (LoudnessMatchInTheChain, OutputAtTheInputsLoudnessAndBypassBarelyMoves)
{
    struct Case
    {
        const char* name;
        dn::ChainSettings settings;
        double lowest, highest; // the change the chain makes without MATCH, LU
    };
    const Case cases[] = {
        { "limiter +12 dB", limiterUp(), 8, 12 },
        { "heavy compression, no makeup", squashed(), -8, -4 },
    };
    const auto in = musicLike (32);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double change = changeWithoutMatch (c.settings, in);
        EXPECT_GT (change, c.lowest);
        EXPECT_LT (change, c.highest);

        dn::Chain chain;
        chain.prepare (kFs);
        auto settings = c.settings;
        settings.loudnessMatch = true;
        ShortTerm inMeter, outMeter;
        // Bypass on from 20 s to 26 s, then off again.
        const auto r = runChain (chain, settings, in, 0, in.size(),
                                 [] (double t, dn::ChainSettings& s) { s.bypass = t >= 20 && t < 26; }, &inMeter, &outMeter);
        EXPECT_NEAR (r.lastMatchGain, -change, 1.5);
        // Settled from 5 s on (2 s to match, 3 s for the short-term window to hold only matched output).
        for (size_t k = 9; k < 39; ++k) // 5 s .. 19.5 s
            EXPECT_NEAR (r.output[k], r.input[k], 0.5) << "at " << 0.5 * static_cast<double> (k + 1) << " s";
        // Around the bypass: every reading from 19.5 s to 31.5 s within 1 LU of the one before it was pressed.
        for (size_t k = 39; k < r.output.size(); ++k)
            EXPECT_NEAR (r.output[k], r.output[38], 1.0) << "at " << 0.5 * static_cast<double> (k + 1) << " s";
    }
}

// Matching raises a processed signal whose hits pass at their full level by about
// 13 dB, which puts them well over 0 dBFS: the safety limiter after it holds.
TEST (LoudnessMatchInTheChain, SafetyLimiterHoldsZeroDbfsWhenMatchingRaises)
{
    auto in = musicLike (10);
    for (auto* channel : { &in.left, &in.right })
        for (auto& x : *channel)
            x *= 2.5; // peaks near 0 dBFS
    dn::Chain chain;
    chain.prepare (kFs);
    auto settings = transientsThrough();
    settings.loudnessMatch = true;
    const auto r = runChain (chain, settings, in, 0, in.size());
    EXPECT_GT (r.lastMatchGain, 9) << "the case must raise the processed signal a lot";
    EXPECT_LT (r.deepestSafety, -1) << "the case must drive the safety limiter";
    EXPECT_LE (r.outputPeak, 1.0);
}

// The deltas are heard as they are: MATCH changes neither the whole-plug-in delta
// nor a module delta being listened to.
TEST (LoudnessMatchInTheChain, DeltasAreNotMatched)
{
    const auto in = musicLike (6);
    for (int which = 0; which < 2; ++which)
    {
        std::vector<double> outputs[2];
        for (bool match : { false, true })
        {
            dn::Chain chain;
            chain.prepare (kFs);
            auto s = limiterUp();
            s.delta = which == 0;
            s.slots[0].moduleDelta = which == 1;
            s.loudnessMatch = match;
            chain.update (s);
            auto& out = outputs[match ? 1 : 0];
            for (size_t i = 0; i < in.size(); ++i)
            {
                double l = in.left[i], r = in.right[i];
                chain.process (l, r, 0, 0);
                out.push_back (l);
            }
            if (match)
                EXPECT_LT (chain.match.gainDb(), -6) << "MATCH must be working on the processed signal";
        }
        double largest = 0;
        for (size_t i = 0; i < in.size(); ++i)
            largest = std::max (largest, std::abs (outputs[0][i] - outputs[1][i]));
        EXPECT_LT (largest, 1e-12) << (which == 0 ? "whole-plug-in delta" : "module delta");
    }
}

// Once MATCH is off and its gain back at 0 dB, the stage is out of the signal path:
// the output is, to the bit, that of a chain that never matched.
TEST (LoudnessMatchInTheChain, OffAgainIsBitIdenticalToNeverOn)
{
    const auto in = musicLike (8);
    std::vector<double> outputs[2];
    for (bool everOn : { false, true })
    {
        dn::Chain chain;
        chain.prepare (kFs);
        auto s = limiterUp();
        size_t pos = 0;
        std::vector<double> l (480), r (480), silence (480, 0.0);
        for (; pos + 480 <= in.size(); pos += 480)
        {
            s.loudnessMatch = everOn && pos < at (3);
            chain.update (s);
            std::copy_n (in.left.begin() + static_cast<long> (pos), 480, l.begin());
            std::copy_n (in.right.begin() + static_cast<long> (pos), 480, r.begin());
            dn::Chain::BlockReadings readings;
            chain.process (l.data(), r.data(), silence.data(), silence.data(), 480, readings);
            for (size_t k = 0; k < 480; ++k)
                outputs[everOn ? 1 : 0].push_back (l[k]);
        }
        if (everOn)
            EXPECT_EQ (chain.match.gainDb(), 0.0);
    }
    for (size_t i = at (5); i < outputs[0].size(); ++i)
        ASSERT_EQ (outputs[0][i], outputs[1][i]) << "sample " << i;
}
