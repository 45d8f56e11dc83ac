// dorneo-render and dorneo-host tried as a user would: a disk that fills up, a signal
// from the terminal, a damaged input, settings files that change under a run.
#include "RenderKit.h"
#include "processor/PluginProcessor.h"
#include "state/Presets.h"

#include <functional>

using namespace rk;

namespace
{
// Runs program with its file size limited to bytes, as a disk with that much room left
// would allow: writes past it fail with EFBIG (SIGXFSZ ignored, so nothing kills it).
ToolRun runWithRoomFor (const std::string& program, const std::vector<std::string>& args, uintmax_t bytes)
{
    return runProgram ("/bin/sh", std::vector<std::string> { "-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string (bytes) + " -- \"$@\"",
                                                            "sh", program }
                                      + args);
}

struct FullDisk
{
    const char* name;
    const char* program;
    const char* extension;
    uintmax_t shortBy; // bytes of room less than the whole output needs
};

const FullDisk fullDisks[] = {
    { "RenderFlacOneByteShort", DORNEO_RENDER, ".flac", 1 },
    { "RenderFlacOnePageShort", DORNEO_RENDER, ".flac", 4096 },
    { "RenderWavOneByteShort", DORNEO_RENDER, ".wav", 1 },
    { "RenderAiffOnePageShort", DORNEO_RENDER, ".aiff", 4096 },
    { "HostFlacOneByteShort", DORNEO_HOST, ".flac", 1 },
    { "HostFlacOnePageShort", DORNEO_HOST, ".flac", 4096 },
    { "HostWavOnePageShort", DORNEO_HOST, ".wav", 4096 },
};

void PrintTo (const FullDisk& c, std::ostream* os)
{
    *os << c.name;
}

class DiskFull : public RenderTest, public ::testing::WithParamInterface<FullDisk>
{
protected:
    std::vector<std::string> args (const std::string& out) const
    {
        if (std::string (GetParam().program) == DORNEO_HOST)
            return { "render", "--bundle", DORNEO_VST3_BUNDLE, "--in", path ("in.wav"), "--out", out };
        return { "-q", path ("in.wav"), out };
    }
};

// The output that does not fit fails with exit 1 and leaves nothing; the one that fits
// is written whole.
TEST_P (DiskFull, FailsAndLeavesNothing)
{
    const auto& c = GetParam();
    writeAudio (path ("in.wav"), Sample::Float, 48000, 2, pinkNoise (3 * 48000, 2, -16, 4));
    const auto whole = path (std::string ("whole") + c.extension);
    const auto fits = runProgram (c.program, args (whole));
    ASSERT_EQ (fits.exitCode, 0) << describe (fits);
    const auto size = fs::file_size (whole);

    const auto exact = runWithRoomFor (c.program, args (path (std::string ("exact") + c.extension)), size);
    EXPECT_EQ (exact.exitCode, 0) << "exactly enough room" << describe (exact);

    const auto before = listing (dir.path);
    const auto cut = runWithRoomFor (c.program, args (path (std::string ("cut") + c.extension)), size - c.shortBy);
    EXPECT_EQ (cut.exitCode, 1) << describe (cut);
    EXPECT_NE (cut.err.find ("cannot write"), std::string::npos) << describe (cut);
    EXPECT_EQ (listing (dir.path), before) << "a partial file was left" << describe (cut);
}

INSTANTIATE_TEST_SUITE_P (Render, DiskFull, ::testing::ValuesIn (fullDisks),
                          [] (const ::testing::TestParamInfo<FullDisk>& tp) { return std::string (tp.param.name); });
} // namespace

namespace
{
// A preset with the chain the target search turns: Series, B a limiter at ceiling dB.
std::string limiterPreset (const std::string& file, double ceiling)
{
    DorneoAudioProcessor p;
    for (const auto& [id, value] : { std::pair<const char*, double> { "routing", 1 }, { "b_mode", 6 }, { "b_lim_ceil", ceiling } })
    {
        auto* param = p.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (value)));
    }
    EXPECT_TRUE (presets::savePreset (p, juce::File (file)));
    return file;
}

// The preset is read once: replaced while the search runs, the output and the report
// still both come from the file as it was at the start.
TEST_F (RenderTest, PresetReplacedDuringTheTargetSearchIsNotReadAgain)
{
    const auto in = path ("in.wav"), out = path ("out.wav");
    writeAudio (in, Sample::Float, 48000, 2, pinkNoise (20 * 48000, 2, -24, 5));
    const auto preset = limiterPreset (path ("master.dnpreset"), -1.0);
    const auto other = limiterPreset (path ("other.dnpreset"), -6.0);

    Started tool (DORNEO_RENDER, { in, out, "--preset", preset, "--target-lufs", "-12", "--json", "-q" }, dir.path);
    ASSERT_TRUE (tool.waitForFile (dir.path, ".out.wav."));
    fs::rename (other, preset);
    const auto run = tool.finish();
    ASSERT_EQ (run.exitCode, 0) << describe (run);
    const auto json = report (run);
    EXPECT_EQ (json.at ("settings").at ("b_lim_ceil").get<std::string>(), "-1.0 dB") << run.out;
    ASSERT_GE (json.at ("target").at ("passes").get<int>(), 2) << "the search ran once only; nothing was tested" << run.out;

    // The same render from the preset as it was, with the gain the search reported.
    const auto again = path ("again.wav");
    limiterPreset (path ("first.dnpreset"), -1.0);
    const auto gain = json.at ("target").at ("gain_db").get<double>();
    render ({ in, again, "-q", "--preset", path ("first.dnpreset"), "--set", "b_lim_gain=" + formatValue (gain) });
    EXPECT_EQ (firstDifference (readAudio (out).samples, readAudio (again).samples), -1);
}

// ---------------------------------------------------------------- signals

struct StopSignal
{
    const char* name;
    int number;
};

const StopSignal stopSignals[] = { { "Interrupt", SIGINT }, { "Terminate", SIGTERM }, { "HangUp", SIGHUP }, { "BrokenPipe", SIGPIPE } };

void PrintTo (const StopSignal& c, std::ostream* os)
{
    *os << c.name;
}

class Stopped : public RenderTest, public ::testing::WithParamInterface<StopSignal>
{
};

// A signal mid-render: no partial file, hidden or not, and the exit a shell expects of
// a process the signal stopped (128 + its number).
TEST_P (Stopped, LeavesNothingAndExitsWith128PlusTheSignal)
{
    const auto in = path ("in.wav");
    writeAudio (in, Sample::Float, 48000, 2, pinkNoise (120 * 48000, 2, -20, 6));
    Started tool (DORNEO_RENDER, { in, path ("out.flac"), "-q" }, dir.path);
    ASSERT_TRUE (tool.waitForFile (dir.path, ".out.flac."));
    tool.signal (GetParam().number);
    const auto run = tool.finish();
    EXPECT_EQ (run.exitCode, 128 + GetParam().number) << describe (run);
    EXPECT_NE (run.err.find ("interrupted"), std::string::npos) << describe (run);
    EXPECT_EQ (listing (dir.path), (std::set<std::string> { "in.wav" })) << describe (run);
}

INSTANTIATE_TEST_SUITE_P (Render, Stopped, ::testing::ValuesIn (stopSignals),
                          [] (const ::testing::TestParamInfo<StopSignal>& tp) { return std::string (tp.param.name); });
} // namespace

namespace
{
// ---------------------------------------------------------------- damaged input

struct DamagedInput
{
    const char* name;
    const char* file;
    std::function<std::string (const std::string&)> damage; // whole file's bytes -> damaged bytes
    const char* warning;                                      // a part of the warning; nullptr: none
};

// The 32-bit size after the chunk id, set to value.
std::string withChunkSize (std::string bytes, const std::string& id, uint32_t value, bool bigEndian)
{
    const auto at = bytes.find (id);
    for (int i = 0; i < 4; ++i)
        bytes[at + 4 + static_cast<size_t> (i)] = static_cast<char> ((value >> (bigEndian ? 24 - 8 * i : 8 * i)) & 0xFF);
    return bytes;
}

const DamagedInput damagedInputs[] = {
    { "Whole", "in.wav", [] (const std::string& b) { return b; }, nullptr },
    { "WavCutInHalf", "in.wav", [] (const std::string& b) { return b.substr (0, b.size() / 2); }, "is cut short" },
    { "WavCutInsideAFrame", "in.wav", [] (const std::string& b) { return b.substr (0, b.size() - 7); }, "is cut short" },
    { "AiffCutInHalf", "in.aiff", [] (const std::string& b) { return b.substr (0, b.size() / 2); }, "is cut short" },
    { "WavHeaderCountsHalf", "in.wav",
      [] (const std::string& b) { return withChunkSize (b, "data", static_cast<uint32_t> ((b.size() - 44) / 2), false); },
      "holds more than its header counts" },
};

void PrintTo (const DamagedInput& c, std::ostream* os)
{
    *os << c.name;
}

class Damaged : public RenderTest, public ::testing::WithParamInterface<DamagedInput>
{
};

// What libsndfile can still read is rendered, with a warning on stderr and in the report,
// as sox warns "Premature EOF".
TEST_P (Damaged, RendersWhatIsThereAndWarns)
{
    const auto& c = GetParam();
    const auto whole = path (std::string ("whole-") + c.file), in = path (c.file);
    writeAudio (whole, Sample::Pcm24, 48000, 2, pinkNoise (4 * 48000, 2, -20, 7));
    writeBytes (in, c.damage (readBytes (whole)));
    const auto run = runTool ({ in, "--analyze", "--json", "-q" });
    ASSERT_EQ (run.exitCode, 0) << describe (run);
    const auto warnings = report (run).at ("warnings");
    if (c.warning == nullptr)
    {
        EXPECT_TRUE (warnings.empty()) << describe (run);
        EXPECT_EQ (run.err, "") << describe (run);
        return;
    }
    ASSERT_EQ (warnings.size(), 1u) << describe (run);
    EXPECT_NE (warnings[0].get<std::string>().find (c.warning), std::string::npos) << describe (run);
    EXPECT_NE (run.err.find (std::string ("warning: IN ") + in + " " + c.warning), std::string::npos) << describe (run);
}

INSTANTIATE_TEST_SUITE_P (Render, Damaged, ::testing::ValuesIn (damagedInputs),
                          [] (const ::testing::TestParamInfo<DamagedInput>& tp) { return std::string (tp.param.name); });
} // namespace

namespace
{
// ---------------------------------------------------------------- memory

// A long programme costs no more memory than a short one: the tools stream. (dorneo-host
// held the whole file three times over, dorneo-demo-mix twice; an hour at 384 kHz, inside
// its advertised range, ran out of memory.) Peak resident sizes of a 10 s and a 15 min
// run at 8 kHz; 15 min of stereo floats is 58 MB.
TEST_F (RenderTest, LongProgrammesStream)
{
    const auto demo = [&] (const char* seconds, const std::string& out) {
        return runProgram (DORNEO_DEMO_MIX, { out, "--seconds", seconds, "--rate", "8000" });
    };
    const auto shortMix = demo ("10", path ("short.wav")), longMix = demo ("900", path ("long.wav"));
    ASSERT_EQ (shortMix.exitCode, 0) << describe (shortMix);
    ASSERT_EQ (longMix.exitCode, 0) << describe (longMix);
    EXPECT_LT (longMix.maxResidentKb - shortMix.maxResidentKb, 16 * 1024) << "dorneo-demo-mix";
    EXPECT_EQ (readAudio (path ("long.wav")).frames(), 900u * 8000u);

    const auto host = [&] (const std::string& in, const std::string& out) {
        return runProgram (DORNEO_HOST, { "render", "--bundle", DORNEO_VST3_BUNDLE, "--in", in, "--out", out });
    };
    const auto shortRender = host (path ("short.wav"), path ("short-out.wav")), longRender = host (path ("long.wav"), path ("long-out.wav"));
    ASSERT_EQ (shortRender.exitCode, 0) << describe (shortRender);
    ASSERT_EQ (longRender.exitCode, 0) << describe (longRender);
    EXPECT_LT (longRender.maxResidentKb - shortRender.maxResidentKb, 16 * 1024) << "dorneo-host render";
    EXPECT_EQ (readAudio (path ("long-out.wav")).frames(), 900u * 8000u);
}

// dorneo-demo-mix --force keeps the file it would replace until the new one is whole.
TEST_F (RenderTest, DemoMixReplacesAFileOnlyWhenDone)
{
    const auto out = path ("mix.wav");
    writeBytes (out, "an older mix");
    const auto run = runWithRoomFor (DORNEO_DEMO_MIX, { out, "--force", "--seconds", "5" }, 4096);
    EXPECT_EQ (run.exitCode, 1) << describe (run);
    EXPECT_EQ (readBytes (out), "an older mix");
    EXPECT_EQ (listing (dir.path), (std::set<std::string> { "mix.wav" })) << describe (run);
}
} // namespace

namespace
{
// On a terminal the progress line names the target search's pass and the time left.
TEST_F (RenderTest, ProgressNamesThePassAndTheTimeLeft)
{
    const auto in = path ("in.wav");
    writeAudio (in, Sample::Float, 48000, 2, pinkNoise (240 * 48000, 2, -24, 8));
    std::string command = "'" + std::string (DORNEO_RENDER) + "' '" + in
                          + "' --analyze --set routing=Series --set b_mode=Limiter --target-lufs -14 > /dev/null";
    // script gives the tool a terminal and copies what it drew to stdout.
    const auto run = runProgram ("/usr/bin/script", { "-qec", command, "/dev/null" });
    ASSERT_EQ (run.exitCode, 0) << describe (run);
    EXPECT_NE (run.out.find ("pass 1 of at most 8 ["), std::string::npos) << describe (run);
    EXPECT_NE (run.out.find (" s left"), std::string::npos) << describe (run);
}
} // namespace
