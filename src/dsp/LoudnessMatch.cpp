#include "LoudnessMatch.h"

#include "FastMath.h"
#include "LoudnessMeter.h"
#include "Settings.h"

#include <algorithm>
#include <cmath>

namespace dn
{

void LoudnessMatch::prepare (double fs)
{
    for (auto& w : weighting)
        w.prepare (fs);
    blockLength = LoudnessMeter::blockLengthFor (fs);
    absoluteGate = LoudnessMeter::meanSquareOf (-70);
    followCoeff = onePoleCoeff (kFollowMs, fs);
    returnCoeff = onePoleCoeff (kReturnMs, fs);
    reset();
}

void LoudnessMatch::reset()
{
    start();
    gain = target = 0;
}

void LoudnessMatch::start()
{
    for (auto& w : weighting)
        w.reset(); // their state is from whenever the stage last measured
    drySum = processedSum = 0;
    blockCount = 0;
    restart();
    target = gain;
}

void LoudnessMatch::restart()
{
    quarterPosition = quarterCount = 0;
    windowPosition = windowCount = 0;
}

// legend (per pair):
//   lanes      K-weighting of dry L and R, and of processed L and R (before the gain)
//   drySum     the current 100 ms block's sum of squares, both channels; processedSum likewise
//   gain       dB, one-pole towards target (followCoeff on, returnCoeff towards 0 dB off)
void LoudnessMatch::process (double* left, double* right, const double* dryLeft, const double* dryRight, int count, bool on)
{
    if (! on)
    {
        target = 0;
        for (int k = 0; k < count && gain != 0; ++k)
        {
            gain += returnCoeff * (0 - gain);
            if (std::abs (gain) < kLandingDb)
                gain = 0;
            const double g = fast::dbToGain (gain);
            left[k] *= g;
            right[k] *= g;
        }
        return;
    }

    typedef double V2 __attribute__ ((vector_size (16)));
    int i = 0;
    while (i < count)
    {
        KWeightingLanes<V2> dryLanes (weighting), processedLanes (weighting + 2);
        double dry = drySum, processed = processedSum, g = gain;
        // Up to the end of the run or of the 100 ms block, whichever comes first.
        const int stretch = std::min (count - i, blockLength - blockCount);
        for (int k = i; k < i + stretch; ++k)
        {
            const V2 d = dryLanes.process (V2 { dryLeft[k], dryRight[k] });
            const V2 p = processedLanes.process (V2 { left[k], right[k] });
            dry += d[0] * d[0] + d[1] * d[1];
            processed += p[0] * p[0] + p[1] * p[1];
            g += followCoeff * (target - g);
            const double linear = fast::dbToGain (g);
            left[k] *= linear;
            right[k] *= linear;
        }
        dryLanes.store (weighting);
        processedLanes.store (weighting + 2);
        drySum = dry;
        processedSum = processed;
        gain = g;
        blockCount += stretch;
        i += stretch;
        if (blockCount >= blockLength)
            closeBlock();
    }
}

void LoudnessMatch::closeBlock()
{
    dryQuarters[quarterPosition] = drySum / blockLength;
    processedQuarters[quarterPosition] = processedSum / blockLength;
    quarterPosition = (quarterPosition + 1) % 4;
    quarterCount = std::min (4, quarterCount + 1);
    drySum = processedSum = 0;
    blockCount = 0;
    if (quarterCount < 4)
        return;

    // A new 400 ms gating block (75 % overlap with the previous one). One that is not
    // finite (a signal that overflowed) is left out, so it can never reach the gain.
    const double dryBlock = (dryQuarters[0] + dryQuarters[1] + dryQuarters[2] + dryQuarters[3]) / 4;
    const double processedBlock = (processedQuarters[0] + processedQuarters[1] + processedQuarters[2] + processedQuarters[3]) / 4;
    if (! std::isfinite (dryBlock) || ! std::isfinite (processedBlock))
    {
        for (auto& w : weighting)
            w.reset();
        return;
    }
    dryBlocks[windowPosition] = dryBlock;
    processedBlocks[windowPosition] = processedBlock;
    windowPosition = (windowPosition + 1) % kWindowBlocks;
    windowCount = std::min (kWindowBlocks, windowCount + 1);

    double dryRelative = 0, processedRelative = 0;
    const double dryLevel = gatedMean (dryBlocks, dryRelative);
    const double processedLevel = gatedMean (processedBlocks, processedRelative);
    // Only while the programme plays: the newest dry block passes both of its gates.
    if (dryBlock > absoluteGate && dryBlock > dryRelative && dryLevel > 0 && processedLevel > 0)
        target = std::clamp (10 * std::log10 (dryLevel / processedLevel), -kMaxGainDb, kMaxGainDb);
}

double LoudnessMatch::gatedMean (const double* blocks, double& relativeGate) const
{
    // The window's blocks are the first windowCount entries (filled from 0 after a restart).
    double sum = 0;
    int n = 0;
    for (int j = 0; j < windowCount; ++j)
        if (blocks[j] > absoluteGate)
        {
            sum += blocks[j];
            ++n;
        }
    relativeGate = n > 0 ? 0.1 * sum / n : 0; // -10 LU
    if (n == 0)
        return 0;
    sum = 0;
    n = 0;
    for (int j = 0; j < windowCount; ++j)
        if (blocks[j] > absoluteGate && blocks[j] > relativeGate)
        {
            sum += blocks[j];
            ++n;
        }
    return n > 0 ? sum / n : 0;
}

} // namespace dn
