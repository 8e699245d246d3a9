/*
 * Drives windows through creation, invalidation and message pumping, then checks the order of
 * logged messages and the pixels left in the cairo surface behind each window. Paint hooks fill
 * with known colours, so a single pixel tells which window painted last and where clipping stopped
 * it. Emptying the log after setup keeps creation messages out of later comparisons. The region
 * tests need no window: they check handles directly for kind, bounding box and sample points.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/test_tempdir.h"
#include "platform/win/test_support.h"

using namespace plat;
using plat::testing::LogClass;
using plat::testing::Pump;
using plat::testing::WindowTest;

namespace {

using Log = std::vector<std::string>;

// Flushes first so that pending cairo drawing reaches memory before the raw read. The stride is in
// bytes and a pixel is taken as four bytes, read as a native 32-bit value with alpha on top:
// opaque red is 0xFFFF0000. Coordinates are not checked, so they must lie inside the image.
std::uint32_t PixelAt(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
}

// Fills the DC's whole client area; the DC's clip decides what changes.
void Fill(HDC dc, double r, double g, double b) {
  cairo_set_source_rgb(dc->cr, r, g, b);
  cairo_paint(dc->cr);
}

RECT Rect(int l, int t, int r, int b) { return RECT{l, t, r, b}; }

}  // namespace

TEST_F(WindowTest, PaintComesAfterPostedMessagesAndOnlyForTheUpdateRegion) {
  LogClass cls(L"PaintTest");
  cls.Watch({WM_PAINT, WM_ERASEBKGND, WM_USER});
  RECT painted{};
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // Kept outside the hook so the test can compare the paint rectangle after the pump has run.
    painted = ps.rcPaint;
    Fill(dc, 1, 0, 0);
    EndPaint(hwnd, &ps);
    *r = 0;
    return true;
  });
  HWND w = CreateWindowExW(0, cls.Name(), L"w", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr,
                           nullptr);
  Pump();
  cls.Take();
  // Blank the buffer, then repaint one corner only.
  cairo_surface_t* buffer = GetWindowSurface(w);
  // Drawing straight on the surface sends no message and marks nothing for update, so blue that
  // survives shows where WM_PAINT did not reach.
  cairo_t* cr = cairo_create(buffer);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  const RECT corner = Rect(0, 0, 10, 10);
  InvalidateRect(w, &corner, FALSE);
  // Posted after the invalidation yet expected first in the log, since WM_PAINT is only produced
  // once no posted message is waiting. WM_USER shows up there as 0x400.
  PostMessageW(w, WM_USER, 0, 0);
  RECT upd;
  // Asking with FALSE leaves the update region pending; otherwise the pump below would have
  // nothing to paint.
  EXPECT_TRUE(GetUpdateRect(w, &upd, FALSE));
  Pump();
  EXPECT_EQ(cls.Take(), (Log{"w:0x400", "w:PAINT"}));
  EXPECT_TRUE(EqualRect(&painted, &corner));
  EXPECT_EQ(PixelAt(buffer, 5, 5), 0xFFFF0000u);    // painted red
  EXPECT_EQ(PixelAt(buffer, 20, 20), 0xFF0000FFu);  // untouched blue
  // BeginPaint validated the region, so nothing is left to update.
  EXPECT_FALSE(GetUpdateRect(w, &upd, FALSE));
  // With erase asked, the class background (white) is laid first.
  InvalidateRect(w, nullptr, TRUE);
  // Sends WM_PAINT at once, without the pump. The erase message follows it in the log because
  // BeginPaint sends it from inside the paint handler.
  UpdateWindow(w);
  EXPECT_EQ(cls.Take(), (Log{"w:PAINT", "w:ERASEBKGND"}));
  // A hidden window keeps its update region and gets no WM_PAINT.
  ShowWindow(w, SW_HIDE);
  InvalidateRect(w, nullptr, FALSE);
  // The pump has nothing to do although the update rectangle checked next is still there.
  EXPECT_EQ(Pump(), 0);
  EXPECT_TRUE(GetUpdateRect(w, &upd, FALSE));
  DestroyWindow(w);
}

TEST_F(WindowTest, ChildrenPaintIntoTheirParentsBufferAfterTheParent) {
  LogClass cls(L"ChildPaint");
  cls.Watch({WM_PAINT});
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // One hook serves both windows; the style bit picks green for the child and red for the
    // parent.
    const bool child = GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD;
    Fill(dc, child ? 0 : 1, child ? 1 : 0, 0);
    EndPaint(hwnd, &ps);
    *r = 0;
    return true;
  });
  HWND top = CreateWindowExW(0, cls.Name(), L"top", WS_POPUP | WS_VISIBLE, 100, 100, 60, 40, nullptr, nullptr,
                             nullptr, nullptr);
  // Placed at (10, 5) with size 20 x 10, the child covers x 10 to 29 and y 5 to 14 of the parent's
  // buffer. The pixel checks below are chosen around those limits.
  HWND kid = CreateWindowExW(0, cls.Name(), L"kid", WS_CHILD | WS_VISIBLE, 10, 5, 20, 10, top, nullptr,
                             nullptr, nullptr);
  Pump();
  Log log = cls.Take();
  // Stops the test here on a wrong count, as the next lines index the log.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "top:PAINT");
  EXPECT_EQ(log[1], "kid:PAINT");
  cairo_surface_t* buffer = GetWindowSurface(kid);
  EXPECT_EQ(buffer, GetWindowSurface(top));
  EXPECT_EQ(PixelAt(buffer, 15, 10), 0xFF00FF00u);  // the child, green
  EXPECT_EQ(PixelAt(buffer, 5, 5), 0xFFFF0000u);    // the parent, red
  EXPECT_EQ(PixelAt(buffer, 35, 10), 0xFFFF0000u);  // right of the child (it ends at x 30)

  // A repaint of the parent repaints the child over it again.
  InvalidateRect(top, nullptr, FALSE);
  Pump();
  // Only the parent was invalidated, but its red fill can cover the child's area, so the child has
  // to paint again after it for the green to return.
  EXPECT_EQ(cls.Take(), (Log{"top:PAINT", "kid:PAINT"}));
  EXPECT_EQ(PixelAt(buffer, 15, 10), 0xFF00FF00u);
  // Coordinates of the child.
  POINT p{0, 0};
  // The parent's origin (100, 100) plus the child's offset (10, 5) gives (110, 105); neither
  // window has a frame to add.
  ClientToScreen(kid, &p);
  EXPECT_EQ(p.x, 110);
  EXPECT_EQ(p.y, 105);
  // These points are in the parent's client coordinates. One that hits no child but lies in the
  // parent yields the parent itself. WindowFromPoint takes screen coordinates, so (112, 106) is
  // the same spot as (12, 6) here.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{12, 6}), kid);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{50, 30}), top);
  EXPECT_EQ(WindowFromPoint(POINT{112, 106}), kid);
  // Destroying the parent takes the child with it.
  DestroyWindow(top);
}

TEST_F(WindowTest, WindowSavedAsPngWithItsShape) {
  LogClass cls(L"PngTest");
  cls.SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    // Scaled to 255 these become 0x33, 0x66 and 0xCC, the background value expected in the file.
    cairo_set_source_rgb(dc->cr, 0.2, 0.4, 0.8);
    cairo_paint(dc->cr);
    cairo_set_source_rgb(dc->cr, 1, 1, 1);
    cairo_rectangle(dc->cr, 20, 20, 60, 20);
    cairo_fill(dc->cr);
    EndPaint(hwnd, &ps);
    *r = 0;
    return true;
  });
  HWND w = CreateWindowExW(0, cls.Name(), L"png", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, nullptr,
                           nullptr, nullptr);
  // Rounded corners as the frameless windows make them.
  ASSERT_TRUE(SetWindowRgn(w, CreateRoundRectRgn(0, 0, 101, 61, 14, 12), TRUE));
  TestTempDir dir;
  const std::string path = (dir.path() / "window.png").string();
  ASSERT_TRUE(SaveWindowPng(w, path));
  cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  // The region was made 101 x 61 because its right and bottom edges lie outside, so it just spans
  // the 100 x 60 window.
  EXPECT_EQ(cairo_image_surface_get_width(png), 100);
  EXPECT_EQ(cairo_image_surface_get_height(png), 60);
  EXPECT_EQ(PixelAt(png, 0, 0) >> 24, 0u);      // cut corner: transparent
  EXPECT_EQ(PixelAt(png, 50, 30), 0xFFFFFFFFu);  // the white bar
  EXPECT_EQ(PixelAt(png, 50, 5), 0xFF3366CCu);   // the background
  cairo_surface_destroy(png);
  // Saving does not create missing directories; it fails.
  EXPECT_FALSE(SaveWindowPng(w, (dir.path() / "no" / "such" / "dir.png").string()));
  DestroyWindow(w);
  // The path is still good, so this failure comes from the destroyed window.
  EXPECT_FALSE(SaveWindowPng(w, path));
}

// Both squares are half-open: a holds (9, 9) but not (10, 10). Their overlap is [5, 10) in x and
// y, so xor leaves a hole at (7, 7) and diff leaves an L, each more than one rectangle.
TEST(Regions, CombineModesAsATable) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  struct Case {
    const char* name;
    int mode;
    int kind;
    RECT box;
    std::vector<POINT> in, out;
  };
  const Case cases[] = {
      {"and", RGN_AND, SIMPLEREGION, Rect(5, 5, 10, 10), {{5, 5}, {9, 9}}, {{4, 4}, {10, 10}}},
      {"or", RGN_OR, COMPLEXREGION, Rect(0, 0, 15, 15), {{0, 0}, {14, 14}, {7, 7}}, {{14, 0}, {0, 14}}},
      {"xor", RGN_XOR, COMPLEXREGION, Rect(0, 0, 15, 15), {{0, 0}, {14, 14}}, {{7, 7}}},
      {"diff", RGN_DIFF, COMPLEXREGION, Rect(0, 0, 10, 10), {{0, 0}, {9, 4}, {4, 9}}, {{7, 7}, {12, 12}}},
      {"copy", RGN_COPY, SIMPLEREGION, Rect(0, 0, 10, 10), {{0, 0}, {9, 9}}, {{10, 10}}},
  };
  for (const Case& c : cases) {
    // CombineRgn writes into an existing region, so an empty one is made to receive the result.
    HRGN d = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.name;
    RECT box;
    GetRgnBox(d, &box);
    EXPECT_TRUE(EqualRect(&box, &c.box)) << c.name;
    for (POINT p : c.in) EXPECT_TRUE(PtInRegion(d, p.x, p.y)) << c.name << " " << p.x << "," << p.y;
    for (POINT p : c.out) EXPECT_FALSE(PtInRegion(d, p.x, p.y)) << c.name << " " << p.x << "," << p.y;
    DeleteObject(d);
  }
  // (a or b) minus b equals a minus b; a region equals a copy of itself.
  HRGN u = CreateRectRgn(0, 0, 0, 0);
  HRGN x = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(u, a, b, RGN_OR);
  // The destination is also a source here, which works only if the result is complete before it is
  // stored.
  CombineRgn(u, u, b, RGN_DIFF);
  CombineRgn(x, a, b, RGN_DIFF);
  EXPECT_TRUE(EqualRgn(u, x));
  CombineRgn(u, u, u, RGN_XOR);
  RECT empty;
  EXPECT_EQ(GetRgnBox(u, &empty), NULLREGION);
  // Bad handles and modes are refused; a deleted region is no region.
  EXPECT_EQ(CombineRgn(u, a, b, 0), RGN_ERROR);
  EXPECT_EQ(CombineRgn(u, a, nullptr, RGN_OR), RGN_ERROR);
  for (HRGN h : {a, b, u, x}) EXPECT_TRUE(DeleteObject(h));
  EXPECT_FALSE(DeleteObject(a));
  EXPECT_EQ(CombineRgn(a, a, a, RGN_COPY), RGN_ERROR);
}

TEST(Regions, RoundRectKeepsItsShapeAndCutsTheCorners) {
  // A 6 x 4 ellipse gives radii 3 and 2. Row 0 is then inset by one pixel and row 1 by none, so
  // (0, 0) is cut while (3, 0) stays.
  HRGN r = CreateRoundRectRgn(0, 0, 101, 61, 6, 4);
  auto* rgn = GdiCast<HRGN__>(r, OBJ_REGION);
  ASSERT_NE(rgn, nullptr);
  EXPECT_EQ(rgn->shape, HRGN__::Shape::RoundRect);
  EXPECT_EQ(rgn->ellipseWidth, 6);
  EXPECT_EQ(rgn->ellipseHeight, 4);
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 100);  // right and bottom edges lie outside
  EXPECT_EQ(box.bottom, 60);
  EXPECT_FALSE(PtInRegion(r, 0, 0));
  EXPECT_TRUE(PtInRegion(r, 3, 0));
  EXPECT_TRUE(PtInRegion(r, 0, 30));
  EXPECT_TRUE(PtInRegion(r, 99, 59 - 2));
  EXPECT_FALSE(PtInRegion(r, 100, 30));
  OffsetRgn(r, 10, 10);
  // Before the shift this was (0, 30) on the left edge; (5, 40) was (-5, 30), outside.
  EXPECT_TRUE(PtInRegion(r, 10, 40));
  EXPECT_FALSE(PtInRegion(r, 5, 40));
  DeleteObject(r);
  // A flat corner is a plain rectangle.
  HRGN flat = CreateRoundRectRgn(0, 0, 11, 11, 0, 0);
  EXPECT_EQ(GetRgnBox(flat, &box), SIMPLEREGION);
  DeleteObject(flat);
}

TEST_F(WindowTest, LayeredWindowsTakeTheirPixelsFromUpdateLayeredWindow) {
  LogClass cls(L"LayeredTest");
  cls.Watch({WM_PAINT});
  // Lacks WS_EX_LAYERED and serves as the window that both layered calls must refuse.
  HWND plain = CreateWindowExW(0, cls.Name(), L"plain", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND w = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW, cls.Name(), L"layered", WS_POPUP | WS_VISIBLE, 0, 0,
                           10, 10, nullptr, nullptr, nullptr, nullptr);
  Pump();
  cls.Take();
  // The pixels come from a memory DC (half-transparent green, premultiplied).
  HDC__* src = NewGdiObject<HDC__>(OBJ_MEMDC);
  cairo_surface_t* bitmap = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 32);
  src->surface = bitmap;
  src->cr = cairo_create(bitmap);
  cairo_set_source_rgba(src->cr, 0, 1, 0, 0.5);
  // SOURCE replaces the pixels, alpha included, instead of blending over what is there.
  cairo_set_operator(src->cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(src->cr);
  cairo_surface_flush(bitmap);
  const POINT at{300, 200};
  const SIZE size{64, 32};
  const POINT origin{0, 0};
  BLENDFUNCTION blend;
  blend.SourceConstantAlpha = 200;
  blend.AlphaFormat = AC_SRC_ALPHA;
  EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, &at, &size, src, &origin, 0, &blend, ULW_ALPHA));
  // Besides supplying pixels, the call moves the window to (300, 200) and resizes it from 10 x 10
  // to 64 x 32.
  ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, &at, &size, src, &origin, 0, &blend, ULW_ALPHA));
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.top, 200);
  EXPECT_EQ(r.right - r.left, 64);
  EXPECT_EQ(r.bottom - r.top, 32);
  // Half alpha is 0x80 and premultiplied green is 0x80 too. The constant alpha of 200 is not
  // multiplied into the stored pixels.
  EXPECT_EQ(PixelAt(GetWindowSurface(w), 10, 10), 0x80008000u);
  BYTE alpha = 0;
  DWORD flags = 0;
  // Its content is what it was given: no painting is asked of it.
  InvalidateRect(w, nullptr, TRUE);
  EXPECT_EQ(Pump(), 0);
  EXPECT_TRUE(cls.Take().empty());
  // Whole-window opacity.
  EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 100, LWA_ALPHA));
  ASSERT_TRUE(SetLayeredWindowAttributes(w, 0, 100, LWA_ALPHA));
  ASSERT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, &flags));
  EXPECT_EQ(alpha, 100);
  EXPECT_EQ(flags, LWA_ALPHA);
  DeleteObject(src);  // the DC goes; the bitmap is the caller's
  cairo_surface_destroy(bitmap);
  DestroyWindow(w);
  DestroyWindow(plain);
}
