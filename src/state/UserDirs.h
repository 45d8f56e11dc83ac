// The user's documents folder, found as the desktop's own xdg-user-dir finds it.
#pragma once

#include <juce_core/juce_core.h>

namespace stateio
{
// XDG_DOCUMENTS_DIR from user-dirs.dirs in XDG_CONFIG_HOME (else ~/.config), which wins
// as it does when xdg-user-dir sources it; else the variable from the environment; else
// ~/Documents. "$HOME" in the file stands for the home folder. The folder need not exist.
juce::File documentsFolder();
} // namespace stateio
