// A bare X window to embed a plug-in view in, on the display of DISPLAY (Xvfb in CI).
#pragma once

namespace fakex
{
// The window's id, or 0 when there is no display. Kept until the process ends.
unsigned long parentWindow();
} // namespace fakex
