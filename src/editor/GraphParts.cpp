#include "editor/GraphParts.h"

#include <algorithm>
#include <tuple>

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

// The records have no operator== (C++17): the lists below name every field. A field added
// to a record changes its size and stops the build here, so that it is compared too (a
// slope or curve that missed one stayed stale); only a flag small enough to sit in the
// padding after the leveler's response would slip by.
static_assert (sizeof (dn::Settings) == 20 * sizeof (double), "compare the new field of dn::Settings in sameSettings");
static_assert (sizeof (dn::LevelerSettings) == 14 * sizeof (double), "compare the new field of dn::LevelerSettings in sameSettings");

bool sameSettings (const dn::Settings& a, const dn::Settings& b)
{
    auto fields = [] (const dn::Settings& s)
    {
        return std::tie (s.inputGain, s.outputGain, s.threshold, s.ratio, s.knee, s.threshold2, s.ratio2, s.knee2, s.attack, s.release,
                         s.slowRelease, s.mix, s.link, s.externalSidechain, s.rmsWindow, s.feedback, s.drive, s.asymmetry,
                         s.lowEmphasis, s.driveTracking);
    };
    return fields (a) == fields (b);
}

bool sameSettings (const dn::LevelerSettings& a, const dn::LevelerSettings& b)
{
    auto fields = [] (const dn::LevelerSettings& s)
    {
        return std::tie (s.liftFrom, s.compress, s.lift, s.tame, s.floor, s.output, s.mix, s.link, s.attack, s.release, s.detail, s.tails,
                         s.unmask, s.response, s.externalSidechain);
    };
    return fields (a) == fields (b);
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
    // A repaint of the inside only (a meter bar, the history): the panel there is its
    // plain colour, and a rectangle fills it at a fraction of the rounded shape's cost.
    if (bounds.reduced (3).contains (g.getClipBounds()))
    {
        g.setColour (ui::panel);
        g.fillRect (bounds);
        return;
    }
    g.setColour (ui::bg);
    for (const auto& corner : { bounds.withSize (3, 3), bounds.withLeft (bounds.getRight() - 3).withHeight (3),
                                bounds.withTop (bounds.getBottom() - 3).withWidth (3),
                                bounds.withLeft (bounds.getRight() - 3).withTop (bounds.getBottom() - 3) })
        g.fillRect (corner);
    g.setColour (ui::panel);
    g.fillRoundedRectangle (bounds.toFloat(), 3.0f);
}
