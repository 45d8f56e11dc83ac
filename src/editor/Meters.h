// The meter strip at the right of the editor. For now it holds the choices the
// content restores and stores; the bars and readings come with the meters.
#pragma once

#include "editor/LookUse.h"

#include <functional>

class Meters : public juce::Component,
               public juce::SettableTooltipClient
{
public:
    std::function<void()> onReset;
    std::function<void (int)> onLufsMode;
    int lufsMode = 1;
    std::function<void (int)> onRange;
    int range = 24;

    void paint (juce::Graphics& g) override
    {
        g.setColour (ui::panel);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }
};
