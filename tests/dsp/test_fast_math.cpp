// dn::fast against libm: every function over the whole double range it takes
// on its fast path, densely over the detectors' range (-180 .. +126 dB), at
// the split points of its argument reduction, and at the edge cases it hands
// to libm.
#include "FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Log-spaced points from lo to hi, plus each point's neighbours a few ulp away.
std::vector<double> logSweep (double lo, double hi, int n)
{
    std::vector<double> xs;
    for (int i = 0; i <= n; ++i)
    {
        const double x = std::exp (std::log (lo) + (std::log (hi) - std::log (lo)) * i / n);
        xs.push_back (x);
        xs.push_back (std::nextafter (x, 0.0));
        xs.push_back (std::nextafter (x, kInf));
    }
    return xs;
}

std::vector<double> linSweep (double lo, double hi, int n)
{
    std::vector<double> xs;
    for (int i = 0; i <= n; ++i)
        xs.push_back (lo + (hi - lo) * i / n);
    return xs;
}

struct Case
{
    std::string name;
    std::function<double (double)> fast, reference;
    std::vector<double> inputs;
    double absolute; // allowed |fast - reference| ...
    double relative; // ... plus this share of |reference|
};

// Adds the arguments right at the reductions' split points: the octave
// boundaries and the table switch near sqrt(2) for the logarithms, the
// rounding of 64 x or 64 x / ln 2 at half-integers for the exponentials.
std::vector<double> withSplitPoints (std::vector<double> xs, bool logArgument)
{
    for (int e = -60; e <= 60; ++e)
    {
        const std::vector<double> splits = logArgument ? std::vector<double> { std::ldexp (1.4140625, e), std::ldexp (1.0, e) }
                                                       : std::vector<double> { (e + 0.5) / 64, (e + 0.5) * 0.6931471805599453 / 64 };
        for (double x : splits)
            for (double y : { x, std::nextafter (x, -kInf), std::nextafter (x, kInf) })
                xs.push_back (y);
    }
    return xs;
}

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

class FastMathAccuracy : public ::testing::TestWithParam<Case>
{
};

TEST_P (FastMathAccuracy, WithinBoundOfLibm)
{
    const Case& c = GetParam();
    double worst = 0, worstAt = 0;
    for (double x : c.inputs)
    {
        const double want = c.reference (x);
        const double got = c.fast (x);
        const double excess = std::abs (got - want) - (c.absolute + c.relative * std::abs (want));
        if (! (excess <= 0) && (worst == 0 || excess > worst))
        {
            worst = std::isnan (excess) ? kInf : excess;
            worstAt = x;
        }
    }
    EXPECT_EQ (worst, 0) << c.name << " out of bound at x = " << worstAt << ": fast " << c.fast (worstAt)
                         << ", libm " << c.reference (worstAt);
}

std::vector<double> logInputs()
{
    auto xs = logSweep (2.3e-308, 1.7e308, 20000);
    const auto detector = logSweep (1e-9, 2e6, 200000); // -180 .. +126 dB
    xs.insert (xs.end(), detector.begin(), detector.end());
    const auto nearOne = linSweep (0.999, 1.001, 20001);
    xs.insert (xs.end(), nearOne.begin(), nearOne.end());
    return withSplitPoints (xs, true);
}

std::vector<double> expInputs (double range)
{
    auto xs = linSweep (-range, range, 400001);
    const auto small = linSweep (-1e-3, 1e-3, 20001);
    xs.insert (xs.end(), small.begin(), small.end());
    return withSplitPoints (xs, false);
}

// Bounds: a few units in the last place, or for the logarithms a few of 0.5
// (where the exponent and the mantissa's logarithm cancel). For gainToDb that
// is below 1e-13 dB over the detectors' range, far below anything audible.
INSTANTIATE_TEST_SUITE_P (
    Functions, FastMathAccuracy,
    ::testing::Values (
        Case { "ln", dn::fast::ln, [] (double x) { return std::log (x); }, logInputs(), 5e-16, 4e-16 },
        Case { "log2", dn::fast::log2, [] (double x) { return std::log2 (x); }, logInputs(), 5e-16, 4e-16 },
        Case { "gainToDb", dn::fast::gainToDb, [] (double x) { return 20 * std::log10 (x); }, logInputs(), 4e-15, 4e-16 },
        Case { "exp", dn::fast::exp, [] (double x) { return std::exp (x); }, expInputs (699), 0, 6e-16 },
        Case { "exp2", dn::fast::exp2, [] (double x) { return std::exp2 (x); }, expInputs (1019), 0, 6e-16 },
        Case { "dbToGain", dn::fast::dbToGain, [] (double x) { return std::exp (x * 0.11512925464970228420); },
               expInputs (6000), 0, 6e-16 }),
    [] (const auto& info) { return info.param.name; });

TEST (FastMath, ExactWhereLibmIsExact)
{
    for (int e = -1000; e <= 1000; ++e)
    {
        ASSERT_EQ (dn::fast::log2 (std::ldexp (1.0, e)), e);
        ASSERT_EQ (dn::fast::exp2 (e), std::ldexp (1.0, e));
    }
    EXPECT_EQ (dn::fast::ln (1.0), 0.0);
    EXPECT_EQ (dn::fast::gainToDb (1.0), 0.0);
    EXPECT_EQ (dn::fast::exp (0.0), 1.0);
    EXPECT_EQ (dn::fast::dbToGain (0.0), 1.0);
    EXPECT_EQ (dn::fast::dbToGain (-0.0), 1.0);
}

// Outside the fast range libm answers, so zero, negatives, subnormals,
// infinities and NaN behave exactly as before.
TEST (FastMath, EdgeCasesAsLibm)
{
    const double subnormal = std::numeric_limits<double>::denorm_min() * 12345;
    for (double x : { 0.0, -0.0, -1.0, subnormal, kInf, -kInf, kNaN, std::numeric_limits<double>::max() })
    {
        SCOPED_TRACE (x);
        const auto same = [] (double a, double b) { return (std::isnan (a) && std::isnan (b)) || a == b; };
        EXPECT_TRUE (same (dn::fast::ln (x), std::log (x)));
        EXPECT_TRUE (same (dn::fast::log2 (x), std::log2 (x)));
        EXPECT_TRUE (same (dn::fast::gainToDb (x), 20 * std::log10 (x)));
    }
    for (double x : { -1e4, -1100.0, -745.0, 710.0, 1100.0, kInf, -kInf, kNaN })
    {
        SCOPED_TRACE (x);
        const auto same = [] (double a, double b) { return (std::isnan (a) && std::isnan (b)) || a == b; };
        EXPECT_TRUE (same (dn::fast::exp (x), std::exp (x)));
        EXPECT_TRUE (same (dn::fast::exp2 (x), std::exp2 (x)));
    }
    EXPECT_EQ (dn::fast::dbToGain (-kInf), 0.0);
    EXPECT_EQ (dn::fast::dbToGain (kInf), kInf);
    EXPECT_TRUE (std::isnan (dn::fast::dbToGain (kNaN)));
}
// The two-lane forms give the one-lane bits in each lane, over the one-lane
// fast path's whole range, with the lanes' arguments far apart so that every
// lane takes its own table entries and octave.
TEST (FastMath, PairsGiveTheOneLaneBits)
{
    const auto check = [] (const std::vector<double>& xs, __m128d (*pair) (__m128d), double (*single) (double), const char* name)
    {
        for (size_t i = 0; i < xs.size(); ++i)
        {
            const double a = xs[i], b = xs[xs.size() - 1 - i];
            double got[2];
            _mm_storeu_pd (got, pair (_mm_set_pd (b, a)));
            ASSERT_EQ (got[0], single (a)) << name << " (" << a << ")";
            ASSERT_EQ (got[1], single (b)) << name << " (" << b << ")";
        }
    };
    check (expInputs (699), dn::fast::expPair, dn::fast::exp, "exp");
    check (logInputs(), dn::fast::lnPair, dn::fast::ln, "ln");
}
} // namespace
