#pragma once
// The previous version's task records: one row of its table, the task read
// from the row's XML document, the folder tasks gathered while importing, and
// the reactor task that runs the import on the default pool.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/reactor_task.h"
#include "core/timeutil.h"
#include "transfer/db/task_record.h"

namespace sq3 {
class cursor;
}

// Column bits of the previous version's table.
enum OldTaskColumn : uint64_t {
  OTC_recordID = 0x1,
  OTC_taskID = 0x2,
  OTC_txType = 0x4,
  OTC_lastStatus = 0x8,
  OTC_createTime = 0x10,
  OTC_taskCtxData = 0x20,
  OTC_taskName = 0x40,
};

struct OldTaskRecord {
  int64_t recordID = -1;
  std::string taskID;
  int32_t txType = 0;
  int32_t lastStatus = 0;
  SYSTEMTIME createTime;
  std::string taskCtxData;
  uint64_t mask = 0;
  std::string taskName;
};
using OldTaskRecordList = std::vector<OldTaskRecord>;

// Reads the requested columns of the cursor's row by name; a createTime that
// does not parse stays zero with its bit clear, a missing column is skipped.
void ReadOldTaskRecord(sq3::cursor& cursor, OldTaskRecord& record, uint64_t mask);

class OldTaskContext {
 public:
  virtual int32_t GetType() const { return m_type; }
  virtual std::string GetTaskID() const { return m_taskID; }
  virtual int64_t GetContentLength() const { return m_contentLength; }
  virtual void SetContentLength(int64_t v) { m_contentLength = v; }
  virtual int64_t GetCompletedBytes() const { return m_completedBytes; }
  virtual void SetCompletedBytes(int64_t v) { m_completedBytes = v; }
  virtual std::string GetFileHash() const { return m_fileHash; }
  virtual void SetFileHash(const std::string& v) { m_fileHash = v; }
  virtual std::wstring GetLocalPath() const { return m_localPath; }
  virtual void SetLocalPath(const std::wstring& v) { m_localPath = v; }
  virtual SYSTEMTIME GetCreateTime() const { return m_createTime; }
  virtual void SetCreateTime(const SYSTEMTIME& v) { m_createTime = v; }
  virtual SYSTEMTIME GetLastWriteTime() const { return m_lastWriteTime; }
  virtual void SetLastWriteTime(const SYSTEMTIME& v) { m_lastWriteTime = v; }
  virtual SYSTEMTIME GetCompleteTime() const { return m_completeTime; }
  virtual void SetCompleteTime(const SYSTEMTIME& v) { m_completeTime = v; }
  virtual int32_t GetLastStatus() const { return m_lastStatus; }
  virtual void SetLastStatus(int32_t v) { m_lastStatus = v; }
  virtual void SetErrorCode(const std::error_code& v) { m_errorCode = v; }
  virtual std::error_code GetErrorCode() const { return m_errorCode; }
  virtual std::string GetFolderTaskID() const { return m_folderTaskID; }
  virtual void SetFolderTaskID(const std::string& v) { m_folderTaskID = v; }
  virtual std::wstring GetFolderLocalPath() const { return m_folderLocalPath; }
  virtual void SetFolderLocalPath(const std::wstring& v) { m_folderLocalPath = v; }
  virtual std::string GetFolderID() const { return m_folderID; }
  virtual void SetFolderID(const std::string& v) { m_folderID = v; }
  // Reads the old document: 60004 when it is not XML or the task is
  // incomplete (fields read are kept), 10014 for another kind (nothing set).
  virtual std::error_code Parse(std::string text) = 0;

  // Each object lives in a shared pointer of its own concrete type.
  virtual ~OldTaskContext() = default;

 protected:
  OldTaskContext(std::string taskID, int32_t type) : m_type(type), m_taskID(std::move(taskID)) {}
  // Reads the common elements after the kind's own ones; whether createTime
  // parsed comes back.
  bool ReadCommon(const std::vector<std::string>& values, size_t first);
  bool CommonValid() const;

 private:
  int32_t m_type;
  std::string m_taskID;
  int64_t m_contentLength = 0;
  int64_t m_completedBytes = 0;
  std::string m_fileHash;
  std::wstring m_localPath;
  SYSTEMTIME m_createTime;
  SYSTEMTIME m_lastWriteTime;
  SYSTEMTIME m_completeTime;
  int32_t m_lastStatus = 2;
  std::string m_folderTaskID;
  std::wstring m_folderLocalPath;
  std::string m_folderID;
  std::error_code m_errorCode;
};

class OldDownloadTaskContext : public OldTaskContext {
 public:
  OldDownloadTaskContext(std::string taskID, int32_t type) : OldTaskContext(std::move(taskID), type) {}
  std::error_code Parse(std::string text) override;
  std::wstring GetTmpFilePath() const { return m_tmpFilePath; }
  std::string GetSourceSID() const { return m_sourceSID; }

 private:
  std::wstring m_tmpFilePath;
  std::string m_sourceSID;
};

class OldUploadTaskContext : public OldTaskContext {
 public:
  OldUploadTaskContext(std::string taskID, int32_t type) : OldTaskContext(std::move(taskID), type) {}
  std::error_code Parse(std::string text) override;
  std::string GetUploadID() const { return m_uploadID; }
  std::string GetParentSID() const { return m_parentSID; }
  std::string GetFileName() const { return m_fileName; }
  int32_t GetUploadType() const { return m_uploadType; }

 private:
  std::string m_uploadID;
  std::string m_parentSID;
  std::string m_fileName;
  int32_t m_uploadType = 1;
};

// One folder task gathered during an import.
struct MigratedFolderTask {
  int32_t state = 1;
  int32_t finishedCount = 0;
  int32_t errorCount = 0;
  int32_t sumCount = 0;
  int32_t otherCount = 0;
  std::string folderID;
  std::string parentFolderID;
  TaskRecord record;
  int32_t activeCount = 0;
  int32_t pausedCount = 0;
};

// Runs the import on the default pool: event 1 starts it; the base's stop
// bit (2) stops the task for good.
class CRestructureDBTask : public CReactorTask {
 public:
  static constexpr uint32_t kStartEvent = 1;

  static std::shared_ptr<CRestructureDBTask> New();
  // Sets the stop flag under the task's lock and posts the stop event.
  void RequestStop();

 protected:
  std::error_code Run(uint64_t events) override;

 private:
  CRestructureDBTask() = default;
  bool m_stopped = false;
};
