// User preset files: the folder, the listing, saving, loading and Init.
// The editor's preset menu and save dialog call these on the message thread.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

class DorneoAudioProcessor;

namespace presets
{
constexpr const char* kExtension = ".dnpreset";

// Preset files larger than this are refused unread; a preset is a few kilobytes.
constexpr juce::int64 kMaxPresetBytes = 4 * 1024 * 1024;

// The preset files directly inside folder (files only, "*.dnpreset" with exactly that
// case, not hidden), sorted by full path in code-point order. A missing folder lists nothing.
juce::Array<juce::File> listPresets (const juce::File& folder);

// The name the save dialog proposes: the live preset name, or "Preset" when it is
// empty, made into a plain file name that stays inside the preset folder and is listed
// (no "/", no NUL, no leading dot); everything else Linux allows is kept, so a loaded
// preset proposes its own file again.
juce::String proposedName (DorneoAudioProcessor& processor);

// The file the save dialog starts at: the proposed name plus ".dnpreset" in folder.
juce::File proposedFile (DorneoAudioProcessor& processor, const juce::File& folder);

// The file a save writes for the chosen one: an extension of letters alone ("Warm.txt",
// "Warm.DNPRESET") is replaced by ".dnpreset", anything else keeps its dots and gets
// ".dnpreset" added ("Master v1.2" -> "Master v1.2.dnpreset"). An invalid File when the
// result would be nameless or hidden (".dnpreset"): such a preset could never be listed.
juce::File withPresetExtension (const juce::File& chosen);

// The existing file a save of chosen would replace without the save dialog having
// warned about it (the written file differs from the chosen one); an invalid File when
// there is none. The editor asks the user before saving with replaceOther.
juce::File otherFileReplaced (const juce::File& chosen);

// Writes the live settings to the chosen file (extension fixed first) and, when the
// write succeeded, makes its name the live preset name. Returns the success. Without
// replaceOther it writes nothing over otherFileReplaced (chosen).
bool savePreset (DorneoAudioProcessor& processor, const juce::File& chosen, bool replaceOther = false);

// Reads a preset file into a migrated and repaired tree; invalid when the file cannot
// be read, is larger than kMaxPresetBytes, is not XML or has another root element.
// A UTF-8 byte-order mark at the start is accepted.
juce::ValueTree readPreset (DorneoAudioProcessor& processor, const juce::File& file);

// Loads a preset file in its own undo transaction and shows its file name. Returns
// false, changing nothing, when the file cannot be used.
bool loadPreset (DorneoAudioProcessor& processor, const juce::File& file);

// Every parameter outside the skip list to its default, in its own undo transaction;
// the preset name becomes empty.
void initPreset (DorneoAudioProcessor& processor);
} // namespace presets
