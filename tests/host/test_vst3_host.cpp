// The built Dorneo.vst3 bundle, loaded through the VST3 interface exactly as a DAW does.
#include "HostKit.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
// Loads the built VST3 bundle through the shared host helper and checks what a host sees: the
// published description, the 134 parameters with their names and default texts, the bypass
// parameter, the programs, which bus layouts are accepted, and the bus names. The fixture creates
// one loaded instance in SetUpTestSuite and frees it in TearDownTestSuite, so all tests in the
// suite share that instance. SetUp stops a test early when loading failed. A separate plain test
// opens the shared library with dlopen and reads the factory and class records directly, between
// ModuleEntry and ModuleExit.
const juce::File kBundle { DORNEO_VST3_BUNDLE };

// One hosted instance for the tests of this file.
class Vst3Host : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite. A failed load is not fatal here; SetUp reports the stored
        // error text for each test instead.
        loaded = new hostkit::Loaded (hostkit::loadVst3 (kBundle));
    }
    static void TearDownTestSuite()
    {
        delete loaded;
        loaded = nullptr;
    }
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs, so plugin() never dereferences a
        // null instance.
        ASSERT_NE (loaded->instance, nullptr) << loaded->error;
    }
    // Valid only after SetUp has passed; it dereferences the shared instance without a check.
    static juce::AudioPluginInstance& plugin() { return *loaded->instance; }
    static hostkit::Loaded* loaded;
};
hostkit::Loaded* Vst3Host::loaded = nullptr;

// Input bus 0 is the main bus and input bus 1 is the sidechain, matching the bus order that
// BusNames checks; pass disabled() to switch the sidechain off.
juce::AudioProcessor::BusesLayout layout (juce::AudioChannelSet in, juce::AudioChannelSet out, juce::AudioChannelSet sidechain)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.inputBuses.add (sidechain);
    l.outputBuses.add (out);
    return l;
}

// Reads the VST3 char16 array as zero-terminated UTF-16 through JUCE and converts it to a UTF-8
// std::string.
std::string fromString128 (const Steinberg::char16* s)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s))).toStdString();
}
} // namespace

TEST_F (Vst3Host, Identity)
{
    const auto& d = loaded->description;
    EXPECT_EQ (d.name, "Dorneo");
    EXPECT_EQ (d.manufacturerName, "Vendrastolio");
    EXPECT_EQ (d.version, "1.5.1");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (plugin().getName(), "Dorneo");
}

TEST_F (Vst3Host, ParametersInHostOrderWithNamesAndDefaultTexts)
{
    const auto& params = plugin().getParameters();
    // 134 = 6 globals + 50 A slots (6–55) + 50 B slots (56–105) + 14 A leveler (106–119) + 14 B
    // leveler (120–133), matching the ranges used below.
    ASSERT_EQ (params.size(), 134);

    // Spot checks along the whole list: globals, A slots, B slots, A leveler, B leveler.
    struct Case { int index; const char* name; const char* text; };
    const Case cases[] = {
        { 0, "Bypass", "Off" },
        { 1, "Routing", "Single" },
        { 2, "Parallel Blend", "A 50 : 50 B" },
        { 3, "Dither", "Off" },
        { 4, "Safety Limiter", "On" },
        { 5, "Delta", "Off" },
        { 6, "A Mode", "Digital" },
        { 8, "A Sidechain HP", "OFF" },
        { 14, "A Digital Ratio", "3.0:1" },
        { 31, "A FET Attack", "0.20 ms" },
        { 55, "A PWM Color", "0 %" },
        { 56, "B Mode", "Limiter" },
        { 98, "B Limiter Release", "20.0 ms" },
        { 105, "B PWM Color", "0 %" },
        { 106, "A Leveler Lift From", "-30.0 dB" },
        { 119, "A Module Delta", "Off" },
        { 120, "B Leveler Lift From", "-30.0 dB" },
        { 129, "B Leveler Release", "700.0 ms" },
        { 133, "B Module Delta", "Off" },
    };
    for (const auto& c : cases)
    {
        auto* p = params[c.index];
        EXPECT_EQ (p->getName (128), c.name) << c.index;
        // Formats the default value rather than the current one, so the expected text holds
        // whatever earlier tests did to the shared instance.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 128), c.text) << c.name;
    }

    // Every module parameter carries its module's prefix, in the order A, B, A, B.
    for (int i = 6; i < 134; ++i)
    {
        // A covers 6–55 and 106–119; every other index from 6 on is B. For example, i = 110 is an
        // A leveler parameter and i = 120 is the first B leveler one.
        const bool isA = i < 56 || (i >= 106 && i < 120);
        EXPECT_TRUE (params[i]->getName (128).startsWith (isA ? "A " : "B ")) << i;
    }
}

TEST_F (Vst3Host, BypassIsTheBypassParameter)
{
    auto* bypass = plugin().getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (64), "Bypass");
    // Compares pointers: the parameter the wrapper reports as bypass must be the first listed
    // parameter itself, not a separate object.
    EXPECT_EQ (bypass, plugin().getParameters()[0]);
}

TEST_F (Vst3Host, NoProgramListBeyondTheSingleProgram)
{
    // One unnamed program: the wrapper publishes no program list and no program-change parameter.
    EXPECT_LE (plugin().getNumPrograms(), 1);
    // Zero or one program is allowed; the name is checked only when a program exists.
    if (plugin().getNumPrograms() == 1)
        EXPECT_TRUE (plugin().getProgramName (0).isEmpty());
}

TEST_F (Vst3Host, AcceptedAndRefusedLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { const char* what; juce::AudioProcessor::BusesLayout l; bool accepted; };
    // Main input and output must match, mono or stereo. The sidechain may be off, mono or stereo,
    // even on a mono main bus, but 5.1 is refused on either bus.
    const Case cases[] = {
        { "stereo + stereo sidechain", layout (Set::stereo(), Set::stereo(), Set::stereo()), true },
        { "stereo + mono sidechain", layout (Set::stereo(), Set::stereo(), Set::mono()), true },
        { "stereo, sidechain off", layout (Set::stereo(), Set::stereo(), Set::disabled()), true },
        { "mono, sidechain off", layout (Set::mono(), Set::mono(), Set::disabled()), true },
        { "mono + stereo sidechain", layout (Set::mono(), Set::mono(), Set::stereo()), true },
        { "mono in, stereo out", layout (Set::mono(), Set::stereo(), Set::disabled()), false },
        { "5.1 main", layout (Set::create5point1(), Set::create5point1(), Set::disabled()), false },
        { "5.1 sidechain", layout (Set::stereo(), Set::stereo(), Set::create5point1()), false },
    };
    plugin().releaseResources();
    // checkBusesLayoutSupported is a const query, so none of these layouts is applied to the
    // shared instance.
    for (const auto& c : cases)
        EXPECT_EQ (plugin().checkBusesLayoutSupported (c.l), c.accepted) << c.what;
}

TEST_F (Vst3Host, BusNames)
{
    // Two inputs (main, then sidechain) and one output, so the getBus indices below exist.
    ASSERT_EQ (plugin().getBusCount (true), 2);
    ASSERT_EQ (plugin().getBusCount (false), 1);
    EXPECT_EQ (plugin().getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin().getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (plugin().getBus (false, 0)->getName(), "Output");
}

// The factory and class records, read straight from the module's entry points.
TEST (Vst3Factory, RecordsAsPublished)
{
    const auto so = kBundle.getChildFile ("Contents/x86_64-linux/Dorneo.so");
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here with dlerror's
    // text. RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* handle = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    using Entry = bool (*) (void*);
    using Exit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto moduleEntry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<Exit> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (moduleExit, nullptr);
    ASSERT_NE (getFactory, nullptr);
    // ModuleEntry must succeed before the factory is fetched. Every interface taken inside the
    // block below is released before ModuleExit and dlclose.
    ASSERT_TRUE (moduleEntry (handle));

    {
        auto* factory = getFactory();
        ASSERT_NE (factory, nullptr);
        Steinberg::PFactoryInfo info;
        ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
        EXPECT_STREQ (info.vendor, "Vendrastolio");
        // The published record carries an empty URL and an empty e-mail.
        EXPECT_STREQ (info.url, "");
        EXPECT_STREQ (info.email, "");
        // The flags must be exactly kUnicode, with no other bit set.
        EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

        Steinberg::IPluginFactory2* factory2 = nullptr;
        // IPluginFactory2 is required for the PClassInfo2 fields (version, subcategories, class
        // flags). The reference it adds is released at the end.
        ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);
        ASSERT_EQ (factory->countClasses(), 2);
        int processors = 0, controllers = 0;
        for (int i = 0; i < factory->countClasses(); ++i)
        {
            Steinberg::PClassInfo2 c;
            ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
            EXPECT_STREQ (c.name, "Dorneo");
            EXPECT_STREQ (c.vendor, "Vendrastolio");
            EXPECT_STREQ (c.version, "1.5.1");
            EXPECT_EQ (c.classFlags, 0u);
            EXPECT_EQ (c.cardinality, Steinberg::PClassInfo::kManyInstances);
            // Each of the two classes must be either the processor or the controller; only the
            // processor carries the Fx subcategory. The counts after the loop then require exactly
            // one of each.
            const std::string category = c.category;
            if (category == "Audio Module Class")
            {
                ++processors;
                EXPECT_STREQ (c.subCategories, "Fx");
            }
            else if (category == "Component Controller Class")
                ++controllers;
            else
                ADD_FAILURE() << "unexpected class category " << category;
        }
        EXPECT_EQ (processors, 1);
        EXPECT_EQ (controllers, 1);

        Steinberg::IPluginFactory3* factory3 = nullptr;
        // IPluginFactory3 is optional. Only when it is present is class 0's UTF-16 name checked
        // and its reference released.
        if (factory->queryInterface (Steinberg::IPluginFactory3::iid, reinterpret_cast<void**> (&factory3)) == Steinberg::kResultOk)
        {
            Steinberg::PClassInfoW w;
            ASSERT_EQ (factory3->getClassInfoUnicode (0, &w), Steinberg::kResultOk);
            EXPECT_EQ (fromString128 (w.name), "Dorneo");
            factory3->release();
        }
        factory2->release();
        factory->release();
    }
    moduleExit();
    dlclose (handle);
}
