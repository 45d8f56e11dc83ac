// dorneo-render's refusals: every bad command line or unusable file gets one line on
// stderr, its exit code (2 for usage, 1 at run time), and leaves the folder exactly as
// it was: no output, no temporary file, an existing output untouched.
#include "RenderKit.h"
#include "processor/PluginProcessor.h"
#include "state/Presets.h"

#include <sys/stat.h>

using namespace rk;

namespace
{
struct ErrorCase
{
    const char* name;
    // inFolder replaces "{d}" before the run. Paths without it, such as a bare preset name, are
    // passed through as written.
    std::vector<std::string> args; // "{d}" stands for the test's folder
    int exitCode;
    // When this is set, the one stderr line must contain the fragment. When it is nullptr, only
    // the line's shape and the exit code are checked.
    const char* message = nullptr; // a part the message must contain
};

const std::string kIn = "{d}/in.wav", kOut = "{d}/out.wav";

// Cases are grouped by expected exit: 2 for anything refused from the command line alone, 1 for
// problems found when opening files. Every case needs the fixtures from SetUp.
const ErrorCase errorCases[] = {
    // Usage: exit 2.
    { "NoArguments", {}, 2 },
    { "NoOutput", { kIn }, 2 },
    { "UnknownOption", { kIn, kOut, "--frobnicate" }, 2 },
    { "BitsNotOffered", { kIn, kOut, "--bits", "20" }, 2 },
    { "BitsWithoutValue", { kIn, kOut, "--bits" }, 2 },
    { "PresetWithoutValue", { kIn, kOut, "--preset" }, 2 },
    { "FlacAsFloat", { kIn, "{d}/out.flac", "--bits", "32f" }, 2 },
    { "UnknownParameter", { kIn, kOut, "--set", "dig_thr=-20" }, 2, "did you mean \"dig_th\"" },
    { "UnknownModuleBParameter", { kIn, kOut, "--set", "b_lim_ceiling=-1" }, 2, "did you mean \"b_lim_ceil\"" },
    { "UnknownGlobal", { kIn, kOut, "--set", "bypas=1" }, 2, "did you mean \"bypass\"" },
    { "MatchIsNoParameter", { kIn, kOut, "--set", "match=1" }, 2, "a render never uses it" },
    { "SetWithoutEquals", { kIn, kOut, "--set", "dig_th" }, 2 },
    { "SetWithoutValue", { kIn, kOut, "--set", "dig_th=" }, 2 },
    { "BelowRange", { kIn, kOut, "--set", "dig_th=-70" }, 2 },
    { "AboveRange", { kIn, kOut, "--set", "b_lim_ceil=3" }, 2 },
    { "NotANumber", { kIn, kOut, "--set", "dig_th=abc" }, 2 },
    { "NaN", { kIn, kOut, "--set", "dig_th=nan" }, 2 },
    { "Infinity", { kIn, kOut, "--set", "lim_gain=inf" }, 2 },
    { "WrongUnit", { kIn, kOut, "--set", "dig_th=-20 ms" }, 2 },
    { "TrailingWords", { kIn, kOut, "--set", "dig_th=-20 dB louder" }, 2 },
    { "ChoiceIndexPastTheEnd", { kIn, kOut, "--set", "mode=8" }, 2 },
    { "ChoiceIndexNotWhole", { kIn, kOut, "--set", "mode=1.5" }, 2 },
    { "ChoiceTextUnknown", { kIn, kOut, "--set", "mode=Tube" }, 2 },
    // A number that is none of a number-named choice's texts is not taken as a position.
    { "FetRatioNotInTheList", { kIn, kOut, "--set", "fet_ratio=3" }, 2, "takes one of 4, 8, 12, 20, ALL" },
    { "VcaRatioNotInTheList", { kIn, kOut, "--set", "vca_ratio=1" }, 2, "#0 to #2" },
    { "TimeConstantNotInTheList", { kIn, kOut, "--set", "mu_tc=0" }, 2 },
    { "PositionPastTheEnd", { kIn, kOut, "--set", "mode=#8" }, 2 },
    { "PositionWithoutANumber", { kIn, kOut, "--set", "mode=#" }, 2 },
    // An unset variable in a script: the option given, its value empty.
    { "PresetEmpty", { kIn, kOut, "--preset", "" }, 2, "--preset" },
    { "SidechainEmpty", { kIn, kOut, "--sidechain", "" }, 2, "--sidechain" },
    { "SwitchTwo", { kIn, kOut, "--set", "guard=2" }, 2 },
    { "SwitchWord", { kIn, kOut, "--set", "guard=maybe" }, 2 },
    { "OutputIsInput", { kIn, kIn, "--force" }, 2 },
    { "OutputIsInputSpelledOtherwise", { kIn, "{d}/sub/.././in.wav", "--force" }, 2 },
    { "OutputIsInputThroughSymlink", { kIn, "{d}/link.wav", "--force" }, 2 },
    { "OutputIsSidechain", { kIn, "{d}/sc.wav", "--sidechain", "{d}/sc.wav", "--force" }, 2 },
    { "OutputIsPreset", { kIn, "{d}/preset.wav", "--preset", "{d}/preset.wav", "--force" }, 2 },
    { "OutputExists", { kIn, "{d}/existing.wav" }, 2 },
    { "OutputExtensionMp3", { kIn, "{d}/out.mp3" }, 2 },
    { "OutputWithoutExtension", { kIn, "{d}/out" }, 2 },
    { "OutputIsAFolder", { kIn, "{d}/outdir.wav", "--force" }, 2 },
    { "TargetOnDigital", { kIn, kOut, "--target-lufs", "-14" }, 2 },
    { "TargetOnSeriesEndingInOpto", { kIn, kOut, "--target-lufs", "-14", "--set", "routing=Series", "--set", "b_mode=Opto" }, 2 },
    { "TargetOnParallel", { kIn, kOut, "--target-lufs", "-14", "--set", "routing=Parallel", "--set", "mode=Limiter" }, 2 },
    { "TargetNotANumber", { kIn, kOut, "--target-lufs", "loud", "--set", "routing=Series" }, 2 },
    { "TargetWithADecimalComma", { kIn, kOut, "--target-lufs", "-14,5", "--set", "routing=Series", "--set", "b_mode=Limiter" }, 2 },
    { "TargetOutOfRange", { kIn, kOut, "--target-lufs", "3", "--set", "routing=Series" }, 2 },
    { "NumberWithADecimalComma", { kIn, kOut, "--set", "dig_th=-20,5" }, 2 },
    { "NoInput", { "--json" }, 2 },
    { "AnalyzeWithAnOutput", { kIn, kOut, "--analyze" }, 2 },
    { "DitherNotOffered", { kIn, kOut, "--dither", "8" }, 2 },
    { "DitherGivenTwice", { kIn, kOut, "--dither", "auto", "--set", "dither=off" }, 2 },
    // Pipes: "-" is standard input for IN, standard output (with its format) for OUT.
    { "StdoutWithoutType", { kIn, "-" }, 2, "--type" },
    { "TypeForAFile", { kIn, kOut, "--type", "wav" }, 2 },
    { "TypeAiffOnAPipe", { kIn, "-", "--type", "aiff" }, 2 },
    { "SidechainFromStdin", { kIn, kOut, "--sidechain", "-" }, 2 },
    { "StdinForATargetSearch", { "-", kOut, "--target-lufs", "-14", "--set", "routing=Series", "--set", "b_mode=Limiter" }, 2,
      "can't be re-read for a target search" },
    { "FifoForATargetSearch", { "{d}/fifo.wav", kOut, "--target-lufs", "-14", "--set", "mode=Limiter" }, 2,
      "can't be re-read for a target search" },
    { "FifoSidechainForATargetSearch", { kIn, kOut, "--sidechain", "{d}/fifo.wav", "--target-lufs", "-14", "--set", "mode=Limiter" }, 2,
      "can't be re-read for a target search" },
    { "ReportFileExists", { kIn, kOut, "--report", "{d}/existing.wav" }, 2, "--force" },
    { "ReportEmpty", { kIn, kOut, "--report", "" }, 2, "--report" },
    // Files and the destination: exit 1.
    { "InputMissing", { "{d}/nothing.wav", kOut }, 1 },
    { "InputNotAudio", { "{d}/text.wav", kOut }, 1 },
    { "InputIsAFolder", { "{d}/outdir.wav", kOut }, 1 },
    { "InputThreeChannels", { "{d}/three.wav", kOut }, 1 },
    { "SidechainMissing", { kIn, kOut, "--sidechain", "{d}/nothing.wav" }, 1 },
    { "SidechainNotAudio", { kIn, kOut, "--sidechain", "{d}/text.wav" }, 1 },
    { "SidechainThreeChannels", { kIn, kOut, "--sidechain", "{d}/three.wav" }, 1 },
    { "SidechainOtherRate", { kIn, kOut, "--sidechain", "{d}/sc44.wav" }, 1 },
    { "PresetMissing", { kIn, kOut, "--preset", "{d}/nothing.dnpreset" }, 1 },
    { "PresetNameNotInTheUsersFolder", { kIn, kOut, "--preset", "Nothing" }, 1, "Presets/Nothing.dnpreset" },
    { "PresetCutShort", { kIn, kOut, "--preset", "{d}/cut.dnpreset" }, 1 },
    { "PresetOtherRoot", { kIn, kOut, "--preset", "{d}/other.dnpreset" }, 1 },
    { "OutputFolderMissing", { kIn, "{d}/missing/out.wav" }, 1 },
    { "OutputFolderIsAFile", { kIn, "{d}/afile/out.wav" }, 1 },
};

// Failures name the case, not its bytes.
void PrintTo (const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

// A preset as the plug-in writes it, made once.
const std::string& validPreset()
{
    // The static lambda runs on first use only, so every case shares one preset made by a
    // processor with its initial state.
    static const std::string bytes = []
    {
        // The folder only holds the saved file until its bytes are read. After that only the
        // string is kept.
        const TempDir folder;
        DorneoAudioProcessor p;
        const auto file = folder / "made.dnpreset";
        presets::savePreset (p, juce::File (file));
        return readBytes (file);
    }();
    return bytes;
}

class Refusal : public RenderTest, public ::testing::WithParamInterface<ErrorCase>
{
protected:
    void SetUp() override
    {
        // in.wav and sc.wav share this rate, and sc44.wav differs from it, which
        // SidechainOtherRate relies on.
        const int rate = 48000;
        writeAudio (path ("in.wav"), Sample::Float, rate, 2, pinkNoise (static_cast<size_t> (rate), 2, -20, 1));
        writeAudio (path ("sc.wav"), Sample::Float, rate, 2, pinkNoise (static_cast<size_t> (rate), 2, -20, 2));
        writeAudio (path ("sc44.wav"), Sample::Float, 44100, 2, pinkNoise (44100, 2, -20, 2));
        writeAudio (path ("three.wav"), Sample::Float, rate, 3, pinkNoise (static_cast<size_t> (rate / 2), 3, -20, 3));
        writeBytes (path ("text.wav"), "not audio at all\n");
        writeBytes (path ("preset.dnpreset"), validPreset());
        // preset.wav holds preset bytes under an audio name, so OutputIsPreset gives the same file
        // as both --preset and the output.
        writeBytes (path ("preset.wav"), validPreset());
        // Keeping only the first half gives a preset that begins validly but is cut short.
        writeBytes (path ("cut.dnpreset"), validPreset().substr (0, validPreset().size() / 2));
        // The structure is readable, but its root element is not the one a saved preset uses
        // (PresetOtherRoot).
        writeBytes (path ("other.dnpreset"), "<KRTEMA><PARAM id=\"mix\" value=\"3\"/></KRTEMA>");
        // Its bytes are compared after the run, so a refused run that overwrote it would fail even
        // though the listing is unchanged.
        writeBytes (path ("existing.wav"), "keep me");
        // A plain file named "afile" means the path "{d}/afile/out.wav" cannot be created, giving
        // OutputFolderIsAFile.
        writeBytes (path ("afile"), "a file where a folder should be");
        // A folder with an audio extension serves both as an output that is a folder and as an
        // input that is a folder.
        fs::create_directory (path ("outdir.wav"));
        // sub has to exist for "{d}/sub/.././in.wav" to lead back to in.wav.
        fs::create_directory (path ("sub"));
        // The target is relative, so it resolves against link.wav's own folder, and the link
        // points at in.wav.
        fs::create_symlink ("in.wav", path ("link.wav"));
        // Nothing ever writes to it: a run that opened it would hang, not pass.
        if (mkfifo (path ("fifo.wav").c_str(), 0600) != 0)
            throw std::runtime_error ("mkfifo failed");
    }

    // This maps each regular file to its bytes. is_regular_file follows link.wav to in.wav and
    // skips the folders and the fifo, so the fifo is never opened for reading.
    std::map<std::string, std::string> contents() const
    {
        std::map<std::string, std::string> m;
        for (const auto& name : listing (dir.path))
            if (fs::is_regular_file (dir.path / name))
                m[name] = readBytes (dir.path / name);
        return m;
    }
};

TEST_P (Refusal, OneLineExitCodeAndNothingWritten)
{
    const auto& c = GetParam();
    // Arguments are resolved once, before the baseline, so the run uses the same paths that the
    // listing covers.
    const auto args = inFolder (c.args, dir.path);
    const auto before = listing (dir.path);
    const auto bytesBefore = contents();

    const auto run = runTool (args);
    EXPECT_EQ (run.exitCode, c.exitCode) << describe (run);
    const std::string prefix = "dorneo-render: ";
    // rfind with position 0 matches only at the very start, so the message must begin with the
    // tool's prefix.
    EXPECT_EQ (run.err.rfind (prefix, 0), 0u) << describe (run);
    // The message must be longer than the prefix plus a newline, so the line carries some text
    // after the prefix.
    EXPECT_GT (run.err.size(), prefix.size() + 1) << "a message after the prefix" << describe (run);
    // One newline that is also the last character means a single complete line with nothing after
    // it.
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << "exactly one line" << describe (run);
    EXPECT_EQ (run.err.back(), '\n') << describe (run);
    if (c.exitCode == 2)
    {
        EXPECT_NE (run.err.find ("(run with --help)\n"), std::string::npos) << "a usage error points to the help" << describe (run);
    }
    if (c.message != nullptr)
    {
        EXPECT_NE (run.err.find (c.message), std::string::npos) << describe (run);
    }

    // The listing catches left-behind output or temporary files. The byte comparison below catches
    // an existing file being rewritten in place.
    EXPECT_EQ (listing (dir.path), before) << "a file was left behind" << describe (run);
    EXPECT_TRUE (contents() == bytesBefore) << "an existing file was changed" << describe (run);
}

INSTANTIATE_TEST_SUITE_P (Render, Refusal, ::testing::ValuesIn (errorCases),
                          [] (const ::testing::TestParamInfo<ErrorCase>& tp) { return std::string (tp.param.name); });

// The success path's side of the same promise: --force replaces an existing output
// and leaves nothing else behind.
TEST_F (RenderTest, ForceReplacesAnExistingOutput)
{
    const auto in = path ("in.flac"), out = path ("out.wav");
    writeAudio (in, Sample::Pcm24, 44100, 2, pinkNoise (44100, 2, -20, 9));
    writeBytes (out, "an older render");
    // The existing out.wav is not audio, so a successful read afterwards shows it was replaced
    // rather than left alone.
    ASSERT_EQ (render ({ in, out, "--force" }).exitCode, 0);
    const auto output = readAudio (out);
    // 44100 frames in and 44100 frames out, so the output is a full new render of in.flac.
    EXPECT_EQ (output.frames(), 44100u);
    // Only the input and the output remain, so no temporary file survives a successful replace.
    EXPECT_EQ (listing (dir.path), (std::set<std::string> { "in.flac", "out.wav" }));
}
} // namespace
