/*
 * Draws pictures, shapes and text through the cairo context held by a device-context handle, and
 * reports drawing calls to an optional recorder. An image string is parsed into a running state,
 * its picture is fetched from the paint manager or a process-wide cache, and the bitmap is painted
 * in up to nine parts. Marked-up text is first broken into positioned runs, then either measured
 * or drawn. Clips are cairo save and restore pairs, so nested ones must be undone in the reverse
 * order of their creation.
 */
#include "platform/kit/ui_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>

#include "platform/image_codec.h"
#include "platform/kit/text_engine.h"
#include "platform/kit/ui_control.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_resource.h"

namespace DuiLib {

namespace {

// Guards g_recorder. It is held just long enough to swap or copy the function, not while the
// recorder runs.
std::mutex g_recorderMutex;
// Empty when nobody is listening; Record then returns at once.
std::function<void(const DrawRecord&)> g_recorder;

// Cairo takes colour parts from 0 to 1, not premultiplied by alpha. 0x80FF0000 becomes red 1.0,
// green 0, blue 0 and alpha 128 / 255, about 0.5.
void SetArgb(cairo_t* cr, DWORD argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

// Rectangles that merely share an edge do not meet, and an empty rectangle meets nothing.
bool Meets(const RECT& a, const RECT& b) {
  RECT t;
  return IntersectRect(&t, &a, &b) != 0;
}

// Returns a copy, so callers may change weight, underline and so on without touching the manager's
// font. Without a manager, or when it has no font for the index, the default face is used.
LOGFONTW FontOf(CPaintManagerUI* pm, int iFont) {
  if (pm) {
    HFONT f = pm->GetFont(iFont);
    if (f) return f->lf;
  }
  LOGFONTW lf;
  // A negative height asks for a character height of 12, where a positive one would mean the cell
  // height.
  lf.lfHeight = -12;
  std::wcsncpy(lf.lfFaceName, DefaultFontFace(), LF_FACESIZE - 1);
  return lf;
}

// Text colours ignore alpha, as GDI text does.
std::uint32_t TextArgb(DWORD c) { return 0xFF000000u | (c & 0x00FFFFFFu); }

}  // namespace

// ---------------------------------------------------------------- clips

CRenderClip::~CRenderClip() {
  // Undoes the save made by Apply, which also drops the clip. A clip that was never applied, or is
  // lifted at the moment, has no save outstanding and must not restore, or it would pop somebody
  // else's state.
  if (active && hDC && hDC->cr) cairo_restore(hDC->cr);
}

// Expects hDC and the rectangles to be set already. The save comes before the clip because cairo
// can only narrow a clip; going back to the wider one needs the saved state. The callers set
// active afterwards.
void CRenderClip::Apply() {
  cairo_t* cr = hDC->cr;
  cairo_save(cr);
  if (round) {
    // Two clips in a row intersect, so drawing is limited to the part of the rounded shape that
    // also lies inside the plain rectangle.
    cairo_rectangle(cr, rcItem.left, rcItem.top, rcItem.right - rcItem.left, rcItem.bottom - rcItem.top);
    cairo_clip(cr);
    double l = rcRound.left, t = rcRound.top, r = rcRound.right, b = rcRound.bottom;
    cairo_new_path(cr);
    // The stored width and height are those of the whole corner ellipse, hence the halving into
    // radii.
    AddRoundedRectPath(cr, l, t, r, b, roundW / 2.0, roundH / 2.0);
    cairo_clip(cr);
  } else {
    // An inverted rectangle becomes an empty clip that hides everything. With left 50 and right 40
    // the width is 0; passed on as -10, cairo would take it as a real area of 10 pixels.
    cairo_rectangle(cr, rcItem.left, rcItem.top, std::max(0, static_cast<int>(rcItem.right - rcItem.left)),
                    std::max(0, static_cast<int>(rcItem.bottom - rcItem.top)));
    cairo_clip(cr);
  }
}

// The clip object must not be active yet: a second save would be matched by one restore only. With
// no context the object stays inactive and its destructor does nothing.
void CRenderClip::GenerateClip(HDC hDC, RECT rc, CRenderClip& clip) {
  if (!hDC || !hDC->cr) return;
  clip.hDC = hDC;
  clip.rcItem = rc;
  clip.round = false;
  clip.Apply();
  clip.active = true;
}

// The parameter names cross over the field names: rc is the plain bounding clip and goes into
// clip.rcItem, while rcItem is the rounded shape and goes into clip.rcRound.
void CRenderClip::GenerateRoundClip(HDC hDC, RECT rc, RECT rcItem, int width, int height, CRenderClip& clip) {
  if (!hDC || !hDC->cr) return;
  clip.hDC = hDC;
  clip.rcItem = rc;
  clip.rcRound = rcItem;
  clip.roundW = width;
  clip.roundH = height;
  clip.round = true;
  clip.Apply();
  clip.active = true;
}

// Lifts the clip for a while so the caller can draw under the one that was in force before. Saves
// made on the context since the clip was applied must be restored first, because this pops the
// topmost state.
void CRenderClip::UseOldClipBegin(HDC hDC, CRenderClip& clip) {
  if (!clip.active || hDC != clip.hDC) return;
  cairo_restore(hDC->cr);
  clip.active = false;
}

// Puts a lifted clip back from the stored rectangles. It does nothing while the clip is active, so
// a call without a matching begin does not stack a second save.
void CRenderClip::UseOldClipEnd(HDC hDC, CRenderClip& clip) {
  if (clip.active || hDC != clip.hDC || !hDC) return;
  clip.Apply();
  clip.active = true;
}

// ---------------------------------------------------------------- images

HBITMAP CRenderEngine::CreateBitmap(int width, int height, const std::uint8_t* rgba, DWORD mask, bool* hasAlpha) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biWidth = width;
  // A negative height asks for a top-down bitmap, so row y of the bits is row y of the picture.
  bmi.bmiHeader.biHeight = -height;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) return nullptr;
  bool alpha = false;
  // Rows are addressed by the surface's own stride, which can be larger than width * 4.
  int stride = cairo_image_surface_get_stride(bmp->surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(bits) + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
      std::uint32_t a = p[3], r = p[0], g = p[1], b = p[2];
      // A pixel of the mask colour becomes fully transparent; the alpha byte of the mask is not
      // compared. A mask of 0 switches this off, so keying out black takes a value such as
      // 0xFF000000.
      if (mask && ((r << 16) | (g << 8) | b) == (mask & 0x00FFFFFF)) a = 0;
      if (a < 255) alpha = true;
      // Cairo's ARGB32 format stores colours premultiplied by alpha. Red 200 at alpha 128 is
      // stored as 200 * 128 / 255 = 100, and a masked pixel becomes 0 in all four parts.
      row[x] = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
    }
  }
  // Cairo has to be told that the pixels were written directly, or it may go on using what it
  // cached of the surface.
  cairo_surface_mark_dirty(bmp->surface);
  if (hasAlpha) *hasAlpha = alpha;
  return bmp;
}

// Reads the named resource, decodes it and wraps it in a new TImageInfo. The caller owns the
// result and releases it with FreeImage; null means no name, no such resource, a failed decode or
// no bitmap.
TImageInfo* CRenderEngine::LoadImage(STRINGorID bitmap, LPCTSTR type, DWORD mask) {
  if (bitmap.IsId() || !bitmap.m_lpstr || !*bitmap.m_lpstr) return nullptr;  // no resource module here
  (void)type;
  std::vector<std::uint8_t> bytes;
  if (!CResourceStore::Get().Read(bitmap.m_lpstr, bytes)) return nullptr;
  ImageCodecStartup();
  DecodedImage img;
  bool ok = DecodeImage(bytes.data(), bytes.size(), img, 16ull * 1024 * 1024);
  // Runs before the result is tested, so a failed decode is paired with its startup as well.
  ImageCodecShutdown();
  if (!ok) return nullptr;
  bool alpha = false;
  HBITMAP bmp = CreateBitmap(img.width, img.height, img.rgba.data(), mask, &alpha);
  if (!bmp) return nullptr;
  auto* info = new TImageInfo;
  info->hBitmap = bmp;
  info->nX = img.width;
  info->nY = img.height;
  info->alphaChannel = alpha;
  info->sResType = type;
  info->dwMask = mask;
  return info;
}

// Deletes the bitmap along with the record, so no other holder may still be using the handle. Null
// is accepted.
void CRenderEngine::FreeImage(TImageInfo* image) {
  if (!image) return;
  DeleteObject(image->hBitmap);
  delete image;
}

namespace {

// One part of a picture: source rectangle of the surface into dest, clipped
// to paint; stretched, or repeated along the tiled axes.
void DrawPart(cairo_t* cr, cairo_surface_t* surface, const RECT& src, const RECT& dst, const RECT& paint,
              double alpha, bool xtiled, bool ytiled) {
  int sw = src.right - src.left, sh = src.bottom - src.top;
  int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  // Drops parts with no area, which also keeps the scale divisions below from dividing by zero.
  // Zero-width corners end here, and so does a centre squeezed out by margins wider than the
  // target.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  RECT clip;
  if (!IntersectRect(&clip, &dst, &paint)) return;
  // Drawing from a sub-surface confines sampling to this part: smoothing cannot pull in pixels of
  // a neighbouring part, and repeating repeats this part instead of the whole picture.
  cairo_surface_t* sub = cairo_surface_create_for_rectangle(surface, src.left, src.top, sw, sh);
  cairo_save(cr);
  // The clip is in the caller's coordinates, so it has to be set before the translate and scale
  // below.
  cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
  cairo_clip(cr);
  cairo_translate(cr, dst.left, dst.top);
  // A tiled axis keeps its size and relies on repetition. For a source 10 wide and a target 50
  // wide, stretching gives scale 5, while tiling gives scale 1 and five copies.
  double scaleX = xtiled ? 1.0 : static_cast<double>(dw) / sw;
  double scaleY = ytiled ? 1.0 : static_cast<double>(dh) / sh;
  cairo_scale(cr, scaleX, scaleY);
  cairo_set_source_surface(cr, sub, 0, 0);
  cairo_pattern_t* pat = cairo_get_source(cr);
  // Padding extends the border pixels, so a stretched part does not fade out at its edges. Repeat
  // works on both axes, but a stretched axis is covered by exactly one copy, so nothing repeats
  // along it.
  cairo_pattern_set_extend(pat, (xtiled || ytiled) ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
  // Unscaled pixels are copied as they are; smoothing is kept for real scaling.
  cairo_pattern_set_filter(pat, (scaleX == 1.0 && scaleY == 1.0) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  // The size is in scaled units. In the example above that is 50 / 5 = 10 when stretched and 50 /
  // 1 = 50 when tiled.
  cairo_rectangle(cr, 0, 0, dw / scaleX, dh / scaleY);
  cairo_clip(cr);
  if (alpha >= 1.0) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  // The source pattern holds its own reference to the sub-surface, so this gives up just the one
  // taken at creation.
  cairo_surface_destroy(sub);
}

}  // namespace

// Paints a picture in nine parts so that its border keeps its thickness. With corners of 10, a
// 30x30 picture drawn at 100x40 has its centre 10,10,20,20 stretched to 10,10,90,30 and its
// corners copied at 10x10. The margins in rcCorners are widths from each side, not coordinates.
void CRenderEngine::DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint, const RECT& rcBmpPart,
                              const RECT& rcCorners, bool, BYTE fade, bool hole, bool xtiled, bool ytiled) {
  if (!hDC || !hDC->cr || !hBitmap || !hBitmap->surface) return;
  cairo_t* cr = hDC->cr;
  cairo_surface_t* s = hBitmap->surface;
  double alpha = fade / 255.0;
  const RECT& S = rcBmpPart;
  const RECT& C = rcCorners;
  const RECT& D = rc;
  // Centre.
  if (!hole) {
    RECT src{S.left + C.left, S.top + C.top, S.right - C.right, S.bottom - C.bottom};
    RECT dst{D.left + C.left, D.top + C.top, D.right - C.right, D.bottom - C.bottom};
    DrawPart(cr, s, src, dst, rcPaint, alpha, xtiled, ytiled);
  }
  // Without margins the centre was the whole picture, so no border parts are left.
  if (C.left == 0 && C.top == 0 && C.right == 0 && C.bottom == 0) return;
  // Corners, unscaled.
  DrawPart(cr, s, RECT{S.left, S.top, S.left + C.left, S.top + C.top},
           RECT{D.left, D.top, D.left + C.left, D.top + C.top}, rcPaint, alpha, false, false);
  DrawPart(cr, s, RECT{S.right - C.right, S.top, S.right, S.top + C.top},
           RECT{D.right - C.right, D.top, D.right, D.top + C.top}, rcPaint, alpha, false, false);
  DrawPart(cr, s, RECT{S.left, S.bottom - C.bottom, S.left + C.left, S.bottom},
           RECT{D.left, D.bottom - C.bottom, D.left + C.left, D.bottom}, rcPaint, alpha, false, false);
  DrawPart(cr, s, RECT{S.right - C.right, S.bottom - C.bottom, S.right, S.bottom},
           RECT{D.right - C.right, D.bottom - C.bottom, D.right, D.bottom}, rcPaint, alpha, false, false);
  // Edges, stretched along their length.
  DrawPart(cr, s, RECT{S.left + C.left, S.top, S.right - C.right, S.top + C.top},
           RECT{D.left + C.left, D.top, D.right - C.right, D.top + C.top}, rcPaint, alpha, xtiled, false);
  DrawPart(cr, s, RECT{S.left + C.left, S.bottom - C.bottom, S.right - C.right, S.bottom},
           RECT{D.left + C.left, D.bottom - C.bottom, D.right - C.right, D.bottom}, rcPaint, alpha, xtiled, false);
  DrawPart(cr, s, RECT{S.left, S.top + C.top, S.left + C.left, S.bottom - C.bottom},
           RECT{D.left, D.top + C.top, D.left + C.left, D.bottom - C.bottom}, rcPaint, alpha, false, ytiled);
  DrawPart(cr, s, RECT{S.right - C.right, S.top + C.top, S.right, S.bottom - C.bottom},
           RECT{D.right - C.right, D.top + C.top, D.right, D.bottom - C.bottom}, rcPaint, alpha, false, ytiled);
}

namespace {

// The settings gathered so far from an image string. A source of all zeros stands for the whole
// picture, and dest is already in the coordinates of the target, not relative to the item.
struct ImageState {
  CStdString name;
  CStdString type;
  RECT dest{};
  RECT source{};
  RECT corner{};
  DWORD mask = 0;
  BYTE fade = 255;
  bool hole = false;
  bool xtiled = false;
  bool ytiled = false;
};

// Held during the load too, so two threads asking for the same picture do not both load it.
std::mutex g_loneImagesMutex;
// Lives as long as the process (the pictures stay reachable, never freed).
std::map<std::wstring, TImageInfo*>& LoneImages() {
  static auto* images = new std::map<std::wstring, TImageInfo*>;
  return *images;
}

// Drawing without a paint manager keeps its pictures in one process-wide
// cache, per state of the resource store, name, type and mask.
const TImageInfo* LoneImage(const CStdString& name, const CStdString& type, DWORD mask) {
  // The generation is part of the key, so a change of the store's state leads to a fresh load
  // instead of an old picture. The separator character keeps a name ending in some text from
  // running into the type that follows.
  std::wstring key = std::to_wstring(CResourceStore::Get().GetGeneration()) + L'\x01' + name.str() + L'\x01' +
                     type.str() + L'\x01' + std::to_wstring(mask);
  std::lock_guard<std::mutex> lock(g_loneImagesMutex);
  auto& images = LoneImages();
  auto it = images.find(key);
  if (it != images.end()) return it->second;
  TImageInfo* info = CRenderEngine::LoadImage(name.GetData(), type.IsEmpty() ? nullptr : type.GetData(), mask);
  // Failures are not remembered, so a picture that was missing is looked for again at the next
  // draw.
  if (info) images[key] = info;
  return info;
}

// Fetches the picture of the state and paints it. False means that there is no name or no such
// picture; a picture that exists but lies outside the item or the paint area still gives true.
bool DrawOne(HDC hDC, CPaintManagerUI* pm, const RECT& rcItem, const RECT& rcPaint, const ImageState& st,
             double rotation) {
  if (st.name.IsEmpty()) return false;
  const TImageInfo* data = nullptr;
  if (pm) {
    // A rotated picture is requested by name and angle alone; type and mask take part only in the
    // unrotated lookup.
    if (rotation != 0) data = pm->AddRotationImage(st.name, rotation);
    else data = pm->GetImageEx(st.name, st.type.IsEmpty() ? nullptr : st.type.GetData(), st.mask);
  } else {
    data = LoneImage(st.name, st.type, st.mask);
  }
  if (!data) return false;
  RECT src = st.source;
  if (src.left == 0 && src.top == 0 && src.right == 0 && src.bottom == 0) {
    src.right = data->nX;
    src.bottom = data->nY;
  }
  // Keeps the source inside the bitmap. For a picture 32 wide, a source of 0,0,40,16 is cut to
  // 0,0,32,16, and that smaller part is then stretched over dest.
  if (src.right > data->nX) src.right = data->nX;
  if (src.bottom > data->nY) src.bottom = data->nY;
  // Tested before recording, so the recorder hears only of pictures that reach the paint area.
  if (!Meets(st.dest, rcItem) || !Meets(st.dest, rcPaint)) return true;
  DrawRecord rec;
  rec.kind = DrawRecord::Image;
  rec.name = st.name;
  rec.rc = st.dest;
  rec.source = src;
  CRenderEngine::Record(rec);
  CRenderEngine::DrawImage(hDC, data->hBitmap, st.dest, rcPaint, src, st.corner, data->alphaChannel, st.fade,
                           st.hole, st.xtiled, st.ytiled);
  return true;
}

// Reads key='value' pairs; false from the first break in the syntax on.
// Draws the image named so far when a new one is named.
void ParseImageString(LPCTSTR text, ImageState& st, bool& named, bool& lastResult, HDC hDC, CPaintManagerUI* pm,
                      const RECT& rcItem, const RECT& rcPaint, double rotation) {
  if (!text) return;
  const wchar_t* p = text;
  // Each pass reads one pair. Pairs applied before a syntax break keep their effect, and keys not
  // listed below are skipped along with their value.
  for (;;) {
    while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
    if (!*p) return;
    std::wstring key;
    while (*p && *p != L'=') key += *p++;
    if (*p != L'=') return;
    ++p;
    if (*p != L'\'') return;
    ++p;
    std::wstring value;
    while (*p && *p != L'\'') value += *p++;
    if (*p != L'\'') return;
    ++p;
    while (!key.empty() && key.back() == L' ') key.pop_back();
    if (key == L"file" || key == L"res") {
      // The earlier picture must be painted before its name is overwritten. Dest, source, corner
      // and the other settings are not reset, so the next picture inherits them unless it sets its
      // own.
      if (named) lastResult = DrawOne(hDC, pm, rcItem, rcPaint, st, rotation);
      st.name = value;
      named = key == L"file";
    } else if (key == L"restype") {
      if (named) lastResult = DrawOne(hDC, pm, rcItem, rcPaint, st, rotation);
      st.type = value;
      named = true;
    } else if (key == L"dest") {
      // The value is relative to the item, and its right and bottom edges are cut to the item. For
      // an item at 100,50,200,90, a dest of 10,5,150,30 becomes 110,55,200,80.
      RECT r = attr::ToRect(value.c_str());
      st.dest.left = rcItem.left + r.left;
      st.dest.top = rcItem.top + r.top;
      st.dest.right = std::min(rcItem.left + r.right, rcItem.right);
      st.dest.bottom = std::min(rcItem.top + r.bottom, rcItem.bottom);
    } else if (key == L"source") {
      st.source = attr::ToRect(value.c_str());
    } else if (key == L"corner") {
      st.corner = attr::ToRect(value.c_str());
    } else if (key == L"mask") {
      st.mask = attr::ToColor(value.c_str());
    } else if (key == L"fade") {
      // Clamped before the cast, since 300 would otherwise wrap round to 44 as a byte.
      st.fade = static_cast<BYTE>(std::clamp(attr::ToInt(value.c_str()), 0, 255));
    } else if (key == L"hole") {
      st.hole = attr::ParseBool(value.c_str());
    } else if (key == L"xtiled") {
      st.xtiled = attr::ParseBool(value.c_str());
    } else if (key == L"ytiled") {
      st.ytiled = attr::ParseBool(value.c_str());
    }
  }
}

}  // namespace

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                    LPCTSTR pStrImage, LPCTSTR pStrModify, double rotation) {
  if (!hDC || !pStrImage || !*pStrImage) return false;
  ImageState st;
  // A plain path such as "a.png" has no key='value' pairs, so the parser returns without changing
  // anything and the whole string serves as the name. The dest set next likewise stands for the
  // full item until a key replaces it.
  st.name = pStrImage;
  st.dest = rcItem;
  bool named = false;
  bool lastResult = true;
  ParseImageString(pStrImage, st, named, lastResult, hDC, pManager, rcItem, rcPaint, rotation);
  // Continues with the same state, so the modifier string overrides single settings of the first
  // string.
  ParseImageString(pStrModify, st, named, lastResult, hDC, pManager, rcItem, rcPaint, rotation);
  // The parser draws a picture when the next one is named, so the last one is still due here.
  return DrawOne(hDC, pManager, rcItem, rcPaint, st, rotation);
}

// ---------------------------------------------------------------- shapes

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
  // A colour with alpha 0 paints nothing and is not recorded either.
  if (!hDC || !hDC->cr || (color >> 24) == 0) return;
  Record(DrawRecord{DrawRecord::Color, CStdString(), rc, RECT{}, color, 0, false});
  cairo_save(hDC->cr);
  SetArgb(hDC->cr, color);
  cairo_rectangle(hDC->cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
  cairo_fill(hDC->cr);
  cairo_restore(hDC->cr);
}

void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical, int) {
  if (!hDC || !hDC->cr) return;
  Record(DrawRecord{DrawRecord::Gradient, CStdString(), rc, RECT{}, dwFirst, 0, false});
  cairo_t* cr = hDC->cr;
  // The axis runs in target coordinates from edge to edge of rc, so the first colour lies on the
  // top or left edge and the second on the opposite one.
  cairo_pattern_t* pat = bVertical ? cairo_pattern_create_linear(0, rc.top, 0, rc.bottom)
                                   : cairo_pattern_create_linear(rc.left, 0, rc.right, 0);
  auto stop = [pat](double at, DWORD c) {
    cairo_pattern_add_color_stop_rgba(pat, at, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                      (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
  };
  stop(0, dwFirst);
  stop(1, dwSecond);
  cairo_save(cr);
  cairo_set_source(cr, pat);
  cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pat);
}

void CRenderEngine::DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle) {
  if (!hDC || !hDC->cr || nSize <= 0) return;
  Record(DrawRecord{DrawRecord::Line, CStdString(), rc, RECT{}, dwPenColor, 0, false});
  cairo_t* cr = hDC->cr;
  cairo_save(cr);
  SetArgb(cr, dwPenColor);
  cairo_set_line_width(cr, nSize);
  if (nStyle == PS_DASH || nStyle == PS_DOT) {
    // A single dash length makes the gaps as long as the strokes. A pen of 3 gives 12 on and 12
    // off for dashes, 3 and 3 for dots.
    double d = nStyle == PS_DASH ? 4.0 * nSize : 1.0 * nSize;
    cairo_set_dash(cr, &d, 1, 0);
  }
  // Cairo centres a stroke on its path. A 1-pixel line at y = 10 is moved to 10.5 and fills row 10
  // exactly, instead of half-covering rows 9 and 10; even widths already fall on whole pixels.
  double off = nSize % 2 ? 0.5 : 0.0;
  cairo_move_to(cr, rc.left + off, rc.top + off);
  cairo_line_to(cr, rc.right + off, rc.bottom + off);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor) {
  if (!hDC || !hDC->cr || nSize <= 0) return;
  Record(DrawRecord{DrawRecord::Rect, CStdString(), rc, RECT{}, dwPenColor, 0, false});
  cairo_t* cr = hDC->cr;
  cairo_save(cr);
  SetArgb(cr, dwPenColor);
  cairo_set_line_width(cr, nSize);
  // The path is moved inwards by half the pen so that the frame stays inside rc. For 0,0,100,20
  // and a pen of 2, the path starts at 1,1 and measures 98 by 18, and its outer edge is rc itself.
  double h = nSize / 2.0;
  cairo_rectangle(cr, rc.left + h, rc.top + h, rc.right - rc.left - nSize, rc.bottom - rc.top - nSize);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void CRenderEngine::DrawRoundRect(HDC hDC, const RECT& rc, int width, int height, int nSize, DWORD dwPenColor) {
  if (!hDC || !hDC->cr || nSize <= 0) return;
  Record(DrawRecord{DrawRecord::Rect, CStdString(), rc, RECT{}, dwPenColor, 0, false});
  cairo_t* cr = hDC->cr;
  double h = nSize / 2.0;
  double l = rc.left + h, t = rc.top + h, r = rc.right - h, b = rc.bottom - h;
  cairo_save(cr);
  SetArgb(cr, dwPenColor);
  cairo_set_line_width(cr, nSize);
  cairo_new_path(cr);
  AddRoundedRectPath(cr, l, t, r, b, width / 2.0, height / 2.0);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- text

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                             int iFont, UINT uStyle) {
  if (!pstrText) return;
  LOGFONTW lf = FontOf(pManager, iFont);
  // Measuring is not drawing, so it leaves no record.
  if (!(uStyle & DT_CALCRECT))
    Record(DrawRecord{DrawRecord::Text, CStdString(pstrText), rc, RECT{}, dwTextColor, uStyle, false});
  // A null context requests layout without painting, both for measuring and when there is no
  // device context.
  LayoutDrawText((uStyle & DT_CALCRECT) || !hDC ? nullptr : hDC->cr, lf, pstrText, rc, uStyle,
                 TextArgb(dwTextColor));
}

namespace {

// One positioned piece of a line. x counts from the start of the line, before alignment, and link
// is an index into the layout's link texts, or -1 outside links.
struct HtmlItem {
  enum Kind { Text, Image } kind = Text;
  std::wstring text;
  LOGFONTW font;
  DWORD color = 0;
  int link = -1;
  CStdString image;
  int x = 0;
  int width = 0;
  int height = 0;
  int ascent = 0;
};

// The height grows as items are placed; minHeight keeps a line without items from collapsing, and
// gapBefore is extra space above it.
struct HtmlLine {
  std::vector<HtmlItem> items;
  int width = 0;
  int height = 0;
  int ascent = 0;   // of the text on the line
  int descent = 0;
  int minHeight = 0;
  int gapBefore = 0;
  // Top of the text's ascent within the line: text is centred with the pictures.
  int TextTop() const { return (height - (ascent + descent)) / 2; }
};

struct HtmlStyle {
  LOGFONTW font;
  DWORD color;
};

// These letters must agree with the switch in Tag: one missing here would show up as plain text,
// one missing there would vanish without effect.
bool IsTagLetter(wchar_t c) {
  return c == L'b' || c == L'i' || c == L'u' || c == L's' || c == L'c' || c == L'f' || c == L'a' || c == L'x' ||
         c == L'y' || c == L'n' || c == L'p' || c == L'r';
}

// Lays out marked-up text in two steps. Parse turns characters into words and tags into style
// changes and places both on lines; Finish adds up the lines and measures or draws them. The width
// for wrapping is taken from the rectangle at construction, so one object serves one text and one
// width.
class HtmlLayout {
 public:
  HtmlLayout(HDC hdc, CPaintManagerUI* pm, const RECT& rc, DWORD color, UINT style, int iFont)
      : m_hdc(hdc), m_pm(pm), m_rc(rc), m_style(style) {
    m_base.font = FontOf(pm, iFont);
    m_base.color = color;
    // The base style stays at the bottom of the stack and is never popped, so m_stack.back() is
    // valid throughout.
    m_stack.push_back(m_base);
    m_width = rc.right - rc.left;
    m_lines.emplace_back();
    m_lines.back().minHeight = GetTextEngine().Metrics(m_base.font).height;
  }

  void Parse(const wchar_t* text) {
    const wchar_t* p = text;
    while (*p) {
      wchar_t c = *p;
      // Tags are written <b> or {b} and must end with the bracket that matches their opening.
      // Whatever fails the tests below falls through and is shown as text.
      if ((c == L'<' || c == L'{') && !m_raw) {
        const wchar_t* q = p + 1;
        bool closing = *q == L'/';
        if (closing) ++q;
        // The letter must be followed by a blank or the closing bracket, so "<br>" is not mistaken
        // for "<b>". "<f 2>" passes, with "2" as its argument.
        if (IsTagLetter(*q) && (q[1] == L' ' || q[1] == (c == L'<' ? L'>' : L'}'))) {
          wchar_t closer = c == L'<' ? L'>' : L'}';
          const wchar_t* end = std::wcschr(q, closer);
          if (end) {
            std::wstring arg(q + 1, end);
            size_t s = arg.find_first_not_of(L' ');
            arg = s == std::wstring::npos ? std::wstring() : arg.substr(s);
            while (!arg.empty() && arg.back() == L' ') arg.pop_back();
            Tag(*q, closing, arg);
            p = end + 1;
            continue;
          }
        }
      } else if (m_raw && (c == L'<' || c == L'{') && p[1] == L'/' && p[2] == L'r' &&
                 (p[3] == L'>' || p[3] == L'}')) {
        m_raw = false;
        p += 4;
        continue;
      }
      // Dropping the carriage return makes "\r\n" a single line break.
      if (c == L'\r') {
        ++p;
        continue;
      }
      if (c == L'\n') {
        NewLine(0);
        ++p;
        continue;
      }
      AddChar(c);
      ++p;
    }
    // The last word has no blank after it to trigger placing, so it is placed here.
    FlushText();
  }

  // Returns the total height; draws unless only measuring.
  int Finish(RECT& rc, bool calc, RECT* links, CStdString* linkTexts, int& nLinks) {
    FlushText();
    while (m_lines.size() > 1 && m_lines.back().items.empty() && m_lines.back().minHeight == 0) m_lines.pop_back();
    int total = 0, maxWidth = 0;
    for (auto& line : m_lines) {
      // A line without items still takes up the height of its font, which is how blank lines keep
      // their space.
      if (line.height == 0) line.height = line.minHeight;
      total += line.gapBefore + line.height;
      maxWidth = std::max(maxWidth, line.width);
    }
    // Measuring sets right and bottom to the widest line and the total height, and leaves left and
    // top alone. No link rectangles are given out.
    if (calc) {
      rc.right = rc.left + maxWidth;
      rc.bottom = rc.top + total;
      nLinks = 0;
      return total;
    }
    int y = rc.top;
    if (m_style & DT_VCENTER) y = rc.top + ((rc.bottom - rc.top) - total) / 2;
    else if (m_style & DT_BOTTOM) y = rc.bottom - total;
    int linkCount = 0;
    cairo_t* cr = m_hdc ? m_hdc->cr : nullptr;
    if (cr) {
      cairo_save(cr);
      // The save is made either way, to match the restore at the end; only the clip depends on
      // DT_NOCLIP.
      if (!(m_style & DT_NOCLIP)) {
        cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
        cairo_clip(cr);
      }
    }
    for (auto& line : m_lines) {
      y += line.gapBefore;
      int x0 = rc.left;
      if (m_style & DT_CENTER) x0 = rc.left + (m_width - line.width) / 2;
      else if (m_style & DT_RIGHT) x0 = rc.right - line.width;
      for (auto& item : line.items) {
        int x = x0 + item.x;
        if (item.kind == HtmlItem::Text) {
          int top = y + line.TextTop() + (line.ascent - item.ascent);
          if (cr) GetTextEngine().DrawRun(cr, item.font, item.text, x, top, TextArgb(item.color));
          if (cr && (item.font.lfUnderline || item.font.lfStrikeOut)) {
            SetArgb(cr, TextArgb(item.color));
            int asc = item.ascent;
            // The half pixel puts the 1-wide line on one pixel row: with an ascent of 10,
            // underline runs at 11.5 and strike-out at 6.5 below the top of the run.
            double ly = item.font.lfUnderline ? top + asc + 1.5 : top + asc * 0.6 + 0.5;
            cairo_set_line_width(cr, 1);
            cairo_move_to(cr, x, ly);
            cairo_line_to(cr, x + item.width, ly);
            cairo_stroke(cr);
          }
        } else {
          // Pictures are centred on the height of the line and do not follow the text baseline.
          int top = y + (line.height - item.height) / 2;
          RECT ir{x, top, x + item.width, top + item.height};
          CRenderEngine::DrawImageString(m_hdc, m_pm, ir, rc, item.image);
        }
        // On entry nLinks is the room in the arrays, on return the number filled. Rectangles go
        // per item, so a link that wraps onto a second line fills two entries with the same text.
        if (item.link >= 0 && links && linkCount < nLinks) {
          links[linkCount] = RECT{x, y, x + item.width, y + line.height};
          if (linkTexts) linkTexts[linkCount] = m_linkTexts[static_cast<size_t>(item.link)].c_str();
          ++linkCount;
        }
      }
      y += line.height;
    }
    if (cr) cairo_restore(cr);
    nLinks = linkCount;
    return total;
  }

 private:
  void Tag(wchar_t t, bool closing, const std::wstring& arg) {
    // The pending word belongs to the style in force before this tag, so it must be placed before
    // the stack changes.
    FlushText();
    if (closing) {
      if (t == L'a') m_link = -1;
      // Closing pops the topmost style, whichever tag pushed it, so tags have to be nested
      // properly. Letters that push nothing, such as x or n, are ignored when closed.
      if ((t == L'b' || t == L'i' || t == L'u' || t == L's' || t == L'c' || t == L'f' || t == L'a') &&
          m_stack.size() > 1)
        m_stack.pop_back();
      return;
    }
    HtmlStyle next = m_stack.back();
    switch (t) {
      case L'b':
        next.font.lfWeight = FW_BOLD;
        m_stack.push_back(next);
        break;
      case L'i':
        // The letter has two uses: bare it means italic, with an argument it inserts the picture
        // described there.
        if (arg.empty()) {
          next.font.lfItalic = 1;
          m_stack.push_back(next);
        } else {
          AddImage(arg);
        }
        break;
      case L'u':
        next.font.lfUnderline = 1;
        m_stack.push_back(next);
        break;
      case L's':
        next.font.lfStrikeOut = 1;
        m_stack.push_back(next);
        break;
      case L'c': {
        DWORD c = attr::ToColor(arg.c_str());
        // A colour given without alpha counts as opaque, so 0x00FF0000 becomes 0xFFFF0000.
        if ((c >> 24) == 0) c |= 0xFF000000;
        next.color = c;
        m_stack.push_back(next);
        break;
      }
      case L'f': {
        int idx = attr::ToInt(arg.c_str());
        // Replaces the whole font, so bold or underline from enclosing tags does not carry into
        // this one. The colour does.
        next.font = FontOf(m_pm, idx);
        m_stack.push_back(next);
        break;
      }
      case L'a':
        m_linkTexts.push_back(arg);
        // Items store this index, not the text, so the list must keep its order until Finish has
        // run.
        m_link = static_cast<int>(m_linkTexts.size()) - 1;
        next.color = m_pm ? m_pm->GetDefaultLinkFontColor() : 0xFF0000FF;
        next.font.lfUnderline = 1;
        m_stack.push_back(next);
        break;
      case L'x':
        // Moves the pen sideways, backwards for a negative value. The limits keep the sum from
        // overflowing on absurd input.
        m_x += std::clamp(attr::ToInt(arg.c_str()), -10000, 10000);
        m_lines.back().width = std::max(m_lines.back().width, m_x);
        break;
      case L'y':
        // Can raise the minimum height of the line but not lower it.
        m_lines.back().minHeight = std::max(m_lines.back().minHeight, std::clamp(attr::ToInt(arg.c_str()), 0, 10000));
        break;
      case L'n':
        NewLine(0);
        break;
      case L'p':
        NewLine(std::clamp(arg.empty() ? 0 : attr::ToInt(arg.c_str()), 0, 10000));
        break;
      case L'r':
        m_raw = true;
        break;
      default:
        break;
    }
  }

  void NewLine(int gap) {
    FlushText();
    StartLine(gap);
  }

  // A new line without placing what is pending (the wrapping of that text).
  void StartLine(int gap) {
    m_lines.emplace_back();
    m_lines.back().gapBefore = gap;
    // Uses the style in force now, so an empty line is as high as the font that was active at the
    // break.
    m_lines.back().minHeight = GetTextEngine().Metrics(m_stack.back().font).height;
    m_x = 0;
  }

  void AddImage(const std::wstring& image) {
    int w = 0, h = 0;
    const TImageInfo* info = m_pm ? m_pm->GetImageEx(image.c_str()) : nullptr;
    if (info) {
      w = info->nX;
      h = info->nY;
    }
    // A picture too wide for the rest of the line moves to the next one. At the start of a line it
    // is placed even if it is too wide, since another line would offer no more room.
    if (Wraps() && m_x > 0 && m_x + w > m_width) StartLine(0);
    HtmlItem item;
    item.kind = HtmlItem::Image;
    item.image = image.c_str();
    item.x = m_x;
    item.width = w;
    item.height = h;
    item.link = m_link;
    Place(item);
  }

  // DT_SINGLELINE wins over DT_WORDBREAK. It turns off automatic wrapping only; explicit breaks
  // still start new lines.
  bool Wraps() const { return !(m_style & DT_SINGLELINE) && (m_style & DT_WORDBREAK); }

  void AddChar(wchar_t c) {
    if (m_stopped) return;
    // Words end after a blank; a wide character is a word of its own.
    bool wide = static_cast<std::uint32_t>(c) >= 0x2E80;
    // Ends the word in front, so that Latin letters followed by a wide character can be separated
    // at the line end.
    if (wide) FlushText();
    m_pending += c;
    if (c == L' ' || wide) FlushText();
  }

  // Places the pending word in the current style, wrapping or shortening it when it does not fit,
  // and leaves m_pending empty.
  void FlushText() {
    if (m_pending.empty() || m_stopped) {
      m_pending.clear();
      return;
    }
    const HtmlStyle& st = m_stack.back();
    int w = MeasureTextWidth(st.font, m_pending);
    // With a width of 100 and the pen at 80, a word 30 wide needs 110 and goes to a new line. A
    // lone blank stays, so it does not indent the next line. NewLine must not be used here: it
    // would flush the same pending word again and recurse without end.
    if (Wraps() && m_x > 0 && m_x + w > m_width && m_pending != L" ") StartLine(0);
    if ((m_style & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && !Wraps() &&
        m_x + w > m_width) {
      // Cut here with "..." and place nothing more on this line.
      std::vector<int> adv;
      std::wstring text = m_pending + L"...";
      int ew = MeasureTextWidth(st.font, L"...");
      GetTextEngine().Advances(st.font, m_pending, adv);
      size_t keep = 0;
      while (keep < m_pending.size() && m_x + adv[keep] + ew <= m_width) ++keep;
      m_pending = m_pending.substr(0, keep) + L"...";
      w = MeasureTextWidth(st.font, m_pending);
      m_stopped = true;
    }
    HtmlItem item;
    item.kind = HtmlItem::Text;
    item.text = m_pending;
    item.font = st.font;
    item.color = st.color;
    item.link = m_link;
    item.x = m_x;
    item.width = w;
    FontMetrics fm = GetTextEngine().Metrics(st.font);
    item.height = fm.height;
    item.ascent = fm.ascent;
    m_pending.clear();
    Place(item);
  }

  // Appends an item at the pen position, advances the pen and lets the line grow in width and
  // height.
  void Place(HtmlItem& item) {
    HtmlLine& line = m_lines.back();
    if (item.kind == HtmlItem::Text && !line.items.empty()) {
      // Runs of the same style merge, so a line draws with few calls.
      HtmlItem& last = line.items.back();
      // The new run must start exactly where the last one ends, so a gap made by the x tag keeps
      // them apart. The heights need no update because the same font was already counted on this
      // line.
      if (last.kind == HtmlItem::Text && last.link == item.link && last.color == item.color &&
          std::memcmp(&last.font, &item.font, sizeof(LOGFONTW)) == 0 && last.x + last.width == item.x) {
        last.text += item.text;
        last.width += item.width;
        m_x += item.width;
        line.width = std::max(line.width, m_x);
        return;
      }
    }
    m_x += item.width;
    line.width = std::max(line.width, m_x);
    if (item.kind == HtmlItem::Text) {
      // Lines grow to fit their tallest font; baselines line up.
      line.ascent = std::max(line.ascent, item.ascent);
      line.descent = std::max(line.descent, item.height - item.ascent);
      // The largest ascent and descent may come from different fonts: 16 + 2 and 10 + 8 are both
      // 18 high, but share a baseline only on a line of 16 + 8 = 24.
      line.height = std::max(line.height, line.ascent + line.descent);
    } else {
      line.height = std::max(line.height, item.height);
    }
    line.height = std::max(line.height, line.minHeight);
    line.items.push_back(item);
  }

  HDC m_hdc;
  CPaintManagerUI* m_pm;
  RECT m_rc;
  UINT m_style;
  int m_width = 0;
  // Pen position on the current line, counted from its start; it goes back to 0 with each new
  // line.
  int m_x = 0;
  int m_link = -1;
  bool m_raw = false;
  bool m_stopped = false;
  // Characters of the word being collected, not yet measured or placed.
  std::wstring m_pending;
  HtmlStyle m_base;
  std::vector<HtmlStyle> m_stack;
  std::vector<HtmlLine> m_lines;
  std::vector<std::wstring> m_linkTexts;
};

}  // namespace

// Here nLinkRects goes in as the capacity of prcLinks and sLinks and comes out as the number
// filled. It is 0 after measuring and for null text.
void CRenderEngine::DrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                                 RECT* prcLinks, CStdString* sLinks, int& nLinkRects, UINT uStyle, int iFont) {
  if (!pstrText) {
    nLinkRects = 0;
    return;
  }
  bool calc = (uStyle & DT_CALCRECT) != 0;
  if (!calc) Record(DrawRecord{DrawRecord::Text, CStdString(pstrText), rc, RECT{}, dwTextColor, uStyle, true});
  HtmlLayout layout(calc ? nullptr : hDC, pManager, rc, dwTextColor, uStyle, iFont);
  layout.Parse(pstrText);
  layout.Finish(rc, calc, prcLinks, sLinks, nLinkRects);
}

// Paints a control into a new bitmap of the size of rc, which the caller then owns. An empty
// rectangle or a missing control gives null.
HBITMAP CRenderEngine::GenerateBitmap(CPaintManagerUI* pManager, CControlUI* pControl, RECT rc) {
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (!pControl || w <= 0 || h <= 0) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, w, h);
  if (!bmp) {
    DeleteDC(dc);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, bmp);
  // Moves the origin so that the top left corner of rc lands on pixel 0,0. The control can then
  // paint at its usual position: for 40,30,140,80 the result is a bitmap of 100 by 50.
  cairo_translate(dc->cr, -rc.left, -rc.top);
  (void)pManager;
  pControl->DoPaint(dc, rc);
  // The bitmap is taken out of the device context before that is deleted, as it has to outlive it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return bmp;
}

// Replaces any earlier recorder; an empty function turns recording off.
void CRenderEngine::SetDrawRecorder(std::function<void(const DrawRecord&)> recorder) {
  std::lock_guard<std::mutex> lock(g_recorderMutex);
  g_recorder = std::move(recorder);
}

void CRenderEngine::Record(const DrawRecord& record) {
  // The copy lets the recorder run without the lock, so it may itself draw or install another
  // recorder without deadlocking. In return, a recorder can still receive a call on one thread
  // shortly after another thread has replaced it.
  std::function<void(const DrawRecord&)> r;
  {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    if (!g_recorder) return;
    r = g_recorder;
  }
  r(record);
}

}  // namespace DuiLib
