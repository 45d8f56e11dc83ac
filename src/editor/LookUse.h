// Everything the editor takes from the look: colours, fonts, the look-and-feel,
// help texts and the language, in one include for the views.
#pragma once

#include "look/Colours.h"
#include "look/Help.h"
#include "look/LookAndFeel.h"

namespace ui
{
// The help text of a module parameter slot, in both languages.
inline juce::String slotTip (int slot)
{
    return slot >= 0 && slot < pid::NumSlots ? tip (kTips[slot]) : juce::String();
}
} // namespace ui
