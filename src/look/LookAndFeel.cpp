/*
 * Paints the editor's controls in the ui colour set: knobs through fam::drawKnobIn, text buttons,
 * labels, linear sliders, slider text boxes and tooltips. It also provides shared helpers for
 * fonts, hatched fills and the emblem. The constructor first runs a once-per-process check that
 * can switch the default sans family to an installed one able to draw the editor's accented
 * letters and symbols, then assigns the colour ids. getTooltipBounds and drawTooltip both build
 * their text with tipLayout, so the box that is measured is the box that is drawn.
 */
#include "look/LookAndFeel.h"

#include "look/Colours.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>

namespace
{
// A point at radius r and angle a (clockwise from 12 o'clock) around (cx, cy).
juce::Point<float> polar (float cx, float cy, float r, float a)
{
    // Screen y grows downward, so a = 0 gives (cx, cy - r) at the top and a = π/2 gives (cx + r,
    // cy) at the right. This matches the angle convention of the arcs drawn by arc().
    return { cx + r * std::sin (a), cy - r * std::cos (a) };
}

juce::Path arc (float cx, float cy, float r, float from, float to)
{
    juce::Path p;
    // A rotation of 0 and a new sub-path make each call give one open arc from `from` to `to`,
    // clockwise from 12 o'clock like polar.
    p.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
    return p;
}
} // namespace

namespace fam
{
// Draws in layers, back to front: optional scale dots, the full track ring, the value arc from
// origin to value, the origin dot, the body disc with its rim and inner highlight, and the
// pointer. A negative zeroProportion means the arc starts at startAngle. A disabled knob draws
// every layer at 30 % alpha.
void drawKnobIn (juce::Graphics& g, juce::Rectangle<float> bounds, float proportion, float zeroProportion,
                 float startAngle, float endAngle, juce::Colour arcColour, const KnobColours& colours, bool scale,
                 bool enabled, bool hover)
{
    const float R = std::min (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    const float span = endAngle - startAngle;
    const float valueAngle = startAngle + proportion * span;
    const float k = enabled ? 1.0f : 0.3f;
    // Stroke width follows the knob size within limits: R = 30 gives 3.3, while R = 50 would give
    // 5.5 and is clamped to 4.5.
    const float T = juce::jlimit (2.5f, 4.5f, R * 0.11f);
    const juce::PathStrokeType stroke (T, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    if (scale)
    {
        g.setColour (colours.marks.withMultipliedAlpha (k * 0.7f));
        for (int i = 0; i <= 10; ++i)
        {
            // There are 11 dots, at tenths of the span, drawn at R + 4.5, outside the ring. Their
            // outer edge reaches R + 5.8, which the 6 px inset in drawRotarySlider leaves room
            // for.
            const auto p = polar (cx, cy, R + 4.5f, startAngle + static_cast<float> (i) * span / 10.0f);
            g.fillEllipse (p.x - 1.3f, p.y - 1.3f, 2.6f, 2.6f);
        }
    }

    const float originAngle = zeroProportion >= 0.0f ? startAngle + zeroProportion * span : startAngle;
    // Empty bounds give R = 0, and then no arcs are stroked.
    if (R > 0.0f)
    {
        g.setColour (colours.body.brighter (0.08f).withMultipliedAlpha (k));
        g.strokePath (arc (cx, cy, R, startAngle, endAngle), stroke);

        // When the value sits within 0.01 rad of the origin, no stub of arc is drawn, so a centred
        // bipolar knob shows only the track.
        if (std::abs (valueAngle - originAngle) > 0.01f)
        {
            auto c = arcColour.withMultipliedAlpha (k);
            if (hover)
                c = c.brighter (0.15f);
            g.setColour (c);
            // min and max order the two angles, so a bipolar value left of its zero still gives a
            // forward arc from the value up to the origin.
            g.strokePath (arc (cx, cy, R, std::min (originAngle, valueAngle), std::max (originAngle, valueAngle)), stroke);
        }
    }

    if (zeroProportion >= 0.0f)
    {
        const float d = T * 0.7f;
        const auto p = polar (cx, cy, R, originAngle);
        g.setColour (colours.marks.withMultipliedAlpha (k));
        g.fillEllipse (p.x - d * 0.5f, p.y - d * 0.5f, d, d);
    }

    // The body takes 69 % of the radius and leaves the track ring visible around it. The pointer
    // spans 25 % to 92 % of this body radius.
    const float Rb = R * 0.69f;
    const juce::Rectangle<float> body (cx - Rb, cy - Rb, 2.0f * Rb, 2.0f * Rb);
    g.setColour ((hover ? colours.body.brighter (0.12f) : colours.body).withMultipliedAlpha (k));
    g.fillEllipse (body);
    g.setColour (juce::Colours::black.withAlpha (k * 0.45f));
    g.drawEllipse (body, 1.0f);
    // The highlight ring is 3 px narrower than the body. It is clamped at 0 so a tiny knob never
    // gets a negative size.
    const float inner = std::max (0.0f, 2.0f * Rb - 3.0f);
    g.setColour (juce::Colours::white.withAlpha (k * 0.06f));
    g.drawEllipse (cx - inner * 0.5f, cy - inner * 0.5f, inner, inner, 1.0f);

    g.setColour (colours.pointer.withMultipliedAlpha (k));
    g.drawLine (juce::Line<float> (polar (cx, cy, Rb * 0.25f, valueAngle), polar (cx, cy, Rb * 0.92f, valueAngle)),
                juce::jlimit (2.0f, 3.2f, R * 0.08f));
}
} // namespace fam

juce::Font bold (float height)
{
    // The placeholder sans name is resolved when the font is used, through the default
    // look-and-feel. That is where ensureGlyphCoverage may have put a different family.
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", height);
}

juce::Font regular (float height)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), "Regular", height);
}

// Clips to the area, lays a 12 % wash, then draws 45° lines every 6 px from lower left to upper
// right. The first x is snapped to a multiple of 6 at or left of x0 - H, so lines that start left
// of the box still cross it and neighbouring areas share one grid. Example: x0 = 10 and H = 20
// give floor (-10 / 6) = -2, so x starts at -12. The saved state puts the clip back on return.
void fillHatched (juce::Graphics& g, const juce::Path& area, juce::Colour colour)
{
    const auto b = area.getBounds();
    const float x0 = b.getX(), y0 = b.getY(), W = b.getWidth(), H = b.getHeight();
    if (W <= 0.0f || H <= 0.0f)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    g.setColour (colour.withAlpha (0.12f));
    g.fillPath (area);
    g.setColour (colour.withAlpha (0.8f));
    for (float x = 6.0f * std::floor ((x0 - H) / 6.0f); x < x0 + W; x += 6.0f)
        g.drawLine (x, y0 + H, x + H, y0, 1.2f);
}

std::unique_ptr<juce::Drawable> loadEmblem (bool principal)
{
    const char* data = principal ? BinaryData::emblema_principal_svg : BinaryData::emblema_pequeno_svg;
    const int size = principal ? BinaryData::emblema_principal_svgSize : BinaryData::emblema_pequeno_svgSize;
    // The fixed background fill in the SVG text is replaced by the current panel or bg colour as
    // six hex digits, so the emblem blends into the surface it sits on. Bad XML gives nullptr.
    const auto surface = principal ? ui::panel : ui::bg;
    const auto text = juce::String::fromUTF8 (data, size)
                          .replace (principal ? "#13161b" : "#0b0d10", "#" + surface.toDisplayString (false).toLowerCase());
    const auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return nullptr;
    return juce::Drawable::createFromSVG (*xml);
}

// Wraps by word at 320 px in the regular 13 px font. The same layout is used for measuring and for
// drawing.
juce::TextLayout tipLayout (const juce::String& text)
{
    juce::AttributedString s;
    s.append (text, regular (13.0f), ui::text);
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (s, 320.0f);
    return layout;
}

// The non-ASCII characters the editor's texts use, which fontCovers probes.
const char* const kEditorGlyphs = "\xce\x94\xe2\x96\xb2\xe2\x96\xbc\xe2\x96\xbe\xc2\xb7" // Δ ▲ ▼ ▾ ·
                                  "\xc3\xa1\xc3\xa9\xc3\xad\xc3\xb3\xc3\xba\xc3\xb1\xc3\xbc"  // á é í ó ú ñ ü
                                  "\xc3\x81\xc3\x89\xc3\x8d\xc3\x93\xc3\x9a\xc3\x91\xc2\xbf\xc2\xa1"; // Á É Í Ó Ú Ñ ¿ ¡

// A character counts as missing when it has no outline, an empty outline, or the outline of
// unassigned U+0378. Because of the empty-outline rule, the probed text must hold no spaces or
// other blank characters, or no font would pass.
bool fontCovers (const juce::Font& font, const juce::String& text)
{
    auto typeface = font.getTypefacePtr();
    if (typeface == nullptr)
        return false;
    // JUCE 7 loads FreeType's "missing glyph" box for a character the font lacks, so a
    // glyph is missing when its outline is that of U+0378, which Unicode leaves unassigned.
    juce::Path missing;
    typeface->getOutlineForGlyph (0x378, missing);
    const auto missingShape = missing.toString();
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        juce::Path outline;
        if (! typeface->getOutlineForGlyph (static_cast<int> (*p), outline) || outline.isEmpty()
            || outline.toString() == missingShape)
            return false;
    }
    return true;
}

void ensureGlyphCoverage()
{
    // The static local runs this lambda once per process, on the first call. It always yields
    // true; the value only marks that the check has run.
    static const bool done = [] {
        const auto glyphs = juce::String::fromUTF8 (kEditorGlyphs);
        if (fontCovers (regular (13.0f), glyphs) && fontCovers (bold (13.0f), glyphs))
            return true;
        // JUCE 7 has no per-glyph fallback that works here (the missing-glyph box counts as a
        // glyph), so the whole default sans becomes a family that has them all.
        const auto installed = juce::Font::findAllTypefaceNames();
        // Families are tried in this order. The first one that is installed and covers both
        // Regular and Bold becomes the default sans. If none qualifies, the default stays as it
        // was.
        for (const char* name : { "DejaVu Sans", "Noto Sans", "FreeSans" })
            if (installed.contains (name) && fontCovers (juce::Font (name, "Regular", 13.0f), glyphs)
                && fontCovers (juce::Font (name, "Bold", 13.0f), glyphs))
            {
                juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (name);
                break;
            }
        return true;
    }();
    juce::ignoreUnused (done);
}

DorneoLookAndFeel::DorneoLookAndFeel()
{
    // The font check runs before the colours are set. Only the first look-and-feel built in the
    // process pays for the probe.
    ensureGlyphCoverage();
    applyColours();
}

DorneoLookAndFeel::~DorneoLookAndFeel() = default;

void DorneoLookAndFeel::applyColours()
{
    using juce::Slider, juce::Label, juce::TextButton, juce::TextEditor, juce::AlertWindow, juce::PopupMenu;
    const auto none = juce::Colours::transparentBlack;
    setColour (Slider::textBoxTextColourId, ui::text);
    // Slider text boxes get a transparent outline and background here; createSliderTextBox then
    // gives each box its own background.
    setColour (Slider::textBoxOutlineColourId, none);
    setColour (Slider::textBoxBackgroundColourId, none);
    setColour (Slider::rotarySliderFillColourId, ui::ember);
    setColour (Label::textColourId, ui::text);
    setColour (TextButton::buttonOnColourId, ui::hi);
    setColour (TextButton::textColourOnId, ui::hi);
    setColour (TextButton::textColourOffId, ui::textDim);
    setColour (TextEditor::backgroundColourId, ui::panel2);
    setColour (TextEditor::textColourId, ui::text);
    setColour (TextEditor::outlineColourId, ui::grid);
    setColour (TextEditor::focusedOutlineColourId, ui::text.withAlpha (0.5f));
    setColour (AlertWindow::backgroundColourId, ui::panel);
    setColour (PopupMenu::backgroundColourId, ui::panel);
    setColour (PopupMenu::textColourId, ui::text);
    setColour (PopupMenu::headerTextColourId, ui::textDim);
    setColour (PopupMenu::highlightedBackgroundColourId, ui::panel2.brighter (0.15f));
    setColour (PopupMenu::highlightedTextColourId, ui::text);
    setColour (AlertWindow::textColourId, ui::text);
    setColour (AlertWindow::outlineColourId, ui::grid);
}

// The colour passed in is ignored. The fill is panel2, tinted 20 % toward buttonOnColourId when
// on, brightened by 0.12 while pressed or 0.06 on hover, and drawn at half alpha when disabled.
void DorneoLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool isMouseOver, bool isButtonDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const bool on = button.getToggleState();
    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId);

    auto fill = on ? ui::panel2.interpolatedWith (onColour, 0.2f) : ui::panel2;
    if (isButtonDown)
        fill = fill.brighter (0.12f);
    else if (isMouseOver)
        fill = fill.brighter (0.06f);
    g.setColour (fill.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.fillRoundedRectangle (bounds, 2.0f);

    if (! on)
        return;
    g.setColour (onColour);
    // A button with the "solid" property is filled with the on colour. Any other on button gets a
    // 2 px bottom bar and a 40 % outline.
    if (static_cast<bool> (button.getProperties().getWithDefault ("solid", false)))
    {
        g.fillRoundedRectangle (bounds, 2.0f);
        return;
    }
    const float w = bounds.getWidth(), h = bounds.getHeight();
    g.fillRect (0.0f, h - 2.0f, w, 2.0f);
    g.setColour (onColour.withAlpha (0.4f));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f), 2.0f, 1.0f);
}

juce::Font DorneoLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // 52 % of the button height, capped at 11.5: a 20 px button gets 10.4, and a 24 px one would
    // get 12.48 and is capped.
    return bold (std::min (static_cast<float> (buttonHeight) * 0.52f, 11.5f));
}

void DorneoLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const float w = static_cast<float> (label.getWidth()), h = static_cast<float> (label.getHeight());
    const auto background = label.findColour (juce::Label::backgroundColourId);
    if (! background.isTransparent())
    {
        g.setColour (background);
        // The background is inset 4 px on each side, as is the edit outline below.
        g.fillRoundedRectangle (4.0f, 0.0f, std::max (0.0f, w - 8.0f), h, 2.0f);
    }

    if (label.isBeingEdited())
    {
        g.setColour (label.findColour (juce::Label::outlineWhenEditingColourId));
        g.drawRoundedRectangle (4.0f, 0.5f, std::max (0.0f, w - 8.0f), std::max (0.0f, h - 1.0f), 2.0f, 1.0f);
        // While editing, only the outline is drawn, because the label's text editor shows the
        // text.
        return;
    }

    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.4f));
    g.setFont (label.getFont());
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    const float minScale = label.getMinimumHorizontalScale();
    // One line, fitted into the area inside the border. A minimum scale of 0 becomes 1.0, so such
    // labels are never squeezed.
    g.drawFittedText (label.getText(), area, label.getJustificationType(), 1, minScale > 0.0f ? minScale : 1.0f);
}

void DorneoLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float a = slider.isEnabled() ? 1.0f : 0.25f;
    const float fx = static_cast<float> (x), fw = static_cast<float> (width);
    const float cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;
    // The style and the min and max positions are ignored. The track is a 3 px bar shaded from
    // ember to steel across the full width, and the thumb is 6 by 16 px centred on sliderPos. A
    // disabled slider draws at 25 % alpha.
    g.setGradientFill (juce::ColourGradient (ui::ember.withMultipliedAlpha (a), fx, cy,
                                             ui::steel.withMultipliedAlpha (a), fx + fw, cy, false));
    g.fillRect (fx, cy - 1.5f, fw, 3.0f);
    g.setColour (ui::text.withMultipliedAlpha (a));
    g.fillRoundedRectangle (sliderPos - 3.0f, cy - 8.0f, 6.0f, 16.0f, 1.5f);
}

void DorneoLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const fam::KnobColours knob { ui::panel2, ui::text, ui::textDim, juce::Colours::transparentBlack };
    // knob.arc is transparent here, so the arc always takes the slider's rotarySliderFillColourId.
    const auto arcColour = knob.arc.isTransparent() ? slider.findColour (juce::Slider::rotarySliderFillColourId) : knob.arc;
    // Only a range that straddles zero gets an origin: -24 to +24 gives 0.5, so the arc grows from
    // mid-sweep. Any other range passes -1, and the arc starts at rotaryStartAngle.
    const float zero = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0
                           ? static_cast<float> (slider.valueToProportionOfLength (0.0))
                           : -1.0f;
    const bool enabled = slider.isEnabled();
    const bool hover = enabled && (slider.isMouseOverOrDragging());
    const bool scale = static_cast<bool> (slider.getProperties().getWithDefault ("scale", false));
    const juce::Rectangle<float> bounds (static_cast<float> (x + 6), static_cast<float> (y + 6),
                                         static_cast<float> (std::max (0, width - 12)),
                                         static_cast<float> (std::max (0, height - 12)));
    fam::drawKnobIn (g, bounds, sliderPos, zero, rotaryStartAngle, rotaryEndAngle, arcColour, knob, scale, enabled, hover);
}

juce::Label* DorneoLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base text box is restyled: transparent outline, panel2 background, ui text colour and
    // regular 11.5 px type, with a half-alpha outline while editing.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineWhenEditingColourId, ui::text.withAlpha (0.5f));
    label->setColour (juce::Label::backgroundColourId, ui::panel2);
    label->setColour (juce::Label::textColourId, ui::text);
    label->setFont (regular (11.5f));
    return label;
}

juce::Rectangle<int> DorneoLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> mouse,
                                                         juce::Rectangle<int> parent)
{
    const auto layout = tipLayout (tipText);
    const int w = static_cast<int> (std::ceil (layout.getWidth())) + 20;
    const int h = static_cast<int> (std::ceil (layout.getHeight())) + 14;
    // The tip goes left of the mouse when the mouse is in the right half of the parent, and above
    // it when the mouse is in the lower half. Example: in a parent from 0 to 800 with mouse.x =
    // 600 and w = 200, x = 600 - 200 - 12 = 388.
    int x = mouse.x > parent.getX() + parent.getWidth() / 2 ? mouse.x - w - 12 : mouse.x + 24;
    int y = mouse.y > parent.getY() + parent.getHeight() / 2 ? mouse.y - h - 6 : mouse.y + 6;
    // Clamping keeps the box inside the parent. A box wider or taller than the parent is pinned to
    // its left or top edge and cut to its size.
    x = juce::jlimit (parent.getX(), parent.getX() + std::max (0, parent.getWidth() - w), x);
    y = juce::jlimit (parent.getY(), parent.getY() + std::max (0, parent.getHeight() - h), y);
    return { x, y, std::min (w, parent.getWidth()), std::min (h, parent.getHeight()) };
}

void DorneoLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const float w = static_cast<float> (width), h = static_cast<float> (height);
    g.setColour (ui::panel2.brighter (0.08f));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (ui::grid.brighter (0.2f));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 3.0f, 1.0f);
    // The 10 and 7 px insets match the 20 and 14 px padding added in getTooltipBounds, so the text
    // gets the space it was measured for.
    tipLayout (text).draw (g, { 10.0f, 7.0f, std::max (0.0f, w - 20.0f), std::max (0.0f, h - 14.0f) });
}
