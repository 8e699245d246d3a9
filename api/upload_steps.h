#pragma once
// Steps the personal and the family upload requests share. Internal.

#include <string>
#include <system_error>
#include <type_traits>

#include <pugixml.hpp>

#include "api/upload_records.h"
#include "net/error.h"
#include "net/response_parse.h"

namespace uploadsteps {

// How an answer's "fileDataExists" reads.
enum class DataExists {
  kNonZero,  // any non-zero number: the service holds the data
  kOnlyOne,  // only the text "1" does; without the element the record keeps its value
};

inline bool ReadDataExists(const pugi::xml_node& root, DataExists rule, bool current) {
  if (rule == DataExists::kNonZero) return XmlChildInt64(root, "fileDataExists") != 0;
  std::string text = XmlChildText(root, "fileDataExists");
  return text.empty() ? current : text == "1";
}

// The <uploadFile> answer of a create or a status request: the id, both
// addresses and whether the service holds the data. A status answer also
// names the bytes already held (in its sizeElement) and must carry the
// upload address. 10009 when the id or an address it needs is missing.
template <class Record>
std::error_code ParseUploadFileAnswer(Record& record, const pugi::xml_document& doc,
                                      DataExists rule, const char* sizeElement = nullptr) {
  constexpr bool kStatus = std::is_same_v<Record, NDRESPAR_GETULFILESTATE>;
  ParseXmlResponseError(record, doc);
  if (record.errorValue != 0) return std::error_code();
  pugi::xml_node root = doc.child("uploadFile");
  record.uploadFileId = XmlChildText(root, "uploadFileId");
  record.fileUploadUrl = XmlChildText(root, "fileUploadUrl");
  record.fileCommitUrl = XmlChildText(root, "fileCommitUrl");
  if constexpr (kStatus) record.size = XmlChildInt64(root, sizeElement);
  record.fileDataExists = ReadDataExists(root, rule, record.fileDataExists);
  if (record.uploadFileId.empty() || record.fileCommitUrl.empty() ||
      (kStatus && record.fileUploadUrl.empty())) {
    record.errorValue = ND_ERR_BAD_RESPONSE;
  }
  return std::error_code();
}

}  // namespace uploadsteps
