#include "state/Presets.h"

#include "processor/PluginProcessor.h"
#include "state/StateIo.h"

#include <algorithm>

namespace
{
const juce::Identifier kPresetName { "presetName" };
} // namespace

juce::File DorneoAudioProcessor::userPresetFolder()
{
    // JUCE resolves XDG_DOCUMENTS_DIR from the user's user-dirs.dirs, else ~/Documents.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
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
        if (f.getFileName().endsWith (kExtension)) // case-sensitive whatever the wildcard matcher does
            found.add (f);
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
    // The name comes from a project or a preset file: no path separators, no "..".
    name = juce::File::createLegalFileName (name).trim();
    if (name.containsOnly ("."))
        name = {};
    return name.isEmpty() ? juce::String ("Preset") : name;
}

juce::File proposedFile (DorneoAudioProcessor& processor, const juce::File& folder)
{
    return folder.getChildFile (proposedName (processor) + kExtension);
}

juce::File withPresetExtension (const juce::File& chosen)
{
    // Compared with its case: "X.DNPRESET" would never be listed again.
    return chosen.getFileExtension() == kExtension ? chosen : chosen.withFileExtension (kExtension);
}

bool savePreset (DorneoAudioProcessor& processor, const juce::File& chosen)
{
    if (chosen == juce::File())
        return false;
    const auto file = withPresetExtension (chosen);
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
    if (! file.existsAsFile())
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    const auto xml = stateio::parseStateXml (bytes.getData(), bytes.getSize());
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
