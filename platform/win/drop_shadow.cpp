// Drop shadows of top-level windows: the pixels, and the window's shadow as
// the back end draws it.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/win/window_table.h"

namespace plat {

void DrawDropShadow(const DropShadow& shadow, int width, int height, unsigned char* pixels, int stride) {
  const int size = std::abs(shadow.size);
  const int w = width + 2 * size, h = height + 2 * size;
  // Falls off from `darkness` at the window's edge to nothing `size` pixels
  // out; a lower sharpness makes the fall steeper at first.
  const double k = 1.0 + (20.0 - shadow.sharpness) / 10.0;
  const std::uint32_t r = GetRValue(shadow.color), g = GetGValue(shadow.color), b = GetBValue(shadow.color);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride));
    const int dy = y < size ? size - y : (y >= size + height ? y - (size + height) + 1 : 0);
    for (int x = 0; x < w; ++x) {
      const int dx = x < size ? size - x : (x >= size + width ? x - (size + width) + 1 : 0);
      const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      double a = 0;
      if (size == 0) a = (dx == 0 && dy == 0) ? shadow.darkness : 0;
      else if (d < size) a = shadow.darkness * std::pow(1.0 - d / size, k);
      const auto alpha = static_cast<std::uint32_t>(std::lround(a));
      row[x] = (alpha << 24) | ((r * alpha / 255) << 16) | ((g * alpha / 255) << 8) | (b * alpha / 255);
    }
  }
}

BOOL SetWindowDropShadow(HWND hwnd, const DropShadow* shadow) {
  int kind = 0;
  {
    win::Lock lock = win::LockTable();
    win::Window* w = win::Find(hwnd);
    if (!w || w->system || w->messageOnly || !win::IsTopLevel(w)) return FALSE;
    if (shadow) w->dropShadow = *shadow;
    else w->dropShadow.reset();
    kind = w->backend;
  }
  if (win::BackendImpl* b = win::BackendFor(kind)) b->Configure(hwnd);
  return TRUE;
}

}  // namespace plat
