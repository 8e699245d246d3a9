#pragma once
// Folder download: one cloud folder tree copied into a local folder as one
// task. The create task lists the tree breadth first, one folder-list
// request per cloud folder, makes the local folders and turns every entry
// into a context; the handler admits the files, pages the rest in from the
// folder's sub-table and runs each file as a download of its own.
//
// Every cloud name that becomes a path component is reduced to one safe
// name inside its folder, so a tree never writes outside its target.

#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "transfer/trans_folder_task.h"

class CTransFolderDownloadCreateTask : public CTransFolderWalkTask {
 public:
  static constexpr std::size_t kRunnerSlot = 11;
  // A folder whose listing failed this often (other than by an HTTP-category
  // failure, which gives it up at once) is given up.
  static constexpr int kListAttempts = 6;
  // Entries from which a listing's memory is handed back once taken.
  static constexpr std::size_t kLargeListing = 1000;

  static std::shared_ptr<CTransFolderDownloadCreateTask> New(std::shared_ptr<TransTaskContext> topContext);
  ~CTransFolderDownloadCreateTask() override;

  using CFileSystemManagerListener::LoadFolderResponse;
  void LoadFolderResponse(FSMRESPAR_GETFOLDERLIST* result) override;

 protected:
  explicit CTransFolderDownloadCreateTask(std::shared_ptr<TransTaskContext> topContext);
  bool SendRequest(const std::shared_ptr<FolderNodeInfo>& node) override;
  void TakeAnswer(const std::shared_ptr<FolderNodeInfo>& node) override;

 private:
  // The answer of the request out, kept by the listener call until the
  // walk's runner takes it.
  std::mutex m_answerLock;
  std::error_code m_answerError;
  std::shared_ptr<FOLDER_INFO> m_answer;
};

class CTransFolderDownloadHandler : public CTransFolderTaskHandler {
 public:
  static constexpr std::size_t kRunnerSlot = 9;

  static std::shared_ptr<CTransFolderDownloadHandler> New(std::shared_ptr<TransTaskContext> context);

  // ITransFolderManager.
  void AddDownloadSubTasks(std::shared_ptr<ContextList> contexts, std::shared_ptr<NodeList> queue,
                           std::shared_ptr<TransTaskContext> folder) override;
  // A folder download's updater ticks for the handler's life.
  bool IsFolderStopped() override { return false; }

 protected:
  explicit CTransFolderDownloadHandler(std::shared_ptr<TransTaskContext> context);

  std::shared_ptr<TransSchedulableTask> MakeWorker(const std::shared_ptr<TransTaskContext>& file) override;
  std::shared_ptr<CDBAciton> MakeFileRowAction(const std::shared_ptr<TransTaskContext>& file) override;
  void OnRowRead(const std::shared_ptr<TransTaskContext>& row) override;
  void ReportFile(const std::shared_ptr<TransTaskContext>& file, bool success) override;
  void ReportFileRetry(const std::shared_ptr<TransSchedulableTask>& worker, const std::error_code& error) override;
  void StartWalk() override;
  bool RestartEmptyRestored() override;
  const wchar_t* LogName() const override { return L"CTransFolderDownloadHandler"; }
};
