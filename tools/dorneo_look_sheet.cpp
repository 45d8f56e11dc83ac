// dorneo-look-sheet OUTDIR: draws what the look-and-feel draws (knobs, buttons, slider,
// choices, labels, a tooltip) in the factory colours and every family theme, and the two
// emblems at 16, 32 and 128 px, as PNG files for the documentation.
#include "look/Colours.h"
#include "look/Help.h"
#include "look/LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
constexpr int kWidth = 760, kHeight = 300;

// One sheet of widgets in the current ui colours.
class Sheet : public juce::Component
{
public:
    explicit Sheet (const juce::String& themeName) : name (themeName)
    {
        // The colours are copied from the ui values at construction, so main must apply the
        // theme's palette before it builds a Sheet.
        lf.applyColours();
        setLookAndFeel (&lf);

        // The second and third knobs share the caption OUTPUT: one is drawn with the steel fill at
        // +4.5 dB and one in the default fill at 0 dB.
        const char* knobNames[] = { "RATIO", "OUTPUT", "OUTPUT", "MIX" };
        for (int i = 0; i < 4; ++i)
        {
            auto& k = knobs[static_cast<size_t> (i)];
            k.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            k.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 16);
            // Angles are in radians, measured clockwise from the top, so the arc is symmetric
            // about twelve o'clock; the last argument stops dragging at either end rather than
            // wrapping round.
            k.setRotaryParameters (-2.35619449f, 2.35619449f, true);
            addAndMakeVisible (k);
            captions[static_cast<size_t> (i)].setText (knobNames[i], juce::dontSendNotification);
            captions[static_cast<size_t> (i)].setFont (bold (11.0f));
            captions[static_cast<size_t> (i)].setColour (juce::Label::textColourId, ui::textDim);
            captions[static_cast<size_t> (i)].setJustificationType (juce::Justification::centred);
            addAndMakeVisible (captions[static_cast<size_t> (i)]);
        }
        knobs[0].setRange (1.0, 20.0, 0.1);
        knobs[0].setValue (4.0);
        knobs[0].setTextValueSuffix (":1");
        knobs[0].getProperties().set ("scale", true);
        knobs[1].setRange (-12.0, 12.0, 0.1);
        knobs[1].setValue (4.5);
        knobs[1].setTextValueSuffix (" dB");
        knobs[1].setColour (juce::Slider::rotarySliderFillColourId, ui::steel);
        knobs[2].setRange (-12.0, 12.0, 0.1);
        knobs[2].setValue (0.0);
        knobs[2].setTextValueSuffix (" dB");
        knobs[3].setRange (0.0, 100.0, 1.0);
        knobs[3].setValue (70.0);
        knobs[3].setTextValueSuffix (" %");
        // The MIX knob and its caption are disabled so the sheet also shows how a disabled control
        // is drawn.
        knobs[3].setEnabled (false);
        captions[3].setEnabled (false);

        const char* buttonTexts[] = { "SINGLE", "SERIES", "SAFETY", "BYPASS", "ES / EN" };
        for (int i = 0; i < 5; ++i)
        {
            auto& b = buttons[static_cast<size_t> (i)];
            b.setButtonText (juce::String::fromUTF8 (buttonTexts[i]));
            addAndMakeVisible (b);
        }
        // SERIES shows the plain toggled-on look. SAFETY also carries the "solid" property and its
        // own on colours, so both toggled looks appear side by side.
        buttons[1].setToggleState (true, juce::dontSendNotification);
        buttons[2].setToggleState (true, juce::dontSendNotification);
        buttons[2].getProperties().set ("solid", true);
        buttons[2].setColour (juce::TextButton::buttonOnColourId, ui::ember);
        buttons[2].setColour (juce::TextButton::textColourOnId, ui::bg);
        // ES / EN stays off and disabled, which shows the disabled button look.
        buttons[4].setEnabled (false);

        delta.setButtonText (juce::String::fromUTF8 ("\xce\x94 DELTA"));
        delta.setClickingTogglesState (true);
        delta.setToggleState (true, juce::dontSendNotification);
        delta.setColour (juce::ToggleButton::textColourId, ui::text);
        delta.setColour (juce::ToggleButton::tickColourId, ui::ember);
        addAndMakeVisible (delta);

        blend.setSliderStyle (juce::Slider::LinearHorizontal);
        blend.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        blend.setRange (0.0, 1.0);
        blend.setValue (0.35);
        addAndMakeVisible (blend);

        dither.addItemList ({ "DITHER OFF", "16 BIT", "24 BIT" }, 1);
        dither.setSelectedId (2, juce::dontSendNotification);
        dither.setColour (juce::ComboBox::backgroundColourId, ui::panel2);
        dither.setColour (juce::ComboBox::textColourId, ui::text);
        dither.setColour (juce::ComboBox::outlineColourId, ui::grid);
        dither.setColour (juce::ComboBox::arrowColourId, ui::textDim);
        addAndMakeVisible (dither);

        setSize (kWidth, kHeight);
        // The knobs' text boxes were made before the knobs had a parent with this look;
        // an editor does the same after building its controls.
        sendLookAndFeelChange();
    }
    // The look-and-feel is a member, so the sheet drops it before the member is destroyed; JUCE
    // asserts when a LookAndFeel is deleted while a component still uses it.
    ~Sheet() override { setLookAndFeel (nullptr); }

    void resized() override
    {
        for (int i = 0; i < 4; ++i)
        {
            // The knobs sit in columns 86 px apart; the fourth runs from x 274 to 354, inside the
            // panel that paint fills from x 8 to 384. Captions sit in the 16 px directly above.
            knobs[static_cast<size_t> (i)].setBounds (16 + i * 86, 52, 80, 96);
            captions[static_cast<size_t> (i)].setBounds (16 + i * 86, 36, 80, 16);
        }
        for (int i = 0; i < 5; ++i)
            buttons[static_cast<size_t> (i)].setBounds (16 + i * 72, 168, 66, 24);
        delta.setBounds (16, 204, 110, 24);
        dither.setBounds (136, 204, 110, 24);
        blend.setBounds (256, 204, 136, 24);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (ui::bg);
        g.setColour (ui::panel);
        // The panel spans y 30 to 158 and backs the captions and knobs, which occupy y 36 to 148.
        g.fillRoundedRectangle (8.0f, 30.0f, 376.0f, 128.0f, 4.0f);
        g.setColour (ui::text);
        g.setFont (bold (14.0f));
        g.drawText (name, 16, 6, 360, 20, juce::Justification::centredLeft);
        g.setColour (ui::textDim);
        g.setFont (regular (11.5f));
        g.drawText (juce::String::fromUTF8 ("\xce\x94\xe2\x96\xb2 \xce\x94\xe2\x96\xbc \xe2\x96\xbe \xc2\xb7 r\xc3\xb3tulos, ayuda, se\xc3\xb1" "al"),
                    16, 244, 360, 16, juce::Justification::centredLeft);

        // Hatched lift and solid cut, as the display draws them.
        juce::Path lift;
        lift.addRectangle (16.0f, 266.0f, 180.0f, 24.0f);
        fillHatched (g, lift, ui::ember);
        g.setColour (ui::steel.withAlpha (0.85f));
        g.fillRect (202.0f, 266.0f, 180.0f, 24.0f);

        // A Spanish help text as its tooltip shows it.
        const auto text = ui::tipText (ui::tip (ui::kTips[pid::LevDelta]), false);
        // Only the right-hand strip from x 396 to the sheet's edge is offered as the parent area,
        // so the tooltip cannot cover the widgets on the left.
        const auto bounds = lf.getTooltipBounds (text, { 400, 30 }, { 396, 0, kWidth - 396, kHeight });
        juce::Graphics::ScopedSaveState saved (g);
        // drawTooltip draws from (0, 0), so the origin is moved to the tooltip's position; the
        // saved state puts it back when paint returns.
        g.setOrigin (bounds.getPosition());
        lf.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
    }

private:
    juce::String name;
    DorneoLookAndFeel lf;
    std::array<juce::Slider, 4> knobs;
    std::array<juce::Label, 4> captions;
    std::array<juce::TextButton, 5> buttons;
    juce::ToggleButton delta;
    juce::Slider blend;
    juce::ComboBox dither;
};

bool writePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's FileOutputStream appends to an existing file, so a picture left from an earlier run
    // is deleted first; otherwise the new PNG would follow its bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// Both emblems at 16, 32 and 128 px, on the surface each is drawn on, in the factory and the light theme.
juce::Image emblemSheet()
{
    // Each column is 12 + 16 + 12 + 32 + 12 + 128 + 12 = 224 px wide and each row is 128 + 24 =
    // 152 px high. Two of each give a 448 by 304 image: columns for the two emblems, rows for the
    // two colour sets.
    juce::Image image (juce::Image::RGB, 2 * (16 + 32 + 128 + 4 * 12), 2 * (128 + 24), true);
    juce::Graphics g (image);
    int y = 0;
    for (const bool light : { false, true })
    {
        // The second row is drawn in family theme row 5's palette, which changes the global ui
        // colours.
        if (light)
            ui::applyPalette (fam::tema::paletaDe (fam::tema::kTemasFamilia[5], true));
        else
            ui::applyFactory();
        int x = 0;
        for (const bool principal : { false, true })
        {
            const int w = 16 + 32 + 128 + 4 * 12;
            g.setColour (principal ? ui::panel : ui::bg);
            g.fillRect (x, y, w, 128 + 24);
            int ex = x + 12;
            for (const int size : { 16, 32, 128 })
            {
                // If loadEmblem yields nothing, that size is skipped but ex still advances, so the
                // remaining emblems keep their places. Each emblem is centred vertically in the
                // 128 px band; the 16 px one lands 12 + 56 = 68 px below the row's top.
                if (auto emblem = loadEmblem (principal))
                    emblem->drawWithin (g, juce::Rectangle<int> (ex, y + 12 + (128 - size) / 2, size, size).toFloat(),
                                        juce::RectanglePlacement::centred, 1.0f);
                ex += size + 12;
            }
            x += w;
        }
        y += 128 + 24;
    }
    // Restores the factory colours that the light row replaced.
    ui::applyFactory();
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: dorneo-look-sheet OUTDIR\n");
        return 2;
    }
    // JUCE's GUI must be initialised before any component or image is made.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! dir.createDirectory())
    {
        std::fprintf (stderr, "dorneo-look-sheet: cannot create %s\n", argv[1]);
        return 1;
    }

    // A theme without a palette means the factory colours.
    struct Theme { juce::String file, name; std::optional<fam::tema::Paleta> palette; };
    std::vector<Theme> themes { { "theme-factory.png", "Factory", std::nullopt } };
    for (const auto& row : fam::tema::kTemasFamilia)
        themes.push_back ({ juce::String ("theme-") + row.key + ".png", juce::String::fromUTF8 (row.en),
                            fam::tema::paletaDe (row, true) });

    for (const auto& theme : themes)
    {
        // The palette is applied before the Sheet is built, because its constructor and paint both
        // read the ui colours.
        if (theme.palette)
            ui::applyPalette (*theme.palette);
        else
            ui::applyFactory();
        // The sheet never goes on the desktop: createComponentSnapshot paints it off screen at
        // scale 1.
        Sheet sheet (theme.name);
        // The first write that fails ends the run with exit code 1, and no later theme is written.
        if (! writePng (sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f), dir.getChildFile (theme.file)))
        {
            std::fprintf (stderr, "dorneo-look-sheet: cannot write %s\n", theme.file.toRawUTF8());
            return 1;
        }
    }
    if (! writePng (emblemSheet(), dir.getChildFile ("emblems.png")))
    {
        std::fprintf (stderr, "dorneo-look-sheet: cannot write emblems.png\n");
        return 1;
    }
    return 0;
}
