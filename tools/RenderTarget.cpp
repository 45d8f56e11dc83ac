#include "RenderTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace renderjob
{
namespace
{
constexpr int kMaxPasses = 8;
constexpr double kTargetTolerance = 0.05; // aim well inside the promised 0.1 LU
constexpr double kMaxLimiterGain = 24.0;
constexpr double kActs = 0.5; // dB of gain reduction below which a limiter hardly acts


// Which limit stopped the search, in a sentence with the figures.
void explainMiss (Target& target, double closest, const std::vector<std::pair<double, double>>& measured, double reductionAtMost)
{
    const auto [lowGain, highGain] = std::minmax_element (measured.begin(), measured.end());
    // Loudness that does not follow a gain change of several dB: something after the
    // limiter decides the output.
    const bool follows = highGain->first - lowGain->first < 1.0
                         || std::abs (highGain->second - lowGain->second) > 0.05 * (highGain->first - lowGain->first);
    const auto at = fixed (closest, 1) + " LUFS";
    if (! follows)
    {
        target.unreachable = "limiter_out";
        target.why = "the output stays at " + at + " whatever the limiter's gain ("
                     + (target.leftOutBy.empty() ? std::string ("a setting leaves the limiter out") : target.leftOutBy) + ")";
    }
    else if (target.unreachable == "floor")
        target.why = "the output is " + at + " at limiter gain 0 dB, the lowest it takes: the mix itself is louder than the target";
    else if (target.unreachable == "ceiling" && reductionAtMost > -kActs)
    {
        target.unreachable = "gain_range";
        target.why = "the output reaches only " + at + " at the limiter's most gain (+" + fixed (kMaxLimiterGain, 1)
                     + " dB) and the limiter hardly acts there: the gain range ran out";
    }
    else if (target.unreachable == "ceiling")
        target.why = "the ceiling holds the output at " + at + " even at the limiter's most gain (+" + fixed (kMaxLimiterGain, 1)
                     + " dB, up to " + fixed (-reductionAtMost, 1) + " dB of limiting)";
    else
    {
        target.unreachable = "passes";
        target.why = "the search ended at " + at + " after " + std::to_string (target.passes) + " renders";
    }
}
} // namespace

// The limiter gain that brings the output's integrated loudness to the target:
// secant steps (loudness rises about 1:1 with gain until the limiter works hard),
// kept inside the bracket found so far and bisecting it when a step stalls.
Pass searchTarget (Job& job, juce::RangedAudioParameter& gainParameter, double startGain, Progress& progress,
                   InputReadings& input, Target& target)
{
    const bool limiterIsB = gainParameter.paramID.startsWith ("b_");
    const auto gainValue = [&] (double dB) {
        return rendervalues::Resolved { gainParameter.paramID, gainParameter.convertTo0to1 (static_cast<float> (dB)) };
    };

    double lo = 0, hi = kMaxLimiterGain;
    std::optional<double> loudAtLo, loudAtHi;
    std::optional<std::pair<double, double>> previous;
    std::optional<Pass> best;
    std::vector<std::pair<double, double>> measured; // gain, loudness
    double reductionAtMost = 0; // the limiter's deepest gain reduction at the highest gain tried
    double gain = std::clamp (startGain, lo, hi);

    for (int passNumber = 1; passNumber <= kMaxPasses; ++passNumber)
    {
        // The parameter snaps to its 0.1 dB steps; measure what was really used.
        gain = static_cast<double> (gainParameter.convertFrom0to1 (gainParameter.convertTo0to1 (static_cast<float> (gain))));
        auto pass = render (job, gainValue (gain), "pass " + std::to_string (passNumber) + " of at most " + std::to_string (kMaxPasses), progress,
                            passNumber == 1 ? &input : nullptr);
        pass.limiterGain = gain;
        target.passes = passNumber;
        const double loud = pass.readings.integrated;
        if (loud <= -99.9)
            fail ("the output has no measurable loudness; there is nothing to aim at", kRuntime);
        const double error = target.lufs - loud;
        measured.emplace_back (gain, loud);
        if (gain >= kMaxLimiterGain)
            reductionAtMost = limiterIsB ? pass.readings.grB : pass.readings.grA;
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
    const double closest = best->readings.integrated;
    target.reached = std::abs (target.lufs - closest) <= 0.1;
    if (target.reached)
        target.unreachable.clear();
    else
        explainMiss (target, closest, measured, reductionAtMost);
    return std::move (*best);
}
} // namespace renderjob
