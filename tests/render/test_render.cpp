// dorneo-render's output files and report: bypassed renders give back the input
// exactly, the report's figures match independent meters run on the written file,
// and --target-lufs lands on its target or says why it cannot.
#include "../dsp/TruePeakReference.h"
#include "RenderKit.h"
#include "processor/PluginProcessor.h"

#include <limits>

using namespace rk;

namespace
{
// ---------------------------------------------------------------- alignment

struct AlignCase
{
    const char* name;
    const char* in;
    Sample inSample;
    int channels;
    int rate;
    size_t frames;
    // Some output names are upper case (".WAV", ".FLAC"), so the container must be chosen without
    // regard to case.
    const char* out;
    const char* bits; // nullptr: the format's default
    // Compared with the written file's format masked by SF_FORMAT_TYPEMASK, and outSample with its
    // SF_FORMAT_SUBMASK part.
    int outMajor;
    Sample outSample;
};

// Frame counts are primes (or tiny), so they are no multiple of any block size; the
// short ones are shorter than the latency, so the whole file is latency and tail.
const AlignCase alignCases[] = {
    { "Float32WavStereo48k", "in.wav", Sample::Float, 2, 48000, 96431, "out.wav", nullptr, SF_FORMAT_WAV, Sample::Float },
    { "Pcm24WavMono44k", "in.wav", Sample::Pcm24, 1, 44100, 50909, "out.wav", "24", SF_FORMAT_WAV, Sample::Pcm24 },
    { "Pcm24WavToFloatWav96k", "in.wav", Sample::Pcm24, 2, 96000, 104729, "out.WAV", nullptr, SF_FORMAT_WAV, Sample::Float },
    { "Pcm16AiffStereo44k", "in.aiff", Sample::Pcm16, 2, 44100, 52021, "out.aiff", "16", SF_FORMAT_AIFF, Sample::Pcm16 },
    { "Pcm16AiffToFloatAif48k", "in.aif", Sample::Pcm16, 1, 48000, 49999, "out.aif", nullptr, SF_FORMAT_AIFF, Sample::Float },
    { "Pcm24FlacStereo48k", "in.flac", Sample::Pcm24, 2, 48000, 61603, "out.flac", nullptr, SF_FORMAT_FLAC, Sample::Pcm24 },
    { "Pcm16FlacMono96k", "in.flac", Sample::Pcm16, 1, 96000, 97007, "out.FLAC", "16", SF_FORMAT_FLAC, Sample::Pcm16 },
    { "Pcm24WavToFlac44k", "in.wav", Sample::Pcm24, 2, 44100, 45007, "out.flac", "24", SF_FORMAT_FLAC, Sample::Pcm24 },
    { "Float32WavStereo37Frames", "in.wav", Sample::Float, 2, 48000, 37, "out.wav", "32f", SF_FORMAT_WAV, Sample::Float },
    { "Pcm24WavMonoOneFrame", "in.wav", Sample::Pcm24, 1, 44100, 1, "out.wav", "24", SF_FORMAT_WAV, Sample::Pcm24 },
};

// Failures name the case, not its bytes.
void PrintTo (const AlignCase& c, std::ostream* os)
{
    *os << c.name;
}

// Noise loud enough that most samples sit above -6 dBFS, where a float round trip that
// scales by 2^(bits-1) one way and 2^(bits-1) - 1 the other loses a code, plus the
// extreme codes, and overs for float files.
std::vector<float> alignmentProgramme (const AlignCase& c)
{
    // The fixed seed gives the same input on every run, so a failing sample index can be
    // reproduced.
    auto x = pinkNoise (c.frames, c.channels, -6, 7);
    const bool isFloat = c.inSample == Sample::Float;
    // Float inputs get ±1.25, which is past full scale; integer inputs get ±0.999 in those slots.
    // A 1.0 in an integer file is clamped by writeAudio to the largest code, 2^(bits-1) - 1.
    const float extremes[] = { 1.0f, -1.0f, isFloat ? 1.25f : 0.999f, isFloat ? -1.25f : -0.999f, 0.5f, -0.5f };
    // The size bound matters for the one-frame mono case: x has a single sample, so only the first
    // extreme, 1.0, is written, at index 0.
    for (size_t i = 0; i < std::size (extremes) && i < x.size(); ++i)
        x[(i * 7919) % x.size()] = extremes[i];
    return x;
}

class Alignment : public RenderTest, public ::testing::WithParamInterface<AlignCase>
{
};

TEST_P (Alignment, BypassedRenderEqualsTheInput)
{
    const auto& c = GetParam();
    const auto in = path (c.in), out = path (c.out);
    // The input is read back through libsndfile, so the comparison is against the decoded file and
    // not against the generated floats.
    writeAudio (in, c.inSample, c.rate, c.channels, alignmentProgramme (c));
    const auto input = readAudio (in);
    ASSERT_EQ (input.frames(), c.frames);

    // Without --bits the tool picks its default for the container; the table's outSample records
    // what that default must be.
    std::vector<std::string> args { in, out, "--set", "bypass=1", "--json" };
    if (c.bits != nullptr)
        args = args + std::vector<std::string> { "--bits", c.bits };
    const auto run = render (args);
    // render has already expected exit 0; the ASSERT stops the test here, before it reads an
    // output that may not exist.
    ASSERT_EQ (run.exitCode, 0);

    const auto output = readAudio (out);
    EXPECT_EQ (output.rate, c.rate);
    EXPECT_EQ (output.channels, c.channels);
    EXPECT_EQ (output.format & SF_FORMAT_TYPEMASK, c.outMajor);
    EXPECT_EQ (output.format & SF_FORMAT_SUBMASK, subtypeOf (c.outSample));
    // The lengths must be equal even for the 37-frame and 1-frame cases, which are shorter than
    // the latency.
    ASSERT_EQ (output.frames(), input.frames()) << "same length as the input";

    if (c.outSample == Sample::Float)
    {
        // Integer input read as float is exact (code / 2^(bits-1)); float input as it was.
        const long at = firstDifference (output.samples, input.samples);
        // The index counts interleaved samples; dividing by the channel count gives the frame, so
        // sample 9 of a stereo file is frame 4.
        EXPECT_EQ (at, -1) << "first difference at sample " << at << " (frame " << at / c.channels << "): "
                           << output.samples[static_cast<size_t> (std::max (at, 0L))] << " instead of "
                           << input.samples[static_cast<size_t> (std::max (at, 0L))];
    }
    else
    {
        // ints is filled only for PCM_16 and PCM_24 files, so both files must hold integer codes
        // here.
        ASSERT_EQ (output.ints.size(), input.ints.size());
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < input.ints.size(); ++i)
            if (output.ints[i] != input.ints[i] && wrong++ == 0)
                first = i;
        // Codes are read left-justified in 32 bits; shifting right by 32 - bits gives back the
        // file's own code, so a 16-bit code of 100 read as 100·65536 shifts back to 100.
        EXPECT_EQ (wrong, 0u) << "codes differ; first at sample " << first << ": " << (output.ints[first] >> (32 - bitsOf (c.outSample)))
                              << " instead of " << (input.ints[first] >> (32 - bitsOf (c.outSample)));
    }

    // report parses strictly, so a duplicate key, trailing text or anything that is not an object
    // fails here.
    const auto json = report (run);
    EXPECT_EQ (json.at ("input").get<std::string>(), in);
    EXPECT_EQ (json.at ("output").get<std::string>(), out);
    // Numbers are read as double, so 48000 and 48000.0 in the JSON both match.
    EXPECT_EQ (json.at ("sample_rate").get<double>(), c.rate);
    EXPECT_EQ (json.at ("channels").get<double>(), c.channels);
    EXPECT_EQ (json.at ("frames").get<double>(), static_cast<double> (c.frames));
    EXPECT_GE (json.at ("latency_samples").get<double>(), 0);
    // Only the input and output may remain: no temporary file from the render.
    EXPECT_EQ (listing (dir.path), (std::set<std::string> { c.in, c.out })) << "nothing else left in the folder";
}

INSTANTIATE_TEST_SUITE_P (Render, Alignment, ::testing::ValuesIn (alignCases),
                          [] (const ::testing::TestParamInfo<AlignCase>& tp) { return std::string (tp.param.name); });

// ---------------------------------------------------------------- the report

// Pink noise with a louder middle and clicks: the opto compresses, the limiter limits.
std::vector<float> limitedProgramme (int channels, int rate, double seconds)
{
    // At 48 kHz, 5 seconds gives 240000 frames.
    const auto frames = static_cast<size_t> (seconds * rate);
    auto x = pinkNoise (frames, channels, -20, 11);
    // The middle fifth is 8 dB louder: for 240000 frames that is frames 96000 to 144000.
    scale (x, 8, frames * 2 / 5, frames * 3 / 5, channels);
    // A click every half second, each peaking at 0.6 above the noise.
    addTransients (x, channels, static_cast<size_t> (rate / 2), 0.6, rate);
    return x;
}

// Plain values passed as --set id=value through setArgs, and to the processor in processorLatency.
const std::vector<Setting> limitedSettings = {
    { "routing", 1 }, { "mode", 1 }, { "opto_pr", 50 }, { "b_lim_gain", 12 }, { "b_lim_ceil", -1 },
};

// The latency the plug-in itself reports with these settings.
int processorLatency (const std::vector<Setting>& settings, int rate)
{
    // The processor is built in-process, separate from the tool, to get an independent latency
    // figure.
    DorneoAudioProcessor p;
    for (const auto& s : settings)
    {
        auto* param = p.apvts.getParameter (s.id);
        // convertTo0to1 maps the plain value into the parameter's 0..1 range, which is what
        // setValueNotifyingHost takes.
        param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (s.value)));
    }
    // The latency is taken from a prepare with 512-sample blocks; the test requires the tool to
    // report the same figure.
    p.prepareToPlay (rate, 512);
    return p.engineLatency();
}

double dbtp (const Audio& a)
{
    // peak starts at 0, so an all-zero file gives log10(0), which is -infinity.
    double peak = 0;
    for (int c = 0; c < a.channels; ++c)
        peak = std::max (peak, dntest::referenceTruePeak (a.channel (c)));
    return 20 * std::log10 (peak);
}

TEST_F (RenderTest, ReportMatchesTheReferenceMeters)
{
    struct Case
    {
        const char* name;
        int channels, rate;
    };
    // The mono case also exercises referenceLoudness's dual-mono weighting of a single channel.
    const Case cases[] = { { "stereo 48 kHz", 2, 48000 }, { "mono 44.1 kHz", 1, 44100 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The file names carry the channel count, so both cases can share the fixture's single
        // folder.
        const auto in = path (std::string ("in-") + std::to_string (c.channels) + ".wav");
        const auto out = path (std::string ("out-") + std::to_string (c.channels) + ".wav");
        writeAudio (in, Sample::Float, c.rate, c.channels, limitedProgramme (c.channels, c.rate, 5));
        const auto run = render (std::vector<std::string> { in, out, "--json" } + setArgs (limitedSettings));
        ASSERT_EQ (run.exitCode, 0);
        const auto json = report (run);

        const auto refIn = referenceLoudness (readAudio (in));
        const auto output = readAudio (out);
        const auto refOut = referenceLoudness (output);
        // ASSERT, because the optionals are dereferenced below; a missing reading has no value to
        // compare.
        ASSERT_TRUE (refIn.integrated && refOut.integrated && refOut.maxShortTerm && refOut.maxMomentary);
        EXPECT_NEAR (json.at ("input_integrated_lufs").get<double>(), *refIn.integrated, 0.1);
        EXPECT_NEAR (json.at ("output_integrated_lufs").get<double>(), *refOut.integrated, 0.1);
        // The tool may read its meter more often than every 100 ms: a little room for that.
        EXPECT_NEAR (json.at ("output_max_short_term_lufs").get<double>(), *refOut.maxShortTerm, 0.2);
        EXPECT_NEAR (json.at ("output_max_momentary_lufs").get<double>(), *refOut.maxMomentary, 0.2);

        const double truePeak = dbtp (output);
        // Within 0.2 dB of the reference true peak, and at most -0.8 dBTP, allowing 0.2 dB over
        // the -1 dB ceiling.
        EXPECT_NEAR (json.at ("output_true_peak_dbtp").get<double>(), truePeak, 0.2);
        EXPECT_LE (truePeak, -1 + 0.2) << "the limiter's ceiling";

        // Gain reduction is reported as a negative dB figure, so compressing means a value below
        // 0.
        EXPECT_LT (json.at ("a_max_gain_reduction_db").get<double>(), 0) << "the opto compresses";
        EXPECT_LT (json.at ("b_max_gain_reduction_db").get<double>(), -1) << "12 dB into the limiter";
        EXPECT_LE (json.at ("safety_max_gain_reduction_db").get<double>(), 0);
        // The tool's latency must equal the one the processor reports for the same settings and
        // rate.
        EXPECT_EQ (json.at ("latency_samples").get<double>(), processorLatency (limitedSettings, c.rate));
        EXPECT_GT (json.at ("latency_samples").get<double>(), 0) << "the limiter looks ahead";
        EXPECT_GT (json.at ("realtime_factor").get<double>(), 0);
        // The target block may appear only when --target-lufs is given.
        EXPECT_FALSE (json.contains ("target")) << "only with --target-lufs";

        // The text report: the same figures under readable labels.
        const auto textOut = path (std::string ("text-") + std::to_string (c.channels) + ".wav");
        // A second render without --json, to a different file, for the text report.
        const auto text = render (std::vector<std::string> { in, textOut } + setArgs (limitedSettings));
        ASSERT_EQ (text.exitCode, 0);
        EXPECT_NE (text.out.find_first_not_of (" \n"), std::string::npos);
        // The first character that is not a space or a newline must not be '{'.
        EXPECT_NE (text.out[text.out.find_first_not_of (" \n")], '{') << "text unless --json";
        // Only letters and digits are kept, lower-cased, so "Short-term" becomes "shortterm" and
        // "True Peak" becomes "truepeak".
        std::string squashed;
        for (char ch : text.out)
            if (std::isalnum (static_cast<unsigned char> (ch)))
                squashed += static_cast<char> (std::tolower (static_cast<unsigned char> (ch)));
        for (const char* label : { "integrated", "shortterm", "momentary", "truepeak", "latency", "lufs", "dbtp" })
            EXPECT_NE (squashed.find (label), std::string::npos) << "no \"" << label << "\" in:\n" << text.out;
        const auto numbers = numbersIn (text.out);
        for (const char* key : { "input_integrated_lufs", "output_integrated_lufs", "output_true_peak_dbtp",
                                 "b_max_gain_reduction_db", "latency_samples" })
        {
            const double v = json.at (key).get<double>();
            // A tolerance of 0.051 lets a figure printed to one decimal pass: -14.23 in the JSON
            // and -14.2 in the text differ by 0.03.
            EXPECT_TRUE (std::any_of (numbers.begin(), numbers.end(), [v] (double n) { return std::abs (n - v) <= 0.051; }))
                << key << " = " << v << " is not in the text report:\n" << text.out;
        }
    }
}

TEST_F (RenderTest, SilenceHasNoLoudness)
{
    const auto in = path ("silence.wav"), out = path ("out.wav");
    // 192000 zero samples: 96000 stereo frames, two seconds at 48 kHz.
    writeAudio (in, Sample::Pcm24, 48000, 2, std::vector<float> (2 * 96000, 0.0f));
    const auto run = render ({ in, out, "--json" });
    ASSERT_EQ (run.exitCode, 0);
    const auto json = report (run); // no -inf or nan may reach the JSON text
    for (const char* key : { "input_integrated_lufs", "output_integrated_lufs", "output_max_short_term_lufs", "output_max_momentary_lufs" })
        EXPECT_TRUE (json.at (key).is_null()) << key;
    // Only the key's presence is checked here, not its value.
    EXPECT_TRUE (json.contains ("output_true_peak_dbtp"));
    const auto output = readAudio (out);
    EXPECT_TRUE (std::all_of (output.samples.begin(), output.samples.end(), [] (float v) { return v == 0.0f; }))
        << "dither is off by default: silence stays digital silence";
}

// A float file can carry NaN and infinities: they count as silence, in the audio and in
// both meters, and the rest of the file is measured as without them.
TEST_F (RenderTest, NonFiniteSamplesCountAsSilence)
{
    const int rate = 48000;
    auto clean = pinkNoise (static_cast<size_t> (3 * rate), 2, -20, 11);
    auto dirty = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (size_t i = 0; i < std::size (bad); ++i)
    {
        // The bad values go at frames 24000, 48000 and 72000, which are samples 48000, 96000 and
        // 144000 in the interleaved stereo buffer.
        const size_t at = 2 * (static_cast<size_t> (rate / 2) * (i + 1));
        // Both channels of the frame get the value, so every sample in that frame is non-finite.
        dirty[at] = dirty[at + 1] = bad[i];
        // The clean file gets zeros at the same places, so the two renders should match if
        // non-finite values count as silence.
        clean[at] = clean[at + 1] = 0.0f;
    }
    writeAudio (path ("clean.wav"), Sample::Float, rate, 2, clean);
    writeAudio (path ("dirty.wav"), Sample::Float, rate, 2, dirty);
    const auto a = render ({ path ("clean.wav"), path ("a.wav"), "--json" });
    const auto b = render ({ path ("dirty.wav"), path ("b.wav"), "--json" });
    ASSERT_EQ (a.exitCode, 0) << describe (a);
    ASSERT_EQ (b.exitCode, 0) << describe (b);
    for (const char* key : { "input_integrated_lufs", "output_integrated_lufs", "output_true_peak_dbtp" })
        EXPECT_EQ (report (b).at (key), report (a).at (key)) << key;
    EXPECT_EQ (firstDifference (readAudio (path ("b.wav")).samples, readAudio (path ("a.wav")).samples), -1);
}

// ---------------------------------------------------------------- --target-lufs

struct TargetCase
{
    const char* name;
    std::vector<Setting> settings;
    // The parameter the search moves; it is also the key read from the report's settings.
    const char* gainId;
    // The ceiling for the true-peak check, with 0.2 dB allowed over it; it is 0 for the bypassed
    // case.
    double ceiling;
    // The noise's rms in dBFS; the clicks are set 18 dB above it.
    double inputRmsDb;
    double target;
    const char* unreachable; // nullptr: reachable
};

TEST_F (RenderTest, TargetLoudness)
{
    const TargetCase cases[] = {
        { "series, B limiter", { { "routing", 1 }, { "b_lim_ceil", -1 } }, "b_lim_gain", -1, -30, -14, nullptr },
        { "single, A limiter", { { "mode", 6 }, { "lim_ceil", -1 } }, "lim_gain", -1, -30, -16, nullptr },
        { "out of reach above", { { "routing", 1 }, { "b_lim_ceil", -6 } }, "b_lim_gain", -6, -30, -1, "ceiling" },
        { "already louder at 0 dB", { { "routing", 1 }, { "b_lim_ceil", -1 } }, "b_lim_gain", -1, -12, -30, "floor" },
        { "too quiet for the gain range", { { "routing", 1 }, { "b_lim_ceil", -1 } }, "b_lim_gain", -1, -55, -14, "gain_range" },
        { "bypassed", { { "routing", 1 }, { "b_lim_ceil", -1 }, { "bypass", 1 } }, "b_lim_gain", 0, -30, -14, "limiter_out" },
    };
    const int rate = 48000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own folder, removed at the end of the iteration, so the listing check
        // sees only that case's files.
        const TempDir folder;
        const auto in = folder / "mix.wav", out = folder / "out.wav";
        auto mix = pinkNoise (static_cast<size_t> (8 * rate), 2, c.inputRmsDb, 23);
        // With inputRmsDb = -30 the clicks peak at 10^(-12/20) ≈ 0.251, one every 36000 frames.
        addTransients (mix, 2, static_cast<size_t> (rate * 3 / 4), std::pow (10.0, (c.inputRmsDb + 18) / 20), rate);
        writeAudio (in, Sample::Float, rate, 2, mix);

        // A missed target fails a script (exit 3) but leaves the closest render and its report.
        const auto run = runTool (std::vector<std::string> { in, out, "--json", "--target-lufs", formatValue (c.target) } + setArgs (c.settings));
        ASSERT_EQ (run.exitCode, c.unreachable == nullptr ? 0 : 3) << describe (run);
        const auto json = report (run);
        ASSERT_TRUE (json.contains ("target")) << run.out;
        const auto& t = json.at ("target");
        EXPECT_EQ (t.at ("lufs").get<double>(), c.target);
        EXPECT_GE (t.at ("passes").get<double>(), 1);
        EXPECT_LE (t.at ("passes").get<double>(), 8);
        // The gain the search settled on, which must lie between 0 and 24 dB.
        const double gain = t.at ("gain_db").get<double>();
        EXPECT_GE (gain, 0);
        EXPECT_LE (gain, 24);
        if (gain != 0) // the settings used name the gain the search settled on
        {
            // The setting is read as text, with "" when the key is absent; "" yields no numbers
            // and fails the check. numbersIn takes the first number, so "+6.0 dB" gives 6.
            const auto shown = numbersIn (json.at ("settings").value (c.gainId, ""));
            EXPECT_TRUE (! shown.empty() && std::abs (shown.front() - gain) < 0.051) << json.at ("settings").dump();
        }

        // referenceIntegrated throws when the file has no loudness reading.
        const double written = referenceIntegrated (out);
        EXPECT_NEAR (json.at ("output_integrated_lufs").get<double>(), written, 0.1) << "the report describes the file written";
        EXPECT_LE (json.at ("output_true_peak_dbtp").get<double>(), c.ceiling + 0.2);
        if (c.unreachable == nullptr)
        {
            EXPECT_NEAR (written, c.target, 0.1);
            EXPECT_TRUE (t.at ("reached").is_boolean() && t.at ("reached").get<bool>());
            EXPECT_TRUE (t.at ("unreachable").is_null());
        }
        else
        {
            EXPECT_TRUE (t.at ("reached").is_boolean() && ! t.at ("reached").get<bool>());
            EXPECT_EQ (t.at ("unreachable").get<std::string>(), c.unreachable);
            EXPECT_FALSE (t.at ("why").get<std::string>().empty());
            // The stderr message must quote the same "why" text that the report carries.
            EXPECT_NE (run.err.find ("LUFS not reached: " + t.at ("why").get<std::string>()), std::string::npos) << describe (run);
            if (std::string (c.unreachable) == "limiter_out")
            {
                EXPECT_NE (run.err.find ("bypass is on"), std::string::npos) << describe (run);
                // A bypassed render has no gain to bound, so the rest of this case is skipped.
                continue;
            }
            // The closest render: as loud as the end of the gain range allows. (Past a point
            // a limiter's output no longer gets louder, so any gain there is as close.)
            const bool ceiling = std::string (c.unreachable) != "floor";
            const auto bound = folder / "bound.wav";
            auto settings = c.settings;
            // The bound render uses the end of the gain range: 24 dB when the target lies above, 0
            // dB when it lies below.
            settings.push_back ({ c.gainId, ceiling ? 24.0 : 0.0 });
            ASSERT_EQ (render (std::vector<std::string> { in, bound } + setArgs (settings)).exitCode, 0);
            const double boundLufs = referenceIntegrated (bound);
            // The bound file is removed so the final listing holds exactly three files.
            fs::remove (bound);
            if (ceiling)
            {
                EXPECT_LT (written, c.target);
                // The written render may fall short of the bound by 0.05 LU at most.
                EXPECT_GE (written, boundLufs - 0.05);
            }
            else
            {
                EXPECT_GT (written, c.target);
                EXPECT_LE (written, boundLufs + 0.05);
            }
        }

        // The reported gain is the one the written render used.
        const auto again = folder / "again.wav";
        auto settings = c.settings;
        // The search's gain is appended last, after the case's own settings.
        settings.push_back ({ c.gainId, gain });
        ASSERT_EQ (render (std::vector<std::string> { in, again } + setArgs (settings)).exitCode, 0);
        // A render made with the reported gain must measure within 0.05 LU of the file the search
        // wrote.
        EXPECT_NEAR (referenceIntegrated (again), written, 0.05);
        EXPECT_EQ (listing (folder.path), (std::set<std::string> { "mix.wav", "out.wav", "again.wav" })) << "no render of the search left behind";
    }
}
} // namespace
