// dorneo-render's own options and what its report says beyond the meters: the parameter
// list and version, dither against the output depth, --analyze, the settings and preset
// used, peaks and loudness range, presets by name, and metadata carried into the output.
#include "RenderKit.h"
#include "SoundFile.h"
#include "processor/PluginProcessor.h"
#include "state/Presets.h"

using namespace rk;

namespace
{
// Splits text into its lines; std::getline drops each newline and keeps a last line that has none,
// while a trailing newline adds no empty row, so "a\nb\n" gives two rows.
std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        all.push_back (line);
    return all;
}

TEST_F (RenderTest, ListParamsAndVersion)
{
    // The list must hold exactly one row per parameter of a freshly made processor, so a parameter
    // that the list leaves out fails the size check before any row is looked up.
    const auto list = render ({ "--list-params" });
    const auto rows = lines (list.out);
    DorneoAudioProcessor p;
    ASSERT_EQ (rows.size(), p.getParameters().size()) << "one line per parameter";
    std::map<std::string, std::string> byId;
    for (const auto& row : rows)
        byId[row.substr (0, row.find (' '))] = row;
    for (auto* a : p.getParameters())
    {
        auto* r = dynamic_cast<juce::RangedAudioParameter*> (a);
        const auto id = r->paramID.toStdString();
        ASSERT_TRUE (byId.count (id)) << id;
        // getName (64) asks for the name cut to at most 64 characters; the row only has to contain
        // it somewhere, along with the word "default".
        EXPECT_NE (byId[id].find (r->getName (64).toStdString()), std::string::npos) << byId[id];
        EXPECT_NE (byId[id].find ("default"), std::string::npos) << byId[id];
    }
    // Each case lists fragments that must appear in the row for its ID: the name, unit, choice
    // names and the default as printed. An unknown ID gets an empty row from byId's operator[], so
    // every find fails instead of throwing.
    struct Case { const char* id; std::vector<const char*> parts; };
    const Case cases[] = {
        { "b_lim_ceil", { "B Limiter Ceiling", " dB", "default " } },
        { "mode", { "Digital", "Opto", "Vari-Mu", "Leveler", "default Digital" } },
        { "b_mode", { "default Limiter" } },
        { "guard", { "off/on", "default on" } },
        { "dither", { "16 bit", "24 bit", "default Off" } },
    };
    for (const auto& c : cases)
        for (const char* part : c.parts)
            EXPECT_NE (byId[c.id].find (part), std::string::npos) << byId[c.id] << " lacks " << part;

    const auto version = render ({ "--version" });
    // The whole of stdout is compared, trailing newline included, so nothing else may be printed
    // with the version.
    EXPECT_EQ (version.out, "dorneo-render 1.5.1, Dorneo plug-in 1.5.1\n");
}

// Integer output without matching dither is rounded silently no more: a warning, and
// --dither auto sets the plug-in's dither to the output's depth.
TEST_F (RenderTest, DitherFollowsTheOutputDepth)
{
    // One render per case: the output name's extension picks the container, and the extra
    // arguments follow the input, output and --json.
    struct Case
    {
        const char* name;
        const char* out;
        std::vector<std::string> args;
        bool warns;
        const char* dither; // as the report names it
        bool noise;         // dither shows on digital silence
    };
    // Warned about only where it helps: 16-bit rounding nobody chose, a dither that
    // rounds away. 24-bit rounding lies at -144 dBFS; an explicit choice is meant.
    const Case cases[] = {
        { "24-bit without dither", "a.wav", { "--bits", "24" }, false, "off", false },
        { "FLAC's default 24 bits", "b.flac", {}, false, "off", false },
        { "16-bit without dither", "i.wav", { "--bits", "16" }, true, "off", false },
        { "16-bit, --dither off chosen", "j.wav", { "--bits", "16", "--dither", "off" }, false, "off", false },
        { "16-bit, dither off set", "k.flac", { "--bits", "16", "--set", "dither=off" }, false, "off", false },
        { "16-bit, auto", "c.wav", { "--bits", "16", "--dither", "auto" }, false, "16 bit", true },
        { "24-bit, auto", "d.flac", { "--dither", "auto" }, false, "24 bit", true },
        { "16-bit with 24-bit dither", "e.wav", { "--bits", "16", "--set", "dither=24 bit" }, true, "24 bit", false },
        { "16-bit, --dither 16", "f.aiff", { "--bits", "16", "--dither", "16" }, false, "16 bit", true },
        { "float, auto: none needed", "g.wav", { "--dither", "auto" }, false, "off", false },
        { "float with dither on", "h.wav", { "--dither", "24" }, false, "24 bit", true },
    };
    const auto in = path ("silence.wav");
    // Half a second of stereo float silence at 48 kHz (2 × 24000 values); any non-zero sample read
    // back can only be dither.
    writeAudio (in, Sample::Float, 48000, 2, std::vector<float> (2 * 24000, 0.0f));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = path (c.out);
        const auto run = render (std::vector<std::string> { in, out, "--json" } + c.args);
        ASSERT_EQ (run.exitCode, 0);
        // A warning must show in both places at once: as text on stderr and as a non-empty
        // "warnings" array in the JSON report.
        EXPECT_EQ (run.err.find ("warning") != std::string::npos, c.warns) << run.err;
        EXPECT_EQ (report (run).at ("dither").get<std::string>(), c.dither);
        EXPECT_EQ (report (run).at ("warnings").empty(), ! c.warns) << run.out;
        // Dither is really on: digital silence comes out as noise (24-bit dither rounds
        // away in a 16-bit file).
        const auto samples = readAudio (out).samples;
        // Exact comparison with 0.0f: a single sample of dither left after rounding counts as
        // noise.
        const bool silent = std::all_of (samples.begin(), samples.end(), [] (float v) { return v == 0.0f; });
        EXPECT_EQ (! silent, c.noise);
    }
    // --analyze writes nothing to round.
    const auto analysis = render ({ in, "--analyze", "--bits", "16" });
    // Not only no warning: stderr must be entirely empty for an analysis at a 16-bit depth.
    EXPECT_EQ (analysis.err, "");
}

// --dither-shape sets the noise shape; the report names it, and says when the rate has none.
TEST_F (RenderTest, DitherShapeChosenAndReported)
{
    struct Case { int rate; std::vector<std::string> args; const char* shape; const char* inText; };
    // "GENTLE" shows that shape names are matched regardless of case; inText keeps the closing
    // parenthesis, so the shape must end the dither note in the text report.
    const Case cases[] = {
        { 44100, { "--dither-shape", "strong" }, "Strong shape", "dither 16 bit, Strong shape)" },
        { 48000, { "--dither-shape", "GENTLE" }, "Gentle shape", "dither 16 bit, Gentle shape)" },
        { 44100, {}, "Flat shape", "dither 16 bit, Flat shape)" },
        { 96000, { "--dither-shape", "strong" }, "Strong shape (flat at 96000 Hz: shaping is made for 44.1 and 48 kHz)",
          "Strong shape (flat at 96000 Hz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        const auto in = path ("tone-" + std::to_string (c.rate) + ".wav");
        // 4800 mono samples at 0.001, that is -60 dBFS, one file per rate; the 96 kHz case is the
        // one where the report adds the note that shaping falls back to flat.
        writeAudio (in, Sample::Float, c.rate, 1, std::vector<float> (4800, 0.001f));
        // Every render in the loop writes the same shaped.wav, each with --force.
        const auto base = std::vector<std::string> { in, path ("shaped.wav"), "--bits", "16", "--dither", "16", "--force" };
        const auto json = render (base + c.args + std::vector<std::string> { "--json" });
        ASSERT_EQ (json.exitCode, 0) << json.err;
        EXPECT_EQ (report (json).at ("dither_shape").get<std::string>(), c.shape);
        // The same arguments without --json give the text report on stdout, searched for the same
        // shape.
        const auto text = render (base + c.args);
        EXPECT_NE (text.out.find (c.inText), std::string::npos) << text.out;
    }
    // An unknown shape name ends with exit code 2 and an error naming the option; the input file
    // is left from the 44.1 kHz case, so only the option can be at fault.
    const auto bad = runTool ({ path ("tone-44100.wav"), path ("x.wav"), "--dither-shape", "loud" });
    EXPECT_EQ (bad.exitCode, 2);
    EXPECT_NE (bad.err.find ("--dither-shape"), std::string::npos) << bad.err;
}

// What a mastering engineer checks first: the settings that were used, the input's and
// the output's peaks and loudness range, against libebur128 and the file's own samples.
TEST_F (RenderTest, ReportNamesSettingsPeaksAndRange)
{
    const int rate = 48000;
    // Stereo first, then mono, each in its own TempDir so no file from one pass is read in the
    // other.
    for (const int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels == 1 ? "mono" : "stereo");
        const TempDir folder;
        auto x = pinkNoise (static_cast<size_t> (12 * rate), channels, -24, 3);
        // Frames 4 × 48000 = 192000 to 8 × 48000 = 384000 are scaled, so the middle third of the
        // 12 s stands apart from the rest.
        scale (x, 12, static_cast<size_t> (4 * rate), static_cast<size_t> (8 * rate), channels); // a loud middle: a range to read
        addTransients (x, channels, static_cast<size_t> (rate), 0.9, rate);
        const auto in = folder / "in.wav", out = folder / "out.wav";
        writeAudio (in, Sample::Float, rate, channels, x);

        // A preset, then a --set on top: the report lists what differs from the defaults.
        DorneoAudioProcessor source;
        // convertTo0to1 turns the plain value into the normalised value setValueNotifyingHost
        // takes; mode 1 is a choice index, which the report names "Opto".
        source.apvts.getParameter ("opto_pr")->setValueNotifyingHost (source.apvts.getParameter ("opto_pr")->convertTo0to1 (40));
        source.apvts.getParameter ("mode")->setValueNotifyingHost (source.apvts.getParameter ("mode")->convertTo0to1 (1));
        const auto preset = folder / "Glue.dnpreset";
        ASSERT_TRUE (presets::savePreset (source, juce::File (preset)));
        // The preset loads first and each --set applies on top of it, giving four settings:
        // opto_pr and mode from the preset, b_lim_ceil and routing from --set.
        const auto run = render ({ in, out, "--json", "--preset", preset, "--set", "b_lim_ceil=-2", "--set", "routing=Series" });
        ASSERT_EQ (run.exitCode, 0);
        const auto json = report (run);
        EXPECT_EQ (json.at ("version").get<std::string>(), "1.5.1");
        EXPECT_EQ (json.at ("preset").get<std::string>(), preset);
        const auto& settings = json.at ("settings");
        EXPECT_EQ (settings.size(), 4u) << settings.dump();
        EXPECT_EQ (settings.value ("mode", ""), "Opto");
        EXPECT_EQ (settings.value ("routing", ""), "Series");
        // rfind with position 0 is a starts-with test: the value must begin with "-2.0", whatever
        // unit follows.
        EXPECT_EQ (settings.value ("b_lim_ceil", "").rfind ("-2.0", 0), 0u) << settings.dump();
        EXPECT_TRUE (settings.contains ("opto_pr"));
        // The field is null for stereo and filled for mono, matching the dual-mono channel set in
        // the lra lambda and the "dual mono" text checked below.
        EXPECT_EQ (json.at ("mono_weighting").is_null(), channels == 2);

        const auto input = readAudio (in), output = readAudio (out);
        // The largest absolute sample over all channels, in dBFS; an all-zero file would give
        // log10 (0), minus infinity.
        const auto peakDb = [] (const Audio& a) {
            float peak = 0;
            for (float v : a.samples)
                peak = std::max (peak, std::abs (v));
            return 20 * std::log10 (static_cast<double> (peak));
        };
        EXPECT_NEAR (json.at ("input_sample_peak_dbfs").get<double>(), peakDb (input), 0.01);
        EXPECT_NEAR (json.at ("output_sample_peak_dbfs").get<double>(), peakDb (output), 0.01);
        // A true peak may not read below the sample peak, with 0.01 dB allowed for rounding.
        EXPECT_GE (json.at ("input_true_peak_dbtp").get<double>(), json.at ("input_sample_peak_dbfs").get<double>() - 0.01);
        const auto lra = [] (const Audio& a) {
            std::unique_ptr<ebur128_state, EburCloser> st (
                ebur128_init (static_cast<unsigned> (a.channels), static_cast<unsigned long> (a.rate), EBUR128_MODE_LRA));
            // A mono channel is set to dual mono, so libebur128 measures it as if played through
            // both speakers, the weighting the report names.
            if (a.channels == 1)
                ebur128_set_channel (st.get(), 0, EBUR128_DUAL_MONO);
            ebur128_add_frames_float (st.get(), a.samples.data(), a.frames());
            double v = 0;
            ebur128_loudness_range (st.get(), &v);
            return v;
        };
        EXPECT_GT (lra (input), 5) << "the programme has a range to read";
        EXPECT_NEAR (json.at ("input_loudness_range_lu").get<double>(), lra (input), 0.05);
        EXPECT_NEAR (json.at ("output_loudness_range_lu").get<double>(), lra (output), 0.1);

        // The text report says the same, and how a mono file was weighted.
        const auto text = render ({ in, folder / "text.wav", "--preset", preset, "--set", "routing=Series" });
        for (const char* part : { "1.5.1", "Glue.dnpreset", "mode = Opto", "routing = Series", "range", "sample", "true" })
            EXPECT_NE (text.out.find (part), std::string::npos) << part << " in:\n" << text.out;
        EXPECT_EQ (text.out.find ("dual mono") != std::string::npos, channels == 1) << text.out;
    }
}

// --analyze reports the render it would make and writes nothing.
TEST_F (RenderTest, AnalyzeWritesNothing)
{
    const auto in = path ("in.wav");
    writeAudio (in, Sample::Float, 44100, 2, pinkNoise (3 * 44100, 2, -18, 4));
    const std::vector<std::string> settings { "--set", "routing=Series", "--set", "b_lim_gain=6", "--json", "-q" };
    // The folder listing must be unchanged: --analyze leaves no file behind, not even a temporary
    // one.
    const auto before = listing (dir.path);
    const auto analysed = render (std::vector<std::string> { in, "--analyze" } + settings);
    EXPECT_EQ (listing (dir.path), before);
    EXPECT_EQ (analysed.err, "");
    const auto rendered = render (std::vector<std::string> { in, path ("out.wav") } + settings);
    // The same input and settings rendered for real must report the very same figures; the JSON
    // values are compared exactly, with no tolerance, and "output" is null when nothing is
    // written.
    const auto a = report (analysed), r = report (rendered);
    EXPECT_TRUE (a.at ("output").is_null());
    for (const char* key : { "output_integrated_lufs", "output_true_peak_dbtp", "output_max_momentary_lufs", "b_max_gain_reduction_db",
                             "input_integrated_lufs", "latency_samples" })
        EXPECT_EQ (a.at (key), r.at (key)) << key;
}

// A preset leaves the skip-list switches alone; the tool says when the preset's differ.
TEST_F (RenderTest, PresetSwitchesThatAreNotLoadedAreNamed)
{
    const auto in = path ("in.wav");
    writeAudio (in, Sample::Float, 48000, 2, pinkNoise (48000, 2, -18, 5));
    DorneoAudioProcessor source;
    // The preset stores guard at 0, dither at 1 and mix at 50; guard and dither are switches the
    // preset does not load, and mix loads as usual, so it is never named.
    for (const auto& [id, v] : std::vector<std::pair<const char*, float>> { { "guard", 0 }, { "dither", 1 }, { "mix", 50 } })
        source.apvts.getParameter (id)->setValueNotifyingHost (source.apvts.getParameter (id)->convertTo0to1 (v));
    const auto preset = path ("Switches.dnpreset");
    ASSERT_TRUE (presets::savePreset (source, juce::File (preset)));

    struct Case { std::vector<std::string> args; std::vector<const char*> named, notNamed; };
    // A --set that names a switch removes its note, whether the value is given as a choice name or
    // as a number; the switch not set is still named.
    const Case cases[] = {
        { {}, { "guard", "dither" }, { "mix", "bypass" } },
        { { "--set", "dither=16 bit" }, { "guard" }, { "dither", "mix" } },
        { { "--set", "dither=1", "--set", "guard=off" }, {}, { "guard", "dither" } },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        // The ++n gives each case its own output, out1.wav to out3.wav.
        const auto run = render (std::vector<std::string> { in, path ("out" + std::to_string (++n) + ".wav"), "--preset", preset } + c.args);
        // Notes read "has <id> =", so searching with the prefix and the equals sign cannot match
        // an ID inside other words.
        for (const char* id : c.named)
            EXPECT_NE (run.err.find (std::string ("has ") + id + " ="), std::string::npos) << id << ": " << run.err;
        for (const char* id : c.notNamed)
            EXPECT_EQ (run.err.find (std::string ("has ") + id + " ="), std::string::npos) << id << ": " << run.err;
    }
}

// --preset NAME finds NAME.dnpreset in the user's preset folder (HOME is the tests' own).
TEST_F (RenderTest, PresetByNameFromTheUsersFolder)
{
    const auto in = path ("in.wav");
    writeAudio (in, Sample::Float, 48000, 2, pinkNoise (48000, 2, -18, 6));
    const auto folder = DorneoAudioProcessor::userPresetFolder();
    DorneoAudioProcessor source;
    // Here the value is given already normalised: 0.5 goes straight in, with no convertTo0to1.
    source.apvts.getParameter ("mix")->setValueNotifyingHost (0.5f);
    ASSERT_TRUE (presets::savePreset (source, folder.getChildFile ("Warm, bright.dnpreset")));
    const auto expected = folder.getChildFile ("Warm, bright.dnpreset").getFullPathName().toStdString();
    // The bare name and the name with its extension must both resolve to the same full path; the
    // comma and space are kept as part of the file name.
    for (const char* given : { "Warm, bright", "Warm, bright.dnpreset" })
    {
        const auto run = render ({ in, "--analyze", "--json", "--preset", given });
        ASSERT_EQ (run.exitCode, 0);
        EXPECT_EQ (report (run).at ("preset").get<std::string>(), expected) << given;
    }
    // Removes the folder two levels above the preset folder, so no preset from this test remains
    // for later ones.
    folder.getParentDirectory().getParentDirectory().deleteRecursively();
}

// Metadata that the output's container can hold is carried over from the input.
TEST_F (RenderTest, MetadataIsCopied)
{
    const auto in = path ("in.wav");
    writeAudio (in, Sample::Pcm24, 48000, 2, pinkNoise (2 * 48000, 2, -18, 7));
    // Written again with the chunks: libsndfile takes them before the audio.
    const auto source = readAudio (in);
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 2;
    // The same 24-bit PCM WAV format writeAudio used, so the rewritten audio is identical to what
    // was read.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    {
        Snd f (sf_open (in.c_str(), SFM_WRITE, &info));
        ASSERT_NE (f, nullptr);
        sf_set_string (f.get(), SF_STR_TITLE, "Canción final");
        sf_set_string (f.get(), SF_STR_ARTIST, "Vendrastolio");
        SF_BROADCAST_INFO bext {};
        std::strcpy (bext.description, "Master, take 3");
        std::strcpy (bext.originator, "Dorneo tests");
        bext.time_reference_low = 123456;
        ASSERT_EQ (sf_command (f.get(), SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        SF_CUES cues {};
        // Two cue points, at frames 1000 and 50000, both inside the 96000-frame file.
        cues.cue_count = 2;
        cues.cue_points[0].indx = 1;
        cues.cue_points[0].sample_offset = 1000;
        cues.cue_points[1].indx = 2;
        cues.cue_points[1].sample_offset = 50000;
        ASSERT_EQ (sf_command (f.get(), SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
        sf_writef_float (f.get(), source.samples.data(), static_cast<sf_count_t> (source.frames()));
    }

    for (const char* name : { "out.wav", "out.flac" })
    {
        SCOPED_TRACE (name);
        const auto out = path (name);
        // --bits 24 for both outputs, so the FLAC is written at the same depth as the WAV.
        ASSERT_EQ (render ({ in, out, "--bits", "24" }).exitCode, 0);
        SF_INFO outInfo {};
        Snd f (sf_open (out.c_str(), SFM_READ, &outInfo));
        ASSERT_NE (f, nullptr);
        const char* title = sf_get_string (f.get(), SF_STR_TITLE);
        const char* artist = sf_get_string (f.get(), SF_STR_ARTIST);
        // sf_get_string gives null for a string the file lacks; comparing "" in its place makes
        // that a failed expectation rather than a crash.
        EXPECT_STREQ (title != nullptr ? title : "", "Canción final");
        EXPECT_STREQ (artist != nullptr ? artist : "", "Vendrastolio");
        // Only the WAV output is checked for the broadcast chunk and cue points; for FLAC, title
        // and artist are all that is checked.
        if (std::string (name) != "out.wav")
            continue;
        SF_BROADCAST_INFO bext {};
        ASSERT_EQ (sf_command (f.get(), SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
        EXPECT_STREQ (bext.description, "Master, take 3");
        EXPECT_STREQ (bext.originator, "Dorneo tests");
        EXPECT_EQ (bext.time_reference_low, 123456u);
        SF_CUES cues {};
        ASSERT_EQ (sf_command (f.get(), SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
        ASSERT_EQ (cues.cue_count, 2u);
        EXPECT_EQ (cues.cue_points[0].sample_offset, 1000u);
        EXPECT_EQ (cues.cue_points[1].sample_offset, 50000u);
    }
}

// WAV's sizes are 32-bit: past them the output is RF64.
TEST (RenderFiles, Rf64OnlyPastWhatWavCanSay)
{
    struct Case { int64_t frames; int channels, bytes; bool rf64; };
    // 2^32 bytes: one more than a 32-bit size can hold.
    const int64_t fourGiB = int64_t { 1 } << 32;
    // Bytes are frames × channels × bytes: fourGiB / 8 × 2 × 4 is exactly 2^32, so RF64; fourGiB /
    // 6 + 1 frames × 2 × 3 is 4294967298 bytes, over; fourGiB / 2 - 1 frames × 1 × 2 is 2 bytes
    // under 2^32 yet still RF64, because the header must fit too, while 8 MiB under is still plain
    // WAV. Zero frames is plain WAV.
    const Case cases[] = {
        { 48000 * 600, 2, 4, false },                  // ten minutes of stereo float
        { fourGiB / 8 - (1 << 20), 2, 4, false },      // just under, with room for the header
        { fourGiB / 8, 2, 4, true },                   // exactly 4 GiB of samples
        { fourGiB / 6 + 1, 2, 3, true },
        { fourGiB / 2 - 1, 1, 2, true },
        { 0, 2, 4, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (soundfile::needsRf64 (c.frames, c.channels, c.bytes), c.rf64) << c.frames << " frames";
}
} // namespace
