#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

#include <cmath>

DorneoAudioProcessorEditor::DorneoAudioProcessorEditor (DorneoAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), content (p)
{
    // Read the remembered size first: sizing the editor below overwrites it.
    const int rememberedWidth = processor.editorWidth.load();
    const int rememberedHeight = processor.editorHeight.load();

    addAndMakeVisible (content);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (aspectRatio);
    setSize (DorneoContent::baseWidth, DorneoContent::baseHeight);

    // Reopen at the remembered size when it is a sensible one.
    const int w = rememberedWidth;
    if (w > 0 && rememberedHeight > 0)
    {
        const int h = static_cast<int> (std::lround (w / aspectRatio));
        if (w >= minWidth && w <= maxWidth && h >= minHeight && h <= maxHeight)
            setSize (w, h);
    }
}

DorneoAudioProcessorEditor::~DorneoAudioProcessorEditor() = default;

void DorneoAudioProcessorEditor::paint (juce::Graphics& g)
{
    // A host that ignores the aspect ratio leaves a strip beside or below the scaled
    // content: the background colour, never uninitialised black.
    g.fillAll (ui::bg);
}

void DorneoAudioProcessorEditor::resized()
{
    // The width sets the scale; a host that ignores the aspect ratio and makes the window
    // too low gets the height's scale instead, so the bottom row is never cut off.
    const float scale = juce::jmin (static_cast<float> (getWidth()) / static_cast<float> (DorneoContent::baseWidth),
                                    static_cast<float> (getHeight()) / static_cast<float> (DorneoContent::baseHeight));
    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, DorneoContent::baseWidth, DorneoContent::baseHeight);

    const int w = getWidth(), h = getHeight();
    if (w > 0 && w <= 20000 && h > 0 && h <= 20000)
    {
        processor.editorWidth.exchange (w);
        processor.editorHeight.exchange (h);
    }
}
