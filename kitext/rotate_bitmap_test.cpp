// Bitmap rotation by area coverage.
#include <cairo.h>

#include "kitext/register_controls.h"
#include "kitext/rotate_bitmap.h"
#include "platform/kit/test_kit.h"

namespace {

using namespace DuiLib;

// Makes a bitmap filled with one premultiplied ARGB value, which the caller deletes. The flush
// before and the dirty mark after are what cairo requires around direct writes to a surface.
HBITMAP Solid(int w, int h, std::uint32_t argb) {
  HBITMAP b = CreateCompatibleBitmap(nullptr, w, h);
  cairo_surface_t* s = b->surface;
  cairo_surface_flush(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < w; ++x) row[x] = argb;
  }
  cairo_surface_mark_dirty(s);
  return b;
}

// Flushes first, so that drawing cairo still holds back is in memory before the pixel is read.
std::uint32_t At(HBITMAP b, int x, int y) {
  cairo_surface_flush(b->surface);
  auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(b->surface) +
                                               y * cairo_image_surface_get_stride(b->surface));
  return row[x];
}

// Sizes come from the rotated box, rounded up. 30 x 10 at 30 degrees needs 25.98 + 5 = 30.98 by 15
// + 8.66 = 23.66, hence 31 x 24. Right angles must come out exact, without an extra pixel, and
// negative angles or more than a full turn must give the same sizes as their equivalents.
TEST(RotateBitmap, SizesFollowTheAngle) {
  struct Case {
    int w, h;
    double angle;
    int cx, cy;
  } cases[] = {
      {40, 20, 0, 40, 20},   {40, 20, 90, 20, 40},  {40, 20, 180, 40, 20}, {40, 20, 270, 20, 40},
      {40, 20, 360, 40, 20}, {10, 10, 45, 15, 15},  {40, 20, -90, 20, 40}, {40, 20, 450, 20, 40},
      {10, 10, -45, 15, 15}, {30, 10, 30, 31, 24},  {30, 10, 390, 31, 24}, {30, 10, -30, 31, 24},
      {1, 1, 45, 2, 2},      {7, 3, 135, 8, 8},
  };
  for (const auto& c : cases) {
    SIZE sz = RotatedSize(c.w, c.h, c.angle);
    EXPECT_EQ(sz.cx, c.cx) << c.w << "x" << c.h << " at " << c.angle;
    EXPECT_EQ(sz.cy, c.cy) << c.w << "x" << c.h << " at " << c.angle;
    HBITMAP src = Solid(c.w, c.h, 0xFF336699);
    // Rotates for real as well, so the announced size is checked against the bitmap actually made.
    HBITMAP out = RotateBitmap(src, c.angle);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, c.cx);
    EXPECT_EQ(out->height, c.cy);
    DeleteObject(out);
    DeleteObject(src);
  }
}

TEST(RotateBitmap, CoveredPixelsAreOpaqueAndCornersTransparent) {
  HBITMAP src = Solid(10, 10, 0xFF336699);
  // A right angle moves whole pixels: every pixel fully covered, colour kept.
  HBITMAP right = RotateBitmap(src, 90);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(At(right, x, y), 0xFF336699u) << x << "," << y;
  HBITMAP same = RotateBitmap(src, 0);
  EXPECT_EQ(At(same, 0, 0), 0xFF336699u);
  EXPECT_EQ(At(same, 9, 9), 0xFF336699u);
  HBITMAP turned = RotateBitmap(src, 45);
  // The diagonal of a 10 x 10 square is 14.14, rounded up to 15, so the last column and row have
  // index 14.
  ASSERT_EQ(turned->width, 15);
  // The middle is covered, the corners not at all, the edges partly.
  EXPECT_EQ(At(turned, 7, 7), 0xFF336699u);
  for (auto [x, y] : {std::pair{0, 0}, {14, 0}, {0, 14}, {14, 14}}) EXPECT_EQ(At(turned, x, y), 0u);
  // The diamond's top tip lies near x = 7.07 on the upper border, inside this pixel, so coverage
  // is more than none and less than full.
  std::uint32_t edge = At(turned, 7, 0);
  EXPECT_GT(edge >> 24, 0u);
  EXPECT_LT(edge >> 24, 255u);
  // With blend the uncovered share takes the background and the pixel is opaque.
  HBITMAP blended = RotateBitmap(src, 45, nullptr, RGB(255, 0, 0), true);
  // Nothing covers this corner, so it shows the pure background, with red moved from the
  // COLORREF's low byte to the pixel's red position.
  EXPECT_EQ(At(blended, 0, 0), 0xFFFF0000u);
  for (HBITMAP b : {src, right, same, turned, blended}) DeleteObject(b);
}

TEST(RotateBitmap, TheProgressCallbackCanStopIt) {
  HBITMAP src = Solid(20, 8, 0xFF000000);
  std::vector<double> seen;
  HBITMAP out = RotateBitmap(src, 30, [&](double p) {
    seen.push_back(p);
    return false;
  });
  ASSERT_NE(out, nullptr);
  // One call for each of the 20 source columns, although the destination is 22 wide.
  ASSERT_EQ(seen.size(), 20u);
  EXPECT_DOUBLE_EQ(seen.front(), 1.0 / 20);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  int calls = 0;
  // Returns true on the first call; the count of one proves that no further column was processed.
  EXPECT_EQ(RotateBitmap(src, 30, [&](double) { return ++calls == 1; }), nullptr);
  EXPECT_EQ(calls, 1);
  // Nothing to read, or a result too large, gives null too.
  EXPECT_EQ(RotateBitmap(nullptr, 30), nullptr);
  HBITMAP huge = CreateCompatibleBitmap(nullptr, 3000, 3000);
  // The source has 9,000,000 pixels and is within the limit, but the result would be 4243 x 4243,
  // about 18 million, which exceeds 16,777,216.
  EXPECT_EQ(RotateBitmap(huge, 45), nullptr);
  for (HBITMAP b : {src, out, huge}) DeleteObject(b);
}

class RotationInKit : public kittest::KitTest {};

TEST_F(RotationInKit, ControlsDrawTheirPictureRotatedOncePerAngle) {
  // Also installs the rotator that AddRotationImage depends on here.
  RegisterControlTags();
  // The picture has to exist in the skin folder before the window paints with it.
  kittest::WritePng(skin.path() / "bar.png", 40, 20, 0xFF2F80ED);
  kittest::KitWindow w(
      L"<Window size=\"100,100\"><VerticalLayout><Control name=\"c\" bkimage=\"bar.png\" rotation=\"90\" width=\"20\" "
      L"height=\"40\"/></VerticalLayout></Window>");
  ASSERT_TRUE(w.Open(0, 0, 100, 100)) << w.error;
  w.Paint();
  const TImageInfo* rotated = w.m_pm.AddRotationImage(L"bar.png", 90);
  ASSERT_NE(rotated, nullptr);
  EXPECT_EQ(rotated->nX, 20);
  EXPECT_EQ(rotated->nY, 40);
  // The centre of the 20 x 40 result, fully covered after a right angle, so the colour is
  // unchanged.
  EXPECT_EQ(At(rotated->hBitmap, 10, 20), 0xFF2F80EDu);
  // The same pointer means that the second request for this picture and angle reuses the stored
  // image.
  EXPECT_EQ(w.m_pm.AddRotationImage(L"bar.png", 90), rotated);
}

}  // namespace
