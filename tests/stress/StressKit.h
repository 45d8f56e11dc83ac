// What the stress cases share: the built bundle in a host (tools/HostKit), blocks of any
// size through it on any layout, the latency measured with an impulse, the run's budget
// and seeds, and the case ledger the long run's table is made from.
#pragma once

#include "HostKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Steinberg::Vst
{
class IComponent;
}

namespace stress
{
const juce::File& bundle();

// How much each case does: 1 in the quick suite, more in the long run.
double budget();
void setBudget (double);
// Work counts scaled by the budget, never below one.
int scaled (int quickCount);

// A fresh seed per case and round, printed so a failure can be replayed
// (DORNEO_STRESS_SEED=N repeats the run that printed N).
uint32_t seed();
void nextRound();

// Adds to the current case's count of what it exercised (blocks, clicks, cycles...).
void count (const char* what, long n = 1);

// The sample rates a host may run at.
constexpr double kRates[] = { 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000 };

struct Layout
{
    bool stereo = true;
    bool sidechain = false;
};

// One hosted instance of the bundle.
class Instance
{
public:
    explicit Instance (double fs = 48000, int block = 512);
    bool ok() const { return loaded.instance != nullptr; }
    juce::AudioPluginInstance& plugin() { return *loaded.instance; }

    juce::AudioProcessorParameter* param (const juce::String& name);
    void setText (const juce::String& name, const juce::String& text);
    bool on (const juce::String& name);

    // Releases, changes the buses and prepares again; false when the host refuses the layout.
    bool setLayout (Layout, double fs, int block);
    void prepare (double fs, int block);
    // The channels a host hands processBlock for the current buses.
    int bufferChannels() const;

    // Processes the buffer's first n samples in place, as one host block.
    void process (juce::AudioBuffer<float>& buffer, int n);

    // The component state through IComponent, from any thread, as a host that saves
    // or loads while audio runs does (JUCE's hosting would wait for the message thread).
    Steinberg::Vst::IComponent* component();
    juce::MemoryBlock componentState();
    bool loadComponentState (const juce::MemoryBlock&);

    // Runs the message thread until the latency the host holds stops changing.
    int reportedLatency();

    // The listening switches off (bypass, deltas, dither), so that the output is the
    // processed signal; restored by restoreListening.
    void listeningOff();
    void restoreListening();

    // Where a small impulse comes out after silence long enough for any structural
    // change to settle; -1 when nothing comes out.
    int measureLatency();

    hostkit::Loaded loaded;
    Layout layout;
    double sampleRate = 48000;
    int blockSize = 512;

private:
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> savedListening;
    juce::MidiBuffer midi;
};

// The 134 parameters' names that switch what is heard rather than what is processed.
bool isListeningSwitch (const juce::String& name);

// A thread that runs `step` over and over until stopped, at the latest when it goes:
// declared after everything its step uses, it stops first.
class Worker
{
public:
    explicit Worker (std::function<void()> step) : thread ([this, s = std::move (step)] { while (! stopping) s(); }) {}
    ~Worker() { stop(); }
    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> stopping { false };
    std::thread thread;
};

// Runs the message thread for about ms milliseconds.
void pump (int ms);

// Resident memory now and at its peak (kB), from /proc/self/status.
long residentKb();
long peakResidentKb();

// Program material: loud noise and tones well over 0 dBFS, music-like, silence.
void loudMaterial (juce::AudioBuffer<float>& b, int channels, int n, std::mt19937& rng, float peak);
} // namespace stress
