#pragma once
// Small value types of the kit: its string, pointer array and string map,
// resource names, and the parsing rules of attribute values (colours, sizes,
// rectangles, flags) shared by every control and the layout builder.
#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/kit_api.h"
#include "platform/kit/win.h"

namespace DuiLib {

using namespace plat;

using LPCTSTR = const wchar_t*;
using LPTSTR = wchar_t*;
using TCHAR = wchar_t;

// The kit's text: a wide string that reads as a C string where one is wanted.
class UILIB_API CStdString {
 public:
  CStdString() = default;
  CStdString(const wchar_t* text, int length = -1);
  CStdString(const std::wstring& text) : m_str(text) {}
  CStdString(std::wstring&& text) : m_str(std::move(text)) {}
  CStdString(wchar_t ch) : m_str(1, ch) {}

  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  const wchar_t* GetData() const { return m_str.c_str(); }
  operator const wchar_t*() const { return m_str.c_str(); }
  const std::wstring& str() const { return m_str; }
  std::wstring& str() { return m_str; }

  wchar_t GetAt(int index) const;
  void SetAt(int index, wchar_t ch);
  void Append(const wchar_t* text);
  void Assign(const wchar_t* text, int length = -1);

  CStdString& operator=(const wchar_t* text);
  CStdString& operator=(const std::wstring& text);
  CStdString& operator=(wchar_t ch);
  CStdString& operator+=(const wchar_t* text);
  CStdString& operator+=(const CStdString& text);
  CStdString& operator+=(wchar_t ch);
  CStdString operator+(const wchar_t* text) const;
  CStdString operator+(const CStdString& text) const;

  bool operator==(const wchar_t* text) const { return Compare(text) == 0; }
  bool operator!=(const wchar_t* text) const { return Compare(text) != 0; }
  bool operator==(const CStdString& text) const { return m_str == text.m_str; }
  bool operator!=(const CStdString& text) const { return m_str != text.m_str; }
  bool operator<(const CStdString& text) const { return m_str < text.m_str; }

  int Compare(const wchar_t* text) const;
  int CompareNoCase(const wchar_t* text) const;
  void MakeUpper();
  void MakeLower();
  CStdString Left(int length) const;
  CStdString Mid(int pos, int length = -1) const;
  CStdString Right(int length) const;
  int Find(wchar_t ch, int pos = 0) const;
  int Find(const wchar_t* text, int pos = 0) const;
  int ReverseFind(wchar_t ch) const;
  int Replace(const wchar_t* from, const wchar_t* to);
  // printf-style with the C library's wide format rules ("%ls" for wide text).
  int Format(const wchar_t* format, ...);
  int SmallFormat(const wchar_t* format, ...);

 private:
  std::wstring m_str;
};

UILIB_API CStdString operator+(const wchar_t* a, const CStdString& b);

// Formats like swprintf into a std::wstring.
UILIB_API std::wstring FormatWide(const wchar_t* format, va_list args);

// A growable array of untyped pointers.
class UILIB_API CStdPtrArray {
 public:
  explicit CStdPtrArray(int preallocSize = 0);
  void Empty() { m_items.clear(); }
  void Resize(int size) { m_items.resize(size > 0 ? static_cast<size_t>(size) : 0); }
  bool IsEmpty() const { return m_items.empty(); }
  int Find(void* item) const;
  bool Add(void* item);
  bool SetAt(int index, void* item);
  bool InsertAt(int index, void* item);
  bool Remove(int index);
  int GetSize() const { return static_cast<int>(m_items.size()); }
  void** GetData() { return m_items.data(); }
  void* GetAt(int index) const;
  void* operator[](int index) const { return GetAt(index); }

 private:
  std::vector<void*> m_items;
};

// Text keys to untyped pointers; iteration by index follows key order.
class UILIB_API CStdStringPtrMap {
 public:
  explicit CStdStringPtrMap(int buckets = 83);
  void Resize(int) {}
  void* Find(const wchar_t* key) const;
  bool Insert(const wchar_t* key, void* data);  // false when the key exists
  void* Set(const wchar_t* key, void* data);    // returns the old value
  bool Remove(const wchar_t* key);
  void RemoveAll() { m_map.clear(); }
  int GetSize() const { return static_cast<int>(m_map.size()); }
  const wchar_t* GetAt(int index) const;  // key at index
  const wchar_t* operator[](int index) const { return GetAt(index); }

 private:
  std::map<std::wstring, void*> m_map;
};

// A resource named by text or by number.
class UILIB_API STRINGorID {
 public:
  STRINGorID(const wchar_t* text) : m_lpstr(text) {}
  STRINGorID(const CStdString& text) : m_lpstr(text.GetData()) {}
  STRINGorID(unsigned int id) : m_lpstr(nullptr), m_id(id) {}
  bool IsId() const { return m_lpstr == nullptr; }
  const wchar_t* m_lpstr;
  unsigned int m_id = 0;
};

// A point class the placement operations return.
struct CPoint : POINT {
  CPoint() { x = 0; y = 0; }
  CPoint(int px, int py) { x = px; y = py; }
};

// Attribute value rules. Every parser accepts what the layouts write and
// reports anything else, so the builder can refuse a bad layout.
namespace attr {
// "true" only.
UILIB_API bool ParseBool(const wchar_t* value);
// Decimal integer, optional sign; the whole text must be the number.
UILIB_API bool ParseInt(const wchar_t* value, int& out);
// Hexadecimal ARGB with an optional "#"; "#RRGGBB" keeps alpha 0 as written.
UILIB_API bool ParseColor(const wchar_t* value, DWORD& out);
// Two decimal numbers separated by one character ("12,34").
UILIB_API bool ParseSize(const wchar_t* value, SIZE& out);
// Four decimal numbers separated by single characters ("1,2,3,4").
UILIB_API bool ParseRect(const wchar_t* value, RECT& out);
// Lenient forms used by SetAttribute: what parses is taken, the rest is 0.
UILIB_API int ToInt(const wchar_t* value);
UILIB_API DWORD ToColor(const wchar_t* value);
UILIB_API SIZE ToSize(const wchar_t* value);
UILIB_API RECT ToRect(const wchar_t* value);
}  // namespace attr

}  // namespace DuiLib
