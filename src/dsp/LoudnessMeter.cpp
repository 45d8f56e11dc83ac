#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace dn
{

namespace
{
double loudnessOf (double meanSquare)
{
    return meanSquare > 1e-12 ? 10 * std::log10 (meanSquare) - 0.691 : LoudnessMeter::kUnset;
}
} // namespace

void LoudnessMeter::prepare (double fs)
{
    for (auto& w : weighting)
        w.prepare (fs);
    blockLength = std::max (1, static_cast<int> (std::lround (0.1 * fs)));
    // Mean square of a block whose loudness sits at the centre of bin b.
    for (int b = 0; b < kBins; ++b)
        binEnergy[b] = std::pow (10.0, ((b + 0.5) * 0.1 - 70 + 0.691) / 10);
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
    const auto& sl = weighting[0].shelf;
    const auto& sr = weighting[1].shelf;
    const auto& hl = weighting[0].highPass;
    const auto& hr = weighting[1].highPass;
    const V2 sb0 = { sl.b0, sr.b0 }, sb1 = { sl.b1, sr.b1 }, sb2 = { sl.b2, sr.b2 };
    const V2 sa1 = { sl.a1, sr.a1 }, sa2 = { sl.a2, sr.a2 };
    const V2 hb0 = { hl.b0, hr.b0 }, hb1 = { hl.b1, hr.b1 }, hb2 = { hl.b2, hr.b2 };
    const V2 ha1 = { hl.a1, hr.a1 }, ha2 = { hl.a2, hr.a2 };
    int i = 0;
    while (i < count)
    {
        V2 s1 = { sl.s1, sr.s1 }, s2 = { sl.s2, sr.s2 };
        V2 h1 = { hl.s1, hr.s1 }, h2 = { hl.s2, hr.s2 };
        double sum = blockSum;
        // Up to the end of the run or of the 100 ms block, whichever comes first.
        const int stretch = std::min (count - i, blockLength - blockCount);
        for (int k = i; k < i + stretch; ++k)
        {
            // KWeighting::process, lane by lane.
            const V2 x = { static_cast<double> (left[k]), static_cast<double> (right[k]) };
            const V2 y1 = sb0 * x + s1;
            s1 = sb1 * x - sa1 * y1 + s2;
            s2 = sb2 * x - sa2 * y1;
            const V2 y2 = hb0 * y1 + h1;
            h1 = hb1 * y1 - ha1 * y2 + h2;
            h2 = hb2 * y1 - ha2 * y2;
            sum += y2[0] * y2[0] + y2[1] * y2[1];
        }
        weighting[0].shelf.s1 = s1[0];
        weighting[1].shelf.s1 = s1[1];
        weighting[0].shelf.s2 = s2[0];
        weighting[1].shelf.s2 = s2[1];
        weighting[0].highPass.s1 = h1[0];
        weighting[1].highPass.s1 = h1[1];
        weighting[0].highPass.s2 = h2[0];
        weighting[1].highPass.s2 = h2[1];
        blockSum = sum;
        blockCount += stretch;
        i += stretch;
        if (blockCount >= blockLength)
            closeBlock();
    }
}

void LoudnessMeter::closeBlock()
{
    ring[ringPosition] = blockSum / blockLength;
    ringPosition = (ringPosition + 1) % kRingBlocks;
    validBlocks = std::min (kRingBlocks, validBlocks + 1);
    blockSum = 0;
    blockCount = 0;

    auto meanOfLast = [this] (int n)
    {
        double sum = 0;
        for (int i = 1; i <= n; ++i)
            sum += ring[(ringPosition - i + kRingBlocks) % kRingBlocks];
        return sum / n;
    };

    shortTermValue = loudnessOf (meanOfLast (validBlocks));
    if (validBlocks >= 4)
    {
        momentaryValue = loudnessOf (meanOfLast (4));
        // Absolute gate at -70 LUFS; 400 ms blocks every 100 ms (75 % overlap).
        if (momentaryValue > -70 && std::isfinite (momentaryValue))
        {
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
    if (count >= 1 && energy / count > 1e-12)
    {
        const double gate = 10 * std::log10 (energy / count) - 0.691 - 10; // relative gate
        const double firstBin = std::ceil ((gate + 70) * 10);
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
