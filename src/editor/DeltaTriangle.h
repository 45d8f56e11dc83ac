// The small triangle that switches a module's own delta listening.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DeltaTriangle : public juce::Button
{
public:
    explicit DeltaTriangle (const juce::Colour* moduleColour) : juce::Button ("Delta"), colour (moduleColour) {}

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    const juce::Colour* colour;
};
