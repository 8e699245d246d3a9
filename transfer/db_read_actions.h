#pragma once
// The read actions of the task database. The master read rebuilds every
// stored top-level task at sign-in and hands the contexts to the task
// manager; the sub-table readers read one folder task's rows on request, put
// the rebuilt contexts into the requester's lists and then wake it with an
// event.

#include <cstdint>
#include <memory>

#include "core/reactor_task.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/db/task_record.h"
#include "transfer/trans_task_context.h"

// Base of the sub-table readers; m_taskContext is the folder task.
class CDBDataBase : public CDBAciton {
 public:
  // Rows to contexts with the folder as parent. With splitCompletePending a
  // file upload in state 7 goes to m_completePendingList; with splitFailed one
  // in state 0 to m_failedList; everything else to m_taskList.
  void BuildSubTaskContexts(const std::shared_ptr<TaskRecordList>& rows, bool splitCompletePending, bool splitFailed);
  void BuildSubTaskContexts(const std::shared_ptr<TaskRecordList>& rows);

 protected:
  CDBDataBase() = default;

  std::shared_ptr<CReactorTask> m_notifyTask;
  uint64_t m_eventMask = 0;
  std::shared_ptr<TransTaskContextList> m_taskList;
  std::shared_ptr<TransTaskContextList> m_completePendingList;
  std::shared_ptr<TransTaskContextList> m_failedList;
};

// Every master row, handed to the task manager in batches of 200 rows.
class CGetMasterTransListDBAction : public CDBDataBase {
 public:
  static constexpr int kBatchRows = 200;
  CGetMasterTransListDBAction() = default;
  void Execute() override;
};

// What the three sub-table readers share: the request and the paged read.
class CSubTableReadAction : public CDBDataBase {
 public:
  CSubTableReadAction(std::shared_ptr<TransTaskContext> folder, std::shared_ptr<CReactorTask> notifyTask,
                      uint64_t eventMask, std::shared_ptr<TransTaskContextList> taskList,
                      std::shared_ptr<TransTaskContextList> completePendingList,
                      std::shared_ptr<TransTaskContextList> failedList, int64_t limit, int64_t afterRecordId);

 protected:
  // Reads the rows of the folder's sub-table that meet the reader's own
  // condition (none when it is empty), a page after m_afterRecordId of at
  // most m_limit rows (all for 0), builds the contexts and posts the event.
  // A request without its lists, requester or valid bounds is dropped.
  void ReadPage(const std::string& ownCondition, bool needsAllLists, bool splitCompletePending, bool splitFailed);

  int64_t m_limit = 0;
  int64_t m_afterRecordId = -1;
};

// A page of the file and folder rows. Arguments: the folder task, the
// requester, its event mask, the three lists, the row limit and the last
// RecordID read (-1 for the first page).
class CGetSubTransListDBAction : public CSubTableReadAction {
 public:
  using CSubTableReadAction::CSubTableReadAction;
  void Execute() override;
};

// The folder rows (TxType above 1); the same arguments.
class CGetSubTransListFolderNodeDBAction : public CSubTableReadAction {
 public:
  using CSubTableReadAction::CSubTableReadAction;
  void Execute() override;
};

// The failed rows (TxStatus 0), all into the one list.
class CGetSubTransListErrorDBAction : public CSubTableReadAction {
 public:
  CGetSubTransListErrorDBAction(std::shared_ptr<TransTaskContext> folder, std::shared_ptr<CReactorTask> notifyTask,
                                uint64_t eventMask, std::shared_ptr<TransTaskContextList> taskList, int64_t limit,
                                int64_t afterRecordId);
  void Execute() override;
};

// Sets the stored columns on a rebuilt context.
void RestoreColumns(TransTaskContext& task, const TaskRecord& row);
