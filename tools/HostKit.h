// Loads a plug-in bundle the way a DAW does, through JUCE's plug-in hosting.
// Shared by the command-line host and the host tests.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hostkit
{
struct Loaded
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

// Scans the VST3 bundle at path and instantiates its first class.
Loaded loadVst3 (const juce::File& bundle, double sampleRate = 48000.0, int blockSize = 512);
} // namespace hostkit
