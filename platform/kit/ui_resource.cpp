/*
 * Finds and reads named resources such as layouts and pictures, from one ZIP archive while one is
 * set, otherwise from the resource folder and then the program folder. The setters choose these
 * places under one mutex and raise a generation counter. A relative name goes to the archive
 * alone, with no fall back to the folders; a name starting with a separator skips the archive. An
 * archive is indexed once on opening, and later look-ups search that index and jump straight to
 * the stored position.
 */
#include "platform/kit/ui_resource.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/pathutil.h"
#include "core/strutil.h"

namespace DuiLib {

namespace {

// Layouts and pictures are small; anything larger is refused rather than read.
constexpr std::uintmax_t kMaxResourceBytes = 64u * 1024 * 1024;

// Guards the store's fields and the open archive, whose minizip handle has a single current entry
// that each read moves. It is not recursive, so a method holding it must not call another that
// locks it, such as ResolvePath.
std::mutex g_storeMutex;

// minizip reading from a byte buffer.
struct MemFile {
  // Borrowed: the buffer must stay alive and unchanged until MemClose.
  const std::vector<std::uint8_t>* data = nullptr;
  ZPOS64_T pos = 0;
};

// The opaque pointer is the byte vector itself, so the file name passed by minizip is ignored.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) {
  auto* f = new MemFile;
  f->data = static_cast<const std::vector<std::uint8_t>*>(opaque);
  return f;
}
uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemFile*>(stream);
  // A read near the end is cut short: with 10 bytes, position 8 and a request for 4, it copies 2
  // and returns 2.
  ZPOS64_T left = f->data->size() > f->pos ? f->data->size() - f->pos : 0;
  uLong n = static_cast<uLong>(std::min<ZPOS64_T>(left, size));
  if (n) std::memcpy(buf, f->data->data() + f->pos, n);
  f->pos += n;
  return n;
}
// Reports that nothing was written, as the archive is only read.
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemFile*>(stream)->pos; }
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemFile*>(stream);
  ZPOS64_T base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = f->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = f->data->size(); break;
    default: return -1;
  }
  // Seeking exactly to the end is allowed; a target past it fails and leaves the position as it
  // was.
  if (base + offset > f->data->size()) return -1;
  f->pos = base + offset;
  return 0;
}
int ZCALLBACK MemClose(voidpf, voidpf stream) {
  delete static_cast<MemFile*>(stream);
  return 0;
}
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

// Goes by the current C locale. Index keys and looked-up names both pass through here, so they
// compare equal only if lowered alike.
std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// Fills the buffer with the whole file, or returns false with a reason if one is wanted.
bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>& out, std::wstring* reason) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (reason) *reason = L"not found";
    return false;
  }
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxResourceBytes) {
    if (reason) *reason = ec ? L"cannot read" : L"too large";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  out.resize(static_cast<size_t>(size));
  // An empty file succeeds with an empty buffer, so the read is skipped for size 0.
  if (!in || (size && !in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)))) {
    out.clear();
    if (reason) *reason = L"cannot read";
    return false;
  }
  return true;
}

}  // namespace

class CResourceStore::Zip {
 public:
  ~Zip() {
    // Runs before the members are destroyed, so the in-memory stream is closed while m_bytes still
    // exists.
    if (m_unz) unzClose(m_unz);
  }
  bool OpenFile(const std::wstring& path) {
    std::string p = WideToUtf8(path);
    m_unz = unzOpen64(p.c_str());
    return Index();
  }
  bool OpenMemory(const void* data, size_t size) {
    // Works on its own copy, so the caller's data is not needed after this call.
    m_bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = MemOpen;
    funcs.zread_file = MemRead;
    funcs.zwrite_file = MemWrite;
    funcs.ztell64_file = MemTell;
    funcs.zseek64_file = MemSeek;
    funcs.zclose_file = MemClose;
    funcs.zerror_file = MemError;
    // MemOpen keeps this address, so m_bytes must not be replaced and this object must stay in
    // place while the archive is open.
    funcs.opaque = &m_bytes;
    m_unz = unzOpen2_64("memory", &funcs);
    return Index();
  }
  bool Read(const std::wstring& name, std::vector<std::uint8_t>& out, std::wstring* reason) {
    const unz64_file_pos* entry = Find(name);
    if (!entry || unzGoToFilePos64(m_unz, entry) != UNZ_OK) {
      if (reason) *reason = L"not in the resource ZIP";
      return false;
    }
    unz_file_info64 info{};
    // The size is checked before allocating. The limit of 64 MiB also keeps the casts to unsigned
    // and int below from overflowing.
    if (unzGetCurrentFileInfo64(m_unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > kMaxResourceBytes || unzOpenCurrentFile(m_unz) != UNZ_OK) {
      if (reason) *reason = L"cannot read from the resource ZIP";
      return false;
    }
    out.resize(static_cast<size_t>(info.uncompressed_size));
    int n = out.empty() ? 0 : unzReadCurrentFile(m_unz, out.data(), static_cast<unsigned>(out.size()));
    // Closing reports a checksum mismatch once the entry was read to its end, so its result counts
    // as much as the byte count.
    int closed = unzCloseCurrentFile(m_unz);
    if (n != static_cast<int>(out.size()) || closed != UNZ_OK) {
      out.clear();
      if (reason) *reason = L"damaged entry in the resource ZIP";
      return false;
    }
    return true;
  }
  bool Exists(const std::wstring& name) const { return Find(name) != nullptr; }

 private:
  // Every entry by its whole name and where it starts: minizip's own look-up
  // by name stops at names of 256 bytes.
  bool Index() {
    if (!m_unz) return false;
    if (unzGoToFirstFile(m_unz) != UNZ_OK) return true;  // an empty archive
    std::string name;
    do {
      // The first query only learns the name's length, the second fetches the name: 300 bytes need
      // a buffer of 301, and the resize below drops the extra zero again.
      unz_file_info64 info{};
      if (unzGetCurrentFileInfo64(m_unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
      // minizip ends a name with a zero only when there is room for it.
      name.assign(info.size_filename + 1, '\0');
      unz64_file_pos pos{};
      if (unzGetCurrentFileInfo64(m_unz, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                  0) != UNZ_OK ||
          unzGetFilePos64(m_unz, &pos) != UNZ_OK)
        break;
      name.resize(info.size_filename);
      m_entries.emplace_back(Lower(Normalize(Utf8ToWide(name))), pos);
    } while (unzGoToNextFile(m_unz) == UNZ_OK);
    return true;
  }
  // Entries match whatever the letter case and whichever separator ("\\"
  // or "/") a name is written with.
  const unz64_file_pos* Find(const std::wstring& name) const {
    std::wstring key = Lower(Normalize(name));
    while (!key.empty() && key[0] == L'/') key.erase(0, 1);
    // With names that differ only in case or separator, the first entry in the archive wins.
    for (const auto& e : m_entries)
      if (e.first == key) return &e.second;
    return nullptr;
  }

  unzFile m_unz = nullptr;
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::pair<std::wstring, unz64_file_pos>> m_entries;
};

CResourceStore& CResourceStore::Get() {
  static CResourceStore store;
  return store;
}

CResourceStore::CResourceStore() {
  // Must come first, as the default resource folder is built from it.
  m_instancePath = AppendBackslash(GetModuleDirectory(false));
  m_resourcePath = m_instancePath + L"Skin/Dui/orvane/";
}

// Swaps characters one for one, so a name that isn't empty stays so and its first character can be
// tested.
std::wstring CResourceStore::Normalize(const std::wstring& name) {
  std::wstring s = name;
  std::replace(s.begin(), s.end(), L'\\', L'/');
  return s;
}

void CResourceStore::SetInstancePath(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(g_storeMutex);
  // An empty folder turns off the fall back to the program folder. The resource folder is not
  // recomputed, so a relative one must be set after this.
  m_instancePath = folder.empty() ? folder : AppendBackslash(Normalize(folder));
  ++m_generation;
}

void CResourceStore::SetResourcePath(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(g_storeMutex);
  std::wstring f = Normalize(folder);
  if (!f.empty() && f[0] != L'/') f = m_instancePath + f;  // relative to the program folder
  m_resourcePath = f.empty() ? f : AppendBackslash(f);
  ++m_generation;
}

bool CResourceStore::SetResourceZip(const std::wstring& zipName, bool cachePackage) {
  auto zip = std::make_shared<Zip>();
  std::wstring path = Normalize(zipName);
  std::lock_guard<std::mutex> lock(g_storeMutex);
  // The lock is already held here because a relative archive name is placed under the current
  // resource folder.
  if (!path.empty() && path[0] != L'/') path = m_resourcePath + path;
  bool ok = zip->OpenFile(path);
  // A failed open also drops any earlier archive, so reads go back to the folders.
  m_zip = ok ? zip : nullptr;
  m_zipName = ok ? zipName : std::wstring();
  m_zipCached = ok && cachePackage;
  ++m_generation;
  return ok;
}

bool CResourceStore::SetResourceZip(const void* data, size_t size) {
  auto zip = std::make_shared<Zip>();
  // Null or empty data fails without reaching minizip. No store field is needed to open it, so the
  // lock is taken only for the swap.
  bool ok = data && size > 0 && zip->OpenMemory(data, size);
  std::lock_guard<std::mutex> lock(g_storeMutex);
  m_zip = ok ? zip : nullptr;
  m_zipName = ok ? L"<memory>" : std::wstring();
  m_zipCached = ok;
  ++m_generation;
  return ok;
}

void CResourceStore::ClearResourceZip() {
  std::lock_guard<std::mutex> lock(g_storeMutex);
  m_zip.reset();
  m_zipName.clear();
  m_zipCached = false;
  ++m_generation;
}

// Counts setter calls, failed archive changes included; a different value means the resources may
// have changed.
std::uint64_t CResourceStore::GetGeneration() const {
  std::lock_guard<std::mutex> lock(g_storeMutex);
  return m_generation;
}

bool CResourceStore::HasResourceZip() const {
  std::lock_guard<std::mutex> lock(g_storeMutex);
  return m_zip != nullptr;
}

std::wstring CResourceStore::ResolvePath(const std::wstring& name) const {
  std::wstring n = Normalize(name);
  if (!n.empty() && n[0] == L'/') return n;
  std::lock_guard<std::mutex> lock(g_storeMutex);
  return m_resourcePath + n;
}

// The reason has meaning only when the result is false: it may be filled by the first folder even
// though the second one then succeeds.
bool CResourceStore::Read(const std::wstring& name, std::vector<std::uint8_t>& out, std::wstring* reason) const {
  out.clear();
  if (name.empty()) {
    if (reason) *reason = L"empty name";
    return false;
  }
  std::wstring n = Normalize(name);
  bool absolute = n[0] == L'/';
  {
    std::lock_guard<std::mutex> lock(g_storeMutex);
    // Reads under the lock, so no setter can replace the archive and no other read can move its
    // current entry meanwhile.
    if (m_zip && !absolute) return m_zip->Read(n, out, reason);
  }
  // The block above has released the mutex, which ResolvePath locks again.
  if (ReadFile(ToFsPath(ResolvePath(n)), out, reason)) return true;
  if (!absolute) {
    // Not under the resource folder: the program folder.
    std::wstring inst;
    {
      std::lock_guard<std::mutex> lock(g_storeMutex);
      inst = m_instancePath;
    }
    // Passes no reason, so a failure in both folders reports the one from the resource folder.
    if (!inst.empty() && ReadFile(ToFsPath(inst + n), out, nullptr)) return true;
  }
  return false;
}

// Searches in the same order as Read but opens nothing, so a file that is too large or an entry
// that is damaged still exists here.
bool CResourceStore::Exists(const std::wstring& name) const {
  if (name.empty()) return false;
  std::wstring n = Normalize(name);
  bool absolute = n[0] == L'/';
  {
    std::lock_guard<std::mutex> lock(g_storeMutex);
    if (m_zip && !absolute) return m_zip->Exists(n);
  }
  std::error_code ec;
  if (std::filesystem::is_regular_file(ToFsPath(ResolvePath(n)), ec)) return true;
  if (absolute) return false;
  std::wstring inst;
  {
    std::lock_guard<std::mutex> lock(g_storeMutex);
    inst = m_instancePath;
  }
  return !inst.empty() && std::filesystem::is_regular_file(ToFsPath(inst + n), ec);
}

}  // namespace DuiLib
