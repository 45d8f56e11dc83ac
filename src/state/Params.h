// The host-facing parameter layout built from the parameter table.
#pragma once

#include "state/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace pid
{
// "b_" + slot name for module B, the slot name alone for module A.
juce::String id (int module, Slot slot);
} // namespace pid

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
std::unique_ptr<juce::AudioProcessorParameterGroup> slotGroup (int module);
std::unique_ptr<juce::AudioProcessorParameterGroup> levelerGroup (int module);

// Value-to-text functions (the maximum length is ignored).
juce::String dbText (float value, int maximumLength);
juce::String msText (float value, int maximumLength);
juce::String ratioText (float value, int maximumLength);
juce::String pctText (float value, int maximumLength);
juce::String plainText (float value, int maximumLength);
juce::String hpText (float value, int maximumLength);
juce::String blendText (float value, int maximumLength);
juce::String opto2ndThresholdText (float value, int maximumLength);
