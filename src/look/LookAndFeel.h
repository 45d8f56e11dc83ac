// How the editor's standard widgets, knobs and tooltips are drawn, in the theme colours.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace fam
{
// The colours of one knob; a fully transparent arc means "the arc colour passed in".
struct KnobColours
{
    juce::Colour body, pointer, marks, arc;
};

// Draws one knob into bounds. proportion: the value's position 0..1; zeroProportion: the
// position of zero for a range that spans it, or a negative number for none. Angles in
// radians clockwise from 12 o'clock.
void drawKnobIn (juce::Graphics& g, juce::Rectangle<float> bounds, float proportion, float zeroProportion,
                 float startAngle, float endAngle, juce::Colour arcColour, const KnobColours& colours, bool scale,
                 bool enabled, bool hover);
} // namespace fam

// The default sans-serif in the style "Bold" / "Regular" at a height.
juce::Font bold (float height);
juce::Font regular (float height);

// Fills an area with a light tint and 45-degree hatching on a 6 px grid fixed in x, so
// neighbouring hatched areas line up.
void fillHatched (juce::Graphics& g, const juce::Path& area, juce::Colour colour);

// The main or the small emblem, its cut-outs recoloured to the surface it is drawn on
// (ui::panel for the main one, ui::bg for the small one); null when it does not parse.
std::unique_ptr<juce::Drawable> loadEmblem (bool principal);

// A tooltip text laid out as it is drawn: regular 13, ui::text, wrapped at 320 px.
juce::TextLayout tipLayout (const juce::String& text);

// True when the font has a glyph for every character of text.
bool fontCovers (const juce::Font& font, const juce::String& text);

// The characters the editor draws beyond ASCII.
extern const char* const kEditorGlyphs;

// When the default sans lacks one of kEditorGlyphs, makes an installed family that has
// them all the default sans (of the default look-and-feel, through which JUCE finds every
// typeface). Once per process; called by DorneoLookAndFeel's constructor.
void ensureGlyphCoverage();

class DorneoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DorneoLookAndFeel();
    ~DorneoLookAndFeel() override;

    // Sets JUCE's colour ids from the current ui colours; again after every theme change.
    void applyColours();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOver, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorneoLookAndFeel)
};
