// Parameter values -> settings records, through the same mapping the audio thread uses.
#include "processor/SettingsMapping.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
// One module's parameter values, starting at the defaults.
struct Module
{
    // Wires module m's block at its defaults: each slot's atomic is loaded from pid::defaultValue
    // for that module and slot, and view.values points at it, so the mapping functions read
    // whatever set() stores later.
    explicit Module (int m)
    {
        view.module = m;
        for (int s = 0; s < pid::NumSlots; ++s)
        {
            raw[static_cast<size_t> (s)].store (pid::defaultValue (m, static_cast<pid::Slot> (s)));
            view.values[s] = &raw[static_cast<size_t> (s)];
        }
    }
    // Stores one raw value and returns the module so calls chain; nothing is clamped here, which
    // lets tests feed out-of-range values to the mapping.
    Module& set (pid::Slot s, float v)
    {
        raw[static_cast<size_t> (s)].store (v);
        return *this;
    }
    // view holds pointers into raw, so a Module must stay where it was built; the atomics also
    // make the struct non-copyable.
    std::array<std::atomic<float>, pid::NumSlots> raw;
    SlotValues view;
};

// The global parameters at their A defaults, wired like Module: view.values[g] points at raw[g].
struct Globals
{
    Globals()
    {
        for (int g = 0; g < pid::NumGlobals; ++g)
        {
            raw[static_cast<size_t> (g)].store (pid::kGlobals[g].defaultA);
            view.values[g] = &raw[static_cast<size_t> (g)];
        }
    }
    std::array<std::atomic<float>, pid::NumGlobals> raw;
    GlobalValues view;
};
} // namespace

TEST (Mapping, DigitalTakesItsKnobs)
{
    Module m (0);
    // Module 0 starts in mode 0 (Digital), so the Dig* slots shape the record.
    m.set (pid::DigTh, -20).set (pid::DigRatio, 4).set (pid::DigKnee, 3).set (pid::DigAtt, 7).set (pid::DigRel, 300).set (pid::DigMk, 2);
    // Percentages come out as fractions (40 -> 0.4, 25 -> 0.25); OptoColor is set only to show it
    // has no effect outside Opto.
    m.set (pid::Mix, 40).set (pid::Link, 25).set (pid::ExtSc, 1).set (pid::OptoColor, 100);
    const auto s = compSettingsFrom (m.view);
    EXPECT_EQ (s.threshold, -20);
    EXPECT_EQ (s.ratio, 4);
    EXPECT_NEAR (s.knee, 3, 1e-6);
    EXPECT_NEAR (s.attack, 7, 1e-6);
    EXPECT_EQ (s.release, 300);
    EXPECT_EQ (s.outputGain, 2);
    EXPECT_EQ (s.inputGain, 0);
    EXPECT_NEAR (s.mix, 0.4, 1e-9);
    EXPECT_NEAR (s.link, 0.25, 1e-9);
    EXPECT_TRUE (s.externalSidechain);
    EXPECT_FALSE (s.feedback);
    EXPECT_EQ (s.rmsWindow, 0);
    EXPECT_EQ (s.drive, 0); // Digital never colours
}

// In Opto, a peak reduction of 40 gives a -20 dB threshold, while ratio, knee, times, RMS window
// and feedback detection come from the mode; the second slope stays zero while OptoDual is off.
TEST (Mapping, OptoLimitAndDualSlope)
{
    Module m (0);
    m.set (pid::Mode, 1).set (pid::OptoPr, 40);
    auto s = compSettingsFrom (m.view);
    EXPECT_EQ (s.threshold, -20);
    EXPECT_EQ (s.ratio, 3);
    EXPECT_EQ (s.knee, 12);
    EXPECT_EQ (s.attack, 10);
    EXPECT_EQ (s.release, 60);
    EXPECT_EQ (s.slowRelease, 2500);
    EXPECT_EQ (s.rmsWindow, 10);
    EXPECT_TRUE (s.feedback);
    EXPECT_EQ (s.ratio2, 0);
    EXPECT_EQ (s.threshold2, 0);

    // The limit switch raises the ratio from 3 to 10.
    m.set (pid::OptoLimit, 1);
    EXPECT_EQ (compSettingsFrom (m.view).ratio, 10);

    // With dual slope on, a 2nd-threshold knob of 10 and 2nd ratio of 8 give threshold2 -10 dB,
    // ratio2 8 and a fixed knee2 of 2 dB.
    m.set (pid::OptoLimit, 0).set (pid::OptoDual, 1).set (pid::OptoTh2, 10).set (pid::OptoR2, 8);
    s = compSettingsFrom (m.view);
    EXPECT_EQ (s.threshold2, -10);
    EXPECT_EQ (s.ratio2, 8);
    EXPECT_EQ (s.knee2, 2);
}

// FetRatio is a choice index: 4 is the last entry, which maps to ratio 40, a hard knee and a fixed
// -18 dB threshold; FetIn passes through as input gain.
TEST (Mapping, FetAllAndVcaAutoRelease)
{
    Module fet (0);
    fet.set (pid::Mode, 3).set (pid::FetRatio, 4).set (pid::FetIn, 12);
    auto s = compSettingsFrom (fet.view);
    EXPECT_EQ (s.ratio, 40);
    EXPECT_EQ (s.knee, 0);
    EXPECT_EQ (s.threshold, -18);
    EXPECT_EQ (s.inputGain, 12);

    Module vca (0);
    // With auto release on, VcaRel is ignored and the record carries 150 ms / 1500 ms; turning it
    // off uses the knob and zeroes slowRelease.
    vca.set (pid::Mode, 4).set (pid::VcaRel, 900);
    s = compSettingsFrom (vca.view); // auto release is on by default
    EXPECT_EQ (s.release, 150);
    EXPECT_EQ (s.slowRelease, 1500);
    vca.set (pid::VcaAuto, 0);
    s = compSettingsFrom (vca.view);
    EXPECT_EQ (s.release, 900);
    EXPECT_EQ (s.slowRelease, 0);
}

TEST (Mapping, ColourAmountPerMode)
{
    // Per mode: its colour slot, the full-colour drive before a 6 dB cut (base), and the
    // asymmetry, low emphasis and drive tracking the record carries whatever the colour knob says.
    struct Case { float mode; pid::Slot colour; double base, asymmetry, lowEmphasis, tracking; };
    const Case cases[] = {
        { 1, pid::OptoColor, 16, 0.25, 1.0, 0 },
        { 2, pid::MuColor, 14, 0.35, 1.1, 0 },
        { 3, pid::FetColor, 18, 0.05, 0.3, 0.3 },
        { 4, pid::VcaColor, 16, 0, 0, 0.25 },
        { 5, pid::PwmColor, 10, 0.1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        Module m (0);
        m.set (pid::Mode, c.mode);
        auto s = compSettingsFrom (m.view);
        EXPECT_EQ (s.drive, 0) << c.mode; // 0 % bypasses the colour stage
        EXPECT_EQ (s.asymmetry, c.asymmetry);
        EXPECT_EQ (s.lowEmphasis, c.lowEmphasis);
        EXPECT_EQ (s.driveTracking, c.tracking);
        m.set (c.colour, 100);
        // Full colour gives base lowered by 6 dB: for Opto, 16 × 10^(-6/20) ≈ 16 × 0.5012 ≈ 8.02,
        // the figure checked again below.
        EXPECT_NEAR (compSettingsFrom (m.view).drive, c.base * std::pow (10.0, -6.0 / 20), 1e-9) << c.mode;
    }
    Module opto (0);
    opto.set (pid::Mode, 1).set (pid::OptoColor, 100);
    EXPECT_NEAR (compSettingsFrom (opto.view).drive, 8.02, 0.005);
}

TEST (Mapping, AutoMakeup)
{
    Module m (0);
    m.set (pid::DigTh, -20).set (pid::DigRatio, 4).set (pid::DigKnee, 0).set (pid::DigMk, 1);
    EXPECT_EQ (compSettingsFrom (m.view).outputGain, 1);
    // Auto makeup adds 5.4 dB on top of the 1 dB manual makeup for this hard -20 dB, 4:1 curve.
    m.set (pid::AutoMk, 1);
    EXPECT_NEAR (compSettingsFrom (m.view).outputGain, 1 + 5.4, 1e-9);

    // The module's input gain is taken back out.
    Module fet (0);
    fet.set (pid::Mode, 3).set (pid::FetIn, 6).set (pid::FetRatio, 4).set (pid::AutoMk, 1);
    const auto s = compSettingsFrom (fet.view);
    // The expected output gain takes the 6 dB FetIn back out and then subtracts 0.6 times the
    // reference curve's gain reduction at -2 dB.
    dn::Settings reference = dn::fetSettings (6, 0, 0.2, 200, 4);
    EXPECT_NEAR (s.outputGain, -6 - 0.6 * dn::curveGr (reference, -2), 1e-9);
}

TEST (Mapping, LimiterAndLevelerRecords)
{
    Module m (1); // module B defaults to Limiter
    // In Limiter mode LimGain becomes input gain and LimCeil the threshold at ratio 1000; AutoMk,
    // Mix and Link get values the limiter record must ignore.
    m.set (pid::LimGain, 6).set (pid::LimCeil, -1).set (pid::AutoMk, 1).set (pid::Mix, 50).set (pid::Link, 0);
    auto s = compSettingsFrom (m.view);
    EXPECT_EQ (s.inputGain, 6);
    EXPECT_EQ (s.threshold, -1);
    EXPECT_EQ (s.ratio, 1000);
    EXPECT_EQ (s.outputGain, 0); // no auto makeup
    EXPECT_EQ (s.mix, 1);        // mix and link untouched
    EXPECT_EQ (s.link, 1);

    // Mode 7 (Leveler) leaves a compressor record of ratio 4 at a 0 dB threshold with full mix.
    m.set (pid::Mode, 7);
    s = compSettingsFrom (m.view);
    EXPECT_EQ (s.ratio, 4);
    EXPECT_EQ (s.threshold, 0);
    EXPECT_EQ (s.mix, 1);
}

TEST (Mapping, ChoicesTruncateAndClamp)
{
    struct Case { float raw; int mode; };
    // Mode values are truncated toward zero, then clamped to 0..7: 7.9 -> 7 and -0.5 -> 0 by
    // truncation, -3 -> 0 and 12 -> 7 by the clamp.
    const Case cases[] = { { 7.9f, 7 }, { 6.99f, 6 }, { -0.5f, 0 }, { -3, 0 }, { 12, 7 }, { 0.99f, 0 } };
    for (const auto& c : cases)
    {
        Module m (0);
        m.set (pid::Mode, c.raw);
        EXPECT_EQ (slotSettingsFrom (m.view).mode, c.mode) << c.raw;
    }
    Module m (0);
    // Other choices follow the same rule: Chan 5 clamps to 2, LevDelta -1 to 0, and FetRatio 2.7
    // truncates to index 2, ratio 12.
    m.set (pid::Chan, 5).set (pid::LevDelta, -1).set (pid::FetRatio, 2.7f).set (pid::Mode, 3);
    const auto slot = slotSettingsFrom (m.view);
    EXPECT_EQ (slot.channels, 2);
    EXPECT_EQ (slot.levelerDelta, 0);
    EXPECT_EQ (slot.comp.ratio, 12); // index 2
}

TEST (Mapping, DitherBitsAndGlobals)
{
    struct Case { float dither; int bits; };
    // Dither 1 and 2 (after truncation) select 16 and 24 bits; values outside 0..2, such as 3 or
    // -1, turn dither off instead of clamping.
    const Case cases[] = { { 0, 0 }, { 1, 16 }, { 1.6f, 16 }, { 2, 24 }, { 2.9f, 24 }, { 3, 0 }, { -1, 0 } };
    Module a (0), b (1);
    for (const auto& c : cases)
    {
        Globals g;
        g.raw[pid::Dither].store (c.dither);
        EXPECT_EQ (chainSettingsFrom (g.view, a.view, b.view).ditherBits, c.bits) << c.dither;
    }
    // All-default globals: routing 0, a 50 % blend as 0.5 and the safety limiter on; module B's
    // limiter fields come from its own defaults.
    Globals g;
    auto chain = chainSettingsFrom (g.view, a.view, b.view);
    EXPECT_EQ (chain.routing, 0);
    EXPECT_NEAR (chain.blend, 0.5, 1e-12);
    EXPECT_FALSE (chain.bypass);
    EXPECT_TRUE (chain.safetyLimiter);
    EXPECT_FALSE (chain.delta);
    EXPECT_EQ (chain.slots[0].mode, 0);
    EXPECT_EQ (chain.slots[1].mode, 6);
    EXPECT_EQ (chain.slots[1].limiterRelease, 20);
    EXPECT_EQ (chain.slots[1].limiterLookahead, 5);
    EXPECT_EQ (chain.slots[1].sidechainHighPass, 20);

    // Routing 9 clamps to 2, Guard 0 turns the safety limiter off, and a 30 % blend becomes 0.3.
    g.raw[pid::Routing].store (9);
    g.raw[pid::Guard].store (0);
    g.raw[pid::Blend].store (30);
    chain = chainSettingsFrom (g.view, a.view, b.view);
    EXPECT_EQ (chain.routing, 2);
    EXPECT_FALSE (chain.safetyLimiter);
    EXPECT_NEAR (chain.blend, 0.3, 1e-12);
}

TEST (Mapping, LevelerFields)
{
    Module m (0);
    // LiftFrom, Compress and Floor stay at their defaults (-30, -12, -60 dB).
    m.set (pid::LevLift, 12).set (pid::LevTame, 50).set (pid::LevDetail, 25).set (pid::LevTails, 75).set (pid::LevUnmask, 100);
    m.set (pid::LevAtt, 30).set (pid::LevRel, 1500).set (pid::Mix, 80).set (pid::ExtSc, 1);
    auto l = levelerSettingsFrom (m.view);
    EXPECT_EQ (l.liftFrom, -30);
    EXPECT_EQ (l.compress, -12);
    EXPECT_EQ (l.lift, 12);
    EXPECT_NEAR (l.tame, 0.5, 1e-9);
    EXPECT_EQ (l.floor, -60);
    EXPECT_NEAR (l.detail, 0.25, 1e-9);
    EXPECT_NEAR (l.tails, 0.75, 1e-9);
    EXPECT_NEAR (l.unmask, 1, 1e-9);
    EXPECT_EQ (l.attack, 30);
    EXPECT_EQ (l.release, 1500);
    EXPECT_NEAR (l.mix, 0.8, 1e-6);
    EXPECT_TRUE (l.externalSidechain);

    struct Case { float raw; int response; };
    // Response keeps 0, 1 and 2 and truncates 2.5 to 2, but an out-of-range value (-1 or 5) falls
    // back to 1 rather than being clamped.
    for (const auto& c : { Case { 0, 0 }, Case { 1, 1 }, Case { 2, 2 }, Case { 2.5f, 2 }, Case { -1, 1 }, Case { 5, 1 } })
    {
        m.set (pid::LevResp, c.raw);
        EXPECT_EQ (levelerSettingsFrom (m.view).response, c.response) << c.raw;
    }
}
