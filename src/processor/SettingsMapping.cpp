/*
 * Reads one module's raw parameter values through SlotValues, and the global ones through
 * GlobalValues, and builds the engine's settings records from them. chainSettingsFrom is the entry
 * point: it maps the global switches and calls slotSettingsFrom once per module. slotSettingsFrom
 * fills the compressor record through compSettingsFrom and the leveler record through
 * levelerSettingsFrom. Reads fall back to the table default when no value is attached. Choices
 * pass through clampedChoice, so out-of-range or non-finite values land inside the choice's range.
 * Nothing is written back.
 */
#include "processor/SettingsMapping.h"

#include <algorithm>
#include <cmath>

using pid::Slot;

namespace
{
// Choices truncate toward zero, then clamp to their range.
int clampedChoice (double v, int lo, int hi)
{
    // NaN or infinity falls to the lowest choice instead of reaching the cast; a NaN mode reads as
    // 0.
    if (! std::isfinite (v))
        return lo;
    // Example: 2.9 truncates to 2; -0.7 truncates to -0 and reads as 0 with lo 0; 7.3 with hi 5
    // clamps to 5.
    return static_cast<int> (std::clamp (std::trunc (v), static_cast<double> (lo), static_cast<double> (hi)));
}

// The colour parameter of each compressor mode (Digital has none).
constexpr Slot kColourSlot[] = { pid::NumSlots, pid::OptoColor, pid::MuColor, pid::FetColor, pid::VcaColor, pid::PwmColor };
} // namespace

int SlotValues::choice (Slot s, int lo, int hi) const
{
    return clampedChoice (get (s), lo, hi);
}

dn::Settings compSettingsFrom (const SlotValues& v)
{
    dn::Settings s;
    // Clamped to the mode count, so an out-of-range stored mode cannot select an index outside
    // 0..kNumModes-1.
    const int mode = v.choice (pid::Mode, 0, dn::kNumModes - 1);

    switch (static_cast<dn::Mode> (mode))
    {
        // Digital and PWM copy their knobs straight into the record; Opto, Vari-Mu, FET and VCA go
        // through a dn helper that builds the whole record.
        case dn::Mode::Digital:
            s.outputGain = v.get (pid::DigMk);
            s.threshold = v.get (pid::DigTh);
            s.ratio = v.get (pid::DigRatio);
            s.knee = v.get (pid::DigKnee);
            s.attack = v.get (pid::DigAtt);
            s.release = v.get (pid::DigRel);
            break;
        case dn::Mode::Opto:
            // OptoLimit is a two-entry choice, and only index 1 ("LIMIT") turns limiting on.
            s = dn::optoSettings (v.get (pid::OptoPr), v.choice (pid::OptoLimit, 0, 1) == 1, v.get (pid::OptoGain),
                                  v.on (pid::OptoDual), v.get (pid::OptoTh2), v.get (pid::OptoR2));
            break;
        case dn::Mode::VariMu:
            // Time-constant index 0..5 matches the six entries of the mu_tc choice.
            s = dn::variMuSettings (v.get (pid::MuIn), v.get (pid::MuTh), v.choice (pid::MuTc, 0, 5), v.get (pid::MuOut));
            break;
        case dn::Mode::Fet:
            // Ratio index 0..4 matches the five fet_ratio choices.
            s = dn::fetSettings (v.get (pid::FetIn), v.get (pid::FetOut), v.get (pid::FetAtt), v.get (pid::FetRel),
                                 v.choice (pid::FetRatio, 0, 4));
            break;
        case dn::Mode::Vca:
            // Ratio index 0..2 matches the three vca_ratio choices.
            s = dn::vcaSettings (v.get (pid::VcaTh), v.choice (pid::VcaRatio, 0, 2), v.get (pid::VcaAtt), v.get (pid::VcaRel),
                                 v.on (pid::VcaAuto), v.get (pid::VcaMk));
            break;
        case dn::Mode::Pwm:
            s.outputGain = v.get (pid::PwmMk);
            s.threshold = v.get (pid::PwmTh);
            s.ratio = v.get (pid::PwmRatio);
            s.knee = 2;
            s.attack = v.get (pid::PwmAtt);
            s.release = v.get (pid::PwmRel);
            break;
        case dn::Mode::Limiter:
            // Only feeds the curve display; the limiter runs from the slot's limiter fields.
            s.inputGain = v.get (pid::LimGain);
            s.threshold = v.get (pid::LimCeil);
            s.ratio = 1000;
            return s;
        case dn::Mode::Leveler:
            // Leveler returns a default record; its processing comes from levelerSettingsFrom.
            // Both early returns skip auto makeup, mix, link, sidechain and colour below.
            return s;
    }

    // Auto makeup: 60 % of the reduction of a -8 dBFS input is made up, input gain taken back out.
    if (v.on (pid::AutoMk))
        s.outputGain = s.outputGain - s.inputGain - 0.6 * dn::curveGr (s, s.inputGain - 8);

    // Percent knobs become 0..1 fractions: Mix 100 gives 1.0, and Link 50 gives 0.5.
    s.mix = v.get (pid::Mix) / 100;
    s.link = v.get (pid::Link) / 100;
    // Same > 0.5 test as on(), so a toggle stored as 1 is on.
    s.externalSidechain = v.get (pid::ExtSc) > 0.5;

    // Only the Opto..Pwm modes read a colour slot. Digital skips this block and keeps the record's
    // default colour fields.
    if (mode >= static_cast<int> (dn::Mode::Opto) && mode <= static_cast<int> (dn::Mode::Pwm))
    {
        const auto& colour = dn::kColour[mode];
        // Colour percent 0..100 becomes 0..1 before colourDrive. kColourSlot and dn::kColour are
        // both indexed by mode number.
        s.drive = dn::colourDrive (v.get (kColourSlot[mode]) / 100, colour.driveBase);
        s.asymmetry = colour.asymmetry;
        s.lowEmphasis = colour.lowEmphasis;
        s.driveTracking = colour.driveTracking;
    }
    return s;
}

dn::LevelerSettings levelerSettingsFrom (const SlotValues& v)
{
    dn::LevelerSettings l;
    l.liftFrom = v.get (pid::LevLiftFrom);
    l.compress = v.get (pid::LevCompress);
    l.lift = v.get (pid::LevLift);
    l.tame = v.get (pid::LevTame) / 100;
    l.floor = v.get (pid::LevFloor);
    l.output = v.get (pid::LevOut);
    l.mix = v.get (pid::Mix) / 100;
    l.link = v.get (pid::Link) / 100;
    l.attack = v.get (pid::LevAtt);
    l.release = v.get (pid::LevRel);
    l.detail = v.get (pid::LevDetail) / 100;
    l.tails = v.get (pid::LevTails) / 100;
    l.unmask = v.get (pid::LevUnmask) / 100;
    const double r = v.get (pid::LevResp);
    // A NaN or infinite response reads as 1 before the check below.
    const int response = std::isfinite (r) ? static_cast<int> (std::trunc (r)) : 1;
    // Only 0 and 2 are kept as given; 1 and any other value become Natural. For example, 2.7
    // truncates to 2 and stays, while 5 becomes Natural.
    l.response = (response == 0 || response == 2) ? response : static_cast<int> (dn::LevelerResponse::Natural);
    l.externalSidechain = v.on (pid::ExtSc);
    return l;
}

dn::SlotSettings slotSettingsFrom (const SlotValues& v)
{
    dn::SlotSettings s;
    s.mode = v.choice (pid::Mode, 0, dn::kNumModes - 1);
    s.comp = compSettingsFrom (v);
    // Limiter fields are filled whatever the mode; the limiter runs from these, not from comp.
    s.limiterGain = v.get (pid::LimGain);
    s.limiterCeiling = v.get (pid::LimCeil);
    s.limiterRelease = v.get (pid::LimRel);
    s.limiterLookahead = v.get (pid::LimLook);
    s.limiterLink = v.get (pid::LimLink) / 100;
    s.leveler = levelerSettingsFrom (v);
    // Index 0..2 for Off, Lift and Tame.
    s.levelerDelta = v.choice (pid::LevDelta, 0, 2);
    s.moduleDelta = v.get (pid::ModDelta) > 0.5;
    s.sidechainHighPass = v.get (pid::ScHp);
    // Index 0..2 for Stereo, Mid and Side.
    s.channels = v.choice (pid::Chan, 0, 2);
    return s;
}

dn::ChainSettings chainSettingsFrom (const GlobalValues& g, const SlotValues& a, const SlotValues& b)
{
    dn::ChainSettings c;
    // Index 0..2 for Single, Series and Parallel.
    c.routing = clampedChoice (g.get (pid::Routing), 0, 2);
    c.blend = g.get (pid::Blend) / 100;
    c.bypass = g.get (pid::Bypass) > 0.5;
    c.safetyLimiter = g.get (pid::Guard) > 0.5;
    c.delta = g.get (pid::Delta) > 0.5;
    const int dither = clampedChoice (g.get (pid::Dither), -1, 3);
    // Only indexes 1 and 2 give a word length. 0, and the -1 or 3 an out-of-range value clamps to,
    // give 0 bits. For example, 2.4 truncates to 2 and gives 24 bits.
    c.ditherBits = dither == 1 ? 16 : dither == 2 ? 24 : 0;
    // Slot 0 takes module A's values and slot 1 takes module B's.
    c.slots[0] = slotSettingsFrom (a);
    c.slots[1] = slotSettingsFrom (b);
    return c;
}
