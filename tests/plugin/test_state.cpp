// The state kept in the host's project: byte layout, round trip, editor size,
// damaged states, migration of older versions and applyParams.
#include "StateTestUtil.h"

#include <cmath>

using namespace statetest;
using namespace std::string_literals;

namespace
{
// A full version-3 state text with a few values changed from the defaults.
std::string stateText (const std::string& rootAttributes, const std::string& extraChildren = {})
{
    // Two parameter children follow the root, mix at 42 and b_mode at 3, and any extra children
    // come after them, so a repeated mix child is the later one. Tests read these two values to
    // show the rest of a state still loaded.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><STATE " + rootAttributes + ">"
           + "<PARAM id=\"mix\" value=\"42\"/><PARAM id=\"b_mode\" value=\"3\"/>" + extraChildren + "</STATE>";
}

juce::ValueTree paramTree (std::initializer_list<std::pair<const char*, juce::var>> values, int version)
{
    juce::ValueTree t ("STATE");
    // Version 0 leaves stateVersion out, as in a version-1 state.
    if (version > 0)
        t.setProperty ("stateVersion", version, nullptr);
    for (const auto& [id, v] : values)
    {
        juce::ValueTree c ("PARAM");
        c.setProperty ("id", id, nullptr);
        c.setProperty ("value", v, nullptr);
        t.appendChild (c, nullptr);
    }
    return t;
}

// n attributes " a0="0" a1="1" ..." for a root that holds many.
std::string manyAttributes (int n)
{
    std::string text;
    // For n = 2 this gives a0="0" a1="1". Each entry begins with a space, so the text can follow
    // stateVersion directly.
    for (int i = 0; i < n; ++i)
        text += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    return text;
}

// n empty elements, each with a tag name of its own.
std::string manyElements (int n)
{
    std::string text;
    // The tags are e0, e1 and so on, so no two names repeat.
    for (int i = 0; i < n; ++i)
        text += "<e" + std::to_string (i) + "/>";
    return text;
}
} // namespace

// The block is four magic bytes, a length field, the text and a terminating NUL. That is 9 bytes
// besides the text, so the length field takes four, and it must count exactly the text.
TEST (State, SavedBlockLayout)
{
    DorneoAudioProcessor p;
    const auto b = save (p);
    ASSERT_GT (b.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (b.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    const auto text = textOf (b);
    EXPECT_EQ (text.size() + 9, b.getSize()) << "length field must cover the text exactly";
    EXPECT_EQ (bytes[b.getSize() - 1], '\0');
    EXPECT_EQ (text.rfind ("<?xml", 0), 0u);
    EXPECT_EQ (text.find ('\n'), std::string::npos) << "single line";

    // Only the text between the length field and the NUL is parsed.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 3);
    EXPECT_FALSE (xml->hasAttribute ("uiW")) << "no editor has been sized yet";
    EXPECT_FALSE (xml->hasAttribute ("uiH"));
    // 134 children: as many as the parameters the round trip restores.
    EXPECT_EQ (xml->getNumChildElements(), 134);
    // Saving never changes the live tree.
    EXPECT_FALSE (p.apvts.state.hasProperty ("stateVersion"));
}

TEST (State, RoundTripRestoresEveryParameterAndTheExtraProperties)
{
    DorneoAudioProcessor a;
    // Moves parameters off their defaults, so a match cannot come from defaults alone.
    scramble (a, 0.31f);
    a.setLiveProperty ("presetName", "Warm Glue");
    a.setLiveProperty ("lufsMode", 2);
    a.setLiveProperty ("meterRange", 48);
    // Written into the saved copy as uiW and uiH; the live tree never gets them.
    a.editorWidth = 1234;
    a.editorHeight = 777;
    const auto before = snapshot (a);
    const auto b = save (a);
    EXPECT_NE (textOf (b).find ("uiW=\"1234\""), std::string::npos);
    EXPECT_FALSE (a.apvts.state.hasProperty ("uiW")) << "the editor size goes into the saved copy only";

    DorneoAudioProcessor c;
    load (c, b);
    const auto after = snapshot (c);
    ASSERT_EQ (after.size(), 134u);
    for (const auto& [id, v] : before)
        EXPECT_FLOAT_EQ (after.at (id), v) << id;
    EXPECT_EQ (c.apvts.state["presetName"].toString(), "Warm Glue");
    EXPECT_EQ (static_cast<int> (c.apvts.state["lufsMode"]), 2);
    EXPECT_EQ (static_cast<int> (c.apvts.state["meterRange"]), 48);
    EXPECT_EQ (c.editorWidth.load(), 1234);
    EXPECT_EQ (c.editorHeight.load(), 777);
    // On load, the size attributes move into editorWidth and editorHeight and are removed from the
    // live tree, as is the legacy uiScale.
    for (const char* gone : { "uiW", "uiH", "uiScale" })
        EXPECT_FALSE (c.apvts.state.hasProperty (gone)) << gone;
    EXPECT_EQ (static_cast<int> (c.apvts.state["stateVersion"]), 3);
}

TEST (State, EditorSizeFromTheState)
{
    struct Case { const char* what; const char* attributes; int w, h; };
    // Valid pairs are taken as they are, and uiW with uiH wins over a scale. A legacy scale
    // multiplies 900 by 640 and rounds: 1.5 gives 1350 by 960, and 1.2345 gives 1111.05 and
    // 790.08, so 1111 by 790. Any unusable value, or a width without a height, leaves the 500 by
    // 400 set before the load. 20000 is accepted; 25000 is not.
    const Case cases[] = {
        { "uiW/uiH", "uiW=\"1000\" uiH=\"700\"", 1000, 700 },
        { "legacy scale 1.5", "uiScale=\"1.5\"", 1350, 960 },
        { "legacy scale rounds", "uiScale=\"1.2345\"", 1111, 790 },
        { "scale ignored when uiW is there", "uiScale=\"2\" uiW=\"1000\" uiH=\"700\"", 1000, 700 },
        { "scale 0", "uiScale=\"0\"", 500, 400 },
        { "negative scale", "uiScale=\"-1\"", 500, 400 },
        { "scale nan", "uiScale=\"nan\"", 500, 400 },
        { "huge scale", "uiScale=\"1e300\"", 500, 400 },
        { "width above 20000", "uiW=\"25000\" uiH=\"700\"", 500, 400 },
        { "height 0", "uiW=\"1000\" uiH=\"0\"", 500, 400 },
        { "negative width", "uiW=\"-5\" uiH=\"700\"", 500, 400 },
        { "width alone", "uiW=\"1000\"", 500, 400 },
        { "exactly 20000", "uiW=\"20000\" uiH=\"20000\"", 20000, 20000 },
    };
    for (const auto& c : cases)
    {
        DorneoAudioProcessor p;
        // A size no case expects from a valid state, so a rejected state shows as unchanged.
        p.editorWidth = 500;
        p.editorHeight = 400;
        load (p, block (stateText (std::string ("stateVersion=\"3\" ") + c.attributes)));
        EXPECT_EQ (p.editorWidth.load(), c.w) << c.what;
        EXPECT_EQ (p.editorHeight.load(), c.h) << c.what;
        EXPECT_FLOAT_EQ (value (p, "mix"), 42.0f) << c.what << ": the rest of the state still loads";
        for (const char* gone : { "uiW", "uiH", "uiScale" })
            EXPECT_FALSE (p.apvts.state.hasProperty (gone)) << c.what << " " << gone;
    }
}

TEST (State, DamagedStatesAreIgnored)
{
    const std::string good = stateText ("stateVersion=\"3\" uiW=\"1000\" uiH=\"700\"");
    // 100,000 unclosed a elements nested inside STATE.
    std::string deep = "<?xml version=\"1.0\"?><STATE>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // Bytes exactly as given, with no magic, length or NUL added, unlike block.
    const auto raw = [] (const std::string& bytes) {
        juce::MemoryBlock b;
        b.append (bytes.data(), bytes.size());
        return b;
    };
    struct Case { const char* what; juce::MemoryBlock data; };
    // Each case is rejected whole. They cover framing errors (too short, wrong magic, zero or huge
    // length, text cut short), non-XML, a wrong root, repeated attributes, too many names,
    // excessive depth, processing instructions, a document type, and cut or malformed UTF-8.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", raw ("VC2!\x05\0\0\0"s) },
        { "wrong magic", [&] { auto b = block (good); static_cast<char*> (b.getData())[3] = '?'; return b; }() },
        { "zero length", block (good, 0u) },
        { "length beyond the data, text cut short", [&] { auto b = block (good.substr (0, good.size() / 2), 100000u); return b; }() },
        { "not XML", block ("this is not xml at all") },
        { "an attribute twice", block (stateText ("stateVersion=\"3\"", "<PARAM id=\"b_lim_gain\" value=\"0\" value=\"5\"/>")) },
        { "an attribute twice on the root", block (stateText ("stateVersion=\"3\" uiW=\"1000\" uiW=\"700\"")) },
        { "an attribute twice in both quotes", block (stateText ("stateVersion=\"3\"", "<PARAM id=\"mix\" value='0' value=\"5\"/>")) },
        { "an attribute twice, a value holding '>'", block (stateText ("stateVersion=\"3\"", "<PARAM id=\"mix\" value=\"4>2\" value=\"5\"/>")) },
        { "an attribute twice, far apart among many", block (stateText ("stateVersion=\"3\"" + manyAttributes (3000) + " a7=\"x\"")) },
        // JUCE pools every name in a sorted array: 260,000 took seconds.
        { "more names than any state uses", block (stateText ("stateVersion=\"3\"" + manyAttributes (5000))) },
        { "more tag names than any state uses", block (stateText ("stateVersion=\"3\"", manyElements (5000))) },
        { "wrong root", block ("<?xml version=\"1.0\"?><PRESET><PARAM id=\"mix\" value=\"42\"/></PRESET>") },
        { "nested past any sane depth", block (deep) },
        // JUCE's XML reader never returns from this one.
        { "processing instruction inside, then text", block ("<STATE><?x?>a<PARAM id=\"mix\" value=\"42\"/></STATE>") },
        { "instruction where an attribute value belongs", block ("<STATE><PARAM id=\"mix\" value=<?x?>a<PARAM id=\"mix\" value=\"42\"/></STATE>") },
        { "document type with entities", block ("<!DOCTYPE STATE [<!ENTITY v \"42\">]><STATE><PARAM id=\"mix\" value=\"&v;\"/></STATE>") },
        { "cut inside a multi-byte character", block ("<STATE presetName=\"\xF0\x9F") },
        { "huge length field", block (good.substr (0, 20), 0xFFFFFFFFu) },
        // Malformed UTF-8 makes JUCE's string conversion write past its buffer.
        { "stray continuation bytes", block (stateText ("stateVersion=\"3\" presetName=\"\x80\x80\x80\x80\"")) },
        { "overlong encoding", block (stateText ("stateVersion=\"3\" presetName=\"\xC0\xAF\"")) },
        { "surrogate", block (stateText ("stateVersion=\"3\" presetName=\"\xED\xA0\x80\"")) },
        { "beyond U+10FFFF", block (stateText ("stateVersion=\"3\" presetName=\"\xF4\x90\x80\x80\"")) },
    };
    for (const auto& c : cases)
    {
        DorneoAudioProcessor p;
        p.editorWidth = 500;
        p.editorHeight = 400;
        // Records an edit of mix to 10, so a rejected load can be seen to keep the undo history; a
        // successful load clears it.
        p.undoManager.beginNewTransaction();
        set (p, "mix", 10.0f);
        p.copyLiveState(); // records the edit in the undo history
        ASSERT_TRUE (p.undoManager.canUndo());
        const auto before = snapshot (p);

        // Called directly with the block's size, without the load helper.
        p.setStateInformation (c.data.getData(), static_cast<int> (c.data.getSize()));

        // Parameters, undo history and editor size must all be as they were before the call.
        EXPECT_EQ (snapshot (p), before) << c.what;
        EXPECT_TRUE (p.undoManager.canUndo()) << c.what << ": undo history kept";
        EXPECT_EQ (p.editorWidth.load(), 500) << c.what;
        EXPECT_EQ (p.editorHeight.load(), 400) << c.what;
    }
}

TEST (State, PartlyDamagedStatesLoadWhatTheyCan)
{
    // Each case loads; only the named parameter is repaired or left alone.
    struct Case { const char* what; std::string text; const char* id; float expected; };
    // Non-finite text, including 1e999, which overflows, yields the table's value rather than the
    // stored 1. A finite value past the range, even 1e200, clamps to its end: 100 for blend, -12
    // for lim_ceil. For a duplicate mix child, the later, damaged one decides, giving 100 and not
    // 42. The remaining cases load normally.
    const Case cases[] = {
        { "inf", stateText ("stateVersion=\"3\"", "<PARAM id=\"lev_lift_from\" value=\"inf\"/>"), "lev_lift_from", -30.0f },
        { "nan", stateText ("stateVersion=\"3\"", "<PARAM id=\"b_fet_rel\" value=\"nan\"/>"), "b_fet_rel", 200.0f },
        { "-inf", stateText ("stateVersion=\"3\"", "<PARAM id=\"lev_floor\" value=\"-inf\"/>"), "lev_floor", -60.0f },
        { "overflowing number", stateText ("stateVersion=\"3\"", "<PARAM id=\"blend\" value=\"1e999\"/>"), "blend", 50.0f },
        { "beyond float range clamps", stateText ("stateVersion=\"3\"", "<PARAM id=\"blend\" value=\"1e200\"/>"), "blend", 100.0f },
        { "out of range clamps", stateText ("stateVersion=\"3\"", "<PARAM id=\"lim_ceil\" value=\"-50\"/>"), "lim_ceil", -12.0f },
        { "duplicate child, the later one damaged", stateText ("stateVersion=\"3\"", "<PARAM id=\"mix\" value=\"nan\"/>"), "mix", 100.0f },
        { "unknown children", stateText ("stateVersion=\"3\"", "<PARAM id=\"gone_param\" value=\"7\"/><EXTRA x=\"1\" xx=\"1\"/>"), "mix", 42.0f },
        { "values holding '>', '/' and the other quote", stateText ("stateVersion=\"3\" presetName=\"a>b/c'd\" x='\"'"), "mix", 42.0f },
        { "many attributes, none twice", stateText ("stateVersion=\"3\"" + manyAttributes (3000)), "mix", 42.0f },
        { "lower-case root", "<state stateVersion=\"3\"><PARAM id=\"mix\" value=\"42\"/><PARAM id=\"b_mode\" value=\"3\"/></state>", "mix", 42.0f },
        { "multi-byte text", stateText ("stateVersion=\"3\" presetName=\"Cálido \xF0\x9F\x8E\x9B\""), "mix", 42.0f },
        { "length beyond the data, text complete", stateText ("stateVersion=\"3\""), "mix", 42.0f },
    };
    // Indexed so that only the last case gets a length field 5000 bytes past its text.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        DorneoAudioProcessor p;
        set (p, c.id, 1.0f); // not the expected value in any case
        const auto data = i + 1 == std::size (cases) ? block (c.text, static_cast<uint32_t> (c.text.size() + 5000)) : block (c.text);
        load (p, data);
        EXPECT_FLOAT_EQ (value (p, c.id), c.expected) << c.what;
        EXPECT_TRUE (std::isfinite (value (p, c.id))) << c.what;
        EXPECT_FLOAT_EQ (value (p, "b_mode"), 3.0f) << c.what << ": the rest loads";
    }

    // Unknown children stay in the tree and are saved again.
    DorneoAudioProcessor p;
    load (p, block (stateText ("stateVersion=\"3\"", "<PARAM id=\"gone_param\" value=\"7\"/>")));
    // The gone_param child is still in the live tree after the load.
    EXPECT_TRUE (p.apvts.state.getChildWithProperty ("id", "gone_param").isValid());
}

TEST (State, MissingParameterKeepsItsValueOnLoadButGoesToDefaultInApplyParams)
{
    // A version-3 state holding only mix.
    const auto tree = paramTree ({ { "mix", 42.0 } }, 3);
    DorneoAudioProcessor p;
    set (p, "dig_th", -20.0f);
    // On load, dig_th keeps -20 although the state lacks it.
    load (p, block (tree.toXmlString().toStdString()));
    EXPECT_FLOAT_EQ (value (p, "mix"), 42.0f);
    EXPECT_FLOAT_EQ (value (p, "dig_th"), -20.0f);
    EXPECT_TRUE (p.apvts.state.getChildWithProperty ("id", "dig_th").isValid()) << "JUCE adds a child for it";

    // applyParams instead sets every parameter the tree lacks to its default, 0 for dig_th.
    p.applyParams (tree);
    EXPECT_FLOAT_EQ (value (p, "mix"), 42.0f);
    EXPECT_FLOAT_EQ (value (p, "dig_th"), 0.0f);
}

TEST (State, LoadingClearsUndoAndLeavesTheCompareSlots)
{
    DorneoAudioProcessor p;
    // Selects compare slot 1 before the edit.
    p.selectCompare (1);
    p.undoManager.beginNewTransaction();
    set (p, "mix", 10.0f);
    p.copyLiveState();
    ASSERT_TRUE (p.undoManager.canUndo());
    const auto slotA = p.compareSlots[0].createCopy();

    // A successful load empties undo and redo but keeps slot 1 selected, leaves slot 0 as it was,
    // and leaves slot 1 still invalid.
    load (p, block (stateText ("stateVersion=\"3\"")));
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_FALSE (p.undoManager.canRedo());
    EXPECT_EQ (p.currentCompare, 1);
    EXPECT_TRUE (p.compareSlots[0].isEquivalentTo (slotA));
    EXPECT_FALSE (p.compareSlots[1].isValid());
}

TEST (State, ColourMigrationOfVersionsOneAndTwo)
{
    struct Case
    {
        const char* what;
        int version; // 0: no stateVersion (version 1)
        const char* colourId;
        std::optional<double> mode; // of the same module
        const char* modeId;
        const char* movedTo; // null: the colour is dropped
    };
    // Versions 1 and 2 keep one colour per module, color for A and b_color for B. Migration moves
    // it to the colour of that module's mode: 1 opto, 2 mu, 3 fet, 4 vca, 5 pwm. Modes 0, 6 and 7
    // drop it. A mode above 7 counts as 7 and one below 0 as 0, and with no mode child the colour
    // is dropped too.
    const Case cases[] = {
        { "v2 A Opto", 2, "color", 1, "mode", "opto_color" },
        { "v2 A Digital drops it", 2, "color", 0, "mode", nullptr },
        { "v2 B PWM", 2, "b_color", 5, "b_mode", "b_pwm_color" },
        { "v1 (no version) B Vari-Mu", 0, "b_color", 2, "b_mode", "b_mu_color" },
        { "v2 A FET", 2, "color", 3, "mode", "fet_color" },
        { "v2 B VCA", 2, "b_color", 4, "b_mode", "b_vca_color" },
        { "v2 Limiter drops it", 2, "color", 6, "mode", nullptr },
        { "v2 Leveler drops it", 2, "b_color", 7, "b_mode", nullptr },
        { "v2 mode beyond the list clamps to Leveler", 2, "color", 12, "mode", nullptr },
        { "v2 negative mode clamps to Digital", 2, "color", -3, "mode", nullptr },
        { "v2 without mode child", 2, "color", std::nullopt, "mode", nullptr },
    };
    for (const auto& c : cases)
    {
        // The value 40 marks what must arrive at the new id.
        auto tree = paramTree ({ { c.colourId, 40.0 } }, c.version);
        if (c.mode)
        {
            juce::ValueTree m ("PARAM");
            // setProperty returns the tree, so the two calls chain.
            m.setProperty ("id", c.modeId, nullptr).setProperty ("value", *c.mode, nullptr);
            tree.appendChild (m, nullptr);
        }
        // Called directly on the tree; every result is stamped version 3.
        const auto migrated = DorneoAudioProcessor::migrateState (tree);
        EXPECT_EQ (static_cast<int> (migrated["stateVersion"]), 3) << c.what;
        EXPECT_FALSE (migrated.getChildWithProperty ("id", c.colourId).isValid()) << c.what << ": old child removed";
        int colourChildren = 0;
        // Counting every child whose id ends in _color proves that a moved colour lands exactly
        // once and a dropped one nowhere.
        for (const auto& child : migrated)
            if (child["id"].toString().endsWith ("_color"))
                ++colourChildren;
        if (c.movedTo != nullptr)
        {
            EXPECT_EQ (colourChildren, 1) << c.what;
            EXPECT_DOUBLE_EQ (static_cast<double> (migrated.getChildWithProperty ("id", c.movedTo)["value"]), 40.0) << c.what;
        }
        else
            EXPECT_EQ (colourChildren, 0) << c.what;
    }

    // Both modules at once, end to end through the host's load.
    const auto tree = paramTree ({ { "mode", 1 }, { "color", 40 }, { "b_mode", 5 }, { "b_color", 25 } }, 2);
    // Through the load path both modules migrate at once. A's colour goes to opto_color and B's to
    // b_pwm_color, while pwm_color stays 0, so B's colour never reaches A.
    DorneoAudioProcessor p;
    load (p, block (tree.toXmlString().toStdString()));
    EXPECT_FLOAT_EQ (value (p, "opto_color"), 40.0f);
    EXPECT_FLOAT_EQ (value (p, "b_pwm_color"), 25.0f);
    EXPECT_FLOAT_EQ (value (p, "pwm_color"), 0.0f);
    EXPECT_FALSE (p.apvts.state.getChildWithProperty ("id", "color").isValid());

    // A version-3 state keeps an unknown "color" child untouched; a newer one loads unchanged, stamped 3.
    for (int version : { 3, 7 })
    {
        // Versions 3 and 7 are not migrated: color stays and no opto_color appears, yet the result
        // is stamped 3 even for 7.
        auto t = paramTree ({ { "mode", 1 }, { "color", 40 } }, version);
        const auto migrated = DorneoAudioProcessor::migrateState (t);
        EXPECT_TRUE (migrated.getChildWithProperty ("id", "color").isValid()) << version;
        EXPECT_FALSE (migrated.getChildWithProperty ("id", "opto_color").isValid()) << version;
        EXPECT_EQ (static_cast<int> (migrated["stateVersion"]), 3) << version;
    }
}

// Every parameter id is checked: exactly the eight listed are skipped, and look-alikes such as
// b_bypass and the upper-case BYPASS are not.
TEST (State, SkipListIsExactlyTheMonitoringAndSafetySwitches)
{
    DorneoAudioProcessor p;
    const juce::StringArray expected { "bypass", "guard", "dither", "delta", "lev_delta", "b_lev_delta", "mod_delta", "b_mod_delta" };
    for (const auto& [id, v] : snapshot (p))
        EXPECT_EQ (DorneoAudioProcessor::presetSkips (id), expected.contains (id)) << id;
    for (const char* other : { "b_bypass", "BYPASS", "", "b_delta", "b_guard" })
        EXPECT_FALSE (DorneoAudioProcessor::presetSkips (other)) << other;
}

TEST (State, ApplyParamsWithAnInvalidTreeResetsAllButTheSkipList)
{
    DorneoAudioProcessor p;
    // A different factor from the round-trip test. It must move the skip-listed parameters off
    // their defaults, as the check below requires.
    scramble (p, 0.62f);
    const auto before = snapshot (p);
    // An invalid tree holds no values, so every parameter outside the skip list goes to its
    // default, while those on it keep their values.
    p.applyParams (juce::ValueTree());
    for (const auto& [id, v] : snapshot (p))
    {
        if (DorneoAudioProcessor::presetSkips (id))
        {
            EXPECT_FLOAT_EQ (v, before.at (id)) << id;
            // Without this check, a skip-listed switch that happened to sit at its default would
            // pass whichever way applyParams treated it.
            EXPECT_NE (v, defaultOf (p, id)) << id << ": the fixture moved it off its default";
        }
        else
            EXPECT_FLOAT_EQ (v, defaultOf (p, id)) << id;
    }
}
