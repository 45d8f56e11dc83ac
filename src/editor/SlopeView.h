// The static curve of the edited module beside the mode row.
#pragma once

#include "editor/DragTarget.h"
#include "editor/LookUse.h"

class SlopeView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    // 0 first threshold, 1 second threshold, 2 first ratio, 3 second ratio,
    // 4 LIFT FROM, 5 COMPRESS, 6 LIFT, 7 TAME, 8 FLOOR.
    DragTarget targets[9];

    // Ends the gestures of a drag in progress; called before the targets change.
    void endActiveDrag() {}

    void paint (juce::Graphics& g) override
    {
        g.setColour (ui::panel);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }
};
