// Two-language texts and help tooltips. A help text is one string: the Spanish text, the
// character U+001F, then the English text; it is split when it is shown, so a language
// switch needs no re-attaching.
#pragma once

#include "state/ParamTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ui
{
// The separator between the Spanish and the English text.
constexpr juce::juce_wchar kTipSeparator = 0x1f;

// A text in both languages (UTF-8).
struct Tip
{
    const char* es;
    const char* en;
};

// es + U+001F + en; a null pointer counts as an empty text.
juce::String tip (const char* es, const char* en);
inline juce::String tip (const Tip& t) { return tip (t.es, t.en); }

// The side of a two-language text for the language; the whole text when it has no separator.
juce::String tipText (const juce::String& text, bool english);

// True when the help language is English: the "lang" setting, by default from the locale.
bool langEn();

// True when help tooltips are on (the "tips" setting, on by default).
bool tipsOn();

// The help text of each module parameter slot, in slot order.
extern const Tip kTips[pid::NumSlots];

// The help texts of the editor's other controls.
namespace help
{
extern const Tip presetButton, deltaButton, deltaTriangle, safetyButton, moduleTabs, modeChoices, undoButton,
    redoButton, compareButtons, copyButton, langButton, tipsButton, routingChoice, blendSlider, bypassButton,
    ditherChoice, ditherShapeButton, display, meters, warningTip, advButtons, levelerDeltaButtons;
// Put before the UNMASK help while UNMASK is up and the module's EXT SC is off.
extern const Tip unmaskNeedsExtSc;
// The MATCH switch and its banner.
extern const Tip matchButton;
} // namespace help
} // namespace ui

// The editor's tooltip window: shows the help text of its own editor's controls, in the
// current language.
class LangTooltipWindow : public juce::TooltipWindow
{
public:
    // owner: the editor content whose controls this window explains.
    explicit LangTooltipWindow (juce::Component& owner);

    juce::String getTipFor (juce::Component&) override;

    // A window without a parent would take the scale of the component under the mouse
    // while placing itself against an unscaled screen area; at the desktop's own scale the
    // two agree, so tips stay on screen at every editor size.
    float getDesktopScaleFactor() const override;

private:
    juce::Component& owner;
};
