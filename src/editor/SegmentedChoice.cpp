/*
 * Shows a choice parameter as a row of equal segments and sets the parameter from a click. The
 * segment under the pointer maps through an optional order table to a choice index, which is sent
 * to the host as one gesture. Painting reads the parameter directly. refresh() repaints only when
 * the value, the enablement or the accent has changed since the last request.
 */
#include "editor/SegmentedChoice.h"

#include "editor/LookUse.h"

#include <cmath>

SegmentedChoice::SegmentedChoice (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, const juce::Colour* accentColour)
    : param (tree.getParameter (parameterId)), accent (accentColour)
{
    // Without a parameter the choice list stays empty, so clicks do nothing and paint draws only
    // the background.
    if (param != nullptr)
        choices = param->getAllValueStrings();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SegmentedChoice::setOrder (const int* table, int length)
{
    order = (table != nullptr && length == choices.size()) ? table : nullptr;
}

int SegmentedChoice::valueOfSegment (int k) const
{
    return order != nullptr ? order[k] : k;
}

void SegmentedChoice::mouseDown (const juce::MouseEvent& e)
{
    const int n = choices.size();
    const int w = getWidth();
    // Without a parameter, choices or width there is nothing to choose.
    if (! isEnabled() || param == nullptr || n == 0 || w <= 0)
        return;

    // The pointer's x picks a segment. With a width of 120 and 3 choices, x = 85 gives
    // floor(2.125) = 2. The clamp keeps an x at or past either edge inside the row.
    const int k = juce::jlimit (0, n - 1, static_cast<int> (std::floor (e.position.x * static_cast<float> (n) / static_cast<float> (w))));
    const int value = valueOfSegment (k);
    // The set is wrapped in a gesture so the host sees one complete change.
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (value)));
    param->endChangeGesture();
    if (onChange)
        onChange (value);
    repaint();
}

SegmentedChoice::Shown SegmentedChoice::shown() const
{
    Shown s;
    // A value of -1 marks no parameter, and no real choice index can equal it.
    s.value = param != nullptr ? juce::roundToInt (param->convertFrom0to1 (param->getValue())) : -1;
    s.enabled = isEnabled();
    s.accent = (accent != nullptr ? *accent : ui::hi).getARGB();
    return s;
}

void SegmentedChoice::refresh()
{
    const auto now = shown();
    if (now == requested)
        return;
    requested = now;
    repaint();
}

void SegmentedChoice::paint (juce::Graphics& g)
{
    // A disabled row is drawn at 0.35 alpha.
    const float a = isEnabled() ? 1.0f : 0.35f;
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (ui::panel2);
    g.fillRoundedRectangle (bounds, 2.0f);

    const int n = choices.size();
    if (param == nullptr || n == 0)
        return;

    const int current = juce::roundToInt (param->convertFrom0to1 (param->getValue()));
    const juce::Colour accentColour = accent != nullptr ? *accent : ui::hi;
    const float segment = bounds.getWidth() / static_cast<float> (n);
    const auto textAlpha = [a] (juce::Colour c)
    {
        return c.withAlpha (static_cast<juce::uint8> (juce::jmin (255, juce::roundToInt (c.getAlpha() * a))));
    };

    g.setFont (bold (11.0f));
    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<float> r (static_cast<float> (i) * segment, 0.0f, segment, bounds.getHeight());
        const int value = valueOfSegment (i);
        juce::Colour textColour = ui::textDim;
        if (value == current)
        {
            g.setColour (ui::panel2.brighter (0.1f));
            g.fillRect (r);
            g.setColour (accentColour.withMultipliedAlpha (a));
            g.fillRect (r.withTop (r.getBottom() - 2.0f));
            textColour = accentColour;
        }
        g.setColour (textAlpha (textColour));
        // Values from an order table are not checked, so the label index is clamped to the choice
        // list.
        const int label = juce::jlimit (0, n - 1, value);
        g.drawText (choices[label].toUpperCase(), r.toNearestInt(), juce::Justification::centred, false);
    }
}
