/*
 * Implements GDI-style drawing calls on top of cairo. A DC pairs a surface with a cairo context
 * and keeps the selected font, brush, colours and clip; drawing calls read these at the moment
 * they draw. Memory DCs draw into 32-bit image surfaces held by bitmap objects, and selecting
 * another bitmap replaces both surface and context. Whenever the context, the clip or the viewport
 * changes, ApplyDcState has to run before the next drawing. Pixels are stored with premultiplied
 * alpha, so code that reads or writes them directly converts and tells cairo about it. Text goes
 * to the shared text engine, and icons come from numbered PNG files.
 */
#include "platform/kit/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "core/pathutil.h"
#include "platform/image_codec.h"
#include "platform/kit/text_engine.h"
#include "platform/kit/ui_resource.h"

namespace plat {

// Drops only the bitmap's own reference. A cairo context still drawing on the surface holds
// another, so the pixels live until that context is destroyed as well.
HBITMAP__::~HBITMAP__() {
  if (surface) cairo_surface_destroy(surface);
}

// A hollow brush has no colour and leaves *out untouched. A null out is allowed, for callers that
// only ask whether the brush paints.
bool HBRUSH__::GetSolidColor(COLORREF* out) const {
  if (hollow) return false;
  if (out) *out = color;
  return true;
}

namespace {

// What the kit keeps per DC: SaveDC's stack, and for memory DCs the bitmaps
// it owns.
struct DcState : DcExtension {
  struct Saved {
    COLORREF textColor, bkColor;
    int bkMode;
    HFONT font;
    HBRUSH brush;
    POINT viewportOrg;
    std::vector<RECT> clip;  // empty with hasClip false: no application clip
    bool hasClip;
  };
  // Level n, as SaveDC returns it, is element n - 1.
  std::vector<Saved> stack;
  HBITMAP defaultBitmap = nullptr;  // the 1x1 bitmap a fresh memory DC holds
  HBITMAP ownedBitmap = nullptr;    // CreateImageDC's bitmap
};

// Creates the state on first use, so the result is null only for a null DC. The cast relies on
// every DC extension being a DcState; nothing else may be stored in that field.
DcState* StateOf(HDC hdc) {
  if (!hdc) return nullptr;
  if (!hdc->extension) hdc->extension = std::make_unique<DcState>();
  return static_cast<DcState*>(hdc->extension.get());
}

// Both sides must lie in 1 to 32767, otherwise the result is null. A new surface starts as all
// zeros, which is fully transparent.
HBITMAP NewBitmap(int w, int h) {
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // Cairo reports failure through an error surface, not a null pointer, so the status has to be
  // asked before the surface is used.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  HBITMAP b = NewGdiObject<HBITMAP__>();
  b->surface = s;
  b->width = w;
  b->height = h;
  return b;
}

void SetColorRef(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// A COLORREF keeps red in its lowest byte, while the result has it above green and blue. RGB(0x12,
// 0x34, 0x56), stored as 0x00563412, becomes 0xFF123456, with full alpha.
std::uint32_t ArgbOf(COLORREF c) {
  return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// Made once, on the first call, and shared by every DC without a font of its own. The negative
// height asks for a character height of 12 pixels, not a line height.
HFONT StockFont() {
  static HFONT__* font = [] {
    HFONT f = NewGdiObject<HFONT__>();
    f->stock = true;
    f->lf.lfHeight = -12;
    std::wcsncpy(f->lf.lfFaceName, DefaultFontFace(), LF_FACESIZE - 1);
    return f;
  }();
  return font;
}

// Returns a copy and falls back to the stock font, so text can be measured even with a null DC.
LOGFONTW FontOf(HDC hdc) {
  if (hdc && hdc->font) return hdc->font->lf;
  return StockFont()->lf;
}

// Where the DC's (0, 0) lies in its surface.
POINT DeviceOffset(HDC hdc) {
  // With an origin of 10, a viewport origin of 5 and a window origin of 2, logical x = 0 is
  // surface pixel 13. Code that reads surface pixels directly must add this itself.
  return POINT{hdc->origin.x + hdc->viewportOrg.x - hdc->windowOrg.x,
               hdc->origin.y + hdc->viewportOrg.y - hdc->windowOrg.y};
}

std::mutex g_iconMutex;
std::wstring g_iconFolder;

}  // namespace

// The DC passed in plays no part, as every bitmap here has the same 32-bit format. The 1x1 bitmap
// gives the new DC a surface and a context from the start, before the caller selects anything.
HDC CreateCompatibleDC(HDC) {
  HDC dc = NewGdiObject<HDC__>(OBJ_MEMDC);
  DcState* state = StateOf(dc);
  state->defaultBitmap = NewBitmap(1, 1);
  UnregisterGdiObject(state->defaultBitmap);  // owned by the DC, not deletable by callers
  dc->bitmap = state->defaultBitmap;
  dc->surface = state->defaultBitmap->surface;
  dc->extent = SIZE{1, 1};
  dc->cr = cairo_create(dc->surface);
  dc->font = StockFont();
  ApplyDcState(dc);
  return dc;
}

// Accepts memory DCs only. A bitmap the caller selected is left alone and stays the caller's to
// delete; just the bitmaps recorded in the DC's state go with it.
BOOL DeleteDC(HDC hdc) {
  if (!hdc || GetObjectType(hdc) != OBJ_MEMDC) return FALSE;
  DcState* state = StateOf(hdc);
  // Both pointers are taken out first because the state that holds them goes away with the DC.
  HBITMAP defaultBitmap = state->defaultBitmap;
  HBITMAP owned = state->ownedBitmap;
  state->defaultBitmap = nullptr;
  state->ownedBitmap = nullptr;
  if (hdc->cr) {
    cairo_destroy(hdc->cr);
    hdc->cr = nullptr;
  }
  hdc->bitmap = nullptr;
  hdc->surface = nullptr;
  DeleteObject(hdc);
  // The default bitmap was taken off the object register, so it is deleted directly. The owned one
  // is still registered and has to go through DeleteObject.
  delete defaultBitmap;
  if (owned) DeleteObject(owned);
  return TRUE;
}

// Returns what was selected before, so the caller can put it back later, or null when nothing was
// changed.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  if (!hdc || !obj) return nullptr;
  DWORD type = GetObjectType(obj);
  if (!type) {
    // The DC's own default bitmap is not registered; it can still go back in.
    DcState* state = StateOf(hdc);
    if (obj == state->defaultBitmap) type = OBJ_BITMAP;
    else return nullptr;
  }
  HGDIOBJ old = nullptr;
  switch (type) {
    case OBJ_BITMAP: {
      // Only a memory DC may change its surface; any other DC keeps the one it was given.
      if (GetObjectType(hdc) != OBJ_MEMDC) return nullptr;
      auto* bmp = static_cast<HBITMAP>(obj);
      old = hdc->bitmap;
      hdc->bitmap = bmp;
      hdc->surface = bmp->surface;
      hdc->extent = SIZE{bmp->width, bmp->height};
      // A cairo context is tied to one surface for life, so a new bitmap needs a new context. The
      // new one starts with cairo's defaults, hence the ApplyDcState call after it.
      if (hdc->cr) cairo_destroy(hdc->cr);
      hdc->cr = cairo_create(bmp->surface);
      ApplyDcState(hdc);
      break;
    }
    case OBJ_FONT:
      // Reporting the stock font when none was set gives the caller something it can select again.
      old = hdc->font ? hdc->font : StockFont();
      hdc->font = static_cast<HFONT>(obj);
      break;
    case OBJ_BRUSH:
      old = hdc->brush;
      hdc->brush = static_cast<HBRUSH>(obj);
      break;
    default:
      return nullptr;
  }
  return old;
}

// With a null buffer the answer is the size needed. A buffer that is too small gets nothing and
// the result is 0, as for objects other than bitmaps and fonts.
int GetObjectW(HGDIOBJ obj, int size, void* out) {
  DWORD type = GetObjectType(obj);
  if (type == OBJ_BITMAP) {
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    auto* b = static_cast<HBITMAP>(obj);
    BITMAP bm;
    bm.bmWidth = b->width;
    bm.bmHeight = b->height;
    // The bytes per row come from cairo and may exceed width * 4. bmBits points at the bitmap's
    // live pixels, so it is good only as long as the bitmap exists.
    bm.bmWidthBytes = cairo_image_surface_get_stride(b->surface);
    bm.bmBits = cairo_image_surface_get_data(b->surface);
    std::memcpy(out, &bm, sizeof(bm));
    return sizeof(BITMAP);
  }
  if (type == OBJ_FONT) {
    if (!out) return sizeof(LOGFONTW);
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &static_cast<HFONT>(obj)->lf, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  return 0;
}

// Pushes a copy of the state and returns the new depth, so the first save gives 1. A result of 0
// means there was no DC.
int SaveDC(HDC hdc) {
  DcState* s = StateOf(hdc);
  if (!s) return 0;
  DcState::Saved saved{hdc->textColor, hdc->bkColor, hdc->bkMode, hdc->font, hdc->brush,
                       hdc->viewportOrg, {}, hdc->clip != nullptr};
  // The rectangles are copied, not the region handle, because later clipping changes or deletes
  // that region.
  if (hdc->clip) saved.clip = hdc->clip->rects;
  s->stack.push_back(saved);
  return static_cast<int>(s->stack.size());
}

BOOL RestoreDC(HDC hdc, int level) {
  DcState* s = StateOf(hdc);
  if (!s || s->stack.empty()) return FALSE;
  // Negative levels count back from the newest save: with three saved, -1 means level 3 and -3
  // means level 1. Positive levels are absolute. Zero fails the range check below.
  int target = level < 0 ? static_cast<int>(s->stack.size()) + level + 1 : level;
  if (target < 1 || target > static_cast<int>(s->stack.size())) return FALSE;
  DcState::Saved saved = s->stack[static_cast<size_t>(target - 1)];
  // Drops the restored level and everything saved after it. Restoring level 2 of 3 leaves one. The
  // entry was copied out first because this destroys it.
  s->stack.resize(static_cast<size_t>(target - 1));
  hdc->textColor = saved.textColor;
  hdc->bkColor = saved.bkColor;
  hdc->bkMode = saved.bkMode;
  hdc->font = saved.font;
  hdc->brush = saved.brush;
  hdc->viewportOrg = saved.viewportOrg;
  if (hdc->clip) {
    DeleteObject(hdc->clip);
    hdc->clip = nullptr;
  }
  if (saved.hasClip) {
    // Starts as an empty region that takes over the saved rectangles. A saved clip with no
    // rectangles stays a clip that hides everything, unlike having no clip at all.
    hdc->clip = CreateRectRgn(0, 0, 0, 0);
    hdc->clip->rects = saved.clip;
  }
  ApplyDcState(hdc);
  return TRUE;
}

// Can only narrow the clip: 0 to 100 cut with 50 to 200 leaves 50 to 100. The first call has
// nothing to cut with, so its region becomes the clip and belongs to the DC; later ones are freed
// after combining.
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  if (!hdc) return RGN_ERROR;
  HRGN r = CreateRectRgn(left, top, right, bottom);
  if (!hdc->clip) {
    hdc->clip = r;
  } else {
    CombineRgn(hdc->clip, hdc->clip, r, RGN_AND);
    DeleteObject(r);
  }
  ApplyDcState(hdc);
  return hdc->clip->rects.empty() ? 1 : 2;  // NULLREGION : SIMPLEREGION
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, void*, DWORD) {
  if (bits) *bits = nullptr;
  // Takes only uncompressed 32-bit images with a negative height, meaning the top row comes first.
  // That is cairo's own layout, so the caller can write straight into the surface. A height of -20
  // makes 20 rows.
  if (!info || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biHeight >= 0 ||
      info->bmiHeader.biCompression != BI_RGB)
    return nullptr;
  HBITMAP b = NewBitmap(info->bmiHeader.biWidth, -info->bmiHeader.biHeight);
  if (!b) return nullptr;
  // Finishes pending drawing before the pixel pointer is handed out. The memory belongs to the
  // bitmap, and the caller must not free it.
  cairo_surface_flush(b->surface);
  if (bits) *bits = cairo_image_surface_get_data(b->surface);
  return b;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) { return NewBitmap(width, height); }

// Without a pixel buffer it only fills in the header and returns the height. With one, it returns
// the number of rows copied; nothing is scaled or converted, so width and depth must match the
// bitmap.
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
  if (GetObjectType(bitmap) != OBJ_BITMAP || !info) return 0;
  if (!bits) {
    info->bmiHeader.biWidth = bitmap->width;
    info->bmiHeader.biHeight = bitmap->height;
    info->bmiHeader.biBitCount = 32;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(bitmap->width * bitmap->height * 4);
    return bitmap->height;
  }
  if (info->bmiHeader.biBitCount != 32 || info->bmiHeader.biWidth != bitmap->width) return 0;
  bool topDown = info->bmiHeader.biHeight < 0;
  cairo_surface_flush(bitmap->surface);
  const unsigned char* data = cairo_image_surface_get_data(bitmap->surface);
  int stride = cairo_image_surface_get_stride(bitmap->surface);
  auto* out = static_cast<unsigned char*>(bits);
  int copied = 0;
  // Stops at the bitmap's last row: with height 10, start 8 and 5 lines asked for, two rows are
  // copied.
  for (UINT i = 0; i < lines && static_cast<int>(start + i) < bitmap->height; ++i) {
    int row = static_cast<int>(start + i);
    // A positive height in the header asks for the bottom row first, so in a bitmap of 10 rows,
    // row 0 is read from surface row 9.
    int srcRow = topDown ? row : bitmap->height - 1 - row;
    // Output rows are packed at width * 4 bytes, while source rows are a stride apart, so the
    // image cannot be copied in one piece.
    std::memcpy(out + static_cast<size_t>(i) * bitmap->width * 4, data + static_cast<size_t>(srcRow) * stride,
                static_cast<size_t>(bitmap->width) * 4);
    ++copied;
  }
  return copied;
}

namespace {
// Common part of BitBlt and AlphaBlend. Zero or negative sizes are refused, which also keeps the
// scale factors from dividing by zero. Destination coordinates go to cairo as given; source
// coordinates need the source DC's offset added.
BOOL Blit(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, cairo_operator_t op,
          double alpha) {
  if (!dst || !dst->cr || !src || !src->surface || cx <= 0 || cy <= 0 || scx <= 0 || scy <= 0) return FALSE;
  cairo_surface_flush(src->surface);
  POINT off = DeviceOffset(src);
  cairo_t* cr = dst->cr;
  cairo_save(cr);
  // The clip is set before scaling, in destination units. It is essential for the SOURCE operator:
  // an unclipped paint would also replace everything outside the target rectangle.
  cairo_rectangle(cr, x, y, cx, cy);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  bool scaled = cx != scx || cy != scy;
  if (scaled) cairo_scale(cr, static_cast<double>(cx) / scx, static_cast<double>(cy) / scy);
  // Shifts the source so that its wanted pixel lands on the target corner: sx = 5 with an offset
  // of 3 places the surface at -8. Unscaled copies use the nearest filter to keep pixels exact.
  cairo_set_source_surface(cr, src->surface, -(sx + off.x), -(sy + off.y));
  cairo_pattern_set_filter(cairo_get_source(cr), scaled ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, op);
  if (alpha >= 1.0) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  return TRUE;
}
}  // namespace

// Replaces the target pixels, alpha included, with no blending. The raster operation passed in is
// not looked at, so every call is a plain copy.
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD) {
  return Blit(dst, x, y, cx, cy, src, sx, sy, cx, cy, CAIRO_OPERATOR_SOURCE, 1.0);
}

// Lays the source over the target, using the alpha of each pixel multiplied by the constant one. A
// constant of 128 is about half strength; 255 leaves the pixel's own alpha alone.
BOOL AlphaBlend(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy,
                BLENDFUNCTION blend) {
  return Blit(dst, x, y, cx, cy, src, sx, sy, scx, scy, CAIRO_OPERATOR_OVER, blend.SourceConstantAlpha / 255.0);
}

// Answers 0xFFFFFFFF when there is no readable image surface or the point lies outside it after
// the DC's offset is added.
COLORREF GetPixel(HDC hdc, int x, int y) {
  if (!hdc || !hdc->surface || cairo_surface_get_type(hdc->surface) != CAIRO_SURFACE_TYPE_IMAGE) return 0xFFFFFFFF;
  cairo_surface_t* s = hdc->surface;
  cairo_surface_flush(s);
  POINT off = DeviceOffset(hdc);
  x += off.x;
  y += off.y;
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  if (x < 0 || y < 0 || x >= w || y >= h) return 0xFFFFFFFF;
  const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                           static_cast<size_t>(y) * cairo_image_surface_get_stride(s));
  std::uint32_t p = row[x];
  unsigned a = p >> 24;
  // Undoes the premultiplication: a stored 64 at alpha 128 gives 64 * 255 / 128 = 127. Alpha 0 has
  // no colour to recover and reads as black, which also avoids a division by zero.
  auto un = [a](unsigned c) { return a ? static_cast<BYTE>(std::min(255u, c * 255 / a)) : static_cast<BYTE>(0); };
  return RGB(un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  HBRUSH b = NewGdiObject<HBRUSH__>();
  b->color = color;
  return b;
}

// Right and bottom are not included: 10 to 20 fills ten columns. The result is 0 when nothing can
// be painted, as with a hollow brush.
int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  if (!hdc || !hdc->cr || !rc || !brush || brush->hollow) return 0;
  cairo_save(hdc->cr);
  SetColorRef(hdc->cr, brush->color);
  cairo_rectangle(hdc->cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
  cairo_fill(hdc->cr);
  cairo_restore(hdc->cr);
  return 1;
}

void AddRoundedRectPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  // Clamped first: a zero radius would scale cairo's matrix to nothing.
  rx = std::min(rx, (r - l) / 2);
  // A radius is at most half the side, so opposite corners meet but never cross: on a side of 10,
  // a radius of 8 becomes 5.
  ry = std::min(ry, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  // Draws a quarter of a unit circle under a scaled matrix, which makes it elliptical. The matrix
  // is restored right after, so a later stroke keeps an even line width.
  auto corner = [cr](double cx, double cy, double rx2, double ry2, double a0, double a1) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx2, ry2);
    cairo_arc(cr, 0, 0, 1, a0, a1);
    cairo_restore(cr);
  };
  // Without a fresh sub-path, cairo would draw a line from the last point of an earlier path to
  // the first corner. The corners then go clockwise, and each arc joins itself to the one before
  // with a straight edge.
  cairo_new_sub_path(cr);
  corner(r - rx, t + ry, rx, ry, -M_PI / 2, 0);
  corner(r - rx, b - ry, rx, ry, 0, M_PI / 2);
  corner(l + rx, b - ry, rx, ry, M_PI / 2, M_PI);
  corner(l + rx, t + ry, rx, ry, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int w, int h) {
  if (!hdc || !hdc->cr) return FALSE;
  cairo_save(hdc->cr);
  // The half-pixel inset puts the one-pixel outline on whole pixels, so it is not smeared over
  // two. The corner sizes arrive as full ellipse width and height and are halved into radii.
  AddRoundedRectPath(hdc->cr, left + 0.5, top + 0.5, right - 0.5, bottom - 0.5, w / 2.0, h / 2.0);
  if (hdc->brush && !hdc->brush->hollow) {
    SetColorRef(hdc->cr, hdc->brush->color);
    // Keeps the path after filling, because the outline below strokes the same one.
    cairo_fill_preserve(hdc->cr);
  }
  // Outlined with the default pen: black, one pixel.
  SetColorRef(hdc->cr, 0);
  cairo_set_line_width(hdc->cr, 1);
  cairo_stroke(hdc->cr);
  cairo_restore(hdc->cr);
  return TRUE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  if (!hdc) return 0;
  COLORREF old = hdc->textColor;
  hdc->textColor = color;
  return old;
}

COLORREF GetTextColor(HDC hdc) { return hdc ? hdc->textColor : 0; }

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  if (!hdc) return 0;
  COLORREF old = hdc->bkColor;
  hdc->bkColor = color;
  return old;
}

int SetBkMode(HDC hdc, int mode) {
  if (!hdc) return 0;
  int old = hdc->bkMode;
  hdc->bkMode = mode;
  return old;
}

// Copies the description, so the caller's structure may go away afterwards. The last character of
// the face name is forced to zero, which also ends names that filled the array.
HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  HFONT f = NewGdiObject<HFONT__>();
  f->lf = *lf;
  f->lf.lfFaceName[LF_FACESIZE - 1] = L'\0';
  return f;
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf;
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  // A weight of 0 means the caller does not care, and normal is used.
  lf.lfWeight = weight ? weight : FW_NORMAL;
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (face) std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size) {
  if (!size) return FALSE;
  LOGFONTW lf = FontOf(hdc);
  // A negative length means the text ends at its zero. Null text counts as empty: width 0, but
  // still the font's line height, which does not depend on the text.
  std::wstring_view t = text ? std::wstring_view(text, length < 0 ? std::wcslen(text) : static_cast<size_t>(length))
                             : std::wstring_view();
  size->cx = MeasureTextWidth(lf, t);
  size->cy = GetTextEngine().Metrics(lf).height;
  return TRUE;
}

int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rc, UINT format) {
  if (!rc || !text) return 0;
  std::wstring_view t(text, length < 0 ? std::wcslen(text) : static_cast<size_t>(length));
  LOGFONTW lf = FontOf(hdc);
  cairo_t* cr = hdc ? hdc->cr : nullptr;
  // Opaque mode paints a box behind the text first. The text is measured on a copy of the
  // rectangle, so the caller's one is not changed by this extra pass.
  if (!(format & DT_CALCRECT) && cr && hdc->bkMode == OPAQUE) {
    RECT ext = *rc;
    LayoutDrawText(nullptr, lf, t, ext, format | DT_CALCRECT, 0);
    cairo_save(cr);
    SetColorRef(cr, hdc->bkColor);
    int w = ext.right - ext.left, h = ext.bottom - ext.top;
    // Places the box where the text will go: in a rectangle from 0 to 100, text 40 wide starts at
    // 30 when centred and at 60 when aligned right.
    int x = (format & DT_CENTER) ? rc->left + (rc->right - rc->left - w) / 2
                                 : (format & DT_RIGHT) ? rc->right - w : rc->left;
    cairo_rectangle(cr, x, rc->top, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  return LayoutDrawText(cr, lf, t, *rc, format, ArgbOf(hdc ? hdc->textColor : 0));
}

void SetIconFolder(const wchar_t* folder) {
  std::lock_guard<std::mutex> lock(g_iconMutex);
  g_iconFolder = folder ? folder : L"";
}

std::wstring GetIconFolder() {
  {
    // The lock covers just the read and the copy. It is released before the resource store is
    // asked, so that call never runs under this mutex.
    std::lock_guard<std::mutex> lock(g_iconMutex);
    if (!g_iconFolder.empty()) return g_iconFolder;
  }
  // Until someone names a folder the icons sit beside the kit's pictures.
  return DuiLib::CResourceStore::Get().GetResourcePath() + L"icon";
}

HICON LoadIconById(unsigned int id) {
  std::wstring folder = GetIconFolder();
  if (folder.empty()) return nullptr;
  if (folder.back() != L'/') folder += L'/';
  // Startup and shutdown are paired around the decoding, and shutdown runs before the result is
  // tested, so a missing or broken file does not leave the codec started.
  ImageCodecStartup();
  DecodedImage img;
  bool ok = DecodeImageFile(ToFsPath(folder + std::to_wstring(id) + L".png"), img, 1024 * 1024);
  ImageCodecShutdown();
  if (!ok) return nullptr;
  std::vector<std::uint32_t> px(static_cast<size_t>(img.width) * img.height);
  for (size_t i = 0; i < px.size(); ++i) {
    const std::uint8_t* p = &img.rgba[i * 4];
    // Turns the decoder's R, G, B, A bytes into one 0xAARRGGBB value: 10 20 30 FF becomes
    // 0xFF102030. The colours are not multiplied by alpha here; DrawIconEx does that when it
    // draws.
    px[i] = (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
            (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
  }
  return CreateIconFromArgb(img.width, img.height, px.data());
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
  int w = 0, h = 0;
  std::vector<std::uint32_t> argb;
  if (!hdc || !hdc->cr || !GetIconArgb(icon, &w, &h, &argb) || w <= 0 || h <= 0) return FALSE;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int row = 0; row < h; ++row) {
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(row) * stride);
    for (int col = 0; col < w; ++col) {
      std::uint32_t p = argb[static_cast<size_t>(row) * w + col];
      std::uint32_t a = p >> 24;
      // Cairo expects colours already multiplied by alpha: 200 at alpha 128 is stored as 200 * 128
      // / 255 = 100. Skipping this would make soft edges too bright.
      auto pm = [a](std::uint32_t c) { return c * a / 255; };
      out[col] = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
    }
  }
  // The pixels were written behind cairo's back, so it must be told before the surface is used as
  // a source.
  cairo_surface_mark_dirty(s);
  // A width or height of zero or less means the icon's own size. Each is decided separately, so
  // giving just one stretches the icon.
  if (cx <= 0) cx = w;
  if (cy <= 0) cy = h;
  cairo_save(hdc->cr);
  cairo_translate(hdc->cr, x, y);
  cairo_scale(hdc->cr, static_cast<double>(cx) / w, static_cast<double>(cy) / h);
  cairo_set_source_surface(hdc->cr, s, 0, 0);
  cairo_paint(hdc->cr);
  cairo_restore(hdc->cr);
  cairo_surface_destroy(s);
  return TRUE;
}

HDC CreateImageDC(int width, int height) {
  // Made before the DC, so a size that is refused returns null with nothing to clean up.
  HBITMAP bmp = NewBitmap(width, height);
  if (!bmp) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bmp);
  // Recording the bitmap here makes DeleteDC free it together with the DC; the caller has only the
  // DC to release.
  StateOf(dc)->ownedBitmap = bmp;
  return dc;
}

// The surface is lent, with no reference added. It stops being the DC's surface once another
// bitmap is selected.
cairo_surface_t* GetDCSurface(HDC hdc) { return hdc ? hdc->surface : nullptr; }

}  // namespace plat
