#pragma once
// The log-upload controller behind the program's log-upload window: collects
// the log files and the newest crash report into "tempUpload" in the data
// folder, zips them into "FAMILY_PC_<user>_<local time>.zip", hands the
// archive to the log-upload queue and reports each state to its listeners on
// the main thread. The main program keeps one in a shared pointer.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/export.h"
#include "core/listener.h"
#include "core/thread_call.h"
#include "transfer/log_transfer_manager.h"

// Controller states as the reports carry them.
enum LogUploadState : int32_t {
  LOG_UPLOAD_IDLE = 0,
  LOG_UPLOAD_COMPRESSING = 3,
  LOG_UPLOAD_COMPRESS_FAILED = 4,
  LOG_UPLOAD_UPLOADING = 7,
  LOG_UPLOAD_FINISHED = 8,
  LOG_UPLOAD_FAILED = 9,
  LOG_UPLOAD_CANCELLED = 10,
};

struct LUMORA_API LogUploadParam {
  LogUploadParam();
  virtual ~LogUploadParam();

  int64_t totalBytes = 0;
  int32_t speed = 0;    // bytes per second
  int32_t percent = 0;  // 0 to 100
  int32_t state = 0;    // LogUploadState
};

class LUMORA_API IUploadLogManagerListener {
 public:
  virtual ~IUploadLogManagerListener() = default;
  // Always on the main thread; the record never changes after it is sent.
  virtual void OnLogUploadParamNotify(std::shared_ptr<LogUploadParam> param) = 0;
};

// Writes a standard ZIP archive at destFolder/archiveName of the files and
// folders below sourceFolder, named by their paths relative to it. 0 on
// success; otherwise the archive is removed.
LUMORA_API int ZipFolderToFile(const std::wstring& sourceFolder, const std::wstring& archiveName,
                               const std::wstring& destFolder);
// The newest regular file of the folder by birth time (modification time
// where the file system keeps none); empty when there is none.
LUMORA_API std::wstring FindNewestDumpFile(const std::wstring& folder);
// "FAMILY_PC_<user>_<local time>.zip": the user cut before its last "@" and
// made one safe file name.
LUMORA_API std::wstring MakeLogArchiveName(const std::string& userName);

class LUMORA_API CUploadLogManager : public LogTransferProgressVisitor,
                                     public CListener<IUploadLogManagerListener>,
                                     public CThreadExecute<CUploadLogManager> {
 public:
  explicit CUploadLogManager(int64_t notifyIntervalMs = 1000);
  ~CUploadLogManager() override;

  // Ignored while uploading.
  virtual void StartUpload();
  virtual void CancelUpload();
  // After compression failed (again) or an upload failed (again, into the
  // current enterprise space's root folder when one is chosen).
  virtual void RetryUpload();

  int32_t GetState();

  // The steps of a run, on the background pool.
  void DoUploadCompressLogs(const std::wstring& archivePath, const std::wstring& archiveName);
  void UploadFile();
  void CancelUploadLog();
  // Copies source/pattern matches into target (created when missing), never
  // overwriting; false when the target cannot be made.
  bool CopyFolder(const std::wstring& source, const std::wstring& target, const std::wstring& pattern);
  void setUploadDir(const std::wstring& folder);
  std::wstring GetUploadDir();
  // Sends the record to the listeners on the main thread.
  void LogUploadParamNotify(std::shared_ptr<LogUploadParam> param);

  void OnLogTaskStart(LOGTRANSFER_BASE* info) override;
  void OnLogTaskEnd(LOGTRANSFER_BASE* info) override;
  void OnLogTaskInit(void* unused) override;

  void DoCompressLogs();

 private:
  void InfoNotifyThread();
  void ProcessProgressNotify();
  void ProcessLogUploadParamNotify();
  void ReportState(int32_t state);
  void DeleteArchive();
  void StartTransferTask();

  std::string m_parentFolderId = "-11";
  std::wstring m_archivePath;  // under m_lock
  std::wstring m_archiveName;
  std::wstring m_uploadDir;
  std::recursive_mutex m_lock;
  int32_t m_state = LOG_UPLOAD_IDLE;
  int32_t m_cancelledFrom = LOG_UPLOAD_IDLE;  // the state a cancellation ended
  const int64_t m_notifyIntervalMs;
  std::shared_ptr<CLogTransferManager> m_queue;
  std::mutex m_notifyLock;
  std::condition_variable m_notifyEvent;
  bool m_notifyStop = false;
  std::thread m_notifyThread;
};
