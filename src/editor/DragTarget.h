// What one draggable handle of a graph changes.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

struct DragTarget
{
    juce::RangedAudioParameter* param = nullptr;
    std::function<float (double)> map;
    std::function<bool()> canDrag;

    // Sets the parameter to v (through map), made legal by its range; the
    // caller begins and ends the gesture. A non-finite value is never written.
    void set (double v) const;
    bool draggable() const { return param != nullptr && (! canDrag || canDrag()); }
    void clear() { *this = {}; }
};
