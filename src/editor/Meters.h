// The meter strip at the right of the editor: input peak, gain reduction of both
// modules, output true peak, the scale and the loudness readout. It keeps its own
// display state; the content's refresh tick feeds it once per tick.
#pragma once

#include "editor/LookUse.h"

#include <functional>

// What the processor delivered since the previous tick; finite values only (the tick
// sanitises them). Levels linear, reductions and loudness in dB.
struct MeterReadings
{
    float inputPeak[2] {};
    float outputPeak[2] {};
    float gainReduction[2] {};
    float outputTruePeak = 0;
    float safetyReduction = 0;
    float loudness[3] { -100, -100, -100 };
    bool bActive = false;
};

class Meters : public juce::Component,
               public juce::SettableTooltipClient
{
public:
    // Opaque, so that a repaint on every tick does not repaint the content beneath too.
    Meters() { setOpaque (true); }

    // The bars' vertical geometry for a strip of this size.
    struct Geometry
    {
        float barTop = 0, barHeight = 0, footerY = 0, selectorY = 0, selectorHeight = 0, loudnessY = 0,
              loudnessHeight = 0, innerWidth = 0, tickColumn = 0, columnWidth = 0;
        float columnX (int k) const { return 10 + tickColumn + columnWidth * static_cast<float> (k); }
        float pairX (int k) const { return columnX (k) + columnWidth / 2 - 15 - 1.5f; }
    };
    static Geometry geometry (float width, float height);
    // Where a level in dB sits for a scale range.
    static float levelY (const Geometry&, int range, float db);
    // A linear level in dB, -100 for silence.
    static float toDb (float level);
    // The header text of a peak reading.
    static juce::String peakText (float peak);
    // The loudness readout's text.
    static juce::String loudnessText (float lufs);

    // Takes one tick's readings and repaints the parts of the strip they moved (a bar, a
    // header reading, the loudness figure), nothing when nothing moved.
    void tick (const MeterReadings&);
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onReset;
    std::function<void (int)> onLufsMode;
    int lufsMode = 1;
    std::function<void (int)> onRange;
    int range = 24;
    float inLevel[2] {};
    float outLevel[2] {};
    float inHold[2] {};
    float outHold[2] {};
    float gr[2] {};
    bool active[2] { true, false };
    float grReading = 0;
    float inPeak = 0;
    float outPeak = 0;
    float lufs[3] { -100, -100, -100 };
    juce::Rectangle<float> lufsArea;
    juce::Rectangle<float> scaleArea;
    int overCount = 0;

    static constexpr int ranges[3] = { 12, 24, 48 };

private:
    // What the readings move on the strip, as drawn.
    struct Shown;
    Shown shown() const;
    void paintLevelBar (juce::Graphics&, const Geometry&, float x, float level, float hold, const juce::ColourGradient&) const;
};
