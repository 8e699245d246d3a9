#pragma once
// Routines the response parsers of the service operations share: the XML
// error body, the XML file lists, checked JSON reading and the enterprise
// picture preview address.

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/export.h"
#include "net/file_model.h"
#include "net/request_records.h"

namespace eRestAPI {
class Session;
}

// One joined co-share folder of the enterprise co-share list.
struct LUMORA_API CoshareFolderItem {
  CoshareFolderItem();
  virtual ~CoshareFolderItem();

  std::string fileId;
  std::string corpId;
  std::string coshareId;
  std::string coshareName;
  std::string creatorId;
  std::string creatorName;
  std::string createTime;
  std::string modifyTime;
  int64_t shareUsedSize = 0;
  int64_t totalNum = 0;
  int64_t operRole = 0;
  std::string extra;
  int32_t extraValue = 0;
};

// The current enterprise user id, set by the enterprise manager.
class LUMORA_API CorpInfoManager {
 public:
  static CorpInfoManager& Get();

  std::string GetCorpUserId() const;
  void SetCorpUserId(const std::string& id);

 private:
  CorpInfoManager() = default;
  mutable std::recursive_mutex mutex_;
  std::string corpUserId_;
};

// Error body <error><code/><message/></error>: the code's value in the server
// category, success when there is no code. A non-empty message replaces *message.
LUMORA_API std::error_code ParseXmlErrorBody(const pugi::xml_document& doc, int32_t& value,
                                             std::string& message);
// Fills the record's error value and message from an XML error body.
LUMORA_API void ParseXmlResponseError(NDRESPAR_BASE& record, const pugi::xml_document& doc);

// Reads <file> and <folder> children (folders recursively through "fileList")
// into the list; false at the first invalid file (items so far stay).
LUMORA_API bool ParseFileListNode(FileBaseList& list, const pugi::xml_node& node,
                                  const std::string& parentId);
// The short walk of the batch-move answer.
LUMORA_API bool ParseFileNode(FileBaseList& list, const pugi::xml_node& node);

// The JSON text of a service answer: its body up to the first zero byte.
// The service's readers append a zero byte to the body and read up to the
// first one, so whatever follows it is no part of the answer. Each answer is
// cut here once, where its body is handed to the JSON readers below, so that
// the reader of the whole and the one of its pieces see the same text.
LUMORA_API std::string_view JsonAnswerText(std::string_view body);

// Parses a body (which need not be zero-terminated) as XML, or a JSON text.
// A JSON text still holding a zero byte (an answer not cut by JsonAnswerText)
// is malformed; "\u0000" in a string is a character like any other.
LUMORA_API bool ParseXmlText(const std::string& body, pugi::xml_document& doc);
LUMORA_API bool ParseJsonText(std::string_view text, Json::Value& root);

// A long JSON answer read an element at a time: the text spans (offset,
// length) of the elements of the array that is member `name` of the top-level
// object, and that object's other members as a text of their own. False when
// the split cannot tell the shape for sure (not an object, the member missing,
// twice or not an array, a comment, an escaped key, malformed text): the
// caller then parses the text whole.
LUMORA_API bool SplitJsonArrayMember(std::string_view text, const char* name, std::string& rest,
                                     std::vector<std::pair<std::size_t, std::size_t>>& elements);

// Reads members of a JSON object the way the parsers expect (a missing member
// reads as empty text, false or 0; a boolean read as a number gives 0 or 1).
// A value of a type that cannot be converted, or a value that is not an
// object, clears the shared ok flag instead of throwing; the parser then
// answers 10009.
class LUMORA_API JsonObjectReader {
 public:
  JsonObjectReader(const Json::Value& object, bool& ok);

  const Json::Value& Value() const { return object_; }
  bool Has(const char* key) const;
  std::string Text(const char* key);
  bool Bool(const char* key);
  int32_t Int(const char* key);
  int64_t Int64(const char* key);
  uint64_t UInt64(const char* key);
  // An array member (empty when missing or null).
  const Json::Value& Array(const char* key);
  // An object member (null when missing).
  const Json::Value& Object(const char* key);

 private:
  const Json::Value& Member(const char* key);
  void Fail() { ok_ = false; }

  const Json::Value& object_;
  bool& ok_;
};

// "errorCode" / "errorMsg" of a JSON answer into the record; false when the
// root is not an object or a member has the wrong type.
LUMORA_API bool ParseJsonResponseError(NDRESPAR_BASE& record, const Json::Value& root);
// The same as an outcome: 10009 when the shape is wrong, the server's error
// when the answer names one, else success (go on reading the body).
LUMORA_API std::error_code JsonResponseErrorCode(NDRESPAR_BASE& record, const Json::Value& root);

// The signed preview address of an enterprise picture; empty without a valid
// session or without an HTTPS host (the address carries the session key).
LUMORA_API std::string BuildCorpImageUrl(const std::string& fileId, const std::string& size);
// The same with everything given (for tests).
LUMORA_API std::string BuildCorpImageUrlWith(const std::string& host, const std::string& corpUserId,
                                             const std::shared_ptr<eRestAPI::Session>& session,
                                             const std::string& fileId, const std::string& size,
                                             int32_t timeStamp);
