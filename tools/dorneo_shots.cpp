// dorneo-shots OUTDIR: pictures of the real editor for the documentation, one PNG per
// view of interest (modes, routing, leveler, languages, themes, sizes). Run it with a
// display (xvfb-run); it uses a private home, so the user's settings are left alone.
#include "editor/PluginEditor.h"
#include "look/Colours.h"
#include "processor/PluginProcessor.h"
#include "state/Params.h"
#include "state/UserSettings.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
struct Shot
{
    const char* file;
    int width;
    bool english;
    const char* theme; // family theme key, or null for the factory colours
    std::function<void (DorneoAudioProcessor&)> setUp;
    int editedModule = 0;
};

void set (DorneoAudioProcessor& p, const juce::String& id, float plain)
{
    if (auto* param = p.apvts.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

std::function<void (DorneoAudioProcessor&)> mode (int m)
{
    return [m] (DorneoAudioProcessor& p) { set (p, "mode", static_cast<float> (m)); };
}

// Remembers the theme as the theme menu does; the editor restores it when it opens.
void rememberTheme (const char* key)
{
    ui::saveTheme (key != nullptr ? "familia:" + juce::String (key) : juce::String());
}

bool writeShot (const Shot& shot, const juce::File& folder)
{
    ui::writeSetting (ui::currentLang, "lang", shot.english);
    rememberTheme (shot.theme);

    DorneoAudioProcessor processor;
    if (shot.setUp)
        shot.setUp (processor);
    processor.editorWidth = shot.width;
    processor.editorHeight = juce::roundToInt (shot.width / DorneoAudioProcessorEditor::aspectRatio);
    std::unique_ptr<DorneoAudioProcessorEditor> editor (dynamic_cast<DorneoAudioProcessorEditor*> (processor.createEditor()));
    auto& content = editor->getContent();
    if (shot.editedModule != 0)
        content.moduleTabs[shot.editedModule].setToggleState (true, juce::sendNotificationSync);
    content.timerCallback();

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto file = folder.getChildFile (shot.file);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: dorneo-shots OUTDIR\n");
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "dorneo-shots: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // A private home: the language and theme settings written below stay there.
    const auto home = juce::File::createTempFile ("dorneo-shots-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int failures = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInit;
        const Shot shots[] = {
            { "mode-digital.png", 900, true, nullptr, mode (0) },
            { "mode-opto.png", 900, true, nullptr, mode (1) },
            { "mode-vari-mu.png", 900, true, nullptr, mode (2) },
            { "mode-fet.png", 900, true, nullptr, mode (3) },
            { "mode-vca.png", 900, true, nullptr, mode (4) },
            { "mode-pwm.png", 900, true, nullptr, mode (5) },
            { "mode-limiter.png", 900, true, nullptr, mode (6) },
            { "mode-leveler.png", 900, true, nullptr, mode (7) },
            { "module-b-series.png", 900, true, nullptr,
              [] (DorneoAudioProcessor& p) { set (p, "routing", 1); }, 1 },
            { "leveler-adv.png", 900, true, nullptr,
              [] (DorneoAudioProcessor& p) { set (p, "mode", 7); p.setLiveProperty ("levAdv0", true); } },
            { "es-opto.png", 900, false, nullptr, mode (1) },
            { "es-leveler.png", 900, false, nullptr, mode (7) },
            { "theme-jade-vca.png", 900, true, "jade", mode (4) },
            { "theme-light-fet.png", 900, true, "claro", mode (3) },
            { "size-smallest.png", 675, true, nullptr, mode (7) },
            { "size-largest.png", 1800, true, nullptr, mode (1) },
            // The dither's noise-shape chooser with its longest words, at both ends of the sizes.
            { "dither-strong-es-smallest.png", 675, false, nullptr,
              [] (DorneoAudioProcessor& p) { set (p, "dither", 1); p.setDitherShape (2); } },
            { "dither-gentle-largest.png", 1800, true, nullptr,
              [] (DorneoAudioProcessor& p) { set (p, "dither", 1); p.setDitherShape (1); } },
        };
        for (const auto& shot : shots)
            if (! writeShot (shot, folder))
            {
                std::fprintf (stderr, "dorneo-shots: could not write %s\n", shot.file);
                ++failures;
            }
    }
    home.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
