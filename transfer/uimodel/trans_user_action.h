#pragma once
// The user's requests on transfers as commands that one queue runs, in
// arrival order, on a runner thread of its own: the commands build the task
// contexts and hand them to the task manager, so the main thread never waits
// for the engine. The list model makes the upload, download and thread
// commands, the progress collector the start, pause and delete ones.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/reactor_task.h"
#include "folders/upload_handoff.h"
#include "transfer/trans_list_link.h"
#include "transfer/uimodel/trans_ui_types.h"

class CTransUserAcitonMan : public CReactorTask, public TransUserActionMan {
 public:
  static constexpr uint32_t kCloseEvent = 0x100;
  static constexpr uint32_t kRunEvent = 0x200;
  static constexpr std::size_t kRunnerSlot = 2;

  static std::shared_ptr<CTransUserAcitonMan> New();

  // Refused (and dropped) once the queue is closed.
  std::error_code AddActions(const TransUserActionList& actions) override;
  std::error_code AddAction(const std::shared_ptr<CTransUserAction>& action) override;
  // Drops what waits and refuses every later run.
  std::error_code Close() override;
  bool IsClosing();
  std::size_t GetWaitingCount();

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CTransUserAcitonMan() = default;

  bool m_closing = false;  // under the task lock
  std::mutex m_listLock;
  TransUserActionList m_waiting;
};

// A command that creates tasks: it counts its requested items as pending
// user actions of its kind from the moment it is made, and gives back on
// destruction the units of the items the task manager was not handed (the
// task manager gives back one per task it takes in).
class CTransCreateAction : public CTransUserAction {
 public:
  ~CTransCreateAction() override;

 protected:
  CTransCreateAction(int32_t counterKey, int32_t requested);
  // The tasks handed to the task manager, which releases their units.
  void NoteHandedOver(std::size_t count);

 private:
  const int32_t m_counterKey;
  int32_t m_reserved = 0;
};

class CTransUploadAction : public CTransCreateAction {
 public:
  CTransUploadAction(std::shared_ptr<UploadPathList> paths, std::string parentFolderId, std::string shareFolderId);
  bool Execute() override;

 private:
  std::shared_ptr<UploadPathList> m_paths;
  std::string m_parentFolderId;
  std::string m_shareFolderId;
};

class CTransDownloadAction : public CTransCreateAction {
 public:
  explicit CTransDownloadAction(std::shared_ptr<DownLoadActionList> requests);
  bool Execute() override;

 private:
  std::shared_ptr<DownLoadActionList> m_requests;
};

class CTransURLDownloadAction : public CTransCreateAction {
 public:
  explicit CTransURLDownloadAction(std::shared_ptr<DownLoadActionList> requests);
  bool Execute() override;

 private:
  std::shared_ptr<DownLoadActionList> m_requests;
};

class CTransThreadCountAction : public CTransUserAction {
 public:
  CTransThreadCountAction(int32_t uploadThreads, int32_t downloadThreads);
  bool Execute() override;

 private:
  const int32_t m_first;
  const int32_t m_second;
};

// Start, pause and delete of listed tasks.
class CTransTaskListAction : public CTransUserAction {
 public:
  bool Execute() override;

 protected:
  enum Kind { kPause, kStart, kDelete };
  CTransTaskListAction(Kind kind, std::shared_ptr<TransTaskContextList> tasks);

 private:
  const Kind m_kind;
  std::shared_ptr<TransTaskContextList> m_tasks;
};

class CTrasnPauseAction : public CTransTaskListAction {
 public:
  explicit CTrasnPauseAction(std::shared_ptr<TransTaskContextList> tasks) : CTransTaskListAction(kPause, std::move(tasks)) {}
};

class CTransStartAction : public CTransTaskListAction {
 public:
  explicit CTransStartAction(std::shared_ptr<TransTaskContextList> tasks) : CTransTaskListAction(kStart, std::move(tasks)) {}
};

class CTrasnDeleteAction : public CTransTaskListAction {
 public:
  explicit CTrasnDeleteAction(std::shared_ptr<TransTaskContextList> tasks) : CTransTaskListAction(kDelete, std::move(tasks)) {}
};

// The local path of a new download of name into folder: one safe file name
// inside the folder, free on disk (with its partial file) and not given to
// another download, whether of this command or queued. "name(n).ext" for
// n = 1, 2, ... when the plain name is taken.
std::wstring ReserveDownloadPath(const std::wstring& folder, const std::string& cloudName,
                                 const std::function<bool(const std::wstring&)>& isTaken);
