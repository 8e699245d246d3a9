/*
 * Collects the client's logs and newest crash dump, zips them and uploads the archive, reporting
 * state and progress to listeners on the main thread. StartUpload starts the transfer queue, whose
 * init callback starts the compress task; that task hands the archive to DoUploadCompressLogs, and
 * a transfer task then adds it to the queue. Queue callbacks and a timer thread turn the queue's
 * progress into notifications. All of them share m_state under the recursive m_lock, and a step
 * that finds it cancelled stops. A cancel sets that state at once and leaves the cleaning up to a
 * background task.
 */
#include "transfer/upload_log_manager.h"

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "account/corp_manager.h"
#include "core/account_info.h"
#include "core/env.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/reactor_task.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/timeutil.h"
#include "net/error.h"

namespace fs = std::filesystem;

LogUploadParam::LogUploadParam() = default;
LogUploadParam::~LogUploadParam() = default;

namespace {

constexpr uint32_t kLogTaskStart = 0x1;
constexpr uint32_t kLogTaskStop = 0x2;
constexpr uint32_t kCompressCancel = 0x40;
constexpr int32_t kBackgroundPool = 16;

// Errors are ignored because the folder is often absent already. The empty check matters for a
// cancel that comes before any folder was recorded.
void RemoveTree(const std::wstring& folder) {
  if (folder.empty()) return;
  std::error_code ignored;
  fs::remove_all(ToFsPath(folder), ignored);
}

void RemoveFileAt(const std::wstring& path) {
  if (path.empty()) return;
  std::error_code ignored;
  fs::remove(ToFsPath(path), ignored);
}

// What the three background tasks of the controller share: a stopped flag
// and the controller that started them last (held weakly: a task outlives
// every controller).
class UploadLogTaskBase : public CReactorTask {
 public:
  UploadLogTaskBase() { SetRunnerPool(GetTaskRunnerPoolTable().GetPool(kBackgroundPool)); }
  // The flag and the controller are set before the event is posted, so the run it causes sees the
  // new values and not those of an earlier cancelled run.
  void Start(const std::shared_ptr<CUploadLogManager>& controller) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      m_stopped = false;
      m_controller = controller;
    }
    PostEvent(kLogTaskStart, 0);
  }

 protected:
  // The returned pointer keeps the controller alive for the length of a run; null means it is gone
  // and the run has nothing to do.
  std::shared_ptr<CUploadLogManager> Controller() {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    return m_controller.lock();
  }
  std::error_code Result() {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    return m_stopped ? MakeTxErrorCode(ND_ERR_CANCELLED) : std::error_code();
  }

  bool m_stopped = false;  // under the task lock
  std::weak_ptr<CUploadLogManager> m_controller;
};

// Collects the logs and the newest crash report and zips them.
class CUploadLogCompressTask : public UploadLogTaskBase {
 public:
  void Cancel() {
    {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      m_stopped = true;
    }
    PostEvent(kCompressCancel, 0);
  }

 protected:
  std::error_code Run(uint64_t events) override {
    const uint32_t low = LowEvents(events);
    // When both bits arrive in one run only the start is handled. CompressLog watches the
    // controller's state itself and removes its archive on a cancel.
    if (low & kLogTaskStart) {
      CompressLog();
    } else if (low & kCompressCancel) {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      RemoveFileAt(m_archivePath);
      m_stopped = true;
    }
    return Result();
  }

 private:
  void CompressLog();

  // Set by CompressLog once the name is known, so that a later cancel event can delete the file.
  // Empty until then, which RemoveFileAt accepts.
  std::wstring m_archivePath;  // under the task lock
};

class CUploadLogTransferTask : public UploadLogTaskBase {
 protected:
  std::error_code Run(uint64_t events) override {
    const uint32_t low = LowEvents(events);
    if (low & kLogTaskStop) {
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      m_stopped = true;
    }
    // The controller takes its own lock, which it holds while it starts
    // these tasks: it is called outside the task lock.
    if (low & kLogTaskStart) {
      if (auto controller = Controller()) controller->UploadFile();
    }
    return Result();
  }
};

// Moves the undoing of a cancel to the background pool, so that the caller of CancelUpload does
// not wait for the queue to stop or for files to be deleted.
class CCancelUploadLogTask : public UploadLogTaskBase {
 protected:
  std::error_code Run(uint64_t events) override {
    if (LowEvents(events) & kLogTaskStart) {
      if (auto controller = Controller()) controller->CancelUploadLog();
    }
    return Result();
  }
};

// One task serves the whole process. It is built on the first call, which C++ makes safe between
// threads; the two getters below work the same way.
std::shared_ptr<CUploadLogCompressTask> GetUploadLogCompressTask() {
  static const auto task = std::make_shared<CUploadLogCompressTask>();
  return task;
}

std::shared_ptr<CUploadLogTransferTask> GetUploadLogTransferTask() {
  static const auto task = std::make_shared<CUploadLogTransferTask>();
  return task;
}

std::shared_ptr<CCancelUploadLogTask> GetCancelUploadLogTask() {
  static const auto task = std::make_shared<CCancelUploadLogTask>();
  return task;
}

// Gathers the files in a scratch folder, zips that folder and passes the result to the controller.
// Empty names tell the controller that it failed. A cancel seen after zipping ends the run without
// a report.
void CUploadLogCompressTask::CompressLog() {
  std::shared_ptr<CUploadLogManager> controller = Controller();
  if (!controller) return;
  // Asks the controller each time, so a cancel that comes during the copying or zipping is seen at
  // the next check.
  auto cancelled = [&] { return controller->GetState() == LOG_UPLOAD_CANCELLED; };
  const std::wstring dataFolder = GetDataFolder(false);
  const std::wstring logFolder = dataFolder + L"/logs";
  // Crash reports are written where the crash handler puts them.
  const std::wstring newestDump = FindNewestDumpFile(GetCrashDumpFolder(false));
  const std::wstring collect = dataFolder + L"/tempUpload";
  // Leftovers of an earlier run must go first: they would end up in the new archive, and
  // create_directory returns false for a folder that exists, which counts as a failure below.
  RemoveTree(collect);
  // Recorded before the folder is created, so that a cancel can already find and remove it.
  controller->setUploadDir(collect);
  std::error_code error;
  if (dataFolder.empty() || !fs::create_directory(ToFsPath(collect), error) || cancelled()) {
    if (!cancelled())
      LogError(L"CUploadLogCompressTask::CompressLog 无法创建目录 '%ls'\n", collect.c_str());
    RemoveTree(collect);
    controller->DoUploadCompressLogs(L"", L"");
    return;
  }
  controller->CopyFolder(logFolder, collect, L"*.log");
  if (!newestDump.empty()) {
    std::wstring folder, name;
    SplitFilePath(newestDump, folder, name);
    std::error_code ignored;
    // The dump is an extra: if it cannot be copied, the archive is made without it.
    fs::copy_file(ToFsPath(newestDump), ToFsPath(collect + L"/" + name), fs::copy_options::skip_existing, ignored);
  }
  const std::wstring archiveName = MakeLogArchiveName(CAccountInfo::Get().GetCurUserName());
  const std::wstring archivePath = dataFolder + L"/" + archiveName;
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_archivePath = archivePath;
  }
  bool compressed = false;
  // Checked again because CancelUpload may have removed the folder while files were being copied.
  if (fs::is_directory(ToFsPath(collect), error) && !cancelled()) {
    RemoveFileAt(archivePath);
    const int result = ZipFolderToFile(collect, archiveName, dataFolder);
    if (result != 0)
      LogError(L"CUploadLogCompressTask::CompressLog 无法压缩日志文件夹 '%ls' 到目录 '%ls'！ WinLastErr:%d\n",
               collect.c_str(), dataFolder.c_str(), result);
    compressed = result == 0;
  }
  // The scratch folder goes whether or not zipping worked; only the archive is needed from here
  // on.
  RemoveTree(collect);
  if (cancelled()) {
    RemoveFileAt(archivePath);
    return;
  }
  controller->DoUploadCompressLogs(compressed ? archivePath : L"", archiveName);
}

// A tm_zip of the current local time.
tm_zip ZipEntryTime() {
  const SYSTEMTIME now = LocalSystemTime();
  tm_zip t{};
  t.tm_year = now.wYear;
  // SYSTEMTIME counts months from 1 and tm_zip from 0, so March goes from 3 to 2. A month of 0
  // stays 0 instead of wrapping round to a huge unsigned value.
  t.tm_mon = now.wMonth > 0 ? now.wMonth - 1u : 0u;
  t.tm_mday = now.wDay;
  t.tm_hour = now.wHour;
  t.tm_min = now.wMinute;
  t.tm_sec = now.wSecond;
  return t;
}

// The trailing slash is what marks a zip entry as a folder. It holds no data, so it is stored with
// method 0 and closed straight away.
int AddFolderEntry(zipFile zip, const std::string& name) {
  zip_fileinfo info{};
  info.tmz_date = ZipEntryTime();
  info.external_fa = 0x10;  // the directory attribute
  int rc = zipOpenNewFileInZip64(zip, (name + "/").c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
  if (rc == ZIP_OK) rc = zipCloseFileInZip(zip);
  return rc;
}

int AddFileEntry(zipFile zip, const std::wstring& path, const std::string& name) {
  std::ifstream in(ToFsPath(path), std::ios::binary);
  // Fails before an entry is opened, so the archive is unchanged and the caller can try again with
  // a copy.
  if (!in) return ZIP_ERRNO;
  zip_fileinfo info{};
  info.tmz_date = ZipEntryTime();
  // The last argument turns on zip64 for this entry, so a file of 4 GiB or more still fits.
  int rc = zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 1);
  if (rc != ZIP_OK) return rc;
  std::vector<char> buffer(1 << 16);
  // Reads blocks of 65536 bytes. A file of 150000 bytes gives 65536, 65536 and 18928; the short
  // last read also sets the end flags, so its bytes are written before the loop tests the stream
  // again.
  while (rc == ZIP_OK && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) rc = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got));
  }
  // A normal end of file sets eof and fail but not bad, so only a real read error is reported
  // here.
  if (rc == ZIP_OK && in.bad()) rc = ZIP_ERRNO;
  // The entry is closed even after an error, but the first error is the one returned.
  const int closed = zipCloseFileInZip(zip);
  return rc != ZIP_OK ? rc : closed;
}

// "x_.log" beside "x.log"; the name unchanged when it has no ".".
std::wstring UnderscoreSibling(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  const size_t dot = path.rfind(L'.');
  // A dot before the last slash belongs to a folder: "/v1.2/notes" stays as it is, while
  // "/logs/a.b.log" becomes "/logs/a.b_.log".
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path;
  return path.substr(0, dot) + L"_" + path.substr(dot);
}

// Walks the tree depth first and names each entry relative to top: "sub/x.log" for a file x.log in
// the subfolder sub. The first file that fails ends the walk with its error code.
int ZipFolder(zipFile zip, const fs::path& top, const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return ZIP_ERRNO;
  // The whole listing is read before any file is added, because the retry below creates copies in
  // this same folder and a live walk could pick them up.
  std::vector<fs::directory_entry> entries(fs::begin(it), fs::end(it));
  for (const auto& entry : entries) {
    const std::string name = fs::relative(entry.path(), top, error).generic_string();
    if (entry.is_directory(error)) {
      AddFolderEntry(zip, name);
      if (int rc = ZipFolder(zip, top, entry.path())) return rc;
      continue;
    }
    const std::wstring path = Utf8ToWide(entry.path().string());
    int rc = AddFileEntry(zip, path, name);
    // The retry is limited to files directly in top, where the bare file name of the copy is also
    // its name relative to top.
    if (rc != ZIP_OK && folder == top) {
      // A file that cannot be read as it is: its copy goes in under the
      // copy's name.
      const std::wstring copy = UnderscoreSibling(path);
      std::error_code copyError;
      // Without an overwrite option copy_file fails when the target exists, so a real "x_.log" is
      // neither replaced nor deleted, and the first error stands.
      if (copy != path && fs::copy_file(ToFsPath(path), ToFsPath(copy), copyError)) {
        rc = AddFileEntry(zip, copy, fs::path(ToFsPath(copy)).filename().string());
        RemoveFileAt(copy);
      }
    }
    if (rc != ZIP_OK) return rc;
  }
  return ZIP_OK;
}

}  // namespace

// Returns 0 on success and a minizip error code otherwise. An empty destination means the current
// folder.
int ZipFolderToFile(const std::wstring& sourceFolder, const std::wstring& archiveName, const std::wstring& destFolder) {
  const std::wstring dest = destFolder.empty() ? std::wstring(L".") : destFolder;
  CreateDirectoryTree(dest);
  const std::wstring archive = dest + L"/" + archiveName;
  zipFile zip = zipOpen64(ToFsPath(archive).c_str(), APPEND_STATUS_CREATE);
  if (!zip) return ZIP_ERRNO;
  int rc = ZipFolder(zip, fs::path(ToFsPath(sourceFolder)), fs::path(ToFsPath(sourceFolder)));
  // Closing writes the zip's central directory, without which the archive cannot be read, so an
  // error here counts as a failure too. It is called after a failed walk as well, to release the
  // handle.
  const int closed = zipClose(zip, nullptr);
  if (rc == ZIP_OK) rc = closed;
  // A partial archive is never left for an upload.
  if (rc != ZIP_OK) RemoveFileAt(archive);
  return rc;
}

std::wstring FindNewestDumpFile(const std::wstring& folder) {
  std::error_code error;
  fs::directory_iterator it(ToFsPath(folder), error);
  // A folder that is missing or cannot be read simply means that there is no dump.
  if (error) return L"";
  std::wstring newest;
  struct timespec best {};
  for (const auto& entry : it) {
    if (!entry.is_regular_file(error)) continue;
    struct statx sx {};
    if (::statx(AT_FDCWD, entry.path().c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) continue;
    // Creation time is used where the file system reports it, otherwise the time of last change.
    const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    const struct timespec ts {
      static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)
    };
    // On equal times the later entry of the walk wins.
    if (newest.empty() || ts.tv_sec > best.tv_sec || (ts.tv_sec == best.tv_sec && ts.tv_nsec >= best.tv_nsec)) {
      best = ts;
      newest = Utf8ToWide(entry.path().string());
    }
  }
  return newest;
}

std::wstring MakeLogArchiveName(const std::string& userName) {
  std::string user = userName;
  // Cuts at the last "@": "ann@host" gives "ann", and "a@b@host" gives "a@b".
  const size_t at = user.rfind('@');
  if (at != std::string::npos) user.erase(at);
  return L"FAMILY_PC_" + MakeSafeFileName(Utf8ToWide(user)) + L"_" + SystemTimeToFileNameString(LocalSystemTime()) +
         L".zip";
}

// ---- CUploadLogManager ----

CUploadLogManager::CUploadLogManager(int64_t notifyIntervalMs)
    : m_notifyIntervalMs(notifyIntervalMs > 0 ? notifyIntervalMs : 1000), m_queue(CLogTransferManager::GetInstance()) {
  // An interval of zero or less has become 1000 ms by now. The thread starts in the body, after
  // the initialisers have set m_queue, which it uses.
  m_notifyThread = std::thread([this] { InfoNotifyThread(); });
  m_queue->AddListener(this);
}

CUploadLogManager::~CUploadLogManager() {
  // First out of the queue's list: a notification in flight ends before.
  m_queue->RemoveListener(this);
  {
    // The flag changes under the lock the thread waits with, so the wake-up cannot fall between
    // its test of the flag and its sleep.
    std::lock_guard<std::mutex> lock(m_notifyLock);
    m_notifyStop = true;
  }
  m_notifyEvent.notify_all();
  if (m_notifyThread.joinable()) m_notifyThread.join();
}

int32_t CUploadLogManager::GetState() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_state;
}

void CUploadLogManager::InfoNotifyThread() {
  std::unique_lock<std::mutex> lock(m_notifyLock);
  // The wait returns false on a timeout, which is one progress tick, and true once the stop flag
  // is set. The lock is released during the tick, so the destructor can set the flag meanwhile.
  while (!m_notifyEvent.wait_for(lock, std::chrono::milliseconds(m_notifyIntervalMs), [this] { return m_notifyStop; })) {
    lock.unlock();
    ProcessProgressNotify();
    lock.lock();
  }
}

void CUploadLogManager::StartUpload() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_state == LOG_UPLOAD_UPLOADING) return;
    // The collection starts when the queue has started; a cancel before
    // that finds the run already under way.
    m_state = LOG_UPLOAD_COMPRESSING;
  }
  // Called after the state is set and with m_lock released: the queue answers through
  // OnLogTaskInit, which reads the state.
  m_queue->Start();
}

void CUploadLogManager::OnLogTaskInit(void*) {
  // A cancel between StartUpload and this callback has changed the state, and then no collection
  // starts.
  if (GetState() == LOG_UPLOAD_COMPRESSING) DoCompressLogs();
}

void CUploadLogManager::DoCompressLogs() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_state = LOG_UPLOAD_COMPRESSING;
  // shared_from_this needs a controller owned by a shared_ptr and throws otherwise. The same holds
  // for the other task starts.
  GetUploadLogCompressTask()->Start(shared_from_this());
}

void CUploadLogManager::setUploadDir(const std::wstring& folder) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_uploadDir = folder;
}

std::wstring CUploadLogManager::GetUploadDir() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_uploadDir;
}

// Copies only the files directly in source. A missing source counts as success, since there is
// nothing to copy; false means that the target could not be created. A file that fails to copy is
// skipped.
bool CUploadLogManager::CopyFolder(const std::wstring& source, const std::wstring& target, const std::wstring& pattern) {
  std::error_code error;
  if (!fs::is_directory(ToFsPath(source), error)) return true;
  if (!fs::is_directory(ToFsPath(target), error) && !fs::create_directories(ToFsPath(target), error)) return false;
  // The patterns in use are "*" and "*.<extension>".
  const std::wstring suffix = pattern.rfind(L"*", 0) == 0 ? pattern.substr(1) : pattern;
  for (const auto& entry : fs::directory_iterator(ToFsPath(source), error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::wstring name = Utf8ToWide(entry.path().filename().string());
    // For "*.log" the suffix is ".log": "server.log" has 10 characters and is compared from
    // position 6. The length test comes first so that the subtraction cannot wrap. "*" leaves an
    // empty suffix, which every name matches.
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    std::error_code copyError;
    fs::copy_file(entry.path(), ToFsPath(target + L"/" + name), fs::copy_options::skip_existing, copyError);
  }
  return true;
}

void CUploadLogManager::StartTransferTask() {
  GetUploadLogTransferTask()->Start(shared_from_this());
}

void CUploadLogManager::DoUploadCompressLogs(const std::wstring& archivePath, const std::wstring& archiveName) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // The check and the change to uploading happen under one lock, so a cancel comes either before,
  // and is kept, or after, and finds an upload to undo.
  if (m_state == LOG_UPLOAD_CANCELLED) return;
  if (archivePath.empty() || archiveName.empty()) {
    m_state = LOG_UPLOAD_COMPRESS_FAILED;
    ReportState(LOG_UPLOAD_COMPRESS_FAILED);
    return;
  }
  m_archivePath = archivePath;
  m_archiveName = archiveName;
  m_state = LOG_UPLOAD_UPLOADING;
  StartTransferTask();
}

// Copies what it needs under the lock and calls the queue without it, because the queue's
// callbacks into this class take the same lock.
void CUploadLogManager::UploadFile() {
  std::wstring path, name;
  std::string parent;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_state == LOG_UPLOAD_CANCELLED || m_state == LOG_UPLOAD_IDLE) return;
    path = m_archivePath;
    name = m_archiveName;
    parent = m_parentFolderId;
  }
  if (path.empty() || name.empty() || parent.empty()) return;
  std::string taskId;
  const std::error_code error = m_queue->AddLogFile(parent, WideToUtf8(name), path, taskId);
  if (!error) return;
  // No task of this archive will ever run: the run ends here.
  LogError(L"CUploadLogManager::UploadFile %ls %ls\n", path.c_str(), ErrorCodeToString(error).c_str());
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // A cancel that came while the file was being added keeps its state and is not overwritten by
  // the failure.
  if (m_state == LOG_UPLOAD_CANCELLED) return;
  m_state = LOG_UPLOAD_FAILED;
  ReportState(LOG_UPLOAD_FAILED);
}

void CUploadLogManager::OnLogTaskStart(LOGTRANSFER_BASE* info) {
  if (!info || info->taskType != TRANS_TASK_LOG_UPLOAD || info->taskState != TRANS_STATUS_TRANSFERRING) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_state == LOG_UPLOAD_CANCELLED) return;
  m_state = LOG_UPLOAD_UPLOADING;
  ProcessLogUploadParamNotify();
}

void CUploadLogManager::OnLogTaskEnd(LOGTRANSFER_BASE* info) {
  if (!info || info->taskType != TRANS_TASK_LOG_UPLOAD) return;
  if (info->taskState == TRANS_STATUS_COMPLETE) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_state == LOG_UPLOAD_CANCELLED) return;
    m_state = LOG_UPLOAD_FINISHED;
    // Sends the bare state; the call after it sends a second notification built from the queue's
    // own progress.
    ReportState(LOG_UPLOAD_FINISHED);
    ProcessLogUploadParamNotify();
  } else if (info->taskState == TRANS_STATUS_FAILED) {
    // The state is not set here: ProcessLogUploadParamNotify derives it from the task state that
    // the queue reports.
    ProcessLogUploadParamNotify();
  }
}

void CUploadLogManager::ProcessProgressNotify() {
  if (GetState() != LOG_UPLOAD_UPLOADING) return;
  LogTaskProgress progress;
  if (m_queue->GetLogTaskProgress(progress) || progress.taskState != TRANS_STATUS_TRANSFERRING) return;
  auto param = std::make_shared<LogUploadParam>();
  param->totalBytes = progress.totalBytes;
  param->speed = progress.speed;
  // Multiplies before dividing, as whole numbers would otherwise give 0 until the end: 1500 of
  // 6000 bytes is 150000 / 6000 = 25. An unknown total gives 0.
  param->percent = progress.totalBytes > 0 ? static_cast<int32_t>(progress.completedBytes * 100 / progress.totalBytes) : 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A cancel or the end came meanwhile: its state has the last word.
    if (m_state != LOG_UPLOAD_UPLOADING) return;
    param->state = m_state;
  }
  LogUploadParamNotify(param);
}

void CUploadLogManager::ProcessLogUploadParamNotify() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // A cancelled run reports nothing more.
  if (m_state == LOG_UPLOAD_CANCELLED) return;
  auto param = std::make_shared<LogUploadParam>();
  // Compares the number behind the state, so the order of the state constants matters: renumbering
  // them changes which states ask the queue for progress.
  if (m_state > 6) {
    LogTaskProgress progress;
    m_queue->GetLogTaskProgress(progress);
    param->totalBytes = progress.totalBytes;
    param->speed = progress.speed;
    param->percent =
        progress.totalBytes > 0 ? static_cast<int32_t>(progress.completedBytes * 100 / progress.totalBytes) : 0;
    switch (progress.taskState) {
      case TRANS_STATUS_FAILED:
        // The archive stays on disk after a failure because RetryUpload sends the same file again;
        // it is deleted on completion.
        m_state = LOG_UPLOAD_FAILED;
        break;
      case TRANS_STATUS_COMPLETE:
        m_state = LOG_UPLOAD_FINISHED;
        DeleteArchive();
        break;
      case TRANS_STATUS_WAITING:
      case TRANS_STATUS_TRANSFERRING:
      case TRANS_STATUS_VERIFYING:
      case TRANS_STATUS_RESERVED_RUNNING:
        m_state = LOG_UPLOAD_UPLOADING;
        break;
      default:
        // The task was paused or removed elsewhere: the run is over.
        m_cancelledFrom = m_state;
        m_state = LOG_UPLOAD_CANCELLED;
        GetCancelUploadLogTask()->Start(shared_from_this());
        DeleteArchive();
        break;
    }
  }
  // Read after the switch, so listeners get the new state, including a cancel found just now.
  param->state = m_state;
  LogUploadParamNotify(param);
}

void CUploadLogManager::ReportState(int32_t state) {
  auto param = std::make_shared<LogUploadParam>();
  param->state = state;
  LogUploadParamNotify(param);
}

// Off the main thread it passes itself on to run there with the same param, so listeners are
// called only on the main thread.
void CUploadLogManager::LogUploadParamNotify(std::shared_ptr<LogUploadParam> param) {
  if (!IsMainThread()) {
    ExecuteOnMainThread(&CUploadLogManager::LogUploadParamNotify, param);
    return;
  }
  m_listenerHelper.Notify(&IUploadLogManagerListener::OnLogUploadParamNotify, param);
}

void CUploadLogManager::DeleteArchive() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  RemoveFileAt(m_archivePath);
}

void CUploadLogManager::CancelUpload() {
  const std::wstring collect = GetUploadDir();
  std::error_code error;
  if (!collect.empty() && fs::is_directory(ToFsPath(collect), error)) RemoveTree(collect);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Nothing is under way in these states. A failed run can still be cancelled, which clears what
  // it left on disk.
  if (m_state == LOG_UPLOAD_IDLE || m_state == LOG_UPLOAD_FINISHED || m_state == LOG_UPLOAD_CANCELLED) return;
  // Every later step sees the cancel at once; the cancel task undoes what
  // the phase left.
  m_cancelledFrom = m_state;
  // The old state was saved just before, since CancelUploadLog needs the interrupted phase and
  // m_state no longer shows it.
  m_state = LOG_UPLOAD_CANCELLED;
  GetCancelUploadLogTask()->Start(shared_from_this());
}

void CUploadLogManager::CancelUploadLog() {
  int32_t from = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A run started since the cancel has changed the state; leaving here keeps its files and its
    // queue task from being undone.
    if (m_state != LOG_UPLOAD_CANCELLED) return;
    from = m_cancelledFrom;
  }
  m_queue->Stop();
  if (from == LOG_UPLOAD_UPLOADING) m_queue->CancelCurrentTask();
  // This too relies on the numeric order of the state constants.
  if (from > 2) {
    GetUploadLogCompressTask()->Cancel();
    DeleteArchive();
  }
  // Removed a second time because the compress task may have created the folder after CancelUpload
  // looked for it.
  RemoveTree(GetUploadDir());
}

// Resumes at the step that failed: a failed compression collects everything again, while a failed
// upload reuses the archive with the current root folder as its parent. Other states are ignored.
void CUploadLogManager::RetryUpload() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_state == LOG_UPLOAD_COMPRESS_FAILED) {
    DoCompressLogs();
    return;
  }
  if (m_state != LOG_UPLOAD_FAILED) return;
  std::shared_ptr<std::wstring> root = CCorpManager::Get().getCurCorpRootFolderId();
  // Without a root folder the state stays failed, so the retry can be repeated later.
  if (!root || root->empty()) return;
  m_parentFolderId = WideToUtf8(*root);
  m_state = LOG_UPLOAD_UPLOADING;
  StartTransferTask();
}
