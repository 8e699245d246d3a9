#include "platform/kit/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/image_codec.h"
#include "platform/kit/text_engine.h"

namespace plat {

HBITMAP__::~HBITMAP__() {
  if (surface) cairo_surface_destroy(surface);
}

namespace {

// What a DC keeps beyond the shared struct: the pen position, SaveDC's
// stack, and for memory DCs the bitmaps it owns.
struct DcState {
  struct Saved {
    COLORREF textColor, bkColor;
    int bkMode;
    HGDIOBJ font, brush, pen;
  };
  POINT pen{};
  std::vector<Saved> stack;
  HBITMAP defaultBitmap = nullptr;  // the 1x1 bitmap a fresh memory DC holds
  HBITMAP ownedBitmap = nullptr;    // CreateImageDC's bitmap
};

const cairo_user_data_key_t kStateKey{};

void FreeState(void* p) { delete static_cast<DcState*>(p); }

DcState* StateOf(HDC hdc) {
  if (!hdc) return nullptr;
  if (hdc->memoryDc) return static_cast<DcState*>(hdc->kitState);
  if (!hdc->cr) return nullptr;
  auto* s = static_cast<DcState*>(cairo_get_user_data(hdc->cr, &kStateKey));
  if (!s) {
    s = new DcState;
    cairo_set_user_data(hdc->cr, &kStateKey, s, FreeState);
  }
  return s;
}

HBITMAP NewBitmap(int w, int h) {
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto* b = new HBITMAP__;
  b->objType = OBJ_BITMAP;
  b->surface = s;
  b->width = w;
  b->height = h;
  return b;
}

cairo_surface_t* TargetOf(HDC hdc) {
  if (!hdc) return nullptr;
  if (hdc->surface) return hdc->surface;
  return hdc->cr ? cairo_get_target(hdc->cr) : nullptr;
}

void SetColorRef(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

std::uint32_t ArgbOf(COLORREF c) {
  return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

HFONT StockFont() {
  static HFONT__* font = [] {
    auto* f = new HFONT__;
    f->objType = OBJ_FONT;
    f->lf.lfHeight = -12;
    std::wcsncpy(f->lf.lfFaceName, DefaultFontFace(), LF_FACESIZE - 1);
    return f;
  }();
  return font;
}

LOGFONTW FontOf(HDC hdc) {
  if (hdc && hdc->font && hdc->font->objType == OBJ_FONT) return static_cast<HFONT>(hdc->font)->lf;
  return StockFont()->lf;
}

std::mutex g_iconMutex;
std::wstring g_iconFolder;

}  // namespace

HDC CreateCompatibleDC(HDC) {
  auto* dc = new HDC__;
  dc->memoryDc = true;
  auto* state = new DcState;
  state->defaultBitmap = NewBitmap(1, 1);
  dc->kitState = state;
  dc->bitmap = state->defaultBitmap;
  dc->surface = state->defaultBitmap->surface;
  dc->cr = cairo_create(dc->surface);
  dc->font = StockFont();
  return dc;
}

BOOL DeleteDC(HDC hdc) {
  if (!hdc || !hdc->memoryDc) return 0;
  if (hdc->cr) cairo_destroy(hdc->cr);
  auto* state = static_cast<DcState*>(hdc->kitState);
  if (state) {
    delete state->defaultBitmap;
    delete state->ownedBitmap;
    delete state;
  }
  delete hdc;
  return 1;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  if (!hdc || !obj) return nullptr;
  HGDIOBJ old = nullptr;
  switch (obj->objType) {
    case OBJ_BITMAP: {
      if (!hdc->memoryDc) return nullptr;
      auto* bmp = static_cast<HBITMAP>(obj);
      old = hdc->bitmap;
      hdc->bitmap = bmp;
      hdc->surface = bmp->surface;
      if (hdc->cr) cairo_destroy(hdc->cr);
      hdc->cr = cairo_create(bmp->surface);
      break;
    }
    case OBJ_FONT:
      old = hdc->font ? hdc->font : StockFont();
      hdc->font = obj;
      break;
    case OBJ_BRUSH:
      old = hdc->brush;
      hdc->brush = obj;
      break;
    case OBJ_PEN:
      old = hdc->pen;
      hdc->pen = obj;
      break;
    default:
      return nullptr;
  }
  return old;
}

BOOL DeleteObject(HGDIOBJ obj) {
  if (!obj) return 0;
  if (obj == StockFont() || obj == GetStockObject(NULL_BRUSH) || obj == GetStockObject(NULL_PEN) ||
      obj == GetStockObject(WHITE_BRUSH) || obj == GetStockObject(BLACK_BRUSH))
    return 1;  // stock objects live for the process
  delete obj;
  return 1;
}

HGDIOBJ GetStockObject(int which) {
  static HBRUSH__ nullBrush = [] {
    HBRUSH__ b;
    b.objType = OBJ_BRUSH;
    b.hollow = true;
    return b;
  }();
  static HBRUSH__ white = [] {
    HBRUSH__ b;
    b.objType = OBJ_BRUSH;
    b.color = RGB(255, 255, 255);
    return b;
  }();
  static HBRUSH__ black = [] {
    HBRUSH__ b;
    b.objType = OBJ_BRUSH;
    return b;
  }();
  static HPEN__ nullPen = [] {
    HPEN__ p;
    p.objType = OBJ_PEN;
    p.style = PS_NULL;
    return p;
  }();
  switch (which) {
    case NULL_BRUSH: return &nullBrush;
    case WHITE_BRUSH: return &white;
    case BLACK_BRUSH: return &black;
    case NULL_PEN: return &nullPen;
    case DEFAULT_GUI_FONT: return StockFont();
    default: return nullptr;
  }
}

int GetObjectW(HGDIOBJ obj, int size, void* out) {
  if (!obj) return 0;
  if (obj->objType == OBJ_BITMAP) {
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    auto* b = static_cast<HBITMAP>(obj);
    BITMAP bm;
    bm.bmWidth = b->width;
    bm.bmHeight = b->height;
    bm.bmWidthBytes = cairo_image_surface_get_stride(b->surface);
    bm.bmBits = cairo_image_surface_get_data(b->surface);
    std::memcpy(out, &bm, sizeof(bm));
    return sizeof(BITMAP);
  }
  if (obj->objType == OBJ_FONT) {
    if (!out) return sizeof(LOGFONTW);
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &static_cast<HFONT>(obj)->lf, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  return 0;
}

int SaveDC(HDC hdc) {
  DcState* s = StateOf(hdc);
  if (!s || !hdc->cr) return 0;
  s->stack.push_back({hdc->textColor, hdc->bkColor, hdc->bkMode, hdc->font, hdc->brush, hdc->pen});
  cairo_save(hdc->cr);
  return static_cast<int>(s->stack.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  DcState* s = StateOf(hdc);
  if (!s || !hdc->cr || s->stack.empty()) return 0;
  int level = saved < 0 ? static_cast<int>(s->stack.size()) + saved + 1 : saved;
  if (level < 1 || level > static_cast<int>(s->stack.size())) return 0;
  while (static_cast<int>(s->stack.size()) >= level) {
    const auto& top = s->stack.back();
    hdc->textColor = top.textColor;
    hdc->bkColor = top.bkColor;
    hdc->bkMode = top.bkMode;
    hdc->font = top.font;
    hdc->brush = top.brush;
    hdc->pen = top.pen;
    s->stack.pop_back();
    cairo_restore(hdc->cr);
  }
  return 1;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  if (!hdc || !hdc->cr) return 0;
  cairo_rectangle(hdc->cr, left, top, std::max(0, right - left), std::max(0, bottom - top));
  cairo_clip(hdc->cr);
  return 1;
}

int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    default: return 0;
  }
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, void*, DWORD) {
  if (bits) *bits = nullptr;
  if (!info || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biHeight >= 0 ||
      info->bmiHeader.biCompression != BI_RGB)
    return nullptr;
  HBITMAP b = NewBitmap(info->bmiHeader.biWidth, -info->bmiHeader.biHeight);
  if (!b) return nullptr;
  cairo_surface_flush(b->surface);
  if (bits) *bits = cairo_image_surface_get_data(b->surface);
  return b;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) { return NewBitmap(width, height); }

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT) {
  if (!bitmap || !info) return 0;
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
  for (UINT i = 0; i < lines && static_cast<int>(start + i) < bitmap->height; ++i) {
    int row = static_cast<int>(start + i);
    int srcRow = topDown ? row : bitmap->height - 1 - row;
    std::memcpy(out + static_cast<size_t>(i) * bitmap->width * 4, data + static_cast<size_t>(srcRow) * stride,
                static_cast<size_t>(bitmap->width) * 4);
    ++copied;
  }
  return copied;
}

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, DWORD) {
  cairo_surface_t* s = TargetOf(src);
  if (!dst || !dst->cr || !s || cx <= 0 || cy <= 0) return 0;
  cairo_surface_flush(s);
  cairo_t* cr = dst->cr;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, cx, cy);
  cairo_clip(cr);
  cairo_set_source_surface(cr, s, x - sx, y - sy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return 1;
}

namespace {
BOOL Stretch(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy,
             cairo_operator_t op, double alpha) {
  cairo_surface_t* s = TargetOf(src);
  if (!dst || !dst->cr || !s || cx <= 0 || cy <= 0 || scx <= 0 || scy <= 0) return 0;
  cairo_surface_flush(s);
  cairo_t* cr = dst->cr;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, cx, cy);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, static_cast<double>(cx) / scx, static_cast<double>(cy) / scy);
  cairo_set_source_surface(cr, s, -sx, -sy);
  cairo_pattern_set_filter(cairo_get_source(cr),
                           (cx == scx && cy == scy) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, op);
  if (alpha >= 1.0) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  return 1;
}
}  // namespace

BOOL StretchBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy, DWORD) {
  return Stretch(dst, x, y, cx, cy, src, sx, sy, scx, scy, CAIRO_OPERATOR_SOURCE, 1.0);
}

BOOL AlphaBlend(HDC dst, int x, int y, int cx, int cy, HDC src, int sx, int sy, int scx, int scy,
                BLENDFUNCTION blend) {
  return Stretch(dst, x, y, cx, cy, src, sx, sy, scx, scy, CAIRO_OPERATOR_OVER, blend.SourceConstantAlpha / 255.0);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  cairo_surface_t* s = TargetOf(hdc);
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return 0xFFFFFFFF;
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  if (x < 0 || y < 0 || x >= w || y >= h) return 0xFFFFFFFF;
  const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                           static_cast<size_t>(y) * cairo_image_surface_get_stride(s));
  std::uint32_t p = row[x];
  unsigned a = p >> 24;
  auto un = [a](unsigned c) { return a ? static_cast<BYTE>(std::min(255u, c * 255 / a)) : static_cast<BYTE>(0); };
  return RGB(un((p >> 16) & 0xFF), un((p >> 8) & 0xFF), un(p & 0xFF));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  if (!hdc || !hdc->cr) return 0xFFFFFFFF;
  cairo_save(hdc->cr);
  SetColorRef(hdc->cr, color);
  cairo_rectangle(hdc->cr, x, y, 1, 1);
  cairo_fill(hdc->cr);
  cairo_restore(hdc->cr);
  return color;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* b = new HBRUSH__;
  b->objType = OBJ_BRUSH;
  b->color = color;
  return b;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto* p = new HPEN__;
  p->objType = OBJ_PEN;
  p->style = style;
  p->width = std::max(1, width);
  p->color = color;
  return p;
}

int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  if (!hdc || !hdc->cr || !rc || !brush || brush->hollow) return 0;
  cairo_save(hdc->cr);
  SetColorRef(hdc->cr, brush->color);
  cairo_rectangle(hdc->cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
  cairo_fill(hdc->cr);
  cairo_restore(hdc->cr);
  return 1;
}

int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush) {
  if (!hdc || !hdc->cr || !rc || !brush || brush->hollow) return 0;
  cairo_save(hdc->cr);
  SetColorRef(hdc->cr, brush->color);
  cairo_set_line_width(hdc->cr, 1);
  cairo_rectangle(hdc->cr, rc->left + 0.5, rc->top + 0.5, rc->right - rc->left - 1, rc->bottom - rc->top - 1);
  cairo_stroke(hdc->cr);
  cairo_restore(hdc->cr);
  return 1;
}

namespace {
// Strokes the current path with the DC's pen; false for a null pen.
bool StrokeWithPen(HDC hdc) {
  auto* pen = static_cast<HPEN>(hdc->pen);
  if (pen && pen->style == PS_NULL) {
    cairo_new_path(hdc->cr);
    return false;
  }
  SetColorRef(hdc->cr, pen ? pen->color : 0);
  int w = pen ? pen->width : 1;
  cairo_set_line_width(hdc->cr, w);
  if (pen && (pen->style == PS_DASH || pen->style == PS_DOT)) {
    double d = pen->style == PS_DASH ? 4.0 * w : 1.0 * w;
    cairo_set_dash(hdc->cr, &d, 1, 0);
  }
  cairo_stroke(hdc->cr);
  return true;
}
}  // namespace

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
  DcState* s = StateOf(hdc);
  if (!s) return 0;
  if (old) *old = s->pen;
  s->pen = POINT{x, y};
  return 1;
}

BOOL LineTo(HDC hdc, int x, int y) {
  DcState* s = StateOf(hdc);
  if (!s) return 0;
  cairo_save(hdc->cr);
  auto* pen = static_cast<HPEN>(hdc->pen);
  double off = (pen ? pen->width : 1) % 2 ? 0.5 : 0.0;
  cairo_move_to(hdc->cr, s->pen.x + off, s->pen.y + off);
  cairo_line_to(hdc->cr, x + off, y + off);
  StrokeWithPen(hdc);
  cairo_restore(hdc->cr);
  s->pen = POINT{x, y};
  return 1;
}

namespace {
void FillWithBrush(HDC hdc) {
  auto* brush = static_cast<HBRUSH>(hdc->brush);
  if (brush && !brush->hollow) {
    SetColorRef(hdc->cr, brush->color);
    cairo_fill_preserve(hdc->cr);
  }
}

void RoundedPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  rx = std::min(rx, (r - l) / 2);
  ry = std::min(ry, (b - t) / 2);
  cairo_new_sub_path(cr);
  cairo_save(cr);
  cairo_translate(cr, r - rx, t + ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, -M_PI / 2, 0);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, r - rx, b - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, M_PI / 2);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, l + rx, b - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, M_PI / 2, M_PI);
  cairo_restore(cr);
  cairo_save(cr);
  cairo_translate(cr, l + rx, t + ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, M_PI, 3 * M_PI / 2);
  cairo_restore(cr);
  cairo_close_path(cr);
}
}  // namespace

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return RoundRect(hdc, left, top, right, bottom, 0, 0);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int w, int h) {
  if (!hdc || !hdc->cr) return 0;
  cairo_save(hdc->cr);
  RoundedPath(hdc->cr, left + 0.5, top + 0.5, right - 0.5, bottom - 0.5, w / 2.0, h / 2.0);
  FillWithBrush(hdc);
  StrokeWithPen(hdc);
  cairo_restore(hdc->cr);
  return 1;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return RoundRect(hdc, left, top, right, bottom, right - left, bottom - top);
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

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  auto* f = new HFONT__;
  f->objType = OBJ_FONT;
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
  if (!size) return 0;
  LOGFONTW lf = FontOf(hdc);
  std::wstring_view t = text ? std::wstring_view(text, length < 0 ? std::wcslen(text) : static_cast<size_t>(length))
                             : std::wstring_view();
  size->cx = MeasureTextWidth(lf, t);
  size->cy = GetTextEngine().Metrics(lf).height;
  return 1;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* tm) {
  if (!tm) return 0;
  LOGFONTW lf = FontOf(hdc);
  FontMetrics m = GetTextEngine().Metrics(lf);
  *tm = TEXTMETRICW();
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmAveCharWidth = m.aveCharWidth;
  tm->tmMaxCharWidth = m.maxCharWidth;
  tm->tmWeight = lf.lfWeight;
  tm->tmItalic = lf.lfItalic;
  tm->tmUnderlined = lf.lfUnderline;
  tm->tmStruckOut = lf.lfStrikeOut;
  return 1;
}

int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rc, UINT format) {
  if (!rc || !text) return 0;
  std::wstring_view t(text, length < 0 ? std::wcslen(text) : static_cast<size_t>(length));
  LOGFONTW lf = FontOf(hdc);
  cairo_t* cr = hdc ? hdc->cr : nullptr;
  if (!(format & DT_CALCRECT) && cr && hdc->bkMode == OPAQUE) {
    RECT ext = *rc;
    LayoutDrawText(nullptr, lf, t, ext, format | DT_CALCRECT, 0);
    cairo_save(cr);
    SetColorRef(cr, hdc->bkColor);
    int w = ext.right - ext.left, h = ext.bottom - ext.top;
    int x = (format & DT_CENTER) ? rc->left + (rc->right - rc->left - w) / 2
                                 : (format & DT_RIGHT) ? rc->right - w : rc->left;
    cairo_rectangle(cr, x, rc->top, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  return LayoutDrawText(cr, lf, t, *rc, format, ArgbOf(hdc ? hdc->textColor : 0));
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length) {
  if (!hdc || !hdc->cr || !text) return 0;
  std::wstring_view t(text, length < 0 ? std::wcslen(text) : static_cast<size_t>(length));
  LOGFONTW lf = FontOf(hdc);
  GetTextEngine().DrawRun(hdc->cr, lf, t, x, y, ArgbOf(hdc->textColor));
  return 1;
}

HICON CreateIconFromPixels(int width, int height, const std::uint32_t* argb) {
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !argb) return nullptr;
  auto* icon = new HICON__;
  icon->width = width;
  icon->height = height;
  icon->argb.assign(argb, argb + static_cast<size_t>(width) * height);
  return icon;
}

void SetIconFolder(const wchar_t* folder) {
  std::lock_guard<std::mutex> lock(g_iconMutex);
  g_iconFolder = folder ? folder : L"";
}

HICON LoadIconById(unsigned int id) {
  std::wstring folder;
  {
    std::lock_guard<std::mutex> lock(g_iconMutex);
    folder = g_iconFolder;
  }
  if (folder.empty()) return nullptr;
  if (folder.back() != L'/') folder += L'/';
  std::filesystem::path path(folder + std::to_wstring(id) + L".png");
  ImageCodecStartup();
  DecodedImage img;
  bool ok = DecodeImageFile(path, img, 1024 * 1024);
  ImageCodecShutdown();
  if (!ok) return nullptr;
  std::vector<std::uint32_t> px(static_cast<size_t>(img.width) * img.height);
  for (size_t i = 0; i < px.size(); ++i) {
    const auto* p = &img.rgba[i * 4];
    px[i] = (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
            (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
  }
  return CreateIconFromPixels(img.width, img.height, px.data());
}

BOOL DestroyIcon(HICON icon) {
  delete icon;
  return icon ? 1 : 0;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
  if (!hdc || !hdc->cr || !icon) return 0;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, icon->width, icon->height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int row = 0; row < icon->height; ++row) {
    auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(row) * stride);
    for (int col = 0; col < icon->width; ++col) {
      std::uint32_t p = icon->argb[static_cast<size_t>(row) * icon->width + col];
      std::uint32_t a = p >> 24;
      auto pm = [a](std::uint32_t c) { return c * a / 255; };
      out[col] = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
    }
  }
  cairo_surface_mark_dirty(s);
  if (cx <= 0) cx = icon->width;
  if (cy <= 0) cy = icon->height;
  cairo_save(hdc->cr);
  cairo_translate(hdc->cr, x, y);
  cairo_scale(hdc->cr, static_cast<double>(cx) / icon->width, static_cast<double>(cy) / icon->height);
  cairo_set_source_surface(hdc->cr, s, 0, 0);
  cairo_paint(hdc->cr);
  cairo_restore(hdc->cr);
  cairo_surface_destroy(s);
  return 1;
}

HDC CreateImageDC(int width, int height) {
  HBITMAP bmp = NewBitmap(width, height);
  if (!bmp) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bmp);
  static_cast<DcState*>(dc->kitState)->ownedBitmap = bmp;
  return dc;
}

cairo_surface_t* GetDCSurface(HDC hdc) { return TargetOf(hdc); }

}  // namespace plat
