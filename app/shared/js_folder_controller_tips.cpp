// The folder controller's answers to its models, the action-tips manager
// and the open-cloud-list manager, and the tip area of its window.
#include <cwchar>
#include <filesystem>
#include <string>

#include "account/corp_manager.h"
#include "app/display_funcs.h"
#include "app/manager_holder.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/list_view_controller.h"
#include "app/wnd_manager.h"
#include "core/pathutil.h"
#include "kitext/icon_list.h"
#include "kitext/list_element_ex.h"
#include "kitext/list_ex.h"
#include "platform/kit/ui_animation.h"
#include "platform/win/window.h"

using namespace DuiLib;

namespace {

// A null control counts as hidden, so the slots can test optional controls without a null check of
// their own.
bool Visible(CControlUI* control) { return control && control->IsVisible(); }

std::wstring MoveFailedText(long long count) {
  return std::to_wstring(count) + L" 个项目移动失败，请稍后再试。 ";
}

}  // namespace

// ---- the model's slots

void CJsFolderController::OnItemListChanged(std::shared_ptr<IFolderManager> manager) {
  // Lists from a model that has since been replaced stop here. Two null pointers compare equal, so
  // a null manager gets past this line while no model is set; it skips the view block and still
  // runs the calls at the end.
  if (manager != m_folderManager) return;
  if (manager && m_pm && HostIsWindow()) {
    const int type = manager->GetSortType();
    const int order = manager->GetSortOrder();
    // The sort icon is set only if there was no earlier model or its sort type or order differs
    // from the new one.
    if (!m_prevFolderManager || type != m_prevFolderManager->GetSortType() ||
        order != m_prevFolderManager->GetSortOrder())
      SetSortIcon(type, order);
    CListViewController& views = Views();
    // The views get the model before the refresh, so the refresh works on the new list.
    views.SetFolderManager(manager);
    views.RefreshCurrentView();
  }
  // From here on the calls run even without a window or model, so the search flag is cleared and
  // loading is finished in those cases too.
  RefreshPathLabel();
  m_searching = false;
  FinishLoading();
  UpdateSelectionButtons();
}

void CJsFolderController::OnItemSyncStateChanged(std::shared_ptr<PARAM_SYNCSTATECHANGED> param) {
  if (!param || !(Visible(m_detailList) || Visible(m_iconList))) return;
  // A burst of changes rebinds the list once.
  if (m_rebindPending) return;
  // While the flag below stays set, further changes return above without touching the timer, so a
  // steady stream of changes cannot keep pushing the rebind back.
  SetHostTimer(m_traits.rebindTimer, 500);
  m_rebindPending = true;
}

void CJsFolderController::OnItemThumbnailPrepared(std::shared_ptr<PARAM_THUMBNAILPREPARED> param) {
  // The item index only means something in the model that sent it, so a thumbnail from another
  // model is dropped.
  if (!param || !param->folderManager || param->folderManager != m_folderManager) return;
  // Thumbnails are painted into the icon list alone. With the thumbnailNeedsHiddenDetail trait
  // set, a visible detail list also stops the slot.
  if ((m_traits.thumbnailNeedsHiddenDetail && Visible(m_detailList)) || !Visible(m_iconList)) return;
  // The list is indexed from its first shown item: item 25 with a top index of 20 is element 5. If
  // no element comes back, null is carried through the lookups below to the early return.
  CControlUI* element = m_iconList->GetItemAt(param->itemIndex - m_iconList->GetTopIndex());
  auto* tile = element ? static_cast<CContainerUI*>(element->GetInterface(L"Container")) : nullptr;
  auto* first = tile ? dynamic_cast<CListElementEx*>(tile->GetItemAt(0)) : nullptr;
  CControlUI* target = first ? first->GetChildItemControl(0) : nullptr;
  if (!target || !param->localPath || param->localPath->empty()) return;
  std::error_code ec;
  // With an error code passed in, a failed check does not throw; it counts as a missing file.
  if (!std::filesystem::exists(ToFsPath(*param->localPath), ec)) return;
  // This is the same 90 by 90 box that CIconListDataSource::GetItemAt uses for previews, so a
  // thumbnail that arrives late is fitted like one set when the tile was built.
  plat::RECT rc{0, 0, 90, 90};
  const std::wstring attr = L"file='" + *param->localPath + BuildFittedImageAttr(m_pm, rc, *param->localPath, false);
  target->SetBkImage(attr.c_str());
  m_iconList->Invalidate();
}

void CJsFolderController::OnThumbnailPreviewFail(std::shared_ptr<PARAM_PREVIEWFAIL>) {}

void CJsFolderController::OnNewFolderManager(std::shared_ptr<IFolderManager> manager) {
  if (!manager) return;
  // The old model stays listened to: its late list changes are compared
  // with the current one and dropped.
  m_prevFolderManager = m_folderManager;
  // The old pointer must be saved before this assignment, because OnItemListChanged compares its
  // sort type and order with those of the new model.
  m_folderManager = std::move(manager);
  ListenTo(m_folderManager);
  ShowListLoadingForEmptyModel(false, m_traits.newModelHidesOtherLoading);
}

void CJsFolderController::OnActionFail(std::shared_ptr<PARAM_ACTIONFAIL> param) {
  if (!param || !m_folderManager) return;
  // Keeps the model alive until the slot returns, even if a call below leads to m_folderManager
  // being replaced.
  std::shared_ptr<IFolderManager> hold = m_folderManager;
  // failKind is tested before action: 1 stays silent, 3 and 6 pick their text whatever the action
  // was, and only the remaining kinds are told apart by action.
  if (param->failKind == 1) return;
  if (param->failKind == 3) {
    PostBox(L"剪切", param->itemKind == 1 ? L"存在同名文件" : L"存在同名文件夹");
  } else if (param->failKind == 6) {
    PostBox(L"剪切", L"移动失败");
  } else if (param->action == 8) {
    PostBox(L"剪切", L"复制失败");
  } else if (param->action == 2) {
    HideMovingPanel();
    PostBox(L"剪切", L"移动失败");
  } else if (param->action == 0) {
    HideMovingPanel();
    PostBox(L"提示", L"删除失败");
  } else if (param->action == 16777216) {
    PostBox(L"提示", L"转存失败");
  }
}

void CJsFolderController::OnSaveToCloudSuccees(uintptr_t) {
  if (m_detailList && m_iconList) PostBox(L"提示", L"转存成功");
}

void CJsFolderController::OnReadyToLoadFolder(std::shared_ptr<PARAM_LOADFOLDER>) {
  if (HostIsWindow()) StartLoading(false);
}

void CJsFolderController::OnNewUploadItem(std::shared_ptr<FolderManagerNotice> param) {
  if (!param || !(Visible(m_detailList) || Visible(m_iconList))) return;
  if (auto& tips = CActionToolTipsManager::Get()) {
    // The loading tip is finished before the new-files tip starts. Without a tips manager both
    // steps are skipped.
    tips->FinishedAction(TipsType_LoadingList, false, false);
    tips->StartAction__(TipsType_NewFiles, false, 0);
  }
}

void CJsFolderController::OnReserved9(std::shared_ptr<FolderManagerNotice>) {}

void CJsFolderController::OnSearchServerFileFail(std::shared_ptr<SearchServerFileFailedInfo> param) {
  if (!param || !m_toolTips) return;
  // The message and its timer depend on a non-zero result; the disabling of the three buttons
  // further down does not.
  if (param->result != 0) {
    m_toolTips->SetText(L"搜索结果出错");
    m_toolTips->SetVisible(true);
    SetHostTimer(kSearchFailTimer, 6000);
  }
  if (!m_pm) return;
  for (const wchar_t* name : {L"uploadbtn", L"createfolderbtn", L"refreshbtn"})
    if (CControlUI* button = m_pm->FindControl(name)) button->SetEnabled(false);
}

void CJsFolderController::OnSearchFileItem(std::shared_ptr<FolderManagerNotice> param) {
  if (!param || param->itemIndex < 0) return;
  // Only one list takes the new index: the detail list if it is visible, otherwise the icon list.
  if (Visible(m_detailList)) m_detailList->InsetIndexData(param->itemIndex);
  else if (Visible(m_iconList)) m_iconList->InsetIndexData(param->itemIndex);
}

void CJsFolderController::OnBatchMoveFileFail(std::shared_ptr<BatchMoveFileFailedInfo> param) {
  if (param) PostBox(L"移动", MoveFailedText(param->failedCount));
}

void CJsFolderController::OnBatchPasteDeleteFileBegin(std::shared_ptr<PARAM_PASTEDELETESTART> param) {
  if (param) ShowMovingPanel(param->kind);
}

void CJsFolderController::OnNextPageFileCount(std::shared_ptr<PARAM_ALLFILEPAGEDATA> param) {
  if (!param) return;
  // A count of zero starts no tip, but the loading panel below is still taken down.
  if (param->count != 0 && (Visible(m_detailList) || Visible(m_iconList))) {
    if (auto& tips = CActionToolTipsManager::Get()) {
      tips->FinishedAction(TipsType_LoadingList, false, false);
      tips->StartAction__(TipsType_ListLoaded, param->hasMore != 0, param->count);
    }
  }
  if (Visible(m_listLoading)) {
    // The cast gives null for a control that is no animation; such a control gets no animation
    // call and the panel is simply hidden.
    if (auto* gif = m_listLoadingGif ? dynamic_cast<IUIAnimation*>(m_listLoadingGif) : nullptr) gif->PasedAnimation(0);
    m_listLoading->SetVisible(false);
  }
}

void CJsFolderController::OnStartFolderInfo(std::shared_ptr<DirItemList>) {}

void CJsFolderController::OnPlayUrl(std::shared_ptr<PARAM_PLAYURLVIDEO>) {}

void CJsFolderController::OnHeartAction(std::shared_ptr<PARAM_HEARTACTION> param) {
  if (!param) return;
  const wchar_t* text = param->action == 0 ? L"标记心标成功" : param->action == 1 ? L"取消心标成功" : L"";
  if (m_docTips) {
    m_docTips->SetText(text);
    m_docTips->SetVisible(true);
    SetHostTimer(kHeartTimer, 6000);
  }
  PostBox(L"提示", text);
}

void CJsFolderController::OnMoveFolderSuccees(std::shared_ptr<PARAM_MOVESUCCEES>) { PostBox(L"剪切", L"移动成功"); }

void CJsFolderController::OnBatchMoveFolderSuccees(std::shared_ptr<PARAM_BATCHMOVESUCCEES> param) {
  // The panel goes down before the parameter is checked, so a null notice cannot leave it on
  // screen.
  HideMovingPanel();
  if (!param) return;
  // No list of moved items at all is reported as a failure of the whole batch.
  if (!param->movedItems) {
    PostBox(L"移动", MoveFailedText(param->total));
    return;
  }
  const long long moved = static_cast<long long>(param->movedItems->size());
  // With a total of 5, 5 moved items report success, 3 report 2 failures and an empty list reports
  // 5. The test for more than zero keeps an empty batch from counting as a success.
  if (moved > 0 && moved >= param->total) PostBox(L"剪切", L"移动成功");
  else PostBox(L"移动", MoveFailedText(moved == 0 ? param->total : param->total - moved));
}

void CJsFolderController::OnCreateFolderSuccees(std::shared_ptr<PARAM_CREATEFOLDELRSUCCEES>) {}

void CJsFolderController::OnDeleteFileSuccees(std::shared_ptr<PARAM_DELETEFILESUCCEES>) { HideMovingPanel(); }

void CJsFolderController::OnBatchDeleteFileSuccees(std::shared_ptr<PARAM_BATCHDELETEFILESUCCEES>) {
  HideMovingPanel();
  PostBox(L"删除", L"删除成功");
}

void CJsFolderController::OnReNameFolderSuccees(std::shared_ptr<PARAM_RENAMEFOLDERSUCCEES>) {}

// The value works as a result code: 0 reports success, 50027 reports that the limit on group
// spaces is reached, and other values report a plain failure. In each case the creating tip is
// finished before another tip starts or the box is posted, and the box appears even without a tips
// manager.
void CJsFolderController::OnSetGroupSpace(unsigned long value) {
  auto& tips = CActionToolTipsManager::Get();
  if (value == 0) {
    if (tips) {
      tips->FinishedAction(TipsType_CreatingGroup, false, true);
      tips->StartAction__(TipsType_GroupCreated, false, 0);
    }
    CancelSearch();
    PostBox(L"创建群空间", L"创建群空间成功");
  } else if (value == 50027) {
    if (tips) {
      tips->FinishedAction(TipsType_CreatingGroup, false, true);
      tips->StartAction__(TipsType_GroupLimit, false, 0);
    }
    PostBox(L"创建群空间", L"设置的群空间已达到上限，创建失败");
  } else {
    if (tips) tips->FinishedAction(TipsType_CreatingGroup, true, true);
    PostBox(L"创建群空间", L"创建群空间失败");
  }
}

void CJsFolderController::OnPasterFileSuccees(std::shared_ptr<PARAM_PASTERSUCCEES>) { PostBox(L"剪切", L"复制成功"); }

void CJsFolderController::OnCorpInfoExpired(uintptr_t) {
  CCorpManager& corps = CCorpManager::Get();
  std::shared_ptr<CorpInfoEx> info = corps.GetCorpInfoEx(corps.getCurCoprId());
  // Without cached info there is nothing to mark or show, so the info is requested and this call
  // opens no page.
  if (!info) {
    if (auto& users = CManagerHolder::GetInstance().GetUserInfoManager()) users->DoRequestCorpInfoEx();
    return;
  }
  // The mark is set before the page receives the info.
  info->isExpire = 1;
  browser::ShowPackageExpiredPage(info);
}

// ---- the open-cloud-list manager

void CJsFolderController::OnOpenCloudListInfo(std::shared_ptr<OpenCloudFolderRetInfo> info) {
  // A co-share lookup belongs to the co-share page.
  if (!info || !info->coshareId.empty()) return;
  // Both the status and a directory list are needed; a found status without a list ends in the
  // message below.
  if (info->dirList && info->status == OpenCloudStatus_Found) {
    // The window is brought back to its plain list state before the path is opened in it.
    ShowPageForLocatedFolder();
    browser::OpenFolderPath(info);
    return;
  }
  PostBox(L"提示", L"文件所在目录已被删除或移动。");
}

void CJsFolderController::ShowPageForLocatedFolder() {
  // A visible exit button is the sign that the two buttons have to be swapped back; otherwise both
  // are left alone.
  if (Visible(m_exitTransBtn)) {
    m_exitTransBtn->SetVisible(false);
    if (m_transUiBtn) m_transUiBtn->SetVisible(true);
  }
  ClearSearchEdit();
  ResetViewModeButton();
  ResetFilterButton();
  CWndManager::GetInstance().ShowFamilyMainWnd(0, true, false, true);
}

// ---- the action tips and the tip area

void CJsFolderController::ShowActionTips(std::shared_ptr<TipsTypeInfo> info) {
  // m_tips learns only whether a model exists and does not receive the model itself.
  if (info) m_tips.ShowActionTips(*info, m_folderManager != nullptr, m_detailList, m_iconList);
}

void CJsFolderController::StopErrorTips() { m_tips.StopErrorTips(); }

void CJsFolderController::UpdateSelectedCount() { m_tips.UpdateSelectedCount(m_detailList, m_iconList); }

void CJsFolderController::ShowSelectedCount(int count) { m_tips.ShowSelectedCount(count); }

void CJsFolderController::HideSelectedCount() { m_tips.HideSelectedCount(); }

void CJsFolderController::ShowMovingPanel(int kind) {
  // A panel already on screen keeps its text, so a second start cannot relabel the operation being
  // shown.
  if (!m_moveLoading || m_moveLoading->IsVisible()) return;
  m_moveLoading->SetVisible(true);
  if (!m_moveText) return;
  // Kinds other than 0 and 1 show the panel with the text it already had.
  if (kind == 0) m_moveText->SetText(L"移动中");
  else if (kind == 1) m_moveText->SetText(L"删除中");
}

void CJsFolderController::HideMovingPanel() {
  if (m_moveLoading) m_moveLoading->SetVisible(false);
}

void CJsFolderController::CenterTipsPanel() {
  if (!m_toolTips || !HostIsWindow()) return;
  plat::RECT client{};
  plat::GetClientRect(m_host, &client);
  const int w = m_toolTips->GetFixedWidth();
  const int h = m_toolTips->GetFixedHeight();
  // The panel is centred in the area right of a 150 wide strip. For a client from 0 to 1000 and a
  // panel 200 wide, left is 150 + (1000 - 200 - 150) / 2 = 475, which leaves 325 on both sides. If
  // the client is narrower than the panel plus 150, the half turns negative and the panel reaches
  // into the strip.
  const int left = client.left + 150 + ((client.right - client.left) - w - 150) / 2;
  const int top = client.top + 62;
  m_toolTips->SetPos(plat::RECT{left, top, left + w, top + h});
}
