// The per-user settings file: location, format, defaults, caching and
// concurrent writers in separate processes.
#include "../ScopedEnv.h"
#include "StateTestUtil.h"
#include "state/UserSettings.h"

#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace statetest;

namespace
{
class UserSettings : public ::testing::Test
{
protected:
    TempHome home;
    const juce::File file = home.dir.getChildFile ("Vendrastolio/Dorneo.settings");
    std::atomic<int> cache { -1 };

    void writeFile (const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }
    static juce::String propertiesWith (const char* key, const char* val)
    {
        return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"") + key
               + "\" val=\"" + val + "\"/>\n</PROPERTIES>\n";
    }
};
} // namespace

TEST_F (UserSettings, FileLocationAndFormat)
{
    ui::writeSetting (cache, "tips", false);
    ui::writeSetting (cache, "lang", true);
    ASSERT_TRUE (file.existsAsFile());
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    std::map<juce::String, juce::String> values;
    for (auto* v : xml->getChildWithTagNameIterator ("VALUE"))
        values[v->getStringAttribute ("name")] = v->getStringAttribute ("val");
    EXPECT_EQ (values, (std::map<juce::String, juce::String> { { "tips", "0" }, { "lang", "1" } }));
    EXPECT_EQ (ui::openSettingsFile ("Dorneo")->getFile(), file);
}

TEST_F (UserSettings, ReadingTheStoredValue)
{
    struct Case { const char* what; std::optional<juce::String> content; int fallback; int expected; };
    const Case cases[] = {
        { "no file: fallback 1", std::nullopt, 1, 1 },
        { "no file: fallback 0", std::nullopt, 0, 0 },
        { "stored 0", propertiesWith ("tips", "0"), 1, 0 },
        { "stored 1", propertiesWith ("tips", "1"), 0, 1 },
        { "stored 5 counts as on", propertiesWith ("tips", "5"), 0, 1 },
        { "not a number is off", propertiesWith ("tips", "yes"), 1, 0 },
        { "other key only: fallback", propertiesWith ("lang", "0"), 1, 1 },
        { "malformed file: fallback", juce::String ("<PROPERTIES><VALUE name=\"tips\" val="), 1, 1 },
        { "key differs in case: fallback", propertiesWith ("TIPS", "0"), 1, 1 },
        // Damaged text that JUCE's XML reader never returns from, or recurses on without bound.
        { "instruction inside an element: fallback", juce::String ("<PROPERTIES><?x<VALUE name=\"tips\" val=\"0\"/></PROPERTIES>"), 1, 1 },
        { "'<' inside a tag: fallback", juce::String ("<PROPERTIES><VALUE name=\"tips\" val=\"0\" <x/></PROPERTIES>"), 1, 1 },
        { "nested far too deep: fallback", juce::String ("<PROPERTIES>") + juce::String::repeatedString ("<a>", 200000), 1, 1 },
    };
    for (const auto& c : cases)
    {
        file.deleteFile();
        if (c.content)
            writeFile (*c.content);
        cache = -1;
        EXPECT_EQ (ui::readSetting (cache, "tips", c.fallback), c.expected) << c.what;
        EXPECT_EQ (cache.load(), c.expected) << c.what;
        if (! c.content)
            EXPECT_FALSE (file.exists()) << c.what << ": reading writes nothing";
    }
}

// A file damaged past reading behaves as a malformed one: read as empty, replaced by the
// next write, which keeps only the key written.
TEST_F (UserSettings, DamagedFileIsReplacedByTheNextWrite)
{
    const std::string damaged[] = {
        "<PROPERTIES><VALUE name=\"lang\" val=\"0\"/><?x<VALUE name=\"tips\" val=\"0\"/></PROPERTIES>",
        "<PROPERTIES><VALUE name=\"lang\" val=\"0\"/><VALUE name=\"tips\" val=\"\xC0\xAF\"/></PROPERTIES>", // not UTF-8
    };
    for (const auto& bytes : damaged)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        cache = -1;
        EXPECT_EQ (ui::readSetting (cache, "lang", 1), 1);
        EXPECT_EQ (ui::readStringSetting ("temaPropio", "none"), "none");
        ASSERT_TRUE (file.existsAsFile()) << "reading leaves the file alone";
        ui::writeSetting (cache, "tips", true);
        const auto settings = ui::openSettingsFile ("Dorneo");
        EXPECT_EQ (settings->getFile(), file);
        EXPECT_EQ (settings->getIntValue ("tips", -1), 1);
        EXPECT_FALSE (settings->containsKey ("lang"));

        // The theme's writer replaces it too, and says that it saved.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_TRUE (ui::writeStringSetting ("temaPropio", "Noche.krtema"));
        EXPECT_EQ (ui::readStringSetting ("temaPropio"), "Noche.krtema");
    }
}

// Something other than a regular file where the settings belong: a FIFO (a blocking read
// hung the editor's constructor) or a link to /dev/zero (read without end, out of memory).
// Read at once as no file, replaced by the next write.
TEST_F (UserSettings, SpecialFileWhereTheSettingsBelong)
{
    const std::function<void()> makers[] = {
        [this] { ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); },
        [this] { ASSERT_EQ (::symlink ("/dev/zero", file.getFullPathName().toRawUTF8()), 0); },
    };
    for (const auto& make : makers)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        make();
        cache = -1;
        auto read = std::async (std::launch::async, [this] { return ui::readSetting (cache, "tips", 1); });
        if (read.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "reading " << file.getFullPathName() << " blocks";
            // A writer that closes at once lets the blocked reader see the end.
            ::close (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK));
        }
        EXPECT_EQ (read.get(), 1);
        EXPECT_EQ (ui::readStringSetting ("temaPropio", "none"), "none");

        ui::writeSetting (cache, "tips", false);
        EXPECT_TRUE (file.existsAsFile() && ! file.isSymbolicLink());
        EXPECT_EQ (ui::openSettingsFile ("Dorneo")->getIntValue ("tips", -1), 0);
    }
}

// The theme key: written under the same lock, re-reading the file, and a failed save is
// reported to the caller.
TEST_F (UserSettings, StringKeyWriter)
{
    EXPECT_EQ (ui::readStringSetting ("temaPropio"), "") << "absent: empty";
    EXPECT_EQ (ui::readStringSetting ("temaPropio", "x"), "x");
    EXPECT_FALSE (file.exists()) << "reading writes nothing";

    for (const juce::String value : { "Noche.krtema", "Año, cálido; #2.krtema", "" })
    {
        ASSERT_TRUE (ui::writeStringSetting ("temaPropio", value)) << value;
        EXPECT_EQ (ui::readStringSetting ("temaPropio", "absent"), value) << "read afresh, not cached";
    }

    // Another process changed a key since: the writer re-reads and keeps it.
    writeFile (propertiesWith ("tips", "0"));
    ASSERT_TRUE (ui::writeStringSetting ("temaPropio", "Dia.krtema"));
    const auto settings = ui::openSettingsFile ("Dorneo");
    EXPECT_EQ (settings->getIntValue ("tips", -1), 0);
    EXPECT_EQ (settings->getValue ("temaPropio"), "Dia.krtema");

    // The settings folder cannot be made (a file stands in its place): the save fails, said so.
    file.getParentDirectory().deleteRecursively();
    file.getParentDirectory().replaceWithText ("not a folder");
    EXPECT_FALSE (ui::writeStringSetting ("temaPropio", "Dia.krtema"));
    EXPECT_EQ (ui::readStringSetting ("temaPropio", "absent"), "absent");
}

// Writers serialise on a lock file in the user's own settings folder (a lock shared by all
// users in /var/tmp let a second user write unlocked). A writer waits while another holds
// it, and goes ahead once it is released.
TEST_F (UserSettings, WritersWaitForTheLockInTheUsersFolder)
{
    const auto lockFile = file.getParentDirectory().getChildFile (".Vendrastolio_Dorneo.lock");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const int held = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (held, 0);
    ASSERT_EQ (::flock (held, LOCK_EX), 0);

    std::atomic<bool> done { false };
    std::thread writer ([&] {
        ui::writeSetting (cache, "tips", false);
        EXPECT_TRUE (ui::writeStringSetting ("temaPropio", "Noche.krtema"));
        done = true;
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_FALSE (done.load()) << "wrote while another writer held the lock";
    EXPECT_FALSE (file.exists()) << "wrote while another writer held the lock";
    ::flock (held, LOCK_UN);
    ::close (held);
    writer.join();
    EXPECT_EQ (ui::openSettingsFile ("Dorneo")->getIntValue ("tips", -1), 0);
    EXPECT_EQ (ui::readStringSetting ("temaPropio"), "Noche.krtema");
}

TEST_F (UserSettings, ReadOncePerProcess)
{
    writeFile (propertiesWith ("tips", "0"));
    EXPECT_EQ (ui::readSetting (cache, "tips", 1), 0);
    writeFile (propertiesWith ("tips", "1")); // another process changes it
    EXPECT_EQ (ui::readSetting (cache, "tips", 1), 0) << "the cached value stands until the host restarts";

    // A write is seen at once by the next read, and the language button pressed twice
    // leaves the file as it was.
    cache = -1;
    const int first = ui::readSetting (cache, "lang", 1);
    ui::writeSetting (cache, "lang", first == 0);
    EXPECT_EQ (ui::readSetting (cache, "lang", 1), first == 0 ? 1 : 0);
    ui::writeSetting (cache, "lang", first == 1);
    EXPECT_EQ (ui::readSetting (cache, "lang", 1), first);
    EXPECT_EQ (ui::openSettingsFile ("Dorneo")->getIntValue ("lang", -1), first);
    EXPECT_EQ (ui::openSettingsFile ("Dorneo")->getIntValue ("tips", -1), 1) << "the other key survives";
}

TEST_F (UserSettings, DefaultLanguageFromTheLocale)
{
    const ScopedEnv noAll ("LC_ALL", nullptr);
    const ScopedEnv noMessages ("LC_MESSAGES", nullptr);
    for (const char* lang : { "C", "POSIX", "C.UTF-8", "" })
    {
        const ScopedEnv l ("LANG", lang);
        EXPECT_FALSE (ui::localeIsSpanish()) << lang;
        EXPECT_EQ (ui::defaultLang(), 1) << lang;
    }

    // A Spanish locale compiled into a private locale folder, so the locale database
    // itself is asked; the machine need not have it installed.
    const auto locales = home.dir.getChildFile ("locales");
    locales.createDirectory();
    const auto compile = [&] (const char* source, const char* name) {
        const auto cmd = juce::String ("localedef -i ") + source + " -f UTF-8 "
                         + locales.getChildFile (name).getFullPathName().quoted() + " >/dev/null 2>&1";
        return std::system (cmd.toRawUTF8()) == 0 && locales.getChildFile (name).isDirectory();
    };
    if (! compile ("es_ES", "es_ES.UTF-8") || ! compile ("en_GB", "en_GB.UTF-8"))
        GTEST_SKIP() << "localedef cannot build the test locales here";
    const ScopedEnv path ("LOCPATH", locales.getFullPathName().toRawUTF8());
    {
        const ScopedEnv l ("LANG", "es_ES.UTF-8");
        EXPECT_TRUE (ui::localeIsSpanish());
        EXPECT_EQ (ui::defaultLang(), 0);
        EXPECT_FALSE (file.exists()) << "no file is written by asking";
        const ScopedEnv m ("LC_MESSAGES", "en_GB.UTF-8");
        EXPECT_FALSE (ui::localeIsSpanish()) << "the messages language decides";
    }
    {
        const ScopedEnv l ("LANG", "en_GB.UTF-8");
        EXPECT_FALSE (ui::localeIsSpanish());
        const ScopedEnv all ("LC_ALL", "es_ES.UTF-8");
        EXPECT_TRUE (ui::localeIsSpanish());
    }
    EXPECT_EQ (std::string (setlocale (LC_ALL, nullptr)), "C") << "the process locale is left alone";
}

// Run by TwoProcessesLoseNoKey in child processes only (disabled, so test discovery leaves it out).
TEST (UserSettingsWriter, DISABLED_WriteKeys)
{
    const char* who = std::getenv ("DORNEO_SETTINGS_WRITER");
    if (who == nullptr)
        GTEST_SKIP() << "only run as a child of TwoProcessesLoseNoKey";
    std::atomic<int> cache { -1 };
    for (int i = 0; i < 40; ++i)
    {
        const auto key = juce::String (who) + juce::String (i);
        if (i % 4 == 3)
            EXPECT_TRUE (ui::writeStringSetting (key.toRawUTF8(), "1"));
        else
            ui::writeSetting (cache, key.toRawUTF8(), (i % 2) != 0);
    }
}

TEST_F (UserSettings, TwoProcessesLoseNoKey)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::vector<pid_t> children;
    for (const char* who : { "first", "second" })
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "DORNEO_SETTINGS_WRITER=", 23) != 0)
                env.emplace_back (*e);
        env.push_back (std::string ("DORNEO_SETTINGS_WRITER=") + who);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        std::string filter = "--gtest_filter=UserSettingsWriter.DISABLED_WriteKeys";
        std::string alsoDisabled = "--gtest_also_run_disabled_tests";
        std::string arg0 = self;
        char* argv[] = { arg0.data(), filter.data(), alsoDisabled.data(), nullptr };
        pid_t child = 0;
        ASSERT_EQ (posix_spawn (&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        children.push_back (child);
    }
    for (auto child : children)
    {
        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }
    const auto settings = ui::openSettingsFile ("Dorneo");
    int present = 0;
    for (const char* who : { "first", "second" })
        for (int i = 0; i < 40; ++i)
        {
            const auto key = juce::String (who) + juce::String (i);
            if (settings->containsKey (key))
            {
                ++present;
                EXPECT_EQ (settings->getIntValue (key, -1), i % 2) << key;
            }
            else
                ADD_FAILURE() << "lost " << key;
        }
    EXPECT_EQ (present, 80);
}
