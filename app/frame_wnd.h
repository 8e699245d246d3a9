#pragma once
// The steps every frame window of the program takes when its native window
// is created: caption and maximise box off, the paint manager on the
// window, the layout built and attached, the window as its notifier, and
// the drop shadow. A layout that is missing or refused fails the creation
// (the window's WM_CREATE answers -1) with an ERROR line naming it.

#include "kitext/wnd_fram.h"
#include "platform/kit/UIlib.h"

struct ShadowSpec {
  int size = 7;
  unsigned sharpness = 20;
  unsigned darkness = 70;
  int x = 0;
  int y = 5;
  plat::COLORREF color = 0;
};

// Applies the style change and builds the layout; false when the layout
// cannot be used.
bool BuildFrameLayout(plat::HWND hwnd, DuiLib::CPaintManagerUI& pm, const wchar_t* layout,
                      DuiLib::INotifyUI* notifier, DuiLib::IDialogBuilderCallback* callback = nullptr);
// Makes the drop shadow of the window.
void CreateFrameShadow(plat::HWND hwnd, DuiLib::CWndShadow& shadow, const ShadowSpec& spec = ShadowSpec());
// The common end of a frame window: the notifier leaves its manager.
void ReleaseFrameLayout(DuiLib::CPaintManagerUI& pm, DuiLib::INotifyUI* notifier);

// A frame window of one layout file: the layout is built on WM_CREATE
// (then OnLayoutBuilt binds the window's controls) and released with the
// window; Escape cancels it unless the window says otherwise.
class CLayoutFrameWnd : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnFinalMessage(plat::HWND hWnd) override;

 protected:
  explicit CLayoutFrameWnd(const wchar_t* layout, bool escapeCancels = true)
      : m_layout(layout), m_escapeCancels(escapeCancels) {}
  virtual void OnLayoutBuilt() = 0;

  DuiLib::CWndShadow m_shadow;

 private:
  const wchar_t* m_layout;
  bool m_escapeCancels;
};

// The top-left corner nearest to `wanted` at which a window of the given
// size lies inside the work area of the monitor nearest to it; a window
// larger than the work area keeps its left and top edges there.
plat::POINT KeepInWorkArea(plat::POINT wanted, int width, int height);
// Moves the window's top-left corner to `wanted`, kept inside the work area
// as above (no resize; `insertAfter` as SetWindowPos takes it).
void MoveWindowInWorkArea(plat::HWND hwnd, plat::HWND insertAfter, plat::POINT wanted);
