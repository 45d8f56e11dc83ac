// REAPER's embedded panel: the interfaces handed to REAPER, the messages it sends, the
// panel's own meter ballistics, the mouse, and turning a paint request into pixels.
#include "host/ReaperEmbed.h"

#include "look/Colours.h"
#include "look/Help.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

using namespace reaper;

// Three knobs per mode, each with a slot, a long and a short label. pid::NumSlots marks an absent
// knob: knobParam returns null for it, and extraKnobs counts one instead of two.
const ReaperEmbed::KnobDef ReaperEmbed::kKnobs[8][3] = {
    { { pid::DigTh, "THRESHOLD", "THR" }, { pid::DigRatio, "RATIO", "RAT" }, { pid::DigMk, "MAKEUP", "MK" } },
    { { pid::OptoPr, "REDUCTION", "RED" }, { pid::OptoGain, "GAIN", "GAIN" }, { pid::NumSlots, "", "" } },
    { { pid::MuTh, "THRESHOLD", "THR" }, { pid::MuIn, "INPUT", "IN" }, { pid::MuOut, "OUTPUT", "OUT" } },
    { { pid::FetIn, "INPUT", "IN" }, { pid::FetRatio, "RATIO", "RAT" }, { pid::FetOut, "OUTPUT", "OUT" } },
    { { pid::VcaTh, "THRESHOLD", "THR" }, { pid::VcaRatio, "RATIO", "RAT" }, { pid::VcaMk, "MAKEUP", "MK" } },
    { { pid::PwmTh, "THRESHOLD", "THR" }, { pid::PwmRatio, "RATIO", "RAT" }, { pid::PwmMk, "MAKEUP", "MK" } },
    { { pid::LimGain, "GAIN", "GAIN" }, { pid::LimCeil, "CEILING", "CEIL" }, { pid::NumSlots, "", "" } },
    { { pid::LevCompress, "COMPRESS", "COMP" }, { pid::LevTame, "TAME", "TAME" }, { pid::LevOut, "OUTPUT", "OUT" } },
};

// Full and short names for each mode index, in the same row order as kKnobs.
const char* const ReaperEmbed::kModeNames[8][2] = {
    { "DIGITAL", "DIG" }, { "OPTO", "OPTO" }, { "VARI-MU", "MU" }, { "FET", "FET" },
    { "VCA", "VCA" },     { "PWM", "PWM" },   { "LIMITER", "LIM" }, { "LEVELER", "LEV" },
};

// The editor's mode chooser order: the leveler before the limiter.

namespace
{
// Tells REAPER the message was handled and the panel needs a redraw.
constexpr TPtrInt kHandledRedraw = retNotifyHandled | retNotifyInvalidate;
constexpr int kMaxPixels = 8192; // per side; REAPER's panels are a few hundred
// The history holds 48 cells of 60 ms each, about 2.9 s. Peaks hold 300 ms, and readings recompute
// at most every 15 ms.
constexpr int kHistory = 48;
constexpr double kCellMs = 60, kHoldMs = 300, kUpdateMs = 15;

bool sameIid (const Steinberg::TUID a, const Steinberg::TUID b)
{
    // TUIDs are compared byte for byte.
    return std::memcmp (a, b, sizeof (Steinberg::TUID)) == 0;
}

// Linear amplitude to dB: 0.5 gives about -6.02.
float toDb (float linear) { return 20.0f * std::log10 (linear); }
} // namespace

//==============================================================================
ReaperEmbed::ReaperEmbed (DorneoAudioProcessor& p)
    : clock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      shiftQuery (&reaperpanel::shiftHeld),
      processor (p),
      modeValue (p.apvts.getRawParameterValue (pid::id (0, pid::Mode)))
{
    // Caches the parameter of every slot of stage 0, so knobParam needs no lookup.
    for (int s = 0; s < pid::NumSlots; ++s)
        slotParams[static_cast<size_t> (s)] = p.apvts.getParameter (pid::id (0, static_cast<pid::Slot> (s)));
}

ReaperEmbed::~ReaperEmbed()
{
    {
        // Under the lock, so a queued onMessageThread job either finishes first or sees alive
        // false and does nothing.
        const std::lock_guard<std::mutex> l (alive->lock);
        alive->alive = false;
    }
    // Closes a drag still open.
    if (dragParam != nullptr)
        dragParam->endChangeGesture();
    // Drops the reference taken in setIHostApplication.
    if (hostApp != nullptr)
        hostApp->release();
}

int32_t ReaperEmbed::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    return embeddedUI.queryInterface (iid, obj);
}

// Replaces any held host. queryInterface adds the reference released here later. When the host
// lacks the interface, hostApp stays null and openPluginWindow does nothing.
void ReaperEmbed::setIHostApplication (Steinberg::FUnknown* host)
{
    if (hostApp != nullptr)
        hostApp->release();
    hostApp = nullptr;
    void* found = nullptr;
    if (host != nullptr && host->queryInterface (IReaperHostApplication::iid, &found) == Steinberg::kResultOk)
        hostApp = static_cast<IReaperHostApplication*> (found);
}

// Answers only the embed interface, adding a reference as FUnknown requires; for anything else it
// clears the output.
Steinberg::tresult PLUGIN_API ReaperEmbed::EmbeddedUI::queryInterface (const Steinberg::TUID target, void** obj)
{
    if (obj == nullptr)
        return Steinberg::kInvalidArgument;
    if (sameIid (target, IReaperUIEmbedInterface::iid))
    {
        addRef();
        *obj = static_cast<IReaperUIEmbedInterface*> (this);
        return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

TPtrInt ReaperEmbed::EmbeddedUI::embed_message (int msg, TPtrInt parm2, TPtrInt parm3)
{
    return owner.message (msg, parm2, parm3);
}

//==============================================================================
TPtrInt ReaperEmbed::message (int msg, TPtrInt parm2, TPtrInt parm3)
{
    // For paint and mouse messages, parm3 is a DrawInfo; for embedGetMinMaxInfo it is read as
    // SizeHints instead.
    auto* info = reinterpret_cast<DrawInfo*> (parm3);
    switch (msg)
    {
        case embedIsSupported: return 1;
        case embedCreate: create(); return 0;
        case embedDestroy: destroy(); return 0;
        case embedPaint:
            // parm2 carries the bitmap to paint into.
            return parm2 != 0 && info != nullptr ? paint (reinterpret_cast<IBitmap*> (parm2), *info) : 0;
        case embedGetMinMaxInfo:
        {
            auto* hints = reinterpret_cast<SizeHints*> (parm3);
            if (hints == nullptr)
                return 0;
            // The aspects are 16.16 fixed point: 3 << 16 prefers 3:1, and 1 << 15 allows down to
            // 0.5.
            hints->preferred_aspect = 3 << 16;
            hints->minimum_aspect = 1 << 15;
            hints->min_width = 60;
            hints->min_height = 20;
            hints->max_width = 400;
            hints->max_height = 200;
            return 1;
        }
        case embedMouseMove:
        case embedLButtonDown:
        case embedLButtonUp:
        case embedLButtonDblClk:
        case embedMouseWheel:
        {
            if (info == nullptr)
                return 0;
            // Pixel coordinates are divided by the view's scale, so hit tests use the logical
            // units draw uses.
            const auto scale = views[viewIndex (*info)].scale;
            const juce::Point<float> point { static_cast<float> (info->mouse_x) / scale,
                                             static_cast<float> (info->mouse_y) / scale };
            // Uses the bounds of the last paint, so hit tests match what was drawn.
            const auto bounds = boundsFor (*info);
            // Shift gives fine control.
            const bool fine = shiftQuery != nullptr && shiftQuery();
            bool redraw = false;
            if (msg == embedMouseMove)
                redraw = drag (point, fine);
            else if (msg == embedLButtonDown)
                redraw = mouseDown (point, bounds, fine);
            else if (msg == embedLButtonUp)
                redraw = release();
            else if (msg == embedLButtonDblClk)
                redraw = doubleClick (point, bounds);
            else
                redraw = wheel (point, bounds, info->mousewheel_amt, fine);
            return redraw ? kHandledRedraw : 0;
        }
        default: return 0;
    }
}

void ReaperEmbed::create()
{
    // Counts opens; only the first resets. exchange (0) discards peaks gathered while closed, so
    // the meters start at rest.
    if (openCount++ > 0)
        return;
    processor.panelGainReductionA.exchange (0);
    processor.panelInputPeak.exchange (0);
    processor.panelOutputPeak.exchange (0);
    grShown = 0;
    inShown = outShown = -100;
    history.fill (0);
    cellMax = 0;
    lastUpdate = lastCell = 0;
}

void ReaperEmbed::destroy()
{
    // The count never drops below 0. The last close ends any drag.
    if (openCount > 0)
        --openCount;
    if (openCount == 0)
        release();
}

size_t ReaperEmbed::viewIndex (const DrawInfo& info)
{
    // The context picks one of three view states, clamped into 0..2.
    return static_cast<size_t> (juce::jlimit (0, 2, info.context));
}

juce::Rectangle<float> ReaperEmbed::boundsFor (const DrawInfo& info) const
{
    const auto& view = views[viewIndex (info)];
    // Before any paint, the bounds come from the message's size.
    if (view.lastBounds.getWidth() > 0 && view.lastBounds.getHeight() > 0)
        return view.lastBounds;
    return { 0, 0, static_cast<float> (info.width) / view.scale, static_cast<float> (info.height) / view.scale };
}

//==============================================================================
int ReaperEmbed::currentMode() const
{
    // Clamped so it always indexes the eight-row tables.
    return juce::jlimit (0, 7, static_cast<int> (modeValue->load()));
}

int ReaperEmbed::extraKnobs (int mode)
{
    // 1 when the third knob is absent, else 2; partsFor lays out that many.
    return kKnobs[mode][2].slot == pid::NumSlots ? 1 : 2;
}

juce::RangedAudioParameter* ReaperEmbed::knobParam (int k) const
{
    if (k < 0 || k > 2)
        return nullptr;
    const int slot = kKnobs[currentMode()][k].slot;
    return slot == pid::NumSlots ? nullptr : slotParams[static_cast<size_t> (slot)];
}

int ReaperEmbed::hitKnob (juce::Point<float> point, juce::Rectangle<float> bounds) const
{
    // Returns the first knob whose area holds the point; absent knobs and empty areas are skipped.
    const auto parts = partsFor (bounds, extraKnobs (currentMode()));
    for (size_t k = 0; k < 3; ++k)
        if (knobParam (static_cast<int> (k)) != nullptr && ! parts.knob[k].isEmpty() && parts.knob[k].contains (point))
            return static_cast<int> (k);
    return -1;
}

bool ReaperEmbed::hitMode (juce::Point<float> point, juce::Rectangle<float> bounds) const
{
    const auto parts = partsFor (bounds, extraKnobs (currentMode()));
    return ! parts.mode.isEmpty() && parts.mode.contains (point);
}

//==============================================================================
ReaperEmbed::Readings ReaperEmbed::readings()
{
    const double t = clock();
    // Within 15 ms of the last update, the cached values return unchanged, so several views
    // painting together share one update.
    if (lastUpdate != 0 && t - lastUpdate < kUpdateMs)
        return { grShown, inShown, outShown };
    // Seconds since the previous update, 0 on the first.
    const double d = lastUpdate == 0 ? 0.0 : (t - lastUpdate) / 1000.0;
    lastUpdate = t;

    // Rising reduction is taken at once and held 300 ms, then falls 20 dB/s, never below the new
    // value: from 10 with g at 4, 50 ms after the hold it shows 9.
    const float g = -processor.panelGainReductionA.exchange (0);
    if (g >= grShown)
    {
        grShown = g;
        holdUntil = t + kHoldMs;
    }
    else if (t > holdUntil)
        grShown = std::max (g, grShown - static_cast<float> (20 * d));

    // Meters fall 30 dB/s and jump up to a new peak in dB, never below -100: 100 ms from -10 gives
    // -13 unless the peak is higher.
    const auto level = [d] (float shown, std::atomic<float>& peak) {
        float l = shown - static_cast<float> (30 * d);
        // The input peak is taken before the input is cleaned: an infinite sample must
        // not pin the meter at the top for good.
        const float p = peak.exchange (0);
        if (std::isfinite (p) && p > 0 && toDb (p) > -100)
            l = std::max (l, toDb (p));
        return std::max (l, -100.0f);
    };
    inShown = level (inShown, processor.panelInputPeak);
    outShown = level (outShown, processor.panelOutputPeak);

    // cellMax keeps the largest reduction of the current 60 ms cell. A full cell shifts the
    // history left and appends it, and historyCount changes so contentHash changes.
    cellMax = std::max (cellMax, g);
    if (lastCell == 0)
        lastCell = t;
    if (t - lastCell >= kCellMs)
    {
        std::rotate (history.begin(), history.begin() + 1, history.end());
        history[kHistory - 1] = cellMax;
        // Only compared for change: kept small so it never overflows.
        historyCount = (historyCount + 1) & 0xFFFFF;
        cellMax = 0;
        lastCell = t;
    }
    return { grShown, inShown, outShown };
}

//==============================================================================
bool ReaperEmbed::mouseDown (juce::Point<float> point, juce::Rectangle<float> bounds, bool fine)
{
    release(); // a press without its release (focus lost) never leaves a gesture open
    const int k = hitKnob (point, bounds);
    if (k >= 0)
    {
        // Never null here, since hitKnob skips absent knobs.
        dragParam = knobParam (k);
        beginEdit (dragParam);
        dragFine = fine;
        dragStartY = point.y;
        // The drag works relative to this normalised start.
        dragStartValue = dragParam->getValue();
        return true;
    }
    if (hitMode (point, bounds))
        nextMode();
    else
        openPluginWindow();
    return true;
}

bool ReaperEmbed::drag (juce::Point<float> point, bool fine)
{
    if (dragParam == nullptr)
        return false;
    // Switching Shift mid-drag rebases the start at the current point, so the value does not jump
    // with the new sensitivity.
    if (fine != dragFine)
    {
        dragFine = fine;
        dragStartY = point.y;
        dragStartValue = dragParam->getValue();
    }
    // 200 px up spans the full range, 2000 px with Shift: 50 px up from 0.3 gives 0.55.
    const float v = juce::jlimit (0.0f, 1.0f, dragStartValue + (dragStartY - point.y) / (fine ? 2000.0f : 200.0f));
    setEdit (dragParam, v);
    return true;
}

bool ReaperEmbed::release()
{
    if (dragParam == nullptr)
        return false;
    // Returns whether a drag ended, so the caller redraws only then.
    endEdit (dragParam);
    dragParam = nullptr;
    return true;
}

bool ReaperEmbed::doubleClick (juce::Point<float> point, juce::Rectangle<float> bounds)
{
    // A double-click on the mode label calls nextMode as well.
    if (hitMode (point, bounds))
    {
        nextMode();
        return true;
    }
    const int k = hitKnob (point, bounds);
    if (k < 0)
        return false;
    // Ends the drag the press began, then resets the knob to its default as one complete gesture.
    release();
    auto* p = knobParam (k);
    beginEdit (p);
    setEdit (p, p->getDefaultValue());
    endEdit (p);
    return true;
}

bool ReaperEmbed::wheel (juce::Point<float> point, juce::Rectangle<float> bounds, int amount, bool fine)
{
    if (amount == 0)
        return false;
    const int k = hitKnob (point, bounds);
    if (k < 0)
        return false;
    auto* p = knobParam (k);
    // One step per 120 units of wheel amount.
    const float steps = static_cast<float> (amount) / 120.0f;
    const auto& range = p->getNormalisableRange();
    const float v = p->convertFrom0to1 (p->getValue());
    float next = v;
    // Choice parameters move one item per event, whatever the amount.
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr)
        next = steps > 0 ? v + 1 : v - 1;
    else if (p->getCurrentValueAsText().endsWith ("dB"))
        next = v + steps * (fine ? 0.1f : 0.5f);
    else
        next = p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p->getValue() + steps * (fine ? 0.002f : 0.02f)));
    // Clamped into the range, then snapped to a legal value.
    next = range.snapToLegalValue (juce::jlimit (range.start, range.end, next));
    // A knob already at its end is not changed: no gesture, no redraw.
    const float normalised = p->convertTo0to1 (next);
    if (normalised == p->getValue())
        return false;
    beginEdit (p);
    setEdit (p, normalised);
    endEdit (p);
    return true;
}

void ReaperEmbed::nextMode()
{
    const int m = currentMode();
    // Finds the current mode's place in kModeOrder. When it is absent, at is 8 and (8 + 1) % 8
    // picks kModeOrder[1].
    const int at = static_cast<int> (std::find (std::begin (kModeOrder), std::end (kModeOrder), m) - std::begin (kModeOrder));
    const int next = kModeOrder[(at + 1) % 8];
    auto* p = slotParams[pid::Mode];
    beginEdit (p);
    setEdit (p, p->convertTo0to1 (static_cast<float> (next)));
    endEdit (p);
}

void ReaperEmbed::openPluginWindow()
{
    if (hostApp == nullptr)
        return;
    // Looks up the track and the API functions at call time; if any is missing, nothing happens.
    auto* track = static_cast<MediaTrack*> (hostApp->getReaperParent (parentTrack));
    if (track == nullptr)
        return;
    auto count = reinterpret_cast<TrackFX_GetCount> (hostApp->getReaperApi ("TrackFX_GetCount"));
    auto recCount = reinterpret_cast<TrackFX_GetRecCount> (hostApp->getReaperApi ("TrackFX_GetRecCount"));
    auto config = reinterpret_cast<TrackFX_GetNamedConfigParm> (hostApp->getReaperApi ("TrackFX_GetNamedConfigParm"));
    auto show = reinterpret_cast<TrackFX_Show> (hostApp->getReaperApi ("TrackFX_Show"));
    if (count == nullptr || recCount == nullptr || config == nullptr || show == nullptr)
        return;

    const int n = count (track);
    // Record-input FX follow the track's own FX, and their indices are offset by recordInputFx.
    const int total = n + recCount (track);
    int found = 0, index = -1;
    for (int j = 0; j < total; ++j)
    {
        const int fx = j < n ? j : j - n + recordInputFx;
        char buffer[1024] = {};
        if (! config (track, fx, "fx_ident", buffer, sizeof (buffer)))
            continue;
        // Forces a terminator even if the host filled the whole buffer.
        buffer[sizeof (buffer) - 1] = 0;
        const juce::String ident = juce::String::fromUTF8 (buffer);
        // Counts the FX whose identity contains the product name and keeps the last index found.
        if (ident.isNotEmpty() && ident.containsIgnoreCase ("Dorneo"))
        {
            ++found;
            index = fx;
        }
    }
    // With several instances on the track the panel cannot tell which one it is.
    if (found == 1)
        show (track, index, showFloatingWindow);
}

//==============================================================================
void ReaperEmbed::onMessageThread (std::function<void()> job)
{
    // guard shares the lock and flag with this object and outlives it. The lock is held while the
    // job runs, so the destructor waits for a running job.
    juce::MessageManager::callAsync ([guard = alive, job = std::move (job)] {
        const std::lock_guard<std::mutex> l (guard->lock);
        if (guard->alive)
            job();
    });
}

// JUCE's VST3 wrapper tells the host of gestures and values only on its message thread,
// which in REAPER for Linux is a thread of its own until the plug-in's window is opened.
// Off that thread the value changes at once and the host hears of it from there.
void ReaperEmbed::beginEdit (juce::RangedAudioParameter* p)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        p->beginChangeGesture();
    else
        onMessageThread ([p] { p->beginChangeGesture(); });
}

void ReaperEmbed::setEdit (juce::RangedAudioParameter* p, float normalised)
{
    // The value changes at once on this thread; listeners hear of it later on the message thread.
    p->setValueNotifyingHost (normalised);
    if (! juce::MessageManager::existsAndIsCurrentThread())
        onMessageThread ([p] { p->sendValueChangedMessageToListeners (p->getValue()); });
}

void ReaperEmbed::endEdit (juce::RangedAudioParameter* p)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        p->endChangeGesture();
    else
        onMessageThread ([p] { p->endChangeGesture(); });
}

//==============================================================================
uint64_t ReaperEmbed::contentHash (int pixelWidth, int pixelHeight) const
{
    // Rounds values to what the panel shows, so tiny changes do not repaint: knobs to 1/10000,
    // reduction to 0.1 dB, meters to 0.5 dB.
    juce::StringArray fields;
    for (int k = 0; k < 3; ++k)
    {
        const auto* p = knobParam (k);
        fields.add (juce::String (p != nullptr ? juce::roundToInt (p->getValue() * 10000.0f) : -1));
    }
    fields.add (juce::String (currentMode()));
    fields.add (juce::String (juce::roundToInt (grShown * 10)));
    fields.add (juce::String (juce::roundToInt (inShown * 2)));
    fields.add (juce::String (juce::roundToInt (outShown * 2)));
    fields.add (juce::String (historyCount));
    fields.add (juce::String (ui::themeGen.load()));
    fields.add (ui::langEn() ? "1" : "0");
    fields.add (juce::String (pixelWidth));
    fields.add (juce::String (pixelHeight));
    // Starting or ending a drag changes the hash.
    fields.add (dragParam != nullptr ? "1" : "0");
    uint64_t h = 0;
    // Polynomial hash, base 101, over the joined text, wrapping modulo 2^64.
    for (auto c : fields.joinIntoString ("|"))
        h = h * 101 + static_cast<uint64_t> (c);
    return h;
}

TPtrInt ReaperEmbed::paint (IBitmap* bitmap, const DrawInfo& info)
{
    // Returns 1 when pixels were written, 0 otherwise.
    const int w = bitmap->getWidth(), h = bitmap->getHeight();
    auto* bits = bitmap->getBits();
    if (w <= 0 || h <= 0 || bits == nullptr)
        return 0;
    // A row span shorter than a row, or an absurd size, would have us write past the bitmap.
    const int span = bitmap->getRowSpan();
    if (span < w || w > kMaxPixels || h > kMaxPixels)
        return 0;

    auto& view = views[viewIndex (info)];
    const auto advisory = bitmap->Extended (bitmapGetAdvisoryScaling, nullptr);
    // 256 means a scale of 1.0, so 512 gives 2.0; values below 1 are treated as 1.0.
    view.scale = advisory < 1 ? 1.0f : static_cast<float> (advisory) / 256.0f;
    view.lastBounds = { 0, 0, static_cast<float> (w) / view.scale, static_cast<float> (h) / view.scale };

    // Advances the meters before hashing, so they count toward the change test.
    readings();
    const auto hash = contentHash (w, h);
    // An optional paint is skipped when nothing in the hash changed.
    if ((info.flags & drawInfoPaintOptional) != 0 && hash == view.paintHash)
        return 0;
    view.paintHash = hash;

    // While themeGen is still 0, the saved theme is loaded before drawing.
    if (ui::themeGen.load() == 0)
        ui::loadSavedTheme();

    // Starts from a cleared image and draws in logical units scaled up to pixels.
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (view.scale));
        draw (g, view.lastBounds);
    }
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const bool flipped = bitmap->isFlipped();
    // Copies 4 bytes per pixel row by row, writing bottom-up when the bitmap is flipped.
    for (int y = 0; y < h; ++y)
    {
        auto* row = bits + static_cast<size_t> (flipped ? h - 1 - y : y) * static_cast<size_t> (span);
        std::memcpy (row, data.getLinePointer (y), static_cast<size_t> (w) * 4);
    }
    return 1;
}

//==============================================================================
namespace reaperpanel
{
namespace
{
// libX11, loaded when first needed: JUCE loads it the same way, and a host without a
// display simply has no Shift.
struct XShift
{
    using OpenDisplay = void* (*) (const char*);
    using DefaultRoot = unsigned long (*) (void*);
    using QueryPointer = int (*) (void*, unsigned long, unsigned long*, unsigned long*, int*, int*, int*, int*, unsigned int*);

    XShift()
    {
        // Resolves the three functions from libX11 at run time and opens the default display only
        // when all three were found; otherwise held always returns false.
        if (auto* lib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
        {
            auto open = reinterpret_cast<OpenDisplay> (dlsym (lib, "XOpenDisplay"));
            root = reinterpret_cast<DefaultRoot> (dlsym (lib, "XDefaultRootWindow"));
            query = reinterpret_cast<QueryPointer> (dlsym (lib, "XQueryPointer"));
            if (open != nullptr && root != nullptr && query != nullptr)
                display = open (nullptr);
        }
    }

    bool held()
    {
        if (display == nullptr)
            return false;
        // Serialises use of the one display connection.
        const std::lock_guard<std::mutex> l (lock);
        unsigned long rootReturn = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        query (display, root (display), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
        // Bit 0 of the X modifier mask is Shift.
        constexpr unsigned int shiftMask = 1u << 0;
        return (mask & shiftMask) != 0;
    }

    void* display = nullptr;
    DefaultRoot root = nullptr;
    QueryPointer query = nullptr;
    std::mutex lock;
};
} // namespace

bool shiftHeld()
{
    // Built once, on the first call.
    static XShift x;
    return x.held();
}
} // namespace reaperpanel
