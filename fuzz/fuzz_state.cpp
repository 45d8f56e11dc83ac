// The state block a host hands back from its project, damaged in every way.
#include "FuzzCommon.h"

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    auto& p = fuzz::processor();
    p.setStateInformation (data, static_cast<int> (size));
    fuzz::checkParameters (p);

    // Whatever was accepted saves and loads back to the same parameter values.
    std::vector<float> before;
    for (auto* a : p.getParameters())
        before.push_back (a->getValue());
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    fuzz::checkParameters (p);
    for (int i = 0; i < p.getParameters().size(); ++i)
    {
        const float now = p.getParameters()[i]->getValue();
        if (std::abs (now - before[static_cast<size_t> (i)]) > 1e-6f)
        {
            std::fprintf (stderr, "parameter %d: %g before the round trip, %g after\n", i,
                          static_cast<double> (before[static_cast<size_t> (i)]), static_cast<double> (now));
            __builtin_trap();
        }
    }
    return 0;
}
