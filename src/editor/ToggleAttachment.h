// A toggle button bound to a parameter, as JUCE's button attachment binds it, with
// a hook that runs only when the user presses the button. JUCE's own attachment
// sets the button's state with a click notification whenever the parameter moves
// (also while the editor is built), so an onClick there fires for host changes too.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class ToggleAttachment : private juce::Button::Listener
{
public:
    ToggleAttachment (juce::RangedAudioParameter& parameter, juce::Button& b, juce::UndoManager* undoManager)
        : button (b), attachment (parameter, [this] (float v) { setFromParameter (v); }, undoManager)
    {
        attachment.sendInitialUpdate();
        button.addListener (this);
    }
    ~ToggleAttachment() override { button.removeListener (this); }

    // Runs after the parameter took the pressed state, within the same undo transaction.
    std::function<void (bool on)> onPress;

private:
    void setFromParameter (float value)
    {
        const juce::ScopedValueSetter<bool> fromParameter (settingFromParameter, true);
        button.setToggleState (value >= 0.5f, juce::dontSendNotification);
    }

    void buttonClicked (juce::Button*) override
    {
        if (settingFromParameter)
            return;
        const bool on = button.getToggleState();
        attachment.setValueAsCompleteGesture (on ? 1.0f : 0.0f);
        if (onPress)
            onPress (on);
    }

    juce::Button& button;
    juce::ParameterAttachment attachment;
    bool settingFromParameter = false;
};
