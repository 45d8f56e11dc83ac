// The editor content: fixed controls, regions, painting, undo keys and the
// mouse rule that makes every press one undo step.
#include "editor/DorneoContent.h"

#include "look/EditorTexts.h"
#include "processor/PluginProcessor.h"
#include "state/Params.h"
#include "state/UserSettings.h"

#include <cmath>

using namespace words;

// Counts the DorneoContent objects alive in the whole process, across every processor instance.
// The constructor raises it and the destructor lowers it, and it is atomic so that
// dorneo_open_editors can read it from any thread.
std::atomic<int> DorneoContent::liveContents { 0 };

// Diagnostic for hosts and the bundle's tests: editors open in this process.
extern "C" __attribute__ ((visibility ("default"))) int dorneo_open_editors()
{
    // Reads the current count without taking any lock. It is zero once every editor has been
    // destroyed.
    return DorneoContent::liveContents.load();
}

// The order of steps matters here. The theme and the look-and-feel come first, so that every child
// reads the right colours. The controls and their attachments are built next. applyTheme runs only
// after all of them exist, because it colours them. setSize comes near the end and calls resized,
// which lays everything out through layoutControls. The timer starts last, at 33 ms, which is
// about 30 ticks a second.
DorneoContent::DorneoContent (DorneoAudioProcessor& p)
    : processor (p),
      routingChoice (p.apvts, "routing", &ui::hi),
      ditherChoice (p.apvts, "dither", &ui::hi)
{
    // The saved palette must be loaded before applyColours, or the look-and-feel would take
    // whatever colours the process held before.
    ui::loadSavedTheme();
    lookAndFeel.applyColours();

    bypassButton.setButtonText (kBypass);
    deltaButton.setButtonText (juce::String::fromUTF8 (kDelta));
    safetyButton.setButtonText (kSafety);
    moduleTabs[0].setButtonText (kA);
    moduleTabs[1].setButtonText (kB);
    undoButton.setButtonText (kUndo);
    redoButton.setButtonText (kRedo);
    compareAButton.setButtonText (kA);
    compareBButton.setButtonText (kB);
    copyButton.setButtonText (kCopyAtoB);
    langButton.setButtonText (ui::langEn() ? kLangEn : kLangEs);
    tipsButton.setButtonText (kTips);
    titleButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    // Both counters are lowered again in the destructor, so each open editor counts exactly once
    // while it lives.
    ++processor.openEditors;
    ++liveContents;

    addAndMakeVisible (routingChoice);
    addAndMakeVisible (ditherChoice);
    addAndMakeVisible (display);
    addAndMakeVisible (meters);
    addAndMakeVisible (timingView);
    addChildComponent (slopeView);
    addChildComponent (warningLabel);
    warningLabel.setFont (bold (10.5f));
    warningLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    warningLabel.setJustificationType (juce::Justification::centred);
    // The longest banner needs 294 px of the 212 px there are: squeezed, never cut.
    warningLabel.setMinimumHorizontalScale (0.7f);
    warningTip = ui::tip (ui::help::warningTip);

    // The meter strip's choices live in the state, so they travel with the project.
    meters.onReset = [this] { processor.meterResetRequest.exchange (true); };
    // Both choices are written as live properties of the state rather than as parameters, so they
    // are saved with the project.
    meters.onLufsMode = [this] (int mode) { processor.setLiveProperty ("lufsMode", mode); };
    meters.onRange = [this] (int range) { processor.setLiveProperty ("meterRange", range); };
    {
        const auto lufs = processor.liveProperty ("lufsMode");
        // An absent lufsMode property falls back to 1. Any stored value is clamped to 0..2; for
        // example, 5 becomes 2.
        meters.lufsMode = juce::jlimit (0, 2, lufs.isVoid() ? 1 : static_cast<int> (lufs));
        const int range = processor.liveProperty ("meterRange");
        // Only 12 and 48 are kept as they are. Anything else, an absent property or a stored 36
        // for instance, becomes 24.
        meters.range = (range == 12 || range == 48) ? range : 24;
    }

    blendSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    blendSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The attachment is made only when the parameter exists, and it is given the undo manager so
    // that moving the slider can be undone.
    if (auto* blend = processor.apvts.getParameter ("blend"))
        blendAttachment = std::make_unique<KnobAttachment> (*blend, blendSlider, &processor.undoManager);
    addAndMakeVisible (blendSlider);
    addAndMakeVisible (presetButton);
    presetButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (ditherShapeButton);
    ditherShapeButton.onClick = [this] { showDitherShapeMenu(); };

    deltaButton.getProperties().set ("solid", true);
    // The two arrays are matched by index. toggles[i] and attachments[i] must describe the same
    // button, so an entry added to one must be added at the same place in the other.
    const std::pair<juce::TextButton*, const char*> toggles[] = { { &bypassButton, "bypass" }, { &deltaButton, "delta" }, { &safetyButton, "guard" } };
    std::unique_ptr<juce::ButtonParameterAttachment>* attachments[] = { &bypassAttachment, &deltaAttachment, &safetyAttachment };
    // Each toggle flips its own state when clicked, and its attachment carries the change to the
    // parameter through the undo manager.
    for (size_t i = 0; i < std::size (toggles); ++i)
    {
        auto* button = toggles[i].first;
        button->setClickingTogglesState (true);
        if (auto* param = processor.apvts.getParameter (toggles[i].second))
            *attachments[i] = std::make_unique<juce::ButtonParameterAttachment> (*param, *button, &processor.undoManager);
        addAndMakeVisible (*button);
    }

    // Everything that exists once per module (slot 0 and slot 1) is built here: its delta
    // triangle, its tab, its mode chooser and, through buildSlot, its rows of controls.
    for (int s = 0; s < 2; ++s)
    {
        deltaTriangles[s] = std::make_unique<DeltaTriangle> (moduleColour (s));
        deltaTriangles[s]->setClickingTogglesState (true);
        if (auto* param = processor.apvts.getParameter (pid::id (s, pid::ModDelta)))
            deltaTriangleAttachments[s] = std::make_unique<juce::ButtonParameterAttachment> (*param, *deltaTriangles[s], &processor.undoManager);
        // The triangle is added hidden. paint reads its visibility to decide whether the mode
        // caption's rule must leave room for it.
        addChildComponent (*deltaTriangles[s]);

        auto& tab = moduleTabs[s];
        // Sharing radio group 1 makes the two tabs exclusive. The click handler acts only when its
        // own tab has ended up on, and then it moves editedSlot and re-lays the rows for that
        // module.
        tab.setRadioGroupId (1);
        tab.setClickingTogglesState (true);
        tab.onClick = [this, s]
        {
            if (moduleTabs[s].getToggleState())
            {
                editedSlot = s;
                layoutControls();
            }
        };
        addAndMakeVisible (tab);

        // Each module gets its own mode chooser in its own colour, ordered by kModeOrder. Both
        // choosers are added hidden.
        modeChoices[s] = std::make_unique<SegmentedChoice> (processor.apvts, pid::id (s, pid::Mode), moduleColour (s));
        modeChoices[s]->setOrder (kModeOrder, static_cast<int> (std::size (kModeOrder)));
        addChildComponent (*modeChoices[s]);
        buildSlot (s);
    }

    // Tab A starts selected without running its onClick.
    moduleTabs[0].setToggleState (true, juce::dontSendNotification);
    for (auto* b : { &undoButton, &redoButton, &compareAButton, &compareBButton, &copyButton, &langButton, &tipsButton })
        addAndMakeVisible (*b);
    // undoStep(false) undoes a step and undoStep(true) redoes one, the same convention that
    // keyPressed uses.
    undoButton.onClick = [this] { processor.undoStep (false); };
    redoButton.onClick = [this] { processor.undoStep (true); };
    compareAButton.onClick = [this] { processor.selectCompare (0); };
    compareBButton.onClick = [this] { processor.selectCompare (1); };
    copyButton.onClick = [this] { processor.copyCompare(); };
    addAndMakeVisible (matchButton);
    // Loudness matching is held in the processor's atomic, outside the parameter tree. Toggling it
    // therefore never enters the undo history.
    matchButton.setToggleState (processor.loudnessMatch.load(), juce::dontSendNotification);
    matchButton.onClick = [this] { processor.loudnessMatch.store (matchButton.getToggleState()); };
    // The handler flips the stored language and relabels this button. It retranslates an open
    // theme editor, then lays out and repaints so that the captions and texts follow the new
    // language.
    langButton.onClick = [this]
    {
        ui::writeSetting (ui::currentLang, "lang", ! ui::langEn());
        langButton.setButtonText (ui::langEn() ? kLangEn : kLangEs);
        if (themeEditor != nullptr)
            themeEditor->retranslate();
        layoutControls();
        repaint();
    };
    tipsButton.setClickingTogglesState (true);
    tipsButton.setToggleState (ui::tipsOn(), juce::dontSendNotification);
    // The tips setting is saved first. The tooltip window is then created or destroyed to match
    // it.
    tipsButton.onClick = [this]
    {
        const bool on = tipsButton.getToggleState();
        ui::writeSetting (ui::currentTips, "tips", on);
        setTooltipsEnabled (on);
    };

    // The help texts must already be set when the look-and-feel change below rebuilds the knobs'
    // number boxes.
    setHelpTexts();
    addAndMakeVisible (titleButton);
    titleButton.onClick = [this] { showAbout(); };
    // The knobs' number boxes were made before the look-and-feel reached them:
    // let them be made again by ours, with the help texts now set.
    sendLookAndFeelChange();

    // Listening to the children too (the true argument) means that a press anywhere, on any knob
    // or button, reaches mouseDown and mouseUp, and so each gesture becomes one undo step.
    addMouseListener (this, true);
    if (ui::tipsOn())
        setTooltipsEnabled (true);

    // This must run after the constructor has built every slot's controls, since it colours them
    // all.
    applyTheme();
    setSize (baseWidth, baseHeight);
    startTimer (33);
}

// Mouse events and timer ticks are stopped first, so neither can reach a half-destroyed editor.
DorneoContent::~DorneoContent()
{
    removeMouseListener (this);
    stopTimer();
    aboutBox.reset();
    questionBox.reset();
    // An unsaved preview must not outlive the window: the colours are the whole
    // process's, shared with other instances and REAPER's panel.
    if (themeEditor != nullptr)
        ui::loadSavedTheme();
    // The window that holds the theme editor is destroyed before the editor itself.
    themeWindow.reset();
    themeEditor.reset();
    presetChooser.reset();
    // These decrements match the increments made in the constructor.
    --processor.openEditors;
    --liveContents;
    tooltipWindow.reset();
    // The look-and-feel is a member that is about to be destroyed. It is detached here, and the
    // children are told of the change, so that none of them is left pointing at it.
    setLookAndFeel (nullptr);
    sendLookAndFeelChange();
}

// Turning tips off destroys the window. Turning them on creates a window only if none exists, so
// calling this twice with true still leaves a single window.
void DorneoContent::setTooltipsEnabled (bool on)
{
    if (! on)
    {
        tooltipWindow.reset();
    }
    else if (tooltipWindow == nullptr)
    {
        tooltipWindow = std::make_unique<LangTooltipWindow> (*this);
        // The tooltip window is given the editor's look-and-feel so that it takes the theme's
        // colours.
        tooltipWindow->setLookAndFeel (&lookAndFeel);
    }
}

// The help texts are assigned once here, in the constructor. The tooltip window is built from
// *this.
void DorneoContent::setHelpTexts()
{
    routingChoice.setTooltip (ui::tip (ui::help::routingChoice));
    blendSlider.setTooltip (ui::tip (ui::help::blendSlider));
    presetButton.setTooltip (ui::tip (ui::help::presetButton));
    deltaButton.setTooltip (ui::tip (ui::help::deltaButton));
    bypassButton.setTooltip (ui::tip (ui::help::bypassButton));
    langButton.setTooltip (ui::tip (ui::help::langButton));
    tipsButton.setTooltip (ui::tip (ui::help::tipsButton));
    undoButton.setTooltip (ui::tip (ui::help::undoButton));
    redoButton.setTooltip (ui::tip (ui::help::redoButton));
    compareAButton.setTooltip (ui::tip (ui::help::compareButtons));
    compareBButton.setTooltip (ui::tip (ui::help::compareButtons));
    copyButton.setTooltip (ui::tip (ui::help::copyButton));
    ditherChoice.setTooltip (ui::tip (ui::help::ditherChoice));
    ditherShapeButton.setTooltip (ui::tip (ui::help::ditherShapeButton));
    safetyButton.setTooltip (ui::tip (ui::help::safetyButton));
    matchButton.setTooltip (ui::tip (ui::help::matchButton));
    display.setTooltip (ui::tip (ui::help::display));
    meters.setTooltip (ui::tip (ui::help::meters));
    // The per-module controls, both slots, share the same help text.
    for (int s = 0; s < 2; ++s)
    {
        moduleTabs[s].setTooltip (ui::tip (ui::help::moduleTabs));
        modeChoices[s]->setTooltip (ui::tip (ui::help::modeChoices));
        deltaTriangles[s]->setTooltip (ui::tip (ui::help::deltaTriangle));
    }
}

// The layout is carved from the bounds inset by 12 px on every side. Each removeFrom call takes
// space from what remains, so the order of the calls, together with the widths and gaps, decides
// where each control sits.
void DorneoContent::resized()
{
    auto area = getLocalBounds().reduced (12);

    auto top = area.removeFromTop (30);
    titleArea = top.removeFromLeft (150);
    // The clickable title is 134 px wide, narrower than its 150 px area.
    titleButton.setBounds (titleArea.withWidth (134));
    tipsButton.setBounds (top.removeFromRight (30));
    top.removeFromRight (4);
    langButton.setBounds (top.removeFromRight (40));
    top.removeFromRight (8);
    bypassButton.setBounds (top.removeFromRight (80));
    top.removeFromRight (6);
    deltaButton.setBounds (top.removeFromRight (64));
    top.removeFromRight (8);
    presetButton.setBounds (top.removeFromRight (100));
    // The left side of the top row, which is taken after the right side's buttons: routing 222 px,
    // a 10 px gap, then the blend area of 150 px.
    routingChoice.setBounds (top.removeFromLeft (222));
    top.removeFromLeft (10);
    blendArea = top.removeFromLeft (150);
    // The 20 px inset on each side leaves room for the A and B letters that paint draws, 14 px
    // each, at the blend area's two ends.
    blendSlider.setBounds (blendArea.reduced (20, 4));

    area.removeFromTop (8);
    auto second = area.removeFromTop (28);
    moduleTabs[0].setBounds (second.removeFromLeft (44));
    second.removeFromLeft (4);
    moduleTabs[1].setBounds (second.removeFromLeft (44));
    second.removeFromLeft (12);
    // Both mode choosers receive the same bounds and overlap there.
    for (auto& choice : modeChoices)
        choice->setBounds (second);

    auto bottom = area.removeFromBottom (24);
    undoButton.setBounds (bottom.removeFromLeft (46));
    bottom.removeFromLeft (4);
    redoButton.setBounds (bottom.removeFromLeft (46));
    bottom.removeFromLeft (16);
    compareAButton.setBounds (bottom.removeFromLeft (30));
    bottom.removeFromLeft (4);
    compareBButton.setBounds (bottom.removeFromLeft (30));
    bottom.removeFromLeft (4);
    copyButton.setBounds (bottom.removeFromLeft (48));
    bottom.removeFromLeft (16);
    // MATCH and SAFETY at the right end, then the dither's noise shape beside the dither.
    // The gaps are tight so that the status banner keeps room for its longest text.
    matchButton.setBounds (bottom.removeFromRight (52));
    bottom.removeFromRight (4);
    safetyButton.setBounds (bottom.removeFromRight (88));
    bottom.removeFromRight (4);
    ditherShapeButton.setBounds (bottom.removeFromRight (70));
    bottom.removeFromRight (4);
    ditherChoice.setBounds (bottom.removeFromRight (134));
    // The dither caption gets 52 px with 8 px trimmed on the right, which leaves 44 px. paint
    // right-aligns the word there.
    ditherCaptionArea = bottom.removeFromRight (52).withTrimmedRight (8);
    bottom.removeFromRight (6);
    // The warning banner takes whatever is left of the bottom row after the buttons, shifted 6 px
    // to the right.
    warningLabel.setBounds (bottom.translated (6, 0));

    area.removeFromBottom (10);
    area.removeFromTop (8);
    // The meters occupy the right 212 px of the middle area. Below the display, the mode row and
    // the common row are 100 px each, with 24 px and 26 px left above them.
    meters.setBounds (area.removeFromRight (212));
    area.removeFromRight (8);
    commonRow = area.removeFromBottom (100);
    area.removeFromBottom (24);
    modeRow = area.removeFromBottom (100);
    area.removeFromBottom (26);
    display.setBounds (area);

    // Places the rows' per-module controls inside the rectangles that were just computed.
    layoutControls();
}

// The text starts 6 px into the area, with a width of at least its own width plus 2, so it is
// never clipped. A 1 px rule runs at mid-height from 8 px after the text to the area's right end
// less 6 px and less ruleShortening. For example, with x 0, width 300 and text 100 px wide, the
// rule runs from 114 to 294, or to 268 with a shortening of 26. When the text leaves no room, no
// rule is drawn.
void DorneoContent::paintCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, int ruleShortening)
{
    const auto font = bold (9.5f);
    const float textWidth = font.getStringWidthFloat (text);
    const int x = area.getX();
    g.setFont (font);
    g.setColour (moduleColour (editedSlot)->withMultipliedAlpha (0.85f));
    const int width = juce::jmax (static_cast<int> (std::ceil (textWidth)) + 2, area.getWidth() - 12);
    g.drawText (text, juce::Rectangle<int> (x + 6, area.getY(), width, area.getHeight()), juce::Justification::centredLeft, false);

    const float from = static_cast<float> (x) + textWidth + 14.0f;
    const float to = static_cast<float> (x + 6 + juce::jmax (0, area.getWidth() - 12) - ruleShortening);
    if (to > from)
    {
        g.setColour (ui::grid);
        g.fillRect (juce::Rectangle<float> (from, static_cast<float> (area.getY() + area.getHeight() / 2), to - from, 1.0f));
    }
}

juce::String DorneoContent::modeCaption() const
{
    const bool en = ui::langEn();
    // The mode is clamped to 0..7 before it indexes kModeTitles, so an out-of-range value cannot
    // read past the table.
    const int mode = juce::jlimit (0, 7, static_cast<int> (moduleValue (editedSlot, pid::Mode)));
    auto text = juce::String::fromUTF8 (kModulePrefix.get (en)) + (editedSlot == 0 ? kA : kB) + juce::String::fromUTF8 (kCaptionDot)
                + juce::String::fromUTF8 (kModeTitles[mode].get (en));
    // The extra suffix is added only for module B, and only while the routing parameter reads
    // below 1, that is, its first choice.
    if (editedSlot == 1 && globalValue ("routing") < 1.0f)
        text += juce::String::fromUTF8 (kCaptionDot) + juce::String::fromUTF8 (kOffInSingle.get (en));
    return text;
}

juce::String DorneoContent::commonCaption() const
{
    // A shownMode of 7 picks the leveler's caption for the common row. Every other mode uses the
    // plain caption.
    return juce::String::fromUTF8 (kModulePrefix.get (ui::langEn())) + (editedSlot == 0 ? kA : kB) + juce::String::fromUTF8 (kCaptionDot)
           + (shownMode == 7 ? kCommonCaptionLeveler : kCommonCaption);
}

void DorneoContent::paint (juce::Graphics& g)
{
    g.fillAll (ui::bg);

    // The emblem is drawn centred in the first 30 px of the title area. The product name begins 38
    // px in.
    if (emblem != nullptr)
        emblem->drawWithin (g, juce::Rectangle<int> (titleArea.getX(), titleArea.getY(), 30, titleArea.getHeight()).toFloat(),
                            juce::RectanglePlacement::centred, 1.0f);
    g.setColour (ui::text);
    g.setFont (bold (17.0f).withExtraKerningFactor (0.14f));
    g.drawText (kProduct, titleArea.withTrimmedLeft (38), juce::Justification::centredLeft, false);

    // The A and B letters dim to 25% alpha whenever the blend slider is disabled.
    const float blendAlpha = blendSlider.isEnabled() ? 1.0f : 0.25f;
    g.setFont (bold (11.0f));
    g.setColour (ui::ember.withMultipliedAlpha (blendAlpha));
    g.drawText (kA, blendArea.withWidth (14), juce::Justification::centredLeft, false);
    g.setColour (ui::steel.withMultipliedAlpha (blendAlpha));
    g.drawText (kB, blendArea.withTrimmedLeft (blendArea.getWidth() - 14), juce::Justification::centredRight, false);

    g.setColour (ui::textDim);
    g.setFont (bold (10.0f));
    g.drawText (kDither, ditherCaptionArea, juce::Justification::centredRight, false);

    // When the edited module's triangle is visible, the mode caption's rule is shortened by 26 px
    // so that it stops before the triangle.
    const bool triangleShown = deltaTriangles[editedSlot] != nullptr && deltaTriangles[editedSlot]->isVisible();
    paintCaption (g, modeTitleArea, modeCaption(), triangleShown ? 26 : 0);
    paintCaption (g, commonTitleArea, commonCaption(), 0);
}

bool DorneoContent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Key presses without Ctrl return false, so they are passed on to the parent or the host.
    if (! mods.isCtrlDown())
        return false;
    // X11 delivers Ctrl+Z as 'z' and only Ctrl+Shift+Z as 'Z': compare letters without case.
    const auto k = juce::CharacterFunctions::toUpperCase (static_cast<juce::juce_wchar> (key.getKeyCode()));
    // Ctrl+Z undoes and Ctrl+Shift+Z redoes. Ctrl+Y below is a second way to redo.
    if (k == 'Z')
    {
        processor.undoStep (mods.isShiftDown());
        return true;
    }
    if (k == 'Y')
    {
        processor.undoStep (true);
        return true;
    }
    return false;
}

void DorneoContent::mouseDown (const juce::MouseEvent&)
{
    // Because the editor also listens to all its children, every press opens a fresh undo
    // transaction, and everything changed until the release lands in it.
    processor.beginUndoTransaction();
}

void DorneoContent::mouseUp (const juce::MouseEvent&)
{
    // The parameter tree records values into the undo history from a timer; flush
    // them now, so the last values of this gesture cannot land in the next one.
    processor.copyLiveState();
}

void DorneoContent::applyTheme()
{
    // Records which theme generation has been applied. Comparing ui::themeGen with themeGenSeen
    // then shows whether the palette has changed since.
    themeGenSeen = ui::themeGen.load();
    lookAndFeel.applyColours();
    // The tooltip window has its own look-and-feel pointer, so it needs its own change
    // notification to pick up the new colours.
    if (tooltipWindow != nullptr)
        tooltipWindow->sendLookAndFeelChange();

    bypassButton.setColour (juce::TextButton::buttonOnColourId, ui::red);
    bypassButton.setColour (juce::TextButton::textColourOnId, ui::red);
    deltaButton.setColour (juce::TextButton::buttonOnColourId, ui::ember);
    deltaButton.setColour (juce::TextButton::textColourOnId, ui::bg);
    matchButton.setColour (juce::TextButton::buttonOnColourId, ui::hi);
    matchButton.setColour (juce::TextButton::textColourOnId, ui::hi);

    for (int s = 0; s < 2; ++s)
    {
        const auto colour = *moduleColour (s);
        moduleTabs[s].setColour (juce::TextButton::buttonOnColourId, colour);
        moduleTabs[s].setColour (juce::TextButton::textColourOnId, colour);

        // Each control's label, knob fill and optional button take the module's colour or the
        // theme's. The knob's number box is found among the slider's children as a Label, by type
        // rather than kept in a member.
        auto paintControl = [colour] (Control& c)
        {
            c.label.setColour (juce::Label::textColourId, ui::textDim);
            c.knob.setColour (juce::Slider::rotarySliderFillColourId, colour);
            for (auto* child : c.knob.getChildren())
                if (auto* box = dynamic_cast<juce::Label*> (child))
                {
                    box->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
                    box->setColour (juce::Label::outlineWhenEditingColourId, ui::text.withAlpha (static_cast<juce::uint8> (0x80)));
                    box->setColour (juce::Label::backgroundColourId, ui::panel2);
                    box->setColour (juce::Label::textColourId, ui::text);
                }
            if (c.button != nullptr)
            {
                c.button->setColour (juce::TextButton::buttonOnColourId, colour);
                c.button->setColour (juce::TextButton::textColourOnId, colour);
            }
        };
        for (auto& mode : modeControls[s])
            for (auto& c : mode)
                paintControl (*c);
        for (auto& c : advancedControls[s])
            paintControl (*c);
        for (auto& c : commonControls[s])
            paintControl (*c);
        // A slot may have no leveler delta button; such a slot is skipped.
        if (auto* delta = levelerDeltaButtons[s])
        {
            delta->setColour (juce::TextButton::buttonOnColourId, ui::ember);
            delta->setColour (juce::TextButton::textColourOnId, ui::bg);
        }
    }

    // The emblem is loaded again along with the theme, and a full repaint shows the new colours
    // everywhere.
    emblem = loadEmblem (false);
    repaint();
}
