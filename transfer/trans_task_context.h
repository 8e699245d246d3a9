#pragma once
// Transfer task contexts: the persistent and observable state of one
// transfer (what moves, how far it got, which folder task it belongs to).
// Contexts live in shared pointers and are shared between the schedulers'
// workers, the task manager, the database queues and the list model, so every
// field is read and written under the context's own guards; the text fields
// and times are copied in and out under one field lock, which is never held
// while calling out.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "core/export.h"
#include "core/speed_meter.h"
#include "core/timeutil.h"
#include "net/file_model.h"

// Task types, given to the constructor and never changed.
enum TransTaskType : int32_t {
  TRANS_TASK_FILE_DOWNLOAD = 0,
  TRANS_TASK_FILE_UPLOAD = 1,
  TRANS_TASK_FOLDER_DOWNLOAD = 2,
  TRANS_TASK_FOLDER_UPLOAD = 3,
  TRANS_TASK_URL_DOWNLOAD = 6,
  TRANS_TASK_LOG_UPLOAD = 7,
};

// Internal states of a task; a new context holds TRANS_STATUS_NONE.
enum TransTaskStatus : int32_t {
  TRANS_STATUS_NONE = -1,
  TRANS_STATUS_FAILED = 0,
  TRANS_STATUS_WAITING = 1,
  TRANS_STATUS_PAUSED = 2,
  TRANS_STATUS_REMOVED = 3,
  TRANS_STATUS_WAIT_NETWORK = 4,
  TRANS_STATUS_TRANSFERRING = 5,
  TRANS_STATUS_VERIFYING = 6,
  TRANS_STATUS_COMPLETE = 7,
  TRANS_STATUS_RESERVED_RUNNING = 8,
  TRANS_STATUS_RESERVED_ERROR = 9,
  TRANS_STATUS_READING_FILE = 10,
  TRANS_STATUS_RETRYING = 11,
  TRANS_STATUS_SCANNING = 12,
  TRANS_STATUS_QUERYING = 13,
  TRANS_STATUS_WAIT_IDLE = 14,
  TRANS_STATUS_WAIT_PERIOD = 15,
  TRANS_STATUS_CHECK_NETWORK = 16,
};

// Database flag values.
constexpr int32_t kTransDBFlagTransient = -1;  // never stored on its own
constexpr int32_t kTransDBFlagNew = 0;         // rows still to be created
constexpr int32_t kTransDBFlagRestored = 1;    // rebuilt from its row

class ITransUploadFile {
 public:
  virtual std::string GetUploadFileID() const = 0;
  virtual void SetUploadFileID(const std::string& id) = 0;
  virtual std::string GetParentFolderID() const = 0;
  virtual void SetParentFolderID(const std::string& id) = 0;
  virtual std::string GetFileName() const = 0;
  virtual void SetFileName(const std::string& name) = 0;
  virtual void SetCompleteType(int32_t type) = 0;
  virtual int32_t GetCompleteType() const = 0;
  virtual void SetResumeFlag(int32_t flag) = 0;
  virtual bool GetResumeFlag() const = 0;
  virtual void SetHashTime(uint32_t milliseconds) = 0;
  virtual uint32_t GetHashTime() const = 0;

 protected:
  virtual ~ITransUploadFile() = default;
};

class ITransDownloadFile {
 public:
  virtual std::string GetDownloadFileID() const = 0;
  virtual void SetDownloadFileID(const std::string& id) = 0;
  virtual void SetTmpFilePath(const std::wstring& path) = 0;
  virtual std::wstring GetTmpFilePath() const = 0;
  virtual void SetDownloadURL(const std::string& url) = 0;
  virtual std::string GetDownloadURL() const = 0;
  virtual bool IsUserDownload() const = 0;
  virtual void SetFullDownload(bool full) = 0;
  virtual bool IsFullDownload() const = 0;

 protected:
  virtual ~ITransDownloadFile() = default;
};

class ITransFolder {
 public:
  virtual void SetSumCount(uint32_t count) = 0;
  virtual uint32_t GetSumCount() const = 0;
  virtual void SetFinishedCount(uint32_t count) = 0;
  virtual uint32_t GetFinishedCount() const = 0;
  virtual void SetErrorCount(uint32_t count) = 0;
  virtual uint32_t GetErrorCount() const = 0;
  virtual bool IsAllDone() const = 0;
  virtual void AddSpeedSample(int64_t bytes) = 0;
  virtual uint32_t ComputeSpeed() = 0;

 protected:
  virtual ~ITransFolder() = default;
};

class ITransSubFile {
 public:
  virtual void UpdateParentProgress(int64_t completedBytes) = 0;

 protected:
  virtual ~ITransSubFile() = default;
};

class LUMORA_API TransTaskContext : public ITransUploadFile,
                                    public ITransDownloadFile,
                                    public ITransFolder,
                                    public ITransSubFile {
 public:
  TransTaskContext(const TransTaskContext&) = delete;
  TransTaskContext& operator=(const TransTaskContext&) = delete;

  // ITransUploadFile, do-nothing defaults.
  std::string GetUploadFileID() const override { return ""; }
  void SetUploadFileID(const std::string&) override {}
  std::string GetParentFolderID() const override { return ""; }
  void SetParentFolderID(const std::string&) override {}
  std::string GetFileName() const override { return ""; }
  void SetFileName(const std::string&) override {}
  void SetCompleteType(int32_t) override {}
  int32_t GetCompleteType() const override { return 1; }
  void SetResumeFlag(int32_t) override {}
  bool GetResumeFlag() const override { return false; }
  void SetHashTime(uint32_t) override {}
  uint32_t GetHashTime() const override { return 0; }

  // ITransDownloadFile, do-nothing defaults.
  std::string GetDownloadFileID() const override { return ""; }
  void SetDownloadFileID(const std::string&) override {}
  void SetTmpFilePath(const std::wstring&) override {}
  std::wstring GetTmpFilePath() const override { return L""; }
  void SetDownloadURL(const std::string&) override {}
  std::string GetDownloadURL() const override { return ""; }
  bool IsUserDownload() const override { return false; }
  void SetFullDownload(bool) override {}
  bool IsFullDownload() const override { return false; }

  // ITransFolder, do-nothing defaults.
  void SetSumCount(uint32_t) override {}
  uint32_t GetSumCount() const override { return 0; }
  void SetFinishedCount(uint32_t) override {}
  uint32_t GetFinishedCount() const override { return 0; }
  void SetErrorCount(uint32_t) override {}
  uint32_t GetErrorCount() const override { return 0; }
  bool IsAllDone() const override { return false; }
  void AddSpeedSample(int64_t) override {}
  uint32_t ComputeSpeed() override { return 0; }

  // ITransSubFile, do-nothing default.
  void UpdateParentProgress(int64_t) override {}

  virtual void SetRecordID(int64_t id);
  virtual int64_t GetRecordID() const;
  virtual int32_t GetTaskType() const;
  virtual std::string GetTaskID() const;
  virtual void SetTaskID(const std::string& id);
  virtual std::string GetTaskName() const;
  virtual void SetTaskName(const std::string& name);
  virtual int64_t GetContentLength() const;
  virtual void SetContentLength(int64_t length);
  virtual int64_t GetCompletedBytes() const;
  virtual void SetCompletedBytes(int64_t bytes);
  virtual std::string GetFileHash() const;
  virtual void SetFileHash(const std::string& hash);
  virtual std::wstring GetLocalPath() const;
  virtual void SetLocalPath(const std::wstring& path);
  // The time getters copy into the caller's record.
  virtual void GetCreateTime(SYSTEMTIME& time) const;
  virtual void SetCreateTime(const SYSTEMTIME& time);
  virtual void GetLastWriteTime(SYSTEMTIME& time) const;
  virtual void SetLastWriteTime(const SYSTEMTIME& time);
  virtual void GetStartTime(SYSTEMTIME& time) const;
  virtual void SetStartTime(const SYSTEMTIME& time);
  virtual void GetCompleteTime(SYSTEMTIME& time) const;
  virtual void SetCompleteTime(const SYSTEMTIME& time);
  // The kind's own fields as the TxCtxData document, and back. FromCtxData:
  // -1 for an empty text and 10014 for another kind (nothing set), 60004 for
  // a text that is not XML or whose key id is empty (fields set).
  virtual std::string ToCtxData() const = 0;
  virtual std::error_code FromCtxData(std::string text) = 0;
  virtual void SetCreateParam(uint32_t stamp);
  virtual uint32_t GetCreateParam() const;
  virtual int32_t GetState() const;
  virtual void SetState(int32_t state);
  // True for the states the engine never leaves by itself: 2, 3 and 7.
  virtual bool IsStateFinal() const;
  // Sets the state unless it is final, in one step against a pause or a
  // delete from another thread; false when it was final.
  bool SetStateUnlessFinal(int32_t state);
  // The same for a failure: the code is stored before the state, so that
  // whoever sees the task failed also sees why.
  bool FailUnlessFinal(int32_t code);
  // Stores the value after ConvertLegacyErrorCode.
  virtual void SetErrorCode(int32_t code);
  virtual int32_t GetErrorCode() const;
  virtual bool IsFolderTask() const;
  virtual void SetSpeed(uint32_t bytesPerSecond);
  virtual uint32_t GetSpeed() const;
  virtual void SetParentTask(std::shared_ptr<TransTaskContext> parent);
  virtual std::shared_ptr<TransTaskContext> GetParentTask() const;
  virtual int32_t GetRetryCount() const;
  virtual void SetRetryCount(int32_t count);
  virtual void SetShareFolderID(const std::string& id);
  virtual std::string GetShareFolderID() const;
  virtual void SetDBFlag(int32_t flag);
  virtual int32_t GetDBFlag() const;
  virtual void SetStartOffset(int64_t offset);
  virtual int64_t GetStartOffset() const;
  virtual void SetRevision(int64_t revision);
  virtual int64_t GetRevision() const;
  virtual bool IsUploadTask() const;
  virtual ~TransTaskContext();

 protected:
  TransTaskContext(int32_t taskType, bool folder, bool upload);

  // Guards the text fields and times of this class and of the derived ones.
  mutable std::mutex m_fieldLock;

 private:
  std::atomic<int64_t> m_recordID{-1};
  std::string m_taskID;
  std::string m_taskName;
  const int32_t m_taskType;
  SYSTEMTIME m_startTime;
  SYSTEMTIME m_completeTime;
  std::atomic<int64_t> m_contentLength{0};
  std::atomic<int64_t> m_completedBytes{0};
  std::string m_fileHash;
  std::wstring m_localPath;
  SYSTEMTIME m_lastWriteTime;
  SYSTEMTIME m_createTime;
  std::atomic<int32_t> m_errorCode{0};
  const bool m_folder;
  std::atomic<uint32_t> m_createParam{0};
  std::atomic<uint32_t> m_speed{0};
  std::shared_ptr<TransTaskContext> m_parent;
  std::atomic<int32_t> m_retryCount{0};
  std::atomic<int32_t> m_dbFlag{kTransDBFlagTransient};
  std::atomic<int64_t> m_startOffset{0};
  std::atomic<int64_t> m_revision{0};
  std::atomic<int32_t> m_state{TRANS_STATUS_NONE};
  const bool m_upload;
  mutable std::recursive_mutex m_stateLock;
  std::recursive_mutex m_errorLock;
  std::string m_shareFolderID;
};

using TransTaskContextList = std::list<std::shared_ptr<TransTaskContext>>;

// File upload (types 1 and 7); the base of the folder's files and of the
// folder upload.
class CTransFileUpLoadTaskContext : public TransTaskContext {
 public:
  explicit CTransFileUpLoadTaskContext(int32_t taskType);

  std::string GetUploadFileID() const override;
  void SetUploadFileID(const std::string& id) override;
  std::string GetParentFolderID() const override;
  void SetParentFolderID(const std::string& id) override;
  std::string GetFileName() const override;
  void SetFileName(const std::string& name) override;
  void SetCompleteType(int32_t type) override;
  int32_t GetCompleteType() const override;
  void SetResumeFlag(int32_t flag) override;
  bool GetResumeFlag() const override;
  void SetHashTime(uint32_t milliseconds) override;
  uint32_t GetHashTime() const override;

  std::string ToCtxData() const override;
  std::error_code FromCtxData(std::string text) override;

 protected:
  CTransFileUpLoadTaskContext(int32_t taskType, bool folder);

 private:
  std::string m_uploadFileID;
  std::string m_parentFolderID;
  std::string m_fileName;
  std::atomic<int32_t> m_completeType{0};
  std::atomic<uint8_t> m_resumeFlag{0};
  std::atomic<uint32_t> m_hashTime{0};
};

// A file inside a folder upload.
class CTransSubFileUploadContext : public CTransFileUpLoadTaskContext {
 public:
  explicit CTransSubFileUploadContext(int32_t taskType = TRANS_TASK_FILE_UPLOAD);
  // Feeds the growth of the completed bytes to the folder's speed meter; the
  // caller stores the new value itself afterwards.
  void UpdateParentProgress(int64_t completedBytes) override;
};

// File download (type 0): user downloads, a folder's files, thumbnails and
// previews; also the base of the URL and folder downloads.
class CTransFileDownloadTaskContext : public TransTaskContext {
 public:
  CTransFileDownloadTaskContext(int32_t taskType, bool userDownload);

  std::string GetDownloadFileID() const override;
  void SetDownloadFileID(const std::string& id) override;
  void SetTmpFilePath(const std::wstring& path) override;
  std::wstring GetTmpFilePath() const override;
  void SetDownloadURL(const std::string& url) override;
  std::string GetDownloadURL() const override;
  bool IsUserDownload() const override;
  void SetFullDownload(bool full) override;
  bool IsFullDownload() const override;

  std::string ToCtxData() const override;
  std::error_code FromCtxData(std::string text) override;

 protected:
  CTransFileDownloadTaskContext(int32_t taskType, bool userDownload, bool folder);

 private:
  std::string m_downloadFileID;
  std::wstring m_tmpFilePath;
  std::string m_downloadURL;
  const bool m_userDownload;
  std::atomic<bool> m_fullDownload{false};
};

// A file inside a folder download.
class CTransSubFileDownloadContext : public CTransFileDownloadTaskContext {
 public:
  CTransSubFileDownloadContext(int32_t taskType = TRANS_TASK_FILE_DOWNLOAD, bool userDownload = true);
  void UpdateParentProgress(int64_t completedBytes) override;
};

// Download of a web address; never stored.
class CTransURLDownloadTaskContext : public CTransFileDownloadTaskContext {
 public:
  CTransURLDownloadTaskContext(int32_t taskType = TRANS_TASK_URL_DOWNLOAD, bool userDownload = true);
};

// What both folder kinds share: the three file counters and the speed
// meter their files feed (10-second window).
template <typename Base>
class TransFolderCounters : public Base {
 public:
  using Base::Base;

  void SetSumCount(uint32_t count) override { m_sumCount = count; }
  uint32_t GetSumCount() const override { return m_sumCount; }
  void SetFinishedCount(uint32_t count) override { m_finishedCount = count; }
  uint32_t GetFinishedCount() const override { return m_finishedCount; }
  void SetErrorCount(uint32_t count) override { m_errorCount = count; }
  uint32_t GetErrorCount() const override { return m_errorCount; }
  void AddSpeedSample(int64_t bytes) override {
    std::lock_guard<std::recursive_mutex> lock(m_speedLock);
    m_speedMeter.AddBytes(static_cast<uint64_t>(bytes));
  }
  // Bytes per second over the window, also kept as the task's speed.
  uint32_t ComputeSpeed() override {
    uint32_t speed = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(m_speedLock);
      speed = static_cast<uint32_t>(m_speedMeter.GetSpeed());
    }
    this->SetSpeed(speed);
    return speed;
  }

 protected:
  uint32_t DoneCount() const { return m_finishedCount + m_errorCount; }

 private:
  static CSpeedMeter MakeMeter() {
    CSpeedMeter meter;
    meter.Reset(10);
    return meter;
  }

  std::atomic<uint32_t> m_sumCount{0};
  std::atomic<uint32_t> m_finishedCount{0};
  std::atomic<uint32_t> m_errorCount{0};
  std::recursive_mutex m_speedLock;
  CSpeedMeter m_speedMeter = MakeMeter();
};

// Folder upload (type 3): the cloud folder's id lives in the upload file id.
class CTransFolderUploadTaskContext : public TransFolderCounters<CTransFileUpLoadTaskContext> {
 public:
  explicit CTransFolderUploadTaskContext(int32_t taskType = TRANS_TASK_FOLDER_UPLOAD);

  // A folder keeps the upload defaults for what only a file has.
  std::string GetFileName() const override { return TransTaskContext::GetFileName(); }
  void SetFileName(const std::string&) override {}
  void SetCompleteType(int32_t) override {}
  int32_t GetCompleteType() const override { return TransTaskContext::GetCompleteType(); }
  void SetResumeFlag(int32_t) override {}
  bool GetResumeFlag() const override { return false; }
  void SetHashTime(uint32_t) override {}
  uint32_t GetHashTime() const override { return 0; }

  // finished + failed >= total: also true when the counts run past the total.
  bool IsAllDone() const override { return DoneCount() >= GetSumCount(); }

  std::string ToCtxData() const override;
  std::error_code FromCtxData(std::string text) override;
};

// Folder download (type 2): the cloud folder's id lives in the download file id.
class CTransFolderDownloadTaskContext : public TransFolderCounters<CTransFileDownloadTaskContext> {
 public:
  explicit CTransFolderDownloadTaskContext(int32_t taskType = TRANS_TASK_FOLDER_DOWNLOAD);

  // finished + failed == total.
  bool IsAllDone() const override { return DoneCount() == GetSumCount(); }

  std::string ToCtxData() const override;
  std::error_code FromCtxData(std::string text) override;
};

// The request record with which the preview and thumbnail managers queue
// downloads.
struct FILEINFO_TRANSFER {
  virtual ~FILEINFO_TRANSFER() = default;
  FILE_INFO fileInfo;
  int32_t value = 0;
};

// A finished download the preview and thumbnail managers keep.
struct TransFileKeyRecord {
  std::string key;
  std::shared_ptr<TransTaskContext> task;
};
