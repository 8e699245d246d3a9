// The drag image with its count badge, and texts shortened to a box (see
// drag_objects.h). Drawn with cairo, texts with pango.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <mutex>

#include "core/strutil.h"
#include "platform/com/drag_objects.h"
#include "platform/image_codec.h"
#include "platform/kit/gdi.h"

namespace plat {
namespace {

constexpr const char* kBadgeFont = "Sans 9";
// A 14-pixel face of middle weight, as the drop descriptions show names.
constexpr const char* kBoxFont = "SimSun, Noto Sans CJK SC, Sans Medium 10.5";

std::mutex& MeasureLock() {
  static std::mutex lock;
  return lock;
}
DragTextMeasure& MeasureSlot() {
  static DragTextMeasure measure;
  return measure;
}

SIZE PangoMeasure(const std::wstring& text, const char* font) {
  SIZE size;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(s);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  const std::string utf8 = WideToUtf8(text);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  size.cx = w;
  size.cy = h;
  pango_font_description_free(desc);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return size;
}

SIZE Measure(const std::wstring& text, const char* font) {
  DragTextMeasure measure;
  {
    std::lock_guard<std::mutex> lock(MeasureLock());
    measure = MeasureSlot();
  }
  return measure ? measure(text) : PangoMeasure(text, font);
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

void DrawText(cairo_t* cr, const std::wstring& text, const RECT& box) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(kBadgeFont);
  pango_layout_set_font_description(layout, desc);
  const std::string utf8 = WideToUtf8(text);
  pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, box.left + ((box.right - box.left) - w) / 2.0, box.top + ((box.bottom - box.top) - h) / 2.0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(desc);
  g_object_unref(layout);
}

}  // namespace

void SetDragTextMeasure(DragTextMeasure measure) {
  std::lock_guard<std::mutex> lock(MeasureLock());
  MeasureSlot() = std::move(measure);
}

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
    const SIZE size = Measure(text, kBadgeFont);
    RECT box;
    box.left = (width - size.cx) / 2 - 3;
    box.top = (height - size.cy) / 2 - 3;
    box.right = (width + size.cx) / 2 + 3;
    box.bottom = (height + size.cy) / 2 + 3;
    if (!badgeImage.empty()) {
      if (cairo_surface_t* badge = LoadPicture(badgeImage)) {
        const int bw = cairo_image_surface_get_width(badge), bh = cairo_image_surface_get_height(badge);
        cairo_set_source_surface(cr, badge, (width - bw) / 2, (height - bh) / 2);
        cairo_paint(cr);
        cairo_surface_destroy(badge);
      }
    }
    if (count > 1) DrawText(cr, text, box);
  }
  cairo_destroy(cr);
  cairo_surface_flush(target);
  cairo_surface_destroy(target);
  cairo_surface_destroy(item);
  return bitmap;
}

void CompactTextToBox(std::wstring& text, int width, int height) {
  if (width <= 0 || height <= 0 || text.empty()) return;
  if (Measure(text, kBoxFont).cx < width) return;
  // The longest start of the text that fits together with the ellipsis.
  size_t lo = 0, hi = text.size();
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (Measure(text.substr(0, mid) + L"...", kBoxFont).cx <= width) lo = mid;
    else hi = mid - 1;
  }
  text = text.substr(0, lo) + L"...";
}

}  // namespace plat
