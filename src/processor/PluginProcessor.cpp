#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "host/ReaperEmbed.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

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
    for (auto* param : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param); withId != nullptr && ! presetSkips (withId->paramID))
            shapingValues.push_back (apvts.getRawParameterValue (withId->paramID));
    shapingSeen.assign (shapingValues.size(), 0.0f);

    for (auto* parameter : getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter); p != nullptr && presetSkips (p->paramID))
            apvts.addParameterListener (p->paramID, &skipWriter);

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
    for (auto* parameter : getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter); p != nullptr && presetSkips (p->paramID))
            apvts.removeParameterListener (p->paramID, &skipWriter);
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
    auto c = chainSettingsFrom (globalValues, slotValues[0], slotValues[1]);
    c.ditherShape = ditherShapeValue.load (std::memory_order_relaxed);
    return c;
}

namespace
{
// Pairs per run of the chain and of the output meters (their buffers go on the stack).
constexpr int kChainRun = 256;
} // namespace

void DorneoAudioProcessor::prepareEngine (double sampleRate)
{
    const double fs = sampleRate > 0 ? sampleRate : 48000.0;
    chain.prepare (fs);
    chain.update (chainSettings()); // first-time initialisation
    for (auto& d : outputTruePeakDetectors)
        d.prepare (fs);
    loudness.prepare (fs);
    size_t ring = 1;
    while (ring < static_cast<size_t> (chain.safetyLatency() + 2 * kChainRun))
        ring *= 2;
    safetyPeakRing.assign (ring, 0.0f);
    streamPosition = 0;
    exactPairs = 0;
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

// Input past this is clamped at the door, as NaN and the infinities are zeroed: +96 dBFS,
// far above anything a host's float bus carries, and low enough that with every gain stage
// of both modules at its most (about +96 dB more) the safety limiter still sees a level it
// holds at 0 dBFS. Its gain, a double near 1 stepping down, loses the last digits past
// about 1e13 at its input: a sample of 1e16 came out at +11.5 dBFS.
constexpr float kLoudestInput = 65536.0f;

// Input as the chain takes it: finite and within kLoudestInput.
double tameInput (float x)
{
    return std::fabs (x) <= std::numeric_limits<float>::max() ? static_cast<double> (std::clamp (x, -kLoudestInput, kLoudestInput)) : 0.0;
}

float finiteOrZero (double x)
{
    const auto f = static_cast<float> (x);
    return std::fabs (f) <= std::numeric_limits<float>::max() ? f : 0.0f;
}

// tameInput (from[i]) for count samples, four per vector: the compiler keeps the
// float-to-double conversion of a select scalar, so it is spelled out here.
void takeFinite (double* to, const float* from, int count)
{
    int i = 0;
    const __m128 highest = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 noSign = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 loudest = _mm_set1_ps (kLoudestInput), quietest = _mm_set1_ps (-kLoudestInput);
    for (; i + 4 <= count; i += 4)
    {
        const __m128 v = _mm_loadu_ps (from + i);
        const __m128 finite = _mm_and_ps (v, _mm_cmple_ps (_mm_and_ps (v, noSign), highest));
        const __m128 kept = _mm_min_ps (_mm_max_ps (finite, quietest), loudest);
        _mm_storeu_pd (to + i, _mm_cvtps_pd (kept));
        _mm_storeu_pd (to + i + 2, _mm_cvtps_pd (_mm_movehl_ps (kept, kept)));
    }
    for (; i < count; ++i)
        to[i] = tameInput (from[i]);
}

// The largest of `highest` and the count readings (true-peak readings: never NaN, so
// the order of the comparisons cannot change the result), four per vector.
float highestOf (const float* readings, int count, float highest)
{
    __m128 m = _mm_set1_ps (highest);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        m = _mm_max_ps (m, _mm_loadu_ps (readings + i));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, m);
    highest = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    for (; i < count; ++i)
        highest = std::max (highest, readings[i]);
    return highest;
}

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

    auto settings = chainSettings();
    // MATCH is for listening: an offline render prints what it would print without it,
    // so there it goes at once rather than fading out.
    const bool offline = isNonRealtime();
    settings.loudnessMatch = loudnessMatch.load (std::memory_order_relaxed) && ! offline;
    if (offline && chain.match.gainDb() != 0)
        chain.match.reset();
    if (settings.loudnessMatch && shapingChanged())
        chain.match.restart();
    chain.update (settings);
    if (meterResetRequest.exchange (false))
        loudness.reset();

    const bool measureOutput = openEditors.load (std::memory_order_relaxed) >= 1;
    dn::Chain::BlockReadings readings;
    float blockTruePeak = 0;
    if (! measureOutput || ! stereo)
        exactPairs = 0; // the safety limiter's readings are not kept meanwhile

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
                takeFinite (to, from, count);
        };
        take (left, inLeft + start);
        take (right, inRight + start);
        take (sl, scLeft != nullptr ? scLeft + start : nullptr);
        take (sr, scRight != nullptr ? scRight + start : nullptr);

        float safetyPeaks[kChainRun];
        bool exact[kChainRun];
        dn::Chain::OutputTap tap;
        tap.safetyPeaks = safetyPeaks;
        tap.exact = exact;
        const bool tapped = measureOutput && stereo;
        chain.process (left, right, sl, sr, count, readings, tapped ? &tap : nullptr);

        // Huge makeup with the safety limiter off can overflow single precision.
        for (int i = 0; i < count; ++i)
            outLeft[start + i] = finiteOrZero (left[i]);
        if (outRight != nullptr)
            for (int i = 0; i < count; ++i)
                outRight[start + i] = finiteOrZero (right[i]);

        // The output meters read each run as it is finished.
        if (measureOutput)
        {
            const float* const meterRight = stereo ? outRight + start : outLeft + start;
            blockTruePeak = std::max (blockTruePeak, meterRun (outLeft + start, meterRight, count, tapped ? &tap : nullptr));
        }
    }
    const double blockGrA = readings.module[0], blockGrB = readings.module[1];
    const double blockLiftA = readings.lift[0], blockLiftB = readings.lift[1], blockSafety = readings.safety;

    if (measureOutput)
        loudness.process (outLeft, stereo ? outRight : outLeft, numSamples);

    loudnessMatchGain.store (static_cast<float> (chain.match.gainDb()), std::memory_order_relaxed);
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

bool DorneoAudioProcessor::shapingChanged()
{
    bool changed = false;
    for (size_t i = 0; i < shapingValues.size(); ++i)
    {
        const float v = shapingValues[i]->load (std::memory_order_relaxed);
        changed = changed || v != shapingSeen[i];
        shapingSeen[i] = v;
    }
    return changed;
}

// The output true-peak meter over one run of output pairs; returns the run's highest
// reading. Where the output is the safety limiter's input of safetyLatency() pairs
// before, unchanged over the detectors' whole memory, their readings are the safety
// limiter's readings of that input, to the bit: those are taken, and the detectors
// only take in the samples (which keeps their state as if they had read them).
float DorneoAudioProcessor::meterRun (const float* left, const float* right, int count, const dn::Chain::OutputTap* tap)
{
    float highest = 0;
    auto readRun = [this, &highest] (const float* l, const float* r, int n)
    {
        float peaks[kChainRun];
        outputTruePeakDetectors[0].process (l, peaks, n);
        highest = highestOf (peaks, n, highest);
        outputTruePeakDetectors[1].process (r, peaks, n);
        highest = highestOf (peaks, n, highest);
    };
    if (tap == nullptr)
    {
        readRun (left, right, count);
        return highest;
    }

    // The ring holds a power of two of readings, by stream position.
    const auto size = static_cast<uint32_t> (safetyPeakRing.size());
    const uint32_t first = streamPosition;
    auto ringStretch = [this, size] (uint32_t position, int n, auto&& use)
    {
        const uint32_t at = position & (size - 1);
        const int before = static_cast<int> (std::min (static_cast<uint32_t> (n), size - at));
        use (safetyPeakRing.data() + at, 0, before);
        use (safetyPeakRing.data(), before, n - before);
    };
    ringStretch (first, count, [tap] (float* ring, int from, int n) { std::copy (tap->safetyPeaks + from, tap->safetyPeaks + from + n, ring); });
    streamPosition = first + static_cast<uint32_t> (count);

    const auto delay = static_cast<uint32_t> (chain.safetyLatency());
    // The reading of a pair depends on the detector's memory; the delayed reading must
    // also have been kept, which it was if the pair delay back was exact too.
    const int needed = std::max (outputTruePeakDetectors[0].memory(), chain.safetyLatency()) + 1;
    // Counted up to `needed` only, so that hours of exact output cannot overflow it.
    auto after = [needed] (int pairs, bool exact) { return exact ? std::min (pairs + 1, needed) : 0; };
    int i = 0;
    while (i < count)
    {
        // The longest stretch from i on that is taken the same way.
        int end = i;
        const bool copied = after (exactPairs, tap->exact[i]) >= needed;
        if (copied)
        {
            // The count stays at `needed` up to the first pair that is not exact.
            const void* notExact = std::memchr (tap->exact + i, 0, static_cast<size_t> (count - i));
            end = notExact != nullptr ? static_cast<int> (static_cast<const bool*> (notExact) - tap->exact) : count;
            exactPairs = needed;
        }
        else
        {
            do
                exactPairs = after (exactPairs, tap->exact[end++]);
            while (end < count && after (exactPairs, tap->exact[end]) < needed);
        }
        if (copied)
        {
            outputTruePeakDetectors[0].absorb (left + i, end - i);
            outputTruePeakDetectors[1].absorb (right + i, end - i);
            ringStretch (first + static_cast<uint32_t> (i) - delay, end - i,
                         [&highest] (float* ring, int, int n) { highest = highestOf (ring, n, highest); });
        }
        else
        {
            readRun (left + i, right + i, end - i);
        }
        i = end;
    }
    return highest;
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
