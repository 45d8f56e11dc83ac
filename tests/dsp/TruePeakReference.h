// Reference true-peak meter for tests: 32x oversampling by a long
// Kaiser-windowed sinc in double precision. Deliberately unrelated to the
// engine's detector (different window, length, structure and precision), so
// the two can be checked against each other.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace dntest
{

namespace detail
{
constexpr int kRefPhases = 32;
constexpr int kRefHalfTaps = 64; // taps each side: flat to well past 0.47 fs
constexpr int kRefTaps = 2 * kRefHalfTaps;

inline double besselI0 (double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 60; ++k)
    {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// table[j][p]: weight of input tap j (s - 63 + j) for the point s + p / 32.
struct RefTable
{
    std::vector<std::array<double, kRefPhases>> taps;

    RefTable() : taps (kRefTaps)
    {
        const double pi = 3.14159265358979323846;
        const double beta = 9.0;
        const double norm = besselI0 (beta);
        for (int p = 0; p < kRefPhases; ++p)
        {
            double sum = 0;
            for (int j = 0; j < kRefTaps; ++j)
            {
                const double z = static_cast<double> (p) / kRefPhases + (kRefHalfTaps - 1) - j;
                const double r = z / kRefHalfTaps;
                const double window = std::fabs (r) < 1 ? besselI0 (beta * std::sqrt (1 - r * r)) / norm : 0.0;
                const double sinc = z == 0 ? 1.0 : std::sin (pi * z) / (pi * z);
                taps[static_cast<size_t> (j)][static_cast<size_t> (p)] = window * sinc;
                sum += window * sinc;
            }
            for (int j = 0; j < kRefTaps; ++j)
                taps[static_cast<size_t> (j)][static_cast<size_t> (p)] /= sum;
        }
    }
};

inline const RefTable& refTable()
{
    static const RefTable table;
    return table;
}
} // namespace detail

// Largest |value| of the band-limited signal through x[0..n) (zero outside),
// evaluated at 32 points per sample interval from `first` up to interval `last`
// (exclusive; the interval s covers s .. s + 31/32).
template <typename T>
double referenceTruePeak (const T* x, std::size_t n, std::size_t first, std::size_t last)
{
    using namespace detail;
    const auto& table = refTable().taps;
    last = std::min (last, n);
    double peak = 0;
    for (std::size_t s = first; s < last; ++s)
    {
        std::array<double, kRefPhases> acc {};
        for (int j = 0; j < kRefTaps; ++j)
        {
            const long k = static_cast<long> (s) - (kRefHalfTaps - 1) + j;
            if (k < 0 || k >= static_cast<long> (n))
                continue;
            const double v = static_cast<double> (x[k]);
            const auto& row = table[static_cast<size_t> (j)];
            for (int p = 0; p < kRefPhases; ++p)
                acc[static_cast<size_t> (p)] += v * row[static_cast<size_t> (p)];
        }
        for (double a : acc)
            peak = std::max (peak, std::fabs (a));
    }
    return peak;
}

// True peak of the whole stream x[0..n).
template <typename T>
double referenceTruePeak (const T* x, std::size_t n)
{
    return referenceTruePeak (x, n, 0, n);
}

template <typename T>
double referenceTruePeak (const std::vector<T>& x)
{
    return referenceTruePeak (x.data(), x.size());
}

} // namespace dntest
