// A few probed places of the painted editor against the theme colours, so that an
// unintended visual change fails without keeping whole reference images.
#include "EditorFixture.h"

#include "look/FamTema.h"

namespace
{
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected)
{
    // Passes when each of red, green and blue is within 2 levels of the expected colour, with
    // alpha ignored. For example, 100,100,100 against 102,99,101 passes, but a channel off by 3
    // fails. On failure the message prints both colours, so a theme change shows what was painted
    // instead.
    const auto d = [] (juce::uint8 a, juce::uint8 b) { return std::abs (static_cast<int> (a) - static_cast<int> (b)); };
    if (d (actual.getRed(), expected.getRed()) <= 2 && d (actual.getGreen(), expected.getGreen()) <= 2
        && d (actual.getBlue(), expected.getBlue()) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (false) << " is not " << expected.toDisplayString (false);
}

// Looks up the family theme by key, applies its palette to the shared ui colours, and then bumps
// the theme generation.
void applyFamily (const char* key)
{
    for (const auto& t : fam::tema::kTemasFamilia)
        if (juce::String (t.key) == key)
            ui::applyPalette (fam::tema::paletaDe (t, true));
    // This runs even when no key matched. The content still sees a new generation on its next tick
    // and re-applies whatever palette is current.
    ui::themeGen.fetch_add (1);
}
} // namespace

using EditorPixels = EditorFixture;

// Each probe sits in a region that should show exactly one palette colour, for the factory theme
// and for two families in turn.
TEST_F (EditorPixels, ProbedRegionsFollowTheTheme)
{
    auto& c = content();
    // The expected colour is held by pointer, so each probe reads the ui colour as it is after
    // applyFamily has replaced the palette, not as it was when the table was built.
    struct Probe { const char* what; int x, y; juce::Colour* colour; };
    const Probe probes[] = {
        { "background margin", 4, 4, &ui::bg },
        { "between display and meters", 672, 300, &ui::bg },
        { "display panel, between the curve and the history", 265, 200, &ui::panel },
        { "meter strip panel, left margin", 682, 300, &ui::panel },
        { "routing: Single chosen, accent bar", 199, 41, &ui::hi },
        { "mode chooser A: Digital chosen, module colour bar", 164, 77, &ui::ember },
        { "dither choice: unchosen segment", 700, 606, &ui::panel2 },
    };
    // The factory pass comes first because an applied palette stays in the shared colours. A
    // family pass that ran earlier would leave its palette behind.
    for (const char* theme : { static_cast<const char*> (nullptr), "claro", "jade" })
    {
        if (theme != nullptr)
            applyFamily (theme);
        // Without this tick the controls keep the colours of the previous theme. The next three
        // checks confirm that the content saw the new generation.
        c.timerCallback(); // a new theme generation re-applies the colours
        EXPECT_EQ (c.moduleTabs[0].findColour (juce::TextButton::buttonOnColourId), ui::ember);
        EXPECT_EQ (c.colourControl (0)->knob.findColour (juce::Slider::rotarySliderFillColourId), ui::ember);
        EXPECT_EQ (c.themeGenSeen, ui::themeGen.load());
        // The snapshot is taken at scale 1 over the base 900 by 640 area, so the probe coordinates
        // are base coordinates.
        const auto image = c.createComponentSnapshot ({ 0, 0, 900, 640 }, true, 1.0f);
        for (const auto& p : probes)
            EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), *p.colour)) << p.what << " in " << (theme != nullptr ? theme : "factory");
    }
}

TEST_F (EditorPixels, ModuleBPaintsInItsOwnColour)
{
    auto& c = content();
    showOnDesktop();
    set ("routing", 1.0f);
    click (c.moduleTabs[1].getBounds().getCentre());
    c.timerCallback();
    const auto image = c.createComponentSnapshot ({ 0, 0, 900, 640 }, true, 1.0f);
    // B starts as a limiter: the last segment of its chooser (LIMITER) carries the bar.
    const auto chooser = c.modeChoices[1]->getBounds();
    // 15/16 of the width is the centre of the last of eight equal segments, and 1/16 is the centre
    // of the first. The bottom row of pixels is where the chosen segment's bar is drawn.
    const int x = chooser.getX() + 15 * chooser.getWidth() / 16;
    EXPECT_TRUE (near (image.getPixelAt (x, chooser.getBottom() - 1), ui::steel));
    EXPECT_FALSE (near (image.getPixelAt (chooser.getX() + chooser.getWidth() / 16, chooser.getBottom() - 1), ui::steel));
}

TEST_F (EditorPixels, LanguageButtonSwitchesTheWords)
{
    auto& c = content();
    showOnDesktop();
    // The button is clicked twice, which leaves the language as it was found for the tests that
    // follow.
    const bool wasEnglish = ui::langEn();
    click (c.langButton.getBounds().getCentre());
    EXPECT_NE (ui::langEn(), wasEnglish);
    EXPECT_EQ (c.langButton.getButtonText(), ui::langEn() ? "EN" : "ES");
    EXPECT_TRUE (c.modeCaption().startsWith (ui::langEn() ? "MODULE A" : juce::String::fromUTF8 ("M\xc3\x93" "DULO A")));
    click (c.langButton.getBounds().getCentre());
    EXPECT_EQ (ui::langEn(), wasEnglish);
}
