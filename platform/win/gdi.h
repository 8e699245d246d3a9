#pragma once
// The painting plumbing the drawing kit builds on: the GDI object registry,
// device contexts over cairo, regions, and the window painting calls.
//
// Every GDI object (the kit's brushes, pens, fonts and bitmaps, the layer's
// regions and device contexts) derives from GdiObject and is registered; a
// handle is the object's address and only registered handles are accepted,
// so a stale or foreign handle is refused rather than followed.
//
// A window device context draws into the back buffer of the window's
// top-level window (an ARGB32 cairo image surface of the window's size): its
// cairo context is translated to the window's client area (child windows sit
// inside their top-level's buffer) and clipped to what the DC may touch. The
// X11 back end shows the buffer; the headless one keeps it for PNGs.

#include <cairo.h>

#include <memory>
#include <vector>

#include "platform/win/constants.h"
#include "platform/win/types.h"

namespace plat {

// ---- GDI objects.
struct ORVANE_API GdiObject {
  explicit GdiObject(DWORD type) : objectType(type) {}
  virtual ~GdiObject();
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  // A solid brush answers its colour (used to erase window backgrounds).
  virtual bool GetSolidColor(COLORREF* color) const;

  const DWORD objectType;  // OBJ_BRUSH, OBJ_REGION, OBJ_DC, ...
  bool stock = false;      // stock objects survive DeleteObject
};

// Registers an object under its handle (the address of the derived record as
// the handle type sees it). Registered objects are deleted by DeleteObject.
ORVANE_API void RegisterGdiObject(HGDIOBJ handle, GdiObject* object);
// Forgets a handle without deleting (for objects owned elsewhere).
ORVANE_API void UnregisterGdiObject(HGDIOBJ handle);
// The registered object of a handle, or null.
ORVANE_API GdiObject* LookupGdiObject(HGDIOBJ handle);
// Deletes a registered, non-stock object: TRUE. Unknown handles: FALSE.
// An object still selected into a DC must not be deleted (the kit checks).
ORVANE_API BOOL DeleteObject(HGDIOBJ handle);
ORVANE_API DWORD GetObjectType(HGDIOBJ handle);

// Makes and registers an object of a GdiObject-derived type T.
template <class T, class... Args>
T* NewGdiObject(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  RegisterGdiObject(static_cast<HGDIOBJ>(object), object);
  return object;
}
// The registered object of a handle if it has the given kind.
template <class T>
T* GdiCast(HGDIOBJ handle, DWORD type) {
  GdiObject* object = LookupGdiObject(handle);
  return object && object->objectType == type ? static_cast<T*>(object) : nullptr;
}

// ---- Regions: a set of disjoint rectangles, sorted by top then left.
struct ORVANE_API HRGN__ : GdiObject {
  HRGN__() : GdiObject(OBJ_REGION) {}
  std::vector<RECT> rects;
  // How the region was made (kept for checks of window shapes).
  enum class Shape { Rectangles, RoundRect, Ellipse };
  Shape shape = Shape::Rectangles;
  RECT shapeBounds;
  int ellipseWidth = 0;
  int ellipseHeight = 0;
};
ORVANE_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
ORVANE_API HRGN CreateRectRgnIndirect(const RECT* rect);
// Rectangle (right and bottom exclusive) with corners cut by ellipses of the
// given width and height, one rectangle per scan line in the corners.
ORVANE_API HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth,
                                   int ellipseHeight);
ORVANE_API HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
// dest = a op b (RGN_COPY: a). Returns NULLREGION/SIMPLEREGION/COMPLEXREGION,
// RGN_ERROR for bad handles or mode.
ORVANE_API int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
ORVANE_API BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
ORVANE_API int OffsetRgn(HRGN rgn, int dx, int dy);
ORVANE_API int GetRgnBox(HRGN rgn, RECT* box);
ORVANE_API BOOL PtInRegion(HRGN rgn, int x, int y);
ORVANE_API BOOL RectInRegion(HRGN rgn, const RECT* rect);
ORVANE_API BOOL EqualRgn(HRGN a, HRGN b);
// The window's shape in window coordinates; the window owns the region from
// now on (the caller must not delete it). Null removes the shape.
ORVANE_API int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw);
// Copies the window's shape into `rgn`; RGN_ERROR when it has none.
ORVANE_API int GetWindowRgn(HWND hwnd, HRGN rgn);

// ---- Rectangle helpers.
ORVANE_API BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
ORVANE_API BOOL SetRectEmpty(RECT* rect);
ORVANE_API BOOL CopyRect(RECT* dst, const RECT* src);
ORVANE_API BOOL IsRectEmpty(const RECT* rect);
ORVANE_API BOOL PtInRect(const RECT* rect, POINT pt);
ORVANE_API BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b);
ORVANE_API BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b);
ORVANE_API BOOL SubtractRect(RECT* dst, const RECT* a, const RECT* b);
ORVANE_API BOOL OffsetRect(RECT* rect, int dx, int dy);
ORVANE_API BOOL InflateRect(RECT* rect, int dx, int dy);
ORVANE_API BOOL EqualRect(const RECT* a, const RECT* b);

// ---- Device contexts.
// State the kit keeps per DC beyond the fields below (saved states, the
// drawing recorder, ...).
struct ORVANE_API DcExtension {
  virtual ~DcExtension();
};

struct ORVANE_API HDC__ : GdiObject {
  // type: OBJ_DC (window and screen DCs) or OBJ_MEMDC (the kit's memory DCs).
  explicit HDC__(DWORD type) : GdiObject(type) {}
  ~HDC__() override;  // destroys cr and the two regions

  cairo_t* cr = nullptr;                 // owned
  cairo_surface_t* surface = nullptr;    // drawn on (window buffer or bitmap); not owned
  HWND hwnd = nullptr;                   // the window of a window DC
  POINT origin;                          // device origin of the DC inside `surface`
  SIZE extent;                           // drawable size from the origin
  HRGN systemClip = nullptr;             // owned; what the DC may touch (DC coordinates)
  HRGN clip = nullptr;                   // owned; the application's clip (kit)
  // Selected objects (the kit selects, deletes and restores them).
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  HBRUSH brush = nullptr;
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  POINT viewportOrg;
  POINT windowOrg;
  UINT textAlign = 0;
  int mapMode = 1;       // MM_TEXT
  int rop2 = 13;         // R2_COPYPEN
  int stretchMode = 1;   // BLACKONWHITE
  int polyFillMode = 1;  // ALTERNATE
  std::unique_ptr<DcExtension> extension;
};

// Sets cr's matrix to translate(origin + viewportOrg - windowOrg) and its
// clip to systemClip ∩ clip (each when set). The kit calls it after changing
// the origins or the clip.
ORVANE_API void ApplyDcState(HDC dc);
// A window DC that is not a paint DC (released with ReleaseDC): the client
// area, clipped to the window's visible part. GetDC(null) (and the desktop)
// gives a screen DC for measuring: it draws nowhere. Null when the window is
// gone, or for the desktop while the display model has no desktop.
ORVANE_API HDC GetDC(HWND hwnd);
// The whole window including its non-client area.
ORVANE_API HDC GetWindowDC(HWND hwnd);
ORVANE_API int ReleaseDC(HWND hwnd, HDC dc);
ORVANE_API HWND WindowFromDC(HDC dc);

// ---- Painting. The update region of a window collects what was invalidated;
// the window's thread takes a WM_PAINT while it is not empty (after posted
// messages). BeginPaint erases (WM_ERASEBKGND) when asked, validates and gives
// a DC clipped to the update region; EndPaint shows the result.
ORVANE_API HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
ORVANE_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// Null rect = the whole client area.
ORVANE_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
ORVANE_API BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
ORVANE_API BOOL ValidateRect(HWND hwnd, const RECT* rect);
ORVANE_API BOOL ValidateRgn(HWND hwnd, HRGN rgn);
ORVANE_API BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
ORVANE_API int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase);
// Sends WM_PAINT now when the update region is not empty.
ORVANE_API BOOL UpdateWindow(HWND hwnd);
ORVANE_API BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags);
ORVANE_API COLORREF GetSysColor(int index);

// ---- Layered windows (WS_EX_LAYERED).
// Whole-window opacity and colour key; shown on X11 as the window opacity.
ORVANE_API BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
ORVANE_API BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);
// Moves/sizes the window to dst/size and replaces its buffer with the
// source DC's pixels at srcPt (premultiplied ARGB, AC_SRC_ALPHA); blend's
// constant alpha applies on top. The window then paints nothing itself.
ORVANE_API BOOL UpdateLayeredWindow(HWND hwnd, HDC dstDc, const POINT* dst, const SIZE* size,
                                    HDC srcDc, const POINT* srcPt, COLORREF key,
                                    const BLENDFUNCTION* blend, DWORD flags);

}  // namespace plat
