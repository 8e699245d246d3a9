#pragma once
// The write actions of the task database: one command object per change of
// a task's stored state. Each reads its context when it runs on the write
// queue, composes its statements and logs each one with its error value;
// failures go nowhere else.

#include <memory>

#include "transfer/db/db_action_queue.h"
#include "transfer/trans_task_context.h"

// The row of a new file upload (master table, or its folder's sub-table).
class CFileUploadCreateDBAction : public CDBAciton {
 public:
  using CDBAciton::CDBAciton;
  void Execute() override;
};

// The row of a new file download (master table, or its folder's sub-table).
class CFileDownlaodCreateDBAction : public CDBAciton {
 public:
  using CDBAciton::CDBAciton;
  void Execute() override;
};

// The master row of a new folder task, and its sub-table.
class CFolderCreateDBAction : public CDBAciton {
 public:
  using CDBAciton::CDBAciton;
  void Execute() override;
};

// The row of a folder inside a folder task, in that task's sub-table.
class CSubFolderCreateDBAction : public CDBAciton {
 public:
  using CDBAciton::CDBAciton;
  void Execute() override;
};

// The progress columns of a file task's row.
class CFileUPdateDBAction : public CDBAciton {
 public:
  using CDBAciton::CDBAciton;
  void Execute() override;
};

// The progress columns of a folder task's master row.
class CFolderUpdateDBAction : public CDBAciton {
 public:
  using CDBAciton::CDBAciton;
  void Execute() override;
};

// The folder's master row, and every row of its sub-table back to waiting.
class CResumeFolderErrorDBAction : public CDBAciton {
 public:
  using CDBAciton::CDBAciton;
  void Execute() override;
};

// The two actions about one file of a folder task: the folder in
// m_taskContext, the file beside it.
class CFolderFileDBAction : public CDBAciton {
 public:
  CFolderFileDBAction(std::shared_ptr<TransTaskContext> folder, std::shared_ptr<TransTaskContext> file);

 protected:
  std::shared_ptr<TransTaskContext> m_fileContext;
};

// The folder's master row; the finished file's row leaves the sub-table.
class CFolderFileFinishDBAction : public CFolderFileDBAction {
 public:
  using CFolderFileDBAction::CFolderFileDBAction;
  void Execute() override;
};

// The folder's master row, and the failed file's row in the sub-table.
class CFolderFileErrorDBAction : public CFolderFileDBAction {
 public:
  using CFolderFileDBAction::CFolderFileDBAction;
  void Execute() override;
};

// A folder's row leaves its parent folder task's sub-table.
class CDelSubFolderDBAction : public CDBAciton {
 public:
  using CDBAciton::CDBAciton;
  void Execute() override;
};

// Drops a folder task's sub-table.
class CDelSubTableDBAction : public CDBAciton {
 public:
  using CDBAciton::CDBAciton;
  void Execute() override;
};

// Removes a task. A top-level task loses its master row; a folder task also
// its sub-table and the partial files of its unfinished downloads. A task
// inside a folder task loses its row in that folder's sub-table.
class CMasterDeleteDBAction : public CDBAciton {
 public:
  using CDBAciton::CDBAciton;
  void Execute() override;
};

// The suffix of a download's partial file.
extern const wchar_t* const kPartialFileSuffix;  // ".ovdl"
