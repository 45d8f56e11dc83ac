// The parameter set as the host sees it from the processor: identifiers, names,
// ranges, defaults, value texts and order. The expected table is written out here
// by hand, independently of the table the plug-in is built from.
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// id | name | min | max | step | default A | default B | default text A | default text B
// PWM Attack's default of 1 ms comes back from the host's 0.01 ms grid as 0.99999994 in
// single precision, which the millisecond text prints with two decimals.
// Per-module rows are listed with module A's identifier and without the "A "/"B " prefix.
const char* const kSlotTable = R"(mode|Mode|0|7|1|0|6|Digital|Limiter
mix|Mix|0|100|0.1|100|100|100 %|100 %
sc_hp|Sidechain HP|20|500|1|20|20|OFF|OFF
auto_mk|Auto Makeup|0|1|1|0|0|Off|Off
link|Stereo Link|0|100|1|100|100|100 %|100 %
chan|Channels|0|2|1|0|0|Stereo|Stereo
ext_sc|External Sidechain|0|1|1|0|0|Off|Off
dig_th|Digital Threshold|-60|0|0.1|0|0|0.0 dB|0.0 dB
dig_ratio|Digital Ratio|1|20|0.1|3|3|3.0:1|3.0:1
dig_att|Digital Attack|0.05|100|0.01|5|5|5.0 ms|5.0 ms
dig_rel|Digital Release|10|2000|1|150|150|150.0 ms|150.0 ms
dig_knee|Digital Knee|0|24|0.1|6|6|6.0 dB|6.0 dB
dig_mk|Digital Makeup|0|24|0.1|0|0|0.0 dB|0.0 dB
opto_pr|Opto Peak Reduction|0|100|0.1|0|0|0|0
opto_gain|Opto Gain|-12|24|0.1|0|0|0.0 dB|0.0 dB
opto_limit|Opto Mode|0|1|1|0|0|COMP|COMP
opto_dual|Opto Dual Slope|0|1|1|0|0|Off|Off
opto_th2|Opto 2nd Threshold|0|30|0.1|0|0|+0.0 dB|+0.0 dB
opto_r2|Opto 2nd Ratio|3|30|0.1|3|3|3.0:1|3.0:1
mu_in|Vari-Mu Input|-12|24|0.1|0|0|0.0 dB|0.0 dB
mu_th|Vari-Mu Threshold|-40|0|0.1|0|0|0.0 dB|0.0 dB
mu_tc|Vari-Mu Time Constant|0|5|1|1|1|2|2
mu_out|Vari-Mu Output|-24|12|0.1|0|0|0.0 dB|0.0 dB
fet_in|FET Input|-12|36|0.1|6|6|6.0 dB|6.0 dB
fet_out|FET Output|-36|12|0.1|0|0|0.0 dB|0.0 dB
fet_att|FET Attack|0.02|0.8|0.01|0.2|0.2|0.20 ms|0.20 ms
fet_rel|FET Release|50|1100|1|200|200|200.0 ms|200.0 ms
fet_ratio|FET Ratio|0|4|1|0|0|4|4
vca_th|VCA Threshold|-40|0|0.1|0|0|0.0 dB|0.0 dB
vca_ratio|VCA Ratio|0|2|1|1|1|4|4
vca_att|VCA Attack|0.1|30|0.01|3|3|3.0 ms|3.0 ms
vca_rel|VCA Release|100|1200|1|300|300|300.0 ms|300.0 ms
vca_free|VCA Free Times|0|1|1|0|0|Off|Off
vca_auto|VCA Auto Release|0|1|1|1|1|On|On
vca_mk|VCA Makeup|0|24|0.1|0|0|0.0 dB|0.0 dB
pwm_th|PWM Threshold|-60|0|0.1|0|0|0.0 dB|0.0 dB
pwm_ratio|PWM Ratio|1|20|0.1|3|3|3.0:1|3.0:1
pwm_att|PWM Attack|0.02|30|0.01|1|1|1.00 ms|1.00 ms
pwm_rel|PWM Release|10|2000|1|150|150|150.0 ms|150.0 ms
pwm_mk|PWM Makeup|0|24|0.1|0|0|0.0 dB|0.0 dB
lim_gain|Limiter Gain|0|24|0.1|0|0|0.0 dB|0.0 dB
lim_ceil|Limiter Ceiling|-12|0|0.1|0|0|0.0 dB|0.0 dB
lim_rel|Limiter Release|1|1000|0.1|20|20|20.0 ms|20.0 ms
lim_look|Limiter Lookahead|0.5|8|0.1|5|5|5.0 ms|5.0 ms
lim_link|Limiter Stereo Link|0|100|1|100|100|100 %|100 %
opto_color|Opto Color|0|100|0.1|0|0|0 %|0 %
mu_color|Vari-Mu Color|0|100|0.1|0|0|0 %|0 %
fet_color|FET Color|0|100|0.1|0|0|0 %|0 %
vca_color|VCA Color|0|100|0.1|0|0|0 %|0 %
pwm_color|PWM Color|0|100|0.1|0|0|0 %|0 %
lev_lift_from|Leveler Lift From|-60|0|0.1|-30|-30|-30.0 dB|-30.0 dB
lev_lift|Leveler Lift|0|30|0.1|0|0|0.0 dB|0.0 dB
lev_tame|Leveler Tame|0|100|0.1|0|0|0 %|0 %
lev_resp|Leveler Response|0|2|1|1|1|Natural|Natural
lev_compress|Leveler Compress|-40|0|0.1|-12|-12|-12.0 dB|-12.0 dB
lev_floor|Leveler Floor|-80|-30|0.1|-60|-60|-60.0 dB|-60.0 dB
lev_out|Leveler Output|-12|12|0.1|0|0|0.0 dB|0.0 dB
lev_delta|Leveler Delta|0|2|1|0|0|Off|Off
lev_att|Leveler Attack|0.5|200|0.01|15|15|15.0 ms|15.0 ms
lev_rel|Leveler Release|50|5000|1|700|700|700.0 ms|700.0 ms
lev_detail|Leveler Detail|0|100|0.1|0|0|0 %|0 %
lev_tails|Leveler Tails|0|100|0.1|0|0|0 %|0 %
lev_unmask|Leveler Unmask|0|100|0.1|0|0|0 %|0 %
mod_delta|Module Delta|0|1|1|0|0|Off|Off)";

// Global rows use only the A columns (expectedOrder reads textA and defaultA); the B columns
// repeat them.
const char* const kGlobalTable = R"(bypass|Bypass|0|1|1|0|0|Off|Off
routing|Routing|0|2|1|0|0|Single|Single
blend|Parallel Blend|0|100|1|50|50|A 50 : 50 B|A 50 : 50 B
dither|Dither|0|2|1|0|0|Off|Off
guard|Safety Limiter|0|1|1|1|1|On|On
delta|Delta|0|1|1|0|0|Off|Off)";

// One table line: id, name and the two default texts, then the numeric columns parsed as floats.
struct Row
{
    juce::String id, name, textA, textB;
    float minimum, maximum, step, defaultA, defaultB;
};

std::vector<Row> parse (const char* table)
{
    std::vector<Row> rows;
    for (const auto& line : juce::StringArray::fromLines (table))
    {
        // Splits on '|' with no quote characters; columns are
        // id|name|min|max|step|defaultA|defaultB|textA|textB, so fields 7 and 8 are the texts.
        auto f = juce::StringArray::fromTokens (line, "|", "");
        rows.push_back ({ f[0], f[1], f[7], f[8], f[2].getFloatValue(), f[3].getFloatValue(), f[4].getFloatValue(),
                          f[5].getFloatValue(), f[6].getFloatValue() });
    }
    return rows;
}

// Expected host order: globals, A slots 0-49, B slots 0-49, A slots 50-63, B slots 50-63.
struct Expected
{
    juce::String id, name, text;
    float minimum, maximum, step, defaultValue;
};

// Builds the 134-entry list the processor must match: 6 globals, then two passes over the 64 slot
// rows split at 50, each row once for module A and once for module B.
std::vector<Expected> expectedOrder()
{
    std::vector<Expected> out;
    for (const auto& r : parse (kGlobalTable))
        out.push_back ({ r.id, r.name, r.textA, r.minimum, r.maximum, r.step, r.defaultA });
    const auto slots = parse (kSlotTable);
    auto addModule = [&] (int module, size_t first, size_t end)
    {
        for (size_t i = first; i < end; ++i)
        {
            const auto& r = slots[i];
            // Module A keeps the bare id but gets an "A " name prefix; module B gets "b_" on the
            // id, "B " on the name, and the B default and text.
            out.push_back ({ (module == 0 ? "" : "b_") + r.id, (module == 0 ? "A " : "B ") + r.name, module == 0 ? r.textA : r.textB,
                             r.minimum, r.maximum, r.step, module == 0 ? r.defaultA : r.defaultB });
        }
    };
    // Rows 0-49 run from mode to pwm_color; rows 50-63 are the Leveler slots and mod_delta.
    addModule (0, 0, 50);
    addModule (1, 0, 50);
    addModule (0, 50, 64);
    addModule (1, 50, 64);
    return out;
}

// gtest builds a fresh fixture for each test, so every test starts from a processor with all
// parameters at their defaults.
class Params : public ::testing::Test
{
protected:
    DorneoAudioProcessor processor;

    // Looks a parameter up by host id, recording a failure naming the id when it is unknown.
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
    // Renders the text the host would show for a plain value, converting to 0..1 first because
    // getText takes a normalised value.
    juce::String textOf (const juce::String& id, float plain)
    {
        auto& p = param (id);
        return p.getText (p.convertTo0to1 (plain), 1024);
    }
};
} // namespace

TEST_F (Params, AllInHostOrderWithNamesRangesDefaultsAndTexts)
{
    const auto expected = expectedOrder();
    const auto& params = processor.getParameters();
    // Both counts are asserted first so the index loop cannot run past either list.
    ASSERT_EQ (params.size(), 134);
    ASSERT_EQ (expected.size(), 134u);
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expected[static_cast<size_t> (i)];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id) << i;
        EXPECT_EQ (p->getName (100), e.name) << e.id;
        EXPECT_EQ (p->getVersionHint(), 1) << e.id;
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.minimum) << e.id;
        EXPECT_FLOAT_EQ (range.end, e.maximum) << e.id;
        EXPECT_FLOAT_EQ (range.interval, e.step) << e.id;
        // Defaults are compared in plain units with a relative tolerance: 7e-4 for lev_rel's 700
        // ms, 1e-6 for any default within ±1.
        EXPECT_NEAR (range.convertFrom0to1 (p->getDefaultValue()), e.defaultValue, 1e-6 * std::max (1.0f, std::abs (e.defaultValue))) << e.id;
        // The fresh processor still holds the default, so its text must equal the default-text
        // column.
        EXPECT_EQ (p->getCurrentValueAsText(), e.text) << e.id;
    }
}

TEST_F (Params, KindsAndChoices)
{
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&param ("bypass")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&param ("b_vca_auto")), nullptr);
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (&param ("b_mode"));
    ASSERT_NE (mode, nullptr);
    // This order fixes the mode numbers the mapping uses: index 6 is Limiter, 7 Leveler.
    EXPECT_EQ (mode->choices.joinIntoString (","), "Digital,Opto,Vari-Mu,FET,VCA,PWM,Limiter,Leveler");
    auto* dither = dynamic_cast<juce::AudioParameterChoice*> (&param ("dither"));
    ASSERT_NE (dither, nullptr);
    EXPECT_EQ (dither->choices.joinIntoString (","), "Off,16 bit,24 bit");
    auto* fet = dynamic_cast<juce::AudioParameterChoice*> (&param ("fet_ratio"));
    ASSERT_NE (fet, nullptr);
    // Index 4 is ALL, after the four numeric ratios.
    EXPECT_EQ (fet->choices.joinIntoString (","), "4,8,12,20,ALL");
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (&param ("mod_delta")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (&param ("lev_att")), nullptr);
}

TEST_F (Params, SkewsPutTheCentreMidTravel)
{
    struct Case { const char* id; float centre; };
    const Case cases[] = { { "dig_ratio", 4 }, { "dig_att", 5 }, { "dig_rel", 150 }, { "opto_r2", 10 }, { "fet_rel", 250 },
                           { "vca_att", 3 }, { "vca_rel", 400 }, { "pwm_ratio", 4 }, { "pwm_att", 1 }, { "pwm_rel", 150 },
                           { "lim_rel", 50 }, { "lev_att", 15 }, { "b_lev_rel", 700 } };
    for (const auto& c : cases)
    {
        const auto& range = param (c.id).getNormalisableRange();
        // A non-symmetric skew s maps proportion q of the range to normalised q^s; solving q^s =
        // 0.5 gives this. For dig_rel (10..2000, centre 150): q = 140/1990 ≈ 0.0704, s ≈ 0.693 /
        // 2.654 ≈ 0.261.
        const float expectedSkew = std::log (0.5f) / std::log ((c.centre - range.start) / (range.end - range.start));
        // Compared exactly, so the range's skew must be this very single-precision value.
        EXPECT_EQ (range.skew, expectedSkew) << c.id;
        EXPECT_FALSE (range.symmetricSkew);
    }
    // The sidechain high-pass uses a fixed skew instead of a centre, and Mix stays linear.
    EXPECT_FLOAT_EQ (param ("sc_hp").getNormalisableRange().skew, 0.4f);
    EXPECT_FLOAT_EQ (param ("mix").getNormalisableRange().skew, 1.0f);
}

TEST_F (Params, ValueTexts)
{
    struct Case { const char* id; float value; const char* text; };
    const Case cases[] = {
        { "dig_th", -12, "-12.0 dB" },
        { "dig_rel", 1000, "1.00 s" },
        { "lev_rel", 5000, "5.00 s" },
        { "lev_rel", 999, "999.0 ms" },
        { "dig_ratio", 3, "3.0:1" },
        { "mix", 37.4f, "37 %" },
        { "opto_pr", 37, "37" },
        { "sc_hp", 20, "OFF" },
        { "sc_hp", 21, "21 Hz" },
        { "sc_hp", 120, "120 Hz" },
        { "blend", 30, "A 70 : 30 B" },
        { "opto_th2", 6, "+6.0 dB" },
        { "fet_att", 0.2f, "0.20 ms" },
        { "dig_rel", 150, "150.0 ms" },
    };
    // Each value passes through the parameter's range, so it snaps to the step before formatting;
    // blend 30 gives module A the remaining 70.
    for (const auto& c : cases)
        EXPECT_EQ (textOf (c.id, c.value), c.text) << c.id << " " << c.value;

    // The formatters themselves, at values a stepped range cannot hold.
    EXPECT_EQ (msText (999.9f, 0), "999.9 ms");
    // Milliseconds switch to seconds with two decimals at 1000 ms; values under 1 ms keep two
    // decimals (0.99 ms), while 999.9 ms keeps one.
    EXPECT_EQ (msText (1000, 0), "1.00 s");
    EXPECT_EQ (msText (0.99f, 0), "0.99 ms");
    EXPECT_EQ (msText (5000, 0), "5.00 s");
    // 20.5 Hz rounds to 20 and reads OFF; 20.6 rounds to 21 and shows in hertz.
    EXPECT_EQ (hpText (20.5f, 0), "OFF");
    EXPECT_EQ (hpText (20.6f, 0), "21 Hz");
    EXPECT_EQ (pctText (2.5f, 0), "2 %"); // halves go to the even neighbour
    EXPECT_EQ (pctText (3.5f, 0), "4 %");
    // Plain text rounds 0.5 to 0, the same half-to-even rule.
    EXPECT_EQ (plainText (0.5f, 0), "0");
    // Blend shows module A the complement of the value: 100 reads A 0 : 100 B.
    EXPECT_EQ (blendText (100, 0), "A 0 : 100 B");
    // A value that rounds to zero keeps its minus sign.
    EXPECT_EQ (dbText (-0.04f, 0), "-0.0 dB");
    EXPECT_EQ (ratioText (20, 0), "20.0:1");
}

TEST_F (Params, TypedTextReadsTheLeadingNumber)
{
    auto& p = param ("dig_mk");
    // Typed text is read by its leading number; the unit after it is ignored.
    EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText ("12 dB")), 12, 1e-4);
}

TEST_F (Params, Identifiers)
{
    // Only module 1 gets the "b_" prefix; slotName holds the bare identifiers.
    EXPECT_EQ (pid::id (1, pid::LevDelta), "b_lev_delta");
    EXPECT_EQ (pid::id (0, pid::LevDelta), "lev_delta");
    EXPECT_EQ (pid::id (1, pid::Mode), "b_mode");
    EXPECT_EQ (juce::String (pid::slotName[pid::ModDelta]), "mod_delta");
}

TEST_F (Params, GroupsAndSeparators)
{
    const auto& tree = processor.getParameterTree();
    // Non-recursive, so only top-level groups count; their sizes sum to 128, leaving the 6 globals
    // outside them.
    const auto groups = tree.getSubgroups (false);
    ASSERT_EQ (groups.size(), 4);
    const char* ids[] = { "a", "b", "a_lev", "b_lev" };
    const char* names[] = { "Module A", "Module B", "Module A Leveler", "Module B Leveler" };
    // Sizes match the 50/14 split of the slot table that expectedOrder uses.
    const int sizes[] = { 50, 50, 14, 14 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (groups[i]->getID(), ids[i]);
        EXPECT_EQ (groups[i]->getName(), names[i]);
        EXPECT_EQ (groups[i]->getSeparator(), "|");
        EXPECT_EQ (groups[i]->getParameters (false).size(), sizes[i]);
    }
}
