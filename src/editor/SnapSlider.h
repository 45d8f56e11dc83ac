// A knob whose values may be snapped to a set of steps while it is dragged.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SnapSlider : public juce::Slider
{
public:
    std::function<double (double)> snap;

    double snapValue (double value, DragMode) override { return snap ? snap (value) : value; }

    // The number box under the knob is a child label with its own tooltip:
    // keep it in step, so hovering the number explains the knob too.
    void setTooltip (const juce::String& text) override
    {
        juce::Slider::setTooltip (text);
        for (auto* child : getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                box->setTooltip (text);
    }
};
