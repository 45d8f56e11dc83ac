// A row of equal segments, one per choice of a choice parameter.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class SegmentedChoice : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    SegmentedChoice (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, const juce::Colour* accentColour);

    // Segment i shows the choice order[i]; a table of another length than the
    // choice list is ignored, so a mismatch can never index past either.
    void setOrder (const int* table, int length);
    // The choice shown by segment k (k in range).
    int valueOfSegment (int k) const;
    int numSegments() const { return choices.size(); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void (int)> onChange;
    juce::RangedAudioParameter* getParameter() const { return param; }

private:
    const int* order = nullptr;
    juce::RangedAudioParameter* param = nullptr;
    juce::StringArray choices;
    const juce::Colour* accent = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedChoice)
};
