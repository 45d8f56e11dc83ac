// The words of the preset menu and its save dialog, the theme menu, the theme editor and
// the about box, in both languages.
#pragma once

#include "look/EditorTexts.h"

namespace words
{
// Preset menu.
constexpr Pair kPresetInit { "Init (default settings)", "Init (valores por defecto)" };
constexpr Pair kMyPresets { "My presets", "Mis presets" };
constexpr Pair kNoPresets { "(none yet)", "(todav\xc3\xad" "a no hay ninguno)" };
constexpr Pair kSavePresetItem { "Save preset...", "Guardar preset..." };
constexpr Pair kOpenPresetFolder { "Open the presets folder", "Abrir la carpeta de presets" };
// The last item of a preset menu cut short; the count follows.
constexpr Pair kMorePresets { "More in the presets folder: ", "M\xc3\xa1s en la carpeta de presets: " };

// The dither's noise-shape menu; at a rate without shaping, the number of hertz goes
// between the two parts of kShapeFlatHere.
constexpr Pair kShapeMenuTitle { "Dither noise shape", "Forma del ruido del dither" };
constexpr Pair kShapeItems[3] { { "Flat: plain TPDF", "Plano: TPDF normal" },
                                { "Gentle: a little quieter to the ear", "Suave: algo m\xc3\xa1s bajo al o\xc3\xad" "do" },
                                { "Strong: quietest to the ear, for 16 bits", "Fuerte: lo m\xc3\xa1s bajo al o\xc3\xad" "do, para 16 bits" } };
constexpr Pair kShapeFlatHere[2] { { "At ", "A " },
                                   { " Hz the noise stays flat (shaping is for 44.1 and 48 kHz)",
                                     " Hz el ruido queda plano (la forma es para 44.1 y 48 kHz)" } };

// Save dialog.
constexpr Pair kSavePresetTitle { "Save preset", "Guardar preset" };
constexpr const char* kPresetPattern = "*.dnpreset";
constexpr Pair kReplaceTitle { "Replace preset", "Reemplazar preset" };
// The file name follows, then kReplaceQuestion.
constexpr Pair kReplaceText { "A preset file named ", "Ya existe un preset llamado " };
constexpr Pair kReplaceQuestion { " already exists. Replace it?", ". \xc2\xbfReemplazarlo?" };
constexpr Pair kReplace { "Replace", "Reemplazar" };
constexpr Pair kCancel { "Cancel", "Cancelar" };

// Theme menu.
constexpr Pair kFactoryTheme { "Factory", "De serie" };
constexpr Pair kFamilyThemes { "Family themes", "Temas de la familia" };
constexpr Pair kMyThemes { "My themes", "Mis temas" };
constexpr Pair kNewTheme { "New theme from these colours...", "Crear tema con estos colores..." };
constexpr Pair kOpenThemeFolder { "Open the themes folder", "Abrir la carpeta de temas" };

// Theme editor.
constexpr Pair kCustomTheme { "CUSTOM THEME", "TEMA PROPIO" };
constexpr Pair kThemeName { "NAME", "NOMBRE" };
constexpr Pair kSavedIn { "Saved in Documents/Vendrastolio/Temas", "Se guarda en Documentos/Vendrastolio/Temas" };
constexpr Pair kMyTheme { "My theme", "Mi tema" };
constexpr Pair kSaveTheme { "SAVE", "GUARDAR" };
constexpr Pair kCancelTheme { "CANCEL", "CANCELAR" };
constexpr Pair kThemeFolder { "FOLDER", "CARPETA" };
constexpr Pair kThemeFailTitle { "Theme", "Tema" };
constexpr Pair kThemeFailText { "The theme could not be saved.", "No se pudo guardar el tema." };
constexpr const char* kOk = "OK";
// The theme window's title outside a plug-in editor.
constexpr const char* kVendor = "Vendrastolio";

// About box.
constexpr const char* kAboutTitle = "Dorneo";
constexpr const char* kAboutName = "Dorneo ";
constexpr const char* kAboutMaker = "  \xc2\xb7  Vendrastolio";
constexpr Pair kAboutWhat { "Two-module compressor with seven characters and a true peak limiter.",
                            "Compresor de dos m\xc3\xb3" "dulos con siete caracteres y limitador true peak." };
constexpr Pair kAboutPresets { "User presets in:", "Presets de usuario en:" };
constexpr Pair kAboutThemes { "Themes", "Temas" };
constexpr Pair kAboutClose { "Close", "Cerrar" };
} // namespace words
