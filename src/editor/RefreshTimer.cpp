// The content's refresh tick: the only place the editor pulls state from the
// processor. Parameter attachments keep knobs and buttons in step by themselves;
// this keeps what they do not cover.
#include "editor/DorneoContent.h"

#include "look/EditorTexts.h"
#include "processor/PluginProcessor.h"
#include "state/Params.h"

using namespace words;

void DorneoContent::timerCallback()
{
    if (ui::themeGen.load() != themeGenSeen)
        applyTheme();

    const int mode = juce::jlimit (0, 7, static_cast<int> (moduleValue (editedSlot, pid::Mode)));
    const int routing = juce::jlimit (0, 2, static_cast<int> (globalValue ("routing")));
    if (mode != shownMode || routing != shownRouting)
        layoutControls();

    // The leveler's Δ shows what it listens to.
    for (int s = 0; s < 2; ++s)
        if (auto* delta = levelerDeltaButtons[s])
        {
            const int d = juce::jmax (0, static_cast<int> (moduleValue (s, pid::LevDelta)));
            const auto text = juce::String::fromUTF8 (d == 0 ? kLevDeltaOff : d == 1 ? kLevDeltaLift : kLevDeltaTame);
            if (delta->getButtonText() != text)
                delta->setButtonText (text);
            delta->setToggleState (d != 0, juce::dontSendNotification);
        }

    // UNMASK set while EXT SC is off does nothing: dim its caption and say why.
    for (int s = 0; s < 2; ++s)
        if (auto* unmask = findControl (advancedControls[s], pid::LevUnmask))
        {
            const bool idle = moduleValue (s, pid::LevUnmask) > 0.0f && moduleValue (s, pid::ExtSc) < 0.5f;
            const bool dimmed = unmask->label.getAlpha() < 0.99f;
            if (idle && ! dimmed)
            {
                const auto& plain = ui::kTips[pid::LevUnmask];
                const auto& needs = ui::help::unmaskNeedsExtSc;
                unmask->label.setAlpha (0.4f);
                unmask->knob.setTooltip (ui::tip ((juce::String::fromUTF8 (needs.es) + juce::String::fromUTF8 (plain.es)).toRawUTF8(),
                                                  (juce::String::fromUTF8 (needs.en) + juce::String::fromUTF8 (plain.en)).toRawUTF8()));
            }
            else if (! idle && dimmed)
            {
                unmask->label.setAlpha (1.0f);
                unmask->knob.setTooltip (ui::slotTip (pid::LevUnmask));
            }
        }

    const bool safetyOn = safetyButton.getToggleState();
    safetyButton.setButtonText (safetyOn ? kSafety : kSafetyOff);
    safetyButton.setColour (juce::TextButton::textColourOffId, safetyOn ? ui::textDim : ui::red);

    // Opto's second stage and VCA's release only act when their switch allows.
    if (mode == 1)
    {
        const bool dual = moduleValue (editedSlot, pid::OptoDual) > 0.5f;
        for (auto& c : modeControls[editedSlot][1])
            if (c->slot == pid::OptoTh2 || c->slot == pid::OptoR2)
            {
                c->knob.setEnabled (dual);
                c->label.setEnabled (dual);
            }
    }
    if (mode == 4)
        if (auto* release = findControl (modeControls[editedSlot][4], pid::VcaRel))
            release->knob.setEnabled (! (moduleValue (editedSlot, pid::VcaAuto) > 0.5f));

    compareAButton.setToggleState (processor.currentCompare == 0, juce::dontSendNotification);
    compareBButton.setToggleState (processor.currentCompare == 1, juce::dontSendNotification);
    copyButton.setButtonText (processor.currentCompare == 0 ? kCopyAtoB : kCopyBtoA);
    undoButton.setEnabled (processor.undoManager.canUndo());
    redoButton.setEnabled (processor.undoManager.canRedo());
    langButton.setButtonText (ui::langEn() ? kLangEn : kLangEs);

    const auto name = processor.liveProperty ("presetName").toString();
    const auto presetText = (name.isEmpty() ? juce::String (kInit) : name) + juce::String::fromUTF8 (kMenuMark);
    if (presetButton.getButtonText() != presetText)
        presetButton.setButtonText (presetText);

    // Segmented choices do not listen to their parameters: this is how they follow
    // automation, undo and preset loads.
    routingChoice.repaint();
    ditherChoice.repaint();
    modeChoices[editedSlot]->repaint();
    for (auto* controls : { &modeControls[editedSlot][shownMode], &commonControls[editedSlot] })
        for (auto& c : *controls)
            if (c->choice != nullptr)
                c->choice->repaint();
}
