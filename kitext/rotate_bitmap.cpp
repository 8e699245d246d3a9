/*
 * Rotates a bitmap by spreading every source pixel over the destination pixels it covers. Measure
 * derives the direction and the half extents of the rotated box, and both the size query and the
 * rotation use it, so their sizes agree. RotateBitmap turns each source pixel into a
 * quadrilateral, clips it against the destination squares and adds up colours weighted by area.
 * Only after the last source column is the result bitmap created and filled from these sums.
 */
#include "kitext/rotate_bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace DuiLib {

namespace {

// Maps -90 to 270 and 450 to 90. fmod keeps the sign of its argument, hence the shift; for a tiny
// negative angle the sum can round to 360 itself, which callers absorb with a modulo.
double NormalizeAngle(double angle) {
  double a = std::fmod(angle, 360.0);
  if (a < 0) a += 360.0;
  return a;
}

// Cosine in degrees, exact at multiples of 30 degrees so that right angles
// give whole-pixel sizes and unblurred copies.
double CosDeg(double degrees) {
  static constexpr double kTable[12] = {1,    0.866025403784439,  0.5,  0,   -0.5, -0.866025403784439,
                                        -1,   -0.866025403784439, -0.5, 0,   0.5,  0.866025403784439};
  double a = NormalizeAngle(degrees);
  double k = std::round(a / 30.0);
  // Just below 360 degrees k becomes 12, and the modulo brings it back to entry 0.
  if (std::fabs(a - k * 30.0) < 1e-7) return kTable[static_cast<int>(k) % 12];
  return std::cos(a * 3.14159265358979 / 180.0);
}

// Rounds up, but a value a hair above a whole number counts as that number.
int CeilLoose(double v) {
  double f = std::floor(v);
  if (v - f < 1e-9) return static_cast<int>(f);
  return static_cast<int>(f) + 1;
}

// The counterpart for lower bounds: 6.9999999999 gives 7, so rounding noise does not pull in one
// more column or row.
int FloorLoose(double v) {
  double c = std::ceil(v);
  if (c - v < 1e-9) return static_cast<int>(c);
  return static_cast<int>(std::floor(v));
}

struct Pt {
  double x, y;
};

// At most the four corners plus one point per square side.
using Poly = std::array<Pt, 12>;

// Clips the convex polygon to one side of an axis-aligned line.
int ClipSide(const Poly& in, int n, Poly& out, bool vertical, double at, bool keepAbove) {
  auto inside = [&](const Pt& p) {
    double v = vertical ? p.x : p.y;
    return keepAbove ? v >= at : v <= at;
  };
  // Walks the edges from a to b, keeping each corner that lies inside and adding the crossing
  // point wherever an edge changes sides. The tests against 12 keep the writes within the array.
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const Pt& a = in[static_cast<size_t>(i)];
    const Pt& b = in[static_cast<size_t>((i + 1) % n)];
    bool ia = inside(a), ib = inside(b);
    if (ia && m < 12) out[static_cast<size_t>(m++)] = a;
    if (ia != ib && m < 12) {
      // One end is inside and the other is not, so their coordinates across the line differ and
      // the divisor is not zero.
      double t = vertical ? (at - a.x) / (b.x - a.x) : (at - a.y) / (b.y - a.y);
      out[static_cast<size_t>(m++)] = Pt{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    }
  }
  return m;
}

// Area of the quadrilateral inside the unit square at (px, py).
double CoveredArea(const Pt quad[4], int px, int py) {
  // The two buffers take turns as input and output. After the four clips (left, right, top,
  // bottom) the result is back in a.
  Poly a{}, b{};
  for (int i = 0; i < 4; ++i) a[static_cast<size_t>(i)] = quad[i];
  int n = ClipSide(a, 4, b, true, px, true);
  n = ClipSide(b, n, a, true, px + 1, false);
  n = ClipSide(a, n, b, false, py, true);
  n = ClipSide(b, n, a, false, py + 1, false);
  if (n < 3) return 0;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const Pt& p = a[static_cast<size_t>(i)];
    const Pt& q = a[static_cast<size_t>((i + 1) % n)];
    // Shoelace sum, twice the signed area. The sign depends on the winding, so it is dropped at
    // the end.
    sum += p.x * q.y - q.x * p.y;
  }
  return std::fabs(sum) / 2;
}

BYTE Channel(double v) { return static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L)); }

// The direction (c, s) and half the size of the rotated box (gx, gy), which is also the offset
// from centre-based to destination coordinates.
struct Geometry {
  double c, s, gx, gy;
  int width, height;
};

Geometry Measure(int w, int h, double angle) {
  Geometry g{};
  double a = NormalizeAngle(angle);
  g.c = CosDeg(a);
  // cos(a + 90) is minus the sine, so with y pointing down a positive angle turns the picture
  // counter-clockwise.
  g.s = CosDeg(a + 90);
  // The corner that reaches farthest, chosen by the quadrant.
  static constexpr int A[4] = {-1, 1, 1, -1};
  static constexpr int B[4] = {-1, -1, 1, 1};
  // For 40 x 20 at 90 degrees q is 1, c is 0 and s is -1, so gx is 10 and gy is 20, which gives a
  // box of 20 x 40.
  int q = (static_cast<int>(a) / 90) % 4;
  double hw = w / 2.0, hh = h / 2.0;
  g.gx = A[(q + 2) % 4] * hw * g.c - B[(q + 2) % 4] * hh * g.s;
  g.gy = B[(q + 3) % 4] * hh * g.c + A[(q + 3) % 4] * hw * g.s;
  g.width = std::max(0, CeilLoose(2 * g.gx));
  g.height = std::max(0, CeilLoose(2 * g.gy));
  return g;
}

// A function pointer carries no default arguments, so this wrapper supplies them: no progress
// callback and no blending.
HBITMAP RotateForKit(HBITMAP source, double angle) { return RotateBitmap(source, angle); }

}  // namespace

SIZE RotatedSize(int width, int height, double angle) {
  Geometry g = Measure(width, height, angle);
  return SIZE{g.width, g.height};
}

HBITMAP RotateBitmap(HBITMAP source, double angle, const RotateProgress& progress, COLORREF background,
                     bool blend) {
  // Must come before the handle is dereferenced for its size; a null source ends here too.
  if (GetObjectType(source) != OBJ_BITMAP) return nullptr;
  const int w = source->width, h = source->height;
  if (w <= 0 || h <= 0) return nullptr;
  Geometry g = Measure(w, h, angle);
  const int dw = g.width, dh = g.height;
  // The products are widened to 64 bits before multiplying, so a huge size is refused instead of
  // overflowing. The limit applies to the source as well, because it is copied whole.
  if (dw <= 0 || dh <= 0 || static_cast<long long>(dw) * dh > kMaxRotatedPixels ||
      static_cast<long long>(w) * h > kMaxRotatedPixels)
    return nullptr;

  std::vector<std::uint32_t> src(static_cast<size_t>(w) * h);
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = w;
  // A negative height asks for rows from the top down, so row j of src is row j of the picture.
  bi.bmiHeader.biHeight = -h;
  if (GetDIBits(nullptr, source, 0, static_cast<UINT>(h), src.data(), &bi, DIB_RGB_COLORS) != h) return nullptr;

  // Per destination pixel: blue, green, red and alpha weighted by covered area, and the area.
  std::vector<double> acc(static_cast<size_t>(dw) * dh * 5, 0.0);
  const double c = g.c, s = g.s;
  for (int i = 0; i < w; ++i) {
    for (int j = 0; j < h; ++j) {
      const double x0 = i - w / 2.0, x1 = i + 1 - w / 2.0;
      const double y0 = j - h / 2.0, y1 = j + 1 - h / 2.0;
      // Rotates about the picture's centre, then shifts by the half extents so that the box starts
      // at 0, 0.
      auto map = [&](double x, double y) { return Pt{x * c - y * s + g.gx, x * s + y * c + g.gy}; };
      const Pt quad[4] = {map(x0, y0), map(x1, y0), map(x1, y1), map(x0, y1)};
      double minX = quad[0].x, maxX = quad[0].x, minY = quad[0].y, maxY = quad[0].y;
      for (const Pt& p : quad) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
      }
      // Only destination pixels within the quadrilateral's bounding box are tried, cut to the
      // bitmap so that the index into acc stays in range.
      const int fx = std::max(0, FloorLoose(minX)), tx = std::min(dw, CeilLoose(maxX));
      const int fy = std::max(0, FloorLoose(minY)), ty = std::min(dh, CeilLoose(maxY));
      const std::uint32_t px = src[static_cast<size_t>(j) * w + i];
      const double pa = px >> 24, pr = (px >> 16) & 0xFF, pg = (px >> 8) & 0xFF, pb = px & 0xFF;
      for (int y = fy; y < ty; ++y) {
        for (int x = fx; x < tx; ++x) {
          double area = CoveredArea(quad, x, y);
          if (area <= 0) continue;
          double* a = &acc[(static_cast<size_t>(y) * dw + x) * 5];
          a[0] += area * pb;
          a[1] += area * pg;
          a[2] += area * pr;
          a[3] += area * pa;
          a[4] += area;
        }
      }
    }
    // No bitmap exists yet, so stopping here leaves nothing to release. An empty callback tests
    // false and is skipped.
    if (progress && progress(static_cast<double>(i + 1) / w)) return nullptr;
  }

  BITMAPINFO out{};
  out.bmiHeader.biWidth = dw;
  out.bmiHeader.biHeight = -dh;
  void* bits = nullptr;
  HBITMAP result = CreateDIBSection(nullptr, &out, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!result) return nullptr;
  const int stride = cairo_image_surface_get_stride(result->surface);
  // A COLORREF holds red in its low byte, the reverse of the pixel layout written below.
  const double bgB = (background >> 16) & 0xFF, bgG = (background >> 8) & 0xFF, bgR = background & 0xFF;
  for (int y = 0; y < dh; ++y) {
    // The stride is in bytes, so the row address is computed on a byte pointer before the cast.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(bits) + static_cast<size_t>(y) * stride);
    for (int x = 0; x < dw; ++x) {
      const double* a = &acc[(static_cast<size_t>(y) * dw + x) * 5];
      std::uint32_t pixel = 0;
      if (blend) {
        // Composed over the background: opaque.
        double rest = std::clamp(1.0 - a[3] / 255.0, 0.0, 1.0);
        // The stored channels are already premultiplied and area-weighted, so only the background
        // needs scaling. White half covered by opaque white gives 127.5 + 127.5 = 255.
        pixel = 0xFF000000u | (static_cast<std::uint32_t>(Channel(rest * bgR + a[2])) << 16) |
                (static_cast<std::uint32_t>(Channel(rest * bgG + a[1])) << 8) | Channel(rest * bgB + a[0]);
      } else if (a[4] > 0) {
        // The sums of premultiplied channels are the premultiplied mean times the covered share.
        BYTE alpha = Channel(a[3]);
        // Each channel is rounded on its own, so it is capped at alpha to keep the pixel valid as
        // premultiplied colour.
        pixel = (static_cast<std::uint32_t>(alpha) << 24) |
                (static_cast<std::uint32_t>(std::min(alpha, Channel(a[2]))) << 16) |
                (static_cast<std::uint32_t>(std::min(alpha, Channel(a[1]))) << 8) | std::min(alpha, Channel(a[0]));
      }
      row[x] = pixel;
    }
  }
  // The pixels were written directly to memory, so cairo has to be told that its surface changed.
  cairo_surface_mark_dirty(result->surface);
  return result;
}

void InstallBitmapRotator() { CPaintManagerUI::SetBitmapRotator(&RotateForKit); }

}  // namespace DuiLib
