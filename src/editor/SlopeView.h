// The static curve of the edited module beside the mode row: the compressor curve with
// a handle per threshold (sideways: threshold, up and down: ratio), or the leveler curve
// with its five handles and the live operating point.
#pragma once

#include "dsp/Settings.h"
#include "editor/DragTarget.h"
#include "editor/LookUse.h"

// What the refresh tick hands the slope graph: one record per tick.
struct SlopeSnapshot
{
    int slot = 0;
    bool isLeveler = false;
    dn::Settings settings;
    dn::LevelerSettings levelerSettings;
    // The leveler's live operating point: the input level (dB) and the module's net gain.
    float inputLevel = -100;
    float netGain = 0;
};

class SlopeView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    // Ends the gestures of a drag in progress; called before the targets change.
    void endActiveDrag();
    // A view that goes away mid-drag (the window closed) never sees the release.
    ~SlopeView() override { endActiveDrag(); }

    // Takes one tick's snapshot; repaints only when something it draws moved (the
    // leveler's live point moves while audio plays, the compressor's curve does not).
    void update (const SlopeSnapshot&);
    const SlopeSnapshot& current() const { return shown; }
    // Whether two snapshots draw the same picture.
    static bool drawsSame (const SlopeSnapshot&, const SlopeSnapshot&);

    juce::Rectangle<float> plot() const;
    juce::Point<float> levPoint (int handle) const;
    int pointAt (juce::Point<float>) const;
    // The level at the bottom-left corner of the plot (dB).
    float lowestLevel() const { return shown.isLeveler ? -84.0f : -54.0f; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // 0 first threshold, 1 second threshold, 2 first ratio, 3 second ratio,
    // 4 LIFT FROM, 5 COMPRESS, 6 LIFT, 7 TAME, 8 FLOOR.
    DragTarget targets[9];
    int dragIndex = -1;
    int hoverIndex = -1;
    double dragStartRatio = 4;
    double dragStartValue = 0;

    // The targets of the leveler handles 0..4.
    static constexpr int levelerTargets[5] = { 4, 5, 8, 6, 7 };

private:
    SlopeSnapshot shown;
    bool hasSecondStage() const { return shown.settings.ratio2 > shown.settings.ratio; }
    float xOf (double level) const;
    float yOf (double level) const;
    // The parameters whose gestures the press began, ended exactly on release.
    juce::RangedAudioParameter* begun[2] {};
};
