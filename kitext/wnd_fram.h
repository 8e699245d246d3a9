#pragma once
// The frameless base of every kit window: no system caption or border, the
// layout decides where the window is dragged and resized, rounded corners
// cut by a region, a maximised window fits the work area, and a fixed set of
// keys reaches the window as WM_HOTKEY.
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_window.h"

namespace DuiLib {

// Hot-key ids the window sends itself for key presses.
enum : int {
  kHotKeyCopy = 1000,       // Ctrl+C
  kHotKeyCut = 1001,        // Ctrl+X
  kHotKeyPaste = 1002,      // Ctrl+V
  kHotKeyDelete = 1003,     // Delete
  kHotKeySelectAll = 1004,  // Ctrl+A
  kHotKeyEnter = 1005,      // Enter
  kHotKeyRefresh = 1006,    // F5
  kHotKeyBack = 1007,       // Backspace
  kHotKeyEscape = 1008,     // Esc
  kHotKeyLeft = 1009,
  kHotKeyRight = 1010,
  kHotKeyUp = 1011,
  kHotKeyDown = 1012,
};

class UILIB_API CWndFram : public CWindowWnd, public IAcceleratorsManager {
 public:
  CWndFram();
  ~CWndFram() override;

  LPCTSTR GetWindowClassName() const override = 0;
  LPCTSTR GetSuperClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  // Key-down messages become WM_HOTKEY to the window itself (see the ids
  // above); Enter does not while a push button has the keyboard.
  virtual void HandleKeyMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  CPaintManagerUI& GetPaintManager() { return m_pm; }

  // The hot-key id of a key press, or 0 (ctrl: whether Ctrl is held).
  static int HotKeyOf(int vk, bool ctrl);

 protected:
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

  CPaintManagerUI m_pm;
};

}  // namespace DuiLib
