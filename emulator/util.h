// Small helpers of the service emulator: digests, the XXTEA block cipher,
// hexadecimal and URL texts, dates. Written for the emulator alone so that it
// never shares a misreading with the client's own code.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace emu {

std::string HexLower(const void* data, size_t n);
std::string HexLower(std::string_view bytes);
std::string ToUpper(std::string s);
std::string ToLower(std::string s);
// Two hex digits per byte; false on an odd length or a non-hex digit.
bool HexDecode(std::string_view hex, std::string* out);

std::string HmacSha1Hex(std::string_view key, std::string_view data);
std::string Md5Hex(std::string_view data);

// Incremental MD5 (lower-case hex result).
class Md5Stream {
public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  void Update(const void* data, size_t n);
  std::string FinalHex();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// MD5 of a whole file streamed in blocks; empty text when it cannot be read.
std::string Md5OfFile(const std::string& path, uint64_t* size = nullptr);

// Corrected block TEA over little-endian words, key of the first 16 bytes
// (zero padded). Encrypt appends the length word; Decrypt checks it.
std::string XxteaEncrypt(std::string_view data, std::string_view key);
bool XxteaDecrypt(std::string_view data, std::string_view key, std::string* out);
// The raw block transform over n >= 2 words (exposed for test vectors).
void XxteaWords(std::vector<uint32_t>& v, const uint32_t key[4], bool encipher);

// Percent-decoding of a query component: "+" is a space; a malformed escape
// makes the whole value invalid.
bool UrlDecode(std::string_view in, std::string* out);
// Encoding as the client does it: A-Z a-z 0-9 - _ . ! * ( ) kept, space as
// "+", other bytes as "%" and two lower-case hex digits.
std::string UrlEncode(std::string_view in);

// Raw query of a target ("/a?b=c" gives "b=c").
std::string_view QueryOf(std::string_view target);
std::string_view PathOf(std::string_view target);

// Parsed query: first value of each name wins; false on a malformed escape.
using Query = std::map<std::string, std::string>;
bool ParseQuery(std::string_view query, Query* out);

// Path and query of an address: from the first "/" after "//" (empty when
// there is none).
std::string UriOf(const std::string& url);
// Whether a request target goes to an issued address (the client may add its
// own query items after it).
bool TargetMatches(const std::string& target, const std::string& issued_url);

std::string RandomToken(size_t n);       // [A-Za-z0-9]
std::string FormatHttpDate(std::time_t t);
// Accepts the RFC 1123 form only; false otherwise.
bool ParseHttpDate(const std::string& text, std::time_t* out);
std::string FormatLocalStamp(std::time_t t);   // "YYYY-MM-DD hh:mm:ss" (UTC)

bool ParseInt64(std::string_view s, int64_t* out);   // whole text, decimal
// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view s);
// A file or folder name the service accepts: UTF-8, not empty, not "." or
// "..", without "/", "\\", NUL, CR or LF.
bool ValidItemName(std::string_view name);
std::string ReadFileText(const std::string& path);
// Writes through "<path>.tmp", created 0600, then renamed over path.
bool WriteFileText(const std::string& path, const std::string& text);
// A folder only its owner can enter (made when missing, narrowed when wider).
bool MakePrivateDir(const std::filesystem::path& dir);
// Narrows everything under dir (dir included) to 0700 folders and 0600 files.
void NarrowTree(const std::filesystem::path& dir);

// XML answers: the document as sent (raw UTF-8), a fresh document with its
// declaration and root element, and a text child.
std::string DocText(const pugi::xml_document& doc);
pugi::xml_node NewDoc(pugi::xml_document& doc, const char* root);
void Add(pugi::xml_node n, const char* name, const std::string& v);
void Add(pugi::xml_node n, const char* name, int64_t v);

}  // namespace emu
