#include "RenderTarget.h"

#include <algorithm>
#include <cmath>

namespace renderjob
{
namespace
{
constexpr int kMaxPasses = 8;
constexpr double kTargetTolerance = 0.05; // aim well inside the promised 0.1 LU
constexpr double kMaxLimiterGain = 24.0;
} // namespace

// The limiter gain that brings the output's integrated loudness to the target:
// secant steps (loudness rises about 1:1 with gain until the limiter works hard),
// kept inside the bracket found so far and bisecting it when a step stalls.
Pass searchTarget (Job& job, juce::RangedAudioParameter& gainParameter, double startGain, Progress& progress,
                   InputReadings& input, Target& target)
{
    const auto gainValue = [&] (double dB) {
        return rendervalues::Resolved { gainParameter.paramID, gainParameter.convertTo0to1 (static_cast<float> (dB)) };
    };

    double lo = 0, hi = kMaxLimiterGain;
    std::optional<double> loudAtLo, loudAtHi;
    std::optional<std::pair<double, double>> previous;
    std::optional<Pass> best;
    double gain = std::clamp (startGain, lo, hi);

    for (int passNumber = 1; passNumber <= kMaxPasses; ++passNumber)
    {
        // The parameter snaps to its 0.1 dB steps; measure what was really used.
        gain = static_cast<double> (gainParameter.convertFrom0to1 (gainParameter.convertTo0to1 (static_cast<float> (gain))));
        auto pass = render (job, gainValue (gain), "pass " + std::to_string (passNumber), progress,
                            passNumber == 1 ? &input : nullptr);
        pass.limiterGain = gain;
        target.passes = passNumber;
        const double loud = pass.readings.integrated;
        if (loud <= -99.9)
            fail ("the output has no measurable loudness; there is nothing to aim at", kRuntime);
        const double error = target.lufs - loud;
        if (! best || std::abs (error) < std::abs (target.lufs - best->readings.integrated))
            best = std::move (pass);
        if (std::abs (error) <= kTargetTolerance)
            break;

        if (error > 0)
        {
            lo = gain;
            loudAtLo = loud;
            if (gain >= kMaxLimiterGain)
            {
                target.unreachable = "ceiling";
                break;
            }
        }
        else
        {
            hi = gain;
            loudAtHi = loud;
            if (gain <= 0)
            {
                target.unreachable = "floor";
                break;
            }
        }

        double slope = 1.0;
        if (previous && std::abs (gain - previous->first) > 1e-6)
            slope = std::clamp ((loud - previous->second) / (gain - previous->first), 0.05, 1.5);
        previous = { gain, loud };
        double next = gain + error / slope;
        if (loudAtLo && loudAtHi)
        {
            const double secant = lo + (target.lufs - *loudAtLo) * (hi - lo) / (*loudAtHi - *loudAtLo);
            next = std::isfinite (secant) ? secant : next;
            if (! (next > lo + 0.05 * (hi - lo) && next < hi - 0.05 * (hi - lo)))
                next = 0.5 * (lo + hi);
        }
        next = std::clamp (next, lo, hi);
        if (hi - lo < 0.1) // the gain's own steps cannot split it further
            break;
        gain = next;
    }
    target.gain = best->limiterGain;
    target.reached = std::abs (target.lufs - best->readings.integrated) <= 0.1;
    if (target.reached)
        target.unreachable.clear();
    return std::move (*best);
}
} // namespace renderjob
