// The per-user settings file shared by every instance and every host on the machine:
// help language, help tooltips and the colour theme.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

namespace ui
{
// Process-wide caches of the on/off keys: -1 until read, then 0 or 1.
extern std::atomic<int> currentLang;
extern std::atomic<int> currentTips;

// ~/Vendrastolio/Dorneo.settings as JUCE's XML property file, loaded if it exists. A file
// damaged so that JUCE's reader would hang or overflow its stack is not read: it opens
// empty, and when opened for writing it is removed first so that the save replaces it.
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::String& applicationName, bool forWriting = false);

// The cached value of key, read from the file once per process (fallback when absent).
int readSetting (std::atomic<int>& cache, const char* key, int fallback);

// Caches value at once, then rewrites key in the file under the settings lock.
void writeSetting (std::atomic<int>& cache, const char* key, bool value);

// A string key ("temaPropio") as stored in the file, fallback when absent; read afresh each time.
juce::String readStringSetting (const char* key, const juce::String& fallback = {});

// Rewrites a string key under the settings lock, re-reading the file first so that other
// writers' keys stay. False when the file could not be saved: the caller may tell the user.
bool writeStringSetting (const char* key, const juce::String& value);

// True when the language of the locale configured in the environment is Spanish,
// asked of the locale database without changing the process's locale.
bool localeIsSpanish();

// The default of "lang": 0 (Spanish) for a Spanish locale, else 1 (English).
int defaultLang();
} // namespace ui
