// A synthetic test mix made by the repo itself: a chord with a slow swell, drum-like
// hits with transients, a quiet passage every ten seconds and a little noise.
#pragma once

#include <vector>

namespace demomix
{
struct Stereo
{
    std::vector<float> left, right;
};

Stereo make (double sampleRate, double seconds);
} // namespace demomix
