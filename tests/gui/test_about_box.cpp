// The about box: its texts in both languages, its two ways out and its owner's end.
#include "MenuTestUtil.h"

#include "look/MenuTexts.h"

using namespace guitest;

namespace
{
// Tests the about box that the editor's content shows modally. Each test first shows the editor in
// its own window, then opens the box through content().showAbout() and checks that it is the top
// modal component. The tests then check its texts and buttons in both languages and its way out
// through Escape, Close or Themes. They also cover a second showing that replaces the first, and
// the editor being destroyed while the box is open.
class AboutBox : public MenuTest
{
protected:
    juce::AlertWindow& show()
    {
        showOnDesktop();
        content().showAbout();
        EXPECT_NE (content().aboutBox, nullptr);
        EXPECT_EQ (modalAlert(), content().aboutBox.get());
        return *content().aboutBox;
    }
    std::vector<juce::String> buttonTexts (juce::AlertWindow& box)
    {
        // Only TextButton children are collected, in child order, so the buttons' order is also
        // checked.
        std::vector<juce::String> texts;
        for (auto* c : box.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (c))
                texts.push_back (b->getButtonText());
        return texts;
    }
};
} // namespace

TEST_F (AboutBox, TextsInBothLanguages)
{
    const auto folder = DorneoAudioProcessor::userPresetFolder().getFullPathName();
    struct Case { bool en; std::string text; std::vector<juce::String> buttons; };
    const Case cases[] = {
        { true, "Dorneo 1.5.1  \xc2\xb7  Vendrastolio\n\nTwo-module compressor with seven characters and a true peak limiter.\n\n"
                "User presets in:\n" + folder.toStdString(), { "Themes", "Close" } },
        { false, "Dorneo 1.5.1  \xc2\xb7  Vendrastolio\n\nCompresor de dos m\xc3\xb3" "dulos con siete caracteres y limitador true peak.\n\n"
                 "Presets de usuario en:\n" + folder.toStdString(), { "Temas", "Cerrar" } },
    };
    // The description names the preset folder even though the fresh home has not created it yet.
    EXPECT_FALSE (DorneoAudioProcessor::userPresetFolder().exists()) << "shown before it exists";
    for (const auto& c : cases)
    {
        // 1 selects English and 0 Spanish, matching the flag in each case.
        ui::currentLang.store (c.en ? 1 : 0);
        auto& box = show();
        EXPECT_EQ (box.getName(), "Dorneo");
        EXPECT_EQ (box.getDescription(), "Dorneo. " + juce::String::fromUTF8 (c.text.c_str()));
        EXPECT_EQ (buttonTexts (box), c.buttons);
        EXPECT_EQ (&box.getLookAndFeel(), &content().lookAndFeel);
        EXPECT_EQ (box.findColour (juce::AlertWindow::backgroundColourId), content().lookAndFeel.findColour (juce::AlertWindow::backgroundColourId));
    }
}

TEST_F (AboutBox, EscapeCloses)
{
    auto& box = show();
    EXPECT_TRUE (static_cast<juce::Component&> (box).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Closing happens through the message loop, so the test waits for aboutBox to be cleared.
    EXPECT_TRUE (pumpUntil ([this] { return content().aboutBox == nullptr; }));
    pump();
    // Escape must close the box only, not take the Themes path.
    EXPECT_EQ (openMenuWindow(), nullptr) << "Escape opened the theme menu";
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (AboutBox, ThemesClosesThenOpensTheThemeMenu)
{
    auto& box = show();
    buttonIn (box, "Themes")->triggerClick();
    EXPECT_TRUE (pumpUntil ([this] { return content().aboutBox == nullptr && openMenuWindow() != nullptr; }));
    // With the reset caches the factory theme is the first entry and is ticked.
    const auto lines = describe (DorneoContent::buildThemeMenu ({}, true, {}));
    EXPECT_EQ (lines.front(), "200 Factory *");
}

TEST_F (AboutBox, CloseButton)
{
    auto& box = show();
    buttonIn (box, "Close")->triggerClick();
    EXPECT_TRUE (pumpUntil ([this] { return content().aboutBox == nullptr; }));
    pump();
    EXPECT_EQ (openMenuWindow(), nullptr);
}

// The box that was replaced still answers later: it must not take the new one with it.
TEST_F (AboutBox, ShownAgainReplacesIt)
{
    show();
    auto& second = show();
    // Two pumps give the replaced box time to answer; it must leave aboutBox pointing at the
    // second box.
    pump();
    pump();
    ASSERT_EQ (content().aboutBox.get(), &second);
    EXPECT_EQ (modalAlert(), &second);
    EXPECT_EQ (onDesktop<juce::AlertWindow>().size(), 1u);
}

TEST_F (AboutBox, EditorClosedWhileOpen)
{
    show();
    // Destroying the editor must take the open box and its modal state with it.
    editor.reset();
    pump();
    EXPECT_EQ (onDesktop<juce::AlertWindow>().size(), 0u);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
