/*
 * Keeps folder listings on disk as XML by loading a folder's whole file into a pugixml document,
 * changing it and saving it again. Every path comes from GetCacheFilePath, whose empty result
 * makes the calling method give up, so SetCurrentAccount has to succeed before anything is stored.
 * UpdateFilelistCache creates the listing that the add, update and remove methods later edit;
 * those do nothing when it is absent. UpdateParentFolderInfo drops the listing, so it belongs
 * before UpdateFilelistCache and not after it. Documents live for one call, and the only member
 * shared between threads is the cache folder text, guarded by m_lock.
 */
#include "net/file_list_cache.h"


#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include <pugixml.hpp>

#include "core/atomic_file.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/private_file.h"
#include "core/strutil.h"

namespace {

// The whole text must match: "7" and "-3" pass, while "", "12a" and "../7" fail. The length limit
// of 64, sign included, is tested before the expression runs, so long input never reaches the
// regex.
bool IsFolderId(const std::string& id) {
  static const std::regex kFolderId("-?[0-9]+");
  return !id.empty() && id.size() <= 64 && std::regex_match(id, kFolderId);
}

// Appends without looking for an element of that name, so it suits new nodes or names known to be
// absent. SetChildText is the one for elements that may exist already.
void AddText(pugi::xml_node parent, const char* name, const std::string& text) {
  parent.append_child(name).text().set(text.c_str());
}

// Leaving the element out loses nothing for listing entries, because Text reads a missing element
// as an empty string.
void AddTextIfAny(pugi::xml_node parent, const char* name, const std::string& text) {
  if (!text.empty()) AddText(parent, name, text);
}

// With timesAlways the two time elements are written even when empty. GetstrlastOpTime tells a
// missing element ("0") from an empty one (""), so a folder record with an empty time still
// compares equal in ShouldUpdateFolder.
void WriteFolder(pugi::xml_node node, const FOLDER_INFO& folder, bool timesAlways) {
  AddText(node, "id", folder.id);
  AddTextIfAny(node, "parentFolderId", folder.parentFolderId);
  AddTextIfAny(node, "groupSpaceId", folder.groupSpaceId);
  AddTextIfAny(node, "path", folder.path);
  AddText(node, "name", folder.name);
  AddText(node, "starLabel", std::to_string(folder.starLabel));
  if (timesAlways) {
    AddText(node, "createDate", folder.createDate);
    AddText(node, "lastOpTime", folder.lastOpTime);
  } else {
    AddTextIfAny(node, "createDate", folder.createDate);
    AddTextIfAny(node, "lastOpTime", folder.lastOpTime);
  }
  AddText(node, "rev", std::to_string(folder.rev));
}

void WriteFile(pugi::xml_node node, const FILEBASE_INFO& item) {
  // The pointer form of the cast gives null for an item that is not a FILE_INFO. Such an item is
  // still written, with size 0 and an empty md5.
  const auto* file = dynamic_cast<const FILE_INFO*>(&item);
  AddText(node, "id", item.id);
  AddTextIfAny(node, "parentFolderId", item.parentFolderId);
  AddTextIfAny(node, "path", item.path);
  AddText(node, "name", item.name);
  AddText(node, "starLabel", std::to_string(item.starLabel));
  AddText(node, "size", std::to_string(file ? file->size : 0));
  AddText(node, "md5", file ? file->md5 : std::string());
  AddTextIfAny(node, "lastOpTime", item.lastOpTime);
  AddTextIfAny(node, "createDate", item.createDate);
  pugi::xml_node icon = node.append_child("icon");
  AddTextIfAny(icon, "smallUrl", item.icon.smallUrl);
  AddTextIfAny(icon, "mediumUrl", item.icon.mediumUrl);
  AddTextIfAny(icon, "largeUrl", item.icon.largeUrl);
  AddTextIfAny(icon, "max600", item.icon.max600);
  AddText(node, "mediaType", std::to_string(item.mediaType));
  AddText(node, "rev", std::to_string(item.rev));
}

// One entry of a listing: "folder" for kind 1, "file" otherwise.
void AppendEntry(pugi::xml_node list, const FILEBASE_INFO& item) {
  // The kind decides the element name, not the C++ type, and GetFileListFromCache later picks the
  // record type by that name.
  if (item.kind == FileKind_Folder) {
    if (const auto* folder = dynamic_cast<const FOLDER_INFO*>(&item)) {
      WriteFolder(list.append_child("folder"), *folder, false);
      return;
    }
    // The item is marked as a folder but is no FOLDER_INFO object, so the common fields are copied
    // into a temporary one to let WriteFolder handle it.
    FOLDER_INFO copy;
    copy.AssignCommon(item);
    WriteFolder(list.append_child("folder"), copy, false);
    return;
  }
  WriteFile(list.append_child("file"), item);
}

// pugixml lets calls on an absent node through and yields an empty value, so callers need not
// check that the element, or even its parent, exists.
std::string Text(pugi::xml_node node, const char* name) { return node.child(name).text().as_string(); }

// Numbers that are missing or not numeric come back as 0, so a damaged entry still produces a
// record.
void ReadCommon(pugi::xml_node node, FILEBASE_INFO& item) {
  item.id = Text(node, "id");
  item.parentFolderId = Text(node, "parentFolderId");
  item.path = Text(node, "path");
  item.name = Text(node, "name");
  item.starLabel = node.child("starLabel").text().as_int();
  item.createDate = Text(node, "createDate");
  item.lastOpTime = Text(node, "lastOpTime");
  item.rev = node.child("rev").text().as_llong();
}

// Returns the first entry with the id, be it a file or a folder. The "count" element is visited as
// well and has no id, so it reads as "". Callers must refuse an empty id first, or "count" could
// be taken for an entry.
pugi::xml_node FindEntry(pugi::xml_node list, const std::string& id) {
  for (pugi::xml_node entry : list.children())
    if (entry.type() == pugi::node_element && Text(entry, "id") == id) return entry;
  return {};
}

void SetChildText(pugi::xml_node parent, const char* name, const std::string& text) {
  pugi::xml_node child = parent.child(name);
  if (!child) child = parent.append_child(name);
  child.text().set(text.c_str());
}

// An empty path is a normal input here: it is how a bad folder id or a missing account reaches the
// readers, and it counts as not loaded.
bool LoadDoc(const std::wstring& path, pugi::xml_document& doc) {
  if (path.empty()) return false;
  std::string xml;
  if (!ReadWholeFile(path, xml)) return false;
  return static_cast<bool>(doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto));
}

// The document is rendered to memory first, so the new content is passed on in one piece and not
// written to the file node by node.
bool SaveDoc(const std::wstring& path, const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "\t");
  return ReplaceFileAtomically(path, out.str());
}

// Creates the root when it is missing. Methods that must not invent content use
// doc.child("listFiles") instead and get a null node.
pugi::xml_node RootOf(pugi::xml_document& doc) {
  pugi::xml_node root = doc.child("listFiles");
  return root ? root : doc.append_child("listFiles");
}

// The file's document, or a new one when it is missing or does not parse;
// its root either way.
pugi::xml_node LoadOrNew(const std::wstring& path, pugi::xml_document& doc) {
  // A failed parse can leave a partial tree in the document; the reset keeps those remains out of
  // the next save.
  if (!LoadDoc(path, doc)) doc.reset();
  return RootOf(doc);
}

}  // namespace

// The static is constructed on the first call, once even with several threads. Objects made
// through the public constructors have a cache folder of their own and do not follow this one.
CFileListCacheManager& CFileListCacheManager::Get() {
  static CFileListCacheManager manager;
  return manager;
}

CFileListCacheManager::CFileListCacheManager() = default;
CFileListCacheManager::~CFileListCacheManager() = default;

// A mutex cannot be copied, so the new object gets its own and takes only the folder text, read
// under the other object's lock.
CFileListCacheManager::CFileListCacheManager(const CFileListCacheManager& other)
    : m_cacheDir(other.GetCurCahefileDir()) {}

CFileListCacheManager& CFileListCacheManager::operator=(const CFileListCacheManager& other) {
  if (this == &other) return *this;
  // The other folder is read before this object's lock is taken. The two locks are never held
  // together, so two threads assigning a to b and b to a cannot block each other.
  std::wstring dir = other.GetCurCahefileDir();
  std::lock_guard<std::mutex> lock(m_lock);
  m_cacheDir = std::move(dir);
  return *this;
}

// If the account gives no file name or there is no data folder, the previous cache folder stays in
// force.
void CFileListCacheManager::SetCurrentAccount(const std::wstring& account) {
  const std::wstring name = MakeSafeFileName(account);
  if (name.empty()) return;
  const std::wstring data = GetAppDataFolder(true);
  if (data.empty()) return;
  // No separator is inserted, so the data folder text has to end with one already.
  const std::wstring base = data + L"FileListCache/";
  const std::wstring dir = base + name + L"/";
  CreatePrivateDirectory(ToFsPath(dir));
  // The folder is created before locking, so threads asking for the path do not wait for the disk.
  std::lock_guard<std::mutex> lock(m_lock);
  m_cacheDir = dir;
}

// Returns a copy made under the lock. A call that already has its path keeps working in the old
// folder if the account changes meanwhile.
std::wstring CFileListCacheManager::GetCurCahefileDir() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_cacheDir;
}

// Id "7" gives the cache folder followed by "7.xml". The id check leaves only ASCII digits and a
// minus sign, so the widening does not depend on the code page.
std::wstring CFileListCacheManager::GetCacheFilePath(const std::string& folderId) const {
  if (!IsFolderId(folderId)) return {};
  std::wstring dir = GetCurCahefileDir();
  return dir.empty() ? std::wstring() : dir + AnsiToWide(folderId) + L".xml";
}

int CFileListCacheManager::UpdateParentFolderInfo(const FOLDER_INFO* folder) {
  if (!folder || folder->id.empty()) return 0;
  const std::wstring path = GetCacheFilePath(folder->id);
  if (path.empty()) return 0;
  pugi::xml_document doc;
  pugi::xml_node root = LoadOrNew(path, doc);
  // remove_child takes away one element at a time and returns false when none is left, so the loop
  // also clears repeated elements.
  while (root.remove_child("folderInfo")) {
  }
  // The record below brings a new lastOpTime. If the old listing stayed, ShouldUpdateFolder could
  // report no change while the entries dated from before it.
  while (root.remove_child("fileList")) {
  }
  WriteFolder(root.append_child("folderInfo"), *folder, true);
  return SaveDoc(path, doc) ? 1 : 0;
}

int CFileListCacheManager::AddFileToCache(const std::string& folderId, const FILEBASE_INFO* item) {
  const std::wstring path = GetCacheFilePath(folderId);
  pugi::xml_document doc;
  // Uses LoadDoc and not LoadOrNew, so adding an item never creates a file for a folder that has
  // not been cached.
  if (!item || item->id.empty() || !LoadDoc(path, doc)) return 0;
  pugi::xml_node list = doc.child("listFiles").child("fileList");
  if (!list || FindEntry(list, item->id)) return 0;
  // The count is stepped from its stored value, not recounted. After a listing saved with a limit
  // of 100, the first added item makes it 101, however many entries there are.
  SetChildText(list, "count", std::to_string(list.child("count").text().as_int() + 1));
  AppendEntry(list, *item);
  return SaveDoc(path, doc) ? 1 : 0;
}

int CFileListCacheManager::RemoveCacheFile(const std::string& folderId) {
  const std::wstring path = GetCacheFilePath(folderId);
  if (path.empty()) return 0;
  std::error_code ec;
  // The error_code overload does not throw on file system errors; a missing file and a failed
  // deletion both return 0.
  return std::filesystem::remove(ToFsPath(path), ec) ? 1 : 0;
}

int CFileListCacheManager::UpdateFilelistCache(const std::string& folderId, const FOLDER_INFO* folder,
                                               int64_t lastRev, int32_t entryLimit) {
  const std::wstring path = GetCacheFilePath(folderId);
  if (path.empty() || !folder) return 0;
  pugi::xml_document doc;
  bool existed = LoadDoc(path, doc);
  if (!existed) doc.reset();
  pugi::xml_node root = RootOf(doc);
  // Only a new document gets this minimal record; an existing one keeps its folderInfo, stored
  // time included. Without a stored time GetstrlastOpTime answers "0", so ShouldUpdateFolder keeps
  // reporting a change until a time is set.
  if (!existed) AddText(root.append_child("folderInfo"), "id", folderId);
  SetChildText(root, "lastRev", std::to_string(lastRev));
  SetChildText(root, "nfileCount", std::to_string(folder->nfileCount));
  while (root.remove_child("fileList")) {
  }
  pugi::xml_node list = root.append_child("fileList");
  AddText(list, "count", std::to_string(entryLimit));
  // Null children are skipped. The count above comes from the caller's limit and is not affected
  // by that.
  for (const auto& child : folder->childList)
    if (child) AppendEntry(list, *child);
  return SaveDoc(path, doc) ? 1 : 0;
}

int CFileListCacheManager::UpdateFileToCache(const std::string& folderId, const FILEBASE_INFO* item) {
  const std::wstring path = GetCacheFilePath(folderId);
  pugi::xml_document doc;
  if (!item || item->id.empty() || !LoadDoc(path, doc)) return 0;
  pugi::xml_node list = doc.child("listFiles").child("fileList");
  if (!list) return 0;
  // The old entry goes before the new one is appended, so the id stays unique. Replacing an entry
  // does not alter their number, so "count" is left alone.
  if (pugi::xml_node old = FindEntry(list, item->id)) list.remove_child(old);
  AppendEntry(list, *item);
  return SaveDoc(path, doc) ? 1 : 0;
}

int CFileListCacheManager::RemoveFileFromCache(const std::string& folderId, const std::string& itemId) {
  const std::wstring path = GetCacheFilePath(folderId);
  pugi::xml_document doc;
  if (itemId.empty() || !LoadDoc(path, doc)) return 0;
  pugi::xml_node list = doc.child("listFiles").child("fileList");
  pugi::xml_node entry = list ? FindEntry(list, itemId) : pugi::xml_node();
  // Leaving here for an unknown id keeps "count" from being lowered without a removal.
  if (!entry) return 0;
  list.remove_child(entry);
  SetChildText(list, "count", std::to_string(list.child("count").text().as_int() - 1));
  return SaveDoc(path, doc) ? 1 : 0;
}

int CFileListCacheManager::IsFileListInCache(const std::string& folderId) const {
  pugi::xml_document doc;
  // A fileList without entries still counts as cached, which tells a known empty folder from one
  // never listed.
  return LoadDoc(GetCacheFilePath(folderId), doc) && doc.child("listFiles").child("fileList") ? 1 : 0;
}

int CFileListCacheManager::GetFileListFromCache(const std::string& folderId, FileBaseList& items) const {
  pugi::xml_document doc;
  if (!LoadDoc(GetCacheFilePath(folderId), doc)) return 0;
  pugi::xml_node list = doc.child("listFiles").child("fileList");
  if (!list) return 0;
  // Elements other than "folder" and "file", such as "count", are passed over. Records are added
  // behind whatever the caller's list already holds.
  for (pugi::xml_node entry : list.children()) {
    const std::string kind = entry.name();
    if (kind == "folder") {
      auto folder = std::make_shared<FOLDER_INFO>();
      ReadCommon(entry, *folder);
      folder->groupSpaceId = Text(entry, "groupSpaceId");
      items.push_back(folder);
    } else if (kind == "file") {
      auto file = std::make_shared<FILE_INFO>();
      ReadCommon(entry, *file);
      // Read as a 64-bit number because file sizes can exceed the range of int.
      file->size = entry.child("size").text().as_llong();
      file->md5 = Text(entry, "md5");
      file->mediaType = entry.child("mediaType").text().as_int();
      pugi::xml_node icon = entry.child("icon");
      file->icon.smallUrl = Text(icon, "smallUrl");
      file->icon.mediumUrl = Text(icon, "mediumUrl");
      file->icon.largeUrl = Text(icon, "largeUrl");
      file->icon.max600 = Text(icon, "max600");
      items.push_back(file);
    }
  }
  return 1;
}

std::string CFileListCacheManager::GetstrlastOpTime(const std::string& folderId) const {
  pugi::xml_document doc;
  if (!LoadDoc(GetCacheFilePath(folderId), doc)) return "0";
  pugi::xml_node time = doc.child("listFiles").child("folderInfo").child("lastOpTime");
  return time ? std::string(time.text().as_string()) : std::string("0");
}

void CFileListCacheManager::SetstrlastOpTime(const std::string& folderId, const std::string& time) {
  const std::wstring path = GetCacheFilePath(folderId);
  if (path.empty()) return;
  pugi::xml_document doc;
  // A missing file is created here, holding only the time. Such a file has no listing, so
  // IsFileListInCache still returns 0 for it.
  pugi::xml_node root = LoadOrNew(path, doc);
  pugi::xml_node info = root.child("folderInfo");
  if (!info) info = root.append_child("folderInfo");
  SetChildText(info, "lastOpTime", time);
  SaveDoc(path, doc);
}

int CFileListCacheManager::ShouldUpdateFolder(const FOLDER_INFO* folder) const {
  // strtoll gives 0 or less for an empty, zero or negative id, and those folders never ask for an
  // update.
  if (!folder || std::strtoll(folder->id.c_str(), nullptr, 10) <= 0) return 0;
  // The times are compared as text for equality, not order, so an older time also counts as a
  // change.
  return GetstrlastOpTime(folder->id) != folder->lastOpTime ? 1 : 0;
}

SortTypeInfo CFileListCacheManager::GetSortTypeInfo(const std::string& folderId) {
  SortTypeInfo info;
  const std::wstring path = GetCacheFilePath(folderId);
  pugi::xml_document doc;
  if (!LoadDoc(path, doc)) return info;
  pugi::xml_node root = RootOf(doc);
  if (!root.child("sorttype")) AddText(root, "sorttype", "0");
  if (!root.child("sortorder")) AddText(root, "sortorder", "1");
  const int type = root.child("sorttype").text().as_int();
  const int order = root.child("sortorder").text().as_int();
  // The range is checked before the cast so that no stray number becomes an enum value. The
  // default "0" added above lies outside 1 to 4 and therefore reads as SortType_Name; an order of
  // 7 reads as descending.
  info.sortType = type >= 1 && type <= 4 ? static_cast<SortType>(type) : SortType_Name;
  info.sortOrder = order >= 0 && order <= 1 ? static_cast<SortOrder>(order) : SortOrder_Descending;
  // Saves even when both elements were present, so this getter writes to disk, unlike the const
  // readers.
  SaveDoc(path, doc);
  return info;
}

void CFileListCacheManager::SetSortTypeInfo(const std::string& folderId, SortType type, SortOrder order) {
  const std::wstring path = GetCacheFilePath(folderId);
  if (path.empty()) return;
  pugi::xml_document doc;
  pugi::xml_node root = LoadOrNew(path, doc);
  // The numeric enum values are the stored format: renumbering SortType or SortOrder would change
  // the meaning of existing files.
  SetChildText(root, "sorttype", std::to_string(static_cast<int>(type)));
  SetChildText(root, "sortorder", std::to_string(static_cast<int>(order)));
  SaveDoc(path, doc);
}

int CFileListCacheManager::GetFolderFileCount(const std::string& folderId) const {
  pugi::xml_document doc;
  if (!LoadDoc(GetCacheFilePath(folderId), doc)) return 0;
  // This number was taken from the folder by UpdateFilelistCache. Adding or removing single
  // entries changes "count" in the listing, not this element.
  return doc.child("listFiles").child("nfileCount").text().as_int();
}
