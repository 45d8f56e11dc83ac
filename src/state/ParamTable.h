// The one table of every parameter: identifiers, names, kinds, ranges, defaults
// and value-text formatters. The host layout, the settings mapping, the state code
// and the tests all read it; no second list exists. No JUCE here.
#pragma once

#include <array>
#include <cstddef>

namespace pid
{

// The 64 per-module slots, in host order.
enum Slot : int
{
    // kSlots is indexed by these values and lists its entries in the same order. Inserting a slot
    // here means inserting its Spec at the same position in kSlots, or every later slot reads the
    // wrong entry.
    Mode, Mix, ScHp, AutoMk, Link, Chan, ExtSc,
    DigTh, DigRatio, DigAtt, DigRel, DigKnee, DigMk,
    OptoPr, OptoGain, OptoLimit, OptoDual, OptoTh2, OptoR2,
    MuIn, MuTh, MuTc, MuOut,
    FetIn, FetOut, FetAtt, FetRel, FetRatio,
    VcaTh, VcaRatio, VcaAtt, VcaRel, VcaFree, VcaAuto, VcaMk,
    PwmTh, PwmRatio, PwmAtt, PwmRel, PwmMk,
    LimGain, LimCeil, LimRel, LimLook, LimLink,
    // Colour slots 45..49, one for each coloured mode from Opto to PWM, in mode order.
    OptoColor, MuColor, FetColor, VcaColor, PwmColor,
    // LevLiftFrom is slot 50. Params.cpp splits the module and leveler groups at this value, so
    // leveler slots must stay after it.
    LevLiftFrom, LevLift, LevTame, LevResp, LevCompress, LevFloor, LevOut, LevDelta,
    LevAtt, LevRel, LevDetail, LevTails, LevUnmask,
    // ModDelta, at 63, falls inside the leveler group's range of 50..63.
    ModDelta,
    // NumSlots is 64, the count rather than a slot. It sizes kSlots, slotName and
    // SlotValues::values.
    NumSlots
};

// Slots 0..49 sit in the module groups, 50..63 in the leveler groups.
constexpr int kFirstLevelerSlot = LevLiftFrom;

// The order the editor's mode chooser and REAPER's mode button go through the modes:
// the leveler before the limiter, which ends a chain.
constexpr int kModeOrder[8] = { 0, 1, 2, 3, 4, 5, 7, 6 };

// Kind selects the parameter class that makeParameter creates: float, choice or bool.
enum class Kind { Float, Choice, Bool };
// Linear ignores skewValue. Factor uses skewValue as the range's skew exponent. Centre uses it as
// the value placed at the middle of the knob.
enum class Skew { Linear, Factor, Centre };
// Picks a value-to-text function in Params.cpp. None gives no function, so the host's default text
// applies.
enum class Text { None, Db, Ms, Ratio, Pct, Plain, Hp, Blend, Opto2ndThreshold };

// One parameter's description. Both modules share one Spec; module B's id gets a prefix and may
// use defaultB.
struct Spec
{
    const char* id;       // slot name (module A's identifier)
    const char* name;     // display name without the "A " / "B " prefix
    Kind kind;
    // For choices the range is 0..N-1 with step 1; for toggles it is 0..1 with step 1.
    float minimum, maximum, step;
    Skew skew;
    float skewValue;      // the factor, or the centre value
    // Float and toggle entries repeat one default. Only choice entries may differ, as the mode
    // does (A defaults to Digital 0, B to Limiter 6).
    float defaultA, defaultB;
    Text text;
    // Null, with numChoices 0, for float and toggle entries.
    const char* const* choices;
    int numChoices;
};

namespace choices
{
// Index order is the mode number the settings mapping switches on: 0 Digital through 7 Leveler.
constexpr const char* mode[] = { "Digital", "Opto", "Vari-Mu", "FET", "VCA", "PWM", "Limiter", "Leveler" };
constexpr const char* channels[] = { "Stereo", "Mid", "Side" };
constexpr const char* optoMode[] = { "COMP", "LIMIT" };
constexpr const char* muTimeConstant[] = { "1", "2", "3", "4", "5", "6" };
// Five entries, so fet_ratio runs 0..4.
constexpr const char* fetRatio[] = { "4", "8", "12", "20", "ALL" };
constexpr const char* vcaRatio[] = { "2", "4", "10" };
// Default index 1, Natural, which the mapping also substitutes for any unknown value.
constexpr const char* levelerResponse[] = { "Smooth", "Natural", "Fast" };
constexpr const char* levelerDelta[] = { "Off", "Lift", "Tame" };
constexpr const char* offOn[] = { "Off", "On" };
constexpr const char* routing[] = { "Single", "Series", "Parallel" };
// Three entries, 0..2. The mapping turns 1 into 16 bits and 2 into 24.
constexpr const char* dither[] = { "Off", "16 bit", "24 bit" };
} // namespace choices

namespace detail
{
// Float entry with the same default for both modules and no choice list.
constexpr Spec f (const char* id, const char* name, float lo, float hi, float step, Skew skew, float skewValue, float def, Text text)
{
    return { id, name, Kind::Float, lo, hi, step, skew, skewValue, def, def, text, nullptr, 0 };
}
constexpr Spec lin (const char* id, const char* name, float lo, float hi, float step, float def, Text text)
{
    // Linear ignores the skew value; 1.0 only fills the field.
    return f (id, name, lo, hi, step, Skew::Linear, 1.0f, def, text);
}
// Example: dig_att runs 0.05..100 with centre 5, which puts 5 ms at the knob's middle.
constexpr Spec ctr (const char* id, const char* name, float lo, float hi, float step, float centre, float def, Text text)
{
    return f (id, name, lo, hi, step, Skew::Centre, centre, def, text);
}
template <std::size_t N>
constexpr Spec choice (const char* id, const char* name, const char* const (&list)[N], float defA, float defB)
{
    // The range comes from the list length: a six-entry list gives 0..5 with step 1, so every
    // value is a whole index.
    return { id, name, Kind::Choice, 0, float (N - 1), 1, Skew::Linear, 1.0f, defA, defB, Text::None, list, static_cast<int> (N) };
}
template <std::size_t N>
constexpr Spec choice (const char* id, const char* name, const char* const (&list)[N], float def)
{
    // Same default for both modules.
    return choice (id, name, list, def, def);
}
constexpr Spec toggle (const char* id, const char* name, bool def)
{
    // Toggles store 1 for on and 0 for off in both defaults.
    return { id, name, Kind::Bool, 0, 1, 1, Skew::Linear, 1.0f, def ? 1.0f : 0.0f, def ? 1.0f : 0.0f, Text::None, nullptr, 0 };
}
} // namespace detail

// Indexed by Slot and sized by NumSlots, so entries must follow the enum's order. Mode defaults to
// Digital for module A and Limiter for module B.
constexpr Spec kSlots[NumSlots] = {
    detail::choice ("mode", "Mode", choices::mode, 0, 6),
    detail::lin ("mix", "Mix", 0, 100, 0.1f, 100, Text::Pct),
    detail::f ("sc_hp", "Sidechain HP", 20, 500, 1, Skew::Factor, 0.4f, 20, Text::Hp),
    detail::toggle ("auto_mk", "Auto Makeup", false),
    detail::lin ("link", "Stereo Link", 0, 100, 1, 100, Text::Pct),
    detail::choice ("chan", "Channels", choices::channels, 0),
    detail::toggle ("ext_sc", "External Sidechain", false),
    detail::lin ("dig_th", "Digital Threshold", -60, 0, 0.1f, 0, Text::Db),
    detail::ctr ("dig_ratio", "Digital Ratio", 1, 20, 0.1f, 4, 3, Text::Ratio),
    detail::ctr ("dig_att", "Digital Attack", 0.05f, 100, 0.01f, 5, 5, Text::Ms),
    detail::ctr ("dig_rel", "Digital Release", 10, 2000, 1, 150, 150, Text::Ms),
    detail::lin ("dig_knee", "Digital Knee", 0, 24, 0.1f, 6, Text::Db),
    detail::lin ("dig_mk", "Digital Makeup", 0, 24, 0.1f, 0, Text::Db),
    detail::lin ("opto_pr", "Opto Peak Reduction", 0, 100, 0.1f, 0, Text::Plain),
    detail::lin ("opto_gain", "Opto Gain", -12, 24, 0.1f, 0, Text::Db),
    detail::choice ("opto_limit", "Opto Mode", choices::optoMode, 0),
    detail::toggle ("opto_dual", "Opto Dual Slope", false),
    detail::lin ("opto_th2", "Opto 2nd Threshold", 0, 30, 0.1f, 0, Text::Opto2ndThreshold),
    detail::ctr ("opto_r2", "Opto 2nd Ratio", 3, 30, 0.1f, 10, 3, Text::Ratio),
    detail::lin ("mu_in", "Vari-Mu Input", -12, 24, 0.1f, 0, Text::Db),
    detail::lin ("mu_th", "Vari-Mu Threshold", -40, 0, 0.1f, 0, Text::Db),
    detail::choice ("mu_tc", "Vari-Mu Time Constant", choices::muTimeConstant, 1),
    detail::lin ("mu_out", "Vari-Mu Output", -24, 12, 0.1f, 0, Text::Db),
    detail::lin ("fet_in", "FET Input", -12, 36, 0.1f, 6, Text::Db),
    detail::lin ("fet_out", "FET Output", -36, 12, 0.1f, 0, Text::Db),
    detail::lin ("fet_att", "FET Attack", 0.02f, 0.8f, 0.01f, 0.2f, Text::Ms),
    detail::ctr ("fet_rel", "FET Release", 50, 1100, 1, 250, 200, Text::Ms),
    detail::choice ("fet_ratio", "FET Ratio", choices::fetRatio, 0),
    detail::lin ("vca_th", "VCA Threshold", -40, 0, 0.1f, 0, Text::Db),
    detail::choice ("vca_ratio", "VCA Ratio", choices::vcaRatio, 1),
    detail::ctr ("vca_att", "VCA Attack", 0.1f, 30, 0.01f, 3, 3, Text::Ms),
    detail::ctr ("vca_rel", "VCA Release", 100, 1200, 1, 400, 300, Text::Ms),
    detail::toggle ("vca_free", "VCA Free Times", false),
    detail::toggle ("vca_auto", "VCA Auto Release", true),
    detail::lin ("vca_mk", "VCA Makeup", 0, 24, 0.1f, 0, Text::Db),
    detail::lin ("pwm_th", "PWM Threshold", -60, 0, 0.1f, 0, Text::Db),
    detail::ctr ("pwm_ratio", "PWM Ratio", 1, 20, 0.1f, 4, 3, Text::Ratio),
    detail::ctr ("pwm_att", "PWM Attack", 0.02f, 30, 0.01f, 1, 1, Text::Ms),
    detail::ctr ("pwm_rel", "PWM Release", 10, 2000, 1, 150, 150, Text::Ms),
    detail::lin ("pwm_mk", "PWM Makeup", 0, 24, 0.1f, 0, Text::Db),
    detail::lin ("lim_gain", "Limiter Gain", 0, 24, 0.1f, 0, Text::Db),
    detail::lin ("lim_ceil", "Limiter Ceiling", -12, 0, 0.1f, 0, Text::Db),
    detail::ctr ("lim_rel", "Limiter Release", 1, 1000, 0.1f, 50, 20, Text::Ms),
    detail::lin ("lim_look", "Limiter Lookahead", 0.5f, 8, 0.1f, 5, Text::Ms),
    detail::lin ("lim_link", "Limiter Stereo Link", 0, 100, 1, 100, Text::Pct),
    detail::lin ("opto_color", "Opto Color", 0, 100, 0.1f, 0, Text::Pct),
    detail::lin ("mu_color", "Vari-Mu Color", 0, 100, 0.1f, 0, Text::Pct),
    detail::lin ("fet_color", "FET Color", 0, 100, 0.1f, 0, Text::Pct),
    detail::lin ("vca_color", "VCA Color", 0, 100, 0.1f, 0, Text::Pct),
    detail::lin ("pwm_color", "PWM Color", 0, 100, 0.1f, 0, Text::Pct),
    detail::lin ("lev_lift_from", "Leveler Lift From", -60, 0, 0.1f, -30, Text::Db),
    detail::lin ("lev_lift", "Leveler Lift", 0, 30, 0.1f, 0, Text::Db),
    detail::lin ("lev_tame", "Leveler Tame", 0, 100, 0.1f, 0, Text::Pct),
    detail::choice ("lev_resp", "Leveler Response", choices::levelerResponse, 1),
    detail::lin ("lev_compress", "Leveler Compress", -40, 0, 0.1f, -12, Text::Db),
    detail::lin ("lev_floor", "Leveler Floor", -80, -30, 0.1f, -60, Text::Db),
    detail::lin ("lev_out", "Leveler Output", -12, 12, 0.1f, 0, Text::Db),
    detail::choice ("lev_delta", "Leveler Delta", choices::levelerDelta, 0),
    detail::ctr ("lev_att", "Leveler Attack", 0.5f, 200, 0.01f, 15, 15, Text::Ms),
    detail::ctr ("lev_rel", "Leveler Release", 50, 5000, 1, 700, 700, Text::Ms),
    detail::lin ("lev_detail", "Leveler Detail", 0, 100, 0.1f, 0, Text::Pct),
    detail::lin ("lev_tails", "Leveler Tails", 0, 100, 0.1f, 0, Text::Pct),
    detail::lin ("lev_unmask", "Leveler Unmask", 0, 100, 0.1f, 0, Text::Pct),
    detail::choice ("mod_delta", "Module Delta", choices::offOn, 0),
};

// The six global parameters, in host order.
enum Global : int { Bypass, Routing, Blend, Dither, Guard, Delta, NumGlobals };

// Indexed by Global, in that enum's order. Guard defaults on, blend defaults to 50, and the others
// default off or to their first choice.
constexpr Spec kGlobals[NumGlobals] = {
    detail::toggle ("bypass", "Bypass", false),
    detail::choice ("routing", "Routing", choices::routing, 0),
    detail::lin ("blend", "Parallel Blend", 0, 100, 1, 50, Text::Blend),
    detail::choice ("dither", "Dither", choices::dither, 0),
    detail::toggle ("guard", "Safety Limiter", true),
    detail::toggle ("delta", "Delta", false),
};

// Two modules, A (0) and B (1).
constexpr int kNumModules = 2;
// 6 globals + 2 × 64 slots = 134 parameters.
constexpr int kNumParameters = NumGlobals + kNumModules * NumSlots;

// Module B ids become e.g. "b_mix"; module A's ids carry no prefix.
constexpr const char* kModulePrefix = "b_";

namespace detail
{
// Built at compile time from kSlots, so slotName[s] is always kSlots[s].id.
constexpr std::array<const char*, NumSlots> slotNames()
{
    std::array<const char*, NumSlots> names {};
    for (int i = 0; i < NumSlots; ++i)
        names[static_cast<std::size_t> (i)] = kSlots[i].id;
    return names;
}
} // namespace detail

// The slot names, indexed by Slot.
constexpr std::array<const char*, NumSlots> slotName = detail::slotNames();

inline float defaultValue (int module, Slot s)
{
    // Module 0 gets defaultA; any other module number gets defaultB.
    return module == 0 ? kSlots[s].defaultA : kSlots[s].defaultB;
}

} // namespace pid
