// The host saves and loads the state on its own thread while the message thread edits,
// undoes, redoes and switches A/B. Run under ThreadSanitizer too (see the README).
#include "StateTestUtil.h"
#include "state/StateIo.h"

#include <thread>

using namespace statetest;

// A save flushes nothing into the tree: the undo history belongs to the message thread.
// The value set but not yet flushed is saved all the same, and still lands in the history
// when the message thread flushes.
TEST (StateThreads, SaveLeavesTheUndoHistoryAlone)
{
    DorneoAudioProcessor p;
    p.beginUndoTransaction();
    set (p, "mix", 60.0f);
    set (p, "b_lim_ceil", -3.0f);
    const auto saved = save (p);
    EXPECT_FALSE (p.undoManager.canUndo()) << "the host's save wrote into the undo history";

    DorneoAudioProcessor q;
    load (q, saved);
    EXPECT_FLOAT_EQ (value (q, "mix"), 60.0f);
    EXPECT_FLOAT_EQ (value (q, "b_lim_ceil"), -3.0f);

    p.copyLiveState();
    ASSERT_TRUE (p.undoManager.canUndo());
    p.undoStep (false);
    EXPECT_FLOAT_EQ (value (p, "mix"), defaultOf (p, "mix"));
    EXPECT_FLOAT_EQ (value (p, "b_lim_ceil"), defaultOf (p, "b_lim_ceil"));
}

// The copy built for the host is the tree JUCE's own copy gives, property for property,
// including a child the state carried that names no parameter.
TEST (StateThreads, SavedCopyIsTheLiveTree)
{
    DorneoAudioProcessor p;
    scramble (p, 0.3f);
    p.setLiveProperty ("presetName", "Glue");
    p.setLiveProperty ("lufsMode", 2);
    {
        const juce::ScopedLock lock (p.stateLock);
        juce::ValueTree extra ("EXTRA");
        extra.setProperty ("id", "not_a_parameter", nullptr);
        extra.setProperty ("value", 7, nullptr);
        p.apvts.state.appendChild (extra, nullptr);
    }
    auto expected = p.copyLiveState();
    expected.setProperty ("stateVersion", 3, nullptr);

    const auto text = textOf (save (p));
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    ASSERT_NE (xml, nullptr);
    const auto saved = juce::ValueTree::fromXml (*xml);
    EXPECT_TRUE (saved.isEquivalentTo (expected)) << text;
}

// One thread loops save and load as a host does; the message thread loops edit, undo,
// redo and A/B, letting the tree's own flush timer run in between. Every state the host
// saved must load, and the end state must be whole: every parameter finite, the tree and
// the parameters agreeing.
TEST (StateThreads, HostSavesWhileTheEditorEditsAndUndoes)
{
    DorneoAudioProcessor p;
    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 }, unreadable { 0 };
    std::thread host ([&] {
        while (! stop.load())
        {
            const auto block = save (p);
            if (stateio::readStateBlock (block.getData(), static_cast<int> (block.getSize())) == nullptr)
                ++unreadable;
            load (p, block);
            ++saves;
        }
    });

    for (int i = 0; i < 400 || saves.load() < 50; ++i)
    {
        p.beginUndoTransaction();
        set (p, "mix", static_cast<float> (10 + i % 80));
        set (p, "b_lim_ceil", -0.1f * static_cast<float> (i % 60));
        p.copyLiveState();
        p.undoStep (false);
        p.undoStep (true);
        if (i % 3 == 0)
            p.selectCompare (1 - p.currentCompare);
        if (i % 7 == 0)
            p.copyCompare();
        if (i % 10 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    stop = true;
    host.join();
    EXPECT_EQ (unreadable.load(), 0);

    p.copyLiveState();
    for (auto* a : p.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (a);
        const float live = value (p, r->paramID);
        EXPECT_TRUE (std::isfinite (live)) << r->paramID;
        const auto child = p.apvts.state.getChildWithProperty ("id", r->paramID);
        ASSERT_TRUE (child.isValid()) << r->paramID;
        EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (child["value"])), live) << r->paramID;
    }
}
