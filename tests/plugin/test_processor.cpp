// The processor shell: buses and layouts, programs, bypass, editor sizing.
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Builds the main input, then the sidechain as a second input only if one is given, then one
// output; nullopt tests a layout with no sidechain bus at all.
juce::AudioProcessor::BusesLayout layout (Set in, Set out, std::optional<Set> sidechain)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    if (sidechain)
        l.inputBuses.add (*sidechain);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (Processor, BusesAsDeclared)
{
    DorneoAudioProcessor p;
    // Two input buses, main and sidechain, and one output bus.
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    // The sidechain is off by default but offers stereo when a host enables it.
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (Processor, AcceptedAndRefusedLayouts)
{
    DorneoAudioProcessor p;
    struct Case { const char* what; juce::AudioProcessor::BusesLayout l; bool accepted; };
    // Accepted: main input equal to output, mono or stereo, with a mono, stereo, off or absent
    // sidechain. Refused: a mismatched main, 5.1 on either bus, or the main bus off.
    const Case cases[] = {
        { "stereo, sidechain stereo", layout (Set::stereo(), Set::stereo(), Set::stereo()), true },
        { "stereo, sidechain mono", layout (Set::stereo(), Set::stereo(), Set::mono()), true },
        { "stereo, sidechain off", layout (Set::stereo(), Set::stereo(), Set::disabled()), true },
        { "stereo, no sidechain bus", layout (Set::stereo(), Set::stereo(), std::nullopt), true },
        { "mono, sidechain stereo", layout (Set::mono(), Set::mono(), Set::stereo()), true },
        { "mono, sidechain off", layout (Set::mono(), Set::mono(), Set::disabled()), true },
        { "mono in, stereo out", layout (Set::mono(), Set::stereo(), Set::disabled()), false },
        { "stereo in, mono out", layout (Set::stereo(), Set::mono(), Set::disabled()), false },
        { "5.1 main", layout (Set::create5point1(), Set::create5point1(), Set::disabled()), false },
        { "5.1 sidechain", layout (Set::stereo(), Set::stereo(), Set::create5point1()), false },
        { "main off", layout (Set::disabled(), Set::disabled(), Set::disabled()), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (c.l), c.accepted) << c.what;
}

TEST (Processor, IdentityProgramsAndBypass)
{
    DorneoAudioProcessor p;
    EXPECT_EQ (p.getName(), "Dorneo");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());

    // One program with no name; switching to another index or renaming is ignored.
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Loud");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());

    // The host's bypass is the "bypass" parameter in apvts, not a separate one.
    EXPECT_EQ (p.getBypassParameter(), p.apvts.getParameter ("bypass"));
}

TEST (Processor, ProcessorSettingsReadTheLiveParameters)
{
    DorneoAudioProcessor p;
    auto* mode = p.apvts.getParameter ("mode");
    // convertTo0to1 maps choice index 3 to the normalised value the host sends.
    mode->setValueNotifyingHost (mode->convertTo0to1 (3)); // FET
    auto* ratio = p.apvts.getParameter ("fet_ratio");
    ratio->setValueNotifyingHost (ratio->convertTo0to1 (4)); // ALL
    // The settings are built from the live parameter values at the time of the call, so the ratio
    // choice just set already shows as 40.
    EXPECT_EQ (p.compSettings (0).ratio, 40);
    EXPECT_EQ (p.chainSettings().slots[0].mode, 3);
    EXPECT_EQ (p.chainSettings().slots[1].mode, 6);
    EXPECT_EQ (p.levelerSettings (1).release, 700);
}

TEST (Editor, SizesFromTheRememberedWidth)
{
    // Traced: 0 gives the default 900×640; width 1350 gives height 1350 × 640 / 900 = 960; widths
    // 2000 and 600 lie outside the 675–1800 range and fall back to the default.
    struct Case { int width, height; int expectedWidth, expectedHeight; };
    const Case cases[] = {
        { 0, 0, 900, 640 },          // never sized
        { 1350, 1, 1350, 960 },      // height follows the aspect ratio
        { 2000, 1422, 900, 640 },    // outside the limits: ignored
        { 675, 480, 675, 480 },
        { 1800, 1280, 1800, 1280 },
        { 600, 427, 900, 640 },
    };
    for (const auto& c : cases)
    {
        DorneoAudioProcessor p;
        p.editorWidth = c.width;
        p.editorHeight = c.height;
        // Creating the editor applies the remembered size, and the size it settles on is written
        // back to the processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
        EXPECT_EQ (editor->getWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ (editor->getHeight(), c.expectedHeight) << c.width;
        EXPECT_EQ (p.editorWidth.load(), c.expectedWidth);
        EXPECT_EQ (p.editorHeight.load(), c.expectedHeight);
    }
}

TEST (Editor, ScalesTheContentAsAWhole)
{
    DorneoAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    // The content always keeps its 900×640 layout and is scaled as a whole by a transform.
    auto& content = dynamic_cast<DorneoAudioProcessorEditor&> (*editor).getContent();
    // Creating an editor raises the processor's open-editor count, and destroying it lowers the
    // count again.
    EXPECT_EQ (p.openEditors.load(), 1);

    editor->setSize (675, 480);
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 900, 640));
    // 675 / 900 gives a scale of 0.75 on both axes.
    EXPECT_FLOAT_EQ (content.getTransform().mat00, 0.75f);
    EXPECT_FLOAT_EQ (content.getTransform().mat11, 0.75f);
    // Resizing records the new width in the processor, so the next editor opens at that size.
    EXPECT_EQ (p.editorWidth.load(), 675);

    editor->setSize (1350, 960);
    // 1350 / 900 gives a scale of 1.5.
    EXPECT_FLOAT_EQ (content.getTransform().mat00, 1.5f);
    EXPECT_TRUE (editor->isResizable());

    editor.reset();
    EXPECT_EQ (p.openEditors.load(), 0);
}

TEST (Editor, PaintsTheFactoryBackground)
{
    DorneoAudioProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    // The pixel in the middle and the one near the corner have the same background colour.
    EXPECT_EQ (image.getPixelAt (672, 300).getARGB(), 0xff0b0d10u);
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff0b0d10u);
}
