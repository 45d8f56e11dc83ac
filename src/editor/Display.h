// The curve and history display above the module rows: the edited module's static
// curve with a level marker, a scrolling history of gain reduction (or, for a leveler,
// of the level before and after it) and the warning banners.
#pragma once

#include "dsp/Settings.h"
#include "editor/LookUse.h"

#include <cstdint>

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

    void update (const DisplaySnapshot&);
    void paint (juce::Graphics&) override;

    // The drawn static curve of a snapshot: the output level the module gives a steady
    // tone at input level x (dB), dry/wet blend included.
    static double curveLevel (const DisplaySnapshot&, double x);
    // The same without the blend: the processed (wet) part alone.
    static double wetLevel (const DisplaySnapshot&, double x);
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

private:
    juce::Colour moduleColour() const;
    void paintGainHistory (juce::Graphics&, juce::Rectangle<float> area);
    void paintLevelerHistory (juce::Graphics&, juce::Rectangle<float> area);
    void paintBanner (juce::Graphics&, int count, float yc, const juce::String& title, const juce::String& subtitle);
};
