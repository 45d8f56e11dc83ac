// The chooser of the dither's noise shape: a button showing the shape, whose menu sets it.
// The shape is a property of the state, not a parameter: it is saved with the project and
// left alone by presets, A/B and undo, as the dither switch is.
#include "editor/DorneoContent.h"

#include "look/MenuTexts.h"
#include "processor/PluginProcessor.h"

using namespace words;

juce::String DorneoContent::ditherShapeText (int shape, bool en)
{
    return kDitherShapes[juce::jlimit (0, dn::kNumDitherShapes - 1, shape)].text (en) + juce::String::fromUTF8 (kShapeMark);
}

juce::PopupMenu DorneoContent::buildDitherShapeMenu (int current, double sampleRate, bool en)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (kShapeMenuTitle.text (en));
    for (int shape = 0; shape < dn::kNumDitherShapes; ++shape)
        menu.addItem (shape + 1, kShapeItems[shape].text (en), true, shape == current);
    if (! dn::ditherShapeActive (static_cast<int> (dn::DitherShape::Strong), sampleRate))
    {
        menu.addSeparator();
        menu.addItem (dn::kNumDitherShapes + 1,
                      kShapeFlatHere[0].text (en) + juce::String (juce::roundToInt (sampleRate)) + kShapeFlatHere[1].text (en), false);
    }
    return menu;
}

void DorneoContent::showDitherShapeMenu()
{
    const double rate = processor.getSampleRate() > 0 ? processor.getSampleRate() : 48000.0;
    showMenu (buildDitherShapeMenu (processor.ditherShape(), rate, ui::langEn()), ditherShapeButton,
              [safe = juce::Component::SafePointer<DorneoContent> (this)] (int id)
              {
                  auto* content = safe.getComponent();
                  if (content == nullptr || id < 1 || id > dn::kNumDitherShapes)
                      return;
                  content->processor.setDitherShape (id - 1);
                  content->ditherShapeButton.setButtonText (ditherShapeText (id - 1, ui::langEn()));
              });
}
