#pragma once
// What the transfer engine hands in for the service's reports: one user
// action per finished or failed file transfer, and one statistics row per
// ended task. The reports made of them are sent by the file-operations
// service; the transfer-report manager keeps and schedules them.

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/export.h"

// One user action; every field empty when made.
struct LUMORA_API FileTransferReportStruct {
  std::string actionKey;  // "uploadFile", "downloadFile", "uploadFileError", "downloadFileError"
  std::string actionTime;
  std::string fileId;  // sent as uploadFileId, or fileId for a download
  std::string type;
  std::string mediaType;
  std::string serverHost;  // not sent: the report names the configured host
  std::string statusCode;
  std::string errorCode;
  std::string serverErrorCode;
  std::string networkAccessMode;
  std::string telecomsOperator;
  std::string opType;
  std::string fileSize;
  std::string result;
};

// One statistics row; each setter marks its field as set, and a row is
// complete when every field was set.
class LUMORA_API CFileTransferReportData {
 public:
  static constexpr uint32_t kCompleteMask = 0x3FF;

  void SetFileId(const std::string& id) { m_fileId = id, m_mask |= 0x1; }
  void SetFileSize(int64_t size) { m_fileSize = size, m_mask |= 0x2; }
  void SetTimesPan(int32_t seconds) { m_timesPan = seconds, m_mask |= 0x4; }
  void SetAverageRate(int32_t rate) { m_averageRate = rate, m_mask |= 0x8; }
  void SetRelFileTime(int32_t value) { m_relFileTime = value, m_mask |= 0x10; }
  void SetTransferResult(int32_t result) { m_transferResult = result, m_mask |= 0x20; }
  void SetErrorCode(int32_t code) { m_errorCode = code, m_mask |= 0x40; }
  void SetTransferMode(int32_t mode) { m_transferMode = mode, m_mask |= 0x80; }
  void SetOpType(int32_t type) { m_opType = type, m_mask |= 0x100; }
  void SetBeginTime(const std::string& time) { m_beginTime = time, m_mask |= 0x200; }

  std::string GetFileId() const { return m_fileId; }
  int64_t GetFileSize() const { return m_fileSize; }
  int32_t GetTimesPan() const { return m_timesPan; }
  int32_t GetAverageRate() const { return m_averageRate; }
  int32_t GetRelFileTime() const { return m_relFileTime; }
  int32_t GetTransferResult() const { return m_transferResult; }
  int32_t GetErrorCode() const { return m_errorCode; }
  int32_t GetTransferMode() const { return m_transferMode; }
  int32_t GetOpType() const { return m_opType; }
  std::string GetBeginTime() const { return m_beginTime; }
  uint32_t GetMask() const { return m_mask; }
  // True when exactly the fields of the mask were set.
  bool CheckMask(uint32_t mask) const { return m_mask == mask; }

 private:
  std::string m_fileId;
  int64_t m_fileSize = 0;
  int32_t m_timesPan = 0;
  int32_t m_averageRate = 0;
  int32_t m_relFileTime = 0;
  int32_t m_transferResult = 0;
  int32_t m_errorCode = 0;
  int32_t m_transferMode = 0;
  int32_t m_opType = 0;
  std::string m_beginTime;
  uint32_t m_mask = 0;
};

using UserActionList = std::list<std::shared_ptr<FileTransferReportStruct>>;
using TransferRowList = std::list<std::shared_ptr<CFileTransferReportData>>;
