// The two module rows: the control tables of every mode, their layout, the colour
// knob that follows the mode, VCA snapping, the leveler's extra buttons and the
// graphs' drag targets.
#include "editor/DorneoContent.h"

#include "dsp/Leveler.h"
#include "dsp/Settings.h"
#include "look/EditorTexts.h"
#include "processor/PluginProcessor.h"
#include "state/Params.h"

#include <cmath>

using namespace words;

namespace
{
using Def = DorneoContent::Def;
constexpr auto K = DorneoContent::Knob;
constexpr auto C = DorneoContent::Choice;
constexpr auto T = DorneoContent::Toggle;

constexpr int kLevelerKnobWidth = 66;

// Marks the common-row knob whose meaning changes with the mode. layoutControls picks OptoColor +
// mode - 1 for modes 1 to 5, so this range must include every slot it can pick. It also includes
// LevFloor, so colourControl still finds the knob after reattach has moved it to the leveler's
// floor.
bool isColourSlot (int slot)
{
    return (slot >= pid::OptoColor && slot <= pid::PwmColor) || slot == pid::LevFloor;
}

// Leveler captions re-applied by the layout, by slot.
const char* levelerName (int slot)
{
    switch (slot)
    {
        case pid::LevLiftFrom: return kLiftFrom;
        case pid::LevLift: return kLift;
        case pid::LevCompress: return kCompress;
        case pid::LevTame: return kTame;
        case pid::LevResp: return kResponse;
        case pid::LevOut: return kOutput;
        case pid::LevDetail: return kDetail;
        case pid::LevTails: return kTails;
        case pid::LevUnmask: return kUnmask;
        default: return nullptr;
    }
}

// Measures the caption at the full 11 pt bold size. The caption sizing divides by this width to
// shrink long captions.
float captionWidth (const char* text)
{
    return bold (11.0f).getStringWidthFloat (juce::String::fromUTF8 (text));
}
} // namespace

// Module 0 gets ember; any other value gets steel. The result is a pointer to the shared colour,
// handed to each SegmentedChoice.
juce::Colour* DorneoContent::moduleColour (int module)
{
    return module == 0 ? &ui::ember : &ui::steel;
}

// Reads the parameter's current raw value in its own units. If no parameter has that id, it falls
// back to the slot's declared default, so callers never have to handle a missing parameter.
float DorneoContent::moduleValue (int module, pid::Slot slot) const
{
    if (auto* v = processor.apvts.getRawParameterValue (pid::id (module, slot)))
        return v->load();
    return pid::defaultValue (module, slot);
}

// A missing global reads as 0, so a missing "routing" counts as routing 0.
float DorneoContent::globalValue (const char* id) const
{
    if (auto* v = processor.apvts.getRawParameterValue (id))
        return v->load();
    return 0.0f;
}

// Returns the first knob or choice with this slot and skips anything with a button. This matters
// because the ADV and Δ entries reuse the LevResp slot and must never be mistaken for the RESPONSE
// choice. Returns nullptr when nothing matches.
DorneoContent::Control* DorneoContent::findControl (const Controls& controls, int slot)
{
    for (const auto& c : controls)
        if (c->slot == slot && c->button == nullptr)
            return c.get();
    return nullptr;
}

DorneoContent::Control* DorneoContent::colourControl (int module) const
{
    for (const auto& c : commonControls[module])
        if (isColourSlot (c->slot))
            return c.get();
    return nullptr;
}

// Each segment is wide enough for the longest string, with a 36 px minimum. Example: {"Off","On"}
// gives a segment of max(36, 8*3+14) = 38; 2*38 = 76 is under 108, so the width is 120. Three
// six-letter choices give 62*3+12 = 198. An empty list also gives 120.
int DorneoContent::choiceWidth (const juce::StringArray& choices)
{
    const int n = choices.size();
    int longest = 0;
    for (const auto& s : choices)
        longest = juce::jmax (longest, s.length());
    const int segment = juce::jmax (36, 8 * longest + 14);
    return segment * n < 108 ? 120 : segment * n + 12;
}

// Picks the step closest by ratio (log distance) rather than by difference. Example: with steps 1
// and 10, v = 4 goes to 10, because |log 0.4| is smaller than |log 4|. It reads steps[0], so count
// must be at least 1, and v and the steps must be positive.
double DorneoContent::nearestStep (double v, const double* steps, int count)
{
    double best = steps[0];
    for (int i = 0; i < count; ++i)
        if (std::abs (std::log (v / steps[i])) < std::abs (std::log (v / best)))
            best = steps[i];
    return best;
}

// Takes a value in the parameter's own units and converts it to 0..1 before sending. An unknown id
// or a non-finite value is ignored. The begin/end pair makes the host see one complete change.
void DorneoContent::setParam (const juce::String& id, float value)
{
    auto* p = processor.apvts.getParameter (id);
    if (p == nullptr || ! std::isfinite (value))
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (value));
    p->endChangeGesture();
}

// Here slot is the module index: it goes to pid::id and moduleColour, while each def.slot names
// the parameter. Every def yields exactly one Control, even if its parameter is missing. In that
// case the control simply has no attachment, and a choice falls back to the 120 px width.
void DorneoContent::addControls (Controls& controls, int slot, std::initializer_list<Def> defs)
{
    auto& apvts = processor.apvts;
    for (const auto& def : defs)
    {
        const auto id = pid::id (slot, static_cast<pid::Slot> (def.slot));
        const auto help = ui::slotTip (def.slot);
        auto* param = apvts.getParameter (id);

        auto c = std::make_unique<Control>();
        c->slot = def.slot;
        c->label.setText (juce::String::fromUTF8 (def.label), juce::dontSendNotification);
        c->label.setJustificationType (juce::Justification::centred);
        c->label.setFont (bold (11.0f));
        addChildComponent (c->label);
        c->width = 84;
        c->place = def.place;

        // The toggle's text repeats its caption, and layoutRow hides the separate label for
        // controls that have a button.
        if (def.kind == Toggle)
        {
            c->button = std::make_unique<juce::TextButton> (juce::String::fromUTF8 (def.label));
            c->button->setClickingTogglesState (true);
            c->button->setTooltip (help);
            addChildComponent (*c->button);
            if (param != nullptr)
                c->buttonAttachment = std::make_unique<ToggleAttachment> (*param, *c->button, &processor.undoManager);
        }
        else if (def.kind == Choice)
        {
            // The segmented choice binds itself through the tree and id, so no attachment is
            // stored for it.
            c->choice = std::make_unique<SegmentedChoice> (apvts, id, moduleColour (slot));
            c->choice->setTooltip (help);
            c->width = choiceWidth (param != nullptr ? param->getAllValueStrings() : juce::StringArray());
            addChildComponent (*c->choice);
        }
        else
        {
            c->knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            c->knob.setRepaintsOnMouseActivity (true);
            c->knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 76, 16);
            c->knob.setTooltip (help);
            addChildComponent (c->knob);
            if (param != nullptr)
                c->sliderAttachment = std::make_unique<KnobAttachment> (*param, c->knob, &processor.undoManager);
        }

        // Order matters here: an explicit def width overrides the computed one. After that, any
        // Under placement forces 0, because such controls sit inside the previous cell and must
        // not advance the row.
        if (def.width > 0)
            c->width = def.width;
        if (def.place >= Under)
            c->width = 0;
        controls.push_back (std::move (c));
    }
}

// slot is again the module. The table index in modes[...] is the Mode value: layoutControls shows
// modes[shownMode] and assignDragTargets switches on the same number.
void DorneoContent::buildSlot (int slot)
{
    auto& modes = modeControls[slot];
    addControls (modes[0], slot, { { pid::DigTh, kThreshold }, { pid::DigRatio, kRatio }, { pid::DigAtt, kAttack },
                                   { pid::DigRel, kRelease }, { pid::DigKnee, kKnee }, { pid::DigMk, kMakeup } });
    addControls (modes[1], slot, { { pid::OptoPr, kReduction }, { pid::OptoGain, kGain },
                                   { pid::OptoLimit, kMode, C, OwnUpper, 120 }, { pid::OptoDual, kDual, T, Under },
                                   { pid::OptoTh2, k2ndThresh }, { pid::OptoR2, k2ndRatio } });
    addControls (modes[2], slot, { { pid::MuIn, kInput }, { pid::MuTh, kThreshold }, { pid::MuTc, kTimeConst }, { pid::MuOut, kOutput } });
    addControls (modes[3], slot, { { pid::FetIn, kInput }, { pid::FetOut, kOutput }, { pid::FetAtt, kAttack },
                                   { pid::FetRel, kRelease }, { pid::FetRatio, kRatio, C } });
    addControls (modes[4], slot, { { pid::VcaTh, kThreshold }, { pid::VcaRatio, kRatio, C }, { pid::VcaAtt, kAttack },
                                   { pid::VcaRel, kRelease }, { pid::VcaFree, kFree, T, OwnUpper, 64 },
                                   { pid::VcaAuto, kAuto, T, Under }, { pid::VcaMk, kMakeup } });
    addControls (modes[5], slot, { { pid::PwmTh, kThreshold }, { pid::PwmRatio, kRatio }, { pid::PwmAtt, kAttack },
                                   { pid::PwmRel, kRelease }, { pid::PwmMk, kMakeup } });
    addControls (modes[6], slot, { { pid::LimGain, kGain }, { pid::LimCeil, kCeiling }, { pid::LimRel, kRelease },
                                   { pid::LimLook, kLookahead }, { pid::LimLink, kLink } });
    addControls (modes[7], slot, { { pid::LevLiftFrom, kLiftFrom, K, Own, kLevelerKnobWidth },
                                   { pid::LevLift, kLift, K, Own, kLevelerKnobWidth },
                                   { pid::LevCompress, kCompress, K, Own, kLevelerKnobWidth },
                                   { pid::LevTame, kTame, K, Own, kLevelerKnobWidth },
                                   { pid::LevResp, kResponse, C, OwnUpper, 180 } });

    // RESPONSE sets the leveler's attack and release to the chosen preset times.
    if (auto* response = modes[7].back()->choice.get())
        response->onChange = [this, slot] (int r)
        {
            // Clamping keeps an out-of-range choice index inside the three preset rows.
            const auto& times = dn::kLevelerTimes[juce::jlimit (0, 2, r)];
            setParam (pid::id (slot, pid::LevAtt), static_cast<float> (times.attack));
            setParam (pid::id (slot, pid::LevRel), static_cast<float> (times.release));
        };

    const auto digit = juce::String (slot);
    const auto advProperty = DorneoContent::advProperty (slot);

    // ADV: the advanced controls take the place of the curve; remembered in the state.
    {
        // Gets the LevResp slot and UnderLeft placement, so it sits in the left part of RESPONSE's
        // 180 px cell: inner = 168, width 2*168/5 - 2 = 65. Because it has a button, findControl
        // and the leveler captioning skip it.
        auto c = std::make_unique<Control>();
        c->slot = pid::LevResp;
        c->label.setText (kAdv, juce::dontSendNotification);
        addChildComponent (c->label);
        c->place = UnderLeft;
        c->width = 0;
        c->button = std::make_unique<juce::TextButton> (kAdv);
        c->button->setClickingTogglesState (true);
        // Starts from the stored property. There is no attachment, so the button alone carries
        // this state.
        c->button->setToggleState (static_cast<bool> (processor.liveProperty (advProperty)), juce::dontSendNotification);
        c->button->setTooltip (ui::tip (ui::help::advButtons));
        auto* button = c->button.get();
        // The relayout is needed because layoutControls reads this toggle to decide whether the
        // advanced knobs replace the curve.
        button->onClick = [this, button, advProperty]
        {
            processor.setLiveProperty (advProperty, button->getToggleState());
            layoutControls();
        };
        addChildComponent (*button);
        advButtons[slot] = button;
        modes[7].push_back (std::move (c));
    }
    // Δ: listen to what the leveler lifts, then to what it tames, then off.
    {
        // Placed UnderRight in the same RESPONSE cell: for 180 px it starts 75 px in and is 99 px
        // wide. The button does not toggle itself; each click advances the parameter instead.
        auto c = std::make_unique<Control>();
        c->slot = pid::LevResp;
        c->label.setText (juce::String::fromUTF8 (kLevDeltaOff), juce::dontSendNotification);
        addChildComponent (c->label);
        c->place = UnderRight;
        c->width = 0;
        c->button = std::make_unique<juce::TextButton> (juce::String::fromUTF8 (kLevDeltaOff));
        c->button->getProperties().set ("solid", true);
        c->button->setTooltip (ui::tip (ui::help::levelerDeltaButtons));
        c->button->onClick = [this, slot]
        {
            // Cycles 0 → 1 → 2 → 0, and a negative stored value is treated as 0. Example: d = 2
            // writes 0.
            const int d = juce::jmax (0, static_cast<int> (moduleValue (slot, pid::LevDelta)));
            setParam (pid::id (slot, pid::LevDelta), static_cast<float> ((d + 1) % 3));
        };
        addChildComponent (*c->button);
        levelerDeltaButtons[slot] = c->button.get();
        modes[7].push_back (std::move (c));
    }

    // Added after ADV and Δ, so OUTPUT takes the last own cell of the row. The layout relies on
    // that when ADV puts the advanced knobs in its place.
    addControls (modes[7], slot, { { pid::LevOut, kOutput, K, Own, kLevelerKnobWidth } });
    addControls (advancedControls[slot], slot, { { pid::LevDetail, kDetail, K, Own, kLevelerKnobWidth },
                                                 { pid::LevTails, kTails, K, Own, kLevelerKnobWidth },
                                                 { pid::LevUnmask, kUnmask, K, Own, kLevelerKnobWidth } });
    // The colour entry starts on OptoColor, and layoutControls retargets it per mode. EXT SC and
    // AUTO MAKEUP share the 170 px CHANNELS cell beneath it.
    addControls (commonControls[slot], slot, { { pid::ScHp, kScHp }, { pid::Link, kLink }, { pid::OptoColor, kColor },
                                               { pid::Mix, kMix }, { pid::Chan, kChannels, C, OwnUpper, 170 },
                                               { pid::ExtSc, kExtSc, T, UnderLeft }, { pid::AutoMk, kAutoMakeup, T, UnderRight } });

    // VCA times snap to the classic positions unless FREE is on.
    auto& vca = modes[4];
    // Both lookups always succeed: addControls creates a Control for every def, and these two are
    // knobs, so findControl does not skip them.
    auto* attack = findControl (vca, pid::VcaAtt);
    auto* release = findControl (vca, pid::VcaRel);
    // Knob values land on the nearest classic step while FREE reads 0.5 or less. Once FREE is on,
    // values pass through unchanged.
    attack->knob.snap = [this, slot] (double v)
    {
        return moduleValue (slot, pid::VcaFree) > 0.5f ? v : nearestStep (v, dn::kVcaAttackSteps, std::size (dn::kVcaAttackSteps));
    };
    release->knob.snap = [this, slot] (double v)
    {
        return moduleValue (slot, pid::VcaFree) > 0.5f ? v : nearestStep (v, dn::kVcaReleaseSteps, std::size (dn::kVcaReleaseSteps));
    };
    // FREE and AUTO exclude each other, and leaving FREE puts the times back on the
    // steps: only on the user's press, inside its undo transaction. A host or an
    // undo that sets one of them changes nothing else behind the host's back.
    for (auto& c : vca)
    {
        // Only the toggles have a button attachment here, and only when their parameter exists.
        if (c->buttonAttachment == nullptr)
            continue;
        if (c->slot == pid::VcaFree)
            c->buttonAttachment->onPress = [this, slot] (bool on)
            {
                if (on)
                    setParam (pid::id (slot, pid::VcaAuto), 0.0f);
                else
                    snapVcaTimes (slot);
            };
        else if (c->slot == pid::VcaAuto)
            c->buttonAttachment->onPress = [this, slot] (bool on)
            {
                if (! on)
                    return;
                setParam (pid::id (slot, pid::VcaFree), 0.0f);
                snapVcaTimes (slot);
            };
    }
}

// Each time is written only when it is off its nearest step by more than 1e-4 of the step.
// Example: a 10 ms step tolerates 0.001. This avoids sending the host changes that move nothing.
void DorneoContent::snapVcaTimes (int module)
{
    const auto snapTo = [this, module] (pid::Slot slot, const double* steps, int count)
    {
        const double v = moduleValue (module, slot);
        const double step = nearestStep (v, steps, count);
        if (std::abs (v - step) > 1e-4 * step)
            setParam (pid::id (module, slot), static_cast<float> (step));
    };
    snapTo (pid::VcaAtt, dn::kVcaAttackSteps, static_cast<int> (std::size (dn::kVcaAttackSteps)));
    snapTo (pid::VcaRel, dn::kVcaReleaseSteps, static_cast<int> (std::size (dn::kVcaReleaseSteps)));
}

// Own and OwnUpper controls open the next cell, of their width clipped to what is left of the row.
// Once the row is full, later cells get 0 width, because remaining never drops below 0. Under
// placements reuse the previous cell; if one comes first, that cell is x with 0 width.
void DorneoContent::layoutRow (Controls& controls, juce::Rectangle<int> area, bool visible)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int captionHeight = juce::jmin (h, 14);
    int cursor = x, remaining = w;
    int cellX = x, cellW = 0;

    for (auto& c : controls)
    {
        if (c->place == Own || c->place == OwnUpper)
        {
            cellW = juce::jmin (c->width, remaining);
            cellX = cursor;
            c->label.setBounds (cursor, y, cellW, captionHeight);
            // Toggles show their caption on the button itself, so their label stays hidden.
            c->label.setVisible (visible && c->button == nullptr);
            cursor += cellW;
            remaining -= cellW;
        }
        else
        {
            c->label.setVisible (false);
        }

        // No choice and no button means the control is a knob, which fills the cell below the
        // caption.
        juce::Component* widget = c->choice != nullptr ? static_cast<juce::Component*> (c->choice.get()) : c->button.get();
        if (widget == nullptr)
        {
            c->knob.setBounds (cellX, y + captionHeight, cellW, h - captionHeight);
            c->knob.setVisible (visible);
            continue;
        }

        // Widgets are centred in the space below the caption, then moved 15 px up for OwnUpper or
        // 15 px down for Under placements. Example: h = 100 gives a choice top of y+45, then y+30
        // for OwnUpper; a button under it goes to y+46+15 = y+61.
        const int height = c->choice != nullptr ? 24 : 22;
        int top = (y + captionHeight) + ((h - captionHeight) - height) / 2;
        if (c->place == OwnUpper)
            top -= 15;
        else if (c->place >= Under)
            top += 15;
        const int inner = cellW - 12;
        int left = cellX + 6, width = inner;
        // UnderLeft takes about two fifths of the cell's inner width and UnderRight the rest, with
        // a 4 px gap. Both are clamped to 0 for narrow cells.
        if (c->place == UnderLeft)
            width = juce::jmax (0, 2 * inner / 5 - 2);
        else if (c->place == UnderRight)
        {
            left += 2 * inner / 5 + 2;
            width = juce::jmax (0, inner - 2 * inner / 5 - 2);
        }
        widget->setBounds (left, top, width, height);
        widget->setVisible (visible);
    }
}

void DorneoContent::reattach (Control& c, int module, int slot)
{
    // A drag in progress keeps going on the new parameter: the old attachment ends
    // the old parameter's gesture as it goes, and the new one begins a gesture that
    // the knob's release will end.
    const bool dragging = c.sliderAttachment != nullptr && c.sliderAttachment->isHeld();
    c.sliderAttachment.reset();
    // The slot is updated even when no parameter exists for it. This lets the next layout's
    // comparison and colourControl see the new role; the knob is then left unattached.
    c.slot = slot;
    if (auto* param = processor.apvts.getParameter (pid::id (module, static_cast<pid::Slot> (slot))))
    {
        c.sliderAttachment = std::make_unique<KnobAttachment> (*param, c.knob, &processor.undoManager);
        if (dragging)
            c.sliderAttachment->continueDrag();
    }
    c.knob.setTooltip (ui::slotTip (slot));
}

void DorneoContent::layoutControls()
{
    // The raw mode is kept for the leveler and common-row tests, and a clamped copy indexes the
    // tables. Example: a raw 9 shows table 7 and counts as the leveler.
    const int edited = editedSlot;
    const int rawMode = static_cast<int> (moduleValue (edited, pid::Mode));
    shownMode = juce::jlimit (0, 7, rawMode);
    shownRouting = juce::jlimit (0, 2, static_cast<int> (globalValue ("routing")));
    const bool leveler = rawMode > 6;
    const bool advOn = leveler && advButtons[edited] != nullptr && advButtons[edited]->getToggleState();

    // Both modules' rows are laid out every time, so the rows of the module that is not edited,
    // and of every mode not shown, are hidden. The advanced row is laid out hidden first and is
    // shown further down only when ADV is on.
    for (int s = 0; s < 2; ++s)
    {
        if (modeChoices[s] != nullptr)
            modeChoices[s]->setVisible (s == edited);
        for (int m = 0; m < 8; ++m)
        {
            for (auto& c : modeControls[s][m])
                c->knob.getProperties().set ("scale", true);
            layoutRow (modeControls[s][m], modeRow, s == edited && m == shownMode);
        }
        layoutRow (commonControls[s], commonRow, s == edited);
        for (auto& c : advancedControls[s])
            c->knob.getProperties().set ("scale", true);
        layoutRow (advancedControls[s], modeRow, false);
    }

    // The colour knob follows the mode: each character keeps its own colour, the
    // leveler puts its floor there.
    if (auto* colour = colourControl (edited))
    {
        int wanted = colour->slot;
        const char* caption = kColor;
        if (leveler)
        {
            wanted = pid::LevFloor;
            caption = kFloor;
        }
        else if (shownMode >= 1 && shownMode <= 5)
        {
            wanted = pid::OptoColor + shownMode - 1;
            caption = kColourNames[shownMode];
        }
        else if (colour->slot == pid::LevFloor)
        {
            wanted = pid::OptoColor;
        }
        if (wanted != colour->slot)
            reattach (*colour, edited, wanted);
        colour->label.setText (caption, juce::dontSendNotification);
    }

    // Leveler captions: the four main knobs share one size that fits the longest.
    float sharedSize = 11.0f;
    for (const char* name : { kLiftFrom, kLift, kCompress, kTame })
    {
        const float t = captionWidth (name);
        if (t > 1.0f)
            sharedSize = juce::jmin (sharedSize, juce::jlimit (8.5f, 11.0f, 572.0f / t));
    }
    for (int s = 0; s < 2; ++s)
        for (auto* controls : { &modeControls[s][7], &advancedControls[s] })
            for (auto& c : *controls)
            {
                // Button controls are skipped, including ADV and Δ, which reuse LevResp.
                const char* name = c->button == nullptr ? levelerName (c->slot) : nullptr;
                if (name == nullptr)
                    continue;
                c->label.setText (name, juce::dontSendNotification);
                c->label.setMinimumHorizontalScale (0.8f);
                float size = 11.0f;
                const bool shared = c->slot == pid::LevLiftFrom || c->slot == pid::LevLift || c->slot == pid::LevCompress || c->slot == pid::LevTame;
                if (shared)
                    size = sharedSize;
                else if (const float t = captionWidth (name); t > 1.0f)
                    size = juce::jlimit (8.5f, 11.0f, static_cast<float> (c->width - 14) * 11.0f / t);
                c->label.setFont (bold (size));
            }

    for (auto* adv : advButtons)
        if (adv != nullptr)
            adv->setButtonText (kAdv);

    // The common row by mode: nothing in the limiter, no colour in Digital, no
    // auto makeup in the leveler.
    for (auto& c : commonControls[edited])
    {
        // Limiter: everything is disabled. Modes 1 to 5: everything is enabled. Digital and the
        // leveler disable the colour slots; in the leveler the knob sits on LevFloor, which lies
        // outside that range, so the floor stays usable. Only the leveler also disables AUTO
        // MAKEUP.
        bool enabled = true;
        if (rawMode == 6)
            enabled = false;
        else if (rawMode < 1 || rawMode > 5)
            enabled = ! ((c->slot >= pid::OptoColor && c->slot <= pid::PwmColor) || (rawMode >= 7 && c->slot == pid::AutoMk));
        c->label.setEnabled (enabled);
        c->knob.setEnabled (enabled);
        if (c->button != nullptr)
            c->button->setEnabled (enabled);
        if (c->choice != nullptr)
            c->choice->setEnabled (enabled);
    }

    blendSlider.setEnabled (static_cast<int> (globalValue ("routing")) > 1);

    // Under-placed controls have width 0, so these sums are the rows' used widths. The graphs
    // start 12 px to their right.
    int wm = 0, wc = 0;
    for (auto& c : modeControls[edited][shownMode])
        wm += c->width;
    for (auto& c : commonControls[edited])
        wc += c->width;
    wm = juce::jmax (0, wm);
    wc = juce::jmax (0, wc);

    modeTitleArea = { modeRow.getX(), modeRow.getY() - 18, wm, 14 };
    for (int s = 0; s < 2; ++s)
        if (deltaTriangles[s] != nullptr)
        {
            deltaTriangles[s]->setBounds (modeRow.getX() + wm - 20, modeRow.getY() - 18, 18, 14);
            // Hidden in the leveler; otherwise shown only for the module being edited.
            deltaTriangles[s]->setVisible (s == edited && rawMode <= 6);
        }
    commonTitleArea = { commonRow.getX(), commonRow.getY() - 18, wc, 14 };

    const int graphWidth = modeRow.getWidth() - wm - 12;
    slopeView.setBounds (modeRow.getX() + wm + 12, modeRow.getY() + 2, juce::jmax (0, graphWidth), juce::jmax (0, modeRow.getHeight() - 4));
    // The curve is hidden in the limiter, when the advanced knobs take its place, and when it
    // would be narrower than 120 px.
    slopeView.setVisible (rawMode != 6 && ! advOn && graphWidth > 119);
    if (advOn)
    {
        int outputWidth = 0;
        for (auto& c : modeControls[edited][7])
            if (c->slot == pid::LevOut && c->button == nullptr)
            {
                outputWidth = c->width;
                c->label.setVisible (false);
                c->knob.setVisible (false);
            }
        // OUTPUT is the last own cell, so wm - outputWidth is where it started. The advanced knobs
        // begin there and run across the space the curve used.
        const int advX = modeRow.getX() + wm - outputWidth;
        layoutRow (advancedControls[edited], { advX, modeRow.getY(), juce::jmax (0, modeRow.getWidth() - (wm - outputWidth)), modeRow.getHeight() }, true);
    }

    timingView.setBounds (commonRow.getX() + wc + 12, commonRow.getY() + 2, juce::jmax (0, commonRow.getWidth() - wc - 12), juce::jmax (0, commonRow.getHeight() - 4));

    // The mode may have changed, so the graph targets are rebuilt after every layout.
    assignDragTargets();
    repaint();
}

// Active drags are ended before the targets are cleared, so that no drag keeps writing through a
// target that now points elsewhere. A missing id leaves a target's param null.
void DorneoContent::assignDragTargets()
{
    slopeView.endActiveDrag();
    timingView.endActiveDrag();
    for (auto& t : slopeView.targets)
        t.clear();
    timingView.attackTarget.clear();
    timingView.releaseTarget.clear();

    const int s = editedSlot;
    auto param = [this, s] (pid::Slot slot) { return processor.apvts.getParameter (pid::id (s, slot)); };
    auto& slope = slopeView.targets;
    auto& attack = timingView.attackTarget;
    auto& release = timingView.releaseTarget;

    switch (juce::jlimit (0, 7, static_cast<int> (moduleValue (s, pid::Mode))))
    {
        case 0:
            slope[0].param = param (pid::DigTh);
            slope[2].param = param (pid::DigRatio);
            attack.param = param (pid::DigAtt);
            release.param = param (pid::DigRel);
            break;
        case 1:
            slope[0].param = param (pid::OptoPr);
            // Example: a value of 6 maps to -12. The second threshold's map adds half of the
            // current OptoPr value, read at the time of the drag.
            slope[0].map = [] (double v) { return static_cast<float> (-2.0 * v); };
            slope[1].param = param (pid::OptoTh2);
            slope[1].map = [this, s] (double v) { return static_cast<float> (v + 0.5 * moduleValue (s, pid::OptoPr)); };
            slope[3].param = param (pid::OptoR2);
            break;
        case 2:
            slope[0].param = param (pid::MuTh);
            break;
        case 3:
            attack.param = param (pid::FetAtt);
            release.param = param (pid::FetRel);
            break;
        case 4:
            slope[0].param = param (pid::VcaTh);
            attack.param = param (pid::VcaAtt);
            // Graph drags snap to the same steps as the knobs unless FREE is on.
            attack.map = [this, s] (double v)
            {
                return static_cast<float> (moduleValue (s, pid::VcaFree) > 0.5f ? v : nearestStep (v, dn::kVcaAttackSteps, std::size (dn::kVcaAttackSteps)));
            };
            release.param = param (pid::VcaRel);
            release.map = [this, s] (double v)
            {
                return static_cast<float> (moduleValue (s, pid::VcaFree) > 0.5f ? v : nearestStep (v, dn::kVcaReleaseSteps, std::size (dn::kVcaReleaseSteps)));
            };
            // The release handle cannot be dragged while AUTO is on.
            release.canDrag = [this, s] { return ! (moduleValue (s, pid::VcaAuto) > 0.5f); };
            break;
        case 5:
            slope[0].param = param (pid::PwmTh);
            slope[2].param = param (pid::PwmRatio);
            attack.param = param (pid::PwmAtt);
            release.param = param (pid::PwmRel);
            break;
        case 6:
            // In the limiter, the attack handle drives the lookahead time.
            attack.param = param (pid::LimLook);
            release.param = param (pid::LimRel);
            break;
        // Covers the leveler, since the mode is clamped to 7, and uses slope targets 4 to 8 rather
        // than the compressor ones.
        default:
            slope[4].param = param (pid::LevLiftFrom);
            slope[5].param = param (pid::LevCompress);
            slope[6].param = param (pid::LevLift);
            slope[7].param = param (pid::LevTame);
            slope[8].param = param (pid::LevFloor);
            attack.param = param (pid::LevAtt);
            release.param = param (pid::LevRel);
            break;
    }
    slopeView.repaint();
    timingView.repaint();
}
