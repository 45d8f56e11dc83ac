// Process-wide drawing colours, read by every view. They start at the factory set.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ui
{
extern juce::Colour bg, panel, panel2, grid, text, textDim, hi, ember, steel, iron, red;
} // namespace ui
