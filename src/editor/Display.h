// The curve and history display above the module rows: the edited module's static
// curve with a level marker, a scrolling history of gain reduction (or, for a leveler,
// of the level before and after it) and the warning banners.
#pragma once

#include "dsp/Settings.h"
#include "editor/LookUse.h"

#include <cstdint>
#include <vector>

// What the refresh tick hands the display: one fresh record per tick.
struct DisplaySnapshot
{
    dn::Settings settings;
    int slot = 0;
    bool active[2] { true, false };
    float inputLevel = -100;
    float gainReduction[2] {};
    float lift[2] {};
    bool isLeveler = false;
    dn::LevelerSettings levelerSettings;
    float safetyReading = 0;
    bool safetyOn = true;
    bool ceilingAtRisk = false;
};

class Display : public juce::Component,
                public juce::SettableTooltipClient
{
public:
    // Opaque, so that a repaint on every tick does not repaint the content beneath too.
    Display() { setOpaque (true); }

    static constexpr int historyLength = 260;

    // Takes one tick's snapshot and repaints the parts of the view it moved (the curve's
    // dot, the history graph, the readings), nothing when nothing moved.
    void update (const DisplaySnapshot&);
    void paint (juce::Graphics&) override;

    // Where the parts sit in a view of this size: the curve's plot, the history's area
    // with its header line and graph, and (for a leveler) the lift and cut meter.
    struct Layout
    {
        juce::Rectangle<float> plot, history, header, graph, meter;
    };
    static Layout layout (float width, float height, bool leveler);

    // The drawn static curve of a snapshot: the output level the module gives a steady
    // tone at input level x (dB), dry/wet blend included.
    static double curveLevel (const DisplaySnapshot&, double x);
    // The same without the blend: the processed (wet) part alone.
    static double wetLevel (const DisplaySnapshot&, double x);
    // The level at x for a processed part at wet (dB) blended in phase with the dry tone,
    // as the leveler's is (a compressor's colour stage can shift it: see curveLevel).
    static double blendedLevel (const DisplaySnapshot&, double x, double wet);
    // The leveler history's reading ("+3.2 / -1.5 dB").
    static juce::String levelerReading (float lift, float cut);

    int safetyOffCount = 0;
    int ceilingCount = 0;
    bool safetyWasOn = true;
    bool ceilingWasOn = false;
    float netHistory[2][historyLength] {};
    float liftHistory[2][historyLength] {};
    float beforeHistory[historyLength] {};
    int historyIndex = 0;
    int safetyActiveCount = 0;
    // Ticks since the panel was created. 64 bits, so an editor left open for years never
    // wraps it, and the pulse is computed from it in double precision.
    std::uint64_t phase = 0;
    DisplaySnapshot snapshot;
    float markerLevel = -100;
    float grValue = 0;
    float safetyValue = 0;
    float beforeLevel = -100;
    float liftValue = 0;
    // Consecutive ticks whose history column equals the one before: from historyLength
    // on, the scrolling graph draws the same picture.
    int sameColumns = 0;

private:
    // The drawn curve's levels at its points, and the processed part's: worked out again
    // only when the settings they come from change (a colour stage runs a cycle of its
    // saturator per point).
    static constexpr int curvePoints = 121;
    struct Curve
    {
        bool valid = false, leveler = false;
        dn::Settings settings;
        dn::LevelerSettings levelerSettings;
        std::vector<double> level, wet;
        std::uint64_t generation = 0;
    };
    const Curve& curve() const;
    mutable Curve curveCache;

    // What the snapshot moves in the view, as drawn.
    struct Shown;
    Shown shown() const;
    // The deepest reduction in the gain history's window, as a share of the graph's height.
    float historyDepth() const;
    juce::Colour moduleColour() const;
    void paintGainHistory (juce::Graphics&, const Layout&);
    void paintLevelerHistory (juce::Graphics&, const Layout&);
    void paintBanner (juce::Graphics&, int count, float yc, const juce::String& title, const juce::String& subtitle);
};
