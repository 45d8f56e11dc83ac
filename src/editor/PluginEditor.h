/*
 * Declares the plugin's editor. It holds one DorneoContent and scales it to the window. The size
 * limits bound the size remembered by the processor, and they keep the window's 900:640 ratio.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/DorneoContent.h"

class DorneoAudioProcessor;

// Sizes and scales the content, and paints what a host's window has beyond it.
class DorneoAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr double aspectRatio = 900.0 / 640.0;
    // The bounds are 0.75 and 2 times 900×640, so they keep the same ratio as aspectRatio.
    static constexpr int minWidth = 675, minHeight = 480, maxWidth = 1800, maxHeight = 1280;

    explicit DorneoAudioProcessorEditor (DorneoAudioProcessor&);
    ~DorneoAudioProcessorEditor() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    DorneoContent& getContent() { return content; }

private:
    DorneoAudioProcessor& processor;
    DorneoContent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorneoAudioProcessorEditor)
};
