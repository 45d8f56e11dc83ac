// A/B compare of two whole settings, and undo/redo that never touch the
// monitoring and output-safety switches.
#include "processor/PluginProcessor.h"

#include <utility>
#include <vector>

void DorneoAudioProcessor::selectCompare (int index)
{
    if ((index != 0 && index != 1) || index == currentCompare)
        return;

    compareSlots[currentCompare] = copyLiveState();

    const auto& target = compareSlots[index];
    if (target.isValid())
    {
        applyParams (target);
        setLiveProperty ("presetName", target["presetName"].toString());
    }
    // An empty slot takes the live settings as they are.
    currentCompare = index;
    const juce::ScopedLock lock (stateLock);
    undoManager.clearUndoHistory();
}

void DorneoAudioProcessor::copyCompare()
{
    compareSlots[1 - currentCompare] = copyLiveState();
}

void DorneoAudioProcessor::beginUndoTransaction()
{
    const juce::ScopedLock lock (stateLock);
    undoManager.beginNewTransaction();
}

void DorneoAudioProcessor::undoStep (bool redo)
{
    // The step rewrites the live tree and the history: not while a host copies or
    // replaces the state on its own thread.
    const juce::ScopedLock lock (stateLock);

    // Changes not yet flushed into the tree belong to the history before this step.
    copyLiveState();

    std::vector<std::pair<juce::RangedAudioParameter*, float>> kept;
    for (auto* parameter : getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter); p != nullptr && presetSkips (p->paramID))
            kept.emplace_back (p, p->convertFrom0to1 (p->getValue()));

    if (redo)
        undoManager.redo();
    else
        undoManager.undo();

    // Put the skipped switches back through the tree, outside the history; the
    // parameter tree then sets each parameter back.
    for (const auto& [p, value] : kept)
    {
        auto child = apvts.state.getChildWithProperty ("id", p->paramID);
        if (child.isValid())
            child.setProperty ("value", value, nullptr);
    }
}

void DorneoAudioProcessor::SkipWriter::parameterChanged (const juce::String& id, float value)
{
    // Called on whatever thread set the value, the audio thread included: no lock there.
    // Only the parameter that moved is written: while a state is being loaded the
    // others may not have taken the new tree's values yet.
    if (juce::MessageManager::existsAndIsCurrentThread())
        owner.writeOutsideUndo (id, value);
    else
        owner.skipsPending.store (true);
}

void DorneoAudioProcessor::writeOutsideUndo (const juce::String& id, float value)
{
    const juce::ScopedLock lock (stateLock);
    auto child = apvts.state.getChildWithProperty ("id", id);
    if (child.isValid() && static_cast<float> (child["value"]) != value)
        child.setProperty ("value", value, nullptr);
}

void DorneoAudioProcessor::writeSkipsOutsideUndo()
{
    const juce::ScopedLock lock (stateLock);
    for (auto* parameter : getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter); p != nullptr && presetSkips (p->paramID))
            writeOutsideUndo (p->paramID, p->convertFrom0to1 (p->getValue()));
}
