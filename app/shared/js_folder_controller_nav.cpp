// The folder controller's navigation: breadcrumb levels, the path label,
// the loading state of the toolbar and the lists, the operation buttons,
// and the search and type-filter controls.
#include <string>

#include "app/shared/js_folder_controller.h"
#include "app/shared/list_view_controller.h"
#include "app/wnd_manager.h"
#include "kitext/icon_list.h"
#include "kitext/list_ex.h"
#include "kitext/url_bar.h"
#include "platform/com/drag_objects.h"
#include "platform/kit/ui_animation.h"
#include "platform/win/window.h"

using namespace DuiLib;

namespace {

// Keeps the toolbar, the lists and the path label in step with the model in m_folderManager. A
// level change pops the view stack, fetches the list pointers again, and then either shows the
// model that came back or has the current one load the level. Loading and searching lock the page
// through EnableBrowsing(false, 0), and FinishLoading unlocks it. Button states are computed
// afresh from the breadcrumb, the selection and the model's action bits, so the update methods
// must run after any of these change.
bool IsShown(CControlUI* control) { return control && control->IsVisible(); }

// A null control, or one that is no animation, is skipped without effect.
void PlayGif(CControlUI* gif) {
  if (auto* animation = gif ? dynamic_cast<IUIAnimation*>(gif) : nullptr) animation->PlayAnimation(0);
}

void PauseGif(CControlUI* gif) {
  if (auto* animation = gif ? dynamic_cast<IUIAnimation*>(gif) : nullptr) animation->PasedAnimation(0);
}

}  // namespace

void CJsFolderController::GoToPathLevel(int level) {
  if (IsShown(m_toolTips)) m_toolTips->SetVisible(false);
  // The view stack belongs to the window that bound a controller.
  if (!m_folderManager || !m_pm) return;
  // A search is ended on the current model before the stack is cut back, while that model is still
  // the one in m_folderManager.
  if (IsSearchModel()) ModelUpdateFileList(m_folderManager, 1);
  ResetFilterButton();
  CListViewController& views = Views();
  std::shared_ptr<IFolderManager> shown = views.PopToIndex(level);
  // Popping may bring another view to the top, so the pointers held here and those kept by the
  // browser helper are both renewed.
  m_detailList = views.GetCurDetailList();
  m_iconList = views.GetCurIconList();
  browser::RefreshListPointers();
  ShowPathLevel(level, std::move(shown));
}

// Expects m_folderManager to be set, which GoToPathLevel has checked. A null shown means the stack
// kept no model for the level.
void CJsFolderController::ShowPathLevel(int level, std::shared_ptr<IFolderManager> shown) {
  const bool stale = !shown;
  if (!stale) UpdateSelectedCount();
  // This goes to the model being left, so it must come before the assignment below. In the stale
  // case the same model stays and loads the level, and the page waits in the loading state.
  m_folderManager->ClickDirItem(level, stale);
  if (stale) {
    StartLoading(false);
    return;
  }
  m_folderManager = shown;
  const bool pageModel = IsPageModel(m_folderManager);
  // The search text is kept only when the model returned to is a page model still showing search
  // results.
  if (!(pageModel && m_folderManager->IsSearchFileManager() != 0)) ClearSearchEdit();
  // The filter button no longer names a filter at this point, so a filtered list is loaded again.
  if (m_folderManager->IsFiliterFile()) {
    if (m_detailList) m_detailList->SetText(L"");
    if (pageModel) ModelUpdateFileList(m_folderManager, 0);
    StartLoading(false);
  } else if (pageModel) {
    ModelRequestThumbnails(m_folderManager, ReqThumbnail_Mode(0));
  }
  BindListDataSources();
  EnableBrowsing(true, 0);
  RefreshPathLabel();
}

void CJsFolderController::SetFolderPath(std::shared_ptr<OpenCloudFolderRetInfo> info) {
  if (m_folderManager) m_folderManager->OpenStartFolder(std::move(info));
}

void CJsFolderController::RefreshPathLabel() {
  if (!PageShown()) return;
  if (!m_pm || !m_folderManager || !HostIsWindow() || !m_dirLabel) return;
  auto* label = static_cast<CContainerUI*>(m_dirLabel->GetInterface(L"Container"));
  if (!label) return;
  // The label is emptied before the path is read, so a null path leaves no levels and an empty
  // folder name.
  label->RemoveAll();
  std::shared_ptr<DirItemList> path = ModelBreadcrumb(m_folderManager);
  const bool searching = IsSearchModel();
  // At the root there is nowhere to go back to. This branch only disables the two buttons;
  // UpdateNavigationButtons is what enables them again.
  if (m_traits.pathLabelDisablesAtRoot && path && path->size() == 1) {
    if (CControlUI* back = m_pm->FindControl(L"backbtn")) back->SetEnabled(false);
    if (CControlUI* home = m_pm->FindControl(L"corphome")) home->SetEnabled(false);
  }
  std::wstring lastName;
  if (path) {
    std::size_t i = 0;
    for (const auto& element : *path) {
      // Null entries are counted too, so the comparison with the path's size still finds the last
      // position. While searching, a path of A and B gives A followed by B in quotes with the
      // search suffix.
      ++i;
      if (!element) continue;
      std::wstring name = element->folderName;
      if (i == path->size() && searching) name = L"\"" + name + L"\"中的搜索结果";
      if (name.empty()) continue;
      auto* level = new CURLElement;
      level->SetText(name.c_str());
      // The label owns an element once Add succeeds; after a failure it is still ours to delete.
      if (!label->Add(level)) delete level;
      lastName = name;
    }
  }
  // The last name added, including any search suffix, is what the drop target and
  // m_currentFolderName receive.
  if (m_dropTarget) m_dropTarget->SetFolderName(lastName);
  m_currentFolderName = lastName;
  // Setting the unchanged position again makes the label lay out its new children before it is
  // repainted.
  m_dirLabel->SetPos(m_dirLabel->GetPos());
  m_dirLabel->Invalidate();
}

// Mode 0 is the full switch: disabling also empties the detail list and takes the model away from
// the view stack. Mode 1 only toggles the lists. Any other mode reaches just the three toolbar
// buttons.
void CJsFolderController::EnableBrowsing(bool enable, int mode) {
  if (!m_pm) return;
  const bool search = IsSearchModel();
  // These three stay disabled during a search even when browsing is enabled.
  for (const wchar_t* name : {L"uploadbtn", L"createfolderbtn", L"refreshbtn"})
    if (CControlUI* button = m_pm->FindControl(name)) button->SetEnabled(enable && !search);
  if (mode == 0) {
    if (IsShown(m_detailList)) {
      m_detailList->SetEnabled(enable);
      if (!enable) {
        m_detailList->PaintEmptyImage(false);
        m_detailSource.SetItemCount(0);
      }
    }
    if (IsShown(m_iconList)) m_iconList->SetEnabled(enable);
    // Enabling does not undo this, so the model has to be given back to the stack elsewhere.
    if (!enable) Views().SetFolderManager(nullptr);
    UpdateNavigationButtons();
  } else if (mode == 1) {
    if (IsShown(m_detailList)) m_detailList->SetEnabled(enable);
    if (IsShown(m_iconList)) m_iconList->SetEnabled(enable);
    UpdateNavigationButtons();
  }
}

void CJsFolderController::UpdateNavigationButtons() {
  if (m_folderManager && m_pm) {
    std::shared_ptr<DirItemList> path = ModelBreadcrumb(m_folderManager);
    // A path of size 1 is the root alone, so 1 gives false and 3 gives true; a null path also
    // gives false.
    const bool canGoBack = path && path->size() != 1;
    CControlUI* back = m_pm->FindControl(L"backbtn");
    CControlUI* home = m_traits.homeFollowsPath ? m_pm->FindControl(L"corphome") : nullptr;
    if (back) back->SetEnabled(canGoBack);
    // Home stays usable in search results even at the root, where it leads out of the search.
    if (home) home->SetEnabled(canGoBack || IsSearchModel());
  }
  if (!m_detailList || !m_iconList) return;
  int count = 0;
  int cur = -1;
  if (m_viewMode == 0) {
    count = m_detailList->GetSelectItemCount();
    cur = m_detailList->GetCurSel();
  } else if (m_viewMode == 1) {
    count = m_iconList->GetSelectItemCount();
    cur = m_iconList->GetCurSel();
  }
  // Without a model or a current row nothing counts as starred, and the model is not asked about
  // row -1.
  const bool starred = m_folderManager && cur >= 0 && m_folderManager->IsStarFile(cur) != 0;
  CControlUI* sign = m_pm ? m_pm->FindControl(L"heartsignbtn") : nullptr;
  CControlUI* cancel = m_pm ? m_pm->FindControl(L"heartcancelbtn") : nullptr;
  // With exactly one selected row, one of the two star buttons is shown and the other hidden. With
  // none or several, both keep their visibility but are disabled, as is the share button.
  if (count == 1) {
    if (sign && cancel && (m_detailList->IsVisible() || m_iconList->IsVisible())) {
      sign->SetVisible(!starred);
      sign->SetEnabled(!starred);
      cancel->SetVisible(starred);
      cancel->SetEnabled(starred);
    }
    return;
  }
  if (CControlUI* share = m_pm ? m_pm->FindControl(L"sharebtn") : nullptr) share->SetEnabled(false);
  if (IsShown(sign)) sign->SetEnabled(false);
  if (IsShown(cancel)) cancel->SetEnabled(false);
}

void CJsFolderController::StartLoading(bool checkRoot) {
  if (checkRoot) {
    // With checkRoot set, a path holding only the root skips the loading state altogether.
    std::shared_ptr<DirItemList> path = ModelBreadcrumb(m_folderManager);
    if (path && path->size() == 1) return;
  }
  if (IsShown(m_guidePage)) return;
  // The loading panel appears only while the model has no rows to show; otherwise the tip and the
  // disabled lists are the only signs of loading.
  if (m_listLoading && m_folderManager && m_folderManager->GetItemListSize() == 0) {
    m_listLoading->SetVisible(true);
    if (m_detailList) m_detailList->SetText(L"");
    PlayGif(m_listLoadingGif);
    HideSpaceLoading();
  }
  HideSelectedCount();
  if (auto& tips = CActionToolTipsManager::Get()) tips->StartAction(TipsType_LoadingList);
  EnableBrowsing(false, 0);
}

// Counterpart of StartLoading: closes the tip, stops the animation before hiding its panel, and
// enables the lists before choosing what an empty one displays.
void CJsFolderController::FinishLoading() {
  if (auto& tips = CActionToolTipsManager::Get()) tips->FinishedAction(TipsType_LoadingList, false, true);
  if (m_listLoading) {
    PauseGif(m_listLoadingGif);
    m_listLoading->SetVisible(false);
  }
  EnableBrowsing(true, 0);
  ShowFilterEmptyImage();
}

void CJsFolderController::HideSpaceLoading() {
  // Each panel and its animation share an index, so both arrays need the same two entries.
  for (int i = 0; i < 2; ++i) {
    if (!IsShown(m_otherLoading[i])) continue;
    PauseGif(m_otherLoadingGif[i]);
    m_otherLoading[i]->SetVisible(false);
  }
}

void CJsFolderController::UpdateSelectionButtons() {
  // The lists store row numbers in pointer-sized slots, so every entry is cast back to an integer,
  // not dereferenced.
  auto selectedOf = [](CStdPtrArray rows) {
    auto indices = std::make_shared<IndexList>();
    for (int i = 0; i < rows.GetSize(); ++i)
      indices->push_back(static_cast<int>(reinterpret_cast<intptr_t>(rows.GetAt(i))));
    return indices;
  };
  std::shared_ptr<IndexList> indices;
  CControlUI* editedRow = nullptr;
  if (m_viewMode == 1) {
    if (!m_iconList) return;
    indices = selectedOf(m_iconList->GetSelArray());
    // The first item control is taken as row 0 only while the list is scrolled to the top.
    if (m_editedRow == 0 && m_iconList->GetTopIndex() == 0) editedRow = m_iconList->GetItemAt(0);
  } else {
    if (!m_detailList) return;
    indices = selectedOf(m_detailList->GetSelArray());
    if (m_editedRow == 0 && m_detailList->GetTopIndex() == 0) editedRow = m_detailList->GetItemAt(0);
  }
  // The new-folder row being named is no item to operate on.
  if (m_editedRow == 0 && editedRow) {
    bool canSel = true;
    if (auto* row = dynamic_cast<CListContainerElementUIEx*>(editedRow)) canSel = row->GetCanSel();
    else if (auto* tile = dynamic_cast<CIConListContainerElementUIEx*>(editedRow)) canSel = tile->GetCanSel();
    // Removes the row being named from the operation: a selection of 0 and 3 becomes 3, and 0
    // alone becomes empty, which disables all four buttons.
    if (!canSel) std::erase(*indices, 0);
  }
  if (indices->empty()) {
    for (CControlUI* button : {m_downloadBtn, m_saveBtn, m_deleteBtn, m_renameBtn})
      if (button) button->SetEnabled(false);
    return;
  }
  // Without a model no bit is set and every button is disabled. Bits 0x44 would enable download
  // and delete but not rename or save.
  const uint64_t bits = m_folderManager ? m_folderManager->GetActions(indices, 0) : 0;
  if (m_downloadBtn) m_downloadBtn->SetEnabled((bits & 0x40) != 0);
  if (m_deleteBtn) m_deleteBtn->SetEnabled((bits & 0x4) != 0);
  if (m_renameBtn) m_renameBtn->SetEnabled((bits & 0x10) != 0);
  if (m_saveBtn) m_saveBtn->SetEnabled((bits & 0x1000000) != 0);
}

void CJsFolderController::StartSearch(int trigger) {
  if (!m_folderManager || !m_pm || !m_searchEdit) return;
  const std::wstring keyword = m_searchEdit->GetText().str();
  const bool pageModel = IsPageModel(m_folderManager);
  // Trigger 1 with no keyword starts no search; a page model gets its list updated with mode 2
  // instead.
  if (trigger == 1 && keyword.empty()) {
    if (pageModel) ModelUpdateFileList(m_folderManager, 2);
    return;
  }
  if (!pageModel) return;
  // Only trigger 2 locks the page and shows the loading panel, even if rows are present. Other
  // triggers send the request and leave the lists usable.
  if (trigger == 2) {
    m_searching = true;
    ResetFilterButton();
    if (m_listLoading) {
      m_listLoading->SetVisible(true);
      if (m_detailList) {
        m_detailList->PaintEmptyImage(false);
        m_detailList->SetText(L"");
      }
      PlayGif(m_listLoadingGif);
      if (m_traits.searchHidesOtherLoading) HideSpaceLoading();
    }
    if (auto& tips = CActionToolTipsManager::Get()) tips->StartAction(TipsType_LoadingList);
    EnableBrowsing(false, 0);
    UpdateSelectionButtons();
  }
  m_folderManager->DoSearchFile(std::make_shared<std::wstring>(keyword), trigger, true);
}

void CJsFolderController::CancelSearch() {
  // The name edit and the search text are cleared for any model, but only a page model loads its
  // list again.
  EndItemEdit();
  if (m_searchEdit) m_searchEdit->SetText(L"");
  if (!IsPageModel(m_folderManager)) return;
  ResetFilterButton();
  ModelUpdateFileList(m_folderManager, 1);
  StartLoading(false);
}

void CJsFolderController::ClearSearchEdit() {
  if (m_searchEdit) m_searchEdit->SetText(L"");
}

void CJsFolderController::ShowFilterEmptyImage() {
  const bool filtering = m_folderManager && m_folderManager->IsFiliterFile();
  if (!m_filterBtn || !m_detailList) return;
  m_detailList->SetText(L"当前目录没有该类型的文件");
  // The empty picture is turned off only when a filter is in force and the button names a type;
  // the text set above is then what explains the empty list.
  m_detailList->PaintEmptyImage(!filtering || m_filterBtn->GetText() == L"全部");
}
