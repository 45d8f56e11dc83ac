#include "editor/GraphParts.h"

#include <algorithm>

double levelerCurve (const dn::LevelerSettings& L, double x)
{
    const double fade = smoothstep ((x - (L.floor - 6)) / 12);
    const double top = std::min (L.compress, L.liftFrom);
    double up = 0;
    if (x < top && L.lift > 0)
    {
        const double r = (top - x) / std::max (24.0, 1.875 * L.lift);
        up = r < 1 ? L.lift * r * r * (3 - 2 * r) : L.lift;
    }
    double cut = 0;
    if (x > L.compress)
    {
        const double e = x - L.compress;
        cut = -(5.0 / 6.0) * L.tame * (e >= 4 ? e - 2 : e * e / 8);
    }
    return x + cut + up * fade;
}

void drawHandle (juce::Graphics& g, juce::Point<float> p, bool active, juce::Colour colour)
{
    if (active)
    {
        g.setColour (colour.withAlpha (0.3f));
        g.fillEllipse (juce::Rectangle<float> (15, 15).withCentre (p));
        g.setColour (ui::text);
        g.fillEllipse (juce::Rectangle<float> (7, 7).withCentre (p));
    }
    else
    {
        g.setColour (ui::text);
        g.fillEllipse (juce::Rectangle<float> (5, 5).withCentre (p));
    }
}

void paintOpaquePanel (juce::Graphics& g, const juce::Component& view)
{
    const auto bounds = view.getLocalBounds();
    g.setColour (ui::bg);
    for (const auto& corner : { bounds.withSize (3, 3), bounds.withLeft (bounds.getRight() - 3).withHeight (3),
                                bounds.withTop (bounds.getBottom() - 3).withWidth (3),
                                bounds.withLeft (bounds.getRight() - 3).withTop (bounds.getBottom() - 3) })
        g.fillRect (corner);
    g.setColour (ui::panel);
    g.fillRoundedRectangle (bounds.toFloat(), 3.0f);
}
