// MATCH through the processor: never in an offline render, never in the saved state,
// and a new setting matched within seconds (its window restarts on a change).
#include "ProcessorHarness.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using harness::Host;
using harness::Signal;

namespace
{
void limiterUp (Host& h)
{
    h.set ("mode", 6);
    h.set ("lim_gain", 12);
    h.set ("lim_ceil", -1);
}

// Noise that swings by +-6 dB over 3 s, so the limiter works harder at times.
Signal swingingNoise (double seconds, double fs = 48000)
{
    auto s = harness::noise (static_cast<size_t> (seconds * fs), 0.02, 5);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const auto g = static_cast<float> (std::pow (10.0, 6 * std::sin (2 * M_PI * static_cast<double> (i) / (3 * fs)) / 20));
        s.left[i] *= g;
        s.right[i] *= g;
    }
    return s;
}

// BS.1770 loudness (libebur128) of [from, to) seconds of a signal, as one gated programme.
double loudness (const Signal& s, double from, double to, double fs = 48000)
{
    auto* st = ebur128_init (2, static_cast<unsigned long> (fs), EBUR128_MODE_I);
    for (auto i = static_cast<size_t> (from * fs); i < static_cast<size_t> (to * fs); ++i)
    {
        const float frame[2] = { s.left[i], s.right[i] };
        ebur128_add_frames_float (st, frame, 1);
    }
    double l = 0;
    ebur128_loudness_global (st, &l);
    ebur128_destroy (&st);
    return l;
}
} // namespace

// A host's offline render (JUCE's non-realtime flag, which the VST3 wrapper sets from
// the host's process mode) prints with MATCH on exactly what it prints with MATCH off.
TEST (LoudnessMatch, OfflineRenderPrintsTheSameBitsAsOff)
{
    const auto in = swingingNoise (8);
    Signal outputs[3];
    for (int run = 0; run < 3; ++run)
    {
        Host h;
        ASSERT_TRUE (h.ok);
        limiterUp (h);
        h.p.loudnessMatch = run > 0;
        h.p.setNonRealtime (run == 1);
        h.prepare();
        outputs[run] = h.render (in);
        if (run == 1)
            EXPECT_EQ (h.p.loudnessMatchGain.load(), 0.0f);
    }
    EXPECT_EQ (outputs[1].left, outputs[0].left);
    EXPECT_EQ (outputs[1].right, outputs[0].right);
    EXPECT_LT (loudness (outputs[2], 4, 8), loudness (outputs[0], 4, 8) - 5) << "MATCH in real time must be working";
}

// A host that starts an offline render without preparing again: MATCH goes at once.
TEST (LoudnessMatch, GoesAtOnceWhenTheHostTurnsOffline)
{
    Host h;
    ASSERT_TRUE (h.ok);
    limiterUp (h);
    h.p.loudnessMatch = true;
    h.prepare();
    h.render (swingingNoise (4));
    ASSERT_LT (h.p.loudnessMatchGain.load(), -5.0f);
    h.p.setNonRealtime (true);
    h.render (swingingNoise (0.02));
    EXPECT_EQ (h.p.loudnessMatchGain.load(), 0.0f);
}

// Not saved with the project, not in A/B slots or presets: a listening aid belongs
// to the session it was switched on in.
TEST (LoudnessMatch, NotInTheStateAbSlotsOrPresets)
{
    DorneoAudioProcessor p;
    p.loudnessMatch = true;
    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_FALSE (state.toString().containsIgnoreCase ("match"));

    DorneoAudioProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_FALSE (restored.loudnessMatch.load());

    p.selectCompare (1);
    p.selectCompare (0);
    p.applyParams ({}); // Init
    p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_TRUE (p.loudnessMatch.load()) << "loading settings leaves the listening switch alone";
}

// A new setting is heard at the input's loudness within a few seconds, not after the
// ten seconds the window holds: the window restarts when a setting changes (here an
// A/B switch from a clean compressor to a limiter 12 dB up), while bypass does not
// restart it.
TEST (LoudnessMatch, ANewSettingIsMatchedWithinSeconds)
{
    Host h;
    ASSERT_TRUE (h.ok);
    h.p.loudnessMatch = true;
    h.prepare();
    const auto in = swingingNoise (16);
    h.p.selectCompare (1);
    limiterUp (h); // B: the limiter; A stays at the defaults
    const auto out = h.render (in, [] { return 512; }, nullptr, [&h] (size_t pos)
    {
        if (pos >= 48000 * 8 && h.p.currentCompare == 1)
            h.p.selectCompare (0); // back to the defaults at 8 s
    });
    for (double from : { 5.0, 11.0 })
        EXPECT_NEAR (loudness (out, from, from + 3), loudness (in, from, from + 3), 0.5) << "from " << from << " s";
}
