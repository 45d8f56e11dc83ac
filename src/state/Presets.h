// User preset files: the folder, the listing, saving, loading and Init.
// The editor's preset menu and save dialog call these on the message thread.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

class DorneoAudioProcessor;

namespace presets
{
constexpr const char* kExtension = ".dnpreset";

// The preset files directly inside folder (files only, "*.dnpreset" with exactly that
// case), sorted by full path in code-point order. A missing folder lists nothing.
juce::Array<juce::File> listPresets (const juce::File& folder);

// The name the save dialog proposes: the live preset name, or "Preset" when it is
// empty, made into a plain file name so that it stays inside the preset folder.
juce::String proposedName (DorneoAudioProcessor& processor);

// The file the save dialog starts at: the proposed name plus ".dnpreset" in folder.
juce::File proposedFile (DorneoAudioProcessor& processor, const juce::File& folder);

// The chosen file with its extension replaced by (or extended with) ".dnpreset".
juce::File withPresetExtension (const juce::File& chosen);

// Writes the live settings to the chosen file (extension fixed first) and, when the
// write succeeded, makes its name the live preset name. Returns the success.
bool savePreset (DorneoAudioProcessor& processor, const juce::File& chosen);

// Reads a preset file into a migrated and repaired tree; invalid when the file cannot
// be read, is not XML or has another root element.
juce::ValueTree readPreset (DorneoAudioProcessor& processor, const juce::File& file);

// Loads a preset file in its own undo transaction and shows its file name. Returns
// false, changing nothing, when the file cannot be used.
bool loadPreset (DorneoAudioProcessor& processor, const juce::File& file);

// Every parameter outside the skip list to its default, in its own undo transaction;
// the preset name becomes empty.
void initPreset (DorneoAudioProcessor& processor);
} // namespace presets
