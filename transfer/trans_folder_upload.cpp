/*
 * Turns one local folder into a cloud folder tree plus a stream of file uploads. The handler first
 * scans the tree, one folder per event, to get the number of files, and then hands the root to the
 * walk task. For each queued folder the walk asks the service to create it, lists its local
 * entries, and passes them to the handler in chunks as contexts that carry the new folder id. Both
 * passes read through the same directory reader, each with its own record of visited folders. The
 * handler makes the rows, hashing requests and upload workers for those contexts.
 */
#include "transfer/trans_folder_upload.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/env.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/timeutil.h"
#include "folders/trans_report.h"
#include "net/error.h"
#include "transfer/db_write_actions.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_file_upload.h"
#include "transfer/trans_hash_task.h"

namespace {

// A lone "/" stays as it is, while "/a/b//" becomes "/a/b"; without the trim the last component of
// such a path would be empty.
std::wstring TrimTrailingSlashes(std::wstring path) {
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return path;
}

// Gives the name a folder gets in the cloud: "/home/docs/" yields "docs". When the split leaves no
// name, as it may for "/", the trimmed path itself is used so the request does not carry an empty
// name.
std::wstring LastComponent(const std::wstring& path) {
  std::wstring folder, name;
  SplitDirAndName(TrimTrailingSlashes(path), folder, name);
  return name.empty() ? TrimTrailingSlashes(path) : name;
}

SYSTEMTIME UtcOfStat(const struct stat& st) {
  SYSTEMTIME time{};
  FileTimeToSystemTime(UnixToFileTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)), time);
  return time;
}

// A file row that counts itself out once written.
class CountedFileRowAction : public CFileUploadCreateDBAction {
 public:
  CountedFileRowAction(std::shared_ptr<TransTaskContext> file, std::shared_ptr<std::atomic<int64_t>> unwritten)
      : CFileUploadCreateDBAction(std::move(file)), m_unwritten(std::move(unwritten)) {
    // Counted when the action is made, not when it runs, so rows still waiting in the write queue
    // are seen by the walk's wait.
    ++*m_unwritten;
  }
  ~CountedFileRowAction() override {
    // Also when the queue dropped it unwritten: the walk must not wait for it.
    if (!m_done) --*m_unwritten;
  }
  void Execute() override {
    CFileUploadCreateDBAction::Execute();
    // Marks the row as counted out, so the destructor does not subtract it a second time.
    m_done = true;
    --*m_unwritten;
  }

 private:
  std::shared_ptr<std::atomic<int64_t>> m_unwritten;
  bool m_done = false;
};

}  // namespace

// Folders are told apart by device and inode, and stat follows links, so a link back to an
// ancestor gives the pair already held and false. A path that cannot be read also gives false, and
// callers then skip it. This is what ends a walk over a link cycle.
bool LocalFolderSeenSet::Insert(const std::wstring& path) {
  struct stat st;
  if (::stat(ToFsPath(path).c_str(), &st) != 0) return false;
  return m_seen.emplace(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)).second;
}

// A folder that cannot be opened leaves the stream null, and Next then reports it as having no
// entries.
LocalFolderReader::LocalFolderReader(const std::wstring& folder, LocalFolderSeenSet& seen)
    : m_base(ToFsPath(TrimTrailingSlashes(folder))), m_seen(seen), m_dir(::opendir(m_base.c_str())) {}

LocalFolderReader::~LocalFolderReader() {
  if (m_dir) ::closedir(static_cast<DIR*>(m_dir));
}

// Continues where the previous call stopped, because the directory stream stays open in between.
// Skipped entries do not count towards the limit, so a list shorter than asked for means the
// directory has ended; TakeAnswer relies on that.
std::list<LocalFolderEntry> LocalFolderReader::Next(std::size_t count) {
  std::list<LocalFolderEntry> entries;
  if (!m_dir) return entries;
  while (entries.size() < count) {
    struct dirent* item = ::readdir(static_cast<DIR*>(m_dir));
    if (!item) break;
    const std::string name = item->d_name;
    // Hidden entries, "." and ".." among them.
    if (name.empty() || name[0] == '.') continue;
    const std::filesystem::path full = m_base / name;
    struct stat st;
    // The entry may have been removed since readdir returned it; it is left out and the listing
    // goes on.
    if (::lstat(full.c_str(), &st) != 0) continue;
    // A link stands for what it names; a dangling one for nothing.
    if (S_ISLNK(st.st_mode) && ::stat(full.c_str(), &st) != 0) continue;
    LocalFolderEntry entry;
    entry.path = FromFsPath(full);
    entry.name = FromFsPath(std::filesystem::path(name));
    entry.lastWrite = UtcOfStat(st);
    if (S_ISDIR(st.st_mode)) {
      // Tests and records in one step: a folder reached both directly and through a link is listed
      // the first time and dropped the second.
      if (!m_seen.Insert(entry.path)) continue;
      entry.folder = true;
    } else if (S_ISREG(st.st_mode)) {
      entry.size = static_cast<int64_t>(st.st_size);
    } else {
      continue;  // sockets, pipes, devices
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// ---- the create task ----

std::shared_ptr<CTransFolderUploadCreateTask> CTransFolderUploadCreateTask::New(
    std::shared_ptr<TransTaskContext> topContext) {
  std::shared_ptr<CTransFolderUploadCreateTask> task(new CTransFolderUploadCreateTask(std::move(topContext)));
  task->Register();
  return task;
}

CTransFolderUploadCreateTask::CTransFolderUploadCreateTask(std::shared_ptr<TransTaskContext> topContext)
    : CTransFolderWalkTask(std::move(topContext), kRunnerSlot) {}

// Before this part is gone: the service calls its listeners under its lock,
// so an answer being delivered now ends first.
CTransFolderUploadCreateTask::~CTransFolderUploadCreateTask() { CFileSystemManager::Get().RemoveListener(this); }

// Sends one create request, named after the last part of the local path, under the parent id kept
// in the node's context. A zero request id from the service, or a node without a context, is
// reported as nothing sent.
bool CTransFolderUploadCreateTask::SendRequest(const std::shared_ptr<FolderNodeInfo>& node) {
  if (!node->folderContext) return false;
  const std::string name = WideToUtf8(LastComponent(node->localPath));
  const std::string parentId = node->folderContext->GetParentFolderID();
  {
    // The old answer is cleared before the call, not after it, so an answer that arrives before
    // the call returns is not wiped out.
    std::lock_guard<std::mutex> lock(m_answerLock);
    m_lastFolderId.clear();
    m_answerError.clear();
  }
  LogInfo(L"CTransFolderUploadCreateTask::CreateFolder 创建文件夹：%ls, ParentFolderID=%ls\n", node->localPath.c_str(),
          Utf8ToWide(parentId).c_str());
  const std::string shareId = node->folderContext->GetShareFolderID();
  // A folder inside a share has to be created through the share's own call; an empty share id
  // selects the ordinary one.
  if (shareId.empty()) return CFileSystemManager::Get().CreateFolder(parentId, name, this) != 0;
  return CFileSystemManager::Get().CreateCoShareFolder(shareId, parentId, name, this) != 0;
}

void CTransFolderUploadCreateTask::CreateFolderResponse(FSMRESPAR_CREATEFOLDER* result) {
  // The cookie is the listener passed with the request, so answers to other callers' requests are
  // dropped here.
  if (!result || result->cookie != this) return;
  {
    // The answer is just stored here and the lock is released before AnswerArrived; the listing of
    // the folder is left to TakeAnswer on the walk's runner.
    std::lock_guard<std::mutex> lock(m_answerLock);
    m_answerError = result->error;
    m_lastFolderId = result->folder ? result->folder->id : std::string();
  }
  AnswerArrived();
}

// Runs once the cloud folder exists or has failed. On success it lists the local folder chunk by
// chunk, builds one context per entry and a queue node per sub-folder, and ends with NodeDone.
void CTransFolderUploadCreateTask::TakeAnswer(const std::shared_ptr<FolderNodeInfo>& node) {
  std::error_code error;
  std::string folderId;
  {
    std::lock_guard<std::mutex> lock(m_answerLock);
    error = m_answerError;
    folderId = m_lastFolderId;
  }
  if (error || folderId.empty()) {
    // A success without a folder id counts as a failed attempt, so the walk
    // cannot ask for the same folder forever.
    LogInfo(L"CTransFolderUploadCreateTask::CreateFolderResponse 创建文件夹失败：%ls\n", node->localPath.c_str());
    NodeFailed(node, error ? error : std::make_error_code(std::errc::protocol_error), kCreateAttempts);
    return;
  }
  LogInfo(L"CTransFolderUploadCreateTask::DoCreateFolderResponse 创建文件夹成功：%ls, FolderID=%ls\n",
          node->localPath.c_str(), Utf8ToWide(folderId).c_str());
  // The top folder is recorded once, whichever node comes first, so a link deeper in the tree that
  // points back to it is not walked again.
  if (!m_seenRoot && m_topContext) {
    m_seen.Insert(m_topContext->GetLocalPath());
    m_seenRoot = true;
  }
  m_seen.Insert(node->localPath);
  FolderNodeList subNodes;
  auto chunk = std::make_shared<TransTaskContextList>();
  if (node->folderContext && m_topContext) {
    const std::string topId = m_topContext->GetTaskID();
    const SYSTEMTIME now = LocalSystemTime();
    LocalFolderReader reader(node->localPath, m_seen);
    for (;;) {
      std::list<LocalFolderEntry> entries = reader.Next(kHandOverChunk);
      // A folder holding exactly one chunk of entries takes two rounds: the first is full and goes
      // out at once, the second is empty and ends the loop with an empty final chunk.
      const bool last = entries.size() < kHandOverChunk;
      for (LocalFolderEntry& entry : entries) {
        std::shared_ptr<TransTaskContext> context;
        if (entry.folder)
          context = std::make_shared<CTransFolderUploadTaskContext>(TRANS_TASK_FOLDER_UPLOAD);
        else
          context = std::make_shared<CTransSubFileUploadContext>(TRANS_TASK_FILE_UPLOAD);
        const std::string name = WideToUtf8(entry.name);
        context->SetTaskID(MakeFolderEntryID(topId));
        context->SetShareFolderID(m_topContext->GetShareFolderID());
        context->SetLocalPath(entry.path);
        context->SetLastWriteTime(entry.lastWrite);
        context->SetCreateTime(now);
        context->SetTaskName(name);
        context->SetCreateParam(m_topContext->GetCreateParam());
        // Entries at any depth belong to the top task; their place in the tree is kept by the
        // parent folder id set next, which is the folder just created.
        context->SetParentTask(m_topContext);
        context->SetParentFolderID(folderId);
        context->SetDBFlag(kTransDBFlagNew);
        if (!entry.folder) {
          context->SetFileName(name);
          context->SetContentLength(entry.size);
          context->SetState(TRANS_STATUS_WAITING);
        } else {
          auto sub = std::make_shared<FolderNodeInfo>();
          sub->localPath = entry.path;
          // The node shares the context that goes into the chunk, and SendRequest later reads the
          // parent folder id from it.
          sub->folderContext = context;
          subNodes.push_back(std::move(sub));
        }
        chunk->push_back(std::move(context));
      }
      if (last) break;
      // Not the end of the folder: these entries go now, without the folder
      // (its row stays until all of its entries have theirs).
      std::shared_ptr<ITransFolderManager> manager = Manager();
      if (manager) manager->AddUploadSubTasks(chunk, nullptr, nullptr);
      chunk = std::make_shared<TransTaskContextList>();
      // Memory stays bounded: the next entries wait for the rows of these.
      auto handler = std::dynamic_pointer_cast<CTransFolderUploadHandler>(manager);
      // A bounded wait: a closed write queue must not hold the walk.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // Polls until the backlog falls to the limit, the walk is stopped, the database manager is
      // gone or 30 seconds have passed. The runner thread is held meanwhile, so none of these
      // exits can be dropped lightly.
      while (handler && handler->GetUnwrittenRows() > kUnwrittenRowLimit && !IsWalkStopped() &&
             CTransFactory::GetInstance()->GetWriteDBManager() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The remaining entries travel with the node, so the folder is reported together with its last
  // chunk and not before.
  node->contexts = chunk;
  NodeDone(node, subNodes, true);
}

// ---- the handler ----

std::shared_ptr<CTransFolderUploadHandler> CTransFolderUploadHandler::New(std::shared_ptr<TransTaskContext> context) {
  std::shared_ptr<CTransFolderUploadHandler> handler(new CTransFolderUploadHandler(context));
  handler->Attach(CTransFolderUploadCreateTask::New(context));
  return handler;
}

CTransFolderUploadHandler::CTransFolderUploadHandler(std::shared_ptr<TransTaskContext> context)
    : CTransFolderTaskHandler(std::move(context), kRunnerSlot), m_rootList(std::make_shared<FolderNodeList>()) {}

void CTransFolderUploadHandler::AddUploadSubTasks(std::shared_ptr<ContextList> contexts,
                                                  std::shared_ptr<NodeList> queue,
                                                  std::shared_ptr<TransTaskContext> folder) {
  TakeOverEntries(contexts, queue, folder);
}

std::shared_ptr<TransSchedulableTask> CTransFolderUploadHandler::MakeWorker(
    const std::shared_ptr<TransTaskContext>& file) {
  return std::make_shared<TransFileUploadTask>(file);
}

std::shared_ptr<CDBAciton> CTransFolderUploadHandler::MakeFileRowAction(const std::shared_ptr<TransTaskContext>& file) {
  // The action shares ownership of the counter, so it can still count itself out after the handler
  // is gone.
  return std::make_shared<CountedFileRowAction>(file, m_unwrittenRows);
}

void CTransFolderUploadHandler::OnFileAdmitted(const std::shared_ptr<TransTaskContext>& file, bool fromPaging) {
  // A row read back with its hash needs no second hashing; a newly listed file is queued in either
  // case.
  if (fromPaging && !file->GetFileHash().empty()) return;
  if (std::shared_ptr<CTransHashTask> hashTask = CTransFactory::GetInstance()->GetHashTask())
    hashTask->AddHashTask(file, nullptr);
}

void CTransFolderUploadHandler::ReportFile(const std::shared_ptr<TransTaskContext>& file, bool success) {
  if (!file || file->IsFolderTask() || !m_context) return;
  SendFolderFileReport(file, "uploadFile", m_context->GetUploadFileID(), success);
}

void CTransFolderUploadHandler::ReportFileRetry(const std::shared_ptr<TransSchedulableTask>& worker,
                                                const std::error_code& error) {
  std::shared_ptr<TransTaskContext> file = worker ? worker->GetTaskContext() : nullptr;
  if (!file || !m_context) return;
  SendFolderFileErrorReport(file, worker, "uploadFileError", m_context->GetUploadFileID(), error);
}

bool CTransFolderUploadHandler::IsFileGone(const std::shared_ptr<TransTaskContext>& file,
                                           const std::error_code& error) {
  if (error.category() != GetTxErrCategory()) return false;
  if (error.value() == ND_ERR_UPLOAD_FILE_NOT_FOUND) return true;
  // A file deleted before its hash fails as unreadable.
  std::error_code ignored;
  // The error code overload keeps exists from throwing.
  return file && !std::filesystem::exists(ToFsPath(file->GetLocalPath()), ignored);
}

// Begins the whole upload again from the local path, counting included, so the earlier scan queue,
// total and root list are dropped.
void CTransFolderUploadHandler::StartWalk() {
  if (!m_context) return;
  m_scanQueue.clear();
  m_scanQueue.push_back(m_context->GetLocalPath());
  m_fileCount = 0;
  m_firstScan = true;
  m_rootList = std::make_shared<FolderNodeList>();
  // Counting has its own visited set: if it shared the walk's, the folders counted here would be
  // skipped when the walk lists them.
  m_countSeen.Clear();
  m_countSeen.Insert(m_context->GetLocalPath());
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_restoredNoRows = false;
    // Reset before the event is posted, so the folder is not taken as fully created while the
    // count is still running.
    m_creationDone = false;
  }
  PostEvent(kWalkEvent);
}

bool CTransFolderUploadHandler::RestartEmptyRestored() {
  StartWalk();
  return true;
}

void CTransFolderUploadHandler::OnWalkEvent() { CountFolder(); }

// Scans breadth first. With two files and one sub-folder of three files, the first event counts 2
// and posts itself again; the second reaches 5, stores that total and starts the walk.
void CTransFolderUploadHandler::CountFolder() {
  if (m_scanQueue.empty()) return;
  const std::wstring path = m_scanQueue.front();
  m_scanQueue.pop_front();
  if (m_firstScan) {
    auto root = std::make_shared<FolderNodeInfo>();
    root->localPath = path;
    root->folderContext = m_context;
    // The root is the sole node here; sub-folders join the queue as the walk creates their
    // parents.
    m_rootList->push_back(root);
    m_firstScan = false;
  }
  LocalFolderReader reader(path, m_countSeen);
  const std::size_t chunk = CTransFolderUploadCreateTask::kHandOverChunk;
  for (std::list<LocalFolderEntry> entries; !(entries = reader.Next(chunk)).empty();) {
    for (const LocalFolderEntry& entry : entries) {
      if (entry.folder)
        m_scanQueue.push_back(entry.path);
      else
        ++m_fileCount;
    }
  }
  // One folder per event: the other folder handlers get their turns.
  if (!m_scanQueue.empty()) {
    PostEvent(kWalkEvent);
    return;
  }
  m_context->SetSumCount(m_fileCount);
  // Starts after the total is set, so progress has its full count from the first upload. It also
  // runs when no files were found, since the folders themselves still have to be created.
  if (m_walk) m_walk->SetQueue(m_rootList, SelfAsManager());
  if (m_fileCount != 0) {
    NotifyStateChanged(m_context);
    PostFolderUpdate();
  }
}
