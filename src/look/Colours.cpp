#include "look/Colours.h"

namespace ui
{
juce::Colour bg { 0xff0b0d10 };
juce::Colour panel { 0xff13161b };
juce::Colour panel2 { 0xff1e232a };
juce::Colour grid { 0xff2a313a };
juce::Colour text { 0xffe8ecf1 };
juce::Colour textDim { 0xff7f8996 };
juce::Colour hi { 0xffe8ecf1 };
juce::Colour ember { 0xffff7a33 };
juce::Colour steel { 0xff6fb7e0 };
juce::Colour iron { 0xff566270 };
juce::Colour red { 0xffe5484d };
} // namespace ui
