// The words the editor paints and puts on its buttons and captions, in both
// languages where they are translated. Help texts live with the tooltips.
#pragma once

#include <juce_core/juce_core.h>

namespace words
{
// One text per language, Spanish first as in ui::Tip; the views pick with ui::langEn().
struct Pair
{
    const char* es;
    const char* en;
    const char* get (bool english) const { return english ? en : es; }
    juce::String text (bool english) const { return juce::String::fromUTF8 (get (english)); }
};

constexpr const char* kProduct = "DORNEO";
constexpr const char* kBypass = "BYPASS";
constexpr const char* kDelta = "\xce\x94 DELTA";
constexpr const char* kSafety = "SAFETY";
constexpr const char* kSafetyOff = "SAFETY OFF";
constexpr const char* kUndo = "UNDO";
constexpr const char* kRedo = "REDO";
constexpr const char* kA = "A";
constexpr const char* kB = "B";
constexpr const char* kCopyAtoB = "A > B";
constexpr const char* kCopyBtoA = "B > A";
constexpr const char* kTips = "?";
constexpr const char* kLangEn = "EN";
constexpr const char* kLangEs = "ES";
constexpr const char* kDither = "DITHER";
// The dither's noise shapes on their chooser, by dn::DitherShape; kShapeMark follows.
constexpr Pair kDitherShapes[3] { { "PLANO", "FLAT" }, { "SUAVE", "GENTLE" }, { "FUERTE", "STRONG" } };
constexpr const char* kShapeMark = " \xe2\x96\xbe";
constexpr const char* kMatch = "MATCH";
constexpr const char* kInit = "Init";
constexpr const char* kMenuMark = "  \xe2\x96\xbe";
constexpr const char* kAdv = "ADV";
constexpr const char* kLevDeltaOff = "\xce\x94";
constexpr const char* kLevDeltaLift = "\xce\x94\xe2\x96\xb2";
constexpr const char* kLevDeltaTame = "\xce\x94\xe2\x96\xbc";

// Section captions above the two module rows.
constexpr Pair kModulePrefix { "M\xc3\x93" "DULO ", "MODULE " };
constexpr const char* kCaptionDot = "  \xc2\xb7  ";
constexpr Pair kOffInSingle { "APAGADO (ENRUTADO SINGLE)", "OFF (ROUTING SINGLE)" };
constexpr const char* kCommonCaption = "DETECTOR, CHANNELS, COLOR, MIX";
constexpr const char* kCommonCaptionLeveler = "DETECTOR, CHANNELS, FLOOR, MIX";

// Mode titles by mode index.
constexpr Pair kModeTitles[8] = {
    { "DIGITAL  \xc2\xb7  LIMPIO", "DIGITAL  \xc2\xb7  CLEAN" },
    { "OPTO", "OPTO" },
    { "VARI-MU", "VARI-MU" },
    { "FET", "FET" },
    { "VCA", "VCA" },
    { "PWM", "PWM" },
    { "LIMITER  \xc2\xb7  BRICKWALL TRUE PEAK", "LIMITER  \xc2\xb7  BRICKWALL TRUE PEAK" },
    { "LEVELER  \xc2\xb7  UPWARD + DOWNWARD", "LEVELER  \xc2\xb7  UPWARD + DOWNWARD" },
};

// Control captions of the module rows.
constexpr const char* kThreshold = "THRESHOLD";
constexpr const char* kRatio = "RATIO";
constexpr const char* kAttack = "ATTACK";
constexpr const char* kRelease = "RELEASE";
constexpr const char* kKnee = "KNEE";
constexpr const char* kMakeup = "MAKEUP";
constexpr const char* kReduction = "REDUCTION";
constexpr const char* kGain = "GAIN";
constexpr const char* kMode = "MODE";
constexpr const char* kDual = "DUAL";
constexpr const char* k2ndThresh = "2ND THRESH";
constexpr const char* k2ndRatio = "2ND RATIO";
constexpr const char* kInput = "INPUT";
constexpr const char* kTimeConst = "TIME CONST";
constexpr const char* kOutput = "OUTPUT";
constexpr const char* kFree = "FREE";
constexpr const char* kAuto = "AUTO";
constexpr const char* kCeiling = "CEILING";
constexpr const char* kLookahead = "LOOKAHEAD";
constexpr const char* kLink = "LINK";
constexpr const char* kLiftFrom = "LIFT FROM";
constexpr const char* kLift = "LIFT";
constexpr const char* kCompress = "COMPRESS";
constexpr const char* kTame = "TAME";
constexpr const char* kResponse = "RESPONSE";
constexpr const char* kDetail = "DETAIL";
constexpr const char* kTails = "TAILS";
constexpr const char* kUnmask = "UNMASK";
constexpr const char* kScHp = "SC HP";
constexpr const char* kColor = "COLOR";
constexpr const char* kFloor = "FLOOR";
constexpr const char* kMix = "MIX";
constexpr const char* kChannels = "CHANNELS";
constexpr const char* kExtSc = "EXT SC";
constexpr const char* kAutoMakeup = "AUTO MAKEUP";

// Caption of the colour knob by the edited module's mode.
constexpr const char* kColourNames[8] = { "COLOR", "WARM TUBE", "RICH TUBE", "TRANSISTOR", "SOFT CLIP", "GENTLE", "COLOR", "COLOR" };
} // namespace words
