// The preset menu and the save dialog. Everything is asynchronous: the menu, the file
// dialog and the question before replacing a file each come back through a callback that
// holds the content weakly, since the host may close the editor at any moment.
#include "editor/DorneoContent.h"

#include "look/OwnedBox.h"

#include "look/DesktopOpen.h"
#include "look/MenuTexts.h"
#include "processor/PluginProcessor.h"
#include "state/Presets.h"

using namespace words;

namespace
{
enum PresetItem : int { Init = 1, NoneYet = 2, Save = 3, OpenFolder = 4, More = 5, FirstFile = 1000 };
} // namespace

juce::PopupMenu DorneoContent::buildPresetMenu (const juce::Array<juce::File>& files, bool en)
{
    juce::PopupMenu menu;
    menu.addItem (Init, kPresetInit.text (en));
    menu.addSeparator();
    menu.addSectionHeader (kMyPresets.text (en));
    if (files.isEmpty())
        menu.addItem (NoneYet, kNoPresets.text (en), false);
    // A folder of thousands of files would make a menu no one can use, built on the message
    // thread: the rest is reached through the folder.
    const int shown = juce::jmin (files.size(), kMaxPresetItems);
    for (int i = 0; i < shown; ++i)
        menu.addItem (FirstFile + i, files.getReference (i).getFileNameWithoutExtension());
    if (files.size() > shown)
        menu.addItem (More, kMorePresets.text (en) + juce::String (files.size() - shown), false);
    menu.addSeparator();
    menu.addItem (Save, kSavePresetItem.text (en));
    menu.addItem (OpenFolder, kOpenPresetFolder.text (en));
    return menu;
}

void DorneoContent::showPresetMenu()
{
    const auto folder = DorneoAudioProcessor::userPresetFolder();
    const auto files = presets::listPresets (folder);
    auto menu = buildPresetMenu (files, ui::langEn());
    showMenu (std::move (menu), presetButton,
              [safe = juce::Component::SafePointer<DorneoContent> (this), files, folder] (int id)
              {
                  if (auto* content = safe.getComponent())
                      content->handlePresetChoice (id, files, folder);
              });
}

void DorneoContent::handlePresetChoice (int id, const juce::Array<juce::File>& files, const juce::File& folder)
{
    if (id == Init)
        presets::initPreset (processor);
    else if (id == Save)
        savePresetAs();
    else if (id == OpenFolder)
    {
        if (folder.createDirectory())
            ui::openFolder (folder);
    }
    else if (id >= FirstFile && id - FirstFile < files.size())
        presets::loadPreset (processor, files.getReference (id - FirstFile));
}

void DorneoContent::savePresetAs()
{
    const auto folder = DorneoAudioProcessor::userPresetFolder();
    folder.createDirectory();
    const bool en = ui::langEn();
    presetChooser = std::make_unique<juce::FileChooser> (kSavePresetTitle.text (en), presets::proposedFile (processor, folder),
                                                         kPresetPattern, true);
    // Without warnAboutOverwriting: JUCE passes it to zenity as --confirm-overwrite, which
    // some zenity releases refuse, so the dialog would never open. The question is asked
    // below instead, for every file that a save would replace.
    const int chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
    // JUCE's Linux dialog makes the start folder the process's working folder: the host's.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    presetChooser->launchAsync (chooserFlags, [safe = juce::Component::SafePointer<DorneoContent> (this)] (const juce::FileChooser& chooser)
    {
        auto* content = safe.getComponent();
        const auto chosen = chooser.getResult();
        if (content == nullptr || chosen == juce::File())
            return;
        const auto target = presets::withPresetExtension (chosen);
        if (target == juce::File())
            return;
        if (! target.exists())
        {
            presets::savePreset (content->processor, chosen);
            return;
        }
        const bool english = ui::langEn();
        auto box = std::make_unique<juce::AlertWindow> (kReplaceTitle.text (english),
                                                        kReplaceText.text (english) + target.getFileName() + kReplaceQuestion.text (english),
                                                        juce::MessageBoxIconType::QuestionIcon, content);
        box->addButton (kReplace.text (english), 1, juce::KeyPress (juce::KeyPress::returnKey));
        box->addButton (kCancel.text (english), 0, juce::KeyPress (juce::KeyPress::escapeKey));
        ui::showOwnedBox<DorneoContent> (*content, &DorneoContent::questionBox, std::move (box), [chosen] (DorneoContent& c, int result)
        {
            if (result == 1)
                presets::savePreset (c.processor, chosen, true);
        });
    });
    workingFolder.setAsCurrentWorkingDirectory();
}

void DorneoContent::showMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> chosen)
{
    menu.setLookAndFeel (&lookAndFeel);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), std::move (chosen));
}
