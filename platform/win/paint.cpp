// Window buffers, device contexts, update regions and WM_PAINT, layered
// windows and window shapes.
#include <algorithm>

#include "platform/win/window_table.h"

namespace plat {

using namespace win;

// Draws windows through cairo into one image buffer per top-level window, which its child windows
// share. Invalidation collects rectangles in each window's update list and puts the window on its
// thread's needPaint list; NextPaint turns an entry into WM_PAINT. BeginPaint takes the update
// list and makes a DC clipped to it, and EndPaint frees the DC and presents the painted area
// through the backend. Functions ending in Locked expect the table lock to be held. Messages and
// backend calls go out after the function's own lock scope has ended, working from values copied
// under it.
HDC__::~HDC__() {
  if (cr) cairo_destroy(cr);
  if (systemClip) DeleteObject(systemClip);
  if (clip) DeleteObject(clip);
}

// Rebuilds the cairo clip and matrix from the DC's fields, so it has to run again after one of
// them changes. Both clip regions are relative to the DC origin, and successive cairo_clip calls
// intersect them.
void ApplyDcState(HDC dc) {
  if (!dc || !dc->cr) return;
  cairo_t* cr = dc->cr;
  cairo_reset_clip(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, dc->origin.x, dc->origin.y);
  for (HRGN rgn : {dc->systemClip, dc->clip}) {
    if (!rgn) continue;
    cairo_new_path(cr);
    for (const RECT& r : rgn->rects)
      cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr);  // an empty path clips everything away
  }
  cairo_new_path(cr);
  // Applied after clipping, so the logical origin moves the drawing but not the clip. A viewport
  // origin of 10 and a window origin of 3 shift x by 7.
  cairo_translate(cr, dc->viewportOrg.x - dc->windowOrg.x, dc->viewportOrg.y - dc->windowOrg.y);
}

namespace win {

// Returns the top-level window's buffer, replaced when the window size has changed. An empty
// window still gets 1 by 1 pixel. The window owns the surface; a DC made earlier keeps the old one
// alive through its cairo reference.
cairo_surface_t* BufferLocked(Window* top) {
  const int width = std::max<int>(1, top->rect.right - top->rect.left);
  const int height = std::max<int>(1, top->rect.bottom - top->rect.top);
  cairo_surface_t* old = top->buffer;
  if (old && cairo_image_surface_get_width(old) == width && cairo_image_surface_get_height(old) == height)
    return old;
  cairo_surface_t* fresh = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (old) {
    // Keep what was drawn until the window paints its new size.
    cairo_t* cr = cairo_create(fresh);
    // SOURCE copies alpha as it is instead of blending it. Area beyond the old size stays
    // transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, old, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(old);
  }
  top->buffer = fresh;
  return fresh;
}

bool ColorKeyLocked(const Window* top, std::uint32_t* rgb) {
  // UpdateLayeredWindow's content carries its own transparency.
  if (!top->layeredAttrs || !(top->layeredFlags & LWA_COLORKEY) || top->updatedLayered) return false;
  // COLORREF keeps red in the low byte while the buffer's pixels keep blue there, so the two are
  // swapped. RGB(255, 128, 0) is 0x0080FF as a key and becomes 0xFF8000.
  const COLORREF key = top->layeredKey;
  *rgb = ((key & 0xFFu) << 16) | (key & 0xFF00u) | ((key >> 16) & 0xFFu);
  return true;
}

// Tells whether the buffer pixel at x, y has the key colour. Points outside the buffer count as
// not keyed out.
bool KeyedOutLocked(Window* top, int x, int y) {
  std::uint32_t key = 0;
  if (!top->buffer || !ColorKeyLocked(top, &key)) return false;
  cairo_surface_t* b = top->buffer;
  // Pending cairo drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(b);
  const unsigned char* data = cairo_image_surface_get_data(b);
  if (!data || x < 0 || y < 0 || x >= cairo_image_surface_get_width(b) || y >= cairo_image_surface_get_height(b))
    return false;
  const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(b));
  // The alpha byte is masked off, as the key has none.
  return (row[x] & 0xFFFFFFu) == key;
}

// Pointers are cleared after freeing, so a second call does no harm.
void FreeWindowResourcesLocked(Window* w) {
  if (w->buffer) cairo_surface_destroy(w->buffer);
  w->buffer = nullptr;
  if (w->shape) DeleteObject(w->shape);
  w->shape = nullptr;
  w->props.clear();
  w->dialog.reset();
}

// Keeps a window at most once in its thread's list. The entry only makes it a candidate: NextPaint
// checks whether something is really left to paint.
void MarkNeedPaintLocked(Window* w) {
  if (w->system) return;
  auto& list = WinTable().needPaint[w->thread];
  if (std::find(list.begin(), list.end(), w->handle) == list.end()) list.push_back(w->handle);
}

void DropPaintLocked(Window* w) {
  // Uses find rather than [], which would add an empty list for a thread that has none.
  auto it = WinTable().needPaint.find(w->thread);
  if (it == WinTable().needPaint.end()) return;
  auto& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), w->handle), list.end());
}

// Adds a client rectangle, or the whole client area for null, to what waits to be painted. Parts
// outside the client area are cut off, and nothing happens if none is left. Windows filled by
// UpdateLayeredWindow are skipped, since their content does not come from WM_PAINT.
void InvalidateLocked(Window* w, const RECT* clientRect, bool erase, bool children) {
  if (!w || w->system || w->updatedLayered) return;
  RECT bounds{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  RECT r = bounds;
  if (clientRect && !IntersectRect(&r, clientRect, &bounds)) return;
  if (IsRectEmpty(&r)) return;
  // A list paints many controls that each invalidate inside what already waits.
  const bool covered = std::any_of(w->update.begin(), w->update.end(), [&r](const RECT& u) {
    return r.left >= u.left && r.right <= u.right && r.top >= u.top && r.bottom <= u.bottom;
  });
  if (!covered) w->update = RectsCombine(w->update, RectsOf(r), RGN_OR);
  if (erase) w->updateErase = true;
  MarkNeedPaintLocked(w);
  // Without WS_CLIPCHILDREN the parent paints over its children: they are
  // painted again afterwards.
  if (!children || (w->style & WS_CLIPCHILDREN)) return;
  for (HWND c : w->children) {
    Window* cw = Find(c);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    RECT inChild = r;
    // A child's rect is relative to the parent's client area and its client to its own window.
    // With rect.left 20 and client.left 2, parent x 30 becomes child x 8.
    OffsetRect(&inChild, -(cw->rect.left + cw->client.left), -(cw->rect.top + cw->client.top));
    InvalidateLocked(cw, &inChild, erase, true);
  }
}

// Fills in a WM_PAINT for the calling thread, limited to filter and its descendants if given. The
// window stays listed, so the message comes again until BeginPaint or a validation clears its
// update list.
bool NextPaint(HWND filter, MSG* out) {
  Lock lock = LockTable();
  auto it = WinTable().needPaint.find(GetCurrentThreadId());
  if (it == WinTable().needPaint.end()) return false;
  auto& list = it->second;
  // Drops entries that are gone or have nothing left to paint. The index advances only when
  // nothing was erased, as erasing moves the next entry into place.
  for (size_t i = 0; i < list.size();) {
    Window* w = Find(list[i]);
    if (!w || (w->update.empty() && !w->internalPaint)) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  for (HWND h : list) {
    if (!VisibleLocked(h)) continue;
    if (filter && h != filter && !IsChild(filter, h)) continue;
    // Parents paint before their children.
    HWND pick = h;
    // Climbs through the ancestors and keeps the last one that is listed, visible and within the
    // filter, so the outermost goes first. An ancestor that does not qualify is passed over
    // without ending the climb.
    for (Window* w = Find(h); w && (w->style & WS_CHILD);) {
      Window* p = Find(w->parent);
      if (!p) break;
      if (std::find(list.begin(), list.end(), w->parent) != list.end() && VisibleLocked(w->parent) &&
          (!filter || w->parent == filter || IsChild(filter, w->parent)))
        pick = w->parent;
      w = p;
    }
    Window* pw = Find(pick);
    // An internal paint request is used up by handing out the message; the update list is left for
    // BeginPaint.
    pw->internalPaint = false;
    *out = MSG{};
    out->hwnd = pick;
    out->message = WM_PAINT;
    out->time = GetTickCount();
    return true;
  }
  return false;
}

namespace {

// The part of a window that can be seen, in its own window (or client)
// coordinates: clipped by every ancestor's client area, without the
// children when it clips them.
RectList VisiblePartLocked(HWND hwnd, bool client) {
  Window* w = Find(hwnd);
  if (!w) return {};
  RECT own = client ? RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top}
                    : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  RectList part = RectsOf(own);
  const POINT base = client ? ClientOrigin(hwnd) : WindowOrigin(hwnd);
  // Goes up to the first window without WS_CHILD. Each parent's client area is moved into this
  // window's coordinates: a parent origin at x 100 and a base at x 110 give a left edge of -10.
  for (Window* a = w; a && (a->style & WS_CHILD);) {
    Window* p = Find(a->parent);
    if (!p) break;
    const POINT pc = ClientOrigin(a->parent);
    RECT pr{pc.x - base.x, pc.y - base.y, pc.x - base.x + (p->client.right - p->client.left),
            pc.y - base.y + (p->client.bottom - p->client.top)};
    part = RectsCombine(part, RectsOf(pr), RGN_AND);
    a = p;
  }
  // Child rects are in client coordinates, so they are cut out only of a client DC.
  if (client && (w->style & WS_CLIPCHILDREN)) {
    for (HWND c : w->children) {
      Window* cw = Find(c);
      if (!cw || !(cw->style & WS_VISIBLE)) continue;
      part = RectsCombine(part, RectsOf(cw->rect), RGN_DIFF);
    }
  }
  return part;
}

// Makes a DC that draws into the root window's buffer, shifted to this window's place in it. A
// null limit means no extra clipping, while an empty list clips everything away.
HDC MakeWindowDc(HWND hwnd, bool client, const RectList* limit) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w || w->system) return nullptr;
  Window* top = Find(RootOf(hwnd));
  if (!top) return nullptr;
  cairo_surface_t* surface = BufferLocked(top);
  POINT offset = BufferOffset(hwnd);
  if (client) {
    offset.x += w->client.left;
    offset.y += w->client.top;
  }
  HDC__* dc = NewGdiObject<HDC__>(OBJ_DC);
  dc->surface = surface;
  dc->cr = cairo_create(surface);
  dc->hwnd = hwnd;
  dc->origin = offset;
  dc->extent = client ? SIZE{w->client.right - w->client.left, w->client.bottom - w->client.top}
                      : SIZE{w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  RectList part = VisiblePartLocked(hwnd, client);
  if (limit) part = RectsCombine(part, *limit, RGN_AND);
  HRGN__* rgn = NewGdiObject<HRGN__>();
  rgn->rects = std::move(part);
  // The DC owns this region from here and deletes it in its destructor.
  dc->systemClip = rgn;
  ApplyDcState(dc);
  return dc;
}

// Drawing goes to a scratch pixel and is not shown. hwnd stays null, which is how ReleaseDC
// recognises such a DC.
HDC MakeScreenDc() {
  HDC__* dc = NewGdiObject<HDC__>(OBJ_DC);
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  dc->cr = cairo_create(scratch);
  dc->surface = scratch;  // kept alive by cr
  cairo_surface_destroy(scratch);
  dc->extent = SIZE{1, 1};
  return dc;
}

// Shows the DC's area of the window and frees the DC.
int FinishDc(HWND hwnd, HDC dc, const RECT* onlyClientRect) {
  HDC__* d = GdiCast<HDC__>(dc, OBJ_DC);
  if (!d || d->hwnd != hwnd) return 0;
  HWND root = nullptr;
  RECT area{};
  bool haveArea = false;
  if (hwnd) {
    Lock lock = LockTable();
    if (Find(hwnd)) {
      root = RootOf(hwnd);
      // Origin and extent place the DC's area in the root's buffer. It is worked out before
      // DeleteObject, after which d is gone.
      area = RECT{d->origin.x, d->origin.y, d->origin.x + d->extent.cx, d->origin.y + d->extent.cy};
      if (onlyClientRect) {
        RECT r = *onlyClientRect;
        OffsetRect(&r, d->origin.x, d->origin.y);
        IntersectRect(&area, &area, &r);
      }
      // If the window no longer exists, no area is set: the DC is still freed but nothing is
      // presented.
      haveArea = !IsRectEmpty(&area);
    }
  }
  cairo_surface_flush(d->surface);
  DeleteObject(dc);
  if (root && haveArea) PresentWindow(root, &area);
  return 1;
}

}  // namespace

// Copies the backend kind and area under the lock and calls the backend without it. A null
// rectangle means the whole window; child and message-only windows are ignored.
void PresentWindow(HWND hwnd, const RECT* windowRect) {
  int kind = 0;
  RECT area;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || !IsTopLevel(w) || w->messageOnly) return;
    kind = w->backend;
    area = windowRect ? *windowRect
                      : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  }
  if (BackendImpl* b = BackendFor(kind)) b->Present(hwnd, area);
}

}  // namespace win

HDC GetDC(HWND hwnd) {
  EnsureInit();
  if (!hwnd || hwnd == GetDesktopWindow()) {
    if (!GetDesktopWindow()) return nullptr;
    return MakeScreenDc();
  }
  return MakeWindowDc(hwnd, true, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
  if (!hwnd || hwnd == GetDesktopWindow()) return GetDC(hwnd);
  return MakeWindowDc(hwnd, false, nullptr);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  HDC__* d = GdiCast<HDC__>(dc, OBJ_DC);
  if (!d) return 0;
  // A screen DC has no window, so it is freed whatever hwnd the caller passes.
  if (!d->hwnd) {
    DeleteObject(dc);
    return 1;
  }
  return FinishDc(hwnd, dc, nullptr);
}

HWND WindowFromDC(HDC dc) {
  HDC__* d = GdiCast<HDC__>(dc, OBJ_DC);
  return d ? d->hwnd : nullptr;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  RectList update;
  bool erase = false;
  bool frame = false;
  bool hasFrame = false;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || w->system) return nullptr;
    // Taking the list here means that an invalidation made while painting starts a new list and
    // leads to another WM_PAINT.
    update.swap(w->update);
    erase = w->updateErase;
    w->updateErase = false;
    w->internalPaint = false;
    frame = w->frameDirty;
    w->frameDirty = false;
    // client is relative to the window's top left corner. If it starts at 0, 0 and has the
    // window's full size, there is no frame to paint.
    hasFrame = w->client.left != 0 || w->client.top != 0 ||
               w->client.right != w->rect.right - w->rect.left ||
               w->client.bottom != w->rect.bottom - w->rect.top;
    DropPaintLocked(w);
  }
  if (frame && hasFrame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
  // Made after WM_NCPAINT, whose handler may resize or destroy the window. If it is gone, this
  // gives null and BeginPaint fails.
  HDC dc = MakeWindowDc(hwnd, true, &update);
  if (!dc) return nullptr;
  ps->hdc = dc;
  ps->rcPaint = RectsBox(update);
  ps->fErase = FALSE;
  // fErase is TRUE when the handler returned 0, which leaves erasing the background to the caller.
  if (erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return FALSE;
  // Presents just the bounding box of the update, not the whole client area.
  return FinishDc(hwnd, ps->hdc, &ps->rcPaint) ? TRUE : FALSE;
}

namespace {

// A null hwnd stands for every top-level window and null rects for the whole client area. Threads
// are noted under the lock and woken after it is released.
BOOL Invalidate(HWND hwnd, const RectList* rects, bool erase) {
  std::vector<DWORD> wake;
  {
    Lock lock = LockTable();
    std::vector<HWND> targets;
    if (!hwnd) {
      for (HWND h : WinTable().topLevels) targets.push_back(h);
    } else {
      if (!Find(hwnd)) return FALSE;
      targets.push_back(hwnd);
    }
    for (HWND h : targets) {
      Window* w = Find(h);
      if (!w || w->system) continue;
      if (rects) {
        for (const RECT& r : *rects) InvalidateLocked(w, &r, erase, true);
      } else {
        InvalidateLocked(w, nullptr, erase, true);
      }
      wake.push_back(w->thread);
    }
  }
  for (DWORD t : wake) queue::WakeThread(t);
  return TRUE;
}

// Null rects validate everything. Once nothing is left the pending erase goes too, but an internal
// paint request keeps the window listed.
BOOL Validate(HWND hwnd, const RectList* rects) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  if (rects) w->update = RectsCombine(w->update, *rects, RGN_DIFF);
  else w->update.clear();
  if (w->update.empty()) {
    w->updateErase = false;
    if (!w->internalPaint) DropPaintLocked(w);
  }
  return TRUE;
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!rect) return Invalidate(hwnd, nullptr, erase != FALSE);
  RectList rects = RectsOf(*rect);
  // An empty rectangle succeeds without marking anything. It must not reach Invalidate as null,
  // which would mean the whole window.
  if (rects.empty()) return IsWindow(hwnd) || !hwnd;
  return Invalidate(hwnd, &rects, erase != FALSE);
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  if (!rgn) return Invalidate(hwnd, nullptr, erase != FALSE);
  HRGN__* r = GdiCast<HRGN__>(rgn, OBJ_REGION);
  if (!r) return FALSE;
  RectList rects = r->rects;
  return Invalidate(hwnd, &rects, erase != FALSE);
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  if (!rect) return Validate(hwnd, nullptr);
  RectList rects = RectsOf(*rect);
  return Validate(hwnd, &rects);
}

BOOL ValidateRgn(HWND hwnd, HRGN rgn) {
  if (!rgn) return Validate(hwnd, nullptr);
  HRGN__* r = GdiCast<HRGN__>(rgn, OBJ_REGION);
  if (!r) return FALSE;
  RectList rects = r->rects;
  return Validate(hwnd, &rects);
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = RectsBox(w->update);
  return w->update.empty() ? FALSE : TRUE;
}

// Copies the update list into the caller's region and leaves it pending. The result tells whether
// the region has no rectangle, one, or several.
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL) {
  HRGN__* r = GdiCast<HRGN__>(rgn, OBJ_REGION);
  if (!r) return RGN_ERROR;
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w) return RGN_ERROR;
  r->rects = w->update;
  r->shape = HRGN__::Shape::Rectangles;
  return r->rects.empty() ? NULLREGION : r->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Sends WM_PAINT directly instead of waiting for NextPaint, parent first and then the children.
BOOL UpdateWindow(HWND hwnd) {
  bool pending = false;
  std::vector<HWND> children;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || w->system) return FALSE;
    pending = (!w->update.empty() || w->internalPaint) && VisibleLocked(hwnd);
    // A copy, since a paint handler may create or destroy children. For one destroyed meanwhile
    // the recursive call returns FALSE and has no effect.
    children = w->children;
  }
  if (pending) SendMessageW(hwnd, WM_PAINT, 0, 0);
  for (HWND c : children) UpdateWindow(c);
  return TRUE;
}

// Applies the flags in a fixed order: invalidate, validate, change the internal, frame and erase
// marks, then paint at once if asked. Setting both RDW_INVALIDATE and RDW_VALIDATE therefore ends
// up validated.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
  if (!hwnd) hwnd = GetDesktopWindow();
  if (!IsWindow(hwnd)) return FALSE;
  RectList rects;
  const RectList* area = nullptr;
  if (rgn) {
    HRGN__* r = GdiCast<HRGN__>(rgn, OBJ_REGION);
    if (!r) return FALSE;
    rects = r->rects;
    area = &rects;
  } else if (rect) {
    rects = RectsOf(*rect);
    area = &rects;
  }
  std::vector<HWND> targets{hwnd};
  // Collects descendants of every depth with an explicit stack. hwnd stays at index 0, which the
  // loops below rely on.
  if (flags & RDW_ALLCHILDREN) {
    Lock lock = LockTable();
    std::vector<HWND> all;
    std::vector<HWND> stack{hwnd};
    while (!stack.empty()) {
      HWND h = stack.back();
      stack.pop_back();
      if (Window* w = Find(h))
        for (HWND c : w->children) {
          all.push_back(c);
          stack.push_back(c);
        }
    }
    targets.insert(targets.end(), all.begin(), all.end());
  }
  if (flags & RDW_INVALIDATE) {
    Invalidate(hwnd, area, (flags & RDW_ERASE) != 0);
    // The area is in hwnd's coordinates, so it is not passed to descendants; they are invalidated
    // whole.
    for (size_t i = 1; i < targets.size(); ++i) Invalidate(targets[i], nullptr, (flags & RDW_ERASE) != 0);
  }
  if (flags & RDW_VALIDATE)
    for (HWND h : targets) Validate(h, h == hwnd ? area : nullptr);
  {
    Lock lock = LockTable();
    for (HWND h : targets) {
      Window* w = Find(h);
      if (!w) continue;
      if (flags & RDW_INTERNALPAINT) {
        w->internalPaint = true;
        MarkNeedPaintLocked(w);
      }
      if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
      if (flags & RDW_FRAME) w->frameDirty = true;
      if (flags & RDW_NOERASE) w->updateErase = false;
    }
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
  Lock lock = LockTable();
  if (Window* w = Find(hwnd)) {
    const DWORD t = w->thread;
    // Released first, so that WakeThread runs without the table lock.
    lock.unlock();
    queue::WakeThread(t);
  }
  return TRUE;
}

COLORREF GetSysColor(int index) {
  // The position is the COLOR_ index, so entries must not be moved or left out: index 5 is the
  // window colour and 15 the button face. The unused entry at 25 keeps the later ones in place.
  static const COLORREF colors[] = {
      RGB(200, 200, 200),  // scroll bar
      RGB(0, 78, 152),     // background
      RGB(153, 180, 209),  // active caption
      RGB(191, 205, 219),  // inactive caption
      RGB(240, 240, 240),  // menu
      RGB(255, 255, 255),  // window
      RGB(100, 100, 100),  // window frame
      RGB(0, 0, 0),        // menu text
      RGB(0, 0, 0),        // window text
      RGB(0, 0, 0),        // caption text
      RGB(180, 180, 180),  // active border
      RGB(244, 247, 252),  // inactive border
      RGB(171, 171, 171),  // application workspace
      RGB(0, 120, 215),    // highlight
      RGB(255, 255, 255),  // highlight text
      RGB(240, 240, 240),  // button face
      RGB(160, 160, 160),  // button shadow
      RGB(109, 109, 109),  // grey text
      RGB(0, 0, 0),        // button text
      RGB(0, 0, 0),        // inactive caption text
      RGB(255, 255, 255),  // button highlight
      RGB(105, 105, 105),  // 3D dark shadow
      RGB(227, 227, 227),  // 3D light
      RGB(0, 0, 0),        // info text
      RGB(255, 255, 225),  // info background
      RGB(0, 0, 0),        // (unused)
      RGB(0, 102, 204),    // hot light
      RGB(185, 209, 234),  // gradient active caption
      RGB(215, 228, 242),  // gradient inactive caption
      RGB(0, 120, 215),    // menu highlight
      RGB(240, 240, 240),  // menu bar
  };
  if (index < 0 || index >= static_cast<int>(sizeof colors / sizeof colors[0])) return 0;
  return colors[index];
}

// ---- Layered windows and shapes.

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  int kind = 0;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED) || !IsTopLevel(w)) return FALSE;
    w->layeredAttrs = true;
    w->layeredKey = key;
    w->layeredAlpha = alpha;
    w->layeredFlags = flags;
    kind = w->backend;
  }
  if (BackendImpl* b = BackendFor(kind)) b->Configure(hwnd);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w || !w->layeredAttrs) return FALSE;
  if (key) *key = w->layeredKey;
  if (alpha) *alpha = w->layeredAlpha;
  if (flags) *flags = w->layeredFlags;
  return TRUE;
}

// Replaces the window's content with pixels from srcDc and takes the window out of normal
// painting: waiting updates are dropped and InvalidateLocked ignores it from now on.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, const POINT* dst, const SIZE* size, HDC srcDc,
                         const POINT* srcPt, COLORREF, const BLENDFUNCTION* blend, DWORD flags) {
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED) || !IsTopLevel(w)) return FALSE;
    w->updatedLayered = true;
    w->update.clear();
    DropPaintLocked(w);
  }
  if (dst || size) {
    RECT r;
    GetWindowRect(hwnd, &r);
    const int x = dst ? dst->x : r.left;
    const int y = dst ? dst->y : r.top;
    const int cx = size ? size->cx : r.right - r.left;
    const int cy = size ? size->cy : r.bottom - r.top;
    // Moved and resized before the copy, so BufferLocked below returns a buffer of the new size.
    // The lock is not held here, which is why the window is looked up again afterwards.
    SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  int kind = 0;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return FALSE;
    kind = w->backend;
    const BYTE alpha = blend ? blend->SourceConstantAlpha : 255;
    // Without ULW_ALPHA the blend's constant alpha is ignored and the window counts as opaque,
    // 255.
    w->layeredAlpha = (flags & ULW_ALPHA) ? alpha : 255;
    HDC__* src = GdiCast<HDC__>(srcDc, OBJ_MEMDC);
    if (!src) src = GdiCast<HDC__>(srcDc, OBJ_DC);
    if (src && src->surface) {
      cairo_surface_t* buffer = BufferLocked(w);
      cairo_t* cr = cairo_create(buffer);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      const int sx = srcPt ? srcPt->x : 0;
      const int sy = srcPt ? srcPt->y : 0;
      // Negative offsets bring the source point to the buffer's corner: with srcPt at 5, 0, source
      // column 5 lands in column 0. SOURCE keeps the source's own alpha.
      cairo_set_source_surface(cr, src->surface, -sx, -sy);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(buffer);
    }
  }
  if (BackendImpl* b = BackendFor(kind)) b->Configure(hwnd);
  PresentWindow(hwnd, nullptr);
  return TRUE;
}

// On success the window takes over the region and frees it on replacement or in
// FreeWindowResourcesLocked, so the caller must not delete it. A null region removes the shape.
int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) {
  if (rgn && !GdiCast<HRGN__>(rgn, OBJ_REGION)) return 0;
  int kind = 0;
  bool top = false;
  {
    Lock lock = LockTable();
    Window* w = Find(hwnd);
    if (!w) return 0;
    HRGN old = w->shape;
    w->shape = rgn;
    // Setting the same region again must not delete it, as the window still uses it.
    if (old && old != rgn) DeleteObject(old);
    kind = w->backend;
    top = IsTopLevel(w);
  }
  if (top)
    if (BackendImpl* b = BackendFor(kind)) b->Configure(hwnd);
  if (redraw) {
    InvalidateRect(hwnd, nullptr, TRUE);
    if (top) PresentWindow(hwnd, nullptr);
  }
  return 1;
}

// Copies the shape into the caller's region, so the window's own one is not handed out. A window
// without a shape gives RGN_ERROR.
int GetWindowRgn(HWND hwnd, HRGN rgn) {
  HRGN__* out = GdiCast<HRGN__>(rgn, OBJ_REGION);
  if (!out) return RGN_ERROR;
  Lock lock = LockTable();
  Window* w = Find(hwnd);
  if (!w || !w->shape) return RGN_ERROR;
  const HRGN__* shape = w->shape;
  out->rects = shape->rects;
  out->shape = shape->shape;
  out->shapeBounds = shape->shapeBounds;
  out->ellipseWidth = shape->ellipseWidth;
  out->ellipseHeight = shape->ellipseHeight;
  return out->rects.empty() ? NULLREGION : out->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace plat
