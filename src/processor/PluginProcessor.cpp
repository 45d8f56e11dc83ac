#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"

DorneoAudioProcessor::DorneoAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, &undoManager, "STATE", createLayout())
{
    // The audio thread reads parameters only through these cached pointers.
    for (int module = 0; module < pid::kNumModules; ++module)
    {
        auto& values = slotValues[static_cast<size_t> (module)];
        values.module = module;
        for (int s = 0; s < pid::NumSlots; ++s)
            values.values[s] = apvts.getRawParameterValue (pid::id (module, static_cast<pid::Slot> (s)));
    }
    for (int g = 0; g < pid::NumGlobals; ++g)
        globalValues.values[g] = apvts.getRawParameterValue (pid::kGlobals[g].id);
}

DorneoAudioProcessor::~DorneoAudioProcessor()
{
    cancelPendingUpdate();
}

juce::AudioProcessorParameter* DorneoAudioProcessor::getBypassParameter() const
{
    return apvts.getParameter ("bypass");
}

bool DorneoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainIn = layouts.getMainInputChannelSet();
    const auto mainOut = layouts.getMainOutputChannelSet();
    if (mainIn != mainOut)
        return false;
    if (mainOut != juce::AudioChannelSet::mono() && mainOut != juce::AudioChannelSet::stereo())
        return false;
    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        if (sidechain.isDisabled())
            return true;
        return sidechain == juce::AudioChannelSet::mono() || sidechain == juce::AudioChannelSet::stereo();
    }
    return true;
}

dn::Settings DorneoAudioProcessor::compSettings (int slot) const
{
    return compSettingsFrom (slotValues[static_cast<size_t> (slot & 1)]);
}

dn::LevelerSettings DorneoAudioProcessor::levelerSettings (int slot) const
{
    return levelerSettingsFrom (slotValues[static_cast<size_t> (slot & 1)]);
}

dn::ChainSettings DorneoAudioProcessor::chainSettings() const
{
    return chainSettingsFrom (globalValues, slotValues[0], slotValues[1]);
}

int DorneoAudioProcessor::engineLatency() const
{
    // The dynamics chain is not wired in yet: audio passes straight through.
    return 0;
}

void DorneoAudioProcessor::prepareToPlay (double, int)
{
    const int latency = engineLatency();
    pendingLatency.store (latency);
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void DorneoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Only the main bus leaves the plug-in; clear whatever else the host handed us.
    const int mainChannels = getMainBusNumOutputChannels();
    for (int ch = mainChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const int latency = engineLatency();
    if (latency != pendingLatency.load (std::memory_order_relaxed))
    {
        pendingLatency.store (latency);
        triggerAsyncUpdate();
    }
}

void DorneoAudioProcessor::handleAsyncUpdate()
{
    const int latency = pendingLatency.load();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

juce::AudioProcessorEditor* DorneoAudioProcessor::createEditor()
{
    return new DorneoAudioProcessorEditor (*this);
}

void DorneoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void DorneoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything unreadable leaves the current state as it is.
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (apvts.state.getType()))
            apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DorneoAudioProcessor();
}
