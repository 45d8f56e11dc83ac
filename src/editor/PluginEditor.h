#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class DorneoAudioProcessor;

// The editor's whole content, always laid out at 900 x 640 and scaled as a whole.
class DorneoContent : public juce::Component
{
public:
    static constexpr int baseWidth = 900, baseHeight = 640;

    explicit DorneoContent (DorneoAudioProcessor&);
    ~DorneoContent() override;
    void paint (juce::Graphics&) override;

private:
    DorneoAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorneoContent)
};

// Sizes and scales the content; nothing else.
class DorneoAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr double aspectRatio = 900.0 / 640.0;
    static constexpr int minWidth = 675, minHeight = 480, maxWidth = 1800, maxHeight = 1280;

    explicit DorneoAudioProcessorEditor (DorneoAudioProcessor&);
    ~DorneoAudioProcessorEditor() override;
    void resized() override;

    DorneoContent& getContent() { return content; }

private:
    DorneoAudioProcessor& processor;
    DorneoContent content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorneoAudioProcessorEditor)
};
