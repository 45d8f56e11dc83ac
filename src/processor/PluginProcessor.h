#pragma once

#include "dsp/Chain.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/TruePeakDetector.h"
#include "processor/SettingsMapping.h"
#include "state/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class ReaperEmbed;

class DorneoAudioProcessor : public juce::AudioProcessor,
                             public juce::VST3ClientExtensions
{
public:
    DorneoAudioProcessor();
    ~DorneoAudioProcessor() override;

    const juce::String getName() const override { return "Dorneo"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // REAPER's embedded panel. JUCE 7's VST3 wrapper finds these extensions on the
    // processor itself; they are forwarded to the panel, made on first use.
    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override;
    void setIHostApplication (Steinberg::FUnknown* host) override;
    ReaperEmbed& getReaperEmbed();

    // Settings records for the engine and the editor's curves; safe from any thread.
    dn::Settings compSettings (int slot) const;
    dn::LevelerSettings levelerSettings (int slot) const;
    dn::ChainSettings chainSettings() const;

    // State, A/B compare, undo and presets (bodies in src/state/).
    void applyParams (const juce::ValueTree& state);
    static juce::ValueTree migrateState (juce::ValueTree state);
    juce::ValueTree sanitizeState (juce::ValueTree state) const;
    static bool presetSkips (const juce::String& id);
    void selectCompare (int index);
    void copyCompare();
    void undoStep (bool redo);
    // Starts a new undo transaction (each mouse press, each preset load) under stateLock.
    void beginUndoTransaction();
    static juce::File userPresetFolder();
    // A deep copy of the live tree with the parameter values flushed into it.
    juce::ValueTree copyLiveState();
    // Sets a property of the live tree's root, outside the undo history.
    void setLiveProperty (const juce::Identifier& name, const juce::var& value);
    // Reads a property of the live tree's root (void when absent).
    juce::var liveProperty (const juce::Identifier& name);

    // The shape of the dither's noise (dn::DitherShape), the live tree's "ditherShape":
    // saved with the project and, like the dither switch, left alone by presets, A/B and
    // undo. Absent or unknown reads as Flat.
    static constexpr const char* kDitherShapeNames[] = { "Flat", "Gentle", "Strong" };
    int ditherShape() const { return ditherShapeValue.load(); }
    void setDitherShape (int shape);
    // Guards the live tree and the undo history against a host saving or loading on
    // another thread while the message thread copies the tree, sets its properties,
    // undoes or redoes.
    juce::CriticalSection stateLock;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;

    std::atomic<int> openEditors { 0 };
    juce::ValueTree compareSlots[2];
    int currentCompare = 0;
    std::atomic<int> editorWidth { 0 }, editorHeight { 0 };
    std::atomic<int> pendingLatency { 0 };

    // Meter readings. Peaks and gains accumulate until a reader exchanges them
    // with 0; loudness is overwritten every block (-100 when there is none).
    std::atomic<float> inputPeakLeft { 0 }, inputPeakRight { 0 };
    std::atomic<float> outputPeakLeft { 0 }, outputPeakRight { 0 };
    std::atomic<float> outputTruePeak { 0 };
    std::atomic<float> gainReductionA { 0 }, gainReductionB { 0 };
    std::atomic<float> liftA { 0 }, liftB { 0 };
    std::atomic<float> safetyGainReduction { 0 };
    std::atomic<float> loudnessMomentary { -100 }, loudnessShortTerm { -100 }, loudnessIntegrated { -100 };
    // The REAPER panel's own readings, so the two readers never steal each other's peaks.
    std::atomic<float> panelInputPeak { 0 }, panelOutputPeak { 0 }, panelGainReductionA { 0 };
    std::atomic<bool> meterResetRequest { false };

    // MATCH, the listening aid: the processed signal played at the input's loudness,
    // so that bypass, A/B and every setting are compared at equal loudness. The
    // editor's switch sets it; it is no parameter and not in the state tree, so it is
    // never saved with the project, a preset or an A/B slot, and a non-realtime
    // (offline) render never hears it.
    std::atomic<bool> loudnessMatch { false };
    // The gain MATCH applies at the end of the last block, in dB (0 when off).
    std::atomic<float> loudnessMatchGain { 0 };

    // The engine's latency in samples (what the host is told).
    int engineLatency() const { return chain.latency(); }

private:
    void reportLatency();
    void prepareEngine (double sampleRate);
    void publishPeaks (const juce::AudioBuffer<float>&, int leftChannel, int rightChannel, bool input);

    dn::Chain chain;
    dn::TruePeakDetector outputTruePeakDetectors[2];
    dn::LoudnessMeter loudness;
    // The safety limiter's readings of the pairs it took, by position in the stream
    // (a power-of-two ring, sized in prepare), and how many output pairs in a row were
    // exactly its input of safetyLatency() pairs before: once a whole detector memory
    // of them has passed, the output meter's readings are those readings, delayed.
    std::vector<float> safetyPeakRing;
    uint32_t streamPosition = 0;
    int exactPairs = 0;
    float meterRun (const float* left, const float* right, int count, const dn::Chain::OutputTap* tap);

    std::array<SlotValues, pid::kNumModules> slotValues;
    GlobalValues globalValues;
    // The audio thread's copy of "ditherShape".
    std::atomic<int> ditherShapeValue { 0 };

    // The parameters that shape the processed signal (all but the monitoring and
    // output switches of presetSkips) and their values at the last look: while MATCH
    // is on, a change restarts its measuring window, so the new setting is matched
    // within a second or so.
    std::vector<const std::atomic<float>*> shapingValues;
    std::vector<float> shapingSeen;
    bool shapingChanged();

    std::once_flag reaperEmbedMade;
    std::unique_ptr<ReaperEmbed> reaperEmbed;

    // The switches outside undo (presetSkips) are written into the live tree as they
    // change, outside the undo history: the parameter tree's own flush then finds the
    // value there and records nothing, so a press on BYPASS leaves no step that undoes
    // nothing. Off the message thread (automation) only a flag is raised, for the timer.
    struct SkipWriter : juce::AudioProcessorValueTreeState::Listener
    {
        explicit SkipWriter (DorneoAudioProcessor& p) : owner (p) {}
        void parameterChanged (const juce::String&, float) override;
        DorneoAudioProcessor& owner;
    };
    SkipWriter skipWriter { *this };
    std::atomic<bool> skipsPending { false };
    void writeSkipsOutsideUndo();
    void writeOutsideUndo (const juce::String& id, float value);

    // Tells the host a latency the audio thread changed, from the message thread.
    // It polls pendingLatency: triggerAsyncUpdate() would take a mutex (and may
    // allocate) on the audio thread. Last member, so it stops first.
    struct LatencyReporter : juce::Timer
    {
        explicit LatencyReporter (DorneoAudioProcessor& p) : owner (p) {}
        void timerCallback() override
        {
            owner.reportLatency();
            if (owner.skipsPending.exchange (false))
                owner.writeSkipsOutsideUndo();
        }
        DorneoAudioProcessor& owner;
    };
    LatencyReporter latencyReporter { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorneoAudioProcessor)
};
