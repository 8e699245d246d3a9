/*
 * Holds the transfer list as the windows see it and stands between them and the engine. Row
 * actions go out to the collector together with the current filter, and create requests go to the
 * sign-in's user-action queue. Results return as notices that move themselves to the main thread,
 * update the members and then tell the listeners, so a listener reading back finds the new values.
 * The row data has no lock and relies on this; the record of upload calls has its own.
 * InitTransUIData and UnInitTransUIData enclose each sign-in.
 */
#include "transfer/uimodel/trans_ui_manager.h"

#include "transfer/trans_factory.h"
#include "transfer/uimodel/trans_show_menu.h"
#include "transfer/uimodel/trans_ui_task_manager.h"
#include "transfer/uimodel/trans_user_action.h"

namespace {

// Without a queue (nobody signed in) the command is dropped.
void QueueUserAction(const std::shared_ptr<CTransUserAction>& action) {
  if (std::shared_ptr<TransUserActionMan> queue = CTransFactory::GetInstance()->GetUserActionMan())
    queue->AddAction(action);
}

// A missing queue counts as empty, so the three parts of the list can stay null until they are
// first needed.
std::size_t SizeOf(const std::shared_ptr<TransTaskContextQueue>& queue) { return queue ? queue->size() : 0; }

std::shared_ptr<TransTaskContext> At(const std::shared_ptr<TransTaskContextQueue>& queue, std::size_t index) {
  return queue && index < queue->size() ? (*queue)[index] : nullptr;
}

// A positive count marks a row that stands for several tasks; such a row has no context.
std::shared_ptr<TransTaskItem> RowOf(std::shared_ptr<TransTaskContext> context, int32_t count = 0) {
  auto item = std::make_shared<TransTaskItem>();
  item->count = count;
  item->context = std::move(context);
  return item;
}

// Registered by address, so that the model is created on first use and not while statics are still
// being initialised.
std::shared_ptr<ITransUploadTaskCreator> UploadCreator() { return CTransUIManager::GetTransUIManager(); }

// What the engine registry drives of this layer through a sign-in: the
// model, the user-action queue and the collector between them.
class ListModelSide : public ITransListSide {
 public:
  // Registration happens in the constructor of the static object below, so the engine side reaches
  // this layer through the interface alone.
  ListModelSide() {
    SetTransListSide(this);
    SetTransUploadCreatorSource(&UploadCreator);
  }
  // Takes back both registrations, since the raw pointer to this object must not outlive it.
  ~ListModelSide() override {
    SetTransUploadCreatorSource(nullptr);
    SetTransListSide(nullptr);
  }
  void InitListModel() override { CTransUIManager::GetTransUIManager()->InitTransUIData(); }
  void UnInitListModel() override {
    const std::shared_ptr<CTransUIManager>& model = CTransUIManager::GetTransUIManager();
    // Detached first, so that no notice of the ending session is carried to
    // the main thread after the model was emptied.
    if (auto collector = std::dynamic_pointer_cast<CTransUITaskManager>(CTransFactory::GetInstance()->GetUITaskManager()))
      collector->RemoveListener(model.get());
    model->UnInitTransUIData();
  }
  void SetListModelFilter(int32_t filter) override { CTransUIManager::GetTransUIManager()->SetTaskFilter(filter); }
  std::shared_ptr<TransUserActionMan> NewUserActionMan() override { return CTransUserAcitonMan::New(); }
  std::shared_ptr<TransUITaskManager> NewUITaskManager() override { return CTransUITaskManager::New(); }
  TransProgressVisitor* ProgressVisitorOf(const std::shared_ptr<TransUITaskManager>& collector) override {
    // Null when the collector is of another type. The result is a plain pointer into the
    // collector, so it is valid only as long as the collector lives.
    return dynamic_cast<CTransUITaskManager*>(collector.get());
  }
  void AttachListModel(const std::shared_ptr<TransUITaskManager>& collector) override {
    if (auto* ours = dynamic_cast<CTransUITaskManager*>(collector.get())) {
      // Attached before the start, so that the first notices already find their listener. The
      // plain pointer is sound because the model is never destroyed.
      ours->AddListener(CTransUIManager::GetTransUIManager().get());
      ours->Start();
    }
  }
  void DetachListModel(const std::shared_ptr<TransUITaskManager>& collector) override {
    if (auto* ours = dynamic_cast<CTransUITaskManager*>(collector.get()))
      ours->RemoveListener(CTransUIManager::GetTransUIManager().get());
  }
};
ListModelSide g_listModelSide;

}  // namespace

TransUIManager::~TransUIManager() = default;

const std::shared_ptr<CTransUIManager>& CTransUIManager::GetTransUIManager() {
  // Never destroyed: windows and engine threads may reach it while statics go.
  static auto* model = new std::shared_ptr<CTransUIManager>(std::make_shared<CTransUIManager>());
  return *model;
}

CTransUIManager::CTransUIManager() = default;

CTransUIManager::~CTransUIManager() = default;

// Returns the model to its state between sign-ins. The sub-list action, the record of upload calls
// and the registered listeners are left alone.
void CTransUIManager::ResetData() {
  m_itemLists.reset();
  m_subItemLists.reset();
  m_filter = 0;
  // The cached collector belongs to the ending session; kept, it would receive the next session's
  // commands.
  m_collector.reset();
  m_errorFlag = m_transferring = m_uploading = m_downloading = false;
  m_uploadSpeed = m_downloadSpeed = 0.0;
  m_taskCount = m_uploadCount = m_downloadCount = 0;
  m_curCompleted = m_curFailed = 0;
  // The network counts as up until a notice says otherwise, or IsErrorExist would report an error
  // from the start.
  m_netUp = true;
  m_pausedCount = 0;
}

std::shared_ptr<TransUITaskManager> CTransUIManager::Collector() {
  // Fetched on first use and cached. A null result is not remembered, so the next call asks again.
  if (!m_collector) m_collector = CTransFactory::GetInstance()->GetUITaskManager();
  return m_collector;
}

// ---- the exported face ----

void CTransUIManager::SetTaskFilter(TransUIFilter filter) {
  // The pattern of the notices further down as well: off the main thread the call queues itself
  // with the same arguments and returns, so the caller must not expect its effect to be there yet.
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::SetTaskFilter, filter);
    return;
  }
  m_filter = filter;
  // Filter 1 also drops the sub-list.
  if (filter == 1) ClearSubItemList();
  if (std::shared_ptr<TransUITaskManager> collector = Collector())
    collector->DoAction(std::make_shared<TransTaskContextList>(), TransUIAction_SetFilter, filter);
}

void CTransUIManager::DisplaySubItem(int32_t row, TransUIAction action) {
  std::shared_ptr<TransTaskContext> context = GetTaskItemContext(row);
  std::shared_ptr<TransUITaskManager> collector = Collector();
  // Set before the collector is asked, because TransSubItemListChanged keeps a list only while
  // this action is the one that shows subtasks.
  m_subAction = action;
  if (collector) collector->DisplaySubItem(context, action);
}

void CTransUIManager::ResumeSubItem(int32_t row) {
  std::shared_ptr<TransUITaskManager> collector = Collector();
  if (!collector) return;
  // Only a failed file can run again: a row of the failed part of the
  // folder's file list (after its current files and the waiting row).
  std::shared_ptr<TransTaskContext> context;
  if (row >= 0 && m_subItemLists) {
    const auto current = static_cast<int32_t>(SizeOf(m_subItemLists->current));
    // The waiting files share one row between the current and the failed ones. With 2 current
    // files and 5 waiting the offset is 3: row 2 is the waiting row and row 3 is the first failed
    // file.
    const int32_t offset = current + (m_subItemLists->waiting > 0 ? 1 : 0);
    if (row >= offset) context = At(m_subItemLists->failed, static_cast<std::size_t>(row - offset));
  }
  // Sent for other rows too, then with a null context and just the row number.
  collector->ResumeSubItem(context, row, TransUIAction_ResumeSubTask);
}

int32_t CTransUIManager::GetItemListSize() {
  if (!m_itemLists) return 0;
  const auto active = static_cast<int32_t>(SizeOf(m_itemLists->active));
  const auto rest = static_cast<int32_t>(SizeOf(m_itemLists->error) + SizeOf(m_itemLists->completed));
  // Up to the cap each active task has its own row. Beyond it one summary row stands for the
  // remainder, so cap + 5 active tasks take cap + 1 rows.
  return active <= kTransActiveRowCap ? active + rest : kTransActiveRowCap + 1 + rest;
}

// Null both for the summary row and for a row out of range; GetTaskItem tells the two apart.
std::shared_ptr<TransTaskContext> CTransUIManager::GetTaskItemContext(int32_t row) {
  int32_t summary = 0;
  return RowAt(row, summary);
}

std::shared_ptr<TransTaskItem> CTransUIManager::GetTaskItem(int32_t row) {
  int32_t summary = 0;
  std::shared_ptr<TransTaskContext> context = RowAt(row, summary);
  // The summary row has no context but a positive count, so it still yields an item; null is left
  // for rows that do not exist.
  if (!context && summary <= 0) return nullptr;
  return RowOf(std::move(context), summary);
}

// Maps a row to its task in the order active, summary if needed, failed, completed.
// GetItemListSize, TransItemInsert and RemoveRow work with the same layout, so a change here has
// to be made in all of them.
std::shared_ptr<TransTaskContext> CTransUIManager::RowAt(int32_t row, int32_t& summary) const {
  summary = 0;
  if (row < 0 || !m_itemLists) return nullptr;
  const TransUIItemListMix& lists = *m_itemLists;
  const auto active = static_cast<int32_t>(SizeOf(lists.active));
  int32_t offset = active;
  if (active > kTransActiveRowCap) {
    if (row < kTransActiveRowCap) return At(lists.active, static_cast<std::size_t>(row));
    if (row == kTransActiveRowCap) {
      // The number of active tasks without a row of their own: cap + 5 active tasks give 5.
      summary = active - kTransActiveRowCap;
      return nullptr;
    }
    offset = kTransActiveRowCap + 1;
  } else if (row < active) {
    return At(lists.active, static_cast<std::size_t>(row));
  }
  const auto failed = static_cast<int32_t>(SizeOf(lists.error));
  const auto completed = static_cast<int32_t>(SizeOf(lists.completed));
  // With 2 active, 1 failed and 3 completed tasks the offset is 2: row 2 is the failed one, rows 3
  // to 5 are completed, and row 6 gives null.
  if (row < offset + failed) return At(lists.error, static_cast<std::size_t>(row - offset));
  if (row < offset + failed + completed) return At(lists.completed, static_cast<std::size_t>(row - offset - failed));
  return nullptr;
}

// A reference to the live member, which a later notice can replace; copy the pointer to hold on to
// one set of lists.
const std::shared_ptr<TransUIItemListMix>& CTransUIManager::GetTransUIItemListMix() { return m_itemLists; }

int32_t CTransUIManager::GetSubItemListSize() {
  if (!m_subItemLists) return 0;
  const auto rows = static_cast<int32_t>(SizeOf(m_subItemLists->current) + SizeOf(m_subItemLists->failed));
  // However many files are waiting, they add a single row.
  return rows + (m_subItemLists->waiting > 0 ? 1 : 0);
}

std::shared_ptr<TransTaskContext> CTransUIManager::GetTaskSubItemContext(int32_t row) {
  std::shared_ptr<TransTaskItem> item = GetTaskSubItem(row);
  return item ? item->context : nullptr;
}

std::shared_ptr<TransTaskItem> CTransUIManager::GetTaskSubItem(int32_t row) {
  if (row < 0 || !m_subItemLists) return nullptr;
  const TransUISubItemListMix& lists = *m_subItemLists;
  const auto current = static_cast<int32_t>(SizeOf(lists.current));
  if (row < current) return RowOf(At(lists.current, static_cast<std::size_t>(row)));
  int32_t offset = current;
  if (lists.waiting > 0) {
    // The waiting row carries the number of files in place of a context.
    if (row == current) return RowOf(nullptr, lists.waiting);
    offset = current + 1;
  }
  // Past the last failed file the item has no context and a count of 0; it is not null, unlike the
  // result of GetTaskItem.
  return RowOf(At(lists.failed, static_cast<std::size_t>(row - offset)));
}

void CTransUIManager::ClearSubItemList() { m_subItemLists.reset(); }

int32_t CTransUIManager::GetPauseTaskCount() { return m_pausedCount; }
TransUIAction CTransUIManager::GetSubActionType() { return m_subAction; }
double CTransUIManager::GetUploadSpeed() { return m_uploadSpeed; }
double CTransUIManager::GetDownloadSpeed() { return m_downloadSpeed; }
// A lost connection counts as an error even when no task has failed.
bool CTransUIManager::IsErrorExist() { return m_errorFlag || !m_netUp; }
bool CTransUIManager::IsTransfering() { return m_transferring; }

bool CTransUIManager::IsAllComplete() {
  // At least one completed task is required, so an empty list does not count as complete.
  return m_itemLists && SizeOf(m_itemLists->completed) > 0 && SizeOf(m_itemLists->active) == 0 &&
         SizeOf(m_itemLists->error) == 0;
}

// Looks at failed and paused tasks alone: a lost network by itself leaves nothing to start again.
bool CTransUIManager::IsReStartingTask() { return m_errorFlag || m_pausedCount > 0; }
bool CTransUIManager::IsUploading() { return m_uploading; }
bool CTransUIManager::IsDownloading() { return m_downloading; }
int32_t CTransUIManager::GetTransTaskCount() { return m_taskCount; }
int32_t CTransUIManager::GetTransUploadTaskCount() { return m_uploadCount; }
int32_t CTransUIManager::GetTransDownloadTaskCount() { return m_downloadCount; }
int32_t CTransUIManager::GetCurCompleteTask() { return m_curCompleted; }
int32_t CTransUIManager::GetCurErrorTask() { return m_curFailed; }

void CTransUIManager::GetActions(std::shared_ptr<std::vector<int>> rows, bool allSelected) {
  const std::shared_ptr<CActionShowTransmeu>& menu = CActionShowTransmeu::GetInstance();
  if (!menu) return;
  // Called before the rows are gathered, so that a computation still running for an older
  // selection gives up at once.
  menu->Cancel();
  // The computation runs on its own runner: it gets what it reads of the
  // model as it is now, taken here on the main thread.
  auto view = std::make_shared<TransMenuView>();
  view->activeSize = m_itemLists ? static_cast<int32_t>(SizeOf(m_itemLists->active)) : 0;
  view->errorExists = m_itemLists && SizeOf(m_itemLists->error) > 0;
  view->transferring = m_transferring;
  view->pausedCount = m_pausedCount;
  // Each requested row gets an entry, null for a summary row, so the number of entries equals the
  // number of selected rows.
  if (rows)
    for (int row : *rows) view->selected.push_back(GetTaskItemContext(row));
  // The model is passed as a shared pointer, which the menu's runner can hold while it works.
  menu->RequestActions(rows ? view : nullptr, GetTransUIManager(), allSelected);
}

void CTransUIManager::MakeSubTaskActions() {
  const std::shared_ptr<CActionShowTransmeu>& menu = CActionShowTransmeu::GetInstance();
  if (!menu) return;
  menu->Cancel();
  menu->RequestSubTaskActions(GetTransUIManager());
}

void CTransUIManager::DoAction(std::shared_ptr<TransTaskContextList> tasks, TransUIAction action) {
  // Uses the cached collector without fetching it: after a reset, actions are dropped until
  // SetTaskFilter, DisplaySubItem or ResumeSubItem has fetched one. The filter goes along so that
  // an action without a task list applies to what is shown.
  if (m_collector) m_collector->DoAction(std::move(tasks), action, m_filter);
}

void CTransUIManager::AddTransUIListener(ITransUIListener* listener) { AddListener(listener); }
void CTransUIManager::RemoveTransUIListener(ITransUIListener* listener) { RemoveListener(listener); }

void CTransUIManager::InitTransUIData() {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::InitTransUIData);
    return;
  }
  const TransUIAction subAction = m_subAction;
  ResetData();
  m_subAction = subAction;
  // Empty lists instead of null ones open the model to notices, since TransItemListChanged and
  // TransItemStateChanged do nothing while there are none.
  m_itemLists = std::make_shared<TransUIItemListMix>();
  m_subItemLists = std::make_shared<TransUISubItemListMix>();
}

void CTransUIManager::UnInitTransUIData() {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::UnInitTransUIData);
    return;
  }
  const TransUIAction subAction = m_subAction;
  // Leaves the lists null, so a list change that arrives late is ignored and not shown after the
  // session.
  ResetData();
  m_subAction = subAction;
}

void CTransUIManager::CreateUploadTask(std::shared_ptr<UploadPathList> paths, const std::string& folderId,
                                       const std::string& shareFolderId) {
  if (!paths) return;
  // The action gets its own share of the paths, because the record below takes the caller's. The
  // request is queued before the lock is taken, so the lock is not held during the call into the
  // queue.
  QueueUserAction(std::make_shared<CTransUploadAction>(paths, folderId, shareFolderId));
  std::lock_guard<std::mutex> lock(m_callsLock);
  // Only the latest hand-overs are kept: a long-running client must not grow with every upload.
  if (m_uploadCalls.size() >= kKeptUploadCalls)
    m_uploadCalls.erase(m_uploadCalls.begin(), m_uploadCalls.begin() + (m_uploadCalls.size() - kKeptUploadCalls + 1));
  // The step above leaves one place free, so the record never exceeds its limit: at exactly the
  // limit, one old entry goes for the new one. The call is recorded even if there was no queue to
  // take it.
  m_uploadCalls.push_back({std::move(paths), folderId, shareFolderId});
}

void CTransUIManager::CreateDownloadTask(std::shared_ptr<DownLoadActionList> requests) {
  if (requests) QueueUserAction(std::make_shared<CTransDownloadAction>(std::move(requests)));
}

void CTransUIManager::CreateURLDownloadTask(std::shared_ptr<DownLoadActionList> requests) {
  if (requests) QueueUserAction(std::make_shared<CTransURLDownloadAction>(std::move(requests)));
}

void CTransUIManager::SetTransThreadNum(int32_t first, int32_t second) {
  QueueUserAction(std::make_shared<CTransThreadCountAction>(first, second));
}

int32_t CTransUIManager::GetCompleteTask() {
  // Counts come from the collector, not from the rows. Before a collector is cached, or with one
  // of another type, the answer is 0.
  auto collector = std::dynamic_pointer_cast<CTransUITaskManager>(m_collector);
  return collector ? collector->GetCompletedCount() : 0;
}

int32_t CTransUIManager::GetTotalTask() {
  auto collector = std::dynamic_pointer_cast<CTransUITaskManager>(m_collector);
  // Completed tasks are not part of this number.
  return collector ? collector->GetUnfinishedAndFailedCount() : 0;
}

void CTransUIManager::ShowTransMenu(std::shared_ptr<unsigned long> mask) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::ShowTransMenu, std::move(mask));
    return;
  }
  // The mask is passed on and not stored; the listener builds the menu from it.
  m_listenerHelper.Notify(&ITransUIListener::ShowMenu, mask);
}

// ---- the collector's notices, applied on the main thread ----

void CTransUIManager::TransItemListInit(std::shared_ptr<TransTaskContextList> tasks) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransItemListInit, std::move(tasks));
    return;
  }
  // The tasks are handed to the listeners without becoming rows; rows arrive through
  // TransItemListChanged.
  m_listenerHelper.Notify(&ITransUIListener::ItemListInit, tasks);
}

void CTransUIManager::TransItemListChanged(std::shared_ptr<TransUIItemListMix> lists) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransItemListChanged, std::move(lists));
    return;
  }
  if (!m_itemLists) return;
  // Replaced as a whole before the listeners are told, so their row queries already see the new
  // lists.
  m_itemLists = std::move(lists);
  m_listenerHelper.Notify(&ITransUIListener::ItemListChanged);
}

// The argument is not used: the notice says that something changed, and the listeners read the
// details themselves.
void CTransUIManager::TransItemListUpdate(void*) { ExecuteOnMainThread(&CTransUIManager::NotifyUIListChanged); }

void CTransUIManager::NotifyUIListChanged() { m_listenerHelper.Notify(&ITransUIListener::UIListChanged); }

void CTransUIManager::TransItemInsert(std::shared_ptr<TransTaskContext> task) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransItemInsert, std::move(task));
    return;
  }
  if (!task) return;
  if (!m_itemLists) m_itemLists = std::make_shared<TransUIItemListMix>();
  TransUIItemListMix& lists = *m_itemLists;
  const auto active = static_cast<int32_t>(SizeOf(lists.active));
  // Rows taken up by the active part, with the summary row included. For cap + 5 active tasks this
  // is cap + 1, the row where the failed part begins.
  const int32_t firstPastActive = std::min(active, kTransActiveRowCap + 1);
  int32_t row = 0;
  // Read when the notice is applied on the main thread, so the task goes to the part that fits its
  // state at this moment.
  const int32_t state = task->GetState();
  if (state == TRANS_STATUS_FAILED) {
    if (!lists.error) lists.error = std::make_shared<TransTaskContextQueue>();
    // Failed and completed tasks go to the front of their part, newest first, while active ones
    // join the end in the order they run.
    lists.error->push_front(task);
    row = firstPastActive;
  } else if (state == TRANS_STATUS_COMPLETE) {
    if (!lists.completed) lists.completed = std::make_shared<TransTaskContextQueue>();
    lists.completed->push_front(task);
    // The completed part follows the failed one, so its first row is found by adding the failed
    // count.
    row = firstPastActive + static_cast<int32_t>(SizeOf(lists.error));
  } else {
    if (!lists.active) lists.active = std::make_shared<TransTaskContextQueue>();
    lists.active->push_back(task);
    const auto size = static_cast<int32_t>(lists.active->size());
    // A task beyond the cap gets no row of its own, so the change is reported on the summary row,
    // whose number has grown.
    row = size <= kTransActiveRowCap ? size - 1 : kTransActiveRowCap;
  }
  auto change = std::make_shared<TRANS_STATECHANGED>();
  change->type = TransRowChange_Inserted;
  change->row = row;
  // The queue already holds its own share of the task, so this one can be moved.
  change->context = std::move(task);
  m_listenerHelper.Notify(&ITransUIListener::ItemStateChanged, change);
}

void CTransUIManager::TransItemCreate(std::shared_ptr<TransTaskContextList> tasks) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransItemCreate, std::move(tasks));
    return;
  }
  if (!tasks) return;
  if (!m_itemLists) m_itemLists = std::make_shared<TransUIItemListMix>();
  // The whole batch joins the active part whatever the states are, and one list notice follows in
  // place of one for each task.
  if (!m_itemLists->active) m_itemLists->active = std::make_shared<TransTaskContextQueue>();
  for (const auto& task : *tasks)
    if (task) m_itemLists->active->push_back(task);
  m_listenerHelper.Notify(&ITransUIListener::ItemListChanged);
}

void CTransUIManager::RemoveRow(int32_t row) {
  if (!m_itemLists || row < 0) return;
  TransUIItemListMix& lists = *m_itemLists;
  const auto active = static_cast<int32_t>(SizeOf(lists.active));
  int32_t offset = active;
  if (active > kTransActiveRowCap) {
    // Here row numbers past the cap are shifted by the summary row, just as in RowAt.
    if (row == kTransActiveRowCap) return;  // the summary row stands for no one task
    offset = kTransActiveRowCap + 1;
  }
  // The smaller of the two bounds covers both layouts. When a task above the cap is removed, the
  // first hidden one moves up into view and the summary number drops by one.
  if (row < std::min(active, kTransActiveRowCap)) {
    lists.active->erase(lists.active->begin() + row);
    return;
  }
  const auto failed = static_cast<int32_t>(SizeOf(lists.error));
  const auto completed = static_cast<int32_t>(SizeOf(lists.completed));
  // With 3 active tasks within the cap and 1 failed, row 3 gives index 0 of the failed part. A row
  // past the completed part changes nothing.
  if (row < offset + failed)
    lists.error->erase(lists.error->begin() + (row - offset));
  else if (row < offset + failed + completed)
    lists.completed->erase(lists.completed->begin() + (row - offset - failed));
}

void CTransUIManager::TransItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransItemStateChanged, std::move(change));
    return;
  }
  if (!change || !m_itemLists) return;
  // The row number refers to the list as it was when the change was made, so changes must be
  // applied in the order they were reported. Types other than removal are only passed on.
  if (change->type == TransRowChange_Removed) RemoveRow(change->row);
  m_listenerHelper.Notify(&ITransUIListener::ItemStateChanged, change);
}

void CTransUIManager::TransErrorChanged(std::shared_ptr<unsigned long> count) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransErrorChanged, std::move(count));
    return;
  }
  // Without a count neither the flag changes nor a listener is told.
  if (!count) return;
  m_errorFlag = *count >= 1;
  m_listenerHelper.Notify(&ITransUIListener::ErrorChanged, count);
}

void CTransUIManager::TransPauseChanged(std::shared_ptr<unsigned long> count) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransPauseChanged, std::move(count));
    return;
  }
  // Stored without a notice; the menu view and IsReStartingTask read it when they need it.
  if (count) m_pausedCount = static_cast<int32_t>(*count);
}

void CTransUIManager::TransingTaskNumChanged(std::shared_ptr<unsigned long> count) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransingTaskNumChanged, std::move(count));
    return;
  }
  // Passed on only; the model keeps no copy of this number.
  m_listenerHelper.Notify(&ITransUIListener::TransingCountChanged, count);
}

void CTransUIManager::TransUploadTaskNumChanged(std::shared_ptr<unsigned long> count) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransUploadTaskNumChanged, std::move(count));
    return;
  }
  if (count) m_uploadCount = static_cast<int32_t>(*count);
  m_listenerHelper.Notify(&ITransUIListener::UploadCountChanged, count);
  // The total follows the notice of its own part, so a listener to both hears of the uploads
  // first.
  ApplyTaskCount();
}

void CTransUIManager::TransDownloadTaskNumChanged(std::shared_ptr<unsigned long> count) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransDownloadTaskNumChanged, std::move(count));
    return;
  }
  if (count) m_downloadCount = static_cast<int32_t>(*count);
  m_listenerHelper.Notify(&ITransUIListener::DownloadCountChanged, count);
  ApplyTaskCount();
}

void CTransUIManager::ApplyTaskCount() {
  const int32_t count = m_uploadCount + m_downloadCount;
  // Tells the listeners only when the sum changes. Going from 3 uploads and 1 download to 2 and 2
  // arrives as two notices, so the total is reported as 3 and then as 4 again.
  if (count == m_taskCount) return;
  m_taskCount = count;
  m_listenerHelper.Notify(&ITransUIListener::TaskCountChanged,
                          std::make_shared<unsigned long>(static_cast<unsigned long>(count)));
}

void CTransUIManager::TransStateChanged(std::shared_ptr<TransState> state) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransStateChanged, std::move(state));
    return;
  }
  if (!state) return;
  if (state->transferring) {
    m_uploading = state->uploading;
    m_downloading = state->downloading;
    // The two numbers describe the run that ended last, so they go back to zero while a new one is
    // in progress.
    m_curCompleted = m_curFailed = 0;
  } else {
    m_uploading = m_downloading = false;
    // The speeds are cleared here so that the last measured values do not stay on show after the
    // run.
    m_uploadSpeed = m_downloadSpeed = 0.0;
    m_curCompleted = state->completed;
    m_curFailed = state->failed;
  }
  // The members above are already up to date, for example when a download joins a running upload;
  // listeners hear only of the start and the end of a run.
  if (state->transferring == m_transferring) return;
  m_transferring = state->transferring;
  m_listenerHelper.Notify(&ITransUIListener::TransStateChanged, state);
}

void CTransUIManager::TransSubItemListChanged(std::shared_ptr<TransUISubItemListMix> lists) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransSubItemListChanged, std::move(lists));
    return;
  }
  // A list that arrives after the sub-list view was left is not stored, or it would bring back
  // rows that were cleared. The listeners are told in both cases.
  if (m_subAction == TransUIAction_ShowSubTasks) m_subItemLists = std::move(lists);
  m_listenerHelper.Notify(&ITransUIListener::SubItemListChanged);
}

void CTransUIManager::TransSubItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransSubItemStateChanged, std::move(change));
    return;
  }
  if (!change || !m_subItemLists) return;
  std::shared_ptr<TransTaskContextQueue>& current = m_subItemLists->current;
  if (change->type == TransRowChange_Removed) {
    if (!current) return;
    // The row must be in range and still hold the same task. If the list was replaced in the
    // meantime, an old row number would otherwise remove a different file.
    if (change->row >= 0 && static_cast<std::size_t>(change->row) < current->size() &&
        (*current)[static_cast<std::size_t>(change->row)] == change->context)
      current->erase(current->begin() + change->row);
  } else if (change->type == TransRowChange_Inserted) {
    if (!current) return;
    // New files join the end of the current part, whatever row the change names.
    current->push_back(change->context);
  }
  // Reached also when a removal found no matching row.
  m_listenerHelper.Notify(&ITransUIListener::SubItemStateChanged, change);
}

void CTransUIManager::TransSpeedChanged(std::shared_ptr<TransSpeedInfo> speeds) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransSpeedChanged, std::move(speeds));
    return;
  }
  if (!speeds) return;
  m_uploadSpeed = speeds->upload;
  m_downloadSpeed = speeds->download;
  m_listenerHelper.Notify(&ITransUIListener::SpeedChanged);
}

void CTransUIManager::TransNetConnectStateChange(std::shared_ptr<unsigned long> up) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransNetConnectStateChange, std::move(up));
    return;
  }
  if (!up) return;
  m_netUp = *up != 0;
  m_listenerHelper.Notify(&ITransUIListener::NetConnectStateChanged, up);
  // With unfinished tasks a lost connection is also reported as an error, 1 for down and 0 for up.
  // The error flag itself is not touched; IsErrorExist combines the two.
  if (m_taskCount > 0)
    m_listenerHelper.Notify(&ITransUIListener::ErrorChanged, std::make_shared<unsigned long>(m_netUp ? 0 : 1));
}

void CTransUIManager::TransOpenFailed(std::shared_ptr<TransOpenFailure> failure) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CTransUIManager::TransOpenFailed, std::move(failure));
    return;
  }
  // The failure is passed on as it is; the model remembers nothing of it.
  if (failure) m_listenerHelper.Notify(&ITransUIListener::OpenFailed, failure);
}

// ---- tips and test seams ----

void CTransUIManager::AddTransToolTipsListener(ITransToolTipsListener* listener) {
  // Tip listeners have a list of their own and get none of the notices above.
  m_tipListeners.AddListener(listener);
}

void CTransUIManager::RemoveTransToolTipsListener(ITransToolTipsListener* listener) {
  m_tipListeners.RemoveListener(listener);
}

std::vector<CTransUIManager::UploadCall> CTransUIManager::GetUploadCalls() {
  std::lock_guard<std::mutex> lock(m_callsLock);
  // Returned as a copy made under the lock, so the caller can read it while new uploads are
  // recorded.
  return m_uploadCalls;
}

void CTransUIManager::ClearUploadCalls() {
  std::lock_guard<std::mutex> lock(m_callsLock);
  m_uploadCalls.clear();
}

void CTransUIManager::SetSpeeds(double upload, double download) {
  // Sets the values without telling the listeners, and the next speed notice replaces them.
  m_uploadSpeed = upload;
  m_downloadSpeed = download;
}

void CTransUIManager::SetFlags(bool transferring, bool errorExist, bool allComplete) {
  m_transferring = transferring;
  m_errorFlag = errorExist;
  // Without lists IsAllComplete is false. When it is to be true, a single completed task with no
  // active or failed ones is enough to meet its condition.
  m_itemLists.reset();
  if (allComplete) {
    auto done = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
    done->SetState(TRANS_STATUS_COMPLETE);
    m_itemLists = std::make_shared<TransUIItemListMix>();
    m_itemLists->completed = std::make_shared<TransTaskContextQueue>(TransTaskContextQueue{done});
  }
}

void CTransUIManager::Reset() {
  // Goes further than the end of a session: the sub-list action and the recorded upload calls are
  // cleared too. Listeners stay registered, so whoever added one must also remove it.
  ResetData();
  m_subAction = static_cast<TransUIAction>(0);
  ClearUploadCalls();
}

ITransUITaskListener::~ITransUITaskListener() = default;
ITransUIListener::~ITransUIListener() = default;
