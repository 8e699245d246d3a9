#pragma once
// Inside the window layer: the X11 side of the notification area
// (tray_x11.cpp) and what it tells the icon table (tray.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace plat::win::tray {

struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

// X11 side; every call returns at once (the work runs on the tray thread).
// Add starts the thread and its connection on first use; false when the
// display cannot be opened.
bool X11Add(HWND hwnd, UINT id, const IconPixels& pixels, const std::wstring& tip);
void X11SetPixels(HWND hwnd, UINT id, const IconPixels& pixels);
void X11SetTip(HWND hwnd, UINT id, const std::wstring& tip);
void X11Remove(HWND hwnd, UINT id);
// Ends the tray thread (its icons go with it) and waits for it, so that its
// connection is closed before the X server it was opened on may go away.
void X11StopAndWait();

// Told by the X11 side (from its thread).
void Placed(HWND hwnd, UINT id, const RECT& rect, bool docked);
void Unplaced(HWND hwnd, UINT id);
void Pointer(HWND hwnd, UINT id, UINT mouseMessage, POINT screen);
void Hover(HWND hwnd, UINT id, bool resting);

// For the input layer: the placed icon at a screen point, and an icon's
// callback message (0 for none).
bool IconAt(POINT screen, HWND* hwnd, UINT* id);
UINT CallbackOf(HWND hwnd, UINT id);

}  // namespace plat::win::tray
