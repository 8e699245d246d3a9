/*
 * Gives a window a drop shadow in one of two ways. If the window has an X11 window, the settings
 * are handed to SetWindowDropShadow; otherwise a separate layered window is drawn and kept just
 * below it. For the second way Create replaces the parent's window procedure with ParentProc,
 * which finds the shadow object through a map shared by all shadows, follows moves, sizes and
 * visibility, and then calls the old procedure. Setters store a value and call Changed, which
 * applies it at once where there is something to update.
 */
#include "platform/kit/wnd_shadow.h"

#include <X11/Xlib.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "platform/kit/gdi.h"

namespace DuiLib {

namespace {

constexpr const wchar_t* kShadowClass = L"KitShadowWnd";

// Guards the map alone. Release it before calling window functions: they can re-enter ParentProc
// on the same thread, and std::mutex is not recursive.
std::mutex g_shadowMutex;
// Never destroyed: a shadow owned by a static window is destroyed after
// the function-local statics, and must still find the map.
std::map<HWND, CWndShadow*>& Shadows() {
  static auto* shadows = new std::map<HWND, CWndShadow*>;
  return *shadows;
}

// HTTRANSPARENT lets mouse input through to the window underneath.
LRESULT ShadowWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  if (msg == WM_MOUSEACTIVATE) return 3;  // MA_NOACTIVATE
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

CWndShadow::CWndShadow() = default;

CWndShadow::~CWndShadow() {
  if (m_inWindow) {
    if (m_hParent && IsWindow(m_hParent)) SetWindowDropShadow(m_hParent, nullptr);
    // This mode has no map entry, no replaced procedure and no window of its own to undo.
    return;
  }
  if (m_hParent) {
    std::lock_guard<std::mutex> lock(g_shadowMutex);
    Shadows().erase(m_hParent);
  }
  if (m_hParent && IsWindow(m_hParent) && m_OriginParentProc)
    SetWindowLongPtrW(m_hParent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OriginParentProc));
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

bool CWndShadow::Initialize(HINSTANCE hInstance) {
  WNDCLASSEXW existing;
  if (GetClassInfoExW(hInstance, kShadowClass, &existing)) return true;
  WNDCLASSEXW wc;
  wc.lpfnWndProc = ShadowWndProc;
  wc.hInstance = hInstance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kShadowClass;
  return RegisterClassExW(&wc) != 0;
}

// On X11, translucent windows need a compositing manager, which announces itself by owning a
// selection named after the screen, _NET_WM_CM_S0 for screen 0.
bool CWndShadow::IsSupported() {
  if (CurrentBackend() != Backend::X11) return true;
  auto* display = static_cast<Display*>(GetX11Display());
  if (!display) return false;
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  Atom cm = XInternAtom(display, name.c_str(), False);
  return XGetSelectionOwner(display, cm) != None;
}

void CWndShadow::Create(HWND hParentWnd) {
  if (!IsWindow(hParentWnd) || m_hParent) return;
  m_hParent = hParentWnd;
  if (GetX11Window(hParentWnd)) {
    m_inWindow = true;
    Changed();
    return;
  }
  Initialize(nullptr);
  // The shadow shares the parent's owner and is not owned by the parent, because an owned window
  // stays above its owner. ParentProc therefore has to destroy it.
  HWND owner = GetWindow(hParentWnd, GW_OWNER);
  m_hWnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kShadowClass,
                           nullptr, WS_POPUP, 0, 0, 1, 1, owner, nullptr, nullptr, nullptr);
  {
    // The entry goes in before the procedure is replaced, since ParentProc finds its object
    // through it.
    std::lock_guard<std::mutex> lock(g_shadowMutex);
    Shadows()[hParentWnd] = this;
  }
  m_OriginParentProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hParentWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWndShadow::ParentProc)));
  // A window already on screen sends no WM_SHOWWINDOW, so its shadow is shown here.
  if (IsWindowVisible(hParentWnd)) Show(true);
}

bool CWndShadow::SetSize(int NewSize) {
  // A rejected value leaves the old one in place. Negative sizes are allowed; Update uses the
  // magnitude for the margin.
  if (NewSize > 20 || NewSize < -20) return false;
  m_nSize = NewSize;
  Changed();
  return true;
}

bool CWndShadow::SetSharpness(unsigned int NewSharpness) {
  if (NewSharpness > 20) return false;
  m_nSharpness = NewSharpness;
  Changed();
  return true;
}

bool CWndShadow::SetDarkness(unsigned int NewDarkness) {
  if (NewDarkness > 255) return false;
  m_nDarkness = NewDarkness;
  Changed();
  return true;
}

bool CWndShadow::SetPosition(int NewXOffset, int NewYOffset) {
  // Both offsets are checked before either is stored, so a bad pair changes nothing.
  if (NewXOffset > 20 || NewXOffset < -20 || NewYOffset > 20 || NewYOffset < -20) return false;
  m_nxOffset = NewXOffset;
  m_nyOffset = NewYOffset;
  Changed();
  return true;
}

bool CWndShadow::SetColor(COLORREF NewColor) {
  m_Color = NewColor;
  Changed();
  return true;
}

DropShadow CWndShadow::Spec() const {
  DropShadow spec;
  spec.size = m_nSize;
  spec.sharpness = m_nSharpness;
  spec.darkness = m_nDarkness;
  spec.xOffset = m_nxOffset;
  spec.yOffset = m_nyOffset;
  spec.color = m_Color;
  return spec;
}

// A hidden shadow window is not redrawn; Show calls Update, which picks up the stored settings.
void CWndShadow::Changed() {
  if (m_inWindow) {
    const DropShadow spec = Spec();
    if (m_hParent && IsWindow(m_hParent)) SetWindowDropShadow(m_hParent, &spec);
  } else if (m_bVisible) {
    Update();
  }
}

void CWndShadow::Show(bool show) {
  m_bVisible = show && IsSupported();
  if (!m_hWnd) return;
  if (!m_bVisible) {
    ::plat::ShowWindow(m_hWnd, SW_HIDE);
    return;
  }
  // Drawn and placed before it is shown, so no stale image appears.
  Update();
  ::plat::ShowWindow(m_hWnd, SW_SHOWNA);
}

void CWndShadow::Update() {
  if (!m_hWnd || !m_hParent || !IsWindow(m_hParent)) return;
  RECT wr{};
  GetWindowRect(m_hParent, &wr);
  int size = std::abs(m_nSize);
  int pw = wr.right - wr.left, ph = wr.bottom - wr.top;
  if (pw <= 0 || ph <= 0) return;
  // The image has a margin on each side. A 200 by 150 window at (100, 100) with size 7 and offset
  // (0, 5) gives 214 by 164 at (93, 98).
  int w = pw + 2 * size, h = ph + 2 * size;
  HDC dc = CreateImageDC(w, h);
  if (!dc) return;
  cairo_surface_t* s = GetDCSurface(dc);
  // Cairo must be flushed before its pixels are written directly and marked dirty afterwards, or
  // it may work from old contents.
  cairo_surface_flush(s);
  DrawDropShadow(Spec(), pw, ph, cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s));
  cairo_surface_mark_dirty(s);
  POINT dst{wr.left - size + m_nxOffset, wr.top - size + m_nyOffset};
  SIZE sz{w, h};
  POINT src{0, 0};
  BLENDFUNCTION blend;
  blend.AlphaFormat = AC_SRC_ALPHA;
  UpdateLayeredWindow(m_hWnd, nullptr, &dst, &sz, dc, &src, 0, &blend, ULW_ALPHA);
  DeleteDC(dc);
  // Just below the window it belongs to.
  SetWindowPos(m_hWnd, m_hParent, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CWndShadow::ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWndShadow* self = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_shadowMutex);
    auto it = Shadows().find(hwnd);
    if (it != Shadows().end()) self = it->second;
  }
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // Copied now because WM_NCDESTROY clears the field, and the old procedure must still get that
  // message.
  WNDPROC next = self->m_OriginParentProc;
  switch (msg) {
    case WM_MOVE:
    case WM_WINDOWPOSCHANGED:
      if (self->m_bVisible) self->Update();
      break;
    case WM_SIZE:
      // Neither state shows a shadow; a later restore brings it back through the other branch.
      if (wParam == SIZE_MINIMIZED || wParam == SIZE_MAXIMIZED) {
        self->Show(false);
      } else if (IsWindowVisible(hwnd)) {
        self->Show(true);
      }
      break;
    case WM_SHOWWINDOW:
      self->Show(wParam != 0 && !IsIconic(hwnd) && !IsZoomed(hwnd));
      break;
    case WM_NCDESTROY: {
      {
        std::lock_guard<std::mutex> lock(g_shadowMutex);
        // Without this, a new window given the same handle value would find this object.
        Shadows().erase(hwnd);
      }
      if (self->m_hWnd && IsWindow(self->m_hWnd)) DestroyWindow(self->m_hWnd);
      // With the fields cleared the destructor has nothing left to undo, and Create can attach to
      // another window.
      self->m_hWnd = nullptr;
      self->m_hParent = nullptr;
      self->m_OriginParentProc = nullptr;
      break;
    }
    default:
      break;
  }
  return CallWindowProcW(next, hwnd, msg, wParam, lParam);
}

}  // namespace DuiLib
