// dorneo-render's loudness and peak report against the EBU Tech 3341 test signals that
// are defined by formula (stereo 1 kHz sines in sequences of levels, sines at fractions
// of the sample rate), generated here at 44.1 and 48 kHz. The plug-in is bypassed, so the
// output is the input: the output figures are the report's own (the plug-in's meters and
// the full-window maxima), the input figures libebur128's.
#include "RenderKit.h"

#include <atomic>
#include <thread>

using namespace rk;

namespace
{
struct Segment
{
    double dBFS; // sine amplitude; below -200 is silence
    double seconds;
};

constexpr double kSilence = -1000;

// A stereo sine (the same in both channels) through a sequence of levels, the phase
// running on across level changes as a generator's does.
std::vector<float> sineSequence (int rate, double hz, double phaseDegrees, const std::vector<Segment>& segments)
{
    std::vector<float> x;
    double t = 0;
    for (const auto& s : segments)
    {
        const auto n = static_cast<size_t> (std::llround (s.seconds * rate));
        const double a = s.dBFS < -200 ? 0.0 : std::pow (10.0, s.dBFS / 20.0);
        for (size_t i = 0; i < n; ++i, t += 1.0)
        {
            const auto v = static_cast<float> (a * std::sin (2 * M_PI * hz * t / rate + phaseDegrees * M_PI / 180.0));
            x.push_back (v);
            x.push_back (v);
        }
    }
    return x;
}

std::vector<Segment> repeated (int times, const std::vector<Segment>& pattern)
{
    std::vector<Segment> all;
    for (int i = 0; i < times; ++i)
        all.insert (all.end(), pattern.begin(), pattern.end());
    return all;
}

// What a case expects of the report: a JSON key, its value and the tolerance below and above.
struct Expect
{
    const char* key;
    double value, below, above;
};

struct Signal
{
    std::string name;
    std::vector<float> samples;
    std::vector<Expect> expects;
};

std::vector<Expect> loudness (std::initializer_list<const char*> keys, double lufs)
{
    std::vector<Expect> e;
    for (const char* k : keys)
        e.push_back ({ k, lufs, 0.1, 0.1 });
    return e;
}

std::vector<Signal> tech3341Signals (int rate)
{
    const auto sine = [rate] (const std::vector<Segment>& s) { return sineSequence (rate, 1000, 0, s); };
    const std::initializer_list<const char*> integrated { "input_integrated_lufs", "output_integrated_lufs" };
    std::vector<Signal> all;
    const auto all3 = { "input_integrated_lufs", "output_integrated_lufs", "output_max_momentary_lufs", "output_max_short_term_lufs" };
    all.push_back ({ "1", sine ({ { -23, 20 } }), loudness (all3, -23) });
    all.push_back ({ "2", sine ({ { -33, 20 } }), loudness (all3, -33) });
    all.push_back ({ "3", sine ({ { -36, 10 }, { -23, 60 }, { -36, 10 } }), loudness (integrated, -23) });
    all.push_back ({ "4", sine ({ { -72, 10 }, { -36, 10 }, { -23, 60 }, { -36, 10 }, { -72, 10 } }), loudness (integrated, -23) });
    all.push_back ({ "5", sine ({ { -26, 20 }, { -20, 20.1 }, { -26, 20 } }), loudness (integrated, -23) });
    // Short-term over 3 s of 1.34 s at -20 and 1.66 s at -30 is -23 wherever the window
    // stands; the first 1.34 s alone read -20 to a meter that counts a partly filled window.
    all.push_back ({ "9", sine (repeated (10, { { -20, 1.34 }, { -30, 1.66 } })), loudness ({ "output_max_short_term_lufs" }, -23) });
    // One burst each, starting at 20 different points of a 100 ms block.
    for (int k = 0; k < 20; ++k)
        all.push_back ({ "10." + std::to_string (k), sine ({ { kSilence, 0.5 + 0.0537 * k }, { -23, 3 }, { kSilence, 1 } }),
                         loudness ({ "output_max_short_term_lufs" }, -23) });
    std::vector<Segment> rising3, rising04;
    for (int k = 0; k < 20; ++k)
    {
        rising3.push_back ({ -38.0 + k, 3 });
        rising3.push_back ({ kSilence, 0.37 });
        rising04.push_back ({ -38.0 + k, 0.4 });
        rising04.push_back ({ kSilence, 0.63 });
    }
    all.push_back ({ "11", sine (rising3), loudness ({ "output_max_short_term_lufs" }, -19) });
    all.push_back ({ "12", sine (repeated (20, { { -20, 0.18 }, { -30, 0.22 } })), loudness ({ "output_max_momentary_lufs" }, -23) });
    for (int k = 0; k < 20; ++k)
        all.push_back ({ "13." + std::to_string (k), sine ({ { kSilence, 0.5 + 0.0537 * k }, { -23, 0.4 }, { kSilence, 1 } }),
                         loudness ({ "output_max_momentary_lufs" }, -23) });
    all.push_back ({ "14", sine (rising04), loudness ({ "output_max_momentary_lufs" }, -19) });

    // True peak: sines at a quarter, a sixth and an eighth of the rate, their samples
    // missing the crest by the phase given; +0.2 / -0.4 dB. Faded in and out over 20 ms:
    // a sine cut on at a non-zero sample rings past its crest in any reconstruction, and
    // the case is about the steady sine.
    struct Peak { const char* name; double fraction, amplitude, phase, dBTP; };
    const Peak peaks[] = {
        { "15", 4, 0.5, 0, -6.02 }, { "16", 4, 0.5, 45, -6.02 }, { "17", 6, 0.5, 60, -6.02 },
        { "18", 8, 0.5, 67.5, -6.02 }, { "19", 4, 1.41, 45, 2.98 },
    };
    for (const auto& p : peaks)
    {
        auto x = sineSequence (rate, rate / p.fraction, p.phase, { { 20 * std::log10 (p.amplitude), 1 } });
        const size_t frames = x.size() / 2, fade = static_cast<size_t> (rate / 50);
        for (size_t i = 0; i < fade; ++i)
        {
            const auto g = static_cast<float> (0.5 - 0.5 * std::cos (M_PI * static_cast<double> (i) / static_cast<double> (fade)));
            for (size_t at : { i, frames - 1 - i })
                x[2 * at] *= g, x[2 * at + 1] *= g;
        }
        all.push_back ({ p.name, x, { { "input_true_peak_dbtp", p.dBTP, 0.4, 0.2 }, { "output_true_peak_dbtp", p.dBTP, 0.4, 0.2 } } });
    }
    return all;
}

class Tech3341 : public RenderTest, public ::testing::WithParamInterface<int>
{
};

TEST_P (Tech3341, ReportReadsEveryCaseWithinTolerance)
{
    const int rate = GetParam();
    const auto signals = tech3341Signals (rate);

    // Two renders at a time: each is a process of its own.
    std::vector<ToolRun> runs (signals.size());
    std::atomic<size_t> next { 0 };
    const auto worker = [&] {
        for (size_t i = next++; i < signals.size(); i = next++)
        {
            const auto file = path ("case" + signals[i].name + ".wav");
            writeAudio (file, Sample::Float, rate, 2, signals[i].samples);
            runs[i] = runTool ({ file, "--analyze", "--json", "-q", "--set", "bypass=on" });
        }
    };
    std::thread helper (worker);
    worker();
    helper.join();

    for (size_t i = 0; i < signals.size(); ++i)
    {
        SCOPED_TRACE ("case " + signals[i].name + " at " + std::to_string (rate) + " Hz");
        ASSERT_EQ (runs[i].exitCode, 0) << describe (runs[i]);
        const auto json = report (runs[i]);
        for (const auto& e : signals[i].expects)
        {
            ASSERT_TRUE (json.at (e.key).is_number()) << e.key << describe (runs[i]);
            const double v = json.at (e.key).get<double>();
            EXPECT_GE (v, e.value - e.below - 1e-9) << e.key;
            EXPECT_LE (v, e.value + e.above + 1e-9) << e.key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Render, Tech3341, ::testing::Values (44100, 48000),
                          [] (const ::testing::TestParamInfo<int>& tp) { return std::to_string (tp.param) + "Hz"; });
} // namespace
