#pragma once
// One row of a task table in memory, the list builders that turn it into
// statement text, the row reader, and the small XML documents that carry the
// fields of each task kind in the column TxCtxData.

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/timeutil.h"

namespace sq3 {
class cursor;
}

// Column bits, in table order.
enum TaskColumn : uint64_t {
  TC_RecordID = 0x1,
  TC_TxID = 0x2,
  TC_TxName = 0x4,
  TC_TxType = 0x8,
  TC_TxStatus = 0x10,
  TC_TxCreateTime = 0x20,
  TC_TxContentLength = 0x40,
  TC_TXCompletedBytes = 0x80,
  TC_TxFileHash = 0x100,
  TC_TxLocalPath = 0x200,
  TC_TxLastWriteTime = 0x400,
  TC_TxCompleteTime = 0x800,
  TC_TxErrorCode = 0x1000,
  TC_TxCtxData = 0x2000,
};
constexpr uint64_t kAllTaskColumns = ~uint64_t{0};

// The master table, the previous version's table, and the create statement
// every task table is made with.
extern const char* const kMasterTableName;    // "TxTaskDataRepo"
extern const char* const kOldTaskTableName;   // "TransferTaskDataRepo"
std::string MakeCreateTaskTableSql(const std::string& physicalName);

class TaskRecord {
 public:
  void SetRecordID(int64_t v) { m_recordID = v; m_mask |= TC_RecordID; }
  void SetTxID(const std::string& v) { m_txID = v; m_mask |= TC_TxID; }
  void SetTxName(const std::string& v) { m_txName = v; m_mask |= TC_TxName; }
  void SetTxType(int32_t v) { m_txType = v; m_mask |= TC_TxType; }
  void SetTxStatus(int32_t v) { m_txStatus = v; m_mask |= TC_TxStatus; }
  void SetTxCreateTime(const SYSTEMTIME& v) { m_txCreateTime = v; m_mask |= TC_TxCreateTime; }
  void SetTxContentLength(const std::string& v) { m_txContentLength = v; m_mask |= TC_TxContentLength; }
  void SetTXCompletedBytes(const std::string& v) { m_txCompletedBytes = v; m_mask |= TC_TXCompletedBytes; }
  void SetTxFileHash(const std::string& v) { m_txFileHash = v; m_mask |= TC_TxFileHash; }
  void SetTxLocalPath(const std::string& v) { m_txLocalPath = v; m_mask |= TC_TxLocalPath; }
  void SetTxLastWriteTime(const SYSTEMTIME& v) { m_txLastWriteTime = v; m_mask |= TC_TxLastWriteTime; }
  void SetTxCompleteTime(const SYSTEMTIME& v) { m_txCompleteTime = v; m_mask |= TC_TxCompleteTime; }
  void SetTxErrorCode(const std::string& v) { m_txErrorCode = v; m_mask |= TC_TxErrorCode; }
  void SetTxCtxData(const std::string& v) { m_txCtxData = v; m_mask |= TC_TxCtxData; }

  int64_t GetRecordID() const { return m_recordID; }
  const std::string& GetTxID() const { return m_txID; }
  const std::string& GetTxName() const { return m_txName; }
  int32_t GetTxType() const { return m_txType; }
  int32_t GetTxStatus() const { return m_txStatus; }
  const SYSTEMTIME& GetTxCreateTime() const { return m_txCreateTime; }
  const std::string& GetTxContentLength() const { return m_txContentLength; }
  const std::string& GetTXCompletedBytes() const { return m_txCompletedBytes; }
  const std::string& GetTxFileHash() const { return m_txFileHash; }
  const std::string& GetTxLocalPath() const { return m_txLocalPath; }
  const SYSTEMTIME& GetTxLastWriteTime() const { return m_txLastWriteTime; }
  const SYSTEMTIME& GetTxCompleteTime() const { return m_txCompleteTime; }
  const std::string& GetTxErrorCode() const { return m_txErrorCode; }
  const std::string& GetTxCtxData() const { return m_txCtxData; }

  bool HasColumn(uint64_t bit) const { return (m_mask & bit) != 0; }
  uint64_t GetMask() const { return m_mask; }

 private:
  int64_t m_recordID = -1;
  std::string m_txID;
  std::string m_txName;
  int32_t m_txType = 0;
  int32_t m_txStatus = 0;
  SYSTEMTIME m_txCreateTime;
  std::string m_txContentLength;
  std::string m_txCompletedBytes;
  std::string m_txFileHash;
  std::string m_txLocalPath;
  SYSTEMTIME m_txLastWriteTime;
  SYSTEMTIME m_txCompleteTime;
  std::string m_txErrorCode;
  std::string m_txCtxData;
  uint64_t m_mask = 0;
};

using TaskRecordList = std::vector<TaskRecord>;

// "TxID,TxType", "'a''b',1", "TxStatus=3,TXCompletedBytes='100'": the set
// columns in table order; "" for an empty mask.
std::string BuildColumnList(const TaskRecord& record);
std::string BuildValueList(const TaskRecord& record);
std::string BuildSetList(const TaskRecord& record);

// Fills the requested columns of the cursor's current row; a time column
// that does not parse stays zero with its bit clear.
void ReadTaskRecord(sq3::cursor& cursor, TaskRecord& record, uint32_t maskLow, uint32_t maskHigh);

// Column texts. Sizes are written as the unsigned decimal of their 64 bits
// and read back the same way, so -1 survives the round trip; error values are
// signed decimal, read like atoi.
std::string SizeToColumnText(int64_t size);
int64_t SizeFromColumnText(const std::string& text);
int32_t IntFromColumnText(const std::string& text);
// "%u-%02u-%02u %02u:%02u:%02u.%u"
std::string TimeToColumnText(const SYSTEMTIME& time);
bool TimeFromColumnText(const std::string& text, SYSTEMTIME& time);

// TxCtxData documents: root "orvane_tx_task" with the attribute "type" and
// one child element per field, written with the declaration and a tab
// indent.
using CtxDocumentFields = std::vector<std::pair<const char*, std::string>>;
std::string WriteCtxDocument(const char* type, const CtxDocumentFields& fields);
// Reads the named elements' texts (empty when missing) into values, in the
// order of names. 60004 (generic) when the text is not XML, 10014 (generic)
// when the root or its type does not match; values are then left alone.
std::error_code ReadCtxDocument(const std::string& text, const char* type, const std::vector<const char*>& names,
                                std::vector<std::string>& values);

// Error values of the stored task data, in the generic category.
constexpr int kCtxDataEmpty = -1;
constexpr int kCtxDataWrongKind = 10014;
constexpr int kCtxDataUnreadable = 60004;
