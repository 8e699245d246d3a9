#include "core/strutil.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "core/xmlconfig.h"

namespace {

bool AppendUtf8(std::string& out, uint32_t cp) {
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    if (!AppendUtf8(out, static_cast<uint32_t>(wc))) return std::string();
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      return std::wstring();
    }
    if (i + len > n) return std::wstring();
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return std::wstring();
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are malformed.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::wstring();
    out += static_cast<wchar_t>(cp);
    i += len;
  }
  return out;
}

std::string WideToAnsi(const std::wstring& text) { return WideToUtf8(text); }
std::wstring AnsiToWide(const std::string& text) { return Utf8ToWide(text); }
std::wstring CopyWideString(const std::wstring& text) { return text; }

std::shared_ptr<std::wstring> Utf8ToWidePtr(const std::string& text) {
  return std::make_shared<std::wstring>(Utf8ToWide(text));
}

std::string TrimBlanks(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

namespace {

const char kHex[] = "0123456789abcdef";

bool IsAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void AppendEscape(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::string UrlEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '*' || c == '(' || c == ')') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

std::string UrlEncodeQuery(const std::string& text, bool onlyAfterQuestion) {
  size_t start = 0;
  std::string out;
  if (onlyAfterQuestion) {
    size_t q = text.find('?');
    if (q == std::string::npos) return text;
    start = q + 1;
    out.assign(text, 0, start);
  }
  for (size_t i = start; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else if (c > 127) {
      // Latin-1 character written as its two-byte UTF-8 form.
      AppendEscape(out, static_cast<unsigned char>(0xC0 | (c >> 6)));
      AppendEscape(out, static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

std::string AppendRandParam(const std::string& url) {
  // The runtime generator is reseeded on every call, as callers expect a fresh
  // value per request; rand() is not required to be thread-safe, so serialise.
  static std::mutex mu;
  int r;
  {
    std::lock_guard<std::mutex> lock(mu);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    r = std::rand();
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  auto tick = static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%crand=%d_%u", url.find('?') == std::string::npos ? '?' : '&', r, tick);
  return url + buf;
}

std::wstring IntToString(int value) { return std::to_wstring(value); }
std::wstring UInt64ToString(uint64_t value) { return std::to_wstring(value); }

std::string SqlQuote(const char* text, bool wrap) { return SqlQuote(std::string(text ? text : ""), wrap); }

std::string SqlQuote(const std::string& text, bool wrap) {
  std::string out;
  out.reserve(text.size() + 2);
  if (wrap) out += '\'';
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  if (wrap) out += '\'';
  return out;
}

std::string GetErrorTipKey(int value) {
  static const std::map<int, const char*> kTips = {
      {10001, "nderr_session_expired"},
      {10002, "nderr_id_not_found"},
      {10003, "nderr_no_privilege"},
      {10006, "nderr_file_is_modified"},
      {10007, "nderr_download_file_access_error"},
      {10012, "nderr_file_locked"},
      {10013, "nderr_no_diskspace"},
      {10016, "nderr_zero_size_file"},
      {10018, "nderr_path_not_exists"},
      {10027, "nderr_db_exception"},
      {10028, "nderr_orvanefile_access_error"},
      {10029, "nderr_file_locked"},
      {11000, "nderr_transfer_data_error"},
      {20010, "nderr_fail_to_create_tmpfile"},
      {20012, "nderr_localfolder_not_exists"},
      {20013, "nderr_localfolder_err"},
      {50004, "nderr_limit_exceeded"},
      {50005, "nderr_not_enough_quota"},
      {50007, "nderr_sessionbreak"},
      {50009, "nderr_uploadfile_verify_failed"},
      {50010, "nderr_uploadfile_not_found"},
      {50022, "nderr_errordownloadfiledeleted"},
      {50025, "nderr_errordownloadfilesharetimeout"},
      {50039, "nderr_corpusernotbelongcorp"},
      {60001, "nderr_file_access_error"},
      {61000, "nderr_timeout"},
      {61002, "nderr_fail_to_connect"},
  };
  auto it = kTips.find(value);
  return it == kTips.end() ? std::string() : std::string(it->second);
}

const std::wstring& GetDefaultErrorTip() {
  static const std::wstring* const kText = new std::wstring(L"网络异常，稍后重试");  // never destroyed
  return *kText;
}

std::wstring GetErrorTipText(const std::error_code& code) {
  std::string key = GetErrorTipKey(code.value());
  if (key.empty()) return GetDefaultErrorTip();
  std::wstring text;
  if (GetXmlConfigString(text, Utf8ToWide(key), L"errorTips.xml", L"value", L"id") && !text.empty()) return text;
  return Utf8ToWide(code.message());
}

namespace {

std::string EnvValue(const char* lower, const char* upper) {
  const char* v = std::getenv(lower);
  if (!v || !*v) v = std::getenv(upper);
  return v ? std::string(v) : std::string();
}

}  // namespace

void GetIEProxy(std::wstring& host, int& port) {
  std::string proxy = EnvValue("https_proxy", "HTTPS_PROXY");
  if (proxy.empty()) proxy = EnvValue("http_proxy", "HTTP_PROXY");
  if (proxy.empty()) proxy = EnvValue("all_proxy", "ALL_PROXY");
  if (proxy.empty()) return;
  // scheme://user:password@host:port/ -> host:port
  size_t p = proxy.find("://");
  if (p != std::string::npos) proxy.erase(0, p + 3);
  p = proxy.find('/');
  if (p != std::string::npos) proxy.erase(p);
  p = proxy.rfind('@');
  if (p != std::string::npos) proxy.erase(0, p + 1);
  std::string h, portText;
  if (!proxy.empty() && proxy[0] == '[') {  // [v6]:port
    size_t close = proxy.find(']');
    if (close == std::string::npos) return;
    h = proxy.substr(1, close - 1);
    if (close + 1 < proxy.size() && proxy[close + 1] == ':') portText = proxy.substr(close + 2);
  } else {
    size_t colon = proxy.find(':');
    h = proxy.substr(0, colon);
    if (colon != std::string::npos) portText = proxy.substr(colon + 1);
  }
  host = Utf8ToWide(h);
  if (h.empty()) return;
  port = std::atoi(portText.c_str());
}

std::string GetProxyBypassList() { return EnvValue("no_proxy", "NO_PROXY"); }

std::string GetClientVersion() {
#ifdef LUMORA_PRODUCT_VERSION
  return LUMORA_PRODUCT_VERSION;
#else
  return "1.0.0.0";
#endif
}
