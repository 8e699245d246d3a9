// The folder controller's operations on the selected rows: delete with its
// question and limit, download into the download folder, copy, cut, paste
// and the save into the user's own cloud.
#include <filesystem>
#include <memory>

#include "app/shared/deferred_message_box.h"
#include "app/shared/folder_list_rows.h"
#include "app/shared/folder_list_rules.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/save_tip_wnd.h"
#include "app/wnd_manager.h"
#include "core/pathutil.h"

using namespace DuiLib;

// Returns null if either list is missing, even the one not shown, and an empty list when no row is
// selected, so callers must tell the two apart. The indices are copied out and stay valid after
// the selection is cleared.
std::shared_ptr<IndexList> CJsFolderController::GetSelectedIndices() {
  if (!m_detailList || !m_iconList) return nullptr;
  auto selection = std::make_shared<IndexList>();
  const CStdPtrArray rows = m_viewMode == 0 ? m_detailList->GetSelArray() : m_iconList->GetSelArray();
  for (int index : folderrows::IndicesOf(rows)) selection->push_back(index);
  return selection;
}

// With no list for the current view mode the count stays 0, so the answer is false before the
// model is looked at. A selection that includes the top row is refused only in the all-files
// directory.
bool CJsFolderController::CanOperateOnSelection() {
  int count = 0;
  bool top = false;
  if (m_viewMode == 0 && m_detailList) {
    count = m_detailList->GetSelectItemCount();
    top = m_detailList->IsSelectTopIndex();
  } else if (m_viewMode != 0 && m_iconList) {
    count = m_iconList->GetSelectItemCount();
    top = m_iconList->IsSelectTopIndex();
  }
  if (!m_folderManager || count == 0) return false;
  if (m_folderManager->GetRootFolderAttribute() != 1) return false;
  if (top && PersonalSpace(m_folderManager).IsAllFilesDir()) return false;
  return !m_searching;
}

void CJsFolderController::DeleteSelection() {
  // The local reference keeps the model alive until the call ends, even if m_folderManager is
  // replaced while a question is open.
  std::shared_ptr<IFolderManager> keep = m_folderManager;
  ConfirmDeleteSelection();
}

void CJsFolderController::ConfirmDeleteSelection() {
  const int current = m_viewMode == 0 ? (m_detailList ? m_detailList->GetCurSel() : -1)
                                      : (m_iconList ? m_iconList->GetCurSel() : -1);
  // The wording depends on the focused row, not on the whole selection. Without a focused row
  // current is -1, and a missing or empty result leaves this false.
  bool focusedIsFile = false;
  if (m_folderManager) {
    auto found = m_folderManager->GetItemListInRange(current, current);
    focusedIsFile = found && !found->empty() && found->front() && found->front()->isFolder == 0;
  }
  std::shared_ptr<IndexList> selection = GetSelectedIndices();
  if (!selection || selection->empty()) return;
  const DeleteQuestion question = MakeDeleteQuestion(focusedIsFile, static_cast<int>(selection->size()));
  plat::HWND owner = HostIsWindow() ? m_host : nullptr;
  if (question.tooMany) {
    // Above the limit nothing is deleted whatever the answer: 1 clears the selection, and any
    // other answer keeps it.
    if (RunMessageBox({owner, L"删除", question.text, 2}) != 1) return;
    if (m_detailList && m_detailList->IsVisible()) m_detailList->UnSelectAllItems(true);
    if (m_iconList && m_iconList->IsVisible()) m_iconList->UnSelectAllItems(true);
    return;
  }
  if (RunMessageBox({owner, L"删除", question.text, 8}) != 1) return;
  // Clearing the rows does not lose the targets, since selection was copied before the box opened.
  if (m_detailList && m_detailList->IsVisible()) m_detailList->UnSelectAllItems(true);
  if (m_iconList && m_iconList->IsVisible()) m_iconList->UnSelectAllItems(true);
  if (m_folderManager) m_folderManager->DoAction(selection, 4, nullptr);
}

void CJsFolderController::DownloadSelection() {
  std::shared_ptr<IFolderManager> keep = m_folderManager;
  DownloadItems();
}

void CJsFolderController::DownloadItems() {
  std::shared_ptr<IndexList> selection = GetSelectedIndices();
  if (!selection || !m_settingManager) return;
  std::shared_ptr<std::wstring> folder = m_settingManager->GetLastDownLoadPath();
  if (!folder) return;
  // The error_code overloads report failure without throwing. exists also gives false when the
  // check itself fails, and creation is then still tried.
  std::error_code ec;
  const std::filesystem::path path = ToFsPath(*folder);
  if (m_traits.makesDownloadFolder && !std::filesystem::exists(path, ec)) {
    // One level only, as the user chose it; a failure still reaches the model.
    std::filesystem::create_directory(path, ec);
    m_settingManager->SetWin7SHLibrary();
  }
  // A non-zero result counts as a task added; on 0 the window manager is not told.
  if (m_folderManager && m_folderManager->DoDownload(selection, folder) != 0)
    CWndManager::GetInstance().OnTaskAdded(1);
}

namespace {

// Only a null list or model stops the call. An empty selection is not null, so a paste with no row
// selected still reaches the model.
void RunOnSelection(const std::shared_ptr<IndexList>& selection, const std::shared_ptr<IFolderManager>& model,
                    FileAction action) {
  if (selection && model) model->DoAction(selection, action, nullptr);
}

}  // namespace

void CJsFolderController::CopySelection() { RunOnSelection(GetSelectedIndices(), m_folderManager, 1); }
void CJsFolderController::CutSelection() { RunOnSelection(GetSelectedIndices(), m_folderManager, 2); }
void CJsFolderController::PasteSelection() { RunOnSelection(GetSelectedIndices(), m_folderManager, 8); }

void CJsFolderController::SetSelectionAsGroupSpace() { GetSelectedIndices(); }

void CJsFolderController::ShowSaveFileTip() {
  auto* tip = new CSaveFileTipWndFrame(HostIsWindow() ? m_host : nullptr);
  // The dialog runs only if its window was created, and only the result 1 starts the save. The
  // frame is deleted on both paths, after the save call has returned.
  if (tip->GetHWND() && plat::IsWindow(tip->GetHWND()) && tip->ShowModal() == 1) SaveSelectionToCloud();
  delete tip;
}
