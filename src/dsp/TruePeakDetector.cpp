#include "TruePeakDetector.h"

#include "CpuFeatures.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#if defined(__GNUC__) && ! defined(__clang__)
// Internal helpers only, always inlined: no vector value crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// The helpers pass 32-byte vectors, which the generic and the x86-64-v3 copy of
// the detector pass in different ways (memory or ymm registers). Called rather than
// inlined, as at -O0 or under sanitizers, a copy reads garbage, so they are always
// inlined into each copy and compiled for its target.
#define DN_VECTOR_HELPER inline __attribute__ ((always_inline))
#define DN_NOINLINE __attribute__ ((noinline))

namespace dn
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Fixed-width vectors (GCC/Clang extension): the generic copy lowers them to
// SSE pairs, the x86-64-v3 copy to AVX2/FMA. Sums run in several independent
// lanes and are reduced in a fixed order, so no -ffast-math is needed and the
// vector width alone does not change the result; the fused multiply-adds of the
// v3 copy do, in the last bits (see processGeneric).
typedef float V8 __attribute__ ((vector_size (32)));
typedef float V4 __attribute__ ((vector_size (16)));
typedef int I8 __attribute__ ((vector_size (32)));
typedef int I4 __attribute__ ((vector_size (16)));
typedef double V4d __attribute__ ((vector_size (32)));

DN_VECTOR_HELPER V8 load8 (const float* p)
{
    V8 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

DN_VECTOR_HELPER V4 load4 (const float* p)
{
    V4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

DN_VECTOR_HELPER float sum8 (V8 v)
{
    const V4 lo = __builtin_shufflevector (v, v, 0, 1, 2, 3);
    const V4 hi = __builtin_shufflevector (v, v, 4, 5, 6, 7);
    const V4 s = lo + hi;
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// The sign bit cleared, as std::fabs does: one AND, where a compare and a select take three.
template <class V>
DN_VECTOR_HELPER V absOf (V v)
{
    typedef int I __attribute__ ((vector_size (sizeof (V))));
    I bits;
    std::memcpy (&bits, &v, sizeof bits);
    bits &= 0x7fffffff;
    std::memcpy (&v, &bits, sizeof v);
    return v;
}

// The half-sample taps are symmetric (tap k equals tap N - 1 - k), so the N-tap
// dot product folds into N / 2 products of tap k with the sum of the k-th oldest
// value (a, oldest first) and the k-th newest (r, newest first): half the
// multiplies of the plain sum. The newest value x has just been stored at r[0]; a
// vector load spanning that store would stall until it retires, so the first vector
// of r is built from x and the older values in registers instead. N is a template
// argument so both lengths unroll completely.
//
// Summation order (the block form below repeats it exactly): tap pair k goes to
// partial sum k mod 16, each partial sum adds its pairs in rising k, and the 16
// partial sums are reduced in a fixed tree. Two running sums rather than more keep
// the block form's sums of 32 windows in registers.
template <int N>
DN_VECTOR_HELPER float foldedDot (const float* a, const float* r, const float* taps, float x)
{
    static_assert (N % 32 == 0 && N >= 32, "whole blocks of 16 tap pairs");
    const V8 xs = { x, x, x, x, x, x, x, x };
    const V8 newest = __builtin_shufflevector (xs, load8 (r + 1), 0, 8, 9, 10, 11, 12, 13, 14);
    // From zero, so that every addition has exactly one product to fuse with: with two
    // (product + product) the compiler could fuse either, differently here and in the block form.
    V8 s0 = {}, s1 = {};
    s0 += (load8 (a) + newest) * load8 (taps);
    s1 += (load8 (a + 8) + load8 (r + 8)) * load8 (taps + 8);
    for (int i = 16; i < N / 2; i += 16)
    {
        s0 += (load8 (a + i) + load8 (r + i)) * load8 (taps + i);
        s1 += (load8 (a + i + 8) + load8 (r + i + 8)) * load8 (taps + i + 8);
    }
    return sum8 (s0 + s1);
}

// foldedDot for 8 H consecutive windows at once, one per lane of H vectors (sharing
// each tap's broadcast): the window of output o is lin[o .. o + N - 1], oldest first.
// Every lane adds the same products in the same order as foldedDot, so the readings
// are the same to the bit, whatever H; across time the lanes need no horizontal sums
// and no shuffles.
template <int N, int H, bool Wide>
DN_VECTOR_HELPER void foldedDotRun (const float* lin, const float* taps, const float (*tapVectors)[8], float* out)
{
    constexpr auto vectors = static_cast<std::size_t> (H);
    V8 lanes[vectors][8];
    for (int l = 0; l < 8; ++l)
    {
        V8 part[vectors][2] = {};
#pragma GCC unroll 8
        for (int i = 0; i < N / 2; i += 16)
        {
#pragma GCC unroll 2
            for (int j = 0; j < 2; ++j)
            {
                const int k = i + 8 * j + l;
                V8 tk;
                if constexpr (! Wide)
                    tk = load8 (tapVectors[k]);
                else
                {
                    const float t = taps[k];
                    tk = V8 { t, t, t, t, t, t, t, t };
                }
#pragma GCC unroll 4
                for (int h = 0; h < H; ++h)
                    part[h][j] += (load8 (lin + 8 * h + k) + load8 (lin + 8 * h + N - 1 - k)) * tk;
            }
        }
        for (int h = 0; h < H; ++h)
            lanes[h][l] = part[h][0] + part[h][1];
    }
    // sum8's reduction, lane by lane.
    for (int h = 0; h < H; ++h)
    {
        const V8* v = lanes[h];
        const V8 s0 = v[0] + v[4], s1 = v[1] + v[5], s2 = v[2] + v[6], s3 = v[3] + v[7];
        const V8 sum = (s0 + s2) + (s1 + s3);
        std::memcpy (out + 8 * h, &sum, sizeof sum);
    }
}

// The half stage for count windows (a multiple of 8) from lin on: 32 per pass where
// there are, sharing each tap's broadcast the more, then 16 and 8 for the rest. In the
// baseline copy (not Wide) each tap comes from tapVectors, already in eight lanes: that
// copy would build each broadcast by writing eight floats to the stack and reading them
// back as a vector, which stalls on every tap.
template <int N, bool Wide>
DN_VECTOR_HELPER void halfStageRun (const float* lin, const float* taps, const float (*tapVectors)[8], float* out, int count)
{
    int o = 0;
    for (; count - o >= 32; o += 32)
        foldedDotRun<N, 4, Wide> (lin + o, taps, tapVectors, out + o);
    if (count - o >= 16)
    {
        foldedDotRun<N, 2, Wide> (lin + o, taps, tapVectors, out + o);
        o += 16;
    }
    if (count - o >= 8)
        foldedDotRun<N, 1, Wide> (lin + o, taps, tapVectors, out + o);
}

DN_VECTOR_HELPER float dot16Newest (const float* a, const float* b, float x)
{
    const V8 xs = { x, x, x, x, x, x, x, x };
    const V8 last = __builtin_shufflevector (load8 (a + 7), xs, 1, 2, 3, 4, 5, 6, 7, 8);
    return sum8 (load8 (a) * load8 (b) + last * load8 (b + 8));
}

// The eight points of one input sample with the half stage: the value 8 steps back and
// the three quarter phases after it, for the window ending at `centre` (first four
// points) and for the one a step later, ending at `mid` (last four). u holds the 15
// oldest values of the first window (u[0] oldest); centre and mid are not in memory yet.
// Each pair of neighbours {u[k], u[k + 1]} is one 8-byte broadcast, multiplied with the
// doubled weights of value k (columns[k] = {c0, c0, c1, c1, c2, c2, c3, c3}, c0 picking
// value 7 with weight 1, exactly), so both windows' sums run side by side in the lanes
// (2 j + window) with no horizontal reduction. Every lane adds the same products in the
// same order as a window-by-window sum would.
DN_VECTOR_HELPER V8 pairOf (const float* u)
{
    double d;
    std::memcpy (&d, u, sizeof d);
    const V4d v = { d, d, d, d };
    V8 r;
    std::memcpy (&r, &v, sizeof r);
    return r;
}

DN_VECTOR_HELPER V8 phaseStage8 (const float* u, float centre, float mid, const float (*columns)[8])
{
    // Two running sums, value k into sum k mod 2 (the block form repeats this order).
    V8 s0 = {}, s1 = {};
    for (int k = 0; k < 14; k += 2)
    {
        s0 += pairOf (u + k) * load8 (columns[k]);
        s1 += pairOf (u + k + 1) * load8 (columns[k + 1]);
    }
    const float u14 = u[14];
    const V8 p14 = { u14, centre, u14, centre, u14, centre, u14, centre };
    const V8 p15 = { centre, mid, centre, mid, centre, mid, centre, mid };
    s0 += p14 * load8 (columns[14]);
    s1 += p15 * load8 (columns[15]);
    const V8 interleaved = s0 + s1;
    // Phase 0 is value 7 itself ({u[7], u[8]} for the two windows): taken as it is, so that
    // it reads the same as in the block form (which skips its products) for any input, and
    // -0 or infinity among the zero-weight values cannot turn it into +0 or NaN.
    return __builtin_shufflevector (interleaved, pairOf (u + 7), 8, 2, 4, 6, 9, 3, 5, 7);
}

// The phase stage's values at stream position s for eight samples: odd positions are
// centres, even ones mids. (A helper, not a lambda: a lambda would not be always inlined.)
DN_VECTOR_HELPER V8 streamAt (const float* centres, const float* mids, int s)
{
    return load8 ((s & 1) != 0 ? centres + (s - 15) / 2 : mids + (s - 16) / 2);
}

// The block form's phase stage for eight samples: phases 1 to 3 of both windows, as
// phaseStage8 sums them (value k into running sum k mod 2). centres and mids point at
// the eight samples' own values; points[(3 w + j - 1) * stride] receives phase j of
// window w.
DN_VECTOR_HELPER void phasePass (const float* centres, const float* mids, const float (*weights)[16][8], float* points, int stride)
{
    V8 part[3][2][2] = {};
    // Weight k meets position k in the first window and k + 1 in the second: each weight
    // is loaded once for both, and each position once, kept while two weights use it.
    V8 next = streamAt (centres, mids, 0);
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k)
    {
        const V8 v = next;
        next = streamAt (centres, mids, k + 1);
#pragma GCC unroll 3
        for (int p = 0; p < 3; ++p)
        {
            const V8 w = load8 (weights[p][k]);
            part[p][0][k & 1] += v * w;
            part[p][1][k & 1] += next * w;
        }
    }
    for (int p = 0; p < 3; ++p)
        for (int w = 0; w < 2; ++w)
        {
            const V8 sum = part[p][w][0] + part[p][w][1];
            std::memcpy (points + (3 * w + p) * stride, &sum, sizeof sum);
        }
}

// Per lane: the larger of |c| and, where b is a local maximum of |point| (a = the point
// two before, b = the one before, c = the point), the vertex of the parabola through
// a, b, c. A NaN point (only from non-finite input) reads as nothing. The larger of two
// is NaN only where c is, so where no point can be NaN, Checked = false skips that test.
template <bool Checked, class V, class I>
DN_VECTOR_HELPER V vertexPeakOf (V a, V b, V c)
{
    const V absB = absOf (b);
    const V d = a - 2.0f * b + c;
    const I vertex = (absOf (a) <= absB) & (absOf (c) <= absB) & (d != 0.0f);
    const V zero = {};
    // Lanes without a vertex may divide by zero: their quotient is thrown away.
    const V top = absOf (b - (c - a) * (c - a) / (8.0f * d));
    const V candidate = vertex ? top : zero;
    const V absC = absOf (c);
    const V m = candidate > absC ? candidate : absC;
    if constexpr (! Checked)
        return m;
    return m == m ? m : zero;
}

DN_VECTOR_HELPER V4 lowHalf (V8 v) { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
DN_VECTOR_HELPER V4 highHalf (V8 v) { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }
DN_VECTOR_HELPER V8 joined (V4 lo, V4 hi) { return __builtin_shufflevector (lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); }

// Wide: in the x86-64-v3 copy, whose registers hold eight lanes. The baseline copy works
// on four lanes at a time: given 8-lane vectors, GCC compares and selects them lane by
// lane in scalar code there. Every lane does the same arithmetic either way.
template <bool Checked, bool Wide>
DN_VECTOR_HELPER V8 vertexPeak (V8 a, V8 b, V8 c)
{
    if constexpr (! Wide)
        return joined (vertexPeakOf<Checked, V4, I4> (lowHalf (a), lowHalf (b), lowHalf (c)),
                       vertexPeakOf<Checked, V4, I4> (highHalf (a), highHalf (b), highHalf (c)));
    else
        return vertexPeakOf<Checked, V8, I8> (a, b, c);
}

// The larger of two, picked as the reductions below pick it (the same pick for +0 and -0).
template <bool Wide>
DN_VECTOR_HELPER V8 larger (V8 x, V8 y)
{
    if constexpr (! Wide)
    {
        const V4 xl = lowHalf (x), yl = lowHalf (y), xh = highHalf (x), yh = highHalf (y);
        return joined (xl < yl ? yl : xl, xh < yh ? yh : xh);
    }
    else
        return x < y ? y : x;
}

// Largest reading of one sample's eight points (c), given the two points before them.
template <bool Wide>
DN_VECTOR_HELPER float peakOf8 (V8 c, float& prev2, float& prev1)
{
    const V8 p1 = { prev1, prev1, prev1, prev1, prev1, prev1, prev1, prev1 };
    const V8 p2 = { prev2, prev2, prev2, prev2, prev2, prev2, prev2, prev2 };
    const V8 b = __builtin_shufflevector (p1, c, 0, 8, 9, 10, 11, 12, 13, 14);
    const V8 a = __builtin_shufflevector (p2, b, 0, 8, 9, 10, 11, 12, 13, 14);
    const V8 m8 = vertexPeak<true, Wide> (a, b, c);
    const V4 lo = lowHalf (m8);
    const V4 hi = highHalf (m8);
    const V4 m4 = lo < hi ? hi : lo;
    const float m01 = m4[0] < m4[1] ? m4[1] : m4[0];
    const float m23 = m4[2] < m4[3] ? m4[3] : m4[2];
    prev2 = c[6];
    prev1 = c[7];
    return m01 < m23 ? m23 : m01;
}

// The peak check of a chunk's m samples, eight per vector (see steps()): points[q * stride]
// holds the chunk's point q + 1 of window 0 (q < 3) or of window 1 (q >= 3), each row after
// the point of the sample before.
template <bool Checked, bool Wide>
DN_VECTOR_HELPER void peakRun (const float* centres, const float* mids, const float* points, int stride, float* out, int m, int groups)
{
    for (int t = 0; t < groups; t += 8)
    {
        V8 x[8];
        x[0] = load8 (centres + 4 + t);
        x[4] = load8 (mids + 4 + t);
#pragma GCC unroll 3
        for (int q = 0; q < 3; ++q)
        {
            x[1 + q] = load8 (points + q * stride + 1 + t);
            x[5 + q] = load8 (points + (3 + q) * stride + 1 + t);
        }
        const V8 last6 = load8 (points + 4 * stride + t); // the sample before's points 6 and 7
        const V8 last7 = load8 (points + 5 * stride + t);
        V8 r[8];
        r[0] = vertexPeak<Checked, Wide> (last6, last7, x[0]);
        r[1] = vertexPeak<Checked, Wide> (last7, x[0], x[1]);
#pragma GCC unroll 6
        for (int q = 2; q < 8; ++q)
            r[q] = vertexPeak<Checked, Wide> (x[q - 2], x[q - 1], x[q]);
        const V8 m01 = larger<Wide> (larger<Wide> (r[0], r[4]), larger<Wide> (r[1], r[5]));
        const V8 m23 = larger<Wide> (larger<Wide> (r[2], r[6]), larger<Wide> (r[3], r[7]));
        const V8 peak = larger<Wide> (m01, m23);
        if (t + 8 <= m)
            std::memcpy (out + t, &peak, sizeof peak);
        else
            for (int i = t; i < m; ++i)
                out[i] = peak[i - t];
    }
}

// A sample so far inside the float range that no sum of the detector can overflow:
// with only such samples in its memory, no point it computes is NaN.
constexpr float kTameLimit = 1.0e30f;
DN_VECTOR_HELPER bool isTame (float x) { return std::fabs (x) <= kTameLimit; }

DN_VECTOR_HELPER bool allTame (const float* in, int count)
{
    const V8 limit = V8 {} + kTameLimit;
    I8 wild = {};
    int i = 0;
    for (; i + 8 <= count; i += 8)
        wild |= ! (absOf (load8 (in + i)) <= limit);
    bool tame = true;
    for (int k = 0; k < 8; ++k)
        tame = tame && wild[k] == 0;
    for (; i < count; ++i)
        tame = tame && isTame (in[i]);
    return tame;
}

// Hann-windowed sinc at distance z, window half-width halfWidth.
double windowedSinc (double z, double halfWidth)
{
    const double window = 0.5 + 0.5 * std::cos (kPi * z / halfWidth);
    return window * std::sin (kPi * z) / (kPi * z);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define DN_HAS_V3_COPY 1
#define DN_TARGET_V3 __attribute__ ((target ("arch=x86-64-v3")))
#else
#define DN_HAS_V3_COPY 0
#endif

const bool kCpuHasV3 = cpu::hasX86_64V3();
} // namespace

void TruePeakDetector::prepare (double sampleRate)
{
    assert (sampleRate > 0);
    useHalfStage = sampleRate <= 100000;
    factor = useHalfStage ? 4 : 2;
    halfLength = sampleRate <= 50000 ? 256 : 64;

    // Half-sample interpolator, unit gain at DC.
    {
        const int n = halfLength;
        double taps[kMaxHalfLength];
        double sum = 0;
        for (int k = 0; k < n; ++k)
        {
            const double z = (k - n / 2) + 0.5;
            taps[k] = windowedSinc (z, n / 2);
            sum += taps[k];
        }
        for (int k = 0; k < kMaxHalfLength; ++k)
            halfTaps[k] = k < n ? static_cast<float> (taps[k] / sum) : 0.0f;
        for (int k = 0; k < kMaxHalfLength / 2; ++k)
            std::fill (std::begin (halfTapVectors[k]), std::end (halfTapVectors[k]), halfTaps[k]);
    }

    // One 16-tap row per intermediate phase j / factor; k = 0 is the oldest value.
    for (int j = 1; j < kMaxFactor; ++j)
    {
        double taps[kPolyLength] = {};
        double sum = 0;
        if (j < factor)
        {
            const double h = static_cast<double> (j) / factor;
            for (int k = 0; k < kPolyLength; ++k)
            {
                const double z = h - (k - 7);
                taps[k] = windowedSinc (z, 9);
                sum += taps[k];
            }
        }
        for (int k = 0; k < kPolyLength; ++k)
            polyTaps[j - 1][k] = j < factor ? static_cast<float> (taps[k] / sum) : 0.0f;
    }
    for (int k = 0; k < kPolyLength; ++k)
    {
        for (int j = 0; j < kMaxFactor; ++j)
        {
            const float weight = j == 0 ? (k == 7 ? 1.0f : 0.0f) : polyTaps[j - 1][k];
            pairColumns[k][2 * j] = weight;
            pairColumns[k][2 * j + 1] = weight;
        }
        for (int j = 1; j < kMaxFactor; ++j)
            std::fill (std::begin (phaseWeights[j - 1][k]), std::end (phaseWeights[j - 1][k]), polyTaps[j - 1][k]);
    }

    setReadingBound();
    reset();
}

// Each point is a weighted sum of input samples through both stages: the worst absolute
// sum of those weights over the phases, and over the two windows (whose value 7 is an input
// sample in one and a mid in the other), bounds every point by the input's largest magnitude.
void TruePeakDetector::setReadingBound()
{
    double worst = 1;
    if (useHalfStage)
    {
        const int n = halfLength;
        // Weights by input sample, from kMaxHalfLength before the window's first value.
        constexpr int kSpan = 2 * kMaxHalfLength + 2 * kPolyLength;
        for (int parity = 0; parity < 2; ++parity)
            for (int j = 0; j < factor; ++j)
            {
                double weights[kSpan] = {};
                for (int k = 0; k < kPolyLength; ++k)
                {
                    const double w = j == 0 ? (k == 7 ? 1.0 : 0.0) : static_cast<double> (polyTaps[j - 1][k]);
                    // The phase stage's stream alternates input samples (even) and the mids after them (odd).
                    const int position = k + parity;
                    const int sample = kMaxHalfLength + position / 2;
                    if (position % 2 == 0)
                        weights[sample] += w;
                    else
                        for (int t = 0; t < n; ++t) // the mid between sample and sample + 1
                            weights[sample + 1 - n / 2 + t] += w * static_cast<double> (halfTaps[t]);
                }
                double sum = 0;
                for (const double w : weights)
                    sum += std::abs (w);
                worst = std::max (worst, sum);
            }
    }
    else
    {
        double sum = 0;
        for (const float w : polyTaps[0])
            sum += std::abs (static_cast<double> (w));
        worst = std::max (worst, sum);
    }
    // A vertex rises at most a quarter above its middle point (|a|, |c| <= |b|); the float
    // sums round within far less than the margin.
    bound = 1.25 * worst * (1 + 1e-3);
}

void TruePeakDetector::reset()
{
    std::fill (std::begin (halfHistory), std::end (halfHistory), 0.0f);
    std::fill (std::begin (reverseHistory), std::end (reverseHistory), 0.0f);
    std::fill (std::begin (polyHistory), std::end (polyHistory), 0.0f);
    halfIndex = 0;
    reverseIndex = 0;
    polyIndex = 0;
    prev1 = 0;
    prev2 = 0;
    tameFor = kTameForever;
    tailPending = false;
}

bool TruePeakDetector::hasV3() { return kCpuHasV3; }

float TruePeakDetector::process (float x) { return kCpuHasV3 ? processV3 (x) : processGeneric (x); }

void TruePeakDetector::process (const float* in, float* out, int count)
{
    if (kCpuHasV3)
        processV3 (in, out, count);
    else
        processGeneric (in, out, count);
}

// The samples only go into the half stage's rings (with the half stage; without it, a run
// gains nothing from skipping). What the phase stage and the peak check keep depends on the
// last 8 samples alone (their centres and mids, and the last sample's second window, which
// spans those 8 samples' values alone), and the rings hold them: that is worked out when the
// next reading is asked for (catchUp()), once however many runs were absorbed meanwhile.
void TruePeakDetector::absorb (const float* in, int count)
{
    if (! useHalfStage)
    {
        float scratch[kRun];
        for (int at = 0; at < count; at += kRun)
            process (in + at, scratch, std::min (kRun, count - at));
        return;
    }
    for (int at = 0; at < count; at += kRun)
        storeRun (in + at, std::min (kRun, count - at));
    tailPending = tailPending || count > 0;
}

// The same body compiled twice: for the x86-64 baseline (SSE2) and for x86-64-v3
// (AVX2, FMA). The v3 copy contracts the products and sums into fused
// multiply-adds, which round once instead of twice, so its readings differ from
// the generic copy's in the last bits (a few parts in a million). Without the
// contraction the 256-tap stage is about a fifth slower.
//
// Without the half stage a run gains nothing from the block form, and a run shorter
// than one vector of the block form costs more in it than sample by sample; such runs
// go through the single-sample entry, kept out of line: inlined into a loop, its scalar
// parabola check could be contracted differently and read other last bits.
DN_NOINLINE float TruePeakDetector::processGeneric (float x)
{
    catchUp<false>();
    return step<false> (x);
}

void TruePeakDetector::processGeneric (const float* in, float* out, int count)
{
    catchUp<false>();
    if (! useHalfStage || count < 8)
        for (int i = 0; i < count; ++i)
            out[i] = processGeneric (in[i]);
    else
        steps<false> (in, out, count);
}

#if DN_HAS_V3_COPY
DN_NOINLINE DN_TARGET_V3 float TruePeakDetector::processV3 (float x)
{
    catchUp<true>();
    return step<true> (x);
}

DN_TARGET_V3 void TruePeakDetector::processV3 (const float* in, float* out, int count)
{
    catchUp<true>();
    if (! useHalfStage || count < 8)
        for (int i = 0; i < count; ++i)
            out[i] = processV3 (in[i]);
    else
        steps<true> (in, out, count);
}
#else
float TruePeakDetector::processV3 (float x) { return processGeneric (x); }
void TruePeakDetector::processV3 (const float* in, float* out, int count) { processGeneric (in, out, count); }
#endif

// Stores x in both half-stage rings; returns the window ending at x, oldest first.
DN_VECTOR_HELPER const float* TruePeakDetector::storeHalf (float x)
{
    const int n = halfLength;
    const int length = ringLength();
    halfHistory[halfIndex] = x;
    halfHistory[halfIndex + length] = x;
    tameFor = isTame (x) ? std::min (tameFor + 1, kTameForever) : 0;
    halfIndex = halfIndex + 1 == length ? 0 : halfIndex + 1;
    reverseIndex = reverseIndex == 0 ? n - 1 : reverseIndex - 1;
    reverseHistory[reverseIndex] = x;
    reverseHistory[reverseIndex + n] = x;
    return halfHistory + halfIndex + length - n;
}

// The phase stage and the peak of one input sample, from the half stage's centre and mid.
template <bool Wide>
DN_VECTOR_HELPER float TruePeakDetector::phaseStep (float centre, float mid)
{
    // centre and mid join the phase history after their points are taken from it.
    const V8 points = phaseStage8 (polyHistory + polyIndex + 1, centre, mid, pairColumns);
    storePoly (centre, mid);
    return peakOf8<Wide> (points, prev2, prev1);
}

DN_VECTOR_HELPER void TruePeakDetector::storePoly (float centre, float mid)
{
    // With the half stage the ring always takes pairs, so p is even and p + 1 is no wrap.
    const int p = polyIndex;
    polyHistory[p] = centre;
    polyHistory[p + kPolyLength] = centre;
    polyHistory[p + 1] = mid;
    polyHistory[p + 1 + kPolyLength] = mid;
    polyIndex = (p + 2) & (kPolyLength - 1);
}

// A run of samples, up to kChunk at a time: the half stage, the phase stage and the
// peak check each across time (16 or 32 samples per pass in the half stage, eight per
// vector after it). Every reading adds the same products in the same order as step()
// does for that sample, to the bit. The rings are written once, at the end of the run.
template <bool Wide>
DN_VECTOR_HELPER void TruePeakDetector::steps (const float* in, float* out, int count)
{
    constexpr int kChunk = kRun;
    const int n = halfLength;
    // The phase stage's value stream split into its two kinds, each after its 8 values
    // before the chunk: a window position is then one contiguous vector of eight samples' values.
    alignas (32) float mids[8 + kChunk];
    // points[3 w + j - 1][1 + t]: phase j (1..3) of window w of sample t; phase 0 is the
    // window's value 7 itself, read from the streams. points[4][0] and points[5][0] are
    // the last two points before the chunk.
    alignas (32) float points[6][1 + kChunk];

    const float* before = polyHistory + polyIndex; // the 16 values before the run, oldest first
    for (int q = 0; q < 8; ++q)
        mids[q] = before[2 * q + 1];
    while (count > 0)
    {
        const int m = count < kChunk ? count : kChunk;
        const int groups = (m + 7) & ~7;
        // The n - 1 samples before the chunk, oldest first, then the chunk. The lanes past
        // its end read older values from the ring and are thrown away: every lane of every
        // stage below depends on its own sample's values alone.
        const float* lin = storeRun (in, m);
        if (n == kMaxHalfLength)
            halfStageRun<kMaxHalfLength, Wide> (lin, halfTaps, halfTapVectors, mids + 8, groups);
        else
            halfStageRun<64, Wide> (lin, halfTaps, halfTapVectors, mids + 8, groups);
        // Each sample's centre is the input sample n / 2 back; the 8 before the chunk lie before it.
        const float* centres = lin + n - 1 - n / 2 - 8;

        // Value k of window w is stream position s = k + w, counted from 15 values before this
        // sample's centre: each position and each weight is loaded once for both windows
        // of all three phases.
        for (int t = 0; t < groups; t += 8)
        {
            phasePass (centres + 8 + t, mids + 8 + t, phaseWeights, &points[0][1 + t], kChunk + 1);
        }

        // The peak check across time, reduced over each sample's eight points as peakOf8 does.
        // While the input the chunk's readings depend on is tame, no point is NaN.
        points[4][0] = prev2;
        points[5][0] = prev1;
        if (tameFor >= memory() + m)
            peakRun<false, Wide> (centres, mids, &points[0][0], kChunk + 1, out, m, groups);
        else
            peakRun<true, Wide> (centres, mids, &points[0][0], kChunk + 1, out, m, groups);
        prev2 = points[4][m];
        prev1 = points[5][m];

        // The newest values become the history of the next chunk.
        std::memmove (mids, mids + m, sizeof (float) * 8);
        in += m;
        out += m;
        count -= m;
        if (count <= 0)
            storePolyRun (centres + m, mids);
    }
}

// After absorbed runs: the phase stage's state and the last two points as steps() would
// leave them had it read the newest 8 samples, which the rings hold with the half stage's
// window before them. The points before those samples' come from stale values, as they
// would in steps() after absorbed samples: only readings that are thrown away use them.
template <bool Wide>
DN_VECTOR_HELPER void TruePeakDetector::catchUp()
{
    if (! tailPending)
        return;
    tailPending = false;
    constexpr int kTail = 8;
    const int n = halfLength;
    alignas (32) float mids[2 * kTail];
    alignas (32) float points[6][1 + kTail];
    const float* before = polyHistory + polyIndex;
    for (int q = 0; q < kTail; ++q)
        mids[q] = before[2 * q + 1];
    const float* lin = halfHistory + halfIndex + ringLength() - (n - 1 + kTail);
    if (n == kMaxHalfLength)
        halfStageRun<kMaxHalfLength, Wide> (lin, halfTaps, halfTapVectors, mids + kTail, kTail);
    else
        halfStageRun<64, Wide> (lin, halfTaps, halfTapVectors, mids + kTail, kTail);
    const float* centres = lin + n - 1 - n / 2 - kTail;
    phasePass (centres + kTail, mids + kTail, phaseWeights, &points[0][1], 1 + kTail);
    prev2 = points[4][kTail];
    prev1 = points[5][kTail];
    storePolyRun (centres + kTail, mids + kTail);
}

// Stores a run of input samples in both half-stage rings, as single steps would;
// returns the run with the n - 1 samples before it, oldest first.
DN_VECTOR_HELPER const float* TruePeakDetector::storeRun (const float* in, int count)
{
    const int n = halfLength;
    const int length = ringLength();
    const int first = std::min (count, length - halfIndex);
    for (float* copy : { halfHistory + halfIndex, halfHistory + halfIndex + length })
        std::memcpy (copy, in, sizeof (float) * static_cast<size_t> (first));
    for (float* copy : { halfHistory, halfHistory + length })
        std::memcpy (copy, in + first, sizeof (float) * static_cast<size_t> (count - first));
    halfIndex = halfIndex + count >= length ? halfIndex + count - length : halfIndex + count;
    tameFor = std::min (tameFor + count, kTameForever);
    if (! allTame (in, count))
        for (int i = 0; i < count; ++i)
            if (! isTame (in[i]))
                tameFor = count - 1 - i;

    // Newest first: sample i goes count - 1 - i places after the new start.
    const int start = reverseIndex >= count ? reverseIndex - count : reverseIndex - count + n;
    const int upper = std::min (count, n - start); // the places below n, before the wrap
    for (int k = 0; k < upper; ++k)
        reverseHistory[start + k] = reverseHistory[start + k + n] = in[count - 1 - k];
    for (int k = upper; k < count; ++k)
        reverseHistory[start + k] = reverseHistory[start + k - n] = in[count - 1 - k];
    reverseIndex = start;
    return halfHistory + halfIndex + length - (n - 1 + count);
}

// Leaves the phase stage's ring as single steps would (at another place in it, which no
// reading depends on): centres and mids hold the newest eight values of each kind.
DN_VECTOR_HELPER void TruePeakDetector::storePolyRun (const float* centres, const float* mids)
{
    polyIndex = 0;
    for (int q = 0; q < 8; ++q)
    {
        polyHistory[2 * q] = polyHistory[2 * q + kPolyLength] = centres[q];
        polyHistory[2 * q + 1] = polyHistory[2 * q + 1 + kPolyLength] = mids[q];
    }
}

// Legend:
//   halfHistory / halfIndex  last ringLength() input samples, stored twice; the next goes to halfIndex
//   reverseHistory / reverseIndex  the same samples newest first, for the folded dot product
//   polyHistory / polyIndex  last 16 values fed to the phase stage (2x rate with the half stage)
//   prev2, prev1             the two points before this sample's, for the parabolic vertex check
// Per input sample the half stage yields the sample halfLength/2 back (centre) and the value
// half a sample later (mid); the phase stage turns each value into `factor` points, 8 steps back.
template <bool Wide>
DN_VECTOR_HELPER float TruePeakDetector::step (float x)
{
    if (useHalfStage)
    {
        const int n = halfLength;
        const float* w = storeHalf (x); // oldest first
        const float* r = reverseHistory + reverseIndex; // newest first
        const float mid = n == kMaxHalfLength ? foldedDot<kMaxHalfLength> (w, r, halfTaps, x)
                                              : foldedDot<64> (w, r, halfTaps, x);
        return phaseStep<Wide> (w[n - 1 - n / 2], mid);
    }

    polyHistory[polyIndex] = x;
    polyHistory[polyIndex + kPolyLength] = x;
    polyIndex = (polyIndex + 1) & (kPolyLength - 1);
    const float* w = polyHistory + polyIndex;
    const float points[2] = { w[7], dot16Newest (w, polyTaps[0], x) };

    // Two points: the same parabola check, in scalar code.
    float a = prev2, b = prev1, result = 0;
    for (float c : points)
    {
        const float absB = std::fabs (b);
        const float d = a - 2.0f * b + c;
        const bool vertex = (std::fabs (a) <= absB) & (std::fabs (c) <= absB) & (d != 0.0f);
        const float top = std::fabs (b - (c - a) * (c - a) / (8.0f * (vertex ? d : 1.0f)));
        result = std::max (result, std::fabs (c));
        result = std::max (result, vertex ? top : 0.0f);
        a = b;
        b = c;
    }
    prev2 = a;
    prev1 = b;
    return result;
}

} // namespace dn
