// User preset files: folder, writing, listing, loading, Init.
#include "../ScopedEnv.h"
#include "StateTestUtil.h"
#include "state/Presets.h"

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace statetest;

namespace
{
class Presets : public ::testing::Test
{
protected:
    // Declared before folder and p, so it is built first and folder can be derived from home.dir
    // during member initialisation.
    TempHome home;
    // Only a path: no test gets the folder created for it, so listing and saving can be checked
    // against a folder that does not exist yet.
    const juce::File folder = home.dir.getChildFile ("presets");
    // A fresh processor for each test, so state changed by one test never reaches another.
    DorneoAudioProcessor p;

    // The bytes as given: malformed text must not pass through a juce::String on the way.
    juce::File write (const juce::String& name, const std::string& bytes)
    {
        // Creates the preset folder as a side effect, so tests that need the folder to be missing
        // must not call write first.
        folder.createDirectory();
        const auto f = folder.getChildFile (name);
        // Writes the std::string's bytes unchanged, including embedded NULs and invalid UTF-8,
        // which the UTF-16 and stray-byte cases below depend on.
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }
};
} // namespace

TEST_F (Presets, FolderUnderTheDocumentsFolder)
{
    // With no user-dirs.dirs written yet in the fresh home, the documents folder falls back to
    // Documents under home.
    EXPECT_EQ (DorneoAudioProcessor::userPresetFolder(),
               home.dir.getChildFile ("Documents/Vendrastolio/Dorneo/Presets"));

    // The desktop's documents folder, when the user has one configured.
    home.dir.getChildFile ("Docs").createDirectory();
    home.dir.getChildFile (".config").createDirectory();
    // $HOME inside the file is expanded against the home folder; the next call returns a different
    // folder, so the file is read on every call rather than once.
    home.dir.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    EXPECT_EQ (DorneoAudioProcessor::userPresetFolder(), home.dir.getChildFile ("Docs/Vendrastolio/Dorneo/Presets"));
    // userPresetFolder only computes the path; the folder appears on disk only when a preset is
    // saved.
    EXPECT_FALSE (DorneoAudioProcessor::userPresetFolder().exists()) << "only saving creates it";
}

// The documents folder as xdg-user-dir finds it: user-dirs.dirs in XDG_CONFIG_HOME (else
// ~/.config) wins, then XDG_DOCUMENTS_DIR from the environment, then ~/Documents.
TEST_F (Presets, DocumentsFolderAsTheDesktopFindsIt)
{
    // A null field means that variable stays unset or that no user-dirs.dirs file is written for
    // the case.
    struct Case
    {
        const char* what;
        const char* environment;     // XDG_DOCUMENTS_DIR; "{h}" is the home folder
        const char* configHome;      // XDG_CONFIG_HOME
        const char* userDirsIn;      // where user-dirs.dirs is written, below home
        const char* userDirs;        // its text
        const char* expected;        // below home
    };
    // Each row is checked on its own, in a home with no config folders left over from the rows
    // before it.
    const Case cases[] = {
        { "nothing set", nullptr, nullptr, nullptr, nullptr, "Documents" },
        { "the environment", "{h}/Env Docs", nullptr, nullptr, nullptr, "Env Docs" },
        { "a relative path in the environment is ignored", "Env", nullptr, nullptr, nullptr, "Documents" },
        { "the file wins over the environment", "{h}/Env", nullptr, ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "Dokumente" },
        { "the file in XDG_CONFIG_HOME", nullptr, "{h}/cfg", "cfg", "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n", "Documentos" },
        { "~/.config is not read when XDG_CONFIG_HOME is set", nullptr, "{h}/cfg", ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n", "Documents" },
        { "the last line wins, an absolute path", nullptr, nullptr, ".config",
          "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"{h}/Second\"\n", "Second" },
        { "a file without the key leaves the environment", "{h}/Env", nullptr, ".config", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "Env" },
    };
    // The absolute home path that replaces "{h}", so rows can give absolute paths that still point
    // inside the temporary home.
    const auto home = this->home.dir.getFullPathName().toStdString();
    // Returns nullopt for null text so the variable can be passed on as unset; only the first
    // "{h}" in a string is replaced, which is enough for every row here.
    const auto expand = [&] (const char* text) -> std::optional<std::string> {
        if (text == nullptr)
            return std::nullopt;
        std::string s = text;
        if (const auto at = s.find ("{h}"); at != std::string::npos)
            s.replace (at, 3, home);
        return s;
    };
    for (const auto& c : cases)
    {
        // Both config locations are removed on every pass; otherwise the ".config" file from an
        // earlier row, such as the "Old" one, would still be read by later rows.
        this->home.dir.getChildFile (".config").deleteRecursively();
        this->home.dir.getChildFile ("cfg").deleteRecursively();
        // The expanded strings are held in named locals so the c_str pointers given to ScopedEnv
        // stay valid for the whole pass.
        const auto environment = expand (c.environment), configHome = expand (c.configHome);
        // Declared inside the loop body, so each variable's setting lasts for this one case only.
        const ScopedEnv docs ("XDG_DOCUMENTS_DIR", environment ? environment->c_str() : nullptr);
        const ScopedEnv config ("XDG_CONFIG_HOME", configHome ? configHome->c_str() : nullptr);
        if (c.userDirsIn != nullptr)
        {
            const auto folder = this->home.dir.getChildFile (c.userDirsIn);
            folder.createDirectory();
            // *expand is reached only on rows whose userDirsIn is set, and every such row also has
            // userDirs text, so the optional is never empty here.
            folder.getChildFile ("user-dirs.dirs").replaceWithText (juce::String (*expand (c.userDirs)));
        }
        // Whichever documents folder wins, the preset folder always sits at the same relative path
        // below it.
        EXPECT_EQ (DorneoAudioProcessor::userPresetFolder(), this->home.dir.getChildFile (c.expected).getChildFile ("Vendrastolio/Dorneo/Presets"))
            << c.what;
    }
}

TEST_F (Presets, SavedFileAsWritten)
{
    // Whatever values scramble leaves, the per-parameter check at the end compares the file
    // against snapshot, so this test does not rely on particular numbers.
    scramble (p, 0.2f);
    p.setLiveProperty ("lufsMode", 2);
    p.setLiveProperty ("meterRange", 48);
    // The editor size is set so the test can show it is kept out of the preset: uiW and uiH must
    // be absent.
    p.editorWidth = 1000;
    p.editorHeight = 700;
    // Chosen as Warm.txt; the letters-only extension is replaced, so Warm.dnpreset is written and
    // no .txt file is created.
    ASSERT_TRUE (presets::savePreset (p, folder.getChildFile ("Warm.txt")));

    const auto file = folder.getChildFile ("Warm.dnpreset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Warm.txt").exists());
    // A successful save takes the preset name from the written file's base name.
    EXPECT_EQ (p.apvts.state["presetName"].toString(), "Warm");

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto text = bytes.toString().toStdString();
    // rfind from position 0 is a starts-with check: the file must open with the XML declaration
    // followed by CR LF.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    // Every line break is CR LF.
    for (size_t i = text.find ('\n'); i != std::string::npos; i = text.find ('\n', i + 1))
        ASSERT_EQ (text[i - 1], '\r') << "at byte " << i;

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    // Version 3 is what a save writes; version 2 files are still loaded through the migration
    // tested below.
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), 3);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Warm");
    EXPECT_EQ (xml->getIntAttribute ("lufsMode"), 2);
    EXPECT_EQ (xml->getIntAttribute ("meterRange"), 48);
    EXPECT_FALSE (xml->hasAttribute ("uiW"));
    EXPECT_FALSE (xml->hasAttribute ("uiH"));
    // Parameters that a load skips are still written, so the count covers every parameter, not
    // only the ones a load applies.
    EXPECT_EQ (xml->getNumChildElements(), 134) << "the skipped switches are written too";
    const auto snap = snapshot (p);
    // snap.at throws for an id the processor does not know, so an unexpected PARAM id also fails
    // the test.
    for (auto* child : xml->getChildIterator())
        EXPECT_FLOAT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), snap.at (child->getStringAttribute ("id")));
}

// Only an extension of letters alone is replaced; a dot inside the name stays. A name
// that would be empty or hidden is refused: the menu would never list it.
TEST_F (Presets, ExtensionIsFixedWithItsCase)
{
    // A null written name means withPresetExtension returns an empty File and the save must be
    // refused.
    struct Case { const char* chosen; const char* written; };
    const Case cases[] = {
        { "Warm", "Warm.dnpreset" },
        { "Warm.txt", "Warm.dnpreset" },
        { "Warm.dnpreset", "Warm.dnpreset" },
        { "Warm.DNPRESET", "Warm.dnpreset" },
        { "Master v1.2", "Master v1.2.dnpreset" },
        { "Mix 2.0 loud", "Mix 2.0 loud.dnpreset" },
        { "Warm.mp3", "Warm.mp3.dnpreset" },
        { "a:b", "a:b.dnpreset" },
        { "Vocals, bright", "Vocals, bright.dnpreset" },
        { ".dnpreset", nullptr },
        { ".hidden", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto chosen = folder.getChildFile (c.chosen);
        const auto written = presets::withPresetExtension (chosen);
        if (c.written == nullptr)
        {
            EXPECT_EQ (written, juce::File()) << c.chosen;
            EXPECT_FALSE (presets::savePreset (p, chosen)) << c.chosen;
            // Earlier rows delete their files, so after a refused save the folder must be missing
            // or hold nothing at all.
            EXPECT_FALSE (folder.exists() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0) << c.chosen;
            continue;
        }
        EXPECT_EQ (written.getParentDirectory(), folder) << c.chosen;
        EXPECT_EQ (written.getFileName(), c.written) << c.chosen;
        ASSERT_TRUE (presets::savePreset (p, chosen)) << c.chosen;
        EXPECT_TRUE (written.existsAsFile()) << c.chosen;
        // The stored name is the written file's base name, for example "Master v1.2" for "Master
        // v1.2.dnpreset".
        EXPECT_EQ (p.apvts.state["presetName"].toString() + ".dnpreset", c.written) << c.chosen;
        // Leaves the folder empty for the next row, which the emptiness check on refused rows
        // depends on.
        written.deleteFile();
    }
}

// The save dialog warned about the file the user chose; a save that writes another,
// existing file needs the user's word first.
TEST_F (Presets, NoSurpriseOverwrite)
{
    // asks means the save would write a file other than the chosen one that already exists, so
    // without confirmation it must be refused.
    struct Case { const char* existing; const char* chosen; bool asks; };
    const Case cases[] = {
        { "Master v1.dnpreset", "Master v1.2", false }, // once wrote over Master v1
        { "Master v1.2.dnpreset", "Master v1.2", true },
        { "Warm.dnpreset", "Warm.txt", true },
        { "Warm.dnpreset", "Warm.DNPRESET", true },
        { "Warm.dnpreset", "Warm.dnpreset", false }, // the dialog asked already
        { "Warm.dnpreset", "Cold", false },
    };
    for (const auto& c : cases)
    {
        // Each row starts from an empty folder, and write creates it again holding only the
        // existing file.
        folder.deleteRecursively();
        const auto existing = write (c.existing, "keep");
        const auto chosen = folder.getChildFile (c.chosen);
        // Returns the file that would be replaced only when it differs from the chosen name and
        // already exists; otherwise it returns an empty File.
        EXPECT_EQ (presets::otherFileReplaced (chosen), c.asks ? existing : juce::File()) << c.chosen;
        p.setLiveProperty ("presetName", "Before");
        EXPECT_EQ (presets::savePreset (p, chosen), ! c.asks) << c.chosen;
        const bool existingReplaced = existing.loadFileAsString() != "keep";
        // The existing file changes only when it is the write target and no question was needed,
        // as in the row that chose Warm.dnpreset itself.
        EXPECT_EQ (existingReplaced, presets::withPresetExtension (chosen) == existing && ! c.asks) << c.chosen;
        if (c.asks)
        {
            // A refused save must leave the preset name unchanged.
            EXPECT_EQ (p.apvts.state["presetName"].toString(), "Before") << c.chosen;
            // The third argument gives the user's consent, after which the same save goes ahead
            // and replaces the file.
            ASSERT_TRUE (presets::savePreset (p, chosen, true)) << c.chosen << ": the user said yes";
            EXPECT_NE (existing.loadFileAsString(), "keep") << c.chosen;
        }
    }
}
TEST_F (Presets, FailedWriteChangesNothing)
{
    p.setLiveProperty ("presetName", "Before");
    // A plain file sits where the save needs a folder, so creating or writing the preset has to
    // fail.
    home.dir.getChildFile ("blocker").replaceWithText ("a file where a folder should be");
    EXPECT_FALSE (presets::savePreset (p, home.dir.getChildFile ("blocker/Warm.dnpreset")));
    // The preset name changes only after a write succeeds, so a failed save keeps "Before".
    EXPECT_EQ (p.apvts.state["presetName"].toString(), "Before");
    // An empty File is refused without touching anything.
    EXPECT_FALSE (presets::savePreset (p, juce::File()));
}

TEST_F (Presets, ProposedName)
{
    // With no preset name set, the proposal is Preset.dnpreset in the given folder.
    EXPECT_EQ (presets::proposedFile (p, folder), folder.getChildFile ("Preset.dnpreset"));
    ASSERT_TRUE (presets::savePreset (p, folder.getChildFile ("Warm")));
    // Loading sets the name from the file name, so the next proposal points back at Warm.dnpreset.
    ASSERT_TRUE (presets::loadPreset (p, folder.getChildFile ("Warm.dnpreset")));
    EXPECT_EQ (presets::proposedFile (p, folder), folder.getChildFile ("Warm.dnpreset"));
    // initPreset clears the name, so the proposal falls back to the default again.
    presets::initPreset (p);
    EXPECT_EQ (presets::proposedFile (p, folder), folder.getChildFile ("Preset.dnpreset"));

    // Loading then saving proposes the file that was loaded, whatever Linux allows in it.
    for (const char* name : { "Vocals, bright", "a:b; c#1 @home", "Master v1.2", "Año \"crudo\" <2>?", " Warm " })
    {
        // fromUTF8 keeps the accented character intact; the names include commas, quotes, angle
        // brackets and leading or trailing spaces.
        const auto f = folder.getChildFile (juce::String::fromUTF8 (name) + ".dnpreset");
        ASSERT_TRUE (presets::savePreset (p, f)) << name;
        presets::initPreset (p);
        ASSERT_TRUE (presets::loadPreset (p, f)) << name;
        // The proposal must equal the loaded file exactly, spaces and punctuation included.
        EXPECT_EQ (presets::proposedFile (p, folder), f) << name;
    }

    // A name from a project or a preset never leads the dialog out of the folder, nor to a
    // hidden file the menu would not list.
    struct Case { const char* name; const char* proposed; };
    // Traced: separators are dropped and leading dots stripped, so "../../.bashrc" becomes
    // "bashrc", "/etc/passwd" becomes "etcpasswd", and ".." or "." leave nothing, which gives the
    // default Preset.
    const Case cases[] = {
        { "../../.bashrc", "bashrc.dnpreset" }, { "/etc/passwd", "etcpasswd.dnpreset" },
        { "..", "Preset.dnpreset" }, { ".", "Preset.dnpreset" }, { "a/b", "ab.dnpreset" }, { ".hidden", "hidden.dnpreset" },
    };
    for (const auto& c : cases)
    {
        p.setLiveProperty ("presetName", c.name);
        const auto f = presets::proposedFile (p, folder);
        // Whatever the stored name is, the proposed file always lies directly inside the folder.
        EXPECT_EQ (f.getParentDirectory(), folder) << c.name;
        EXPECT_EQ (f.getFileName(), c.proposed) << c.name;
    }
}

TEST_F (Presets, ListingSortedByCodePoint)
{
    // A folder that does not exist yields an empty list rather than an error.
    EXPECT_TRUE (presets::listPresets (folder).isEmpty()) << "missing folder";
    // Only lower-case .dnpreset plain files that are not hidden are listed, so X.DNPRESET,
    // notes.txt, the .bak file and every name starting with a dot are left out.
    for (const char* name : { "b.dnpreset", "Zeta.dnpreset", "a.dnpreset", "X.DNPRESET", "notes.txt", "c.dnpreset.bak",
                              ".#b.dnpreset", "._Zeta.dnpreset", ".dnpreset" })
        write (name, "<STATE/>");
    // A folder named like a preset is not listed, and files in subfolders are not searched for.
    folder.getChildFile ("sub.dnpreset").createDirectory();
    folder.getChildFile ("deeper").createDirectory();
    folder.getChildFile ("deeper/d.dnpreset").replaceWithText ("<STATE/>");

    juce::StringArray names;
    for (const auto& f : presets::listPresets (folder))
        names.add (f.getFileName());
    // Sorted by code point, so "Zeta" comes before "a" because upper-case letters have lower code
    // points.
    EXPECT_EQ (names.joinIntoString ("|"), "Zeta.dnpreset|a.dnpreset|b.dnpreset");
}

TEST_F (Presets, LoadAppliesAllButTheSkipListInOneUndoStep)
{
    // A second processor writes the file, so its values differ from p's and the load can be seen.
    DorneoAudioProcessor source;
    scramble (source, 0.71f);
    source.setLiveProperty ("presetName", "Inside");
    ASSERT_TRUE (presets::savePreset (source, folder.getChildFile ("Loud")));
    // The name stored inside differs from the file name.
    auto xml = juce::parseXML (folder.getChildFile ("Loud.dnpreset"));
    // The name stored in the file is changed, so the test can show that loading takes the name
    // from the file name instead.
    xml->setAttribute ("presetName", "Stored Name");
    xml->deleteAllChildElementsWithTagName ("NOTHING");
    // The dig_th element is removed, so the load must reset that parameter to its default.
    auto* lost = xml->getChildByAttribute ("id", "dig_th");
    xml->removeChildElement (lost, true);
    ASSERT_TRUE (xml->writeTo (folder.getChildFile ("Loud.dnpreset")));

    // guard and delta are on the skip list; giving them non-default values shows that a load
    // leaves them as they were.
    set (p, "guard", 0.0f);
    set (p, "delta", 1.0f);
    // A value away from the default, so the reset to 0 for the missing dig_th is visible.
    set (p, "dig_th", -40.0f);
    p.copyLiveState();
    const auto before = snapshot (p);

    ASSERT_TRUE (presets::loadPreset (p, folder.getChildFile ("Loud.dnpreset")));
    EXPECT_EQ (p.apvts.state["presetName"].toString(), "Loud");
    const auto expected = snapshot (source);
    // Three kinds of parameter: skipped ones keep their earlier values, the missing dig_th goes to
    // 0, and all others take the source's values.
    for (const auto& [id, v] : snapshot (p))
    {
        if (DorneoAudioProcessor::presetSkips (id))
            EXPECT_FLOAT_EQ (v, before.at (id)) << id;
        else if (id == "dig_th")
            EXPECT_FLOAT_EQ (v, 0.0f) << "missing from the file: default";
        else
            EXPECT_FLOAT_EQ (v, expected.at (id)) << id;
    }
    EXPECT_FLOAT_EQ (value (p, "guard"), 0.0f);
    EXPECT_FLOAT_EQ (value (p, "delta"), 1.0f);

    // One undo must restore the whole snapshot, so the load has to be recorded as a single undo
    // step.
    p.undoStep (false);
    EXPECT_EQ (snapshot (p), before) << "one undo takes back the whole load";
    p.undoStep (true);
    // Redo brings back the loaded values; skipped parameters and dig_th are left out of this
    // check.
    for (const auto& [id, v] : snapshot (p))
        if (! DorneoAudioProcessor::presetSkips (id) && id != "dig_th")
            EXPECT_FLOAT_EQ (v, expected.at (id)) << "redo: " << id;
}

TEST_F (Presets, InitResetsInOneUndoStep)
{
    scramble (p, 0.33f);
    p.setLiveProperty ("presetName", "Something");
    p.copyLiveState();
    const auto before = snapshot (p);
    presets::initPreset (p);
    // Init clears the preset name entirely rather than setting a default name.
    EXPECT_EQ (p.apvts.state["presetName"].toString(), "");
    for (const auto& [id, v] : snapshot (p))
        EXPECT_FLOAT_EQ (v, DorneoAudioProcessor::presetSkips (id) ? before.at (id) : defaultOf (p, id)) << id;
    p.undoStep (false);
    // One undo takes back the whole reset, as it does for a load.
    EXPECT_EQ (snapshot (p), before);
}

TEST_F (Presets, OlderSingleColourPresetMigrates)
{
    // A version 2 file has a single colour parameter per slot instead of one for each mode.
    const auto f = write ("Old.dnpreset",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<STATE stateVersion=\"2\">\r\n"
                          "  <PARAM id=\"mode\" value=\"3\"/>\r\n  <PARAM id=\"color\" value=\"55\"/>\r\n"
                          "  <PARAM id=\"b_mode\" value=\"1\"/>\r\n  <PARAM id=\"b_color\" value=\"12.5\"/>\r\n</STATE>\r\n");
    ASSERT_TRUE (presets::loadPreset (p, f));
    EXPECT_FLOAT_EQ (value (p, "mode"), 3.0f);
    // Migration puts the old colour into the colour parameter of the slot's mode: mode 3 gives
    // fet_color, and b_mode 1 gives b_opto_color.
    EXPECT_FLOAT_EQ (value (p, "fet_color"), 55.0f);
    EXPECT_FLOAT_EQ (value (p, "b_opto_color"), 12.5f);
    // Colour parameters for the other modes keep their defaults.
    EXPECT_FLOAT_EQ (value (p, "opto_color"), 0.0f);
}

// Some text editors save UTF-8 with a byte-order mark.
TEST_F (Presets, ByteOrderMarkIsAccepted)
{
    ASSERT_TRUE (presets::savePreset (p, folder.getChildFile ("Plain")));
    // The text assumes mix is written as 100.0; the check below fails loudly if the format
    // changes, instead of the test passing without testing anything.
    const auto text = folder.getChildFile ("Plain.dnpreset").loadFileAsString().replace ("<PARAM id=\"mix\" value=\"100.0\"/>",
                                                                                     "<PARAM id=\"mix\" value=\"42.0\"/>");
    ASSERT_TRUE (text.contains ("value=\"42.0\""));
    // The byte-order mark goes in as raw bytes through write, so no string conversion can remove
    // it.
    const auto f = write ("Bom.dnpreset", "\xEF\xBB\xBF" + text.toStdString());
    ASSERT_TRUE (presets::loadPreset (p, f));
    EXPECT_FLOAT_EQ (value (p, "mix"), 42.0f);
    // The name still comes from the file name, Bom, with the mark ignored.
    EXPECT_EQ (p.apvts.state["presetName"].toString(), "Bom");
}

TEST_F (Presets, MalformedFilesChangeNothing)
{
    // 100000 nested elements that are never closed, to check that parsing this file is refused.
    std::string deep = "<STATE>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // Each case is loaded in turn against the same state, and none of them may change it.
    struct Case { const char* what; const char* name; std::string text; };
    const Case cases[] = {
        { "not XML", "NotXml.dnpreset", "just words" },
        { "empty", "Empty.dnpreset", "" },
        { "other root", "Other.dnpreset", "<KRTEMA><PARAM id=\"mix\" value=\"3\"/></KRTEMA>" },
        { "an attribute twice", "Twice.dnpreset", "<STATE><PARAM id=\"mix\" value=\"3\" value=\"50\"/></STATE>" },
        { "cut short", "Cut.dnpreset", "<STATE><PARAM id=\"mix\" value=\"3\"" },
        { "nested past any sane depth", "Deep.dnpreset", deep },
        { "processing instruction inside, then text", "Stuck.dnpreset", "<STATE><?x?>a<PARAM id=\"mix\" value=\"3\"/></STATE>" },
        { "instruction where an attribute value belongs", "Stuck2.dnpreset", "<STATE><PARAM id=\"mix\" value=<?x?>a</STATE>" },
        { "stray UTF-8 continuation bytes", "Bytes.dnpreset", "<STATE presetName=\"\x80\x80\x80\"><PARAM id=\"mix\" value=\"3\"/></STATE>" },
        { "UTF-16", "Wide.dnpreset", std::string ("\xFF\xFE<\0S\0T\0A\0T\0E\0/\0>\0", 18) },
        { "well-formed but larger than any preset", "Huge.dnpreset",
          "<STATE><PARAM id=\"mix\" value=\"3\"/>" + std::string (static_cast<size_t> (presets::kMaxPresetBytes), ' ') + "</STATE>" },
        { "byte-order mark twice", "Boms.dnpreset", "\xEF\xBB\xBF\xEF\xBB\xBF<STATE><PARAM id=\"mix\" value=\"3\"/></STATE>" },
    };
    scramble (p, 0.5f);
    p.setLiveProperty ("presetName", "Kept");
    p.copyLiveState();
    const float mixBeforeEdit = value (p, "mix");
    // The mix edit gets its own undo transaction, so the undo at the end can show that no failed
    // load added a step.
    p.undoManager.beginNewTransaction();
    set (p, "mix", 12.0f);
    p.copyLiveState();
    const auto before = snapshot (p);
    for (const auto& c : cases)
    {
        const auto f = write (c.name, c.text);
        EXPECT_FALSE (presets::loadPreset (p, f)) << c.what;
        // A refused load must leave every parameter exactly as it was.
        EXPECT_EQ (snapshot (p), before) << c.what;
        EXPECT_EQ (p.apvts.state["presetName"].toString(), "Kept") << c.what;
    }
    // A file that no longer exists and a folder are refused in the same way.
    EXPECT_FALSE (presets::loadPreset (p, folder.getChildFile ("Deleted.dnpreset"))) << "deleted since listing";
    EXPECT_FALSE (presets::loadPreset (p, folder)) << "a folder";
    EXPECT_EQ (snapshot (p), before);
    p.undoStep (false);
    // Undo still reverts the mix edit, so the failed loads left nothing in the undo history.
    EXPECT_FLOAT_EQ (value (p, "mix"), mixBeforeEdit) << "the last step in the history is still the edit";
}

// A file that is not a plain file, or one far too large, is refused without reading it:
// the load runs on the message thread, and a FIFO nobody writes to would block it forever.
TEST_F (Presets, HostileFilesLoadNothingAndNeverHang)
{
    // The folder must exist before mkfifo and the symlink can be created in it.
    folder.createDirectory();
    const auto fifo = folder.getChildFile ("Fifo.dnpreset");
    // Opening a FIFO that no one writes to blocks, so the load must reject it before opening it.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder.getChildFile ("Zero.dnpreset");
    // /dev/zero never ends, so only a check that refuses anything other than a plain file stops
    // it.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    // Sparse: 2 GB on paper, nothing on disk.
    const auto huge = folder.getChildFile ("Huge.dnpreset");
    ASSERT_TRUE (huge.create().wasOk());
    // truncate makes the file 2 GB in size without writing data, so only a size check made before
    // reading keeps it from being read.
    ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), 2'000'000'000), 0);

    p.setLiveProperty ("presetName", "Kept");
    for (const auto& f : { fifo, zero, huge })
    {
        // readPreset runs on its own thread so a hang shows up as a timeout instead of stopping
        // the test run; f is captured by value.
        auto read = std::async (std::launch::async, [this, f] { return presets::readPreset (p, f).isValid(); });
        if (read.wait_for (std::chrono::seconds (5)) != std::future_status::ready)
        {
            ADD_FAILURE() << f.getFileName() << " still being read after 5 s";
            // Leaving the scope would run the future's destructor, which waits for the stuck
            // thread, so the process is ended instead.
            std::abort(); // the stuck thread cannot be joined
        }
        // readPreset returns an invalid result for each of these files.
        EXPECT_FALSE (read.get()) << f.getFileName();
        EXPECT_FALSE (presets::loadPreset (p, f)) << f.getFileName();
    }
    // None of the refusals touched the preset name.
    EXPECT_EQ (p.apvts.state["presetName"].toString(), "Kept");
}
