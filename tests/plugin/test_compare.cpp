// A/B compare and undo/redo.
#include "StateTestUtil.h"

using namespace statetest;

namespace
{
const char* const kSkips[] = { "bypass", "guard", "dither", "delta", "lev_delta", "b_lev_delta", "mod_delta", "b_mod_delta" };

// One edit as the editor makes it: a new transaction, the change, the tree flushed.
void edit (DorneoAudioProcessor& p, const char* id, float plain)
{
    p.undoManager.beginNewTransaction();
    set (p, id, plain);
    p.copyLiveState();
}
} // namespace

TEST (Compare, FreshBKeepsTheSoundAndAStoresIt)
{
    DorneoAudioProcessor p;
    edit (p, "mix", 60.0f);
    const auto a = snapshot (p);

    p.selectCompare (1);
    EXPECT_EQ (snapshot (p), a) << "an empty B takes the live settings";
    EXPECT_EQ (p.currentCompare, 1);
    EXPECT_TRUE (p.compareSlots[0].isValid());
    EXPECT_FALSE (p.undoManager.canUndo());

    edit (p, "mix", 20.0f);
    edit (p, "b_lim_ceil", -3.0f);
    const auto b = snapshot (p);

    p.selectCompare (0);
    EXPECT_EQ (snapshot (p), a);
    p.copyLiveState(); // a late flush must not bring the switch into the history
    EXPECT_FALSE (p.undoManager.canUndo());
    p.selectCompare (1);
    EXPECT_EQ (snapshot (p), b);
}

TEST (Compare, SelectingTheCurrentSlotDoesNothing)
{
    DorneoAudioProcessor p;
    edit (p, "mix", 60.0f);
    p.selectCompare (0);
    EXPECT_TRUE (p.undoManager.canUndo());
    EXPECT_FALSE (p.compareSlots[0].isValid());
    for (int bad : { -1, 2 })
    {
        p.selectCompare (bad);
        EXPECT_EQ (p.currentCompare, 0);
        EXPECT_TRUE (p.undoManager.canUndo());
    }
}

TEST (Compare, CopyStoresTheCurrentSettingInTheOtherSlot)
{
    DorneoAudioProcessor p;
    edit (p, "dig_th", -18.0f);
    p.setLiveProperty ("presetName", "Glue");
    const auto a = snapshot (p);
    p.copyCompare();
    EXPECT_EQ (p.currentCompare, 0);
    EXPECT_TRUE (p.undoManager.canUndo()) << "copy keeps the history";

    edit (p, "dig_th", -30.0f);
    p.setLiveProperty ("presetName", "Other");
    p.selectCompare (1);
    EXPECT_EQ (snapshot (p), a);
    EXPECT_EQ (p.apvts.state["presetName"].toString(), "Glue") << "the slot's preset name comes with it";
    EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (p.compareSlots[0].getChildWithProperty ("id", "dig_th")["value"])), -30.0f);

    // A slot without a preset name shows none.
    DorneoAudioProcessor q;
    q.copyCompare();
    q.setLiveProperty ("presetName", "Live");
    q.selectCompare (1);
    EXPECT_EQ (q.apvts.state["presetName"].toString(), "");
}

TEST (Compare, SwitchingLeavesTheSkipListAndTheMeterChoicesAlone)
{
    DorneoAudioProcessor p;
    p.copyCompare(); // B: everything at its default
    scramble (p, 0.44f);
    p.setLiveProperty ("lufsMode", 0);
    p.setLiveProperty ("meterRange", 12);
    const auto live = snapshot (p);

    p.selectCompare (1);
    const auto now = snapshot (p);
    for (const auto& [id, v] : now)
    {
        if (DorneoAudioProcessor::presetSkips (id))
            EXPECT_FLOAT_EQ (v, live.at (id)) << id;
        else
            EXPECT_FLOAT_EQ (v, defaultOf (p, id)) << id;
    }
    EXPECT_EQ (static_cast<int> (p.apvts.state["lufsMode"]), 0);
    EXPECT_EQ (static_cast<int> (p.apvts.state["meterRange"]), 12);
}

TEST (Undo, UndoAndRedoNeverMoveTheSkipListEvenWhenRecorded)
{
    DorneoAudioProcessor p;
    // One transaction that changes an ordinary parameter and every switch of the skip list.
    p.undoManager.beginNewTransaction();
    set (p, "mix", 30.0f);
    for (const char* id : kSkips)
        set (p, id, param (p, id).convertFrom0to1 (1.0f));
    p.copyLiveState();
    // Then a host automation pass moves two of the switches again.
    set (p, "bypass", 0.0f);
    set (p, "dither", 2.0f);
    const auto after = snapshot (p);

    p.undoStep (false);
    EXPECT_FLOAT_EQ (value (p, "mix"), 100.0f);
    for (const char* id : kSkips)
        EXPECT_FLOAT_EQ (value (p, id), after.at (id)) << "undo moved " << id;

    p.undoStep (true);
    EXPECT_FLOAT_EQ (value (p, "mix"), 30.0f);
    for (const char* id : kSkips)
        EXPECT_FLOAT_EQ (value (p, id), after.at (id)) << "redo moved " << id;

    p.copyLiveState();
    EXPECT_FLOAT_EQ (value (p, "bypass"), 0.0f) << "a later flush keeps it";
}

TEST (Undo, PendingEditIsUndoneFirst)
{
    // An edit not yet flushed into the tree by JUCE's timer is the step undo takes back.
    DorneoAudioProcessor p;
    edit (p, "mix", 60.0f);
    p.undoManager.beginNewTransaction();
    set (p, "mix", 30.0f);
    p.undoStep (false);
    EXPECT_FLOAT_EQ (value (p, "mix"), 60.0f);
    p.undoStep (false);
    EXPECT_FLOAT_EQ (value (p, "mix"), 100.0f);
}
