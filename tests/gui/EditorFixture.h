// An editor on the desktop of the test's X server, driven through its window's
// peer as a real mouse and keyboard drive it, with a ledger of host gestures.
#pragma once

#include "../GestureLedger.h"
#include "GuiTestUtil.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "state/Params.h"

#include <gtest/gtest.h>

#include <memory>

// Installs an X error handler that ignores errors (XErrors.cpp).
void ignoreXErrors();

class EditorFixture : public guitest::GuiTest
{
protected:
    void SetUp() override
    {
        guitest::GuiTest::SetUp();
        if (! guitest::haveDisplay())
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        // Without a window manager some atoms JUCE asks for do not exist; a host installs
        // its own X error handler, and so do we (Xlib's default one exits).
        ignoreXErrors();
        editor.reset (dynamic_cast<DorneoAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->setSize (900, 640);
    }
    void TearDown() override
    {
        EXPECT_EQ (ledger.openGestures(), juce::String()) << "host gestures left open or unmatched";
        editor.reset();
        EXPECT_EQ (processor.openEditors.load(), 0);
        guitest::GuiTest::TearDown();
    }

    DorneoContent& content() { return editor->getContent(); }

    // Puts the editor in a window of its own, so events go through its peer.
    juce::ComponentPeer& showOnDesktop()
    {
        if (editor->getPeer() == nullptr)
        {
            editor->addToDesktop (0);
            editor->setTopLeftPosition (40, 40);
            editor->setVisible (true);
        }
        return *editor->getPeer();
    }

    // Mouse through the peer. Each press is a second later than the last, so two
    // presses never make a double click.
    void press (juce::Point<int> at) { mouse (at, true, 1000); }
    void dragTo (juce::Point<int> at) { mouse (at, true, 20); }
    void release (juce::Point<int> at) { mouse (at, false, 20); }
    void click (juce::Point<int> at)
    {
        press (at);
        release (at);
    }
    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        press (from);
        for (int i = 1; i <= 4; ++i)
            dragTo (from + (to - from) * i / 4);
        release (to);
    }
    // A point of the content (base coordinates) in the peer, through the editor's scale.
    juce::Point<int> inPeer (juce::Point<int> contentPoint)
    {
        return editor->getLocalPoint (&content(), contentPoint);
    }
    bool key (int code, juce::ModifierKeys mods)
    {
        auto& peer = showOnDesktop();
        content().grabKeyboardFocus();
        return peer.handleKeyPress (juce::KeyPress (code, mods, 0));
    }
    // Runs queued messages (asynchronous notifications) without waiting for timers.
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    float value (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }
    void set (const juce::String& id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
    void setMode (int module, int mode)
    {
        set (pid::id (module, pid::Mode), static_cast<float> (mode));
        content().timerCallback();
    }

    DorneoAudioProcessor processor;
    GestureLedger ledger { processor };
    std::unique_ptr<DorneoAudioProcessorEditor> editor;

private:
    void mouse (juce::Point<int> contentPoint, bool down, int advanceMs)
    {
        auto& peer = showOnDesktop();
        time += advanceMs;
        const auto mods = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (contentPoint).toFloat(), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }
    juce::int64 time = juce::Time::currentTimeMillis();
};
