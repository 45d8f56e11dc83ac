// MATCH, a listening aid: plays the processed signal at the loudness of the dry
// input, so that bypass, A/B and every setting are compared at equal loudness
// (a louder version always sounds better).
//
// Both signals are measured as BS.1770 measures a programme: K-weighted, in 400 ms
// gating blocks every 100 ms, gated at -70 LUFS and 10 LU below the gated level,
// over the last 10 s (less right after a start or a restart). The gain that makes
// the two equal, capped at +-24 dB, is followed by a one-pole in dB, so it settles
// in about a second and never steps; while the dry programme is below its gates
// (silence, a stop, a quiet passage) the gain is held. The processed signal is
// measured before the gain is applied, so the gain never chases itself.
//
// Plain C++, fixed arrays, no allocation; prepare() before use.
#pragma once

#include "KWeighting.h"

namespace dn
{

class LoudnessMatch
{
public:
    static constexpr int kWindowBlocks = 100; // gating blocks in the window: 10 s
    static constexpr double kMaxGainDb = 24;
    static constexpr double kFollowMs = 250;  // the gain's time constant while matching
    static constexpr double kReturnMs = 100;  // ... and on the way back to 0 dB when off
    // Below this distance to 0 dB, a gain returning to 0 dB lands on it (a step far
    // below anything audible), so the stage can drop out of the signal path.
    static constexpr double kLandingDb = 1e-4;

    void prepare (double sampleRate);
    // Everything forgotten and the gain at 0 dB at once (no ramp).
    void reset();
    // Switched on: measures afresh from here; the gain in force stays and is held
    // until the first gating block has been measured.
    void start();
    // The processing changed: the window restarts, so the new setting is matched
    // within about a second instead of ten; the gain is held meanwhile.
    void restart();

    // count processed pairs in place, with the dry pairs they came from (aligned).
    // on: measure and match; off: return to 0 dB, measuring nothing.
    void process (double* left, double* right, const double* dryLeft, const double* dryRight, int count, bool on);

    // The gain applied to the last pair; exactly 0 once it is back at 0 dB, when
    // process() with on false would change nothing.
    double gainDb() const { return gain; }
    double targetDb() const { return target; }
    // Gating blocks in the window now.
    int windowBlocks() const { return windowCount; }

private:
    void closeBlock();
    // The BS.1770-gated mean square of the window's blocks (0 when none passes
    // the absolute gate); relativeGate gets the relative gate's mean square.
    double gatedMean (const double* blocks, double& relativeGate) const;

    // dry left, dry right, processed left, processed right
    KWeighting weighting[4];
    double drySum = 0, processedSum = 0;
    int blockCount = 0, blockLength = 4800;
    // The last four 100 ms blocks, which make the current 400 ms gating block.
    double dryQuarters[4] {}, processedQuarters[4] {};
    int quarterPosition = 0, quarterCount = 0;
    double dryBlocks[kWindowBlocks] {}, processedBlocks[kWindowBlocks] {};
    int windowPosition = 0, windowCount = 0;
    double absoluteGate = 0; // mean square of -70 LUFS
    double followCoeff = 1, returnCoeff = 1;
    double gain = 0, target = 0; // dB
};

} // namespace dn
