// Noise-shaped dither: Flat stays today's TPDF to the bit, the shapes stay on the grid
// and bounded on any signal, and they are quieter to the ear than flat dither.
#include "Chain.h"
#include "NoiseShaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace
{
constexpr int kFlat = static_cast<int> (dn::DitherShape::Flat);
constexpr int kGentle = static_cast<int> (dn::DitherShape::Gentle);
constexpr int kStrong = static_cast<int> (dn::DitherShape::Strong);
const double kPi = std::acos (-1.0);

// A mono signal through a default chain (a Digital module that leaves it alone), with
// dither to `bits` of `shape`, or none at bits 0.
std::vector<double> throughChain (const std::vector<double>& in, double fs, int bits, int shape)
{
    dn::Chain chain;
    chain.prepare (fs);
    dn::ChainSettings s;
    s.ditherBits = bits;
    s.ditherShape = shape;
    chain.update (s);
    std::vector<double> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        double l = in[i], r = in[i];
        chain.process (l, r, 0, 0);
        out[i] = l;
    }
    return out;
}

std::vector<double> sine (double fs, double seconds, double dbfs, double hz)
{
    std::vector<double> x (static_cast<size_t> (fs * seconds));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::pow (10.0, dbfs / 20) * std::sin (2 * kPi * hz * static_cast<double> (i) / fs);
    return x;
}

// ITU-R BS.468-4 noise weighting, amplitude, 1 at 1 kHz.
double weighting468 (double f)
{
    const double h1 = -4.737338981378384e-24 * std::pow (f, 6) + 2.043828333606125e-15 * std::pow (f, 4)
                      - 1.363894795463638e-7 * f * f + 1;
    const double h2 = 1.306612257412824e-19 * std::pow (f, 5) - 2.118150887518656e-11 * std::pow (f, 3)
                      + 5.559488023498642e-4 * f;
    return 1.246332637532143e-4 * f / std::hypot (h1, h2) * std::pow (10.0, 18.2 / 20);
}

// The error's power, plain and 468-weighted, from its autocorrelation: a shaped error is
// white noise through a short filter, so its correlation ends long before kLags.
struct NoisePower
{
    double weighted, plain;
};
NoisePower measure (const std::vector<double>& error, double fs)
{
    constexpr size_t kLags = 48;
    constexpr int kBins = 4096;
    const size_t n = error.size();
    double r[kLags + 1];
    for (size_t k = 0; k <= kLags; ++k)
        r[k] = std::inner_product (error.begin() + static_cast<long> (k), error.end(), error.begin(), 0.0)
               / static_cast<double> (n);
    double weighted = 0;
    for (int b = 0; b < kBins; ++b)
    {
        const double f = (b + 0.5) * fs / 2 / kBins;
        double spectrum = r[0];
        for (size_t k = 1; k <= kLags; ++k)
            spectrum += 2 * r[k] * std::cos (2 * kPi * f * static_cast<double> (k) / fs);
        weighted += weighting468 (f) * weighting468 (f) * spectrum;
    }
    return { weighted / kBins, r[0] };
}

std::vector<double> minus (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}
} // namespace

TEST (DitherShape, TablesAt44And48kHzOnly)
{
    struct Case { int shape; double fs; bool active; };
    const Case cases[] = { { kFlat, 44100, false },   { kGentle, 44100, true }, { kStrong, 44100, true },
                           { kGentle, 48000, true },  { kStrong, 48000, true }, { kStrong, 32000, false },
                           { kStrong, 88200, false }, { kGentle, 96000, false }, { kStrong, 192000, false },
                           { 7, 44100, false },       { -1, 48000, false } };
    for (const auto& c : cases)
        EXPECT_EQ (dn::ditherShapeActive (c.shape, c.fs), c.active) << c.shape << " at " << c.fs;
}

// Flat is the TPDF dither of before to the bit; so is a shape at a rate without a table.
TEST (DitherShape, FlatIsPlainTpdfToTheBit)
{
    for (const double fs : { 44100.0, 96000.0 })
    {
        const auto in = sine (fs, 0.2, -20, 997);
        const auto dry = throughChain (in, fs, 0, kFlat);
        const auto flat = throughChain (in, fs, 16, kFlat);
        uint32_t x = 2654435769u;
        const auto draw = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return static_cast<double> (x);
        };
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double r1 = draw(), r2 = draw();
            draw(), draw(); // the right channel's
            ASSERT_EQ (flat[i], std::floor (dry[i] * 32768 + 0.5 + (r1 - r2) / 4294967296.0) / 32768) << i;
        }
        if (fs > 48000)
            EXPECT_EQ (throughChain (in, fs, 16, kStrong), flat);
        else
            EXPECT_NE (throughChain (in, fs, 16, kStrong), flat);
    }
}

// Whatever comes in, the output is on the grid, inside its range, and no further from the
// input than the fed-back error allows: full-scale squares, DC at both ends, silence,
// non-finite and absurd values, at both depths.
TEST (DitherShape, OnTheGridAndBoundedOnEverySignal)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Signal { std::string name; std::function<double (int)> at; };
    const std::vector<Signal> signals {
        { "full-scale square 1 kHz", [] (int i) { return (i / 22) % 2 == 0 ? 1.0 : -1.0; } },
        { "full-scale square 11 kHz", [] (int i) { return (i / 2) % 2 == 0 ? 1.0 : -1.0; } },
        { "DC +1", [] (int) { return 1.0; } },
        { "DC -1", [] (int) { return -1.0; } },
        { "silence", [] (int) { return 0.0; } },
        { "NaN, then a quiet sine", [nan] (int i) { return i < 5000 ? nan : 1e-3 * std::sin (0.1 * i); } },
        { "+-inf and huge", [inf] (int i) { return i % 3 == 0 ? inf : i % 3 == 1 ? -inf : 1e300; } },
        { "square past full scale, then silence", [] (int i) { return i < 8000 ? ((i / 7) % 2 ? 4.0 : -4.0) : 0.0; } },
    };
    uint32_t x = 12345;
    const auto draw = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<double> (x);
    };
    for (const int shape : { kGentle, kStrong })
        for (const double fs : { 44100.0, 48000.0 })
            for (const double q : { 32768.0, 8388608.0 })
                for (const auto& s : signals)
                {
                    dn::NoiseShaper shaper;
                    shaper.configure (shape, fs);
                    ASSERT_TRUE (shaper.shapes());
                    const auto& table = (shape == kGentle ? dn::shapes::kGentle : dn::shapes::kStrong)[fs == 44100 ? 0 : 1];
                    const double sumH = std::accumulate (table.h, table.h + table.order, 0.0,
                                                         [] (double a, double h) { return a + std::abs (h); });
                    // Rounding with TPDF, plus the largest feedback, plus a clip of the input.
                    const double reach = 1.5 + dn::NoiseShaper::kMaxError * sumH;
                    const auto where = s.name + ", shape " + std::to_string (shape) + ", " + std::to_string (fs)
                                       + " Hz, q " + std::to_string (q);
                    for (int i = 0; i < 16000; ++i)
                    {
                        const double in = s.at (i);
                        const double r1 = draw(), r2 = draw();
                        const double out = shaper.process (in, q, (r1 - r2) / 4294967296.0);
                        ASSERT_TRUE (std::isfinite (out)) << where << " at " << i;
                        ASSERT_EQ (out * q, std::floor (out * q)) << where << " at " << i;
                        ASSERT_GE (out, -1.0) << where << " at " << i;
                        ASSERT_LE (out, 1.0 - 1 / q) << where << " at " << i;
                        const double target = std::isfinite (in) ? std::clamp (in, -1.0, 1.0 - 1 / q) : 0.0;
                        ASSERT_LE (std::abs (out - target) * q, reach) << where << " at " << i;
                    }
                }
}

// The measure of 16-bit delivery: 10 s of a -60 dBFS 1 kHz sine, the error (output less
// the undithered output) weighted by ITU-R 468, against flat TPDF.
TEST (DitherShape, QuieterToTheEarThanFlat)
{
    struct Goal { int shape; double fs; double weightedAtMost, plainAtMost; };
    const Goal goals[] = { { kStrong, 44100, -8, 20 }, { kGentle, 44100, -4, 10 },
                           { kStrong, 48000, -8, 20 }, { kGentle, 48000, -4, 10 } };
    for (const double fs : { 44100.0, 48000.0 })
    {
        const auto in = sine (fs, 10, -60, 1000);
        const auto dry = throughChain (in, fs, 0, kFlat);
        const auto flat = measure (minus (throughChain (in, fs, 16, kFlat), dry), fs);
        // Flat TPDF with rounding: a quarter of a step squared.
        EXPECT_NEAR (flat.plain * 32768 * 32768, 0.25, 0.005);
        for (const auto& g : goals)
        {
            if (g.fs != fs)
                continue;
            const auto shaped = measure (minus (throughChain (in, fs, 16, g.shape), dry), fs);
            const double weighted = 10 * std::log10 (shaped.weighted / flat.weighted);
            const double plain = 10 * std::log10 (shaped.plain / flat.plain);
            EXPECT_LE (weighted, g.weightedAtMost) << "shape " << g.shape << " at " << fs;
            EXPECT_LE (plain, g.plainAtMost) << "shape " << g.shape << " at " << fs;
            std::printf ("shape %d at %.0f Hz: 468-weighted %+.2f dB, unweighted %+.2f dB against flat TPDF\n",
                         g.shape, fs, weighted, plain);
        }
    }
}
