// Preset files as a user might find them: from other versions, edited, cut short.
#include "FuzzCommon.h"
#include "state/Presets.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("dorneo-fuzz-" + juce::String (getpid()) + ".dnpreset");
    auto& p = fuzz::processor();
    if (! file.replaceWithData (data, size))
        return 0;
    const bool loaded = presets::loadPreset (p, file);
    fuzz::checkParameters (p);
    if (loaded)
    {
        // The load is one undo step, and undoing it leaves sane values too.
        p.undoStep (false);
        fuzz::checkParameters (p);
        p.undoStep (true);
        fuzz::checkParameters (p);
    }
    return 0;
}
