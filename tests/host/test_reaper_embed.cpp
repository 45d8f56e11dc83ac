// A REAPER of our own around the built Dorneo.vst3: the bundle is loaded through its
// factory, its component and controller get a host context that answers REAPER's host
// application interface (with API functions over a fake track table) and a component
// handler that records the edits; the panel is reached as REAPER reaches it, by asking
// the edit controller for the embed interface, and painted into a bitmap of our own.
#include "FakeXWindow.h"
#include "Vst3Stream.h"
#include "host/ReaperInterfaces.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
const juce::File kBundle { DORNEO_VST3_BUNDLE };

//==============================================================================
// The fake track table behind REAPER's API functions.
struct FakeTrack
{
    std::vector<std::string> fx, recFx; // "fx_ident" of each effect
    std::vector<std::pair<int, int>> shown; // TrackFX_Show calls: index, flag
};

int fxCount (reaper::MediaTrack* t) { return static_cast<int> (reinterpret_cast<FakeTrack*> (t)->fx.size()); }
int recCount (reaper::MediaTrack* t) { return static_cast<int> (reinterpret_cast<FakeTrack*> (t)->recFx.size()); }
bool namedConfig (reaper::MediaTrack* t, int fx, const char* name, char* buf, int size)
{
    auto& track = *reinterpret_cast<FakeTrack*> (t);
    if (std::string (name) != "fx_ident")
        return false;
    const bool rec = fx >= reaper::recordInputFx;
    const auto& list = rec ? track.recFx : track.fx;
    const auto i = static_cast<size_t> (rec ? fx - reaper::recordInputFx : fx);
    if (i >= list.size())
        return false;
    std::snprintf (buf, static_cast<size_t> (size), "%s", list[i].c_str());
    return true;
}
void showFx (reaper::MediaTrack* t, int index, int flag) { reinterpret_cast<FakeTrack*> (t)->shown.emplace_back (index, flag); }

// REAPER's host context: the VST3 host application, and REAPER's own interface on it.
class FakeReaper : public Vst::IHostApplication, public reaper::IReaperHostApplication
{
public:
    explicit FakeReaper (bool isReaper) : answersReaper (isReaper) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            addRef();
            *obj = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }
        if (answersReaper && FUnknownPrivate::iidEqual (iid, reaper::IReaperHostApplication::iid))
        {
            addRef();
            ++reaperQueries;
            *obj = static_cast<reaper::IReaperHostApplication*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override { return --refs; }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16 reaperName[] = { 'R', 'E', 'A', 'P', 'E', 'R', 0 };
        std::memcpy (name, reaperName, sizeof (reaperName));
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }

    void* PLUGIN_API getReaperApi (CStringA name) override
    {
        const std::string n (name);
        if (missing == n)
            return nullptr;
        if (n == "TrackFX_GetCount") return reinterpret_cast<void*> (&fxCount);
        if (n == "TrackFX_GetRecCount") return reinterpret_cast<void*> (&recCount);
        if (n == "TrackFX_GetNamedConfigParm") return reinterpret_cast<void*> (&namedConfig);
        if (n == "TrackFX_Show") return reinterpret_cast<void*> (&showFx);
        return nullptr;
    }
    void* PLUGIN_API getReaperParent (uint32 w) override
    {
        return w == reaper::parentTrack && hasTrack ? &track : nullptr;
    }
    void* PLUGIN_API reaperExtended (uint32, void*, void*, void*) override { return nullptr; }

    const bool answersReaper;
    std::atomic<int> refs { 1 }, reaperQueries { 0 };
    FakeTrack track;
    bool hasTrack = true;
    std::string missing;
};

// Records begin, perform and end edits, with the thread each came from.
class EditLog : public Vst::IComponentHandler
{
public:
    struct Edit
    {
        char kind; // 'b', 'p', 'e'
        Vst::ParamID id;
        double value;
    };

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return add ({ 'b', id, 0 }); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue v) override { return add ({ 'p', id, v }); }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return add ({ 'e', id, 0 }); }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    std::vector<Edit> take()
    {
        const std::lock_guard<std::mutex> l (lock);
        return std::exchange (edits, {});
    }
    std::vector<Edit> peek()
    {
        const std::lock_guard<std::mutex> l (lock);
        return edits;
    }

private:
    tresult add (Edit e)
    {
        const std::lock_guard<std::mutex> l (lock);
        edits.push_back (e);
        return kResultOk;
    }
    std::mutex lock;
    std::vector<Edit> edits;
};

// REAPER's bitmap: 32-bit pixels, a row span of its own, optionally bottom-up.
class TestBitmap : public reaper::IBitmap
{
public:
    static constexpr unsigned int kUntouched = 0x12345678;

    TestBitmap (int w, int h, int span, bool flip, int advisory = 0)
        : width (w), height (h), rowSpan (span), flipped (flip), scaling (advisory),
          pixels (static_cast<size_t> (std::max (span, 0) * std::max (h, 0) + 64), kUntouched)
    {
    }
    unsigned int* getBits() override { return pixels.data(); }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    int getRowSpan() override { return rowSpan; }
    bool isFlipped() override { return flipped; }
    bool resize (int, int) override { return false; }
    void* getDC() override { return nullptr; }
    std::intptr_t Extended (int id, void*) override { return id == reaper::bitmapGetAdvisoryScaling ? scaling : 0; }

    // Pixel (x, y) counted from the top of the picture.
    unsigned int at (int x, int y) const
    {
        const int row = flipped ? height - 1 - y : y;
        return pixels[static_cast<size_t> (row * rowSpan + x)];
    }
    bool untouched() const
    {
        return std::all_of (pixels.begin(), pixels.end(), [] (unsigned int p) { return p == kUntouched; });
    }

    int width, height, rowSpan;
    bool flipped;
    int scaling;
    std::vector<unsigned int> pixels;
};

// The event loop REAPER gives a plug-in view on Linux; the test pumps it.
class RunLoopFrame : public IPlugFrame, public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid))
            *obj = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultOk; }
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* h, Linux::FileDescriptor fd) override
    {
        handlers.emplace_back (h, fd);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* h) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [h] (auto& e) { return e.first == h; }), handlers.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override { return kResultOk; }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override { return kResultOk; }

    void pump()
    {
        for (auto [h, fd] : std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> (handlers))
            h->onFDIsSet (fd);
    }

    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
};

//==============================================================================
// One instance of the bundle in our REAPER.
class Reaper
{
public:
    explicit Reaper (bool isReaper = true) : host (isReaper)
    {
        const auto so = kBundle.getChildFile ("Contents/x86_64-linux/Dorneo.so");
        handle = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry")) (handle);
        factory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory")) ();
        for (int i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;
            factory->getClassInfo (i, &info);
            if (std::string (info.category) == "Audio Module Class")
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        component->initialize (static_cast<Vst::IHostApplication*> (&host));
        TUID cid;
        component->getControllerClassId (cid);
        factory->createInstance (cid, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
        controller->initialize (static_cast<Vst::IHostApplication*> (&host));
        controller->setComponentHandler (&log);
        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        controller->queryInterface (reaper::IReaperUIEmbedInterface::iid, reinterpret_cast<void**> (&embed));
    }

    ~Reaper() { unload(); }

    void unload()
    {
        if (handle == nullptr)
            return;
        closeEditor();
        if (embed != nullptr)
            embed->release();
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        componentPoint->release();
        controllerPoint->release();
        controller->terminate();
        component->terminate();
        controller->release();
        component->release();
        factory->release();
        moduleExit();
        dlclose (handle);
        handle = nullptr;
        embed = nullptr;
    }

    bool loaded() const { return embed != nullptr; }

    TPtrInt send (int msg, reaper::DrawInfo* info = nullptr, reaper::IBitmap* bitmap = nullptr)
    {
        return embed->embed_message (msg, reinterpret_cast<TPtrInt> (bitmap), reinterpret_cast<TPtrInt> (info));
    }

    // A mouse message at (x, y) in pixels of a panel of w by h; context 1 is REAPER's
    // track panel, 2 its mixer.
    TPtrInt mouse (int msg, int x, int y, int wheel = 0, int w = 300, int h = 60, int context = 0)
    {
        reaper::DrawInfo info {};
        info.context = context;
        info.width = w;
        info.height = h;
        info.mouse_x = x;
        info.mouse_y = y;
        info.mousewheel_amt = wheel;
        return send (msg, &info);
    }

    TPtrInt paint (TestBitmap& b, int flags = 0, int context = 0)
    {
        reaper::DrawInfo info {};
        info.context = context;
        info.width = b.width;
        info.height = b.height;
        info.flags = flags;
        return send (reaper::embedPaint, &info, &b);
    }

    Vst::ParamID param (const juce::String& title)
    {
        for (int i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            if (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))) == title)
                return info.id;
        }
        ADD_FAILURE() << "no parameter " << title;
        return 0;
    }
    double value (const juce::String& title) { return controller->getParamNormalized (param (title)); }
    void set (const juce::String& title, double normalised) { controller->setParamNormalized (param (title), normalised); }
    // A choice's index from its normalised value.
    int choice (const juce::String& title, int choices) { return juce::roundToInt (value (title) * (choices - 1)); }

    // Opens the plug-in's window in our X window, which moves JUCE's message thread to
    // the calling thread; false when there is no display.
    bool openEditor()
    {
        const auto parent = fakex::parentWindow();
        if (parent == 0)
            return false;
        view = controller->createView (Vst::ViewType::kEditor);
        if (view == nullptr)
            return false;
        view->setFrame (&frame);
        return view->attached (reinterpret_cast<void*> (parent), kPlatformTypeX11EmbedWindowID) == kResultOk;
    }
    void closeEditor()
    {
        if (view == nullptr)
            return;
        view->removed();
        view->setFrame (nullptr);
        view->release();
        view = nullptr;
    }

    // Waits, pumping the editor's event loop when there is one, until the log holds n edits.
    std::vector<EditLog::Edit> edits (size_t n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (log.peek().size() < n && std::chrono::steady_clock::now() < until)
        {
            frame.pump();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        // A little longer, so that edits beyond n are seen too.
        for (int i = 0; i < 10; ++i)
        {
            frame.pump();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return log.take();
    }

    // The plug-in's own parameter values (plain, by identifier), from its component state.
    std::map<juce::String, double> pluginValues()
    {
        TestStream out (true);
        component->getState (&out);
        return paramsOf (out.data);
    }

    FakeReaper host;
    EditLog log;
    RunLoopFrame frame;
    reaper::IReaperUIEmbedInterface* embed = nullptr;
    Vst::IEditController* controller = nullptr;

private:
    void* handle = nullptr;
    bool (*moduleExit)() = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    IPlugView* view = nullptr;
};

// Panel places of 300 by 60 at scale 1 (the panel's reference layout).
constexpr int kKnob0X = 31, kKnob0Y = 30;  // knob 0 (6, 5, 50, 50)
constexpr int kModeX = 88, kModeY = 45;    // mode (62, 39.5, 52, 15)
constexpr int kBackX = 296, kBackY = 58;   // nothing but the background
constexpr TPtrInt kRedraw = 0x1000001;

std::string describe (const std::vector<EditLog::Edit>& e)
{
    std::string s;
    for (const auto& x : e)
        s += std::string (1, x.kind) + " " + std::to_string (x.id) + " " + std::to_string (x.value) + "; ";
    return s;
}

// begin, at least one perform, end, all for one parameter; returns the last value performed.
double expectOneGesture (const std::vector<EditLog::Edit>& e, Vst::ParamID id, const char* what)
{
    EXPECT_GE (e.size(), 3u) << what << ": " << describe (e);
    if (e.size() < 3)
        return -1;
    EXPECT_EQ (e.front().kind, 'b') << what << ": " << describe (e);
    EXPECT_EQ (e.back().kind, 'e') << what << ": " << describe (e);
    double last = -1;
    for (size_t i = 0; i < e.size(); ++i)
    {
        EXPECT_EQ (e[i].id, id) << what << ": " << describe (e);
        if (i > 0 && i + 1 < e.size())
        {
            EXPECT_EQ (e[i].kind, 'p') << what << ": " << describe (e);
            last = e[i].value;
        }
    }
    return last;
}
} // namespace

//==============================================================================
TEST (ReaperEmbed, AnnouncedOnTheEditControllerByItsIdentifier)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    EXPECT_EQ (r.send (reaper::embedIsSupported), 1u);

    void* again = nullptr;
    ASSERT_EQ (r.controller->queryInterface (reaper::IReaperUIEmbedInterface::iid, &again), kResultOk);
    EXPECT_EQ (again, r.embed);
    // Each answer added a reference: the initial one, r.embed and again.
    EXPECT_EQ (r.embed->addRef(), 4u);
    EXPECT_EQ (r.embed->release(), 3u);
    static_cast<FUnknown*> (again)->release();

    // The identifier in Windows' byte order is another interface on Linux.
    const TUID comLayout = { '\xE7', '\xF9', '\x9B', '\x04', '\x74', '\xBC', '\xD0', '\xEA',
                             '\xC4', '\x10', '\x1E', '\x86', '\x7F', '\x72', '\x59', '\x81' };
    void* other = reinterpret_cast<void*> (1);
    EXPECT_NE (r.controller->queryInterface (comLayout, &other), kResultOk);
    EXPECT_EQ (other, nullptr);
    // The embed object answers only for itself.
    EXPECT_EQ (r.embed->queryInterface (Vst::IEditController::iid, &other), kNoInterface);
    EXPECT_EQ (other, nullptr);

    // Unknown messages and messages without their record.
    EXPECT_EQ (r.send (0x0020), 0u);
    EXPECT_EQ (r.send (0x7777), 0u);
    EXPECT_EQ (r.send (reaper::embedLButtonDown), 0u);
    EXPECT_EQ (r.send (reaper::embedPaint), 0u);
    EXPECT_TRUE (r.log.take().empty());
}

TEST (ReaperEmbed, HostApplicationReferencesAreReleased)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    EXPECT_GE (r.host.reaperQueries.load(), 1);
    r.unload();
    EXPECT_EQ (r.host.refs.load(), 1) << "every reference to the host context was given back";
}

TEST (ReaperEmbed, SizeHintsLeaveTheHostFieldsAlone)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    reaper::SizeHints hints;
    std::memset (&hints, 0x5A, sizeof (hints));
    hints.flags = 2;
    hints.dpi = 384;
    reaper::DrawInfo* none = nullptr;
    EXPECT_EQ (r.send (reaper::embedGetMinMaxInfo, none), 0u);
    EXPECT_EQ (r.embed->embed_message (reaper::embedGetMinMaxInfo, 0, reinterpret_cast<TPtrInt> (&hints)), 1u);
    EXPECT_EQ (hints.preferred_aspect, 196608);
    EXPECT_EQ (hints.minimum_aspect, 32768);
    EXPECT_EQ (hints.min_width, 60);
    EXPECT_EQ (hints.min_height, 20);
    EXPECT_EQ (hints.max_width, 400);
    EXPECT_EQ (hints.max_height, 200);
    EXPECT_EQ (hints.flags, 2);
    EXPECT_EQ (hints.dpi, 384);
    EXPECT_EQ (hints.reserved0, 0x5A5A5A5A);
    EXPECT_EQ (hints.reserved1, 0x5A5A5A5A);
}

TEST (ReaperEmbed, PaintsWithinTheRowsFlippedOrNot)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    r.send (reaper::embedCreate);

    TestBitmap down (300, 60, 320, false), up (300, 60, 320, true);
    ASSERT_EQ (r.paint (down), 1u);
    ASSERT_EQ (r.paint (up), 1u);
    bool mirrored = true, padding = true, opaque = true;
    for (int y = 0; y < 60; ++y)
    {
        for (int x = 0; x < 300; ++x)
        {
            mirrored &= down.at (x, y) == up.at (x, y);
            opaque &= (down.at (x, y) >> 24) == 0xFF;
        }
        for (int x = 300; x < 320; ++x)
            padding &= down.pixels[static_cast<size_t> (y * 320 + x)] == TestBitmap::kUntouched
                       && up.pixels[static_cast<size_t> (y * 320 + x)] == TestBitmap::kUntouched;
    }
    EXPECT_TRUE (mirrored) << "a flipped bitmap holds the same picture bottom-up";
    EXPECT_TRUE (padding) << "the row span beyond the width is left alone";
    EXPECT_TRUE (opaque);
    EXPECT_EQ (down.pixels[320 * 60], TestBitmap::kUntouched);

    // The mode button: its ember strip along the bottom (y 52.5 to 54.5) and its body above.
    const auto strip = down.at (kModeX, 53), body = down.at (kModeX, 42), back = down.at (kBackX, kBackY);
    EXPECT_NE (strip, body);
    EXPECT_NE (body, back);

    // At 1.5 the same picture lands 1.5 times further out.
    TestBitmap big (450, 90, 450, false, 384);
    ASSERT_EQ (r.paint (big), 1u);
    EXPECT_EQ (big.at (kModeX * 3 / 2, 80), strip);
    EXPECT_EQ (big.at (kModeX * 3 / 2, 63), body);
    EXPECT_EQ (big.at (kBackX * 3 / 2, kBackY * 3 / 2), back);
    EXPECT_NE (big.at (kModeX * 3 / 2, 53), strip) << "the strip moved down with the scale";
}

TEST (ReaperEmbed, UnusableBitmapsAreNotTouched)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    struct Case { const char* what; int w, h, span; };
    const Case cases[] = {
        { "row span shorter than a row", 300, 60, 299 },
        { "no width", 0, 60, 320 },
        { "no height", 300, 0, 320 },
        { "negative size", -5, 60, 320 },
        { "absurdly wide", 100000, 1, 100000 },
    };
    for (const auto& c : cases)
    {
        TestBitmap b (c.w, c.h, c.span, false);
        EXPECT_EQ (r.paint (b), 0u) << c.what;
        EXPECT_TRUE (b.untouched()) << c.what;
    }
}

TEST (ReaperEmbed, OptionalPaintIsSkippedWhenNothingChanged)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    r.send (reaper::embedCreate);
    TestBitmap b (300, 60, 300, false);
    ASSERT_EQ (r.paint (b, reaper::drawInfoPaintOptional), 1u) << "the first paint always draws";
    // The history moves on every 60 ms, which is a change too: two paints within one
    // history cell, on a machine busy with other tests, may take a few tries.
    bool skipped = false;
    for (int attempt = 0; attempt < 50 && ! skipped; ++attempt)
    {
        TestBitmap first (300, 60, 300, false), again (300, 60, 300, false);
        r.paint (first, reaper::drawInfoPaintOptional);
        if (r.paint (again, reaper::drawInfoPaintOptional) == 0)
        {
            skipped = true;
            EXPECT_TRUE (again.untouched());
            EXPECT_EQ (r.paint (again), 1u) << "a paint that is not optional always draws";
        }
    }
    EXPECT_TRUE (skipped);

    r.set ("A Digital Threshold", 0.5);
    TestBitmap changed (300, 60, 300, false);
    EXPECT_EQ (r.paint (changed, reaper::drawInfoPaintOptional), 1u) << "a knob moved";
    TestBitmap resized (301, 60, 301, false);
    EXPECT_EQ (r.paint (resized, reaper::drawInfoPaintOptional), 1u) << "a new size";
}

// REAPER can show the panel in the track panel and in the mixer at once: each keeps its
// own size for hit tests and its own painted content.
TEST (ReaperEmbed, TrackPanelAndMixerKeepTheirOwnPanels)
{
    constexpr int track = 1, mixer = 2;
    Reaper r;
    ASSERT_TRUE (r.loaded());
    r.send (reaper::embedCreate);
    r.send (reaper::embedCreate);

    // Same size in both: a change must reach the second one's optional paint too.
    TestBitmap t1 (300, 60, 300, false), m1 (300, 60, 300, false);
    ASSERT_EQ (r.paint (t1, 0, track), 1u);
    ASSERT_EQ (r.paint (m1, 0, mixer), 1u);
    r.set ("A Digital Threshold", 0.5);
    TestBitmap t2 (300, 60, 300, false), m2 (300, 60, 300, false);
    EXPECT_EQ (r.paint (t2, reaper::drawInfoPaintOptional, track), 1u);
    EXPECT_EQ (r.paint (m2, reaper::drawInfoPaintOptional, mixer), 1u) << "the mixer still showed the old value";

    // Different sizes: a click in the track panel is hit-tested against its own layout,
    // although the mixer's tall panel was painted last.
    TestBitmap t3 (300, 60, 300, false), m3 (60, 200, 60, false);
    r.paint (t3, 0, track);
    r.paint (m3, 0, mixer);
    r.set ("A Mode", 5 / 7.0); // PWM
    r.edits (0);
    EXPECT_EQ (r.mouse (reaper::embedLButtonDown, kModeX, kModeY, 0, 300, 60, track), kRedraw);
    r.mouse (reaper::embedLButtonUp, kModeX, kModeY, 0, 300, 60, track);
    expectOneGesture (r.edits (3), r.param ("A Mode"), "mode click in the track panel");
    EXPECT_EQ (r.choice ("A Mode", 8), 7) << "PWM is followed by the leveler";
}

//==============================================================================
// Knob drags, wheel steps, double clicks and mode clicks reach the host as gestures,
// whichever thread REAPER sends them from, before and after the window was opened.
namespace
{
void dragKnobAndCheck (Reaper& r, const std::function<void (std::function<void()>)>& runOn, const char* what)
{
    const auto id = r.param ("A Digital Threshold");
    r.set ("A Digital Threshold", 0.25);
    r.log.take();
    TestBitmap b (300, 60, 300, false);
    r.paint (b);
    runOn ([&] {
        EXPECT_EQ (r.mouse (reaper::embedLButtonDown, kKnob0X, kKnob0Y), kRedraw);
        EXPECT_EQ (r.mouse (reaper::embedMouseMove, kKnob0X, kKnob0Y - 50), kRedraw);
        EXPECT_EQ (r.mouse (reaper::embedMouseMove, kKnob0X, kKnob0Y - 100), kRedraw);
        EXPECT_EQ (r.mouse (reaper::embedLButtonUp, kKnob0X, kKnob0Y - 100), kRedraw);
        EXPECT_EQ (r.mouse (reaper::embedMouseMove, kKnob0X, kKnob0Y - 150), 0u) << "no drag after the release";
    });
    const auto e = r.edits (4);
    EXPECT_NEAR (expectOneGesture (e, id, what), 0.75, 1e-3) << what;
    EXPECT_NEAR (r.value ("A Digital Threshold"), 0.75, 1e-3) << what;

    runOn ([&] { EXPECT_EQ (r.mouse (reaper::embedMouseWheel, kKnob0X, kKnob0Y, -120), kRedraw); });
    const auto wheel = r.edits (3);
    EXPECT_NEAR (expectOneGesture (wheel, id, what), (45.0 - 0.5) / 60.0, 1e-4) << what << ": 0.5 dB down";
}

void runHere (std::function<void()> f) { f(); }
void runOnOtherThread (std::function<void()> f) { std::thread (f).join(); }
} // namespace

TEST (ReaperEmbed, EditsReachTheHostBeforeTheWindowWasOpened)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    r.send (reaper::embedCreate);
    dragKnobAndCheck (r, runHere, "from the test's thread");
    dragKnobAndCheck (r, runOnOtherThread, "from another thread");
}

TEST (ReaperEmbed, EditsReachTheHostAfterTheWindowWasOpened)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    if (! r.openEditor())
        GTEST_SKIP() << "no X display for the plug-in's window";
    r.send (reaper::embedCreate);
    dragKnobAndCheck (r, runHere, "from the window's thread");
    dragKnobAndCheck (r, runOnOtherThread, "from another thread");
    r.closeEditor();
}

// Shift is read from the X server itself: the panel never has the keyboard focus.
TEST (ReaperEmbed, ShiftHeldOnTheDisplayMakesADragFine)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    if (! fakex::shift (false))
        GTEST_SKIP() << "no X display";
    r.send (reaper::embedCreate);
    TestBitmap b (300, 60, 300, false);
    r.paint (b);
    const auto id = r.param ("A Digital Threshold");
    r.set ("A Digital Threshold", 0.25);
    r.edits (0);

    // 50 units at full speed, 100 with Shift at a tenth, 20 at full speed again; the move
    // on which Shift is first seen takes the new reference.
    const int path[] = { -50, -50, -150, -150, -170 };
    const bool shiftDown[] = { false, true, true, false, false };
    r.mouse (reaper::embedLButtonDown, kKnob0X, kKnob0Y);
    for (size_t i = 0; i < std::size (path); ++i)
    {
        fakex::shift (shiftDown[i]);
        r.mouse (reaper::embedMouseMove, kKnob0X, kKnob0Y + path[i]);
    }
    r.mouse (reaper::embedLButtonUp, kKnob0X, kKnob0Y - 170);
    const auto e = r.edits (7);
    EXPECT_NEAR (expectOneGesture (e, id, "Shift in the middle"), 0.25 + 0.25 + 0.05 + 0.1, 1e-3) << describe (e);

    // The wheel: 0.1 dB a step with Shift.
    fakex::shift (true);
    r.mouse (reaper::embedMouseWheel, kKnob0X, kKnob0Y, 120);
    fakex::shift (false);
    EXPECT_NEAR (expectOneGesture (r.edits (3), id, "fine wheel"), 0.65 + 0.1 / 60, 1e-4);
}

TEST (ReaperEmbed, WheelDoubleClickAndModeButton)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    r.send (reaper::embedCreate);
    TestBitmap b (300, 60, 300, false);
    r.paint (b);
    const auto mode = r.param ("A Mode");

    // A choice knob moves one choice per message, however far the wheel went.
    r.set ("A Mode", 3 / 7.0); // FET: knob 1 is the ratio, a choice
    r.edits (0);
    const int ratioX = 148, ratioY = 29; // knob 1 (134, 15, 28, 28)
    const auto ratio = r.param ("A FET Ratio");
    struct Step { int amount; int expected; const char* what; };
    const Step steps[] = { { 360, 1, "three steps at once" }, { -240, 0, "two back" } };
    for (const auto& step : steps)
    {
        EXPECT_EQ (r.mouse (reaper::embedMouseWheel, ratioX, ratioY, step.amount), kRedraw) << step.what;
        EXPECT_NEAR (expectOneGesture (r.edits (3), ratio, step.what), step.expected / 4.0, 1e-6) << step.what;
        EXPECT_EQ (r.choice ("A FET Ratio", 5), step.expected) << step.what;
    }
    // At its end a knob does not move: nothing changed, nothing to redraw, no gesture.
    struct End { const char* knob; double at; int amount; int x, y; };
    const End ends[] = { { "A FET Ratio", 0.0, -120, ratioX, ratioY },
                         { "A FET Ratio", 1.0, 120, ratioX, ratioY },
                         { "A FET Input", 0.0, -120, kKnob0X, kKnob0Y },
                         { "A FET Input", 1.0, 360, kKnob0X, kKnob0Y } };
    for (const auto& end : ends)
    {
        r.set (end.knob, end.at);
        r.edits (0);
        EXPECT_EQ (r.mouse (reaper::embedMouseWheel, end.x, end.y, end.amount), 0u) << end.knob << " at " << end.at;
        EXPECT_EQ (describe (r.edits (0)), "") << end.knob << " at " << end.at;
    }
    r.set ("A FET Ratio", 0.0);
    EXPECT_EQ (r.mouse (reaper::embedMouseWheel, ratioX, ratioY, 0), 0u);
    EXPECT_EQ (r.mouse (reaper::embedMouseWheel, kBackX, kBackY, 120), 0u) << "nothing under the wheel";
    EXPECT_TRUE (r.edits (0).empty());

    // A double click on a knob returns it to its default in one gesture.
    r.set ("A FET Input", (17 + 12) / 48.0);
    r.edits (0);
    EXPECT_EQ (r.mouse (reaper::embedLButtonDblClk, kKnob0X, kKnob0Y), kRedraw);
    const auto fetIn = r.param ("A FET Input");
    EXPECT_NEAR (expectOneGesture (r.edits (3), fetIn, "double click"), (6 + 12) / 48.0, 1e-4);
    EXPECT_NEAR (r.value ("A FET Input"), (6 + 12) / 48.0, 1e-4) << "back at its default of 6 dB";

    // The mode button cycles in the editor's order; a double click cycles once more.
    r.set ("A Mode", 5 / 7.0); // PWM
    r.edits (0);
    EXPECT_EQ (r.mouse (reaper::embedLButtonDown, kModeX, kModeY), kRedraw);
    EXPECT_EQ (r.mouse (reaper::embedLButtonUp, kModeX, kModeY), 0u);
    expectOneGesture (r.edits (3), mode, "mode click");
    EXPECT_EQ (r.choice ("A Mode", 8), 7) << "PWM is followed by the leveler";
    EXPECT_EQ (r.mouse (reaper::embedLButtonDblClk, kModeX, kModeY), kRedraw);
    r.edits (3);
    EXPECT_EQ (r.choice ("A Mode", 8), 6);
    r.mouse (reaper::embedLButtonDown, kModeX, kModeY);
    r.mouse (reaper::embedLButtonUp, kModeX, kModeY);
    r.edits (3);
    EXPECT_EQ (r.choice ("A Mode", 8), 0) << "after the limiter comes Digital again";
    EXPECT_EQ (r.mouse (reaper::embedLButtonDblClk, kBackX, kBackY), 0u) << "a double click on nothing";
}

TEST (ReaperEmbed, DestroyingTheLastPanelEndsADrag)
{
    Reaper r;
    ASSERT_TRUE (r.loaded());
    const auto id = r.param ("A Digital Threshold");
    r.send (reaper::embedCreate);
    r.send (reaper::embedCreate); // track panel and mixer strip
    TestBitmap b (300, 60, 300, false);
    r.paint (b);
    r.mouse (reaper::embedLButtonDown, kKnob0X, kKnob0Y);
    r.mouse (reaper::embedMouseMove, kKnob0X, kKnob0Y - 20);
    r.send (reaper::embedDestroy);
    auto e = r.edits (2);
    ASSERT_FALSE (e.empty());
    EXPECT_NE (e.back().kind, 'e') << "one panel is still there: " << describe (e);
    r.send (reaper::embedDestroy);
    e = r.edits (1);
    ASSERT_EQ (e.size(), 1u) << describe (e);
    EXPECT_EQ (e[0].kind, 'e');
    EXPECT_EQ (e[0].id, id);
    r.send (reaper::embedDestroy); // one too many
    EXPECT_EQ (r.mouse (reaper::embedLButtonUp, kKnob0X, kKnob0Y), 0u);
}

TEST (ReaperEmbed, BackgroundClickOpensTheWindowOnlyWhenTheInstanceIsKnown)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> fx, recFx;
        bool hasTrack;
        std::string missing;
        std::vector<std::pair<int, int>> shown;
    };
    const Case cases[] = {
        { "no Dorneo on the track", { "VST3: ReaEQ (Cockos)", "" }, {}, true, "", {} },
        { "one Dorneo", { "VST3: ReaEQ (Cockos)", "/usr/lib/vst3/DORNEO.vst3{ABC}" }, {}, true, "", { { 1, 3 } } },
        { "one Dorneo among the input effects", { "ReaEQ" }, { "x", "dorneo.vst3" }, true, "", { { 0x1000001, 3 } } },
        { "two Dorneos", { "Dorneo.vst3", "ReaEQ", "Dorneo.vst3" }, {}, true, "", {} },
        { "no track", { "Dorneo.vst3" }, {}, false, "", {} },
        { "an API function missing", { "Dorneo.vst3" }, {}, true, "TrackFX_GetRecCount", {} },
    };
    Reaper r;
    ASSERT_TRUE (r.loaded());
    r.send (reaper::embedCreate);
    TestBitmap b (300, 60, 300, false);
    r.paint (b);
    for (const auto& c : cases)
    {
        r.host.track = { c.fx, c.recFx, {} };
        r.host.hasTrack = c.hasTrack;
        r.host.missing = c.missing;
        EXPECT_EQ (r.mouse (reaper::embedLButtonDown, kBackX, kBackY), kRedraw) << c.what;
        r.mouse (reaper::embedLButtonUp, kBackX, kBackY);
        EXPECT_EQ (r.host.track.shown, c.shown) << c.what;
    }
    EXPECT_TRUE (r.edits (0).empty()) << "a background click edits nothing";
}

TEST (ReaperEmbed, OtherHostsGetNoWindowFromTheBackground)
{
    Reaper r (false);
    ASSERT_TRUE (r.loaded());
    EXPECT_EQ (r.host.reaperQueries.load(), 0);
    r.send (reaper::embedCreate);
    EXPECT_EQ (r.mouse (reaper::embedLButtonDown, kBackX, kBackY), kRedraw);
    EXPECT_TRUE (r.host.track.shown.empty());
}

//==============================================================================
// The editor in a plain VST3 host. Opening and closing it is no edit, whatever mode
// each module is in; and a switch the host sets while it is open changes nothing
// else behind the host's back, so the host's values and the plug-in's stay equal.
TEST (Vst3EditorEdits, OpeningAndClosingTheEditorMakesNoEdit)
{
    Reaper r (false);
    ASSERT_TRUE (r.loaded());
    // VCA times off their steps, as a host may set them (5.46 ms, 560 ms).
    for (const char* module : { "A", "B" })
    {
        r.set (juce::String (module) + " VCA Attack", 0.6);
        r.set (juce::String (module) + " VCA Release", 0.6);
    }
    const auto before = r.pluginValues();
    for (int i = 0; i < 10; ++i)
    {
        // Every mode is current in module A at least once, and in module B.
        r.set ("A Mode", (i % 8) / 7.0);
        r.set ("B Mode", ((i + 3) % 8) / 7.0);
        r.log.take();
        if (! r.openEditor())
            GTEST_SKIP() << "no X display for the plug-in's window";
        const auto opened = r.edits (0);
        r.closeEditor();
        const auto closed = r.edits (0);
        EXPECT_EQ (describe (opened) + describe (closed), "") << "opening " << i << ", mode " << i % 8;
    }
    const auto after = r.pluginValues();
    for (const char* id : { "vca_att", "vca_rel", "vca_free", "vca_auto", "b_vca_att", "b_vca_rel", "b_vca_free", "b_vca_auto" })
        EXPECT_EQ (after.at (id), before.at (id)) << id;
}

TEST (Vst3EditorEdits, HostSetsVcaFreeWithTheEditorOpen)
{
    Reaper r (false);
    ASSERT_TRUE (r.loaded());
    r.set ("A Mode", 4 / 7.0);
    if (! r.openEditor())
        GTEST_SKIP() << "no X display for the plug-in's window";
    r.edits (0);

    // The host's view: what it set, and whatever the plug-in told it since.
    std::map<Vst::ParamID, double> host;
    for (const char* title : { "A VCA Free Times", "A VCA Auto Release", "A VCA Attack", "A VCA Release" })
        host[r.param (title)] = r.value (title);
    const auto setFromHost = [&] (const char* title, double v)
    {
        r.set (title, v);
        host[r.param (title)] = v;
        for (const auto& e : r.edits (0))
            if (e.kind == 'p')
                host[e.id] = e.value;
    };
    // Switches: the plug-in's plain value is the host's normalised one. Times: the
    // plug-in keeps what the host set last.
    const struct { const char* id; const char* title; } switches[] = { { "vca_free", "A VCA Free Times" }, { "vca_auto", "A VCA Auto Release" } };
    const auto expectAgreement = [&] (const char* what, const std::map<juce::String, double>& timesBefore)
    {
        const auto plugin = r.pluginValues();
        for (const auto& w : switches)
        {
            const auto id = r.param (w.title);
            EXPECT_EQ (host[id], r.controller->getParamNormalized (id)) << what << ": " << w.title;
            EXPECT_EQ (host[id], plugin.at (w.id)) << what << ": " << w.title << " in the plug-in";
        }
        for (const char* time : { "vca_att", "vca_rel" })
            EXPECT_EQ (plugin.at (time), timesBefore.at (time)) << what << ": " << time;
    };
    setFromHost ("A VCA Free Times", 1.0);
    expectAgreement ("FREE on from the host", r.pluginValues());
    setFromHost ("A VCA Attack", 0.6); // 5.46 ms, between the steps
    const auto offStep = r.pluginValues();
    setFromHost ("A VCA Free Times", 0.0);
    expectAgreement ("FREE off from the host", offStep);
    setFromHost ("A VCA Auto Release", 0.0);
    setFromHost ("A VCA Free Times", 1.0);
    setFromHost ("A VCA Auto Release", 1.0);
    expectAgreement ("AUTO on from the host while FREE is on", offStep);
    r.closeEditor();
}
