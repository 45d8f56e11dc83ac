// The bundle under a host's automation and odd blocks: every parameter moved at random
// stream positions, blocks of 1 to 8192 samples (larger than prepared too), every rate,
// mono and stereo, sidechain on and off; silence, denormal-prone tails and non-finite input.
#include "AllocationCount.h"
#include "StressKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

using stress::Instance;

namespace
{
// Block sizes a host sends: 1, primes, powers of two, anything up to 8192.
int randomBlock (std::mt19937& rng)
{
    static const int kOdd[] = { 1, 2, 3, 7, 13, 31, 127, 257, 509, 1021, 2039, 4093, 8191, 64, 512, 4096, 8192 };
    if (rng() % 2 == 0)
        return kOdd[rng() % std::size (kOdd)];
    return 1 + static_cast<int> (rng() % 8192);
}

// The input of one block: loud material, music-like material, silence or a sidechain
// of its own; now and then a burst of NaN, infinities or 1e30 in any channel.
void fillInput (juce::AudioBuffer<float>& b, int channels, int n, std::mt19937& rng)
{
    const int kind = static_cast<int> (rng() % 6);
    if (kind == 0)
        b.clear();
    else
        stress::loudMaterial (b, channels, n, rng, kind == 1 ? 4.0f : kind == 2 ? 0.01f : 1.0f);
    if (rng() % 8 == 0)
    {
        const float bad[] = { std::nanf (""), INFINITY, -INFINITY, 1e30f, -1e30f };
        const float v = bad[rng() % std::size (bad)];
        const int ch = static_cast<int> (rng() % static_cast<unsigned> (channels));
        const int from = static_cast<int> (rng() % static_cast<unsigned> (n));
        const int to = std::min (n, from + 1 + static_cast<int> (rng() % 600));
        for (int i = from; i < to; ++i)
            b.setSample (ch, i, v);
    }
}

struct OutputCheck
{
    long nonFinite = 0;
    float peakWhenSafe = 0;
    long safeSamples = 0;
    float ditheredPeak = 0; // the same with dither on, its step not taken off
};

// Moves 1 to 6 of the 134 parameters to random values, as automation does between blocks.
void automate (Instance& h, std::mt19937& rng)
{
    auto& params = h.plugin().getParameters();
    const int moves = 1 + static_cast<int> (rng() % 6);
    for (int m = 0; m < moves; ++m)
        params[static_cast<int> (rng() % static_cast<unsigned> (params.size()))]->setValue (std::uniform_real_distribution<float> (0, 1) (rng));
    stress::count ("parameter moves", moves);
}

// Runs `samples` of random blocks with random automation; counts non-finite output and
// the sample peak over the stretches where the safety limiter must hold 0 dBFS.
OutputCheck randomRun (Instance& h, long samples, std::mt19937& rng)
{
    OutputCheck check;
    juce::AudioBuffer<float> buffer (h.bufferChannels(), 8192);
    auto* bypass = h.param ("Bypass");
    auto* delta = h.param ("Delta");
    auto* guard = h.param ("Safety Limiter");
    auto* dither = h.param ("Dither");
    // The limiter holds its ceiling once it has run, with bypass and the whole-plug-in
    // delta off (both crossfade to the unlimited dry signal), for its latency and the crossfades.
    const long holdNeeded = h.plugin().getLatencySamples() + static_cast<long> (0.1 * h.sampleRate) + 8192;
    long safeFor = 0;
    const int mainChannels = h.layout.stereo ? 2 : 1;
    for (long done = 0; done < samples;)
    {
        if (rng() % 3 == 0)
            automate (h, rng);
        const int n = randomBlock (rng);
        fillInput (buffer, h.bufferChannels(), n, rng);
        h.process (buffer, n);
        done += n;
        stress::count ("blocks");
        const bool safe = guard->getValue() >= 0.5f && bypass->getValue() < 0.5f && delta->getValue() < 0.5f;
        safeFor = safe ? safeFor + n : 0;
        // Dither comes after the limiter: one step of its word length may lie above.
        const float d = dither->getValue();
        const float ditherStep = d < 0.25f ? 0.0f : std::ldexp (1.0f, d < 0.75f ? -15 : -23);
        for (int ch = 0; ch < mainChannels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float v = buffer.getSample (ch, i);
                if (! std::isfinite (v))
                    ++check.nonFinite;
                else if (safeFor - n >= holdNeeded)
                {
                    check.peakWhenSafe = std::max (check.peakWhenSafe, std::abs (v) - ditherStep);
                    if (ditherStep > 0)
                        check.ditheredPeak = std::max (check.ditheredPeak, std::abs (v));
                    ++check.safeSamples;
                }
            }
    }
    return check;
}
} // namespace

// Case 1: every rate, mono and stereo, sidechain off and on, random blocks and automation
// of all 134 parameters; after each structural change the reported latency is where an
// impulse comes out.
TEST (StressAudio, RandomAutomationAtEveryRateAndLayout)
{
    std::mt19937 rng (stress::seed());
    Instance h;
    ASSERT_TRUE (h.ok());
    const stress::Layout layouts[] = { { true, false }, { true, true }, { false, false }, { false, true } };
    long safeSamples = 0;
    float ditheredPeak = 0;
    for (double fs : stress::kRates)
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, " << (layout.stereo ? "stereo" : "mono") << ", sidechain "
                                             << (layout.sidechain ? "on" : "off"));
            const int prepared = 1 << (5 + rng() % 9); // 32 to 8192
            ASSERT_TRUE (h.setLayout (layout, fs, prepared));
            // Half a second of audio per setting in the quick suite.
            const auto check = randomRun (h, static_cast<long> (0.5 * fs * stress::budget()), rng);
            EXPECT_EQ (check.nonFinite, 0);
            EXPECT_LE (check.peakWhenSafe, 1.0f) << "the safety limiter let a sample over 0 dBFS";
            safeSamples += check.safeSamples;
            ditheredPeak = std::max (ditheredPeak, check.ditheredPeak);

            // The structure the automation left: its latency, reported and measured.
            h.listeningOff();
            const int measured = h.measureLatency();
            const int reported = h.reportedLatency();
            EXPECT_EQ (measured, reported) << "routing " << h.param ("Routing")->getCurrentValueAsText() << ", modes "
                                           << h.param ("A Mode")->getCurrentValueAsText() << " / "
                                           << h.param ("B Mode")->getCurrentValueAsText();
            h.restoreListening();
            stress::count ("settings");
        }
    EXPECT_GT (safeSamples, 0) << "the safety limiter's ceiling was never checked";
    std::cout << "[ peak     ] with the safety limiter on, dither on: highest sample " << ditheredPeak << " ("
              << juce::Decibels::gainToDecibels (ditheredPeak, -200.0f) << " dBFS)" << std::endl;
}

// Case 1, the latency: every routing with every pair of modes (the structural changes),
// one after the other at a random rate and layout, the listening switches off.
TEST (StressAudio, ReportedLatencyIsWhereAnImpulseComesOut)
{
    std::mt19937 rng (stress::seed());
    Instance h;
    ASSERT_TRUE (h.ok());
    const char* routings[] = { "Single", "Series", "Parallel" };
    const char* modes[] = { "Digital", "Opto", "Vari-Mu", "FET", "VCA", "PWM", "Limiter", "Leveler" };
    const int combinations = 3 * 8 * 8;
    const int tries = std::min (combinations, stress::scaled (24));
    double fs = stress::kRates[rng() % std::size (stress::kRates)];
    ASSERT_TRUE (h.setLayout ({ rng() % 2 == 0, rng() % 2 == 0 }, fs, 512));
    for (int t = 0; t < tries; ++t)
    {
        const int c = tries == combinations ? t : static_cast<int> (rng() % combinations);
        if (t % 8 == 7)
        {
            fs = stress::kRates[rng() % std::size (stress::kRates)];
            ASSERT_TRUE (h.setLayout ({ rng() % 2 == 0, rng() % 2 == 0 }, fs, 1 << (6 + rng() % 7)));
        }
        h.setText ("Routing", routings[c / 64]);
        h.setText ("A Mode", modes[(c / 8) % 8]);
        h.setText ("B Mode", modes[c % 8]);
        const int measured = h.measureLatency();
        EXPECT_EQ (measured, h.reportedLatency()) << routings[c / 64] << " " << modes[(c / 8) % 8] << " / " << modes[c % 8]
                                                  << " at " << fs << " Hz";
        stress::count ("structures");
    }
}

namespace
{
// Thread CPU time of one call, in microseconds: a preempted block is not charged for the
// time it waited.
template <typename F>
double cpuMicroseconds (F&& f)
{
    timespec a {}, b {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &a);
    f();
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &b);
    return (b.tv_sec - a.tv_sec) * 1e6 + (b.tv_nsec - a.tv_nsec) / 1e3;
}

double percentile (std::vector<double> v, double p)
{
    std::sort (v.begin(), v.end());
    return v[std::min (v.size() - 1, static_cast<size_t> (p * static_cast<double> (v.size())))];
}
} // namespace

// Case 3: after loud material, digital silence and -300 dBFS noise cost no more per block.
// Denormal arithmetic, where the flush-to-zero mode is lost, costs 10 to 100 times a
// normal operation on every sample of every decaying filter: a block's time would rise by
// that factor for as long as the tails decay. Timing on a machine shared with other work
// varies by a factor of 2 or 3 from block to block, so the bound is set between the two.
TEST (StressAudio, SilenceAndTinyNoiseAfterLoudMaterialCostNoMore)
{
    std::mt19937 rng (stress::seed());
    Instance h;
    ASSERT_TRUE (h.ok());
    // Every module kind with long tails: Series, an Opto into the Leveler, the safety limiter on.
    h.setText ("Routing", "Series");
    h.setText ("A Mode", rng() % 2 == 0 ? "Opto" : "Vari-Mu");
    h.setText ("B Mode", "Leveler");
    ASSERT_TRUE (h.setLayout ({ true, true }, 48000, 512));
    juce::AudioBuffer<float> buffer (h.bufferChannels(), 512);
    std::vector<double> loud, quiet;
    // Minutes of it: a block of silence costs tens of microseconds.
    const int seconds = stress::scaled (120);
    const long blocksPerSecond = 48000 / 512;
    for (long b = 0; b < 2 * blocksPerSecond; ++b)
    {
        stress::loudMaterial (buffer, h.bufferChannels(), 512, rng, 1.5f);
        loud.push_back (cpuMicroseconds ([&] { h.process (buffer, 512); }));
    }
    std::normal_distribution<float> tiny (0.0f, 1e-15f); // -300 dBFS
    for (long b = 0; b < seconds * blocksPerSecond; ++b)
    {
        const bool noise = b >= seconds * blocksPerSecond / 2;
        for (int ch = 0; ch < h.bufferChannels(); ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, noise ? tiny (rng) : 0.0f);
        quiet.push_back (cpuMicroseconds ([&] { h.process (buffer, 512); }));
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    }
    stress::count ("blocks", static_cast<long> (loud.size() + quiet.size()));
    const double median = percentile (loud, 0.5);
    const double slowest = *std::max_element (quiet.begin(), quiet.end());
    const double p99 = percentile (quiet, 0.99), quietMedian = percentile (quiet, 0.5);
    std::cout << "[ timing   ] per 512-sample block (thread CPU): loud median " << median << " us; silence and -300 dBFS noise: median "
              << quietMedian << " us, 99th percentile " << p99 << " us, slowest " << slowest << " us = " << slowest / median
              << " x the loud median" << std::endl;
    RecordProperty ("slowestOverMedian", std::to_string (slowest / median));
    EXPECT_LT (quietMedian / median, 5.0);
    EXPECT_LT (p99 / median, 8.0);
}

// Case 3: bursts of NaN, infinities and 1e30 give finite output, and afterwards the output
// is that of a twin instance that heard the same programme without the burst once the
// latency and the longest release in the chain have passed.
TEST (StressAudio, NonFiniteAndHugeBurstsRecover)
{
    std::mt19937 rng (stress::seed());
    const float bursts[] = { std::nanf (""), INFINITY, -INFINITY, 1e30f, -1e30f };
    const int rounds = stress::scaled (10);
    for (int r = 0; r < rounds; ++r)
    {
        const float bad = bursts[r % std::size (bursts)];
        Instance a, b;
        ASSERT_TRUE (a.ok() && b.ok());
        const double fs = stress::kRates[rng() % std::size (stress::kRates)];
        // A compressor with a 100 ms release into the limiter (20 ms), the safety limiter
        // (100 ms) after both.
        for (auto* h : { &a, &b })
        {
            h->setText ("Routing", "Series");
            h->setText ("A Mode", "Digital");
            h->setText ("A Digital Release", "100");
            h->setText ("B Limiter Gain", "6");
            ASSERT_TRUE (h->setLayout ({ true, false }, fs, 512));
        }
        const double releaseSeconds = 0.1;
        const int latency = a.reportedLatency();
        juce::AudioBuffer<float> x (2, 512), y (2, 512);
        const long burstAt = static_cast<long> (0.5 * fs), burstLength = 1 + static_cast<long> (rng() % 4096);
        // Back within 1 dB of the twin after the latency and a few release time constants.
        const long recovered = burstAt + burstLength + latency + static_cast<long> (5 * releaseSeconds * fs);
        const long total = recovered + static_cast<long> (0.3 * fs);
        long nonFinite = 0;
        double worstAfter = 0;
        for (long at = 0; at < total; at += 512)
        {
            stress::loudMaterial (x, 2, 512, rng, 0.5f);
            y.makeCopyOf (x);
            for (long i = std::max (at, burstAt); i < std::min (at + 512, burstAt + burstLength); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    x.setSample (ch, static_cast<int> (i - at), bad);
            a.process (x, 512);
            b.process (y, 512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    nonFinite += std::isfinite (x.getSample (ch, i)) ? 0 : 1;
                    if (at + i >= recovered)
                    {
                        const double ea = std::abs (x.getSample (ch, i)), eb = std::abs (y.getSample (ch, i));
                        if (eb > 0.05)
                            worstAfter = std::max (worstAfter, std::abs (20 * std::log10 (std::max (ea, 1e-9) / eb)));
                    }
                }
        }
        EXPECT_EQ (nonFinite, 0) << bad;
        EXPECT_LT (worstAfter, 1.0) << "still " << worstAfter << " dB off the twin after a burst of " << burstLength << " x " << bad
                                    << " at " << fs << " Hz";
        stress::count ("bursts");
    }
}

// Case 4: prepare and release in any order and with any rate and block size, release
// without prepare, processing before any prepare; the output stays finite and the
// latency follows.
TEST (StressLifecycle, PrepareReleaseAndProcessInAnyOrder)
{
    std::mt19937 rng (stress::seed());
    const int instances = stress::scaled (6);
    for (int k = 0; k < instances; ++k)
    {
        Instance h;
        ASSERT_TRUE (h.ok());
        juce::AudioBuffer<float> buffer (4, 8192);
        // First calls a host may make out of order.
        if (k % 2 == 0)
            h.plugin().releaseResources();
        bool prepared = false;
        for (int step = 0; step < 40; ++step)
        {
            switch (rng() % 4)
            {
                case 0:
                    h.plugin().releaseResources();
                    prepared = false;
                    break;
                case 1:
                {
                    const double fs = stress::kRates[rng() % std::size (stress::kRates)];
                    if (rng() % 2 == 0)
                        ASSERT_TRUE (h.setLayout ({ rng() % 2 == 0, rng() % 2 == 0 }, fs, randomBlock (rng)));
                    else
                        h.prepare (fs, randomBlock (rng));
                    prepared = true;
                    break;
                }
                default:
                {
                    const int n = randomBlock (rng);
                    stress::loudMaterial (buffer, h.bufferChannels(), n, rng, 2.0f);
                    h.process (buffer, n);
                    for (int ch = 0; ch < h.bufferChannels(); ++ch)
                        for (int i = 0; i < n; ++i)
                            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "step " << step;
                    break;
                }
            }
            if (rng() % 4 == 0)
                h.plugin().getParameters()[static_cast<int> (rng() % 134)]->setValue (std::uniform_real_distribution<float> (0, 1) (rng));
            stress::count ("lifecycle steps");
        }
        if (! prepared)
            h.prepare (48000, 512);
        h.listeningOff();
        EXPECT_EQ (h.measureLatency(), h.reportedLatency());
    }
}

// Case 4: a block longer than the host prepared for is processed whole, as the same
// samples in prepared-size blocks would be, and leaves the instance sound: the next
// prepare, which frees and makes the wrapper's buffers again, finds an intact heap.
TEST (StressLifecycle, BlockLongerThanPreparedIsProcessedWhole)
{
    std::mt19937 rng (stress::seed());
    for (int prepared : { 1, 64, 1000 })
    {
        Instance longBlocks, shortBlocks;
        ASSERT_TRUE (longBlocks.ok() && shortBlocks.ok());
        for (auto* h : { &longBlocks, &shortBlocks })
        {
            h->setText ("Routing", "Series");
            ASSERT_TRUE (h->setLayout ({ true, true }, 48000, prepared));
        }
        juce::AudioBuffer<float> a (4, 8192), b (4, 8192);
        for (int round = 0; round < 3; ++round)
        {
            stress::loudMaterial (a, 4, 8192, rng, 1.5f);
            b.makeCopyOf (a);
            longBlocks.process (a, 8192);
            for (int at = 0; at < 8192; at += prepared)
            {
                const int n = std::min (prepared, 8192 - at);
                juce::AudioBuffer<float> part (b.getArrayOfWritePointers(), 4, at, n);
                shortBlocks.process (part, n);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 8192; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "prepared " << prepared << ", channel " << ch << ", sample " << i;
        }
        longBlocks.prepare (44100, prepared);
        stress::count ("long blocks", 3);
    }
}

// The audio thread allocates nothing: blocks of any size up to the prepared one (and past
// it), with automation of every parameter between them, on every layout, after a few
// blocks to settle. Counted over the host's whole processBlock, its hosting layer included.
TEST (StressAudio, ProcessingAllocatesNothing)
{
    if (! stress::allocationsCounted())
        GTEST_SKIP() << "a sanitizer build: its allocator is not ours to count";
    std::mt19937 rng (stress::seed());
    Instance h;
    ASSERT_TRUE (h.ok());
    const stress::Layout layouts[] = { { true, false }, { true, true }, { false, false }, { false, true } };
    juce::AudioBuffer<float> buffer (4, 8192);
    long blocks = 0;
    for (const auto& layout : layouts)
    {
        ASSERT_TRUE (h.setLayout (layout, stress::kRates[rng() % std::size (stress::kRates)], 2048));
        for (int b = 0; b < 8; ++b)
        {
            stress::loudMaterial (buffer, h.bufferChannels(), 2048, rng, 1.5f);
            h.process (buffer, 2048);
        }
        stress::pump (50);
        for (int b = 0; b < stress::scaled (100); ++b)
        {
            const int n = randomBlock (rng);
            fillInput (buffer, h.bufferChannels(), n, rng);
            automate (h, rng);
            const long before = stress::allocations();
            stress::countAllocations (true);
            h.process (buffer, n);
            stress::countAllocations (false);
            ASSERT_EQ (stress::allocations() - before, 0) << "a block of " << n << " samples allocated, " << (layout.stereo ? "stereo" : "mono") << (layout.sidechain ? " with sidechain" : "") << ", block " << b;
            ++blocks;
        }
    }
    stress::count ("blocks", blocks);
}
