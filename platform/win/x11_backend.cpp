// The X11 back end (filled in below).
#include "platform/win/window_table.h"

namespace plat::win {
BackendImpl* X11Backend() { return nullptr; }
bool X11Open(const char*) { return false; }
void X11CloseIfUnused() {}
void X11Sync() {}
bool X11StartMoveResize(HWND, int, POINT) { return false; }
}  // namespace plat::win
