// The dither's noise shape as the processor keeps it: a property of the state saved with
// the project, left alone by presets, A/B and undo as the dither switch is, and heard.
#include "ProcessorHarness.h"
#include "StateTestUtil.h"
#include "state/Presets.h"

using namespace statetest;

namespace
{
constexpr int kFlat = static_cast<int> (dn::DitherShape::Flat);
constexpr int kGentle = static_cast<int> (dn::DitherShape::Gentle);
constexpr int kStrong = static_cast<int> (dn::DitherShape::Strong);

// What a processor makes of a saved state whose "ditherShape" is the given attribute text.
int loadedShape (const char* attribute)
{
    DorneoAudioProcessor p;
    p.setDitherShape (kGentle);
    const std::string shape = attribute != nullptr ? std::string (" ditherShape=\"") + attribute + "\"" : "";
    load (p, block ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATE stateVersion=\"3\"" + shape + "/>"));
    EXPECT_EQ (p.chainSettings().ditherShape, p.ditherShape());
    return p.ditherShape();
}
} // namespace

TEST (DitherShapeState, SavedWithTheProjectAndReadSafely)
{
    DorneoAudioProcessor fresh;
    EXPECT_EQ (fresh.ditherShape(), kFlat);
    EXPECT_EQ (fresh.chainSettings().ditherShape, kFlat);

    for (const int shape : { kFlat, kGentle, kStrong })
    {
        DorneoAudioProcessor a, b;
        a.setDitherShape (shape);
        EXPECT_EQ (a.chainSettings().ditherShape, shape);
        load (b, save (a));
        EXPECT_EQ (b.ditherShape(), shape);
        EXPECT_EQ (b.chainSettings().ditherShape, shape);
    }
    // An older project has none: flat, as it was made. Unknown values are flat too.
    struct Case { const char* stored; int shape; };
    const Case cases[] = { { nullptr, kFlat }, { "0", kFlat }, { "1", kGentle }, { "2", kStrong },
                           { "3", kFlat },     { "-1", kFlat }, { "Strong", kFlat }, { "nan", kFlat }, { "1e300", kFlat } };
    for (const auto& c : cases)
        EXPECT_EQ (loadedShape (c.stored), c.shape) << (c.stored != nullptr ? c.stored : "absent");

    DorneoAudioProcessor p;
    for (const int asked : { -4, 3, 99 })
    {
        p.setDitherShape (asked);
        EXPECT_EQ (p.ditherShape(), kFlat) << asked;
    }
}

TEST (DitherShapeState, PresetsCompareAndUndoLeaveItAlone)
{
    TempHome home;
    const auto folder = home.dir.getChildFile ("presets");
    DorneoAudioProcessor source;
    source.setDitherShape (kStrong);
    ASSERT_TRUE (presets::savePreset (source, folder.getChildFile ("Loud")));

    DorneoAudioProcessor p;
    p.setDitherShape (kGentle);
    ASSERT_TRUE (presets::loadPreset (p, folder.getChildFile ("Loud.dnpreset")));
    EXPECT_EQ (p.ditherShape(), kGentle) << "preset load";
    presets::initPreset (p);
    EXPECT_EQ (p.ditherShape(), kGentle) << "Init";

    p.copyCompare();
    p.setDitherShape (kStrong);
    p.selectCompare (1);
    EXPECT_EQ (p.ditherShape(), kStrong) << "A/B";
    p.undoManager.beginNewTransaction();
    set (p, "mix", 40.0f);
    p.setDitherShape (kFlat);
    p.undoStep (false);
    EXPECT_FLOAT_EQ (value (p, "mix"), 100.0f);
    EXPECT_EQ (p.ditherShape(), kFlat) << "undo";
    EXPECT_EQ (p.chainSettings().ditherShape, kFlat);
}

// Through the processor: on the 16-bit grid either way, shaped only at a rate with a table.
TEST (DitherShapeState, HeardAt44kHzFlatAt96kHz)
{
    for (const double fs : { 44100.0, 96000.0 })
    {
        std::vector<harness::Signal> outs;
        for (const int shape : { kFlat, kStrong })
        {
            harness::Host h (fs);
            ASSERT_TRUE (h.ok);
            h.set ("dither", 1);
            h.p.setDitherShape (shape);
            h.prepare();
            outs.push_back (h.render (harness::sine (8192, fs, 1000, 0.001)));
            for (const float v : outs.back().left)
                ASSERT_EQ (static_cast<double> (v) * 32768, std::floor (static_cast<double> (v) * 32768));
        }
        if (fs == 44100.0)
            EXPECT_NE (outs[0].left, outs[1].left);
        else
            EXPECT_EQ (outs[0].left, outs[1].left);
    }
}
