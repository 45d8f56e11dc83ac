/*
 * A toggling button that, while on, paints its name above the loudness-match gain in two lines.
 * showGain caches the gain's text and repaints only when that text changes while the button is on.
 * When off, paintButton falls back to the look-and-feel's ordinary text.
 */
#include "editor/MatchButton.h"

#include "look/ViewTexts.h"
#include "look/LookAndFeel.h"

#include <cmath>

MatchButton::MatchButton() : juce::TextButton (words::kMatch)
{
    setClickingTogglesState (true);
    shownGain = gainText (0);
}

juce::String MatchButton::gainText (float db)
{
    // Rounded as shown, so that -0.04 reads 0.0 rather than -0.0.
    const float shown = std::round (db * 10.0f) / 10.0f;
    const auto number = juce::String (std::abs (shown), 1);
    // The sign is added by hand around the absolute value, so positive gains get an explicit plus:
    // 3 gives "+3.0" followed by words::kDb.
    return (shown > 0 ? "+" : shown < 0 ? "-" : "") + number + words::kDb;
}

void MatchButton::showGain (float db)
{
    const auto shown = gainText (std::isfinite (db) ? db : 0.0f);
    if (shown == shownGain)
        return;
    shownGain = shown;
    // While off the gain is not drawn, so only the cached text is updated; the next paint after
    // switching on uses it.
    if (getToggleState())
        repaint();
}

void MatchButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (buttonColourId), highlighted, down);
    if (! getToggleState())
    {
        lf.drawButtonText (g, *this, highlighted, down);
        return;
    }
    // On: the name above the gain, two lines in the button's height.
    const auto area = getLocalBounds().reduced (2, 1);
    const int half = area.getHeight() / 2;
    g.setColour (findColour (textColourOnId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (bold (9.0f));
    g.drawText (getButtonText(), area.withHeight (half).translated (0, 1), juce::Justification::centred, false);
    g.setFont (bold (10.0f));
    g.drawFittedText (shownGain, area.withTrimmedTop (half).translated (0, -1), juce::Justification::centred, 1, 0.8f);
}
