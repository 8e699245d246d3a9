// The folder controller's part in drag and drop: rows dragged out to a
// file manager's folder download there; local files dropped on the list
// upload into the folder shown.
#include <cstdint>
#include <memory>

#include "app/shared/drag_file_list.h"
#include "app/shared/js_folder_controller.h"
#include "app/wnd_manager.h"

using namespace DuiLib;

// Drives a drag out of the visible list and answers where a drag over the window may land.
// BeginDragSelection keeps m_dragging set for the whole drag, and GetDropTargetAt reads that flag
// to tell the list's own rows from files coming from elsewhere. Downloads and uploads both go
// through m_folderManager, and the window manager is told of the new task with 1 for a download
// and 0 for an upload. The selection and its permission mask are taken before the drag starts,
// because the model may change while it runs.
void CJsFolderController::BeginDragSelection(const std::vector<int>& indices, plat::POINT point) {
  m_dragging = 1;
  if (m_folderManager) {
    auto selection = std::make_shared<IndexList>(indices.begin(), indices.end());
    // The last index supplies the drag picture. An empty selection asks for row -1, so the result
    // is checked for null, for empty and for a null first item; the image then stays empty.
    const int last = indices.empty() ? -1 : indices.back();
    const auto mask = static_cast<std::uint32_t>(m_folderManager->GetActions(selection, 0));
    std::wstring image;
    auto found = m_folderManager->GetItemListInRange(last, last);
    if (found && !found->empty() && found->front()) {
      const FileItem& item = *found->front();
      if (item.previewPath && !item.previewPath->empty() && m_iconList && m_iconList->IsVisible())
        image = *item.previewPath;
      else if (item.iconPath && !item.iconPath->empty() && m_detailList && m_detailList->IsVisible())
        image = *item.iconPath;
    }
    // Only rows that may be downloaded leave the list.
    if (mask & 0x40) {
      CDragFileListManager& drag = CDragFileListManager::GetInstance();
      drag.SetDragSelection(std::make_shared<std::vector<int>>(indices));
      SetHostTimer(kDragImageTimer, 10);
      drag.StartDrag(image, point, static_cast<int>(indices.size()));
      KillHostTimer(kDragImageTimer);
      // An empty drop path means there is no folder to download into, so nothing is started.
      const std::wstring drop = drag.GetDropPath();
      // The drag loop may have let a listener replace the model.
      if (!drop.empty() && m_folderManager &&
          m_folderManager->DoDownload(selection, std::make_shared<std::wstring>(drop)) != 0)
        CWndManager::GetInstance().OnTaskAdded(1);
      if (m_detailList && m_detailList->IsVisible()) m_detailList->SetLButton_ClickData(false);
      if (m_iconList && m_iconList->IsVisible()) m_iconList->SetLButtonState(false);
    }
  }
  m_dragging = 0;
}

DropFolderInfo CJsFolderController::GetDropTargetAt(plat::POINT screenPoint) {
  DropFolderInfo info;
  CControlUI* area = nullptr;
  if (m_detailList && m_detailList->IsVisible()) area = m_detailList;
  else if (m_iconList && m_iconList->IsVisible()) area = m_iconList;
  if (!area) return info;
  if (m_traits.memberRoleLimits && CFileListSourceBase::CurrentUserRole() == 3) {
    info.text = L"普通成员无法上传";
    return info;
  }
  const plat::RECT pos = area->GetPos();
  plat::POINT topLeft{pos.left, pos.top}, bottomRight{pos.right, pos.bottom};
  // The list's rectangle is in client coordinates and the point in screen coordinates, so both
  // corners are converted before comparing.
  if (HostIsWindow()) {
    plat::ClientToScreen(m_host, &topLeft);
    plat::ClientToScreen(m_host, &bottomRight);
  }
  // The edges count as outside: with left 100 and right 300, x must lie between 101 and 299.
  const bool inside = screenPoint.x > topLeft.x && screenPoint.x < bottomRight.x && screenPoint.y > topLeft.y &&
                      screenPoint.y < bottomRight.y;
  if (!inside) {
    m_dropRow = -1;
    m_dropText.clear();
    if (m_detailList && m_detailList->IsVisible()) m_detailList->UnSelectMoveTemp();
    if (m_iconList && m_iconList->IsVisible()) m_iconList->UnSelectMoveTemp();
    return info;
  }
  const std::wstring name = GetCurrentFolderName();
  if (IsSearchResult()) {
    info.text = L"搜索界面无法上传";
    return info;
  }
  const bool detailFree = m_detailList && m_detailList->IsVisible() && !m_detailList->IsMovedItem();
  // At most one of the two flags is set, and a list that reports a moved item leaves the default
  // answer.
  const bool iconFree = !detailFree && m_iconList && m_iconList->IsVisible() && !m_iconList->IsMovedItem();
  if (detailFree || iconFree) {
    if (m_dragging) {
      // Kind 2 marks the list's own rows and carries no text; kind 1 carries the folder name.
      info.kind = 2;
    } else {
      info.kind = 1;
      info.text = name;
    }
  }
  return info;
}

void CJsFolderController::OnFilesDropped(const std::vector<std::wstring>* paths) {
  if (!paths) return;
  auto list = std::make_shared<UploadPathList>();
  for (const std::wstring& path : *paths) list->push_back(std::make_shared<std::wstring>(path));
  // A model of another kind than this page's gets no upload.
  if (m_folderManager && m_folderManager->GetRootFolderAttribute() == m_traits.modelKind) {
    m_folderManager->DoUpload(list);
    CWndManager::GetInstance().OnTaskAdded(0);
  }
}

int CJsFolderController::IsSearchResult() {
  if (!m_folderManager || m_folderManager->GetRootFolderAttribute() != m_traits.modelKind) return 0;
  return m_folderManager->IsSearchFileManager() != 0 ? 1 : 0;
}
