// Entry point of the GUI tests: JUCE's message manager and desktop, and one font folder
// so that text widths are the same on every machine.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

void createWindowManagerAtoms();

int main (int argc, char** argv)
{
    createWindowManagerAtoms();
    // Must be set before JUCE first lists the fonts.
    if (std::getenv ("JUCE_FONT_PATH") == nullptr && juce::File ("/usr/share/fonts/truetype/dejavu").isDirectory())
        setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/dejavu", 1);
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
