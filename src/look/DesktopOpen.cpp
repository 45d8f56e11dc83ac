#include "look/DesktopOpen.h"

#include <memory>
#include <vector>

namespace ui
{
bool openFolder (const juce::File& folder)
{
    // Message thread only, like every caller. A ChildProcess that is dropped while its
    // child runs leaves a zombie behind; kept here, isRunning() reaps it once it is done.
    static std::vector<std::unique_ptr<juce::ChildProcess>> openers;
    openers.erase (std::remove_if (openers.begin(), openers.end(), [] (const auto& p) { return ! p->isRunning(); }),
                   openers.end());

    auto opener = std::make_unique<juce::ChildProcess>();
    if (! opener->start (juce::StringArray { "xdg-open", folder.getFullPathName() }, 0))
        return false;
    openers.push_back (std::move (opener));
    return true;
}
} // namespace ui
