// The attack (or lookahead) and release responses of the edited module on logarithmic
// time axes, each with a handle dragged sideways to set the time.
#pragma once

#include "editor/DragTarget.h"
#include "editor/LookUse.h"

#include <array>
#include <tuple>

// What the refresh tick hands the timing graph: one record per tick. Times in ms; the
// attack is the limiter's lookahead in the limiter.
struct TimingSnapshot
{
    double attack = 10;
    double release = 100;
    double slowRelease = 0;
    bool isLimiter = false;
    bool isLeveler = false;
    int slot = 0;

    auto fields() const { return std::tie (attack, release, slowRelease, isLimiter, isLeveler, slot); }
    bool operator== (const TimingSnapshot& o) const { return fields() == o.fields(); }
};

class TimingView : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    // Ends the gesture of a drag in progress; called before the targets change.
    void endActiveDrag();
    // A view that goes away mid-drag (the window closed) never sees the release.
    ~TimingView() override { endActiveDrag(); }

    // Geometry of a view w wide: the split between the spans and the release span's width.
    static float split (float w);
    static juce::String formatTime (double ms);
    // Takes one tick's snapshot; repaints only when it differs from the one shown.
    void update (const TimingSnapshot&);
    const TimingSnapshot& current() const { return shown; }

    // The responses drawn: the share of the reduction reached after t ms of attack, and
    // left after t ms of release.
    double attackCurve (double t) const;
    double releaseCurve (double t) const;

    // The captions and values under the two spans, each with its font and the box it is
    // fitted into on one line (squeezed down to kMinTextScale, never cut).
    struct Text
    {
        juce::String text;
        juce::Font font;
        juce::Rectangle<float> box;
    };
    static constexpr float kMinTextScale = 0.6f;
    std::array<Text, 4> texts() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

    DragTarget attackTarget, releaseTarget;
    DragTarget* dragging = nullptr;

private:
    TimingSnapshot shown;
    void dragTo (float x);
    // The parameter whose gesture the press began: ended exactly, whatever the targets
    // have become since.
    juce::RangedAudioParameter* begun = nullptr;
};
