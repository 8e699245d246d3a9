// The user's side of the transfer page: row double-clicks and right-clicks,
// the row, folder-page and toolbar buttons, the context menu and the keys.
// Almost every action ends in one DoAction of the model with the tasks of
// the selected rows.
#include <filesystem>
#include <system_error>

#include "app/shared/backup_menu.h"
#include "app/shared/deferred_message_box.h"
#include "app/shared/trans_list_controller.h"
#include "core/counters.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "kitext/wnd_fram.h"
#include "transfer/uimodel/trans_ui_date_item.h"

using namespace DuiLib;

namespace {

// Turns clicks, keys and menu choices on the transfer page into calls of the transfer model.
// OnNotify hands a message to the handler of whichever list is visible; a row's own button first
// makes its row the selection, and the shared helpers then read the tasks from that selection.
// Deletes started by a button or by OnPageKey take a detour: a message is posted to the window,
// and HandleFrameCommand later runs the question and the delete. The context menu is also
// deferred, from ShowMenu through RunMenu to ExecuteMenuCommand. Visibility of the main list is
// the shared condition that most helpers test before touching it.
constexpr int kRowDoubleClick = UINOTIFY_ITEMDBCLICK;
constexpr int kRowRightClick = UINOTIFY_ITEMRBUTTONCLICK;

bool SenderNamed(const TNotifyUI& msg, const wchar_t* name) { return msg.pSender && msg.pSender->GetName() == name; }

// Wraps a single task in the list form DoAction takes, for actions that must hit this one task
// whatever is selected.
std::shared_ptr<TransTaskContextList> OneTask(const std::shared_ptr<TransTaskContext>& context) {
  return std::make_shared<TransTaskContextList>(TransTaskContextList{context});
}

}  // namespace

void CJsTransferManController::OnNotify(TNotifyUI& msg, bool& handled) {
  // After Unbind these pointers are null, so a late message is dropped here and the two handlers
  // below may use m_pages and the lists unchecked.
  if (!m_mainList || !m_subList || !m_pages || !m_pm) return;
  if (m_mainList->IsVisible()) {
    OnMainListNotify(msg, handled);
  } else if (m_subList->IsVisible()) {
    OnSubListNotify(msg, handled);
  }
}

void CJsTransferManController::OnMainListNotify(TNotifyUI& msg, bool& handled) {
  if (SenderNamed(msg, L"TransferElementEx")) {
    if (msg.nCode == kRowDoubleClick) {
      OnItemDoubleClick();
      handled = true;
    } else if (msg.nCode == kRowRightClick) {
      if (Visible(m_mainList)) {
        auto rows = std::make_shared<std::vector<int>>();
        // GetSelArray packs row indexes into its pointer slots; the cast through intptr_t unpacks
        // the number, and nothing is dereferenced.
        const CStdPtrArray selected = m_mainList->GetSelArray();
        for (int i = 0; i < selected.GetSize(); ++i)
          rows->push_back(static_cast<int>(reinterpret_cast<intptr_t>(selected.GetAt(i))));
        // The model is told whether the selection covers the whole list: 3 selected of 3 gives
        // true, 3 of 10 gives false.
        const bool all = static_cast<int>(rows->size()) == m_mainList->GetAllCount();
        if (m_model) m_model->GetActions(rows, all);
      }
      handled = true;
    }
    return;
  }
  if (msg.sType != L"click" || !msg.pSender) return;
  const CStdString name = msg.pSender->GetName();
  // Taken as handled in advance; the final else takes this back, so a click on a button not named
  // here stays open to other handlers.
  handled = true;
  if (name == L"lookup") {
    // The arrow opens its own row's folder, whatever else was selected.
    SelectRowOf(msg.pSender, m_mainList, true);
    OpenSelectedFolderTask();
  } else if (name == L"folderup_pause") {
    ActOnOpenFolder(m_openFolder, TransUIAction_Pause);
  } else if (name == L"folderup_delete") {
    ActOnOpenFolder(m_openFolder, TransUIAction_Delete);
  } else if (name == L"all_delete" || name == L"all_delete1" || name == L"all_delete2") {
    ClearAll();
  } else if (name == L"all_start1" || name == L"all_start") {
    StartAll();
  } else if (name == L"all_pause" || name == L"all_pause1") {
    PauseAll();
  } else if (name == L"paly_op") {
    StartSelected();
  } else if (name == L"startbtn") {
    // StartSelected reads the list's selection, so the button's row has to be in it first. If the
    // row already belongs to a selection of several, all of those start.
    SelectRowOf(msg.pSender, m_mainList);
    StartSelected();
  } else if (name == L"stop_op") {
    PauseSelected();
  } else if (name == L"pausebtn") {
    SelectRowOf(msg.pSender, m_mainList);
    PauseSelected();
  } else if (name == L"shutdown") {
    CShutDownManager shutdown;
    // The new value is the inverse of the stored switch, not of how the button looks at the
    // moment.
    shutdown.SetShutDownSwitch(!shutdown.GetShutDownSwitch());
    shutdown.Init();
  } else if (name == L"open_file_op") {
    OpenSelectedItem(TransUIAction_OpenFile);
  } else if (name == L"open_folder_op") {
    OpenSelectedItem(TransUIAction_OpenFolder);
  } else if (name == L"Cancel_op" || name == L"deletebtn") {
    // The selection must be right before the message is posted, because DeleteSelected reads it
    // only when the message is processed. "Cancel_op" has no row of its own and works on the
    // selection as it stands.
    if (name == L"deletebtn") SelectRowOf(msg.pSender, m_mainList);
    // The delete runs after this click, through the window (HandleFrameCommand).
    plat::PostMessageW(Window(), kMsgCancelSelected, 0, 0);
  } else if (name == L"retry_button") {
    ResumeSelectedSubItem();
  } else {
    handled = false;
  }
}

void CJsTransferManController::OnSubListNotify(TNotifyUI& msg, bool& handled) {
  if (SenderNamed(msg, L"SubTransferElementEx")) {
    if (msg.nCode == kRowDoubleClick) {
      OnSubItemDoubleClick();
      handled = true;
    } else if (msg.nCode == kRowRightClick) {
      // No rows are passed here, unlike the main list's right-click, which sends the selected
      // indexes.
      if (Visible(m_subList) && m_model) m_model->MakeSubTaskActions();
      handled = true;
    }
    return;
  }
  if (msg.sType == L"itemrbuttonclick" || msg.sType != L"click") return;
  // The folder page's own buttons act on its folder (the main list, which
  // the table above is for, is hidden while the page shows).
  if (SenderNamed(msg, L"folderup_pause")) {
    ActOnOpenFolder(m_openFolder, TransUIAction_Pause);
    handled = true;
  } else if (SenderNamed(msg, L"folderup_delete")) {
    ActOnOpenFolder(m_openFolder, TransUIAction_Delete);
    handled = true;
  } else if (SenderNamed(msg, L"backup_upload")) {
    ApplyTaskFilter(1);
    m_pages->SelectItem(0, true);
    handled = true;
  } else if (SenderNamed(msg, L"folderup_return")) {
    CloseFolderPage();
    handled = true;
  } else if (SenderNamed(msg, L"retry_button")) {
    // ResumeSelectedSubItem works on the current row of the folder's list, so the pressed button's
    // row is selected first.
    SelectRowOf(msg.pSender, m_subList);
    ResumeSelectedSubItem();
    handled = true;
  }
}

// Climbs from the button through its parents to the enclosing list row, then selects that row in
// the list. It does nothing when there is no such row or when the row belongs to another list.
void CJsTransferManController::SelectRowOf(CControlUI* button, CListUIEx* list, bool alone) {
  CControlUI* c = button;
  while (c && !c->GetInterface(L"ListContainerElementEx")) c = c->GetParent();
  auto* row = c ? static_cast<CListContainerElementUIEx*>(c->GetInterface(L"ListContainerElementEx")) : nullptr;
  if (!row || !list || row->GetOwnerList() != list) return;
  // The row's task wherever it stands now (the rows may have been built
  // anew since the press), and the list's own selection, not the row's look.
  int index = list->FindItemKey(row->GetItemKey());
  // A task the list can't find falls back to its place on screen: top index 10 and third shown row
  // (index 2) give row 12.
  if (index < 0) index = list->GetTopIndex() + row->GetIndex();
  const bool selected = list->IsIndexSelected(index);
  // With rows 2 and 5 selected and a press in row 5, the default keeps both, while alone goes on
  // and leaves just row 5.
  if (alone ? selected && list->GetSelectItemCount() == 1 : selected) return;
  const int shown = index - list->GetTopIndex();
  // SelectItem takes a position among the shown rows, so index 12 with top index 10 becomes 2. A
  // row out of view, or one that SelectItem refuses, is selected by its absolute index through
  // SetItemSelect instead.
  if (shown < 0 || shown >= list->GetCount() || !list->SelectItem(shown, false)) list->SetItemSelect(index, index, false);
}

bool CJsTransferManController::OnPageKey(int vk, bool ctrl) {
  if (!m_pm || !Visible(m_mainList)) return false;
  // Ctrl makes no difference to Delete; it matters just for A below.
  if (vk == plat::VK_DELETE) {
    // As the delete buttons: after this key, through the window, with the question.
    plat::PostMessageW(Window(), kMsgCancelSelected, 0, 0);
    return true;
  }
  if (vk == 'A' && ctrl) {
    m_mainList->SelectAllItems();
    return true;
  }
  return false;
}

// Returns 1 whether or not the id led to an action. Delete goes straight to the model here,
// without the posted message that OnPageKey uses.
int CJsTransferManController::OnHotKey(int id) {
  if (!Visible(m_mainList)) return 1;
  if (id == DuiLib::kHotKeyDelete) {
    std::shared_ptr<TransTaskContextList> selection = GetSelectedContexts();
    if (m_model && !selection->empty()) m_model->DoAction(selection, TransUIAction_Delete);
  } else if (id == DuiLib::kHotKeySelectAll) {
    m_mainList->SelectAllItems();
  }
  return 1;
}

void CJsTransferManController::HandleFrameCommand(const CStdString& command) {
  // This is where the posted kMsgCancelSelected ends up. A command that arrives after Unbind finds
  // m_pm null and is ignored.
  if (command == L"Cancel_button" && m_pm) DeleteSelected();
}

// Collects the tasks behind the selected rows of the main list. The result is never null: a hidden
// list or a missing model gives an empty list, so callers test empty() and need no visibility
// check of their own.
std::shared_ptr<TransTaskContextList> CJsTransferManController::GetSelectedContexts() {
  auto out = std::make_shared<TransTaskContextList>();
  if (!Visible(m_mainList) || !m_model) return out;
  const CStdPtrArray selected = m_mainList->GetSelArray();
  for (int i = 0; i < selected.GetSize(); ++i) {
    const int row = static_cast<int>(reinterpret_cast<intptr_t>(selected.GetAt(i)));
    // A row without a task is left out, so the result can be shorter than the selection.
    if (std::shared_ptr<TransTaskContext> context = m_model->GetTaskItemContext(row)) out->push_back(context);
  }
  return out;
}

void CJsTransferManController::StartSelected() {
  std::shared_ptr<TransTaskContextList> selection = GetSelectedContexts();
  if (m_model && !selection->empty()) m_model->DoAction(selection, TransUIAction_Start);
}

void CJsTransferManController::PauseSelected() {
  std::shared_ptr<TransTaskContextList> selection = GetSelectedContexts();
  if (m_model && !selection->empty()) m_model->DoAction(selection, TransUIAction_Pause);
}

bool CJsTransferManController::MainListHasRows() {
  if (!m_model || !Visible(m_mainList)) return false;
  // After a filter change (the return from a folder page among them) the
  // list stays empty until the model answers, later under load; a click on
  // "全部暂停" meanwhile counts the tasks that answer will show.
  if (m_awaitingRows) return m_model->GetCompleteTask() + m_model->GetTotalTask() > 0;
  // GetAllCount covers the whole virtual list, not just the rows in view.
  return m_mainList->GetAllCount() > 0;
}

void CJsTransferManController::StartAll() {
  // MainListHasRows is false without a model, which is why m_model is used here unchecked. The
  // "all" actions pass no task list, so the selection plays no part.
  if (MainListHasRows()) m_model->DoAction(nullptr, TransUIAction_StartAll);
}

void CJsTransferManController::PauseAll() {
  if (MainListHasRows()) m_model->DoAction(nullptr, TransUIAction_PauseAll);
}

bool CJsTransferManController::Confirm(const wchar_t* text) {
  // With no window bound there is nobody to ask, and the answer counts as yes.
  if (!m_pm) return true;
  MessageBoxRequest request;
  request.owner = Window();
  request.title = L"删除";
  request.text = text;
  request.buttonKind = 8;
  // Just the result 1 is a yes; with anything else the callers leave the tasks alone.
  return RunMessageBox(std::move(request)) == 1;
}

void CJsTransferManController::ClearAll() {
  if (!MainListHasRows()) return;
  if (!Confirm(L"是否清除全部任务?")) return;
  // The user confirmed clearing every task: delete all (code 6 would do nothing).
  m_model->DoAction(nullptr, TransUIAction_DeleteAll);
  // The question was open in the meantime, so the list is tested again before it is touched.
  if (Visible(m_mainList)) m_mainList->UnSelectAllItems();
}

void CJsTransferManController::DeleteSelected() {
  if (!m_model) return;
  // The tasks are collected before the question. What gets deleted is therefore what the user was
  // asked about, even if rows move while the box is open.
  std::shared_ptr<TransTaskContextList> selection = GetSelectedContexts();
  if (selection->empty()) return;
  // A selection of completed tasks alone is deleted without asking; a single unfinished one among
  // them is enough to bring up the question.
  if (HasUnfinishedTask(*selection) && !Confirm(L"所选的任务未完成传输，删除后将无法续传，您确定要删除吗?")) return;
  m_model->DoAction(selection, TransUIAction_Delete);
  if (Visible(m_mainList)) m_mainList->UnSelectAllItems();
}

// Every state other than Complete counts as unfinished, so paused and failed tasks do too. An
// empty list gives false.
bool CJsTransferManController::HasUnfinishedTask(const TransTaskContextList& tasks) {
  for (const auto& context : tasks)
    if (CTransUIDateItem::GetTransUIState(context) != TransUIState_Complete) return true;
  return false;
}

bool CJsTransferManController::CheckLocalFileExists(const std::shared_ptr<TransTaskContext>& context) {
  // A null task leaves the path empty and is reported to the user like a missing file.
  const std::wstring path = context ? context->GetLocalPath() : std::wstring();
  std::error_code ec;
  // The error_code overload doesn't throw; a path that can't be examined yields false and leads to
  // the same message. A directory counts as existing, so folder tasks can pass as well.
  if (!path.empty() && std::filesystem::exists(ToFsPath(path), ec)) return true;
  MessageBoxRequest request;
  request.owner = Window();
  request.title = L"提示";
  request.text = L"该文件已删除或移动。";
  request.buttonKind = 2;
  RunMessageBox(std::move(request));
  return false;
}

void CJsTransferManController::OpenSelectedItem(int action) {
  if (!m_model || (action != TransUIAction_OpenFile && action != TransUIAction_OpenFolder)) return;
  std::shared_ptr<TransTaskContextList> selection = GetSelectedContexts();
  // Opening works on exactly one task; with none or several selected nothing happens.
  if (selection->size() != 1 || !selection->front()) return;
  if (action == TransUIAction_OpenFile) {
    if (!CheckLocalFileExists(selection->front())) return;
    if (Visible(m_mainList)) m_model->DoAction(selection, TransUIAction_OpenFile);
  } else {
    // Opening the containing folder skips the check for the local file, so it can still be tried
    // after the file itself has gone.
    m_model->DoAction(selection, TransUIAction_OpenFolder);
  }
}

void CJsTransferManController::OpenSelectedSubItem(int action) {
  if (!m_model || !m_subList || (action != TransUIAction_OpenFile && action != TransUIAction_OpenFolder)) return;
  // The folder's list acts on its current row, whereas the main list goes by its selection array.
  std::shared_ptr<TransTaskContext> context = m_model->GetTaskSubItemContext(m_subList->GetCurSel());
  if (!context) return;
  if (action == TransUIAction_OpenFile && !CheckLocalFileExists(context)) return;
  m_model->DoAction(OneTask(context), action);
}

void CJsTransferManController::OnItemDoubleClick() {
  if (!m_model || !m_mainList) return;
  const int row = m_mainList->GetCurSel();
  std::shared_ptr<TransTaskContext> context = m_model->GetTaskItemContext(row);
  if (!context) return;
  if (context->IsFolderTask()) {
    // A completed, paused or waiting folder is opened on disk, and a removed or stateless one does
    // nothing. The remaining states, a failed transfer among them, lead to the page listing the
    // folder's files.
    switch (context->GetState()) {
      case TRANS_STATUS_COMPLETE:
      case TRANS_STATUS_PAUSED:
      case TRANS_STATUS_WAITING: OpenSelectedItem(TransUIAction_OpenFile); break;
      case TRANS_STATUS_REMOVED:
      case TRANS_STATUS_NONE: break;
      default: OpenFolderTask(context, row); break;
    }
    return;
  }
  // A plain file is opened through the task of the current row, so this works regardless of how
  // many rows are selected.
  if (CheckLocalFileExists(context)) m_model->DoAction(OneTask(context), TransUIAction_OpenFile);
}

void CJsTransferManController::OnSubItemDoubleClick() {
  if (!m_model || !m_subList) return;
  std::shared_ptr<TransTaskContext> context = m_model->GetTaskSubItemContext(m_subList->GetCurSel());
  // A folder nested in the open folder has no page of its own, so a double-click on it is ignored.
  if (!context || context->IsFolderTask()) return;
  if (CheckLocalFileExists(context)) m_model->DoAction(OneTask(context), TransUIAction_OpenFile);
}

void CJsTransferManController::OpenSelectedFolderTask() {
  if (!m_model || !Visible(m_mainList)) return;
  const int row = m_mainList->GetCurSel();
  // A row without a task is harmless: OpenFolderTask returns on a null context.
  if (row >= 0) OpenFolderTask(m_model->GetTaskItemContext(row), row);
}

// The task is taken by value on purpose. Callers pass m_openFolder, which CloseFolderPage resets,
// and a reference would turn null during the call.
void CJsTransferManController::ActOnOpenFolder(std::shared_ptr<TransTaskContext> context, int action) {
  if (context && m_model) {
    const TransUIState state = CTransUIDateItem::GetTransUIState(context);
    // Pausing is sent just for a transferring, failed or waiting folder; one that is already
    // paused gets no second request.
    if (action == TransUIAction_Pause &&
        (state == TransUIState_Transferring || state == TransUIState_Failed || state == TransUIState_Waiting)) {
      m_model->DoAction(OneTask(context), TransUIAction_Pause);
    } else if (action == TransUIAction_Delete && state != TransUIState_Complete && state != TransUIState_Removed) {
      m_model->DoAction(OneTask(context), TransUIAction_Delete);
    }
  }
  // The page closes even when the folder's state allowed no action.
  CloseFolderPage();
}

void CJsTransferManController::ResumeSelectedSubItem() {
  if (!Visible(m_subList)) return;
  const int row = m_subList->GetCurSel();
  // The row number goes to the model, not the task, so it has to be an index into the folder's
  // current list; -1 (no row) is stopped here.
  if (m_model && row >= 0) m_model->ResumeSubItem(row);
}

void CJsTransferManController::OpenFailed(std::shared_ptr<TransOpenFailure> failure) {
  if (!failure) return;
  MessageBoxRequest request;
  request.owner = Window();
  request.title = L"提示";
  request.text = failure->folder ? L"无法打开该文件夹。" : L"无法打开该文件。";
  request.buttonKind = 2;
  // Posted rather than run in place, since the caller is the model.
  PostMessageBox(std::move(request));
}

void CJsTransferManController::ShowMenu(std::shared_ptr<unsigned long> mask) {
  if (!mask) return;
  // The bits are copied, so the posted call doesn't depend on the model's mask object.
  const unsigned long bits = *mask;
  // A weak reference lets the call notice that the controller has gone; capturing this alone
  // couldn't tell.
  std::weak_ptr<bool> alive = m_alive;
  PostDeferredCall([this, alive, bits] {
    if (auto token = alive.lock(); token && *token) RunMenu(bits);
  });
}

void CJsTransferManController::RunMenu(unsigned long mask) {
  // Held in a local because m_alive itself may not be read once Popup returns: the controller
  // could be destroyed by then. For the same reason no member is used between Popup and the check
  // at the end.
  std::weak_ptr<bool> alive = m_alive;
  auto* menu = new CBackupMenuWnd(nullptr);
  plat::POINT pt{};
  plat::GetCursorPos(&pt);
  // The view bit is masked out before the menu sees the mask. The chosen name is held in a local
  // string, so the menu can be deleted on the next line.
  const CStdString name = menu->Popup(nullptr, pt.x, pt.y, static_cast<unsigned>(mask & ~TransMenu_View));
  delete menu;
  LogInfo(L"transfer list menu at %d,%d: %ls\n", pt.x, pt.y, name.IsEmpty() ? L"nothing chosen" : name.str().c_str());
  // The menu's loop may have outlived the window and its controller.
  if (auto token = alive.lock(); token && *token) ExecuteMenuCommand(name);
}

// Maps the chosen entry to the same helpers the buttons use. An empty name, from a menu closed
// without a choice, matches no branch.
void CJsTransferManController::ExecuteMenuCommand(const CStdString& name) {
  const bool mainShown = Visible(m_mainList);
  if (name == L"menu_backup_cancel") {
    if (m_pm) DeleteSelected();
  } else if (name == L"menu_backup_selectall") {
    if (mainShown) m_mainList->SelectAllItems();
  } else if (name == L"menu_backup_pauseall") {
    if (mainShown) PauseAll();
  } else if (name == L"menu_backup_startall") {
    if (mainShown) StartAll();
  } else if (name == L"menu_backup_deleteall") {
    if (mainShown) ClearAll();
  } else if (name == L"menu_backup_fresh") {
    if (mainShown) m_mainList->NeedFreshData(true);
  } else if (name == L"menu_backup_openfile") {
    // The same entry serves both lists; the visible one decides whose task is opened.
    mainShown ? OpenSelectedItem(TransUIAction_OpenFile) : OpenSelectedSubItem(TransUIAction_OpenFile);
  } else if (name == L"menu_backup_openfolder") {
    mainShown ? OpenSelectedItem(TransUIAction_OpenFolder) : OpenSelectedSubItem(TransUIAction_OpenFolder);
  } else if (name == L"menu_backup_pause") {
    // No mainShown test is needed: while the main list is hidden, GetSelectedContexts returns
    // nothing and no action is sent.
    PauseSelected();
  } else if (name == L"menu_backup_play" || name == L"menu_backup_redo") {
    // "Redo" asks to run the transfers again: a resume, not a pause.
    StartSelected();
  }
}
