// The browser window's enterprise spaces: the space button, the drop-down,
// the switch to another space, the write buttons by role and the
// package-expired page.
#include "account/change_corp_space.h"
#include "account/corp_manager.h"
#include "app/enterprise/corp_list_wnd.h"
#include "app/enterprise/main_wnd_frame.h"
#include "app/manager_holder.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/list_view_controller.h"
#include "app/shared/trans_list_controller.h"
#include "core/sorttype.h"
#include "core/strutil.h"
#include "folders/my_folder_manager.h"
#include "kitext/gif_player.h"

using namespace DuiLib;
using namespace plat;

// A switch of space runs in steps: OnCorpPicked puts the picked id and name on the drop-down
// button and shows the changing overlay, SelectCorpSpace makes the button's id the current one,
// and LoadCorpSpace rebuilds the views and the folder model from the current space. That order is
// needed because the button's user data is the sole carrier of the id between the first two steps.
// LoadCorpSpace and the expired page both end the overlay. The write buttons follow the role, and
// a role outside the three tested ones leaves them as they were.
void CMainWndFrame::UpdateRoleButtons() {
  const UserRole role = CCorpManager::Get().GetCurUserRole();
  if (role != UserRole_SuperAdmin && role != UserRole_Manager && role != UserRole_Member) return;
  const bool writer = role != UserRole_Member;
  for (CControlUI* c : {m_uploadBtn, m_createFolderBtn, m_renameBtn, m_deleteBtn})
    if (c) c->SetVisible(writer);
}

// An empty or absent list leaves both space buttons untouched, but the role is applied in either
// case.
void CMainWndFrame::UpdateCorpButtons() {
  std::shared_ptr<CorpUIList> corps = CCorpManager::Get().GetCorpListInfo();
  if (corps && !corps->empty() && m_singleSpaceBtn && m_multiSpaceBtn) {
    const bool single = corps->size() == 1;
    m_singleSpaceBtn->SetVisible(single);
    m_multiSpaceBtn->SetVisible(!single);
    const std::shared_ptr<CorpUIInfo>& first = corps->front();
    const std::wstring name = first && first->corpName ? *first->corpName : std::wstring();
    if (m_singleSpaceBtn->IsVisible()) {
      m_singleSpaceBtn->SetText(name.c_str());
    } else {
      // The id travels as the button's user data, which SelectCorpSpace reads back.
      m_multiSpaceBtn->SetUserData(first && first->corpId ? first->corpId->c_str() : L"");
      m_multiSpaceBtn->SetText(name.c_str());
    }
  }
  UpdateRoleButtons();
}

void CMainWndFrame::ShowCorpList() {
  if (!m_multiSpaceBtn) return;
  // The button stays disabled for the whole modal loop, so a second click can't open another
  // drop-down.
  m_multiSpaceBtn->SetEnabled(false);
  const RECT rc = m_multiSpaceBtn->GetPos();
  POINT pt{rc.left, rc.bottom};
  ClientToScreen(m_hWnd, &pt);
  {
    auto* dropDown = new CCorpListWnd(m_hWnd, pt.x, pt.y);
    dropDown->DoModalLoop();
    delete dropDown;
  }
  m_multiSpaceBtn->SetEnabled(true);
}

int CMainWndFrame::OnCorpPicked(const std::wstring& id, const std::wstring& name) {
  m_pickedCorp = {id, name};
  if (m_multiSpaceBtn) {
    m_multiSpaceBtn->SetUserData(id.c_str());
    m_multiSpaceBtn->SetText(name.c_str());
  }
  // The pick is already stored, so the overlay depends only on StopLastCorpSpaceInfo returning
  // true; the result is 1 either way.
  std::shared_ptr<CChangeCorpSpaceManager>& change = CManagerHolder::GetInstance().GetChangeCorpSpaceManager();
  if (change && change->StopLastCorpSpaceInfo() && m_corpChanging) {
    m_corpChanging->SetVisible(true);
    if (m_corpChangingGif) m_corpChangingGif->PlayAnimation(0);
    FollowSizes();
  }
  return 1;
}

void CMainWndFrame::SelectCorpSpace() {
  if (!m_multiSpaceBtn) return;
  CCorpManager::Get().setCurCoprId(std::make_shared<std::wstring>(m_multiSpaceBtn->GetUserData().str()));
}

void CMainWndFrame::StopCorpChanging() {
  if (m_corpChangingGif) m_corpChangingGif->StopAnimation(0);
  if (m_corpChanging) m_corpChanging->SetVisible(false);
}

void CMainWndFrame::LoadCorpSpace() {
  if (m_corpOpt) m_corpOpt->Selected(true, false, true);
  ShowSwitchMode(0);
  // Any page but the files page is left here, the expired page included, and the pair of transfer
  // buttons goes back to its "enter" state.
  if (m_switchMain && m_switchMain->GetCurSel() != 0) {
    if (m_transUiBtn && m_exitTransBtn) {
      m_transUiBtn->SetVisible(true);
      m_exitTransBtn->SetVisible(false);
    }
    m_switchMain->SelectItem(0);
  }
  if (m_transferController) m_transferController->UpdateTransferCount();
  UpdateRoleButtons();
  if (m_folderController) {
    CListViewController& views = CListViewController::GetInstance();
    views.Reset();
    if (m_fileListTab && m_fileListTab->GetCount() > 0) m_fileListTab->RemoveAll();
    // The lists just went with their pages.
    m_folderController->UpdateListControls();
    TakeCurrentLists();
    const SortTypeInfo sort = CSortTypeSettingManager::Get().GetSortTypeInfo();
    views.SetSortIcon(sort.sortType, sort.sortOrder);
    // Without a current space the tab stays empty and no model is set, yet the co-share list is
    // still reloaded and the overlay still ends.
    if (std::shared_ptr<CorpUIInfo> corp = CCorpManager::Get().GetCurCorpInfo()) {
      const std::string root = corp->corpFolderId ? WideToUtf8(*corp->corpFolderId) : std::string();
      views.Init(m_fileListTab, root);
      // Init has put a new view in the tab, so the pointers are fetched a second time.
      TakeCurrentLists();
      m_folderController->UpdateListControls();
      auto model = std::make_shared<CMyFolderManager>(sort.sortType, sort.sortOrder, root);
      m_folderController->SetFolderManager(model);
      // Loading starts only after the controller has the model.
      model->UpdateFileList(0);
    }
    ShareReloadList();
  }
  StopCorpChanging();
}

// All three texts are filled for every role; admin only picks the part that shows. For example,
// premium false with role 3 gives admin false and the trial texts.
CMainWndFrame::ExpiredTexts CMainWndFrame::ExpiredTextsFor(bool premium, int role) {
  ExpiredTexts t;
  t.admin = role == UserRole_SuperAdmin;
  if (premium) {
    t.user = L"高级版套餐已经到期,请联系该企业空间的超级管理员续费后，即可继续使用。";
    t.root1 = L"您的企业空间高级版套餐已经到期，请登录";
    t.root2 = L"续费后，即可继续使用。";
  } else {
    t.user = L"体验版试用已经到期,请联系该企业空间的超级管理员，订购高级版套餐后，即可继续使用。";
    t.root1 = L"您的企业空间体验版试用已经到期，请登录";
    t.root2 = L"订购高级版套餐后，即可继续使用。";
  }
  return t;
}

void CMainWndFrame::ShowPackageExpiredPage(std::shared_ptr<CorpInfoEx> info) {
  if (!info) return;
  const int role = CCorpManager::Get().GetCurUserRole();
  if (!info->isExpire) {
    // Only the expired page (2) is left; a user on the transfer page stays there.
    if (m_switchMain && m_switchMain->GetCurSel() == 2) {
      m_switchMain->SelectItem(0);
      SetTransferButtons(true);
    }
    return;
  }
  if (!m_switchMain) return;
  m_switchMain->SelectItem(2);
  if (m_userPart && m_rootPart) {
    const ExpiredTexts texts = ExpiredTextsFor(info->isPro != 0, role);
    m_userPart->SetVisible(!texts.admin);
    m_rootPart->SetVisible(texts.admin);
    if (m_userTips) m_userTips->SetText(texts.user.c_str());
    if (m_rootTips1) m_rootTips1->SetText(texts.root1.c_str());
    if (m_rootTips2) m_rootTips2->SetText(texts.root2.c_str());
  }
  SetTransferButtons(false);
  StopCorpChanging();
}

// Puts the transfer area back to its idle look, with no count and no animation. If one of the
// seven controls is missing, nothing changes at all.
void CMainWndFrame::SetTransferButtons(bool enabled) {
  if (!m_transUiBtn || !m_exitTransBtn || !m_transBtn || !m_transNumBtn || !m_transUpStatic || !m_transUpStatic2 ||
      !m_gifUp)
    return;
  m_transUiBtn->SetVisible(true);
  m_exitTransBtn->SetVisible(false);
  m_transBtn->SetVisible(true);
  m_transBtn->SetEnabled(enabled);
  m_transNumBtn->SetVisible(false);
  m_transUpStatic->SetVisible(false);
  m_transUpStatic2->SetVisible(true);
  m_gifUp->SetVisible(false);
  m_gifUp->StopAnimation(0);
}
