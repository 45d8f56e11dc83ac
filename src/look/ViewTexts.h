// The words the meter strip, the curve display, the graphs and the status banner paint,
// in both languages where they are translated.
#pragma once

#include "look/EditorTexts.h"

namespace words
{
// Meter strip.
constexpr const char* kMeterIn = "IN";
// The strip's labels are single strings, painted the same in either language; kLufsNames below is
// the only Pair among them.
constexpr const char* kMeterGr = "GR";
constexpr const char* kMeterOutTp = "OUT TP";
constexpr const char* kLeft = "L";
constexpr const char* kRight = "R";
constexpr const char* kScale = "SCALE";
constexpr const char* kLufs = "LUFS";
constexpr const char* kLufsButtons[3] = { "M", "S", "I" };
// Each Pair holds the Spanish text first and the English second; kLufsNames[i] names the reading
// behind kLufsButtons[i], so index 0, "M", goes with MOMENTARY.
constexpr Pair kLufsNames[3] = { { "MOMENT\xc3\x81NEA", "MOMENTARY" },
                                 { "CORTO PLAZO", "SHORT TERM" },
                                 { "INTEGRADA", "INTEGRATED" } };
constexpr const char* kMinusInf = "-inf";
// Starts with a space so it can follow a number directly: "-3.0" then kDb paints "-3.0 dB".
constexpr const char* kDb = " dB";

// Curve display.
constexpr Pair kGainReduction { "REDUCCI\xc3\x93N DE GANANCIA  ", "GAIN REDUCTION  " };
// One string for both languages; it ends in two spaces, like both texts of kGainReduction, to keep
// apart what is painted after it.
constexpr const char* kBeforeAfter = "BEFORE / AFTER  ";
// The marks end in a space to go before a value; kLiftRow and kTameRow carry the same marks with
// the row's word.
constexpr const char* kLiftMark = "\xe2\x96\xb2 ";
constexpr const char* kTameMark = "\xe2\x96\xbc ";
constexpr const char* kLiftRow = "\xe2\x96\xb2 LIFT";
constexpr const char* kTameRow = "\xe2\x96\xbc TAME";
constexpr Pair kCeilingTitle { "EL TECHO DEL LIMITER NO EST\xc3\x81 GARANTIZADO", "LIMITER CEILING NOT GUARANTEED" };
constexpr Pair kCeilingSubtitle { "Algo suena despu\xc3\xa9s de \xc3\xa9l o en paralelo. Ponlo el \xc3\xbaltimo, en SERIES.",
                                  "Something plays after it or in parallel. Put it last, in SERIES." };
constexpr Pair kSafetyOffTitle { "LIMITADOR DE SEGURIDAD APAGADO", "SAFETY LIMITER OFF" };
constexpr Pair kSafetyOffSubtitle { "La salida puede pasar de 0 dB. Cuida el volumen de escucha.",
                                    "The output can go over 0 dB. Watch your monitoring level." };
constexpr Pair kSafetyActive { "LIMITADOR DE SEGURIDAD ACTUANDO", "SAFETY LIMITER ACTIVE" };

// Graphs.
constexpr const char* kLevelerHandleNames[5] = { "LIFT FROM", "COMPRESS", "FLOOR", "LIFT", "TAME" };
// Like kDb, the units start with a space to follow a number, e.g. "120" then kMs gives "120 ms".
constexpr const char* kMs = " ms";
constexpr const char* kSeconds = " s";
// Spaced on both sides, to join two values into one reading.
constexpr const char* kPlus = " + ";
// Follows a ratio's number: "4" then kRatioMark gives "4:1".
constexpr const char* kRatioMark = ":1";

// Status banner of the bottom row.
constexpr Pair kBannerCeiling { "TECHO DEL LIMITER SIN GARANT\xc3\x8d" "A", "LIMITER CEILING NOT GUARANTEED" };
constexpr Pair kBannerDelta { "ESCUCHANDO \xce\x94 DELTA: SOLO LO QUE QUITA DORNEO",
                              "LISTENING TO \xce\x94 DELTA: ONLY WHAT DORNEO TAKES AWAY" };
constexpr Pair kBannerMatch { "MATCH: NIVEL IGUALADO PARA O\xc3\x8dR", "MATCH: LEVEL-MATCHED FOR LISTENING" };
// Around the module letter.
constexpr Pair kBannerModule[2] { { "ESCUCHANDO \xce\x94 ", "LISTENING TO \xce\x94 " }, { ": SOLO EL M\xc3\x93" "DULO", ": MODULE ONLY" } };
// Split in two like kBannerModule: element 0 is painted before the module letter and element 1
// after it.
constexpr Pair kBannerLift[2] { { "ESCUCHANDO \xce\x94\xe2\x96\xb2 ", "LISTENING TO \xce\x94\xe2\x96\xb2 " },
                                { ": SOLO LO QUE SUBE", ": ONLY WHAT IT LIFTS" } };
constexpr Pair kBannerTame[2] { { "ESCUCHANDO \xce\x94\xe2\x96\xbc ", "LISTENING TO \xce\x94\xe2\x96\xbc " },
                                { ": SOLO LO QUE BAJA", ": ONLY WHAT IT TAMES" } };
} // namespace words
