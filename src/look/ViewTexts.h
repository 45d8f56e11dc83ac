// The words the meter strip, the curve display, the graphs and the status banner paint,
// in both languages where they are translated.
#pragma once

#include "look/EditorTexts.h"

namespace words
{
// Meter strip.
constexpr const char* kMeterIn = "IN";
constexpr const char* kMeterGr = "GR";
constexpr const char* kMeterOutTp = "OUT TP";
constexpr const char* kLeft = "L";
constexpr const char* kRight = "R";
constexpr const char* kScale = "SCALE";
constexpr const char* kLufs = "LUFS";
constexpr const char* kLufsButtons[3] = { "M", "S", "I" };
constexpr Pair kLufsNames[3] = { { "MOMENTARY", "MOMENT\xc3\x81NEA" },
                                 { "SHORT TERM", "CORTO PLAZO" },
                                 { "INTEGRATED", "INTEGRADA" } };
constexpr const char* kMinusInf = "-inf";
constexpr const char* kDb = " dB";

// Curve display.
constexpr Pair kGainReduction { "GAIN REDUCTION  ", "REDUCCI\xc3\x93N DE GANANCIA  " };
constexpr const char* kBeforeAfter = "BEFORE / AFTER  ";
constexpr const char* kLiftMark = "\xe2\x96\xb2 ";
constexpr const char* kTameMark = "\xe2\x96\xbc ";
constexpr const char* kLiftRow = "\xe2\x96\xb2 LIFT";
constexpr const char* kTameRow = "\xe2\x96\xbc TAME";
constexpr Pair kCeilingTitle { "LIMITER CEILING NOT GUARANTEED", "EL TECHO DEL LIMITER NO EST\xc3\x81 GARANTIZADO" };
constexpr Pair kCeilingSubtitle { "Something plays after it or in parallel. Put it last, in SERIES.",
                                  "Algo suena despu\xc3\xa9s de \xc3\xa9l o en paralelo. Ponlo el \xc3\xbaltimo, en SERIES." };
constexpr Pair kSafetyOffTitle { "SAFETY LIMITER OFF", "LIMITADOR DE SEGURIDAD APAGADO" };
constexpr Pair kSafetyOffSubtitle { "The output can go over 0 dB. Watch your monitoring level.",
                                    "La salida puede pasar de 0 dB. Cuida el volumen de escucha." };
constexpr Pair kSafetyActive { "SAFETY LIMITER ACTIVE", "LIMITADOR DE SEGURIDAD ACTUANDO" };

// Graphs.
constexpr const char* kLevelerHandleNames[5] = { "LIFT FROM", "COMPRESS", "FLOOR", "LIFT", "TAME" };
constexpr const char* kMs = " ms";
constexpr const char* kSeconds = " s";
constexpr const char* kPlus = " + ";
constexpr const char* kRatioMark = ":1";

// Status banner of the bottom row.
constexpr Pair kBannerCeiling { "LIMITER CEILING NOT GUARANTEED", "TECHO DEL LIMITER SIN GARANT\xc3\x8d" "A" };
constexpr Pair kBannerDelta { "LISTENING TO \xce\x94 DELTA: ONLY WHAT DORNEO TAKES AWAY",
                              "ESCUCHANDO \xce\x94 DELTA: SOLO LO QUE QUITA DORNEO" };
constexpr Pair kBannerMatch { "MATCH: LEVEL-MATCHED FOR LISTENING", "MATCH: NIVEL IGUALADO PARA O\xc3\x8dR" };
// Around the module letter.
constexpr Pair kBannerModule[2] { { "LISTENING TO \xce\x94 ", "ESCUCHANDO \xce\x94 " }, { ": MODULE ONLY", ": SOLO EL M\xc3\x93" "DULO" } };
constexpr Pair kBannerLift[2] { { "LISTENING TO \xce\x94\xe2\x96\xb2 ", "ESCUCHANDO \xce\x94\xe2\x96\xb2 " },
                                { ": ONLY WHAT IT LIFTS", ": SOLO LO QUE SUBE" } };
constexpr Pair kBannerTame[2] { { "LISTENING TO \xce\x94\xe2\x96\xbc ", "ESCUCHANDO \xce\x94\xe2\x96\xbc " },
                                { ": ONLY WHAT IT TAMES", ": SOLO LO QUE BAJA" } };
} // namespace words
