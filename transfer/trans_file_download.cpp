/*
 * Runs one file download from the cloud: the handler creates, deletes and retries workers, and
 * each worker's Run drives the whole transfer. Run settles the size, opens the partial file,
 * fetches what is missing, checks size and MD5, and moves the result to the target. A flag named
 * done skips the later stages once one fails, finishes early or sees a stop, so control still
 * reaches the shared cleanup. Progress and stop calls meet the run through fields under the worker
 * lock and through the task context under its own lock. Where both are held, the worker lock is
 * taken first.
 */
#include "transfer/trans_file_download.h"

#include <strings.h>
#include <sys/stat.h>

#include <filesystem>

#include "api/corp_file.h"
#include "api/coshare.h"
#include "api/download.h"
#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "transfer/trans_block_length.h"
#include "transfer/trans_partial_file.h"

namespace {

// A stop is returned as an ordinary error code, so it travels the same path as a failure until Run
// sorts it out with StopText before logging.
std::error_code DownloadStopped() { return MakeTxErrorCode(ND_ERR_CANCELLED); }

// Uses lstat, so a symbolic link at the path counts as not existing instead of being followed. The
// exists flag separates an empty file from a missing one, as both return 0.
uint64_t RegularFileSize(const std::wstring& path, bool& exists) {
  struct stat st {};
  exists = !path.empty() && ::lstat(ToFsPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return exists ? static_cast<uint64_t>(st.st_size) : 0;
}

bool DeletePartialAt(const std::wstring& path) {
  if (path.empty()) return false;
  return ::unlink(ToFsPath(path).c_str()) == 0;
}

}  // namespace

// ---- CTransFileDownloadHandler ----

CTransFileDownloadHandler::CTransFileDownloadHandler(std::shared_ptr<TransTaskContext> context)
    : CTransWorkerHandler(std::move(context)) {}

std::shared_ptr<TransSchedulableTask> CTransFileDownloadHandler::CreateTask() {
  return CreateWorker<TransFileDownloadTask>();
}

// The target's folder may have been removed since the task was made, so it is created again before
// the task is queued. The error_code form of exists does not throw; a failed query counts as a
// missing folder.
std::error_code CTransFileDownloadHandler::Resume() {
  if (!m_context) return std::error_code(-1, std::generic_category());
  std::wstring folder, name;
  SplitFilePath(m_context->GetLocalPath(), folder, name);
  std::error_code ec;
  if (!folder.empty() && !std::filesystem::exists(ToFsPath(folder), ec)) CreateDirectoryTree(folder);
  return ResumeFileTask(false);
}

std::error_code CTransFileDownloadHandler::SetRetrying() { return RetryFileTask(false); }

std::error_code CTransFileDownloadHandler::Pause() {
  return PauseFileTask();
}

// Who removes the partial file depends on whether a worker exists. Without one it is deleted here;
// with one the file may still be open, so the worker is cancelled and clears it at the end of its
// run. The worker pointer is copied under the lock and cancelled after the lock is released.
std::error_code CTransFileDownloadHandler::Delete() {
  std::shared_ptr<TransSchedulableTask> worker;
  if (m_context) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    worker = m_worker;
    if (!worker) DeleteTempFile();
    // A download that already completed keeps that state, because its file is in place and is not
    // removed by deleting the task.
    if (m_context->GetState() != TRANS_STATUS_COMPLETE) m_context->SetState(TRANS_STATUS_REMOVED);
  }
  if (worker) worker->Cancel();
  PostTaskDBActions(TRANS_DB_DELETE);
  return {};
}

bool CTransFileDownloadHandler::DeleteTempFile() { return m_context && DeletePartialAt(m_context->GetTmpFilePath()); }

// Only a run that is to be retried needs work here. The retrying state is set before the report
// goes out and before the wait begins, so the task does not look failed during the delay.
void CTransFileDownloadHandler::OnTaskExecuted(const std::shared_ptr<TransTaskScheduler>& scheduler,
                                               const std::shared_ptr<TransSchedulableTask>& task) {
  const std::optional<RunEnd> end = TakeRunEnd(scheduler, task);
  if (!end || !end->retry) return;
  SetRetrying();
  SendErrorReport(task->GetResultExtra(), end->error);
  WaitBeforeRetry(task, end->delayMs);
}

void CTransFileDownloadHandler::SendErrorReport(const std::shared_ptr<RetOpBase>& extra,
                                                const std::error_code& error) {
  if (!m_context) return;
  SendRunErrorReport("downloadFileError", m_context->GetDownloadFileID(), extra, error);
}

// ---- TransFileDownloadTask ----

TransFileDownloadTask::TransFileDownloadTask(std::shared_ptr<TransTaskContext> context)
    : TransDownloadWorkerBase(std::move(context), TransWorkerTraits()) {}

TransFileDownloadTask::~TransFileDownloadTask() = default;

// Marks the run stopped first and only then aborts the request it may be blocked in, so that when
// the request returns the run already sees the stop. The cancel flag is captured during the
// marking and decides whether received data is still written.
std::error_code TransFileDownloadTask::Stop() {
  bool cancel = false;
  std::shared_ptr<SyncHttpScheduleManager> scheduler = MarkStopped([&] { cancel = m_cancel; });
  // A paused download first writes what it received; a deleted one does not.
  if (scheduler) scheduler->Stop(!cancel);
  EndStop();
  return {};
}

// Asks the service for the size, with a different request for a file inside a shared folder; both
// give the same kind of record. Errors are judged in order: the request's own error, a missing
// record, then the error value in the record. The size is set only when all three pass.
std::error_code TransFileDownloadTask::GetFileSize(const std::string& fileId, int64_t& size) {
  size = 0;
  if (fileId.empty()) {
    LogError(L"请求获取下载地址的ID为空！\n");
    return std::error_code(ND_ERR_NOT_FOUND, GetConflictErrCategory());
  }
  const std::string corpId = WideToUtf8(GetCurCorpId());
  const std::string shareId = m_context->GetShareFolderID();
  std::error_code error;
  std::shared_ptr<NDRESPAR_GETFILEINFO> record;
  if (shareId.empty()) {
    auto future = Execute(std::make_shared<eRestAPI::OVGetFileInfo>(fileId, corpId), error);
    if (future) record = future->GetResult();
  } else {
    auto future = Execute(std::make_shared<eRestAPI::OVGetCoShareFileInfo>(corpId, shareId, fileId), error);
    if (future) record = future->GetResult();
  }
  if (error) return error;
  if (!record) return MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  if (record->errorValue != 0) return MakeServerErrorCode(record->errorValue);
  size = record->info.size;
  // The MD5 lets the finished file be checked.
  std::lock_guard<std::recursive_mutex> lock(m_contextLock);
  // A hash already in the context wins over the one the service reports. Run reads the hash after
  // this call, so a value stored here is used in the same run.
  if (m_context->GetFileHash().empty() && !record->info.md5.empty()) m_context->SetFileHash(record->info.md5);
  return {};
}

// Fetches the address together with the server date that DownloadData passes on with it. Both
// outputs are cleared first, so a failed call leaves no stale address behind.
std::error_code TransFileDownloadTask::GetDownloadUrl(const std::string& fileId, std::string& url, std::string& date) {
  url.clear();
  date.clear();
  if (fileId.empty()) {
    LogError(L"请求获取下载地址的ID为空！\n");
    return std::error_code(ND_ERR_NOT_FOUND, GetConflictErrCategory());
  }
  auto request = std::make_shared<eRestAPI::OVGetDownloadAddr>(WideToUtf8(GetCurCorpId()),
                                                               m_context->GetShareFolderID(), fileId, 1);
  std::error_code error;
  auto future = Execute(request, error);
  if (error) return error;
  std::shared_ptr<NDRESPAR_GETFILEDOWNLOADURL> record = future ? future->GetResult() : nullptr;
  if (!record) return MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  if (record->errorValue != 0) return MakeServerErrorCode(record->errorValue);
  url = record->fileDownloadUrl;
  date = record->serverDate;
  AddAddress(url);
  return {};
}

// The path is copied under the context lock and the file system is queried after the lock is
// released, so a slow disk does not hold up progress calls.
std::error_code TransFileDownloadTask::CheckDiskSpace(uint64_t& freeBytes) {
  freeBytes = 0;
  std::wstring target;
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    if (IsStopped()) return DownloadStopped();
    target = m_context->GetLocalPath();
  }
  return GetFreeDiskSpace(target, freeBytes);
}

// Opens or continues the partial file and records the name it really got, which can differ from
// the one asked for. The member m_partial is set only as the last step, so after a failure or a
// stop it is still unset and Run must not use it.
std::error_code TransFileDownloadTask::OpenPartial(const std::string& md5) {
  std::wstring path, target;
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    if (IsStopped()) return DownloadStopped();
    path = m_context->GetTmpFilePath();
    target = m_context->GetLocalPath();
  }
  auto partial = std::make_shared<CTransPartialFile>();
  if (std::error_code error = partial->Open(path, target)) return error;
  bool renamed = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    // Opening can take time, so the stop is checked a second time before the context is changed.
    if (IsStopped()) return DownloadStopped();
    renamed = partial->GetPath() != path;
    m_context->SetTmpFilePath(partial->GetPath());
  }
  // The name is on record before data goes in, so a restart finds it.
  if (renamed) UpdaterRowWrite();
  // Hashing must begin before new data arrives, since the digest has to cover the bytes left by an
  // earlier run as well. Without a cloud MD5 no hash is started and VerifyPartial has nothing to
  // compare.
  if (!md5.empty()) {
    if (std::error_code error = partial->StartHash(&m_stopped)) return error;
  }
  m_partial = partial;
  return {};
}

std::error_code TransFileDownloadTask::VerifyPartial(const std::string& md5) {
  if (md5.empty() || !m_partial) return {};
  const std::string got = m_partial->FinishHash();
  // The comparison ignores letter case, so AB12 and ab12 are the same digest. An empty result
  // means no digest was produced, and the file then passes on its size check alone.
  if (got.empty() || ::strcasecmp(got.c_str(), md5.c_str()) == 0) return {};
  LogError(L"下载文件\"%ls\"校验不一致！ md5:%ls, 云端:%ls\n", m_partial->GetPath().c_str(), Utf8ToWide(got).c_str(),
           Utf8ToWide(md5).c_str());
  // The next run starts from nothing.
  m_partial->Delete();
  return MakeTxErrorCode(ND_ERR_FILE_MODIFIED);
}

// Fetches the bytes after those already held. With a size of 1000 and a partial file of 400 bytes
// the request starts at offset 400, and the context's start and completed counts are set to 400
// too. The partial file is synced and closed on success and on failure alike, so a later run can
// continue from what arrived.
std::error_code TransFileDownloadTask::DownloadData(const std::string& url, int64_t size, const std::string& date) {
  if (!m_context) return {};
  if (!m_partial || !m_partial->IsOpen()) return MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS);
  const uint64_t offset = m_partial->GetSize();
  std::error_code error;
  bool holdsUrl = false;
  {
    std::lock_guard<std::recursive_mutex> workerLock(m_workerLock);
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    if (IsStopped()) {
      error = DownloadStopped();
    } else {
      m_context->SetStartOffset(static_cast<int64_t>(offset));
      m_context->SetCompletedBytes(static_cast<int64_t>(offset));
      // The counter starts at the offset as well, so the bytes of an earlier run are not taken for
      // data received just now.
      m_bytesSeen = offset;
      holdsUrl = !m_context->GetDownloadURL().empty();
    }
  }
  if (!error) {
    int32_t blockLength = CTransDataPackageLenghtManager::GetInstance()->GetBlockLength();
    if (blockLength == 0) blockLength = CTransDataPackageLenghtManager::kDefaultBlockLength;
    auto request = std::make_shared<eRestAPI::OVDownloadFileData>(m_partial->GetFd(), url,
                                                                  WideToUtf8(GetCurCorpId()), static_cast<uint64_t>(size),
                                                                  date, offset, true, blockLength);
    request->SetProgressObserver(shared_from_this());
    request->SetWriteObserver(m_partial);
    {
      // The request is published under the worker lock before it runs, because GetProgress reads
      // its transferred size from another thread. It is withdrawn after Execute returns.
      std::lock_guard<std::recursive_mutex> lock(m_workerLock);
      m_dataRequest = request;
    }
    auto future = Execute(request, error);
    if (future) AddAddress(future->GetResponseUrl());
    // Whether the server ignored ranges is recorded only when the address came from the context,
    // not when this run asked for it.
    if (!error && holdsUrl && future) m_context->SetFullDownload(future->IsRangeUnsupported());
    if (m_partial->WasRestarted()) {
      // The whole file came in place of the range: it started at byte 0.
      std::lock_guard<std::recursive_mutex> lock(m_contextLock);
      m_context->SetStartOffset(0);
    }
    {
      std::lock_guard<std::recursive_mutex> lock(m_workerLock);
      m_dataRequest.reset();
    }
  }
  // The size is taken before the file is closed. A sync failure counts as a failed download, but
  // it does not replace an earlier error, which says more about the cause.
  const uint64_t held = m_partial->GetSize();
  const std::error_code synced = m_partial->SyncAndClose();
  if (!error) error = synced;
  if (!error) {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    if (IsStopped())
      error = DownloadStopped();
    else
      m_context->SetCompletedBytes(static_cast<int64_t>(held));
  }
  // A pause keeps the partial file for the next run; only a delete, or a task already complete,
  // removes it.
  bool cancel = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    cancel = m_cancel;
  }
  if (cancel || IsComplete()) m_partial->Delete();
  return error;
}

bool TransFileDownloadTask::IsComplete() { return m_context->GetState() == TRANS_STATUS_COMPLETE; }

// The move may end under another name when the target is taken. The context then gets the new path
// and task name together under one lock, so readers do not see one without the other. An empty or
// unchanged path alters nothing.
void TransFileDownloadTask::FollowFinalPath(const std::wstring& finalPath) {
  std::lock_guard<std::recursive_mutex> lock(m_contextLock);
  if (finalPath.empty() || finalPath == m_context->GetLocalPath()) return;
  std::wstring folder, name;
  SplitFilePath(finalPath, folder, name);
  m_context->SetLocalPath(finalPath);
  m_context->SetTaskName(WideToUtf8(name));
}

// The stop is checked before the move and not after it: once the file is in place the move is not
// undone. The partial path is then cleared, so a later run does not look for a file that is gone.
std::error_code TransFileDownloadTask::MoveDownloadFile() {
  if (!m_context) return {};
  std::wstring target;
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    if (IsStopped()) return DownloadStopped();
    target = m_context->GetLocalPath();
  }
  if (!m_partial) return MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS);
  std::wstring finalPath;
  if (std::error_code error = m_partial->MoveInto(target, finalPath)) return error;
  FollowFinalPath(finalPath);
  std::lock_guard<std::recursive_mutex> lock(m_contextLock);
  // The partial name is free again; nothing of ours is left there.
  m_context->SetTmpFilePath(L"");
  return {};
}

// Marks the task complete itself, because Run skips its transfer, check and move stages for an
// empty file.
std::error_code TransFileDownloadTask::CreateEmptyFile() {
  if (!m_context) return {};
  std::wstring target;
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    if (IsStopped()) return DownloadStopped();
    target = m_context->GetLocalPath();
  }
  std::wstring finalPath;
  if (std::error_code error = CreateEmptyDownloadFile(target, finalPath)) return error;
  FollowFinalPath(finalPath);
  std::lock_guard<std::recursive_mutex> lock(m_contextLock);
  m_context->SetState(TRANS_STATUS_COMPLETE);
  m_context->SetErrorCode(0);
  return {};
}

// Takes its own reference to the request, so the object outlives a reset by the run. The context
// lock is released before the worker lock is taken again, since Run nests them in the opposite
// order and holding both here could deadlock.
void TransFileDownloadTask::GetProgress(TransProgressInfo& info) {
  std::shared_ptr<eRestAPI::OVDownloadFileData> data;
  {
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    data = m_dataRequest;
  }
  uint64_t completed = 0, total = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    completed = data ? data->GetTransferredSize() : static_cast<uint64_t>(m_context ? m_context->GetCompletedBytes() : 0);
    total = static_cast<uint64_t>(m_context ? m_context->GetContentLength() : 0);
  }
  info.completedBytes = completed;
  info.totalBytes = total;
  std::lock_guard<std::recursive_mutex> lock(m_workerLock);
  uint64_t speed = 0;
  if (data) {
    speed = static_cast<uint64_t>(MeterSpeed(completed, total));
    data->UpdateCurlInfo(speed);
  }
  info.speed = static_cast<int32_t>(speed);
  m_bytesSeen = completed;
}

void TransFileDownloadTask::Run() {
  if (!m_context) return;
  if (m_context->IsUserDownload()) StartUpdater();
  int64_t size = 0;
  std::wstring tmpPath, target;
  std::string fileId, url, md5;
  std::error_code error;
  // Once this is set no later stage runs. It does not mean failure by itself: with an empty error
  // it stands for an early finish or a stop seen at the start.
  bool done = false;
  {
    std::lock_guard<std::recursive_mutex> workerLock(m_workerLock);
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    if (IsStopped()) {
      done = true;
    } else {
      size = m_context->GetContentLength();
      tmpPath = m_context->GetTmpFilePath();
      target = m_context->GetLocalPath();
      fileId = m_context->GetDownloadFileID();
      url = m_context->GetDownloadURL();
      m_context->SetStateUnlessFinal(TRANS_STATUS_QUERYING);
    }
  }
  if (!done) UpdaterNotifyState();
  // A recorded size of 0 means the size is not known yet. If the service also answers 0, the file
  // really is empty and is created further down without a transfer.
  if (!done && size == 0) {
    error = GetFileSize(fileId, size);
    if (!error) {
      std::lock_guard<std::recursive_mutex> lock(m_contextLock);
      m_context->SetContentLength(size);
    }
    done = static_cast<bool>(error);
  }
  {
    // Read only now, because GetFileSize may just have stored the hash.
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    md5 = m_context->GetFileHash();
  }
  bool partialExists = false;
  uint64_t partialSize = RegularFileSize(tmpPath, partialExists);
  // The target is examined only when no partial file exists, as a partial file shows that the
  // download was not finished.
  if (!done && !partialExists && FileHoldsContent(target, size, md5, &m_stopped)) {
    // Put in place by an earlier run whose end was never recorded.
    LogInfo(L"文件下载\"%ls\"目标已是云端文件, 直接完成\n", target.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_contextLock);
    if (!IsStopped()) {
      m_context->SetTmpFilePath(L"");
      m_context->SetCompletedBytes(size);
      m_context->SetState(TRANS_STATUS_COMPLETE);
      m_context->SetErrorCode(0);
    }
    done = true;
  }
  if (!done && size == 0) {
    LogInfo(L"0字节下载文件\"%ls\", 直接创建！\n", target.c_str());
    error = CreateEmptyFile();
    done = true;
  }
  // Setting the partial size back to 0 matters below: the space check subtracts it from the file
  // size in unsigned arithmetic, and 1000 minus 1200 would wrap to a huge number.
  if (!done && partialExists && partialSize > static_cast<uint64_t>(size)) {
    // Larger than the file: nothing in it can be trusted.
    LogInfo(L"文件下载\"%ls\", 临时文件\"%ls\"大小%lld超出文件大小%lld, 删除\n", target.c_str(), tmpPath.c_str(),
            static_cast<long long>(partialSize), static_cast<long long>(size));
    DeletePartialAt(tmpPath);
    partialExists = false;
    partialSize = 0;
  }
  if (!done && !target.empty()) {
    // The bytes still missing must fit on the target's file system.
    uint64_t freeBytes = 0;
    error = CheckDiskSpace(freeBytes);
    // Only the remainder has to fit: with 1000 bytes in all and 400 held, 600 free bytes are
    // enough and 599 are not.
    if (!error && freeBytes < static_cast<uint64_t>(size) - partialSize) {
      error = MakeTxErrorCode(ND_ERR_NO_DISK_SPACE);
      LogError(L"文件下载\"%ls\"磁盘空间不足, 可用:%llu, 需要:%llu\n", target.c_str(),
               static_cast<unsigned long long>(freeBytes),
               static_cast<unsigned long long>(static_cast<uint64_t>(size) - partialSize));
    }
    done = static_cast<bool>(error);
  }
  if (!done) {
    AddAddress(GetApiHost());
    if (partialExists)
      LogDebug(L"文件下载\"%ls\", 大小:%lld; 已存在临时文件\"%ls\",大小:%lld\n", target.c_str(),
               static_cast<long long>(size), tmpPath.c_str(), static_cast<long long>(partialSize));
    error = OpenPartial(md5);
    done = static_cast<bool>(error);
  }
  // The order of this test matters, because m_partial is certain to be set only when done is
  // false. A full partial file is left when a run ended between the last byte and the move; it
  // needs no address and no request.
  const bool alreadyWhole = !done && m_partial->GetSize() == static_cast<uint64_t>(size);
  if (!done && !alreadyWhole) {
    std::string date;
    // An address supplied with the task is used as it is, and the date then stays empty.
    if (url.empty()) {
      error = GetDownloadUrl(fileId, url, date);
      done = static_cast<bool>(error);
    }
    if (!done) {
      error = DownloadData(url, size, date);
      if (error) {
        // A pause, a delete or the engine's stop is not a failure.
        if (const wchar_t* stop = StopText(error))
          LogInfo(L"文件下载%ls%ls\n", target.c_str(), stop);
        else
          LogError(L"文件下载%ls失败,%ls,url:%ls\n", target.c_str(), ErrorCodeToString(error).c_str(),
                   LoggedUrl(url).c_str());
        done = true;
      }
    }
  } else if (!done) {
    const std::error_code synced = m_partial->SyncAndClose();
    if (synced) {
      error = synced;
      done = true;
    }
  }
  if (!done) {
    // The path is read again from the context because OpenPartial may have changed it after
    // tmpPath was copied.
    std::wstring partialPath;
    {
      std::lock_guard<std::recursive_mutex> lock(m_contextLock);
      if (IsStopped()) {
        error = DownloadStopped();
        done = true;
      }
      partialPath = m_context->GetTmpFilePath();
    }
    if (!done) {
      bool exists = false;
      const uint64_t got = RegularFileSize(partialPath, exists);
      // An empty result is wrong here in every case, since files of size 0 were handled above. An
      // exact size match is demanded only of user downloads; others pass this check with any other
      // size.
      if (got == 0 || (m_context->IsUserDownload() && got != static_cast<uint64_t>(size))) {
        error = MakeTxErrorCode(ND_ERR_FILE_MODIFIED);
        LogError(L"下载文件\"%ls\"大小不一致！ %ls\n", partialPath.c_str(), ErrorCodeToString(error).c_str());
        done = true;
      }
    }
  }
  if (!done) {
    // On a mismatch the partial file has been deleted, so its path and byte count are reset with
    // it. Otherwise the context would still claim progress that no longer exists.
    error = VerifyPartial(md5);
    if (error) {
      std::lock_guard<std::recursive_mutex> lock(m_contextLock);
      m_context->SetTmpFilePath(L"");
      m_context->SetCompletedBytes(0);
      done = true;
    }
  }
  if (!done) {
    error = MoveDownloadFile();
    if (!error) {
      std::lock_guard<std::recursive_mutex> lock(m_contextLock);
      // If a stop arrived during the move, the file is in place but the task is not marked
      // complete. The next run finds no partial file, recognises the content at the target and
      // finishes there.
      if (!IsStopped()) {
        m_context->SetState(TRANS_STATUS_COMPLETE);
        m_context->SetErrorCode(0);
      }
    }
  }

  // End of every run.
  if (m_partial) m_partial->Close();
  StopUpdater();
  const wchar_t* stop = nullptr;
  {
    // Cancel flag, final state and EndRun are handled under one hold of the worker lock, so they
    // are judged as one step. The stop text is worked out after a completed run has had its error
    // cleared, so a late stop is not logged for a finished file.
    std::lock_guard<std::recursive_mutex> lock(m_workerLock);
    if (m_cancel && !IsComplete()) {
      // A deleted task leaves no partial file, whenever the delete came.
      if (m_partial) m_partial->Delete();
      DeleteTempFile();
    }
    const bool complete = IsComplete();
    if (complete) {
      // The file is in place whatever stop came meanwhile.
      error.clear();
      m_context->SetErrorCode(0);
    }
    if (error) stop = StopText(error);
    EndRun(error, complete);
  }
  LogInfo(L"文件下载%ls结束,%ls\n", target.c_str(), stop ? stop : ErrorCodeToString(error).c_str());
}
