// Theme files, the theme folder's listing and the remembered theme.
#include "GuiTestUtil.h"

#include <chrono>
#include <future>
#include <sys/stat.h>

using namespace guitest;

namespace
{
// A theme file's text: the root name, nombre when given, and the eight role attributes
// with one of them replaced when asked.
juce::String themeXml (const juce::String& root = "KRTEMA", std::optional<juce::String> nombre = juce::String ("Mine"),
                       int replaceRole = -1, const juce::String& replacement = {})
{
    // One value per role, in kRoleIds order; loaded back, each gains a 0xff alpha.
    const char* values[] = { "#101112", "#202122", "#303132", "#a0b0c0", "#f0f1f2", "#d0d1d2", "#808182", "#5060ff" };
    // The root name is a parameter so other roots can be tried; version is always written.
    juce::String s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " version=\"1\"";
    if (nombre)
        s << " nombre=\"" << *nombre << "\"";
    // replaceRole -1 matches no index, so every role keeps its value.
    for (int i = 0; i < fam::tema::kNumRoles; ++i)
        s << " " << fam::tema::kRoleIds[i] << "=\"" << (i == replaceRole ? replacement : juce::String (values[i])) << "\"";
    return s + "/>\n";
}

// carga, on a helper thread, with a deadline: a hostile file must not hang the caller.
std::optional<fam::tema::Paleta> cargaWithin (const juce::File& f, std::chrono::milliseconds limit)
{
    // std::launch::async runs carga on its own thread, so wait_for can give up after limit.
    auto result = std::async (std::launch::async, [f] { return fam::tema::carga (f); });
    if (result.wait_for (limit) != std::future_status::ready)
    {
        ADD_FAILURE() << "carga did not return within " << limit.count() << " ms for " << f.getFileName();
        // Returning would destroy the std::async future, which waits for the thread to finish, so
        // the process is ended instead.
        std::abort(); // the stuck thread cannot be joined
    }
    return result.get();
}

// Fixture with one helper that writes a named file into the theme folder.
class Themes : public GuiTest
{
protected:
    // The text is written as given: no Unicode header, and nullptr line endings leave line breaks
    // unchanged, so the CR LF case and the byte counts in SizeLimit hold.
    juce::File themeFile (const juce::String& name, const juce::String& text)
    {
        const auto f = home.themeFolder().getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text, false, false, nullptr);
        return f;
    }
};
} // namespace

TEST_F (Themes, RoleAttributeSpellings)
{
    struct Case { const char* value; std::optional<juce::uint32> colour; };
    // Accepted: six hex digits, one optional '#', any case, surrounding white space trimmed.
    // Refused: eight digits, three or five, non-hex, "##", "0x", a space after '#', empty.
    const Case cases[] = {
        { "ABCDEF", 0xffabcdef },      { "#abcdef", 0xffabcdef },     { "  #AbCdEf  ", 0xffabcdef },
        { "\t000000\n", 0xff000000 },  { "#abcdef00", std::nullopt }, { "#abc", std::nullopt },
        { "#ggg000", std::nullopt },   { "##abcdef", std::nullopt },  { "", std::nullopt },
        { "0xabcdef", std::nullopt },  { "#abcde", std::nullopt },    { "# abcdef", std::nullopt },
    };
    for (const auto& c : cases)
        for (int role : { 0, 7 })
        {
            SCOPED_TRACE (c.value);
            const auto loaded = fam::tema::carga (themeFile ("t.krtema", themeXml ("KRTEMA", "N", role, c.value)));
            // One bad role fails the whole file, not only that role.
            ASSERT_EQ (loaded.has_value(), c.colour.has_value()) << "'" << c.value << "' in role " << role;
            if (loaded)
            {
                EXPECT_EQ (loaded->colores[static_cast<size_t> (role)].getARGB(), *c.colour);
            }
        }

    // A missing role attribute fails the whole file.
    auto text = themeXml();
    // Removes the attribute that holds values[7].
    text = text.replace (" secundario=\"#5060ff\"", "");
    EXPECT_FALSE (fam::tema::carga (themeFile ("t.krtema", text)));
}

TEST_F (Themes, LoadsEveryRoleAndTheName)
{
    // Without nombre the name is the file name without its extension.
    const auto p = fam::tema::carga (themeFile ("Sunset 3.krtema", themeXml ("KRTEMA", std::nullopt)));
    ASSERT_TRUE (p);
    EXPECT_EQ (p->nombre, "Sunset 3") << "without nombre, the file name without its extension";
    const juce::uint32 expected[] = { 0xff101112, 0xff202122, 0xff303132, 0xffa0b0c0, 0xfff0f1f2, 0xffd0d1d2, 0xff808182, 0xff5060ff };
    for (int i = 0; i < fam::tema::kNumRoles; ++i)
        EXPECT_EQ (p->colores[static_cast<size_t> (i)].getARGB(), expected[i]) << fam::tema::kRoleIds[i];

    // 80 two-byte characters: the name is cut to 60 characters, not 60 bytes.
    const auto eighty = juce::String::repeatedString ("\xc3\xa9", 80); // counted in characters, not bytes
    const auto named = fam::tema::carga (themeFile ("x.krtema", themeXml ("KRTEMA", juce::String::fromUTF8 (eighty.toRawUTF8()))));
    ASSERT_TRUE (named);
    EXPECT_EQ (named->nombre.length(), 60);
    EXPECT_EQ (named->nombre, juce::String::fromUTF8 (eighty.toRawUTF8()).substring (0, 60));
}

TEST_F (Themes, RootNameAndDocumentShape)
{
    struct Case { juce::String text; bool loads; const char* what; };
    // The root name is matched without case but must be spelt exactly; children and unknown
    // attributes are ignored; empty, non-XML, unclosed or repeated-attribute files are refused; a
    // BOM and CR LF are accepted.
    const Case cases[] = {
        { themeXml ("krtema"), true, "lower-case root" },
        { themeXml ("KrTema"), true, "mixed-case root" },
        { themeXml ("KRTEMAS"), false, "other root" },
        { themeXml ("STATE"), false, "a state's root" },
        { themeXml().replace ("/>", "><extra a=\"1\"/></KRTEMA>"), true, "children are ignored" },
        { themeXml().replace (" version=\"1\"", " version=\"9\" otro=\"x\""), true, "other attributes are ignored" },
        { "", false, "empty file" },
        { "not xml at all", false, "not XML" },
        { themeXml().replace ("/>", ">"), false, "unclosed root" },
        { themeXml().replace (" nombre=\"Mine\"", " nombre=\"Mine\" nombre=\"Other\""), false, "repeated attribute" },
        { juce::String::fromUTF8 ("\xef\xbb\xbf") + themeXml(), true, "a UTF-8 byte order mark" },
        { themeXml().replace ("\n", "\r\n").replace (" fondo", "\r\n    fondo"), true, "CR LF, wrapped attributes" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fam::tema::carga (themeFile ("t.krtema", c.text)).has_value(), c.loads) << c.what;
}

TEST_F (Themes, SizeLimit)
{
    // Padded with a comment to exactly the size wanted; still a valid theme.
    const auto padded = [] (int size) {
        auto text = themeXml();
        // The 7 bytes are "<!--" and "-->", so the file is exactly size bytes.
        const int room = size - static_cast<int> (text.getNumBytesAsUTF8()) - 7;
        return text + "<!--" + juce::String::repeatedString ("x", room) + "-->";
    };
    // 65536 bytes loads and 65537 does not: the limit is 65536, inclusive.
    for (const auto& [size, loads] : { std::pair { 65536, true }, std::pair { 65537, false }, std::pair { 200000, false } })
    {
        const auto f = themeFile ("big.krtema", padded (size));
        ASSERT_EQ (f.getSize(), static_cast<juce::int64> (size));
        EXPECT_EQ (fam::tema::carga (f).has_value(), loads) << size << " bytes";
    }
    // A folder and a missing file are both refused.
    EXPECT_FALSE (fam::tema::carga (home.themeFolder())) << "a folder";
    EXPECT_FALSE (fam::tema::carga (home.themeFolder().getChildFile ("missing.krtema")));
}

TEST_F (Themes, HostileFilesAreRefusedQuickly)
{
    const auto folder = home.themeFolder();
    folder.createDirectory();
    // A file outside the theme folder, which the external-entity case names.
    const auto secret = home.dir.getChildFile ("secret.txt");
    secret.replaceWithText ("SECRET");

    // Puts a DOCTYPE before the root element.
    const auto withDoctype = [] (const juce::String& doctype) {
        return themeXml().replace ("<KRTEMA", doctype + "\n<KRTEMA");
    };
    struct Case { const char* what; juce::String text; };
    // Each must come back refused within 500 ms: a DOCTYPE naming /dev/zero, an external entity,
    // four levels of tenfold entity nesting, a processing instruction inside the root, and 5000
    // nested elements.
    const Case texts[] = {
        { "DOCTYPE with SYSTEM /dev/zero", withDoctype ("<!DOCTYPE KRTEMA SYSTEM \"/dev/zero\">") },
        { "external entity in nombre",
          withDoctype ("<!DOCTYPE KRTEMA [<!ENTITY s SYSTEM \"" + secret.getFullPathName() + "\">]>").replace ("\"Mine\"", "\"&s;\"") },
        { "entity expansion",
          withDoctype ("<!DOCTYPE KRTEMA [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>")
              .replace ("\"Mine\"", "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"") },
        { "processing instruction inside an element", themeXml().replace ("/>", "><?pi x?></KRTEMA>") },
        { "deep nesting", themeXml().replace ("/>", ">" + juce::String::repeatedString ("<a>", 5000) + "</KRTEMA>") },
    };
    for (const auto& c : texts)
        EXPECT_FALSE (cargaWithin (themeFile ("h.krtema", c.text), std::chrono::milliseconds (500))) << c.what;

    // Bytes that are not UTF-8, in nombre.
    {
        const auto f = folder.getChildFile ("utf.krtema");
        auto bytes = themeXml().toStdString();
        // "Mine" is replaced by bytes that are not valid UTF-8.
        bytes.replace (bytes.find ("Mine"), 4, "\xc3\x28\xff\xfe");
        f.replaceWithData (bytes.data(), bytes.size());
        EXPECT_FALSE (cargaWithin (f, std::chrono::milliseconds (500))) << "bad UTF-8";
    }
    // A FIFO nobody writes to would block an ordinary open forever.
    const auto fifo = folder.getChildFile ("fifo.krtema");
    // Nobody writes to the FIFO, so only a reader that avoids a blocking open returns.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (cargaWithin (fifo, std::chrono::milliseconds (500))) << "FIFO";
    // A symlink to an endless device, and one to a good theme outside the folder.
    const auto zero = folder.getChildFile ("zero.krtema");
    // true overwrites any link already at that path.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    EXPECT_FALSE (cargaWithin (zero, std::chrono::milliseconds (500))) << "symlink to /dev/zero";
    const auto outside = home.dir.getChildFile ("good.krtema");
    outside.replaceWithText (themeXml());
    const auto link = folder.getChildFile ("link.krtema");
    ASSERT_TRUE (outside.createSymbolicLink (link, true));
    // A symlink to a regular file loads even when the file is outside the folder.
    EXPECT_TRUE (cargaWithin (link, std::chrono::milliseconds (500))) << "a symlink to a regular file is a file";
}

TEST_F (Themes, ListingOrder)
{
    // With no theme folder the listing is empty.
    EXPECT_TRUE (fam::tema::lista().isEmpty()) << "missing folder";
    // JUCE matches the extension without case on Linux too; such a file loads like any other.
    for (const char* name : { "Theme 10.krtema", "theme 2.krtema", "Theme 2.krtema", "a.krtema", "Theme 1.krtema",
                              "b.KRTEMA", "notes.txt" })
        themeFile (name, themeXml());
    home.themeFolder().getChildFile ("sub.krtema").createDirectory();
    ASSERT_EQ (mkfifo (home.themeFolder().getChildFile ("fifo.krtema").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (home.themeFolder().getChildFile ("zero.krtema"), true));

    juce::StringArray names;
    for (const auto& f : fam::tema::lista())
        names.add (f.getFileName());
    // Natural order without case, "Theme 2" before "theme 2", "Theme 10" last; notes.txt, the
    // folder, the FIFO and the /dev/zero link are left out.
    EXPECT_EQ (names.joinIntoString ("|"), "a.krtema|b.KRTEMA|Theme 1.krtema|Theme 2.krtema|theme 2.krtema|Theme 10.krtema");
}

TEST_F (Themes, PaletteSetsTheDrawingColours)
{
    // true gives the English name, false the Spanish one.
    const auto light = fam::tema::paletaDe (fam::tema::kTemasFamilia[5], true);
    EXPECT_EQ (light.nombre, "Light");
    EXPECT_EQ (fam::tema::paletaDe (fam::tema::kTemasFamilia[5], false).nombre, "Claro");
    // applyPalette sets the eight drawing colours from the roles, derives grid and iron from the
    // new ones, keeps red fixed and leaves themeGen to the callers.
    ui::applyPalette (light);
    EXPECT_EQ (ui::bg.getARGB(), 0xffdfe3dfu);
    EXPECT_EQ (ui::panel.getARGB(), 0xfff4f5f2u);
    EXPECT_EQ (ui::panel2.getARGB(), 0xffd3d9d4u);
    EXPECT_EQ (ui::ember.getARGB(), 0xff16996au);
    EXPECT_EQ (ui::hi.getARGB(), 0xff15201cu);
    EXPECT_EQ (ui::text.getARGB(), 0xff2b3534u);
    EXPECT_EQ (ui::textDim.getARGB(), 0xff66726du);
    EXPECT_EQ (ui::steel.getARGB(), 0xff8d9893u);
    // The derived ones come from the new colours, not the old.
    EXPECT_EQ (ui::grid, juce::Colour (0xffd3d9d4).interpolatedWith (juce::Colour (0xff66726d), 0.14f));
    EXPECT_EQ (ui::iron, juce::Colour (0xff66726d).interpolatedWith (juce::Colour (0xffd3d9d4), 0.38f));
    EXPECT_EQ (ui::red.getARGB(), 0xffe5484du);
    EXPECT_EQ (ui::themeGen.load(), 0) << "callers count the change";

    // applyFactory puts back the factory set, derived colours included.
    ui::applyFactory();
    EXPECT_EQ (ui::grid.getARGB(), 0xff2a313au);
    EXPECT_EQ (ui::iron.getARGB(), 0xff566270u);
    EXPECT_EQ (ui::ember.getARGB(), 0xffff7a33u);
}

TEST_F (Themes, LoadSavedTheme)
{
    // Files for a comma in the name, an upper-case extension, one outside the theme folder and one
    // missing every role.
    themeFile ("Rock, Pop.krtema", themeXml ("KRTEMA", juce::String ("Rock")));
    themeFile ("Plain.krtema", themeXml());
    themeFile ("Upper.KRTEMA", themeXml());
    home.docs().getChildFile ("Vendrastolio/x.krtema").replaceWithText (themeXml());
    themeFile ("Broken.krtema", "<KRTEMA/>");

    struct Case { std::optional<juce::String> stored; juce::String customFile; juce::uint32 bg; };
    // Anything that does not resolve falls back to factory, bg 0xff0b0d10: the "familia:" prefix
    // is case-sensitive and needs a known id; a file needs a plain name ending .krtema in any
    // case, no path parts or leading space, and must exist and load.
    const Case cases[] = {
        { std::nullopt, "", 0xff0b0d10 },
        { juce::String(), "", 0xff0b0d10 },
        { juce::String ("familia:claro"), "familia:claro", 0xffdfe3df },
        { juce::String ("familia:jade"), "familia:jade", 0xff0b1311 },
        { juce::String ("familia:nope"), "", 0xff0b0d10 },
        { juce::String ("familia:"), "", 0xff0b0d10 },
        { juce::String ("Familia:claro"), "", 0xff0b0d10 },
        { juce::String ("Plain.krtema"), "Plain.krtema", 0xff101112 },
        { juce::String ("Rock, Pop.krtema"), "Rock, Pop.krtema", 0xff101112 },
        { juce::String ("Upper.KRTEMA"), "Upper.KRTEMA", 0xff101112 },
        { juce::String ("Plain.txt"), "", 0xff0b0d10 },
        { juce::String (".krtema"), "", 0xff0b0d10 },
        { juce::String ("../x.krtema"), "", 0xff0b0d10 },
        { juce::String ("Temas/../../x.krtema"), "", 0xff0b0d10 },
        { juce::String ("/etc/passwd"), "", 0xff0b0d10 },
        { juce::String (".."), "", 0xff0b0d10 },
        { juce::String (" Plain.krtema"), "", 0xff0b0d10 },
        { juce::String ("Deleted.krtema"), "", 0xff0b0d10 },
        { juce::String ("Broken.krtema"), "", 0xff0b0d10 },
    };
    for (const auto& c : cases)
    {
        const auto what = c.stored ? "'" + *c.stored + "'" : juce::String ("absent");
        if (c.stored)
            writeSettings ({ { "temaPropio", *c.stored } });
        else
            home.settingsFile().deleteFile();
        // Another theme and a bogus customFile are put in force so every case must overwrite both.
        ui::applyPalette (fam::tema::paletaDe (fam::tema::kTemasFamilia[3], true)); // something else in force
        ui::customFile() = "before";
        const int gen = ui::themeGen.load();
        const auto settingsBefore = home.settingsFile().loadFileAsString();

        ui::loadSavedTheme();
        // Every call raises themeGen by one, fallbacks included.
        EXPECT_EQ (ui::themeGen.load(), gen + 1) << what;
        EXPECT_EQ (ui::customFile(), c.customFile) << what;
        EXPECT_EQ (ui::bg.getARGB(), c.bg) << what;
        // A stored value that fails is left in the settings, not erased.
        EXPECT_EQ (home.settingsFile().loadFileAsString(), settingsBefore) << what << ": the stored value is left alone";
        if (c.customFile.isEmpty())
        {
            // A fallback uses the factory set, whose grid is 0xff2a313a, not a palette derived
            // from it.
            EXPECT_EQ (ui::grid.getARGB(), 0xff2a313au) << what << ": the factory set, not a palette of it";
        }
    }
}

TEST_F (Themes, SetCustomTheme)
{
    // Other keys are written first to check the save keeps them.
    writeSettings ({ { "lang", "0" }, { "tips", "1" } });
    const auto good = themeFile ("Mine 1.krtema", themeXml());
    // "#12" in role 2 makes this file fail to load.
    const auto bad = themeFile ("Bad.krtema", themeXml ("KRTEMA", juce::String ("x"), 2, "#12"));

    // A file that fails changes nothing and raises no generation.
    EXPECT_FALSE (ui::setCustomTheme (bad));
    EXPECT_EQ (ui::themeGen.load(), 0);
    EXPECT_EQ (ui::customFile(), "");
    EXPECT_EQ (ui::bg.getARGB(), 0xff0b0d10u);

    EXPECT_TRUE (ui::setCustomTheme (good));
    EXPECT_EQ (ui::themeGen.load(), 1);
    EXPECT_EQ (ui::customFile(), "Mine 1.krtema");
    EXPECT_EQ (ui::bg.getARGB(), 0xff101112u);
    EXPECT_EQ (ui::savedTheme(), "Mine 1.krtema");
    const auto settings = ui::openSettingsFile ("Dorneo");
    EXPECT_EQ (settings->getValue ("lang"), "0") << "other keys stay";
    EXPECT_EQ (settings->getValue ("tips"), "1");

    // Remembered: a new editor restores it.
    ui::applyFactory();
    ui::loadSavedTheme();
    EXPECT_EQ (ui::customFile(), "Mine 1.krtema");
    EXPECT_EQ (ui::bg.getARGB(), 0xff101112u);
    EXPECT_EQ (ui::themeGen.load(), 2);
}

TEST_F (Themes, SetCustomThemeReportsAChoiceThatCannotBeRemembered)
{
    const auto good = themeFile ("Mine.krtema", themeXml());
    // A folder where the settings file should be: the save fails (root ignores permissions).
    home.settingsFile().createDirectory();
    EXPECT_FALSE (ui::setCustomTheme (good));
    EXPECT_EQ (ui::bg.getARGB(), 0xff101112u) << "in force for this session all the same";
    EXPECT_EQ (ui::themeGen.load(), 1);
}
