// Showing a folder with the desktop's default handler.
#pragma once

#include <juce_core/juce_core.h>

namespace ui
{
// Starts "xdg-open <folder>" with an argument list, without a shell, so that no character
// of the path can become a command. False when it could not be started. The opener runs on
// by itself; finished ones are reaped on the next call.
bool openFolder (const juce::File& folder);
} // namespace ui
