// K-weighting: the filter as rendered, against the 48 kHz coefficients that
// ITU-R BS.1770 publishes, and its shape at other sample rates.
#include "KWeighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// ITU-R BS.1770-4, table 1 (stage 1) and table 2 (stage 2), fs = 48 kHz.
struct Coeffs { double b0, b1, b2, a1, a2; };
constexpr Coeffs kPublishedShelf { 1.53512485958697, -2.69169618940638, 1.19839281085285,
                                   -1.69065929318241, 0.73248077421585 };
constexpr Coeffs kPublishedHighPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

// Magnitude in dB of the published 48 kHz cascade at frequency f.
double publishedResponseDb (double f)
{
    const std::complex<double> z1 = std::polar (1.0, -2 * kPi * f / 48000.0);
    auto stage = [&] (const Coeffs& c) {
        return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
    };
    return 20 * std::log10 (std::abs (stage (kPublishedShelf) * stage (kPublishedHighPass)));
}

// Renders a sine through a freshly prepared filter and fits the settled output
// with a sine and a cosine (least squares), so the amplitude is exact even
// when the window holds no whole number of periods.
double renderedGainDb (double f, double fs)
{
    dn::KWeighting k;
    k.prepare (fs);
    const int settle = static_cast<int> (0.5 * fs);
    const int window = static_cast<int> (0.25 * fs);
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int n = 0; n < settle + window; ++n)
    {
        const double ph = 2 * kPi * f * n / fs;
        const double y = k.process (std::sin (ph));
        if (n < settle)
            continue;
        const double s = std::sin (ph), c = std::cos (ph);
        ss += s * s; cc += c * c; sc += s * c; ys += y * s; yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double as = (ys * cc - yc * sc) / det;
    const double ac = (yc * ss - ys * sc) / det;
    return 20 * std::log10 (std::hypot (as, ac));
}

const double kFrequencies[] = { 20, 38, 60, 100, 250, 500, 1000, 1681, 3000, 6000, 10000, 15000 };
} // namespace

TEST (KWeighting, CoefficientsAt48kMatchTheStandard)
{
    dn::KWeighting k;
    k.prepare (48000);
    const struct { const char* name; const dn::KWeighting::Biquad& got; Coeffs want; } stages[] = {
        { "shelf", k.shelf, kPublishedShelf },
        { "high-pass", k.highPass, kPublishedHighPass },
    };
    for (const auto& s : stages)
    {
        SCOPED_TRACE (s.name);
        EXPECT_NEAR (s.got.b0, s.want.b0, 1e-4);
        EXPECT_NEAR (s.got.b1, s.want.b1, 1e-4);
        EXPECT_NEAR (s.got.b2, s.want.b2, 1e-4);
        EXPECT_NEAR (s.got.a1, s.want.a1, 1e-4);
        EXPECT_NEAR (s.got.a2, s.want.a2, 1e-4);
    }
}

TEST (KWeighting, RenderedResponseAt48kMatchesThePublishedFilter)
{
    for (double f : kFrequencies)
    {
        SCOPED_TRACE (f);
        EXPECT_NEAR (renderedGainDb (f, 48000), publishedResponseDb (f), 1e-4);
    }
}

// At other rates the pre-warped design keeps the 48 kHz curve: the same gain
// at every audible frequency, up to the small bilinear warping near the top.
TEST (KWeighting, ShapeAtOtherRatesFollowsThe48kCurve)
{
    for (double fs : { 44100.0, 96000.0 })
        for (double f : kFrequencies)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz rate, " << f << " Hz");
            EXPECT_NEAR (renderedGainDb (f, fs), publishedResponseDb (f), 0.01);
        }
}

// Landmarks of the curve that the loudness figures depend on.
TEST (KWeighting, Landmarks)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        EXPECT_NEAR (renderedGainDb (1000, fs), 0.69, 0.02);   // why LUFS subtracts 0.691
        EXPECT_NEAR (renderedGainDb (12000, fs), 4.04, 0.05);  // the +4 dB shelf
        EXPECT_LT (renderedGainDb (20, fs), -12.0);            // high-pass skirt
    }
}

TEST (KWeighting, ResetClearsTheState)
{
    dn::KWeighting fresh, used;
    fresh.prepare (48000);
    used.prepare (48000);
    for (int n = 0; n < 1000; ++n)
        used.process (std::sin (0.1 * n));
    used.reset();
    for (int n = 0; n < 64; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        EXPECT_EQ (used.process (x), fresh.process (x)) << n;
    }
}
