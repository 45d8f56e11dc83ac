// The whole audio path through DorneoAudioProcessor: latency, bypass, deltas,
// routing, structure fades, dither, bad input, buses, meters, block sizes.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using harness::Host;
using harness::Signal;

namespace
{
// Latencies as published for the limiter (8 ms) and the safety limiter (1.5 ms).
struct RateLatency { double fs; int safety, limiter; };
constexpr RateLatency kRates[] = { { 44100, 197, 483 }, { 48000, 203, 515 }, { 96000, 179, 803 }, { 192000, 295, 1543 } };

double maxAbsDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to, long shift = 0)
{
    double worst = 0;
    for (size_t i = from; i < to; ++i)
    {
        const long j = static_cast<long> (i) - shift;
        const double other = j >= 0 ? b[static_cast<size_t> (j)] : 0.0;
        worst = std::max (worst, std::abs (static_cast<double> (a[i]) - other));
    }
    return worst;
}

double maxAbs (const std::vector<float>& a, size_t from, size_t to)
{
    double worst = 0;
    for (size_t i = from; i < to; ++i)
        worst = std::max (worst, std::abs (static_cast<double> (a[i])));
    return worst;
}

double rms (const std::vector<float>& a, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (a[i]) * a[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

// A compressor that clearly works on -10 dBFS noise: Opto, 6 dB makeup.
void hardOpto (Host& h, int module = 0)
{
    const juce::String prefix = module == 0 ? "" : "b_";
    h.set (prefix + "mode", 1);
    h.set (prefix + "opto_pr", 60);
    h.set (prefix + "opto_gain", 6);
}
} // namespace

TEST (AudioPath, LatencyByRoutingModesAndRate)
{
    struct Case { int routing, modeA, modeB; int limiters; bool bCounts; };
    const Case cases[] = {
        { 0, 0, 6, 0, false }, // Single, B Limiter does not run
        { 0, 6, 0, 1, false },
        { 0, 7, 6, 0, false },
        { 1, 0, 6, 1, true },  // Series A Digital + B Limiter
        { 1, 6, 6, 2, true },
        { 1, 0, 1, 0, true },
        { 2, 6, 1, 1, true },  // Parallel: the longer branch
        { 2, 6, 6, 1, true },
        { 2, 0, 6, 1, true },
        { 2, 7, 1, 0, true },
    };
    for (const auto& rate : kRates)
        for (const auto& c : cases)
        {
            Host h (rate.fs);
            h.set ("routing", static_cast<float> (c.routing));
            h.set ("mode", static_cast<float> (c.modeA));
            h.set ("b_mode", static_cast<float> (c.modeB));
            h.prepare();
            EXPECT_EQ (h.p.getLatencySamples(), rate.safety + c.limiters * rate.limiter)
                << "fs " << rate.fs << " routing " << c.routing << " A " << c.modeA << " B " << c.modeB;
        }

    Host h48;
    h48.set ("routing", 1);
    h48.prepare();
    EXPECT_EQ (h48.p.getLatencySamples(), 718);
}

namespace
{
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.latencyChanged)
        {
            ++reports;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
    }
    int reports = 0;
    bool onMessageThread = false;
};
} // namespace

TEST (AudioPath, StructuralLatencyChangeIsReportedOnceAfterTheBlock)
{
    Host h;
    h.prepare();
    LatencyListener listener;
    h.p.addListener (&listener);
    const auto x = harness::noise (512, 0.1);

    h.set ("mode", 6); // A becomes a Limiter: a structural change
    h.render (x);
    EXPECT_EQ (h.p.getLatencySamples(), 203) << "the audio thread must not report";
    EXPECT_EQ (h.p.pendingLatency.load(), 718);
    EXPECT_EQ (listener.reports, 0);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (h.p.getLatencySamples(), 718);
    EXPECT_EQ (listener.reports, 1);
    EXPECT_TRUE (listener.onMessageThread);

    for (int i = 0; i < 5; ++i)
        h.render (x);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (listener.reports, 1) << "unchanged blocks trigger nothing";

    h.set ("mode", 3); // Limiter -> FET is structural again, back to 203
    h.render (x);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (h.p.getLatencySamples(), 203);
    EXPECT_EQ (listener.reports, 2);
    h.p.removeListener (&listener);
}

TEST (AudioPath, BypassIsTheInputDelayedByTheLatency)
{
    for (int routing : { 0, 1, 2 })
    {
        Host h;
        hardOpto (h);
        h.set ("routing", static_cast<float> (routing));
        h.set ("b_lim_gain", 12);
        h.prepare();
        const int latency = h.p.getLatencySamples();
        const auto x = harness::noise (48000, 0.3);

        // Switched on while playing: once the crossfade has settled the output is the delayed input, exactly.
        h.render (harness::noise (9600, 0.3, 7));
        h.set ("bypass", 1);
        const auto y = h.render (x);
        EXPECT_EQ (h.p.getLatencySamples(), latency);
        EXPECT_EQ (maxAbsDifference (y.left, x.left, 4800, x.size(), latency), 0.0) << routing;
        EXPECT_EQ (maxAbsDifference (y.right, x.right, 4800, x.size(), latency), 0.0) << routing;
    }
}

TEST (AudioPath, WholePluginDelta)
{
    // A chain that does nothing: the delta is silence.
    {
        Host h;
        h.set ("delta", 1);
        h.prepare();
        const auto y = h.render (harness::noise (24000, 0.1));
        EXPECT_LT (maxAbs (y.left, 0, y.size()), 1e-7);
        EXPECT_LT (maxAbs (y.right, 0, y.size()), 1e-7);
    }

    // Opto with 6 dB makeup: the delta holds no makeup, and delta on or off the
    // module reduces gain identically.
    const auto x = harness::noise (48000, 0.3);
    Host withMakeup, withoutMakeup, normal;
    for (Host* h : { &withMakeup, &withoutMakeup, &normal })
        hardOpto (*h);
    withoutMakeup.set ("opto_gain", 0);
    withMakeup.set ("delta", 1);
    withoutMakeup.set ("delta", 1);
    for (Host* h : { &withMakeup, &withoutMakeup, &normal })
        h->prepare();

    std::vector<float> grDelta, grNormal;
    auto block = [] { return 480; };
    const auto yDelta = withMakeup.render (x, block, nullptr, [&] (size_t) { grDelta.push_back (withMakeup.p.gainReductionA.exchange (0)); });
    const auto yNoMakeup = withoutMakeup.render (x);
    normal.render (x, block, nullptr, [&] (size_t) { grNormal.push_back (normal.p.gainReductionA.exchange (0)); });

    EXPECT_LT (maxAbsDifference (yDelta.left, yNoMakeup.left, 0, x.size()), 1e-6);
    EXPECT_GT (rms (yDelta.left, 24000, 48000), 0.01) << "the module does reduce gain";
    ASSERT_EQ (grDelta.size(), grNormal.size());
    EXPECT_LT (*std::min_element (grNormal.begin(), grNormal.end()), -3.0f);
    for (size_t i = 0; i < grDelta.size(); ++i)
        EXPECT_FLOAT_EQ (grDelta[i], grNormal[i]) << "block " << i;
}

TEST (AudioPath, ModuleDelta)
{
    const auto x = harness::noise (48000, 0.3);

    // On B under Single: not requested, the output is the normal output.
    {
        Host plain, asked;
        for (Host* h : { &plain, &asked })
        {
            hardOpto (*h);
            h->prepare();
        }
        asked.set ("b_mod_delta", 1);
        const auto a = plain.render (x), b = asked.render (x);
        EXPECT_EQ (maxAbsDifference (a.left, b.left, 0, x.size()), 0.0);
    }

    // On A in Series with B Limiter: B limits exactly as without the delta.
    {
        Host plain, asked;
        asked.set ("mod_delta", 1);
        for (Host* h : { &plain, &asked })
        {
            hardOpto (*h);
            h->set ("routing", 1);
            h->set ("b_lim_gain", 6);
            h->prepare();
        }
        std::vector<float> grPlain, grAsked;
        plain.render (x, [] { return 480; }, nullptr, [&] (size_t) { grPlain.push_back (plain.p.gainReductionB.exchange (0)); });
        const auto y = asked.render (x, [] { return 480; }, nullptr, [&] (size_t) { grAsked.push_back (asked.p.gainReductionB.exchange (0)); });
        ASSERT_EQ (grPlain.size(), grAsked.size());
        EXPECT_LT (*std::min_element (grPlain.begin(), grPlain.end()), -1.0f) << "B limits";
        for (size_t i = 0; i < grPlain.size(); ++i)
            EXPECT_NEAR (grPlain[i], grAsked[i], 1e-4) << "block " << i;
        EXPECT_GT (rms (y.left, 24000, 48000), 0.01) << "A's delta is heard";
    }

    // A leveler's Lift or Tame delta on a passage with no lifting or taming: silence.
    struct Case { float kind; float lift, tame; };
    for (const auto& c : { Case { 1, 12, 0 }, Case { 2, 0, 0 } })
    {
        Host h;
        h.set ("mode", 7);
        h.set ("lev_lift", c.lift); // -10 dBFS noise sits far above the lift region
        h.set ("lev_tame", c.tame);
        h.set ("lev_delta", c.kind);
        h.prepare();
        const auto y = h.render (x);
        EXPECT_LT (maxAbs (y.left, 4800, x.size()), 1e-6) << c.kind;
    }
}

TEST (AudioPath, ParallelBranchesAreAligned)
{
    // A Limiter and B Opto, neither doing anything: a 50 % blend must be the
    // input delayed by the latency, not a comb.
    Host h;
    h.set ("routing", 2);
    h.set ("mode", 6);
    h.set ("b_mode", 1);
    h.prepare();
    ASSERT_EQ (h.p.getLatencySamples(), 718);
    const auto x = harness::noise (24000, 0.05);
    const auto y = h.render (x);
    EXPECT_LT (maxAbsDifference (y.left, x.left, 2000, x.size(), 718), 1e-6);
    EXPECT_LT (maxAbsDifference (y.right, x.right, 2000, x.size(), 718), 1e-6);
}

TEST (AudioPath, StructureChangeFadesOutWaitsAndFadesIn)
{
    Host h;
    h.prepare();
    const Signal dc { std::vector<float> (9600, 0.25f), std::vector<float> (9600, 0.25f) };
    h.render (dc);
    h.set ("routing", 2); // Single -> Parallel: latency 203 -> 718
    const auto y = h.render (dc);

    const size_t fade = 240; // 5 ms at 48 kHz
    // Fade-out: falling from the first sample, gone after 5 ms.
    EXPECT_NEAR (y.left[0], 0.25 * (1 - 1.0 / fade), 1e-6);
    EXPECT_NEAR (y.left[fade / 2], 0.25 * 0.5 * (1 - 1.0 / fade), 1e-3);
    for (size_t i = 1; i < fade; ++i)
        ASSERT_LT (y.left[i], y.left[i - 1]);
    // Silence for the new latency.
    EXPECT_LT (maxAbs (y.left, fade + 1, fade + 718), 1e-12);
    // Fade-in over 5 ms, then the full signal.
    EXPECT_GT (y.left[fade + 718 + fade / 2], 0.05);
    EXPECT_LT (y.left[fade + 718 + fade / 2], 0.2);
    EXPECT_NEAR (y.left[fade + 718 + fade + 10], 0.25, 1e-6);

    // Reverting within the fade-out resets nothing: the signal never drops out.
    Host r;
    hardOpto (r);
    r.prepare();
    const auto x = harness::noise (48000, 0.3);
    r.render (x);
    const float grBefore = r.p.gainReductionA.exchange (0);
    r.set ("routing", 2);
    r.render (harness::noise (100, 0.3, 3));
    r.set ("routing", 0);
    const auto z = r.render (harness::noise (4800, 0.3, 4));
    EXPECT_GT (rms (z.left, 300, 4800), 0.1) << "no silence after an abandoned change";
    EXPECT_EQ (r.p.getLatencySamples(), 203);
    EXPECT_LT (r.p.gainReductionA.exchange (0), grBefore + 3) << "the compressor kept its envelope";
}

// A structural change that lowers a limiter's gain in the same step: after the
// fade-in the limiter plays at its new gain at once, not ramping down from the old.
TEST (AudioPath, LimiterTakesItsNewGainAcrossAStructuralChange)
{
    struct Step { const char* id; float value; };
    struct Case
    {
        const char* name;
        std::vector<Step> start;
        std::vector<std::vector<Step>> changes; // one render of 0.1 s after each
    };
    const std::vector<Case> cases = {
        { "Single->Series and A's gain 20->0 in one block",
          { { "mode", 6 }, { "lim_gain", 20 } },
          { { { "routing", 1 }, { "lim_gain", 0 } } } },
        { "B +12 in Series, Single, B's gain to 0, Series again",
          { { "routing", 1 }, { "b_mode", 6 }, { "b_lim_gain", 12 } },
          { { { "routing", 0 } }, { { "b_lim_gain", 0 } }, { { "routing", 1 } } } },
    };
    const double amplitude = std::pow (10.0, -30 / 20.0); // both end at 0 dB gain
    const auto x = harness::sine (4800, 48000, 1000, amplitude);
    for (const auto& c : cases)
    {
        Host h;
        for (const auto& s : c.start)
            h.set (s.id, s.value);
        h.prepare();
        h.render (x);
        Signal y;
        for (const auto& change : c.changes)
        {
            for (const auto& s : change)
                h.set (s.id, s.value);
            y = h.render (x);
        }
        ASSERT_EQ (h.p.getLatencySamples(), 718) << c.name;
        // 5 ms fade-out, the new latency in silence, then the first 20 ms of sound.
        const size_t start = 240 + 718;
        const double peak = maxAbs (y.left, start, start + 960);
        EXPECT_LT (20 * std::log10 (peak / amplitude), 0.1) << c.name;
        EXPECT_GT (20 * std::log10 (maxAbs (y.left, start + 960, x.size()) / amplitude), -0.1) << c.name;
    }
}

TEST (AudioPath, DitherLandsOnTheGrid)
{
    struct Case { float dither; double q; };
    for (const auto& c : { Case { 1, 32768.0 }, Case { 2, 8388608.0 } })
    {
        Host h;
        hardOpto (h);
        h.set ("dither", c.dither);
        h.prepare();
        const auto y = h.render (harness::noise (9600, 0.1));
        for (size_t i = 0; i < y.size(); ++i)
        {
            const double v = static_cast<double> (y.left[i]) * c.q;
            ASSERT_EQ (v, std::floor (v)) << "sample " << i;
        }

        // Not while bypass, the whole-plug-in delta or a module delta is on.
        for (const char* off : { "bypass", "delta", "mod_delta" })
        {
            Host m;
            hardOpto (m);
            m.set ("dither", c.dither);
            m.set (off, 1);
            m.prepare();
            const auto z = m.render (harness::noise (9600, 0.1));
            size_t offGrid = 0;
            for (size_t i = 4800; i < z.size(); ++i)
            {
                const double v = static_cast<double> (z.left[i]) * c.q;
                offGrid += v != std::floor (v);
            }
            EXPECT_GT (offGrid, 1000u) << off;
        }
    }
}

TEST (AudioPath, NonFiniteInputIsSilencedWithoutLastingEffect)
{
    const auto clean = harness::noise (24000, 0.3);
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
    {
        auto dirty = clean;
        auto zeroed = clean;
        for (size_t i : { size_t (1000), size_t (1001), size_t (5000) })
        {
            dirty.left[i] = dirty.right[i] = bad;
            zeroed.left[i] = zeroed.right[i] = 0;
        }
        Host a, b;
        for (Host* h : { &a, &b })
        {
            hardOpto (*h);
            h->set ("routing", 1);
            h->prepare();
        }
        const auto y = a.render (dirty), z = b.render (zeroed);
        EXPECT_EQ (maxAbsDifference (y.left, z.left, 0, y.size()), 0.0);
        EXPECT_EQ (maxAbsDifference (y.right, z.right, 0, y.size()), 0.0);
    }
}

TEST (AudioPath, OutputStaysFiniteWhenGainsOverflowSinglePrecision)
{
    Host h;
    h.set ("guard", 0);
    h.set ("dig_ratio", 1); // no compression: 24 dB of makeup on a near-FLT_MAX input
    h.set ("dig_mk", 24);
    h.prepare();
    Signal x { std::vector<float> (4800, 3e38f), std::vector<float> (4800, -3e38f) };
    const auto y = h.render (x);
    for (size_t i = 0; i < y.size(); ++i)
        ASSERT_TRUE (std::isfinite (y.left[i]) && std::isfinite (y.right[i])) << i;
}

// The safety limiter holds 0 dBFS whatever finite input arrives: a single sample of 1e16
// came out at +11.5 dBFS, 1e30 at +274 dBFS. Each setting drives the chain's gains hard.
TEST (AudioPath, SafetyLimiterHoldsFullScaleForHugeFiniteInput)
{
    struct Setup
    {
        const char* name;
        std::vector<std::pair<const char*, float>> values;
    };
    const Setup setups[] = {
        { "defaults", {} },
        { "Digital, 24 dB makeup", { { "dig_mk", 24 } } },
        { "Leveler, 30 dB lift", { { "mode", 7 }, { "lev_lift", 30 } } },
        { "Series: VCA makeup into a limiter at +24 dB", { { "routing", 1 }, { "mode", 4 }, { "vca_mk", 24 }, { "b_lim_gain", 24 } } },
    };
    for (const auto& setup : setups)
        for (float huge : { 1e6f, 1e12f, 1e16f, 1e30f, 3.4e38f })
        {
            Host h;
            for (const auto& [id, v] : setup.values)
                h.set (id, v);
            h.prepare();
            auto x = harness::noise (9600, 0.3);
            x.left[4000] = huge;
            x.right[4000] = -huge;
            x.left[6000] = x.right[6000] = huge;
            const auto y = h.render (x);
            float peak = 0;
            for (size_t i = 0; i < y.size(); ++i)
                peak = std::max ({ peak, std::abs (y.left[i]), std::abs (y.right[i]) });
            EXPECT_LE (peak, 1.0f) << setup.name << ", one sample of " << huge;
        }
}

TEST (AudioPath, MonoBusProcessesOneChannel)
{
    const auto x = harness::noise (24000, 0.3);
    Signal same = x;
    same.right = same.left;
    Host mono (48000, false), stereo;
    for (Host* h : { &mono, &stereo })
    {
        ASSERT_TRUE (h->ok);
        hardOpto (*h);
        h->prepare();
    }
    const auto m = mono.render (x);
    const auto s = stereo.render (same);
    EXPECT_EQ (maxAbsDifference (m.left, s.left, 0, x.size()), 0.0);
}

TEST (AudioPath, SidechainRouting)
{
    const auto main = harness::noise (24000, 0.05);
    const auto key = harness::noise (24000, 0.5, 9);

    // A mono sidechain feeds only the left detector.
    Host h (48000, true, Host::Sidechain::Mono);
    ASSERT_TRUE (h.ok);
    h.set ("ext_sc", 1);
    h.set ("link", 0);
    h.set ("dig_th", -30);
    h.set ("dig_ratio", 10);
    h.prepare();
    const auto y = h.render (main, 512, &key);
    EXPECT_LT (rms (y.left, 12000, 24000), 0.5 * rms (main.left, 12000, 24000)) << "left is keyed";
    EXPECT_NEAR (rms (y.right, 12000, 24000), rms (main.right, 12000 - 203, 24000 - 203), 1e-4) << "right hears silence";

    // No sidechain: the keyed module sees silence and reduces nothing.
    Host none;
    none.set ("ext_sc", 1);
    none.set ("dig_th", -60);
    none.prepare();
    none.render (main);
    EXPECT_EQ (none.p.gainReductionA.load(), 0.0f);
}

TEST (AudioPath, ZeroSampleRatePreparesFortyEightKilohertz)
{
    Host h;
    h.set ("mode", 6);
    h.p.prepareToPlay (0, 512);
    EXPECT_EQ (h.p.getLatencySamples(), 203 + 515);
}

TEST (AudioPath, ProcessingWithoutPrepareWorks)
{
    Host h;
    const auto y = h.render (harness::noise (4800, 0.1));
    EXPECT_GT (rms (y.left, 1000, 4800), 0.05);
}

TEST (AudioPath, OutputIsIndependentOfBlockSize)
{
    const auto x = harness::noise (48000, 0.4);
    auto configure = [] (Host& h)
    {
        hardOpto (h);
        h.set ("opto_color", 50);
        h.set ("routing", 1);
        h.set ("b_lim_gain", 6);
        h.set ("dither", 1);
    };
    Host reference;
    configure (reference);
    reference.prepare();
    const auto expected = reference.render (x, 512);

    std::mt19937 rng (5);
    std::uniform_int_distribution<int> sizes (1, 3000);
    const std::vector<std::pair<const char*, std::function<int()>>> blockings = {
        { "1", [] { return 1; } }, { "64", [] { return 64; } }, { "4096", [] { return 4096; } },
        { "random", [&] { return sizes (rng); } },
    };
    for (const auto& [name, next] : blockings)
    {
        Host h;
        configure (h);
        h.prepare();
        const auto y = h.render (x, next);
        EXPECT_EQ (maxAbsDifference (y.left, expected.left, 0, x.size()), 0.0) << name;
        EXPECT_EQ (maxAbsDifference (y.right, expected.right, 0, x.size()), 0.0) << name;
    }
}

TEST (Meters, ReadAndClear)
{
    Host h;
    h.set ("b_lim_gain", 24); // slot B does not run in Single
    h.set ("dig_th", -30);
    h.prepare();
    h.render (harness::sine (4800, 48000, 1000, 0.5));
    EXPECT_NEAR (h.p.inputPeakLeft.exchange (0), 0.5f, 1e-3);
    EXPECT_NEAR (h.p.panelInputPeak.exchange (0), 0.5f, 1e-3);
    EXPECT_GT (h.p.outputPeakLeft.exchange (0), 0.1f);
    EXPECT_LT (h.p.gainReductionA.exchange (0), -5.0f);
    EXPECT_LT (h.p.panelGainReductionA.exchange (0), -5.0f);
    EXPECT_EQ (h.p.gainReductionB.load(), 0.0f);
    EXPECT_EQ (h.p.liftB.load(), 0.0f);

    // Taken readings stay cleared over silence; untaken ones keep their extreme.
    h.render (Signal { std::vector<float> (4800, 0.0f), std::vector<float> (4800, 0.0f) });
    EXPECT_EQ (h.p.inputPeakLeft.load(), 0.0f);
    EXPECT_GT (h.p.inputPeakRight.load(), 0.4f);
}

TEST (Meters, LoudnessRunsOnlyWithAnEditorAndResets)
{
    Host h;
    h.prepare();
    const auto tone = harness::sine (48000, 48000, 1000, 0.1);

    h.render (tone);
    EXPECT_EQ (h.p.outputTruePeak.load(), 0.0f) << "no editor, no output measurement";
    EXPECT_EQ (h.p.loudnessMomentary.load(), -100.0f);

    ++h.p.openEditors;
    h.render (tone);
    h.p.outputTruePeak.exchange (0); // the detector first saw the tone start out of silence
    h.render (tone);
    const float momentary = h.p.loudnessMomentary.load();
    EXPECT_NEAR (momentary, -20.0f, 0.1f); // a 1 kHz sine in both channels reads its peak level in LUFS
    EXPECT_NEAR (h.p.outputTruePeak.load(), 0.1f, 0.002f);

    // Frozen while no editor is open.
    --h.p.openEditors;
    h.p.outputTruePeak.exchange (0.5f);
    h.render (harness::sine (48000, 48000, 1000, 0.5));
    EXPECT_EQ (h.p.loudnessMomentary.load(), momentary);
    EXPECT_EQ (h.p.outputTruePeak.load(), 0.5f);

    // A reset restarts the loudness: momentary needs 400 ms again.
    ++h.p.openEditors;
    h.p.meterResetRequest = true;
    h.render (harness::sine (9600, 48000, 1000, 0.1));
    EXPECT_EQ (h.p.loudnessMomentary.load(), -100.0f);
    EXPECT_GT (h.p.loudnessShortTerm.load(), -40.0f);
    EXPECT_FALSE (h.p.meterResetRequest.load());
    h.render (harness::sine (14400, 48000, 1000, 0.1));
    EXPECT_NEAR (h.p.loudnessMomentary.load(), momentary, 0.1);
}
