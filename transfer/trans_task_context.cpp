/*
 * Holds what is known about one transfer task and turns part of it into text and back. The base
 * class keeps the common fields; the upload, download and folder classes add their own and
 * implement ToCtxData and FromCtxData. Strings, times and the parent pointer are copied in and out
 * under m_fieldLock, which is not recursive, so a method must not call a locking getter while
 * holding it. State changes go through the recursive m_stateLock, which lets a check and a write
 * form one step. Files inside a folder also feed their parent's speed meter.
 */
#include "transfer/trans_task_context.h"

#include <cstdlib>

#include "core/strutil.h"
#include "net/error.h"
#include "transfer/db/task_record.h"

namespace {

// The category is the generic one, so message() would describe the number as an errno value;
// value() gives back the kCtxData constant.
std::error_code CtxError(int value) { return std::error_code(value, std::generic_category()); }

// Text that does not start with a number gives 0, so an empty count restores as 0, while "12"
// gives 12.
uint32_t CountFromText(const std::string& text) { return static_cast<uint32_t>(std::atoi(text.c_str())); }

// The parent's speed meter takes what a folder's file moved since its last
// report.
void FeedParentSpeed(const TransTaskContext& file, int64_t completedBytes) {
  // Compares with the count still stored in the file's context, so the report has to come before
  // SetCompletedBytes. Stored 1000 and reported 1500 give a sample of 500; after the store the
  // difference would be 0.
  int64_t delta = completedBytes - file.GetCompletedBytes();
  // No progress, or a step back such as 1500 to 200, gives no sample.
  if (delta <= 0) return;
  if (std::shared_ptr<TransTaskContext> parent = file.GetParentTask()) parent->AddSpeedSample(delta);
}

}  // namespace

// ---- TransTaskContext

TransTaskContext::TransTaskContext(int32_t taskType, bool folder, bool upload)
    : m_taskType(taskType), m_folder(folder), m_upload(upload) {}

TransTaskContext::~TransTaskContext() = default;

void TransTaskContext::SetRecordID(int64_t id) { m_recordID = id; }
int64_t TransTaskContext::GetRecordID() const { return m_recordID; }
int32_t TransTaskContext::GetTaskType() const { return m_taskType; }

std::string TransTaskContext::GetTaskID() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_taskID;
}

void TransTaskContext::SetTaskID(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_taskID = id;
}

std::string TransTaskContext::GetTaskName() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_taskName;
}

void TransTaskContext::SetTaskName(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_taskName = name;
}

int64_t TransTaskContext::GetContentLength() const { return m_contentLength; }
void TransTaskContext::SetContentLength(int64_t length) { m_contentLength = length; }
int64_t TransTaskContext::GetCompletedBytes() const { return m_completedBytes; }
void TransTaskContext::SetCompletedBytes(int64_t bytes) { m_completedBytes = bytes; }

std::string TransTaskContext::GetFileHash() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_fileHash;
}

void TransTaskContext::SetFileHash(const std::string& hash) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_fileHash = hash;
}

std::wstring TransTaskContext::GetLocalPath() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_localPath;
}

void TransTaskContext::SetLocalPath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_localPath = path;
}

void TransTaskContext::GetCreateTime(SYSTEMTIME& time) const {
  // A SYSTEMTIME has several members; under the lock a reader cannot get some from an old time and
  // some from a new one.
  std::lock_guard<std::mutex> lock(m_fieldLock);
  time = m_createTime;
}

void TransTaskContext::SetCreateTime(const SYSTEMTIME& time) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_createTime = time;
}

void TransTaskContext::GetLastWriteTime(SYSTEMTIME& time) const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  time = m_lastWriteTime;
}

void TransTaskContext::SetLastWriteTime(const SYSTEMTIME& time) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_lastWriteTime = time;
}

void TransTaskContext::GetStartTime(SYSTEMTIME& time) const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  time = m_startTime;
}

void TransTaskContext::SetStartTime(const SYSTEMTIME& time) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_startTime = time;
}

void TransTaskContext::GetCompleteTime(SYSTEMTIME& time) const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  time = m_completeTime;
}

void TransTaskContext::SetCompleteTime(const SYSTEMTIME& time) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_completeTime = time;
}

void TransTaskContext::SetCreateParam(uint32_t stamp) { m_createParam = stamp; }
uint32_t TransTaskContext::GetCreateParam() const { return m_createParam; }

// Reads without m_stateLock, so the value can be outdated by the time it is used. To change the
// state depending on the present one, use SetStateUnlessFinal.
int32_t TransTaskContext::GetState() const { return m_state; }

// Writes without looking at the old state, so it can also take a task out of a final one such as
// TRANS_STATUS_PAUSED.
void TransTaskContext::SetState(int32_t state) {
  std::lock_guard<std::recursive_mutex> lock(m_stateLock);
  m_state = state;
}

// Final means paused, removed or complete. TRANS_STATUS_FAILED is not among them, so
// SetStateUnlessFinal can still give a failed task a new state.
bool TransTaskContext::IsStateFinal() const {
  std::lock_guard<std::recursive_mutex> lock(m_stateLock);
  const int32_t state = m_state;
  return state == TRANS_STATUS_PAUSED || state == TRANS_STATUS_REMOVED || state == TRANS_STATUS_COMPLETE;
}

// Check and write happen under one hold of the lock; otherwise a pause or removal set in between
// would be overwritten. IsStateFinal and SetState lock again, which works because the mutex is
// recursive. False means the state was left alone.
bool TransTaskContext::SetStateUnlessFinal(int32_t state) {
  std::lock_guard<std::recursive_mutex> lock(m_stateLock);
  if (IsStateFinal()) return false;
  SetState(state);
  return true;
}

// A task that is already final keeps both its state and its error code, and the caller gets false.
bool TransTaskContext::FailUnlessFinal(int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(m_stateLock);
  if (IsStateFinal()) return false;
  // Stored before the state, so the task is not marked failed while it still carries the previous
  // code. The locks nest in the order state, then error.
  SetErrorCode(code);
  SetState(TRANS_STATUS_FAILED);
  return true;
}

void TransTaskContext::SetErrorCode(int32_t code) {
  std::lock_guard<std::recursive_mutex> lock(m_errorLock);
  // Conversion happens on the way in, so GetErrorCode may return another number than the one
  // passed.
  m_errorCode = ConvertLegacyErrorCode(code);
}

int32_t TransTaskContext::GetErrorCode() const { return m_errorCode; }
bool TransTaskContext::IsFolderTask() const { return m_folder; }
void TransTaskContext::SetSpeed(uint32_t bytesPerSecond) { m_speed = bytesPerSecond; }
uint32_t TransTaskContext::GetSpeed() const { return m_speed; }

void TransTaskContext::SetParentTask(std::shared_ptr<TransTaskContext> parent) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  // The file shares ownership of its parent, so the parent lives at least as long as this link; a
  // null pointer removes the link.
  m_parent = std::move(parent);
}

std::shared_ptr<TransTaskContext> TransTaskContext::GetParentTask() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_parent;
}

int32_t TransTaskContext::GetRetryCount() const { return m_retryCount; }
void TransTaskContext::SetRetryCount(int32_t count) { m_retryCount = count; }

void TransTaskContext::SetShareFolderID(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_shareFolderID = id;
}

std::string TransTaskContext::GetShareFolderID() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_shareFolderID;
}

void TransTaskContext::SetDBFlag(int32_t flag) { m_dbFlag = flag; }
int32_t TransTaskContext::GetDBFlag() const { return m_dbFlag; }
void TransTaskContext::SetStartOffset(int64_t offset) { m_startOffset = offset; }
int64_t TransTaskContext::GetStartOffset() const { return m_startOffset; }
void TransTaskContext::SetRevision(int64_t revision) { m_revision = revision; }
int64_t TransTaskContext::GetRevision() const { return m_revision; }
bool TransTaskContext::IsUploadTask() const { return m_upload; }

// ---- CTransFileUpLoadTaskContext

CTransFileUpLoadTaskContext::CTransFileUpLoadTaskContext(int32_t taskType)
    : CTransFileUpLoadTaskContext(taskType, false) {}

CTransFileUpLoadTaskContext::CTransFileUpLoadTaskContext(int32_t taskType, bool folder)
    : TransTaskContext(taskType, folder, true) {}

std::string CTransFileUpLoadTaskContext::GetUploadFileID() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_uploadFileID;
}

void CTransFileUpLoadTaskContext::SetUploadFileID(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_uploadFileID = id;
}

std::string CTransFileUpLoadTaskContext::GetParentFolderID() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_parentFolderID;
}

void CTransFileUpLoadTaskContext::SetParentFolderID(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_parentFolderID = id;
}

std::string CTransFileUpLoadTaskContext::GetFileName() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_fileName;
}

void CTransFileUpLoadTaskContext::SetFileName(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_fileName = name;
}

void CTransFileUpLoadTaskContext::SetCompleteType(int32_t type) { m_completeType = type; }
int32_t CTransFileUpLoadTaskContext::GetCompleteType() const { return m_completeType; }
void CTransFileUpLoadTaskContext::SetResumeFlag(int32_t flag) { m_resumeFlag = static_cast<uint8_t>(flag); }
bool CTransFileUpLoadTaskContext::GetResumeFlag() const { return m_resumeFlag != 0; }
void CTransFileUpLoadTaskContext::SetHashTime(uint32_t milliseconds) { m_hashTime = milliseconds; }
uint32_t CTransFileUpLoadTaskContext::GetHashTime() const { return m_hashTime; }

std::string CTransFileUpLoadTaskContext::ToCtxData() const {
  CtxDocumentFields fields;
  {
    // The lock covers the three strings together, so none of them can change between the copies.
    // The block ends before GetShareFolderID, which takes the same non-recursive lock and would
    // otherwise leave this thread waiting for itself.
    std::lock_guard<std::mutex> lock(m_fieldLock);
    fields = {{"uploadFileID", m_uploadFileID},
              {"parentFolderID", m_parentFolderID},
              {"fileName", m_fileName},
              {"completeType", std::to_string(m_completeType.load())}};
  }
  // The key has this spelling in each writer and reader here. Changing it on one side would lose
  // the ID, and changing both would do so for text written earlier.
  fields.emplace_back("sharefolderiID", GetShareFolderID());
  return WriteCtxDocument("upload", fields);
}

// An empty text gives kCtxDataEmpty and a reading error is passed on; in both cases the context
// has not been changed yet.
std::error_code CTransFileUpLoadTaskContext::FromCtxData(std::string text) {
  if (text.empty()) return CtxError(kCtxDataEmpty);
  std::vector<std::string> v;
  std::error_code ec =
      ReadCtxDocument(text, "upload", {"uploadFileID", "parentFolderID", "fileName", "completeType", "sharefolderiID"}, v);
  if (ec) return ec;
  // The values follow the order of the names in the call above: v[1] is parentFolderID and v[3] is
  // completeType. A name inserted there shifts the indexes here.
  SetUploadFileID(v[0]);
  SetParentFolderID(v[1]);
  SetFileName(v[2]);
  SetCompleteType(std::atoi(v[3].c_str()));
  SetShareFolderID(v[4]);
  // The parent folder is the one required field. Without it the caller gets kCtxDataUnreadable,
  // although all the fields have been set by then.
  return v[1].empty() ? CtxError(kCtxDataUnreadable) : std::error_code();
}

// ---- CTransSubFileUploadContext

CTransSubFileUploadContext::CTransSubFileUploadContext(int32_t taskType) : CTransFileUpLoadTaskContext(taskType) {}

// Takes the new total, not an increment, and does not store it in this context; the caller does
// that afterwards with SetCompletedBytes.
void CTransSubFileUploadContext::UpdateParentProgress(int64_t completedBytes) {
  FeedParentSpeed(*this, completedBytes);
}

// ---- CTransFileDownloadTaskContext

CTransFileDownloadTaskContext::CTransFileDownloadTaskContext(int32_t taskType, bool userDownload)
    : CTransFileDownloadTaskContext(taskType, userDownload, false) {}

CTransFileDownloadTaskContext::CTransFileDownloadTaskContext(int32_t taskType, bool userDownload, bool folder)
    : TransTaskContext(taskType, folder, false), m_userDownload(userDownload) {}

std::string CTransFileDownloadTaskContext::GetDownloadFileID() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_downloadFileID;
}

void CTransFileDownloadTaskContext::SetDownloadFileID(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_downloadFileID = id;
}

void CTransFileDownloadTaskContext::SetTmpFilePath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_tmpFilePath = path;
}

std::wstring CTransFileDownloadTaskContext::GetTmpFilePath() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_tmpFilePath;
}

void CTransFileDownloadTaskContext::SetDownloadURL(const std::string& url) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_downloadURL = url;
}

std::string CTransFileDownloadTaskContext::GetDownloadURL() const {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_downloadURL;
}

bool CTransFileDownloadTaskContext::IsUserDownload() const { return m_userDownload; }
void CTransFileDownloadTaskContext::SetFullDownload(bool full) { m_fullDownload = full; }
bool CTransFileDownloadTaskContext::IsFullDownload() const { return m_fullDownload; }

std::string CTransFileDownloadTaskContext::ToCtxData() const {
  CtxDocumentFields fields;
  {
    std::lock_guard<std::mutex> lock(m_fieldLock);
    // The path goes into the document as UTF-8, since the fields are narrow strings, and
    // FromCtxData converts it back. As for uploads, the lock must be released before
    // GetShareFolderID.
    fields = {{"downloadFileID", m_downloadFileID}, {"tmpFilePath", WideToUtf8(m_tmpFilePath)}};
  }
  fields.emplace_back("sharefolderiID", GetShareFolderID());
  return WriteCtxDocument("download", fields);
}

std::error_code CTransFileDownloadTaskContext::FromCtxData(std::string text) {
  if (text.empty()) return CtxError(kCtxDataEmpty);
  std::vector<std::string> v;
  std::error_code ec = ReadCtxDocument(text, "download", {"downloadFileID", "tmpFilePath", "sharefolderiID"}, v);
  if (ec) return ec;
  SetDownloadFileID(v[0]);
  SetTmpFilePath(Utf8ToWide(v[1]));
  SetShareFolderID(v[2]);
  // Here the file ID is the required field, not a parent folder as for uploads; an empty
  // tmpFilePath or share folder ID is accepted.
  return v[0].empty() ? CtxError(kCtxDataUnreadable) : std::error_code();
}

// ---- CTransSubFileDownloadContext, CTransURLDownloadTaskContext

CTransSubFileDownloadContext::CTransSubFileDownloadContext(int32_t taskType, bool userDownload)
    : CTransFileDownloadTaskContext(taskType, userDownload) {}

// Same order as for uploaded files: report the new total first, then store it, or the sample is
// lost.
void CTransSubFileDownloadContext::UpdateParentProgress(int64_t completedBytes) {
  FeedParentSpeed(*this, completedBytes);
}

CTransURLDownloadTaskContext::CTransURLDownloadTaskContext(int32_t taskType, bool userDownload)
    : CTransFileDownloadTaskContext(taskType, userDownload) {}

// ---- CTransFolderUploadTaskContext

CTransFolderUploadTaskContext::CTransFolderUploadTaskContext(int32_t taskType)
    : TransFolderCounters(taskType, true) {}

// The ID getters lock by themselves, so m_fieldLock is not held here. The values are read one
// after another, and a count that changes meanwhile may not match the others.
std::string CTransFolderUploadTaskContext::ToCtxData() const {
  return WriteCtxDocument("uploadFolder", {{"folderID", GetUploadFileID()},
                                           {"parentFolderID", GetParentFolderID()},
                                           {"nFinishedCount", std::to_string(GetFinishedCount())},
                                           {"nErrorCount", std::to_string(GetErrorCount())},
                                           {"nSumCount", std::to_string(GetSumCount())},
                                           {"sharefolderiID", GetShareFolderID()}});
}

std::error_code CTransFolderUploadTaskContext::FromCtxData(std::string text) {
  if (text.empty()) return CtxError(kCtxDataEmpty);
  std::vector<std::string> v;
  std::error_code ec = ReadCtxDocument(
      text, "uploadFolder",
      {"folderID", "parentFolderID", "nFinishedCount", "nErrorCount", "nSumCount", "sharefolderiID"}, v);
  if (ec) return ec;
  SetUploadFileID(v[0]);
  SetParentFolderID(v[1]);
  // The counts travel as decimal text: 12 finished files are written as "12" and come back as 12.
  // An empty field restores as 0 and is not reported as an error.
  SetFinishedCount(CountFromText(v[2]));
  SetErrorCount(CountFromText(v[3]));
  SetSumCount(CountFromText(v[4]));
  SetShareFolderID(v[5]);
  return v[1].empty() ? CtxError(kCtxDataUnreadable) : std::error_code();
}

// ---- CTransFolderDownloadTaskContext

CTransFolderDownloadTaskContext::CTransFolderDownloadTaskContext(int32_t taskType)
    : TransFolderCounters(taskType, true, true) {}

// There is no parentFolderID here, unlike in the folder upload document, so the counts come one
// place earlier when read back: nFinishedCount is v[1], not v[2].
std::string CTransFolderDownloadTaskContext::ToCtxData() const {
  return WriteCtxDocument("downloadFolder", {{"folderID", GetDownloadFileID()},
                                             {"nFinishedCount", std::to_string(GetFinishedCount())},
                                             {"nErrorCount", std::to_string(GetErrorCount())},
                                             {"nSumCount", std::to_string(GetSumCount())},
                                             {"sharefolderiID", GetShareFolderID()}});
}

std::error_code CTransFolderDownloadTaskContext::FromCtxData(std::string text) {
  if (text.empty()) return CtxError(kCtxDataEmpty);
  std::vector<std::string> v;
  std::error_code ec = ReadCtxDocument(
      text, "downloadFolder", {"folderID", "nFinishedCount", "nErrorCount", "nSumCount", "sharefolderiID"}, v);
  if (ec) return ec;
  SetDownloadFileID(v[0]);
  SetFinishedCount(CountFromText(v[1]));
  SetErrorCount(CountFromText(v[2]));
  SetSumCount(CountFromText(v[3]));
  SetShareFolderID(v[4]);
  // A folder download needs the folder's own ID, while a folder upload may restore with that ID
  // empty and needs its parent's instead.
  return v[0].empty() ? CtxError(kCtxDataUnreadable) : std::error_code();
}
