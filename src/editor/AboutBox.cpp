// The about box: name, version, maker, what the plug-in is, where the presets are, and
// the way to the theme menu.
#include "editor/DorneoContent.h"

#include "look/MenuTexts.h"
#include "look/OwnedBox.h"
#include "processor/PluginProcessor.h"

using namespace words;

namespace
{
// Themes is the result the theme button gives back; Close, which Escape also triggers, gives zero,
// and the callback does nothing for it.
enum AboutResult : int { Close = 0, Themes = 5 };
}

// One line of name, version and maker, then the description and the preset note in the chosen
// language, with the user preset folder's full path last.
juce::String DorneoContent::aboutText (bool en)
{
    return juce::String (kAboutName) + JucePlugin_VersionString + juce::String::fromUTF8 (kAboutMaker) + "\n\n"
           + juce::String::fromUTF8 (kAboutWhat.get (en)) + "\n\n" + juce::String::fromUTF8 (kAboutPresets.get (en)) + "\n"
           + DorneoAudioProcessor::userPresetFolder().getFullPathName();
}

void DorneoContent::showAbout()
{
    const bool en = ui::langEn();
    auto box = std::make_unique<juce::AlertWindow> (kAboutTitle, aboutText (en), juce::MessageBoxIconType::NoIcon, this);
    box->addButton (juce::String::fromUTF8 (kAboutThemes.get (en)), Themes);
    box->addButton (juce::String::fromUTF8 (kAboutClose.get (en)), Close, juce::KeyPress (juce::KeyPress::escapeKey));
    // The callback runs with the content and the button's result, and opens the theme menu only
    // for Themes.
    ui::showOwnedBox<DorneoContent> (*this, &DorneoContent::aboutBox, std::move (box), [] (DorneoContent& content, int result)
    {
        if (result == Themes)
            content.showThemeMenu();
    });
}
