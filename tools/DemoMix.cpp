/*
 * Synthesises a stereo test signal with no stored audio: Generator::fill computes each frame from
 * the absolute sample count it keeps, so successive calls of any block size join without a seam.
 * make runs one Generator over the whole length and splits its interleaved output into the two
 * channels. The noise comes from a fixed-seed engine, so a build gives the same mix on every run.
 */
#include "DemoMix.h"

#include <algorithm>
#include <cmath>

namespace demomix
{
Generator::Generator (double sampleRate) : fs (sampleRate) {}

void Generator::fill (float* interleaved, size_t frames)
{
    const double notes[] = { 110.0, 164.8, 220.0, 277.2, 329.6 };
    const double twoPi = 2.0 * M_PI;
    for (size_t k = 0; k < frames; ++k, ++position)
    {
        const double t = static_cast<double> (position) / fs;
        const double swell = 0.5 + 0.45 * std::sin (twoPi * t / 8.0);
        // For the last three seconds of every ten (t mod 10 above 7), chord and hits drop to 0.08;
        // the background noise does not.
        const double quiet = std::fmod (t, 10.0) > 7.0 ? 0.08 : 1.0;
        double chord = 0;
        for (double f : notes)
            chord += std::sin (twoPi * f * t) / 5;
        // beat restarts every 0.5 s; exp(-40·beat) is 1 at the hit and e^-4 ≈ 0.018 by 0.1 s.
        const double beat = std::fmod (t, 0.5);
        const double hit = std::exp (-beat * 40) * (0.6 * std::sin (twoPi * 60 * beat) + 0.4 * noise (rng));
        const double l = 0.35 * quiet * swell * chord + 0.5 * quiet * hit + 0.01 * noise (rng);
        const double r = 0.35 * quiet * swell * chord * 0.9 + 0.45 * quiet * hit + 0.01 * noise (rng);
        interleaved[2 * k] = static_cast<float> (l);
        interleaved[2 * k + 1] = static_cast<float> (r);
    }
}

Stereo make (double fs, double seconds)
{
    // Zero or negative lengths give no frames instead of casting a negative double to size_t.
    const auto n = static_cast<size_t> (std::max (0.0, seconds * fs));
    Stereo b { std::vector<float> (n), std::vector<float> (n) };
    Generator generator (fs);
    std::vector<float> frames (2 * n);
    generator.fill (frames.data(), n);
    for (size_t i = 0; i < n; ++i)
    {
        b.left[i] = frames[2 * i];
        b.right[i] = frames[2 * i + 1];
    }
    return b;
}
} // namespace demomix
