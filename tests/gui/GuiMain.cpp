// Entry point of the editor tests: a private home for the settings, presets and
// themes, and one font folder so text widths are the same on every machine.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <X11/Xlib.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const auto home = juce::File::createTempFile ("dorneo-gui-home");
    home.createDirectory();
    home.getChildFile ("Docs").createDirectory();
    home.getChildFile (".config").createDirectory();
    home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/dejavu", 1);

    // Without a window manager some atoms JUCE asks for do not exist; a plug-in host
    // installs its own error handler, and so do we (Xlib's default one exits).
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
