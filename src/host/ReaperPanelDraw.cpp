// What the REAPER panel looks like: the editor's colours and knob, at panel size.
#include "host/ReaperEmbed.h"

#include "look/Colours.h"
#include "look/Help.h"
#include "look/LookAndFeel.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

using R = juce::Rectangle<float>;

namespace
{
// The knob's sweep runs from this angle to kEndAngle, 1.6 pi (288 degrees) in all, for every knob
// on the panel.
constexpr float kStartAngle = 3.7699115f; // 1.2 pi
constexpr float kEndAngle = 8.796459f;    // 2.8 pi
const ui::Tip kCaption { "REDUCCIÓN", "REDUCTION" };

// Decides between a long and a short text: true when the text's width in this font is at most the
// given width, so an exact fit still counts.
bool fits (const juce::Font& font, const juce::String& text, float width)
{
    return font.getStringWidthFloat (text) <= width;
}

// Darkens a light background and brightens a dark one, so the one-pixel border stands out against
// either colour scheme.
juce::Colour borderColour()
{
    return ui::bg.getPerceivedBrightness() > 0.5f ? ui::bg.darker (0.25f) : ui::bg.brighter (0.25f);
}

// Maps a level in dB linearly from -27 (empty) to 0 (full) and clamps it to the meter. For
// example, -9 dB on a 54-high meter gives 54 * 18 / 27 = 36 px of bar. The gradient's stops at 1/9
// and 2/3 from the top fall at the -3 dB and -18 dB heights.
void drawMeter (juce::Graphics& g, R m, float level)
{
    g.setColour (ui::bg);
    g.fillRect (m);
    const float bar = juce::jlimit (0.0f, m.getHeight(), m.getHeight() * ((level + 27) / 27));
    juce::ColourGradient grad (ui::red, m.getX(), m.getY(), ui::iron, m.getX(), m.getBottom(), false);
    grad.addColour (1.0 / 9.0, ui::ember);
    grad.addColour (2.0 / 3.0, ui::iron.brighter (0.5f));
    g.setGradientFill (grad);
    g.fillRect (m.withTop (m.getBottom() - bar));
}
} // namespace

// Ratio slots get ":1" unless they read "ALL". A trailing " dB" is dropped only when the text is
// wider than boxWidth / 0.8 - 6 * s. For a 40-wide box at s = 1 that limit is 44, so a 48-wide
// "-12.5 dB" becomes "-12.5".
juce::String ReaperEmbed::shownValue (juce::String text, int slot, const juce::Font& font, float boxWidth, float s)
{
    if ((slot == pid::FetRatio || slot == pid::VcaRatio) && text != "ALL")
        text << ":1";
    if (text.endsWith (" dB") && font.getStringWidthFloat (text) > boxWidth / 0.8f - 6 * s)
        text = text.dropLastCharacters (3);
    return text;
}

// Slot -1 never matches a ratio slot, so only the " dB" rule applies. A reduction of 3.14 reads
// "-3.1 dB" and 0.04 reads "0.0 dB".
juce::String ReaperEmbed::shownReduction (float reduction, const juce::Font& font, float boxWidth, float s)
{
    const juce::String text = reduction >= 0.05f ? "-" + juce::String (reduction, 1) + " dB" : juce::String ("0.0 dB");
    return shownValue (text, -1, font, boxWidth, s);
}

// Gives the mode's threshold in plain units, taken from each parameter's normalised value. Any
// other mode returns NaN, which makes draw leave out the threshold marker.
float ReaperEmbed::thresholdOfMode (int mode) const
{
    const auto plain = [this] (pid::Slot s) {
        auto* p = slotParams[static_cast<size_t> (s)];
        return p->convertFrom0to1 (p->getValue());
    };
    switch (mode)
    {
        case 0: return plain (pid::DigTh);
        case 2: return plain (pid::MuTh);
        case 4: return plain (pid::VcaTh);
        case 5: return plain (pid::PwmTh);
        case 6: return plain (pid::LimCeil) - plain (pid::LimGain);
        case 7: return plain (pid::LevCompress);
        default: return std::numeric_limits<float>::quiet_NaN(); // Opto and FET have none
    }
}

// Paints in order: background, border, knobs, mode button, reduction caption and value, history,
// then meters. Later items draw over earlier ones. The layout chosen for this mode's knob count
// decides which parts exist, and each empty rectangle is skipped.
void ReaperEmbed::draw (juce::Graphics& g, R area)
{
    const int mode = currentMode();
    const auto parts = partsFor (area, extraKnobs (mode));
    const float s = parts.scale;
    const bool english = ui::langEn();

    g.setColour (ui::bg);
    g.fillRect (area);
    g.setColour (borderColour());
    // The half-pixel inset puts the one-pixel stroke on whole pixels. The max keeps the size from
    // going negative in an area narrower or shorter than a pixel.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, std::max (area.getWidth() - 1, 0.0f),
                            std::max (area.getHeight() - 1, 0.0f), 3.0f, 1.0f);

    for (size_t k = 0; k < 3; ++k)
    {
        auto* p = knobParam (static_cast<int> (k));
        if (p == nullptr || parts.knob[k].isEmpty())
            continue;
        const auto& range = p->getNormalisableRange();
        // This is the normalised position of 0 when the range spans zero. The value -1 marks a
        // range with no zero point.
        const float zero = range.start < 0 && range.end > 0 ? p->convertTo0to1 (0.0f) : -1.0f;
        // Only a big first knob gets dots, and it is inset by 7.5 instead of 1.5 to leave room for
        // them.
        const bool dots = k == 0 && parts.bigKnob;
        const fam::KnobColours colours { ui::panel2, ui::text, ui::textDim, juce::Colours::transparentBlack };
        fam::drawKnobIn (g, parts.knob[k].reduced (dots ? 7.5f : 1.5f), p->getValue(), zero, kStartAngle, kEndAngle,
                         ui::ember, colours, dots, true, dragParam == p);

        const auto& def = kKnobs[mode][k];
        if (! parts.label[k].isEmpty())
        {
            // Knobs after the first use 8.5. The first uses 9 with inline labels, 8.5 when compact
            // and 9.5 otherwise, each times the layout scale.
            const float size = k > 0 ? 8.5f : parts.inlineLabels ? 9.0f : parts.compact ? 8.5f : 9.5f;
            const auto font = bold (size * s);
            const juce::String name = fits (font, def.longLabel, parts.label[k].getWidth()) ? def.longLabel : def.shortLabel;
            auto just = juce::Justification::bottomLeft;
            if (k > 0)
                just = parts.layout == Layout::strip ? juce::Justification::bottomLeft : juce::Justification::centred;
            else if (parts.inlineLabels)
                just = juce::Justification::centredLeft;
            else if (parts.layout == Layout::tall)
                just = juce::Justification::centred;
            g.setColour (ui::textDim);
            g.setFont (font);
            g.drawText (name, parts.label[k], just, false);
        }

        const auto box = parts.value[k];
        if (box.isEmpty())
            continue;
        const auto font = regular ((k == 0 ? (parts.compact ? 11.0f : 12.5f) : 10.0f) * s);
        const auto text = shownValue (p->getCurrentValueAsText(), def.slot, font, box.getWidth(), s);
        // The pill is the text width plus 10 * s of padding and the font height plus 3 * s. Both
        // are capped at the value box, so a long value is squeezed rather than spilling out.
        const float pillW = std::min (font.getStringWidthFloat (text) + 10 * s, box.getWidth());
        const float pillH = std::min (font.getHeight() + 3 * s, box.getHeight());
        R pill { box.getX(), box.getY(), pillW, pillH };
        // Pills are centred in the value box, except the first knob's in a strip or wide layout.
        // That pill is vertically centred with inline labels, or sits at the box's bottom when the
        // knob has no label.
        if ((k > 0 && parts.layout != Layout::strip) || (k == 0 && parts.layout == Layout::tall))
            pill.setCentre (box.getCentre());
        else if (k == 0 && parts.inlineLabels)
            pill.setY (box.getCentreY() - pillH / 2);
        else if (parts.label[k].isEmpty())
            pill.setY (box.getBottom() - pillH);
        g.setColour (ui::panel2);
        g.fillRoundedRectangle (pill, 2 * s);
        g.setColour (ui::text);
        g.setFont (font);
        // A minimum horizontal scale of 0.6 lets a tight value shrink instead of being cut with an
        // ellipsis.
        g.drawFittedText (text, pill.toNearestInt(), juce::Justification::centred, 1, 0.6f);
    }

    if (! parts.mode.isEmpty())
    {
        const auto m = parts.mode;
        g.setColour (ui::panel2.brighter (0.1f));
        g.fillRect (m);
        g.setColour (ui::ember);
        g.fillRect (R { m.getX(), m.getBottom() - 2 * s, m.getWidth(), 2 * s });
        const auto font = bold ((parts.compact ? 9.5f : 11.0f) * s);
        // The full mode name is used when it fits with 2 * s of margin on each side, else the
        // short name.
        const juce::String name = fits (font, kModeNames[mode][0], m.getWidth() - 4 * s) ? kModeNames[mode][0] : kModeNames[mode][1];
        g.setFont (font);
        g.drawText (name, m.reduced (2 * s, 0), juce::Justification::centred, false);
    }

    if (! parts.grCaption.isEmpty())
    {
        const auto font = bold ((parts.inlineLabels || parts.history.isEmpty() ? 9.0f : 8.5f) * s);
        const auto caption = ui::tipText (ui::tip (kCaption), english);
        g.setColour (ui::textDim);
        g.setFont (font);
        // When the translated caption is too wide, the caption falls back to "GR".
        g.drawText (fits (font, caption, parts.grCaption.getWidth()) ? caption : juce::String ("GR"), parts.grCaption,
                    juce::Justification::centredLeft, false);
    }

    if (! parts.grValue.isEmpty())
    {
        // This uses the same 0.05 dB threshold as shownReduction, so the value turns ember exactly
        // when it shows non-zero digits.
        const bool reducing = grShown >= 0.05f;
        const auto font = bold ((parts.compact ? 10.0f : 12.5f) * s);
        const auto text = shownReduction (grShown, font, parts.grValue.getWidth(), s);
        auto just = juce::Justification::centredLeft;
        if (parts.inlineLabels)
            just = juce::Justification::centredLeft;
        else if (parts.layout == Layout::tall)
            just = juce::Justification::centred;
        else if (parts.layout == Layout::strip)
            just = parts.mode.isEmpty() ? juce::Justification::centredLeft : juce::Justification::centredRight;
        else if (! parts.history.isEmpty())
            just = juce::Justification::centredRight;
        else if (! parts.label[0].isEmpty() && parts.grCaption.isEmpty())
            just = juce::Justification::topLeft;
        g.setColour (reducing ? ui::ember : ui::textDim);
        g.setFont (font);
        // Fitted as the knob values are: squeezed down to 0.6, never cut.
        g.drawFittedText (text, parts.grValue.toNearestInt(), just, 1, 0.6f);
    }

    if (! parts.history.isEmpty())
    {
        const auto h = parts.history;
        g.setColour (ui::bg);
        g.fillRect (h);
        g.setColour (ui::grid);
        // The grid lines mark 6, 12 and 18 dB on a 0 to 24 dB scale that grows downwards from the
        // top edge.
        for (float depth : { 6.0f, 12.0f, 18.0f })
            g.fillRect (R { h.getX(), h.getY() + h.getHeight() * depth / 24, h.getWidth(), 1 });
        juce::Path curve;
        for (size_t j = 0; j < history.size(); ++j)
        {
            // The 48 history points span 47 intervals, so the last point lands on the right edge.
            // A reading of 12 in a 48-high area sits 24 px below the top.
            const float x = h.getX() + static_cast<float> (j) * h.getWidth() / 47;
            const float y = h.getY() + h.getHeight() * juce::jlimit (0.0f, 24.0f, history[j]) / 24;
            if (j == 0)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
        }
        // The copy of the curve is closed back along the top edge. The fill then covers the
        // reduction hanging down from the top, growing more opaque towards the bottom.
        juce::Path area2 (curve);
        area2.lineTo (h.getRight(), h.getY());
        area2.lineTo (h.getX(), h.getY());
        area2.closeSubPath();
        g.setGradientFill (juce::ColourGradient (ui::ember.withAlpha (0.1f), h.getX(), h.getY(), ui::ember.withAlpha (0.45f),
                                                 h.getX(), h.getBottom(), false));
        g.fillPath (area2);
        g.setColour (ui::ember);
        // The stroke width is 1.3 * s up to s = 1.5, which gives 1.95. Beyond that it stays at
        // 1.95.
        g.strokePath (curve, juce::PathStrokeType (s > 1.5f ? 1.95f : 1.3f * s));
    }

    if (! parts.meterIn.isEmpty())
    {
        drawMeter (g, parts.meterIn, inShown);
        const float t = thresholdOfMode (mode);
        if (! std::isnan (t))
        {
            const auto m = parts.meterIn;
            g.setColour (ui::text);
            // The marker uses the meter's -27 to 0 dB mapping and is 2 px tall, raised 1 px to
            // centre it. A threshold of -18 on a 54-high meter is drawn 19 px above the bottom.
            g.fillRect (R { m.getX(), m.getBottom() - m.getHeight() * juce::jlimit (0.0f, 1.0f, (t + 27) / 27) - 1, m.getWidth(), 2 });
        }
    }
    // The output meter has no threshold marker.
    if (! parts.meterOut.isEmpty())
        drawMeter (g, parts.meterOut, outShown);
}
