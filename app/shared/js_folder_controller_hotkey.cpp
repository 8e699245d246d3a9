// The folder controller's keys: Delete (with the tips of acceleratortips.xml
// for what may not be deleted), F5 and Backspace.
#include <memory>

#include "app/shared/deferred_message_box.h"
#include "app/shared/folder_list_rules.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/list_view_controller.h"
#include "app/wnd_manager.h"
#include "kitext/wnd_fram.h"

using namespace DuiLib;

// Handles the page's keys while one of its two lists is visible. Delete asks the model which
// selected rows may go, then confirms, refuses with a tip, or offers to delete the permitted part.
// Backspace steps back through the view stack unless the search edit has the focus. OnHotKey
// returns 1 on every path, so its result does not tell whether anything was done.
std::wstring CJsFolderController::GetAcceleratorTip(int reason) { return ::GetAcceleratorTip(reason); }

int CJsFolderController::OnHotKey(int id, plat::LPARAM) {
  const bool listShown = (m_detailList && m_detailList->IsVisible()) || (m_iconList && m_iconList->IsVisible());
  if (!listShown) return 1;
  if (id == kHotKeyDelete) {
    const int role = CFileListSourceBase::CurrentUserRole();
    if (role != 1 && role != 2) return 1;
    std::shared_ptr<IndexList> selection = GetSelectedIndices();
    if (!selection || selection->empty() || !m_folderManager) return 1;
    Accelerator_RetType reason = 0;
    // The model returns the deletable rows and sets reason, which selects the tip. With 5 rows
    // selected, 0 allowed shows the tip alone, 5 allowed asks the usual confirmation, and 3
    // allowed deletes those 3 after the user agrees.
    std::shared_ptr<IndexList> allowed = m_folderManager->GetActionsList(selection, 4, reason);
    const std::wstring tip = GetAcceleratorTip(reason);
    plat::HWND owner = HostIsWindow() ? m_host : nullptr;
    if (!allowed || allowed->empty()) {
      if (!tip.empty()) RunMessageBox({owner, L"删除", tip, 4});
    } else if (allowed->size() == selection->size()) {
      ConfirmDeleteSelection();
    } else if (!tip.empty() && RunMessageBox({owner, L"删除", tip, 8}) == 1 && m_folderManager) {
      m_folderManager->DoAction(allowed, 4, nullptr);
    }
  } else if (id == kHotKeyRefresh) {
    CancelSearch();
  } else if (id == kHotKeyBack) {
    BackspaceKey();
  }
  return 1;
}

void CJsFolderController::BackspaceKey() {
  bool editFocused = false;
  if (m_searchEdit) {
    editFocused = m_searchEdit->IsFocused();
    // The key is about to erase the last character: the whole list comes back.
    if (m_searchEdit->GetText().GetLength() == 1 && m_folderManager && IsPageModel(m_folderManager))
      ModelUpdateFileList(m_folderManager, 0);
  }
  if (editFocused || !m_folderManager) return;
  CListViewController& views = Views();
  // The list pointers belong to the view on top of the stack, so they are fetched again after the
  // pop.
  std::shared_ptr<IFolderManager> shown = views.PopView();
  m_detailList = views.GetCurDetailList();
  m_iconList = views.GetCurIconList();
  browser::RefreshListPointers();
  bool flag = true;
  if (shown) {
    UpdateSelectedCount();
    flag = false;
  }
  // The outgoing model is told first and replaced afterwards. The flag is true when the stack
  // returned no model; the current one then stays in use.
  m_folderManager->DoNavigationGoBack(flag);
  if (!flag) {
    m_folderManager = shown;
    RefreshPathLabel();
  }
  UpdateSelectionButtons();
}
