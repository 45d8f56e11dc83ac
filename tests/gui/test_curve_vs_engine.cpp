// The curve display against the engine: a slow 997 Hz ramp through the processor, the
// level out against the level in, compared with the curve the display draws for the
// same settings (read from the function the view paints with).
#include "editor/Display.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
struct Setting
{
    std::string what;
    std::vector<std::pair<const char*, float>> params; // plain values
    std::vector<double> levels;                         // input levels checked (dBFS)
};

// Renders a ramp from `from` to `to` dBFS at 1 dB per second and returns, for each level
// asked, the output's peak level around the moment the input passed it.
std::vector<double> rampThrough (DorneoAudioProcessor& p, double from, double to, const std::vector<double>& levels)
{
    const double fs = 48000;
    const int block = 480;
    p.prepareToPlay (fs, block);
    const int latency = p.getLatencySamples();
    const double seconds = to - from; // 1 dB a second
    const int total = static_cast<int> (seconds * fs) + latency + block;
    std::vector<float> out (static_cast<size_t> (total));
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const double t = (start + i) / fs;
            const double db = std::min (to, from + t);
            const auto v = static_cast<float> (std::pow (10.0, db / 20) * std::sin (2 * juce::MathConstants<double>::pi * 997 * t));
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        p.processBlock (buffer, midi);
        for (int i = 0; i < block && start + i < total; ++i)
            out[static_cast<size_t> (start + i)] = buffer.getSample (0, i);
    }
    std::vector<double> result;
    for (double level : levels)
    {
        const int at = static_cast<int> ((level - from) * fs) + latency;
        float peak = 0;
        for (int i = at - 480; i < at + 480; ++i)
            if (i >= 0 && i < total)
                peak = std::max (peak, std::abs (out[static_cast<size_t> (i)]));
        result.push_back (20 * std::log10 (std::max (peak, 1e-9f)));
    }
    return result;
}
} // namespace

TEST (CurveVsEngine, TheDrawnCurveIsWhatTheEngineDoesToASteadyTone)
{
    const std::vector<double> compressorLevels { -54, -42, -30, -24, -18, -12, -6 };
    const std::vector<double> levelerLevels { -75, -66, -62, -48, -40, -30, -20, -8 };
    // Each compressor mode with enough reduction to matter, at MIX 100, 50 and 30 %.
    const std::vector<std::pair<const char*, float>> modes[] = {
        { { "mode", 0 }, { "dig_th", -30 }, { "dig_ratio", 4 }, { "dig_att", 0.5f } },
        { { "mode", 1 }, { "opto_pr", 30 } },
        { { "mode", 2 }, { "mu_th", -30 } },
        { { "mode", 3 }, { "fet_in", 30 } },
        { { "mode", 4 }, { "vca_th", -30 } },
        { { "mode", 5 }, { "pwm_th", -30 } },
    };
    std::vector<Setting> settings;
    for (const auto& m : modes)
        for (float mix : { 100.0f, 50.0f, 30.0f })
        {
            auto params = m;
            params.push_back ({ "mix", mix });
            settings.push_back ({ "mode " + std::to_string (static_cast<int> (m[0].second)) + ", MIX " + std::to_string (static_cast<int> (mix)) + " %",
                                  params, compressorLevels });
        }
    // COLOUR 100 %: the colour stage's static gain, a function of level. FET's drive
    // follows its deep reduction, so at MIX 100 % its tone is saturated hardest.
    const char* colours[] = { nullptr, "opto_color", "mu_color", "fet_color", "vca_color", "pwm_color" };
    for (int m = 1; m <= 5; ++m)
        for (float mix : { 100.0f, 50.0f })
        {
            auto params = modes[m];
            params.push_back ({ colours[m], 100 });
            params.push_back ({ "mix", mix });
            settings.push_back ({ "mode " + std::to_string (m) + ", COLOUR 100 %, MIX " + std::to_string (static_cast<int> (mix)) + " %",
                                  params, compressorLevels });
        }
    settings.push_back ({ "Limiter", { { "mode", 6 }, { "lim_gain", 6 } }, compressorLevels });
    settings.push_back ({ "Leveler lift 6, floor -60", { { "mode", 7 }, { "lev_lift", 6 }, { "lev_floor", -60 } }, levelerLevels });
    settings.push_back ({ "Leveler lift 6, floor -50, MIX 50 %", { { "mode", 7 }, { "lev_lift", 6 }, { "lev_floor", -50 }, { "mix", 50 } }, levelerLevels });
    // Past the floor's hysteresis the lift rises at its own pace: checked away from there.
    settings.push_back ({ "Leveler lift 10, floor -70, tame 50 %", { { "mode", 7 }, { "lev_lift", 10 }, { "lev_floor", -70 }, { "lev_tame", 50 } },
                          { -78, -72, -56, -48, -40, -30, -20, -8 } });
    for (const auto& s : settings)
    {
        DorneoAudioProcessor p;
        for (const auto& [id, value] : s.params)
        {
            auto* param = p.apvts.getParameter (id);
            ASSERT_NE (param, nullptr) << id;
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        }
        DisplaySnapshot snap;
        snap.settings = p.compSettings (0);
        snap.isLeveler = static_cast<int> (p.apvts.getRawParameterValue ("mode")->load()) > 6;
        if (snap.isLeveler)
            snap.levelerSettings = p.levelerSettings (0);
        const auto measured = rampThrough (p, s.levels.front() - 6, s.levels.back() + 0.5, s.levels);
        for (size_t i = 0; i < s.levels.size(); ++i)
            EXPECT_NEAR (measured[i], Display::curveLevel (snap, s.levels[i]), 0.5) << s.what << " at " << s.levels[i] << " dBFS in";
    }
}
