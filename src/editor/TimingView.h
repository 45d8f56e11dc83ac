// The attack and release graph beside the common row.
#pragma once

#include "editor/DragTarget.h"
#include "editor/LookUse.h"

class TimingView : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    DragTarget attackTarget, releaseTarget;

    // Ends the gestures of a drag in progress; called before the targets change.
    void endActiveDrag() {}

    void paint (juce::Graphics& g) override
    {
        g.setColour (ui::panel);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }
};
