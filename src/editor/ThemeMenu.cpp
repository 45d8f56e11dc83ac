// The theme menu and the theme editor's window.
#include "editor/DorneoContent.h"

#include "look/DesktopOpen.h"
#include "look/MenuTexts.h"
#include "state/UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

using namespace words;

namespace
{
// The sections use separate id ranges, so handleThemeChoice tells them apart by range. Family ids
// 250 + k stay clear of the file ids only while there are fewer than 50 family themes.
enum ThemeItem : int { Factory = 200, FirstFamily = 250, FirstFile = 300, NewTheme = 400, OpenFolder = 401 };
// Lists at most 100 files, which keeps file ids 300..399 below NewTheme's 400.
constexpr int kMaxThemeItems = 100;
} // namespace

juce::PopupMenu DorneoContent::buildThemeMenu (const juce::Array<juce::File>& files, bool en, const juce::String& current)
{
    juce::PopupMenu menu;
    // The factory theme is ticked when no custom theme name is set.
    menu.addItem (Factory, kFactoryTheme.text (en), true, current.isEmpty());
    menu.addSeparator();
    menu.addSectionHeader (kFamilyThemes.text (en));
    for (int k = 0; k < fam::tema::kNumTemasFamilia; ++k)
    {
        const auto& row = fam::tema::kTemasFamilia[k];
        menu.addItem (FirstFamily + k, juce::String::fromUTF8 (en ? row.en : row.es), true, current == ui::familyThemeName (row));
    }
    if (! files.isEmpty())
    {
        menu.addSeparator();
        menu.addSectionHeader (kMyThemes.text (en));
        for (int i = 0; i < juce::jmin (files.size(), kMaxThemeItems); ++i)
            menu.addItem (FirstFile + i, files.getReference (i).getFileNameWithoutExtension(), true,
                          files.getReference (i).getFileName() == current);
    }
    menu.addSeparator();
    menu.addItem (NewTheme, kNewTheme.text (en));
    menu.addItem (OpenFolder, kOpenThemeFolder.text (en));
    return menu;
}

// The file list goes into the callback by value, so an id picks from the same list the menu
// showed. The SafePointer drops the choice when this content has already been deleted.
void DorneoContent::showThemeMenu()
{
    const auto files = fam::tema::lista();
    auto menu = buildThemeMenu (files, ui::langEn(), ui::customFile());
    showMenu (std::move (menu), titleButton,
              [safe = juce::Component::SafePointer<DorneoContent> (this), files] (int id)
              {
                  if (auto* content = safe.getComponent())
                      content->handleThemeChoice (id, files);
              });
}

void DorneoContent::handleThemeChoice (int id, const juce::Array<juce::File>& files)
{
    // Each theme choice stores the theme first, then applyTheme redraws with it.
    if (id == Factory)
    {
        ui::setFactoryTheme();
        applyTheme();
    }
    else if (id >= FirstFamily && id < FirstFamily + fam::tema::kNumTemasFamilia)
    {
        ui::setFamilyTheme (fam::tema::kTemasFamilia[id - FirstFamily]);
        applyTheme();
    }
    else if (id >= FirstFile && id - FirstFile < juce::jmin (files.size(), kMaxThemeItems))
    {
        ui::setCustomTheme (files.getReference (id - FirstFile));
        applyTheme();
    }
    else if (id == NewTheme)
        openThemeEditor();
    else if (id == OpenFolder)
    {
        const auto folder = fam::tema::carpeta();
        // createDirectory also succeeds when the folder already exists; the folder opens only on
        // success.
        if (folder.createDirectory())
            ui::openFolder (folder);
    }
}

void DorneoContent::openThemeEditor()
{
    // Drops any window already open, so only one editor window exists.
    themeWindow.reset();

    const bool en = ui::langEn();
    fam::tema::Paleta start;
    const auto& current = ui::customFile();
    // Prefills the name with the family theme's localised name. Otherwise it uses the custom file
    // name without its extension; a family-prefixed name that matched no family row leaves it
    // empty.
    for (const auto& row : fam::tema::kTemasFamilia)
        if (current == ui::familyThemeName (row))
            start.nombre = juce::String::fromUTF8 (en ? row.en : row.es);
    if (start.nombre.isEmpty() && ! current.startsWith (ui::kFamilyPrefix))
        start.nombre = current.contains (".") ? current.upToLastOccurrenceOf (".", false, false) : current;
    // The editor starts from the colours in use now.
    start.colores = { ui::bg, ui::panel, ui::panel2, ui::ember, ui::hi, ui::text, ui::textDim, ui::steel };

    themeEditor = std::make_unique<ThemeEditor> (start);
    themeEditor->setLookAndFeel (&lookAndFeel);
    // Each edit applies the theme live.
    themeEditor->onChange = [this] { applyTheme(); };
    // SAVE and CANCEL call this from inside their own click: the editor that owns those
    // buttons is deleted afterwards, from the message queue.
    themeEditor->onClose = [safe = juce::Component::SafePointer<DorneoContent> (this),
                            which = juce::Component::SafePointer<ThemeEditor> (themeEditor.get())]
    {
        // Deferred so the editor is not deleted while its own button click is still running.
        juce::MessageManager::callAsync ([safe, which]
        {
            // Only the editor that asked: not one opened since.
            if (auto* content = safe.getComponent(); content != nullptr && which != nullptr && content->themeEditor.get() == which.getComponent())
                content->closeThemeEditor();
        });
    };

    auto* pluginEditor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    const auto title = pluginEditor != nullptr ? pluginEditor->getAudioProcessor()->getName() : juce::String (kVendor);
    auto window = std::make_unique<fam::VentanaTema> (title);
    // Closing from the title bar reloads the saved theme, discarding unsaved edits, then takes the
    // same close path as CANCEL.
    window->onClose = [this]
    {
        if (themeEditor != nullptr)
        {
            ui::loadSavedTheme();
            if (themeEditor->onClose)
                themeEditor->onClose();
        }
    };
    window->setUsingNativeTitleBar (true);
    window->setResizable (false, false);
    // Cleared so the editor draws unscaled in its own window.
    themeEditor->setTransform ({});
    // Non-owned: themeEditor keeps ownership of the editor.
    window->setContentNonOwned (themeEditor.get(), true);
    window->setAlwaysOnTop (true);

    const auto plugin = getTopLevelComponent()->getScreenBounds();
    const auto* screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (plugin);
    // Places the window beside the plug-in, inside the screen's usable area, or inside the
    // plug-in's bounds when no display is found.
    const auto area = screen != nullptr ? screen->userArea : plugin;
    window->setBounds (fam::placeBeside (plugin, area, window->getWidth(), window->getHeight()));
    window->setVisible (true);
    window->startMatching();
    themeWindow = std::move (window);
}

void DorneoContent::closeThemeEditor()
{
    // The window goes first, so it lets go of its content before the editor is deleted. applyTheme
    // then shows whichever theme is now current.
    themeWindow.reset();
    themeEditor.reset();
    applyTheme();
}
