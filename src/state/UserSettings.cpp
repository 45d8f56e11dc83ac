#include "state/UserSettings.h"

#include "state/RegularFile.h"
#include "state/StateIo.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace ui
{
namespace
{
// The file holds three short keys; anything near this size is not ours.
constexpr juce::int64 kMaxSettingsBytes = 1024 * 1024;

// JUCE's XML reader never returns from some damaged text and recurses once per level of
// nesting, so a settings file gets the same look as a saved state before it reads it.
// Read as presets and themes are: a FIFO or a link to a device there would block the
// editor's constructor or stream without end.
bool safeToParse (const juce::File& file)
{
    if (! file.exists() || file.isDirectory())
        return true; // missing: JUCE reads it as empty; a folder: JUCE's read and write fail
    const auto bytes = stateio::readRegularFile (file, kMaxSettingsBytes);
    if (! bytes)
        return false; // not a regular file, too large, or unreadable
    const auto* data = static_cast<const char*> (bytes->getData());
    auto size = bytes->getSize();
    if (const void* zero = std::memchr (data, 0, size))
        size = static_cast<size_t> (static_cast<const char*> (zero) - data);
    return stateio::isValidUtf8 (data, size)
           && stateio::xmlShapeAcceptable (juce::String::fromUTF8 (data, static_cast<int> (size)), stateio::kMaxXmlDepth);
}
juce::PropertiesFile::Options settingsOptions (const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.folderName = "Vendrastolio";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // saved only when a writer asks
    options.processLock = nullptr;
    return options;
}

// The writers' lock: a file in the user's own settings folder, held with flock. JUCE's
// named lock lives in /var/tmp, shared by every user, so a second user could not open the
// first one's lock file and wrote unlocked. flock belongs to the open file, so it also
// keeps apart two writers in one process. The file is never removed: removing it would
// let a late opener lock a file that another writer no longer sees.
class SettingsLock
{
public:
    SettingsLock (const juce::File& settingsFile, int timeoutMs)
    {
        const auto folder = settingsFile.getParentDirectory();
        if (! folder.createDirectory())
            return;
        const auto path = folder.getChildFile (".Vendrastolio_Dorneo.lock").getFullPathName();
        fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                locked = true;
                return;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }
    ~SettingsLock()
    {
        if (fd >= 0)
            ::close (fd); // releases the lock with the file
    }
    SettingsLock (const SettingsLock&) = delete;
    SettingsLock& operator= (const SettingsLock&) = delete;

    bool isLocked() const { return locked; }

private:
    int fd = -1;
    bool locked = false;
};

// Every writer goes through here: under the lock (or without it after 2 s, so a stuck
// writer elsewhere cannot keep the user's choice from being saved), re-read the file,
// change one key, save it if it changed.
bool writeLocked (const char* key, const juce::var& value)
{
    const SettingsLock lock (settingsOptions ("Dorneo").getDefaultFile(), 2000);
    const auto file = openSettingsFile ("Dorneo", true);
    file->setValue (key, value);
    return file->saveIfNeeded();
}
} // namespace

std::atomic<int> currentLang { -1 };
std::atomic<int> currentTips { -1 };

std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::String& applicationName, bool forWriting)
{
    const auto options = settingsOptions (applicationName);
    const auto file = options.getDefaultFile();
    if (! safeToParse (file))
    {
        // Damaged past reading, it counts as malformed: its keys read as their defaults,
        // and a write replaces it, as JUCE does with any file it cannot parse.
        if (! forWriting)
            return std::make_unique<juce::PropertiesFile> (juce::File(), options);
        file.deleteFile();
    }
    return std::make_unique<juce::PropertiesFile> (file, options);
}

int readSetting (std::atomic<int>& cache, const char* key, int fallback)
{
    const int cached = cache.load();
    if (cached == 0 || cached == 1)
        return cached;
    int value = 0;
    {
        const auto file = openSettingsFile ("Dorneo");
        value = file->getIntValue (key, fallback) != 0 ? 1 : 0;
    }
    cache.store (value);
    return value;
}

void writeSetting (std::atomic<int>& cache, const char* key, bool value)
{
    cache.store (value ? 1 : 0);
    writeLocked (key, value ? 1 : 0); // a failed save keeps the cached choice for this process
}

juce::String readStringSetting (const char* key, const juce::String& fallback)
{
    return openSettingsFile ("Dorneo")->getValue (key, fallback);
}

bool writeStringSetting (const char* key, const juce::String& value)
{
    return writeLocked (key, value);
}

bool localeIsSpanish()
{
    // The locale that names the messages language, resolved from the environment
    // (LC_ALL, LC_MESSAGES, LANG) by newlocale, which leaves the process locale alone.
    const locale_t messages = newlocale (LC_MESSAGES_MASK, "", static_cast<locale_t> (nullptr));
    if (messages == static_cast<locale_t> (nullptr))
        return false;
    const juce::String name (nl_langinfo_l (_NL_LOCALE_NAME (LC_MESSAGES), messages));
    freelocale (messages);

    // Its two-letter language code, as the locale database records it.
    juce::String code;
    if (name.isNotEmpty())
    {
        const locale_t address = newlocale (LC_ADDRESS_MASK, name.toRawUTF8(), static_cast<locale_t> (nullptr));
        if (address != static_cast<locale_t> (nullptr))
        {
            code = nl_langinfo_l (_NL_ADDRESS_LANG_AB, address);
            freelocale (address);
        }
    }
    return code.startsWithIgnoreCase ("es");
}

int defaultLang()
{
    return localeIsSpanish() ? 0 : 1;
}
} // namespace ui
