// Helpers for the views' tests: synthetic mouse events straight into one view, and
// pixel probes of rendered images.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace viewtest
{
// A mouse event at `at` in `view`, as if the button went down at `downAt`.
inline juce::MouseEvent mouseAt (juce::Component& view, juce::Point<float> at, juce::Point<float> downAt, bool buttonDown = true)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &view, &view, now, downAt, now, 1, at != downAt);
}
inline juce::MouseEvent mouseAt (juce::Component& view, juce::Point<float> at) { return mouseAt (view, at, at); }

// Press at `from`, drag to `to`, release there.
inline void dragIn (juce::Component& view, juce::Point<float> from, juce::Point<float> to)
{
    view.mouseDown (mouseAt (view, from));
    view.mouseDrag (mouseAt (view, to, from));
    view.mouseUp (mouseAt (view, to, from, false));
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// A view painted alone at its size.
inline juce::Image render (juce::Component& view)
{
    return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
}
} // namespace viewtest
