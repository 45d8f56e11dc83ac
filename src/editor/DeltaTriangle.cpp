/*
 * Draws the delta button as a 12 by 10 triangle centred in its bounds: filled when on, and always
 * outlined in the module colour, or in white when there is none.
 */
#include "editor/DeltaTriangle.h"

void DeltaTriangle::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const float cx = static_cast<float> (getWidth() - 12) / 2.0f;
    const float cy = static_cast<float> (getHeight() - 10) / 2.0f;
    juce::Path triangle;
    triangle.addTriangle (cx + 6.0f, cy, cx + 12.0f, cy + 10.0f, cx, cy + 10.0f);

    const juce::Colour c = colour != nullptr ? *colour : juce::Colours::white;
    const bool on = getToggleState();
    if (on)
    {
        g.setColour (c);
        g.fillPath (triangle);
    }
    g.setColour (c.withMultipliedAlpha (highlighted || on ? 1.0f : 0.75f));
    g.strokePath (triangle, juce::PathStrokeType (1.3f));
}
