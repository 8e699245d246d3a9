#pragma once
// Text conversions, URL encoding, number texts, SQL quoting, error tips, the
// system proxy and the program version. Time and path helpers live in
// timeutil.h and pathutil.h and are included here for convenience.
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "core/export.h"
#include "core/pathutil.h"
#include "core/timeutil.h"

// Wide text is UTF-32 on Linux; a conversion of malformed input gives "".
LUMORA_API std::string WideToUtf8(const std::wstring& text);
LUMORA_API std::wstring Utf8ToWide(const std::string& text);
// The same as a new shared string, the form the records of the main program hold.
LUMORA_API std::shared_ptr<std::wstring> Utf8ToWidePtr(const std::string& text);
// The platform's multibyte encoding, which is UTF-8 here.
LUMORA_API std::string WideToAnsi(const std::wstring& text);
LUMORA_API std::wstring AnsiToWide(const std::string& text);
LUMORA_API std::wstring CopyWideString(const std::wstring& text);
// The text without leading and trailing ASCII white space.
LUMORA_API std::string TrimBlanks(const std::string& text);

// Percent-encoding of a value: A-Z a-z 0-9 - _ . ! * ( ) stay, a blank becomes
// "+", every other byte "%xx" (lower-case hex).
LUMORA_API std::string UrlEncode(const std::string& text);
// Percent-encoding of a query: A-Z a-z 0-9 - _ . * stay, a blank becomes "+",
// bytes above 127 are taken as Latin-1 and written as their UTF-8 escapes.
// With onlyAfterQuestion, the text up to and including the first "?" is kept
// and a text without "?" is returned unchanged.
LUMORA_API std::string UrlEncodeQuery(const std::string& text, bool onlyAfterQuestion);
// The URL with "?rand=r_t" or "&rand=r_t" appended (defeats caches).
LUMORA_API std::string AppendRandParam(const std::string& url);

LUMORA_API std::wstring IntToString(int value);
LUMORA_API std::wstring UInt64ToString(uint64_t value);

// Doubles every "'"; with wrap the result is enclosed in single quotes.
LUMORA_API std::string SqlQuote(const char* text, bool wrap);
LUMORA_API std::string SqlQuote(const std::string& text, bool wrap);

// The user text of an error code (errorTips.xml); only the value is looked at
// for the table, the category gives the fallback message.
LUMORA_API std::wstring GetErrorTipText(const std::error_code& code);
// The errorTips.xml key of an error value; "" when the value has no tip.
LUMORA_API std::string GetErrorTipKey(int value);
// Text shown for codes that have no tip.
LUMORA_API const std::wstring& GetDefaultErrorTip();

// The user's proxy from https_proxy / http_proxy (lower or upper case). Host
// and port are left untouched when no proxy is configured; the port is set only
// when a host was found (0 when the text has no port).
LUMORA_API void GetIEProxy(std::wstring& host, int& port);
// no_proxy (or NO_PROXY): hosts the proxy is bypassed for, as configured.
LUMORA_API std::string GetProxyBypassList();

// The program's product version "%d.%d.%d.%d".
LUMORA_API std::string GetClientVersion();
