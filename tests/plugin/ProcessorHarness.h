// A small host around DorneoAudioProcessor for the audio-path tests: sets
// parameters in plain units, chooses bus layouts, renders signals in blocks.
#pragma once

#include "processor/PluginProcessor.h"

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace harness
{
// Drives a DorneoAudioProcessor directly for the audio-path tests. noise and sine build
// two-channel Signal inputs. Host applies a bus layout in its constructor and records in ok
// whether the processor accepted it. It sets parameters by plain value, prepares the processor,
// and renders a signal through it in blocks whose lengths come from a callback. render does not
// prepare the processor itself, so tests construct a Host, check ok, set parameters and call
// prepare before rendering.
struct Signal
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

inline Signal noise (size_t n, double level, unsigned seed = 1)
{
    // The fixed seed repeats the same noise each run. level is the standard deviation, and left
    // and right take alternate draws from one generator.
    std::mt19937 rng (seed);
    std::normal_distribution<float> dist (0.0f, 1.0f);
    Signal s;
    s.left.resize (n);
    s.right.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        s.left[i] = static_cast<float> (level) * dist (rng);
        s.right[i] = static_cast<float> (level) * dist (rng);
    }
    return s;
}

inline Signal sine (size_t n, double fs, double hz, double amplitude)
{
    Signal s;
    s.left.resize (n);
    s.right.resize (n);
    for (size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = static_cast<float> (amplitude * std::sin (2 * M_PI * hz * static_cast<double> (i) / fs));
    return s;
}

class Host
{
public:
    enum class Sidechain { Off, Mono, Stereo };

    explicit Host (double fs = 48000, bool stereo = true, Sidechain sidechain = Sidechain::Off)
        : sampleRate (fs)
    {
        juce::AudioProcessor::BusesLayout layout;
        const auto main = stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        layout.inputBuses.add (main);
        layout.inputBuses.add (sidechain == Sidechain::Off    ? juce::AudioChannelSet::disabled()
                               : sidechain == Sidechain::Mono ? juce::AudioChannelSet::mono()
                                                              : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (main);
        // ok stays false when the processor refuses this layout; tests must check it before
        // rendering.
        ok = p.setBusesLayout (layout);
    }

    void set (const juce::String& id, float plainValue)
    {
        auto* param = p.apvts.getParameter (id);
        jassert (param != nullptr);
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    void prepare (int blockSize = 512) { p.prepareToPlay (sampleRate, blockSize); }

    // Renders main (and sidechain) input in blocks; the block-size function picks each block's length.
    Signal render (const Signal& in, const std::function<int()>& nextBlock, const Signal* sidechain = nullptr,
                   const std::function<void (size_t)>& beforeBlock = {})
    {
        const int mainChannels = p.getChannelCountOfBus (true, 0);
        const int scChannels = p.getBus (true, 1)->isEnabled() ? p.getChannelCountOfBus (true, 1) : 0;
        // One buffer serves input and output, so it needs the larger of the two. For example, a
        // stereo main bus with a stereo sidechain needs 4 channels.
        const int total = std::max (mainChannels + scChannels, p.getChannelCountOfBus (false, 0));
        Signal out;
        out.left.resize (in.size());
        out.right.resize (in.size());
        // Allocated for 8192 samples; setSize below keeps that storage for any block up to that
        // length.
        juce::AudioBuffer<float> buffer (total, 8192);
        juce::MidiBuffer midi;
        size_t pos = 0;
        while (pos < in.size())
        {
            // The last block is cut to what remains: 1000 samples in blocks of 512 give 512, then
            // 488.
            const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (nextBlock()), in.size() - pos));
            if (beforeBlock)
                beforeBlock (pos);
            // Resizes without keeping content or clearing, and avoids reallocating while n fits
            // the 8192 samples already allocated.
            buffer.setSize (total, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                const size_t k = pos + static_cast<size_t> (i);
                buffer.setSample (0, i, in.left[k]);
                if (mainChannels > 1)
                    buffer.setSample (1, i, in.right[k]);
                for (int c = 0; c < scChannels; ++c)
                    buffer.setSample (mainChannels + c, i, sidechain != nullptr ? (c == 0 ? sidechain->left[k] : sidechain->right[k]) : 0.0f);
            }
            p.processBlock (buffer, midi);
            for (int i = 0; i < n; ++i)
            {
                const size_t k = pos + static_cast<size_t> (i);
                out.left[k] = buffer.getSample (0, i);
                // A mono output is copied into both channels of the result.
                out.right[k] = buffer.getSample (mainChannels > 1 ? 1 : 0, i);
            }
            pos += static_cast<size_t> (n);
        }
        return out;
    }

    Signal render (const Signal& in, int blockSize = 512, const Signal* sidechain = nullptr)
    {
        return render (in, [blockSize] { return blockSize; }, sidechain);
    }

    double sampleRate;
    DorneoAudioProcessor p;
    bool ok = false;
};
} // namespace harness
