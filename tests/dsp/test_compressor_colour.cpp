// Colour stage of the compressor: bypass at 0 %, re-priming, agreement with a
// plain (non-anti-aliased) saturator where aliasing cannot matter, and the
// aliasing it avoids at 5 kHz. The plain saturator is written here from the
// stage's equations, without the antiderivative step.
#include "Compressor.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iostream>
#include <string>
#include <vector>

namespace
{
constexpr double kFs = 48000;
constexpr double kPi = 3.14159265358979323846;

// No gain reduction below 0 dBFS: the colour stage alone shapes the signal.
dn::Settings colourOnly (double drive, double asymmetry, double lowEmphasis)
{
    dn::Settings s;
    s.threshold = 0;
    s.ratio = 4;
    s.knee = 0;
    s.attack = 1;
    s.release = 100;
    s.drive = drive;
    s.asymmetry = asymmetry;
    s.lowEmphasis = lowEmphasis;
    return s;
}

// The same emphasis, bias, tanh, normalisation, de-emphasis and DC blocker,
// with the saturator evaluated directly at each sample. With midpoint on, the
// non-linear part tanh(D v) / D - v is taken at the midpoint of this and the
// previous input while the linear part stays undelayed: what the
// antiderivative form converges to for smooth signals.
struct PlainColour
{
    double drive, bias, lowEmphasis;
    double k = 1 - std::exp (-2 * kPi * 150 / kFs);
    double dcCoeff = 1 - std::exp (-1 / (0.03 * kFs));
    bool midpoint = false;
    double preLow = 0, postLow = 0, dc = 0, last = 0;
    bool primed = false;

    double process (double y)
    {
        if (! primed)
            preLow = postLow = y;
        preLow += k * (y - preLow);
        const double u = y + lowEmphasis * preLow + bias;
        double sat = std::tanh (drive * u) / drive;
        if (midpoint && primed)
        {
            const double m = 0.5 * (u + last);
            sat = std::tanh (drive * m) / drive - m + u;
        }
        primed = true;
        last = u;
        const double n = (sat - std::tanh (drive * bias) / drive) * (0.125 * drive) / std::tanh (0.125 * drive);
        const double out = (n - lowEmphasis * (1 - k) * postLow) / (1 + k * lowEmphasis);
        postLow += k * (out - postLow);
        dc += dcCoeff * (out - dc);
        return out - dc;
    }
};

std::vector<double> renderCompressor (const dn::Settings& s, double frequency, double amplitude, int warmup, int length)
{
    dn::Compressor comp;
    comp.prepare (kFs);
    comp.configure (s, 0, 0, 20);
    std::vector<double> out;
    for (int i = 0; i < warmup + length; ++i)
    {
        double l = amplitude * std::sin (2 * kPi * frequency * i / kFs), r = l;
        comp.process (l, r, 0, 0);
        if (i >= warmup)
            out.push_back (l);
    }
    return out;
}

std::vector<double> renderPlain (const dn::Settings& s, double frequency, double amplitude, int warmup, int length,
                                 bool midpoint)
{
    PlainColour p { s.drive, 0.125 * s.asymmetry, s.lowEmphasis };
    p.midpoint = midpoint;
    std::vector<double> out;
    for (int i = 0; i < warmup + length; ++i)
    {
        const double y = p.process (amplitude * std::sin (2 * kPi * frequency * i / kFs));
        if (i >= warmup)
            out.push_back (y);
    }
    return out;
}

// Power of the component at frequency f (exact bin of the block).
double binPower (const std::vector<double>& x, double f)
{
    std::complex<double> acc = 0;
    for (size_t n = 0; n < x.size(); ++n)
        acc += x[n] * std::polar (1.0, -2 * kPi * f * static_cast<double> (n) / kFs);
    const double scale = (f == 0 || f == kFs / 2) ? 1.0 : 2.0; // DC and Nyquist have no mirror
    return scale * std::norm (acc) / static_cast<double> (x.size() * x.size());
}

// A 5 kHz sine at 48 kHz repeats every 48 samples, so the output holds only
// multiples of 1 kHz; those that are not harmonics of 5 kHz are aliasing.
struct Aliasing
{
    double totalDb; // all inharmonic energy, relative to the fundamental
    double belowDb; // inharmonic energy below the fundamental (1 to 4 kHz)
};

Aliasing measureAliasing (const std::vector<double>& x)
{
    double total = 0, below = 0, all = 0;
    for (int k = 0; k <= 24; ++k)
    {
        const double p = binPower (x, 1000.0 * k);
        all += p;
        if (k % 5 != 0)
        {
            total += p;
            if (k < 5)
                below += p;
        }
    }
    double energy = 0;
    for (double v : x)
        energy += v * v;
    energy /= static_cast<double> (x.size());
    EXPECT_NEAR (all, energy, 1e-9 * energy) << "output must be periodic in 48 samples";
    const double fundamental = binPower (x, 5000);
    return { 10 * std::log10 (total / fundamental), 10 * std::log10 (below / fundamental) };
}
} // namespace

// ---------------------------------------------------------------------------

struct AliasCase
{
    const char* name;
    int mode; // dn::Mode, for the colour constants
    double colour;
    double amplitude;
};

class CompressorColourAliasing : public ::testing::TestWithParam<AliasCase> {};

TEST_P (CompressorColourAliasing, FiveKilohertzSineAliasesFarLessThanPlainSaturator)
{
    const auto& tc = GetParam();
    const auto& k = dn::kColour[tc.mode];
    const dn::Settings s = colourOnly (dn::colourDrive (tc.colour, k.driveBase), k.asymmetry, k.lowEmphasis);
    const int warmup = 48000, length = 4800; // 100 periods of 48 samples
    const auto anti = measureAliasing (renderCompressor (s, 5000, tc.amplitude, warmup, length));
    const auto plain = measureAliasing (renderPlain (s, 5000, tc.amplitude, warmup, length, false));
    std::cout << "[ colour   ] " << tc.name << " drive " << s.drive << " amplitude " << tc.amplitude
              << ": inharmonic total " << anti.totalDb << " dB (antiderivative) vs " << plain.totalDb
              << " dB (plain); below 5 kHz " << anti.belowDb << " dB vs " << plain.belowDb << " dB\n";
    RecordProperty ("aliasing_total_db", std::to_string (anti.totalDb) + " vs plain " + std::to_string (plain.totalDb));
    RecordProperty ("aliasing_below_db", std::to_string (anti.belowDb) + " vs plain " + std::to_string (plain.belowDb));
    // First-order antiderivative smoothing barely touches images that fold
    // from just above Nyquist, so the total gains less than the low band.
    EXPECT_LT (anti.totalDb, plain.totalDb - 6);
    EXPECT_LT (anti.belowDb, plain.belowDb - 15);
}

INSTANTIATE_TEST_SUITE_P (
    Drives, CompressorColourAliasing,
    ::testing::Values (AliasCase { "Opto100", 1, 1.0, 0.5 }, AliasCase { "VariMu60", 2, 0.6, 0.5 },
                       AliasCase { "Fet100", 3, 1.0, 0.5 }, AliasCase { "Vca100Hot", 4, 1.0, 0.9 },
                       AliasCase { "Pwm50", 5, 0.5, 0.5 }),
    [] (const auto& info) { return std::string (info.param.name); });

// At 100 Hz aliasing is negligible, so the anti-aliased stage must render the
// waveform of the plain saturator whose non-linear part is taken half a sample
// late (against the plain one it differs by exactly that half sample, about
// -30 dB on hard clipping). Emphasis, bias removal, normalisation and
// de-emphasis must all agree.
TEST (CompressorColour, MatchesPlainSaturatorAtLowFrequency)
{
    for (int mode = 1; mode <= 5; ++mode)
    {
        const auto& k = dn::kColour[mode];
        const dn::Settings s = colourOnly (dn::colourDrive (1.0, k.driveBase), k.asymmetry, k.lowEmphasis);
        const auto a = renderCompressor (s, 100, 0.5, 24000, 4800);
        const auto b = renderPlain (s, 100, 0.5, 24000, 4800, true);
        double err = 0, sig = 0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            err += (a[i] - b[i]) * (a[i] - b[i]);
            sig += b[i] * b[i];
        }
        EXPECT_LT (10 * std::log10 (err / sig), -70) << "mode " << mode;
    }
}

// Drive at or below 0.001 bypasses the stage: a DC input (which the stage's DC
// blocker would remove) passes at exactly the compressed level. Just above,
// the stage runs and the DC is blocked.
TEST (CompressorColour, ZeroColourBypassesTheStage)
{
    struct Case
    {
        double drive;
        bool bypassed;
    };
    for (const Case c : { Case { 0, true }, Case { 0.001, true }, Case { 0.0011, false }, Case { 5, false } })
    {
        dn::Settings s = colourOnly (c.drive, 0.25, 1.0);
        s.threshold = -30;
        s.driveTracking = 0.3;
        dn::Compressor comp;
        comp.prepare (kFs);
        comp.configure (s, 0, 2, 20);
        const double x = 0.5;
        double l = 0, r = 0;
        for (int i = 0; i < 48000; ++i)
        {
            l = r = x;
            comp.process (l, r, 0, 0);
        }
        const double expected = x * std::pow (10.0, (dn::curveGr (s, 20 * std::log10 (x)) + 2) / 20);
        if (c.bypassed)
            EXPECT_NEAR (l, expected, 1e-12) << "drive " << c.drive;
        else
            EXPECT_LT (std::abs (l), 1e-6) << "drive " << c.drive;
    }
}

// Colour off then raised again: while off the stage is unprimed; the first
// sample it runs on restarts both 150 Hz filters from that sample (not from
// what they held when the stage went off), and the output stays continuous
// apart from the DC blocker, which keeps its state.
TEST (CompressorColour, RaisingColourRePrimesTheFilters)
{
    dn::Settings s = colourOnly (8, 0, 1.0);
    dn::Compressor comp;
    comp.prepare (kFs);
    comp.configure (s, 0, 0, 20);
    auto input = [] (int i, double a) { return a * std::sin (2 * kPi * 100 * i / kFs); };
    int i = 0;
    for (; i < 9600; ++i)
    {
        double l = input (i, 0.5), r = l;
        comp.process (l, r, 0, 0);
    }
    s.drive = 0;
    comp.configure (s, 0, 0, 20);
    for (; i < 48000 + 137; ++i) // ramp down, then a quieter passage
    {
        double l = input (i, 0.1), r = l;
        comp.process (l, r, 0, 0);
    }
    ASSERT_FALSE (comp.channel (0).colourPrimed);
    const double heldLow = comp.channel (0).preLow;

    s.drive = 8;
    comp.configure (s, 0, 0, 20);
    const double x = input (i, 0.1);
    double l = x, r = x;
    comp.process (l, r, 0, 0);
    ASSERT_TRUE (comp.channel (0).colourPrimed);
    EXPECT_NE (heldLow, x);
    EXPECT_EQ (comp.channel (0).preLow, x);
    EXPECT_NEAR (l + comp.channel (0).dcState, x, 1e-4);
}

// Unlinked channels are independent, so the left output cannot depend on
// what the right one carries, whether both channels' colour stages run side
// by side (right busy) or one after the other (right silent, its input not
// moving). For each colour character, with and without drive tracking.
TEST (CompressorColour, UnlinkedLeftIgnoresTheRight)
{
    for (int mode = 1; mode <= static_cast<int> (dn::Mode::Pwm); ++mode)
    {
        SCOPED_TRACE (mode);
        const auto& k = dn::kColour[mode];
        dn::Settings s = colourOnly (dn::colourDrive (1.0, k.driveBase), k.asymmetry, k.lowEmphasis);
        s.threshold = -30;
        s.knee = 6;
        s.driveTracking = k.driveTracking;
        s.link = 0;
        s.feedback = mode == static_cast<int> (dn::Mode::Opto);
        s.rmsWindow = s.feedback ? 10 : 0;
        std::vector<double> outputs[2];
        for (int busy = 0; busy < 2; ++busy)
        {
            dn::Compressor comp;
            comp.prepare (kFs);
            comp.configure (s, 0, 0, 20);
            for (int i = 0; i < 9600; ++i)
            {
                double l = 0.8 * std::sin (2 * kPi * 220 * i / kFs) * (i % 2400 < 1200 ? 1 : 0.1);
                double r = busy ? 0.7 * std::sin (2 * kPi * 3100 * i / kFs) : 0;
                comp.process (l, r, 0, 0);
                outputs[busy].push_back (l);
            }
        }
        for (size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_EQ (outputs[0][i], outputs[1][i]) << "sample " << i;
    }
}
