// The invisible button over the product title; it only shows its hover state.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TitleButton : public juce::Button
{
public:
    TitleButton() : juce::Button ("Title") {}

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
