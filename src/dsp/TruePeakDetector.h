// True-peak (inter-sample peak) estimate of one sample stream by oversampling.
// Single precision on purpose: the 256-tap half-sample stage is the most
// expensive thing the plug-in does per sample, and float halves its cost.
#pragma once

namespace dn
{

class TruePeakDetector
{
public:
    static constexpr int kMaxHalfLength = 256;
    static constexpr int kPolyLength = 16;
    static constexpr int kMaxFactor = 4;

    // Sets the stage layout for fs, computes the taps and clears the state.
    void prepare (double sampleRate);

    // Clears the histories and the previous points; keeps the taps.
    void reset();

    // True-peak estimate (linear, >= 0) around the input sample delay() samples ago.
    // Runs the x86-64-v3 (AVX2, FMA) copy where the CPU has it, else the generic
    // one. Their points agree to a few float roundings, not bit for bit: the v3
    // copy's fused multiply-adds round once where the generic copy rounds twice.
    // A reading carries that rounding, amplified where it comes from a flat
    // parabola's vertex (a low tone: up to about 1.5e-4 relative).
    float process (float x);

    // count samples in turn (out[i] is process (in[i])'s reading, to the bit), with
    // the half-sample stage run across time, several samples per vector: cheaper
    // per sample wherever a run of input is at hand.
    void process (const float* in, float* out, int count);

    // Takes count samples as process() would, without their readings: the state
    // afterwards is the same to the bit, at a fraction of the cost. For a stream whose
    // readings are known from elsewhere (the same samples through another detector).
    void absorb (const float* in, int count);

    // How many of the newest input samples a reading depends on (at most).
    int memory() const { return useHalfStage ? halfLength + 16 : 24; }

    // No reading exceeds readingBound() times the largest magnitude among the newest
    // memory() input samples: the sum of the absolute weights that take the input to a
    // point (worst phase), times 1.25 for the parabola's vertex above its middle point,
    // with a margin for float rounding. A stream that stays below level / readingBound()
    // cannot read above level.
    double readingBound() const { return bound; }

    // The two copies themselves, so that they can be compared on one machine.
    // processV3 needs a CPU with x86-64-v3 (see hasV3()).
    float processGeneric (float x);
    float processV3 (float x);
    void processGeneric (const float* in, float* out, int count);
    void processV3 (const float* in, float* out, int count);
    static bool hasV3();

    // Samples between an input sample and the reading that covers it.
    int delay() const { return useHalfStage ? halfLength / 2 + 4 : 8; }

    bool usesHalfStage() const { return useHalfStage; }
    int oversamplingFactor() const { return factor; }
    int halfStageLength() const { return halfLength; }

private:
    // Wide: in the x86-64-v3 copy, with 8-lane registers; else the baseline copy (see
    // the .cpp). Always inlined, so that each copy compiles them for its own target.
    template <bool Wide>
    __attribute__ ((always_inline)) float step (float x);
    template <bool Wide>
    __attribute__ ((always_inline)) void steps (const float* in, float* out, int count);
    const float* storeHalf (float x);
    template <bool Wide>
    __attribute__ ((always_inline)) float phaseStep (float centre, float mid);
    void storePoly (float centre, float mid);
    const float* storeRun (const float* in, int count);
    void storePolyRun (const float* centres, const float* mids);
    template <bool Wide>
    __attribute__ ((always_inline)) void catchUp();
    int ringLength() const { return halfLength + kRun; }

    void setReadingBound();

    bool useHalfStage = true;
    int factor = 4;
    double bound = 1;
    int halfLength = kMaxHalfLength;
    int halfIndex = 0;
    int reverseIndex = 0;
    int polyIndex = 0;
    alignas (64) float halfTaps[kMaxHalfLength] {};
    alignas (64) float polyTaps[kMaxFactor - 1][kPolyLength] {};
    // Longest run the block form takes at once.
    static constexpr int kRun = 64;
    // Every sample is stored twice (at i and i + ringLength()) so that the newest window,
    // and in the block form the newest run with the window before it, is always one
    // contiguous stretch; the last 16 floats let a run's final vector read past its end.
    alignas (64) float halfHistory[2 * (kMaxHalfLength + kRun) + 16] {};
    // The same samples newest first (stored at a falling index), so that the
    // symmetric taps can pair the k-th oldest with the k-th newest.
    alignas (64) float reverseHistory[2 * kMaxHalfLength] {};
    alignas (64) float polyHistory[2 * kPolyLength] {};
    float prev1 = 0;
    float prev2 = 0;
    // Runs were absorbed since the last reading: the phase stage's state and the two
    // points above are still to be worked out from the rings (see catchUp()).
    bool tailPending = false;
    // How many of the newest input samples are tame (finite and far inside the float
    // range), up to kTameForever: the peak check skips its NaN test where all are.
    static constexpr int kTameForever = 1 << 20;
    int tameFor = kTameForever;
    // polyTaps rearranged per history value for the four-phase stage (derived, not state):
    // row k holds the four phase weights of value k, each twice, so that one pair of
    // neighbouring values {v[k], v[k + 1]} repeated four times feeds both windows at once.
    alignas (32) float pairColumns[kPolyLength][2 * kMaxFactor] {};
    // The older half of halfTaps (the other half mirrors it), each tap repeated eight
    // times, for the baseline copy's half stage across time (see the .cpp).
    alignas (32) float halfTapVectors[kMaxHalfLength / 2][8] {};
    // polyTaps with each weight repeated eight times, for the phase stage across time.
    alignas (32) float phaseWeights[kMaxFactor - 1][kPolyLength][8] {};
};

} // namespace dn
