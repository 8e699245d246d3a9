/*
 * Takes a log archive through the create, address, data and commit requests on a private
 * scheduler. AddLogFile builds a context, puts it in a handler and wakes the scheduler; the
 * scheduler asks the queue for work through Source, and the handler answers with a new
 * TransLogFileUploadTask for each run. Lock A guards the handler and lock B the scheduler; where
 * both are held, B is taken first. Init, posted by Start, has to run before there is a scheduler
 * to wake.
 */
#include "transfer/log_transfer_manager.h"

#include <sys/stat.h>

#include <filesystem>

#include "api/personal_upload.h"
#include "core/account_info.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/timeutil.h"
#include "folders/report_records.h"
#include "folders/trans_report.h"
#include "net/error.h"
#include "transfer/trans_block_length.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_hash_task.h"

namespace {

// GetLogTaskProgress returns this while m_handler is empty: before the first AddLogFile and after
// a cancel.
constexpr int32_t kNoLogTask = 50014;

}  // namespace

// ---- TransLogFileUploadTask ----

std::error_code TransLogFileUploadTask::CheckLocalFile(const std::wstring&) { return {}; }

std::string TransLogFileUploadTask::ServiceHost() const { return GetApiHost(); }

// When the factory has a hash task, the base class's wait is used. Otherwise the MD5 is computed
// right here, so the call blocks for as long as reading the archive takes.
void TransLogFileUploadTask::WaitForFileHash() {
  if (CTransFactory::GetInstance()->GetHashTask()) {
    TransFileUploadTask::WaitForFileHash();
    return;
  }
  std::shared_ptr<TransTaskContext> context = Context();
  std::string hex;
  // A missing context, a stop or a failed read leaves the context's hash as it was. Nothing is
  // returned, so the hash in the context is the only sign of the outcome.
  if (!context || IsStopped() || CalcFileMd5(context->GetLocalPath(), hex)) return;
  // Taken for the store alone, so that other users of the context are not held up while a large
  // archive is being hashed.
  std::lock_guard<std::recursive_mutex> lock(ContextLock());
  context->SetFileHash(hex);
}

// The first failure found wins: the error from Execute, then a missing record, then the errorValue
// inside the record. uploadFileId is written only when none of them applies, so on failure the
// caller keeps its old value.
std::error_code TransLogFileUploadTask::RequestCreateUploadFile(const std::string& parentId,
                                                                const std::string& fileName, int64_t size,
                                                                const std::wstring& lastWriteTime,
                                                                const std::string& hash,
                                                                const std::wstring& localPath,
                                                                std::string& uploadFileId) {
  // opertype 1 and flag 1: a log archive, never a new revision of a file.
  auto request = std::make_shared<eRestAPI::CreateUploadFile>(parentId, "", fileName, size,
                                                              WideToUtf8(lastWriteTime), hash,
                                                              WideToUtf8(localPath), 1, 1);
  std::error_code error;
  auto future = Execute(request, error);
  std::shared_ptr<NDRESPAR_CREATEULFILE> record = future ? future->GetResult() : nullptr;
  // This check also protects the next line, which reads the record whenever error is still empty.
  if (!error && !record) error = MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  if (!error && record->errorValue != 0) error = MakeServerErrorCode(record->errorValue);
  if (!error) uploadFileId = record->uploadFileId;
  LogDebug(L"TransLogFileUploadTask::RequestCreateUploadFile %ls, errcode:%d\n", Utf8ToWide(fileName).c_str(),
           error.value());
  return error;
}

// The outputs are reset first, so a call that gets no record leaves empty addresses and offset 0.
// A record with a non-zero errorValue still fills them, so the returned error has to be looked at
// before the outputs.
std::error_code TransLogFileUploadTask::GetUploadUrl(const std::string& uploadFileId, std::string& uploadUrl,
                                                     std::string& commitUrl, int64_t& offset, bool& dataExists) {
  uploadUrl.clear();
  commitUrl.clear();
  offset = 0;
  dataExists = false;
  auto request = std::make_shared<eRestAPI::GetUploadContext>(uploadFileId);
  std::error_code error;
  auto future = Execute(request, error);
  std::shared_ptr<NDRESPAR_GETULFILESTATE> record = future ? future->GetResult() : nullptr;
  if (!error && !record) error = MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  if (record) {
    if (!error && record->errorValue != 0) error = MakeServerErrorCode(record->errorValue);
    uploadUrl = record->fileUploadUrl;
    commitUrl = record->fileCommitUrl;
    dataExists = record->fileDataExists;
    offset = record->size;
    AddAddress(uploadUrl);
  }
  return error;
}

// Sends everything from offset on as one data request on the open descriptor. The block length is
// read once, so a level change during the run counts from the next request on.
std::error_code TransLogFileUploadTask::ProcessUpload(const std::string& uploadFileId, const std::string& uploadUrl,
                                                      int64_t offset, int fd) {
  int32_t blockLength = CTransDataPackageLenghtManager::GetInstance()->GetBlockLength();
  // A zero length would leave the request without a block size; the default of 0x20000 (131072)
  // bytes takes its place.
  if (blockLength == 0) blockLength = CTransDataPackageLenghtManager::kDefaultBlockLength;
  auto request = std::make_shared<eRestAPI::UploadFileData>(fd, uploadUrl, uploadFileId, offset, blockLength);
  // Observer and data request are set before Execute, so that progress is seen from the start and
  // the base class knows the request while it runs. shared_from_this needs a task owned by a
  // shared_ptr, as CreateTask makes it.
  request->SetProgressObserver(shared_from_this());
  SetDataRequest(request);
  std::error_code error;
  auto future = Execute(request, error);
  if (future) AddAddress(future->GetResponseUrl());
  if (!error) {
    struct stat st {};
    // The size comes from the descriptor that was sent, not from the length noted when the task
    // was added. If fstat fails, the completed count becomes 0.
    const int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    std::lock_guard<std::recursive_mutex> lock(ContextLock());
    // Check and store share one hold of the lock. A run stopped after its last byte ends as
    // cancelled and does not set the completed count.
    if (IsStopped())
      error = MakeTxErrorCode(ND_ERR_CANCELLED);
    else
      Context()->SetCompletedBytes(size);
  }
  return error;
}

// Success is judged by the future's own error, not by the one Execute returned, since the two can
// differ when a stop arrives during the request. If the future itself failed, Execute's error is
// returned unchanged and the outputs stay empty and 0.
std::error_code TransLogFileUploadTask::CommitUpload(const std::string& uploadFileId, const std::string& commitUrl,
                                                     std::string& finalFileId, int64_t& revision) {
  finalFileId.clear();
  revision = 0;
  auto request = std::make_shared<eRestAPI::CommitUploadFile>(uploadFileId, commitUrl, 1, 1);
  std::error_code error;
  auto future = Execute(request, error);
  std::shared_ptr<NDRESPAR_COMMITUPLOADFILE> record = future ? future->GetResult() : nullptr;
  if (future && !future->GetError() && !record) error = MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  if (future && !future->GetError() && record && record->errorValue != 0)
    error = MakeServerErrorCode(record->errorValue);
  else if (future && !future->GetError() && record) {
    // Committed at the service: kept even when a stop came meanwhile.
    error.clear();
    finalFileId = record->fileInfo.id;
    revision = record->fileInfo.rev;
    std::shared_ptr<TransTaskContext> context = Context();
    // Name, ID and revision are taken from the service's answer. After this the context's upload
    // file ID is that of the committed file, no longer the one passed in as uploadFileId.
    context->SetFileName(record->fileInfo.name);
    context->SetUploadFileID(finalFileId);
    context->SetRevision(revision);
  }
  return error;
}

// ---- LogTransferHandler ----

LogTransferHandler::~LogTransferHandler() = default;

// Each run gets a worker of its own on the same context, so a retry starts with a new task object.
// Worker and state change under one lock, and without a context there is no run.
std::shared_ptr<TransSchedulableTask> LogTransferHandler::CreateTask() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_context) return nullptr;
  auto worker = std::make_shared<TransLogFileUploadTask>(m_context);
  m_worker = worker;
  m_context->SetState(TRANS_STATUS_TRANSFERRING);
  return worker;
}

// ---- CLogTransferManager ----

// The scheduler's task source; holds the queue weakly, so that the queue and
// its scheduler never keep each other alive.
class CLogTransferManager::Source : public TransSchedulableTaskSource {
 public:
  explicit Source(std::weak_ptr<CLogTransferManager> queue) : m_queue(std::move(queue)) {}
  // The strong reference lasts for this one call, so the queue cannot be destroyed while it is
  // choosing a task. Once the queue is gone the scheduler gets null, which means no work.
  std::shared_ptr<TransSchedulableTask> GetNextTask(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                                    std::shared_ptr<TransTaskExecuteObserver>& observer) override {
    auto queue = m_queue.lock();
    return queue ? queue->GetNextTask(scheduler, observer) : nullptr;
  }
  void OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                   const std::shared_ptr<TransSchedulableTask>& task) override {
    if (auto queue = m_queue.lock()) queue->OnTaskStart(observer, task);
  }
  void OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                 const std::shared_ptr<TransSchedulableTask>& task) override {
    if (auto queue = m_queue.lock()) queue->OnTaskEnd(observer, task);
  }
  // A worker made while another run still held the one place: its task
  // waits for the next turn.
  void OnTaskRefused(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                     const std::shared_ptr<TransSchedulableTask>& task) override {
    // The observer is the handler that GetNextTask gave out along with the worker, so the refused
    // worker goes back to the handler that made it.
    if (auto handler = std::dynamic_pointer_cast<CTransTaskHandler>(observer)) handler->ReleaseWorker(task);
  }

 private:
  std::weak_ptr<CLogTransferManager> m_queue;
};

// Runs the queue's start on the default runner pool.
class CLogTransferManager::Starter : public CReactorTask {
 public:
  static constexpr uint32_t kStartEvent = 0x1;
  explicit Starter(std::weak_ptr<CLogTransferManager> queue) : m_queue(std::move(queue)) {}
  // Resets the result of an earlier run, so the same Starter serves every start of the queue. The
  // event is posted after the lock is released.
  void Start() {
    {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      m_stopped = false;
      SetResult({});
    }
    PostEvent(kStartEvent, 0);
  }

 protected:
  std::error_code Run(uint64_t events) override {
    if (LowEvents(events) & kStartEvent) {
      // Called before the lock below is taken, because Init stops the old scheduler and calls
      // listeners. If the queue is gone, the event does nothing.
      if (auto queue = m_queue.lock()) queue->Init();
    }
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    return m_stopped ? MakeTxErrorCode(ND_ERR_CANCELLED) : std::error_code();
  }

 private:
  std::weak_ptr<CLogTransferManager> m_queue;
  bool m_stopped = false;  // under the task lock
};

// The object has to be owned by a shared_ptr: Start and Init pass on weak_from_this, which would
// be empty otherwise, and then neither Starter nor Source would reach the queue.
std::shared_ptr<CLogTransferManager> CLogTransferManager::GetInstance() {
  static const std::shared_ptr<CLogTransferManager> instance = std::make_shared<CLogTransferManager>();
  return instance;
}

CLogTransferManager::CLogTransferManager() = default;

CLogTransferManager::~CLogTransferManager() {
  std::shared_ptr<CTransScheduler> scheduler;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockB);
    scheduler.swap(m_scheduler);
  }
  if (scheduler) scheduler->Stop();
}

// For the user demo the path ends in /logupload_demo.db. It follows the signed-in account, so it
// is built anew at each start.
std::wstring CLogTransferManager::StaleQueueFilePath() {
  // The user name stays one name inside the data folder.
  std::wstring user = MakeSafeFileName(Utf8ToWide(CAccountInfo::Get().GetCurUserName()));
  return GetAppDataFolder(false) + L"/logupload_" + user + L".db";
}

// Returns success at once, while the work is done later by Init on the default pool. Whoever needs
// the scheduler in place waits for OnLogTaskInit.
std::error_code CLogTransferManager::Start() {
  std::shared_ptr<Starter> starter;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockB);
    if (!m_starter) {
      m_starter = std::make_shared<Starter>(weak_from_this());
      m_starter->SetRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
    }
    starter = m_starter;
  }
  starter->Start();
  return {};
}

void CLogTransferManager::Init() {
  const std::wstring stale = StaleQueueFilePath();
  std::error_code ignored;
  // With an empty data folder the path would begin at the file system root, so nothing is removed
  // then. A missing file or a failed removal does not hold up the start.
  if (!GetAppDataFolder(false).empty()) std::filesystem::remove(ToFsPath(stale), ignored);
  auto scheduler = std::make_shared<CTransScheduler>();
  scheduler->SetTaskSource(std::make_shared<Source>(weak_from_this()));
  scheduler->Start(1);
  std::shared_ptr<CTransScheduler> previous;
  {
    // GetNextTask serves only the scheduler stored here. The new one gets null until this swap,
    // and the old one gets null after it, even before its Stop below.
    std::lock_guard<std::recursive_mutex> lock(m_lockB);
    previous.swap(m_scheduler);
    m_scheduler = scheduler;
  }
  if (previous) previous->Stop();
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    m_retryLimit = kRetryLimit;
  }
  // Sent last, so that a listener which adds an archive from this call finds the new scheduler in
  // place.
  m_listenerHelper.Notify(&LogTransferProgressVisitor::OnLogTaskInit, static_cast<void*>(nullptr));
}

std::error_code CLogTransferManager::AddLogFile(const std::string& parentFolderId, const std::string& fileName,
                                                const std::wstring& localPath, std::string& taskId) {
  std::wstring timeText;
  uint64_t size = 0;
  if (!GetFileSizeAndTime(localPath, timeText, size)) {
    LogError(L"CLogTransferManager::AddLogFile 无法读取文件 %ls\n", localPath.c_str());
    return MakeTxErrorCode(ND_ERR_FILE_ACCESS);
  }
  auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_LOG_UPLOAD);
  // Folder 5 and file log.zip give "up_5_log.zip_" followed by the UTC time. Two uploads of the
  // same file to the same folder differ only in that time.
  const std::string id =
      "up_" + parentFolderId + "_" + fileName + "_" + WideToUtf8(SystemTimeToString(UtcSystemTime()));
  context->SetTaskID(id);
  context->SetParentFolderID(parentFolderId);
  context->SetTaskName(fileName);
  context->SetFileName(fileName);
  context->SetLocalPath(localPath);
  context->SetContentLength(static_cast<int64_t>(size));
  context->SetFileHash("");
  SYSTEMTIME written;
  // A time text that cannot be parsed leaves the last write time unset here, and the upload goes
  // on.
  if (ParseTimeString(timeText, written)) context->SetLastWriteTime(written);
  // Paused at first, because StartCurrentTask sets the task going through Resume.
  context->SetState(TRANS_STATUS_PAUSED);
  context->SetCreateTime(LocalSystemTime());
  std::error_code error = AddTask(context);
  if (!error) taskId = id;
  return error;
}

std::error_code CLogTransferManager::AddTask(const std::shared_ptr<TransTaskContext>& context) {
  // The report row is added before the handler exists, so that it is there under the task ID when
  // a run starts right away.
  auto row = std::make_shared<CFileTransferReportData>();
  row->SetOpType(1);
  row->SetTransferMode(1);
  CFileTransferReportManager::Get().AddTransferReport(context->GetTaskID(), row);
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    auto handler = std::make_shared<LogTransferHandler>(context);
    handler->SetRetryLimit(kRetryLimit);
    m_handler = handler;
  }
  // Outside lock A: waking the scheduler takes lock B, which the
  // scheduler's threads hold while they take lock A.
  StartCurrentTask();
  return {};
}

// No current task counts as success. The scheduler is woken only after Resume gave no error, and
// before Init has run there is none to wake.
std::error_code CLogTransferManager::StartCurrentTask() {
  std::shared_ptr<LogTransferHandler> handler;
  std::error_code result;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    handler = m_handler;
    if (!handler) return {};
    handler->SetRetryLimit(m_retryLimit);
    result = handler->Resume();
  }
  if (!result) {
    std::lock_guard<std::recursive_mutex> lock(m_lockB);
    if (m_scheduler) m_scheduler->Notify();
  }
  return result;
}

// The scheduler's request for work. observer is set only together with a worker, so the two belong
// to the same handler; a null result leaves it alone.
std::shared_ptr<TransSchedulableTask> CLogTransferManager::GetNextTask(
    const std::shared_ptr<TransTaskScheduler>& scheduler, std::shared_ptr<TransTaskExecuteObserver>& observer) {
  std::lock_guard<std::recursive_mutex> lockB(m_lockB);
  if (!scheduler || scheduler != std::static_pointer_cast<TransTaskScheduler>(m_scheduler)) return nullptr;
  std::shared_ptr<TransSchedulableTask> worker;
  {
    std::lock_guard<std::recursive_mutex> lockA(m_lockA);
    // A run that ended for a retry waits in state 11; it runs again too.
    if (m_handler && m_handler->IsReadyToRun()) {
      worker = m_handler->CreateTask();
      if (worker) observer = m_handler;
    }
  }
  if (worker && m_scheduler->GetRunningCount() == 0) m_scheduler->Notify();
  return worker;
}

void CLogTransferManager::NotifyRun(const std::shared_ptr<TransTaskExecuteObserver>& observer, bool start) {
  auto handler = std::dynamic_pointer_cast<CTransTaskHandler>(observer);
  if (!handler) return;
  std::shared_ptr<TransTaskContext> context = handler->GetContext();
  if (!context) return;
  // This lives on the stack, so a listener has to copy what it wants to keep. It holds the state
  // as it was when the notification began.
  LOGTRANSFER_BASE info;
  info.taskType = context->GetTaskType();
  info.taskState = context->GetState();
  m_listenerHelper.Notify(start ? &LogTransferProgressVisitor::OnLogTaskStart : &LogTransferProgressVisitor::OnLogTaskEnd,
                          &info);
}

void CLogTransferManager::OnTaskStart(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                      const std::shared_ptr<TransSchedulableTask>&) {
  NotifyRun(observer, true);
}

void CLogTransferManager::OnTaskEnd(const std::shared_ptr<TransTaskExecuteObserver>& observer,
                                    const std::shared_ptr<TransSchedulableTask>&) {
  NotifyRun(observer, false);
}

// Without a task, progress is left untouched, so the state the caller preset stays. Otherwise lock
// A is held throughout, and all values come from one handler.
std::error_code CLogTransferManager::GetLogTaskProgress(LogTaskProgress& progress) {
  std::lock_guard<std::recursive_mutex> lock(m_lockA);
  if (!m_handler) return MakeTxErrorCode(kNoLogTask);
  TransProgressInfo info;
  m_handler->GetProgress(info);
  progress.completedBytes = static_cast<int64_t>(info.completedBytes);
  progress.totalBytes = static_cast<int64_t>(info.totalBytes);
  progress.speed = info.speed;
  progress.taskState = m_handler->GetState();
  return {};
}

// Emptying m_handler first means that no new worker is made while Delete runs and that progress
// queries already find no task. A second cancel finds nothing and succeeds.
std::error_code CLogTransferManager::CancelCurrentTask() {
  std::shared_ptr<LogTransferHandler> handler;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockA);
    handler.swap(m_handler);
  }
  // Outside the lock: the stopped run's end reports under the listener lock,
  // and listeners take lock A inside it.
  return handler ? handler->Delete() : std::error_code();
}

void CLogTransferManager::Stop() {
  std::shared_ptr<CTransScheduler> scheduler;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lockB);
    scheduler = m_scheduler;
  }
  // Called with lock B released, because the scheduler's threads take that lock in GetNextTask.
  // m_scheduler keeps the stopped scheduler until the next Init replaces it.
  if (scheduler) scheduler->Stop();
  CancelCurrentTask();
}
