/*
 * Implements a string class, an untyped pointer array, a string-keyed pointer map and the parsers
 * for textual attribute values. The string class wraps a std::wstring and treats null text as
 * empty or as nothing to do. The container methods store raw pointers and neither copy nor free
 * what they point at. Attribute text has two routes: the Parse functions accept a value only when
 * the whole text fits, leaving the output untouched otherwise, while the To functions keep what
 * they can read and use zero for the rest.
 */
#include "platform/kit/kit_types.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace DuiLib {

CStdString::CStdString(const wchar_t* text, int length) { Assign(text, length); }

wchar_t CStdString::GetAt(int index) const {
  return index >= 0 && index < GetLength() ? m_str[static_cast<size_t>(index)] : L'\0';
}

void CStdString::SetAt(int index, wchar_t ch) {
  if (index >= 0 && index < GetLength()) m_str[static_cast<size_t>(index)] = ch;
}

void CStdString::Append(const wchar_t* text) {
  if (text) m_str += text;
}

// Null empties the string, whereas Append ignores it. A negative length takes everything up to the
// terminator; otherwise length is only an upper limit, so L"abc" with 5 gives three characters.
void CStdString::Assign(const wchar_t* text, int length) {
  if (!text) {
    m_str.clear();
    return;
  }
  if (length < 0) {
    m_str = text;
  } else {
    // Stopping at the terminator keeps a length larger than the text from reading past its end.
    size_t n = 0;
    while (n < static_cast<size_t>(length) && text[n]) ++n;
    m_str.assign(text, n);
  }
}

CStdString& CStdString::operator=(const wchar_t* text) {
  Assign(text);
  return *this;
}
CStdString& CStdString::operator=(const std::wstring& text) {
  m_str = text;
  return *this;
}
CStdString& CStdString::operator=(wchar_t ch) {
  m_str.assign(1, ch);
  return *this;
}
CStdString& CStdString::operator+=(const wchar_t* text) {
  Append(text);
  return *this;
}
CStdString& CStdString::operator+=(const CStdString& text) {
  m_str += text.m_str;
  return *this;
}
CStdString& CStdString::operator+=(wchar_t ch) {
  m_str += ch;
  return *this;
}
CStdString CStdString::operator+(const wchar_t* text) const {
  CStdString r(*this);
  r += text;
  return r;
}
CStdString CStdString::operator+(const CStdString& text) const {
  CStdString r(*this);
  r += text;
  return r;
}
CStdString operator+(const wchar_t* a, const CStdString& b) {
  CStdString r(a);
  r += b;
  return r;
}

int CStdString::Compare(const wchar_t* text) const { return std::wcscmp(m_str.c_str(), text ? text : L""); }

// Folds one character at a time. A string that ends first is the smaller, as its terminator is 0:
// "ab" against "ABC" gives -1. Null compares as empty text.
int CStdString::CompareNoCase(const wchar_t* text) const {
  const wchar_t* a = m_str.c_str();
  const wchar_t* b = text ? text : L"";
  for (;; ++a, ++b) {
    wint_t ca = std::towlower(*a), cb = std::towlower(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

void CStdString::MakeUpper() {
  for (auto& c : m_str) c = static_cast<wchar_t>(std::towupper(c));
}
void CStdString::MakeLower() {
  for (auto& c : m_str) c = static_cast<wchar_t>(std::towlower(c));
}

CStdString CStdString::Left(int length) const {
  length = std::clamp(length, 0, GetLength());
  return CStdString(m_str.substr(0, static_cast<size_t>(length)));
}

// A negative pos counts as 0, and a negative or too large length means the rest: on "hello",
// Mid(2, 10) gives "llo".
CStdString CStdString::Mid(int pos, int length) const {
  if (pos < 0) pos = 0;
  if (pos >= GetLength()) return CStdString();
  if (length < 0 || pos + length > GetLength()) length = GetLength() - pos;
  return CStdString(m_str.substr(static_cast<size_t>(pos), static_cast<size_t>(length)));
}

CStdString CStdString::Right(int length) const {
  // The clamp also keeps the unsigned subtraction below from wrapping when length exceeds the
  // string.
  length = std::clamp(length, 0, GetLength());
  return CStdString(m_str.substr(m_str.size() - static_cast<size_t>(length)));
}

int CStdString::Find(wchar_t ch, int pos) const {
  if (pos < 0 || pos > GetLength()) return -1;
  auto r = m_str.find(ch, static_cast<size_t>(pos));
  return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CStdString::Find(const wchar_t* text, int pos) const {
  // A pos equal to the length is allowed; there only empty text is found, at that position.
  if (!text || pos < 0 || pos > GetLength()) return -1;
  auto r = m_str.find(text, static_cast<size_t>(pos));
  return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CStdString::ReverseFind(wchar_t ch) const {
  auto r = m_str.rfind(ch);
  return r == std::wstring::npos ? -1 : static_cast<int>(r);
}

int CStdString::Replace(const wchar_t* from, const wchar_t* to) {
  if (!from || !*from) return 0;
  // Both texts are copied first, so they may point into this very string while it changes. A null
  // replacement deletes the matches.
  std::wstring f(from), t(to ? to : L"");
  int count = 0;
  size_t pos = 0;
  while ((pos = m_str.find(f, pos)) != std::wstring::npos) {
    m_str.replace(pos, f.size(), t);
    // Steps over the inserted text, so a replacement containing the search text is not matched
    // again: "a" to "aa" turns "aba" into "aabaa" with a count of 2.
    pos += t.size();
    ++count;
  }
  return count;
}

std::wstring FormatWide(const wchar_t* format, va_list args) {
  if (!format) return std::wstring();
  std::vector<wchar_t> buf(256);
  for (;;) {
    va_list copy;
    // vswprintf uses up the argument list it is given, so each retry needs a fresh copy.
    va_copy(copy, args);
    int n = std::vswprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<size_t>(n) < buf.size()) return std::wstring(buf.data(), static_cast<size_t>(n));
    // A negative result does not tell the size needed, so the buffer grows fourfold from 256 and
    // the last try has 4194304 characters. A conversion error looks the same and also ends as an
    // empty string.
    if (buf.size() > (1u << 20)) return std::wstring();  // a format that never fits
    buf.resize(buf.size() * 4);
  }
}

int CStdString::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is complete before m_str changes, so an argument may point into this string's own
  // text.
  m_str = FormatWide(format, args);
  va_end(args);
  return GetLength();
}

int CStdString::SmallFormat(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  m_str = FormatWide(format, args);
  va_end(args);
  return GetLength();
}

CStdPtrArray::CStdPtrArray(int preallocSize) {
  if (preallocSize > 0) m_items.reserve(static_cast<size_t>(preallocSize));
}

int CStdPtrArray::Find(void* item) const {
  auto it = std::find(m_items.begin(), m_items.end(), item);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

bool CStdPtrArray::Add(void* item) {
  m_items.push_back(item);
  return true;
}

// The pointer replaced is not handed back; a caller that owns it must fetch it with GetAt first.
bool CStdPtrArray::SetAt(int index, void* item) {
  if (index < 0 || index >= GetSize()) return false;
  m_items[static_cast<size_t>(index)] = item;
  return true;
}

bool CStdPtrArray::InsertAt(int index, void* item) {
  // An index equal to the size appends; anything beyond that is refused.
  if (index == GetSize()) return Add(item);
  if (index < 0 || index > GetSize()) return false;
  m_items.insert(m_items.begin() + index, item);
  return true;
}

bool CStdPtrArray::Remove(int index) {
  if (index < 0 || index >= GetSize()) return false;
  m_items.erase(m_items.begin() + index);
  return true;
}

void* CStdPtrArray::GetAt(int index) const {
  if (index < 0 || index >= GetSize()) return nullptr;
  return m_items[static_cast<size_t>(index)];
}

CStdStringPtrMap::CStdStringPtrMap(int) {}

// Null means either no such key or a key stored with null data.
void* CStdStringPtrMap::Find(const wchar_t* key) const {
  if (!key) return nullptr;
  auto it = m_map.find(key);
  return it == m_map.end() ? nullptr : it->second;
}

// An existing key keeps its old data and the call returns false; Set is the one that overwrites.
bool CStdStringPtrMap::Insert(const wchar_t* key, void* data) {
  if (!key) return false;
  return m_map.emplace(key, data).second;
}

void* CStdStringPtrMap::Set(const wchar_t* key, void* data) {
  if (!key) return nullptr;
  auto it = m_map.find(key);
  if (it == m_map.end()) {
    m_map.emplace(key, data);
    return nullptr;
  }
  // The old data goes back to the caller, who may still have to release it.
  void* old = it->second;
  it->second = data;
  return old;
}

bool CStdStringPtrMap::Remove(const wchar_t* key) { return key && m_map.erase(key) > 0; }

// Walks from the first entry at each call, so the cost grows with index. The pointer refers to the
// stored key and lasts only as long as that entry.
const wchar_t* CStdStringPtrMap::GetAt(int index) const {
  if (index < 0 || index >= GetSize()) return nullptr;
  auto it = m_map.begin();
  std::advance(it, index);
  return it->first.c_str();
}

namespace attr {

// Only the exact lower-case word counts: "TRUE", "1" and null are all false.
bool ParseBool(const wchar_t* value) { return value && std::wcscmp(value, L"true") == 0; }

namespace {

// Reads one decimal number at p; advances p. False when none is there.
bool ReadNumber(const wchar_t*& p, long& out) {
  const wchar_t* start = p;
  bool neg = false;
  if (*p == L'-' || *p == L'+') {
    neg = *p == L'-';
    ++p;
  }
  if (*p < L'0' || *p > L'9') {
    p = start;
    return false;
  }
  long v = 0;
  while (*p >= L'0' && *p <= L'9') {
    // Checked before the next digit is added, so the largest value accepted is 1000000009, which
    // still fits a 32-bit int.
    if (v > 100000000) return false;  // far past any pixel value
    v = v * 10 + (*p - L'0');
    ++p;
  }
  out = neg ? -v : v;
  return true;
}

// n numbers separated by exactly one non-digit character each.
bool ReadNumbers(const wchar_t* value, long* out, int n) {
  if (!value) return false;
  const wchar_t* p = value;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      if (!*p) return false;
      // One character of any kind is skipped, so "4 8" passes like "4,8", but "4, 8" fails on the
      // space left over.
      ++p;  // the separator
    }
    if (!ReadNumber(p, out[i])) return false;
  }
  // Trailing text refuses the whole value, so "12px" is not read as 12.
  return *p == L'\0';
}

}  // namespace

bool ParseInt(const wchar_t* value, int& out) {
  long v = 0;
  if (!ReadNumbers(value, &v, 1)) return false;
  out = static_cast<int>(v);
  return true;
}

// The # is optional and one to eight hex digits are taken as they stand, with no short form
// expanded: "#FFF" gives 0x00000FFF, whose alpha byte is 0.
bool ParseColor(const wchar_t* value, DWORD& out) {
  if (!value) return false;
  const wchar_t* p = value;
  if (*p == L'#') ++p;
  if (!*p) return false;
  unsigned long v = 0;
  int digits = 0;
  for (; *p; ++p, ++digits) {
    wchar_t c = *p;
    int d;
    if (c >= L'0' && c <= L'9') d = c - L'0';
    else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
    else return false;
    if (digits >= 8) return false;
    v = (v << 4) | static_cast<unsigned long>(d);
  }
  out = static_cast<DWORD>(v);
  return true;
}

bool ParseSize(const wchar_t* value, SIZE& out) {
  long v[2];
  if (!ReadNumbers(value, v, 2)) return false;
  out.cx = static_cast<LONG>(v[0]);
  out.cy = static_cast<LONG>(v[1]);
  return true;
}

bool ParseRect(const wchar_t* value, RECT& out) {
  long v[4];
  if (!ReadNumbers(value, v, 4)) return false;
  out.left = static_cast<LONG>(v[0]);
  out.top = static_cast<LONG>(v[1]);
  out.right = static_cast<LONG>(v[2]);
  out.bottom = static_cast<LONG>(v[3]);
  return true;
}

// Reads as far as the digits go: "12px" gives 12, and text with no leading number gives 0.
int ToInt(const wchar_t* value) {
  if (!value) return 0;
  return static_cast<int>(std::wcstol(value, nullptr, 10));
}

DWORD ToColor(const wchar_t* value) {
  if (!value) return 0;
  if (*value == L'#') ++value;
  return static_cast<DWORD>(std::wcstoul(value, nullptr, 16));
}

namespace {
void ToNumbers(const wchar_t* value, long* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = 0;
  if (!value) return;
  const wchar_t* p = value;
  for (int i = 0; i < n && *p; ++i) {
    wchar_t* end = nullptr;
    out[i] = std::wcstol(p, &end, 10);
    // No number at this place ends the scan, so "10,,20" read for three values gives 10, 0, 0.
    if (end == p) return;
    p = end;
    if (*p) ++p;
  }
}
}  // namespace

SIZE ToSize(const wchar_t* value) {
  long v[2];
  ToNumbers(value, v, 2);
  return SIZE{static_cast<LONG>(v[0]), static_cast<LONG>(v[1])};
}

// Missing trailing values stay 0: "5,6" gives left 5, top 6, right 0 and bottom 0.
RECT ToRect(const wchar_t* value) {
  long v[4];
  ToNumbers(value, v, 4);
  return RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[2]), static_cast<LONG>(v[3])};
}

}  // namespace attr

}  // namespace DuiLib
