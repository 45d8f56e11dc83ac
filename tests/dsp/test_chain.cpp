// How the chain configures its slots: which slots leave their gains out for a
// delta, and how the gain they leave out is carried to the next slot.
#include "Chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
dn::ChainSettings series (int modeA, int modeB)
{
    dn::ChainSettings s;
    s.routing = static_cast<int> (dn::Routing::Series);
    s.slots[0].mode = modeA;
    s.slots[1].mode = modeB;
    return s;
}

constexpr int kDigital = static_cast<int> (dn::Mode::Digital);
constexpr int kLimiter = static_cast<int> (dn::Mode::Limiter);
constexpr int kLeveler = static_cast<int> (dn::Mode::Leveler);

class ChainConfigure : public ::testing::Test
{
protected:
    void SetUp() override { chain.prepare (48000); }
    dn::Chain chain;
};
} // namespace

TEST_F (ChainConfigure, GainsAsSetWithoutDelta)
{
    auto s = series (kDigital, kDigital);
    s.slots[0].comp.inputGain = 2;
    s.slots[0].comp.outputGain = 6;
    s.slots[1].comp.outputGain = 3;
    chain.update (s);
    EXPECT_EQ (chain.slots[0].compressor.current().inputGain, 2);
    EXPECT_EQ (chain.slots[0].compressor.current().outputGain, 6);
    EXPECT_EQ (chain.slots[1].compressor.current().inputGain, 0);
    EXPECT_EQ (chain.slots[1].compressor.current().outputGain, 3);
}

// A delta is formed beside the signal path: every slot keeps its own gains and
// a leveler behind a listened-to slot keeps its thresholds, so each slot works
// on exactly what it receives without the delta.
TEST_F (ChainConfigure, DeltasLeaveTheConfiguredGainsAlone)
{
    auto s = series (kDigital, kLeveler);
    s.slots[0].comp.inputGain = 2;
    s.slots[0].comp.outputGain = 6;
    s.slots[1].leveler.output = 4;
    for (int listen = 0; listen < 3; ++listen)
    {
        s.slots[0].moduleDelta = listen == 1;
        s.delta = listen == 2;
        chain.update (s);
        EXPECT_EQ (chain.slots[0].compressor.current().inputGain, 2) << listen;
        EXPECT_EQ (chain.slots[0].compressor.current().outputGain, 6) << listen;
        EXPECT_EQ (chain.slots[1].leveler.settings.liftFrom, -30) << listen;
        EXPECT_EQ (chain.slots[1].leveler.settings.compress, -12) << listen;
        EXPECT_EQ (chain.slots[1].leveler.settings.floor, -60) << listen;
        EXPECT_EQ (chain.slots[1].leveler.settings.output, 4) << listen;
    }
}

TEST_F (ChainConfigure, DeltaRequestFollowsTheRoutingInForce)
{
    auto s = series (kDigital, kLimiter);
    s.slots[0].comp.outputGain = 6;
    s.slots[0].moduleDelta = true;
    s.slots[1].limiterGain = 3;
    s.slots[1].limiterCeiling = -1;
    chain.update (s);
    EXPECT_EQ (chain.latency(), 203 + 515);
    EXPECT_EQ (chain.requestedDeltaSlot(), 0);

    s.slots[0].moduleDelta = false;
    s.slots[1].moduleDelta = true;
    chain.update (s);
    EXPECT_EQ (chain.requestedDeltaSlot(), 1);
    s.routing = static_cast<int> (dn::Routing::Single);
    chain.update (s);
    EXPECT_EQ (chain.requestedDeltaSlot(), 1) << "the routing in force changes only after the fade";
}

TEST (ChainStructure, KeyCountsOnlyWhatChangesTheStructure)
{
    using dn::Chain;
    EXPECT_EQ (Chain::structureKey (0, kDigital, kLimiter), Chain::structureKey (0, 3, kLeveler)) << "B does not run in Single";
    EXPECT_EQ (Chain::structureKey (1, kDigital, 1), Chain::structureKey (1, 5, 4)) << "compressor characters share a structure";
    EXPECT_NE (Chain::structureKey (1, kDigital, kLimiter), Chain::structureKey (1, kDigital, kDigital));
    EXPECT_NE (Chain::structureKey (0, kLeveler, 0), Chain::structureKey (0, kDigital, 0));
    EXPECT_NE (Chain::structureKey (2, 0, 0), Chain::structureKey (1, 0, 0));
}

// The Parallel blend: automated in 1 % steps per block it glides instead of
// stepping at block boundaries, and a fresh chain starts at its value without a ramp.
TEST (ChainBlend, MovesSmoothlyAndStartsWithoutARamp)
{
    dn::Chain chain;
    chain.prepare (48000);
    dn::ChainSettings s;
    s.routing = static_cast<int> (dn::Routing::Parallel);
    s.slots[0].comp.outputGain = -20; // A at a tenth, B at unity; DC below both thresholds
    s.blend = 0.3;
    chain.update (s);

    auto gainOf = [&chain] {
        double l = 0.5, r = 0.5;
        chain.process (l, r, 0, 0);
        return l / 0.5;
    };
    std::vector<double> y;
    for (int i = 0; i < 480; ++i)
        y.push_back (gainOf());
    const int latency = chain.latency();
    EXPECT_NEAR (y[static_cast<size_t> (latency) + 1], 0.1 + 0.3 * 0.9, 1e-12);

    double largestStep = 0;
    double previous = y.back();
    for (int block = 0; block < 60; ++block)
    {
        s.blend += 0.01;
        chain.update (s);
        for (int i = 0; i < 480; ++i)
        {
            const double g = gainOf();
            largestStep = std::max (largestStep, std::abs (g - previous));
            previous = g;
        }
    }
    // A jump would be 0.009 in one sample; a 20 ms glide moves it 0.1 % of that per sample.
    EXPECT_LT (largestStep, 1e-4);
    for (int i = 0; i < 48000; ++i)
        previous = gainOf();
    EXPECT_NEAR (previous, 0.1 + 0.9 * 0.9, 1e-9) << "settles on the blend";
}

// ---------------------------------------------------------------------------
// Delta listening against the normal path.
namespace
{
struct Rendered
{
    std::vector<double> left, grB;
};

// A fresh chain with settings s on n samples of noise (seed 3) at the given peak level.
Rendered renderChain (const dn::ChainSettings& s, size_t n, double level, const std::function<void (dn::ChainSettings&, size_t)>& atSample = {})
{
    dn::Chain chain;
    chain.prepare (48000);
    auto settings = s;
    chain.update (settings);
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> u (-level, level);
    Rendered r;
    for (size_t i = 0; i < n; ++i)
    {
        if (atSample)
        {
            auto next = settings;
            atSample (next, i);
            if (next.delta != settings.delta || next.slots[0].moduleDelta != settings.slots[0].moduleDelta)
            {
                settings = next;
                chain.update (settings);
            }
        }
        double l = u (rng), rr = u (rng);
        chain.process (l, rr, 0, 0);
        r.left.push_back (l);
        r.grB.push_back (chain.moduleReading[1]);
    }
    return r;
}

enum class Listen { ModuleDeltaA, WholeDelta };

struct DeltaCase
{
    int modeA;
    double mix;
    Listen listen;
};

std::string caseName (const DeltaCase& c)
{
    return std::string (c.modeA == kLeveler ? "Leveler" : "Digital") + "_mix" + std::to_string (int (c.mix * 100))
         + (c.listen == Listen::WholeDelta ? "_whole" : "_moduleA");
}

// A with +6 dB of gain after its dynamics (makeup or leveler output), B a limiter
// driven into its ceiling.
dn::ChainSettings deltaFixture (const DeltaCase& c)
{
    auto s = series (c.modeA, kLimiter);
    s.slots[0].comp.threshold = -30;
    s.slots[0].comp.ratio = 4;
    s.slots[0].comp.outputGain = 6;
    s.slots[0].comp.mix = c.mix;
    s.slots[0].leveler.lift = 12;
    s.slots[0].leveler.tame = 0.5;
    s.slots[0].leveler.output = 6;
    s.slots[0].leveler.mix = c.mix;
    s.slots[1].limiterGain = 6;
    s.slots[1].limiterCeiling = -1;
    return s;
}

// The whole-plug-in delta, or A's own delta (Tame for a leveler).
void listenTo (dn::ChainSettings& s, const DeltaCase& c)
{
    if (c.listen == Listen::WholeDelta)
        s.delta = true;
    else if (c.modeA == kLeveler)
        s.slots[0].levelerDelta = static_cast<int> (dn::LevelerDelta::Tame);
    else
        s.slots[0].moduleDelta = true;
}

class ChainDelta : public ::testing::TestWithParam<DeltaCase> {};
} // namespace

// What B receives while a delta is listened to is what it receives without one,
// whatever A's mix: its gain reduction does not move.
TEST_P (ChainDelta, NextSlotSeesWhatItSeesWithoutTheDelta)
{
    const auto c = GetParam();
    const auto plain = deltaFixture (c);
    auto listening = plain;
    listenTo (listening, c);

    const auto a = renderChain (plain, 48000, 0.5);
    const auto b = renderChain (listening, 48000, 0.5);
    EXPECT_LT (*std::min_element (a.grB.begin(), a.grB.end()), -0.5) << "B limits";
    double worst = 0;
    for (size_t i = 0; i < a.grB.size(); ++i)
        worst = std::max (worst, std::abs (a.grB[i] - b.grB[i]));
    EXPECT_LT (worst, 0.05) << "largest difference in B's gain reduction, dB";
}

// The delta holds no gain: A's makeup or output level changes nothing in it, at any mix.
TEST_P (ChainDelta, DeltaLeavesTheGainsOut)
{
    const auto c = GetParam();
    auto withGain = deltaFixture (c);
    withGain.routing = static_cast<int> (dn::Routing::Single);
    listenTo (withGain, c);
    auto withoutGain = withGain;
    withoutGain.slots[0].comp.outputGain = 0;
    withoutGain.slots[0].leveler.output = 0;

    const auto a = renderChain (withGain, 24000, 0.5);
    const auto b = renderChain (withoutGain, 24000, 0.5);
    double worst = 0, level = 0;
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        worst = std::max (worst, std::abs (a.left[i] - b.left[i]));
        level = std::max (level, std::abs (b.left[i]));
    }
    EXPECT_LT (worst, 1e-9);
    if (c.mix == 0)
        EXPECT_LT (level, 1e-9) << "at mix 0 nothing changes, so the delta is silent";
    else
        EXPECT_GT (level, 0.01) << "the module works";
}

INSTANTIATE_TEST_SUITE_P (Mixes, ChainDelta,
                          ::testing::ValuesIn ([] {
                              std::vector<DeltaCase> cases;
                              for (int mode : { kDigital, kLeveler })
                                  for (double mix : { 1.0, 0.5, 0.0 })
                                      for (auto listen : { Listen::ModuleDeltaA, Listen::WholeDelta })
                                          cases.push_back ({ mode, mix, listen });
                              return cases;
                          }()),
                          [] (const auto& info) { return caseName (info.param); });

// Switching the whole-plug-in delta on crossfades from the output to the delta
// (a one-pole of 1.25 ms) without a burst of the makeup that the delta leaves
// out: once the crossfade has run four time constants, the delta is no louder
// than it settles. (Within the crossfade the output itself still sounds, louder
// than a light compressor's delta whatever the makeup.)
TEST (ChainDeltaSwitch, WholeDeltaSettlesWithoutAnOvershoot)
{
    for (double makeup : { 0.0, 6.0, 12.0 })
    {
        auto s = series (kDigital, kDigital);
        s.routing = static_cast<int> (dn::Routing::Single);
        s.slots[0].comp.threshold = -30;
        s.slots[0].comp.ratio = 4;
        s.slots[0].comp.attack = 1;
        s.slots[0].comp.release = 500;
        s.slots[0].comp.outputGain = makeup;
        const size_t on = 24000;
        const auto r = renderChain (s, on + 9600 + 203, 0.06, [on] (dn::ChainSettings& next, size_t i) { next.delta = i >= on; });
        auto rmsDb = [&r] (size_t from, size_t to) {
            double sum = 0;
            for (size_t i = from; i < to; ++i)
                sum += r.left[i] * r.left[i];
            return 10 * std::log10 (sum / double (to - from));
        };
        const size_t heard = on + 203; // the switch reaches the output through the safety limiter's delay
        const double first = rmsDb (heard + 240, heard + 480);
        const double settled = rmsDb (heard + 4800, heard + 9600);
        EXPECT_LT (first - settled, 1.0) << "makeup " << makeup << " dB";
    }
}

namespace
{
// Runs the same input through one chain pair by pair and through another in blocks
// of varied lengths, the settings changing between blocks; the outputs and the
// block readings must agree exactly. Returns the deepest safety reading of each block.
std::vector<double> blocksAgainstPairs (const std::function<dn::ChainSettings (size_t)>& settingsAt)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    const size_t n = 20000;
    std::vector<double> l (n), r (n), sl (n), sr (n);
    for (size_t i = 0; i < n; ++i)
    {
        l[i] = 0.6 * u (rng);
        r[i] = 0.4 * u (rng) + 0.3 * std::sin (0.02 * double (i));
        sl[i] = 0.1 * u (rng);
        sr[i] = 0.1 * u (rng);
    }
    dn::Chain single, blocks;
    single.prepare (48000);
    blocks.prepare (48000);
    const int lengths[] = { 512, 1, 37, 64, 65, 1000, 128 };
    std::vector<double> safety;
    size_t at = 0;
    for (int k = 0; at < n; ++k)
    {
        const size_t length = std::min (size_t (lengths[k % 7]), n - at);
        const auto s = settingsAt (at);
        single.update (s);
        blocks.update (s);
        std::vector<double> bl (l.begin() + long (at), l.begin() + long (at + length));
        std::vector<double> br (r.begin() + long (at), r.begin() + long (at + length));
        dn::Chain::BlockReadings readings;
        blocks.process (bl.data(), br.data(), sl.data() + at, sr.data() + at, int (length), readings);
        dn::Chain::BlockReadings expected;
        for (size_t i = 0; i < length; ++i)
        {
            double a = l[at + i], b = r[at + i];
            single.process (a, b, sl[at + i], sr[at + i]);
            if (bl[i] != a || br[i] != b)
            {
                ADD_FAILURE() << "pair " << at + i << ": " << bl[i] << ", " << br[i] << " instead of " << a << ", " << b;
                return safety;
            }
            expected.module[0] = std::min (expected.module[0], single.moduleReading[0]);
            expected.module[1] = std::min (expected.module[1], single.moduleReading[1]);
            expected.lift[0] = std::max (expected.lift[0], single.liftReading[0]);
            expected.lift[1] = std::max (expected.lift[1], single.liftReading[1]);
            expected.safety = std::min (expected.safety, single.safetyReading);
        }
        for (int m = 0; m < 2; ++m)
        {
            EXPECT_EQ (readings.module[m], expected.module[m]) << "block at " << at;
            EXPECT_EQ (readings.lift[m], expected.lift[m]) << "block at " << at;
        }
        EXPECT_EQ (readings.safety, expected.safety) << "block at " << at;
        EXPECT_EQ (blocks.safetyReading, single.safetyReading) << "block at " << at;
        safety.push_back (readings.safety);
        at += length;
    }
    return safety;
}
} // namespace

// A block of pairs comes out exactly as the same pairs one at a time, with the
// block's extreme readings, whatever the block lengths.
TEST (ChainBlocks, BlocksMatchSinglePairsBitForBit)
{
    // Series: a hot Digital into the safety limiter, then (a structure change, its
    // fade spanning blocks) into a module limiter; bypass, whole delta, dither.
    const auto safety = blocksAgainstPairs ([] (size_t at)
    {
        dn::ChainSettings s = series (kDigital, at >= 6000 ? kLimiter : kDigital);
        s.slots[0].comp.outputGain = 12;
        s.bypass = at >= 12000 && at < 13000;
        s.delta = at >= 15000 && at < 16000;
        s.ditherBits = at >= 17000 ? 16 : 0;
        return s;
    });
    EXPECT_LT (*std::min_element (safety.begin(), safety.end()), -1.0) << "the safety limiter should have been at work";

    // Single: a limiter driven hard, its own delta on for a while, the safety
    // limiter switched off, then a leveler.
    blocksAgainstPairs ([] (size_t at)
    {
        dn::ChainSettings s;
        s.routing = static_cast<int> (dn::Routing::Single);
        s.slots[0].mode = at >= 14000 ? kLeveler : kLimiter;
        s.slots[0].limiterGain = 12;
        s.slots[0].limiterCeiling = -1;
        s.slots[0].moduleDelta = at >= 5000 && at < 6000;
        s.safetyLimiter = at < 9000;
        return s;
    });

    // Series: a lifting leveler into a compressor, each slot taking the run in turn
    // until the leveler's delta is asked for, then pair by pair while it is on and
    // fades out, then in turn again.
    blocksAgainstPairs ([] (size_t at)
    {
        dn::ChainSettings s = series (kLeveler, kDigital);
        s.slots[0].leveler.lift = 12;
        s.slots[0].leveler.tame = 0.5;
        s.slots[0].levelerDelta = at >= 8000 && at < 10000 ? static_cast<int> (dn::LevelerDelta::Tame)
                                                            : static_cast<int> (dn::LevelerDelta::Off);
        return s;
    });
}
