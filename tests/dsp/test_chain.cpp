// How the chain configures its slots: which slots leave their gains out for a
// delta, and how the gain they leave out is carried to the next slot.
#include "Chain.h"

#include <gtest/gtest.h>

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

TEST_F (ChainConfigure, ModuleDeltaCarriesTheLeftOutGainToTheNextSlot)
{
    auto s = series (kDigital, kLeveler);
    s.slots[0].comp.inputGain = 2;
    s.slots[0].comp.outputGain = 6;
    s.slots[0].moduleDelta = true;
    chain.update (s);
    // A keeps only its gain reduction...
    EXPECT_EQ (chain.slots[0].compressor.current().inputGain, 2);
    EXPECT_EQ (chain.slots[0].compressor.current().outputGain, -2);
    // ...and the leveler behind it decides on the level it would normally see.
    EXPECT_EQ (chain.slots[1].leveler.settings.liftFrom, -30 - 8);
    EXPECT_EQ (chain.slots[1].leveler.settings.compress, -12 - 8);
    EXPECT_EQ (chain.slots[1].leveler.settings.floor, -60 - 8);

    // Unless it listens to an external sidechain.
    s.slots[1].leveler.externalSidechain = true;
    chain.update (s);
    EXPECT_EQ (chain.slots[1].leveler.settings.liftFrom, -30);
}

TEST_F (ChainConfigure, WholeDeltaLeavesEveryGainOut)
{
    auto s = series (kLeveler, kDigital);
    s.slots[0].leveler.output = 4;
    s.slots[1].comp.outputGain = 6;
    s.delta = true;
    chain.update (s);
    EXPECT_EQ (chain.slots[0].leveler.settings.output, 0);
    // The leveler's output went into the carry: B sees it as input gain and leaves it out again.
    EXPECT_EQ (chain.slots[1].compressor.current().inputGain, 4);
    EXPECT_EQ (chain.slots[1].compressor.current().outputGain, -4);

    // A leveler listening to its own delta does not switch the whole delta off for the others.
    s.slots[0].levelerDelta = static_cast<int> (dn::LevelerDelta::Lift);
    s.slots[1].moduleDelta = true; // not examined behind a leveler delta
    chain.update (s);
    EXPECT_EQ (chain.slots[0].leveler.settings.output, 0);
    EXPECT_EQ (chain.slots[1].compressor.current().outputGain, -4);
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
