#include "Limiter.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

namespace dn
{

namespace
{
// 2 x max(4, round(halfSamples)): even and at least 8. Non-finite or absurd
// values cannot reach here from the parameters, but must not reach lround.
int evenLookahead (double halfSamples)
{
    if (! (halfSamples > 4))
        return 8;
    return 2 * static_cast<int> (std::lround (std::min (halfSamples, 1.0e7)));
}
} // namespace

//==============================================================================
void Limiter::GainPipeline::allocate (int maxLookahead)
{
    windowValues.assign (static_cast<size_t> (maxLookahead + 1), 1.0);
    windowSamples.assign (static_cast<size_t> (maxLookahead + 1), 0);
    sumRing1.assign (static_cast<size_t> (maxLookahead / 2), 1.0);
    sumRing2.assign (static_cast<size_t> (maxLookahead / 2), 1.0);
    outputRing.assign (static_cast<size_t> (maxLookahead), 1.0);
}

void Limiter::GainPipeline::restart (int windowLength, int maxLookahead)
{
    std::fill (sumRing1.begin(), sumRing1.end(), 1.0);
    std::fill (sumRing2.begin(), sumRing2.end(), 1.0);
    std::fill (outputRing.begin(), outputRing.end(), 1.0);
    sampleNumber = 0;
    window = windowLength;
    outputDelay = maxLookahead - windowLength;
    head = 0;
    count = 0;
    sumPos = 0;
    outPos = 0;
    sum1 = windowLength / 2;
    sum2 = windowLength / 2;
}

void Limiter::GainPipeline::copyStateFrom (const GainPipeline& other)
{
    // Element copies: the rings have equal sizes, so nothing is allocated.
    std::copy (other.windowValues.begin(), other.windowValues.end(), windowValues.begin());
    std::copy (other.windowSamples.begin(), other.windowSamples.end(), windowSamples.begin());
    std::copy (other.sumRing1.begin(), other.sumRing1.end(), sumRing1.begin());
    std::copy (other.sumRing2.begin(), other.sumRing2.end(), sumRing2.begin());
    std::copy (other.outputRing.begin(), other.outputRing.end(), outputRing.begin());
    sampleNumber = other.sampleNumber;
    window = other.window;
    outputDelay = other.outputDelay;
    head = other.head;
    count = other.count;
    sumPos = other.sumPos;
    outPos = other.outPos;
    released = other.released;
    sum1 = other.sum1;
    sum2 = other.sum2;
}

// Legend:
//   windowValues/windowSamples, head, count  monotonic queue: increasing values, oldest at head
//   sampleNumber                             samples seen since the pipeline (re)started
//   released                                 window minimum with instant attack and one-pole release
//   sumRing1/sum1, sumRing2/sum2, sumPos      two cascaded W/2 moving sums
//   outputRing/outPos, outputDelay           pads the gain path to maxLookahead
double Limiter::GainPipeline::step (double target, double releaseCoeff)
{
    double* values = windowValues.data();
    int64_t* samples = windowSamples.data();
    const int queueSize = static_cast<int> (windowValues.size());
    int h = head;
    int n = count;

    while (n > 0)
    {
        int back = h + n - 1;
        if (back >= queueSize)
            back -= queueSize;
        if (values[back] < target)
            break;
        --n;
    }
    int pos = h + n;
    if (pos >= queueSize)
        pos -= queueSize;
    values[pos] = target;
    samples[pos] = sampleNumber;
    ++n;
    if (sampleNumber - samples[h] >= window)
    {
        h = h + 1 == queueSize ? 0 : h + 1;
        --n;
    }
    const double minimum = values[h];
    head = h;
    count = n;
    ++sampleNumber;

    double r = released;
    if (minimum < r)
        r = minimum;
    else
        r += releaseCoeff * (minimum - r);
    released = r;

    const int half = window / 2;
    const double halfD = half;
    const int sp = sumPos;
    sum1 += r - sumRing1[static_cast<size_t> (sp)];
    sumRing1[static_cast<size_t> (sp)] = r;
    const double average1 = sum1 / halfD;
    sum2 += average1 - sumRing2[static_cast<size_t> (sp)];
    sumRing2[static_cast<size_t> (sp)] = average1;
    sumPos = sp + 1 == half ? 0 : sp + 1;
    const double average2 = std::min (1.0, sum2 / halfD);

    const int ringSize = static_cast<int> (outputRing.size());
    double* ring = outputRing.data();
    ring[outPos] = average2;
    int readPos = outPos - outputDelay;
    if (readPos < 0)
        readPos += ringSize;
    outPos = outPos + 1 == ringSize ? 0 : outPos + 1;
    return ring[readPos];
}

//==============================================================================
void Limiter::prepare (double fs, double maxLookaheadMs)
{
    assert (fs > 0);
    sampleRate = fs;
    detectors[0].prepare (fs);
    detectors[1].prepare (fs);

    maxLookahead = evenLookahead (maxLookaheadMs * fs / 2000.0);
    lookahead = requestedLookahead = std::min (maxLookahead, evenLookahead (0.001 * fs));

    const auto length = static_cast<size_t> (maxLookahead + detectors[0].delay());
    for (auto& line : audioDelay)
        line.assign (length, 0.0);
    for (auto& p : pipelines)
        p.allocate (maxLookahead);

    writeIndex = 0;
    inputGain = -1;
    transition = 0;
    resetPipelines();
}

void Limiter::configure (double gainDb, double ceilingDb, double releaseMs, double lookaheadMs, double stereoLink)
{
    // Parameters are always finite; a non-finite value keeps the previous one
    // rather than poisoning the smoothed gain for good.
    const double gain = std::pow (10.0, gainDb / 20.0);
    if (std::isfinite (gain))
        targetGain = gain;
    const double ceil = std::pow (10.0, ceilingDb / 20.0);
    if (std::isfinite (ceil))
        ceiling = ceil;

    const double seconds = std::max (0.0001, 0.001 * releaseMs);
    releaseCoeff = sampleRate > 0 ? 1.0 - std::exp (-1.0 / (seconds * sampleRate)) : 1.0;

    const double newLink = stereoLink > 0 ? std::min (stereoLink, 1.0) : 0.0;
    if (link > 0.999 && newLink <= 0.999)
    {
        // While fully linked the right pipelines stood still. They now take
        // over the left state, which saw the same targets, instead of
        // resuming from stale gains that could let the right channel overshoot.
        pipelines[1].copyStateFrom (pipelines[0]);
        pipelines[3].copyStateFrom (pipelines[2]);
    }
    link = newLink;

    requestedLookahead = std::min (maxLookahead, evenLookahead (lookaheadMs * sampleRate / 2000.0));

    if (inputGain < 0)
        inputGain = targetGain;
}

void Limiter::reset()
{
    for (auto& line : audioDelay)
        std::fill (line.begin(), line.end(), 0.0);
    detectors[0].reset();
    detectors[1].reset();
    writeIndex = 0;
    transition = 0;
    lookahead = requestedLookahead;
    resetPipelines();
}

void Limiter::resetPipelines()
{
    for (auto& p : pipelines)
    {
        std::fill (p.windowValues.begin(), p.windowValues.end(), 1.0);
        std::fill (p.windowSamples.begin(), p.windowSamples.end(), 0);
        p.restart (lookahead, maxLookahead);
        p.released = 1;
    }
}

// Legend:
//   inputGain / targetGain   smoothed input gain and its goal (fixed 0.002 per-sample step)
//   detectors[ch]            true-peak estimate of the gained input, delay() samples late
//   pipelines[0..1]          gain path for the lookahead in force (left, right)
//   pipelines[2..3]          gain path of the previous lookahead while `transition` runs
//   audioDelay, writeIndex   gained audio, read latency() samples later
double Limiter::process (double& left, double& right, bool passThrough)
{
    if (transition == 0 && requestedLookahead != lookahead)
    {
        lookahead = requestedLookahead;
        for (int ch = 0; ch < 2; ++ch)
        {
            pipelines[2 + ch].copyStateFrom (pipelines[ch]);
            pipelines[ch].restart (lookahead, maxLookahead);
        }
        transition = 3 * maxLookahead;
    }

    inputGain += 0.002 * (targetGain - inputGain);
    const double g = passThrough ? 1.0 : inputGain;
    double inL = left * g;
    double inR = right * g;
    // The processor never passes non-finite audio; if some did, a zero keeps
    // the delay lines and the output finite.
    if (! std::isfinite (inL))
        inL = 0;
    if (! std::isfinite (inR))
        inR = 0;

    const double peakL = detectors[0].process (static_cast<float> (std::clamp (inL, -double (FLT_MAX), double (FLT_MAX))));
    const double peakR = detectors[1].process (static_cast<float> (std::clamp (inR, -double (FLT_MAX), double (FLT_MAX))));
    double targetL = 1;
    double targetR = 1;
    if (! passThrough)
    {
        const double c = ceiling;
        targetL = peakL > c ? c / peakL : 1.0;
        targetR = peakR > c ? c / peakR : 1.0;
    }
    const double lowest = std::min (targetL, targetR);
    targetL += link * (lowest - targetL);
    targetR += link * (lowest - targetR);

    const bool linked = link > 0.999;
    const double rc = releaseCoeff;
    double gainL = pipelines[0].step (targetL, rc);
    double gainR = linked ? gainL : pipelines[1].step (targetR, rc);

    if (transition > 0)
    {
        // The lower of both gains while the new path fills, then a linear move to the new one.
        const double toNew = std::max (0.0, 1.0 - static_cast<double> (transition) / maxLookahead);
        const double oldL = pipelines[2].step (targetL, rc);
        const double lowL = std::min (gainL, oldL);
        gainL = lowL + (gainL - lowL) * toNew;
        if (linked)
        {
            gainR = gainL;
        }
        else
        {
            const double oldR = pipelines[3].step (targetR, rc);
            const double lowR = std::min (gainR, oldR);
            gainR = lowR + (gainR - lowR) * toNew;
        }
        --transition;
    }

    double* lineL = audioDelay[0].data();
    double* lineR = audioDelay[1].data();
    const int length = static_cast<int> (audioDelay[0].size());
    lineL[writeIndex] = inL;
    lineR[writeIndex] = inR;
    writeIndex = writeIndex + 1 == length ? 0 : writeIndex + 1;
    // The oldest pair in the line is latency() samples old.
    left = lineL[writeIndex] * gainL;
    right = lineR[writeIndex] * gainR;

    const double lowestGain = std::min (gainL, gainR);
    if (lowestGain >= 1)
        return 0;
    return 20.0 * std::log10 (std::max (lowestGain, 1e-9));
}

} // namespace dn
