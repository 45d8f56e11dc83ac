// Kept apart: Xlib's macros (None, Bool, Status) clash with JUCE's and GoogleTest's names.
#include "FakeXWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{
// As a host does: a plug-in's X errors (JUCE asks a bare server for atoms no window
// manager made) must not end the process.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

Display* display()
{
    static Display* d = [] {
        XSetErrorHandler (ignoreErrors);
        return XOpenDisplay (nullptr);
    }();
    return d;
}
} // namespace

bool fakex::shift (bool down)
{
    auto* d = display();
    if (d == nullptr)
        return false;
    XTestFakeKeyEvent (d, XKeysymToKeycode (d, XK_Shift_L), down ? True : False, CurrentTime);
    XSync (d, False);
    return true;
}

unsigned long fakex::parentWindow()
{
    auto* display = ::display();
    if (display == nullptr)
        return 0;
    static Window window = [display] {
        const Window w = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 640, 0, 0, 0);
        XMapWindow (display, w);
        XSync (display, False);
        return w;
    }();
    return window;
}
