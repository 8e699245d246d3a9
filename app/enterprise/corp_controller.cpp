// The corporate file list's controller (see corp_controller.h).
#include "app/enterprise/corp_controller.h"

#include "app/shared/list_view_controller.h"
#include "app/shared/personal_space_model.h"
#include "folders/my_folder_manager.h"
#include "kitext/url_bar.h"
#include "platform/kit/UIlib.h"

using namespace DuiLib;

CCorpController::CCorpController(CMainWndFrame* wnd) : m_wnd(wnd), m_views(&CListViewController::GetInstance()) {
  // The tips manager gets a plain pointer to this object, so the destructor has to take it out
  // again; either side does nothing when there is no manager.
  if (auto& tips = CActionToolTipsManager::Get()) tips->AddListener(this);
}

CCorpController::~CCorpController() {
  if (auto& tips = CActionToolTipsManager::Get()) tips->RemoveListener(this);
  if (m_folderManager) RemoveFolderListener(m_folderManager.get(), this);
}

void CCorpController::SetFolderManager(std::shared_ptr<CMyFolderManager> model) {
  // Setting the same model again must not register this listener twice.
  if (model == m_folderManager) return;
  // The old model is left before the assignment, which may drop the last reference to it.
  if (m_folderManager) RemoveFolderListener(m_folderManager.get(), this);
  m_folderManager = std::move(model);
  if (m_folderManager) m_folderManager->AddListener(this);
}

void CCorpController::init() {
  // Controls missing from the layout, or a missing paint manager, leave null entries, so each user
  // of m_controls has to test for null. The pointers are not owned.
  for (std::size_t i = 0; i < kControlNames.size(); ++i) m_controls[i] = m_pm ? m_pm->FindControl(kControlNames[i]) : nullptr;
  // The list is requested only here, so the model has to be set before init; SetFolderManager by
  // itself loads nothing.
  if (m_folderManager && m_folderManager->GetRootFolderAttribute() == 1) m_folderManager->UpdateFileList(0);
}

void CCorpController::OnItemListChanged(std::shared_ptr<IFolderManager> manager) {
  // Both sides are compared as IFolderManager pointers, so the same base part of the object is
  // meant.
  if (!manager || manager.get() != static_cast<IFolderManager*>(m_folderManager.get())) return;
  const int type = manager->GetSortType();
  const int order = manager->GetSortOrder();
  // The remembered pair starts at -1, -1, so a model's first real sort choice reaches the icon.
  // Later calls compare with this pair and not with the view, so an icon set elsewhere stays until
  // the model's choice changes.
  if (type != m_sortType || order != m_sortOrder) {
    m_sortType = type;
    m_sortOrder = order;
    if (m_views) m_views->SetSortIcon(type, order);
  }
  if (m_views) m_views->SetFolderManager(manager);
  RebuildPathBar();
}

void CCorpController::RebuildPathBar() {
  // The path bar belongs to the first page only.
  CControlUI* switchMode = m_controls[kSwitchMode];
  auto* pages = switchMode ? static_cast<CTabLayoutUI*>(switchMode->GetInterface(L"TabLayout")) : nullptr;
  // Without a "switchmode" tab control the path bar is rebuilt as if the first page were showing.
  if (pages && pages->GetCurSel() > 0) return;
  CControlUI* dirLab = m_controls[kDirLab];
  auto* bar = dirLab ? static_cast<CURLBar*>(dirLab->GetInterface(L"URLBar")) : nullptr;
  if (!bar || !m_folderManager) return;
  bar->RemoveAll();
  const std::shared_ptr<DirItemList>& levels = m_folderManager->GetDirectoryItemList();
  if (levels) {
    for (const auto& level : *levels) {
      if (!level || level->folderName.empty()) continue;
      auto* element = new CURLElement;
      element->SetText(level->folderName.c_str());
      // A refused element has no owner, so it is freed here, and its name does not become the
      // current folder.
      if (!bar->Add(element)) {
        delete element;
        continue;
      }
      // The last level added wins: for levels "A", "" and "B" the bar shows A and B and the
      // current folder is B. If none is added, the former name stays.
      m_currentFolderName = level->folderName;
    }
    // At the top there is nowhere to go back to.
    if (levels->size() == 1 && m_pm)
      if (CControlUI* back = m_pm->FindControl(L"backbtn")) back->SetVisible(false);
  }
  bar->SetPos(bar->GetPos());
  bar->Invalidate();
}
