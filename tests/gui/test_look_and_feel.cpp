// The look-and-feel's drawing, probed in rendered pixels, and the tooltip placement.
#include "GuiTestUtil.h"

#include <cmath>

using namespace guitest;

namespace
{
constexpr float kStart = -2.35619449f, kEnd = 2.35619449f; // -135 and +135 degrees
const juce::Colour kArc { 0xff00ff00 }, kBody { 0xff303030 }, kPointer { 0xffffffff }, kMarks { 0xffff00ff };

// One knob of radius 50 centred at (70, 70) on a transparent 140 x 140 image.
juce::Image knob (float proportion, float zero, bool enabled = true, bool scale = false)
{
    // The image starts fully transparent, so any pixel the knob does not paint keeps alpha 0,
    // which the gap and scale-dot checks rely on.
    juce::Image image (juce::Image::ARGB, 140, 140, true);
    juce::Graphics g (image);
    // Bounds 20..120 on each axis put the centre at (70, 70) with radius 50, the same frame that
    // at() samples in.
    fam::drawKnobIn (g, { 20.0f, 20.0f, 100.0f, 100.0f }, proportion, zero, kStart, kEnd, kArc,
                     { kBody, kPointer, kMarks, juce::Colours::transparentBlack }, scale, enabled, false);
    return image;
}

// Samples the pixel at a polar position around the knob's centre, with the angle measured
// clockwise from 12 o'clock. Image y grows downward, so y subtracts the cosine. For example,
// radius 50 at angle 0 gives (70, 20), and radius 50 at 90 degrees gives (120, 70).
juce::Colour at (const juce::Image& image, float radius, float angle)
{
    return image.getPixelAt (juce::roundToInt (70.0f + radius * std::sin (angle)), juce::roundToInt (70.0f - radius * std::cos (angle)));
}

// Every channel, alpha included, must be within the tolerance, so a faint antialiased or
// translucent pixel does not pass for the opaque colour.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

float degrees (float d) { return d * juce::MathConstants<float>::pi / 180.0f; }

// Scans every pixel of the image. Tests mostly use it to prove a colour is absent (count 0) or
// present in bulk.
int countNear (const juce::Image& image, juce::Colour c, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += near (image.getPixelAt (x, y), c, tolerance) ? 1 : 0;
    return n;
}

// Each test gets its own look-and-feel instance, which the components below attach to and detach
// from.
class LookAndFeelTest : public GuiTest
{
protected:
    DorneoLookAndFeel lf;
};
} // namespace

TEST_F (LookAndFeelTest, KnobArcFollowsTheValue)
{
    // Each case: value, zero, angles (degrees) where the value arc must be, and where only the track.
    struct Case { const char* what; float proportion, zero; std::vector<float> arc, track; };
    // The value angle is kStart + proportion * 270 degrees, and a bipolar arc runs from the zero's
    // angle to the value's. For example, "bipolar up" puts zero 0.5 at 0 degrees and value 0.75 at
    // +67.5 degrees, so 10 and 60 lie on the arc and 80 lies past its end. For "half" on a
    // one-sided range, the arc runs from -135 to 0, so -10 is arc and 10 is track.
    const Case cases[] = {
        { "minimum", 0.0f, -1.0f, {}, { -130, -90, 0, 90, 130 } },
        { "half", 0.5f, -1.0f, { -130, -90, -10 }, { 10, 90, 130 } },
        { "maximum", 1.0f, -1.0f, { -130, -45, 0, 45, 130 }, {} },
        { "bipolar at zero", 0.5f, 0.5f, {}, { -90, -20, 20, 90 } },
        { "bipolar up", 0.75f, 0.5f, { 10, 60 }, { -60, -10, 80, 130 } },
        { "bipolar down", 0.25f, 0.5f, { -60, -10 }, { -130, -80, 10, 60 } },
    };
    // The track colour the test expects is the body colour brightened by 0.08.
    const auto track = kBody.brighter (0.08f);
    for (const auto& c : cases)
    {
        const auto image = knob (c.proportion, c.zero);
        for (float a : c.arc)
            EXPECT_TRUE (near (at (image, 50.0f, degrees (a)), kArc)) << c.what << " at " << a << " degrees";
        for (float a : c.track)
            EXPECT_TRUE (near (at (image, 50.0f, degrees (a)), track)) << c.what << " at " << a << " degrees";
        // Nothing drawn in the gap at the bottom, outside the knob's travel.
        EXPECT_EQ (at (image, 50.0f, degrees (180.0f)).getAlpha(), 0) << c.what;
    }
}

TEST_F (LookAndFeelTest, KnobMarksPointerAndBody)
{
    // Bipolar at zero: only the zero dot, on the arc at 12 o'clock.
    const auto zero = knob (0.5f, 0.5f);
    // (70, 20) is radius 50 at 12 o'clock. The looser tolerance of 8 allows for antialiasing on
    // the small dot.
    EXPECT_TRUE (near (zero.getPixelAt (70, 20), kMarks, 8));
    // With the value on the zero, the value arc has no length, so not even faint arc-coloured
    // pixels (tolerance 60) may appear.
    EXPECT_EQ (countNear (zero, kArc, 60), 0);
    // A zero of -1 marks the range as one-sided, and then no zero dot is drawn at all.
    EXPECT_EQ (countNear (knob (0.0f, -1.0f), kMarks, 60), 0) << "no zero dot for a one-sided range";

    // The pointer at the value's angle, from a quarter to nearly the edge of the body.
    const auto half = knob (0.5f, -1.0f);
    // The body radius is taken as 0.69 of the knob radius, giving 34.5 px. Sampling at 0.6 of it,
    // about 20.7 px from the centre, lands within the pointer's span.
    const float Rb = 50.0f * 0.69f;
    // Half of a one-sided range is angle 0, straight up, so the pointer must be there.
    EXPECT_TRUE (near (at (half, Rb * 0.6f, 0.0f), kPointer));
    // At the same radius but 90 degrees away, only the body shows.
    EXPECT_TRUE (near (at (half, Rb * 0.6f, degrees (90.0f)), kBody)) << "body elsewhere";
    // At the maximum, the pointer turns to kEnd.
    EXPECT_TRUE (near (at (knob (1.0f, -1.0f), Rb * 0.6f, kEnd), kPointer));

    // Eleven scale dots just outside the arc, only when asked for.
    const auto scaled = knob (0.5f, -1.0f, true, true);
    // The eleven dots sit on radius 54.5, 4.5 px outside the arc, at kStart plus i steps of 27
    // degrees. Pixel x covers [x, x+1) with its centre at x + 0.5, so flooring the coordinate
    // picks the pixel whose centre is nearest.
    const auto dotAlpha = [] (const juce::Image& image, int i) {
        const float a = kStart + static_cast<float> (i) * (kEnd - kStart) / 10.0f;
        // The pixel whose centre is nearest the dot's centre.
        const auto x = static_cast<int> (std::floor (70.0f + 54.5f * std::sin (a)));
        const auto y = static_cast<int> (std::floor (70.0f - 54.5f * std::cos (a)));
        return static_cast<int> (image.getPixelAt (x, y).getAlpha());
    };
    for (int i = 0; i <= 10; ++i)
    {
        // The dot pixel is clearly opaque with the scale on, and nearly empty on the same knob
        // with the scale off.
        EXPECT_GT (dotAlpha (scaled, i), 100) << i;
        EXPECT_LT (dotAlpha (half, i), 30) << i;
    }
}

TEST_F (LookAndFeelTest, DisabledKnobAtThreeTenths)
{
    // Both knobs are at the maximum, so the arc covers the whole travel and the top point is on
    // the arc.
    const auto enabled = knob (1.0f, -1.0f, true), disabled = knob (1.0f, -1.0f, false);
    // The enabled knob is fully opaque on the arc and on the body, which sets the baseline the
    // disabled alphas are compared against.
    EXPECT_EQ (at (enabled, 50.0f, 0.0f).getAlpha(), 255);
    EXPECT_EQ (at (enabled, 20.0f, degrees (90.0f)).getAlpha(), 255);
    // One layer (the body) at 0.3; the arc lies over the track, two layers of 0.3.
    EXPECT_NEAR (at (disabled, 20.0f, degrees (90.0f)).getAlpha(), 0.3 * 255, 2);
    // Two layers of alpha 0.3 composite to 1 - 0.7 * 0.7 = 0.51, about 130 of 255.
    EXPECT_NEAR (at (disabled, 50.0f, 0.0f).getAlpha(), (1.0 - 0.7 * 0.7) * 255, 2);
    const auto arcPixel = at (disabled, 50.0f, 0.0f);
    // Green well above red shows that the arc's green is composited over the track's grey and not
    // under it.
    EXPECT_GT (arcPixel.getGreen(), arcPixel.getRed() + 100) << "the arc's colour over the track's";
}

TEST_F (LookAndFeelTest, RotarySliderThroughTheLookAndFeel)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setColour (juce::Slider::rotarySliderFillColourId, kArc);
    // Renders the slider's rotary look straight through drawRotarySlider, using its own rotary
    // angles and the proportion of its current value. The image side is clamped to at least 1
    // pixel so the image is always constructible.
    const auto draw = [&] (int size) {
        slider.setSize (size, size);
        juce::Image image (juce::Image::ARGB, std::max (size, 1), std::max (size, 1), true);
        juce::Graphics g (image);
        const auto& p = slider.getRotaryParameters();
        const float proportion = static_cast<float> (slider.valueToProportionOfLength (slider.getValue()));
        lf.drawRotarySlider (g, 0, 0, size, size, proportion, p.startAngleRadians, p.endAngleRadians, slider);
        return image;
    };

    // A range running from -10 to 10 with the value at 0 is drawn as bipolar. The value equals the
    // zero, so no arc may show.
    slider.setRange (-10.0, 10.0);
    slider.setValue (0.0);
    auto image = draw (100);
    EXPECT_EQ (countNear (image, kArc, 40), 0) << "a bipolar slider at zero";
    // The zero dot uses the dim text colour, sampled at the top centre of the bounds inset from
    // the 100 px square.
    EXPECT_TRUE (near (image.getPixelAt (50, 6), ui::textDim, 8)) << "its zero dot, at the top of the inset bounds";

    slider.setValue (10.0);
    // At the top of the range, the arc from the zero to the end covers well over 50 pixels.
    EXPECT_GT (countNear (draw (100), kArc, 40), 50);

    slider.setRange (0.0, 1.0);
    slider.setValue (1.0);
    // Even at the full value, sizes of 12 and 8 px draw no arc pixels at all.
    for (int size : { 12, 8 })
        EXPECT_EQ (countNear (draw (size), kArc, 100), 0) << size << " px: no arc";
    // Detaches before the local slider is destroyed, so the slider does not keep pointing at the
    // fixture's look-and-feel.
    slider.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ButtonsLabelsAndLinearSlider)
{
    // Attaches the look-and-feel, paints the whole component with its children into a transparent
    // image of its size, then detaches again.
    const auto paint = [&] (juce::Component& c) {
        c.setLookAndFeel (&lf);
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        c.setLookAndFeel (nullptr);
        return image;
    };
    const auto onColour = juce::Colour (0xff10a0f0);

    juce::TextButton button;
    button.setSize (60, 24);
    button.setColour (juce::TextButton::buttonOnColourId, onColour);
    // (10, 12) is inside the button away from its edges and text. The off, enabled fill there is
    // panel2.
    EXPECT_TRUE (near (paint (button).getPixelAt (10, 12), ui::panel2));
    button.setEnabled (false);
    EXPECT_NEAR (paint (button).getPixelAt (10, 12).getAlpha(), 128, 2) << "disabled fill at half alpha";
    button.setEnabled (true);
    button.setToggleState (true, juce::dontSendNotification);
    auto image = paint (button);
    // Toggled on, the fill is panel2 moved 20% toward the on colour, and the bottom row (y 23 of
    // 24) carries an on-colour bar.
    EXPECT_TRUE (near (image.getPixelAt (10, 12), ui::panel2.interpolatedWith (onColour, 0.2f)));
    EXPECT_TRUE (near (image.getPixelAt (10, 23), onColour)) << "bar along the bottom";
    // The "solid" property switches the on state to a fill made entirely of the on colour.
    button.getProperties().set ("solid", true);
    EXPECT_TRUE (near (paint (button).getPixelAt (10, 12), onColour)) << "solid: filled with the on colour";
    // The button font depends on the button's height: 11.5 at height 40 and 10.4 at height 20.
    EXPECT_EQ (lf.getTextButtonFont (button, 40).getHeight(), 11.5f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (button, 20).getHeight(), 10.4f);

    juce::Label label;
    label.setSize (80, 20);
    label.setColour (juce::Label::backgroundColourId, onColour);
    image = paint (label);
    EXPECT_TRUE (near (image.getPixelAt (40, 10), onColour));
    // With the background inset by 4, x = 1 lies outside it and stays transparent.
    EXPECT_EQ (image.getPixelAt (1, 10).getAlpha(), 0) << "background inset by 4";
    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setText ("\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88", juce::dontSendNotification); // full blocks: solid text pixels
    label.setJustificationType (juce::Justification::centred);
    label.setFont (regular (18.0f));
    // Full-block glyphs give solid text pixels, so the brightest alpha along row 10 is the text
    // alpha itself: 0.4 * 255, about 102.
    int maxAlpha = 0;
    label.setEnabled (false);
    image = paint (label);
    for (int x = 0; x < 80; ++x)
        maxAlpha = std::max (maxAlpha, static_cast<int> (image.getPixelAt (x, 10).getAlpha()));
    EXPECT_NEAR (maxAlpha, 0.4 * 255, 3) << "disabled label text at 0.4";

    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    linear.setSize (200, 30);
    linear.setRange (0.0, 1.0);
    linear.setValue (0.5);
    image = paint (linear);
    // A value of 0.5 on a 200 px slider puts the thumb at x = 100, and y = 15 is the vertical
    // middle.
    const auto thumb = image.getPixelAt (100, 15);
    EXPECT_TRUE (near (thumb, ui::text)) << "thumb at the value";
    linear.setEnabled (false);
    image = paint (linear);
    // Disabled, both the thumb above the track line (y 9) and the bare track (x 20) are drawn at
    // alpha 0.25.
    EXPECT_NEAR (image.getPixelAt (100, 9).getAlpha(), 0.25 * 255, 2) << "thumb, off the track";
    EXPECT_NEAR (image.getPixelAt (20, 15).getAlpha(), 0.25 * 255, 2) << "track";
}

TEST_F (LookAndFeelTest, TooltipBounds)
{
    const juce::String shortTip ("Undo (Ctrl+Z).");
    const auto longTip = ui::tipText (ui::tip (ui::help::display), true);
    struct Case { const char* what; const juce::String& text; juce::Point<int> mouse; juce::Rectangle<int> parent; };
    const Case cases[] = {
        { "top left", shortTip, { 100, 100 }, { 0, 0, 1000, 800 } },
        { "top right", shortTip, { 900, 100 }, { 0, 0, 1000, 800 } },
        { "bottom left", shortTip, { 100, 700 }, { 0, 0, 1000, 800 } },
        { "bottom right", longTip, { 900, 700 }, { 0, 0, 1000, 800 } },
        { "exactly at the centre counts as left and above", shortTip, { 500, 400 }, { 0, 0, 1000, 800 } },
        { "second screen", longTip, { 2000, 900 }, { 1920, 0, 1000, 1000 } },
        { "near the left edge, right half of a narrow parent", shortTip, { 60, 20 }, { 0, 0, 100, 600 } },
        { "wider than its parent", longTip, { 10, 10 }, { 0, 0, 120, 900 } },
        { "taller than its parent", longTip, { 300, 10 }, { 0, 0, 1000, 40 } },
    };
    for (const auto& c : cases)
    {
        // The expected size is the laid-out text plus margins: 20 px across (10 a side) and 14 px
        // down (7 a side), the same margins the drawing test checks.
        const auto layout = tipLayout (c.text);
        const int w = static_cast<int> (std::ceil (layout.getWidth())) + 20;
        const int h = static_cast<int> (std::ceil (layout.getHeight())) + 14;
        // The text layout is capped at 320 px wide, so long tips wrap instead of growing without
        // limit.
        ASSERT_LE (layout.getWidth(), 320.0f);
        const auto r = lf.getTooltipBounds (c.text, c.mouse, c.parent);
        SCOPED_TRACE (c.what);
        // The tooltip keeps its natural size unless the parent is smaller, and then it is clamped
        // to the parent.
        EXPECT_EQ (r.getWidth(), std::min (w, c.parent.getWidth()));
        EXPECT_EQ (r.getHeight(), std::min (h, c.parent.getHeight()));
        EXPECT_TRUE (c.parent.contains (r)) << r.toString();

        // Right and below need to be strictly past the centre, so a mouse exactly at the centre
        // counts as left and above.
        const bool right = c.mouse.x > c.parent.getCentreX(), below = c.mouse.y > c.parent.getCentreY();
        // The offsets are checked only when the tip fits well within half the parent. Otherwise,
        // clamping into the parent decides the position. For example, a mouse at (100, 100) in a
        // 1000 x 800 parent gives x = 124 and y = 106, while a mouse at x = 900 gives x = 900 - w
        // - 12.
        if (w + 36 < c.parent.getWidth() / 2)
        {
            // Clear of the mouse, on the side with room.
            EXPECT_EQ (r.getX(), right ? c.mouse.x - w - 12 : c.mouse.x + 24);
        }
        if (h + 12 < c.parent.getHeight() / 2)
        {
            EXPECT_EQ (r.getY(), below ? c.mouse.y - h - 6 : c.mouse.y + 6);
        }
    }
    // Tips too wide for the side they would go on are pushed to the parent's left edge.
    EXPECT_EQ (lf.getTooltipBounds (longTip, { 10, 10 }, { 0, 0, 120, 900 }).getX(), 0);
    EXPECT_EQ (lf.getTooltipBounds (shortTip, { 60, 20 }, { 0, 0, 100, 600 }).getX(), 0);
}

TEST_F (LookAndFeelTest, TooltipDrawing)
{
    const auto text = ui::tipText (ui::tip (ui::help::meters), false);
    const auto bounds = lf.getTooltipBounds (text, { 10, 10 }, { 0, 0, 1000, 800 });
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        juce::Graphics g (image);
        lf.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
    }
    // x = 4 lies inside the margin, where only the tooltip background (panel2 brightened by 0.08)
    // shows.
    EXPECT_TRUE (near (image.getPixelAt (4, bounds.getHeight() / 2), ui::panel2.brighter (0.08f)));
    // Text inside its margins, none in them.
    const auto textColour = ui::text;
    int inside = 0, margin = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (near (image.getPixelAt (x, y), textColour, 40))
                (x >= 10 && x < image.getWidth() - 10 && y >= 7 && y < image.getHeight() - 7 ? inside : margin)++;
    EXPECT_GT (inside, 200);
    EXPECT_EQ (margin, 0);
}

TEST_F (LookAndFeelTest, HatchedFill)
{
    juce::Image image (juce::Image::ARGB, 60, 40, true);
    juce::Path area;
    area.addRectangle (10.0f, 10.0f, 30.0f, 20.0f);
    {
        juce::Graphics g (image);
        fillHatched (g, area, kArc);
        juce::Path empty;
        // A zero-width rectangle gives an area with nothing inside. Filling it must paint nothing,
        // and the check below covers its column at x = 45 too.
        empty.addRectangle (45.0f, 10.0f, 0.0f, 20.0f);
        fillHatched (g, empty, kArc);
    }
    // Clipped to the area, tinted throughout, lines on the x + y grid of 6 px.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (! juce::Rectangle<int> (10, 10, 30, 20).contains (x, y))
            {
                // Everything outside the 30 x 20 area, the empty area included, stays fully
                // transparent.
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
            }
    int lines = 0;
    for (int x = 10; x < 40; ++x)
    {
        // Every pixel on row 20 carries at least the tint. Pixels above alpha 150 are line pixels,
        // and across 30 px with 6 px spacing there are about five lines.
        const int a = image.getPixelAt (x, 20).getAlpha();
        EXPECT_GE (a, 25) << "tint at " << x;
        lines += a > 150 ? 1 : 0;
    }
    EXPECT_GE (lines, 5);
    // The lines run where x + y (pixel centres) is a multiple of 6, whatever the area.
    EXPECT_GT (image.getPixelAt (24, 23).getAlpha(), 150);
    EXPECT_LT (image.getPixelAt (24, 26).getAlpha(), 100);
}

TEST_F (LookAndFeelTest, EmblemsRecolouredForTheSurface)
{
    // Entry 5 of the family themes, with the flag set to true, is applied as the current palette
    // before the emblems load, so their colours come from it.
    ui::applyPalette (fam::tema::paletaDe (fam::tema::kTemasFamilia[5], true)); // light
    for (bool principal : { false, true })
    {
        auto emblem = loadEmblem (principal);
        ASSERT_NE (emblem, nullptr) << principal;
        juce::Image image (juce::Image::ARGB, 128, 128, true);
        {
            juce::Graphics g (image);
            emblem->drawWithin (g, { 0.0f, 0.0f, 128.0f, 128.0f }, juce::RectanglePlacement::centred, 1.0f);
        }
        // Cut-out parts must show the surface each emblem sits on: panel for the principal emblem
        // and bg for the other.
        const auto surface = principal ? ui::panel : ui::bg;
        const auto gold = juce::Colour (0xffd7b579);
        // The letter's bowl is cut out; the rim is gold.
        EXPECT_TRUE (near (image.getPixelAt (principal ? 48 : 42, 64), surface)) << principal;
        EXPECT_TRUE (near (image.getPixelAt (64, principal ? 124 : 120), gold)) << principal;
        // With a tolerance of 1, no pixel may keep the emblem's original placeholder colour. Every
        // such pixel must have been recoloured.
        EXPECT_EQ (countNear (image, principal ? juce::Colour (0xff13161b) : juce::Colour (0xff0b0d10), 1), 0)
            << "no placeholder left";
    }
}

TEST_F (LookAndFeelTest, FontsHaveEveryEditorGlyph)
{
    const auto glyphs = juce::String::fromUTF8 (kEditorGlyphs);
    EXPECT_TRUE (fontCovers (bold (11.0f), glyphs)) << bold (11.0f).getTypefaceName();
    EXPECT_TRUE (fontCovers (regular (13.0f), glyphs)) << regular (13.0f).getTypefaceName();
    // The text button font must cover the same glyphs as the two named helpers.
    EXPECT_TRUE (fontCovers (lf.getTextButtonFont (*std::make_unique<juce::TextButton>(), 20), glyphs));
    // A glyph the font lacks makes the check fail, which shows that fontCovers can return false.
    EXPECT_FALSE (fontCovers (regular (13.0f), juce::String::fromUTF8 ("A\xe6\xbc\xa2"))) << "a CJK glyph DejaVu lacks";
    EXPECT_TRUE (fontCovers (regular (13.0f), "Az09"));
    EXPECT_EQ (bold (11.0f).getTypefaceStyle(), "Bold");
}

// Fonts are listed once per process, so a default sans without every editor glyph is
// tried in a child process with its own font folders: Liberation Sans, which JUCE prefers
// to DejaVu Sans and which has no U+25BE.
TEST_F (LookAndFeelTest, DefaultSansWithoutAGlyphIsReplaced)
{
    const juce::File liberation ("/usr/share/fonts/truetype/liberation2"), dejavu ("/usr/share/fonts/truetype/dejavu");
    if (! liberation.isDirectory() || ! dejavu.isDirectory())
        GTEST_SKIP() << "needs fonts-liberation2 and fonts-dejavu-core";
    juce::ChildProcess child;
    {
        // The font path and role variables are set only while the child starts, where it inherits
        // them. The scopes restore the parent's environment afterwards.
        const ScopedEnv fonts ("JUCE_FONT_PATH", (liberation.getFullPathName() + ";" + dejavu.getFullPathName()).toRawUTF8());
        const ScopedEnv role ("DORNEO_GLYPH_CHILD", "1");
        // Re-runs this same test executable, filtered to the one disabled test, which only runs
        // because disabled tests are also allowed.
        ASSERT_TRUE (child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                      "--gtest_also_run_disabled_tests",
                                                      "--gtest_filter=GlyphChild.DISABLED_DefaultSans" }));
    }
    const auto output = child.readAllProcessOutput();
    // Gives the child 60 seconds to finish.
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // A skipped test also exits with 0, so the output must show that one test actually passed.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

TEST (GlyphChild, DISABLED_DefaultSans)
{
    // Outside the child's environment, this test only skips, so running disabled tests by hand
    // does not run it with the wrong fonts.
    if (std::getenv ("DORNEO_GLYPH_CHILD") == nullptr)
        GTEST_SKIP() << "run by DefaultSansWithoutAGlyphIsReplaced only";
    const auto glyphs = juce::String::fromUTF8 (kEditorGlyphs);
    // These assertions confirm the child's setup: the default sans is the one lacking an editor
    // glyph but covering plain Latin text.
    ASSERT_EQ (regular (13.0f).getTypefacePtr()->getName(), "Liberation Sans");
    ASSERT_FALSE (fontCovers (regular (13.0f), glyphs)) << "the fault this guards against";
    ASSERT_TRUE (fontCovers (regular (13.0f), juce::String::fromUTF8 ("Az\xc3\xa1")));

    // Constructing the look-and-feel is the step that must swap the default. After it, the helper
    // fonts and JUCE's own default font cover every editor glyph, and bold resolves to DejaVu Sans
    // Bold.
    DorneoLookAndFeel lf;
    EXPECT_TRUE (fontCovers (regular (13.0f), glyphs));
    EXPECT_TRUE (fontCovers (bold (11.0f), glyphs));
    EXPECT_TRUE (fontCovers (juce::Font (12.0f), glyphs)) << "JUCE's own default font too (menus, alerts)";
    EXPECT_EQ (bold (11.0f).getTypefacePtr()->getName(), "DejaVu Sans");
    EXPECT_EQ (bold (11.0f).getTypefacePtr()->getStyle(), "Bold");
}

TEST_F (LookAndFeelTest, SliderTextBoxAndThemeChanges)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&lf);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 16);
    juce::Label* box = nullptr;
    // The text box exists as a Label child of the slider once its style is set. The loop keeps the
    // last Label it finds.
    for (auto* child : knob.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            box = l;
    ASSERT_NE (box, nullptr);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 11.5f);
    // The text box takes its background and text colours from the palette and has a transparent
    // outline.
    EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), ui::panel2);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), ui::text);
    EXPECT_TRUE (box->findColour (juce::Label::outlineColourId).isTransparent());
    knob.setLookAndFeel (nullptr);

    // A theme change reaches JUCE's own widgets once the colours are applied again.
    ui::applyPalette (fam::tema::paletaDe (fam::tema::kTemasFamilia[5], true));
    // The look-and-feel's colours are copied when they are applied and not read live, so after a
    // palette change they stay stale until applyColours runs.
    EXPECT_NE (lf.findColour (juce::PopupMenu::backgroundColourId), ui::panel);
    lf.applyColours();
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), ui::panel);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), ui::panel2.brighter (0.15f));
    EXPECT_EQ (lf.findColour (juce::TextButton::textColourOffId), ui::textDim);
    EXPECT_EQ (lf.findColour (juce::Slider::rotarySliderFillColourId), ui::ember);
}
