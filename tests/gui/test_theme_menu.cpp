// The theme menu and the theme editor in its window.
#include "MenuTestUtil.h"

#include "look/MenuTexts.h"
#include "state/UserSettings.h"

using namespace guitest;

namespace
{
using Lines = std::vector<std::string>;

// Fixture for the theme menu and editor tests: its helpers write theme files into the test home's
// theme folder, find the one theme window on the desktop, open the editor through menu item 400
// and wait until both the editor and its window are gone.
class ThemeMenu : public MenuTest
{
protected:
    // Writes name plus ".krtema" with every role set to 0xff202020 except role 3, which takes
    // accent; role 3 is the one the tests compare with ui::ember. The folder is created first so
    // the file has a place to go.
    juce::File themeFile (const juce::String& name, juce::Colour accent = juce::Colour (0xff123456))
    {
        fam::tema::Paleta p { name, {} };
        p.colores.fill (juce::Colour (0xff202020));
        p.colores[3] = accent;
        home.themeFolder().createDirectory();
        const auto f = home.themeFolder().getChildFile (name + ".krtema");
        EXPECT_TRUE (ThemeEditor::themeXml (p).writeTo (f));
        return f;
    }
    // Null unless exactly one VentanaTema is on the desktop, so two leftover windows read as none
    // rather than as an arbitrary one.
    fam::VentanaTema* themeWindow()
    {
        const auto windows = onDesktop<fam::VentanaTema>();
        return windows.size() == 1 ? windows.front() : nullptr;
    }
    // Opens the editor and waits for its window.
    ThemeEditor& openEditor()
    {
        showOnDesktop();
        content().handleThemeChoice (400, {});
        EXPECT_NE (themeWindow(), nullptr);
        return *content().themeEditor;
    }
    // True only once the content's themeEditor pointer is cleared and no theme window is left,
    // with 2000 as the limit given to pumpUntil.
    bool editorClosed()
    {
        return pumpUntil ([this] { return content().themeEditor == nullptr && themeWindow() == nullptr; }, 2000);
    }
};

// describe writes each item as "id text", a separator as "---", a header in brackets and the
// ticked item with a trailing " *"; the family block is the same eight lines wherever it is
// spliced in.
const Lines kFamilyEn { "---", "[Family themes]", "250 Jade", "251 Cendral Mastering", "252 Ice", "253 Fuchsia", "254 Amber", "255 Light" };
} // namespace

TEST_F (ThemeMenu, ContentsTicksAndOrder)
{
    // With an empty current choice the factory item carries the tick; the bool picks English
    // (true) or Spanish (false) texts, and "familia:hielo" moves the tick to 252.
    auto expectedEn = Lines { "200 Factory *" };
    expectedEn.insert (expectedEn.end(), kFamilyEn.begin(), kFamilyEn.end());
    expectedEn.insert (expectedEn.end(), { "---", "400 New theme from these colours...", "401 Open the themes folder" });
    EXPECT_EQ (describe (DorneoContent::buildThemeMenu ({}, true, {})), expectedEn);

    const Lines expectedEs { "200 De serie", "---", "[Temas de la familia]", "250 Jade", "251 Cendral Mastering", "252 Hielo *",
                             "253 Fucsia", "254 Ambar", "255 Claro", "---", "400 Crear tema con estos colores...",
                             "401 Abrir la carpeta de temas" };
    EXPECT_EQ (describe (DorneoContent::buildThemeMenu ({}, false, "familia:hielo")), expectedEs);

    // 150 files: the first 100 in natural order, the one in force ticked.
    home.themeFolder().createDirectory();
    // The files are created empty: the menu lists them by name, as lista() returns them, without
    // loading them.
    for (int i = 1; i <= 150; ++i)
        home.themeFolder().getChildFile ("Theme " + juce::String (i) + ".krtema").create();
    const auto lines = describe (DorneoContent::buildThemeMenu (fam::tema::lista(), true, "Theme 7.krtema"));
    // 1 factory line, 8 family lines, the separator and "[My themes]" header, 100 files, then the
    // separator and items 400 and 401: 114 lines, so files 101 to 150 are left out.
    ASSERT_EQ (lines.size(), 1 + kFamilyEn.size() + 2 + 100 + 3);
    EXPECT_EQ (lines[0], "200 Factory");
    EXPECT_EQ (lines[9], "---");
    EXPECT_EQ (lines[10], "[My themes]");
    // Natural order: index 11 is id 300 "Theme 1", and index 110 = 11 + 99 is id 399 "Theme 100",
    // so "Theme 10" does not come right after "Theme 1".
    EXPECT_EQ (lines[11], "300 Theme 1");
    EXPECT_EQ (lines[12], "301 Theme 2");
    // The tick follows the file name in force: "Theme 7.krtema" is the seventh file, id 306 at
    // index 17.
    EXPECT_EQ (lines[17], "306 Theme 7 *");
    EXPECT_EQ (lines[110], "399 Theme 100");
    EXPECT_EQ (lines[111], "---");
}

TEST_F (ThemeMenu, ShownAtTheTitle)
{
    showOnDesktop();
    content().showThemeMenu();
    ASSERT_TRUE (pumpUntil ([] { return openMenuWindow() != nullptr; }));
    const auto title = content().titleButton.getScreenBounds();
    const auto menu = openMenuWindow()->getScreenBounds();
    // The menu may sit below or above the title button; 2 px of overlap is allowed either way.
    EXPECT_TRUE (menu.getY() >= title.getBottom() - 2 || menu.getBottom() <= title.getY() + 2) << "not at the title button";
}

// The menu is drawn in the theme's colours (JUCE's default scheme would paint #323E44
// under every theme), read from the menu window's own pixels.
TEST_F (ThemeMenu, MenusAreDrawnInTheThemesColours)
{
    showOnDesktop();
    // 200 is the factory item and 255 the light family theme, so the check runs under a dark and a
    // light panel colour.
    for (const int theme : { 200, 255 }) // factory, light
    {
        content().handleThemeChoice (theme, {});
        // Member-function pointers let all three menus go through the same open, sample and
        // dismiss steps.
        const std::pair<const char*, void (DorneoContent::*)()> menus[] = {
            { "theme", &DorneoContent::showThemeMenu },
            { "preset", &DorneoContent::showPresetMenu },
            { "dither shape", &DorneoContent::showDitherShapeMenu },
        };
        for (const auto& [name, show] : menus)
        {
            (content().*show)();
            ASSERT_TRUE (pumpUntil ([] { return openMenuWindow() != nullptr; })) << theme;
            auto* menu = openMenuWindow();
            pump();
            // Both colours are compared as strings so a mismatch prints them readably in the
            // failure message.
            EXPECT_EQ (dominantColour (*menu).toString(), ui::panel.toString())
                << name << " menu under theme " << theme;
            juce::PopupMenu::dismissAllActiveMenus();
            // The next menu is opened only after this one's window is gone, so openMenuWindow()
            // cannot return the old one.
            pumpUntil ([] { return openMenuWindow() == nullptr; });
        }
    }
}

TEST_F (ThemeMenu, Handlers)
{
    // The "(none)" default tells an absent key apart from one stored as empty, which item 200 must
    // write.
    const auto remembered = [] { return ui::readStringSetting ("temaPropio", "(none)"); };
    // Every choice that applies a theme must raise themeGen by exactly one; gen follows the
    // expected value.
    int gen = ui::themeGen.load();

    content().handleThemeChoice (252, {});
    EXPECT_EQ (ui::customFile(), "familia:hielo");
    EXPECT_EQ (remembered(), "familia:hielo");
    // Family item 250 + i applies kTemasFamilia[i], so 252 is index 2.
    EXPECT_EQ (ui::ember, juce::Colour (fam::tema::kTemasFamilia[2].colores[3]));
    EXPECT_EQ (ui::themeGen.load(), ++gen);
    EXPECT_EQ (content().themeGenSeen, gen) << "the content did not re-apply the colours";

    const auto dusk = themeFile ("Dusk", juce::Colour (0xffaa5500));
    // Items from 300 index into the file list the menu was built from: 300 is files[0];
    // "Gone.krtema" at 301 is never written.
    const juce::Array<juce::File> files { dusk, home.themeFolder().getChildFile ("Gone.krtema") };
    content().handleThemeChoice (300, files);
    EXPECT_EQ (ui::customFile(), "Dusk.krtema");
    EXPECT_EQ (remembered(), "Dusk.krtema");
    EXPECT_EQ (ui::ember, juce::Colour (0xffaa5500));
    EXPECT_EQ (ui::themeGen.load(), ++gen);

    // 301 names a file that does not exist, 302 is past the two-entry list and 0 is a dismissed
    // menu; none changes the theme or themeGen.
    for (int stale : { 301, 302, 0 }) // a file gone since, past the list, dismissed
    {
        content().handleThemeChoice (stale, files);
        EXPECT_EQ (ui::customFile(), "Dusk.krtema") << stale;
        EXPECT_EQ (ui::themeGen.load(), gen) << stale;
    }

    // Back to factory: both the current and the remembered choice become empty and ember returns
    // to 0xffff7a33.
    content().handleThemeChoice (200, files);
    EXPECT_EQ (ui::customFile(), "");
    EXPECT_EQ (remembered(), "");
    EXPECT_EQ (ui::ember, juce::Colour (0xffff7a33));
    EXPECT_EQ (ui::themeGen.load(), ++gen);

    // Item 401 goes through the stubs' open call; its second argument is the theme folder's path,
    // and the folder exists by then even if it did not before.
    content().handleThemeChoice (401, files);
    const auto call = stubs.openCall();
    ASSERT_EQ (call.size(), 2);
    EXPECT_EQ (call[1], home.themeFolder().getFullPathName());
    EXPECT_TRUE (home.themeFolder().isDirectory());
}

TEST_F (ThemeMenu, EditorStartsFromTheThemeInForce)
{
    struct Case { const char* choice; int item; bool en; const char* name; };
    themeFile ("Dusk");
    const Case cases[] = {
        { "factory", 200, true, "My theme" },
        { "factory", 200, false, "Mi tema" },
        { "family", 252, true, "Ice" },
        { "family", 252, false, "Hielo" },
        { "file", 300, true, "Dusk" },
    };
    for (const auto& c : cases)
    {
        // 1 selects English and 0 Spanish, as the expected names and button texts show.
        ui::currentLang.store (c.en ? 1 : 0);
        content().handleThemeChoice (c.item, fam::tema::lista());
        // The editor starts from the theme in force: factory gets the default name in the current
        // language, a family theme its translated name, a file its own nombre.
        auto& ed = openEditor();
        EXPECT_EQ (ed.nameEditor.getText(), juce::String::fromUTF8 (c.name)) << c.choice;
        EXPECT_EQ (ed.paleta.colores[3], ui::ember);
        EXPECT_EQ (ed.paleta.colores[0], ui::bg);
        EXPECT_EQ (ed.paleta.colores[7], ui::steel);
        EXPECT_EQ (ed.saveButton.getButtonText(), c.en ? "SAVE" : "GUARDAR");
    }
    // Opening again replaces both the editor and its window.
    EXPECT_EQ (onDesktop<fam::VentanaTema>().size(), 1u);
    EXPECT_EQ (onDesktop<ThemeEditor>().size(), 1u);
}

TEST_F (ThemeMenu, WindowBesideThePlugin)
{
    auto& ed = openEditor();
    auto* window = themeWindow();
    // The window is placed 8 px right of the plug-in with bottoms aligned: x = right + 8, y =
    // bottom - 300.
    EXPECT_EQ (window->getName(), "Dorneo");
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getContentComponent(), &ed);
    EXPECT_EQ (ed.getLocalBounds(), juce::Rectangle<int> (0, 0, 440, 300));
    const auto plugin = editor->getScreenBounds();
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (plugin.getRight() + 8, plugin.getBottom() - 300, 440, 300));
    // The frame takes the panel colour.
    EXPECT_EQ (window->findColour (juce::ResizableWindow::backgroundColourId), ui::panel);

    // No room beside a window that reaches past the screen's bottom: its corner, kept on screen.
    editor->setTopLeftPosition (1200, 700);
    // A 900 x 640 plug-in at (1200, 700) runs past the screen's bottom, so the window falls back
    // to the user area's bottom-right corner.
    openEditor();
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (themeWindow()->getBounds(), juce::Rectangle<int> (screen.getRight() - 440, screen.getBottom() - 300, 440, 300));
}

// Run by its own test entry on a 1024 x 700 screen, where there is no room beside the
// plug-in's window; skipped on a larger one.
TEST_F (ThemeMenu, WindowOnASmallScreen)
{
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // Over 1100 px wide there is room beside the plug-in and the corner case is never reached.
    if (screen.getWidth() > 1100)
        GTEST_SKIP() << "needs a screen narrower than the plug-in and the theme window side by side";
    showOnDesktop();
    editor->setTopLeftPosition (0, 0);
    openEditor();
    // With no room beside, the window sits 10 px inside the plug-in's bottom-right corner: 900 -
    // 440 - 10 = 450, 640 - 300 - 10 = 330.
    EXPECT_EQ (themeWindow()->getBounds(), juce::Rectangle<int> (450, 330, 440, 300)) << "not 10 px inside the bottom-right corner";
}

TEST (ThemeWindowPlacement, BesideInsideOrClamped)
{
    struct Case { const char* what; juce::Rectangle<int> plugin, area, expected; };
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    // Right: 100 + 900 + 8 = 1008, 740 - 300 = 440. Left: 1000 - 8 - 440 = 552. No room: 1600 -
    // 450 = 1150, 740 - 310 = 430. Below: corner clamped to 1920 - 440, 1080 - 300. A smaller area
    // shrinks the window to it.
    const Case cases[] = {
        { "right", { 100, 100, 900, 640 }, screen, { 1008, 440, 440, 300 } },
        { "left", { 1000, 100, 900, 640 }, screen, { 552, 440, 440, 300 } },
        { "no room either side", { 300, 100, 1300, 640 }, screen, { 1150, 430, 440, 300 } },
        { "small screen: inside the corner", { 0, 0, 900, 640 }, { 0, 0, 1024, 700 }, { 450, 330, 440, 300 } },
        { "below the screen: corner, clamped", { 1200, 700, 900, 640 }, screen, { 1480, 780, 440, 300 } },
        { "screen smaller than the window", { 0, 0, 300, 200 }, { 0, 0, 320, 240 }, { 0, 0, 320, 240 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fam::placeBeside (c.plugin, c.area, 440, 300), c.expected) << c.what;
}

TEST_F (ThemeMenu, PickingPreviewsLive)
{
    auto& ed = openEditor();
    const int gen = ui::themeGen.load();
    auto* window = themeWindow();
    // A real click on the accent swatch, through the window.
    const auto at = ed.swatches[3].getBounds().getCentre().toFloat();
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // A call-out box closes while the process has no focus; without a window manager the
    // X server gives none, so it is taken.
    window->toFront (true);
    ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 2000)) << "the window must have the focus";
    const auto t = juce::Time::currentTimeMillis();
    // The peer takes points in the window's space, so the swatch centre is moved from the editor's
    // coordinates into the window's.
    const auto inPeerAt = window->getLocalPoint (&ed, at);
    // A press and, 50 ms later, a release with no buttons make one left click.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeerAt, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeerAt, {}, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, t + 50);
    ASSERT_TRUE (pumpUntil ([] { return onDesktop<LivePicker>().size() == 1; })) << "no colour picker";
    // SafePointer because the box can close itself while the focus moves.
    juce::Component::SafePointer<LivePicker> picker (onDesktop<LivePicker>().front());
    EXPECT_EQ (picker->getCurrentColour(), ui::ember);
    EXPECT_EQ (picker->getWidth(), 260);
    EXPECT_EQ (picker->getHeight(), 300);

    const juce::Colour green (0xff10e020);
    // Soon: without a window manager the focus moves about and the box may close by itself.
    const auto onPick = picker->onPick;
    // Half alpha is given but ember must equal opaque green: a preview drops the alpha.
    picker->setCurrentColour (green.withAlpha (0.5f), juce::sendNotificationAsync);
    EXPECT_TRUE (pumpUntil ([&] { return ui::ember == green; }, 1000)) << "no live preview (or not opaque)";
    EXPECT_EQ (ed.paleta.colores[3], green);
    EXPECT_EQ (ed.swatches[3].colour, green);
    EXPECT_EQ (ed.saveButton.findColour (juce::TextButton::buttonOnColourId), green);
    EXPECT_EQ (content().deltaButton.findColour (juce::TextButton::buttonOnColourId), green) << "the plug-in did not follow";
    // Previews change the colours but not themeGen; only an applied choice counts.
    EXPECT_EQ (ui::themeGen.load(), gen) << "a preview is not a theme change";

    // CANCEL puts back the remembered theme; a picker still open changes nothing after.
    ed.cancelButton.triggerClick();
    EXPECT_TRUE (editorClosed());
    EXPECT_EQ (ui::ember, juce::Colour (0xffff7a33));
    EXPECT_EQ (content().deltaButton.findColour (juce::TextButton::buttonOnColourId), ui::ember);
    // The copied callback, called after CANCEL, must leave the restored factory colours alone.
    onPick (juce::Colours::blue);
    EXPECT_EQ (ui::ember, juce::Colour (0xffff7a33));
}

TEST_F (ThemeMenu, CloseButtonRestoresTheRememberedTheme)
{
    // A family theme is remembered first, so closing must return to it rather than to factory.
    content().handleThemeChoice (252, {});
    auto& ed = openEditor();
    ed.paleta.colores[3] = juce::Colours::red;
    ui::applyPalette (ed.paleta);
    themeWindow()->closeButtonPressed();
    EXPECT_TRUE (editorClosed());
    EXPECT_EQ (ui::customFile(), "familia:hielo");
    EXPECT_EQ (ui::ember, juce::Colour (fam::tema::kTemasFamilia[2].colores[3]));
}

// Cases: outer spaces trimmed, '/', ':', '?', '*' and '|' removed, trailing dots dropped; a name
// left empty takes the default, and non-ASCII letters stay.
TEST (ThemeEditorName, Cleaned)
{
    struct Case { const char* typed; const char* saved; };
    const Case cases[] = {
        { "  Dusk/Dawn: v1.. ", "DuskDawn v1" },
        { "Warm", "Warm" },
        { "...", "My theme" },
        { "   ", "My theme" },
        { "a?b*c|d", "abcd" },
        { "Caf\xc3\xa9 \xc3\xb1", "Caf\xc3\xa9 \xc3\xb1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ThemeEditor::cleanName (juce::String::fromUTF8 (c.typed), true), juce::String::fromUTF8 (c.saved)) << c.typed;
    // The second argument picks the default's language: false gives the Spanish one.
    EXPECT_EQ (ThemeEditor::cleanName ("", false), "Mi tema");
    // Long names are cut to 60 characters.
    EXPECT_EQ (ThemeEditor::cleanName (juce::String::repeatedString ("x", 80), true).length(), 60);
}

TEST_F (ThemeMenu, SaveWritesRemembersAndCloses)
{
    // A file of that name already there is replaced.
    themeFile ("DuskDawn v1", juce::Colour (0xff010203));
    auto& ed = openEditor();
    ed.paleta.colores[3] = juce::Colour (0xffabcdef);
    ui::applyPalette (ed.paleta);
    // Cleaned, this becomes "DuskDawn v1", the name of the file written above, which the save
    // replaces.
    ed.nameEditor.setText ("  Dusk/Dawn: v1.. ");
    const int gen = ui::themeGen.load();
    ed.saveButton.triggerClick();
    EXPECT_TRUE (editorClosed());

    const auto file = home.themeFolder().getChildFile ("DuskDawn v1.krtema");
    const auto saved = fam::tema::carga (file);
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ (saved->nombre, "DuskDawn v1");
    EXPECT_EQ (saved->colores[3], juce::Colour (0xffabcdef));
    // Role 3 is written as the acento attribute in lower-case #rrggbb.
    EXPECT_TRUE (file.loadFileAsString().contains ("acento=\"#abcdef\""));
    EXPECT_EQ (ui::customFile(), "DuskDawn v1.krtema");
    EXPECT_EQ (ui::readStringSetting ("temaPropio"), "DuskDawn v1.krtema");
    EXPECT_EQ (ui::themeGen.load(), gen + 1);
    EXPECT_EQ (ui::ember, juce::Colour (0xffabcdef));
}

// Root writes anywhere, so a write is made to fail by a file where a folder must be.
TEST_F (ThemeMenu, FailedSaveKeepsTheEditorAndSaysSo)
{
    // blocker is a plain file put where a folder must be, so any write inside it fails.
    struct Case { const char* what; juce::File blocker; };
    const Case cases[] = {
        { "theme folder", home.themeFolder() },
        { "settings folder", home.settingsFile().getParentDirectory() },
    };
    for (const auto& c : cases)
    {
        // The folder is removed first, its parent made sure of, then a file written at its path.
        c.blocker.deleteRecursively();
        c.blocker.getParentDirectory().createDirectory();
        ASSERT_TRUE (c.blocker.replaceWithText ("in the way"));
        auto& ed = openEditor();
        ed.saveButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([] { return modalAlert() != nullptr; })) << c.what;
        EXPECT_TRUE (modalAlert()->getDescription().contains ("The theme could not be saved.")) << c.what;
        EXPECT_EQ (modalAlert()->getName(), "Theme");
        // The alert is drawn in the theme's panel colour, not the default scheme.
        EXPECT_EQ (dominantColour (*modalAlert()).toString(), ui::panel.toString()) << c.what << ": in the theme's colours";
        pump();
        EXPECT_NE (content().themeEditor, nullptr) << c.what << ": the editor closed";
        EXPECT_NE (themeWindow(), nullptr);
        // A failed save remembers nothing.
        EXPECT_EQ (ui::readStringSetting ("temaPropio"), "") << c.what;
        modalAlert()->exitModalState (0);
        pump();
        // The blocker is removed so the next case starts without it.
        c.blocker.deleteFile();
    }
}

TEST_F (ThemeMenu, ClosingThePluginWindowDropsAnUnsavedPreview)
{
    // A family theme is remembered first; the red preview must give way to it when the plug-in's
    // editor is destroyed.
    content().handleThemeChoice (252, {});
    auto& ed = openEditor();
    ed.paleta.colores[3] = juce::Colours::red;
    ui::applyPalette (ed.paleta);
    const auto gen = ui::themeGen.load();
    editor.reset();
    pump();
    EXPECT_EQ (ui::customFile(), "familia:hielo");
    EXPECT_EQ (ui::ember, juce::Colour (fam::tema::kTemasFamilia[2].colores[3])) << "the preview stayed in force";
    // The restore counts as a theme change, so themeGen rises.
    EXPECT_GT (ui::themeGen.load(), gen) << "other editors and REAPER's panel must see the change";
}

TEST_F (ThemeMenu, EditorClosedWithTheThemeWindowAndPickerOpen)
{
    auto& ed = openEditor();
    themeWindow()->toFront (true);
    ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 2000)) << "the window must have the focus";
    // pick(2) opens the picker for swatch 2; the check below reads panel2.
    ed.pick (2);
    ASSERT_TRUE (pumpUntil ([] { return onDesktop<LivePicker>().size() == 1; }));
    const auto onPick = onDesktop<LivePicker>().front()->onPick;
    editor.reset();
    pump();
    EXPECT_EQ (onDesktop<fam::VentanaTema>().size(), 0u);
    EXPECT_EQ (onDesktop<ThemeEditor>().size(), 0u);
    const auto before = ui::panel2;
    onPick (juce::Colours::blue);
    EXPECT_EQ (ui::panel2, before);
    // The picker left open is cancelled so it does not outlive the test.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pump();
}

TEST_F (ThemeMenu, LanguageSwitchRelabelsTheOpenEditor)
{
    ui::currentLang.store (1);
    auto& ed = openEditor();
    // The language button switches from English to Spanish, and the open editor's buttons must
    // follow.
    content().langButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return ! ui::langEn(); }, 1000));
    EXPECT_EQ (ed.saveButton.getButtonText(), "GUARDAR");
    EXPECT_EQ (ed.cancelButton.getButtonText(), "CANCELAR");
    EXPECT_EQ (ed.folderButton.getButtonText(), "CARPETA");
}
