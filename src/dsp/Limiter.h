// Stereo lookahead brickwall limiter holding a ceiling on the true peak.
// Used as a module's Limiter mode (8 ms maximum lookahead), as the chain's
// 0 dBFS safety limiter (1.5 ms) and, in pass-through, as a plain delay of
// the same latency.
#pragma once

#include "TruePeakDetector.h"

#include <cstdint>
#include <vector>

namespace dn
{

class Limiter
{
public:
    void prepare (double sampleRate, double maxLookaheadMs);

    // Takes effect without resetting the running state; a lookahead change
    // is crossfaded inside process().
    void configure (double gainDb, double ceilingDb, double releaseMs, double lookaheadMs, double stereoLink);

    // Clears audio, detector histories and gain state and marks the input gain
    // unset; the configured lookahead and the next configured gain take effect at once.
    void reset();

    // One sample pair in place; returns the applied gain change in dB (0 or negative).
    double process (double& left, double& right, bool passThrough);

    // What process() would have returned over a run of pairs: its deepest (lowest)
    // value and the last pair's.
    struct RunReadings
    {
        double deepest = 0;
        double last = 0;
    };

    // count pairs in place, each exactly as process() above would. Cheaper per pair:
    // the detectors take the run at once, the gain path runs in a tight loop, and the
    // dB reading is worked out once per run instead of once per pair.
    // With `tap`, also: peaks[i], the larger of the two detectors' readings for pair i
    // (its gained input), and unity[i], whether pair i went out with a gain of exactly 1
    // in both channels (count entries each).
    struct Tap
    {
        float* peaks = nullptr;
        bool* unity = nullptr;
    };
    RunReadings process (double* left, double* right, int count, bool passThrough, const Tap* tap = nullptr);

    // maxLookahead + detector delay - 1, whatever lookahead is in force.
    int latency() const { return maxLookahead + detectors[0].delay() - 1; }

    // The smoothed input gain in force (linear).
    double inputGainInForce() const { return inputGain < 0 ? targetGain : inputGain; }
    // Left and right gain reduction (linear) of the pair last put out.
    double appliedGain[2] = { 1, 1 };
    int lookaheadSamples() const { return lookahead; }
    int maxLookaheadSamples() const { return maxLookahead; }

private:
    // Gain path of one channel for one lookahead W: sliding minimum over W
    // targets, instant-attack release, two W/2 moving averages, then a delay
    // of maxLookahead - W so the total gain path never changes length.
    //
    // The sliding minimum works on blocks of W samples (van Herk / Gil-Werman):
    // the window ending at block position p is this block's first p + 1
    // targets plus the last W - 1 - p of the previous block, so its minimum is
    // min(running minimum of this block, minimum of the previous block from
    // p + 1 on). The latter are computed once per block, in place, as this
    // block's targets overwrite them. Same minimum as a monotonic queue, with
    // no data-dependent branch and no per-sample bookkeeping.
    struct GainPipeline
    {
        // One contiguous buffer: the block (maxLookahead + 1), the two moving-sum
        // rings interleaved (maxLookahead / 2 pairs), the output ring (maxLookahead).
        std::vector<double> memory;
        int maxLength = 8;
        int window = 8;
        int outputDelay = 0;
        int blockPos = 0;
        int sumPos = 0;
        int outPos = 0;
        double blockMinimum = 0;
        double released = 1;
        double sum1 = 4;
        double sum2 = 4;
        // How long the path has stood still: after a whole window of targets of 1 with the
        // release back at 1, every further target of 1 rewrites each value with itself,
        // once the sums have been added afresh (see steps()). When that has gone through
        // both sums and the output ring, a run of targets of 1 only moves the positions on.
        int ones = 0;        // newest targets in a row that were exactly 1 (capped)
        int stillFor = -1;   // steps since the path was first seen still; -1: not still

        void allocate (int maxLookahead);
        void restart (int windowLength, int maxLookahead); // keeps `released`
        void copyStateFrom (const GainPipeline& other);
        double step (double target, double releaseCoeff);
        // step() for count targets in turn, gains[i] being step (targets[i])'s result.
        void steps (const double* targets, double* gains, int count, double releaseCoeff);
        void finishBlock(); // once per W samples: suffix minima, next block
        // Whether count targets of 1 would leave every value as it is (see ones, stillFor):
        // within two windows both sums have been added afresh from entries of 1.
        bool standsStill() const { return stillFor >= 2 * window + maxLength; }
        // steps() for count targets of 1 while standsStill(): moves the positions on and
        // returns the gain every one of the count steps would give.
        double stillSteps (int count);

        double* block() { return memory.data(); }
    };

    double sampleRate = 48000;
    double ceiling = 1;
    double targetGain = 1;
    double inputGain = -1;
    double releaseCoeff = 1;
    double link = 1;
    int lookahead = 8;
    int requestedLookahead = 8;
    int maxLookahead = 8;
    int writeIndex = 0;
    int transition = 0;
    TruePeakDetector detectors[2];
    // Gained input at or below quietInput cannot make a reading over the ceiling (see
    // TruePeakDetector::readingBound); quietFor counts the newest pairs that were, capped.
    float quietInput = 0;
    int quietFor = 0;
    GainPipeline pipelines[4]; // current L, R; previous lookahead L, R
    std::vector<double> audioDelay[2];

    void resetPipelines();
    void beginTransition();
    void gainInput (double& left, double& right, bool passThrough);
    double finish (double& left, double& right, float peakL, float peakR, bool passThrough);
    void runWithoutTransition (double* left, double* right, const float* peakL, const float* peakR, int count,
                               bool passThrough, double& lowestGain, bool* unity);
    static double reading (double lowestGain);
    bool quietEnough (const float* left, const float* right, int count);
    void setQuietInput();
};

} // namespace dn
