#include "DemoMix.h"

#include <cmath>
#include <random>

namespace demomix
{
Stereo make (double fs, double seconds)
{
    const auto n = static_cast<size_t> (std::max (0.0, seconds * fs));
    Stereo b { std::vector<float> (n), std::vector<float> (n) };
    std::mt19937 rng (2026);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    const double notes[] = { 110.0, 164.8, 220.0, 277.2, 329.6 };
    const double twoPi = 2.0 * M_PI;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / fs;
        const double swell = 0.5 + 0.45 * std::sin (twoPi * t / 8.0);
        const double quiet = std::fmod (t, 10.0) > 7.0 ? 0.08 : 1.0;
        double chord = 0;
        for (double f : notes)
            chord += std::sin (twoPi * f * t) / 5;
        const double beat = std::fmod (t, 0.5);
        const double hit = std::exp (-beat * 40) * (0.6 * std::sin (twoPi * 60 * beat) + 0.4 * noise (rng));
        const double l = 0.35 * quiet * swell * chord + 0.5 * quiet * hit + 0.01 * noise (rng);
        const double r = 0.35 * quiet * swell * chord * 0.9 + 0.45 * quiet * hit + 0.01 * noise (rng);
        b.left[i] = static_cast<float> (l);
        b.right[i] = static_cast<float> (r);
    }
    return b;
}
} // namespace demomix
