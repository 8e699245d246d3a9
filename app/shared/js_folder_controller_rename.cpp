// The folder controller's in-place name edit: renaming an item and making a
// folder through a placeholder row, in the detail list and in the icon list.
#include <memory>

#include "app/shared/deferred_message_box.h"
#include "app/shared/folder_list_rows.h"
#include "app/shared/folder_list_rules.h"
#include "app/shared/js_folder_controller.h"

using namespace DuiLib;

namespace {

// The rows fill their edit with the name up to its last dot; a folder's
// name stays whole, so its edit gets the whole name again.
void ShowWholeFolderName(IFolderManager* model, int index, CEditUIEx* edit) {
  if (!model || !edit) return;
  auto found = model->GetItemListInRange(index, index);
  if (!found || found->empty() || !found->front() || !found->front()->name) return;
  const FileItem& item = *found->front();
  if (item.isFolder != 0) edit->SetText(item.name->c_str());
}

}  // namespace

void CJsFolderController::BeginRename() {
  bool opened = false;
  if (m_viewMode == 0) {
    if (!m_detailList) return;
    if (auto* old = folderrows::RowAt(m_detailList, m_editedRow)) old->SetbVisibleEdit(false);
    const int a = m_detailList->GetCurSel();
    if (auto* row = folderrows::RowAt(m_detailList, a)) {
      m_detailList->SetEditIndex(a);
      row->SetbVisibleEdit(true);
      ShowWholeFolderName(m_folderManager.get(), a, folderrows::RowEdit(row));
      m_editedRow = a;
      m_detailList->Invalidate();
      opened = true;
    }
  } else {
    if (!m_iconList) return;
    if (auto* old = folderrows::TileAt(m_iconList, m_editedRow)) old->SetbVisibleEdit(false);
    const int a = m_iconList->GetCurSel();
    if (auto* tile = folderrows::TileAt(m_iconList, a)) {
      m_iconList->SetEditIndex(a);
      tile->SetbVisibleEdit(true);
      ShowWholeFolderName(m_folderManager.get(), a, folderrows::TileEdit(tile));
      m_editedRow = a;
      m_iconList->Invalidate();
      opened = true;
    }
  }
  if (opened) SetHostTimer(m_traits.renameEditTimer, 500);
}

void CJsFolderController::StartNewFolder() {
  if (m_viewMode != 0 && m_viewMode != 1) return;
  const bool icons = m_viewMode == 1;
  if (icons ? !m_iconList : !m_detailList) return;
  // One new folder at a time: a shown placeholder keeps its edit.
  if (icons) {
    if (auto* old = folderrows::TileAt(m_iconList, m_editedRow)) {
      if (!old->GetCanSel()) return;
      old->SetbVisibleEdit(false);
    }
  } else if (auto* old = folderrows::RowAt(m_detailList, m_editedRow)) {
    if (!old->GetCanSel()) return;
    old->SetbVisibleEdit(false);
  }
  if (!m_folderManager || m_folderManager->PrePareCreateFolder() == 0) return;
  if (icons) {
    m_iconList->RefreshPos(0, true);
    m_iconList->UnSelectAllItems(true);
    auto* tile = folderrows::TileAt(m_iconList, m_iconList->GetTopIndex());
    if (!tile) return;
    tile->SetbVisibleEdit(true);
    m_iconList->SetEditIndex(0);
  } else {
    m_detailList->RefreshPos(0, true);
    m_detailList->UnSelectAllItems(true);
    auto* row = folderrows::RowAt(m_detailList, m_detailList->GetTopIndex());
    if (!row) return;
    row->SetbVisibleEdit(true);
    m_detailList->SetEditIndex(0);
    m_detailList->Invalidate();
  }
  m_editedRow = 0;
  SetHostTimer(m_traits.renameEditTimer, 500);
}

void CJsFolderController::ConfirmRename() {
  if (m_viewMode == 0 && m_detailList) ConfirmDetailRename();
  else if (m_viewMode == 1 && m_iconList) ConfirmIconRename();
}

void CJsFolderController::EndItemEdit() {
  if (m_editedRow == -1) return;
  bool placeholder = false;
  if (m_viewMode == 1) {
    auto* tile = folderrows::TileAt(m_iconList, m_editedRow);
    if (!tile) return;
    tile->SetbVisibleEdit(false);
    m_editedRow = -1;
    m_iconList->SetEditIndex(-1);
    placeholder = !tile->GetCanSel();
  } else if (m_viewMode == 0) {
    auto* row = folderrows::RowAt(m_detailList, m_editedRow);
    if (!row) return;
    row->SetbVisibleEdit(false);
    m_editedRow = -1;
    m_detailList->SetEditIndex(-1);
    placeholder = !row->GetCanSel();
  } else {
    return;
  }
  if (placeholder && m_folderManager && m_folderManager->CancelCreateFolder() != 0) {
    if (m_viewMode == 1) m_iconList->RefreshPos(0, true);
    else m_detailList->RefreshPos(0, true);
  }
}

namespace {

// The confirm steps both views share, once the edited row `row` of `list`
// is known to be shown: close the edit, check the text, call the model, or
// tell the user why not.
template <class List, class Row>
void ConfirmEditOf(List* list, Row* row, CEditUIEx* (*editOf)(CControlUI*), int& editedRow,
                   const std::shared_ptr<IFolderManager>& model, plat::HWND owner) {
  ItemNameParts old;
  bool isFile = false;
  if (model) {
    auto found = model->GetItemListInRange(editedRow, editedRow);
    if (found && !found->empty() && found->front()) {
      const auto& item = found->front();
      isFile = item->isFolder == 0;
      old = SplitItemName(item->name ? *item->name : std::wstring(), !isFile);
    }
  }
  if (!row) return;
  // Read before the model is told: dropping the placeholder may rebuild the rows.
  CEditUIEx* edit = editOf(row);
  const std::wstring text = edit ? edit->GetText().GetData() : L"";
  list->SetFocus();
  row->SetbVisibleEdit(false);
  const bool placeholder = !row->GetCanSel();
  const int index = editedRow;
  editedRow = -1;
  list->SetEditIndex(-1);
  // The model's reload comes later, or never when the folder is refused:
  // until then the placeholder row would stay and every row under it would
  // stand for the item after the one it shows.
  if (placeholder) {
    if (model) model->CancelCreateFolder();
    list->RefreshPos(0, true);
  }
  if (!edit) return;
  const NameEditOutcome out = DecideNameEdit(placeholder, isFile && !placeholder, old, text);
  if (model && out.call == NameEditOutcome::kCreateFolder)
    model->DoCreateFolder(std::make_shared<std::wstring>(out.fullName));
  else if (model && out.call == NameEditOutcome::kRename)
    model->DoRename(index, std::make_shared<std::wstring>(out.fullName));
  if (out.message.empty()) return;
  RunMessageBox({owner, L"提示", out.message, 8});
}

}  // namespace

void CJsFolderController::ConfirmDetailRename() {
  if (m_editedRow == -1 || !m_detailList) return;
  ConfirmEditOf(m_detailList, folderrows::RowAt(m_detailList, m_editedRow), &folderrows::RowEdit, m_editedRow,
                m_folderManager, HostIsWindow() ? m_host : nullptr);
}

void CJsFolderController::ConfirmIconRename() {
  if (m_editedRow == -1 || !m_iconList) return;
  ConfirmEditOf(m_iconList, folderrows::TileAt(m_iconList, m_editedRow), &folderrows::TileEdit, m_editedRow,
                m_folderManager, HostIsWindow() ? m_host : nullptr);
}

void CJsFolderController::SelectRenameEditText() {
  if (m_editedRow == -1) return;
  CEditUIEx* edit = nullptr;
  if (m_viewMode == 0 && m_detailList) edit = folderrows::RowEdit(folderrows::RowAt(m_detailList, m_editedRow));
  else if (m_viewMode == 1 && m_iconList) edit = folderrows::TileEdit(folderrows::TileAt(m_iconList, m_editedRow));
  if (!edit) return;
  edit->SetFocus();
  edit->SetSelAll();
}
