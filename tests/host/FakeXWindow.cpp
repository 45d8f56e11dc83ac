// Kept apart: Xlib's macros (None, Bool, Status) clash with JUCE's and GoogleTest's names.
#include "FakeXWindow.h"

#include <X11/Xlib.h>

namespace
{
// As a host does: a plug-in's X errors (JUCE asks a bare server for atoms no window
// manager made) must not end the process.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

unsigned long fakex::parentWindow()
{
    static Display* display = [] {
        XSetErrorHandler (ignoreErrors);
        return XOpenDisplay (nullptr);
    }();
    if (display == nullptr)
        return 0;
    static Window window = [] {
        const Window w = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 640, 0, 0, 0);
        XMapWindow (display, w);
        XSync (display, False);
        return w;
    }();
    return window;
}
