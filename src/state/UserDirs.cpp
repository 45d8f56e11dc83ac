#include "state/UserDirs.h"

#include "state/RegularFile.h"

#include <cstdlib>

namespace stateio
{
namespace
{
constexpr juce::int64 kMaxUserDirsBytes = 64 * 1024;

juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// An absolute folder named by an environment variable, else an invalid File.
juce::File folderFromEnvironment (const char* name)
{
    const char* value = std::getenv (name);
    if (value == nullptr || value[0] != '/')
        return {};
    return juce::File (juce::String::fromUTF8 (value));
}

// The last XDG_DOCUMENTS_DIR="..." line of user-dirs.dirs, as the shell that sources it
// would leave the variable; an invalid File when there is none.
juce::File documentsFromUserDirs()
{
    auto config = folderFromEnvironment ("XDG_CONFIG_HOME");
    if (config == juce::File())
        config = home().getChildFile (".config");
    const auto bytes = readRegularFile (config.getChildFile ("user-dirs.dirs"), kMaxUserDirsBytes);
    if (! bytes)
        return {};
    juce::File found;
    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (static_cast<const char*> (bytes->getData()), static_cast<int> (bytes->getSize())));
    for (const auto& raw : lines)
    {
        const auto line = raw.trim();
        if (! line.startsWith ("XDG_DOCUMENTS_DIR="))
            continue;
        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        // The file's format: "$HOME/yyy" or "/yyy".
        if (value.startsWith ("$HOME"))
            value = home().getFullPathName() + value.substring (5);
        else if (value.startsWith ("${HOME}"))
            value = home().getFullPathName() + value.substring (7);
        if (value.startsWithChar ('/'))
            found = juce::File (value);
    }
    return found;
}
} // namespace

juce::File documentsFolder()
{
    if (const auto fromFile = documentsFromUserDirs(); fromFile != juce::File())
        return fromFile;
    if (const auto fromEnvironment = folderFromEnvironment ("XDG_DOCUMENTS_DIR"); fromEnvironment != juce::File())
        return fromEnvironment;
    return home().getChildFile ("Documents");
}
} // namespace stateio
