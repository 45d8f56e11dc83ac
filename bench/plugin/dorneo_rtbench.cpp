// Realtime factor of the whole plug-in path: DorneoAudioProcessor at 48 kHz
// stereo in 512-sample blocks over 60 s of pink-ish noise programme, for four
// settings, each with the output meters running (an editor counted as open)
// and without, and with MATCH (the loudness match for listening) on as well. Also times the output meter's parts alone (the pair of true-peak
// detectors, the loudness meter) and the bare chain, so the totals can be split.
//
//   dorneo_rtbench [seconds] [repeats] [a|b|c|d|A|B|C|D]   (defaults: 60 s, best of 3, all settings)
//
// Naming one setting runs only that one (lower case with the meters on, upper
// case with them off) and skips the parts: a short run for a profiler
// (valgrind --tool=callgrind, perf record).
//
// Times are the thread's CPU time, so a busy machine skews them less than wall
// time would; the realtime factor is audio seconds per CPU second on one core.
#include "dsp/Chain.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/TruePeakDetector.h"
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace
{
constexpr double kRate = 48000;
constexpr int kBlock = 512;

double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + 1e-9 * static_cast<double> (ts.tv_nsec);
}

// Best (lowest) CPU time of `repeats` runs of `body`.
double bestOf (int repeats, const std::function<void()>& body)
{
    double best = 1e300;
    for (int r = 0; r < repeats; ++r)
    {
        const double t0 = threadSeconds();
        body();
        best = std::min (best, threadSeconds() - t0);
    }
    return best;
}

struct Programme
{
    std::vector<float> left, right, scLeft, scRight;
};

// Pink-ish noise (Kellet's economy filter) with a slow level swing of about
// +-8 dB and 4 s quiet passages, so compressors and the leveler move; an
// independent, quiet noise for the sidechain (a louder one makes unmask hold
// back nearly all of the leveler's lift).
Programme makeProgramme (size_t frames)
{
    Programme p;
    p.left.resize (frames);
    p.right.resize (frames);
    p.scLeft.resize (frames);
    p.scRight.resize (frames);
    uint32_t seed = 22222u;
    auto white = [&seed]
    {
        seed ^= seed << 13; seed ^= seed >> 17; seed ^= seed << 5;
        return static_cast<double> (seed) / 4294967296.0 * 2 - 1;
    };
    struct Pink
    {
        double b0 = 0, b1 = 0, b2 = 0;
        double next (double w)
        {
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            return b0 + b1 + b2 + w * 0.1848;
        }
    } pl, pr, sl, sr;
    const double pi = 3.14159265358979323846;
    for (size_t n = 0; n < frames; ++n)
    {
        const double t = static_cast<double> (n) / kRate;
        const double swingDb = 8 * std::sin (2 * pi * t / 7.0) + (std::fmod (t, 12.0) > 8.0 ? -22 : 0);
        const double g = 0.08 * std::pow (10.0, swingDb / 20);
        const double common = pl.next (white());
        p.left[n] = static_cast<float> (g * common);
        p.right[n] = static_cast<float> (g * (0.7 * common + 0.3 * pr.next (white())));
        p.scLeft[n] = static_cast<float> (0.0003 * sl.next (white()));
        p.scRight[n] = static_cast<float> (0.0003 * sr.next (white()));
    }
    return p;
}

void set (DorneoAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    if (param == nullptr)
    {
        std::fprintf (stderr, "unknown parameter %s\n", id);
        std::exit (1);
    }
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

enum class Setting { Defaults, OptoLimiter, LevelerLimiter, Limiter };

const char* settingName (Setting s)
{
    switch (s)
    {
        case Setting::Defaults: return "(a) defaults";
        case Setting::OptoLimiter: return "(b) Series: A Opto colour 50 % + B Limiter";
        case Setting::LevelerLimiter: return "(c) Series: A Leveler (all advanced) + B Limiter";
        case Setting::Limiter: return "(d) A Limiter +12 dB, -1 dBTP, 50 ms release";
    }
    return "";
}

void apply (DorneoAudioProcessor& p, Setting s)
{
    switch (s)
    {
        case Setting::Defaults:
            break;
        case Setting::OptoLimiter:
            set (p, "routing", 1);
            set (p, "mode", 1);
            set (p, "opto_color", 50);
            set (p, "b_mode", 6);
            break;
        case Setting::LevelerLimiter:
            set (p, "routing", 1);
            set (p, "mode", 7);
            set (p, "lev_lift", 12);
            set (p, "lev_tame", 50);
            set (p, "lev_detail", 100);
            set (p, "lev_tails", 100);
            set (p, "lev_unmask", 100);
            set (p, "ext_sc", 1);
            set (p, "lev_resp", 1); // Natural
            set (p, "b_mode", 6);
            break;
        case Setting::Limiter:
            set (p, "mode", 6);
            set (p, "lim_gain", 12);
            set (p, "lim_ceil", -1);
            set (p, "lim_rel", 50);
            break;
    }
}

// CPU seconds for the whole programme through one processor; with MATCH on when match is
// true, and with a dither shape (dn::DitherShape) at or above 0, dithered to 16 bits with it.
double runProcessor (Setting setting, bool meters, const Programme& prog, int repeats, float& sink, bool report = false,
                     bool match = false, int ditherShape = -1)
{
    DorneoAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::stereo()); // sidechain
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! p.setBusesLayout (layout))
    {
        std::fprintf (stderr, "layout refused\n");
        std::exit (1);
    }
    apply (p, setting);
    if (ditherShape >= 0)
    {
        set (p, "dither", 1);
        p.setDitherShape (ditherShape);
    }
    p.setRateAndBufferSizeDetails (kRate, kBlock);
    p.prepareToPlay (kRate, kBlock);
    p.openEditors = meters ? 1 : 0;
    p.loudnessMatch = match;

    juce::AudioBuffer<float> buffer (4, kBlock);
    juce::MidiBuffer midi;
    const size_t frames = prog.left.size();
    const double seconds = bestOf (repeats, [&]
    {
        for (size_t start = 0; start + kBlock <= frames; start += kBlock)
        {
            std::copy_n (prog.left.data() + start, kBlock, buffer.getWritePointer (0));
            std::copy_n (prog.right.data() + start, kBlock, buffer.getWritePointer (1));
            std::copy_n (prog.scLeft.data() + start, kBlock, buffer.getWritePointer (2));
            std::copy_n (prog.scRight.data() + start, kBlock, buffer.getWritePointer (3));
            p.processBlock (buffer, midi);
            sink += buffer.getSample (0, kBlock - 1);
        }
        sink += p.outputTruePeak.exchange (0) + p.loudnessIntegrated.load();
    });
    if (report)
        std::printf ("  latency %d, sidechain %s; over the run: A gain %.1f dB, A lift %.1f dB, B gain %.1f dB, "
                     "safety %.1f dB, integrated %.1f LUFS\n",
                     p.engineLatency(), p.getBus (true, 1)->isEnabled() ? "on" : "off", p.gainReductionA.load(),
                     p.liftA.load(), p.gainReductionB.load(), p.safetyGainReduction.load(), p.loudnessIntegrated.load());
    return seconds;
}

// CPU seconds for the bare dn::Chain with the same settings: what the
// processor adds around it (parameter reads, conversion, block readings) is
// the difference to the meters-off run.
double runChain (Setting setting, const Programme& prog, int repeats, float& sink)
{
    DorneoAudioProcessor p;
    apply (p, setting);
    dn::Chain chain;
    chain.prepare (kRate);
    chain.update (p.chainSettings());
    const size_t frames = prog.left.size();
    return bestOf (repeats, [&]
    {
        double acc = 0;
        for (size_t start = 0; start + kBlock <= frames; start += kBlock)
        {
            chain.update (p.chainSettings());
            for (size_t i = start; i < start + kBlock; ++i)
            {
                double l = prog.left[i], r = prog.right[i];
                chain.process (l, r, prog.scLeft[i], prog.scRight[i]);
                acc += l + r;
            }
        }
        sink += static_cast<float> (acc);
    });
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 60.0;
    const int repeats = argc > 2 ? std::max (1, std::atoi (argv[2])) : 3;
    const char pick = argc > 3 ? argv[3][0] : '\0';
    const bool onlyMeters = pick >= 'a' && pick <= 'd';
    const int only = onlyMeters ? pick - 'a' : pick >= 'A' && pick <= 'D' ? pick - 'A' : -1;
    const juce::ScopedJuceInitialiser_GUI juceInit;

    const auto frames = static_cast<size_t> (seconds * kRate) / kBlock * kBlock;
    const double audioSeconds = static_cast<double> (frames) / kRate;
    const Programme prog = makeProgramme (frames);
    float sink = 0;

    if (only >= 0 && only <= 3)
    {
        const auto s = static_cast<Setting> (only);
        const double t = runProcessor (s, onlyMeters, prog, repeats, sink, true);
        std::printf ("%s, meters %s: %.1fx realtime (checksum %g)\n", settingName (s), onlyMeters ? "on" : "off",
                     audioSeconds / t, static_cast<double> (sink));
        return 0;
    }

    std::printf ("Dorneo realtime benchmark: %.0f s of programme, 48 kHz stereo, %d-sample blocks, best of %d\n\n",
                 audioSeconds, kBlock, repeats);
    std::printf ("%-50s %11s %11s %11s %11s | ns per stereo sample: %7s %7s %7s %7s\n", "setting", "meters off",
                 "meters on", "+ MATCH", "chain only", "chain", "around", "meters", "MATCH");
    for (auto s : { Setting::Defaults, Setting::OptoLimiter, Setting::LevelerLimiter, Setting::Limiter })
    {
        const double off = runProcessor (s, false, prog, repeats, sink);
        const double on = runProcessor (s, true, prog, repeats, sink);
        const double matched = runProcessor (s, true, prog, repeats, sink, false, true);
        const double bare = runChain (s, prog, repeats, sink);
        const double perSample = 1e9 / static_cast<double> (frames);
        std::printf ("%-50s %10.1fx %10.1fx %10.1fx %10.1fx | %29.1f %7.1f %7.1f %7.1f\n", settingName (s),
                     audioSeconds / off, audioSeconds / on, audioSeconds / matched, audioSeconds / bare, bare * perSample,
                     (off - bare) * perSample, (on - off) * perSample, (matched - on) * perSample);
    }

    // What dither costs on the defaults, meters off, by noise shape (the shapes are the
    // same work at 44.1 kHz).
    {
        const double none = runProcessor (Setting::Defaults, false, prog, repeats, sink);
        std::printf ("\ndither 16 bit on (a), meters off (none: %.1fx realtime):", audioSeconds / none);
        for (int shape = 0; shape < dn::kNumDitherShapes; ++shape)
        {
            const double t = runProcessor (Setting::Defaults, false, prog, repeats, sink, false, false, shape);
            std::printf ("  %s %.1fx (+%.1f ns)", DorneoAudioProcessor::kDitherShapeNames[shape], audioSeconds / t,
                         1e9 * (t - none) / static_cast<double> (frames));
        }
        std::printf ("\n");
    }

    // The output meter's parts alone, on the same programme.
    {
        dn::TruePeakDetector left, right;
        left.prepare (kRate);
        right.prepare (kRate);
        const double t = bestOf (repeats, [&]
        {
            float peak = 0;
            for (size_t i = 0; i < frames; ++i)
                peak = std::max (peak, std::max (left.process (prog.left[i]), right.process (prog.right[i])));
            sink += peak;
        });
        std::printf ("\ntwo true-peak detectors alone: %.1f ns per stereo sample (%.1fx realtime)\n",
                     1e9 * t / static_cast<double> (frames), audioSeconds / t);
    }
    {
        // The same pair taking blocks, as the limiters and the output meter run them.
        dn::TruePeakDetector left, right;
        left.prepare (kRate);
        right.prepare (kRate);
        std::vector<float> readings (kBlock);
        const double t = bestOf (repeats, [&]
        {
            float peak = 0;
            for (size_t start = 0; start + kBlock <= frames; start += kBlock)
            {
                left.process (prog.left.data() + start, readings.data(), kBlock);
                peak = std::max (peak, *std::max_element (readings.begin(), readings.end()));
                right.process (prog.right.data() + start, readings.data(), kBlock);
                peak = std::max (peak, *std::max_element (readings.begin(), readings.end()));
            }
            sink += peak;
        });
        std::printf ("the same pair on blocks:       %.1f ns per stereo sample (%.1fx realtime)\n",
                     1e9 * t / static_cast<double> (frames), audioSeconds / t);
    }
    {
        dn::LoudnessMeter meter;
        meter.prepare (kRate);
        const double t = bestOf (repeats, [&]
        {
            for (size_t i = 0; i < frames; ++i)
                meter.process (static_cast<double> (prog.left[i]), static_cast<double> (prog.right[i]));
            sink += static_cast<float> (meter.integrated());
        });
        std::printf ("loudness meter alone:          %.1f ns per stereo sample (%.1fx realtime)\n",
                     1e9 * t / static_cast<double> (frames), audioSeconds / t);
    }
    std::printf ("(checksum %g)\n", static_cast<double> (sink));
    return 0;
}
