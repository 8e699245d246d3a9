/*
 * Parses mediaType.xml into two extension maps and picks icon paths from them. Load fills a new
 * map object without the lock and publishes it by swapping the shared pointer under m_lock, so a
 * lookup sees either no table or a complete one. The icon choice first tries a picture named after
 * the extension, then goes by general type, and asks for the document type only when the general
 * type is 4.
 */
#include "net/media_type.h"

#include <cstdlib>
#include <filesystem>

#include <pugixml.hpp>

#include "core/atomic_file.h"
#include "core/pathutil.h"
#include "core/skin.h"
#include "core/strutil.h"

namespace {

constexpr size_t kMaxExtensionBytes = 255;

// Leading decimal number of a text, as the old runtime read it; 0 when
// there is none.
int32_t LeadingInt(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Calls fn for each piece between commas, empty pieces included: "txt,,odd" yields "txt", "" and
// "odd", and an empty list yields one empty string.
template <class Fn>
void ForEachExtension(const std::string& list, Fn&& fn) {
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    fn(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

bool FileExists(const std::wstring& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(ToFsPath(path), ec);
}

// The icon folder under the skin: "disableicon/", "icon/" or "icon/middle/".
std::wstring IconRoot(bool disabled, bool middle) {
  std::wstring root = GetSkinFolder(true);
  if (disabled) return root + L"disableicon/";
  return root + (middle ? L"icon/middle/" : L"icon/");
}

}  // namespace

std::wstring GetFileNameExtension(const std::wstring& name) {
  size_t slash = name.rfind(L'/');
  // Dots in folder names must not count, so only the last component is searched: "dir.v2/song" has
  // no extension, while ".zip" gives "zip".
  std::wstring last = slash == std::wstring::npos ? name : name.substr(slash + 1);
  size_t dot = last.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : last.substr(dot + 1);
}

bool ParseMediaTypeXml(const std::string& xml, MediaTypeMaps& maps) {
  // Cleared first so that a failed parse can't leave entries of an earlier text behind.
  maps = MediaTypeMaps();
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) return false;
  pugi::xml_node root = doc.child("mediaType");
  if (!root) return false;
  // A missing generalType gives a null node without children: the loop is skipped and the parse
  // still succeeds. Only a missing mediaType root is a failure.
  for (pugi::xml_node item : root.child("generalType").children()) {
    if (item.type() != pugi::node_element) continue;
    const std::string value = item.attribute("value").as_string();
    // Plain assignment lets a later element win: an extension listed under "1" and then under "2"
    // ends with "2".
    ForEachExtension(item.text().as_string(), [&](const std::string& ext) { maps.general[ext] = value; });
  }
  for (pugi::xml_node item : root.child("documentType").children()) {
    if (item.type() != pugi::node_element) continue;
    const int32_t value = LeadingInt(item.attribute("value").as_string());
    ForEachExtension(item.text().as_string(), [&](const std::string& ext) { maps.document[ext] = value; });
  }
  return true;
}

MediaTypeTable::MediaTypeTable() = default;

MediaTypeTable::~MediaTypeTable() { WaitForLoader(); }

void MediaTypeTable::WaitForLoader() {
  std::thread loader;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The thread is moved out under the lock but joined outside it, because Load needs m_lock to
    // publish; joining while holding the lock would deadlock.
    loader = std::move(m_loader);
  }
  if (loader.joinable()) loader.join();
}

void MediaTypeTable::Load() {
  auto maps = std::make_shared<MediaTypeMaps>();
  std::string xml;
  // A failed read or parse leaves the maps empty, yet they are still published below, so IsLoaded
  // turns true and lookups answer 0.
  if (ReadWholeFile(GetConfigDirectory(true) + L"mediaType.xml", xml)) ParseMediaTypeXml(xml, *maps);
  std::lock_guard<std::mutex> lock(m_lock);
  m_maps = std::move(maps);
}

void MediaTypeTable::StartLoader() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_loaderStarted) return;
  // The flag stays set after the thread has been joined, so a table starts at most one loader
  // thread in its life.
  m_loaderStarted = true;
  m_loader = std::thread([this] { Load(); });
}

bool MediaTypeTable::IsLoaded() const { return Maps() != nullptr; }

std::shared_ptr<const MediaTypeMaps> MediaTypeTable::Maps() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_maps;
}

int32_t MediaTypeTable::GetMediaType(const std::string& name) const {
  std::string ext = WideToUtf8(GetFileNameExtension(Utf8ToWide(name)));
  // The limit counts UTF-8 bytes, not characters.
  if (ext.empty() || ext.size() > kMaxExtensionBytes) return 0;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The local shared pointer keeps this table alive while it is searched without the lock, even if
  // another Load replaces m_maps meanwhile.
  auto maps = Maps();
  if (!maps) return 0;
  auto it = maps->general.find(ext);
  return it == maps->general.end() ? 0 : LeadingInt(it->second);
}

int32_t MediaTypeTable::GetDocumentType(const std::string& extension) const {
  // One dot is stripped, so "..dot" looks up ".dot". Case is kept, unlike in GetMediaType: "DOCX"
  // misses a "docx" entry.
  const std::string key = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
  auto maps = Maps();
  if (!maps) return 0;
  auto it = maps->document.find(key);
  return it == maps->document.end() ? 0 : it->second;
}

std::wstring MediaTypeTable::GetDocumentIconName(const std::string& extension) const {
  switch (GetDocumentType(extension)) {
    case 1:
      return L"word.png";
    case 2:
      return L"xls.png";
    case 3:
      return L"pp.png";
    default:
      return L"unknown.png";
  }
}

std::wstring MediaTypeTable::FileIconName(const std::wstring& root, const std::string& name) const {
  const std::wstring ext = GetFileNameExtension(Utf8ToWide(name));
  // The extension comes from the service: it must stay one file name.
  const std::wstring safe = ext.empty() ? std::wstring() : MakeSafeFileName(ext);
  // An extension that MakeSafeFileName reduces to nothing takes neither branch and goes on to the
  // type table.
  if (!safe.empty()) {
    std::wstring candidate = root + safe + L".png";
    if (FileExists(candidate)) return candidate;
  } else if (ext.empty()) {
    return root + L"unknown.png";
  }
  switch (GetMediaType(name)) {
    case 1:
      return root + L"image.png";
    case 2:
      return root + L"music.png";
    case 3:
      return root + L"movie.png";
    case 4:
      // ext keeps the case of the file name, whereas the type above came from a lower-cased copy;
      // "a.DOCX" can therefore reach this case and still get unknown.png.
      return root + GetDocumentIconName(WideToUtf8(ext));
    case 6:
      return root + L"zipfile.png";
    default:
      return root + L"unknown.png";
  }
}

std::wstring MediaTypeTable::GetIconFileName(const FILEBASE_INFO* record, bool groupSpace, bool disabled,
                                             bool notBound) const {
  if (!record) return {};
  const std::wstring root = IconRoot(disabled, false);
  if (record->kind == FileKind_Folder) {
    const int64_t id = std::strtoll(record->id.c_str(), nullptr, 10);
    // strtoll gives 0 for an id that doesn't start with a number, so such ids are handled like 0
    // and negative ones. Positive ids go straight to the generic picture.
    if (id <= 0) {
      const std::wstring safe = MakeSafeFileName(Utf8ToWide(record->id));
      if (!safe.empty()) {
        // Only a parsed id of 0 has a not-bound variant: "0" with notBound looks for
        // 0_notbind.png, while "-3" looks for -3.png either way.
        std::wstring candidate = root + safe + (notBound && id == 0 ? L"_notbind.png" : L".png");
        if (FileExists(candidate)) return candidate;
      }
    }
    return root + (groupSpace ? L"Groupspace.png" : L"folder.png");
  }
  if (record->kind == FileKind_File) return FileIconName(root, record->name);
  return {};
}

std::wstring MediaTypeTable::GetMiddleIconFileName(const std::string& name, bool isFolder, bool disabled,
                                                   int32_t folderType) const {
  const std::wstring root = IconRoot(disabled, true);
  if (isFolder) {
    if (folderType == 1) return root + L"autobackupfolder.png";
    if (folderType == 2) return root + L"photobackupfolder.png";
    return root + L"folder.png";
  }
  // The system code page is UTF-8 here.
  return FileIconName(root, name);
}
