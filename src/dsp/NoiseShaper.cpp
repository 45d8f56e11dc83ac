/*
 * A coefficient table is picked by shape and sample rate, and samples are requantised with error
 * feedback through it, the error history held twice over so the filter reads it in one run.
 */
#include "NoiseShaper.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dn
{
namespace
{
const shapes::Table* findTable (int shape, double sampleRate)
{
    const auto pick = [sampleRate] (const auto& tables) -> const shapes::Table* {
        // A half-hertz tolerance matches a rate such as 44100 however it arrives as a double.
        for (const auto& t : tables)
            if (std::abs (t.sampleRate - sampleRate) < 0.5)
                return &t;
        return nullptr;
    };
    if (shape == static_cast<int> (DitherShape::Gentle))
        return pick (shapes::kGentle);
    if (shape == static_cast<int> (DitherShape::Strong))
        return pick (shapes::kStrong);
    return nullptr;
}
} // namespace

bool ditherShapeActive (int shape, double sampleRate)
{
    return findTable (shape, sampleRate) != nullptr;
}

void NoiseShaper::configure (int shape, double sampleRate)
{
    const auto* table = findTable (shape, sampleRate);
    const double* next = table != nullptr ? table->h : nullptr;
    // The same table keeps its history; a different one resets it so another filter's errors are
    // not fed back.
    if (next == h)
        return;
    h = next;
    order = table != nullptr ? table->order : 0;
    reset();
}

void NoiseShaper::reset()
{
    std::fill (std::begin (history), std::end (history), 0.0);
    newest = 0;
}

double NoiseShaper::process (double x, double q, double d)
{
    double u = x * q;
    if (! std::isfinite (u))
        u = 0;
    // history[newest] to history[newest + order - 1] are the errors newest first, contiguous
    // thanks to the doubled copy.
    for (int k = 0; k < order; ++k)
        u -= h[k] * history[newest + k];
    const double w = std::clamp (std::floor (u + 0.5 + d), -q, q - 1);
    const double e = std::clamp (w - u, -kMaxError, kMaxError);
    if (order > 0)
    {
        // Steps the newest index back with wraparound; writing both copies keeps the next read
        // window contiguous.
        newest = newest == 0 ? order - 1 : newest - 1;
        history[newest] = history[newest + order] = e;
    }
    return w / q;
}

} // namespace dn
