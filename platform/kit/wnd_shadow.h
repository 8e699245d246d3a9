#pragma once
// A drop shadow for a window: the window's rectangle, moved by the position
// offset, faded out over `size` pixels; darkness is the opacity at the edge
// (0-255), sharpness (0-20) how quickly it fades. On X11 the window draws it
// itself, around what it shows (SetWindowDropShadow), so it lies behind the
// window whatever a window manager restacks; only while a compositor runs,
// as translucent pixels cannot show without one. Headless it is a layered,
// click-through pop-up kept just below the window and moved, sized, shown
// and hidden with it (it listens to the window's messages).
#include "platform/kit/ui_base.h"

namespace DuiLib {

class UILIB_API CWndShadow {
 public:
  CWndShadow();
  virtual ~CWndShadow();

  static bool Initialize(HINSTANCE hInstance);
  void Create(HWND hParentWnd);

  bool SetSize(int NewSize = 0);                   // -20 .. 20
  bool SetSharpness(unsigned int NewSharpness = 5);  // 0 .. 20
  bool SetDarkness(unsigned int NewDarkness = 200);  // 0 .. 255
  bool SetPosition(int NewXOffset = 5, int NewYOffset = 5);  // -20 .. 20 each
  bool SetColor(COLORREF NewColor = 0);

  // The pop-up of the headless shadow; null on X11.
  HWND GetHWND() const { return m_hWnd; }
  // Whether translucent windows can show on the current back end.
  static bool IsSupported();

 protected:
  static LRESULT ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void Update();
  void Show(bool show);
  // Settings changed: redrawn where they show.
  void Changed();
  DropShadow Spec() const;

  HWND m_hWnd = nullptr;
  HWND m_hParent = nullptr;
  WNDPROC m_OriginParentProc = nullptr;
  int m_nSize = 0;
  unsigned int m_nSharpness = 5;
  unsigned int m_nDarkness = 200;
  int m_nxOffset = 5;
  int m_nyOffset = 5;
  COLORREF m_Color = 0;
  bool m_bVisible = false;
  bool m_inWindow = false;  // the window draws it (X11)
};

}  // namespace DuiLib
