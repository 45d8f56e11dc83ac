// A bare X window to embed a plug-in view in, on the display of DISPLAY (Xvfb in CI).
#pragma once

namespace fakex
{
// The window's id, or 0 when there is no display. Kept until the process ends.
unsigned long parentWindow();

// Presses or releases the left Shift key on the display, as a user would; false when
// there is no display.
bool shift (bool down);
} // namespace fakex
