#pragma once
// Folder upload: a local folder tree recreated in a cloud folder. The handler
// counts the tree, the create task walks it breadth first (one remote folder
// created at a time) and hands each created folder's entries over; every
// file is a file upload of its own under the one folder task.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "transfer/trans_folder_task.h"

// The local folders already walked, by device and inode, so that a link to a
// folder of the same walk (a loop) is not walked again.
class LocalFolderSeenSet {
 public:
  // False when the folder was seen already (or cannot be read).
  bool Insert(const std::wstring& path);
  void Clear() { m_seen.clear(); }

 private:
  std::set<std::pair<uint64_t, uint64_t>> m_seen;
};

// One entry of a local folder that a folder upload takes.
struct LocalFolderEntry {
  std::wstring path;  // full path
  std::wstring name;
  bool folder = false;
  int64_t size = 0;
  SYSTEMTIME lastWrite{};  // UTC
};

// Reads the entries of a local folder that a folder upload takes, a few at a
// time: no hidden entries (leading "."), only folders and regular files, a
// link followed to what it names, a folder already in `seen` left out. A
// folder that cannot be read reads as empty.
class LocalFolderReader {
 public:
  LocalFolderReader(const std::wstring& folder, LocalFolderSeenSet& seen);
  ~LocalFolderReader();
  LocalFolderReader(const LocalFolderReader&) = delete;
  LocalFolderReader& operator=(const LocalFolderReader&) = delete;
  // Up to `count` more entries; fewer only at the end.
  std::list<LocalFolderEntry> Next(std::size_t count);

 private:
  std::filesystem::path m_base;
  LocalFolderSeenSet& m_seen;
  void* m_dir = nullptr;
};

class CTransFolderUploadCreateTask : public CTransFolderWalkTask {
 public:
  static constexpr std::size_t kRunnerSlot = 10;
  // Entries handed over at a time: a large folder never sits in memory whole.
  static constexpr std::size_t kHandOverChunk = 256;
  // The walk waits while more file rows than this are not yet written, so
  // that a large folder does not pile up in the write queue.
  static constexpr int64_t kUnwrittenRowLimit = 4 * kHandOverChunk;

  static std::shared_ptr<CTransFolderUploadCreateTask> New(std::shared_ptr<TransTaskContext> topContext);
  ~CTransFolderUploadCreateTask() override;

  // CFileSystemManagerListener: runs on the create-folder lane; keeps the
  // answer and returns at once.
  void CreateFolderResponse(FSMRESPAR_CREATEFOLDER* result) override;

 protected:
  bool SendRequest(const std::shared_ptr<FolderNodeInfo>& node) override;
  void TakeAnswer(const std::shared_ptr<FolderNodeInfo>& node) override;

 private:
  explicit CTransFolderUploadCreateTask(std::shared_ptr<TransTaskContext> topContext);

  std::mutex m_answerLock;
  std::error_code m_answerError;
  std::string m_lastFolderId;
  // Walk-runner only.
  LocalFolderSeenSet m_seen;
  bool m_seenRoot = false;
};

class CTransFolderUploadHandler : public CTransFolderTaskHandler {
 public:
  static constexpr std::size_t kRunnerSlot = 8;

  static std::shared_ptr<CTransFolderUploadHandler> New(std::shared_ptr<TransTaskContext> context);

  void AddUploadSubTasks(std::shared_ptr<ContextList> contexts, std::shared_ptr<NodeList> queue,
                         std::shared_ptr<TransTaskContext> folder) override;
  // File rows handed to the write queue and not yet written.
  int64_t GetUnwrittenRows() const { return m_unwrittenRows->load(); }

 protected:
  std::shared_ptr<TransSchedulableTask> MakeWorker(const std::shared_ptr<TransTaskContext>& file) override;
  std::shared_ptr<CDBAciton> MakeFileRowAction(const std::shared_ptr<TransTaskContext>& file) override;
  void OnFileAdmitted(const std::shared_ptr<TransTaskContext>& file, bool fromPaging) override;
  void ReportFile(const std::shared_ptr<TransTaskContext>& file, bool success) override;
  void ReportFileRetry(const std::shared_ptr<TransSchedulableTask>& worker, const std::error_code& error) override;
  // The worker found the file missing, or could not read it and it is gone.
  bool IsFileGone(const std::shared_ptr<TransTaskContext>& file, const std::error_code& error) override;
  void StartWalk() override;
  void OnWalkEvent() override;
  bool RestartEmptyRestored() override;
  const wchar_t* LogName() const override { return L"CTransFolderUploadHandler"; }

 private:
  explicit CTransFolderUploadHandler(std::shared_ptr<TransTaskContext> context);
  void CountFolder();

  // The counting pass; handler runner only.
  std::list<std::wstring> m_scanQueue;
  uint32_t m_fileCount = 0;
  bool m_firstScan = true;
  std::shared_ptr<FolderNodeList> m_rootList;
  LocalFolderSeenSet m_countSeen;
  const std::shared_ptr<std::atomic<int64_t>> m_unwrittenRows = std::make_shared<std::atomic<int64_t>>(0);
};
