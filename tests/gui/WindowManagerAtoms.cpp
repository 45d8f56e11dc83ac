// Under Xvfb no window manager runs, so the window-manager atoms that JUCE only looks up
// (WM_STATE and friends) do not exist; JUCE then sends atom 0 to the server, which ends
// the process with BadAtom. They are created here as a window manager would create them.
// Kept apart from JUCE's headers: Xlib's macros clash with them.
#include <X11/Xlib.h>

void createWindowManagerAtoms()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return; // no display: the tests that need one say so
    const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
    for (const char* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
    // The connection stays open: Xvfb forgets its atoms when its last client leaves.
}
