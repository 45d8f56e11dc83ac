// The static curve of the edited module beside the mode row: the compressor curve with
// a handle per threshold (sideways: threshold, up and down: ratio), or the leveler curve
// with its five handles and the live operating point.
#pragma once

#include "dsp/Settings.h"
#include "editor/DragTarget.h"
#include "editor/LookUse.h"

class SlopeView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    // Ends the gestures of a drag in progress; called before the targets change.
    void endActiveDrag();

    juce::Rectangle<float> plot() const;
    juce::Point<float> levPoint (int handle) const;
    int pointAt (juce::Point<float>) const;
    // The level at the bottom-left corner of the plot (dB).
    float lowestLevel() const { return isLeveler ? -84.0f : -54.0f; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // 0 first threshold, 1 second threshold, 2 first ratio, 3 second ratio,
    // 4 LIFT FROM, 5 COMPRESS, 6 LIFT, 7 TAME, 8 FLOOR.
    DragTarget targets[9];
    dn::Settings settings;
    dn::LevelerSettings levelerSettings;
    bool isLeveler = false;
    float inputLevel = -100;
    float netGain = 0;
    int slot = 0;
    int dragIndex = -1;
    int hoverIndex = -1;
    double dragStartRatio = 4;
    double dragStartValue = 0;

    // The targets of the leveler handles 0..4.
    static constexpr int levelerTargets[5] = { 4, 5, 8, 6, 7 };

private:
    bool hasSecondStage() const { return settings.ratio2 > settings.ratio; }
    float xOf (double level) const;
    float yOf (double level) const;
    // The parameters whose gestures the press began, ended exactly on release.
    juce::RangedAudioParameter* begun[2] {};
};
