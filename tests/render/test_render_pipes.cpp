// dorneo-render on pipes, as sox and ffmpeg are used: "-" for standard input and
// output, WAV and FLAC either way, read and written by the real programs. The same
// render through a pipe and through files must give the same samples.
#include "RenderKit.h"

using namespace rk;

namespace
{
bool installed (const std::string& program)
{
    return runProgram ("/bin/sh", { "-c", "command -v " + program }).exitCode == 0;
}

// A bash pipeline with pipefail: $1 is dorneo-render, $2 the test's folder.
ToolRun pipeline (const std::string& script, const fs::path& folder)
{
    return runProgram ("/bin/bash", { "-c", "set -o pipefail; cd \"$2\"; " + script, "bash", DORNEO_RENDER, folder.string() });
}

// sox is installed by the project's install step; ffmpeg is tried where it is there.
// GTEST_SKIP and ASSERT only leave this function: callers go on only while
// readerMissing() is false.
void needs (const std::string& program)
{
    if (program == "sox")
        ASSERT_TRUE (installed ("sox")) << "sox is in scripts/dorneo.sh's packages";
    else if (! installed (program))
        GTEST_SKIP() << program << " is not installed";
}

bool readerMissing() { return testing::Test::IsSkipped() || testing::Test::HasFatalFailure(); }

void expectSameSamples (const Audio& got, const Audio& expected, const std::string& what, double tolerance = 0)
{
    EXPECT_EQ (got.rate, expected.rate) << what;
    EXPECT_EQ (got.channels, expected.channels) << what;
    ASSERT_EQ (got.frames(), expected.frames()) << what;
    if (tolerance == 0)
    {
        EXPECT_EQ (firstDifference (got.samples, expected.samples), -1) << what;
        return;
    }
    double worst = 0;
    for (size_t i = 0; i < got.samples.size(); ++i)
        worst = std::max (worst, std::abs (static_cast<double> (got.samples[i]) - static_cast<double> (expected.samples[i])));
    EXPECT_LE (worst, tolerance) << what;
}

struct PipeOut
{
    const char* name;
    const char* type;   // --type
    const char* bits;   // --bits
    const char* reader; // sox or ffmpeg
    const char* decode; // reads the stream on stdin into dec.wav (32-bit float)
    double tolerance = 0; // sox carries samples as 32-bit integers scaled its own way: -140 dBFS
};

const PipeOut pipeOuts[] = {
    { "WavFloatIntoSox", "wav", "32f", "sox", "sox -V1 -t wav - -e floating-point -b 32 dec.wav", 1e-7 },
    { "Wav16IntoSox", "wav", "16", "sox", "sox -V1 -t wav - -e floating-point -b 32 dec.wav" },
    { "Wav24IntoSox", "wav", "24", "sox", "sox -V1 -t wav - -e floating-point -b 32 dec.wav" },
    { "Flac16IntoSox", "flac", "16", "sox", "sox -V1 -t flac - -e floating-point -b 32 dec.wav" },
    { "Flac24IntoSox", "flac", "24", "sox", "sox -V1 -t flac - -e floating-point -b 32 dec.wav" },
    { "WavFloatIntoFfmpeg", "wav", "32f", "ffmpeg", "ffmpeg -nostdin -loglevel warning -f wav -i - -c:a pcm_f32le dec.wav" },
    { "Wav24IntoFfmpeg", "wav", "24", "ffmpeg", "ffmpeg -nostdin -loglevel warning -f wav -i - -c:a pcm_f32le dec.wav" },
    { "Flac24IntoFfmpeg", "flac", "24", "ffmpeg", "ffmpeg -nostdin -loglevel warning -f flac -i - -c:a pcm_f32le dec.wav" },
};

void PrintTo (const PipeOut& c, std::ostream* os)
{
    *os << c.name;
}

class PipeOutput : public RenderTest, public ::testing::WithParamInterface<PipeOut>
{
};

// The stream decodes, without a warning from its reader, to the samples of the same
// render into a file; the report goes to stderr, not into the audio.
TEST_P (PipeOutput, ReadersGetTheFileRendersSamples)
{
    const auto& c = GetParam();
    needs (c.reader);
    if (readerMissing())
        return;
    writeAudio (path ("in.wav"), Sample::Pcm24, 48000, 2, pinkNoise (2 * 48000, 2, -14, 21));
    const std::vector<std::string> settings { "--bits", c.bits, "--dither", "off", "--set", "mode=FET", "--set", "fet_in=12" };
    const auto reference = path (std::string ("ref.") + c.type);
    ASSERT_EQ (render (std::vector<std::string> { "-q", path ("in.wav"), reference } + settings).exitCode, 0);

    std::string args;
    for (const auto& a : settings)
        args += " '" + a + "'";
    const auto run = pipeline ("\"$1\" in.wav - --type " + std::string (c.type) + args + " | " + c.decode, dir.path);
    ASSERT_EQ (run.exitCode, 0) << describe (run);
    // (ffmpeg notes a "corrupt input packet" at the end of any WAV stream whose header
    // cannot know its size, its own included, and decodes it whole.)
    EXPECT_EQ (run.err.find ("WARN"), std::string::npos) << "the reader complained" << describe (run);
    EXPECT_NE (run.err.find ("output loudness:"), std::string::npos) << "the report goes to stderr" << describe (run);
    expectSameSamples (readAudio (path ("dec.wav")), readAudio (reference), c.name, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P (Render, PipeOutput, ::testing::ValuesIn (pipeOuts),
                          [] (const ::testing::TestParamInfo<PipeOut>& tp) { return std::string (tp.param.name); });

struct PipeIn
{
    const char* name;
    const char* writer; // writes in.wav (24-bit) to stdout
    const char* program;
};

const PipeIn pipeIns[] = {
    { "WavFromCat", "cat in.wav", "cat" },
    { "WavFromSox", "sox -V1 in.wav -t wav -", "sox" },
    { "FlacFromSox", "sox -V1 in.wav -t flac -", "sox" },
    { "WavFromFfmpeg", "ffmpeg -nostdin -loglevel error -i in.wav -c:a pcm_s24le -f wav -", "ffmpeg" },
    { "FlacFromFfmpeg", "ffmpeg -nostdin -loglevel error -i in.wav -sample_fmt s32 -f flac -", "ffmpeg" },
};

void PrintTo (const PipeIn& c, std::ostream* os)
{
    *os << c.name;
}

class PipeInput : public RenderTest, public ::testing::WithParamInterface<PipeIn>
{
};

// Standard input renders as the file it came from: same samples, same length reported,
// no damage warning for a header that cannot know the stream's length.
TEST_P (PipeInput, RendersAsTheFileItCameFrom)
{
    const auto& c = GetParam();
    needs (c.program);
    if (readerMissing())
        return;
    const size_t frames = 48000 + 123;
    writeAudio (path ("in.wav"), Sample::Pcm24, 48000, 2, pinkNoise (frames, 2, -16, 22));
    ASSERT_EQ (render ({ "-q", path ("in.wav"), path ("ref.wav"), "--set", "mode=Opto" }).exitCode, 0);

    const auto run = pipeline (std::string (c.writer) + " | \"$1\" -q - piped.wav --json --set mode=Opto", dir.path);
    ASSERT_EQ (run.exitCode, 0) << describe (run);
    EXPECT_EQ (run.err.find ("warning"), std::string::npos) << describe (run);
    const auto j = report (run);
    EXPECT_EQ (j["input"], "-");
    EXPECT_EQ (j["frames"], frames);
    expectSameSamples (readAudio (path ("piped.wav")), readAudio (path ("ref.wav")), c.name);

    const auto analysed = pipeline (std::string (c.writer) + " | \"$1\" -q - --analyze --json --set mode=Opto", dir.path);
    ASSERT_EQ (analysed.exitCode, 0) << describe (analysed);
    EXPECT_EQ (report (analysed)["output_integrated_lufs"], j["output_integrated_lufs"]);
}

INSTANTIATE_TEST_SUITE_P (Render, PipeInput, ::testing::ValuesIn (pipeIns),
                          [] (const ::testing::TestParamInfo<PipeIn>& tp) { return std::string (tp.param.name); });

// From a pipe into a pipe, the report in a file of its own: standard output holds the
// FLAC stream and nothing else.
TEST_F (RenderTest, PipeToPipeWithTheReportInAFile)
{
    needs ("sox");
    if (readerMissing())
        return;
    writeAudio (path ("in.wav"), Sample::Pcm24, 44100, 1, pinkNoise (44100, 1, -18, 23));
    const auto run = pipeline ("sox -V1 in.wav -t wav - | \"$1\" -q - - --type flac --json --report r.json > out.flac", dir.path);
    ASSERT_EQ (run.exitCode, 0) << describe (run);
    const auto stream = readBytes (path ("out.flac"));
    ASSERT_GE (stream.size(), 4u);
    EXPECT_EQ (stream.substr (0, 4), "fLaC");
    const auto j = parseStrict (readBytes (path ("r.json")));
    EXPECT_EQ (j["output"], "-");
    EXPECT_EQ (j["format"], "FLAC 24-bit");
    EXPECT_EQ (j["frames"], 44100);
    EXPECT_EQ (run.err, "");
}

// A reader that goes away: the run ends as SIGPIPE would end it (128 + 13) and leaves
// nothing in the folder.
TEST_F (RenderTest, BrokenPipeExitsAsTheSignalWould)
{
    writeAudio (path ("in.wav"), Sample::Float, 48000, 2, pinkNoise (20 * 48000, 2, -16, 24));
    const auto before = listing (dir.path);
    for (const char* type : { "wav", "flac" })
    {
        const auto run = pipeline ("\"$1\" -q in.wav - --type " + std::string (type) + " | head -c 5000 > /dev/null; exit ${PIPESTATUS[0]}", dir.path);
        EXPECT_EQ (run.exitCode, 128 + SIGPIPE) << type << describe (run);
        EXPECT_EQ (listing (dir.path), before) << type;
    }
}
} // namespace
