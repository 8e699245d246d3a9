#pragma once
// The window layer as the kit sees it, and the user32 numbers the kit uses
// that the window layer leaves to the controls.
#include "platform/win/win.h"

namespace plat {

// Scroll codes (the low word of a wheel event's wParam in the kit).
constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGEDOWN = 3;

// WM_SETICON's wParam.
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

}  // namespace plat
