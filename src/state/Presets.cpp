#include "state/Presets.h"

#include "processor/PluginProcessor.h"
#include "state/RegularFile.h"
#include "state/UserDirs.h"
#include "state/StateIo.h"

#include <algorithm>

namespace
{
const juce::Identifier kPresetName { "presetName" };
} // namespace

juce::File DorneoAudioProcessor::userPresetFolder()
{
    return stateio::documentsFolder()
        .getChildFile ("Vendrastolio")
        .getChildFile ("Dorneo")
        .getChildFile ("Presets");
}

namespace presets
{
juce::Array<juce::File> listPresets (const juce::File& folder)
{
    juce::Array<juce::File> found;
    if (! folder.isDirectory())
        return found;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + kExtension))
    {
        const auto name = f.getFileName();
        // Case-sensitive whatever the wildcard matcher does. Hidden files are editors'
        // lock files (".#Warm.dnpreset") and other systems' metadata ("._Warm.dnpreset").
        if (name.endsWith (kExtension) && ! name.startsWithChar ('.'))
            found.add (f);
    }
    std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compare (b.getFullPathName()) < 0;
    });
    return found;
}

juce::String proposedName (DorneoAudioProcessor& processor)
{
    juce::String name;
    {
        const juce::ScopedLock lock (processor.stateLock);
        name = processor.apvts.state[kPresetName].toString();
    }
    // The name comes from a project or a preset file: nothing that leaves the folder
    // ("/", "..") or hides the file; all else is a legal Linux file name and stays, so
    // that loading "Vocals, bright" and saving again proposes the same file. (JUCE's
    // legal-file-name filter also strips , ; : # @ and more.)
    name = name.removeCharacters ("/");
    while (name.startsWithChar ('.'))
        name = name.substring (1);
    return name.isEmpty() ? juce::String ("Preset") : name;
}

juce::File proposedFile (DorneoAudioProcessor& processor, const juce::File& folder)
{
    return folder.getChildFile (proposedName (processor) + kExtension);
}

juce::File withPresetExtension (const juce::File& chosen)
{
    if (chosen == juce::File())
        return {};
    const auto name = chosen.getFileName();
    // Only a dot that follows some of the name starts an extension (".bashrc" has none),
    // and only letters make one: the dot in "Master v1.2" or "Mix 2.0 loud" is the name's.
    // Compared with its case: "X.DNPRESET" would never be listed again.
    const int dot = name.lastIndexOfChar ('.');
    const auto extension = dot > 0 ? name.substring (dot + 1) : juce::String();
    const bool lettersOnly = extension.isNotEmpty()
                             && extension.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const auto stem = lettersOnly ? name.substring (0, dot) : name;
    if (stem.isEmpty() || stem.startsWithChar ('.'))
        return {};
    return chosen.getSiblingFile (stem + kExtension);
}

juce::File otherFileReplaced (const juce::File& chosen)
{
    const auto file = withPresetExtension (chosen);
    return file != juce::File() && file != chosen && file.exists() ? file : juce::File();
}

bool savePreset (DorneoAudioProcessor& processor, const juce::File& chosen, bool replaceOther)
{
    const auto file = withPresetExtension (chosen);
    if (file == juce::File() || (! replaceOther && otherFileReplaced (chosen) != juce::File()))
        return false;
    const auto name = file.getFileNameWithoutExtension();

    auto copy = processor.copyLiveState();
    copy.setProperty ("stateVersion", stateio::kStateVersion, nullptr);
    copy.setProperty (kPresetName, name, nullptr);
    copy.removeProperty ("uiW", nullptr);
    copy.removeProperty ("uiH", nullptr);

    const auto xml = copy.createXml();
    if (xml == nullptr || ! file.getParentDirectory().createDirectory() || ! xml->writeTo (file))
        return false;
    processor.setLiveProperty (kPresetName, name);
    return true;
}

juce::ValueTree readPreset (DorneoAudioProcessor& processor, const juce::File& file)
{
    // Not through a stream: opening a FIFO would block the message thread.
    const auto bytes = stateio::readRegularFile (file, kMaxPresetBytes);
    if (! bytes)
        return {};
    const auto* data = static_cast<const char*> (bytes->getData());
    size_t size = bytes->getSize();
    stateio::skipByteOrderMark (data, size);
    const auto xml = stateio::parseStateXml (data, size);
    if (xml == nullptr)
        return {};
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return {};
    return processor.sanitizeState (DorneoAudioProcessor::migrateState (tree));
}

bool loadPreset (DorneoAudioProcessor& processor, const juce::File& file)
{
    const auto tree = readPreset (processor, file);
    if (! tree.isValid())
        return false;
    processor.beginUndoTransaction();
    processor.applyParams (tree);
    // The name shown is the file's, not the one stored inside it.
    processor.setLiveProperty (kPresetName, file.getFileNameWithoutExtension());
    return true;
}

void initPreset (DorneoAudioProcessor& processor)
{
    processor.beginUndoTransaction();
    processor.applyParams (juce::ValueTree());
    processor.setLiveProperty (kPresetName, juce::String());
}
} // namespace presets
