// dorneo-render's parameter settings: "ID=VALUE" text to a parameter value.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace rendervalues
{
struct Resolved
{
    juce::String id;
    float normalised = 0;
};

// Reads VALUE for the parameter with saved-state identifier id: a number in the unit
// the parameter shows (optionally followed by that unit), a choice's text or position
// ("#1"; a bare number is a position only where no choice's text is a number, so "4" on
// a ratio list means 4:1), or 0/1, off/on, false/true for a switch. Returns an empty
// string and fills out, or the reason it cannot.
juce::String resolve (juce::AudioProcessor& processor, const juce::String& id, const juce::String& value, Resolved& out);

// One line per parameter, from the parameter table: identifier, host name, range and
// unit (or the choices, or on/off), default.
std::vector<juce::String> describeAll();
} // namespace rendervalues
