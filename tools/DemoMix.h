// A synthetic test mix made by the repo itself: a chord with a slow swell, drum-like
// hits with transients, a quiet passage every ten seconds and a little noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace demomix
{
struct Stereo
{
    std::vector<float> left, right;
};

// The mix a block at a time, so an hour at 384 kHz needs no more memory than a second.
class Generator
{
public:
    explicit Generator (double sampleRate);
    // The next frames, interleaved left, right.
    void fill (float* interleaved, size_t frames);

private:
    double fs;
    uint64_t position = 0;
    std::mt19937 rng { 2026 };
    std::normal_distribution<float> noise { 0.0f, 1.0f };
};

// The whole mix at once (short programmes).
Stereo make (double sampleRate, double seconds);
} // namespace demomix
