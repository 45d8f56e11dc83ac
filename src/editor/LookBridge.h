// Everything the editor takes from the look: colours, fonts, the look-and-feel,
// help texts and the language. Gathered here so the views include one header.
#pragma once

#include "look/Colours.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Interim stand-ins until the look lands; replaced by its real headers.
class DorneoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void applyColours() {}
};

class LangTooltipWindow : public juce::TooltipWindow
{
public:
    LangTooltipWindow (juce::Component&, juce::LookAndFeel*) : juce::TooltipWindow (nullptr, 600) {}
};

inline juce::Font bold (float height) { return juce::Font (height, juce::Font::bold); }

namespace ui
{
inline bool langEn() { return true; }
inline juce::String tip (const char* es, const char* en)
{
    return juce::String::fromUTF8 (es != nullptr ? es : "") + juce::String::charToString (0x1f) + juce::String::fromUTF8 (en != nullptr ? en : "");
}
inline juce::String slotTip (int) { return {}; }
inline std::unique_ptr<juce::Drawable> loadEmblem (bool) { return {}; }
inline void loadSavedTheme() {}
inline std::atomic<int> themeGen { 0 };
} // namespace ui
namespace ui
{
inline juce::String advTip() { return {}; }
} // namespace ui
namespace ui
{
inline juce::String warningTip() { return {}; }
namespace help
{
inline juce::String routing() { return {}; }
inline juce::String blend() { return {}; }
inline juce::String preset() { return {}; }
inline juce::String delta() { return {}; }
inline juce::String bypass() { return {}; }
inline juce::String language() { return {}; }
inline juce::String tips() { return {}; }
inline juce::String undo() { return {}; }
inline juce::String redo() { return {}; }
inline juce::String compare() { return {}; }
inline juce::String copy() { return {}; }
inline juce::String dither() { return {}; }
inline juce::String safety() { return {}; }
inline juce::String display() { return {}; }
inline juce::String meters() { return {}; }
inline juce::String moduleTab() { return {}; }
} // namespace help
} // namespace ui
