// The MATCH switch of the bottom row: turns the loudness match for listening on and
// off and, while it is on, shows under its name the gain the match applies.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MatchButton : public juce::TextButton
{
public:
    MatchButton();

    // The gain to show while on, in dB; repaints only when the shown text changes.
    void showGain (float db);
    // The gain as shown: "-9.8 dB", "+3.0 dB", "0.0 dB".
    static juce::String gainText (float db);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::String shownGain;
};
