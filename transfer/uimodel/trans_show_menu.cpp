/*
 * Works out which entries a transfer list's context menu offers and hands them to the UI manager
 * as a bit mask. A request stores its inputs under m_taskLock, raises the generation and posts an
 * event; Run then copies the inputs and does the slower work without the lock. A cancel or a newer
 * request ends a run in progress, which checks for both between the selected tasks and again
 * before showing the menu. Requests for subtasks skip the computation and get a fixed mask.
 */
#include "transfer/uimodel/trans_show_menu.h"

#include <filesystem>

#include "core/pathutil.h"
#include "core/task_runner.h"
#include "net/error.h"
#include "transfer/uimodel/trans_ui_date_item.h"
#include "transfer/uimodel/trans_ui_manager.h"

namespace {

bool LocalPathExists(const std::shared_ptr<TransTaskContext>& task) {
  const std::wstring path = task->GetLocalPath();
  std::error_code ec;
  // The overload with an error code does not throw; a path that cannot be examined counts as
  // missing.
  return !path.empty() && std::filesystem::exists(ToFsPath(path), ec);
}

unsigned long OpenBits(const std::shared_ptr<TransTaskContext>& task) {
  return TransMenu_OpenFolder | (task->IsFolderTask() ? 0ul : static_cast<unsigned long>(TransMenu_OpenFile));
}

}  // namespace

const std::shared_ptr<CActionShowTransmeu>& CActionShowTransmeu::GetInstance() {
  // The pointer is allocated and not deleted, so the instance outlives the destruction of other
  // statics at exit. The static's initialization is thread-safe.
  static auto* instance = new std::shared_ptr<CActionShowTransmeu>(New());
  return *instance;
}

std::shared_ptr<CActionShowTransmeu> CActionShowTransmeu::New() {
  std::shared_ptr<CActionShowTransmeu> task(new CActionShowTransmeu());
  task->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kRunnerSlot));
  return task;
}

// The inputs are stored before the event is posted, so the run it triggers finds them. If a second
// request arrives before Run has copied them, only the newer inputs are used.
void CActionShowTransmeu::RequestActions(std::shared_ptr<TransMenuView> view, std::shared_ptr<CTransUIManager> model,
                                         bool allSelected) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_cancel = false;
    // Clearing m_cancel alone would revive a cancelled run still at work. If that run holds
    // generation 4, this request makes it 5, and the older run still sees itself as ended.
    ++m_generation;
    m_view = std::move(view);
    m_model = std::move(model);
    m_allSelected = allSelected;
    m_subTasks = false;
  }
  PostEvent(kRequestEvent, 0);
}

void CActionShowTransmeu::RequestSubTaskActions(std::shared_ptr<CTransUIManager> model) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_cancel = false;
    ++m_generation;
    // No view is needed, since Run tests m_subTasks before it looks at the view.
    m_view.reset();
    m_model = std::move(model);
    m_subTasks = true;
  }
  PostEvent(kRequestEvent, 0);
}

void CActionShowTransmeu::Cancel() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_cancel = true;
}

bool CActionShowTransmeu::Cancelled(uint64_t generation) {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  // A newer request also ends this one, whether or not it was cancelled first.
  return m_cancel || m_generation != generation;
}

unsigned long CActionShowTransmeu::ComputeMask(const TransMenuView& view, bool allSelected,
                                               const std::function<bool()>& cancelled) {
  unsigned long mask = TransMenu_View | TransMenu_Refresh | TransMenu_DeleteAll;
  if (view.errorExists) mask |= TransMenu_StartAll;
  if (view.activeSize > 0) {
    // With 3 active tasks, 1 paused offers both pause all and start all, 3 paused only start all,
    // and 0 paused only pause all, unless an error adds start all.
    if (view.transferring) {
      if (view.pausedCount < view.activeSize) mask |= TransMenu_PauseAll;
      if (view.pausedCount > 0) mask |= TransMenu_StartAll;
    } else {
      mask |= TransMenu_StartAll;
    }
  }
  const std::size_t count = view.selected.size();
  for (const auto& task : view.selected) {
    // The 0 is not shown as an empty menu: once a generation is cancelled it stays so, and Run
    // checks again.
    if (cancelled && cancelled()) return 0;
    if (!task) continue;
    // The bits add up over the selection, so a paused and a running task together offer both start
    // and pause.
    switch (CTransUIDateItem::GetTransUIState(task)) {
      case TransUIState_Paused:
      case TransUIState_Failed:
        mask |= TransMenu_Start;
        break;
      case TransUIState_Waiting:
      case TransUIState_Transferring:
        mask |= TransMenu_Pause;
        break;
      case TransUIState_Complete:
        if (count == 1 && LocalPathExists(task)) mask |= OpenBits(task);
        break;
      default:
        break;
    }
    const int32_t state = task->GetState();
    // An upload's local file is its source, so it can be opened before the transfer is complete.
    // The file system is asked last, and only for a single selection.
    const bool unfinished =
        state == TRANS_STATUS_FAILED || state == TRANS_STATUS_WAITING || state == TRANS_STATUS_PAUSED;
    if (unfinished && task->IsUploadTask() && count == 1 && LocalPathExists(task)) mask |= OpenBits(task);
  }
  if (count > 1) mask &= ~static_cast<unsigned long>(TransMenu_View);
  if (count >= 1) mask |= TransMenu_Delete;
  if (allSelected) mask &= ~static_cast<unsigned long>(TransMenu_SelectAll);
  return mask;
}

std::error_code CActionShowTransmeu::Run(uint64_t events) {
  // An event without the request bit leaves the last result in place.
  if (!(LowEvents(events) & kRequestEvent)) return GetResult();
  uint64_t generation = 0;
  std::shared_ptr<TransMenuView> view;
  std::shared_ptr<CTransUIManager> model;
  bool allSelected = false;
  bool subTasks = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    generation = m_generation;
    view = m_view;
    model = m_model;
    allSelected = m_allSelected;
    subTasks = m_subTasks;
    // Cleared with the copy, so the subtask mark serves one run only.
    m_subTasks = false;
  }
  std::error_code result;
  if (subTasks) {
    if (model) model->ShowTransMenu(std::make_shared<unsigned long>(TransMenu_OpenFile | TransMenu_OpenFolder));
  } else if (model && !view) {
    // A model without a view is an error; without a model there is nothing to show and the result
    // stays a success.
    result = MakeTxErrorCode(ND_ERR_GENERAL);
  } else if (model) {
    const unsigned long mask = ComputeMask(*view, allSelected, [&] { return Cancelled(generation); });
    if (!Cancelled(generation)) model->ShowTransMenu(std::make_shared<unsigned long>(mask));
  }
  if (Cancelled(generation)) result = MakeTxErrorCode(ND_ERR_CANCELLED);
  SetResult(result);
  return result;
}
