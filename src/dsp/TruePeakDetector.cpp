#include "TruePeakDetector.h"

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

// The helpers pass 32-byte vectors, which the default and the x86-64-v3 clone of
// process() pass in different ways (memory or ymm registers). Called rather than
// inlined, as at -O0 or under sanitizers, a clone reads garbage, so they are always
// inlined into each clone and compiled for its target.
#define DN_VECTOR_HELPER inline __attribute__ ((always_inline))

namespace dn
{

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Fixed-width vectors (GCC/Clang extension): the generic clone lowers them to
// SSE pairs, the x86-64-v3 clone to AVX2/FMA. Sums run in several independent
// lanes and are reduced in a fixed order, so no -ffast-math is needed and the
// result does not depend on the vector width.
typedef float V8 __attribute__ ((vector_size (32)));
typedef float V4 __attribute__ ((vector_size (16)));
typedef int I8 __attribute__ ((vector_size (32)));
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

DN_VECTOR_HELPER V8 abs8 (V8 v)
{
    const V8 zero = {};
    return v < zero ? -v : v;
}

// Dot product of the N newest history values (N a multiple of 32) with the taps.
// The newest value x has just been stored at a[N - 1]; a vector load spanning that
// store would stall until it retires, so the last vector is built from the older
// values and x in registers instead. The sum is the same either way. N is a
// template argument so both lengths unroll completely.
template <int N>
DN_VECTOR_HELPER float dotNewest (const float* a, const float* b, float x)
{
    static_assert (N % 32 == 0 && N >= 32, "whole blocks of 32 taps");
    V8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    constexpr int k = N - 32;
    for (int i = 0; i < k; i += 32)
    {
        s0 += load8 (a + i) * load8 (b + i);
        s1 += load8 (a + i + 8) * load8 (b + i + 8);
        s2 += load8 (a + i + 16) * load8 (b + i + 16);
        s3 += load8 (a + i + 24) * load8 (b + i + 24);
    }
    const V8 xs = { x, x, x, x, x, x, x, x };
    const V8 last = __builtin_shufflevector (load8 (a + k + 23), xs, 1, 2, 3, 4, 5, 6, 7, 8);
    s0 += load8 (a + k) * load8 (b + k);
    s1 += load8 (a + k + 8) * load8 (b + k + 8);
    s2 += load8 (a + k + 16) * load8 (b + k + 16);
    s3 += last * load8 (b + k + 24);
    return sum8 ((s0 + s1) + (s2 + s3));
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
    V8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int k = 0; k < 12; k += 4)
    {
        s0 += pairOf (u + k) * load8 (columns[k]);
        s1 += pairOf (u + k + 1) * load8 (columns[k + 1]);
        s2 += pairOf (u + k + 2) * load8 (columns[k + 2]);
        s3 += pairOf (u + k + 3) * load8 (columns[k + 3]);
    }
    const float u14 = u[14];
    const V8 p14 = { u14, centre, u14, centre, u14, centre, u14, centre };
    const V8 p15 = { centre, mid, centre, mid, centre, mid, centre, mid };
    s0 += pairOf (u + 12) * load8 (columns[12]);
    s1 += pairOf (u + 13) * load8 (columns[13]);
    s2 += p14 * load8 (columns[14]);
    s3 += p15 * load8 (columns[15]);
    const V8 interleaved = (s0 + s1) + (s2 + s3);
    return __builtin_shufflevector (interleaved, interleaved, 0, 2, 4, 6, 1, 3, 5, 7);
}

// Largest |point| of the eight, and the vertex of the parabola through every local
// maximum of |point| (a = the point two before, b = the one before, c = the point).
DN_VECTOR_HELPER float peakOf8 (V8 c, float& prev2, float& prev1)
{
    const V8 previous = { 0, 0, 0, 0, 0, 0, prev2, prev1 };
    const V8 b = __builtin_shufflevector (previous, c, 7, 8, 9, 10, 11, 12, 13, 14);
    const V8 a = __builtin_shufflevector (previous, c, 6, 7, 8, 9, 10, 11, 12, 13);
    const V8 absB = abs8 (b);
    const V8 d = a - 2.0f * b + c;
    const I8 vertex = (abs8 (a) <= absB) & (abs8 (c) <= absB) & (d != 0.0f);
    const V8 one = { 1, 1, 1, 1, 1, 1, 1, 1 };
    const V8 zero = {};
    const V8 safeD = vertex ? d : one;
    const V8 top = abs8 (b - (c - a) * (c - a) / (8.0f * safeD));
    const V8 candidate = vertex ? top : zero;
    const V8 absC = abs8 (c);
    V8 m8 = candidate > absC ? candidate : absC;
    m8 = m8 == m8 ? m8 : zero; // a NaN point (only from non-finite input) reads as nothing
    const V4 lo = __builtin_shufflevector (m8, m8, 0, 1, 2, 3);
    const V4 hi = __builtin_shufflevector (m8, m8, 4, 5, 6, 7);
    const V4 m4 = lo < hi ? hi : lo;
    const float m01 = m4[0] < m4[1] ? m4[1] : m4[0];
    const float m23 = m4[2] < m4[3] ? m4[3] : m4[2];
    prev2 = c[6];
    prev1 = c[7];
    return m01 < m23 ? m23 : m01;
}

// Hann-windowed sinc at distance z, window half-width halfWidth.
double windowedSinc (double z, double halfWidth)
{
    const double window = 0.5 + 0.5 * std::cos (kPi * z / halfWidth);
    return window * std::sin (kPi * z) / (kPi * z);
}

// Not under ThreadSanitizer: it instruments the clones' resolver, which the loader runs
// before the sanitizer's runtime is up.
#if defined(__GNUC__) && defined(__x86_64__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
#define DN_TARGET_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define DN_TARGET_CLONES
#endif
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
    }

    reset();
}

void TruePeakDetector::reset()
{
    std::fill (std::begin (halfHistory), std::end (halfHistory), 0.0f);
    std::fill (std::begin (polyHistory), std::end (polyHistory), 0.0f);
    halfIndex = 0;
    polyIndex = 0;
    prev1 = 0;
    prev2 = 0;
}

// Legend:
//   halfHistory / halfIndex  last halfLength input samples, stored twice; window starts at halfIndex
//   polyHistory / polyIndex  last 16 values fed to the phase stage (2x rate with the half stage)
//   prev2, prev1             the two points before this sample's, for the parabolic vertex check
// Per input sample the half stage yields the sample halfLength/2 back (centre) and the value
// half a sample later (mid); the phase stage turns each value into `factor` points, 8 steps back.
DN_TARGET_CLONES
float TruePeakDetector::process (float x)
{
    if (useHalfStage)
    {
        const int n = halfLength;
        halfHistory[halfIndex] = x;
        halfHistory[halfIndex + n] = x;
        halfIndex = halfIndex + 1 == n ? 0 : halfIndex + 1;
        const float* w = halfHistory + halfIndex; // oldest first
        const float mid = n == kMaxHalfLength ? dotNewest<kMaxHalfLength> (w, halfTaps, x)
                                              : dotNewest<64> (w, halfTaps, x);
        const float centre = w[n - 1 - n / 2];

        // centre and mid join the phase history after their points are taken from it.
        const int p = polyIndex;
        const V8 points = phaseStage8 (polyHistory + p + 1, centre, mid, pairColumns);
        const int q = (p + 1) & (kPolyLength - 1);
        polyHistory[p] = centre;
        polyHistory[p + kPolyLength] = centre;
        polyHistory[q] = mid;
        polyHistory[q + kPolyLength] = mid;
        polyIndex = (q + 1) & (kPolyLength - 1);
        return peakOf8 (points, prev2, prev1);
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
