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
    return key ("Shift_L", down);
}

bool fakex::pointer (int x, int y)
{
    auto* d = display();
    if (d == nullptr)
        return false;
    XTestFakeMotionEvent (d, -1, x, y, CurrentTime);
    XSync (d, False);
    return true;
}

bool fakex::button (int number, bool down)
{
    auto* d = display();
    if (d == nullptr)
        return false;
    XTestFakeButtonEvent (d, static_cast<unsigned> (number), down ? True : False, CurrentTime);
    XSync (d, False);
    return true;
}

bool fakex::key (const char* keysymName, bool down)
{
    auto* d = display();
    const KeySym sym = XStringToKeysym (keysymName);
    if (d == nullptr || sym == NoSymbol)
        return false;
    const KeyCode code = XKeysymToKeycode (d, sym);
    if (code == 0)
        return false;
    XTestFakeKeyEvent (d, code, down ? True : False, CurrentTime);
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
