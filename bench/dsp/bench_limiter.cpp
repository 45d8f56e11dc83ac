// Cost per stereo sample of the true-peak detector (a pair, as the limiter and
// the output meter run it) and of the whole limiter.
#include "Limiter.h"
#include "TruePeakDetector.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int kBlock = 4096;

std::vector<double> noise (unsigned seed, double level)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-level, level);
    std::vector<double> v (kBlock);
    for (auto& x : v)
        x = u (rng);
    return v;
}

void BM_TruePeakDetectorPair (benchmark::State& state)
{
    const double fs = static_cast<double> (state.range (0));
    dn::TruePeakDetector left, right;
    left.prepare (fs);
    right.prepare (fs);
    const auto l = noise (1, 1.0), r = noise (2, 1.0);
    std::vector<float> lf (l.begin(), l.end()), rf (r.begin(), r.end());
    for (auto _ : state)
    {
        float peak = 0;
        for (int i = 0; i < kBlock; ++i)
        {
            peak += left.process (lf[size_t (i)]);
            peak += right.process (rf[size_t (i)]);
        }
        benchmark::DoNotOptimize (peak);
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
    state.counters["per_stereo_sample"] = benchmark::Counter (double (state.iterations()) * kBlock,
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// range(0): sample rate; range(1): maximum lookahead in tenths of a ms;
// range(2): link in percent; range(3): 1 = pass-through.
void BM_Limiter (benchmark::State& state)
{
    const double fs = static_cast<double> (state.range (0));
    dn::Limiter lim;
    lim.prepare (fs, 0.1 * double (state.range (1)));
    lim.configure (12, -1, 50, 0.1 * double (state.range (1)), 0.01 * double (state.range (2)));
    const bool passThrough = state.range (3) != 0;
    const auto l = noise (3, 1.0), r = noise (4, 1.0);
    for (auto _ : state)
    {
        double gr = 0;
        for (int i = 0; i < kBlock; ++i)
        {
            double a = l[size_t (i)], b = r[size_t (i)];
            gr += lim.process (a, b, passThrough);
            benchmark::DoNotOptimize (a);
            benchmark::DoNotOptimize (b);
        }
        benchmark::DoNotOptimize (gr);
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
    state.counters["per_stereo_sample"] = benchmark::Counter (double (state.iterations()) * kBlock,
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_TruePeakDetectorPair)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000);
// Module limiter (8 ms, linked and unlinked) at each rate; the safety limiter (1.5 ms); pass-through.
BENCHMARK (BM_Limiter)
    ->Args ({ 44100, 80, 100, 0 })
    ->Args ({ 48000, 80, 100, 0 })
    ->Args ({ 48000, 80, 0, 0 })
    ->Args ({ 96000, 80, 100, 0 })
    ->Args ({ 192000, 80, 100, 0 })
    ->Args ({ 48000, 15, 100, 0 })
    ->Args ({ 48000, 80, 100, 1 });
