/*
 * Uploads one local file to the cloud: the handler creates, deletes and retries workers, and each
 * worker's Run takes the file from check to commit. Run obtains the hash from a separate hash
 * task, opens the file, gets or reuses an upload id, asks the service how much it already holds,
 * sends the rest and commits. Each stage runs only while there is no error and no stop. Progress,
 * stop and hash callbacks reach the run through fields under the worker lock, the context under
 * its own lock, and a separate wait lock for hashing. Where worker and context locks are nested,
 * the worker lock comes first.
 */
#include "transfer/trans_file_upload.h"

#include <fcntl.h>
#include <sched.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "api/family_upload.h"
#include "core/account_info.h"
#include "core/counters.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/pathutil.h"
#include "core/regular_file.h"
#include "core/setting.h"
#include "core/strutil.h"
#include "core/timeutil.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "transfer/trans_block_length.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_hash_task.h"

namespace {

// The error a stage gives when a stop arrived although its own work succeeded.
std::error_code Stopped() { return MakeTxErrorCode(ND_ERR_CANCELLED); }

// How often a run asks for its hash again after a pause of hashing cut it.
constexpr int kHashAsks = 3;

// Processors 0, 1 and the highest stay free for the rest of the machine on
// a machine with more than two; the thread keeps the affinity for later runs.
void PinUploadThread() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // The upper bound leaves machines with more than 64 processors alone.
  if (online <= 2 || online > 64) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  // Starts from the affinity the calling thread already has, so processors it was not allowed to
  // use are not added. With 8 online, 0, 1 and 7 are removed and 2 to 6 remain.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return;
  CPU_CLR(0, &set);
  CPU_CLR(1, &set);
  CPU_CLR(static_cast<int>(online - 1), &set);
  // With exactly three processors online nothing may be left after the removals. An empty set is
  // not a valid affinity, so the old one is kept.
  if (CPU_COUNT(&set) == 0) return;
  (void)::sched_setaffinity(0, sizeof set, &set);
}

// A file of the program's own configuration folder, or a database named
// after an account: the program holds it, so no retry can read it.
bool IsProgramFile(const std::wstring& path) {
  if (path.find(L"/orvane/") != std::wstring::npos) return true;
  return path.find(Utf8ToWide(std::string(kOperatorMailSuffix) + ".db")) != std::wstring::npos;
}

// Uploads probe their own network checker, read the task id unguarded and
// stop the updater under its lock; a stopped request leaves no extra.
TransWorkerTraits UploadTraits() {
  TransWorkerTraits traits;
  traits.uploadNetworkCheck = true;
  traits.gettersUnderWorkerLock = true;
  traits.stopUpdaterUnderLock = true;
  traits.extraOfStoppedRequest = false;
  traits.keepEmptyAddresses = true;
  return traits;
}

}  // namespace

// ---- CTransFileUploadHandler ----

CTransFileUploadHandler::CTransFileUploadHandler(std::shared_ptr<TransTaskContext> context)
    : CTransWorkerHandler(std::move(context)) {}

std::shared_ptr<TransSchedulableTask> CTransFileUploadHandler::CreateTask() {
  return CreateWorker<TransFileUploadTask>();
}

std::error_code CTransFileUploadHandler::Resume() { return ResumeFileTask(true); }

std::error_code CTransFileUploadHandler::SetRetrying() { return RetryFileTask(true); }

std::error_code CTransFileUploadHandler::Pause() {
  return PauseFileTask();
}

// The removed state is set whatever the state was before, complete included. The worker is copied
// under the lock but cancelled after it is released; the database delete is posted last.
std::error_code CTransFileUploadHandler::Delete() {
  std::shared_ptr<TransSchedulableTask> worker;
  if (m_context) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    worker = m_worker;
    m_context->SetState(TRANS_STATUS_REMOVED);
  }
  if (worker) worker->Cancel();
  PostTaskDBActions(TRANS_DB_DELETE);
  return {};
}

// Unlike the retry steps, the database update at the end is posted for each run that ended here,
// retried or not. An empty result from TakeRunEnd means this call has nothing to settle.
void CTransFileUploadHandler::OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                             const std::shared_ptr<TransSchedulableTask>& task) {
  const std::optional<RunEnd> end = TakeRunEnd(scheduler, task);
  if (!end) return;
  if (end->retry) {
    SetRetrying();
    SendErrorReport(task->GetResultExtra(), end->error);
    WaitBeforeRetry(task, end->delayMs);
  }
  PostTaskDBActions(TRANS_DB_RUN_END);
}

void CTransFileUploadHandler::SendErrorReport(const std::shared_ptr<RetOpBase>& extra, const std::error_code& error) {
  // Folder tasks send no report.
  if (!m_context || m_context->IsFolderTask()) return;
  SendRunErrorReport("uploadFileError", m_context->GetUploadFileID(), extra, error);
}

// ---- TransFileUploadTask ----

TransFileUploadTask::TransFileUploadTask(std::shared_ptr<TransTaskContext> context)
    : TransWorkerBase(std::move(context), UploadTraits()) {
  PinUploadThread();
}

TransFileUploadTask::~TransFileUploadTask() = default;

std::string TransFileUploadTask::FamilyId() const { return WideToUtf8(GetCurFamilyId()); }

bool TransFileUploadTask::IsLogUpload() const { return m_context && m_context->GetTaskType() == TRANS_TASK_LOG_UPLOAD; }

std::string TransFileUploadTask::ServiceHost() const { return GetOrvaneApiHost(); }

void TransFileUploadTask::SetDataRequest(std::shared_ptr<eRestAPI::TransferRequestBase> request) {
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  m_dataRequest = std::move(request);
}

// Rejects files before any hashing or network work. A missing file is tested first, so it gets its
// own error and not the one for a wrong kind. Other failures to read the file information do not
// give an error in the first branch; they show up when the file is hashed or opened.
std::error_code TransFileUploadTask::CheckLocalFile(const std::wstring& path) {
  std::error_code error;
  std::wstring timeText;
  uint64_t size = 0;
  int systemError = 0;
  const bool readable = GetFileSizeAndTimeEx(path, timeText, size, systemError);
  const char* kind = nullptr;
  if (!readable && ErrnoToWin32Error(systemError) == 2) {
    error = MakeTxErrorCode(ND_ERR_UPLOAD_FILE_NOT_FOUND);
    LogError(L"上传文件\"%ls\"检查文件信息失败！ WinErr:%d\n", path.c_str(), 2);
  } else if ((kind = NonRegularKind(path)) != nullptr) {
    // Neither hashed nor sent: a FIFO or a device would never end.
    error = MakeTxErrorCode(ND_ERR_FILE_ACCESS);
    LogError(L"上传文件\"%ls\" is %hs, not a regular file: not uploaded, %ls\n", path.c_str(), kind,
             ErrorCodeToString(error).c_str());
  } else if (static_cast<int64_t>(size) > GetCurCorpMaxFileSize()) {
    error = MakeTxErrorCode(ND_ERR_FILE_TOO_LARGE);
    LogError(L"上传文件\"%ls\"大小:%lld, 超出限制:%lld, %ls\n", path.c_str(), static_cast<long long>(size),
             static_cast<long long>(GetCurCorpMaxFileSize()), ErrorCodeToString(error).c_str());
  }
  return error;
}

// Called both when hashing ends and by Stop. The waiting flag is cleared under the lock before the
// wake-up, so a notice that comes before the wait starts is not lost: the wait then finds its
// condition already met.
void TransFileUploadTask::NotifyHashDone() {
  {
    std::lock_guard<std::mutex> lock(m_hashWaitLock);
    m_hashWaiting = false;
    if (!m_hashWaitEventExists) return;
  }
  m_hashWaitEvent.notify_all();
}

// The condition is tested again after each wake-up, so a spurious one does not end the wait.
void TransFileUploadTask::WaitForHash() {
  std::unique_lock<std::mutex> lock(m_hashWaitLock);
  m_hashWaitEvent.wait(lock, [this] { return !m_hashWaiting; });
}

// Hands the file to the shared hash task and blocks until NotifyHashDone. The waiting flag must be
// set before the task is added, or a very quick hash could finish first and its notice would be
// overwritten, leaving the run waiting for good. The result is not returned here; the caller reads
// it from the context.
void TransFileUploadTask::WaitForFileHash() {
  {
    std::lock_guard<std::mutex> lock(m_hashWaitLock);
    m_hashWaitEventExists = true;
  }
  std::shared_ptr<CTransHashTask> hashTask = CTransFactory::GetInstance()->GetHashTask();
  if (hashTask && !IsStopped()) {
    {
      std::lock_guard<std::mutex> lock(m_hashWaitLock);
      m_hashWaiting = true;
    }
    // A stop that came before the flag was set would otherwise be missed.
    if (IsStopped()) NotifyHashDone();
    hashTask->AddHashTask(m_context, shared_from_this());
    WaitForHash();
    UpdaterRowWrite();
  }
  std::lock_guard<std::mutex> lock(m_hashWaitLock);
  m_hashWaitEventExists = false;
}

// Saves the progress before the request is aborted, then marks the run stopped, aborts the request
// and wakes a run waiting for its hash. The wake-up has to follow the marking: the woken run looks
// at the stop flag to decide whether to ask for the hash again.
std::error_code TransFileUploadTask::Stop() {
  std::shared_ptr<eRestAPI::TransferRequestBase> data;
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    data = m_dataRequest;
  }
  uint64_t sent = 0;
  // A request that has moved no bytes yet would report 0 and wipe out earlier progress, so in that
  // case the count in the context stands.
  if (data && (sent = data->GetTransferredSize()) > 0) {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    m_context->SetCompletedBytes(static_cast<int64_t>(sent));
  } else if (m_context) {
    sent = static_cast<uint64_t>(m_context->GetCompletedBytes());
  }
  std::shared_ptr<SyncHttpScheduleManager> scheduler = MarkStopped([&] { m_bytesSeen = sent; });
  if (scheduler) scheduler->Stop(false);
  NotifyHashDone();
  EndStop();
  return {};
}

// Registers the file with the service and returns the id that the later requests use. The id is
// written only on success. A failed request takes precedence over the error value in the record,
// and an answer without a record counts as a bad response.
std::error_code TransFileUploadTask::RequestCreateUploadFile(const std::string& parentId, const std::string& fileName,
                                                             int64_t size, const std::wstring& lastWriteTime,
                                                             const std::string& hash, const std::wstring& localPath,
                                                             std::string& uploadFileId) {
  auto request = std::make_shared<eRestAPI::CFMCreateUploadFile>(FamilyId(), parentId, "", fileName, size, hash, 1,
                                                                 IsLogUpload());
  LogDebug(L"RequestCreateUploadFile parentid:%ls,filename:%ls,size:%lld,writetime:%ls,hash:%ls,localpath:%ls\n",
           Utf8ToWide(parentId).c_str(), Utf8ToWide(fileName).c_str(), static_cast<long long>(size),
           lastWriteTime.c_str(), Utf8ToWide(hash).c_str(), localPath.c_str());
  std::error_code error;
  auto future = Execute(request, error);
  std::shared_ptr<FM_NDRESPAR_CREATEULFILE> record = future ? future->GetResult() : nullptr;
  if (!error && record) {
    if (record->errorValue != 0)
      error = MakeServerErrorCode(record->errorValue);
    else
      uploadFileId = record->uploadFileId;
  } else if (!error) {
    error = MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  }
  LogDebug(L"RequestCreateUploadFile resut:%08x, errcode:%d\n",
           static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record.get())), error.value());
  return error;
}

// Asks where an upload stands: the addresses for data and commit, the bytes already held, and
// whether the same content is already there. The outputs are filled whenever a record came, even
// one that carries an error, so the caller must test the returned error before using them.
std::error_code TransFileUploadTask::GetUploadUrl(const std::string& uploadFileId, std::string& uploadUrl,
                                                  std::string& commitUrl, int64_t& offset, bool& dataExists) {
  uploadUrl.clear();
  commitUrl.clear();
  offset = 0;
  dataExists = false;
  auto request = std::make_shared<eRestAPI::OVGetUploadContext>(FamilyId(), uploadFileId, "", IsLogUpload());
  LogDebug(L"GetUploadUrl id:%ls\n", Utf8ToWide(uploadFileId).c_str());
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
  LogDebug(L"GetUploadUrl result:%08x, errcode:%d\n",
           static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record.get())), error.value());
  return error;
}

// Sends the file from the given offset through a descriptor that stays owned by the caller. The
// request is published with SetDataRequest before it runs, so that Stop and GetProgress can read
// its transferred size.
std::error_code TransFileUploadTask::ProcessUpload(const std::string& uploadFileId, const std::string& uploadUrl,
                                                   int64_t offset, int fd) {
  int32_t blockLength = CTransDataPackageLenghtManager::GetInstance()->GetBlockLength();
  if (blockLength == 0) blockLength = CTransDataPackageLenghtManager::kDefaultBlockLength;
  auto request = std::make_shared<eRestAPI::OVUploadFileData>(fd, uploadUrl, FamilyId(), "", uploadFileId, offset,
                                                              blockLength, IsLogUpload());
  request->SetProgressObserver(shared_from_this());
  SetDataRequest(request);
  LogInfo(L"ProcessUpload id:%ls, 偏移量:%lld, uploadUrl:%ls, filehandle:%08x\n", Utf8ToWide(uploadFileId).c_str(),
          static_cast<long long>(offset), LoggedUrl(uploadUrl).c_str(), static_cast<unsigned>(fd));
  std::error_code error;
  auto future = Execute(request, error);
  if (future) AddAddress(future->GetResponseUrl());
  if (!error) {
    struct stat st {};
    // The completed count becomes the full file size, not the bytes sent by this request: resuming
    // at 400 of 1000 ends at 1000.
    const int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    // A stop that came as the last bytes went out still ends the stage as stopped, and the commit
    // is left to a later run.
    if (IsStopped()) {
      error = Stopped();
    } else {
      m_context->SetCompletedBytes(size);
      LogDebug(L"ProcessUpload sucess, filehandle:%08x, SetCompletedBytes:%lld\n", static_cast<unsigned>(fd),
               static_cast<long long>(size));
    }
  }
  return error;
}

std::error_code TransFileUploadTask::CommitUpload(const std::string& uploadFileId, const std::string& commitUrl,
                                                  std::string& finalFileId, int64_t& revision) {
  finalFileId.clear();
  revision = 0;
  auto request =
      std::make_shared<eRestAPI::OVCommitUploadFile>(FamilyId(), "", uploadFileId, commitUrl, 1, IsLogUpload() ? 1 : 0);
  LogDebug(L"CommitUpload id:%ls, commitUrl:%ls\n", Utf8ToWide(uploadFileId).c_str(), LoggedUrl(commitUrl).c_str());
  std::error_code error;
  auto future = Execute(request, error);
  std::shared_ptr<NDRESPAR_COMMITUPLOADFILE> record = future ? future->GetResult() : nullptr;
  // The request's own error is examined here and not the one from Execute, since the two can
  // differ when a stop arrives while the commit succeeds.
  if (future && !future->GetError() && !record) error = MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  if (future && !future->GetError() && record) {
    // A commit that succeeded at the service is kept even when a stop came
    // meanwhile: the file is in the cloud.
    error.clear();
    finalFileId = record->fileInfo.id;
    revision = record->fileInfo.rev;
    m_context->SetFileName(record->fileInfo.name);
    // The final file id replaces the temporary upload id in the context.
    m_context->SetUploadFileID(finalFileId);
    m_context->SetRevision(revision);
  }
  return error;
}

// Logs a failed stage and also decides what the next run may reuse. The step picks the message: 0
// create, 1 query, 2 data, 3 commit; any other number falls back to the first text. A stop returns
// early and touches nothing, so a paused upload keeps its id and can continue.
void TransFileUploadTask::LogUploadError(const std::wstring& localPath, const std::error_code& error, int step) {
  static const wchar_t* const kSteps[] = {L"创建失败！", L"查询状态：", L"传输数据出错！", L"提交失败！"};
  // A pause, a delete or the engine's stop is not a failure.
  if (const wchar_t* stop = StopText(error)) {
    LogInfo(L"上传文件\"%ls\"%ls\n", localPath.c_str(), stop);
    return;
  }
  const wchar_t* stepText = kSteps[step >= 0 && step < 4 ? step : 0];
  const int value = error.value();
  switch (value) {
    case 50005:
      LogError(L"上传文件\"%ls\"%ls err:%d.服务器空间不足，需要稍后重试！\n", localPath.c_str(), stepText, value);
      break;
    case 50009:
      LogError(L"上传文件\"%ls\"%ls err:%d.本地与服务器文件校验结果不一致，需要重新计算hash, 并重新上传！\n",
               localPath.c_str(), stepText, value);
      break;
    case 50010:
    case 50014:
      LogError(L"上传文件\"%ls\"%ls err:%d.服务器上已不存在此临时文件，需要重新创建！\n", localPath.c_str(), stepText,
               value);
      break;
    case 50011:
      LogError(L"上传文件\"%ls\"%ls err:%d.服务器文件保存失败，需要重新上传！\n", localPath.c_str(), stepText, value);
      break;
    default:
      LogError(L"上传文件\"%ls\"%ls%ls\n", localPath.c_str(), stepText, ErrorCodeToString(error).c_str());
      break;
  }
  // For these codes the upload id is dropped, so the next run creates a new upload. With 50009 the
  // hash goes too, which makes that run hash the file again. Code 50005 is not in the list and
  // keeps both.
  if (value == 50009 || value == 50010 || value == 50011 || value == 50014) {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    m_context->SetUploadFileID("");
    if (value == 50009) m_context->SetFileHash("");
  }
}

// Keeps its own reference to the request, so the object stays alive while it is read. The
// completed count comes from the running request when there is one and from the context otherwise;
// without a request the speed is 0.
void TransFileUploadTask::GetProgress(TransProgressInfo& info) {
  std::shared_ptr<eRestAPI::TransferRequestBase> data;
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    data = m_dataRequest;
  }
  const uint64_t completed =
      data ? data->GetTransferredSize() : static_cast<uint64_t>(m_context ? m_context->GetCompletedBytes() : 0);
  const uint64_t total = static_cast<uint64_t>(m_context ? m_context->GetContentLength() : 0);
  info.completedBytes = completed;
  info.totalBytes = total;
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  int64_t speed = 0;
  if (data) {
    speed = MeterSpeed(completed, total);
    if (data->IsSpeedLimited()) {
      // The user's limit is shared by every running upload; the figure shown
      // stays just under each one's share.
      CTaskCountManager counts;
      const int uploads = counts.GetSycUpTaskCount() + counts.GetTransUpTaskCount();
      // The setting is divided evenly: a limit of 300 with 3 uploads gives each a share of 102400.
      // The test for zero avoids a division by zero when the counters see no upload.
      const int64_t share =
          uploads > 0 ? static_cast<int64_t>(SettingOptionData::Get().Snapshot().UploadSpeed / uploads * 1024.0) : 0;
      const int64_t d = speed - share;
      // Small overshoots are hidden by a random step below the share. With a share of 102400, a
      // speed of 104448 is 2048 over; if r is 4, j is 512 and 101888 is shown. An overshoot of 512
      // with the same r gives 1280 and shows 101120. From 5120 upwards the share itself is shown.
      if (d > 0 && d < 5120) {
        std::srand(static_cast<unsigned>(std::rand() % 65536));
        const int64_t r = std::rand() % 10 + 1;
        const int64_t j = d > 1024 ? d / r : (d / r) * 10;
        // If the step would reach zero or below, the share is shown without it.
        speed = share - j > 0 ? share - j : share;
      } else if (d >= 5120) {
        speed = share;
      }
    }
    data->UpdateCurlInfo(speed);
  }
  info.speed = static_cast<int32_t>(speed);
  m_bytesSeen = completed;
}

void TransFileUploadTask::Run() {
  StartUpdater();
  std::wstring path;
  std::string hash, uploadId, parentId, fileName, taskId;
  std::wstring lastWrite;
  int64_t contentLength = 0;
  {
    // Everything the run starts from is copied in one go under both locks, so path, hash, size and
    // id belong together. Later stages work on these copies and write changes back to the context.
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    std::lock_guard<std::recursive_mutex> contextLock(m_contextLock);
    path = m_context->GetLocalPath();
    hash = m_context->GetFileHash();
    contentLength = m_context->GetContentLength();
    SYSTEMTIME written;
    m_context->GetLastWriteTime(written);
    lastWrite = SystemTimeToString(written);
    uploadId = m_context->GetUploadFileID();
    parentId = m_context->GetParentFolderID();
    fileName = m_context->GetFileName();
    taskId = m_context->GetTaskID();
    // The first run of a task shows that it reads the file; later runs, told by the resume flag,
    // show that they query the upload.
    const int32_t first = m_context->GetResumeFlag() ? TRANS_STATUS_QUERYING : TRANS_STATUS_READING_FILE;
    m_context->SetStateUnlessFinal(first);
    m_context->SetResumeFlag(1);
  }
  UpdaterNotifyState();

  std::error_code error;
  int fd = -1;
  int64_t fileSize = 0;
  bool dataExists = false;
  error = CheckLocalFile(path);
  std::string oldHash;
  if (!error) {
    const bool changed = IsLocalFileChanged(path, contentLength, lastWrite);
    // The stored hash is reused only while size and write time still match what the context
    // recorded. Otherwise the file is hashed again before anything is sent.
    if (hash.empty() || changed) {
      if (!hash.empty()) {
        // The content may differ: the file is hashed again, and a new upload
        // is created below when the hash changed.
        oldHash = hash;
        std::wstring newTime;
        uint64_t newSize = 0;
        std::lock_guard<std::recursive_mutex> lock(m_contextLock);
        // The old hash must be emptied first, because the loop below takes a filled hash as a sign
        // that hashing is done. The new size and time are stored so that later comparisons are
        // made against the file as it is now.
        m_context->SetFileHash("");
        if (GetFileSizeAndTime(path, newTime, newSize)) {
          m_context->SetContentLength(static_cast<int64_t>(newSize));
          SYSTEMTIME parsed;
          if (ParseTimeString(newTime, parsed)) m_context->SetLastWriteTime(parsed);
        }
      } else {
        // An upload id without a hash cannot be tied to the present content, so it is dropped and
        // a new one is requested.
        uploadId.clear();
        std::lock_guard<std::recursive_mutex> lock(m_contextLock);
        m_context->SetUploadFileID("");
      }
      // The list model pauses hashing when it sees nothing run, and its
      // view lags: such a pause may cut this run's hash short, which the
      // hash task tells by an empty hash without an error. The file is
      // fine, so the run asks again (which ends the pause) rather than
      // fail it as unreadable.
      for (int ask = 0; ask < kHashAsks; ++ask) {
        WaitForFileHash();
        std::lock_guard<std::recursive_mutex> lock(m_workerLock);
        std::lock_guard<std::recursive_mutex> contextLock(m_contextLock);
        hash = m_context->GetFileHash();
        // Asking again makes sense only for an empty hash with no stop and no recorded error;
        // anything else ends the loop. After three asks without a hash the run gives up and fails
        // with a file access error.
        if (!hash.empty() || IsStopped() || m_context->GetErrorCode() != 0) break;
      }
    }
  }
  // The hash task marks a file over the size limit.
  if (!error && IsLogUpload() && m_context->GetErrorCode() == ND_ERR_FILE_TOO_LARGE)
    error = MakeTxErrorCode(ND_ERR_FILE_TOO_LARGE);
  bool recreate = false;
  if (!error && hash.empty()) error = MakeTxErrorCode(ND_ERR_FILE_ACCESS);
  // When only the write time changed, the new hash equals the old one and the existing upload id
  // stays usable. Case is ignored, so a digest written in other letters does not force a new
  // upload.
  if (!error && !oldHash.empty() && ::strcasecmp(oldHash.c_str(), hash.c_str()) != 0) recreate = true;
  if (!error && !IsStopped()) {
    LogDebug(L"准备上传文件\"%ls\"\n", path.c_str());
    int openError = 0;
    // From here on the run owns the descriptor. It is closed either right after the data was sent
    // or in the cleanup at the end, and fd is -1 whenever nothing is open.
    fd = OpenRegularFile(path, O_RDONLY, openError);
    if (fd < 0 && openError == kNotRegularFile) {
      // Replaced by something else since the check.
      error = MakeTxErrorCode(ND_ERR_FILE_ACCESS);
      LogError(L"上传文件\"%ls\" is not a regular file: not uploaded, %ls\n", path.c_str(),
               ErrorCodeToString(error).c_str());
    } else if (fd < 0) {
      const uint32_t e = ErrnoToWin32Error(openError);
      LogError(L"上传文件\"%ls\"打开失败！ WinErr:%d\n", path.c_str(), static_cast<int>(e));
      if (IsProgramFile(path))
        error = MakeTxErrorCode(10028);
      else
        error = MakeTxErrorCode(e == 2 ? ND_ERR_UPLOAD_FILE_NOT_FOUND : ND_ERR_FILE_ACCESS);
    } else {
      struct stat st {};
      // A failed fstat gives -1, which cannot pass for the size of a real file.
      fileSize = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
      contentLength = m_context->GetContentLength();
      // Catches a file that changed between hashing and opening. If 1000 bytes were recorded and
      // 1200 are found, the hash no longer describes the content, so the run ends before anything
      // is sent.
      if (fileSize != contentLength) {
        error = MakeTxErrorCode(10029);
        m_context->SetContentLength(fileSize);
        LogError(L"上传文件\"%ls\" 开始大小:%lld, 读取大小:%lld, %ls\n", path.c_str(),
                 static_cast<long long>(contentLength), static_cast<long long>(fileSize),
                 ErrorCodeToString(error).c_str());
      } else {
        LogDebug(L"得到文件大小:%lld, content length:%lld, max upload:%lld, \n", static_cast<long long>(fileSize),
                 static_cast<long long>(contentLength), static_cast<long long>(GetCurCorpMaxFileSize()));
      }
    }
  }
  const bool emptyFile = contentLength == 0;
  if (!error && !IsStopped()) {
    AddAddress(ServiceHost());
    if (recreate || uploadId.empty()) {
      LogDebug(L"bRecreateUploadID:%d,uploadID:%ls,需要服务器创建上传临时文件\n", recreate ? 1 : 0,
               Utf8ToWide(uploadId).c_str());
      std::string created;
      error = RequestCreateUploadFile(parentId, fileName, fileSize, GetFileLastWriteTimeString(path), hash, path,
                                      created);
      if (!error) {
        uploadId = created;
        {
          // The id is stored and the row written before any data goes out, so an upload that is
          // interrupted can be continued under the same id.
          std::lock_guard<std::recursive_mutex> lock(m_contextLock);
          m_context->SetUploadFileID(created);
        }
        UpdaterRowWrite();
      } else {
        LogUploadError(path, error, 0);
      }
    } else {
      LogDebug(L"bRecreateUploadID:%d,uploadID:%ls,不需要服务器创建上传临时文件\n", recreate ? 1 : 0,
               Utf8ToWide(uploadId).c_str());
    }
  }
  std::string uploadUrl, commitUrl;
  int64_t offset = 0;
  if (!error && !IsStopped()) {
    error = GetUploadUrl(uploadId, uploadUrl, commitUrl, offset, dataExists);
    LogDebug(L"查询文件上传状态, id:%ls,uploadurl:%ls,commiturl:%ls,offset:%lld,dataexist:%d\n",
             Utf8ToWide(uploadId).c_str(), LoggedUrl(uploadUrl).c_str(), LoggedUrl(commitUrl).c_str(),
             static_cast<long long>(offset), dataExists ? 1 : 0);
    if (error) LogUploadError(path, error, 1);
  }
  if (!error && !IsStopped()) {
    // An offset equal to the file size is accepted: all data has arrived and only the commit is
    // outstanding. For a file of 1000 bytes, 1000 passes and 1001 does not.
    if (offset < 0 || offset > fileSize) {
      // An offset the file does not have: the upload cannot be resumed, and
      // sending from there would corrupt it. The retry creates a new one.
      error = MakeTxErrorCode(ND_ERR_BAD_RESUME);
      LogError(L"上传文件\"%ls\"状态查询:服务器偏移量%lld超出文件大小%lld\n", path.c_str(), static_cast<long long>(offset),
               static_cast<long long>(fileSize));
      std::lock_guard<std::recursive_mutex> lock(m_contextLock);
      m_context->SetUploadFileID("");
    } else {
      {
        std::lock_guard<std::recursive_mutex> lock(m_contextLock);
        m_context->SetStartOffset(offset);
        m_context->SetCompletedBytes(offset);
      }
      {
        // Starts the counter at the resumed offset, so bytes sent by an earlier run are not
        // counted as new progress.
        std::lock_guard<std::recursive_mutex> lock(m_workerLock);
        m_bytesSeen = static_cast<uint64_t>(offset);
      }
      LogInfo(L"上传文件\"%ls\"状态查询:%ls;已上传大小:%lld\n", path.c_str(),
              dataExists ? L"已存在相同文件" : L"不存在相同文件", static_cast<long long>(offset));
      LogDebug(L"上传文件\"%ls,handle:%08x\n", path.c_str(), static_cast<unsigned>(fd));
    }
  }
  // No data is sent for an empty file or when the service already has the same content; both go
  // straight to the commit.
  if (!error && !IsStopped() && !dataExists && !emptyFile) {
    error = ProcessUpload(uploadId, uploadUrl, offset, fd);
    if (error) LogUploadError(path, error, 2);
    if (!error && !IsStopped()) {
      ::close(fd);
      // Resetting the descriptor keeps the cleanup below from closing the same number again, which
      // by then could belong to a file opened by another thread.
      fd = -1;
      LogDebug(L"ProcessUpload End, Close File Handle:%08x, WinErr:%d\n", 0u, 0);
    }
  }
  // The last point at which a stop prevents the commit. Once the commit has succeeded, a stop no
  // longer turns the run into a failure.
  if (!error && !IsStopped()) {
    m_context->SetStateUnlessFinal(TRANS_STATUS_VERIFYING);
    UpdaterNotifyState();
    std::string finalId;
    int64_t revision = 0;
    error = CommitUpload(uploadId, commitUrl, finalId, revision);
    if (!error) {
      bool cancelled = false;
      {
        // The commit is noted and the cancel flag read under one hold of the lock, so a delete is
        // seen either here or after the commit is already on record.
        std::lock_guard<std::recursive_mutex> lock(m_workerLock);
        m_committed = true;
        cancelled = m_cancel;
      }
      // A deleted task stays deleted; any other one is complete now.
      if (!cancelled) m_context->SetState(TRANS_STATUS_COMPLETE);
      // Type 2 marks an upload finished without sending data because the content was already
      // there, type 1 all others.
      m_context->SetCompleteType(dataExists ? 2 : 1);
      m_context->SetCompleteTime(LocalSystemTime());
      m_context->SetErrorCode(0);
      LogDebug(L"文件上传成功:%ls, final id:%ls, final rev:%lld\n", path.c_str(), Utf8ToWide(finalId).c_str(),
               static_cast<long long>(revision));
    } else {
      LogUploadError(path, error, 3);
    }
  }

  // End of every run.
  StopUpdater();
  // Reached with an open descriptor after errors and stops, and also when the data stage was
  // skipped.
  if (fd >= 0) {
    ::close(fd);
    LogDebug(L"Excute end, Close File Handle:%08x, WinErr:%d\n", static_cast<unsigned>(fd), 0);
  }
  const wchar_t* stop = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    // A commit on record outweighs any later stop or error, so EndRun gets no error together with
    // the committed flag. The stop text is chosen after that, which keeps a committed file from
    // being logged as stopped.
    if (m_committed) error.clear();
    if (error) stop = StopText(error);
    EndRun(error, m_committed);
  }
  LogInfo(L"文件上传%ls结束,%ls\n", Utf8ToWide(fileName).c_str(), stop ? stop : ErrorCodeToString(error).c_str());
}
