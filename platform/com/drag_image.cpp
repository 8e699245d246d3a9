// The drag image with its count badge, and texts shortened to a box (see
// drag_objects.h). Drawn with cairo, texts by the kit's text engine (pango,
// or fixed metrics in tests).
#include <cairo.h>

#include <cstring>
#include <cwchar>

#include "core/strutil.h"
#include "platform/com/drag_objects.h"
#include "platform/image_codec.h"
#include "platform/kit/gdi.h"
#include "platform/kit/text_engine.h"

namespace plat {
namespace {

// The context's default font: the badge's count and the fit test.
LOGFONTW DefaultFont() { return LOGFONTW(); }

// The face the drop descriptions show names in: 14 pixels, middle weight.
LOGFONTW BoxFont() {
  LOGFONTW f;
  std::wcsncpy(f.lfFaceName, L"宋体", LF_FACESIZE - 1);
  f.lfCharSet = 0;
  f.lfHeight = -14;
  f.lfWeight = 500;
  return f;
}

// A decoded picture as a cairo surface (premultiplied BGRA); null when the
// file cannot be read.
cairo_surface_t* LoadPicture(const std::wstring& path) {
  DecodedImage image;
  ImageCodecStartup();
  const bool ok = DecodeImageFile(WideToUtf8(path), image);
  ImageCodecShutdown();
  if (!ok || image.width <= 0 || image.height <= 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* rows = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(rows + y * stride);
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
      const unsigned a = p[3];
      const unsigned r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

HBITMAP MakeDragBitmap(const std::wstring& itemImage, int count, const std::wstring& badgeImage) {
  cairo_surface_t* item = LoadPicture(itemImage);
  if (!item) return nullptr;
  const int width = cairo_image_surface_get_width(item), height = cairo_image_surface_get_height(item);
  BITMAPINFO info;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // the kit makes top-down sections only
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(width * 32 / 8 * height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    cairo_surface_destroy(item);
    return nullptr;
  }
  cairo_surface_t* target = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bits),
                                                                CAIRO_FORMAT_ARGB32, width, height, width * 4);
  cairo_t* cr = cairo_create(target);
  cairo_set_source_surface(cr, item, 0, 0);
  cairo_paint(cr);

  if (count > 1 || !badgeImage.empty()) {
    const std::wstring text = count >= 100 ? L"99+" : std::to_wstring(count);
    RECT extent;
    LayoutDrawText(nullptr, DefaultFont(), text, extent, DT_CALCRECT | DT_SINGLELINE, 0);
    const int tw = extent.right - extent.left, th = extent.bottom - extent.top;
    RECT box;
    box.left = (width - tw) / 2 - 3;
    box.top = (height - th) / 2 - 3;
    box.right = (width + tw) / 2 + 3;
    box.bottom = (height + th) / 2 + 3;
    if (!badgeImage.empty()) {
      if (cairo_surface_t* badge = LoadPicture(badgeImage)) {
        const int bw = cairo_image_surface_get_width(badge), bh = cairo_image_surface_get_height(badge);
        cairo_set_source_surface(cr, badge, (width - bw) / 2, (height - bh) / 2);
        cairo_paint(cr);
        cairo_surface_destroy(badge);
      }
    }
    if (count > 1) LayoutDrawText(cr, DefaultFont(), text, box, DT_SINGLELINE | DT_VCENTER | DT_CENTER, 0xFFFFFFFF);
  }
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  cairo_surface_destroy(item);
  return bitmap;
}

void CompactTextToBox(std::wstring& text, int width, int height) {
  if (width <= 0 || height <= 0 || text.empty()) return;
  if (MeasureTextWidth(DefaultFont(), text) < width) return;
  // The longest start of the text that fits together with the ellipsis.
  size_t lo = 0, hi = text.size();
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (MeasureTextWidth(BoxFont(), text.substr(0, mid) + L"...") <= width) lo = mid;
    else hi = mid - 1;
  }
  text = text.substr(0, lo) + L"...";
}

}  // namespace plat
