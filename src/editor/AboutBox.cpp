// The about box: name, version, maker, what the plug-in is, where the presets are, and
// the way to the theme menu.
#include "editor/DorneoContent.h"

#include "look/MenuTexts.h"
#include "processor/PluginProcessor.h"

using namespace words;

namespace
{
enum AboutResult : int { Close = 0, Themes = 5 };
}

juce::String DorneoContent::aboutText (bool en)
{
    return juce::String (kAboutName) + JucePlugin_VersionString + juce::String::fromUTF8 (kAboutMaker) + "\n\n"
           + juce::String::fromUTF8 (kAboutWhat.get (en)) + "\n\n" + juce::String::fromUTF8 (kAboutPresets.get (en)) + "\n"
           + DorneoAudioProcessor::userPresetFolder().getFullPathName();
}

void DorneoContent::showAbout()
{
    const bool en = ui::langEn();
    aboutBox = std::make_unique<juce::AlertWindow> (kAboutTitle, aboutText (en), juce::MessageBoxIconType::NoIcon, this);
    aboutBox->addButton (juce::String::fromUTF8 (kAboutThemes.get (en)), Themes);
    aboutBox->addButton (juce::String::fromUTF8 (kAboutClose.get (en)), Close, juce::KeyPress (juce::KeyPress::escapeKey));
    if (&aboutBox->getLookAndFeel() != &lookAndFeel)
    {
        aboutBox->setLookAndFeel (&lookAndFeel);
        aboutBox->sendLookAndFeelChange();
    }
    // The content owns the box: the modal manager must not delete it as well. A box that
    // was replaced or deleted still calls back (with 0) later: then this box is not the
    // content's any more, and the content's current box stays.
    auto* box = aboutBox.get();
    box->enterModalState (true, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<DorneoContent> (this),
                                                                      shown = juce::Component::SafePointer<juce::AlertWindow> (box)] (int result)
    {
        auto* content = safe.getComponent();
        if (content == nullptr || shown == nullptr || content->aboutBox.get() != shown.getComponent())
            return;
        content->aboutBox.reset();
        if (result == Themes)
            content->showThemeMenu();
    }), false);
}
