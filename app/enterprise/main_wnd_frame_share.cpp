// The browser window's side of the co-share pages: page 1 lists the
// co-shares, page 2 shows the files of one of them.
#include "app/enterprise/main_wnd_frame.h"
#include "app/enterprise/shared_list_controller.h"
#include "app/manager_holder.h"

#if __has_include("app/enterprise/shared_detail_controller.h")
#include "app/enterprise/shared_detail_controller.h"
// Set only when the detail controller's header is found. It picks between the working bodies and
// the empty ones at the end, so callers of the Share methods compile the same way in both cases.
#define LUMORA_HAS_SHARE_DETAIL 1
#endif

using namespace DuiLib;
using namespace plat;

// Registers the controllers under the addresses of their keys. ShareSetUp looks them up by the
// same keys, so this has to run first.
void CMainWndFrame::AddShareControllers() {
  AddController(std::make_shared<CSharedListController>(), &kSharedListManagerKey);
#ifdef LUMORA_HAS_SHARE_DETAIL
  AddController(std::make_shared<CSharedDetailController>(), &kSharedDetailManagerKey);
#endif
}

void CMainWndFrame::ShareSetUp() {
  // The member is a plain pointer and owns nothing; the window's registry must keep the
  // controller. A missing or differently typed one gives null, which the methods below test before
  // use.
  m_sharedList = dynamic_cast<CSharedListController*>(GetController(&kSharedListManagerKey).get());
  if (m_sharedList) {
    m_sharedList->SetPaintManager(&m_pm);
    m_sharedList->SetShareListManager(CManagerHolder::GetInstance().GetShareListManager());
  }
#ifdef LUMORA_HAS_SHARE_DETAIL
  m_sharedDetail = dynamic_cast<CSharedDetailController*>(GetController(&kSharedDetailManagerKey).get());
  if (m_sharedDetail) {
    // The drop target and the paint manager are handed over first, so they are in place when the
    // controls are bound.
    m_sharedDetail->SetDropTarget(m_dropTarget);
    m_sharedDetail->SetPaintManager(&m_pm);
    m_sharedDetail->BindControls();
  }
#endif
}

// The list controller gets only the type string and cannot tell from it who sent the notification;
// the detail controller gets the whole message.
void CMainWndFrame::ShareNotify(TNotifyUI& msg) {
  if (m_sharedList) m_sharedList->OnListNotify(msg.sType.GetData());
#ifdef LUMORA_HAS_SHARE_DETAIL
  if (m_sharedDetail) m_sharedDetail->OnListNotify(msg);
#endif
}

void CMainWndFrame::ShareReloadList() {
  if (m_sharedList) m_sharedList->BindControls();
}

#ifdef LUMORA_HAS_SHARE_DETAIL

DropFolderInfo CMainWndFrame::ShareDropTargetAt(POINT screenPoint) {
  return m_sharedDetail ? m_sharedDetail->GetDropTargetAt(screenPoint) : DropFolderInfo{};
}
// The vector is lent by address and stays the caller's; no copy is made here.
void CMainWndFrame::ShareFilesDropped(const std::vector<std::wstring>& paths) {
  if (m_sharedDetail) m_sharedDetail->OnFilesDropped(&paths);
}
void CMainWndFrame::ShareDelete() {
  if (m_sharedDetail) m_sharedDetail->ConfirmDeleteSelection();
}
void CMainWndFrame::ShareSave() {
  if (m_sharedDetail) m_sharedDetail->SaveSelectionToCloud();
}
void CMainWndFrame::ShareDownload() {
  if (m_sharedDetail) m_sharedDetail->DownloadSelection();
}
// Depends on Notify having stored the rows and the point at startmoveitem.
void CMainWndFrame::ShareStartDrag() {
  if (m_sharedDetail) m_sharedDetail->BeginDragSelection(m_dragStart.indices, m_dragStart.point);
}
void CMainWndFrame::ShareGoToLevel(int level) {
  if (m_sharedDetail) m_sharedDetail->GoToPathLevel(level);
}
void CMainWndFrame::ShareRefresh() {
  if (m_sharedDetail) m_sharedDetail->OpenShareRoot();
}
void CMainWndFrame::ShareSelectionButtons() {
  if (m_sharedDetail) m_sharedDetail->UpdateSelectionButtons();
}
bool CMainWndFrame::ShareTimer(UINT_PTR id) { return m_sharedDetail && m_sharedDetail->OnTimer(id); }
void CMainWndFrame::ShareHotKey(int id, LPARAM lParam) {
  if (m_sharedDetail) m_sharedDetail->OnHotKey(id, lParam);
}
// The caller's reference is moved on. Without a controller the model is released when the
// parameter goes out of scope.
void CMainWndFrame::ShareOpen(std::shared_ptr<IFolderManager> model) {
  if (m_sharedDetail) m_sharedDetail->SetFolderManager(std::move(model));
}
std::shared_ptr<IFolderManager> CMainWndFrame::ShareFolderManager() {
  return m_sharedDetail ? m_sharedDetail->GetFolderManager() : nullptr;
}

#else

// These give the same answers as the bodies above do when m_sharedDetail is null: no drop folder,
// no action, timer not handled, no model.
DropFolderInfo CMainWndFrame::ShareDropTargetAt(POINT) { return {}; }
void CMainWndFrame::ShareFilesDropped(const std::vector<std::wstring>&) {}
void CMainWndFrame::ShareDelete() {}
void CMainWndFrame::ShareSave() {}
void CMainWndFrame::ShareDownload() {}
void CMainWndFrame::ShareStartDrag() {}
void CMainWndFrame::ShareGoToLevel(int) {}
void CMainWndFrame::ShareRefresh() {}
void CMainWndFrame::ShareSelectionButtons() {}
bool CMainWndFrame::ShareTimer(UINT_PTR) { return false; }
void CMainWndFrame::ShareHotKey(int, LPARAM) {}
void CMainWndFrame::ShareOpen(std::shared_ptr<IFolderManager>) {}
std::shared_ptr<IFolderManager> CMainWndFrame::ShareFolderManager() { return nullptr; }

#endif
