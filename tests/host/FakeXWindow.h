// A bare X window to embed a plug-in view in, on the display of DISPLAY (Xvfb in CI).
#pragma once

namespace fakex
{
// The window's id, or 0 when there is no display. Kept until the process ends.
unsigned long parentWindow();

// Presses or releases the left Shift key on the display, as a user would; false when
// there is no display.
bool shift (bool down);

// The pointer to a point of the screen; a mouse button (1 left, 3 right, 4 and 5 the
// wheel) or a key (an X keysym name: "z", "Control_L", "Escape") pressed or released, as
// a user's devices do. False when there is no display or no such key.
bool pointer (int x, int y);
bool button (int number, bool down);
bool key (const char* keysymName, bool down);
} // namespace fakex
