// The theme editor: eight colour swatches, a name and SAVE / CANCEL / FOLDER, shown in a
// window of its own; every colour picked is previewed live on the plug-in.
#pragma once

#include "look/FamTema.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

// A colour selector that reports every change of its colour, opaque.
class LivePicker : public juce::ColourSelector,
                   private juce::ChangeListener
{
public:
    LivePicker();
    ~LivePicker() override;

    std::function<void (juce::Colour)> onPick;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

class ThemeEditor : public juce::Component
{
public:
    class Swatch : public juce::Component
    {
    public:
        Swatch();
        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }

        juce::Colour colour;
        std::function<void()> onClick;
    };

    static constexpr int kWidth = 440, kHeight = 300;

    // The theme to start from: its name (may be empty) and colours in role order.
    explicit ThemeEditor (const fam::tema::Paleta& start);

    void pick (int role);
    void save();
    void retranslate();
    juce::Rectangle<int> box() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    // The name a typed text is saved under: trimmed, a legal file name without trailing dots
    // and spaces, at most 60 characters; "My theme" / "Mi tema" when nothing is left.
    static juce::String cleanName (const juce::String& typed, bool english);
    // The theme file as the theme editor writes it.
    static juce::XmlElement themeXml (const fam::tema::Paleta&);

    std::function<void()> onChange, onClose;
    juce::Point<int> dragOffset, dragStart;
    fam::tema::Paleta paleta;
    Swatch swatches[fam::tema::kNumRoles];
    juce::TextEditor nameEditor;
    juce::TextButton saveButton, cancelButton, folderButton;
    // The box that says a save failed, in the editor's look.
    std::unique_ptr<juce::AlertWindow> failBox;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ThemeEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeEditor)
};

namespace fam
{
// The theme editor's window. Its frame follows the panel colour of what it shows.
class VentanaTema : public juce::DocumentWindow,
                    private juce::Timer
{
public:
    explicit VentanaTema (const juce::String& title);
    ~VentanaTema() override;

    void closeButtonPressed() override;
    // Takes the shown component's colour at (14, height / 2) as the window's background.
    void matchBackground();

    // Matches once now, then every 250 ms.
    void startMatching();

    std::function<void()> onClose;

private:
    void timerCallback() override { matchBackground(); }
};

// Where a W x H window goes beside the plug-in's window (on screen) within area: to its
// right, else to its left, bottom edges aligned; else inside its bottom-right corner, 10 px
// in; then kept within area and no bigger than it.
juce::Rectangle<int> placeBeside (juce::Rectangle<int> plugin, juce::Rectangle<int> area, int w, int h);
} // namespace fam
