/*
 * Paints only the hover or pressed state: a faint white rounded wash, stronger when down, and a 2
 * px underline inset 4 px from each side.
 */
#include "editor/TitleButton.h"

#include "editor/LookUse.h"

void TitleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (! highlighted && ! down)
        return;
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colours::white.withAlpha (down ? 0.08f : 0.04f));
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (ui::text.withAlpha (0.6f));
    g.fillRect (juce::Rectangle<float> (4.0f, bounds.getHeight() - 2.0f, juce::jmax (0.0f, bounds.getWidth() - 8.0f), 2.0f));
}
