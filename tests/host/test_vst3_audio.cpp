// Real audio through the built Dorneo.vst3 in a host: the limiter holds its
// ceiling by an independent true-peak reference, and bypass is the input
// delayed by the reported latency, bit for bit.
#include "HostKit.h"

#include "../dsp/TruePeakReference.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace
{
// Bundle path comes from the DORNEO_VST3_BUNDLE build definition, so the tests drive the built
// plugin rather than its sources.
const juce::File kBundle { DORNEO_VST3_BUNDLE };

struct Hosted
{
    // Loads the bundle at the given rate with a 512-sample maximum block; on failure
    // loaded.instance is null and loaded.error says why, which each test asserts before use.
    explicit Hosted (double fs) : loaded (hostkit::loadVst3 (kBundle, fs, 512)), sampleRate (fs) {}

    // Finds a parameter by display name and sets it from display text, so values are given in the
    // plugin's own units; returns false when no name matches, letting tests assert every parameter
    // they rely on.
    bool set (const juce::String& name, const juce::String& text)
    {
        for (auto* p : loaded.instance->getParameters())
            if (p->getName (256) == name)
            {
                p->setValueNotifyingHost (p->getValueForText (text));
                return true;
            }
        return false;
    }

    void prepare()
    {
        loaded.instance->prepareToPlay (sampleRate, 512);
        // Pumps the message loop for 100 ms so messages posted during prepare are delivered before
        // a test reads getLatencySamples.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // the latency report
    }

    // Processes both channels in 512-sample blocks, in place.
    void process (std::vector<float>& left, std::vector<float>& right)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        // Assumes right is at least as long as left; the final block may be short, e.g. 3 s at
        // 44.1 kHz is 132300 samples, so 258 full blocks and a last one of 204.
        for (size_t pos = 0; pos < left.size(); pos += 512)
        {
            const int n = static_cast<int> (std::min<size_t> (512, left.size() - pos));
            // Keeps the allocation while shrinking to n, so a short last block is passed at its
            // true length.
            block.setSize (2, n, false, false, true);
            block.copyFrom (0, 0, left.data() + pos, n);
            block.copyFrom (1, 0, right.data() + pos, n);
            loaded.instance->processBlock (block, midi);
            std::copy (block.getReadPointer (0), block.getReadPointer (0) + n, left.begin() + static_cast<long> (pos));
            std::copy (block.getReadPointer (1), block.getReadPointer (1) + n, right.begin() + static_cast<long> (pos));
        }
    }

    hostkit::Loaded loaded;
    double sampleRate;
};

// Loud, dense, band-limited material (below 18 kHz) with sharp tone bursts and
// the fs/4 sine whose samples all sit at 0.707 of its true peak.
void hardMaterial (std::vector<float>& l, std::vector<float>& r, double fs, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> freq (40.0, 18000.0), phase (0.0, 2 * M_PI);
    // Each partial holds a frequency and separate left and right phases, so the channels are dense
    // but not identical.
    std::vector<std::array<double, 3>> partials (120);
    for (auto& p : partials)
        p = { freq (rng), phase (rng), phase (rng) };
    for (size_t i = 0; i < l.size(); ++i)
    {
        const double t = static_cast<double> (i) / fs;
        double a = 0, b = 0;
        for (const auto& p : partials)
        {
            a += std::sin (2 * M_PI * p[0] * t + p[1]);
            b += std::sin (2 * M_PI * p[0] * t + p[2]);
        }
        const double beat = std::fmod (t, 0.25);
        // Every 0.25 s a 20 ms half-sine envelope gates a 3 kHz tone, added to the left channel
        // and subtracted from the right.
        const double burst = beat < 0.02 ? std::sin (M_PI * beat / 0.02) * std::sin (2 * M_PI * 3000 * t) : 0.0;
        const double tone = 0.7071 * std::sin (2 * M_PI * fs / 4 * t + M_PI / 4);
        l[i] = static_cast<float> (0.04 * a + 0.9 * burst + 0.3 * tone);
        r[i] = static_cast<float> (0.04 * b - 0.9 * burst + 0.3 * tone);
    }
}
} // namespace

TEST (Vst3Audio, SeriesLimiterHoldsItsCeilingOnTruePeak)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        Hosted h (fs);
        ASSERT_NE (h.loaded.instance, nullptr) << h.loaded.error;
        ASSERT_TRUE (h.set ("Routing", "Series"));
        ASSERT_TRUE (h.set ("B Limiter Gain", "12"));
        ASSERT_TRUE (h.set ("B Limiter Ceiling", "-1"));
        h.prepare();
        const size_t n = static_cast<size_t> (3 * fs);
        std::vector<float> l (n), r (n);
        hardMaterial (l, r, fs, 3);
        h.process (l, r);
        // A -1 dB ceiling is about 0.891 linear; the sample peak may exceed it only by a relative
        // 1e-6.
        const double ceiling = std::pow (10.0, -1.0 / 20);
        float peak = 0;
        for (size_t i = 0; i < n; ++i)
            peak = std::max ({ peak, std::abs (l[i]), std::abs (r[i]) });
        EXPECT_LE (peak, ceiling * (1 + 1e-6)) << fs;
        const double tp = std::max (dntest::referenceTruePeak (l), dntest::referenceTruePeak (r));
        // True peak may overshoot the ceiling by at most 0.2 dB, while staying above -3 dB shows
        // the gain drove the limiter.
        EXPECT_LE (20 * std::log10 (tp), -1.0 + 0.2) << fs;
        EXPECT_GT (20 * std::log10 (tp), -3.0) << "the limiter is driven, not idle";
    }
}

TEST (Vst3Audio, BypassIsTheInputDelayedByTheReportedLatency)
{
    Hosted h (48000);
    ASSERT_NE (h.loaded.instance, nullptr) << h.loaded.error;
    ASSERT_TRUE (h.set ("Routing", "Series"));
    ASSERT_TRUE (h.set ("A Mode", "Opto"));
    ASSERT_TRUE (h.set ("A Opto Peak Reduction", "60"));
    ASSERT_TRUE (h.set ("Bypass", "On"));
    h.prepare();
    const int latency = h.loaded.instance->getLatencySamples();
    // Checks the latency the plugin reports even when bypassed, since bypass must keep the same
    // delay.
    EXPECT_EQ (latency, 203 + 515);

    std::vector<float> l (48000), r (48000);
    hardMaterial (l, r, 48000, 4);
    const auto inL = l, inR = r;
    h.process (l, r);
    size_t mismatches = 0;
    // The first latency samples are skipped; every later output sample must equal the input
    // shifted by latency exactly, with no tolerance.
    for (size_t i = static_cast<size_t> (latency); i < l.size(); ++i)
        mismatches += l[i] != inL[i - static_cast<size_t> (latency)] || r[i] != inR[i - static_cast<size_t> (latency)];
    EXPECT_EQ (mismatches, 0u);
}
