// Turns raw parameter values into the engine's settings records. No JUCE here:
// the audio thread, prepareToPlay and the editor's timer all call it at once,
// and it only reads the atomics.
#pragma once

#include "dsp/Settings.h"
#include "state/ParamTable.h"

#include <atomic>

// Raw (denormalised) values of one module's parameters; a null entry reads the default.
struct SlotValues
{
    int module = 0;
    const std::atomic<float>* values[pid::NumSlots] {};

    double get (pid::Slot s) const
    {
        const auto* v = values[s];
        return static_cast<double> (v != nullptr ? v->load (std::memory_order_relaxed) : pid::defaultValue (module, s));
    }
    // Choices truncate toward zero, then clamp to their range.
    int choice (pid::Slot s, int lo, int hi) const;
    bool on (pid::Slot s) const { return get (s) > 0.5; }
};

// Raw values of the six global parameters.
struct GlobalValues
{
    const std::atomic<float>* values[pid::NumGlobals] {};

    double get (pid::Global g) const
    {
        const auto* v = values[g];
        return static_cast<double> (v != nullptr ? v->load (std::memory_order_relaxed) : pid::kGlobals[g].defaultA);
    }
};

dn::Settings compSettingsFrom (const SlotValues& v);
dn::LevelerSettings levelerSettingsFrom (const SlotValues& v);
dn::SlotSettings slotSettingsFrom (const SlotValues& v);
dn::ChainSettings chainSettingsFrom (const GlobalValues& g, const SlotValues& a, const SlotValues& b);
