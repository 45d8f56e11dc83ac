// Several inputs in one run (-o DIR): every file rendered with the same settings, a
// report each and a summary; what can be refused is refused before anything is written,
// a failed file does not stop the others, and the exit code is the worst file's.
#include "RenderKit.h"

using namespace rk;

namespace
{
struct BatchCase
{
    const char* name;
    // Each run gets its own folder, and inFolder replaces {d} with it, so the same case list works
    // in every instance.
    std::vector<std::string> args; // {d} is the test's folder; it holds a.wav, b.flac, bad.wav, sub/a.wav
    std::map<std::string, std::string> before; // files in masters/ before the run
    int exitCode;
    // These are the names expected in masters/ after a run that was not refused; the test skips
    // this check when exitCode is 2.
    std::set<std::string> written; // masters/ afterwards
    const char* message = nullptr; // on stderr
};

// Every case but MissingFolder joins these options onto its inputs. The "{d}/masters" entry also
// starts with "{d}/", which is why the input count in the test subtracts one.
const std::vector<std::string> kOut = { "-o", "{d}/masters", "-q" };
// The two cases that expect exit 3 or a "target missed" summary line add these options after kOut.
const std::vector<std::string> kMissTarget = { "--set", "mode=Limiter", "--set", "bypass=on", "--target-lufs", "-14" };

// The fields are name, args, files placed in masters/ beforehand, expected exit code, expected
// masters/ listing, and an optional stderr fragment. An exit code of 2 marks a refusal, which must
// change nothing.
const std::vector<BatchCase> batchCases = {
    { "TwoGoodFiles", std::vector<std::string> { "{d}/a.wav", "{d}/b.flac" } + kOut, {}, 0, { "a.wav", "b.flac" } },
    { "TypeNamesEveryOutput", std::vector<std::string> { "{d}/a.wav", "{d}/b.flac", "--type", "flac" } + kOut, {}, 0, { "a.flac", "b.flac" } },
    { "UnreadableAmongGood", std::vector<std::string> { "{d}/a.wav", "{d}/bad.wav", "{d}/b.flac" } + kOut, {}, 1, { "a.wav", "b.flac" },
      "bad.wav" },
    { "TargetMissed", std::vector<std::string> { "{d}/a.wav", "{d}/b.flac" } + kOut + kMissTarget, {}, 3, { "a.wav", "b.flac" },
      "not reached" },
    { "FailureOutranksAMissedTarget", std::vector<std::string> { "{d}/a.wav", "{d}/bad.wav" } + kOut + kMissTarget, {}, 1, { "a.wav" } },
    { "ExistingOutput", std::vector<std::string> { "{d}/a.wav", "{d}/b.flac" } + kOut, { { "b.flac", "older" } }, 2, { "b.flac" },
      "--force" },
    { "ExistingOutputForced", std::vector<std::string> { "{d}/a.wav", "{d}/b.flac", "--force" } + kOut, { { "b.flac", "older" } }, 0,
      { "a.wav", "b.flac" } },
    { "NameClash", std::vector<std::string> { "{d}/a.wav", "{d}/sub/a.wav" } + kOut, {}, 2, {}, "would both be written" },
    { "StandardInputInABatch", std::vector<std::string> { "{d}/a.wav", "-" } + kOut, {}, 2, {}, "standard input" },
    { "MissingFolder", { "{d}/a.wav", "{d}/b.flac", "-o", "{d}/nowhere", "-q" }, {}, 2, {}, "not created" },
    { "MissingInput", std::vector<std::string> { "{d}/a.wav", "{d}/gone.wav" } + kOut, {}, 2, {}, "gone.wav" },
};

class Batch : public RenderTest, public ::testing::WithParamInterface<BatchCase>
{
protected:
    void SetUp() override
    {
        // a.wav and sub/a.wav share a base name, so writing both into one folder is the clash that
        // NameClash expects to be refused.
        writeAudio (path ("a.wav"), Sample::Pcm24, 44100, 2, pinkNoise (44100, 2, -24, 1));
        writeAudio (path ("b.flac"), Sample::Pcm16, 48000, 1, pinkNoise (24000, 1, -30, 2));
        // The file starts with "RIFF" but cannot be read as audio, so it fails only when its turn
        // comes and the other inputs still render (exit 1).
        writeBytes (path ("bad.wav"), "RIFF and nothing a reader can use");
        fs::create_directory (dir.path / "sub");
        writeAudio (path ("sub/a.wav"), Sample::Pcm24, 44100, 2, pinkNoise (4410, 2, -24, 3));
        // masters/ exists in every case, so only MissingFolder's "{d}/nowhere" names a folder that
        // is absent.
        fs::create_directory (dir.path / "masters");
    }
};

TEST_P (Batch, WritesReportsAndExitsWithTheWorstFilesCode)
{
    const auto& c = GetParam();
    // The files are written before the baseline listing is taken, so that an untouched old output
    // counts as unchanged.
    for (const auto& [name, bytes] : c.before)
        writeBytes (path ("masters/" + name), bytes);
    const auto before = listing (dir.path);
    const auto run = runTool (inFolder (c.args, dir.path));
    EXPECT_EQ (run.exitCode, c.exitCode) << describe (run);
    if (c.message != nullptr)
    {
        EXPECT_NE (run.err.find (c.message), std::string::npos) << describe (run);
    }
    // Exit 2 means the tool refused before rendering. The checks are one stderr line, the same
    // tree, the same bytes in the pre-existing files, and an empty stdout.
    if (c.exitCode == 2)
    {
        // Refused before any render: one line, nothing written, nothing replaced.
        EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << describe (run);
        EXPECT_EQ (listing (dir.path), before) << describe (run);
        for (const auto& [name, bytes] : c.before)
            EXPECT_EQ (readBytes (path ("masters/" + name)), bytes);
        EXPECT_EQ (run.out, "");
        return;
    }
    // For any other exit code, masters/ must hold exactly the expected names, and each must decode
    // to at least one frame.
    EXPECT_EQ (listing (dir.path / "masters"), c.written) << describe (run);
    for (const auto& name : c.written)
        EXPECT_GT (readAudio (path ("masters/" + name)).frames(), 0u) << name;
    // Each file's report in turn, then the summary with a line per input.
    const auto summary = run.out.find ("\nsummary:\n");
    ASSERT_NE (summary, std::string::npos) << describe (run);
    // The table runs from the marker to the end of stdout, so each of its newlines is counted.
    const std::string table = run.out.substr (summary);
    // This counts the args that begin with "{d}/", minus masters. In TwoGoodFiles that is a.wav,
    // b.flac and masters, so 3 - 1 = 2 inputs.
    const size_t inputs = static_cast<size_t> (std::count_if (c.args.begin(), c.args.end(), [] (const auto& a) { return a.rfind ("{d}/", 0) == 0; })) - 1;
    // The marker brings two newlines, there is one more line, and each input adds one. For
    // TwoGoodFiles that gives 2 + 1 + 2 = 5.
    EXPECT_EQ (static_cast<size_t> (std::count (table.begin(), table.end(), '\n')), 2 + 1 + inputs) << table;
    size_t reports = 0;
    // "input:" counts only at the start of stdout or right after a newline, so the word appearing
    // inside a line is not taken as a report.
    for (auto at = run.out.find ("input:"); at != std::string::npos; at = run.out.find ("input:", at + 1))
        reports += at == 0 || run.out[at - 1] == '\n';
    EXPECT_EQ (reports, inputs) << describe (run);
    // "failed" must appear in the summary exactly when the expected exit is 1. Any other failure
    // shown there is an error.
    EXPECT_EQ (table.find ("failed") != std::string::npos, c.exitCode == 1) << table;
    // A missed target must still show up in the summary when a failure has raised the exit code
    // from 3 to 1.
    EXPECT_EQ (table.find ("target missed") != std::string::npos, c.name == std::string ("TargetMissed")
                                                                      || c.name == std::string ("FailureOutranksAMissedTarget"))
        << table;
}

// Test names come from the case names, so a failing instance names its scenario.
INSTANTIATE_TEST_SUITE_P (Render, Batch, ::testing::ValuesIn (batchCases),
                          [] (const ::testing::TestParamInfo<BatchCase>& tp) { return std::string (tp.param.name); });

// --json: one object holding every report (a failed file's says why) and the summary.
TEST_F (RenderTest, BatchJsonIsOneObject)
{
    writeAudio (path ("a.wav"), Sample::Pcm24, 44100, 2, pinkNoise (44100, 2, -24, 1));
    writeBytes (path ("bad.wav"), "not audio");
    fs::create_directory (dir.path / "masters");
    // There is one good input and one unreadable input, with a reachable target, so the good
    // report can be checked against -20 LUFS.
    const auto run = runTool ({ path ("a.wav"), path ("bad.wav"), "-o", path ("masters"), "-q", "--json", "--set", "mode=Limiter",
                                "--target-lufs", "-20" });
    EXPECT_EQ (run.exitCode, 1) << describe (run);
    const auto j = report (run);
    // Both the reports array and the summary array hold one entry per input, in command-line
    // order. Index 0 is a.wav and index 1 is bad.wav.
    ASSERT_EQ (j.at ("reports").size(), 2u);
    ASSERT_EQ (j.at ("summary").size(), 2u);
    EXPECT_EQ (j.at ("exit_code"), 1);
    const auto& good = j["reports"][0];
    EXPECT_NEAR (good.at ("output_integrated_lufs").get<double>(), -20, 0.1);
    EXPECT_EQ (good.at ("output"), path ("masters/a.wav"));
    EXPECT_TRUE (good.at ("target").at ("reached").get<bool>());
    EXPECT_NE (j["reports"][1].at ("error").get<std::string>().find ("bad.wav"), std::string::npos);
    const auto& row = j["summary"][0];
    EXPECT_EQ (row.at ("state"), "done");
    EXPECT_EQ (row.at ("target"), "reached");
    // The summary row must repeat its report's loudness and gain exactly (within 1e-9), not
    // measure them again.
    EXPECT_NEAR (row.at ("integrated_lufs").get<double>(), good["output_integrated_lufs"].get<double>(), 1e-9);
    EXPECT_NEAR (row.at ("gain_db").get<double>(), good["target"]["gain_db"].get<double>(), 1e-9);
    EXPECT_EQ (row.at ("exit_code"), 0);
    EXPECT_EQ (j["summary"][1].at ("state"), "failed");
    // A failed file has no loudness, so its summary row holds JSON null rather than a number.
    EXPECT_TRUE (j["summary"][1].at ("integrated_lufs").is_null());
    EXPECT_EQ (j["summary"][1].at ("exit_code"), 1);
}

// --analyze with several files reports each and writes nothing.
TEST_F (RenderTest, BatchAnalysisWritesNothing)
{
    writeAudio (path ("a.wav"), Sample::Pcm24, 44100, 2, pinkNoise (44100, 2, -24, 1));
    writeAudio (path ("b.wav"), Sample::Pcm24, 44100, 1, pinkNoise (44100, 1, -18, 2));
    const auto before = listing (dir.path);
    // The options contain no -o, so with --analyze no output path is given and nothing may appear
    // in the folder.
    const auto run = render ({ path ("a.wav"), path ("b.wav"), "--analyze", "-q", "--json" });
    const auto j = report (run);
    ASSERT_EQ (j.at ("reports").size(), 2u);
    EXPECT_TRUE (j["reports"][1].at ("output").is_null());
    // The tool's input loudness must match the test's own reference measurement of b.wav within
    // 0.05.
    EXPECT_NEAR (j["reports"][1].at ("input_integrated_lufs").get<double>(), referenceIntegrated (path ("b.wav")), 0.05);
    EXPECT_EQ (listing (dir.path), before);
}
} // namespace

namespace
{
// A signal stops the whole batch: the file in hand leaves nothing, the next is not started.
TEST_F (RenderTest, BatchStopsAtASignal)
{
    writeAudio (path ("a.wav"), Sample::Pcm24, 44100, 2, pinkNoise (4410, 2, -24, 1));
    // b.wav is far longer than the others, so it is still rendering when the signal arrives.
    writeAudio (path ("b.wav"), Sample::Float, 48000, 2, pinkNoise (120 * 48000, 2, -20, 6));
    writeAudio (path ("c.wav"), Sample::Pcm24, 44100, 2, pinkNoise (4410, 2, -24, 3));
    fs::create_directory (dir.path / "masters");
    Started tool (DORNEO_RENDER, { path ("a.wav"), path ("b.wav"), path ("c.wav"), "-o", path ("masters"), "-q" }, dir.path);
    // A name containing ".b.wav." inside masters/ is the sign the test uses that b.wav's render
    // has begun. Signalling earlier could land while a.wav is still in hand.
    ASSERT_TRUE (tool.waitForFile (dir.path / "masters", ".b.wav."));
    tool.signal (SIGTERM);
    const auto run = tool.finish();
    // 128 plus the signal number is the usual exit status for a process ended by a signal.
    EXPECT_EQ (run.exitCode, 128 + SIGTERM) << describe (run);
    // Only a.wav remains, so b.wav's partial file was removed and c.wav never started.
    EXPECT_EQ (listing (dir.path / "masters"), (std::set<std::string> { "a.wav" })) << describe (run);
}
} // namespace
