// The curve and history display above the module rows (drawn by the display itself).
#pragma once

#include "editor/LookUse.h"

class Display : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    void paint (juce::Graphics& g) override
    {
        g.setColour (ui::panel);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }
};
