// Cost of one compressor module per stereo sample pair, for each character,
// with the colour stage off and at 50 %. Settings come from the same builders
// and colour tables the processor uses.
#include "Compressor.h"
#include "Settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
// Sample rate for prepare and for the test signal's time axis: testSignal divides the sample index
// by it, so sample 24000 sits at t = 0.5 s.
constexpr double kFs = 48000;

// Digital and PWM get threshold, ratio, knee, attack and release set by hand, the other characters
// come from their builders, and Limiter and Leveler keep the default Settings. For every mode but
// Digital, the kColour row then sets drive, asymmetry, low emphasis and drive tracking, with drive
// from colourDrive at the colour amount (0 or 0.5 here).
dn::Settings modeSettings (dn::Mode mode, double colour)
{
    dn::Settings s;
    switch (mode)
    {
        case dn::Mode::Digital:
            s.threshold = -24;
            s.ratio = 4;
            s.knee = 6;
            s.attack = 5;
            s.release = 120;
            break;
        case dn::Mode::Opto:
            s = dn::optoSettings (50, false, 0, false, 0, 3);
            break;
        case dn::Mode::VariMu:
            s = dn::variMuSettings (6, -24, 1, 0);
            break;
        case dn::Mode::Fet:
            s = dn::fetSettings (12, -4, 0.4, 120, 1);
            break;
        case dn::Mode::Vca:
            s = dn::vcaSettings (-24, 1, 3, 300, true, 0);
            break;
        case dn::Mode::Pwm:
            s.threshold = -22;
            s.ratio = 4;
            s.knee = 2;
            s.attack = 3;
            s.release = 200;
            break;
        case dn::Mode::Limiter:
        case dn::Mode::Leveler:
            break;
    }
    // The mode's integer value picks the kColour row.
    const int m = static_cast<int> (mode);
    if (mode != dn::Mode::Digital)
    {
        const auto& k = dn::kColour[m];
        s.drive = dn::colourDrive (colour, k.driveBase);
        s.asymmetry = k.asymmetry;
        s.lowEmphasis = k.lowEmphasis;
        s.driveTracking = k.driveTracking;
    }
    return s;
}

// Programme-like test signal: a few tones plus noise, with a slow level swing
// so the envelopes attack and release.
std::vector<double> testSignal (int n, int channel)
{
    std::vector<double> x (static_cast<size_t> (n));
    std::uint32_t seed = 12345u + static_cast<std::uint32_t> (channel);
    for (int i = 0; i < n; ++i)
    {
        // One step of a 32-bit linear congruential generator; unsigned wrap-around keeps it modulo
        // 2^32, and each channel starts from its own seed, so left and right noise differ.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits scaled by 2^-24 give a value in [0, 1), shifted to [-0.5, 0.5).
        const double noise = (seed >> 8) * (1.0 / 16777216.0) - 0.5;
        const double t = i / kFs;
        // A gain between 0.2 and 0.8 moving at 2 Hz: 0.5 at t = 0 and 0.8 at t = 0.125 s, where
        // the sine reaches 1.
        const double swing = 0.2 + 0.6 * (0.5 + 0.5 * std::sin (2 * 3.14159265 * 2 * t));
        // The channel number shifts the 110 Hz tone's phase in radians, so the channels differ.
        // The magnitude stays at most 0.8 × (0.5 + 0.3 + 0.15) = 0.76.
        x[static_cast<size_t> (i)] = swing * (0.5 * std::sin (2 * 3.14159265 * 110 * t + channel)
                                              + 0.3 * std::sin (2 * 3.14159265 * 1870 * t) + 0.3 * noise);
    }
    return x;
}

// Labels a run of n stereo pairs per iteration with its character and colour.
void report (benchmark::State& state, int n, const char* form)
{
    // Indexed by range(0), so it covers only modes 0 to 5, the ones the registrations below pass.
    static const char* names[] = { "Digital", "Opto", "VariMu", "FET", "VCA", "PWM" };
    state.SetLabel (std::string (names[state.range (0)]) + (state.range (1) != 0 ? " colour 50%" : " colour off") + form);
    state.SetItemsProcessed (state.iterations() * n);
    // The value n × 1e-9 with the rate flag gives n × iterations × 1e-9 per second, and kInvert
    // turns that into nanoseconds per stereo pair: 48 000 pairs in 2.4 ms per iteration shows 50.
    state.counters["ns_per_stereo_sample"] =
        benchmark::Counter (static_cast<double> (n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
}

// Each pair goes through process with zero sidechain values, and the return values are summed into
// sink so the calls cannot be dropped.
void compressorMode (benchmark::State& state)
{
    const auto mode = static_cast<dn::Mode> (state.range (0));
    const bool colour = state.range (1) != 0;
    const dn::Settings s = modeSettings (mode, colour ? 0.5 : 0.0);

    constexpr int n = 48000;
    const auto inL = testSignal (n, 0), inR = testSignal (n, 1);

    dn::Compressor comp;
    comp.prepare (kFs);
    comp.configure (s, s.inputGain, s.outputGain, 60);

    double sink = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < n; ++i)
        {
            double l = inL[static_cast<size_t> (i)], r = inR[static_cast<size_t> (i)];
            sink += comp.process (l, r, 0, 0);
            // Keeping l and r observable keeps their handling inside the timed loop.
            benchmark::DoNotOptimize (l);
            benchmark::DoNotOptimize (r);
        }
    }
    benchmark::DoNotOptimize (sink);
    report (state, n, "");
}

// The block form the chain uses, in runs of 512 pairs.
void compressorModeRuns (benchmark::State& state)
{
    const auto mode = static_cast<dn::Mode> (state.range (0));
    const bool colour = state.range (1) != 0;
    const dn::Settings s = modeSettings (mode, colour ? 0.5 : 0.0);

    // 48 000 is not a multiple of 512: 93 full runs cover 47 616 pairs, and a last run of 384
    // follows, sized by the min below.
    constexpr int n = 48000, run = 512;
    const auto inL = testSignal (n, 0), inR = testSignal (n, 1);
    // One zeroed run serves both sidechain channels in every call; it needs only run entries
    // because count never exceeds run.
    const std::vector<double> sidechain (run, 0.0);
    std::vector<double> l (n), r (n);

    dn::Compressor comp;
    comp.prepare (kFs);
    comp.configure (s, s.inputGain, s.outputGain, 60);

    double sink = 0, deepest = 0;
    for (auto _ : state)
    {
        // The block form gets l and r as writable buffers, so each iteration restarts from the
        // clean input; these copies fall inside the timed region.
        l = inL;
        r = inR;
        for (int i = 0; i < n; i += run)
        {
            const int count = std::min (run, n - i);
            // deepest is passed to every run and is never reset, across runs or iterations.
            sink += comp.process (&l[static_cast<size_t> (i)], &r[static_cast<size_t> (i)], sidechain.data(),
                                  sidechain.data(), count, deepest);
        }
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
    }
    benchmark::DoNotOptimize (sink);
    benchmark::DoNotOptimize (deepest);
    report (state, n, ", runs");
}
} // namespace

// Digital has no colour stage, so it runs once.
BENCHMARK (compressorMode)
    ->Args ({ 0, 0 })
    ->ArgsProduct ({ { 1, 2, 3, 4, 5 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);
// The same argument set as compressorMode, so per-pair and block timings line up row for row.
BENCHMARK (compressorModeRuns)
    ->Args ({ 0, 0 })
    ->ArgsProduct ({ { 1, 2, 3, 4, 5 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);
