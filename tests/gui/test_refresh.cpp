// The refresh tick: re-layout on changes from automation, the status banner (truth
// tables for the ceiling and for who listens to a delta), the texts and states it keeps
// in step, sanitised readings, and ticks while another thread loads states.
#include "EditorFixture.h"

#include "look/Help.h"
#include "look/ViewTexts.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// The English half of a two-language tooltip is taken through tipText with `true`.
juce::String en (const juce::String& twoLanguageText) { return ui::tipText (twoLanguageText, true); }
} // namespace

using Refresh = EditorFixture;

TEST (CeilingAtRisk, TruthTable)
{
    // Routing x mode A x mode B (6 = Limiter, 0 = Digital, 7 = Leveler).
    struct Case { int routing, a, b; bool risk; };
    // Routing 0 is never at risk. Routing 1 is at risk only when A is the limiter and B is not.
    // Routing 2 is at risk whenever either module is a limiter.
    const Case cases[] = {
        { 0, 6, 0, false }, { 0, 6, 6, false }, { 0, 0, 6, false },
        { 1, 6, 0, true },  { 1, 6, 7, true },  { 1, 6, 6, false }, { 1, 0, 6, false }, { 1, 0, 0, false },
        { 2, 6, 0, true },  { 2, 0, 6, true },  { 2, 6, 6, true },  { 2, 0, 7, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DorneoContent::ceilingAtRisk (c.routing, c.a, c.b), c.risk) << c.routing << " " << c.a << " " << c.b;
}

// MATCH's banner shows while nothing more urgent does; its gain is on the switch; its
// texts fit their places in both languages, at the widest gain.
TEST_F (Refresh, MatchBannerAndGain)
{
    auto& c = content();
    // Each case sets MATCH and DELTA, then checks the banner's visibility, text, colour and the
    // switch's state.
    struct Case { const char* what; bool match; float delta; int modeA; bool visible; const char* text; juce::Colour* colour; };
    const Case cases[] = {
        { "MATCH on", true, 0, 0, true, "MATCH: LEVEL-MATCHED FOR LISTENING", &ui::hi },
        { "MATCH off", false, 0, 0, false, "LISTENING TO \xce\x94 DELTA: ONLY WHAT DORNEO TAKES AWAY", &ui::ember },
        { "DELTA heard: its banner wins", true, 1, 0, true, "LISTENING TO \xce\x94 DELTA: ONLY WHAT DORNEO TAKES AWAY", &ui::ember },
    };
    // Routing 1 with both modules in Digital keeps the ceiling warning out of the way.
    set ("routing", 1);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        processor.loudnessMatch = k.match;
        set ("delta", k.delta);
        c.timerCallback();
        EXPECT_EQ (c.warningLabel.isVisible(), k.visible);
        EXPECT_EQ (c.warningLabel.getText(), juce::String::fromUTF8 (k.text));
        // Alpha is left out of the comparison because the banner pulses.
        EXPECT_EQ (c.warningLabel.findColour (juce::Label::backgroundColourId).withAlpha (1.0f), k.colour->withAlpha (1.0f));
        EXPECT_EQ (c.matchButton.getToggleState(), k.match);
    }
    processor.loudnessMatch = true;
    set ("delta", 0);
    c.timerCallback();
    // While MATCH's banner shows, it borrows the switch's tooltip.
    EXPECT_EQ (c.warningLabel.getTooltip(), c.matchButton.getTooltip());
    EXPECT_TRUE (en (c.matchButton.getTooltip()).startsWith ("MATCH: the processed sound at the loudness of the input"));

    // The gain is rounded to one decimal with a sign, and positive values get '+'. -0.04 rounds to
    // zero and reads "0.0 dB" with no minus.
    const std::pair<float, const char*> gains[] = { { -9.84f, "-9.8 dB" }, { 3.0f, "+3.0 dB" }, { -0.04f, "0.0 dB" }, { -24.0f, "-24.0 dB" } };
    for (const auto& [db, text] : gains)
        EXPECT_EQ (MatchButton::gainText (db), text);

    const int language = ui::currentLang.load();
    for (int lang : { 0, 1 })
    {
        ui::currentLang.store (lang);
        c.timerCallback();
        // The banner's text must fit its width less 8 pixels, checked in each language.
        const float room = static_cast<float> (c.warningLabel.getWidth() - 8);
        EXPECT_LE (c.warningLabel.getFont().getStringWidthFloat (c.warningLabel.getText()), room) << c.warningLabel.getText();
    }
    ui::currentLang.store (language);
    // Both "MATCH" in bold 9 and the widest gain, -24 dB, in bold 10 must fit the button less 4
    // pixels.
    const float buttonRoom = static_cast<float> (c.matchButton.getWidth() - 4);
    EXPECT_LE (bold (9.0f).getStringWidthFloat ("MATCH"), buttonRoom);
    EXPECT_LE (bold (10.0f).getStringWidthFloat (MatchButton::gainText (-24.0f)), buttonRoom);
}

TEST_F (Refresh, BannerTextsColoursAndHelp)
{
    struct Case
    {
        const char* what;
        int routing, modeA, modeB;
        float delta, modDeltaA, modDeltaB, levDeltaA, levDeltaB;
        bool visible;
        const char* text;
        bool red;
        const juce::String* tip;
    };
    auto& c = content();
    // The expected tooltips are read from the controls themselves before any case changes them.
    const auto deltaTip = c.deltaButton.getTooltip();
    const auto triangleTip = c.deltaTriangles[0]->getTooltip();
    const auto levTip = c.levelerDeltaButtons[1]->getTooltip();
    // Per the cases, a ceiling risk turns the banner red and outranks any module delta. When both
    // modules listen, A is named. B's delta in routing 0 is not counted. A leveler's delta setting
    // counts only while that module is the leveler, mode 7.
    const Case cases[] = {
        { "nothing to report", 1, 0, 0, 0, 0, 0, 0, 0, false, "LISTENING TO \xce\x94 DELTA: ONLY WHAT DORNEO TAKES AWAY", false, &deltaTip },
        { "series, A limiter, B digital", 1, 6, 0, 0, 0, 0, 0, 0, true, "LIMITER CEILING NOT GUARANTEED", true, &c.warningTip },
        { "series, both limiters", 1, 6, 6, 0, 0, 0, 0, 0, false, "LISTENING TO \xce\x94 DELTA: ONLY WHAT DORNEO TAKES AWAY", false, &deltaTip },
        { "DELTA on", 0, 0, 0, 1, 0, 0, 0, 0, true, "LISTENING TO \xce\x94 DELTA: ONLY WHAT DORNEO TAKES AWAY", false, &deltaTip },
        { "B listens in Single: not counted", 0, 0, 0, 0, 0, 1, 0, 0, false, "LISTENING TO \xce\x94 DELTA: ONLY WHAT DORNEO TAKES AWAY", false, &deltaTip },
        { "both listen: A named", 1, 0, 0, 0, 1, 1, 0, 0, true, "LISTENING TO \xce\x94 A: MODULE ONLY", false, &triangleTip },
        { "B leveler lifts", 2, 0, 7, 0, 0, 0, 0, 1, true, "LISTENING TO \xce\x94\xe2\x96\xb2 B: ONLY WHAT IT LIFTS", false, &levTip },
        { "B leveler tames", 1, 0, 7, 0, 0, 0, 0, 2, true, "LISTENING TO \xce\x94\xe2\x96\xbc B: ONLY WHAT IT TAMES", false, &levTip },
        { "leveler's own delta switch does not count outside the leveler", 1, 0, 0, 0, 0, 0, 2, 0, false,
          "LISTENING TO \xce\x94 DELTA: ONLY WHAT DORNEO TAKES AWAY", false, &deltaTip },
        { "risk and a module delta: the ceiling wins", 2, 0, 6, 0, 1, 0, 0, 0, true, "LIMITER CEILING NOT GUARANTEED", true, &c.warningTip },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        set ("routing", static_cast<float> (k.routing));
        set (pid::id (0, pid::Mode), static_cast<float> (k.modeA));
        set (pid::id (1, pid::Mode), static_cast<float> (k.modeB));
        set ("delta", k.delta);
        set (pid::id (0, pid::ModDelta), k.modDeltaA);
        set (pid::id (1, pid::ModDelta), k.modDeltaB);
        set (pid::id (0, pid::LevDelta), k.levDeltaA);
        set (pid::id (1, pid::LevDelta), k.levDeltaB);
        c.timerCallback();
        EXPECT_EQ (c.warningLabel.isVisible(), k.visible);
        EXPECT_EQ (c.warningLabel.getText(), juce::String::fromUTF8 (k.text));
        const auto background = c.warningLabel.findColour (juce::Label::backgroundColourId);
        EXPECT_EQ (background.withAlpha (1.0f), (k.red ? ui::red : ui::ember).withAlpha (1.0f));
        // The pulse keeps alpha between 0.55 and 1, so only the hue is compared exactly.
        EXPECT_GE (background.getFloatAlpha(), 0.55f);
        EXPECT_LE (background.getFloatAlpha(), 1.0f);
        // Text is white on red, and background-coloured on ember.
        EXPECT_EQ (c.warningLabel.findColour (juce::Label::textColourId), k.red ? juce::Colours::white : ui::bg);
        EXPECT_EQ (c.warningLabel.getTooltip(), *k.tip);
    }
    // In Spanish (the last case still holds: parallel with B a limiter, A listening).
    const int language = ui::currentLang.exchange (0);
    c.timerCallback();
    EXPECT_EQ (c.warningLabel.getText(), juce::String::fromUTF8 ("TECHO DEL LIMITER SIN GARANT\xc3\x8d" "A"));
    // Routing 1 with A listening to its module delta names A in the banner.
    set ("routing", 1);
    c.timerCallback();
    EXPECT_EQ (c.warningLabel.getText(), juce::String::fromUTF8 ("ESCUCHANDO \xce\x94 A: SOLO EL M\xc3\x93" "DULO"));
    ui::currentLang.store (language);

    // The leveler's own button text follows its delta setting.
    const char* texts[] = { "\xce\x94", "\xce\x94\xe2\x96\xb2", "\xce\x94\xe2\x96\xbc" };
    // Ending at 0 turns B's leveler delta off again. The button is toggled for any nonzero
    // setting.
    for (int d : { 1, 2, 0 })
    {
        set (pid::id (1, pid::LevDelta), static_cast<float> (d));
        c.timerCallback();
        EXPECT_EQ (c.levelerDeltaButtons[1]->getButtonText(), juce::String::fromUTF8 (texts[d]));
        EXPECT_EQ (c.levelerDeltaButtons[1]->getToggleState(), d != 0);
    }
}

// Every banner text, in both languages, is drawn whole in the banner's box.
TEST_F (Refresh, EveryBannerTextFitsWhole)
{
    auto& c = content();
    auto& banner = c.warningLabel;
    // Only the part of the label inside its border is available to the text.
    const auto area = banner.getBorderSize().subtractedFrom (banner.getLocalBounds());
    ASSERT_GT (area.getWidth(), 150);
    for (const bool en : { true, false })
    {
        // Three fixed texts plus three two-part texts, each joined around "A" or "B", give nine
        // texts per language.
        std::vector<juce::String> texts { words::kBannerCeiling.text (en), words::kBannerDelta.text (en), words::kBannerMatch.text (en) };
        for (const auto* around : { words::kBannerModule, words::kBannerLift, words::kBannerTame })
            for (const char* module : { "A", "B" })
                texts.push_back (around[0].text (en) + module + around[1].text (en));
        for (const auto& text : texts)
            EXPECT_EQ (guitest::fittedText (banner.getFont(), text, area, banner.getMinimumHorizontalScale()), text)
                << "in a box of " << area.getWidth() << " px";
    }
}

// A long preset name stays on one line with the menu mark; a short one is left whole.
TEST_F (Refresh, LongPresetNamesKeepTheMenuMarkOnOneLine)
{
    auto& c = content();
    auto& button = c.presetButton;
    const auto mark = juce::String::fromUTF8 (words::kMenuMark);
    // The text area of JUCE's button drawing (LookAndFeel_V2::drawButtonText), two lines at most.
    const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
    // This follows the indent rule cited in the comment above. For example, a font 15 high gives
    // 9; a button 24 high gives 2 + 6 = 8; the smaller, 8, is used.
    const int indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + juce::jmin (button.getHeight(), button.getWidth()) / 4);
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const juce::Rectangle<float> area (indent, yIndent, button.getWidth() - 2 * indent, button.getHeight() - 2 * yIndent);
    struct Case { const char* name; bool whole; };
    // Short names must stay whole. Long, non-ASCII, unbroken and double-spaced names must be
    // shortened.
    const Case cases[] = { { "Init", true }, { "Vocal", true }, { "Mastering bus glue and loudness", false },
                           { "Compresi\xc3\xb3n suave del bus de mezcla", false }, { "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", false },
                           { "Gentle  leveler  for  long  podcast  episodes  v2", false } };
    for (const auto& k : cases)
    {
        const auto name = juce::String::fromUTF8 (k.name);
        processor.setLiveProperty ("presetName", name);
        c.timerCallback();
        const auto text = button.getButtonText();
        EXPECT_TRUE (text.endsWith (mark)) << text;
        // A whole name appears exactly as name plus mark. A shortened one keeps its first three
        // characters and contains the character 0x2026.
        EXPECT_EQ (text == name + mark, k.whole) << text;
        if (! k.whole)
        {
            EXPECT_TRUE (text.startsWith (name.substring (0, 3))) << text;
            EXPECT_TRUE (text.contains (juce::String::charToString (0x2026))) << text;
        }
        juce::GlyphArrangement glyphs;
        // The text is laid out as the button would, allowing two lines. Equal baselines on every
        // glyph prove it took one line, and the last glyph must be 0x25be.
        glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Justification::centred, 2);
        ASSERT_GT (glyphs.getNumGlyphs(), 0) << text;
        const float baseline = glyphs.getGlyph (0).getBaselineY();
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            EXPECT_EQ (glyphs.getGlyph (i).getBaselineY(), baseline) << text << ": on two lines";
        EXPECT_EQ (glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getCharacter(), 0x25be) << text << ": the mark is drawn";
    }
}

TEST_F (Refresh, BannerPulseAfterWeeksOpen)
{
    auto& c = content();
    set ("delta", 1);
    // The pulse counter starts far along. This checks that the phase formula still holds after a
    // long time open.
    c.bannerPulse = 4ull * 7 * 24 * 3600 * 1000 / 33; // four weeks of ticks
    for (int i = 0; i < 40; ++i)
    {
        c.timerCallback();
        // Alpha follows 0.78 + 0.22 × sin(0.2 × pulse), using the count after the tick. The range
        // is 0.56 to 1.0, inside the banner test's 0.55 floor.
        const double expected = 0.78 + 0.22 * std::sin (0.2 * static_cast<double> (c.bannerPulse));
        ASSERT_NEAR (c.warningLabel.findColour (juce::Label::backgroundColourId).getFloatAlpha(), expected, 0.005);
    }
}

TEST_F (Refresh, UnmaskDimmingSafetyAndButtons)
{
    auto& c = content();
    // Module A is put in mode 7, the leveler, whose advanced controls include Unmask.
    setMode (0, 7);
    auto* unmask = DorneoContent::findControl (c.advancedControls[0], pid::LevUnmask);
    ASSERT_NE (unmask, nullptr);
    const auto plain = unmask->knob.getTooltip();

    struct Case { float unmask, extSc; float alpha; bool prefixed; };
    // Unmask with EXT SC off dims the label to 0.4 and prefixes the tip. Turning EXT SC on
    // restores both. The repeated case and the final zero check that the state goes back and
    // forth.
    const Case cases[] = { { 0, 0, 1.0f, false }, { 0.5f, 0, 0.4f, true }, { 0.5f, 1, 1.0f, false }, { 0.5f, 0, 0.4f, true }, { 0, 0, 1.0f, false } };
    for (const auto& k : cases)
    {
        // `set` takes plain values, so 0.5 is sent as 50.
        set (pid::id (0, pid::LevUnmask), k.unmask * 100);
        set (pid::id (0, pid::ExtSc), k.extSc);
        c.timerCallback();
        EXPECT_FLOAT_EQ (unmask->label.getAlpha(), k.alpha) << k.unmask << " " << k.extSc;
        EXPECT_EQ (en (unmask->knob.getTooltip()).startsWith ("Needs EXT SC (off). "), k.prefixed);
        EXPECT_TRUE (en (unmask->knob.getTooltip()).endsWith (en (plain)));
    }

    // SAFETY text and colour.
    for (bool on : { false, true })
    {
        set ("guard", on ? 1.0f : 0.0f);
        c.timerCallback();
        EXPECT_EQ (c.safetyButton.getButtonText(), on ? "SAFETY" : "SAFETY OFF");
        EXPECT_EQ (c.safetyButton.findColour (juce::TextButton::textColourOffId), on ? ui::textDim : ui::red);
    }

    // A/B, undo and the preset name.
    processor.selectCompare (1);
    c.timerCallback();
    EXPECT_FALSE (c.compareAButton.getToggleState());
    EXPECT_TRUE (c.compareBButton.getToggleState());
    EXPECT_EQ (c.copyButton.getButtonText(), "B > A");
    EXPECT_FALSE (c.undoButton.isEnabled());
    processor.beginUndoTransaction();
    c.setParam ("blend", 30);
    // The parameter tree records the change from its own timer.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    // The tick after the dispatch loop is what picks up the recorded change and enables undo.
    c.timerCallback();
    EXPECT_TRUE (c.undoButton.isEnabled());
    EXPECT_FALSE (c.redoButton.isEnabled());
    processor.undoStep (false);
    c.timerCallback();
    EXPECT_TRUE (c.redoButton.isEnabled());

    processor.setLiveProperty ("presetName", "Glue");
    c.timerCallback();
    EXPECT_EQ (c.presetButton.getButtonText(), juce::String::fromUTF8 ("Glue  \xe2\x96\xbe"));
    // Clearing the live name makes the button fall back to "Init".
    processor.setLiveProperty ("presetName", juce::var());
    c.timerCallback();
    EXPECT_EQ (c.presetButton.getButtonText(), juce::String::fromUTF8 ("Init  \xe2\x96\xbe"));
}

TEST_F (Refresh, AutomationOfModeOrRoutingLaysOutAgainAndFeedsTheGraphs)
{
    auto& c = content();
    // A first tick settles the shown mode before the automated change arrives.
    c.timerCallback();
    set (pid::id (0, pid::Mode), 7);
    c.timerCallback();
    EXPECT_EQ (c.shownMode, 7);
    EXPECT_TRUE (c.slopeView.current().isLeveler);
    EXPECT_TRUE (c.timingView.current().isLeveler);
    EXPECT_NE (c.slopeView.targets[4].param, nullptr) << "the leveler's drag targets";
    // A hovered handle is set here so the switch away from the leveler can be seen clearing it.
    c.slopeView.hoverIndex = 2;
    set (pid::id (0, pid::Mode), 6);
    set ("routing", 2);
    c.timerCallback();
    EXPECT_EQ (c.shownMode, 6);
    EXPECT_EQ (c.shownRouting, 2);
    EXPECT_FALSE (c.slopeView.current().isLeveler);
    EXPECT_EQ (c.slopeView.hoverIndex, -1) << "leaving the leveler forgets the hovered handle";
    EXPECT_TRUE (c.timingView.current().isLimiter);
    // The limiter's timing view takes its attack from lim_look and its release from lim_rel.
    EXPECT_FLOAT_EQ (static_cast<float> (c.timingView.current().attack), value ("lim_look"));
    EXPECT_FLOAT_EQ (static_cast<float> (c.timingView.current().release), value ("lim_rel"));
}

TEST_F (Refresh, ReadingsAreTakenOnceAndSanitised)
{
    auto& c = content();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The readings mix NaN and infinities. Peaks and reductions are expected to fall to 0, a NaN
    // short-term loudness to -100, and the integrated loudness to pass through.
    processor.inputPeakLeft = 0.5f;
    processor.inputPeakRight = nan;
    processor.outputTruePeak = inf;
    processor.gainReductionA = -inf;
    processor.liftA = nan;
    processor.safetyGainReduction = nan;
    processor.loudnessShortTerm = nan;
    processor.loudnessIntegrated = -14.2f;
    c.timerCallback();
    EXPECT_FLOAT_EQ (c.meters.inPeak, 0.5f);
    EXPECT_EQ (c.meters.outPeak, 0);
    EXPECT_EQ (c.meters.gr[0], 0);
    EXPECT_EQ (c.meters.lufs[1], -100);
    EXPECT_FLOAT_EQ (c.meters.lufs[2], -14.2f);
    // The marker shows the 0.5 input peak in decibels: 20 × log10(0.5) ≈ -6.02.
    EXPECT_FLOAT_EQ (c.display.markerLevel, 20 * std::log10 (0.5f));
    EXPECT_EQ (c.display.grValue, 0);
    EXPECT_EQ (c.display.liftValue, 0);
    // Peaks are consumed by the tick, while loudness values stay where they were.
    EXPECT_EQ (processor.inputPeakLeft.load(), 0) << "taken and cleared";
    EXPECT_FLOAT_EQ (processor.loudnessIntegrated.load(), -14.2f) << "loudness is only read";
    (void) c.createComponentSnapshot (c.getLocalBounds());
}

TEST_F (Refresh, TicksWhileAnotherThreadLoadsStates)
{
    // The two saved states differ in mode, routing and preset name, so a torn load would show up
    // in the final text.
    juce::MemoryBlock a, b;
    set (pid::id (0, pid::Mode), 7);
    processor.setLiveProperty ("presetName", "First");
    processor.getStateInformation (a);
    set (pid::id (0, pid::Mode), 6);
    set ("routing", 1);
    processor.setLiveProperty ("presetName", "Second");
    processor.getStateInformation (b);

    std::atomic<bool> stop { false };
    // The loader alternates between the two states until told to stop, while the message thread
    // keeps ticking.
    std::thread loader ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            const auto& m = (i & 1) ? a : b;
            processor.setStateInformation (m.getData(), static_cast<int> (m.getSize()));
        }
    });
    auto& c = content();
    for (int i = 0; i < 10000; ++i)
    {
        // The readings are refreshed before each tick, because each tick takes and clears them.
        processor.inputPeakLeft = 0.25f;
        processor.gainReductionA = -3;
        c.timerCallback();
    }
    stop = true;
    loader.join();
    c.timerCallback();
    const auto text = c.presetButton.getButtonText();
    // Whichever state loaded last, the preset button must show that state's name.
    EXPECT_TRUE (text.startsWith ("First") || text.startsWith ("Second")) << text;
}
