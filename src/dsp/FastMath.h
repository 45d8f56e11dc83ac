// Logarithms and exponentials for the per-sample dB work, cheaper than libm's
// but within a few units in the last place of it: the detectors turn every
// sample into dB and back, and libm's general-purpose log10/exp were a good
// part of a compressor's cost.
//
// log: x = 2^e * m with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh(t) with
//      t = (m - 1) / (m + 1), |t| <= 0.1716, as its odd series up to t^21
//      (truncation below 1e-18).
// exp: e^x = 2^n * e^r, n = round(x / ln 2), |r| <= ln(2) / 2, e^r as its
//      Taylor series up to r^12 (truncation below 2e-16 relative).
// Arguments outside the fast path's range (zero, negative, subnormal, huge,
// infinite, NaN) go to libm, so the edge cases behave exactly as there.
//
// Plain inline code: no tables, no state, safe on the audio thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace dn::fast
{

namespace detail
{
constexpr double kLn2 = 0.693147180559945309417232121458176568;
constexpr double kLog2e = 1.44269504088896340735992468100189214;
constexpr double kSqrt2 = 1.41421356237309504880168872420969808;
// 1.5 * 2^52: adding and subtracting it rounds a double of magnitude below
// 2^51 to the nearest integer in the default rounding mode.
constexpr double kRoundMagic = 6755399441055744.0;

inline std::uint64_t bits (double x)
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline double fromBits (std::uint64_t b)
{
    double x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// Splits a positive normal finite x into e and ln m, x = 2^e * m.
inline void lnParts (double x, double& e, double& lnM)
{
    const std::uint64_t b = bits (x);
    int exponent = static_cast<int> ((b >> 52) & 0x7ff) - 1023;
    double m = fromBits ((b & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m > kSqrt2)
    {
        m *= 0.5;
        ++exponent;
    }
    const double t = (m - 1) / (m + 1);
    const double t2 = t * t;
    const double p = 1.0 / 3 + t2 * (1.0 / 5 + t2 * (1.0 / 7 + t2 * (1.0 / 9 + t2 * (1.0 / 11 + t2 * (1.0 / 13 + t2 * (1.0 / 15
                   + t2 * (1.0 / 17 + t2 * (1.0 / 19 + t2 * (1.0 / 21)))))))));
    e = exponent;
    lnM = 2 * t + 2 * t * t2 * p;
}

inline bool logFastPath (double x)
{
    return x >= 2.2250738585072014e-308 && x <= 1.7976931348623157e308;
}

// 2^n * e^r for an integral n with |n| <= 1020 and |r| <= ln(2) / 2.
inline double scaledExp (double n, double r)
{
    const double p = 1 + r * (1 + r * (1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720 + r * (1.0 / 5040
                   + r * (1.0 / 40320 + r * (1.0 / 362880 + r * (1.0 / 3628800 + r * (1.0 / 39916800 + r * (1.0 / 479001600))))))))))));
    const auto scale = static_cast<std::uint64_t> (static_cast<std::int64_t> (n) + 1023) << 52;
    return p * fromBits (scale);
}

inline double roundToInteger (double x)
{
    return (x + kRoundMagic) - kRoundMagic;
}

// e^x for |x| < 700: ln 2 in two parts keeps x - n ln 2 exact to the last bits.
inline double expCore (double x)
{
    constexpr double kLn2High = 0.693147180369123816490;  // 33 significant bits: n * kLn2High is exact
    constexpr double kLn2Low = 1.90821492927058770002e-10; // ln 2 - kLn2High
    const double n = roundToInteger (x * kLog2e);
    const double r = (x - n * kLn2High) - n * kLn2Low;
    return scaledExp (n, r);
}
} // namespace detail

// Natural logarithm.
inline double ln (double x)
{
    if (! detail::logFastPath (x))
        return std::log (x);
    double e, lnM;
    detail::lnParts (x, e, lnM);
    return e * detail::kLn2 + lnM;
}

// Base-2 logarithm.
inline double log2 (double x)
{
    if (! detail::logFastPath (x))
        return std::log2 (x);
    double e, lnM;
    detail::lnParts (x, e, lnM);
    return e + lnM * detail::kLog2e;
}

// 20 log10(gain): a linear gain or level in dB.
inline double gainToDb (double gain)
{
    constexpr double kDbPerOctave = 6.02059991327962390427477789448986; // 20 log10(2)
    constexpr double kDbPerNeper = 8.68588963806503655302257837833211;  // 20 / ln(10)
    if (! detail::logFastPath (gain))
        return 20 * std::log10 (gain);
    double e, lnM;
    detail::lnParts (gain, e, lnM);
    return e * kDbPerOctave + lnM * kDbPerNeper;
}

// 2^x.
inline double exp2 (double x)
{
    if (! (std::abs (x) < 1020))
        return std::exp2 (x);
    const double n = detail::roundToInteger (x);
    return detail::scaledExp (n, (x - n) * detail::kLn2);
}

// e^x.
inline double exp (double x)
{
    if (! (std::abs (x) < 700))
        return std::exp (x);
    return detail::expCore (x);
}

// 10^(dB / 20): a level in dB as a linear gain; 0 dB gives exactly 1.
inline double dbToGain (double db)
{
    return fast::exp (db * 0.11512925464970228420); // ln(10) / 20
}

} // namespace dn::fast
