#pragma once
// Whether the desktop composites translucent top-level windows, so that their transparent pixels show what is
// behind them. Without a compositor (an X server with no compositing manager) those pixels are drawn black, and a
// window with a shape of its own masks itself instead. Main thread only.
#include <functional>

namespace platform {

// On X11: true when a compositing manager owns the "_NET_WM_CM_S<screen>" selection of the display's screen (one
// round trip to the server, asked again at each call). Elsewhere (offscreen, Wayland) translucency works: true.
bool windowsAreComposited();
// Tests: `answer` replaces the desktop's answer; an empty function restores it.
void setWindowsAreCompositedForTesting(std::function<bool()> answer);

}  // namespace platform
