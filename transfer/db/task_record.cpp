/*
 * Turns task records into SQL text and cursor rows back into records, both driven by one column
 * table. Writing walks the table, keeps the columns whose bit the record has set and joins names,
 * values or assignments with commas. Reading walks it again, fetches the masked columns by name
 * and calls the setters, which set the bits. The remaining functions convert single column texts
 * and the XML held in one text column. Nothing here keeps state between calls.
 */
#include "transfer/db/task_record.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <sstream>

#include "core/sq3.h"
#include "core/strutil.h"

const char* const kMasterTableName = "TxTaskDataRepo";
const char* const kOldTaskTableName = "TransferTaskDataRepo";

// The name goes between the quotes as given, so it must not contain a single quote itself. An
// existing table is left as it is, whatever its columns. Sizes need text columns: an unsigned
// decimal such as 18446744073709551615 does not fit SQLite's signed 64-bit integer.
std::string MakeCreateTaskTableSql(const std::string& physicalName) {
  return "create table if not exists '" + physicalName +
         "' ('RecordID' integer primary key autoincrement not null, 'TxID' varchar not null,'TxName' "
         "text,'TxType' integer,'TxStatus' tiny integer,'TxCreateTime' datetime,'TxContentLength' "
         "text,'TXCompletedBytes' text,'TxFileHash' text,'TxLocalPath' text,'TxLastWriteTime' "
         "datetime,'TxCompleteTime' datetime,'TxErrorCode' text,'TxCtxData' text);";
}

namespace {

enum class ColumnKind { RecordId, Integer, Time, Text };

struct ColumnInfo {
  uint64_t bit;
  const char* name;
  ColumnKind kind;
};

// The order here is the order of each generated list and follows the create statement. A column
// needs an entry here to be written or read at all; mask bits without an entry are ignored, so a
// mask of all 64 bits is accepted.
constexpr ColumnInfo kColumns[] = {
    {TC_RecordID, "RecordID", ColumnKind::RecordId},
    {TC_TxID, "TxID", ColumnKind::Text},
    {TC_TxName, "TxName", ColumnKind::Text},
    {TC_TxType, "TxType", ColumnKind::Integer},
    {TC_TxStatus, "TxStatus", ColumnKind::Integer},
    {TC_TxCreateTime, "TxCreateTime", ColumnKind::Time},
    {TC_TxContentLength, "TxContentLength", ColumnKind::Text},
    {TC_TXCompletedBytes, "TXCompletedBytes", ColumnKind::Text},
    {TC_TxFileHash, "TxFileHash", ColumnKind::Text},
    {TC_TxLocalPath, "TxLocalPath", ColumnKind::Text},
    {TC_TxLastWriteTime, "TxLastWriteTime", ColumnKind::Time},
    {TC_TxCompleteTime, "TxCompleteTime", ColumnKind::Time},
    {TC_TxErrorCode, "TxErrorCode", ColumnKind::Text},
    {TC_TxCtxData, "TxCtxData", ColumnKind::Text},
};

// The default branch stands for the complete time, so a further time column needs its own case or
// it would be written with that value. TextOf uses its default for TxCtxData in the same way.
const SYSTEMTIME& TimeOf(const TaskRecord& r, uint64_t bit) {
  switch (bit) {
    case TC_TxCreateTime:
      return r.GetTxCreateTime();
    case TC_TxLastWriteTime:
      return r.GetTxLastWriteTime();
    default:
      return r.GetTxCompleteTime();
  }
}

const std::string& TextOf(const TaskRecord& r, uint64_t bit) {
  switch (bit) {
    case TC_TxID:
      return r.GetTxID();
    case TC_TxName:
      return r.GetTxName();
    case TC_TxContentLength:
      return r.GetTxContentLength();
    case TC_TXCompletedBytes:
      return r.GetTXCompletedBytes();
    case TC_TxFileHash:
      return r.GetTxFileHash();
    case TC_TxLocalPath:
      return r.GetTxLocalPath();
    case TC_TxErrorCode:
      return r.GetTxErrorCode();
    default:
      return r.GetTxCtxData();
  }
}

// Status 5 gives 5, and the text a'b gives 'a''b'. An empty text gives '', so the result is never
// an empty string.
std::string ValueText(const TaskRecord& r, const ColumnInfo& c) {
  switch (c.kind) {
    case ColumnKind::RecordId:
      return std::to_string(r.GetRecordID());
    case ColumnKind::Integer:
      return std::to_string(c.bit == TC_TxType ? r.GetTxType() : r.GetTxStatus());
    case ColumnKind::Time:
      return SqlQuote(TimeToColumnText(TimeOf(r, c.bit)), true);
    case ColumnKind::Text:
      break;
  }
  return SqlQuote(TextOf(r, c.bit), true);
}

template <typename Part>
std::string JoinSetColumns(const TaskRecord& r, Part part) {
  std::string out;
  for (const ColumnInfo& c : kColumns) {
    if (!r.HasColumn(c.bit)) continue;
    // The comma depends on out being non-empty, so part must return some text for each column or a
    // separator would go missing.
    if (!out.empty()) out += ',';
    out += part(c);
  }
  return out;
}

}  // namespace

std::string BuildColumnList(const TaskRecord& record) {
  return JoinSetColumns(record, [](const ColumnInfo& c) { return std::string(c.name); });
}

std::string BuildValueList(const TaskRecord& record) {
  return JoinSetColumns(record, [&](const ColumnInfo& c) { return ValueText(record, c); });
}

std::string BuildSetList(const TaskRecord& record) {
  return JoinSetColumns(record, [&](const ColumnInfo& c) { return std::string(c.name) + "=" + ValueText(record, c); });
}

void ReadTaskRecord(sq3::cursor& cursor, TaskRecord& record, uint32_t maskLow, uint32_t maskHigh) {
  // High 0x1 and low 0x2 join to 0x100000002. The cast comes first because shifting a 32-bit value
  // by 32 is undefined.
  const uint64_t mask = (static_cast<uint64_t>(maskHigh) << 32) | maskLow;
  for (const ColumnInfo& c : kColumns) {
    if ((mask & c.bit) == 0) continue;
    if (c.kind == ColumnKind::RecordId || c.kind == ColumnKind::Integer) {
      int64_t v = 0;
      cursor.get_int64_by_name(c.name, v);
      if (c.bit == TC_RecordID) {
        record.SetRecordID(v);
      } else if (c.bit == TC_TxType) {
        record.SetTxType(static_cast<int32_t>(v));
      } else {
        record.SetTxStatus(static_cast<int32_t>(v));
      }
      continue;
    }
    std::string text;
    cursor.get_text_by_name(c.name, text);
    if (c.kind == ColumnKind::Time) {
      SYSTEMTIME t;
      // Skipping the setter keeps the bit clear, so a list built from this record later omits the
      // column instead of writing a zero time.
      if (!TimeFromColumnText(text, t)) continue;
      if (c.bit == TC_TxCreateTime) {
        record.SetTxCreateTime(t);
      } else if (c.bit == TC_TxLastWriteTime) {
        record.SetTxLastWriteTime(t);
      } else {
        record.SetTxCompleteTime(t);
      }
      continue;
    }
    switch (c.bit) {
      case TC_TxID: record.SetTxID(text); break;
      case TC_TxName: record.SetTxName(text); break;
      case TC_TxContentLength: record.SetTxContentLength(text); break;
      case TC_TXCompletedBytes: record.SetTXCompletedBytes(text); break;
      case TC_TxFileHash: record.SetTxFileHash(text); break;
      case TC_TxLocalPath: record.SetTxLocalPath(text); break;
      case TC_TxErrorCode: record.SetTxErrorCode(text); break;
      default: record.SetTxCtxData(text); break;
    }
  }
}

std::string SizeToColumnText(int64_t size) { return std::to_string(static_cast<uint64_t>(size)); }

int64_t SizeFromColumnText(const std::string& text) {
  // strtoull takes blanks and a sign and keeps all 64 bits, so the unsigned
  // text of a negative size comes back as that size.
  return static_cast<int64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

int32_t IntFromColumnText(const std::string& text) { return std::atoi(text.c_str()); }

std::string TimeToColumnText(const SYSTEMTIME& time) { return WideToUtf8(SystemTimeToString(time)); }

bool TimeFromColumnText(const std::string& text, SYSTEMTIME& time) {
  if (text.empty()) return false;
  return ParseTimeString(Utf8ToWide(text), time);
}

std::string WriteCtxDocument(const char* type, const CtxDocumentFields& fields) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("orvane_tx_task");
  root.append_attribute("type") = type;
  // Values go in raw because pugixml escapes markup characters when it saves. An empty value is
  // set too, which gives its element an opening and a closing tag.
  for (const auto& [name, value] : fields) root.append_child(name).text().set(value.c_str());
  std::ostringstream out;
  doc.save(out, "\t", pugi::format_indent);
  return out.str();
}

std::error_code ReadCtxDocument(const std::string& text, const char* type, const std::vector<const char*>& names,
                                std::vector<std::string>& values) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) {
    return std::error_code(kCtxDataUnreadable, std::generic_category());
  }
  pugi::xml_node root = doc.child("orvane_tx_task");
  // A missing attribute reads as an empty string and so fails against a real type name. The
  // std::string makes this a comparison of characters; two char pointers would compare addresses.
  if (!root || std::string(root.attribute("type").as_string()) != type) {
    return std::error_code(kCtxDataWrongKind, std::generic_category());
  }
  // Clearing waits until both checks have passed, so a failed read keeps the caller's values. A
  // missing child yields a null node with empty text, so values ends up with one entry per name.
  values.clear();
  for (const char* name : names) values.emplace_back(root.child(name).text().as_string());
  return {};
}
