// The loudness meter against libebur128 (an independent BS.1770 / EBU R128
// implementation) on the same signals, plus the analytic edge cases: the
// calibration of a full-scale 1 kHz sine, the 400 ms start of momentary, the
// absolute gate, silence and reset.
#include "LoudnessMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

enum class Programme { Sine1kBoth, Sine1kLeftOnly, Sine100Hz, Sine10kHz, Noise, AlternatingTenSeconds, QuietThenLoud };

struct Case
{
    const char* name;
    Programme programme;
    double seconds;
};

// Interleaved stereo, so the same buffer feeds both meters.
std::vector<double> render (Programme programme, double fs, double seconds)
{
    const auto frames = static_cast<size_t> (std::lround (seconds * fs));
    std::vector<double> x (2 * frames, 0.0);
    const double amp = 0.1; // -20 dBFS peak
    uint32_t seed = 0x1234567u;
    auto uniform = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double> (seed) / 4294967296.0 * 2 - 1;
    };
    for (size_t n = 0; n < frames; ++n)
    {
        const double t = static_cast<double> (n) / fs;
        double l = 0, r = 0;
        switch (programme)
        {
            case Programme::Sine1kBoth: l = r = amp * std::sin (2 * kPi * 1000 * t); break;
            case Programme::Sine1kLeftOnly: l = amp * std::sin (2 * kPi * 1000 * t); break;
            case Programme::Sine100Hz: l = r = amp * std::sin (2 * kPi * 100 * t); break;
            case Programme::Sine10kHz: l = r = amp * std::sin (2 * kPi * 10000 * t); break;
            case Programme::Noise:
                // Independent white noise per channel, -20 dBFS RMS.
                l = amp * std::sqrt (3.0) * uniform();
                r = amp * std::sqrt (3.0) * uniform();
                break;
            case Programme::AlternatingTenSeconds:
                // 10 s of a 1 kHz tone at about -20 LUFS, then 10 s of silence, and so on.
                if (static_cast<long> (t / 10) % 2 == 0)
                    l = r = amp * std::sin (2 * kPi * 1000 * t);
                break;
            case Programme::QuietThenLoud:
                // 5 s at -31.5 LUFS, then 5 s at -20 LUFS: the relative gate rises to
                // -32.7 and stays below the quiet part, which must keep counting. (In
                // the other order the gate would sweep through the quiet blocks' 0.1 LU
                // bin, where a histogram may legitimately gate them differently.)
                l = r = (t < 5 ? 0.0266 : amp) * std::sin (2 * kPi * 1000 * t);
                break;
        }
        x[2 * n] = l;
        x[2 * n + 1] = r;
    }
    return x;
}

struct EburDeleter
{
    void operator() (ebur128_state* st) const { ebur128_destroy (&st); }
};
using Ebur = std::unique_ptr<ebur128_state, EburDeleter>;

struct Deviation
{
    double momentary = 0, shortTerm = 0, integrated = 0;
};

// Feeds both meters in 100 ms chunks (the meter's block, so both windows end
// on the same sample) and compares after every chunk: momentary from 400 ms on,
// short-term once libebur128's 3 s window is filled (before that it counts the
// missing time as silence), integrated whenever the reference has one.
Deviation compareWithReference (const std::vector<double>& x, double fs)
{
    dn::LoudnessMeter meter;
    meter.prepare (fs);
    Ebur ref (ebur128_init (2, static_cast<unsigned long> (fs), EBUR128_MODE_S | EBUR128_MODE_I));
    EXPECT_NE (ref, nullptr);
    if (ref == nullptr)
        return {};

    const auto block = static_cast<size_t> (std::lround (0.1 * fs));
    const size_t frames = x.size() / 2;
    Deviation worst;
    int integratedChecks = 0;

    // Where the reference is below the absolute gate (or -inf), the meter must be too.
    auto check = [] (double ours, double theirs, double& deviation, const char* what, size_t at)
    {
        if (theirs > -70)
        {
            deviation = std::max (deviation, std::fabs (ours - theirs));
            EXPECT_NEAR (ours, theirs, 0.1) << what << " at frame " << at;
        }
        else
        {
            EXPECT_LE (ours, -70 + 0.1) << what << " at frame " << at << ", reference " << theirs;
        }
    };

    for (size_t start = 0; start + block <= frames; start += block)
    {
        for (size_t n = start; n < start + block; ++n)
            meter.process (x[2 * n], x[2 * n + 1]);
        ebur128_add_frames_double (ref.get(), x.data() + 2 * start, block);
        const size_t done = start + block;

        double m = 0, s = 0, i = 0;
        ebur128_loudness_momentary (ref.get(), &m);
        ebur128_loudness_shortterm (ref.get(), &s);
        ebur128_loudness_global (ref.get(), &i);

        if (done >= 4 * block)
            check (meter.momentary(), m, worst.momentary, "momentary", done);
        else
            EXPECT_EQ (meter.momentary(), -100) << "before 400 ms, frame " << done;
        if (done >= 30 * block)
            check (meter.shortTerm(), s, worst.shortTerm, "short-term", done);
        if (std::isfinite (i))
        {
            check (meter.integrated(), i, worst.integrated, "integrated", done);
            ++integratedChecks;
        }
        else
        {
            EXPECT_EQ (meter.integrated(), -100) << "no gated block yet, frame " << done;
        }
    }
    EXPECT_GT (integratedChecks, 0);
    return worst;
}
} // namespace

TEST (LoudnessMeter, AgreesWithLibebur128)
{
    const Case cases[] = {
        { "1 kHz both channels -20 dBFS", Programme::Sine1kBoth, 4.0 },
        { "1 kHz left only", Programme::Sine1kLeftOnly, 4.0 },
        { "100 Hz", Programme::Sine100Hz, 4.0 },
        { "10 kHz", Programme::Sine10kHz, 4.0 },
        { "white noise", Programme::Noise, 4.0 },
        { "10 s at -20 LUFS / 10 s silence", Programme::AlternatingTenSeconds, 40.0 },
        { "5 s at -31.5 LUFS, 5 s at -20 LUFS", Programme::QuietThenLoud, 10.0 },
    };
    const double rates[] = { 44100, 48000, 96000 };

    for (const auto& c : cases)
        for (double fs : rates)
        {
            const std::string label = std::string (c.name) + " @ " + std::to_string (static_cast<int> (fs));
            SCOPED_TRACE (label);
            const auto x = render (c.programme, fs, c.seconds);
            const auto d = compareWithReference (x, fs);
            char text[96];
            std::snprintf (text, sizeof text, "M %.4f S %.4f I %.4f", d.momentary, d.shortTerm, d.integrated);
            RecordProperty (label, text);
        }
}

TEST (LoudnessMeter, AlternatingProgrammeGatesOutTheSilence)
{
    // Silent blocks never enter the histogram and the transition blocks fall
    // below the relative gate, so the tone alone sets the integrated value.
    for (double fs : { 44100.0, 48000.0 })
    {
        const auto x = render (Programme::AlternatingTenSeconds, fs, 40.0);
        dn::LoudnessMeter meter;
        meter.prepare (fs);
        for (size_t n = 0; n < x.size() / 2; ++n)
            meter.process (x[2 * n], x[2 * n + 1]);
        const auto tone = render (Programme::Sine1kBoth, fs, 10.0);
        dn::LoudnessMeter toneOnly;
        toneOnly.prepare (fs);
        for (size_t n = 0; n < tone.size() / 2; ++n)
            toneOnly.process (tone[2 * n], tone[2 * n + 1]);
        EXPECT_NEAR (meter.integrated(), toneOnly.integrated(), 0.1) << fs;
        EXPECT_NEAR (meter.integrated(), -20, 0.2) << fs;
        EXPECT_EQ (meter.momentary(), -100) << "the last 10 s are silent";
    }
}

TEST (LoudnessMeter, FullScaleSineCalibration)
{
    // BS.1770: a 0 dBFS 1 kHz sine in both channels reads 0 LUFS; in one channel -3.01.
    struct Level { bool bothChannels; double lufs; };
    const Level levels[] = { { true, 0.0 }, { false, -3.01 } };
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& level : levels)
        {
            dn::LoudnessMeter meter;
            meter.prepare (fs);
            const auto frames = static_cast<long> (3.2 * fs);
            for (long n = 0; n < frames; ++n)
            {
                const double v = std::sin (2 * kPi * 1000 * static_cast<double> (n) / fs);
                meter.process (v, level.bothChannels ? v : 0.0);
            }
            SCOPED_TRACE (fs);
            EXPECT_NEAR (meter.momentary(), level.lufs, 0.05);
            EXPECT_NEAR (meter.shortTerm(), level.lufs, 0.05);
            EXPECT_NEAR (meter.integrated(), level.lufs, 0.06);
        }
}

TEST (LoudnessMeter, MomentaryWaitsFor400msShortTermDoesNot)
{
    const double fs = 48000;
    dn::LoudnessMeter meter;
    meter.prepare (fs);
    const auto x = render (Programme::Sine1kBoth, fs, 0.4);
    const size_t frames = x.size() / 2;
    for (size_t n = 0; n + 1 < frames; ++n)
        meter.process (x[2 * n], x[2 * n + 1]);
    // 399.98 ms: three blocks closed.
    EXPECT_EQ (meter.momentary(), -100);
    EXPECT_EQ (meter.integrated(), -100);
    EXPECT_NEAR (meter.shortTerm(), -20, 0.2);
    meter.process (x[2 * (frames - 1)], x[2 * (frames - 1) + 1]);
    EXPECT_NEAR (meter.momentary(), -20, 0.2);
    EXPECT_NEAR (meter.integrated(), meter.momentary(), 0.06);
}

TEST (LoudnessMeter, SilenceAndQuietProgrammeStayOutOfTheIntegrated)
{
    const double fs = 48000;
    struct Level { const char* what; double amplitude; double momentary; };
    // A 1 kHz sine of peak 10^(-72/20) reads about -72 LUFS: measured, but below the absolute gate.
    const Level levels[] = { { "silence", 0.0, -100 }, { "-72 LUFS tone", 2.512e-4, -72 } };
    for (const auto& level : levels)
    {
        SCOPED_TRACE (level.what);
        dn::LoudnessMeter meter;
        meter.prepare (fs);
        for (int n = 0; n < static_cast<int> (5 * fs); ++n)
        {
            const double v = level.amplitude * std::sin (2 * kPi * 1000 * n / fs);
            meter.process (v, v);
        }
        EXPECT_NEAR (meter.momentary(), level.momentary, 0.1);
        EXPECT_NEAR (meter.shortTerm(), level.momentary, 0.1);
        EXPECT_EQ (meter.integrated(), -100);
    }
}

TEST (LoudnessMeter, ResetRestartsEveryMeasurement)
{
    const double fs = 48000;
    dn::LoudnessMeter meter;
    meter.prepare (fs);
    auto feed = [&meter, fs] (double amplitude, double seconds)
    {
        for (int n = 0; n < static_cast<int> (seconds * fs); ++n)
        {
            const double v = amplitude * std::sin (2 * kPi * 1000 * n / fs);
            meter.process (v, v);
        }
    };
    feed (1.0, 3.5); // about 0 LUFS
    ASSERT_NEAR (meter.integrated(), 0, 0.1);

    meter.reset();
    EXPECT_EQ (meter.momentary(), -100);
    EXPECT_EQ (meter.shortTerm(), -100);
    EXPECT_EQ (meter.integrated(), -100);

    // After the reset only the new -20 LUFS tone counts: no trace of the loud
    // blocks in the ring, the histogram or the filter state.
    feed (0.1, 0.3);
    EXPECT_EQ (meter.momentary(), -100);
    EXPECT_NEAR (meter.shortTerm(), -20, 0.2);
    feed (0.1, 3.2);
    EXPECT_NEAR (meter.momentary(), -20, 0.1);
    EXPECT_NEAR (meter.shortTerm(), -20, 0.1);
    EXPECT_NEAR (meter.integrated(), -20, 0.1);
}

// Runs of pairs read exactly as the same pairs one at a time, whatever the run
// lengths (the output meter takes whole blocks, which end anywhere in a 100 ms block).
TEST (LoudnessMeter, RunsMatchSinglePairsBitForBit)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        dn::LoudnessMeter single, runs;
        single.prepare (fs);
        runs.prepare (fs);
        const int n = static_cast<int> (5 * fs);
        std::vector<float> left (static_cast<size_t> (n)), right (left.size());
        uint32_t seed = 7;
        for (int i = 0; i < n; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double> (seed >> 8) / 16777216.0 - 0.5;
            const double level = (i / 20000) % 2 == 0 ? 0.8 : 0.05;
            left[static_cast<size_t> (i)] = static_cast<float> (level * std::sin (2 * kPi * 440 * i / fs));
            right[static_cast<size_t> (i)] = static_cast<float> (level * noise);
        }
        const int lengths[] = { 512, 1, 4799, 4800, 4801, 37, 9000 };
        int at = 0;
        for (int k = 0; at < n; ++k)
        {
            const int length = std::min (lengths[k % 7], n - at);
            runs.process (left.data() + at, right.data() + at, length);
            for (int i = at; i < at + length; ++i)
                single.process (static_cast<double> (left[static_cast<size_t> (i)]),
                                static_cast<double> (right[static_cast<size_t> (i)]));
            ASSERT_EQ (runs.momentary(), single.momentary()) << fs << " Hz, run at " << at;
            ASSERT_EQ (runs.shortTerm(), single.shortTerm()) << fs << " Hz, run at " << at;
            ASSERT_EQ (runs.integrated(), single.integrated()) << fs << " Hz, run at " << at;
            at += length;
        }
        EXPECT_GT (runs.integrated(), -30) << "the programme should have been measured";
    }
}
