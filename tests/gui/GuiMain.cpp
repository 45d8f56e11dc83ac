// Entry point of the GUI tests: a private home for the settings, presets and themes,
// JUCE's message manager and desktop, and one font folder so that text widths are the
// same on every machine.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

void createWindowManagerAtoms();

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const auto home = juce::File::createTempFile ("dorneo-gui-home");
    home.createDirectory();
    home.getChildFile ("Docs").createDirectory();
    home.getChildFile (".config").createDirectory();
    home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // Must be set before JUCE first lists the fonts.
    if (std::getenv ("JUCE_FONT_PATH") == nullptr && juce::File ("/usr/share/fonts/truetype/dejavu").isDirectory())
        setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/dejavu", 1);
    createWindowManagerAtoms();

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
