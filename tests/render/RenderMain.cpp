// Test entry point: JUCE initialised for the processors that write presets, and a
// throw-away HOME so neither they nor the tool read or write the user's settings.
#include "RenderKit.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const rk::TempDir home;
    setenv ("HOME", home.path.c_str(), 1);
    const juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
