/*
 * Keeps one sort type and order in memory and stores them in an XML file with an entry per
 * account. Construction loads the entry, an accepted change saves at once and destruction saves
 * again. The account key is looked up at each load and save, so after a change of user
 * LoadSrotTypeInfo has to run before the next save, or the earlier user's values go under the new
 * key.
 */
#include "core/sorttype.h"

#include <system_error>

#include "core/account_info.h"
#include "core/env.h"
#include "core/private_file.h"
#include "core/setting_file.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

namespace fs = std::filesystem;

namespace {

std::wstring SortFilePath() { return GetDataFolder(true) + L"sorttypeinfo.xml"; }

// Moves current to the "UserInfo" entry of the account; false (current back
// at the root) when there is none.
bool FindAccountEntry(CMsXmlDoc& doc, const std::wstring& account) {
  if (!doc.ToFirstChild()) return false;
  do {
    std::wstring user;
    if (doc.GetAttrText(L"User", user) && user == account) return true;
  } while (doc.ToNextSibling());
  doc.ToParent();
  return false;
}

}  // namespace

SortTypeInfo::SortTypeInfo() = default;
SortTypeInfo::~SortTypeInfo() = default;

CSortTypeSettingManager& CSortTypeSettingManager::Get() {
  static CSortTypeSettingManager manager;
  return manager;
}

CSortTypeSettingManager::CSortTypeSettingManager() { LoadSrotTypeInfo(); }

CSortTypeSettingManager::~CSortTypeSettingManager() { SaveSrotTypeInfo(); }

std::wstring CSortTypeSettingManager::GetAccountKey() {
  std::wstring name = AnsiToWide(CAccountInfo::Get().GetCurUserName());
  size_t pos = name.find(AnsiToWide(kOperatorMailMarker));
  // A marker at position 0 is left alone, since cutting there would give an empty key.
  if (pos != std::wstring::npos && pos >= 1) name.resize(pos);
  return name;
}

SortTypeInfo CSortTypeSettingManager::GetSortTypeInfo() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_info;
}

void CSortTypeSettingManager::SetSortTypeInfo(SortType type, SortOrder order) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  bool changed = false;
  // Type and order are judged separately: from 1/0, a call with 5 and 1 keeps the type, takes the
  // order and saves 1/1.
  if (type >= 1 && type <= 4 && type != m_info.sortType) {
    m_info.sortType = type;
    changed = true;
  }
  if (order >= 0 && order <= 1 && order != m_info.sortOrder) {
    m_info.sortOrder = order;
    changed = true;
  }
  // The save locks again on this thread, which is why the mutex is recursive.
  if (changed) SaveSrotTypeInfo();
}

void CSortTypeSettingManager::LoadSrotTypeInfo() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::wstring account = GetAccountKey();
  CMsXmlDoc doc;
  if (doc.Open(SortFilePath(), true, L"SortTypeInfo") && FindAccountEntry(doc, account)) {
    // Zero stands in for a missing attribute: an item with only sorttype 2 loads as 2/0.
    int type = 0;
    int order = 0;
    if (doc.SelectNode(L"item")) {
      doc.GetAttrInt(L"sorttype", type);
      doc.GetAttrInt(L"sortorder", order);
    }
    m_info.sortType = static_cast<SortType>(type);
    m_info.sortOrder = static_cast<SortOrder>(order);
    return;
  }
  m_info.sortType = SortType_Name;
  m_info.sortOrder = SortOrder_Ascending;
}

void CSortTypeSettingManager::SaveSrotTypeInfo() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::wstring account = GetAccountKey();
  std::wstring folder = GetDataFolder(true);
  if (folder.empty()) return;
  fs::path finalPath = ToFsPath(folder + L"sorttypeinfo.xml");
  fs::path tmpPath = finalPath;
  tmpPath += ".tmp";
  std::error_code ec;
  CreatePrivateDirectory(finalPath.parent_path());
  // Edit a copy and move it into place, so a failed write keeps the entries
  // of every account.
  fs::remove(tmpPath, ec);
  // Only a regular file is carried over; anything else in its place is
  // replaced, as an unreadable file is.
  if (fs::is_regular_file(finalPath, ec)) {
    fs::copy_file(finalPath, tmpPath, ec);
    // Going on without the copy would start an empty document and lose the other accounts'
    // entries.
    if (ec) return;
  }
  CMsXmlDoc doc;
  if (!doc.Open(FromFsPath(tmpPath), false, L"SortTypeInfo")) return;
  if (FindAccountEntry(doc, account)) {
    if (!doc.SelectNode(L"item")) doc.SetChildText(L"item", L"", false);
  } else {
    // The failed search left current at the root, so the new entry lands beside those of other
    // accounts.
    doc.SetChildText(L"UserInfo", L"", false);
    doc.SetAttrText(L"User", account);
    doc.SetChildText(L"item", L"", false);
  }
  // Both branches end with the item element current, so the attributes go there.
  doc.SetAttrInt(L"sorttype", m_info.sortType);
  doc.SetAttrInt(L"sortorder", m_info.sortOrder);
  bool ok = doc.Save();
  doc.Close();
  if (ok) ok = CommitTempFile(tmpPath, finalPath);
  if (!ok) fs::remove(tmpPath, ec);
}
