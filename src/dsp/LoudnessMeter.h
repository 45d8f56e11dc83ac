// BS.1770 loudness of a stereo stream: momentary (400 ms), short-term (3 s)
// and gated integrated loudness from a histogram of 0.1 LU bins, so the
// integrated value costs the same for a minute or for an hour of programme.
#pragma once

#include "KWeighting.h"

#include <cstdint>

namespace dn
{

class LoudnessMeter
{
public:
    static constexpr int kRingBlocks = 30;  // 3 s of 100 ms blocks
    static constexpr int kBins = 800;       // -70 .. +10 LUFS in 0.1 LU
    static constexpr double kUnset = -100;

    // BS.1770's loudness of a K-weighted mean square (kUnset for silence), and back.
    static double loudnessOf (double meanSquare);
    static double meanSquareOf (double lufs);
    // Samples in one 100 ms block at the rate.
    static int blockLengthFor (double sampleRate);

    void prepare (double sampleRate);
    void reset();

    // One output pair (both channels weight 1).
    void process (double left, double right)
    {
        const double yl = weighting[0].process (left);
        const double yr = weighting[1].process (right);
        blockSum += yl * yl + yr * yr;
        if (++blockCount >= blockLength)
            closeBlock();
    }

    // count output pairs, each exactly as process() above would take it: both
    // channels' filters side by side, their state kept in registers over the run.
    void process (const float* left, const float* right, int count);

    double momentary() const { return momentaryValue; }
    double shortTerm() const { return shortTermValue; }
    double integrated() const { return integratedValue; }

private:
    void closeBlock();
    void updateIntegrated();

    KWeighting weighting[2];
    double blockSum = 0;
    int blockCount = 0;
    int blockLength = 4800;
    double ring[kRingBlocks] {};
    int ringPosition = 0;
    int validBlocks = 0;
    double momentaryValue = kUnset, shortTermValue = kUnset, integratedValue = kUnset;
    uint64_t histogram[kBins] {};
    double binEnergy[kBins] {};
};

} // namespace dn
