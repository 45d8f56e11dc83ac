// The module rows: which controls each mode shows and where, enablement by mode,
// the colour knob that follows the mode, VCA snapping, the leveler's extra
// buttons, the mode chooser and the graphs' drag targets.
#include "EditorFixture.h"

#include <cmath>

namespace
{
using R = juce::Rectangle<int>;
using Controls = DorneoContent::Controls;

// The visible controls of a row, left to right: caption (or button text) and cell x.
juce::String visibleRow (const Controls& controls)
{
    juce::StringArray out;
    for (const auto& c : controls)
    {
        // Buttons are checked before choices and choices before knobs, so a control that has both
        // a button and a knob reports only the button. A visible knob whose caption is hidden gets
        // "(no caption)" appended, so a missing caption changes the expected string.
        if (c->button != nullptr && c->button->isVisible())
            out.add ("[" + c->button->getButtonText() + "]@" + juce::String (c->button->getX()));
        else if (c->choice != nullptr && c->choice->isVisible())
            out.add (c->label.getText() + "<>@" + juce::String (c->choice->getX()));
        else if (c->knob.isVisible())
            out.add (c->label.getText() + "@" + juce::String (c->knob.getX()) + (c->label.isVisible() ? "" : "(no caption)"));
    }
    // Entries are joined with single spaces so each expected row can be one literal; a row with
    // nothing visible yields an empty string.
    return out.joinIntoString (" ");
}

bool anyVisible (const Controls& controls)
{
    // A control counts as shown if any one of its label, knob, button or choice is visible, so
    // even a stray caption left over from a hidden mode fails the checks that expect nothing.
    for (const auto& c : controls)
        if (c->label.isVisible() || c->knob.isVisible() || (c->button != nullptr && c->button->isVisible())
            || (c->choice != nullptr && c->choice->isVisible()))
            return true;
    return false;
}
} // namespace

using ModulePanels = EditorFixture;

// Each case gives a mode's expected visible row, the width wm of its mode title area, and whether
// the slope graph shows. The graph takes what is left of the 656-pixel row to the right of that
// area. For mode 0, wm is 504, so the slope view starts at 12 + 504 + 12 = 528 and is 656 - 504 -
// 12 = 140 wide.
TEST_F (ModulePanels, EveryModesRowForBothModules)
{
    struct Case { int mode; const char* row; int wm; bool slopeShown; };
    const Case cases[] = {
        { 0, "THRESHOLD@12 RATIO@96 ATTACK@180 RELEASE@264 KNEE@348 MAKEUP@432", 504, true },
        { 1, "REDUCTION@12 GAIN@96 MODE<>@186 [DUAL]@186 2ND THRESH@300 2ND RATIO@384", 456, true },
        { 2, "INPUT@12 THRESHOLD@96 TIME CONST@180 OUTPUT@264", 336, true },
        { 3, "INPUT@12 OUTPUT@96 ATTACK@180 RELEASE@264 RATIO<>@354", 538, false },
        { 4, "THRESHOLD@12 RATIO<>@102 ATTACK@216 RELEASE@300 [FREE]@390 [AUTO]@390 MAKEUP@448", 520, true },
        { 5, "THRESHOLD@12 RATIO@96 ATTACK@180 RELEASE@264 MAKEUP@348", 420, true },
        { 6, "GAIN@12 CEILING@96 RELEASE@180 LOOKAHEAD@264 LINK@348", 420, false },
        { 7, "LIFT FROM@12 LIFT@78 COMPRESS@144 TAME@210 RESPONSE<>@282 [ADV]@282 [\xce\x94]@351 OUTPUT@456", 510, true },
    };
    auto& c = content();
    for (int module = 0; module < 2; ++module)
    {
        // The tab is toggled with a synchronous notification so the editor has switched to this
        // module before the first mode is set.
        c.moduleTabs[module].setToggleState (true, juce::sendNotificationSync);
        for (const auto& k : cases)
        {
            setMode (module, k.mode);
            const auto what = juce::String ("module ") + (module == 0 ? "A" : "B") + " mode " + juce::String (k.mode);
            EXPECT_EQ (visibleRow (c.modeControls[module][k.mode]), juce::String::fromUTF8 (k.row)) << what;
            EXPECT_EQ (c.modeTitleArea, R (12, 352, k.wm, 14)) << what;
            EXPECT_EQ (c.slopeView.getBounds(), R (12 + k.wm + 12, 372, 656 - k.wm - 12, 96)) << what;
            EXPECT_EQ (c.slopeView.isVisible(), k.slopeShown) << what;
            EXPECT_EQ (c.timingView.getBounds(), R (530, 496, 138, 96)) << what;
            EXPECT_EQ (c.commonTitleArea, R (12, 476, 506, 14)) << what;
            // The delta triangle sits at the right end of the mode title area. For mode 1 (wm 456)
            // it starts at 12 + 456 - 20 = 448 and is 18 wide.
            EXPECT_EQ (c.deltaTriangles[module]->getBounds(), R (12 + k.wm - 20, 352, 18, 14)) << what;
            // Only mode 7 hides the triangle; the leveler's row carries its own delta button
            // (levelerDeltaButtons) instead.
            EXPECT_EQ (c.deltaTriangles[module]->isVisible(), k.mode <= 6) << what;
            EXPECT_FALSE (c.deltaTriangles[1 - module]->isVisible()) << what;
            // Nothing of another mode, of the other module or of the advanced row shows.
            for (int s = 0; s < 2; ++s)
            {
                for (int m = 0; m < 8; ++m)
                {
                    // Only the selected module's selected mode is skipped; all fifteen other mode
                    // rows must be fully hidden.
                    if (s != module || m != k.mode)
                    {
                        EXPECT_FALSE (anyVisible (c.modeControls[s][m])) << what << " shows mode " << m << " of " << s;
                    }
                }
                EXPECT_FALSE (anyVisible (c.advancedControls[s])) << what;
                // Common controls show only for the module whose tab is selected.
                EXPECT_EQ (anyVisible (c.commonControls[s]), s == module) << what;
            }
            // Indexed by mode: the colour knob's caption changes with the mode, and modes 0 and 6
            // share COLOR.
            const char* colourCaption[8] = { "COLOR", "WARM TUBE", "RICH TUBE", "TRANSISTOR", "SOFT CLIP", "GENTLE", "COLOR", "FLOOR" };
            EXPECT_EQ (visibleRow (c.commonControls[module]),
                       juce::String ("SC HP@12 LINK@96 ") + colourCaption[k.mode] + "@180 MIX@264 CHANNELS<>@354 [EXT SC]@354 [AUTO MAKEUP]@419")
                << what;
        }
    }
}

TEST_F (ModulePanels, LevelerWithAdvancedControls)
{
    auto& c = content();
    showOnDesktop();
    setMode (0, 7);
    auto* adv = c.advButtons[0];
    ASSERT_NE (adv, nullptr);
    // ADV (282 to 347) and the delta button (351 to 450) split the 168-pixel width of the RESPONSE
    // chooser above them (282 to 450), with a 4-pixel gap between them.
    EXPECT_EQ (adv->getBounds(), R (282, 431, 65, 22));
    EXPECT_EQ (c.levelerDeltaButtons[0]->getBounds(), R (351, 431, 99, 22));
    EXPECT_EQ (DorneoContent::findControl (c.modeControls[0][7], pid::LevResp)->choice->getBounds(), R (282, 400, 168, 24));

    click (adv->getBounds().getCentre());
    EXPECT_TRUE (adv->getToggleState());
    // The toggle is kept as the processor's live property levAdv0, where 0 is module A.
    EXPECT_TRUE (static_cast<bool> (processor.liveProperty ("levAdv0")));
    // With ADV on, OUTPUT leaves the mode row, DETAIL, TAILS and UNMASK fill its place from x 456
    // on, and the slope graph is hidden.
    EXPECT_EQ (visibleRow (c.modeControls[0][7]), juce::String::fromUTF8 ("LIFT FROM@12 LIFT@78 COMPRESS@144 TAME@210 RESPONSE<>@282 [ADV]@282 [\xce\x94]@351"));
    EXPECT_EQ (visibleRow (c.advancedControls[0]), "DETAIL@456 TAILS@522 UNMASK@588");
    EXPECT_FALSE (c.slopeView.isVisible());

    // The state remembers it: a new editor opens with the advanced controls.
    editor.reset();
    // createEditor returns the base editor type, hence the dynamic_cast. The first timerCallback
    // is what brings the stored live properties into the new editor.
    editor.reset (dynamic_cast<DorneoAudioProcessorEditor*> (processor.createEditor()));
    content().timerCallback();
    EXPECT_TRUE (content().advButtons[0]->getToggleState());
    EXPECT_EQ (visibleRow (content().advancedControls[0]), "DETAIL@456 TAILS@522 UNMASK@588");
    // Module B's property stays off, so ADV is kept per module.
    EXPECT_FALSE (static_cast<bool> (processor.liveProperty ("levAdv1")));

    // Turning ADV off again hides the advanced row and brings the slope graph back.
    click (content().advButtons[0]->getBounds().getCentre());
    EXPECT_FALSE (anyVisible (content().advancedControls[0]));
    EXPECT_TRUE (content().slopeView.isVisible());

    // A host that reloads a state saved with ADV on: the open editor follows it.
    juce::MemoryBlock saved;
    // The state is saved with the property on, then the property is turned off and the editor is
    // synced. After that, only restoring the saved block can turn the button back on.
    processor.setLiveProperty ("levAdv0", true);
    processor.getStateInformation (saved);
    processor.setLiveProperty ("levAdv0", false);
    content().timerCallback();
    ASSERT_FALSE (content().advButtons[0]->getToggleState());
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    content().timerCallback();
    EXPECT_TRUE (content().advButtons[0]->getToggleState());
    EXPECT_EQ (visibleRow (content().advancedControls[0]), "DETAIL@456 TAILS@522 UNMASK@588");
    EXPECT_FALSE (content().slopeView.isVisible());
}

TEST_F (ModulePanels, LevelerCaptionsFitTheirCells)
{
    auto& c = content();
    setMode (0, 7);
    // Widths are recomputed in a bold font of the given height, matching how the shared size below
    // is checked.
    const auto font = [] (float h) { return juce::Font (h, juce::Font::bold); };
    for (const auto& control : c.modeControls[0][7])
    {
        // Buttons and hidden captions are skipped; only visible knob and choice captions must fit.
        if (control->button != nullptr || ! control->label.isVisible())
            continue;
        const auto& label = control->label;
        const float width = label.getFont().getStringWidthFloat (label.getText());
        // A label may squeeze its text horizontally down to its minimum scale, so the caption fits
        // if its natural width times that scale is within the label's width.
        EXPECT_LE (width * label.getMinimumHorizontalScale(), static_cast<float> (label.getWidth())) << label.getText();
        EXPECT_GE (label.getFont().getHeight(), 8.5f);
        EXPECT_LE (label.getFont().getHeight(), 11.0f);
    }
    // The four main knobs share one size, the largest at which the widest of
    // their names fits the 66-pixel cell less its margins.
    const float shared = DorneoContent::findControl (c.modeControls[0][7], pid::LevLiftFrom)->label.getFont().getHeight();
    float widest = 0.0f;
    for (int slot : { pid::LevLiftFrom, pid::LevLift, pid::LevCompress, pid::LevTame })
    {
        const auto& label = DorneoContent::findControl (c.modeControls[0][7], slot)->label;
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), shared) << slot;
        widest = std::max (widest, font (shared).getStringWidthFloat (label.getText()));
    }
    // 52.5 is the 66-pixel cell less its margins.
    EXPECT_LE (widest, 52.5f);
    // If the shared size is below the 11-point maximum, it must have been lowered only as far as
    // needed. The widest name must then be above 51 pixels, within 1.5 of the limit; otherwise a
    // larger size would still have fitted.
    if (shared < 11.0f)
    {
        EXPECT_GT (widest, 51.0f);
    }
}

TEST_F (ModulePanels, CommonRowEnabledByMode)
{
    auto& c = content();
    // Which common controls are enabled: SC HP, LINK, colour, MIX, CHANNELS, EXT SC, AUTO MAKEUP.
    struct Case { int mode; const char* enabled; };
    // Digits follow the order of commonControls. Mode 0 disables only the third control, the
    // colour knob. Mode 6 disables all seven, and mode 7 disables only AUTO MAKEUP. Modes 2 and 4
    // are not checked here.
    const Case cases[] = {
        { 0, "1101111" }, { 1, "1111111" }, { 3, "1111111" }, { 5, "1111111" },
        { 6, "0000000" }, { 7, "1111110" },
    };
    for (const auto& k : cases)
    {
        setMode (0, k.mode);
        juce::String got;
        for (const auto& control : c.commonControls[0])
        {
            // Each control's enablement is read from the widget it shows, first a button, then a
            // choice, then the knob. Its caption must always agree with it.
            const bool on = control->button != nullptr ? control->button->isEnabled()
                          : control->choice != nullptr ? control->choice->isEnabled()
                                                       : control->knob.isEnabled();
            EXPECT_EQ (on, control->label.isEnabled()) << k.mode;
            got << (on ? "1" : "0");
        }
        EXPECT_EQ (got, k.enabled) << "mode " << k.mode;
    }
    // The blend slider only in Parallel.
    for (int routing : { 0, 1, 2 })
    {
        // routing takes 0, 1 and 2. Enablement is applied on the timer tick, so the tick runs
        // before each check.
        set ("routing", static_cast<float> (routing));
        c.timerCallback();
        EXPECT_EQ (c.blendSlider.isEnabled(), routing == 2) << routing;
    }
}

TEST_F (ModulePanels, ColourKnobFollowsTheMode)
{
    auto& c = content();
    // A single colour control is re-targeted by mode; its caption and the parameter it writes both
    // change.
    auto* colour = c.colourControl (0);
    ASSERT_NE (colour, nullptr);
    // Which parameter the knob writes: move it and see which raw value changed.
    struct Case { int mode; const char* writes; const char* caption; };
    // The order mixes modes so that consecutive cases often switch parameters. Modes 1, 0 and 6
    // all write opto_color, and 1 and 0 come back to back.
    const Case cases[] = {
        { 3, "fet_color", "TRANSISTOR" },
        { 1, "opto_color", "WARM TUBE" },
        { 0, "opto_color", "COLOR" },
        { 7, "lev_floor", "FLOOR" },
        { 6, "opto_color", "COLOR" },
        { 2, "mu_color", "RICH TUBE" },
        { 4, "vca_color", "SOFT CLIP" },
        { 5, "pwm_color", "GENTLE" },
    };
    // fraction rises by 0.1 per case, from 0.2 to 0.9. Each write therefore differs from the last,
    // even when consecutive modes (1 then 0) write the same parameter, so EXPECT_NE cannot pass by
    // accident or fail for that reason.
    double fraction = 0.1;
    for (const auto& k : cases)
    {
        setMode (0, k.mode);
        fraction += 0.1;
        EXPECT_EQ (colour->label.getText(), k.caption) << k.mode;
        const float before = value (k.writes);
        const auto& range = processor.apvts.getParameter (k.writes)->getNormalisableRange();
        // The knob works in the parameter's own units, found through its normalisable range. For a
        // range of 0 to 100 and a fraction of 0.2, the value set is 20.
        colour->knob.setValue (range.start + fraction * (range.end - range.start), juce::sendNotificationSync);
        EXPECT_NE (value (k.writes), before) << "mode " << k.mode << " should write " << k.writes;
    }
}

TEST_F (ModulePanels, ModeChangeFromAutomationDuringAColourKnobDrag)
{
    auto& c = content();
    showOnDesktop();
    setMode (0, 3); // FET
    auto* colour = c.colourControl (0);
    const auto centre = colour->knob.getBounds().getCentre();
    // Dragging 30 pixels up from the knob's centre while it is held must already raise fet_color
    // above zero.
    press (centre);
    dragTo (centre + juce::Point<int> (0, -30));
    EXPECT_GT (value ("fet_color"), 0.0f);
    // The host switches the mode while the knob is held: the next tick re-attaches.
    setMode (0, 1);
    dragTo (centre + juce::Point<int> (0, -50));
    release (centre + juce::Point<int> (0, -50));
    // After release no gesture is left open. Each of the two parameters received exactly one
    // begin, so the held drag neither leaks a gesture on fet_color nor opens a second one on
    // opto_color.
    EXPECT_EQ (ledger.openGestures(), juce::String());
    EXPECT_EQ (ledger.beginsOf ("fet_color"), 1);
    EXPECT_EQ (ledger.beginsOf ("opto_color"), 1);
}

TEST_F (ModulePanels, ModeChooserShowsItsOrderAndWritesThroughIt)
{
    auto& c = content();
    showOnDesktop();
    c.timerCallback();
    auto& chooser = *c.modeChoices[0];
    ASSERT_EQ (chooser.numSegments(), 8);
    // Segments are laid out in display order, with the leveler (7) in seventh place ahead of mode
    // 6.
    const int expected[] = { 0, 1, 2, 3, 4, 5, 7, 6 };
    const auto bounds = chooser.getBounds();
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ (chooser.valueOfSegment (k), expected[k]);
        // x is the centre of segment k of 8, at (2k + 1) / 16 of the width. For k = 0 and a
        // 160-pixel chooser, that is 10 pixels in.
        const int x = bounds.getX() + (2 * k + 1) * bounds.getWidth() / 16;
        click ({ x, bounds.getCentreY() });
        EXPECT_FLOAT_EQ (value ("mode"), static_cast<float> (expected[k])) << "segment " << k;
    }
    // Clicking the seventh segment selects the leveler, and the next tick lays it out.
    click ({ bounds.getX() + 13 * bounds.getWidth() / 16, bounds.getCentreY() });
    // The mode parameter changes at once, but shownMode and the leveler's ADV button follow only
    // after a tick.
    c.timerCallback();
    EXPECT_EQ (c.shownMode, 7);
    EXPECT_TRUE (c.advButtons[0]->isVisible());
}

TEST_F (ModulePanels, SegmentedChoiceWithoutParameterOrWidthStaysInert)
{
    const juce::Colour accent = juce::Colours::red;
    // The tree holds no parameter with this ID.
    SegmentedChoice missing (processor.apvts, "no_such_parameter", &accent);
    missing.setBounds (0, 0, 100, 20);
    SegmentedChoice narrow (processor.apvts, "routing", &accent);
    narrow.setBounds (0, 0, 0, 20);
    SegmentedChoice tiny (processor.apvts, "routing", &accent);
    tiny.setBounds (0, 0, 2, 20); // narrower than its three segments
    const int badOrder[] = { 2, 1 };
    // Two values for the three-choice routing parameter do not make a full order, so segment 2
    // keeps its default value 2.
    tiny.setOrder (badOrder, 2); // wrong length: ignored
    EXPECT_EQ (tiny.valueOfSegment (2), 2);

    for (auto* choice : { &missing, &narrow, &tiny })
    {
        // A mouse-down at x = 1, y = 5 in the chooser's own coordinates, sent straight to
        // mouseDown without the desktop.
        const auto e = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 1.0f, 5.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         choice, choice, juce::Time::getCurrentTime(), { 1.0f, 5.0f }, juce::Time::getCurrentTime(), 1, false);
        choice->mouseDown (e);
        // Each chooser is also painted into an off-screen 100 by 20 image, which must not fail for
        // the missing parameter or for the zero width either.
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        juce::Graphics g (image);
        choice->paint (g);
    }
    // Only the narrow but not empty one acts: x = 1 of 2 pixels is its second segment.
    EXPECT_FLOAT_EQ (value ("routing"), 1.0f);
}

TEST_F (ModulePanels, VcaTimesSnapUnlessFree)
{
    auto& c = content();
    setMode (0, 4);
    auto* attack = DorneoContent::findControl (c.modeControls[0][4], pid::VcaAtt);
    auto* release = DorneoContent::findControl (c.modeControls[0][4], pid::VcaRel);
    struct Case { double v; double attackStep; double releaseStep; };
    // Snapping picks the nearer step by ratio, not by difference. 0.18 is 1.8 times 0.1 but only
    // 1.67 times below 0.3, so it goes to 0.3 even though 0.1 is nearer in value. For release, 420
    // and 430 fall on either side of the geometric mean of 300 and 600, about 424. Values past the
    // last step clamp to it: 250 gives attack 30, and 5000 gives release 1200.
    const Case cases[] = {
        { 0.15, 0.1, 100 }, { 0.18, 0.3, 100 }, { 2.0, 3.0, 100 }, { 1.7, 1.0, 100 },
        { 250, 30, 300 }, { 420, 30, 300 }, { 430, 30, 600 }, { 5000, 30, 1200 },
    };
    set ("vca_free", 0.0f);
    for (const auto& k : cases)
    {
        EXPECT_DOUBLE_EQ (attack->knob.snapValue (k.v, juce::Slider::absoluteDrag), k.attackStep) << k.v;
        EXPECT_DOUBLE_EQ (release->knob.snapValue (k.v, juce::Slider::absoluteDrag), k.releaseStep) << k.v;
    }
    // With FREE on, attack values pass through unchanged; release is not checked in this state.
    set ("vca_free", 1.0f);
    for (const auto& k : cases)
        EXPECT_DOUBLE_EQ (attack->knob.snapValue (k.v, juce::Slider::absoluteDrag), k.v);
}

TEST_F (ModulePanels, VcaFreeAndAutoExcludeEachOther)
{
    auto& c = content();
    showOnDesktop();
    setMode (0, 4);
    Controls& vca = c.modeControls[0][4];
    juce::TextButton* free = nullptr;
    juce::TextButton* autoRelease = nullptr;
    // Any button that is not FREE is taken to be AUTO; mode 4's row shows just these two.
    for (auto& control : vca)
        if (control->button != nullptr)
            (control->slot == pid::VcaFree ? free : autoRelease) = control->button.get();
    ASSERT_TRUE (free != nullptr && autoRelease != nullptr);
    // AUTO starts on, so the first FREE click has something to turn off.
    ASSERT_FLOAT_EQ (value ("vca_auto"), 1.0f);

    click (free->getBounds().getCentre());
    EXPECT_FLOAT_EQ (value ("vca_free"), 1.0f);
    EXPECT_FLOAT_EQ (value ("vca_auto"), 0.0f);
    // Off-step times are set while FREE is on, so they are kept as given; pump lets the editor see
    // them before FREE is turned off.
    set ("vca_att", 2.0f);
    set ("vca_rel", 450.0f);
    pump();

    // FREE off: the times jump to their nearest steps.
    click (free->getBounds().getCentre());
    pump();
    EXPECT_FLOAT_EQ (value ("vca_free"), 0.0f);
    // By the ratio rule, 2 snaps to 3 and 450 snaps to 600 (450 is 1.5 times 300 but 1.33 times
    // below 600).
    EXPECT_NEAR (value ("vca_att"), 3.0f, 1e-4);
    EXPECT_NEAR (value ("vca_rel"), 600.0f, 1e-3);

    click (free->getBounds().getCentre());
    ASSERT_FLOAT_EQ (value ("vca_free"), 1.0f);
    // The exclusion works both ways: clicking AUTO clears FREE.
    click (autoRelease->getBounds().getCentre());
    EXPECT_FLOAT_EQ (value ("vca_auto"), 1.0f);
    EXPECT_FLOAT_EQ (value ("vca_free"), 0.0f);

    // Values set from outside (host, automation, undo) are taken as they are.
    set ("vca_free", 1.0f);
    pump();
    // Set from outside, FREE leaves AUTO on, so the two exclude each other only through clicks.
    EXPECT_FLOAT_EQ (value ("vca_auto"), 1.0f);
    // Turning FREE off from outside does not snap either: 5 stays 5, which a click would have
    // moved.
    set ("vca_att", 5.0f);
    set ("vca_free", 0.0f);
    pump();
    EXPECT_FLOAT_EQ (value ("vca_att"), 5.0f);
}

TEST_F (ModulePanels, LevelerDeltaCyclesAndResponseSetsTimes)
{
    auto& c = content();
    showOnDesktop();
    setMode (0, 7);
    auto* delta = c.levelerDeltaButtons[0];
    // The expected button texts after the first, second and third click, as UTF-8 bytes; the third
    // returns to the plain text.
    const char* texts[] = { "\xce\x94\xe2\x96\xb2", "\xce\x94\xe2\x96\xbc", "\xce\x94" };
    for (int i = 0; i < 3; ++i)
    {
        click (delta->getBounds().getCentre());
        // lev_delta cycles 0, 1, 2, 0: after click i it holds (i + 1) mod 3.
        EXPECT_FLOAT_EQ (value ("lev_delta"), static_cast<float> ((i + 1) % 3));
        // The button's text and toggle are refreshed on the tick, not by the click itself.
        c.timerCallback();
        EXPECT_EQ (delta->getButtonText(), juce::String::fromUTF8 (texts[i]));
        // The toggle is lit for values 1 and 2 and off at 0.
        EXPECT_EQ (delta->getToggleState(), i < 2);
    }

    auto* response = DorneoContent::findControl (c.modeControls[0][7], pid::LevResp)->choice.get();
    const auto r = response->getBounds();
    struct Case { int segment; float attack, release; };
    // Each response segment sets both leveler times: 0 gives 30 and 1500, 1 gives 15 and 700, 2
    // gives 5 and 250. The order 0, 2, 1 makes every click change both values.
    for (const auto& k : { Case { 0, 30, 1500 }, Case { 2, 5, 250 }, Case { 1, 15, 700 } })
    {
        // This is the centre of segment k of three. For the 168-pixel chooser at x 282, segment 1
        // lies at 282 + 3 * 168 / 6 = 366.
        click ({ r.getX() + (2 * k.segment + 1) * r.getWidth() / 6, r.getCentreY() });
        EXPECT_FLOAT_EQ (value ("lev_resp"), static_cast<float> (k.segment));
        EXPECT_NEAR (value ("lev_att"), k.attack, 1e-3);
        EXPECT_NEAR (value ("lev_rel"), k.release, 1e-3);
    }
}

TEST_F (ModulePanels, DragTargetsByMode)
{
    auto& c = content();
    struct Case { int module; int mode; const char* slope; const char* attack; const char* release; };
    // slope lists each of the slope view's nine targets that is bound to a parameter, as index:id.
    // An empty string means no bound target. Module B's IDs carry the b_ prefix.
    const Case cases[] = {
        { 0, 0, "0:dig_th 2:dig_ratio", "dig_att", "dig_rel" },
        { 0, 1, "0:opto_pr 1:opto_th2 3:opto_r2", "", "" },
        { 0, 2, "0:mu_th", "", "" },
        { 0, 3, "", "fet_att", "fet_rel" },
        { 1, 4, "0:b_vca_th", "b_vca_att", "b_vca_rel" },
        { 0, 5, "0:pwm_th 2:pwm_ratio", "pwm_att", "pwm_rel" },
        { 0, 6, "", "lim_look", "lim_rel" },
        { 1, 7, "4:b_lev_lift_from 5:b_lev_compress 6:b_lev_lift 7:b_lev_tame 8:b_lev_floor", "b_lev_att", "b_lev_rel" },
    };
    // An unbound target reads as an empty ID, matching the empty expectations.
    const auto idOf = [] (const DragTarget& t) { return t.param != nullptr ? t.param->paramID : juce::String(); };
    for (const auto& k : cases)
    {
        c.moduleTabs[k.module].setToggleState (true, juce::sendNotificationSync);
        setMode (k.module, k.mode);
        juce::StringArray slope;
        for (int i = 0; i < 9; ++i)
            if (c.slopeView.targets[i].param != nullptr)
                slope.add (juce::String (i) + ":" + idOf (c.slopeView.targets[i]));
        EXPECT_EQ (slope.joinIntoString (" "), k.slope) << k.mode;
        EXPECT_EQ (idOf (c.timingView.attackTarget), k.attack) << k.mode;
        EXPECT_EQ (idOf (c.timingView.releaseTarget), k.release) << k.mode;
    }

    // VCA: the attack handle lands on steps; AUTO release stops the release handle.
    c.moduleTabs[1].setToggleState (true, juce::sendNotificationSync);
    setMode (1, 4);
    // The handle goes through the same ratio snapping as the knob: 2.2 is 2.2 times 1 but only
    // 1.36 times below 3, so it lands on 3.
    c.timingView.attackTarget.set (2.2);
    EXPECT_NEAR (value ("b_vca_att"), 3.0f, 1e-4);
    // Draggability follows the parameter directly; no tick is run between the set and the check.
    set ("b_vca_auto", 1.0f);
    EXPECT_FALSE (c.timingView.releaseTarget.draggable());
    set ("b_vca_auto", 0.0f);
    EXPECT_TRUE (c.timingView.releaseTarget.draggable());

    // Opto: the reduction handle maps a level to twice its depth.
    setMode (1, 1);
    // Target 0 in opto mode writes b_opto_pr through its map, which turns the level -20 into a
    // depth of 40.
    c.slopeView.targets[0].set (-20.0);
    EXPECT_NEAR (value ("b_opto_pr"), 40.0f, 1e-3);
}

TEST (DragTargetSet, MakesValuesLegalAndNeverWritesNonFinite)
{
    DorneoAudioProcessor p;
    DragTarget t;
    // With no parameter bound, set does nothing and must not fail.
    t.set (3.0); // no parameter: nothing
    t.param = p.apvts.getParameter ("dig_th");
    struct Case { double v; float expected; };
    // Finite values are rounded and clamped into dig_th's range: -12.34 gives -12.3, -80 gives -60
    // and 5 gives 0. Non-finite values leave the parameter where it was, which is -60 here.
    const Case cases[] = {
        { -12.34, -12.3f }, { -80.0, -60.0f }, { 5.0, 0.0f },
        { std::nan (""), -60.0f }, { HUGE_VAL, -60.0f }, { -HUGE_VAL, -60.0f },
    };
    t.set (-60.0);
    for (const auto& c : cases)
    {
        t.set (c.v);
        EXPECT_NEAR (p.apvts.getRawParameterValue ("dig_th")->load(), c.expected, 1e-4) << c.v;
        // Only finite cases reset the value to -60. Each non-finite case therefore finds -60, left
        // by the reset after the 5.0 case, and must keep it.
        if (std::isfinite (c.v))
            t.set (-60.0);
    }
    // A map that returns NaN is treated like a non-finite input: the write is dropped.
    t.map = [] (double) { return std::numeric_limits<float>::quiet_NaN(); };
    t.set (-10.0);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("dig_th")->load(), -60.0f);
}

TEST_F (ModulePanels, SetParamIsOneGestureAndIgnoresUnknownOrNonFinite)
{
    auto& c = content();
    // An unknown ID and a NaN value are both ignored, so dig_knee keeps its value of 6.
    c.setParam ("no_such_parameter", 1.0f);
    c.setParam ("dig_knee", std::nanf (""));
    EXPECT_FLOAT_EQ (value ("dig_knee"), 6.0f);
    c.setParam ("dig_knee", 12.0f);
    EXPECT_FLOAT_EQ (value ("dig_knee"), 12.0f);
    // Only the valid write forms a gesture; the rejected calls open none.
    EXPECT_EQ (ledger.beginsOf ("dig_knee"), 1);
}

TEST_F (ModulePanels, KnobNumberBoxesCarryTheKnobsHelp)
{
    auto& c = content();
    // The knob's number box is found as its first Label child.
    const auto boxOf = [] (juce::Slider& knob) -> juce::Label*
    {
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    };
    auto* threshold = DorneoContent::findControl (c.modeControls[0][0], pid::DigTh);
    auto* box = boxOf (threshold->knob);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getTooltip(), ui::slotTip (pid::DigTh));
    EXPECT_FALSE (box->getTooltip().isEmpty());
    // Made by the editor's look-and-feel: the regular 11.5 font.
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 11.5f);

    // The colour knob's number box follows its re-targeting.
    setMode (0, 3);
    auto* colour = c.colourControl (0);
    EXPECT_EQ (boxOf (colour->knob)->getTooltip(), ui::slotTip (pid::FetColor));
    setMode (0, 7);
    EXPECT_EQ (boxOf (colour->knob)->getTooltip(), ui::slotTip (pid::LevFloor));
}

TEST_F (ModulePanels, UnmaskWithoutExternalSidechainIsDimmedAndSaysWhy)
{
    auto& c = content();
    auto* unmask = DorneoContent::findControl (c.advancedControls[1], pid::LevUnmask);
    struct Case { float unmaskValue; float extSc; bool dimmed; };
    // Dimming needs both a non-zero UNMASK and EXT SC off. The sequence returns to earlier states
    // to show that the dimming clears again.
    const Case cases[] = { { 0, 0, false }, { 40, 0, true }, { 40, 1, false }, { 40, 0, true }, { 0, 0, false } };
    for (const auto& k : cases)
    {
        set ("b_lev_unmask", k.unmaskValue);
        set ("b_ext_sc", k.extSc);
        c.timerCallback();
        EXPECT_FLOAT_EQ (unmask->label.getAlpha(), k.dimmed ? 0.4f : 1.0f) << k.unmaskValue << " " << k.extSc;
        // The English tooltip gets the EXT SC prefix only while dimmed, and in every case it still
        // ends with the knob's own help text.
        const auto english = ui::tipText (unmask->knob.getTooltip(), true);
        EXPECT_EQ (english.startsWith ("Needs EXT SC (off). "), k.dimmed);
        EXPECT_TRUE (english.endsWith (ui::kTips[pid::LevUnmask].en));
    }
    // Module A's UNMASK is untouched by module B's settings.
    EXPECT_FLOAT_EQ (DorneoContent::findControl (c.advancedControls[0], pid::LevUnmask)->label.getAlpha(), 1.0f);
}
