// GUIDs, the task allocator and storage media (see com.h).
#include "platform/com/com.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win/window.h"

namespace plat {

// The extern declarations in com.h give these constants external linkage, which a const at
// namespace scope otherwise lacks. ComObject takes them as template arguments by reference, and
// its QueryInterface compares their values.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IEnumFORMATETC = {0x00000103, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IContextMenu = {0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IContextMenu2 = {0x000214F4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IContextMenu3 = {0xBCFCE0A0, 0xEC17, 0x11D0, {0x8D, 0x10, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x19}};
const IID IID_IObjectWithSite = {0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
const IID IID_IShellIconOverlayIdentifier = {0x0C6C4200, 0xC589, 0x11D0, {0x99, 0x9A, 0x00, 0xC0, 0x4F, 0xD6, 0x55, 0xE1}};
const IID IID_IInternetSecurityManager = {0x79EAC9EE, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

// Compares contents, not addresses, so separate copies of one identifier are equal.
bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

std::wstring GuidToString(REFGUID g) {
  char buf[64];
  // The zero padding fixes the length at 38 characters, well within the buffer; IID_IDataObject
  // gives {0000010E-0000-0000-C000-000000000046}. The text is pure ASCII, so it can be widened
  // character by character below.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::wstring(buf, buf + std::strlen(buf));
}

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int chars) {
  const std::wstring text = GuidToString(guid);
  // The terminator needs room too: 39 characters are enough, while a buffer of 38 is left
  // untouched and gives 0.
  if (!buffer || chars < static_cast<int>(text.size() + 1)) return 0;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return static_cast<int>(text.size() + 1);
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  const std::wstring text = GuidToString(iid);
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return S_OK;
}

HRESULT IIDFromString(const wchar_t* text, IID* out) {
  if (!text || !out) return E_INVALIDARG;
  // {8-4-4-4-12}
  static const int kGroups[] = {8, 4, 4, 4, 12};
  // 32 digits, 4 hyphens and 2 braces make 38. Fixing the length first is what lets the loops
  // below advance pos without checking for the end of the text.
  if (std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}') return E_INVALIDARG;
  std::uint8_t bytes[16];
  int n = 0;
  size_t pos = 1;
  for (int g = 0; g < 5; ++g) {
    if (g > 0 && text[pos++] != L'-') return E_INVALIDARG;
    // The group sizes count digits, and two digits make a byte, so the groups yield 4 + 2 + 2 + 2
    // + 6 = 16 bytes and fill the array exactly.
    for (int k = 0; k < kGroups[g]; k += 2) {
      int v = 0;
      for (int d = 0; d < 2; ++d) {
        const wchar_t c = text[pos++];
        // Stays -1 for anything but a hex digit, which also rejects a hyphen in the wrong place.
        int x = -1;
        if (c >= L'0' && c <= L'9') x = c - L'0';
        else if (c >= L'a' && c <= L'f') x = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F') x = c - L'A' + 10;
        if (x < 0) return E_INVALIDARG;
        // The first digit is the high one: "C0" gives 12 * 16 + 0 = 192.
        v = v * 16 + x;
      }
      bytes[n++] = static_cast<std::uint8_t>(v);
    }
  }
  // Built in a local, so a text that fails to parse leaves the caller's value as it was.
  IID g;
  // The bytes are in text order, highest first, so shifting gives the same number on any byte
  // order: 00 00 01 0E becomes 0x10E. Data4 is already single bytes in text order and is copied as
  // it stands.
  g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  *out = g;
  return S_OK;
}

HRESULT CLSIDFromString(const wchar_t* text, CLSID* out) { return IIDFromString(text, out); }

// malloc may return null for 0 bytes, which a caller would take for a lack of memory; asking for 1
// avoids that.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* block) { std::free(block); }

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  // When an owner is named, the block is the owner's to free, so only the reference is dropped.
  // The record is emptied afterwards, so releasing the same medium again does nothing.
  if (medium->pUnkForRelease) medium->pUnkForRelease->Release();
  else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) GlobalFree(medium->hGlobal);
  *medium = STGMEDIUM();
}

}  // namespace plat
