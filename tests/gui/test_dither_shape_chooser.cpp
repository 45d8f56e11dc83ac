// The dither's noise-shape chooser beside DITHER: its menu in both languages, a choice
// through the shown menu, the button following a loaded project, and its words fitting.
#include "MenuTestUtil.h"

#include "look/Colours.h"

using namespace guitest;

namespace
{
using Lines = std::vector<std::string>;
class DitherShapeChooser : public MenuTest
{
};
} // namespace

TEST_F (DitherShapeChooser, MenuInBothLanguages)
{
    EXPECT_EQ (describe (DorneoContent::buildDitherShapeMenu (2, 44100, true)),
               (Lines { "[Dither noise shape]", "1 Flat: plain TPDF", "2 Gentle: a little quieter to the ear",
                        "3 Strong: quietest to the ear, for 16 bits *" }));
    EXPECT_EQ (describe (DorneoContent::buildDitherShapeMenu (0, 48000, false)),
               (Lines { "[Forma del ruido del dither]", "1 Plano: TPDF normal *", "2 Suave: algo m\xc3\xa1s bajo al o\xc3\xad" "do",
                        "3 Fuerte: lo m\xc3\xa1s bajo al o\xc3\xad" "do, para 16 bits" }));
    // A rate without shaping says so.
    const auto at96 = describe (DorneoContent::buildDitherShapeMenu (1, 96000, true));
    ASSERT_EQ (at96.size(), 6u);
    EXPECT_EQ (at96[2], "2 Gentle: a little quieter to the ear *");
    EXPECT_EQ (at96[5], "4 At 96000 Hz the noise stays flat (shaping is for 44.1 and 48 kHz) (disabled)");
}

TEST_F (DitherShapeChooser, ChosenThroughTheShownMenuAndFollowingTheProject)
{
    auto& button = content().ditherShapeButton;
    content().timerCallback();
    EXPECT_EQ (button.getButtonText(), juce::String::fromUTF8 ("FLAT \xe2\x96\xbe"));
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), ui::textDim) << "dim without dither";

    button.triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return openMenuWindow() != nullptr; }));
    auto* menu = openMenuWindow();
    for (int i = 0; i < 3; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([this] { return processor.ditherShape() == 2; })) << "Strong was not chosen";
    EXPECT_EQ (button.getButtonText(), juce::String::fromUTF8 ("STRONG \xe2\x96\xbe"));
    EXPECT_EQ (processor.chainSettings().ditherShape, 2);
    EXPECT_FALSE (processor.undoManager.canUndo()) << "outside the undo history, as the dither switch is";

    set ("dither", 1);
    content().timerCallback();
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), ui::text);

    // The host loads a project saved with Gentle: the chooser follows at the next tick.
    DorneoAudioProcessor other;
    other.setDitherShape (1);
    juce::MemoryBlock saved;
    other.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    content().timerCallback();
    EXPECT_EQ (button.getButtonText(), juce::String::fromUTF8 ("GENTLE \xe2\x96\xbe"));
}

// The content scales as a whole, so words that fit at the base size fit at every size.
TEST_F (DitherShapeChooser, WordsFitTheButtonInBothLanguages)
{
    // JUCE's button text keeps an indent on each side.
    const auto fits = [this] (juce::TextButton& button, const juce::String& text)
    {
        const auto font = content().getLookAndFeel().getTextButtonFont (button, button.getHeight());
        const int indent = std::min (juce::roundToInt (font.getHeight() * 0.6f), 2 + std::min (button.getWidth(), button.getHeight()) / 4);
        EXPECT_LE (font.getStringWidthFloat (text), static_cast<float> (button.getWidth() - 2 * indent)) << text;
    };
    for (const bool en : { true, false })
        for (int shape = 0; shape < dn::kNumDitherShapes; ++shape)
            fits (content().ditherShapeButton, DorneoContent::ditherShapeText (shape, en));
    // SAFETY gave the chooser 4 pixels.
    fits (content().safetyButton, "SAFETY OFF");
}
