// Leveler cost per stereo sample with everything on: lift and tame, detail
// tilt, tails, unmask from an external sidechain voice. Unlinked (both
// detectors run) and fully linked (one detector, copied), a pair per call
// (as the chain's mid/side and delta paths call it) or a block per call (as
// the chain's stereo path does).
#include "Leveler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void levelerEverythingOn (benchmark::State& state)
{
    constexpr double fs = 48000;
    constexpr int block = 4096;
    dn::LevelerSettings s;
    s.lift = 12;
    s.tame = 1;
    s.detail = 1;
    s.tails = 0.5;
    s.unmask = 1;
    s.externalSidechain = true;
    s.link = static_cast<double> (state.range (0)) / 100.0;

    // Program with a slow level swell and drum-like bursts; a voice on the sidechain.
    std::vector<double> left (block), right (block), scL (block), scR (block);
    unsigned noise = 12345;
    for (int n = 0; n < block; ++n)
    {
        noise = noise * 1664525u + 1013904223u;
        const double t = n / fs;
        const double hit = (n % 1024) < 64 ? 0.5 * static_cast<double> (noise >> 8) / 16777216.0 : 0.0;
        const size_t i = static_cast<size_t> (n);
        left[i] = 0.01 * std::sin (2 * 3.14159265358979 * 220 * t) + hit;
        right[i] = 0.008 * std::sin (2 * 3.14159265358979 * 330 * t) - hit;
        scL[i] = scR[i] = 0.02 * std::sin (2 * 3.14159265358979 * 180 * t);
    }

    dn::Leveler lev;
    lev.prepare (fs);
    lev.configure (s, 80);
    const bool runs = state.range (1) != 0;
    std::vector<double> outL (block), outR (block);
    for (auto _ : state)
    {
        if (runs)
        {
            outL = left;
            outR = right;
            double deepest = 0, highest = 0;
            lev.process (outL.data(), outR.data(), scL.data(), scR.data(), block, deepest, highest);
            benchmark::DoNotOptimize (outL.data());
            benchmark::DoNotOptimize (deepest);
            continue;
        }
        for (size_t i = 0; i < static_cast<size_t> (block); ++i)
        {
            double l = left[i], r = right[i];
            benchmark::DoNotOptimize (lev.process (l, r, scL[i], scR[i]));
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (r);
        }
    }
    state.SetItemsProcessed (state.iterations() * block);
    // shown in seconds with an SI prefix: "150n" is 150 ns per stereo sample
    state.counters["per_stereo_sample"] = benchmark::Counter (
        static_cast<double> (block), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (levelerEverythingOn)->ArgNames ({ "link%", "block" })->ArgsProduct ({ { 50, 100 }, { 0, 1 } });
