// dorneo-host's command line: help, refusals with one line and exit 2 before anything is
// loaded or written, parameters by host name or identifier, files through libsndfile.
#include "RenderKit.h"

#include "../ScopedEnv.h"

using namespace rk;

namespace
{
// Runs dorneo-host the same way runTool runs dorneo-render: stdin from /dev/null, stdout and
// stderr captured in full, and the exit code given as 128 plus the signal number when the child is
// killed.
ToolRun host (const std::vector<std::string>& args)
{
    return runProgram (DORNEO_HOST, args);
}

// One refusal case: the arguments, the exit code expected and an optional fragment that the single
// stderr line must contain; with a null message the test checks only the prefix, the line count
// and the untouched folder.
struct HostError
{
    const char* name;
    std::vector<std::string> args; // "{d}" stands for the test's folder
    int exitCode;
    const char* message = nullptr;
};

// inFolder turns "{d}" into the test's folder, so out.wav would land there; the folder listing at
// the end then shows that a refusal never created it.
const std::string kOut = "{d}/out.wav";

// Most cases expect exit 2. InputNotAudio and BundleMissing expect 1 instead: their arguments are
// well formed, but they name a text file as input and a bundle path that does not exist.
const HostError hostErrors[] = {
    { "NoCommand", {}, 2 },
    { "UnknownCommand", { "frob" }, 2, "unknown command: frob" },
    { "UnknownOption", { "render", "--out", kOut, "--frob" }, 2 },
    { "RenderWithoutOut", { "render" }, 2 },
    { "UnknownParameter", { "render", "--out", kOut, "--set", "B Limiter Ceilin=-1" }, 2, "did you mean \"b_lim_ceil\"" },
    { "MatchIsNoParameter", { "render", "--out", kOut, "--set", "MATCH=on" }, 2, "a render never uses it" },
    { "SetWithoutEquals", { "render", "--out", kOut, "--set", "Routing" }, 2 },
    // JUCE read these as 0 dB and as the first choice.
    { "NotANumber", { "render", "--out", kOut, "--set", "B Limiter Ceiling=abc" }, 2, "takes a number" },
    { "NotAChoice", { "render", "--out", kOut, "--set", "Routing=Serial" }, 2, "takes one of Single, Series, Parallel" },
    { "OutOfRange", { "render", "--out", kOut, "--set", "b_lim_ceil=3" }, 2, "outside its range" },
    { "DecimalComma", { "render", "--out", kOut, "--set", "b_lim_ceil=-1,5" }, 2 },
    { "SwitchWord", { "render", "--out", kOut, "--set", "Bypass=maybe" }, 2, "is a switch" },
    { "OutputExists", { "render", "--out", "{d}/existing.wav" }, 2, "--force" },
    { "OutputIsInput", { "render", "--in", "{d}/in.wav", "--out", "{d}/in.wav", "--force" }, 2 },
    { "OutputExtension", { "render", "--out", "{d}/out.mp3" }, 2 },
    { "BlockOutOfRange", { "render", "--out", kOut, "--block", "0" }, 2 },
    { "InputNotAudio", { "render", "--bundle", DORNEO_VST3_BUNDLE, "--in", "{d}/text.wav", "--out", kOut }, 1 },
    { "BundleMissing", { "info", "--bundle", "{d}/none.vst3" }, 1 },
};

// gtest calls PrintTo to show a parameter, so failures name the case instead of dumping the
// struct.
void PrintTo (const HostError& c, std::ostream* os)
{
    *os << c.name;
}

class HostRefusal : public RenderTest, public ::testing::WithParamInterface<HostError>
{
};

TEST_P (HostRefusal, OneLineExitCodeAndNothingWritten)
{
    const auto& c = GetParam();
    // Every case gets the same three files, so any case that names {d}/in.wav, {d}/text.wav or
    // {d}/existing.wav finds them; in.wav holds 4800 frames, a tenth of a second at 48 kHz.
    writeAudio (path ("in.wav"), Sample::Float, 48000, 2, pinkNoise (4800, 2, -20, 1));
    writeBytes (path ("text.wav"), "not audio\n");
    writeBytes (path ("existing.wav"), "keep me");
    const auto args = inFolder (c.args, dir.path);
    // The listing is taken after the inputs are written, so the comparison at the end sees only
    // what the host itself added or removed.
    const auto before = listing (dir.path);
    const auto run = host (args);
    EXPECT_EQ (run.exitCode, c.exitCode) << describe (run);
    // rfind from position 0 returns 0 only on a prefix match, so the message must begin with the
    // tool's name and a colon.
    EXPECT_EQ (run.err.rfind ("dorneo-host: ", 0), 0u) << describe (run);
    // Exactly one newline means one terminated line; an empty stderr counts zero and fails.
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << "exactly one line" << describe (run);
    if (c.message != nullptr)
    {
        EXPECT_NE (run.err.find (c.message), std::string::npos) << describe (run);
    }
    EXPECT_EQ (listing (dir.path), before) << describe (run);
    // This is checked for every case, not just OutputExists: no refusal may touch a file that is
    // already there.
    EXPECT_EQ (readBytes (path ("existing.wav")), "keep me");
}

// The fourth argument names each instance after its case, for example
// Host/HostRefusal.UnknownCommand.
INSTANTIATE_TEST_SUITE_P (Host, HostRefusal, ::testing::ValuesIn (hostErrors),
                          [] (const ::testing::TestParamInfo<HostError>& tp) { return std::string (tp.param.name); });

TEST_F (RenderTest, HostHelp)
{
    // Help must succeed with exit 0 and go to stdout; the render sub-command's help must list each
    // option that the other tests use.
    const auto top = host ({ "--help" });
    EXPECT_EQ (top.exitCode, 0) << describe (top);
    for (const char* part : { "info", "render" })
        EXPECT_NE (top.out.find (part), std::string::npos) << top.out;
    const auto sub = host ({ "render", "--help" });
    EXPECT_EQ (sub.exitCode, 0) << describe (sub);
    for (const char* part : { "--set", "--in", "--out", "--force", "--bundle" })
        EXPECT_NE (sub.out.find (part), std::string::npos) << sub.out;
}

// Without --bundle the host takes the first Dorneo.vst3 where hosts look (the user's
// ~/.vst3 before /usr/lib/vst3) and says which one it loaded.
TEST_F (RenderTest, HostInfoNamesTheBundleItLoaded)
{
    const auto home = path ("home");
    // A fake ~/.vst3 under the test's folder, holding a symlink to the built bundle.
    fs::create_directories (home + "/.vst3");
    fs::create_directory_symlink (DORNEO_VST3_BUNDLE, home + "/.vst3/Dorneo.vst3");
    // HOME points at that folder, so the host searches the fake ~/.vst3 first.
    ScopedEnv env ("HOME", home.c_str());
    const auto run = host ({ "info" });
    EXPECT_EQ (run.exitCode, 0) << describe (run);
    // The exact label, its padding and the newline pin the line to the symlink's path under HOME,
    // not to the path the link resolves to.
    EXPECT_NE (run.out.find ("bundle:     " + home + "/.vst3/Dorneo.vst3\n"), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("parameters: 134"), std::string::npos) << run.out;
}

// A host name and the saved-state identifier set the same parameter; the output's
// format follows OUT's extension, FLAC in and out included; nothing else is left behind.
TEST_F (RenderTest, HostRendersFilesByEitherName)
{
    // One second of input at 44100 Hz, so each output must also hold 44100 frames.
    const int rate = 44100;
    const auto in = path ("in.flac");
    writeAudio (in, Sample::Pcm24, rate, 2, pinkNoise (static_cast<size_t> (rate), 2, -12, 8));
    // Each case names an output file, its --set strings, and the libsndfile major format and
    // subtype it expects; no --bits is given, so FLAC is expected as 24-bit PCM and WAV and AIFF
    // as float.
    struct Case { const char* out; std::vector<std::string> sets; int major, subtype; };
    const Case cases[] = {
        { "names.wav", { "Routing=Series", "B Limiter Ceiling=-3", "B Limiter Gain=6" }, SF_FORMAT_WAV, SF_FORMAT_FLOAT },
        { "ids.wav", { "routing=1", "b_lim_ceil=-3 dB", "b_lim_gain=+6" }, SF_FORMAT_WAV, SF_FORMAT_FLOAT },
        { "mixed.flac", { "routing=series", "b limiter ceiling=-3", "b_lim_gain=6" }, SF_FORMAT_FLAC, SF_FORMAT_PCM_24 },
        { "mixed.aiff", { "Routing=Series", "b_lim_ceil=-3", "B Limiter Gain=6.0" }, SF_FORMAT_AIFF, SF_FORMAT_FLOAT },
    };
    std::vector<Audio> outputs;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.out);
        std::vector<std::string> args { "render", "--bundle", DORNEO_VST3_BUNDLE, "--in", in, "--out", path (c.out) };
        for (const auto& s : c.sets)
            args.insert (args.end(), { "--set", s });
        const auto run = host (args);
        ASSERT_EQ (run.exitCode, 0) << describe (run);
        // Whichever spelling set it, the ceiling must be echoed under its host name with one
        // decimal and its unit.
        EXPECT_NE (run.out.find ("set B Limiter Ceiling = -3.0 dB"), std::string::npos) << run.out;
        outputs.push_back (readAudio (path (c.out)));
        EXPECT_EQ (outputs.back().format, c.major | c.subtype);
        EXPECT_EQ (outputs.back().frames(), static_cast<size_t> (rate));
    }
    // names.wav and ids.wav are both float and must match bit for bit; mixed.flac is skipped
    // because it is stored as 24-bit codes.
    EXPECT_EQ (firstDifference (outputs[0].samples, outputs[1].samples), -1) << "host names and identifiers set the same";
    EXPECT_EQ (firstDifference (outputs[0].samples, outputs[3].samples), -1);
    float peak = 0;
    for (float v : outputs[0].samples)
        peak = std::max (peak, std::abs (v));
    // For example, a peak of 0.70 is 20·log10(0.70) ≈ -3.1 dBFS, which passes; the sample peak
    // must sit below -2.9 dBFS.
    EXPECT_LT (20 * std::log10 (peak), -2.9) << "the -3 dB ceiling was applied";
    // The set is compared exactly, so the four runs must leave no temporary or partial file
    // behind.
    EXPECT_EQ (listing (dir.path), (std::set<std::string> { "in.flac", "names.wav", "ids.wav", "mixed.flac", "mixed.aiff" }));
}
} // namespace
