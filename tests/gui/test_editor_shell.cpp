// The editor window: its size and scale, the fixed regions, the undo keys and
// the rule that every mouse press is one undo step.
#include "EditorFixture.h"

#include <functional>

using EditorSizing = guitest::GuiTest;

// The remembered width sets the scale, and the content always stays at the base 900 by 640. For
// 1350 by 999, the width gives scale 1.5 and the height follows as 640 × 1.5 = 960. For 2000,
// which is above the 1800 maximum, the remembered size is ignored and the base size is used.
TEST_F (EditorSizing, RememberedSizesGiveSizeAndScale)
{
    struct Case { int w, h; int expectedW, expectedH; float scale; };
    const Case cases[] = {
        { 0, 0, 900, 640, 1.0f },        // never sized
        { 1350, 999, 1350, 960, 1.5f },  // height follows the aspect ratio
        { 2000, 1422, 900, 640, 1.0f },  // outside the limits: ignored
        { 675, 480, 675, 480, 0.75f },   // the smallest
        { 1800, 1280, 1800, 1280, 2.0f } // the largest
    };
    for (const auto& c : cases)
    {
        // A fresh processor each time, so the open-editor count of 1 refers to this case's editor
        // alone.
        DorneoAudioProcessor p;
        p.editorWidth = c.w;
        p.editorHeight = c.h;
        std::unique_ptr<DorneoAudioProcessorEditor> editor (dynamic_cast<DorneoAudioProcessorEditor*> (p.createEditor()));
        EXPECT_EQ (editor->getWidth(), c.expectedW) << c.w;
        EXPECT_EQ (editor->getHeight(), c.expectedH) << c.w;
        const auto& content = editor->getContent();
        EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 900, 640)) << c.w;
        EXPECT_FLOAT_EQ (content.getTransform().mat00, c.scale) << c.w;
        EXPECT_FLOAT_EQ (content.getTransform().mat11, c.scale) << c.w;
        // The editor writes its resulting size back into the processor, including the base width
        // when the remembered size was rejected.
        EXPECT_EQ (p.editorWidth.load(), c.expectedW);
        EXPECT_EQ (p.openEditors.load(), 1);
    }
}

// The scale is the smaller of width/900 and height/640. For 900 by 560 that is 0.875, and for 1200
// by 640 it is 1. So the scaled content never runs past the bottom edge.
TEST_F (EditorSizing, AHostIgnoringTheAspectRatioNeverCutsTheBottomRowOff)
{
    DorneoAudioProcessor p;
    std::unique_ptr<DorneoAudioProcessorEditor> editor (dynamic_cast<DorneoAudioProcessorEditor*> (p.createEditor()));
    auto& content = editor->getContent();
    struct Case { int w, h; float scale; };
    for (const auto& c : { Case { 900, 560, 0.875f }, Case { 1200, 640, 1.0f }, Case { 900, 640, 1.0f }, Case { 1350, 960, 1.5f } })
    {
        editor->setBounds (0, 0, c.w, c.h); // as a host that skips the size check does
        EXPECT_FLOAT_EQ (content.getTransform().mat00, c.scale) << c.w << "x" << c.h;
        // At 0.875 the content is 787.5 by 560 and its bottom lands exactly on 560.
        EXPECT_LE (content.getBoundsInParent().getBottom(), c.h) << c.w << "x" << c.h;
    }
}

// The strip a host leaves beside or below the scaled content is the background.
TEST_F (EditorSizing, TheAreaBeyondTheContentIsTheBackground)
{
    DorneoAudioProcessor p;
    std::unique_ptr<DorneoAudioProcessorEditor> editor (dynamic_cast<DorneoAudioProcessorEditor*> (p.createEditor()));
    struct Case { int w, h; juce::Point<int> beyond; };
    // 1000 by 640 stays at scale 1, so x 950 lies right of the content. 900 by 700 also stays at
    // 1, so y 670 lies below it. 1200 by 700 scales by 700/640 = 1.09375 to about 984 wide, so x
    // 1100 lies beside it.
    for (const auto& c : { Case { 1000, 640, { 950, 320 } }, Case { 900, 700, { 450, 670 } }, Case { 1200, 700, { 1100, 100 } } })
    {
        editor->setBounds (0, 0, c.w, c.h);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        // Colours are compared as strings, so a failure prints both values and the match must be
        // exact.
        EXPECT_EQ (image.getPixelAt (c.beyond.x, c.beyond.y).toString(), ui::bg.toString()) << c.w << "x" << c.h;
    }
}

using EditorShell = EditorFixture;

// The expected rectangles are in base coordinates. Choosers A and B share one rectangle because
// only the edited module's chooser is shown.
TEST_F (EditorShell, RegionsAtTheBaseSize)
{
    auto& c = content();
    using R = juce::Rectangle<int>;
    struct Case { const char* what; R actual; R expected; };
    const Case cases[] = {
        { "titleArea", c.titleArea, { 12, 12, 150, 30 } },
        { "titleButton", c.titleButton.getBounds(), { 12, 12, 134, 30 } },
        { "tipsButton", c.tipsButton.getBounds(), { 858, 12, 30, 30 } },
        { "langButton", c.langButton.getBounds(), { 814, 12, 40, 30 } },
        { "bypassButton", c.bypassButton.getBounds(), { 726, 12, 80, 30 } },
        { "deltaButton", c.deltaButton.getBounds(), { 656, 12, 64, 30 } },
        { "presetButton", c.presetButton.getBounds(), { 548, 12, 100, 30 } },
        { "routingChoice", c.routingChoice.getBounds(), { 162, 12, 222, 30 } },
        { "blendArea", c.blendArea, { 394, 12, 150, 30 } },
        { "blendSlider", c.blendSlider.getBounds(), { 414, 16, 110, 22 } },
        { "tab A", c.moduleTabs[0].getBounds(), { 12, 50, 44, 28 } },
        { "tab B", c.moduleTabs[1].getBounds(), { 60, 50, 44, 28 } },
        { "mode chooser A", c.modeChoices[0]->getBounds(), { 116, 50, 772, 28 } },
        { "mode chooser B", c.modeChoices[1]->getBounds(), { 116, 50, 772, 28 } },
        { "undoButton", c.undoButton.getBounds(), { 12, 604, 46, 24 } },
        { "redoButton", c.redoButton.getBounds(), { 62, 604, 46, 24 } },
        { "compareAButton", c.compareAButton.getBounds(), { 124, 604, 30, 24 } },
        { "compareBButton", c.compareBButton.getBounds(), { 158, 604, 30, 24 } },
        { "copyButton", c.copyButton.getBounds(), { 192, 604, 48, 24 } },
        { "safetyButton", c.safetyButton.getBounds(), { 744, 604, 88, 24 } },
        { "ditherShapeButton", c.ditherShapeButton.getBounds(), { 670, 604, 70, 24 } },
        { "matchButton", c.matchButton.getBounds(), { 836, 604, 52, 24 } },
        { "ditherChoice", c.ditherChoice.getBounds(), { 532, 604, 134, 24 } },
        { "ditherCaptionArea", c.ditherCaptionArea, { 480, 604, 44, 24 } },
        { "warningLabel", c.warningLabel.getBounds(), { 262, 604, 218, 24 } },
        { "meters", c.meters.getBounds(), { 676, 86, 212, 508 } },
        { "commonRow", c.commonRow, { 12, 494, 656, 100 } },
        { "modeRow", c.modeRow, { 12, 370, 656, 100 } },
        { "display", c.display.getBounds(), { 12, 86, 656, 258 } },
    };
    for (const auto& k : cases)
        EXPECT_EQ (k.actual, k.expected) << k.what;

    // At the smallest size nothing moves in base coordinates: only the scale changes.
    editor->setSize (675, 480);
    EXPECT_EQ (c.display.getBounds(), R (12, 86, 656, 258));
    EXPECT_EQ (c.safetyButton.getBounds(), R (744, 604, 88, 24));
}

// The cases run in order on the same content, and each case sets routing, edited module and mode
// afresh. The mode caption marks B as off under Single routing. The common caption names FLOOR for
// the leveler where the other modes have COLOR.
TEST_F (EditorShell, SectionCaptions)
{
    auto& c = content();
    struct Case { int routing; int edited; int mode; const char* modeCaption; const char* commonCaption; };
    const Case cases[] = {
        { 0, 0, 0, "MODULE A  \xc2\xb7  DIGITAL  \xc2\xb7  CLEAN", "MODULE A  \xc2\xb7  DETECTOR, CHANNELS, COLOR, MIX" },
        { 0, 1, 6, "MODULE B  \xc2\xb7  LIMITER  \xc2\xb7  BRICKWALL TRUE PEAK  \xc2\xb7  OFF (ROUTING SINGLE)",
          "MODULE B  \xc2\xb7  DETECTOR, CHANNELS, COLOR, MIX" },
        { 1, 1, 7, "MODULE B  \xc2\xb7  LEVELER  \xc2\xb7  UPWARD + DOWNWARD", "MODULE B  \xc2\xb7  DETECTOR, CHANNELS, FLOOR, MIX" },
        { 0, 0, 7, "MODULE A  \xc2\xb7  LEVELER  \xc2\xb7  UPWARD + DOWNWARD", "MODULE A  \xc2\xb7  DETECTOR, CHANNELS, FLOOR, MIX" },
        { 2, 1, 3, "MODULE B  \xc2\xb7  FET", "MODULE B  \xc2\xb7  DETECTOR, CHANNELS, COLOR, MIX" },
    };
    for (const auto& k : cases)
    {
        set ("routing", static_cast<float> (k.routing));
        // The synchronous notification makes the tab's handler switch the edited module before
        // setMode and the caption reads.
        c.moduleTabs[k.edited].setToggleState (true, juce::sendNotificationSync);
        setMode (k.edited, k.mode);
        EXPECT_EQ (c.modeCaption(), juce::String::fromUTF8 (k.modeCaption));
        EXPECT_EQ (c.commonCaption(), juce::String::fromUTF8 (k.commonCaption));
    }
}

// The cases run in sequence on one history, so each expected value follows from the one before.
// The sequence is undo twice (from -20 to -10 to the starting 0), redo twice, then four keys that
// are not consumed, then undo and redo again. Shift changes the letter's case, as X11 delivers it,
// and both cases must be recognised.
TEST_F (EditorShell, UndoKeysAsX11DeliversThem)
{
    auto& dig = *processor.apvts.getParameter ("dig_th");
    // Two recorded transactions: -10 then -20.
    for (float v : { -10.0f, -20.0f })
    {
        // A new transaction per value keeps -10 and -20 as two separate undo steps.
        processor.undoManager.beginNewTransaction();
        dig.setValueNotifyingHost (dig.convertTo0to1 (v));
        // Called after each change, as the other tests here do in place of the parameter tree's
        // flush.
        processor.copyLiveState();
    }
    ASSERT_FLOAT_EQ (value ("dig_th"), -20.0f);

    struct Case { const char* what; int code; juce::ModifierKeys mods; bool consumed; float after; };
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto ctrlShift = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    const Case cases[] = {
        { "Ctrl+Z arrives as 'z'", 'z', ctrl, true, -10.0f },
        { "Ctrl+Z again", 'z', ctrl, true, 0.0f },
        { "Ctrl+Shift+Z arrives as 'Z'", 'Z', ctrlShift, true, -10.0f },
        { "Ctrl+Y arrives as 'y'", 'y', ctrl, true, -20.0f },
        { "Z without Ctrl", 'z', {}, false, -20.0f },
        { "Y without Ctrl", 'y', {}, false, -20.0f },
        { "Shift+Z without Ctrl", 'Z', juce::ModifierKeys (juce::ModifierKeys::shiftModifier), false, -20.0f },
        { "Ctrl+X", 'x', ctrl, false, -20.0f },
        { "Ctrl+Z after Ctrl+Y", 'z', ctrl, true, -10.0f },
        { "Ctrl+Y with Shift still redoes", 'Y', ctrlShift, true, -20.0f },
    };
    for (const auto& c : cases)
    {
        // key() reports whether the content consumed the press. Keys it does not consume must
        // leave the value unchanged.
        EXPECT_EQ (key (c.code, c.mods), c.consumed) << c.what;
        EXPECT_FLOAT_EQ (value ("dig_th"), c.after) << c.what;
    }
}

// Three gestures are made, and each undo must revert exactly one of them, latest first: routing,
// then ratio, then threshold.
TEST_F (EditorShell, OneUndoRevertsExactlyTheLastGesture)
{
    auto& c = content();
    showOnDesktop();
    c.timerCallback();
    auto* threshold = DorneoContent::findControl (c.modeControls[0][0], pid::DigTh);
    auto* ratio = DorneoContent::findControl (c.modeControls[0][0], pid::DigRatio);
    const auto centre = [] (juce::Component& k) { return k.getBounds().getCentre(); };

    const float th0 = value ("dig_th"), ratio0 = value ("dig_ratio");
    // Two drags and a click in quick succession: the parameter tree's own flush
    // timer never runs in between.
    drag (centre (threshold->knob), centre (threshold->knob) + juce::Point<int> (0, 60));
    const float th1 = value ("dig_th");
    drag (centre (ratio->knob), centre (ratio->knob) + juce::Point<int> (0, -60));
    const float ratio1 = value ("dig_ratio");
    ASSERT_NE (th1, th0);
    ASSERT_NE (ratio1, ratio0);
    // The third segment of the routing chooser: Parallel.
    const auto routing = c.routingChoice.getBounds();
    // The x at 5/6 of the width is the centre of the third of three equal segments.
    click ({ routing.getX() + routing.getWidth() * 5 / 6, routing.getCentreY() });
    ASSERT_FLOAT_EQ (value ("routing"), 2.0f);

    processor.undoStep (false);
    EXPECT_FLOAT_EQ (value ("routing"), 0.0f);
    EXPECT_FLOAT_EQ (value ("dig_ratio"), ratio1);
    EXPECT_FLOAT_EQ (value ("dig_th"), th1);
    processor.undoStep (false);
    EXPECT_FLOAT_EQ (value ("dig_ratio"), ratio0);
    EXPECT_FLOAT_EQ (value ("dig_th"), th1);
    processor.undoStep (false);
    EXPECT_FLOAT_EQ (value ("dig_th"), th0);
}

// Switches outside undo (bypass, safety, dither, deltas) leave no undo step: after a
// drag and a press on one of them, the first undo reverts the drag.
TEST_F (EditorShell, PressesOnSwitchesOutsideUndoLeaveNoStep)
{
    auto& c = content();
    showOnDesktop();
    setMode (0, 7); // the leveler, for its delta button
    setMode (0, 0);
    // The centre of segment k out of n equal segments is at x + w·(2k+1)/(2n). For example, the
    // dither choice's segment 2 of 3 is at 5/6 of its width.
    const auto segment = [] (juce::Component& chooser, int k, int n)
    {
        const auto b = chooser.getBounds();
        return juce::Point<int> (b.getX() + b.getWidth() * (2 * k + 1) / (2 * n), b.getCentreY());
    };
    struct Case { const char* what; const char* id; int mode; std::function<juce::Point<int>()> where; };
    const Case cases[] = {
        { "BYPASS", "bypass", 0, [&] { return c.bypassButton.getBounds().getCentre(); } },
        { "SAFETY", "guard", 0, [&] { return c.safetyButton.getBounds().getCentre(); } },
        { "DELTA", "delta", 0, [&] { return c.deltaButton.getBounds().getCentre(); } },
        { "dither 24", "dither", 0, [&] { return segment (c.ditherChoice, 2, 3); } },
        { "module delta triangle", "mod_delta", 0, [&] { return c.deltaTriangles[0]->getBounds().getCentre(); } },
        { "leveler delta", "lev_delta", 7, [&] { return c.levelerDeltaButtons[0]->getBounds().getCentre(); } },
    };
    set ("dig_th", -20.0f);
    for (const auto& k : cases)
    {
        setMode (0, k.mode);
        // The live state is copied and the history cleared, so the drag below is the only undo
        // step before the switch press.
        processor.copyLiveState();
        processor.undoManager.clearUndoHistory();
        // The leveler case drags its lift knob, since the Digital threshold is not shown in that
        // mode.
        auto* knob = DorneoContent::findControl (c.modeControls[0][k.mode], k.mode == 7 ? pid::LevLift : pid::DigTh);
        const auto at = knob->knob.getBounds().getCentre();
        const auto id = pid::id (0, static_cast<pid::Slot> (knob->slot));
        const float before = value (id);
        drag (at, at + juce::Point<int> (0, -50));
        const float dragged = value (id);
        ASSERT_NE (dragged, before) << k.what;

        const float switchBefore = value (k.id);
        click (k.where());
        ASSERT_NE (value (k.id), switchBefore) << k.what;
        // The state is copied after the switch press so that, if the press had been recorded, the
        // undo below would revert it instead of the drag.
        processor.copyLiveState(); // as the parameter tree's own flush would, later

        processor.undoStep (false);
        EXPECT_FLOAT_EQ (value (id), before) << k.what << ": the first undo reverts the drag";
        EXPECT_NE (value (k.id), switchBefore) << k.what << ": the switch stays";
        c.timerCallback();
        // The undo button's enabled state is refreshed only by the tick. A disabled button here
        // means the switch press left no step behind the drag.
        EXPECT_FALSE (c.undoButton.isEnabled()) << k.what << ": nothing left to undo";
        // A segment chooser does not go back when it is clicked again: a second press on dither 24
        // keeps 24. So the value is set directly when the click did not restore it.
        click (k.where()); // back as it was, for the next case
        if (value (k.id) != switchBefore)
            set (k.id, switchBefore);
    }
}

// AUTO and FREE set the snapped VCA times inside their own press: one undo after a
// following click on RATIO reverts the ratio only.
TEST_F (EditorShell, VcaSnappingBelongsToThePressThatCausedIt)
{
    auto& c = content();
    showOnDesktop();
    // The controls are set so that AUTO has something to snap: FREE on, with times that differ
    // from the snapped 3 and 600. The setup is then copied and the history cleared, so the setup
    // itself is not undoable.
    setMode (0, 4);
    auto& vca = c.modeControls[0][4];
    juce::Button* autoButton = nullptr;
    for (auto& control : vca)
        if (control->button != nullptr && control->slot == pid::VcaAuto)
            autoButton = control->button.get();
    ASSERT_NE (autoButton, nullptr);
    set ("vca_auto", 0.0f);
    set ("vca_free", 1.0f);
    set ("vca_att", 5.0f);
    set ("vca_rel", 450.0f);
    c.timerCallback();
    processor.copyLiveState();
    processor.undoManager.clearUndoHistory();

    click (autoButton->getBounds().getCentre());
    // Pumping lets whatever the press triggers asynchronously finish, so the snapped times are in
    // place before the ratio click.
    pump();
    ASSERT_FLOAT_EQ (value ("vca_auto"), 1.0f);
    EXPECT_FLOAT_EQ (value ("vca_free"), 0.0f);
    EXPECT_NEAR (value ("vca_att"), 3.0f, 1e-4);
    EXPECT_NEAR (value ("vca_rel"), 600.0f, 1e-3);
    auto* ratio = DorneoContent::findControl (vca, pid::VcaRatio)->choice.get();
    const auto r = ratio->getBounds();
    const float ratioBefore = value ("vca_ratio");
    // The click lands 4 px inside the right edge, in the last ratio segment. The assert below
    // makes sure this changed the ratio.
    click ({ r.getRight() - 4, r.getCentreY() });
    pump();
    const float ratioAfter = value ("vca_ratio");
    ASSERT_NE (ratioAfter, ratioBefore);

    // The first undo takes back the ratio alone. The second takes back the whole AUTO press: AUTO
    // off, FREE on again, and both times restored.
    processor.undoStep (false);
    EXPECT_FLOAT_EQ (value ("vca_ratio"), ratioBefore) << "the ratio click is undone";
    EXPECT_FLOAT_EQ (value ("vca_auto"), 1.0f) << "the AUTO press is not";
    EXPECT_NEAR (value ("vca_att"), 3.0f, 1e-4);
    EXPECT_NEAR (value ("vca_rel"), 600.0f, 1e-3);

    processor.undoStep (false);
    EXPECT_FLOAT_EQ (value ("vca_auto"), 0.0f) << "the AUTO press, all of it";
    EXPECT_FLOAT_EQ (value ("vca_free"), 1.0f);
    EXPECT_NEAR (value ("vca_att"), 5.0f, 1e-4);
    EXPECT_NEAR (value ("vca_rel"), 450.0f, 1e-3);
}

// Copy stores A's -12 in B. A is then edited to -30. Switching to B loads -12 and turns the copy
// label around. Switching back to A restores -30, so A's edits after the copy are kept.
TEST_F (EditorShell, CompareAndCopyButtons)
{
    auto& c = content();
    showOnDesktop();
    set ("dig_th", -12.0f);
    click (c.copyButton.getBounds().getCentre()); // A > B
    set ("dig_th", -30.0f);
    click (c.compareBButton.getBounds().getCentre());
    EXPECT_EQ (processor.currentCompare, 1);
    EXPECT_FLOAT_EQ (value ("dig_th"), -12.0f);
    c.timerCallback();
    EXPECT_EQ (c.copyButton.getButtonText(), "B > A");
    EXPECT_TRUE (c.compareBButton.getToggleState());
    EXPECT_FALSE (c.compareAButton.getToggleState());
    click (c.compareAButton.getBounds().getCentre());
    EXPECT_FLOAT_EQ (value ("dig_th"), -30.0f);
}

TEST_F (EditorShell, ToggleButtonsWriteTheirParameters)
{
    auto& c = content();
    showOnDesktop();
    c.timerCallback();
    struct Case { juce::Button& button; const char* id; };
    const Case cases[] = { { c.bypassButton, "bypass" }, { c.deltaButton, "delta" }, { c.safetyButton, "guard" },
                           { *c.deltaTriangles[0], "mod_delta" } };
    for (const auto& k : cases)
    {
        const float before = value (k.id);
        click (k.button.getBounds().getCentre());
        // Each of these switches flips between 0 and 1. After the loop the safety switch has been
        // turned off, which the label shows after the next tick.
        EXPECT_FLOAT_EQ (value (k.id), 1.0f - before) << k.id;
    }
    c.timerCallback();
    EXPECT_EQ (c.safetyButton.getButtonText(), "SAFETY OFF");
}

// MATCH is a switch of the processor, not a parameter: a click writes none, opens no
// host gesture and leaves no undo step; a second editor of the same instance follows.
TEST_F (EditorShell, MatchSwitchesTheProcessorOnly)
{
    auto& c = content();
    showOnDesktop();
    c.timerCallback();
    processor.undoManager.clearUndoHistory();
    // The returned state stays equivalent after the click, which shows that no parameter was
    // written. The ledger then shows that no gesture was begun on any parameter.
    const auto before = processor.copyLiveState();
    click (c.matchButton.getBounds().getCentre());
    EXPECT_TRUE (processor.loudnessMatch.load());
    EXPECT_TRUE (c.matchButton.getToggleState());
    EXPECT_TRUE (processor.copyLiveState().isEquivalentTo (before));
    for (auto* p : processor.getParameters())
        EXPECT_EQ (ledger.beginsOf (dynamic_cast<juce::RangedAudioParameter*> (p)->paramID), 0);
    c.timerCallback();
    EXPECT_FALSE (processor.undoManager.canUndo());

    // A second content built on the same processor takes the switch state on its own tick. It does
    // not depend on the first editor.
    DorneoContent other (processor);
    other.timerCallback();
    EXPECT_TRUE (other.matchButton.getToggleState());
    processor.loudnessMatch = false; // switched off in the other editor
    c.timerCallback();
    EXPECT_FALSE (c.matchButton.getToggleState());
}

TEST_F (EditorShell, ModuleTabsChooseTheEditedModule)
{
    auto& c = content();
    showOnDesktop();
    click (c.moduleTabs[1].getBounds().getCentre());
    EXPECT_EQ (c.editedSlot, 1);
    // Only the edited module's chooser is visible, which is why both choosers can share one
    // rectangle.
    EXPECT_TRUE (c.modeChoices[1]->isVisible());
    EXPECT_FALSE (c.modeChoices[0]->isVisible());
    click (c.moduleTabs[0].getBounds().getCentre());
    EXPECT_EQ (c.editedSlot, 0);
    EXPECT_FALSE (c.modeChoices[1]->isVisible());
}

TEST_F (EditorShell, UndoAndRedoButtonsFollowTheHistory)
{
    auto& c = content();
    showOnDesktop();
    // Button enabled states follow the history only after a tick, so one is run before each check.
    // The knee's value before the drag is 6, which the undo must restore.
    c.timerCallback();
    EXPECT_FALSE (c.undoButton.isEnabled());
    const auto knob = DorneoContent::findControl (c.modeControls[0][0], pid::DigKnee)->knob.getBounds().getCentre();
    drag (knob, knob + juce::Point<int> (0, -40));
    const float edited = value ("dig_knee");
    ASSERT_NE (edited, 6.0f);
    c.timerCallback();
    ASSERT_TRUE (c.undoButton.isEnabled());
    EXPECT_FALSE (c.redoButton.isEnabled());

    click (c.undoButton.getBounds().getCentre());
    EXPECT_FLOAT_EQ (value ("dig_knee"), 6.0f);
    c.timerCallback();
    ASSERT_TRUE (c.redoButton.isEnabled());
    click (c.redoButton.getBounds().getCentre());
    EXPECT_FLOAT_EQ (value ("dig_knee"), edited);
}

TEST_F (EditorShell, AClickOnAnyControlGivesTheUndoKeysToTheContent)
{
    auto& c = content();
    auto& peer = showOnDesktop();
    c.timerCallback();
    const auto knob = DorneoContent::findControl (c.modeControls[0][0], pid::DigMk)->knob.getBounds().getCentre();
    drag (knob, knob + juce::Point<int> (0, -40));
    ASSERT_NE (value ("dig_mk"), 0.0f);
    // No focus is given by hand: the press on the knob put it on the content.
    EXPECT_TRUE (peer.handleKeyPress (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0x1a)));
    EXPECT_FLOAT_EQ (value ("dig_mk"), 0.0f);
}
