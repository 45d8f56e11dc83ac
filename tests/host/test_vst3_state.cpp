// The plug-in state through the built Dorneo.vst3, as a DAW saves and restores it:
// JUCE's VST3 hosting hands the component state to IComponent::setState.
#include "HostKit.h"
#include "Vst3Stream.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace
{
// Saves and restores the plug-in state the way a host does and checks which parameters come back.
// values() captures each parameter as a Shown record; same() compares two records, by text alone
// for switches and by text plus value within 1e-5 for the others. The first test scrambles every
// parameter and restores the saved state into a second instance. The second test unpacks the
// component block from JUCE's hosting XML, damages it in many ways and repacks it. It then checks
// that the instance either keeps the state it was reset to or loads the good parameters, still
// renders finite audio and still saves. The third test calls IComponent::setState directly with
// TestStream, both sizeable and plain, and also checks that each stream's reference count returns
// to one.
const juce::File kBundle { DORNEO_VST3_BUNDLE };

std::unique_ptr<juce::AudioPluginInstance> load()
{
    // gtest ASSERT macros cannot be used in a function that returns a value, so the failure is
    // recorded with ADD_FAILURE and callers ASSERT on the null result.
    auto loaded = hostkit::loadVst3 (kBundle);
    if (loaded.instance == nullptr)
        ADD_FAILURE() << loaded.error;
    return std::move (loaded.instance);
}

// Each parameter as the host shows it. Switches are compared by their text: the host
// keeps the value it last sent (0.7, say) where the plug-in stores the switch itself.
struct Shown
{
    float value;
    juce::String text;
    bool isSwitch;
};

std::vector<Shown> values (juce::AudioPluginInstance& p)
{
    std::vector<Shown> v;
    for (auto* param : p.getParameters())
        v.push_back ({ param->getValue(), param->getText (param->getValue(), 64), param->isBoolean() || param->getNumSteps() == 2 });
    return v;
}

bool same (const Shown& a, const Shown& b)
{
    // The text must always match; the value tolerance is skipped for switches. For example, a host
    // value of 0.7 and a stored switch value of 1.0 compare equal when both show the same text.
    return a.text == b.text && (a.isSwitch || std::abs (a.value - b.value) <= 1e-5f);
}

void expectValues (juce::AudioPluginInstance& p, const std::vector<Shown>& expected, const std::string& what)
{
    const auto now = values (p);
    // A size mismatch ends only this helper, never letting the loop index past either vector; the
    // calling test continues.
    ASSERT_EQ (now.size(), expected.size()) << what;
    for (size_t i = 0; i < now.size(); ++i)
        EXPECT_TRUE (same (now[i], expected[i])) << what << ": parameter " << i << " " << p.getParameters()[(int) i]->getName (64)
                                                 << " is " << now[i].text << " (" << now[i].value << "), expected "
                                                 << expected[i].text << " (" << expected[i].value << ")";
}

// The host's saved state: JUCE's hosting XML holding the component state in base64.
juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    // A block that fails to parse, or XML with no IComponent child, gives an empty block, which
    // callers see as size 0.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* c = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (c->getAllSubText());
    return component;
}

juce::MemoryBlock hostStateWith (const juce::MemoryBlock& component)
{
    // Builds the minimal XML that componentState reads back: a single IComponent child holding the
    // block as base64.
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary (xml, b);
    return b;
}

void setState (juce::AudioPluginInstance& p, const juce::MemoryBlock& b)
{
    p.setStateInformation (b.getData(), (int) b.getSize());
}

// Every parameter away from its default, each to its own value. The plug-in snaps the
// values to their steps; reloading the instance's own state shows the host the snapped ones.
void scramble (juce::AudioPluginInstance& p)
{
    int i = 0;
    for (auto* param : p.getParameters())
    {
        // On the far side of the default, so that even a switch or a choice moves.
        const float frac = std::fmod (0.173f * (float) ++i, 1.0f);
        // A default at or below 0.5 moves to 0.8–0.99, any other default to 0–0.2, so each value
        // crosses the midpoint. For example, default 0 with frac 0.173 gives about 0.833.
        param->setValueNotifyingHost (param->getDefaultValue() <= 0.5f ? 0.8f + 0.19f * frac : 0.2f * frac);
    }
}

// One block of audio through the instance: it must come back finite.
bool processesAudio (juce::AudioPluginInstance& p)
{
    // Prepared on every call, so each check runs at 48 kHz with 512 samples whatever state was
    // just loaded.
    p.prepareToPlay (48000.0, 512);
    // One buffer carries both input and output, so it needs at least as many channels as the
    // larger side, and never fewer than two.
    juce::AudioBuffer<float> buffer (juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 512);
    // Seed 7 gives the same uniform noise in [-0.5, 0.5) on every call.
    juce::Random r (7);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, r.nextFloat() - 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < 512; ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

// Stores v as eight little-endian bytes starting at offset at; the caller must keep at + 8 within
// the block.
void putLe64 (juce::MemoryBlock& b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        static_cast<uint8_t*> (b.getData())[at + (size_t) i] = static_cast<uint8_t> (v >> (8 * i));
}
} // namespace

TEST (Vst3State, SaveIntoANewInstanceRestoresEveryParameter)
{
    auto a = load();
    ASSERT_NE (a, nullptr);
    scramble (*a);
    juce::MemoryBlock saved;
    a->getStateInformation (saved);
    // This reload must happen before values(), otherwise expected would hold the raw values the
    // host last sent rather than the snapped ones a restore yields.
    setState (*a, saved);
    const auto expected = values (*a);

    auto b = load();
    ASSERT_NE (b, nullptr);
    ASSERT_EQ (b->getParameters().size(), 134);
    int differing = 0;
    const auto fresh = values (*b);
    for (size_t i = 0; i < expected.size(); ++i)
        differing += same (fresh[i], expected[i]) ? 0 : 1;
    // All 134 fresh values must differ from expected; otherwise a parameter the restore failed to
    // set could still match by chance.
    EXPECT_EQ (differing, 134) << "the fixture moves every parameter off its default";

    setState (*b, saved);
    expectValues (*b, expected, "restored");
}

TEST (Vst3State, DamagedComponentStatesLeaveTheInstanceWorking)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    scramble (*source);
    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    setState (*source, saved);
    const auto scrambled = values (*source);
    const auto good = componentState (saved);

    // The component state is our block followed by JUCE's trailer:
    // a zero word, the private data (none), its 64-bit size, "JUCEPrivateData".
    const size_t n = good.getSize();
    const char* id = "JUCEPrivateData";
    const size_t idSize = std::strlen (id);
    // n must exceed 8 + 8 + 15 = 31 bytes before the trailer offsets below can be computed.
    ASSERT_GT (n, 8 + 8 + idSize);
    ASSERT_EQ (std::memcmp (static_cast<const char*> (good.getData()) + n - idSize, id, idSize), 0);
    // The magic sits at offset 0, which the "wrong magic" and "zero header" cases below overwrite.
    ASSERT_EQ (std::memcmp (good.getData(), "VC2!", 4), 0);
    // The offset of the 64-bit size just before the identifier. For example, n = 1000 gives 1000 −
    // 15 − 8 = 977.
    const size_t sizeField = n - idSize - 8;

    const auto withTrailerSize = [&] (uint64_t size) {
        auto b = good;
        putLe64 (b, sizeField, size);
        return b;
    };
    const auto truncated = [&] (size_t keep) {
        juce::MemoryBlock b (good.getData(), keep);
        return b;
    };

    // Unchanged means the instance keeps the defaults it was reset to; Loaded means the scrambled
    // parameters come through despite the damage.
    enum Outcome { Unchanged, Loaded };
    struct Case { const char* what; juce::MemoryBlock data; Outcome outcome; };
    std::vector<Case> cases;
    cases.push_back ({ "empty", juce::MemoryBlock(), Unchanged });
    cases.push_back ({ "4 bytes", truncated (4), Unchanged });
    cases.push_back ({ "9 bytes", truncated (9), Unchanged });
    cases.push_back ({ "half", truncated (n / 2), Unchanged });
    // Every case that damages only the trailer is expected to load, because the plug-in's own data
    // ahead of the trailer is intact.
    cases.push_back ({ "trailer identifier cut", truncated (n - 1), Loaded });
    cases.push_back ({ "trailer size all ones", withTrailerSize (~uint64_t (0)), Loaded });
    cases.push_back ({ "trailer size 2^63", withTrailerSize (uint64_t (1) << 63), Loaded });
    // n − idSize − 16 is the most the size field can cover. For n = 1000 that is 969, so this case
    // claims 970, one byte past the data.
    cases.push_back ({ "trailer size one beyond the data", withTrailerSize (n - idSize - 16 + 1), Loaded });
    {
        // The size that made the unguarded wrapper hand the plug-in a length of
        // almost 2 GB, together with a text length field that trusts it.
        auto b = withTrailerSize (uint64_t (n) - idSize - 16 - 0x7FFFFFF0u);
        const uint32_t huge = 0xFFFFFFF0u;
        // Bytes 4–7 hold the text length after the four-byte magic. memcpy writes it in host byte
        // order, which is little-endian on x86-64.
        std::memcpy (static_cast<char*> (b.getData()) + 4, &huge, 4);
        cases.push_back ({ "trailer size wrapping to 2 GB with a huge text length", b, Loaded });
    }
    {
        auto b = good;
        static_cast<char*> (b.getData())[1] = 'X';
        cases.push_back ({ "wrong magic, trailer intact", b, Unchanged });
    }
    {
        juce::MemoryBlock b (n);
        juce::Random r (3);
        r.fillBitsRandomly (b.getData(), n);
        cases.push_back ({ "random bytes", b, Unchanged });
    }
    {
        auto b = good;
        std::memcpy (b.getData(), "\0\0\0\0\0\0\0\0", 8);
        cases.push_back ({ "zero header", b, Unchanged });
    }

    auto target = load();
    ASSERT_NE (target, nullptr);
    const auto defaults = values (*target);
    juce::MemoryBlock fresh;
    target->getStateInformation (fresh);

    for (const auto& c : cases)
    {
        // Each case starts from the fresh defaults, so an Unchanged outcome is measured against
        // defaults and not against whatever the previous case loaded.
        setState (*target, fresh);
        setState (*target, hostStateWith (c.data));
        expectValues (*target, c.outcome == Loaded ? scrambled : defaults, c.what);
        EXPECT_TRUE (processesAudio (*target)) << c.what;
        juce::MemoryBlock after;
        target->getStateInformation (after);
        // After every case the instance must still produce a non-empty component block.
        EXPECT_GT (componentState (after).getSize(), 0u) << c.what << ": still saves";
    }
    // And a good state still loads afterwards.
    setState (*target, saved);
    expectValues (*target, scrambled, "good state after the damaged ones");
}

// The same, straight through IComponent::setState from the module's factory, with a
// stream of our own: with and without ISizeableStream, so both of the wrapper's ways
// of reading a stream are taken.
TEST (Vst3State, ComponentSetStateWithOurOwnStream)
{
    auto source = load();
    ASSERT_NE (source, nullptr);
    scramble (*source);
    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    const auto good = componentState (saved);
    const auto n = good.getSize();
    const size_t idSize = std::strlen ("JUCEPrivateData");
    const auto expectedLoaded = paramsOf (good);
    ASSERT_EQ (expectedLoaded.size(), 134u);

    const auto so = kBundle.getChildFile ("Contents/x86_64-linux/Dorneo.so");
    void* handle = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
    ASSERT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
    ASSERT_TRUE (moduleEntry (handle));
    {
        auto* factory = getFactory();
        Steinberg::Vst::IComponent* component = nullptr;
        // Creates only the class whose category is "Audio Module Class"; the loop stops at the
        // first instance created.
        for (int i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            Steinberg::PClassInfo info;
            ASSERT_EQ (factory->getClassInfo (i, &info), Steinberg::kResultOk);
            if (std::string (info.category) == "Audio Module Class")
                factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        ASSERT_NE (component, nullptr);
        // Initialized with no host context.
        ASSERT_EQ (component->initialize (nullptr), Steinberg::kResultOk);

        const auto getState = [&] {
            TestStream out (true);
            EXPECT_EQ (component->getState (&out), Steinberg::kResultOk);
            return out.data;
        };
        const auto fresh = getState();
        const auto expectedUnchanged = paramsOf (fresh);
        ASSERT_EQ (expectedUnchanged.size(), 134u);
        // The loaded and fresh parameter sets must differ, otherwise the loads column could not
        // tell the two outcomes apart.
        ASSERT_NE (expectedUnchanged, expectedLoaded);

        struct Case { const char* what; juce::MemoryBlock data; bool loads; };
        std::vector<Case> cases;
        {
            auto b = good;
            // The same wrapping size as in the previous test, written directly at n − idSize − 8
            // together with the huge text length.
            const uint64_t wraps = uint64_t (n) - idSize - 16 - 0x7FFFFFF0u;
            std::memcpy (static_cast<char*> (b.getData()) + n - idSize - 8, &wraps, 8);
            const uint32_t huge = 0xFFFFFFF0u;
            std::memcpy (static_cast<char*> (b.getData()) + 4, &huge, 4);
            cases.push_back ({ "trailer size wrapping to 2 GB with a huge text length", b, true });
        }
        {
            auto b = good;
            const uint64_t ones = ~uint64_t (0);
            std::memcpy (static_cast<char*> (b.getData()) + n - idSize - 8, &ones, 8);
            cases.push_back ({ "trailer size all ones", b, true });
        }
        // n / 3 cuts inside the text, so this state is expected not to load.
        cases.push_back ({ "cut in the text", juce::MemoryBlock (good.getData(), n / 3), false });
        cases.push_back ({ "intact", good, true });

        for (const bool sizeable : { true, false })
            for (const auto& c : cases)
            {
                const auto what = std::string (c.what) + (sizeable ? " (sizeable stream)" : " (plain stream)");
                TestStream reset (sizeable, fresh);
                // The reset must return kResultTrue so that each case starts from the fresh state.
                // The damaged setState's return value is not checked, only its effect.
                ASSERT_EQ (component->setState (&reset), Steinberg::kResultTrue) << what;
                TestStream in (sizeable, c.data);
                component->setState (&in);
                EXPECT_EQ (paramsOf (getState()), c.loads ? expectedLoaded : expectedUnchanged) << what;
                // The stream's reference count must be back to one once setState has returned.
                EXPECT_EQ (in.refs.load(), 1) << what << ": the stream is released";
            }

        // terminate comes before release, and the factory is released after the component, all
        // before ModuleExit and dlclose.
        component->terminate();
        component->release();
        factory->release();
    }
    moduleExit();
    dlclose (handle);
}
