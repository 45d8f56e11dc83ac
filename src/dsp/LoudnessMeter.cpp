/*
 * Each stereo pair is K-weighted and its squares summed into a 100 ms block; each closed block's
 * mean square enters a 30-block ring. Short-term loudness is the mean of all valid ring entries
 * and momentary loudness the mean of the last four. Momentary readings above -70 LUFS are counted
 * in a histogram of 0.1 LU bins, from which the integrated value is recomputed at every closed
 * block. prepare() must run before process(), and reset() forgets everything while keeping the
 * rate's block length and bin energies.
 */
#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dn
{

double LoudnessMeter::loudnessOf (double meanSquare)
{
    // The floor turns silence into kUnset instead of taking the log of zero.
    return meanSquare > 1e-12 ? 10 * std::log10 (meanSquare) - 0.691 : kUnset;
}

double LoudnessMeter::meanSquareOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10);
}

int LoudnessMeter::blockLengthFor (double fs)
{
    // At 44.1 kHz this gives 4410 samples; the floor of 1 keeps closeBlock()'s division and the
    // block count from ever facing zero.
    return std::max (1, static_cast<int> (std::lround (0.1 * fs)));
}

void LoudnessMeter::prepare (double fs)
{
    for (auto& w : weighting)
        w.prepare (fs);
    blockLength = blockLengthFor (fs);
    // Mean square of a block whose loudness sits at the centre of bin b.
    for (int b = 0; b < kBins; ++b)
        binEnergy[b] = meanSquareOf ((b + 0.5) * 0.1 - 70);
    reset();
}

void LoudnessMeter::reset()
{
    for (auto& w : weighting)
        w.reset();
    blockSum = 0;
    blockCount = 0;
    std::fill (std::begin (ring), std::end (ring), 0.0);
    ringPosition = 0;
    validBlocks = 0;
    std::fill (std::begin (histogram), std::end (histogram), uint64_t { 0 });
    momentaryValue = shortTermValue = integratedValue = kUnset;
}

void LoudnessMeter::process (const float* left, const float* right, int count)
{
    typedef double V2 __attribute__ ((vector_size (16)));
    int i = 0;
    while (i < count)
    {
        KWeightingLanes<V2> lanes (weighting);
        double sum = blockSum;
        // Up to the end of the run or of the 100 ms block, whichever comes first.
        const int stretch = std::min (count - i, blockLength - blockCount);
        for (int k = i; k < i + stretch; ++k)
        {
            const V2 y = lanes.process (V2 { static_cast<double> (left[k]), static_cast<double> (right[k]) });
            sum += y[0] * y[0] + y[1] * y[1];
        }
        lanes.store (weighting);
        blockSum = sum;
        blockCount += stretch;
        i += stretch;
        if (blockCount >= blockLength)
            closeBlock();
    }
}

void LoudnessMeter::closeBlock()
{
    // The sum holds both channels' squares, so each channel weighs 1 and the pair's mean square is
    // not halved.
    ring[ringPosition] = blockSum / blockLength;
    ringPosition = (ringPosition + 1) % kRingBlocks;
    validBlocks = std::min (kRingBlocks, validBlocks + 1);
    blockSum = 0;
    blockCount = 0;

    auto meanOfLast = [this] (int n)
    {
        double sum = 0;
        // Walks back from the newest block; adding kRingBlocks keeps the index non-negative for n
        // up to the ring's size.
        for (int i = 1; i <= n; ++i)
            sum += ring[(ringPosition - i + kRingBlocks) % kRingBlocks];
        return sum / n;
    };

    // Until 3 s have passed this averages the fewer blocks there are.
    shortTermValue = loudnessOf (meanOfLast (validBlocks));
    if (validBlocks >= 4)
    {
        momentaryValue = loudnessOf (meanOfLast (4));
        // Absolute gate at -70 LUFS; 400 ms blocks every 100 ms (75 % overlap).
        if (momentaryValue > -70 && std::isfinite (momentaryValue))
        {
            // For -23 LUFS the bin is (47) * 10 = 470; readings at or above +10 LUFS all land in
            // the last bin.
            const int bin = std::min (kBins - 1, static_cast<int> ((momentaryValue + 70) * 10));
            ++histogram[bin];
            updateIntegrated();
        }
    }
}

void LoudnessMeter::updateIntegrated()
{
    double count = 0, energy = 0;
    for (int b = 0; b < kBins; ++b)
    {
        count += static_cast<double> (histogram[b]);
        energy += static_cast<double> (histogram[b]) * binEnergy[b];
    }
    int first = 0;
    // Since the histogram has just been incremented, count is at least 1 here; the energy test
    // keeps the log finite.
    if (count >= 1 && energy / count > 1e-12)
    {
        // The gate sits 10 LU below the ungated mean: an ungated -20 LUFS gives -30 LUFS, firstBin
        // ceil (400) = 400, so only bins from -30 LUFS up are averaged.
        const double gate = 10 * std::log10 (energy / count) - 0.691 - 10; // relative gate
        const double firstBin = std::ceil ((gate + 70) * 10);
        // A gate above the histogram's top leaves no bin to average.
        if (firstBin >= kBins)
        {
            integratedValue = kUnset;
            return;
        }
        first = std::max (0, static_cast<int> (firstBin));
    }
    count = energy = 0;
    for (int b = first; b < kBins; ++b)
    {
        count += static_cast<double> (histogram[b]);
        energy += static_cast<double> (histogram[b]) * binEnergy[b];
    }
    integratedValue = count > 0 ? loudnessOf (energy / count) : kUnset;
}

} // namespace dn
