// Common set-up of the program's frame windows (see frame_wnd.h).
#include "app/frame_wnd.h"

#include "core/log.h"

using namespace DuiLib;

bool BuildFrameLayout(plat::HWND hwnd, CPaintManagerUI& pm, const wchar_t* layout, INotifyUI* notifier,
                      IDialogBuilderCallback* callback) {
  const LONG_PTR style = plat::GetWindowLongPtrW(hwnd, plat::GWL_STYLE);
  plat::SetWindowLongPtrW(hwnd, plat::GWL_STYLE,
                          (style & ~static_cast<LONG_PTR>(plat::WS_CAPTION | plat::WS_MAXIMIZEBOX)) |
                              plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN);
  pm.Init(hwnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(layout, nullptr, callback, &pm);
  if (!root) {
    LogError(L"window layout %ls cannot be used: %ls\n", layout, builder.GetLastErrorMessage().GetData());
    return false;
  }
  pm.AttachDialog(root);
  if (notifier) pm.AddNotifier(notifier);
  return true;
}

void CreateFrameShadow(plat::HWND hwnd, CWndShadow& shadow, const ShadowSpec& spec) {
  CWndShadow::Initialize(CPaintManagerUI::GetInstance());
  shadow.Create(hwnd);
  shadow.SetSize(spec.size);
  shadow.SetSharpness(spec.sharpness);
  shadow.SetDarkness(spec.darkness);
  shadow.SetPosition(spec.x, spec.y);
  shadow.SetColor(spec.color);
}

void ReleaseFrameLayout(CPaintManagerUI& pm, INotifyUI* notifier) {
  if (notifier) pm.RemoveNotifier(notifier);
}
