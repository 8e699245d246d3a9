// The GDI object registry and rectangle helpers.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/win/gdi.h"

namespace plat {
namespace {

// Maps handles to their objects under one mutex and, apart from that, does plain arithmetic on
// rectangles. An object can be found from RegisterGdiObject until UnregisterGdiObject or
// DeleteObject takes its handle out, and of these only DeleteObject frees it. The rectangle
// functions share no state and treat right and bottom as exclusive edges, so a rectangle without
// positive width and height is empty.
struct Registry {
  std::mutex mutex;
  std::unordered_map<HGDIOBJ, GdiObject*> objects;
};

Registry& Objects() {
  static Registry* registry = new Registry;  // outlives static destructors
  return *registry;
}

}  // namespace

GdiObject::~GdiObject() = default;

bool GdiObject::GetSolidColor(COLORREF*) const { return false; }

DcExtension::~DcExtension() = default;

void RegisterGdiObject(HGDIOBJ handle, GdiObject* object) {
  if (!handle || !object) return;
  Registry& reg = Objects();
  std::lock_guard<std::mutex> lock(reg.mutex);
  // Registering a handle again replaces the pointer and does not free the earlier object.
  reg.objects[handle] = object;
}

void UnregisterGdiObject(HGDIOBJ handle) {
  Registry& reg = Objects();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.objects.erase(handle);
}

// The lock ends on return, so the caller must make sure the object is not deleted while it uses
// the pointer.
GdiObject* LookupGdiObject(HGDIOBJ handle) {
  if (!handle) return nullptr;
  Registry& reg = Objects();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.objects.find(handle);
  return it == reg.objects.end() ? nullptr : it->second;
}

BOOL DeleteObject(HGDIOBJ handle) {
  GdiObject* object = nullptr;
  {
    Registry& reg = Objects();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.objects.find(handle);
    if (it == reg.objects.end()) return FALSE;
    // Stock objects stay registered and alive, yet the call reports success.
    if (it->second->stock) return TRUE;
    object = it->second;
    // Erasing under the lock lets only one of two threads deleting the same handle reach the
    // delete.
    reg.objects.erase(it);
  }
  // Done after the lock is released: the mutex is not recursive, so a destructor that used the
  // registry would deadlock.
  delete object;
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ handle) {
  GdiObject* object = LookupGdiObject(handle);
  return object ? object->objectType : 0;
}

// ---- Rectangles.

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL CopyRect(RECT* dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}

BOOL IsRectEmpty(const RECT* rect) {
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL PtInRect(const RECT* rect, POINT pt) {
  return rect && pt.x >= rect->left && pt.x < rect->right && pt.y >= rect->top &&
         pt.y < rect->bottom;
}

BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // Built in a local, so dst may be the same rectangle as a or b.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // Touching edges do not overlap: spans 0..10 and 10..20 give left 10 and right 10, which is
  // empty.
  if (IsRectEmpty(&r)) {
    *dst = RECT{};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // An empty input is left out, or its coordinates would stretch the result: 0,0,0,0 joined with
  // 5,5,10,10 must stay 5,5,10,10.
  if (IsRectEmpty(a)) {
    *dst = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *dst = *a;
  } else {
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(dst);
}

BOOL SubtractRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r = *a;
  RECT i;
  if (IntersectRect(&i, a, b)) {
    // Only a full band across one side can be taken off and leave a rectangle.
    if (i.top == r.top && i.bottom == r.bottom) {
      // If b covers all of a, left moves to right and the result is empty. A band strictly inside
      // matches neither side and leaves a whole.
      if (i.left == r.left) r.left = i.right;
      else if (i.right == r.right) r.right = i.left;
    } else if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top) r.top = i.bottom;
      else if (i.bottom == r.bottom) r.bottom = i.top;
    }
  }
  *dst = r;
  return !IsRectEmpty(dst);
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL InflateRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  // Negative amounts shrink and may cross the edges: 0..10 with dx -6 becomes 6..4, which
  // IsRectEmpty reports as empty.
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return TRUE;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}

}  // namespace plat
