// The bundle's state saved and loaded on a thread of its own while audio runs on another,
// one instance and several; setState while the host prepares; process called through the
// VST3 interface before any setup.
#include "StressKit.h"
#include "Vst3Stream.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using stress::Instance;

namespace
{
// A few different states of the instance, each with every parameter at random.
std::vector<juce::MemoryBlock> randomStates (Instance& h, std::mt19937& rng, int n)
{
    std::vector<juce::MemoryBlock> states;
    for (int k = 0; k < n; ++k)
    {
        for (auto* p : h.plugin().getParameters())
            p->setValueNotifyingHost (std::uniform_real_distribution<float> (0, 1) (rng));
        juce::AudioBuffer<float> b (h.bufferChannels(), 64);
        b.clear();
        h.process (b, 64); // the values reach the processor with a block
        stress::pump (30);
        states.push_back (h.componentState());
    }
    return states;
}

// An audio thread for some instances: random blocks of loud material, random automation.
struct AudioThread
{
    AudioThread (std::vector<Instance*> list, uint32_t seed) : instances (std::move (list)), rng (seed) {}
    void step()
    {
        for (auto* h : instances)
        {
            const int n = 1 + static_cast<int> (rng() % 4096);
            stress::loudMaterial (buffer, h->bufferChannels(), n, rng, 1.5f);
            if (rng() % 4 == 0)
                h->plugin().getParameters()[static_cast<int> (rng() % 134)]->setValue (std::uniform_real_distribution<float> (0, 1) (rng));
            h->process (buffer, n);
            for (int ch = 0; ch < h->bufferChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    nonFinite += std::isfinite (buffer.getSample (ch, i)) ? 0 : 1;
            ++blocks;
        }
    }
    std::vector<Instance*> instances;
    std::mt19937 rng;
    juce::AudioBuffer<float> buffer { 4, 4096 };
    std::atomic<long> nonFinite { 0 }, blocks { 0 };
    stress::Worker worker { [this] { step(); } };
};

// Saves and loads states through IComponent on its own thread, round the instances.
struct StateThread
{
    StateThread (std::vector<Instance*> list, std::vector<juce::MemoryBlock> saved, uint32_t seed)
        : instances (std::move (list)), states (std::move (saved)), rng (seed) {}
    void step()
    {
        for (auto* h : instances)
        {
            const auto saved = h->componentState();
            if (paramsOf (saved).size() != 134)
                ++badSaves;
            if (! h->loadComponentState (rng() % 2 == 0 ? saved : states[rng() % states.size()]))
                ++refusedLoads;
            ++cycles;
        }
    }
    std::vector<Instance*> instances;
    std::vector<juce::MemoryBlock> states;
    std::mt19937 rng;
    std::atomic<long> badSaves { 0 }, refusedLoads { 0 }, cycles { 0 };
    stress::Worker worker { [this] { step(); } };
};

// Runs audio and state threads over the instances while the message thread moves
// parameters and saves and restores the host's whole state (hosting's own path) for `seconds`.
void runTogether (std::vector<Instance*> instances, double seconds, std::mt19937& rng)
{
    auto states = randomStates (*instances.front(), rng, 4);
    std::vector<std::unique_ptr<AudioThread>> audio;
    // Two audio threads, as a host spreads its tracks over its cores.
    const size_t half = (instances.size() + 1) / 2;
    audio.push_back (std::make_unique<AudioThread> (std::vector<Instance*> (instances.begin(), instances.begin() + (long) half), rng()));
    if (half < instances.size())
        audio.push_back (std::make_unique<AudioThread> (std::vector<Instance*> (instances.begin() + (long) half, instances.end()), rng()));
    StateThread state (instances, states, rng());

    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000;
    long hostCycles = 0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        auto* h = instances[rng() % instances.size()];
        // The message thread moves parameters too, at the same time as the audio threads.
        for (int k = 0; k < 4; ++k)
            h->plugin().getParameters()[static_cast<int> (rng() % 134)]->setValueNotifyingHost (std::uniform_real_distribution<float> (0, 1) (rng));
        juce::MemoryBlock whole;
        h->plugin().getStateInformation (whole);
        h->plugin().setStateInformation (whole.getData(), static_cast<int> (whole.getSize()));
        stress::pump (5);
        ++hostCycles;
    }
    state.worker.stop();
    long blocks = 0;
    for (auto& a : audio)
    {
        a->worker.stop();
        EXPECT_EQ (a->nonFinite.load(), 0);
        blocks += a->blocks;
    }
    EXPECT_EQ (state.badSaves.load(), 0) << "a state saved while audio ran lacked parameters";
    EXPECT_EQ (state.refusedLoads.load(), 0);
    EXPECT_GT (state.cycles.load(), 0);
    stress::count ("blocks", blocks);
    stress::count ("state saves and loads", state.cycles + hostCycles);
    for (auto* h : instances)
        EXPECT_EQ (paramsOf (h->componentState()).size(), 134u);
}
} // namespace

// Case 2: one instance, state saved and loaded from another thread while audio runs.
TEST (StressThreads, StateSavedAndLoadedWhileAudioRuns)
{
    std::mt19937 rng (stress::seed());
    Instance h;
    ASSERT_TRUE (h.ok());
    ASSERT_TRUE (h.setLayout ({ true, true }, 48000, 4096));
    runTogether ({ &h }, 3 * stress::budget(), rng);
}

// Case 2: two and eight instances in one process, each with audio and state traffic.
TEST (StressThreads, TwoAndEightInstancesInOneProcess)
{
    std::mt19937 rng (stress::seed());
    for (int n : { 2, 8 })
    {
        std::vector<std::unique_ptr<Instance>> owned;
        std::vector<Instance*> instances;
        for (int i = 0; i < n; ++i)
        {
            owned.push_back (std::make_unique<Instance>());
            ASSERT_TRUE (owned.back()->ok());
            ASSERT_TRUE (owned.back()->setLayout ({ i % 3 != 0, i % 2 == 0 }, stress::kRates[rng() % 4], 4096));
            instances.push_back (owned.back().get());
        }
        runTogether (instances, 2 * stress::budget(), rng);
        stress::count ("instances", n);
    }
}

// Case 4: the host prepares (message thread) while another thread loads states into the
// component; afterwards the instance holds the last state loaded and processes.
TEST (StressLifecycle, SetStateWhilePreparing)
{
    std::mt19937 rng (stress::seed());
    Instance h;
    ASSERT_TRUE (h.ok());
    const auto states = randomStates (h, rng, 4);
    std::atomic<int> last { -1 };
    std::atomic<long> loads { 0 };
    std::mt19937 loaderRng (rng());
    stress::Worker loader ([&]
    {
        const int k = static_cast<int> (loaderRng() % states.size());
        if (h.loadComponentState (states[static_cast<size_t> (k)]))
            last = k;
        ++loads;
    });
    // At least as many loads as prepares, so that the two overlap.
    const int cycles = stress::scaled (40);
    int c = 0;
    for (; c < cycles || loads < cycles; ++c)
    {
        h.prepare (stress::kRates[rng() % std::size (stress::kRates)], 1 << (rng() % 14));
        if (rng() % 3 == 0)
            h.plugin().releaseResources();
    }
    loader.stop();
    stress::count ("prepares", c);
    stress::count ("state loads", loads);
    ASSERT_GE (last.load(), 0) << loads << " loads, none taken";
    EXPECT_EQ (paramsOf (h.componentState()), paramsOf (states[static_cast<size_t> (last.load())]));

    h.prepare (48000, 512);
    juce::AudioBuffer<float> buffer (h.bufferChannels(), 512);
    for (int b = 0; b < 200; ++b)
    {
        stress::loudMaterial (buffer, h.bufferChannels(), 512, rng, 1.0f);
        h.process (buffer, 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    }
}

// Case 4, below the hosting layer: IAudioProcessor::process before setupProcessing and
// setActive, with no samples, with null buffers, and with more samples than set up.
TEST (StressLifecycle, ProcessThroughTheVst3InterfaceBeforeSetup)
{
    using namespace Steinberg;
    Instance h;
    ASSERT_TRUE (h.ok());
    h.plugin().releaseResources();
    auto* component = h.component();
    Vst::IAudioProcessor* processor = nullptr;
    ASSERT_EQ (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)), kResultOk);

    std::vector<float> left (8192, 0.5f), right (8192, -0.5f);
    float* channels[2] = { left.data(), right.data() };
    auto run = [&] (int samples, bool withBuffers)
    {
        Vst::AudioBusBuffers in {}, out {};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = out.channelBuffers32 = withBuffers ? channels : nullptr;
        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = samples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        processor->process (data);
        for (int i = 0; i < samples && withBuffers; ++i)
            if (! std::isfinite (left[(size_t) i]) || ! std::isfinite (right[(size_t) i]))
                return false;
        return true;
    };
    EXPECT_TRUE (run (512, true)) << "before setupProcessing";
    EXPECT_TRUE (run (0, false)) << "a parameter flush: no samples, no buffers";

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 256, 44100.0 };
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    EXPECT_TRUE (run (512, true)) << "set up, not active";
    component->setActive (true);
    processor->setProcessing (true);
    EXPECT_TRUE (run (8192, true)) << "32 times the block size set up";
    EXPECT_TRUE (run (1, true));
    processor->setProcessing (false);
    component->setActive (false);
    processor->release();
    stress::count ("process calls", 6);

    // The hosting layer takes over as usual afterwards.
    h.prepare (48000, 512);
    h.listeningOff();
    EXPECT_EQ (h.measureLatency(), h.reportedLatency());
}
