/*
 * Helpers shared by the stress tests: a budget that scales iteration counts, a per-test seed that
 * can be replayed, memory readings from /proc, and Instance, which loads the plug-in bundle
 * through hostkit and drives it as a host would. Instance keeps the sample rate, block size and
 * layout it was last prepared with; setLayout and prepare update them, and measureLatency relies
 * on them. listeningOff saves the listening switches' values before zeroing them, and
 * restoreListening puts those values back. loudMaterial fills a buffer with one randomly chosen
 * kind of signal.
 */
#include "StressKit.h"

#include "StressLedger.h"
#include "Vst3Stream.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace stress
{
namespace
{
double runBudget = 1.0;
// Raised by nextRound; each round shifts every test's seed.
uint32_t round = 0;

// Parameter display names treated as listening switches, matched exactly by isListeningSwitch.
const char* const kListening[] = { "Bypass", "Delta", "Dither", "A Module Delta", "B Module Delta", "A Leveler Delta", "B Leveler Delta" };

// Returns the number on the first line of /proc/self/status that starts with key (atol skips the
// spaces after it, and the values there are in kB); returns 0 if no line matches.
long statusKb (const char* key)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (key, 0) == 0)
            return std::atol (line.c_str() + std::strlen (key));
    return 0;
}
} // namespace

// Function-local static: the environment is read on the first call only, so later changes to it do
// not switch bundles.
const juce::File& bundle()
{
    // DORNEO_STRESS_BUNDLE: another build's bundle, or a copy kept apart from rebuilds.
    static const juce::File b { std::getenv ("DORNEO_STRESS_BUNDLE") != nullptr ? std::getenv ("DORNEO_STRESS_BUNDLE") : DORNEO_VST3_BUNDLE };
    return b;
}

double budget() { return runBudget; }
void setBudget (double b) { runBudget = b; }
// Scales a count by the budget and never returns less than 1: 10 at budget 0.04 rounds 0.4 to 0,
// which becomes 1; at budget 2.5 it gives 25.
int scaled (int quickCount) { return std::max (1, static_cast<int> (std::lround (quickCount * runBudget))); }

uint32_t seed()
{
    static const uint32_t base = []
    {
        if (const char* s = std::getenv ("DORNEO_STRESS_SEED"))
            return static_cast<uint32_t> (std::strtoul (s, nullptr, 10));
        return static_cast<uint32_t> (20261217);
    }();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info != nullptr ? std::string (info->test_suite_name()) + "." + info->name() : "";
    // The printed rerun hint gives roundBase, not s: a rerun starts at round 0, so with that value
    // as base and the same test filter it adds the same name hash and gets s again.
    const uint32_t roundBase = base + 7919u * round;
    const uint32_t s = roundBase + static_cast<uint32_t> (std::hash<std::string>() (name) & 0xffff);
    ::testing::Test::RecordProperty ("seed", std::to_string (s));
    std::cout << "[ seed     ] " << s << ", again with DORNEO_STRESS_SEED=" << roundBase << " --gtest_filter=" << name << std::endl;
    return s;
}

void nextRound() { ++round; }

void count (const char* what, long n) { ledger::add (what, n); }

bool isListeningSwitch (const juce::String& name)
{
    return std::any_of (std::begin (kListening), std::end (kListening), [&name] (const char* s) { return name == s; });
}

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

long residentKb() { return statusKb ("VmRSS:"); }
long peakResidentKb() { return statusKb ("VmHWM:"); }

// A failed load is recorded as a non-fatal failure; callers check ok() before using the plug-in.
Instance::Instance (double fs, int block) : loaded (hostkit::loadVst3 (bundle(), fs, block)), sampleRate (fs), blockSize (block)
{
    if (! ok())
        ADD_FAILURE() << loaded.error;
}

// Linear search by name, truncated to 256 characters; returns the first match, or nullptr after
// recording a failure.
juce::AudioProcessorParameter* Instance::param (const juce::String& name)
{
    for (auto* p : plugin().getParameters())
        if (p->getName (256) == name)
            return p;
    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}

void Instance::setText (const juce::String& name, const juce::String& text)
{
    if (auto* p = param (name))
        p->setValueNotifyingHost (p->getValueForText (text));
}

// A normalised value of 0.5 or more counts as on; a missing parameter reads as off.
bool Instance::on (const juce::String& name)
{
    auto* p = param (name);
    return p != nullptr && p->getValue() >= 0.5f;
}

// Releases resources before changing buses; if the plug-in refuses the layout, it returns false
// and keeps the old layout and preparation.
bool Instance::setLayout (Layout l, double fs, int block)
{
    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (l.stereo ? Set::stereo() : Set::mono());
    buses.inputBuses.add (l.sidechain ? Set::stereo() : Set::disabled());
    buses.outputBuses.add (l.stereo ? Set::stereo() : Set::mono());
    plugin().releaseResources();
    if (! plugin().setBusesLayout (buses))
        return false;
    layout = l;
    prepare (fs, block);
    return true;
}

void Instance::prepare (double fs, int block)
{
    sampleRate = fs;
    blockSize = block;
    plugin().setRateAndBufferSizeDetails (fs, block);
    plugin().prepareToPlay (fs, block);
}

// processBlock uses one buffer for inputs and outputs, so it needs the larger count: stereo with a
// stereo sidechain has 4 inputs and 2 outputs, which gives 4.
int Instance::bufferChannels() const
{
    return std::max (loaded.instance->getTotalNumInputChannels(), loaded.instance->getTotalNumOutputChannels());
}

void Instance::process (juce::AudioBuffer<float>& buffer, int n)
{
    // Wraps the first n samples of the caller's buffer without copying it; the buffer must have at
    // least bufferChannels() channels.
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), bufferChannels(), n);
    plugin().processBlock (view, midi);
}

Steinberg::Vst::IComponent* Instance::component()
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { found = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr()); }
        Steinberg::Vst::IComponent* found = nullptr;
    } visitor;
    plugin().getExtensions (visitor);
    return visitor.found;
}

juce::MemoryBlock Instance::componentState()
{
    TestStream s (true);
    component()->getState (&s);
    return s.data;
}

bool Instance::loadComponentState (const juce::MemoryBlock& state)
{
    TestStream s (true, state);
    return component()->setState (&s) == Steinberg::kResultOk;
}

// Pumps the message loop until the reported latency reads the same three times in a row, giving up
// after 100 pumps of 20 ms each.
int Instance::reportedLatency()
{
    int last = plugin().getLatencySamples();
    for (int quiet = 0, i = 0; quiet < 3 && i < 100; ++i)
    {
        pump (20);
        const int now = plugin().getLatencySamples();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    return last;
}

// Saves each listening switch's current value, then turns it off.
void Instance::listeningOff()
{
    savedListening.clear();
    for (auto* p : plugin().getParameters())
        if (isListeningSwitch (p->getName (256)))
        {
            savedListening.emplace_back (p, p->getValue());
            p->setValueNotifyingHost (0.0f);
        }
}

void Instance::restoreListening()
{
    for (auto& [p, v] : savedListening)
        p->setValueNotifyingHost (v);
    savedListening.clear();
}

int Instance::measureLatency()
{
    const int channels = bufferChannels();
    juce::AudioBuffer<float> buffer (channels, blockSize);
    // Silence long enough for a structural change (fade out, silence for the latency,
    // fade in) and the delta crossfades (a 20 ms one-pole snaps after about 0.4 s) to end.
    const int maxLatency = static_cast<int> (0.03 * sampleRate) + 2048;
    const long settle = static_cast<long> (0.6 * sampleRate) + 2 * maxLatency;
    for (long done = 0; done < settle; done += blockSize)
    {
        buffer.clear();
        process (buffer, blockSize);
    }
    reportedLatency(); // lets a changed latency reach the host first

    // An impulse 40 dB down on every main channel: well under any threshold's reach, so the
    // dynamics leave it where the delays put it.
    const int length = maxLatency + blockSize;
    int peakAt = -1;
    float peak = 0;
    const int mainChannels = layout.stereo ? 2 : 1;
    for (int at = 0; at < length; at += blockSize)
    {
        buffer.clear();
        if (at == 0)
            for (int ch = 0; ch < mainChannels; ++ch)
                buffer.setSample (ch, 0, 0.01f);
        process (buffer, blockSize);
        for (int i = 0; i < blockSize; ++i)
            if (const float v = std::abs (buffer.getSample (0, i)); v > peak)
            {
                peak = v;
                peakAt = at + i;
            }
    }
    // Returns -1 when nothing rose above 1e-6, meaning the impulse never came out.
    return peak > 1e-6f ? peakAt : -1;
}

void loudMaterial (juce::AudioBuffer<float>& b, int channels, int n, std::mt19937& rng, float peak)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::uniform_real_distribution<double> freq (30.0, 12000.0);
    // The frequency is divided by 48000 whatever rate the buffer is meant for.
    const double f = freq (rng) / 48000.0;
    // Picks one signal kind for the whole buffer: noise, a sine with a phase offset of ch radians
    // per channel, a square, or half noise and half sine.
    const int kind = static_cast<int> (rng() % 4);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            float v = 0;
            switch (kind)
            {
                case 0: v = noise (rng); break;
                case 1: v = static_cast<float> (std::sin (2 * M_PI * f * i + ch)); break;
                // 37 samples per half-cycle, so the period is 74 samples.
                case 2: v = (i / 37) % 2 == 0 ? 1.0f : -1.0f; break; // a square at full swing
                default: v = 0.5f * noise (rng) + 0.5f * static_cast<float> (std::sin (2 * M_PI * f * i)); break;
            }
            b.setSample (ch, i, peak * v);
        }
}
} // namespace stress
