// Kept apart: Xlib's names (Display, KeyPress) clash with the editor's and JUCE's.
#include <X11/Xlib.h>

void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
