#include "Limiter.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dn
{

namespace
{
typedef double V2 __attribute__ ((vector_size (16)));

constexpr double kDbPerNeper = 20.0 / 2.30258509299404568402; // 20 / ln 10

// std::clamp to the float range, without branches (the value is finite here).
inline double clampToFloat (double x)
{
    return std::min (std::max (x, -double (FLT_MAX)), double (FLT_MAX));
}

// 2 x max(4, round(halfSamples)): even and at least 8. Non-finite or absurd
// values cannot reach here from the parameters, but must not reach lround.
int evenLookahead (double halfSamples)
{
    if (! (halfSamples > 4))
        return 8;
    return 2 * static_cast<int> (std::lround (std::min (halfSamples, 1.0e7)));
}
// The processor never passes non-finite audio; if some did, a zero keeps the delay
// lines and the output finite. Written as a select, which the compiler can turn
// into vector code over a run (false for NaN, so NaN becomes zero too).
inline double finiteOrZero (double x)
{
    return std::fabs (x) <= DBL_MAX ? x : 0.0;
}

// static_cast<float> (clampToFloat (x[i])) for count values, four at a time: the
// clamp as vector min and max (the values are finite), the conversion rounding as the
// scalar one does. With `gain`, x[i] = finiteOrZero (x[i] * gain) first, in the same pass.
template <bool withGain>
inline void convert (double* x, float* out, int count, double gain)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d highest = _mm_set1_pd (double (FLT_MAX));
    const __m128d lowest = _mm_set1_pd (-double (FLT_MAX));
    const __m128d g = _mm_set1_pd (gain);
    const __m128d largest = _mm_set1_pd (DBL_MAX);
    const __m128d noSign = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffff));
    auto load = [&] (int at)
    {
        __m128d v = _mm_loadu_pd (x + at);
        if constexpr (withGain)
        {
            v = _mm_mul_pd (v, g);
            v = _mm_and_pd (v, _mm_cmple_pd (_mm_and_pd (v, noSign), largest)); // finiteOrZero
            _mm_storeu_pd (x + at, v);
        }
        return _mm_min_pd (_mm_max_pd (v, lowest), highest);
    };
    for (; i + 4 <= count; i += 4)
    {
        const __m128d a = load (i);
        const __m128d b = load (i + 2);
        _mm_storeu_ps (out + i, _mm_movelh_ps (_mm_cvtpd_ps (a), _mm_cvtpd_ps (b)));
    }
#endif
    for (; i < count; ++i)
    {
        if constexpr (withGain)
            x[i] = finiteOrZero (x[i] * gain);
        out[i] = static_cast<float> (clampToFloat (x[i]));
    }
}

inline void toFloats (double* x, float* out, int count) { convert<false> (x, out, count, 1.0); }
inline void gainToFloats (double* x, float* out, int count, double gain) { convert<true> (x, out, count, gain); }

// The largest of a[0..count) and b[0..count) and 0, four per vector; NaN is passed over.
// With Magnitudes, of their magnitudes (the sign bit cleared).
template <bool Magnitudes>
inline float largestOf (const float* a, const float* b, int count)
{
    typedef float F4 __attribute__ ((vector_size (16)));
    typedef int I4 __attribute__ ((vector_size (16)));
    auto value = [] (float x) { return Magnitudes ? std::fabs (x) : x; };
    F4 m = {};
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (const float* x : { a + i, b + i })
        {
            I4 bits;
            std::memcpy (&bits, x, sizeof bits);
            if constexpr (Magnitudes)
                bits &= 0x7fffffff;
            F4 v;
            std::memcpy (&v, &bits, sizeof v);
            m = v > m ? v : m;
        }
    float largest = std::max (std::max (m[0], m[1]), std::max (m[2], m[3]));
    for (; i < count; ++i)
    {
        largest = value (a[i]) > largest ? value (a[i]) : largest;
        largest = value (b[i]) > largest ? value (b[i]) : largest;
    }
    return largest;
}

inline float highestOf (const float* a, const float* b, int count) { return largestOf<false> (a, b, count); }
inline float loudestOf (const float* a, const float* b, int count) { return largestOf<true> (a, b, count); }

// The smallest of a[0..count) and b[0..count) (gains: finite and positive, so the
// order of the comparisons cannot change the result), two per vector; 1 for none.
inline double lowestOf (const double* a, const double* b, int count)
{
    V2 m = { 1.0, 1.0 };
    int i = 0;
    for (; i + 2 <= count; i += 2)
        for (const double* x : { a + i, b + i })
        {
            V2 v;
            std::memcpy (&v, x, sizeof v);
            m = v < m ? v : m;
        }
    double lowest = std::min (m[0], m[1]);
    for (; i < count; ++i)
        lowest = std::min (lowest, std::min (a[i], b[i]));
    return lowest;
}

// count values of a ring of `length` from position `at` on, with the wrap; count <= length.
inline void ringRead (const double* ring, int length, int at, double* out, int count)
{
    const int first = std::min (count, length - at);
    std::copy (ring + at, ring + at + first, out);
    std::copy (ring, ring + (count - first), out + first);
}

inline void ringWrite (double* ring, int length, int at, const double* in, int count)
{
    const int first = std::min (count, length - at);
    std::copy (in, in + first, ring + at);
    std::copy (in + first, in + count, ring);
}
} // namespace

//==============================================================================
namespace
{
// Stands for "no target yet" in the sliding minimum: targets are finite, so it
// never wins against one.
constexpr double kNoTarget = std::numeric_limits<double>::infinity();
// Bound for the counts of steps (far beyond any window, far below overflow).
constexpr int kStillCap = 1 << 30;
} // namespace

#if defined(__GNUC__)
#define DN_NOINLINE __attribute__ ((noinline))
#else
#define DN_NOINLINE
#endif

void Limiter::GainPipeline::allocate (int maxLookahead)
{
    maxLength = maxLookahead;
    memory.assign (static_cast<size_t> (3 * maxLookahead + 1), 1.0);
}

void Limiter::GainPipeline::restart (int windowLength, int maxLookahead)
{
    // A fresh window sees only targets from now on.
    std::fill (memory.begin(), memory.begin() + (maxLength + 1), kNoTarget);
    std::fill (memory.begin() + (maxLength + 1), memory.end(), 1.0);
    window = windowLength;
    outputDelay = maxLookahead - windowLength;
    blockPos = 0;
    blockMinimum = kNoTarget;
    sumPos = 0;
    outPos = 0;
    sum1 = windowLength / 2;
    sum2 = windowLength / 2;
    ones = 0;
    stillFor = -1;
}

void Limiter::GainPipeline::copyStateFrom (const GainPipeline& other)
{
    // Element copy: both buffers have the same size, so nothing is allocated.
    std::copy (other.memory.begin(), other.memory.end(), memory.begin());
    maxLength = other.maxLength;
    window = other.window;
    outputDelay = other.outputDelay;
    blockPos = other.blockPos;
    sumPos = other.sumPos;
    outPos = other.outPos;
    blockMinimum = other.blockMinimum;
    released = other.released;
    sum1 = other.sum1;
    sum2 = other.sum2;
    ones = other.ones;
    stillFor = other.stillFor;
}

// Kept out of line so that step() stays small enough to inline.
DN_NOINLINE void Limiter::GainPipeline::finishBlock()
{
    // The block is complete: its suffix minima serve the next W windows.
    double* b = block();
    double m = b[window - 1];
    for (int i = window - 2; i >= 0; --i)
    {
        m = std::min (m, b[i]);
        b[i] = m;
    }
    blockPos = 0;
    blockMinimum = kNoTarget;
}

// Legend:
//   block[0..blockPos]        this block's targets; block[blockPos + 1 .. W - 1] the previous
//                             block's suffix minima; block[W] = kNoTarget
//   blockMinimum              minimum of this block's targets so far
//   released                  window minimum with instant attack and one-pole release
//   sums (pairs), sum1, sum2, sumPos  two cascaded W/2 moving sums
//   outputRing/outPos, outputDelay    pads the gain path to maxLookahead
inline void Limiter::GainPipeline::steps (const double* targets, double* gains, int count, double releaseCoeff)
{
    // Locals throughout: the members could alias the buffer for all the compiler
    // knows, and reloading them after every store would lengthen the chains.
    double* const mem = memory.data();
    const int w = window;
    const int half = w / 2;
    const double halfD = half;
    const int ringSize = maxLength;
    double* const sumBase = mem + (ringSize + 1);
    double* const ring = mem + (2 * ringSize + 1);
    int p = blockPos;
    int sp = sumPos;
    int op = outPos;
    int readPos = op - outputDelay;
    if (readPos < 0)
        readPos += ringSize;
    double runMin = blockMinimum;
    double r = released;
    double s1 = sum1;
    double s2 = sum2;

    for (int i = 0; i < count;)
    {
        // Up to the next wrap of any position, the positions simply count up.
        const int stretch = std::min ({ count - i, w - p, half - sp, ringSize - op, ringSize - readPos });
        double* const blockAt = mem + p;
        double* const sums = sumBase + 2 * sp;
        double* const ringAt = ring + op;
        const double* const readAt = ring + readPos;
        for (int k = 0; k < stretch; ++k)
        {
            const double target = targets[i + k];
            runMin = std::min (runMin, target);
            const double minimum = std::min (runMin, blockAt[k + 1]);
            blockAt[k] = target;

            // Instant attack below the released gain, else the one-pole release towards
            // the minimum. The release step lands between the two (its coefficient is
            // below 1), so the lower of the step and the minimum is the one that applies:
            // one instruction, and no data-dependent branch. A step too small to change
            // the last bit ends the release at the minimum itself: without that the gain
            // would stay a hair below 1 for good after the first limiting.
            const double stepped = r + releaseCoeff * (minimum - r);
            r = std::min (stepped == r ? minimum : stepped, minimum);

            s1 = s1 + (r - sums[2 * k]);
            const double average1 = s1 / halfD;
            s2 = s2 + (average1 - sums[2 * k + 1]);
            const double average2 = std::min (1.0, s2 / halfD);
            sums[2 * k] = r;
            sums[2 * k + 1] = average1;

            ringAt[k] = average2;
            gains[i + k] = readAt[k];
        }
        i += stretch;
        p += stretch;
        sp += stretch;
        op += stretch;
        readPos += stretch;
        if (sp == half)
        {
            sp = 0;
            // While the release is back at 1, both sums are added afresh from their
            // entries once per turn of the rings, in a fixed order: running sums carry
            // their rounding on, and a gain path back at 1 would then not give exactly 1.
            if (r == 1.0)
            {
                double fresh1 = 0, fresh2 = 0;
                for (int k = 0; k < half; ++k)
                {
                    fresh1 += sumBase[2 * k];
                    fresh2 += sumBase[2 * k + 1];
                }
                s1 = fresh1;
                s2 = fresh2;
            }
        }
        if (op == ringSize)
            op = 0;
        if (readPos == ringSize)
            readPos = 0;
        if (p == w)
        {
            finishBlock();
            p = 0;
            runMin = kNoTarget;
        }
    }

    blockPos = p;
    sumPos = sp;
    outPos = op;
    blockMinimum = runMin;
    released = r;
    sum1 = s1;
    sum2 = s2;

    int trailing = 0;
    while (trailing < count && targets[count - 1 - trailing] == 1.0)
        ++trailing;
    const bool allOnes = trailing == count;
    ones = allOnes ? std::min (kStillCap, ones + count) : trailing;
    if (stillFor >= 0 && allOnes)
        stillFor = std::min (kStillCap, stillFor + count);
    else
        stillFor = -1;
    // With the window all ones the minimum is 1, and a released gain below 1 still moves.
    if (stillFor < 0 && ones >= w && r == 1.0)
        stillFor = 0;
}

// What steps() would do with count targets of 1 once the path stands still: the block
// holds only ones (its suffix minima are ones too), the release, both sums and every
// entry of the sum and output rings keep their values, so only the positions move.
double Limiter::GainPipeline::stillSteps (int count)
{
    assert (count > 0);
    const double* const ring = memory.data() + (2 * maxLength + 1);
    const int readPos = outPos >= outputDelay ? outPos - outputDelay : outPos - outputDelay + maxLength;
    const double gain = ring[readPos];
    blockPos = (blockPos + count) % window;
    blockMinimum = blockPos == 0 ? kNoTarget : 1.0;
    sumPos = (sumPos + count) % (window / 2);
    outPos = (outPos + count) % maxLength;
    ones = std::min (kStillCap, ones + count);
    stillFor = std::min (kStillCap, stillFor + count);
    return gain;
}

inline double Limiter::GainPipeline::step (double target, double releaseCoeff)
{
    double gain;
    steps (&target, &gain, 1, releaseCoeff);
    return gain;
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
    quietInput = 0;
    setQuietInput();
    quietFor = kStillCap; // the detectors' memory holds silence
    resetPipelines();
}

// The level below which the gained input cannot reach the ceiling; a lower one than
// before starts the count of quiet pairs afresh.
void Limiter::setQuietInput()
{
    const auto level = static_cast<float> (ceiling / detectors[0].readingBound());
    if (level < quietInput)
        quietFor = 0;
    quietInput = level;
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
    setQuietInput();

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
    quietFor = kStillCap;
    writeIndex = 0;
    transition = 0;
    lookahead = requestedLookahead;
    // Unset, like a fresh module: the next configure takes its gain without a
    // ramp, rather than ramping down from the gain before the reset.
    inputGain = -1;
    appliedGain[0] = appliedGain[1] = 1;
    resetPipelines();
}

void Limiter::resetPipelines()
{
    for (auto& p : pipelines)
    {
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
DN_NOINLINE void Limiter::beginTransition()
{
    lookahead = requestedLookahead;
    for (int ch = 0; ch < 2; ++ch)
    {
        pipelines[2 + ch].copyStateFrom (pipelines[ch]);
        pipelines[ch].restart (lookahead, maxLookahead);
    }
    transition = 3 * maxLookahead;
}

// The input gain, smoothed per sample, applied to one pair; non-finite audio reads as zero.
inline void Limiter::gainInput (double& left, double& right, bool passThrough)
{
    if (inputGain < 0) // reset and not configured since
        inputGain = targetGain;
    inputGain += 0.002 * (targetGain - inputGain);
    const double g = passThrough ? 1.0 : inputGain;
    left = finiteOrZero (left * g);
    right = finiteOrZero (right * g);
}

// The rest of one pair's step, from the gained input and the detectors' readings of it.
inline double Limiter::finish (double& left, double& right, float peakL, float peakR, bool passThrough)
{
    if (transition == 0 && requestedLookahead != lookahead)
        beginTransition();

    const double inL = left;
    const double inR = right;
    const V2 one = { 1.0, 1.0 };
    V2 targets = one;
    if (! passThrough)
    {
        const double c = ceiling;
        const V2 peaks = { peakL, peakR };
        const V2 cs = { c, c };
        const V2 ratio = cs / peaks;
        targets = peaks > cs ? ratio : one;
    }
    double targetL = targets[0];
    double targetR = targets[1];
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
    appliedGain[0] = gainL;
    appliedGain[1] = gainR;

    return reading (std::min (gainL, gainR));
}

// The reading in dB, only while limiting. Natural log times 20 / ln 10: the same
// quantity as 20 log10 (within an ulp or two), at about half the cost.
inline double Limiter::reading (double lowestGain)
{
    if (lowestGain >= 1)
        return 0;
    return kDbPerNeper * std::log (std::max (lowestGain, 1e-9));
}

// Counts the gained input pairs at or below quietInput; true when the readings of all
// count pairs depend on such pairs alone, so that none can exceed the ceiling.
bool Limiter::quietEnough (const float* left, const float* right, int count)
{
    const bool before = quietFor >= detectors[0].memory();
    const bool run = loudestOf (left, right, count) <= quietInput;
    quietFor = run ? std::min (kStillCap, quietFor + count) : 0;
    return before && run;
}

double Limiter::process (double& left, double& right, bool passThrough)
{
    gainInput (left, right, passThrough);
    const auto inL = static_cast<float> (clampToFloat (left));
    const auto inR = static_cast<float> (clampToFloat (right));
    quietFor = std::max (std::fabs (inL), std::fabs (inR)) <= quietInput ? std::min (kStillCap, quietFor + 1) : 0;
    const float peakL = detectors[0].process (inL);
    const float peakR = detectors[1].process (inR);
    return finish (left, right, peakL, peakR, passThrough);
}

// finish() for a run of pairs while no lookahead change is running or due (none can
// start inside the run: only configure() asks for one): the targets, each channel's
// gain path and the audio line each in a loop of their own, the same arithmetic per
// pair in the same order. lowestGain takes the run's lowest applied gain.
void Limiter::runWithoutTransition (double* left, double* right, const float* peakL, const float* peakR, int count,
                                    bool passThrough, double& lowestGain, bool* unity)
{
    constexpr int kMax = 64;
    assert (count <= kMax);
    double gains[2][kMax];
    const double c = ceiling;

    // Whether every target of the run is 1. A float peak is over c exactly when it is
    // over the largest float not above c; NaN readings count as not over, as below.
    // Without readings, none is over.
    bool quiet = passThrough || peakL == nullptr;
    if (! quiet)
    {
        float below = c < double (FLT_MAX) ? static_cast<float> (c) : FLT_MAX;
        if (below > c)
            below = std::nextafter (below, -FLT_MAX);
        quiet = ! (highestOf (peakL, peakR, count) > below);
    }

    const bool linked = link > 0.999;
    const double* const gainR = linked ? gains[0] : gains[1];
    if (quiet && pipelines[0].standsStill() && (linked || pipelines[1].standsStill()))
    {
        // The usual case of the safety limiter: nothing over the ceiling for a while.
        const double stillL = pipelines[0].stillSteps (count);
        const double stillR = linked ? stillL : pipelines[1].stillSteps (count);
        std::fill (gains[0], gains[0] + count, stillL);
        std::fill (gains[1], gains[1] + count, stillR);
    }
    else
    {
        // Both channels' targets, two pairs per vector, the ratio worked out either way:
        // whether a peak is over the ceiling is data-dependent, so a branch would often
        // be mispredicted. Each lane does the scalar arithmetic of its pair.
        double targets[2][kMax];
        const V2 one = { 1.0, 1.0 };
        const V2 cs = { c, c };
        const V2 ks = { link, link };
        int i = 0;
        if (quiet)
        {
            // What the loops below give where no peak is over: 1 + link * (1 - 1).
            std::fill (targets[0], targets[0] + count, 1.0);
            std::fill (targets[1], targets[1] + count, 1.0);
            i = count;
        }
        for (; i + 2 <= count; i += 2)
        {
            const V2 peaksL = { peakL[i], peakL[i + 1] };
            const V2 peaksR = { peakR[i], peakR[i + 1] };
            const V2 overL = passThrough ? one : peaksL > cs ? cs / peaksL : one;
            const V2 overR = passThrough ? one : peaksR > cs ? cs / peaksR : one;
            const V2 lowest = overR < overL ? overR : overL;
            const V2 sharedL = overL + ks * (lowest - overL);
            const V2 sharedR = overR + ks * (lowest - overR);
            std::memcpy (targets[0] + i, &sharedL, sizeof sharedL);
            std::memcpy (targets[1] + i, &sharedR, sizeof sharedR);
        }
        for (; i < count; ++i)
        {
            const double overL = ! passThrough && peakL[i] > c ? c / peakL[i] : 1.0;
            const double overR = ! passThrough && peakR[i] > c ? c / peakR[i] : 1.0;
            const double lowest = std::min (overL, overR);
            targets[0][i] = overL + link * (lowest - overL);
            targets[1][i] = overR + link * (lowest - overR);
        }

        pipelines[0].steps (targets[0], gains[0], count, releaseCoeff);
        if (! linked)
            pipelines[1].steps (targets[1], gains[1], count, releaseCoeff);
    }

    // The audio line: pair i is written at writeIndex + i and the pair read back is
    // the one after it, written a whole line ago, so all reads can go first.
    double* const lineL = audioDelay[0].data();
    double* const lineR = audioDelay[1].data();
    const int length = static_cast<int> (audioDelay[0].size());
    assert (count < length);
    double oldL[kMax], oldR[kMax];
    const int readAt = writeIndex + 1 == length ? 0 : writeIndex + 1;
    ringRead (lineL, length, readAt, oldL, count);
    ringRead (lineR, length, readAt, oldR, count);
    ringWrite (lineL, length, writeIndex, left, count);
    ringWrite (lineR, length, writeIndex, right, count);
    writeIndex = (writeIndex + count) % length;

    for (int i = 0; i < count; ++i)
    {
        left[i] = oldL[i] * gains[0][i];
        right[i] = oldR[i] * gainR[i];
    }
    lowestGain = std::min (lowestGain, lowestOf (gains[0], gainR, count));
    if (unity != nullptr)
        for (int i = 0; i < count; ++i)
            unity[i] = gains[0][i] >= 1 && gainR[i] >= 1;
    if (count > 0)
    {
        appliedGain[0] = gains[0][count - 1];
        appliedGain[1] = gainR[count - 1];
    }
}

// Same steps as process() per pair, in three passes over runs of up to kRun pairs
// (input gain, the detectors over the whole run, the gain path), so that the
// detectors can work across time. Nothing in the first pass depends on the third.
// The readings are the same as the pairs' one by one: the dB conversion rises with
// the gain, so the deepest reading is the lowest gain's.
Limiter::RunReadings Limiter::process (double* left, double* right, int count, bool passThrough, const Tap* tap)
{
    constexpr int kRun = 64;
    float in[2][kRun];
    float peaks[2][kRun];
    RunReadings readings;
    double lowestGain = 1;
    for (int start = 0; start < count; start += kRun)
    {
        const int m = std::min (kRun, count - start);
        double* const l = left + start;
        double* const r = right + start;
        if (inputGain < 0) // reset and not configured since
            inputGain = targetGain;
        if (inputGain + 0.002 * (targetGain - inputGain) == inputGain)
        {
            // The smoothed gain has settled (to the last bit, so for good): gainInput()
            // with one gain for the whole run, in a loop without a carried value.
            const double g = passThrough ? 1.0 : inputGain;
            gainToFloats (l, in[0], m, g);
            gainToFloats (r, in[1], m, g);
        }
        else
        {
            for (int i = 0; i < m; ++i)
                gainInput (l[i], r[i], passThrough);
            toFloats (l, in[0], m);
            toFloats (r, in[1], m);
        }
        const bool steadyLookahead = transition == 0 && requestedLookahead == lookahead;
        const bool quiet = quietEnough (in[0], in[1], m); // counted on every run, read or not
        if (tap == nullptr && steadyLookahead && (quiet || passThrough))
        {
            // No reading could change a target: the detectors only take the samples in.
            detectors[0].absorb (in[0], m);
            detectors[1].absorb (in[1], m);
            runWithoutTransition (l, r, nullptr, nullptr, m, passThrough, lowestGain, nullptr);
            continue;
        }
        detectors[0].process (in[0], peaks[0], m);
        detectors[1].process (in[1], peaks[1], m);
        if (tap != nullptr)
            for (int i = 0; i < m; ++i)
                tap->peaks[start + i] = std::max (peaks[0][i], peaks[1][i]);
        bool* const unity = tap != nullptr ? tap->unity + start : nullptr;
        if (steadyLookahead)
        {
            runWithoutTransition (l, r, peaks[0], peaks[1], m, passThrough, lowestGain, unity);
        }
        else
        {
            for (int i = 0; i < m; ++i)
            {
                finish (l[i], r[i], peaks[0][i], peaks[1][i], passThrough);
                const double lowest = std::min (appliedGain[0], appliedGain[1]);
                lowestGain = std::min (lowestGain, lowest);
                if (unity != nullptr)
                    unity[i] = lowest >= 1;
            }
        }
    }
    readings.deepest = reading (lowestGain);
    readings.last = reading (std::min (appliedGain[0], appliedGain[1]));
    return readings;
}

} // namespace dn
