/*
 * Lets the user recolour each palette role and save the result as a named theme. Each swatch opens
 * a LivePicker in a call-out box. Every pick writes the colour into the editor's own palette copy,
 * applies it to the whole UI at once through ui::applyPalette, and recolours the editor itself.
 * Save cleans the typed name, writes the palette as XML into the theme folder and makes that file
 * the custom theme; cancel reloads the saved theme to undo the preview. The editor draws a
 * draggable panel inside its bounds. VentanaTema is a window whose background follows a sampled
 * pixel of its content, and placeBeside positions such a window next to the plug-in.
 */
#include "look/ThemeEditor.h"

#include "look/Colours.h"
#include "look/DesktopOpen.h"
#include "look/Help.h"
#include "look/LookAndFeel.h"
#include "look/OwnedBox.h"
#include "look/MenuTexts.h"

using namespace words;

// The picker listens to its own changes, so every edit in it reaches onPick.
LivePicker::LivePicker()
    : juce::ColourSelector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour
                                | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
                            4, 4)
{
    setSize (260, 300);
    addChangeListener (this);
}

LivePicker::~LivePicker()
{
    removeChangeListener (this);
}

void LivePicker::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Alpha is forced to 1 so palette colours stay opaque.
    if (onPick)
        onPick (getCurrentColour().withAlpha (1.0f));
}

ThemeEditor::Swatch::Swatch()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ThemeEditor::Swatch::paint (juce::Graphics& g)
{
    // Inset by 1 px so the 1 px outline is not clipped; jmax keeps the size non-negative when the
    // swatch is under 2 px.
    const auto r = juce::Rectangle<float> (1.0f, 1.0f, static_cast<float> (juce::jmax (0, getWidth() - 2)),
                                           static_cast<float> (juce::jmax (0, getHeight() - 2)));
    g.setColour (colour);
    g.fillRoundedRectangle (r, 2.0f);
    g.setColour (ui::text.withAlpha (isMouseOver() ? 0.9f : 0.35f));
    g.drawRoundedRectangle (r, 2.0f, 1.0f);
}

void ThemeEditor::Swatch::mouseUp (const juce::MouseEvent& e)
{
    // A click counts only when the mouse is released inside the swatch, so dragging off it cancels
    // the click.
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

ThemeEditor::ThemeEditor (const fam::tema::Paleta& start) : paleta (start)
{
    const bool en = ui::langEn();
    for (int i = 0; i < fam::tema::kNumRoles; ++i)
    {
        swatches[i].colour = paleta.colores[static_cast<size_t> (i)];
        // i is captured by value, so each swatch opens the picker for its own role.
        swatches[i].onClick = [this, i] { pick (i); };
        addAndMakeVisible (swatches[i]);
    }
    // This uses the same length limit that cleanName applies.
    nameEditor.setInputRestrictions (fam::tema::kMaxNombre);
    nameEditor.setFont (bold (13.0f));
    nameEditor.setText (paleta.nombre.isNotEmpty() ? paleta.nombre : juce::String::fromUTF8 (kMyTheme.get (en)), false);
    addAndMakeVisible (nameEditor);

    // Toggled on, the button draws with the on colours that retranslate sets from the theme.
    saveButton.getProperties().set ("solid", true);
    saveButton.setToggleState (true, juce::dontSendNotification);
    saveButton.onClick = [this] { save(); };
    cancelButton.onClick = [this]
    {
        // Reloading the saved theme undoes the colours that picking applied live.
        ui::loadSavedTheme();
        if (onClose)
            onClose();
    };
    folderButton.onClick = []
    {
        const auto folder = fam::tema::carpeta();
        // The folder is opened only when it exists or could be created.
        if (folder.createDirectory() && folder.isDirectory())
            ui::openFolder (folder);
    };
    for (auto* b : { &folderButton, &cancelButton, &saveButton })
        addAndMakeVisible (*b);
    setSize (kWidth, kHeight);
    retranslate();
}

juce::String ThemeEditor::cleanName (const juce::String& typed, bool english)
{
    // Example: "  Night.. " trims to "Night..", then loses its trailing dots to become "Night".
    // Without that step, the appended ".krtema" would give "Night..krtema". A name of only dots
    // ends up empty and falls back to the default name.
    auto name = juce::File::createLegalFileName (typed.trim());
    while (name.endsWithChar ('.') || name.endsWithChar (' '))
        name = name.dropLastCharacters (1);
    name = name.substring (0, fam::tema::kMaxNombre);
    return name.isNotEmpty() ? name : juce::String::fromUTF8 (kMyTheme.get (english));
}

juce::XmlElement ThemeEditor::themeXml (const fam::tema::Paleta& p)
{
    // Builds one attribute per role id, each holding a lowercase "#rrggbb" without alpha. For
    // example, opaque orange FF8800 becomes "#ff8800".
    juce::XmlElement root ("KRTEMA");
    root.setAttribute ("version", "1");
    root.setAttribute ("nombre", p.nombre);
    for (int i = 0; i < fam::tema::kNumRoles; ++i)
        root.setAttribute (fam::tema::kRoleIds[i], "#" + p.colores[static_cast<size_t> (i)].toDisplayString (false).toLowerCase());
    return root;
}

void ThemeEditor::pick (int role)
{
    // An out-of-range role is ignored.
    if (role < 0 || role >= fam::tema::kNumRoles)
        return;
    auto picker = std::make_unique<LivePicker>();
    // No notification is sent here, so setting the start colour does not fire onPick.
    picker->setCurrentColour (paleta.colores[static_cast<size_t> (role)], juce::dontSendNotification);
    // The picker can outlive this editor (it closes by itself): it holds it weakly.
    picker->onPick = [safe = juce::WeakReference<ThemeEditor> (this), role] (juce::Colour c)
    {
        // A null reference means the editor was destroyed while the picker stayed open.
        if (safe == nullptr)
            return;
        auto& self = *safe;
        const auto opaque = c.withAlpha (1.0f);
        self.paleta.colores[static_cast<size_t> (role)] = opaque;
        self.swatches[role].colour = opaque;
        self.swatches[role].repaint();
        ui::applyPalette (self.paleta);
        if (self.onChange)
            self.onChange();
        // applyPalette may have changed ui::ember or ui::text, so the save button and name editor
        // re-read them.
        self.retranslate();
    };
    // The call-out box takes ownership of the picker and opens at the swatch's screen position,
    // with no parent component.
    juce::CallOutBox::launchAsynchronously (std::move (picker), swatches[role].getScreenBounds(), nullptr);
}

void ThemeEditor::save()
{
    const bool en = ui::langEn();
    paleta.nombre = cleanName (nameEditor.getText(), en);
    const auto folder = fam::tema::carpeta();
    const auto file = folder.getChildFile (paleta.nombre + ".krtema");
    // Nothing is written when the folder cannot be created.
    const bool written = folder.createDirectory() && themeXml (paleta).writeTo (file);
    // The editor closes only when the file was written and accepted as the custom theme. Otherwise
    // a warning box is kept in failBox and shown without blocking.
    if (written && ui::setCustomTheme (file))
    {
        if (onClose)
            onClose();
        return;
    }
    auto box = std::make_unique<juce::AlertWindow> (juce::String::fromUTF8 (kThemeFailTitle.get (en)),
                                                    juce::String::fromUTF8 (kThemeFailText.get (en)), juce::MessageBoxIconType::WarningIcon, this);
    // Return and Escape both press OK.
    box->addButton (kOk, 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    ui::showOwnedBox<ThemeEditor> (*this, &ThemeEditor::failBox, std::move (box));
}

void ThemeEditor::retranslate()
{
    const bool en = ui::langEn();
    saveButton.setButtonText (juce::String::fromUTF8 (kSaveTheme.get (en)));
    cancelButton.setButtonText (juce::String::fromUTF8 (kCancelTheme.get (en)));
    folderButton.setButtonText (juce::String::fromUTF8 (kThemeFolder.get (en)));
    saveButton.setColour (juce::TextButton::buttonOnColourId, ui::ember);
    saveButton.setColour (juce::TextButton::textColourOnId, ui::bg);
    nameEditor.setColour (juce::TextEditor::textColourId, ui::text);
    // Recolours text already typed, which setColour alone leaves as it was.
    nameEditor.applyColourToAllText (ui::text);
    repaint();
}

juce::Rectangle<int> ThemeEditor::box() const
{
    const int w = getWidth(), h = getHeight();
    // The panel is anchored 20 px from the bottom-right, moved by the drag offset and clamped
    // inside the component. For example, with w = 900 and no drag, x = 880 - 430 = 450.
    const int x = juce::jlimit (0, juce::jmax (0, w - kWidth), dragOffset.x + juce::jmax (0, w - 20) - 430);
    const int y = juce::jlimit (0, juce::jmax (0, h - kHeight), dragOffset.y + juce::jmax (0, h - 20) - 290);
    // The panel shrinks to the component when the component is smaller than kWidth by kHeight.
    return { x, y, juce::jmin (w, kWidth), juce::jmin (h, kHeight) };
}

void ThemeEditor::resized()
{
    const auto b = box();
    const int bx = b.getX(), by = b.getY();
    for (int i = 0; i < fam::tema::kNumRoles; ++i)
        swatches[i].setBounds (bx + 20 + (i / 4) * 210, by + 50 + (i % 4) * 36, 44, 26);
    nameEditor.setBounds (bx + 100, by + 206, 320, 24);
    folderButton.setBounds (b.getRight() - 284, b.getBottom() - 44, 84, 26);
    cancelButton.setBounds (b.getRight() - 194, b.getBottom() - 44, 84, 26);
    saveButton.setBounds (b.getRight() - 104, b.getBottom() - 44, 84, 26);
}

void ThemeEditor::paint (juce::Graphics& g)
{
    const bool en = ui::langEn();
    const auto b = box();
    const int bx = b.getX(), by = b.getY();
    g.setColour (ui::panel);
    g.fillRect (b);
    g.setColour (ui::ember);
    g.fillRect (bx, by, b.getWidth(), 3);

    g.setColour (ui::text);
    g.setFont (bold (15.0f));
    g.drawText (juce::String::fromUTF8 (kCustomTheme.get (en)), bx + 20, by + 14, 300, 20, juce::Justification::centredLeft, true);

    g.setColour (ui::textDim);
    g.setFont (bold (11.0f));
    for (int i = 0; i < fam::tema::kNumRoles; ++i)
    {
        const auto s = swatches[i].getBounds();
        // Labels sit right of the swatch bounds, so they depend on resized having laid the
        // swatches out.
        g.drawText (juce::String::fromUTF8 (en ? fam::tema::kRoleEn[i] : fam::tema::kRoleEs[i]), s.getRight() + 10, s.getY(), 140,
                    s.getHeight(), juce::Justification::centredLeft, true);
    }
    g.drawText (juce::String::fromUTF8 (kThemeName.get (en)), bx + 20, by + 206, 80, 24, juce::Justification::centredLeft, true);
    g.setFont (bold (10.0f));
    g.drawText (juce::String::fromUTF8 (kSavedIn.get (en)), bx + 100, by + 232, 320, 16, juce::Justification::centredLeft, true);
}

bool ThemeEditor::hitTest (int x, int y)
{
    // Clicks outside the panel fall through to what lies behind the editor.
    return box().contains (x, y);
}

void ThemeEditor::mouseDown (const juce::MouseEvent&)
{
    // The drag starts from the current offset, so successive drags add up.
    dragStart = dragOffset;
}

void ThemeEditor::mouseDrag (const juce::MouseEvent& e)
{
    dragOffset = dragStart + e.getOffsetFromDragStart();
    // box() has moved, so the children must be laid out again.
    resized();
    repaint();
}

namespace fam
{
VentanaTema::VentanaTema (const juce::String& title) : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton)
{
}

VentanaTema::~VentanaTema()
{
    // The 250 ms timer is stopped before the content goes.
    stopTimer();
    clearContentComponent();
}

void VentanaTema::closeButtonPressed()
{
    if (onClose)
        onClose();
}

void VentanaTema::startMatching()
{
    // Matches once immediately, then every 250 ms.
    matchBackground();
    startTimer (250);
}

void VentanaTema::matchBackground()
{
    auto* content = getContentComponent();
    if (content == nullptr || content->getWidth() <= 8)
        return;
    // Samples one pixel, 14 px from the left edge at mid-height. The window changes colour only
    // when that pixel is opaque and differs from the current background.
    const auto pixel = content->createComponentSnapshot ({ 14, content->getHeight() / 2, 1, 1 }, true, 1.0f).getPixelAt (0, 0);
    if (pixel.isOpaque() && pixel != findColour (juce::ResizableWindow::backgroundColourId))
        setBackgroundColour (pixel);
}

juce::Rectangle<int> placeBeside (juce::Rectangle<int> plugin, juce::Rectangle<int> area, int w, int h)
{
    // Tries right of the plug-in first, with an 8 px gap and bottom edges aligned, then left of
    // it. If neither fits, it goes inside the plug-in's bottom-right corner, inset 10 px. Example:
    // plug-in at x = 100, width 800, on a 1920 px area, with w = 460, gives x = 908.
    const int sx = plugin.getX(), sy = plugin.getY(), sw = plugin.getWidth(), sh = plugin.getHeight();
    const bool rowFits = sy + sh - h >= area.getY() && sy + sh <= area.getBottom();
    int x = sx + sw + 8, y = sy + sh - h;
    if (! (x >= area.getX() && x + w <= area.getRight() && rowFits))
    {
        x = sx - 8 - w;
        if (! (x >= area.getX() && sx - 8 <= area.getRight() && rowFits))
        {
            x = sx + sw - w - 10;
            y = sy + sh - h - 10;
        }
    }
    // Whatever case was chosen, the result is clamped into the area and its size cut to fit.
    x = juce::jlimit (area.getX(), area.getX() + juce::jmax (0, area.getWidth() - w), x);
    y = juce::jlimit (area.getY(), area.getY() + juce::jmax (0, area.getHeight() - h), y);
    return { x, y, juce::jmin (w, area.getWidth()), juce::jmin (h, area.getHeight()) };
}
} // namespace fam
