// Process-wide drawing colours, read by every view, and the theme in force. They start
// at the factory set; a theme change increments themeGen so that every open view of the
// process re-applies them.
#pragma once

#include "look/FamTema.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>

namespace ui
{
extern juce::Colour bg, panel, panel2, grid, text, textDim, hi, ember, steel, iron, red;

// Incremented (once) by every change of the colours above, except a theme editor's preview.
extern std::atomic<int> themeGen;

// The theme in force: empty for the factory colours, "familia:" + key for a family theme,
// else the file name of a theme file in fam::tema::carpeta().
juce::String& customFile();

// The factory colours (all but red, which no theme changes). Leaves customFile(), the
// settings and themeGen alone.
void applyFactory();

// The colours from a palette. Leaves themeGen alone.
void applyPalette (const fam::tema::Paleta&);

// Makes a theme file the theme in force and remembers it. False when the file does not
// load (nothing changes) or when the choice could not be saved in the settings file (the
// colours apply for this session all the same).
bool setCustomTheme (const juce::File&);

// A remembered family theme is this prefix and the theme's key.
inline constexpr const char* kFamilyPrefix = "familia:";
// The name under which a family theme is remembered.
juce::String familyThemeName (const fam::tema::TemaFamilia&);

// Make the factory colours, or a family theme, the theme in force: remembered, applied,
// themeGen incremented once.
void setFactoryTheme();
void setFamilyTheme (const fam::tema::TemaFamilia&);

// Restores the remembered theme, or the factory colours when it is gone or not a plain
// name; increments themeGen once.
void loadSavedTheme();

// True when a stored theme name can name a file of the theme folder: a plain ".krtema"
// file name, no folder part.
bool isThemeFileName (const juce::String&);

// The remembered theme ("temaPropio"), read afresh from the settings file each time.
juce::String savedTheme();

// Remembers a theme under "temaPropio" at once; false when the settings file could not be saved.
bool saveTheme (const juce::String&);
} // namespace ui
