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
    // Segments do not listen to their parameter: the refresh tick calls this, and it
    // repaints only when the chosen value, the enablement or the accent moved since the
    // last repaint it asked for (automation, undo, a preset load).
    void refresh();

    std::function<void (int)> onChange;
    juce::RangedAudioParameter* getParameter() const { return param; }

private:
    const int* order = nullptr;
    juce::RangedAudioParameter* param = nullptr;
    juce::StringArray choices;
    const juce::Colour* accent = nullptr;
    // What the last repaint was asked for: the value, enabled, the accent's ARGB.
    struct Shown
    {
        int value = -1;
        bool enabled = true;
        juce::uint32 accent = 0;
        bool operator== (const Shown& o) const { return value == o.value && enabled == o.enabled && accent == o.accent; }
    };
    Shown shown() const;
    Shown requested;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedChoice)
};
