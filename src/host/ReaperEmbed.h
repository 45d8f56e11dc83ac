// The compact panel REAPER draws inside its track control panel and mixer strips:
// module A's knobs, mode button, gain-reduction readout, history and level meters.
#pragma once

#include "host/ReaperInterfaces.h"
#include "state/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DorneoAudioProcessor;

class ReaperEmbed
{
public:
    explicit ReaperEmbed (DorneoAudioProcessor&);
    ~ReaperEmbed();

    // Towards JUCE's VST3 wrapper (forwarded by the processor).
    int32_t queryIEditController (const Steinberg::TUID iid, void** obj);
    void setIHostApplication (Steinberg::FUnknown* host);

    // ---- Layout --------------------------------------------------------------------------
    enum class Layout { strip = 0, wide = 1, tall = 2 };

    struct Parts
    {
        Layout layout = Layout::strip;
        std::array<juce::Rectangle<float>, 3> knob {}, label {}, value {};
        juce::Rectangle<float> mode, grCaption, grValue, history, meterIn, meterOut;
        bool bigKnob = false, compact = false, inlineLabels = false;
        float scale = 1.0f;
    };

    // The layout for the whole panel area; extra = knobs after the first (1 or 2).
    static Parts partsFor (juce::Rectangle<float> area, int extra);
    // One layout kind at scale 1.
    static Parts partsAt (juce::Rectangle<float> area, int extra, Layout kind);

    // ---- Knob set of module A ---------------------------------------------------------------
    struct KnobDef
    {
        int slot; // pid::NumSlots: no knob
        const char* longLabel;
        const char* shortLabel;
    };
    static const KnobDef kKnobs[8][3];
    static const char* const kModeNames[8][2];
    static constexpr const int (&kModeOrder)[8] = pid::kModeOrder;

    int currentMode() const;
    static int extraKnobs (int mode);
    juce::RangedAudioParameter* knobParam (int k) const;

    struct Readings
    {
        float gr, in, out;
    };
    Readings readings();
    void nextMode();
    bool mouseDown (juce::Point<float> point, juce::Rectangle<float> bounds, bool fine);
    void openPluginWindow();

    // Paints the panel in logical units.
    void draw (juce::Graphics&, juce::Rectangle<float> area);
    // A knob's value as the panel shows it in a value area boxWidth wide, drawn in font
    // at the layout's enlargement s: ratios read "n:1", a " dB" that does not fit goes.
    static juce::String shownValue (juce::String text, int slot, const juce::Font& font, float boxWidth, float s);
    // The gain-reduction reading (a positive reduction in dB) in an area boxWidth wide:
    // "0.0 dB" below 0.05 dB, else "-r.r dB"; its " dB" goes by the knob values' rule.
    static juce::String shownReduction (float reduction, const juce::Font& font, float boxWidth, float s);

    // The interface object handed to REAPER; it lives as long as this object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
    class EmbeddedUI final : public reaper::IReaperUIEmbedInterface
    {
    public:
        explicit EmbeddedUI (ReaperEmbed& o) : owner (o) {}
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID target, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return static_cast<Steinberg::uint32> (++refCount); }
        Steinberg::uint32 PLUGIN_API release() override { return static_cast<Steinberg::uint32> (--refCount); }
        reaper::TPtrInt embed_message (int msg, reaper::TPtrInt parm2, reaper::TPtrInt parm3) override;

        std::atomic<int> refCount { 1 };

    private:
        ReaperEmbed& owner;
    };
#pragma GCC diagnostic pop

    // The milliseconds clock of the readings (monotonic, never wraps) and the Shift query
    // of fine edits; tests replace them.
    std::function<double()> clock;
    std::function<bool()> shiftQuery;

    EmbeddedUI embeddedUI { *this };
    int openCount = 0;
    // REAPER may show the panel in its track panel and its mixer at once, at different
    // sizes: each place keeps its own scale, bounds and painted content.
    struct View
    {
        float scale = 1.0f;
        juce::Rectangle<float> lastBounds;
        uint64_t paintHash = 0;
    };
    std::array<View, 3> views {};
    static size_t viewIndex (const reaper::DrawInfo&);
    std::array<float, 48> history {};
    int historyCount = 0;

private:
    reaper::TPtrInt message (int msg, reaper::TPtrInt parm2, reaper::TPtrInt parm3);
    reaper::TPtrInt paint (reaper::IBitmap*, const reaper::DrawInfo&);
    void create();
    void destroy();
    bool drag (juce::Point<float> point, bool fine);
    bool release();
    bool doubleClick (juce::Point<float> point, juce::Rectangle<float> bounds);
    bool wheel (juce::Point<float> point, juce::Rectangle<float> bounds, int amount, bool fine);
    int hitKnob (juce::Point<float> point, juce::Rectangle<float> bounds) const;
    bool hitMode (juce::Point<float> point, juce::Rectangle<float> bounds) const;
    juce::Rectangle<float> boundsFor (const reaper::DrawInfo&) const;
    uint64_t contentHash (int pixelWidth, int pixelHeight) const;
    float thresholdOfMode (int mode) const;

    // Parameter edits that reach the host even from a thread other than JUCE's message
    // thread: the value changes at once, the host hears of it on the message thread.
    void beginEdit (juce::RangedAudioParameter*);
    void setEdit (juce::RangedAudioParameter*, float normalised);
    void endEdit (juce::RangedAudioParameter*);
    void onMessageThread (std::function<void()>);

    DorneoAudioProcessor& processor;
    std::atomic<float>* modeValue;
    std::array<juce::RangedAudioParameter*, pid::NumSlots> slotParams {};
    reaper::IReaperHostApplication* hostApp = nullptr;

    juce::RangedAudioParameter* dragParam = nullptr;
    float dragStartY = 0, dragStartValue = 0;
    bool dragFine = false;

    float grShown = 0, inShown = -100, outShown = -100;
    float cellMax = 0;
    double holdUntil = 0, lastUpdate = 0, lastCell = 0;

    // Lets edits posted to the message thread find out that the panel is gone.
    struct Alive
    {
        std::mutex lock;
        bool alive = true;
    };
    std::shared_ptr<Alive> alive = std::make_shared<Alive>();

    JUCE_DECLARE_NON_COPYABLE (ReaperEmbed)
};

namespace reaperpanel
{
// Shift held, asked of the X server directly: the panel never has the keyboard focus.
bool shiftHeld();
} // namespace reaperpanel
