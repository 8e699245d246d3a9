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

std::mutex g_shadowMutex;
// Never destroyed: a shadow owned by a static window is destroyed after
// the function-local statics, and must still find the map.
std::map<HWND, CWndShadow*>& Shadows() {
  static auto* shadows = new std::map<HWND, CWndShadow*>;
  return *shadows;
}

LRESULT ShadowWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  if (msg == WM_MOUSEACTIVATE) return 3;  // MA_NOACTIVATE
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

CWndShadow::CWndShadow() = default;

CWndShadow::~CWndShadow() {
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
  Initialize(nullptr);
  m_hParent = hParentWnd;
  HWND owner = GetWindow(hParentWnd, GW_OWNER);
  m_hWnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kShadowClass,
                           nullptr, WS_POPUP, 0, 0, 1, 1, owner, nullptr, nullptr, nullptr);
  // Behind its window whatever restacks either, a window manager included.
  KeepWindowUnder(m_hWnd, hParentWnd);
  {
    std::lock_guard<std::mutex> lock(g_shadowMutex);
    Shadows()[hParentWnd] = this;
  }
  m_OriginParentProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hParentWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWndShadow::ParentProc)));
  if (IsWindowVisible(hParentWnd)) Show(true);
}

bool CWndShadow::SetSize(int NewSize) {
  if (NewSize > 20 || NewSize < -20) return false;
  m_nSize = NewSize;
  if (m_bVisible) Update();
  return true;
}

bool CWndShadow::SetSharpness(unsigned int NewSharpness) {
  if (NewSharpness > 20) return false;
  m_nSharpness = NewSharpness;
  if (m_bVisible) Update();
  return true;
}

bool CWndShadow::SetDarkness(unsigned int NewDarkness) {
  if (NewDarkness > 255) return false;
  m_nDarkness = NewDarkness;
  if (m_bVisible) Update();
  return true;
}

bool CWndShadow::SetPosition(int NewXOffset, int NewYOffset) {
  if (NewXOffset > 20 || NewXOffset < -20 || NewYOffset > 20 || NewYOffset < -20) return false;
  m_nxOffset = NewXOffset;
  m_nyOffset = NewYOffset;
  if (m_bVisible) Update();
  return true;
}

bool CWndShadow::SetColor(COLORREF NewColor) {
  m_Color = NewColor;
  if (m_bVisible) Update();
  return true;
}

void CWndShadow::Show(bool show) {
  m_bVisible = show && IsSupported();
  if (!m_hWnd) return;
  if (!m_bVisible) {
    ::plat::ShowWindow(m_hWnd, SW_HIDE);
    return;
  }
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
  int w = pw + 2 * size, h = ph + 2 * size;
  HDC dc = CreateImageDC(w, h);
  if (!dc) return;
  cairo_surface_t* s = GetDCSurface(dc);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Falls off from `darkness` at the window's edge to nothing `size` pixels out;
  // lower sharpness makes the fall steeper at first.
  double k = 1.0 + (20.0 - m_nSharpness) / 10.0;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride);
    int dy = y < size ? size - y : (y >= size + ph ? y - (size + ph) + 1 : 0);
    for (int x = 0; x < w; ++x) {
      int dx = x < size ? size - x : (x >= size + pw ? x - (size + pw) + 1 : 0);
      double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      double a = 0;
      if (size == 0) a = (dx == 0 && dy == 0) ? m_nDarkness : 0;
      else if (d < size) a = m_nDarkness * std::pow(1.0 - d / size, k);
      auto alpha = static_cast<std::uint32_t>(std::lround(a));
      row[x] = (alpha << 24) | ((GetRValue(m_Color) * alpha / 255) << 16) | ((GetGValue(m_Color) * alpha / 255) << 8) |
               (GetBValue(m_Color) * alpha / 255);
    }
  }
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
  WNDPROC next = self->m_OriginParentProc;
  switch (msg) {
    case WM_MOVE:
    case WM_WINDOWPOSCHANGED:
      if (self->m_bVisible) self->Update();
      break;
    case WM_SIZE:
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
        Shadows().erase(hwnd);
      }
      if (self->m_hWnd && IsWindow(self->m_hWnd)) DestroyWindow(self->m_hWnd);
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
