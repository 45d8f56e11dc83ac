/*
 * Two meters over one programme. WindowMaxima K-weights each stereo sample itself and tracks the
 * highest mean power over 400 ms and 3 s windows, using a ring of the last 3 s of per-sample power
 * and two running sums. Ebur wraps a libebur128 state for integrated loudness, loudness range and
 * peaks. Callers feed samples or interleaved frames, then read results once the programme ends.
 */
#include "RenderMeters.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace rendermeters
{
WindowMaxima::WindowMaxima (double sampleRate)
{
    for (auto& w : weighting)
        w.prepare (sampleRate);
    // At 48 kHz the windows are 19200 and 144000 samples; the ring is the longer, so both look
    // back into it.
    length[0] = static_cast<size_t> (std::llround (0.4 * sampleRate));
    length[1] = static_cast<size_t> (std::llround (3.0 * sampleRate));
    ring.assign (length[1], 0.0);
}

void WindowMaxima::process (double left, double right)
{
    const double l = weighting[0].process (left), r = weighting[1].process (right);
    const double power = l * l + r * r;
    ++seen;
    for (int w = 0; w < 2; ++w)
    {
        // The value leaving window w entered it length[w] samples ago.
        const size_t back = (position + ring.size() - length[w]) % ring.size();
        // Until a window has filled, nothing leaves it.
        sum[w] += power - (seen > length[w] ? ring[back] : 0.0);
    }
    ring[position] = power;
    position = (position + 1) % ring.size();
    if (position == 0)
    {
        // Running sums drift with every add and subtract: start them afresh from the
        // ring once per 3 s, which costs one pass over it.
        for (int w = 0; w < 2; ++w)
        {
            double s = 0;
            // After a wrap position is 0, so the newest length[w] values sit at the ring's end.
            for (size_t i = ring.size() - length[w]; i < ring.size(); ++i)
                s += ring[i];
            sum[w] = s;
        }
    }
    for (int w = 0; w < 2; ++w)
        if (seen >= length[w])
            maxEnergy[w] = std::max (maxEnergy[w], sum[w] / static_cast<double> (length[w]));
}

std::optional<double> WindowMaxima::loudness (double meanSquare)
{
    if (! (meanSquare > 0))
        return std::nullopt;
    // The BS.1770 loudness of a mean square; -70 LUFS and below count as silence.
    const double lufs = -0.691 + 10.0 * std::log10 (meanSquare);
    return lufs > -70.0 ? std::optional<double> (lufs) : std::nullopt;
}

Ebur::Ebur (int channels, int sampleRate, bool truePeak)
    : numChannels (channels), withTruePeak (truePeak)
{
    int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK;
    if (truePeak)
        mode |= EBUR128_MODE_TRUE_PEAK;
    state = ebur128_init (static_cast<unsigned> (channels), static_cast<unsigned long> (sampleRate), mode);
    // A mono channel is weighed as dual mono, as WindowMaxima and the plug-in do.
    if (state != nullptr && channels == 1)
        ebur128_set_channel (state, 0, EBUR128_DUAL_MONO);
}

Ebur::~Ebur()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void Ebur::add (const float* interleaved, size_t frames)
{
    if (state != nullptr && frames > 0)
        ebur128_add_frames_float (state, interleaved, frames);
}

std::optional<double> Ebur::integrated() const
{
    double v = -HUGE_VAL;
    // A failed call, -inf for silence, or -70 LUFS or below all give nullopt.
    if (state == nullptr || ebur128_loudness_global (state, &v) != EBUR128_SUCCESS || ! std::isfinite (v) || v <= -70.0)
        return std::nullopt;
    return v;
}

std::optional<double> Ebur::range() const
{
    double v = 0;
    if (state == nullptr || ebur128_loudness_range (state, &v) != EBUR128_SUCCESS || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

double Ebur::samplePeak() const
{
    double peak = 0;
    for (unsigned c = 0; state != nullptr && c < static_cast<unsigned> (numChannels); ++c)
    {
        double v = 0;
        if (ebur128_sample_peak (state, c, &v) == EBUR128_SUCCESS && std::isfinite (v))
            peak = std::max (peak, v);
    }
    return peak;
}

double Ebur::truePeak() const
{
    double peak = 0;
    // Without true-peak mode the loop never runs and 0 is returned.
    for (unsigned c = 0; withTruePeak && state != nullptr && c < static_cast<unsigned> (numChannels); ++c)
    {
        double v = 0;
        if (ebur128_true_peak (state, c, &v) == EBUR128_SUCCESS && std::isfinite (v))
            peak = std::max (peak, v);
    }
    return peak;
}

double toDb (double linear)
{
    return linear > 0 ? 20 * std::log10 (linear) : -100.0;
}
} // namespace rendermeters
