// Two-language help texts: joining, splitting, the language default and the tooltip windows.
#include "GuiTestUtil.h"

using namespace guitest;

namespace
{
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

class Help : public GuiTest
{
};
} // namespace

TEST_F (Help, JoinAndSplit)
{
    const auto sep = juce::String::charToString (ui::kTipSeparator);
    struct Case { const char* what; juce::String text, es, en; };
    const Case cases[] = {
        { "both", ui::tip ("Hola", "Hello"), "Hola", "Hello" },
        { "no separator: the same in both", "Undo (Ctrl+Z).", "Undo (Ctrl+Z).", "Undo (Ctrl+Z)." },
        { "ends with the separator: nothing in English", "Solo" + sep, "Solo", "" },
        { "starts with it: nothing in Spanish", sep + "Only", "", "Only" },
        { "null pointers are empty texts", ui::tip (nullptr, nullptr), "", "" },
        { "accents and symbols before it count as one character each",
          ui::tip ("Δ▲ sube, Δ▼ baja: lo más fácil", "Δ▲ lifts"), utf8 ("Δ▲ sube, Δ▼ baja: lo más fácil"), utf8 ("Δ▲ lifts") },
        { "only the first separator splits", "a" + sep + "b" + sep + "c", "a", "b" + sep + "c" },
        { "line breaks stay", ui::tip ("uno\ndos", "one\ntwo"), "uno\ndos", "one\ntwo" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ui::tipText (c.text, false), c.es) << c.what;
        EXPECT_EQ (ui::tipText (c.text, true), c.en) << c.what;
    }
    EXPECT_EQ (ui::tip ("a", "b").length(), 3);
}

TEST_F (Help, TextsOfTheControls)
{
    // Every slot explains itself in both languages, as readable UTF-8.
    for (int i = 0; i < pid::NumSlots; ++i)
    {
        const auto t = ui::tip (ui::kTips[i]);
        EXPECT_TRUE (ui::tipText (t, false).isNotEmpty() && ui::tipText (t, true).isNotEmpty()) << i;
        EXPECT_FALSE (t.containsChar (0xfffd)) << i;
        EXPECT_NE (ui::tipText (t, false), ui::tipText (t, true)) << i;
    }
    // Spot checks of texts that other controls share or build upon.
    EXPECT_EQ (utf8 (ui::help::deltaTriangle.en), utf8 (ui::kTips[pid::ModDelta].en));
    EXPECT_EQ (utf8 (ui::help::levelerDeltaButtons.es), utf8 (ui::kTips[pid::LevDelta].es));
    EXPECT_TRUE (utf8 (ui::kTips[pid::LevDelta].es).contains (utf8 ("Δ▲ solo lo que sube, Δ▼ solo lo que baja")));
    EXPECT_EQ (utf8 (ui::kTips[pid::Mode].en).upToFirstOccurrenceOf ("\n", false, false),
               "Compressor type for this module. Each mode has its own controls and remembers its settings.");
    EXPECT_EQ (juce::StringArray::fromLines (utf8 (ui::help::display.es)).size(), 4);
    EXPECT_EQ (juce::StringArray::fromLines (utf8 (ui::help::routingChoice.en))[3],
               "PARALLEL: A and B at once, blended with the slider.");
    EXPECT_EQ (utf8 (ui::help::langButton.es), utf8 ("Idioma de la ayuda: español / inglés."));
}

TEST_F (Help, LanguageFromTheSettingAndTheLocale)
{
    const ScopedEnv noAll ("LC_ALL", nullptr), noMessages ("LC_MESSAGES", nullptr), noAddress ("LC_ADDRESS", nullptr);
    {
        const ScopedEnv lang ("LANG", "C.UTF-8");
        EXPECT_TRUE (ui::langEn()) << "no setting, not a Spanish locale";
        EXPECT_FALSE (home.settingsFile().exists()) << "asking writes nothing";
    }
    // A real Spanish locale, compiled from the system's locale sources into a private folder.
    const auto locales = home.dir.getChildFile ("locales");
    locales.createDirectory();
    const auto cmd = "localedef -i es_ES -f UTF-8 " + locales.getChildFile ("es_ES.UTF-8").getFullPathName().quoted()
                     + " >/dev/null 2>&1";
    if (std::system (cmd.toRawUTF8()) != 0 || ! locales.getChildFile ("es_ES.UTF-8").isDirectory())
        GTEST_SKIP() << "localedef cannot build es_ES here (package locales missing)";
    const ScopedEnv path ("LOCPATH", locales.getFullPathName().toRawUTF8());
    const ScopedEnv lang ("LANG", "es_ES.UTF-8");

    resetLookCaches();
    EXPECT_FALSE (ui::langEn()) << "Spanish locale, no setting";
    EXPECT_EQ (ui::tipText (ui::tip (ui::help::undoButton), ui::langEn()), "Deshacer (Ctrl+Z).");

    writeSettings ({ { "lang", "1" } });
    resetLookCaches();
    EXPECT_TRUE (ui::langEn()) << "the setting wins over the locale";

    writeSettings ({ { "lang", "7" } });
    resetLookCaches();
    EXPECT_TRUE (ui::langEn()) << "any value but 0 is English";

    writeSettings ({ { "lang", "0" } });
    resetLookCaches();
    {
        const ScopedEnv english ("LANG", "C");
        EXPECT_FALSE (ui::langEn()) << "a stored 0 is Spanish whatever the locale";
    }
    EXPECT_EQ (std::string (setlocale (LC_ALL, nullptr)), "C") << "the process locale is left alone";
}

namespace
{
// A top-level window standing in for one editor's content, with one control that has help.
struct FakeEditor : juce::Component
{
    juce::TextButton control;
    FakeEditor (int x, const juce::String& help)
    {
        control.setTooltip (help);
        control.setBounds (20, 20, 120, 40);
        addAndMakeVisible (control);
        setBounds (x, 100, 300, 200);
        addToDesktop (0);
        setVisible (true);
    }
    ~FakeEditor() override { removeFromDesktop(); }
};

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Moves the main mouse over a component as a real pointer does, through its window.
void hover (juce::Component& c)
{
    auto* peer = c.getPeer();
    const auto pos = peer->getComponent().getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    for (int i = 0; i < 3; ++i)
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos + juce::Point<float> (static_cast<float> (i), 0.0f),
                                juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f,
                                juce::Time::currentTimeMillis());
}

// The tooltip windows showing on the desktop, with their text.
juce::StringArray visibleTips()
{
    juce::StringArray tips;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::TooltipWindow*> (desktop.getComponent (i)))
            if (w->isVisible())
                tips.add (w->getName());
    return tips;
}
} // namespace

TEST_F (Help, TooltipWindowsAnswerOnlyForTheirOwnEditor)
{
    ASSERT_TRUE (haveDisplay()) << "needs an X display: run under xvfb-run";
    FakeEditor first (100, ui::tip ("primero", "first")), second (600, ui::tip ("segundo", "second"));
    LangTooltipWindow firstTips (first); // the second editor has help turned off: no window
    EXPECT_EQ (firstTips.getName(), "tooltip");
    first.toFront (true);
    pump (200);
    ASSERT_TRUE (juce::Process::isForegroundProcess()) << "the test window must have the focus";

    EXPECT_EQ (firstTips.getTipFor (first.control), "first");
    EXPECT_EQ (firstTips.getTipFor (second.control), "") << "another editor's control";
    ui::currentLang.store (0);
    EXPECT_EQ (firstTips.getTipFor (first.control), "primero") << "the language is read at every call";
    ui::currentLang.store (1);

    // Hovering the second editor's control shows nothing, however long.
    hover (second.control);
    pump (900);
    EXPECT_TRUE (visibleTips().isEmpty()) << visibleTips().joinIntoString (",");

    // Hovering the first editor's control shows its tip after the delay. The control is
    // scaled as an enlarged editor's content is; the tip keeps the desktop's scale, so its
    // placement and the screen area it is kept in agree.
    first.control.setTransform (juce::AffineTransform::scale (1.5f));
    hover (first.control);
    pump (900);
    EXPECT_EQ (visibleTips().size(), 1);
    ASSERT_TRUE (firstTips.isVisible());
    EXPECT_FLOAT_EQ (firstTips.getDesktopScaleFactor(), juce::Desktop::getInstance().getGlobalScaleFactor());
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_TRUE (screen.contains (firstTips.getScreenBounds())) << firstTips.getScreenBounds().toString();
}
