// Cost per sample of one true-peak detector fed in runs, as the limiters (runs of up
// to 64) and the output meter (up to 256) feed it, against single samples.
#include "TruePeakDetector.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
// range(0): sample rate; range(1): run length, 1 = the single-sample form.
// Generic = true times the baseline copy, which processors without x86-64-v3 run.
template <bool Generic>
void BM_TruePeakDetectorRuns (benchmark::State& state)
{
    constexpr int kSamples = 4096;
    const int run = static_cast<int> (state.range (1));
    dn::TruePeakDetector detector;
    detector.prepare (static_cast<double> (state.range (0)));
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> in (kSamples), out (kSamples);
    for (auto& x : in)
        x = u (rng);
    for (auto _ : state)
    {
        for (int at = 0; at < kSamples; at += run)
        {
            if constexpr (Generic)
            {
                if (run == 1)
                    out[size_t (at)] = detector.processGeneric (in[size_t (at)]);
                else
                    detector.processGeneric (in.data() + at, out.data() + at, std::min (run, kSamples - at));
            }
            else
            {
                if (run == 1)
                    out[size_t (at)] = detector.process (in[size_t (at)]);
                else
                    detector.process (in.data() + at, out.data() + at, std::min (run, kSamples - at));
            }
        }
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * kSamples);
    state.counters["per_sample"] = benchmark::Counter (double (state.iterations()) * kSamples,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_TruePeakDetectorRuns<false>)
    ->Name ("BM_TruePeakDetectorRuns")
    ->ArgsProduct ({ { 48000, 96000, 192000 }, { 1, 64, 256 } })
    ->Args ({ 48000, 7 });
BENCHMARK (BM_TruePeakDetectorRuns<true>)->Name ("BM_TruePeakDetectorGenericRuns")->ArgsProduct ({ { 48000 }, { 1, 64 } });
