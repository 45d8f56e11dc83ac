// The processor's output meters, read through `processBlock` with an editor
// counted as open, against independent references computed on the very buffer
// the processor wrote: true peak against a 32x windowed-sinc oversampler,
// loudness against libebur128.
#include "processor/PluginProcessor.h"

#include "../dsp/TruePeakReference.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 512;

enum class Material { QuarterRateSine, TwoTones, BandLimitedNoise, Pulse, HotTwoTones };

// Windowed-sinc low-pass at 20 kHz (or 0.42 fs below 47.6 kHz): keeps the
// material band-limited the way real programme is.
std::vector<double> lowPass (const std::vector<double>& x, double fs)
{
    const int half = 48;
    const double fc = std::min (20000.0, 0.42 * fs) / fs;
    std::vector<double> taps (2 * half + 1);
    double sum = 0;
    for (int k = -half; k <= half; ++k)
    {
        const double w = 0.5 + 0.5 * std::cos (kPi * k / (half + 1));
        const double s = k == 0 ? 2 * fc : std::sin (2 * kPi * fc * k) / (kPi * k);
        taps[static_cast<size_t> (k + half)] = w * s;
        sum += w * s;
    }
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (int k = -half; k <= half; ++k)
        {
            const long m = static_cast<long> (n) - k;
            if (m >= 0 && m < static_cast<long> (x.size()))
                y[n] += taps[static_cast<size_t> (k + half)] / sum * x[static_cast<size_t> (m)];
        }
    return y;
}

// One channel of material with 5 ms raised-cosine fades, so neither meter sees
// an abrupt onset (whose overshoot depends on the interpolator's length).
std::vector<double> render (Material material, double fs, double seconds, int channel)
{
    const auto n = static_cast<size_t> (seconds * fs);
    std::vector<double> x (n, 0.0);
    uint32_t seed = 0x2545F491u + static_cast<uint32_t> (channel);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / fs;
        const double offset = 0.3 * channel; // the channels differ a little
        switch (material)
        {
            case Material::QuarterRateSine:
                // Every sample at +-0.354, the waveform's peak (0.5) between them.
                x[i] = 0.5 * std::sin (kPi / 2 * static_cast<double> (i) + kPi / 4 + offset);
                break;
            case Material::TwoTones:
            case Material::HotTwoTones:
            {
                const double a = material == Material::HotTwoTones ? 0.75 : 0.25;
                x[i] = a * (std::sin (2 * kPi * 11000 * t + offset) + std::sin (2 * kPi * 13500 * t));
                break;
            }
            case Material::BandLimitedNoise:
                seed ^= seed << 13; seed ^= seed >> 17; seed ^= seed << 5;
                x[i] = 0.25 * (static_cast<double> (seed) / 4294967296.0 * 2 - 1);
                break;
            case Material::Pulse:
                break;
        }
    }
    if (material == Material::BandLimitedNoise)
        x = lowPass (x, fs);
    if (material == Material::Pulse)
    {
        // A band-limited click centred half-way between two samples, louder on the right.
        const double centre = static_cast<double> (n / 2) + 0.5;
        for (size_t i = 0; i < n; ++i)
        {
            const double z = static_cast<double> (i) - centre;
            const double band = std::min (20000.0, 0.42 * fs) / fs * 2;
            const double w = std::fabs (z) < 64 ? 0.5 + 0.5 * std::cos (kPi * z / 64) : 0.0;
            x[i] = (channel == 0 ? 0.3 : -0.5) * w * std::sin (kPi * band * z) / (kPi * band * z);
        }
        return x;
    }
    const auto fade = static_cast<size_t> (0.005 * fs);
    for (size_t i = 0; i < fade && i < n; ++i)
    {
        const double g = 0.5 - 0.5 * std::cos (kPi * static_cast<double> (i) / static_cast<double> (fade));
        x[i] *= g;
        x[n - 1 - i] *= g;
    }
    return x;
}

// Runs the material through a prepared processor in 512-sample blocks (the last
// one shorter when `frames` is not a multiple) and returns what it wrote.
std::vector<std::vector<float>> processAll (DorneoAudioProcessor& p, const std::vector<double>& left,
                                            const std::vector<double>& right, size_t frames)
{
    std::vector<std::vector<float>> out (2, std::vector<float> (frames, 0.0f));
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < frames; start += kBlock)
    {
        const int n = static_cast<int> (std::min<size_t> (kBlock, frames - start));
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const size_t k = start + static_cast<size_t> (i);
            buffer.setSample (0, i, k < left.size() ? static_cast<float> (left[k]) : 0.0f);
            buffer.setSample (1, i, k < right.size() ? static_cast<float> (right[k]) : 0.0f);
        }
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, out[static_cast<size_t> (c)].begin() + static_cast<long> (start));
    }
    return out;
}
} // namespace

TEST (OutputMeters, TruePeakAgreesWith32xReference)
{
    struct Case { const char* name; Material material; };
    const Case cases[] = {
        { "fs/4 sine at 45 degrees, -6 dBTP", Material::QuarterRateSine },
        { "11 kHz + 13.5 kHz", Material::TwoTones },
        { "noise low-passed at 20 kHz", Material::BandLimitedNoise },
        { "band-limited click between samples", Material::Pulse },
        { "hot two tones through the safety limiter", Material::HotTwoTones },
    };
    const double rates[] = { 44100, 48000, 96000, 192000 };

    for (const auto& c : cases)
        for (double fs : rates)
        {
            const std::string label = std::string (c.name) + " @ " + std::to_string (static_cast<int> (fs));
            SCOPED_TRACE (label);
            DorneoAudioProcessor p;
            p.prepareToPlay (fs, kBlock);
            ++p.openEditors;

            const double seconds = 0.15;
            const auto left = render (c.material, fs, seconds, 0);
            const auto right = render (c.material, fs, seconds, 1);
            // Run on past the material so the detectors' delay and the chain's latency are flushed.
            const auto frames = left.size() + static_cast<size_t> (p.engineLatency()) + static_cast<size_t> (0.01 * fs);
            const auto out = processAll (p, left, right, frames);

            const double reference = std::max (dntest::referenceTruePeak (out[0]), dntest::referenceTruePeak (out[1]));
            const double meter = p.outputTruePeak.load();
            ASSERT_GT (reference, 0.1);
            const double deviationDb = 20 * std::log10 (meter / reference);
            EXPECT_NEAR (deviationDb, 0.0, 0.2) << "meter " << meter << ", reference " << reference;
            char text[64];
            std::snprintf (text, sizeof text, "%+.4f dB (ref %.4f)", deviationDb, reference);
            RecordProperty (label, text);
        }
}

TEST (OutputMeters, LoudnessAgreesWithLibebur128OnTheWrittenOutput)
{
    // The published readings must describe the output as written (after the
    // chain, the safety limiter and its latency), with both channels at weight 1.
    struct Case { const char* name; double fs; Material material; };
    const Case cases[] = {
        { "noise", 48000, Material::BandLimitedNoise },
        { "hot tones", 44100, Material::HotTwoTones },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DorneoAudioProcessor p;
        p.prepareToPlay (c.fs, kBlock);
        ++p.openEditors;

        // 3.5 s (35 meter blocks): the reading after the last block covers exactly
        // what libebur128 has seen.
        const auto frames = static_cast<size_t> (35 * std::lround (0.1 * c.fs));
        const auto left = render (c.material, c.fs, 3.5, 0);
        const auto right = render (c.material, c.fs, 3.5, 1);
        const auto out = processAll (p, left, right, frames);

        std::vector<double> interleaved (2 * frames);
        for (size_t i = 0; i < frames; ++i)
        {
            interleaved[2 * i] = out[0][i];
            interleaved[2 * i + 1] = out[1][i];
        }
        auto* st = ebur128_init (2, static_cast<unsigned long> (c.fs), EBUR128_MODE_S | EBUR128_MODE_I);
        ASSERT_NE (st, nullptr);
        ebur128_add_frames_double (st, interleaved.data(), frames);
        double m = 0, s = 0, i = 0;
        ebur128_loudness_momentary (st, &m);
        ebur128_loudness_shortterm (st, &s);
        ebur128_loudness_global (st, &i);
        ebur128_destroy (&st);

        EXPECT_NEAR (p.loudnessMomentary.load(), m, 0.1);
        EXPECT_NEAR (p.loudnessShortTerm.load(), s, 0.1);
        EXPECT_NEAR (p.loudnessIntegrated.load(), i, 0.1);
        char text[96];
        std::snprintf (text, sizeof text, "M %+.4f S %+.4f I %+.4f (ref I %.2f)", p.loudnessMomentary.load() - m,
                       p.loudnessShortTerm.load() - s, p.loudnessIntegrated.load() - i, i);
        RecordProperty (c.name, text);
    }
}

// The output true-peak meter reads, block by block, exactly what a pair of detectors
// reading the written output reads: whether the output is the safety limiter's input
// unchanged (its readings can then be reused), the safety limiter is at work, off, or
// the output is bypassed, dithered or faded around a change of structure; with blocks
// of any length, and with the editor closed for a while (no measuring meanwhile).
TEST (OutputMeters, TruePeakReadsExactlyWhatTheOutputReads)
{
    struct Step
    {
        size_t from;
        const char* id;
        float value;
    };
    struct Case
    {
        const char* name;
        double fs;
        double level;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "A Limiter, the safety limiter idle", 48000, 0.3, { { 0, "mode", 6 }, { 0, "lim_gain", 12 }, { 0, "lim_ceil", -1 } } },
        { "hot Digital into the safety limiter, on and off", 44100, 0.4,
          { { 0, "dig_mk", 12 }, { 30000, "guard", 0 }, { 60000, "guard", 1 } } },
        { "bypass, dither and a change of structure", 48000, 0.2,
          { { 0, "mode", 6 }, { 20000, "bypass", 1 }, { 35000, "bypass", 0 }, { 50000, "dither", 1 }, { 65000, "dither", 0 },
            { 80000, "mode", 0 } } },
        { "A Limiter at 96 kHz", 96000, 0.3, { { 0, "mode", 6 }, { 0, "lim_gain", 6 } } },
    };
    const int lengths[] = { 512, 100, 1024, 37, 256, 257, 3000, 64 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DorneoAudioProcessor p;
        p.prepareToPlay (c.fs, 3000);
        ++p.openEditors;
        dn::TruePeakDetector reference[2];
        for (auto& d : reference)
            d.prepare (c.fs);

        const size_t frames = 100000;
        const auto left = render (Material::BandLimitedNoise, c.fs, static_cast<double> (frames) / c.fs, 0);
        const auto right = render (Material::BandLimitedNoise, c.fs, static_cast<double> (frames) / c.fs, 1);
        juce::AudioBuffer<float> buffer (2, 3000);
        juce::MidiBuffer midi;
        size_t at = 0;
        for (int b = 0; at < frames; ++b)
        {
            const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (lengths[b % 8]), frames - at));
            for (const auto& s : c.steps) // each change at the start of the block it falls in
                if (s.from >= at && s.from < at + static_cast<size_t> (n))
                {
                    auto* param = p.apvts.getParameter (s.id);
                    param->setValueNotifyingHost (param->convertTo0to1 (s.value));
                }
            // The editor is closed for a stretch in the middle: nothing is measured then.
            const bool open = at < 40000 || at >= 45000;
            p.openEditors = open ? 1 : 0;
            buffer.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                buffer.setSample (0, i, static_cast<float> (c.level * 3 * left[at + static_cast<size_t> (i)]));
                buffer.setSample (1, i, static_cast<float> (c.level * 3 * right[at + static_cast<size_t> (i)]));
            }
            p.outputTruePeak.exchange (0);
            p.processBlock (buffer, midi);
            float expected = 0;
            if (open)
            {
                std::vector<float> readings (static_cast<size_t> (n));
                for (int ch = 0; ch < 2; ++ch)
                {
                    reference[ch].process (buffer.getReadPointer (ch), readings.data(), n);
                    expected = std::max (expected, *std::max_element (readings.begin(), readings.end()));
                }
            }
            ASSERT_EQ (p.outputTruePeak.load(), expected) << "block at " << at << ", " << n << " pairs";
            at += static_cast<size_t> (n);
        }
    }
}
