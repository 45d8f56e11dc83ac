// Shared by the fuzz targets: one processor for the whole run, and the invariant
// every input must keep.
#pragma once

#include "processor/PluginProcessor.h"

#include <cmath>

namespace fuzz
{
// Lives until the process ends: tearing JUCE down from a static destructor would race
// JUCE's own statics at exit.
inline DorneoAudioProcessor& processor()
{
    static DorneoAudioProcessor* p = [] {
        juce::initialiseJuce_GUI();
        return new DorneoAudioProcessor();
    }();
    return *p;
}

// Whatever was loaded, every parameter holds a finite value inside its range.
inline void checkParameters (DorneoAudioProcessor& p)
{
    for (auto* a : p.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (a);
        const float n = a->getValue();
        const float raw = p.apvts.getRawParameterValue (r->paramID)->load();
        const auto& range = r->getNormalisableRange();
        if (! std::isfinite (n) || n < 0.0f || n > 1.0f || ! std::isfinite (raw) || raw < range.start || raw > range.end)
            __builtin_trap();
    }
}
} // namespace fuzz
