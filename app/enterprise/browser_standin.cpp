/*
 * Gives the picture preview frames a plain popup window that opens as soon as the object is
 * constructed. The manager or request passed in is not used. Window messages of both classes go
 * through the shared Handle, which builds one fixed layout on WM_CREATE and leaves the rest to the
 * kit's base class.
 */
#include "app/enterprise/browser_standin.h"

#include "platform/kit/UIlib.h"

using namespace DuiLib;
using namespace plat;

namespace {
const wchar_t kEmptyLayout[] =
    L"<Window size=\"640,480\"><VerticalLayout bkcolor=\"#FF1E1F22\"/></Window>";

LRESULT Handle(CWndFram* w, CPaintManagerUI& pm, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) {
    pm.Init(w->GetHWND());
    CDialogBuilder builder;
    CControlUI* root = builder.Create(kEmptyLayout, nullptr, nullptr, &pm);
    if (!root) return -1;
    pm.AttachDialog(root);
    return 0;
  }
  // The qualified call skips virtual dispatch; a plain call would come back through the override
  // into Handle without end.
  return w->CWndFram::HandleMessage(uMsg, wParam, lParam);
}
}  // namespace

CPicturePreviewWndFrame::CPicturePreviewWndFrame(std::shared_ptr<CPicturePreviewManager>) {
  Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 640, 480);
}
CPicturePreviewWndFrame::CPicturePreviewWndFrame(std::shared_ptr<PicturePreviewRequest>) {
  Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 640, 480);
}
CPicturePreviewWndFrame::~CPicturePreviewWndFrame() {
  // The window may already be gone, so the handle is tested first. Destroying it in this body
  // means that messages sent meanwhile still find this class's HandleMessage and a live m_pm.
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}
LRESULT CPicturePreviewWndFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return Handle(this, m_pm, uMsg, wParam, lParam);
}

CSmallPicPreviewWndFrame::CSmallPicPreviewWndFrame(std::shared_ptr<PicturePreviewRequest>) {
  Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 0, 480, 360);
}
CSmallPicPreviewWndFrame::~CSmallPicPreviewWndFrame() {
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}
LRESULT CSmallPicPreviewWndFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return Handle(this, m_pm, uMsg, wParam, lParam);
}
