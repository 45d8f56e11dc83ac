// Pieces shared by the curve display and the two graphs: the leveler's drawn curve and
// the handle drawing.
#pragma once

#include "dsp/Settings.h"
#include "editor/LookUse.h"

#include <cmath>

inline double smoothstep (double t)
{
    return t < 0 ? 0.0 : t > 1 ? 1.0 : t * t * (3 - 2 * t);
}

// The leveler's static curve without its output gain: the level out for a level x in (dB).
double levelerCurve (const dn::LevelerSettings&, double x);

// Whether two settings records are the same in every field: a view's drawing of them
// cannot have moved.
bool sameSettings (const dn::Settings&, const dn::Settings&);
bool sameSettings (const dn::LevelerSettings&, const dn::LevelerSettings&);

// A gain reduction (dB, 0 or below) with one decimal. The readings fall back
// geometrically and never reach 0: below 0.05 dB they show 0.0, never "-0.0".
inline juce::String reductionText (float db)
{
    return db > -0.05f || ! std::isfinite (db) ? juce::String ("0.0") : juce::String (db, 1);
}

// A value with one decimal as it is shown: one that rounds to zero shows 0.0, never
// "-0.0" (a threshold worked out as -0.0, a gain of -0.04 dB).
inline juce::String oneDecimal (double value)
{
    const double shown = std::round (value * 10) / 10;
    return juce::String (shown == 0 ? 0.0 : shown, 1);
}

// A graph handle: active ones are a halo with a dot, inactive ones a small dot.
void drawHandle (juce::Graphics&, juce::Point<float>, bool active, juce::Colour);

// A path through count points: point (i) for i = 0 .. count - 1.
template <typename PointOf>
juce::Path sampledPath (int count, PointOf point)
{
    juce::Path path;
    for (int i = 0; i < count; ++i)
        i == 0 ? path.startNewSubPath (point (i)) : path.lineTo (point (i));
    return path;
}

// A view's rounded ui::panel background, its corners in the content's own colour, for a
// view that declares itself opaque.
void paintOpaquePanel (juce::Graphics&, const juce::Component&);

// A stroke with curved joints and rounded ends.
inline juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
