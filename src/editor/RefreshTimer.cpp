// The content's refresh tick: the only place the editor pulls state from the
// processor. Parameter attachments keep knobs and buttons in step by themselves;
// this keeps what they do not cover.
#include "editor/DorneoContent.h"

#include "look/ViewTexts.h"
#include "processor/PluginProcessor.h"
#include "state/Params.h"

#include <cmath>

using namespace words;

namespace
{
// Readings are sanitised once, here, before they reach any path or rectangle: a
// non-finite peak or reduction counts as nothing, a non-finite loudness as no value.
float takeLevel (std::atomic<float>& a)
{
    // Swapping in zero both reads the value and clears it, so the next tick sees only what the
    // processor stored after this one.
    const float v = a.exchange (0.0f);
    return std::isfinite (v) ? v : 0.0f;
}
float readLoudness (const std::atomic<float>& a)
{
    // Loudness is only loaded, not cleared, so it keeps its value between ticks; -100 matches the
    // floor used for the input level.
    const float v = a.load();
    return std::isfinite (v) ? v : -100.0f;
}

// The preset button's text: the name and the menu mark on one line. JUCE's button
// drawing breaks a text too long for one line onto two and the mark drops out of
// sight: a long name gives up characters in its middle instead.
juce::String presetButtonText (juce::TextButton& button, const juce::String& name)
{
    const auto mark = juce::String::fromUTF8 (kMenuMark);
    const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
    // The text area LookAndFeel_V2::drawButtonText leaves a button not connected on either side.
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    // The indent is 0.6 of the font height, but no more than 2 plus a quarter of the smaller
    // button side.
    const int indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + cornerSize / 2);
    const auto room = static_cast<float> (button.getWidth() - 2 * indent);
    const auto fits = [&] (const juce::String& t) { return font.getStringWidthFloat (t) <= room; };
    // A button with no width yet has nothing to measure against, so it gets the whole text.
    if (button.getWidth() <= 0 || fits (name + mark))
        return name + mark;
    const auto ellipsis = juce::String::charToString (0x2026);
    // Each step drops one more character from the middle: keep characters survive, head from the
    // front and the rest from the end. A 10-character name first keeps 9, which is 5 from the
    // front and 4 from the back.
    for (int keep = name.length() - 1; keep > 0; --keep)
    {
        const int head = (keep + 1) / 2;
        // Spaces next to the ellipsis are trimmed so the cut never shows a gap beside it.
        const auto text = name.substring (0, head).trimEnd() + ellipsis + name.substring (name.length() - (keep - head)).trimStart() + mark;
        if (fits (text))
            return text;
    }
    // Reached when even one kept character does not fit, or when the name has a single character.
    return ellipsis + mark;
}
} // namespace

// Mode 6 is what timingSnapshot treats as the limiter. Routing 0 or below never puts the ceiling
// at risk. With routing 1, only A in mode 6 with B in another mode counts. Any higher routing
// counts if either slot is in mode 6. For example, routing 1 with modes 6 and 6 gives false, and
// routing 2 with modes 0 and 6 gives true.
bool DorneoContent::ceilingAtRisk (int routing, int modeA, int modeB)
{
    if (routing <= 0)
        return false;
    if (routing == 1)
        return modeA == 6 && modeB != 6;
    return modeA == 6 || modeB == 6;
}

bool DorneoContent::listensToDelta (int module) const
{
    // Modes above 6 are the ones snap.isLeveler marks. They listen when LevDelta is positive; a
    // negative LevDelta is clamped to zero and counts as off. Other modes use the ModDelta switch,
    // on above one half.
    if (static_cast<int> (moduleValue (module, pid::Mode)) > 6)
        return juce::jmax (0.0f, moduleValue (module, pid::LevDelta)) != 0;
    return moduleValue (module, pid::ModDelta) > 0.5f;
}

MeterReadings DorneoContent::takeReadings()
{
    auto& p = processor;
    // Call this once per tick: takeLevel clears what it reads, so a second call in the same tick
    // would see zeros.
    MeterReadings readings;
    readings.inputPeak[0] = takeLevel (p.inputPeakLeft);
    readings.inputPeak[1] = takeLevel (p.inputPeakRight);
    readings.outputPeak[0] = takeLevel (p.outputPeakLeft);
    readings.outputPeak[1] = takeLevel (p.outputPeakRight);
    readings.gainReduction[0] = takeLevel (p.gainReductionA);
    readings.gainReduction[1] = takeLevel (p.gainReductionB);
    readings.safetyReduction = takeLevel (p.safetyGainReduction);
    readings.outputTruePeak = takeLevel (p.outputTruePeak);
    readings.loudness[0] = readLoudness (p.loudnessMomentary);
    readings.loudness[1] = readLoudness (p.loudnessShortTerm);
    readings.loudness[2] = readLoudness (p.loudnessIntegrated);
    // B counts as active for any routing above 0, the same test ceilingAtRisk uses.
    readings.bActive = static_cast<int> (globalValue ("routing")) > 0;
    return readings;
}

DisplaySnapshot DorneoContent::displaySnapshot (const MeterReadings& readings, bool atRisk)
{
    auto& p = processor;
    // The lift values are cleared here too, so they reach the slope view only through this
    // snapshot.
    const float lift[2] = { takeLevel (p.liftA), takeLevel (p.liftB) };
    DisplaySnapshot snap;
    snap.isLeveler = static_cast<int> (moduleValue (editedSlot, pid::Mode)) > 6;
    snap.settings = p.compSettings (editedSlot);
    if (snap.isLeveler)
        snap.levelerSettings = p.levelerSettings (editedSlot);
    snap.slot = editedSlot;
    snap.active[1] = readings.bActive;
    const float inMax = juce::jmax (readings.inputPeak[0], readings.inputPeak[1]);
    // A linear peak becomes decibels, so 0.5 gives about -6.02 dB. Zero has no logarithm and goes
    // straight to the floor.
    const float inDb = inMax > 0 ? 20 * std::log10 (inMax) : -100.0f;
    // Very quiet peaks are held at the floor: a peak of 1e-6 gives -120 dB and is shown as -100.
    snap.inputLevel = inDb > -100 ? inDb : -100.0f;
    for (int m = 0; m < 2; ++m)
    {
        snap.gainReduction[m] = readings.gainReduction[m];
        snap.lift[m] = lift[m];
    }
    snap.safetyReading = readings.safetyReduction;
    snap.safetyOn = safetyButton.getToggleState();
    snap.ceilingAtRisk = atRisk;
    return snap;
}

TimingSnapshot DorneoContent::timingSnapshot (const DisplaySnapshot& snap) const
{
    TimingSnapshot t;
    t.slot = editedSlot;
    // The limiter has no attack setting of its own, so its lookahead is shown in the attack's
    // place.
    t.isLimiter = static_cast<int> (moduleValue (editedSlot, pid::Mode)) == 6;
    t.isLeveler = snap.isLeveler;
    if (t.isLimiter)
    {
        t.attack = moduleValue (editedSlot, pid::LimLook);
        t.release = moduleValue (editedSlot, pid::LimRel);
    }
    else if (t.isLeveler)
    {
        t.attack = snap.levelerSettings.attack;
        t.release = snap.levelerSettings.release;
    }
    else
    {
        t.attack = snap.settings.attack;
        t.release = snap.settings.release;
        // Only the compressor path sets slowRelease; the other paths leave TimingSnapshot's
        // default.
        t.slowRelease = snap.settings.slowRelease;
    }
    return t;
}

SlopeSnapshot DorneoContent::slopeSnapshot (const DisplaySnapshot& snap) const
{
    SlopeSnapshot s;
    s.slot = editedSlot;
    s.isLeveler = snap.isLeveler;
    s.settings = snap.settings;
    s.levelerSettings = snap.levelerSettings;
    // The leveler's graph follows the live level.
    s.inputLevel = snap.inputLevel;
    // Both arrays are indexed by editedSlot, so editedSlot has to be 0 or 1.
    s.netGain = snap.lift[editedSlot] + snap.gainReduction[editedSlot];
    return s;
}

void DorneoContent::followLayout()
{
    // ADV lives in the state: a host's reload or a preset may change it.
    const int mode = juce::jlimit (0, 7, static_cast<int> (moduleValue (editedSlot, pid::Mode)));
    // Mode and routing are clamped to 0..7 and 0..2 before they are compared with what is shown,
    // so an out-of-range value cannot stand for a layout of its own.
    const int routing = juce::jlimit (0, 2, static_cast<int> (globalValue ("routing")));
    bool advChanged = false;
    for (int s = 0; s < 2; ++s)
        if (auto* adv = advButtons[s])
        {
            // ADV is a live property, not a parameter, so no attachment moves these buttons. A
            // change on the other slot only updates that slot's button and never forces a
            // relayout.
            const bool on = static_cast<bool> (processor.liveProperty (advProperty (s)));
            if (adv->getToggleState() != on)
            {
                adv->setToggleState (on, juce::dontSendNotification);
                advChanged = advChanged || s == editedSlot;
            }
        }
    // The layout is rebuilt only when something it depends on has moved, not on every tick.
    if (mode != shownMode || routing != shownRouting || advChanged)
        layoutControls();
}

void DorneoContent::followModuleControls()
{
    // The leveler's Δ shows what it listens to.
    for (int s = 0; s < 2; ++s)
        if (auto* delta = levelerDeltaButtons[s])
        {
            const int d = juce::jmax (0, static_cast<int> (moduleValue (s, pid::LevDelta)));
            // A value of 0 reads as off and 1 as lift; 2 and above read as tame.
            const auto text = juce::String::fromUTF8 (d == 0 ? kLevDeltaOff : d == 1 ? kLevDeltaLift : kLevDeltaTame);
            // The text is set only when it differs, so an unchanged tick causes no repaint.
            if (delta->getButtonText() != text)
                delta->setButtonText (text);
            delta->setToggleState (d != 0, juce::dontSendNotification);
        }

    // UNMASK set while EXT SC is off does nothing: dim its caption and say why.
    for (int s = 0; s < 2; ++s)
        if (auto* unmask = findControl (advancedControls[s], pid::LevUnmask))
        {
            // Any positive UNMASK while EXT SC is below one half counts as idle.
            const bool idle = moduleValue (s, pid::LevUnmask) > 0.0f && moduleValue (s, pid::ExtSc) < 0.5f;
            // The label's own alpha records whether it is dimmed: 0.4 when dimmed and 1.0 when
            // not, with 0.99 as the dividing line. The tooltip is therefore swapped only on a
            // change.
            const bool dimmed = unmask->label.getAlpha() < 0.99f;
            if (idle && ! dimmed)
            {
                const auto& plain = ui::kTips[pid::LevUnmask];
                const auto& needs = ui::help::unmaskNeedsExtSc;
                unmask->label.setAlpha (0.4f);
                // The reason comes first in each language, followed by the knob's usual tip.
                unmask->knob.setTooltip (ui::tip ((juce::String::fromUTF8 (needs.es) + juce::String::fromUTF8 (plain.es)).toRawUTF8(),
                                                  (juce::String::fromUTF8 (needs.en) + juce::String::fromUTF8 (plain.en)).toRawUTF8()));
            }
            else if (! idle && dimmed)
            {
                unmask->label.setAlpha (1.0f);
                unmask->knob.setTooltip (ui::slotTip (pid::LevUnmask));
            }
        }

    // Opto's second stage and VCA's release only act when their switch allows.
    if (shownMode == 1)
    {
        // Only the edited slot's mode-1 controls are touched here; the second threshold and
        // release follow the dual switch.
        const bool dual = moduleValue (editedSlot, pid::OptoDual) > 0.5f;
        for (auto& c : modeControls[editedSlot][1])
            if (c->slot == pid::OptoTh2 || c->slot == pid::OptoR2)
            {
                c->knob.setEnabled (dual);
                c->label.setEnabled (dual);
            }
    }
    if (shownMode == 4)
        if (auto* release = findControl (modeControls[editedSlot][4], pid::VcaRel))
            release->knob.setEnabled (! (moduleValue (editedSlot, pid::VcaAuto) > 0.5f));
}

void DorneoContent::followStatus (bool atRisk)
{
    const bool safetyOn = safetyButton.getToggleState();
    // When safety is off, the button's text turns red as a warning.
    safetyButton.setButtonText (safetyOn ? kSafety : kSafetyOff);
    safetyButton.setColour (juce::TextButton::textColourOffId, safetyOn ? ui::textDim : ui::red);

    // MATCH: the switch follows the processor (another editor may have set it) and shows its gain.
    const bool matching = processor.loudnessMatch.load();
    matchButton.setToggleState (matching, juce::dontSendNotification);
    matchButton.showGain (processor.loudnessMatchGain.load());

    // The status banner; MATCH says so when nothing more urgent does.
    const int rawRouting = static_cast<int> (globalValue ("routing"));
    // Slot A wins when both listen. Slot B counts only when routing is above 0. A value of -1
    // means neither module listens.
    const int listening = listensToDelta (0) ? 0 : (listensToDelta (1) && rawRouting > 0) ? 1 : -1;
    ++bannerPulse;
    // The banner's alpha swings between 0.56 and 1.0. Advancing 0.2 radians per tick repeats the
    // pulse about every 31.4 ticks.
    const auto pulse = static_cast<float> (0.78 + 0.22 * std::sin (0.2 * static_cast<double> (bannerPulse)));
    const bool deltaHeard = globalValue ("delta") > 0.5f || listening >= 0;
    // MATCH gets the banner only when neither the ceiling warning nor any delta listening needs
    // it.
    const bool matchBanner = ! atRisk && ! deltaHeard && matching;
    if (atRisk)
    {
        warningLabel.setVisible (true);
        warningLabel.setColour (juce::Label::backgroundColourId, ui::red.withAlpha (pulse));
        warningLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    }
    else
    {
        // When nothing applies, the banner is hidden but keeps the last text set below.
        warningLabel.setVisible (deltaHeard || matching);
        warningLabel.setColour (juce::Label::backgroundColourId, (matchBanner ? ui::hi : ui::ember).withAlpha (pulse));
        warningLabel.setColour (juce::Label::textColourId, ui::bg);
    }
    // The text follows the same priority as the colour. The ceiling comes first, then MATCH, then
    // the global delta when no module listens, then the listening module.
    juce::String bannerText;
    if (atRisk)
        bannerText = kBannerCeiling.text (ui::langEn());
    else if (matchBanner)
        bannerText = kBannerMatch.text (ui::langEn());
    else if (listening < 0)
        bannerText = kBannerDelta.text (ui::langEn());
    else
    {
        const bool levelerListens = static_cast<int> (moduleValue (listening, pid::Mode)) > 6;
        const int d = juce::jmax (0, static_cast<int> (moduleValue (listening, pid::LevDelta)));
        // The chosen pair surrounds the slot letter: for slot B the text reads around[0], then kB,
        // then around[1].
        const auto* around = ! levelerListens ? kBannerModule : d == 1 ? kBannerLift : kBannerTame;
        bannerText = around[0].text (ui::langEn()) + (listening == 0 ? kA : kB) + around[1].text (ui::langEn());
    }
    warningLabel.setText (bannerText, juce::dontSendNotification);
    // The tooltip follows the same priority, borrowing the tooltip of the control that caused the
    // banner.
    if (atRisk)
        warningLabel.setTooltip (warningTip);
    else if (matchBanner)
        warningLabel.setTooltip (matchButton.getTooltip());
    else if (listening < 0)
        warningLabel.setTooltip (deltaButton.getTooltip());
    else if (static_cast<int> (moduleValue (listening, pid::Mode)) > 6 && levelerDeltaButtons[listening] != nullptr)
        warningLabel.setTooltip (levelerDeltaButtons[listening]->getTooltip());
    else
        warningLabel.setTooltip (deltaTriangles[listening]->getTooltip());
}

void DorneoContent::followFooter()
{
    // These buttons are set without notification, so following the processor never issues a
    // compare switch of its own.
    compareAButton.setToggleState (processor.currentCompare == 0, juce::dontSendNotification);
    compareBButton.setToggleState (processor.currentCompare == 1, juce::dontSendNotification);
    copyButton.setButtonText (processor.currentCompare == 0 ? kCopyAtoB : kCopyBtoA);
    {
        const juce::ScopedLock lock (processor.stateLock); // the host may load a state meanwhile
        undoButton.setEnabled (processor.undoManager.canUndo());
        redoButton.setEnabled (processor.undoManager.canRedo());
    }
    langButton.setButtonText (ui::langEn() ? kLangEn : kLangEs);

    const auto name = processor.liveProperty ("presetName").toString();
    // An empty preset name shows kInit.
    const auto presetText = presetButtonText (presetButton, name.isEmpty() ? juce::String (kInit) : name);
    if (presetButton.getButtonText() != presetText)
        presetButton.setButtonText (presetText);
    // The noise shape follows a loaded project; dim while there is no dither.
    const auto shapeText = ditherShapeText (processor.ditherShape(), ui::langEn());
    if (ditherShapeButton.getButtonText() != shapeText)
        ditherShapeButton.setButtonText (shapeText);
    // The shape text is dimmed while dither is below one half.
    ditherShapeButton.setColour (juce::TextButton::textColourOffId, globalValue ("dither") >= 0.5f ? ui::text : ui::textDim);

    // Segmented choices do not listen to their parameters: this is how they follow
    // automation, undo and preset loads.
    routingChoice.refresh();
    // Only the edited slot's mode choice, and the choices of its shown mode and common controls,
    // are refreshed. Choices that are not shown are left until they are shown.
    ditherChoice.refresh();
    modeChoices[editedSlot]->refresh();
    for (auto* controls : { &modeControls[editedSlot][shownMode], &commonControls[editedSlot] })
        for (auto& c : *controls)
            if (c->choice != nullptr)
                c->choice->refresh();
}

void DorneoContent::timerCallback()
{
    // The theme is re-applied whenever the shared counter differs from the one last applied,
    // before anything is drawn this tick.
    if (ui::themeGen.load() != themeGenSeen)
        applyTheme();

    // Each view takes its snapshot and repaints only what moved.
    const auto readings = takeReadings();
    // The risk is worked out once, so the display and the banner agree within a tick.
    const bool atRisk = ceilingAtRisk (static_cast<int> (globalValue ("routing")), static_cast<int> (moduleValue (0, pid::Mode)),
                                       static_cast<int> (moduleValue (1, pid::Mode)));
    meters.tick (readings);
    // The display snapshot reuses the readings the meters got, since taking them again would find
    // them cleared.
    const auto snap = displaySnapshot (readings, atRisk);
    display.update (snap);
    followLayout();
    timingView.update (timingSnapshot (snap));
    slopeView.update (slopeSnapshot (snap));

    followModuleControls();
    followStatus (atRisk);
    followFooter();
}
