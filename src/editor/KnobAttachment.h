// A knob bound to a parameter through JUCE's slider attachment, which also ends the
// host gesture of a drag the knob never finishes: JUCE's attachment only stops
// listening when it goes away (the window closed, the knob bound to another parameter
// while held), and the release that would have ended the gesture never reaches it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <memory>

class KnobAttachment : private juce::Slider::Listener
{
public:
    KnobAttachment (juce::RangedAudioParameter& p, juce::Slider& s, juce::UndoManager* undoManager)
        : parameter (p), slider (s), attachment (std::make_unique<juce::SliderParameterAttachment> (p, s, undoManager))
    {
        slider.addListener (this);
    }
    ~KnobAttachment() override
    {
        attachment.reset();
        slider.removeListener (this);
        for (; drags > 0; --drags)
            parameter.endChangeGesture();
    }

    // Whether the knob's drag on this parameter is under way.
    bool isHeld() const { return drags > 0; }

    // Bound while the knob is already held: the drag goes on as a gesture on this
    // parameter, which the release (or this attachment going away) ends.
    void continueDrag()
    {
        if (drags > 0)
            return;
        drags = 1;
        parameter.beginChangeGesture();
    }

private:
    void sliderValueChanged (juce::Slider*) override {}
    // Counted: a double click's reset to the default is a gesture inside the press's own.
    void sliderDragStarted (juce::Slider*) override { ++drags; }
    void sliderDragEnded (juce::Slider*) override { drags = std::max (0, drags - 1); }

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    int drags = 0;

    JUCE_DECLARE_NON_COPYABLE (KnobAttachment)
};
