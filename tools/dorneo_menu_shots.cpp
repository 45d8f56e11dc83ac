// dorneo-menu-shots OUTDIR: pictures of the preset menu, the theme menu, the theme editor
// with its colour picker open and the about box, in English and Spanish, made from the
// real components on a display (run under xvfb-run). Uses a private home.
#include "editor/PluginEditor.h"
#include "look/Colours.h"
#include "processor/PluginProcessor.h"
#include "state/Presets.h"
#include "state/UserSettings.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

void createWindowManagerAtoms();

namespace
{
// Runs the message loop for ms milliseconds, so windows that open asynchronously get created and
// painted before the next step.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The editor and every other window of the process, drawn where they are on screen.
juce::Image compose (juce::Component& editor)
{
    auto& desktop = juce::Desktop::getInstance();
    // The editor goes first, so the windows that open over it are drawn on top.
    std::vector<juce::Component*> windows { &editor };
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &editor && c->isVisible() && c->getName() != "tooltip")
            windows.push_back (c);
    juce::Rectangle<int> all;
    for (auto* w : windows)
        all = all.isEmpty() ? w->getScreenBounds() : all.getUnion (w->getScreenBounds());
    juce::Image image (juce::Image::ARGB, all.getWidth(), all.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff3a3d42)); // the desktop around the windows
    for (auto* w : windows)
        g.drawImageAt (w->createComponentSnapshot (w->getLocalBounds(), true, 1.0f), w->getScreenX() - all.getX(),
                       w->getScreenY() - all.getY());
    return image;
}

bool write (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// How many windows of the process are showing, tooltips aside.
int visibleWindows()
{
    auto& desktop = juce::Desktop::getInstance();
    int n = 0;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c->isVisible() && c->getName() != "tooltip")
            ++n;
    return n;
}

juce::Component* menuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i)->getName() == "menu")
            return desktop.getComponent (i);
    return nullptr;
}

struct Shot
{
    const char* name;
    int windows; // the editor's included: a busy machine can take a while to show them all
    std::function<void (DorneoContent&)> open;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: dorneo-menu-shots OUTDIR\n");
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "dorneo-menu-shots: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    // createTempFile only picks an unused path; createDirectory makes it a folder. HOME is pointed
    // there so the saved presets, themes and settings stay out of the real home, and the folder is
    // removed at the end.
    const auto home = juce::File::createTempFile ("dorneo-menu-shots-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // The font path is set only if the caller left it unset and the DejaVu folder exists.
    if (std::getenv ("JUCE_FONT_PATH") == nullptr && juce::File ("/usr/share/fonts/truetype/dejavu").isDirectory())
        setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/dejavu", 1);
    createWindowManagerAtoms();

    int failures = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInit;
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::fprintf (stderr, "dorneo-menu-shots: no display (run under xvfb-run)\n");
            return 1;
        }
        {
            // A few presets and themes of the user's own, so that the menus show them.
            DorneoAudioProcessor p;
            // The processor is used only to save presets, into the user preset folder under the
            // private home, so the preset menu has entries to list.
            for (const char* name : { "Bus glue", "Master loud", "Vocal leveler" })
                presets::savePreset (p, DorneoAudioProcessor::userPresetFolder().getChildFile (juce::String (name) + ".dnpreset"));
            fam::tema::carpeta().createDirectory();
            for (const char* name : { "Dusk", "Studio night" })
            {
                // Each custom theme is a copy of family theme row 4 under a new name.
                fam::tema::Paleta t = fam::tema::paletaDe (fam::tema::kTemasFamilia[4], true);
                t.nombre = name;
                ThemeEditor::themeXml (t).writeTo (fam::tema::carpeta().getChildFile (juce::String (name) + ".krtema"));
            }
        }
        const Shot shots[] = {
            { "preset-menu", 2, [] (DorneoContent& c) { c.showPresetMenu(); } },
            { "dither-shape-menu", 2, [] (DorneoContent& c) { c.showDitherShapeMenu(); } },
            { "theme-menu", 2, [] (DorneoContent& c) { c.showThemeMenu(); } },
            { "theme-editor", 2, [] (DorneoContent& c) { c.openThemeEditor(); } },
            { "theme-editor-picker", 3, [] (DorneoContent& c) { c.openThemeEditor(); pump (100); c.themeEditor->pick (7); } },
            { "about", 2, [] (DorneoContent& c) { c.showAbout(); } },
        };
        // Every shot is taken in English first, then in Spanish; the file name ends in -en or -es.
        for (const bool english : { true, false })
            for (const auto& shot : shots)
            {
                // The language is written before the processor and editor are created for each
                // shot.
                ui::writeSetting (ui::currentLang, "lang", english);
                DorneoAudioProcessor processor;
                // The current preset is named after one of the presets saved above.
                processor.setLiveProperty ("presetName", "Bus glue");
                std::unique_ptr<DorneoAudioProcessorEditor> editor (dynamic_cast<DorneoAudioProcessorEditor*> (processor.createEditor()));
                editor->addToDesktop (0);
                editor->setTopLeftPosition (40, 40);
                editor->setVisible (true);
                editor->toFront (true);
                // Calls the content's timer callback once directly, so the first update does not
                // wait for the timer.
                editor->getContent().timerCallback();
                pump (150);
                shot.open (editor->getContent());
                // Waits up to 5000 ms, in 20 ms steps, for the shot's window count. On timeout it
                // only reports the shortfall; the picture is still written.
                for (int waited = 0; visibleWindows() < shot.windows && waited < 5000; waited += 20)
                    pump (20);
                if (visibleWindows() < shot.windows)
                    std::fprintf (stderr, "dorneo-menu-shots: %s shows %d of its %d windows\n", shot.name, visibleWindows(), shot.windows);
                pump (60);
                if (auto* menu = menuWindow())
                    menu->repaint();
                const auto file = folder.getChildFile (juce::String (shot.name) + (english ? "-en" : "-es") + ".png");
                if (! write (compose (*editor), file))
                {
                    std::fprintf (stderr, "dorneo-menu-shots: could not write %s\n", file.getFullPathName().toRawUTF8());
                    ++failures;
                }
                // Open menus and modal windows are closed before the editor is deleted, and the
                // loop runs 50 ms more, so nothing from this shot is left on the desktop to be
                // counted or drawn in the next one.
                juce::PopupMenu::dismissAllActiveMenus();
                juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
                editor.reset();
                pump (50);
            }
    }
    home.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
