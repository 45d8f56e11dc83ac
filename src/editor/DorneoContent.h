// The editor's whole content, always laid out at 900 x 640 and scaled as a whole
// by the editor. It owns every control and view, lays out the fixed regions and
// the two module rows, handles the undo keys and runs the refresh timer.
#pragma once

#include "editor/DeltaTriangle.h"
#include "editor/Display.h"
#include "editor/KnobAttachment.h"
#include "editor/LookUse.h"
#include "editor/MatchButton.h"
#include "editor/Meters.h"
#include "editor/SegmentedChoice.h"
#include "editor/SlopeView.h"
#include "editor/SnapSlider.h"
#include "editor/TimingView.h"
#include "editor/TitleButton.h"
#include "editor/ToggleAttachment.h"
#include "look/ThemeEditor.h"
#include "state/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class DorneoAudioProcessor;

class DorneoContent : public juce::Component,
                      public juce::Timer
{
public:
    static constexpr int baseWidth = 900, baseHeight = 640;
    // The modes in the order the mode chooser shows them: the leveler before the limiter.
    static constexpr const int (&kModeOrder)[8] = pid::kModeOrder;
    // Contents alive in this process, over every instance: what each adds to its
    // processor's openEditors, summed. A host (and its tests) can ask for it through
    // the exported dorneo_open_editors().
    static std::atomic<int> liveContents;

    explicit DorneoContent (DorneoAudioProcessor&);
    ~DorneoContent() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;
    void applyTheme();

    // Where a control sits in its row.
    enum Place : int { Own = 0, OwnUpper = 1, Under = 2, UnderLeft = 3, UnderRight = 4 };
    enum Kind : int { Knob = 0, Choice = 1, Toggle = 2 };

    // One entry of a control table.
    struct Def
    {
        int slot;
        const char* label;
        int kind = Knob;
        Place place = Own;
        int width = 0;
    };

    // One control of a module: caption, knob, and a choice or button when it is one.
    struct Control
    {
        int slot = 0;
        juce::Label label;
        SnapSlider knob;
        std::unique_ptr<SegmentedChoice> choice;
        std::unique_ptr<juce::TextButton> button;
        std::unique_ptr<KnobAttachment> sliderAttachment;
        std::unique_ptr<ToggleAttachment> buttonAttachment;
        int width = 84;
        Place place = Own;
    };
    using Controls = std::vector<std::unique_ptr<Control>>;

    void buildSlot (int slot);
    void addControls (Controls&, int slot, std::initializer_list<Def>);
    void layoutControls();
    void assignDragTargets();
    // Sets one parameter (plain value) as one complete gesture; unknown ids do nothing.
    void setParam (const juce::String& id, float value);
    void setTooltipsEnabled (bool on);
    // The two section captions above the module rows, in the current language.
    juce::String modeCaption() const;
    juce::String commonCaption() const;
    // The preset menu, its save dialog and the theme menu: built, shown and handled
    // asynchronously; the handlers hold the content weakly.
    // Every pop-up menu of the editor opens here, so that it is drawn in the theme's colours
    // (JUCE does not take a menu's look from its target component).
    void showMenu (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> chosen);
    void showPresetMenu();
    static juce::PopupMenu buildPresetMenu (const juce::Array<juce::File>& files, bool english);
    void handlePresetChoice (int id, const juce::Array<juce::File>& files, const juce::File& folder);
    // The dither's noise-shape menu (dn::DitherShape), at the sample rate in force.
    void showDitherShapeMenu();
    static juce::PopupMenu buildDitherShapeMenu (int current, double sampleRate, bool english);
    // The chooser's text: the shape's word and the menu mark.
    static juce::String ditherShapeText (int shape, bool english);
    // The state property that remembers a module's leveler ADV switch.
    static juce::Identifier advProperty (int slot) { return slot == 0 ? "levAdv0" : "levAdv1"; }
    void savePresetAs();
    void showThemeMenu();
    static juce::PopupMenu buildThemeMenu (const juce::Array<juce::File>& files, bool english, const juce::String& current);
    void handleThemeChoice (int id, const juce::Array<juce::File>& files);
    void openThemeEditor();
    // Deletes the theme editor and its window, then re-applies the colours in force.
    void closeThemeEditor();
    void showAbout();
    // The about box's text for the language.
    static juce::String aboutText (bool english);
    // At most this many preset files are listed in the menu.
    static constexpr int kMaxPresetItems = 500;

    // Places a row's controls into (x, y, w, h), visible when visible is true.
    static void layoutRow (Controls&, juce::Rectangle<int> area, bool visible);
    // The width of a choice control with these choice texts.
    static int choiceWidth (const juce::StringArray& choices);
    // The nearest VCA attack or release step of v on a log scale (earlier step wins a tie).
    static double nearestStep (double v, const double* steps, int count);
    // The module colour variable of a module.
    static juce::Colour* moduleColour (int module);

    // The raw (plain) value of a module's parameter, or of a global one.
    float moduleValue (int module, pid::Slot slot) const;
    float globalValue (const char* id) const;
    // The first common control that carries the colour (or, in the leveler, floor) knob.
    Control* colourControl (int module) const;
    // The control of a slot in a vector, or null.
    static Control* findControl (const Controls&, int slot);

    DorneoAudioProcessor& processor;
    DorneoLookAndFeel lookAndFeel;
    SegmentedChoice routingChoice, ditherChoice;
    juce::TextButton ditherShapeButton;
    juce::Slider blendSlider;
    std::unique_ptr<KnobAttachment> blendAttachment;
    juce::TextButton bypassButton, deltaButton, safetyButton;
    juce::TextButton presetButton;
    std::unique_ptr<juce::FileChooser> presetChooser;
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment, deltaAttachment, safetyAttachment;
    juce::TextButton moduleTabs[2];
    std::unique_ptr<SegmentedChoice> modeChoices[2];
    Display display;
    Meters meters;
    TimingView timingView;
    SlopeView slopeView;
    juce::Label warningLabel;
    juce::String warningTip;
    juce::TextButton undoButton, redoButton;
    juce::TextButton compareAButton, compareBButton;
    juce::TextButton copyButton;
    juce::TextButton langButton;
    juce::TextButton tipsButton;
    // MATCH, the loudness match for listening (a processor switch, not a parameter).
    MatchButton matchButton;
    int themeGenSeen = -1;
    std::unique_ptr<LangTooltipWindow> tooltipWindow;
    std::unique_ptr<juce::Drawable> emblem;
    std::unique_ptr<juce::AlertWindow> aboutBox;
    // The question before a preset save replaces a file.
    std::unique_ptr<juce::AlertWindow> questionBox;
    std::unique_ptr<ThemeEditor> themeEditor;
    std::unique_ptr<fam::VentanaTema> themeWindow;
    TitleButton titleButton;
    Controls modeControls[2][8];
    Controls advancedControls[2];
    juce::TextButton* advButtons[2] {};
    juce::TextButton* levelerDeltaButtons[2] {};
    std::unique_ptr<DeltaTriangle> deltaTriangles[2];
    std::unique_ptr<juce::ButtonParameterAttachment> deltaTriangleAttachments[2];
    Controls commonControls[2];
    juce::Rectangle<int> titleArea, blendArea, modeRow, commonRow;
    juce::Rectangle<int> modeTitleArea, commonTitleArea;
    juce::Rectangle<int> ditherCaptionArea;
    int editedSlot = 0;
    int shownMode = -1;
    int shownRouting = -1;
    // Ticks of the status banner's pulse; 64 bits, so an editor open for years never wraps.
    std::uint64_t bannerPulse = 0;

    // Whether a limiter module may be followed or paralleled by other processing.
    static bool ceilingAtRisk (int routing, int modeA, int modeB);
    // Whether a module listens to its own delta (whatever the routing).
    bool listensToDelta (int module) const;

private:
    // The refresh tick's parts: the readings, one snapshot per view, and what follows
    // the state (layout, module controls, status banner, footer).
    MeterReadings takeReadings();
    DisplaySnapshot displaySnapshot (const MeterReadings&, bool atRisk);
    TimingSnapshot timingSnapshot (const DisplaySnapshot&) const;
    SlopeSnapshot slopeSnapshot (const DisplaySnapshot&) const;
    void followLayout();
    void followModuleControls();
    void followStatus (bool atRisk);
    void followFooter();

    void setHelpTexts();
    void reattach (Control&, int module, int slot);
    void snapVcaTimes (int module);
    void paintCaption (juce::Graphics&, juce::Rectangle<int> area, const juce::String& text, int ruleShortening);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorneoContent)
};
