// The whole-plug-in delta against a reference built outside the chain: each
// module runs on its own (B on A's output in Series, both on the input in
// Parallel), its gains are read from it as it ran, and the chain's gain-free
// output is put together from whole histories, where a latency is a plain
// index offset. The reference is the normal output with every static gain
// (input, makeup, output, limiter gain) left out and every dynamic gain kept,
// minus the input aligned with it.
#include "Chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000;
constexpr int kBlock = 64;
constexpr int kFrames = 94 * kBlock;
constexpr int kLimiter = static_cast<int> (dn::Mode::Limiter);
constexpr int kLeveler = static_cast<int> (dn::Mode::Leveler);
constexpr int kStereo = static_cast<int> (dn::ChannelMode::Stereo);
constexpr int kMid = static_cast<int> (dn::ChannelMode::Mid);
constexpr int kSeries = static_cast<int> (dn::Routing::Series);
constexpr int kParallel = static_cast<int> (dn::Routing::Parallel);

struct Pair
{
    double l = 0, r = 0;
};

// A loud stereo mix with some width: two detuned partials per side, a slow
// swell and a loud stretch, a touch of noise.
std::vector<Pair> programme()
{
    std::vector<Pair> x (kFrames);
    uint32_t seed = 777;
    auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double> (seed) / 4294967296.0 - 0.5;
    };
    for (int i = 0; i < kFrames; ++i)
    {
        const double t = i / kRate;
        const double swell = (i > kFrames / 4 && i < kFrames / 2) ? 1.0 : 0.3 + 0.2 * std::sin (2 * M_PI * 3 * t);
        const double a = std::sin (2 * M_PI * 110 * t) + 0.5 * std::sin (2 * M_PI * 1370 * t);
        const double b = std::sin (2 * M_PI * 165 * t + 1) + 0.4 * std::sin (2 * M_PI * 2210 * t);
        x[static_cast<size_t> (i)] = { swell * (0.6 * a + 0.3 * b) + 0.05 * noise(),
                                       swell * (0.3 * a + 0.6 * b) + 0.05 * noise() };
    }
    return x;
}

// Every mode with its gains set away from 0 dB, so that leaving them out shows;
// the coloured modes with their colour stage on.
dn::SlotSettings slotFor (int mode, double mix, int channels)
{
    dn::SlotSettings s;
    s.mode = mode;
    s.channels = channels;
    switch (static_cast<dn::Mode> (mode))
    {
        case dn::Mode::Opto: s.comp = dn::optoSettings (40, false, 6, false, 0, 0); break;
        case dn::Mode::VariMu: s.comp = dn::variMuSettings (4, -20, 0, 3); break;
        case dn::Mode::Fet: s.comp = dn::fetSettings (6, 2, 0.5, 80, 1); break;
        case dn::Mode::Vca: s.comp = dn::vcaSettings (-22, 1, 1, 100, false, 5); break;
        default:
            s.comp.threshold = -20;
            s.comp.ratio = 4;
            s.comp.knee = 2;
            s.comp.attack = 3;
            s.comp.release = 80;
            s.comp.outputGain = 6;
            break;
    }
    s.comp.mix = mix;
    if (mode > 0 && mode < kLimiter)
    {
        const auto& c = dn::kColour[mode];
        s.comp.drive = dn::colourDrive (0.6, c.driveBase);
        s.comp.asymmetry = c.asymmetry;
        s.comp.lowEmphasis = c.lowEmphasis;
        s.comp.driveTracking = c.driveTracking;
    }
    s.limiterGain = 6;
    s.limiterCeiling = -3;
    s.limiterRelease = 40;
    s.leveler.liftFrom = -20;
    s.leveler.compress = -10;
    s.leveler.lift = 9;
    s.leveler.tame = 0.6;
    s.leveler.output = 4;
    s.leveler.mix = mix;
    s.leveler.detail = 0.5;
    s.leveler.response = static_cast<int> (dn::LevelerResponse::Fast);
    return s;
}

// A gain step while playing: +9 dB on every static gain of the slot.
void stepGains (dn::SlotSettings& s)
{
    s.comp.inputGain += 3;
    s.comp.outputGain += 6;
    s.limiterGain += 9;
    s.leveler.output += 9;
}

// One module on its own, taking the slot's channel mode as the chain does, with
// what the reference needs from it per sample.
struct Module
{
    dn::Compressor compressor;
    dn::Limiter limiter;
    dn::Leveler leveler;
    int mode = 0;

    struct Sample
    {
        Pair in, out;
        double gain = 1, mix = 1; // static gain (input x output) and wet share in force
        double h[2] = { 1, 1 };   // compressor gain reduction, leveler lift x tame, limiter gain
        double tame[2] = { 1, 1 }, lift[2] = { 1, 1 }, detail = 0;
    };
    std::vector<Sample> trace;

    void start (int m)
    {
        mode = m;
        compressor.prepare (kRate);
        limiter.prepare (kRate, 8.0);
        leveler.prepare (kRate);
        compressor.reset();
        limiter.reset();
        leveler.reset();
    }

    void configure (const dn::SlotSettings& s)
    {
        compressor.configure (s.comp, s.comp.inputGain, s.comp.outputGain, s.sidechainHighPass);
        limiter.configure (s.limiterGain, s.limiterCeiling, s.limiterRelease, s.limiterLookahead, s.limiterLink);
        leveler.configure (s.leveler, s.sidechainHighPass);
    }

    Pair process (Pair x, int channels)
    {
        Sample t;
        t.in = x;
        Pair y = x;
        if (mode == kLimiter)
        {
            limiter.process (y.l, y.r, false);
            t.gain = limiter.inputGainInForce();
            t.h[0] = limiter.appliedGain[0];
            t.h[1] = limiter.appliedGain[1];
        }
        else
        {
            const bool stereo = channels == kStereo, isMid = channels == kMid;
            const double mid = 0.5 * (x.l + x.r), side = 0.5 * (x.l - x.r);
            double a = stereo ? x.l : isMid ? mid : side;
            double b = stereo ? x.r : a;
            if (mode == kLeveler)
                leveler.process (a, b, 0, 0);
            else
                compressor.process (a, b, 0, 0);
            if (stereo)
                y = { a, b };
            else
                y = isMid ? Pair { a + side, a - side } : Pair { mid + a, mid - a };
            for (int c = 0; c < 2; ++c)
            {
                t.tame[c] = leveler.tameGain[c];
                t.lift[c] = leveler.liftGain[c];
                t.h[c] = mode == kLeveler ? t.tame[c] * t.lift[c] : compressor.channel (c).lastGain;
            }
            t.gain = mode == kLeveler ? leveler.smoothedOutputGain : compressor.appliedGain();
            t.mix = mode == kLeveler ? leveler.smoothedMix : compressor.appliedMix();
            t.detail = leveler.smoothedDetail;
        }
        t.out = y;
        trace.push_back (t);
        return y;
    }

    int latency() const { return mode == kLimiter ? limiter.latency() : 0; }

    // The module's output at i with its static gains left out: on the wet share of
    // the processed component (compressor, leveler), or by its gain alone on the
    // input that output was made from (limiter).
    Pair withoutGains (size_t i, int channels) const
    {
        const auto& t = trace[i];
        if (mode == kLimiter)
        {
            const auto& in = trace[i - static_cast<size_t> (latency())].in;
            return { in.l * t.h[0], in.r * t.h[1] };
        }
        auto dry = [&t] (double out, double in) { return (out - (1 - t.mix) * in) / t.gain + (1 - t.mix) * in; };
        if (channels == kStereo)
            return { dry (t.out.l, t.in.l), dry (t.out.r, t.in.r) };
        const bool isMid = channels == kMid;
        const double p = isMid ? dry (0.5 * (t.out.l + t.out.r), 0.5 * (t.in.l + t.in.r))
                               : dry (0.5 * (t.out.l - t.out.r), 0.5 * (t.in.l - t.in.r));
        const double q = isMid ? 0.5 * (t.in.l - t.in.r) : 0.5 * (t.in.l + t.in.r);
        return isMid ? Pair { p + q, p - q } : Pair { q + p, q - p };
    }
};

struct Case
{
    int routing, modeA, modeB;
    double mixA, mixB;
    int channelsA, channelsB;
};

std::string describe (const Case& c)
{
    static const char* modes[] = { "Digital", "Opto", "VariMu", "Fet", "Vca", "Pwm", "Limiter", "Leveler" };
    static const char* channels[] = { "Stereo", "Mid", "Side" };
    static const char* routings[] = { "Single", "Series", "Parallel" };
    return std::string (routings[c.routing]) + " A " + modes[c.modeA] + " " + channels[c.channelsA] + " mix "
         + std::to_string (static_cast<int> (c.mixA * 100)) + " -> B " + modes[c.modeB] + " " + channels[c.channelsB]
         + " mix " + std::to_string (static_cast<int> (c.mixB * 100));
}

// Worst error of the chain's whole delta against the reference, relative to the
// programme's peak (dB), with every static gain stepped up partway through.
double deltaError (const Case& c)
{
    const auto x = programme();
    dn::ChainSettings s;
    s.routing = c.routing;
    s.blend = 0.4;
    s.delta = true;
    s.slots[0] = slotFor (c.modeA, c.mixA, c.channelsA);
    s.slots[1] = slotFor (c.modeB, c.mixB, c.channelsB);

    dn::Chain chain;
    chain.prepare (kRate);
    Module a, b;
    a.start (c.modeA);
    b.start (c.modeB);
    const bool bRuns = c.routing != static_cast<int> (dn::Routing::Single);

    std::vector<Pair> out (kFrames), aOut (kFrames), bOut (kFrames);
    for (int start = 0; start < kFrames; start += kBlock)
    {
        if (start == 40 * kBlock)
            stepGains (s.slots[0]);
        if (start == 55 * kBlock)
            stepGains (s.slots[1]);
        chain.update (s);
        a.configure (s.slots[0]);
        b.configure (s.slots[1]);
        for (int i = start; i < start + kBlock; ++i)
        {
            const auto k = static_cast<size_t> (i);
            Pair y = x[k];
            chain.process (y.l, y.r, 0, 0);
            out[k] = y;
            aOut[k] = a.process (x[k], c.channelsA);
            if (bRuns)
                bOut[k] = b.process (c.routing == kSeries ? aOut[k] : x[k], c.channelsB);
        }
    }

    const int la = a.latency(), lb = bRuns ? b.latency() : 0;
    const int chainLatency = c.routing == kSeries ? la + lb : c.routing == kParallel ? std::max (la, lb) : la;
    const int safety = chain.safetyLatency();
    double tilt[2] = { 0, 0 }; // B's detail tilt on the difference (Series, leveler B)
    double worst = 0, peak = 0;
    // From the first pair that has been through every line (B's leveler tilt has seen
    // only silence on the difference until then, in the chain as here).
    for (auto i = static_cast<size_t> (chainLatency); i + static_cast<size_t> (safety) < static_cast<size_t> (kFrames); ++i)
    {
        Pair gainFree;
        if (c.routing == kParallel)
        {
            const int m = std::max (la, lb);
            const Pair pa = a.withoutGains (i - static_cast<size_t> (m - la), c.channelsA);
            const Pair pb = b.withoutGains (i - static_cast<size_t> (m - lb), c.channelsB);
            gainFree = { pa.l + s.blend * (pb.l - pa.l), pa.r + s.blend * (pb.r - pa.r) };
        }
        else if (c.routing != kSeries)
        {
            gainFree = a.withoutGains (i, c.channelsA);
        }
        else if (c.modeB == kLimiter)
        {
            // B's gain on A's gain-free output as it leaves B's line.
            const Pair sa = a.withoutGains (i - static_cast<size_t> (lb), c.channelsA);
            gainFree = { sa.l * b.trace[i].h[0], sa.r * b.trace[i].h[1] };
        }
        else
        {
            // B's dynamics on what A without its gains would have handed it (sa) instead
            // of what it was handed (xb): a leveler's are linear in its input; a
            // compressor's colour takes the share of sa that is xb scaled by A's gains.
            const Pair sa = a.withoutGains (i, c.channelsA);
            const Pair xb = aOut[i];
            const Pair pb = b.withoutGains (i, c.channelsB);
            const auto& tb = b.trace[i];
            const bool stereo = c.channelsB == kStereo, isMid = c.channelsB == kMid;
            auto part = [isMid] (Pair p) { return isMid ? 0.5 * (p.l + p.r) : 0.5 * (p.l - p.r); };
            auto rest = [isMid] (Pair p) { return isMid ? 0.5 * (p.l - p.r) : 0.5 * (p.l + p.r); };
            auto rebuild = [isMid] (double p, double q) { return isMid ? Pair { p + q, p - q } : Pair { q + p, q - p }; };
            if (c.modeB == kLeveler)
            {
                const auto& lev = b.leveler;
                auto through = [&] (double d, int lane)
                {
                    double lifted = d;
                    if (tb.detail > 0)
                    {
                        const double t = lev.tiltB0 * d + tilt[lane];
                        tilt[lane] = lev.tiltB1 * d - lev.tiltA1 * t;
                        lifted = d + tb.detail * (t - d);
                    }
                    lifted *= tb.lift[lane] - 1;
                    return (1 - tb.mix) * d + tb.mix * tb.tame[lane] * (d + lifted);
                };
                gainFree = stereo ? Pair { pb.l + through (sa.l - xb.l, 0), pb.r + through (sa.r - xb.r, 1) }
                                  : rebuild (part (pb) + through (part (sa) - part (xb), 0), rest (sa));
            }
            else
            {
                double kl = 1, kr = 1;
                const auto& ta = a.trace[i - static_cast<size_t> (la)];
                if (c.modeA == kLimiter)
                {
                    kl = kr = 1 / ta.gain;
                }
                else if (c.channelsA == kStereo)
                {
                    auto scale = [&ta] (double h) { return (1 - ta.mix + ta.mix * h) / (1 - ta.mix + ta.mix * ta.gain * h); };
                    kl = scale (ta.h[0]);
                    kr = scale (ta.h[1]);
                }
                auto through = [&tb] (double d, double h) { return d * (1 - tb.mix + tb.mix * h); };
                const double k = 0.5 * (kl + kr);
                gainFree = stereo ? Pair { kl * pb.l + through (sa.l - kl * xb.l, tb.h[0]),
                                           kr * pb.r + through (sa.r - kr * xb.r, tb.h[1]) }
                                  : rebuild (k * part (pb) + through (part (sa) - k * part (xb), tb.h[0]), rest (sa));
            }
        }
        if (c.routing != kSeries || c.modeB != kLeveler)
            tilt[0] = tilt[1] = 0;
        const Pair& in = x[i - static_cast<size_t> (chainLatency)];
        const Pair& got = out[i + static_cast<size_t> (safety)];
        worst = std::max ({ worst, std::abs (got.l - (gainFree.l - in.l)), std::abs (got.r - (gainFree.r - in.r)) });
        peak = std::max ({ peak, std::abs (in.l), std::abs (in.r) });
    }
    return 20 * std::log10 (std::max (worst, 1e-300) / peak);
}

std::vector<Case> casesFor (int routing)
{
    constexpr double mixes[] = { 0, 0.3, 0.5, 1 };
    std::vector<Case> cases;
    if (routing == static_cast<int> (dn::Routing::Single))
    {
        for (int modeA = 0; modeA < dn::kNumModes; ++modeA)
            for (double mix : mixes)
                for (int channels = 0; channels < 3; ++channels)
                    cases.push_back ({ routing, modeA, 0, mix, 1, channels, kStereo });
        return cases;
    }
    // Every pair of modes; across the four combinations each slot takes every
    // mix and every channel mode.
    for (int modeA = 0; modeA < dn::kNumModes; ++modeA)
        for (int modeB = 0; modeB < dn::kNumModes; ++modeB)
            for (int k = 0; k < 4; ++k)
                cases.push_back ({ routing, modeA, modeB, mixes[k], mixes[3 - k], k % 3, (k + 1) % 3 });
    return cases;
}

class WholeDelta : public ::testing::TestWithParam<int> {};

TEST_P (WholeDelta, EqualsTheChainWithoutItsGainsToRounding)
{
    for (const auto& c : casesFor (GetParam()))
        EXPECT_LT (deltaError (c), -100.0) << describe (c);
}

INSTANTIATE_TEST_SUITE_P (Routings, WholeDelta, ::testing::Values (0, 1, 2),
                          [] (const auto& info) { return std::string (info.param == 0 ? "Single" : info.param == 1 ? "Series" : "Parallel"); });
} // namespace
