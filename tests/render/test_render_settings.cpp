// How dorneo-render takes its settings: the spellings of a value, presets written by
// the plug-in's own preset code (and their skip list), and the external sidechain.
#include "RenderKit.h"
#include "processor/PluginProcessor.h"
#include "state/Presets.h"

using namespace rk;

namespace
{
class Settings : public RenderTest
{
protected:
    // Sample rate of the generated input, used again for frame counts such as 2 * rate.
    const int rate = 48000;
    std::string in = path ("in.wav");
    // Counter behind the output names; it is incremented before use, so the first render writes
    // r1.wav, the next r2.wav, and no render reads a file another one wrote.
    int renders = 0;

    void SetUp() override
    {
        // 2 * rate frames, that is two seconds, with two channels; SetUp runs before every test,
        // so each test renders a freshly written in.wav.
        auto x = pinkNoise (static_cast<size_t> (2 * rate), 2, -14, 5);
        addTransients (x, 2, static_cast<size_t> (rate / 3), 0.7, rate);
        writeAudio (in, Sample::Float, rate, 2, x);
    }

    // Renders in.wav with these arguments into a new file; the samples, or nothing on failure.
    std::vector<float> samples (const std::vector<std::string>& args)
    {
        const auto out = path ("r" + std::to_string (++renders) + ".wav");
        // The input and output come first, then the caller's arguments, joined with RenderKit's +
        // on vectors.
        const auto run = render (std::vector<std::string> { in, out } + args);
        // A failed run returns an empty vector rather than failing here, so each caller decides
        // with ASSERT_FALSE (empty()) whether a failure ends the test.
        if (run.exitCode != 0)
            return {};
        return readAudio (out).samples;
    }
};

// Turns each "id=value" into the pair "--set", "id=value" in the given order; an empty list gives
// no arguments, which is a render with default settings.
std::vector<std::string> sets (const std::vector<std::string>& assignments)
{
    std::vector<std::string> args;
    for (const auto& a : assignments)
    {
        args.push_back ("--set");
        args.push_back (a);
    }
    return args;
}

TEST_F (Settings, EverySpellingOfAValueRendersTheSame)
{
    // One parameter under test: base is applied first in every render of the case, so each render
    // differs from the baseline only by the one added assignment.
    struct Case
    {
        const char* name;
        std::vector<std::string> base;
        std::vector<std::string> spellings; // each one assignment added to base
    };
    const Case cases[] = {
        { "choice by text and index", { "b_lim_gain=6" }, { "routing=Series", "routing=1", "routing=#1", "routing=series", "routing=SERIES" } },
        { "module mode", { "opto_pr=60" }, { "mode=Opto", "mode=1", "mode=OPTO" } },
        { "B mode, text with a hyphen", { "routing=Series", "b_mu_th=-30" }, { "b_mode=Vari-Mu", "b_mode=2", "b_mode=vari-mu" } },
        { "channels", { "dig_th=-30", "dig_ratio=8" }, { "chan=Side", "chan=2", "chan=side" } },
        { "switch", { "dig_mk=12" }, { "guard=off", "guard=0", "guard=false", "guard=OFF" } },
        { "switch on", { "dig_th=-30" }, { "auto_mk=on", "auto_mk=1", "auto_mk=true", "auto_mk=On" } },
        { "dB", {}, { "dig_th=-30 dB", "dig_th=-30", "dig_th=-30.0" } },
        { "ms", { "dig_th=-30" }, { "dig_att=20 ms", "dig_att=20" } },
        { "Hz", { "dig_th=-30" }, { "sc_hp=300 Hz", "sc_hp=300" } },
        { "%", { "dig_th=-30", "dig_ratio=8" }, { "mix=40 %", "mix=40" } },
        { "ratio", { "dig_th=-30" }, { "dig_ratio=10", "dig_ratio=10.0" } },
        // Where a choice's texts are numbers, a number is the text ("4" is 4:1, not index 4,
        // "ALL"); the position takes "#".
        { "a choice's text wins over an index", { "mode=FET", "fet_in=24", "fet_ratio=ALL" }, { "fet_ratio=4", "fet_ratio=#0" } },
        { "a number-named choice by its text", { "mode=FET", "fet_in=24" }, { "fet_ratio=20", "fet_ratio=#3" } },
        { "VCA ratio", { "mode=VCA", "vca_th=-30" }, { "vca_ratio=10", "vca_ratio=#2" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto baseline = samples (sets (c.base));
        // The first spelling is the reference that every other spelling is compared against.
        const auto first = samples (sets (c.base) + sets ({ c.spellings[0] }));
        ASSERT_FALSE (first.empty());
        // firstDifference returns -1 when no sample differs; if the first spelling matched the
        // baseline, the other spellings could match too without being parsed, so the case would
        // pass without proving anything.
        EXPECT_NE (firstDifference (first, baseline), -1) << c.spellings[0] << " changes nothing: the case proves nothing";
        // Starts at 1 because index 0 is the reference render itself.
        for (size_t i = 1; i < c.spellings.size(); ++i)
        {
            const auto other = samples (sets (c.base) + sets ({ c.spellings[i] }));
            EXPECT_EQ (firstDifference (other, first), -1) << c.spellings[i] << " differs from " << c.spellings[0];
        }
    }
}

// ---------------------------------------------------------------- presets

class Presets : public Settings
{
protected:
    // The processor whose parameters set() changes and whose state savePreset writes to disk.
    DorneoAudioProcessor source;

    // Converts each plain value to the 0..1 range with the parameter's own convertTo0to1 before
    // setting it; an unknown id fails the ASSERT, which returns from this helper only, not from
    // the test.
    void set (const std::vector<Setting>& values)
    {
        for (const auto& s : values)
        {
            auto* param = source.apvts.getParameter (s.id);
            ASSERT_NE (param, nullptr) << s.id;
            param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (s.value)));
        }
    }

    // EXPECT rather than ASSERT because gtest's ASSERT cannot return from a function that returns
    // a value; the path is returned even if the save failed.
    std::string save (const std::string& name)
    {
        const auto file = path (name);
        EXPECT_TRUE (presets::savePreset (source, juce::File (file)));
        return file;
    }

    // Values on each parameter's grid, so the preset and the command line name the same values.
    const std::vector<Setting> settings = {
        { "routing", 1 }, { "mode", 1 }, { "opto_pr", 40 }, { "opto_gain", 2.5 }, { "mix", 80 },
        { "b_lim_gain", 5 }, { "b_lim_ceil", -1.5 }, { "b_lim_rel", 100 }, { "b_lim_look", 2 },
    };
};

TEST_F (Presets, PresetRendersLikeTheSameSettingsOnTheCommandLine)
{
    set (settings);
    const auto preset = save ("Mine.dnpreset");

    const auto viaPreset = samples ({ "--preset", preset });
    const auto viaSet = samples (setArgs (settings));
    ASSERT_FALSE (viaPreset.empty());
    // Guards against a preset that leaves the defaults unchanged, which would make the next
    // comparison meaningless.
    EXPECT_NE (firstDifference (viaPreset, samples ({})), -1) << "the preset changes the render";
    EXPECT_EQ (firstDifference (viaPreset, viaSet), -1);

    // --set comes after the preset, whatever the order on the command line.
    auto changed = settings;
    // The appended b_lim_gain 0 comes after the list's b_lim_gain 5, so in the --set-only render
    // the later assignment is the one that holds.
    changed.push_back ({ "b_lim_gain", 0 });
    const auto expected = samples (setArgs (changed));
    // Makes sure gain 0 sounds different from gain 5; otherwise the two order checks below would
    // pass whichever value won.
    EXPECT_NE (firstDifference (expected, viaSet), -1);
    EXPECT_EQ (firstDifference (samples (std::vector<std::string> { "--preset", preset, "--set", "b_lim_gain=0" }), expected), -1);
    EXPECT_EQ (firstDifference (samples (std::vector<std::string> { "--set", "b_lim_gain=0", "--preset", preset }), expected), -1);
}

TEST_F (Presets, SkipListIsNotLoadedFromAPreset)
{
    set (settings);
    // Gives every parameter named in the preset code's skip list a value other than its default
    // before saving.
    set ({ { "bypass", 1 }, { "guard", 0 }, { "dither", 2 }, { "delta", 1 }, { "lev_delta", 1 }, { "b_lev_delta", 2 },
           { "mod_delta", 1 }, { "b_mod_delta", 1 } });
    const auto preset = save ("Stored.dnpreset");

    const auto viaPreset = samples ({ "--preset", preset });
    ASSERT_FALSE (viaPreset.empty());
    // If bypass had been loaded, the output would equal the input sample for sample.
    EXPECT_NE (firstDifference (viaPreset, readAudio (in).samples), -1) << "bypass came from the preset";
    // The preset render must match a render of only the main settings, with every skip-list
    // parameter left at its command-line default.
    EXPECT_EQ (firstDifference (viaPreset, samples (setArgs (settings))), -1) << "a switch on the skip list came from the preset";
}

// ---------------------------------------------------------------- the sidechain

TEST_F (RenderTest, ExternalSidechainDrivesModuleA)
{
    struct Case
    {
        const char* name;
        int scChannels;       // 0: no --sidechain
        double scSeconds;
        // Value passed as ext_sc, which decides whether module A listens to the sidechain.
        bool extSc;
        // Whether module A is expected to reduce gain; this chooses which checks run below.
        bool reduces;
    };
    const Case cases[] = {
        { "stereo sidechain", 2, 4, true, true },
        { "mono sidechain", 1, 4, true, true },
        { "sidechain ends half way: silence after", 2, 2, true, true },
        { "no sidechain file", 0, 0, true, false },
        { "sidechain given, module not listening", 2, 4, false, false },
    };
    const int rate = 48000;
    const size_t frames = static_cast<size_t> (4 * rate);
    const auto in = path ("quiet.wav");
    // The cases with no expected reduction still set dig_th=-30, so this input on its own must not
    // push module A into gain reduction.
    writeAudio (in, Sample::Float, rate, 2, pinkNoise (frames, 2, -50, 3));
    const auto input = readAudio (in);
    const double inLufs = referenceLoudness (input).integrated.value();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = path (std::string ("out-") + c.name + ".wav");
        std::vector<std::string> args { in, out, "--json", "--set", "dig_th=-30", "--set", std::string ("ext_sc=") + (c.extSc ? "1" : "0") };
        if (c.scChannels > 0)
        {
            const auto sc = path (std::string ("sc-") + c.name + ".wav");
            writeAudio (sc, Sample::Float, rate, c.scChannels,
                        pinkNoise (static_cast<size_t> (c.scSeconds * rate), c.scChannels, -10, 4));
            args = args + std::vector<std::string> { "--sidechain", sc };
        }
        const auto run = render (args);
        ASSERT_EQ (run.exitCode, 0);
        // The report gives module A's deepest gain reduction as a negative number of dB; 0 means
        // no reduction.
        const double gr = report (run).at ("a_max_gain_reduction_db").get<double>();
        const auto output = readAudio (out);
        const double outLufs = referenceLoudness (output).integrated.value();
        // No reduction expected: less than 0.1 dB reduction and loudness within 0.1 LU of the
        // input.
        if (! c.reduces)
        {
            EXPECT_GT (gr, -0.1);
            EXPECT_NEAR (outLufs, inLufs, 0.1);
            continue;
        }
        EXPECT_LT (gr, -6);
        // A sidechain as long as the input ducks the whole render: 4 * 48000 = 192000 frames is
        // not below frames, so it is checked whole. The half case has 2 * 48000 = 96000 frames, so
        // it goes on to the slices.
        if (c.scSeconds * rate >= static_cast<double> (frames))
        {
            EXPECT_LT (outLufs, inLufs - 6);
            continue;
        }
        // Padded with silence: the first half ducked, the end (after the release) untouched.
        const auto firstHalf = slice (output, rate / 4, frames / 2);
        const auto inFirstHalf = slice (input, rate / 4, frames / 2);
        EXPECT_LT (referenceLoudness (firstHalf).integrated.value(), referenceLoudness (inFirstHalf).integrated.value() - 6);
        // Frames 144000 to 192000: at least 48000 frames after the sidechain ends at 96000. Here
        // the output must match the input within 0.2 LU.
        const auto end = slice (output, frames * 3 / 4, frames);
        const auto inEnd = slice (input, frames * 3 / 4, frames);
        EXPECT_NEAR (referenceLoudness (end).integrated.value(), referenceLoudness (inEnd).integrated.value(), 0.2);
    }
}
} // namespace
