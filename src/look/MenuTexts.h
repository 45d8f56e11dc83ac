// The words of the preset menu and its save dialog, the theme menu, the theme editor and
// the about box, in both languages.
#pragma once

#include "look/EditorTexts.h"

namespace words
{
// Preset menu.
constexpr Pair kPresetInit { "Init (valores por defecto)", "Init (default settings)" };
constexpr Pair kMyPresets { "Mis presets", "My presets" };
constexpr Pair kNoPresets { "(todav\xc3\xad" "a no hay ninguno)", "(none yet)" };
constexpr Pair kSavePresetItem { "Guardar preset...", "Save preset..." };
constexpr Pair kOpenPresetFolder { "Abrir la carpeta de presets", "Open the presets folder" };
// The last item of a preset menu cut short; the count follows.
constexpr Pair kMorePresets { "M\xc3\xa1s en la carpeta de presets: ", "More in the presets folder: " };

// The dither's noise-shape menu; at a rate without shaping, the number of hertz goes
// between the two parts of kShapeFlatHere.
constexpr Pair kShapeMenuTitle { "Forma del ruido del dither", "Dither noise shape" };
constexpr Pair kShapeItems[3] { { "Plano: TPDF normal", "Flat: plain TPDF" },
                                { "Suave: algo m\xc3\xa1s bajo al o\xc3\xad" "do", "Gentle: a little quieter to the ear" },
                                { "Fuerte: lo m\xc3\xa1s bajo al o\xc3\xad" "do, para 16 bits", "Strong: quietest to the ear, for 16 bits" } };
constexpr Pair kShapeFlatHere[2] { { "A ", "At " },
                                   { " Hz el ruido queda plano (la forma es para 44.1 y 48 kHz)",
                                     " Hz the noise stays flat (shaping is for 44.1 and 48 kHz)" } };

// Save dialog.
constexpr Pair kSavePresetTitle { "Guardar preset", "Save preset" };
constexpr const char* kPresetPattern = "*.dnpreset";
constexpr Pair kReplaceTitle { "Reemplazar preset", "Replace preset" };
// The file name follows, then kReplaceQuestion.
constexpr Pair kReplaceText { "Ya existe un preset llamado ", "A preset file named " };
constexpr Pair kReplaceQuestion { ". \xc2\xbfReemplazarlo?", " already exists. Replace it?" };
constexpr Pair kReplace { "Reemplazar", "Replace" };
constexpr Pair kCancel { "Cancelar", "Cancel" };

// Theme menu.
constexpr Pair kFactoryTheme { "De serie", "Factory" };
constexpr Pair kFamilyThemes { "Temas de la familia", "Family themes" };
constexpr Pair kMyThemes { "Mis temas", "My themes" };
constexpr Pair kNewTheme { "Crear tema con estos colores...", "New theme from these colours..." };
constexpr Pair kOpenThemeFolder { "Abrir la carpeta de temas", "Open the themes folder" };

// Theme editor.
constexpr Pair kCustomTheme { "TEMA PROPIO", "CUSTOM THEME" };
constexpr Pair kThemeName { "NOMBRE", "NAME" };
constexpr Pair kSavedIn { "Se guarda en Documentos/Vendrastolio/Temas", "Saved in Documents/Vendrastolio/Temas" };
constexpr Pair kMyTheme { "Mi tema", "My theme" };
constexpr Pair kSaveTheme { "GUARDAR", "SAVE" };
constexpr Pair kCancelTheme { "CANCELAR", "CANCEL" };
constexpr Pair kThemeFolder { "CARPETA", "FOLDER" };
constexpr Pair kThemeFailTitle { "Tema", "Theme" };
constexpr Pair kThemeFailText { "No se pudo guardar el tema.", "The theme could not be saved." };
constexpr const char* kOk = "OK";
// The theme window's title outside a plug-in editor.
constexpr const char* kVendor = "Vendrastolio";

// About box.
constexpr const char* kAboutTitle = "Dorneo";
constexpr const char* kAboutName = "Dorneo ";
constexpr const char* kAboutMaker = "  \xc2\xb7  Vendrastolio";
constexpr Pair kAboutWhat { "Compresor de dos m\xc3\xb3" "dulos con siete caracteres y limitador true peak.",
                            "Two-module compressor with seven characters and a true peak limiter." };
constexpr Pair kAboutPresets { "Presets de usuario en:", "User presets in:" };
constexpr Pair kAboutThemes { "Temas", "Themes" };
constexpr Pair kAboutClose { "Cerrar", "Close" };
} // namespace words
