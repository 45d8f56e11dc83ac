#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "host/ReaperEmbed.h"

#include <algorithm>
#include <limits>
#include <cmath>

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

    // A host may process, or ask for the latency, before it prepares: have a
    // working 48 kHz engine from the start.
    prepareEngine (48000.0);
    pendingLatency = chain.latency();
    setLatencySamples (pendingLatency);
    latencyReporter.startTimer (10);
}

DorneoAudioProcessor::~DorneoAudioProcessor()
{
    latencyReporter.stopTimer();
    reaperEmbed.reset();
}

ReaperEmbed& DorneoAudioProcessor::getReaperEmbed()
{
    std::call_once (reaperEmbedMade, [this] { reaperEmbed = std::make_unique<ReaperEmbed> (*this); });
    return *reaperEmbed;
}

int32_t DorneoAudioProcessor::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    return getReaperEmbed().queryIEditController (iid, obj);
}

void DorneoAudioProcessor::setIHostApplication (Steinberg::FUnknown* host)
{
    getReaperEmbed().setIHostApplication (host);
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

void DorneoAudioProcessor::prepareEngine (double sampleRate)
{
    const double fs = sampleRate > 0 ? sampleRate : 48000.0;
    chain.prepare (fs);
    chain.update (chainSettings()); // first-time initialisation
    for (auto& d : outputTruePeakDetectors)
        d.prepare (fs);
    loudness.prepare (fs);
}

void DorneoAudioProcessor::prepareToPlay (double sampleRate, int)
{
    prepareEngine (sampleRate);
    const int latency = chain.latency();
    pendingLatency.store (latency);
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

namespace
{
// Plain read, then exchange: a reader's clear that falls in between only prolongs a reading by one tick.
void publishMax (std::atomic<float>& reading, float value)
{
    reading.exchange (std::max (reading.load (std::memory_order_relaxed), value));
}

void publishMin (std::atomic<float>& reading, float value)
{
    reading.exchange (std::min (reading.load (std::memory_order_relaxed), value));
}

// Written as a comparison and a select (false for NaN and the infinities), which
// the compiler turns into vector code over a run.
double finiteOrZero (float x)
{
    return std::fabs (x) <= std::numeric_limits<float>::max() ? static_cast<double> (x) : 0.0;
}

float finiteOrZero (double x)
{
    const auto f = static_cast<float> (x);
    return std::fabs (f) <= std::numeric_limits<float>::max() ? f : 0.0f;
}

// Samples per run of the chain and of the output true-peak detectors (their
// buffers go on the stack).
constexpr int kChainRun = 256;
constexpr int kMeterRun = 256;
} // namespace

void DorneoAudioProcessor::publishPeaks (const juce::AudioBuffer<float>& buffer, int leftChannel, int rightChannel, bool input)
{
    const int n = buffer.getNumSamples();
    const float left = buffer.getMagnitude (leftChannel, 0, n);
    const float right = buffer.getMagnitude (rightChannel, 0, n);
    publishMax (input ? inputPeakLeft : outputPeakLeft, left);
    publishMax (input ? inputPeakRight : outputPeakRight, right);
    publishMax (input ? panelInputPeak : panelOutputPeak, std::max (left, right));
}

void DorneoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    if (getBusCount (true) == 0 || getChannelCountOfBus (true, 0) == 0 || buffer.getNumChannels() == 0)
        return;

    const int numSamples = buffer.getNumSamples();
    const bool stereo = getChannelCountOfBus (true, 0) >= 2 && getChannelCountOfBus (false, 0) >= 2 && buffer.getNumChannels() >= 2;
    float* const outLeft = buffer.getWritePointer (0);
    float* const outRight = stereo ? buffer.getWritePointer (1) : nullptr;
    const float* const inLeft = outLeft;
    const float* const inRight = stereo ? outRight : outLeft;

    // The sidechain: an absent channel reads as silence.
    const float* scLeft = nullptr;
    const float* scRight = nullptr;
    if (getBusCount (true) > 1 && getBus (true, 1)->isEnabled())
    {
        const int scChannels = getChannelCountOfBus (true, 1);
        const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
        if (scChannels >= 1 && first < buffer.getNumChannels())
            scLeft = buffer.getReadPointer (first);
        if (scChannels >= 2 && first + 1 < buffer.getNumChannels())
            scRight = buffer.getReadPointer (first + 1);
    }

    publishPeaks (buffer, 0, stereo ? 1 : 0, true);

    chain.update (chainSettings());
    if (meterResetRequest.exchange (false))
        loudness.reset();

    const bool measureOutput = openEditors.load (std::memory_order_relaxed) >= 1;
    dn::Chain::BlockReadings readings;
    float blockTruePeak = 0;

    // The chain takes the block in runs of pairs (its safety limiter works across time).
    for (int start = 0; start < numSamples; start += kChainRun)
    {
        const int count = std::min (kChainRun, numSamples - start);
        double left[kChainRun], right[kChainRun], sl[kChainRun], sr[kChainRun];
        auto take = [count] (double* to, const float* from)
        {
            if (from == nullptr)
                std::fill (to, to + count, 0.0);
            else
                for (int i = 0; i < count; ++i)
                    to[i] = finiteOrZero (from[i]);
        };
        take (left, inLeft + start);
        take (right, inRight + start);
        take (sl, scLeft != nullptr ? scLeft + start : nullptr);
        take (sr, scRight != nullptr ? scRight + start : nullptr);

        chain.process (left, right, sl, sr, count, readings);

        // Huge makeup with the safety limiter off can overflow single precision.
        for (int i = 0; i < count; ++i)
            outLeft[start + i] = finiteOrZero (left[i]);
        if (outRight != nullptr)
            for (int i = 0; i < count; ++i)
                outRight[start + i] = finiteOrZero (right[i]);
    }
    const double blockGrA = readings.module[0], blockGrB = readings.module[1];
    const double blockLiftA = readings.lift[0], blockLiftB = readings.lift[1], blockSafety = readings.safety;

    // The output meters read the finished block: the true-peak detectors take it in
    // runs, which they process several samples per vector.
    if (measureOutput)
    {
        const float* const meterRight = stereo ? outRight : outLeft;
        for (int start = 0; start < numSamples; start += kMeterRun)
        {
            const int count = std::min (kMeterRun, numSamples - start);
            float peaks[kMeterRun];
            outputTruePeakDetectors[0].process (outLeft + start, peaks, count);
            blockTruePeak = std::max (blockTruePeak, *std::max_element (peaks, peaks + count));
            outputTruePeakDetectors[1].process (meterRight + start, peaks, count);
            blockTruePeak = std::max (blockTruePeak, *std::max_element (peaks, peaks + count));
        }
        loudness.process (outLeft, meterRight, numSamples);
    }

    publishMin (safetyGainReduction, static_cast<float> (blockSafety));
    publishMax (outputTruePeak, blockTruePeak);
    loudnessMomentary.exchange (static_cast<float> (loudness.momentary()));
    loudnessShortTerm.exchange (static_cast<float> (loudness.shortTerm()));
    loudnessIntegrated.exchange (static_cast<float> (loudness.integrated()));

    const int latency = chain.latency();
    if (latency != pendingLatency.load (std::memory_order_relaxed))
        pendingLatency.store (latency); // reportLatency() passes it on

    publishMin (gainReductionA, static_cast<float> (blockGrA));
    publishMax (liftA, static_cast<float> (blockLiftA));
    publishMin (gainReductionB, static_cast<float> (blockGrB));
    publishMax (liftB, static_cast<float> (blockLiftB));
    publishMin (panelGainReductionA, static_cast<float> (blockGrA));

    publishPeaks (buffer, 0, stereo ? 1 : 0, false);
}

void DorneoAudioProcessor::reportLatency()
{
    const int latency = pendingLatency.load();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

juce::AudioProcessorEditor* DorneoAudioProcessor::createEditor()
{
    return new DorneoAudioProcessorEditor (*this);
}

// getStateInformation and setStateInformation: src/state/StatePersistence.cpp.

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DorneoAudioProcessor();
}
