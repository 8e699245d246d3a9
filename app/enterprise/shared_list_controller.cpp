/*
 * Runs the co-share list page of the browser window. Binding looks up the controls by name, raises
 * the loading overlay and asks the share-list manager to reload; the answer returns through the
 * listener callbacks, which attach the row source or start a failure tip, and both take the
 * overlay down. The manager must be set before BindControls, or nothing loads; without the paint
 * manager no control is found and a loaded list is ignored. A double click sends the selected
 * index to the manager, and the model it returns goes on to the browser window.
 */
#include "app/enterprise/shared_list_controller.h"

#include <cwchar>

#include "account/corp_manager.h"
#include "account/user_info_manager.h"
#include "app/manager_holder.h"
#include "app/wnd_manager.h"
#include "core/action_tips.h"
#include "core/listener.h"
#include "kitext/list_ex.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/ui_animation.h"
#include "platform/win/window.h"

using namespace DuiLib;

namespace {

// A null control counts as hidden, so a layout that lacks an overlay needs no check at the call.
bool ShareListShown(CControlUI* control) { return control && control->IsVisible(); }

void ShareListPlayGif(CControlUI* gif) {
  if (auto* animation = gif ? dynamic_cast<IUIAnimation*>(gif) : nullptr) animation->PlayAnimation(0);
}

void ShareListPauseGif(CControlUI* gif) {
  if (auto* animation = gif ? dynamic_cast<IUIAnimation*>(gif) : nullptr) animation->PasedAnimation(0);
}

// The list interface has no removal; the managers that keep listeners do.
void LeaveShareListListeners(const std::shared_ptr<IShareListManager>& manager, IShareListManagerListener* listener) {
  // This is a cross-cast from the list interface to the listener base. It gives null for a manager
  // without that base, and then nothing is removed.
  if (auto* listeners = dynamic_cast<CListener<IShareListManagerListener>*>(manager.get()))
    listeners->RemoveListener(listener);
}

}  // namespace

CSharedListController::~CSharedListController() {
  // Leaving comes before the release: other holders can keep the manager alive after this object,
  // and it would go on notifying a destroyed listener.
  if (m_manager) LeaveShareListListeners(m_manager, this);
  m_pm = nullptr;
  m_manager.reset();
}

void CSharedListController::SetPaintManager(CPaintManagerUI* pm) {
  if (pm) m_pm = pm;
}

void CSharedListController::SetShareListManager(std::shared_ptr<IShareListManager> manager) {
  // Setting the same manager again changes nothing, so the registration is neither dropped nor
  // repeated.
  if (manager == m_manager) return;
  if (m_manager) LeaveShareListListeners(m_manager, this);
  m_manager = std::move(manager);
  if (m_manager) m_manager->AddListener(this);
}

CControlUI* CSharedListController::Find(const wchar_t* name) const { return m_pm ? m_pm->FindControl(name) : nullptr; }

int CSharedListController::BindControls() {
  if (m_pm) {
    m_dataSource.SetPaintManager(m_pm);
    CControlUI* list = Find(L"heartsignmanagerlistui");
    m_list = list ? static_cast<CListUIEx*>(list->GetInterface(L"ListEx")) : nullptr;
    m_signLoading = Find(L"signLoading");
    m_shareListLoadingGif = Find(L"sharelistloadinggif");
    m_fileListLoading = Find(L"filelistLoading");
    m_fileListLoadingGif = Find(L"filelistLoadinggif");
    m_shareFileListLoading = Find(L"sharefilelistLoading");
    m_shareFileListLoadingGif = Find(L"sharefilelistLoadinggif");
    CControlUI* tabs = Find(L"switchmode");
    m_switchMode = tabs ? static_cast<CTabLayoutUI*>(tabs->GetInterface(L"TabLayout")) : nullptr;
  }
  if (!m_manager) return -1;
  // The overlay goes up before the request because an answer may arrive inside DoUpdateShareList;
  // in the other order it would be raised after the load had ended.
  StartLoading();
  m_manager->DoUpdateShareList();
  return 0;
}

void CSharedListController::StartLoading() {
  auto& tips = CActionToolTipsManager::Get();
  if (!tips) return;
  tips->StartAction(TipsType_LoadingList);
  // No empty-list message while the list loads.
  if (m_list) m_list->SetText(L"");
  if (m_signLoading) m_signLoading->SetVisible(true);
  ShareListPlayGif(m_shareListLoadingGif);
  if (ShareListShown(m_fileListLoading)) {
    ShareListPauseGif(m_fileListLoadingGif);
    m_fileListLoading->SetVisible(false);
  }
  if (ShareListShown(m_shareFileListLoading)) {
    ShareListPauseGif(m_shareFileListLoadingGif);
    m_shareFileListLoading->SetVisible(false);
  }
}

void CSharedListController::HideListOverlay() {
  ShareListPauseGif(m_shareListLoadingGif);
  if (ShareListShown(m_signLoading)) m_signLoading->SetVisible(false);
}

void CSharedListController::StopLoading() {
  if (auto& tips = CActionToolTipsManager::Get()) tips->FinishedAction(TipsType_LoadingList, false, true);
  if (m_list) m_list->SetText(kEmptyListText);
  HideListOverlay();
}

void CSharedListController::OnShareListChanged() {
  if (!m_manager || !m_pm) return;
  const int count = m_manager->GetShareListSize();
  if (!m_list) {
    CControlUI* list = Find(L"heartsignmanagerlistui");
    m_list = list ? static_cast<CListUIEx*>(list->GetInterface(L"ListEx")) : nullptr;
  }
  if (!m_list) return;
  // Count and manager go into the source before the list receives it, so the list is not handed a
  // source with the previous load's count.
  m_dataSource.SetItemCount(count);
  m_dataSource.SetShareListManager(m_manager);
  m_list->SetItemHeight(24);
  m_list->SetListDataSource(&m_dataSource, true);
  StopLoading();
}

void CSharedListController::OnShareLoadFolderFailed() {
  if (auto& tips = CActionToolTipsManager::Get()) {
    tips->FinishedAction(TipsType_LoadingList, false, true);
    tips->StartAction__(TipsType_ListFailed, false, 0);
  }
  // StopLoading is not used here, as it would set the empty-list text and make a failed load look
  // like an empty list.
  HideListOverlay();
}

void CSharedListController::OnCorpInfoExpired() {
  CCorpManager& corps = CCorpManager::Get();
  const std::shared_ptr<std::wstring> corpId = corps.getCurCoprId();
  std::shared_ptr<CorpInfoEx> info = corps.GetCorpInfoEx(corpId);
  if (!info) {
    if (auto& users = CManagerHolder::GetInstance().GetUserInfoManager()) users->DoRequestCorpInfoEx();
    return;
  }
  // The details object is shared with the corp manager, so the mark is seen there too, with or
  // without a browser window.
  info->isExpire = 1;
  if (IBrowserWnd* browser = CWndManager::GetInstance().GetMainWnd<IBrowserWnd>()) browser->ShowPackageExpiredPage(info);
}

void CSharedListController::OnListNotify(const wchar_t* type) {
  if (!m_switchMode || m_switchMode->GetCurSel() != 1) return;
  if (!type || std::wcscmp(type, L"itemdbclick") != 0) return;
  if (!m_manager || !m_list) return;
  // A hidden list counts as having no selection. The -1 test precedes the unsigned cast below,
  // which would turn -1 into 4294967295.
  const int focused = m_list->IsVisible() ? m_list->GetCurSel() : -1;
  if (focused == -1) return;
  IBrowserWnd* browser = CWndManager::GetInstance().GetMainWnd<IBrowserWnd>();
  if (!browser) return;
  std::shared_ptr<IFolderManager> model = m_manager->DoOpenShareFolder(static_cast<unsigned int>(focused));
  // An empty model is not handed over; the page then opens the one bound before.
  if (model) browser->OpenSharedSpace(model);
  // Posting instead of sending lets this notification return before the browser window handles the
  // message.
  if (plat::HWND hwnd = browser->GetHWND(); hwnd && plat::IsWindow(hwnd))
    plat::PostMessageW(hwnd, kOpenShareRootMessage, 0, 0);
}
