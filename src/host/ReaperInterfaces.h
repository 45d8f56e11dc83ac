// Our own minimal declarations of REAPER's embedded-UI extension of VST3: the two COM
// interfaces, the message numbers and return flags, the records REAPER passes and the
// bitmap interface it paints through. Layouts are those REAPER uses on x86-64.
#pragma once

#include <pluginterfaces/base/funknown.h>

#include <cstddef>
#include <cstdint>

// COM-style interfaces: released through release(), never deleted through a base pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace reaper
{
using Steinberg::FUnknown;
using Steinberg::TPtrInt;
using Steinberg::TUID;
using Steinberg::tresult;
using Steinberg::uint32;

// The plug-in's embedded panel; REAPER asks the edit controller for it.
class IReaperUIEmbedInterface : public FUnknown
{
public:
    // Not PLUGIN_API in REAPER's declaration (it only matters on 32-bit Windows).
    virtual TPtrInt embed_message (int msg, TPtrInt parm2, TPtrInt parm3) = 0;

    static constexpr TUID iid = INLINE_UID (0x049BF9E7, 0xBC74EAD0, 0xC4101E86, 0x7F725981);
};

// REAPER's host application; the plug-in asks its host context for it.
class IReaperHostApplication : public FUnknown
{
public:
    virtual void* PLUGIN_API getReaperApi (Steinberg::CStringA funcname) = 0;
    virtual void* PLUGIN_API getReaperParent (uint32 w) = 0;
    virtual void* PLUGIN_API reaperExtended (uint32 call, void* parm1, void* parm2, void* parm3) = 0;

    static constexpr TUID iid = INLINE_UID (0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C);
};

// The parent objects getReaperParent answers for.
enum ParentKind : uint32
{
    parentTrack = 1,
    parentTake = 2,
    parentProject = 3
};

// Messages of embed_message (they copy the Win32 window-message numbers).
enum EmbedMessage : int
{
    embedIsSupported = 0x0000,
    embedCreate = 0x0001,
    embedDestroy = 0x0002,
    embedPaint = 0x000F,
    embedSetCursor = 0x0020,
    embedGetMinMaxInfo = 0x0024,
    embedMouseMove = 0x0200,
    embedLButtonDown = 0x0201,
    embedLButtonUp = 0x0202,
    embedLButtonDblClk = 0x0203,
    embedRButtonDown = 0x0204,
    embedRButtonUp = 0x0205,
    embedRButtonDblClk = 0x0206,
    embedMouseWheel = 0x020A
};

constexpr TPtrInt retNotifyHandled = 0x0000001;
constexpr TPtrInt retNotifyInvalidate = 0x1000000;

constexpr int drawInfoPaintOptional = 1;

// What REAPER passes with paint, cursor and mouse messages.
struct DrawInfo
{
    int context;        // 0 unknown, 1 track panel, 2 mixer
    int dpi;            // 24.8 fixed point, 0 unknown
    int mousewheel_amt; // 120 per step
    double reserved0;
    int width, height;
    int mouse_x, mouse_y;
    int flags;
    int reserved1;
    void* spare[6];
};

// Size hints, shaped like Win32's MINMAXINFO.
struct SizeHints
{
    int preferred_aspect; // 16.16 fixed point, width / height
    int minimum_aspect;
    int flags;            // set by the host
    int dpi;              // set by the host
    int reserved0, reserved1;
    int min_width, min_height;
    int max_width, max_height;
};

// The bitmap REAPER hands to a paint: 32-bit 0xAARRGGBB pixels, row span in pixels.
class IBitmap
{
public:
    virtual ~IBitmap() = default;
    virtual unsigned int* getBits() = 0;
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual int getRowSpan() = 0;
    virtual bool isFlipped() { return false; }
    virtual bool resize (int w, int h) = 0;
    virtual void* getDC() = 0;
    virtual std::intptr_t Extended (int id, void* data) { (void) id; (void) data; return 0; }
};

constexpr int bitmapGetAdvisoryScaling = 0x2003; // answers in 1/256 units, 0 when unscaled

// REAPER API functions the panel looks up by name.
struct MediaTrack;
using TrackFX_GetCount = int (*) (MediaTrack*);
using TrackFX_GetRecCount = int (*) (MediaTrack*);
using TrackFX_GetNamedConfigParm = bool (*) (MediaTrack*, int fx, const char* parmname, char* buf, int bufSize);
using TrackFX_Show = void (*) (MediaTrack*, int index, int showFlag);

constexpr int recordInputFx = 0x1000000;
constexpr int showFloatingWindow = 3;

static_assert (offsetof (DrawInfo, width) == 24 && offsetof (DrawInfo, flags) == 40 && sizeof (DrawInfo) == 96,
               "REAPER's draw-information layout");
static_assert (offsetof (SizeHints, min_width) == 24 && sizeof (SizeHints) == 40, "REAPER's size-hints layout");
} // namespace reaper

#pragma GCC diagnostic pop
