#include "state/UserSettings.h"

#include <langinfo.h>
#include <locale.h>

namespace ui
{
std::atomic<int> currentLang { -1 };
std::atomic<int> currentTips { -1 };

std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::String& applicationName)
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
    return std::make_unique<juce::PropertiesFile> (options);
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

    // Each writer re-reads the file under the lock, so writers in other hosts keep their keys.
    juce::InterProcessLock lock (juce::String ("Vendrastolio_") + "Dorneo");
    const bool entered = lock.enter (2000);
    {
        const auto file = openSettingsFile ("Dorneo");
        file->setValue (key, value ? 1 : 0);
        file->saveIfNeeded();
    }
    if (entered)
        lock.exit();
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
