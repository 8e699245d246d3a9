/*
 * Turns the service's XML and JSON answers into records, file lists and error codes, and builds
 * signed image addresses. XML goes through ParseXmlText into a document that the error and file
 * list parsers walk. JSON is cut by JsonAnswerText, read by ParseJsonText and taken apart with
 * JsonObjectReader, which gives neutral values for wrong types and reports the failure through one
 * shared flag. SplitJsonArrayMember lets a large array be parsed element by element. The image
 * address joins the current session, the corp user id kept in CorpInfoManager and a cached host.
 */
#include "net/response_parse.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <sstream>

#include <json/reader.h>

#include "net/error.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "net/sign.h"
#include "core/env.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

CoshareFolderItem::CoshareFolderItem() = default;
CoshareFolderItem::~CoshareFolderItem() = default;

// The instance is created on first use and never destroyed, so threads still running at exit can
// go on using it.
CorpInfoManager& CorpInfoManager::Get() {
  static CorpInfoManager* instance = new CorpInfoManager();
  return *instance;
}

std::string CorpInfoManager::GetCorpUserId() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return corpUserId_;
}

void CorpInfoManager::SetCorpUserId(const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  corpUserId_ = id;
}

namespace {

// Nested folders deeper than this are refused rather than recursed into.
constexpr int kMaxFolderDepth = 64;

// pugixml gives a null node for a missing child and an empty text for a null node, so a missing
// element and an empty one both read as "".
std::string ChildText(const pugi::xml_node& node, const char* name) {
  return node.child(name).text().get();
}

// Leading integer of a text (like atoi); 0 when there is none or it overflows.
int64_t LeadingInt64(const std::string& text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' ||
                               text[pos] == '\n')) {
    ++pos;
  }
  // from_chars takes a minus sign but no plus sign, so the plus is stepped over here: " +42abc"
  // gives 42.
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
  }
  int64_t value = 0;
  auto result = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  if (result.ec != std::errc()) {
    return 0;
  }
  return value;
}

int64_t ChildInt64(const pugi::xml_node& node, const char* name) {
  return LeadingInt64(ChildText(node, name));
}

int32_t ChildInt32(const pugi::xml_node& node, const char* name) {
  int64_t value = ChildInt64(node, name);
  // A value outside 32 bits reads as 0 instead of wrapping: 3000000000 gives 0, not a negative
  // number.
  if (value < INT32_MIN || value > INT32_MAX) {
    return 0;
  }
  return static_cast<int32_t>(value);
}

// The whole text as a 64-bit integer.
bool StrictInt64(const std::string& text, int64_t& value) {
  if (text.empty()) {
    return false;
  }
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer must reach the end of the text: "12" passes, while "12a", " 12" and "+12" do
  // not.
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool IsValidFile(const FILE_INFO& file) {
  // The numbers read as 0 when missing or unreadable, so rev == 0 also catches a file without a
  // usable rev. An md5 is demanded only of files with content; an empty file may lack it.
  if (file.rev == 0 || file.id.empty() || file.name.empty()) {
    return false;
  }
  return !(file.size > 0 && file.md5.empty());
}

void ReadIcon(FILEBASE_INFO& item, const pugi::xml_node& node) {
  pugi::xml_node icon = node.child("icon");
  item.icon.max600 = ChildText(icon, "max600");
  item.icon.largeUrl = ChildText(icon, "largeUrl");
  item.icon.mediumUrl = ChildText(icon, "mediumUrl");
  item.icon.smallUrl = ChildText(icon, "smallUrl");
}

// Reads one level of files and folders and calls itself for the list inside each folder. The top
// list has depth 0 and lists down to depth 64 are read; a folder found at depth 64 fails the
// parse, even one without a list of its own. After a false return the list keeps the items added
// before the failure, so the caller must not take it as complete.
bool ParseFileListLevel(FileBaseList& list, const pugi::xml_node& node,
                        const std::string& parentId, int depth) {
  if (depth > kMaxFolderDepth) {
    return false;
  }
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    if (std::strcmp(child.name(), "file") == 0) {
      auto file = std::make_shared<FILE_INFO>();
      file->id = ChildText(child, "id");
      // Comes from the enclosing call, not from the XML: inside a folder it is that folder's id.
      file->parentFolderId = parentId;
      file->path = ChildText(child, "path");
      file->name = ChildText(child, "name");
      file->starLabel = ChildInt32(child, "starLabel");
      file->size = ChildInt64(child, "size");
      file->md5 = ChildText(child, "md5");
      file->createDate = ChildText(child, "createDate");
      file->lastOpTime = ChildText(child, "lastOpTime");
      file->rev = ChildInt64(child, "rev");
      file->mediaType = ChildInt32(child, "mediaType");
      ReadIcon(*file, child);
      if (!IsValidFile(*file)) {
        // One invalid file fails the whole parse, since each outer level passes the false on.
        return false;
      }
      list.push_back(std::move(file));
    } else if (std::strcmp(child.name(), "folder") == 0) {
      if (!child.child("id")) {
        // A folder without an id element is left out together with all it contains, and the parse
        // goes on.
        continue;
      }
      auto folder = std::make_shared<FOLDER_INFO>();
      folder->id = ChildText(child, "id");
      folder->parentFolderId = parentId;
      folder->groupSpaceId = ChildText(child, "groupSpaceId");
      folder->path = ChildText(child, "path");
      folder->name = ChildText(child, "name");
      folder->starLabel = ChildInt32(child, "starLabel");
      folder->createDate = ChildText(child, "createDate");
      folder->lastOpTime = ChildText(child, "lastOpTime");
      folder->rev = ChildInt64(child, "rev");
      // A folder without a fileList hands over a null node, which has no children, so its
      // childList stays empty.
      if (!ParseFileListLevel(folder->childList, child.child("fileList"), folder->id,
                              depth + 1)) {
        return false;
      }
      list.push_back(std::move(folder));
    }
  }
  return true;
}

bool InRange(double value, double low, double high) {
  // The finite check also turns away NaN and infinities before a caller casts the value to an
  // integer.
  return std::isfinite(value) && value >= low && value <= high;
}

// A JSON member read as an integer: null reads 0, a boolean 0 or 1, an
// integer when fits(v), a real number when it lies within [low, high]. False
// for anything else (out stays 0).
template <class T, class Fits, class Exact>
bool ReadJsonInteger(const Json::Value& v, Fits&& fits, Exact&& exact, double low, double high,
                     T& out) {
  out = 0;
  switch (v.type()) {
    case Json::nullValue:
      return true;
    case Json::booleanValue:
      out = v.asBool() ? 1 : 0;
      return true;
    case Json::intValue:
    case Json::uintValue:
      if (fits(v)) {
        out = exact(v);
        return true;
      }
      return false;
    case Json::realValue:
      // The range is tested before the cast, because casting a double that the target type cannot
      // hold is undefined. The cast drops the fraction: 3.7 gives 3 and -3.7 gives -3.
      if (InRange(v.asDouble(), low, high)) {
        out = static_cast<T>(v.asDouble());
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

// Both value and message are in-out, but only message can survive: value is set on either path, to
// 0 when there is no code, while message is replaced only by a non-empty text that comes with a
// code.
std::error_code ParseXmlErrorBody(const pugi::xml_document& doc, int32_t& value,
                                  std::string& message) {
  pugi::xml_node error = doc.child("error");
  std::string code = ChildText(error, "code");
  if (!code.empty()) {
    value = ServerErrorNameToValue(code);
    std::string text = ChildText(error, "message");
    if (!text.empty()) {
      message = text;
    }
  } else {
    value = 0;
  }
  return MakeServerErrorCode(value);
}

void ParseXmlResponseError(NDRESPAR_BASE& record, const pugi::xml_document& doc) {
  int32_t value = record.errorValue;
  std::error_code error = ParseXmlErrorBody(doc, value, record.message);
  record.errorValue = error ? error.value() : 0;
}

// Entry point of the recursion; parentId becomes the parentFolderId of the items on the top level
// only.
bool ParseFileListNode(FileBaseList& list, const pugi::xml_node& node,
                       const std::string& parentId) {
  return ParseFileListLevel(list, node, parentId, 0);
}

// Flat counterpart of ParseFileListNode: it does not go into folders and leaves path,
// parentFolderId, starLabel and mediaType unset. An invalid file still fails the whole list, while
// an unfit folder is only skipped.
bool ParseFileNode(FileBaseList& list, const pugi::xml_node& node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) {
      continue;
    }
    if (std::strcmp(child.name(), "file") == 0) {
      auto file = std::make_shared<FILE_INFO>();
      file->id = ChildText(child, "id");
      file->name = ChildText(child, "name");
      file->size = ChildInt64(child, "size");
      file->md5 = ChildText(child, "md5");
      file->createDate = ChildText(child, "createDate");
      file->rev = ChildInt64(child, "rev");
      file->lastOpTime = ChildText(child, "lastOpTime");
      ReadIcon(*file, child);
      // A file without a medium icon shows its small one instead.
      if (file->icon.mediumUrl.empty()) {
        file->icon.mediumUrl = file->icon.smallUrl;
      }
      if (!IsValidFile(*file)) {
        return false;
      }
      list.push_back(std::move(file));
    } else if (std::strcmp(child.name(), "folder") == 0) {
      int64_t id = 0;
      // Only folders whose id is a whole number from 0 up are taken: "15" and "0" pass, "-1",
      // "15x" and an empty id are skipped.
      if (!child.child("id") || !StrictInt64(ChildText(child, "id"), id) || id < 0) {
        continue;
      }
      auto folder = std::make_shared<FOLDER_INFO>();
      folder->id = ChildText(child, "id");
      folder->name = ChildText(child, "name");
      folder->createDate = ChildText(child, "createDate");
      folder->rev = ChildInt64(child, "rev");
      folder->lastOpTime = ChildText(child, "lastOpTime");
      list.push_back(std::move(folder));
    }
  }
  return true;
}

bool ParseXmlText(const std::string& body, pugi::xml_document& doc) {
  // load_buffer works on its own copy, so the document stays valid after body is gone.
  pugi::xml_parse_result result = doc.load_buffer(body.data(), body.size());
  return static_cast<bool>(result);
}

namespace {

constexpr std::size_t kNoEnd = std::string::npos;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t SkipJsonSpace(std::string_view t, std::size_t p) {
  while (p < t.size() && IsJsonSpace(t[p])) ++p;
  return p;
}

// Just past the string that starts at p (a quote); kNoEnd when unterminated.
std::size_t JsonStringEnd(std::string_view t, std::size_t p) {
  for (++p; p < t.size(); ++p) {
    if (t[p] == '\\') {
      // Steps over the escaped character, so an escaped quote does not end the string. A backslash
      // as the last character moves p past the end and the string counts as unterminated.
      ++p;
    } else if (t[p] == '"') {
      return p + 1;
    }
  }
  return kNoEnd;
}

// Just past the value that starts at p; kNoEnd when it is not one the split
// can be sure of. Brackets are only counted here: the parser that reads the
// pieces checks them.
std::size_t JsonValueEnd(std::string_view t, std::size_t p) {
  if (p >= t.size()) return kNoEnd;
  if (t[p] == '"') return JsonStringEnd(t, p);
  // One depth counter serves both kinds of bracket. For {"a":[1]} it goes 1, 2, 1, 0 and the
  // result is 9, just past the last brace; [1} would pass here as well.
  if (t[p] == '{' || t[p] == '[') {
    int depth = 0;
    for (; p < t.size(); ++p) {
      const char c = t[p];
      if (c == '"') {
        const std::size_t end = JsonStringEnd(t, p);
        if (end == kNoEnd) return kNoEnd;
        // The loop adds one before the next turn, so it goes on just past the string. Brackets
        // inside strings are thereby never counted.
        p = end - 1;
      } else if (c == '{' || c == '[') {
        if (++depth > 256) return kNoEnd;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return p + 1;
      } else if (c == '/') {
        return kNoEnd;  // a comment: the whole parser knows them
      }
    }
    return kNoEnd;
  }
  // A number or literal runs up to a comma, a closing bracket or white space. Its spelling is not
  // checked here, but a quote, slash or opening bracket inside it makes the split give up.
  std::size_t end = p;
  while (end < t.size() && t[end] != ',' && t[end] != '}' && t[end] != ']' && !IsJsonSpace(t[end])) {
    if (t[end] == '/' || t[end] == '"' || t[end] == '{' || t[end] == '[') return kNoEnd;
    ++end;
  }
  // Nothing was read, as with the missing first element in [,1], so this is no value.
  return end == p ? kNoEnd : end;
}

}  // namespace

// Takes one array member out of a JSON object without parsing it: rest gets the object without
// that member, elements the offset and length of each array element within text. For
// {"a":1,"list":[2,30],"b":3} and the name list, rest is {"a":1,"b":3} and elements are (15,1) and
// (17,2). False means the text cannot be split this way or has no such member; rest and elements
// may then be half filled and must not be used.
bool SplitJsonArrayMember(std::string_view text, const char* name, std::string& rest,
                          std::vector<std::pair<std::size_t, std::size_t>>& elements) {
  rest.clear();
  elements.clear();
  const std::string key = std::string("\"") + name + "\"";
  std::size_t p = SkipJsonSpace(text, 0);
  if (p >= text.size() || text[p] != '{') return false;
  p = SkipJsonSpace(text, p + 1);
  rest = "{";
  bool found = false;
  bool first = true;
  // An empty object cannot hold the member, so there is nothing to split.
  if (p < text.size() && text[p] == '}') return false;
  for (;;) {
    if (p >= text.size() || text[p] != '"') return false;
    const std::size_t keyStart = p;
    const std::size_t keyEnd = JsonStringEnd(text, p);
    if (keyEnd == kNoEnd) return false;
    // An escape could spell the wanted name in other bytes, and the plain comparison below would
    // miss it, so any key with a backslash is refused.
    if (text.find('\\', keyStart) < keyEnd) return false;
    p = SkipJsonSpace(text, keyEnd);
    if (p >= text.size() || text[p] != ':') return false;
    const std::size_t valueStart = SkipJsonSpace(text, p + 1);
    const std::size_t valueEnd = JsonValueEnd(text, valueStart);
    if (valueEnd == kNoEnd) return false;
    if (text.compare(keyStart, keyEnd - keyStart, key) == 0) {
      // Its elements are parsed one by one, its own brackets never: they
      // must be a pair here.
      if (found || text[valueStart] != '[' || text[valueEnd - 1] != ']') return false;
      found = true;
      std::size_t q = SkipJsonSpace(text, valueStart + 1);
      if (q < text.size() && text[q] == ']') {
        // Moves q past the loop's limit, so an empty array succeeds with no elements.
        q = valueEnd;
      }
      while (q < valueEnd - 1) {
        const std::size_t end = JsonValueEnd(text, q);
        // valueEnd - 1 is the array's closing bracket, and no element may reach beyond it.
        if (end == kNoEnd || end > valueEnd - 1) return false;
        elements.emplace_back(q, end - q);
        q = SkipJsonSpace(text, end);
        if (q < valueEnd - 1 && text[q] == ',') {
          q = SkipJsonSpace(text, q + 1);
        } else if (q != valueEnd - 1) {
          // Two elements without a comma between them, as in [1 2], end here.
          return false;
        }
      }
    } else {
      // first speaks of the members kept in rest, not of those in text, so taking out the leading
      // member leaves no stray comma.
      if (!first) rest += ',';
      rest.append(text, keyStart, valueEnd - keyStart);
      first = false;
    }
    p = SkipJsonSpace(text, valueEnd);
    if (p < text.size() && text[p] == ',') {
      // After a comma the loop demands another quoted key, so {"a":1,} is refused at the brace.
      p = SkipJsonSpace(text, p + 1);
      continue;
    }
    if (p >= text.size() || text[p] != '}') return false;
    // Only white space may follow the closing brace, matching failIfExtra in ParseJsonText.
    if (SkipJsonSpace(text, p + 1) != text.size()) return false;
    break;
  }
  rest += '}';
  return found;
}

// Without a zero byte, find gives npos and the whole body is returned. The result is a view into
// body, which must outlive it.
std::string_view JsonAnswerText(std::string_view body) { return body.substr(0, body.find('\0')); }

bool ParseJsonText(std::string_view text, Json::Value& root) {
  // The reader takes a zero byte outside a string for the end of the text
  // but reads one inside a string: a text holding one would read one way
  // whole and another in pieces. Answers reach here cut at their first one.
  if (text.find('\0') != std::string_view::npos) {
    root = Json::Value();
    return false;
  }
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Text after the first complete value makes the parse fail instead of being ignored.
  builder["failIfExtra"] = true;
  builder["stackLimit"] = 256;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    // No error text: making it reads one byte past a malformed text that
    // ends in "\r", and a view need not end where readable memory goes on.
    return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
  } catch (const std::exception&) {
    // Nesting beyond the stack limit ends up here.
    root = Json::Value();
    return false;
  }
}

// A wrong type does not stop the reading: it calls Fail and gives a neutral value, so a caller can
// read all its members and look at ok once at the end. ParseJsonResponseError works this way.
JsonObjectReader::JsonObjectReader(const Json::Value& object, bool& ok)
    : object_(object), ok_(ok) {
  if (!object_.isObject()) {
    Fail();
  }
}

const Json::Value& JsonObjectReader::Member(const char* key) {
  static const Json::Value kNull;
  // jsoncpp raises an error when find is called on an array or a scalar, so such a value is
  // treated as having no members. The constructor has already called Fail for it.
  if (!object_.isObject()) {
    return kNull;
  }
  const Json::Value* found = object_.find(key, key + std::strlen(key));
  return found ? *found : kNull;
}

bool JsonObjectReader::Has(const char* key) const {
  return object_.isObject() && object_.isMember(key);
}

// A missing member and a JSON null both give an empty text without a failure. Numbers and booleans
// are turned into text, so 5 gives "5"; arrays and objects fail.
std::string JsonObjectReader::Text(const char* key) {
  const Json::Value& v = Member(key);
  switch (v.type()) {
    case Json::nullValue:
      return std::string();
    case Json::stringValue:
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return v.asString();
    default:
      Fail();
      return std::string();
  }
}

// Numbers count as true unless they are zero. A string fails, even "true".
bool JsonObjectReader::Bool(const char* key) {
  const Json::Value& v = Member(key);
  switch (v.type()) {
    case Json::nullValue:
      return false;
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return v.asBool();
    default:
      Fail();
      return false;
  }
}

// A missing member gives 0 without a failure, while 2147483648 gives 0 with one; only ok tells the
// two apart.
int32_t JsonObjectReader::Int(const char* key) {
  int32_t value = 0;
  if (!ReadJsonInteger(
          Member(key), [](const Json::Value& v) { return v.isInt(); },
          [](const Json::Value& v) { return v.asInt(); }, INT32_MIN, INT32_MAX, value)) {
    Fail();
  }
  return value;
}

// The upper bound for real numbers, 9223372036854774784, is 2^63 - 1024, the largest double below
// 2^63. The lower bound -2^63 is exact as a double and is allowed.
int64_t JsonObjectReader::Int64(const char* key) {
  int64_t value = 0;
  // 2^63 itself is not representable; stay strictly below it.
  if (!ReadJsonInteger(
          Member(key), [](const Json::Value& v) { return v.isInt64(); },
          [](const Json::Value& v) { return v.asInt64(); }, -9223372036854775808.0,
          9223372036854774784.0, value)) {
    Fail();
  }
  return value;
}

// The same scheme with 2^64 - 2048, the largest double below 2^64, as the upper bound. Negative
// numbers fail, whether integer or real.
uint64_t JsonObjectReader::UInt64(const char* key) {
  uint64_t value = 0;
  if (!ReadJsonInteger(
          Member(key), [](const Json::Value& v) { return v.isUInt64(); },
          [](const Json::Value& v) { return v.asUInt64(); }, 0.0, 18446744073709549568.0,
          value)) {
    Fail();
  }
  return value;
}

// The result is an array in every case, so callers can loop over it without a check; a value of
// another type also calls Fail. The reference may point into the parsed document and is then valid
// only as long as that is.
const Json::Value& JsonObjectReader::Array(const char* key) {
  static const Json::Value kEmptyArray(Json::arrayValue);
  const Json::Value& v = Member(key);
  if (v.isArray()) {
    return v;
  }
  if (!v.isNull()) {
    Fail();
  }
  return kEmptyArray;
}

const Json::Value& JsonObjectReader::Object(const char* key) {
  static const Json::Value kNull;
  const Json::Value& v = Member(key);
  // A missing member comes back as null without a failure. A JsonObjectReader built on that null
  // would fail, so a caller must test an optional member first.
  if (v.isObject() || v.isNull()) {
    return v;
  }
  Fail();
  return kNull;
}

bool ParseJsonResponseError(NDRESPAR_BASE& record, const Json::Value& root) {
  bool ok = true;
  JsonObjectReader reader(root, ok);
  std::string code = reader.Text("errorCode");
  int32_t value = 0;
  if (!code.empty()) {
    value = ServerErrorNameToValue(code);
    std::string text = reader.Text("errorMsg");
    if (!text.empty()) {
      record.message = text;
    }
  }
  // Written even when there is no errorCode, so an earlier value in the record is reset to 0. The
  // message keeps its old text unless a new one arrived.
  record.errorValue = value;
  return ok;
}

std::error_code JsonResponseErrorCode(NDRESPAR_BASE& record, const Json::Value& root) {
  // Tested before errorValue, because an answer that is not an object leaves that at 0 and would
  // otherwise pass for a success.
  if (!ParseJsonResponseError(record, root)) {
    return MakeServerErrorCode(ND_ERR_BAD_RESPONSE);
  }
  if (record.errorValue != 0) {
    return MakeServerErrorCode(record.errorValue);
  }
  return std::error_code();
}

std::string BuildCorpImageUrlWith(const std::string& host, const std::string& corpUserId,
                                  const std::shared_ptr<eRestAPI::Session>& session,
                                  const std::string& fileId, const std::string& size,
                                  int32_t timeStamp) {
  if (!session || !session->IsValid()) {
    return std::string();
  }
  // The address carries the session key: never build it on a plain-text host.
  static const char kHttps[] = "https://";
  if (host.compare(0, sizeof(kHttps) - 1, kHttps) != 0) {
    return std::string();
  }
  // The signature is made from the plain values, while the address carries their encoded forms.
  // The same timeStamp goes into both.
  std::string signature =
      SignCorpImageRequest(session, "GET", corpUserId, fileId, size, timeStamp);
  std::string url = host + "/image/corpImageAction";
  url += "?corpUserId=" + UrlEncode(corpUserId);
  url += "&fileId=" + UrlEncode(fileId);
  url += "&size=" + UrlEncode(size);
  url += "&sessionKey=" + UrlEncode(session->GetSessionKey());
  url += "&signature=" + signature;
  url += "&timeStamp=" + std::to_string(timeStamp);
  return url;
}

namespace {

// pageservcfg.xml "corp_image_host", else the API host. Read again whenever
// the (cached) API host changes, so a new configuration is picked up.
std::string CorpImageHost() {
  static std::mutex mutex;
  // Never destroyed: answers are parsed on worker threads until exit.
  static std::string* const cachedApiHost = new std::string;
  static std::string* const cachedImageHost = new std::string;
  // Fetched before the lock is taken, so the mutex guards only the two cached strings and is not
  // held during this call.
  std::string apiHost = GetApiHost();
  std::lock_guard<std::mutex> lock(mutex);
  // The empty test covers the first call. Without an entry in the configuration the API host
  // itself is cached, so a missing entry is not looked up again until that host changes.
  if (cachedImageHost->empty() || apiHost != *cachedApiHost) {
    std::wstring link;
    *cachedApiHost = apiHost;
    *cachedImageHost = GetXmlConfigString(link, L"corp_image_host", L"pageservcfg.xml", L"link")
                           ? WideToUtf8(link)
                           : apiHost;
  }
  return *cachedImageHost;
}

}  // namespace

// Collects the current session, user id, host and time; a null session is handled by
// BuildCorpImageUrlWith, which then returns an empty string.
std::string BuildCorpImageUrl(const std::string& fileId, const std::string& size) {
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  int32_t timeStamp = static_cast<int32_t>(std::time(nullptr));
  return BuildCorpImageUrlWith(CorpImageHost(), CorpInfoManager::Get().GetCorpUserId(), session,
                               fileId, size, timeStamp);
}
