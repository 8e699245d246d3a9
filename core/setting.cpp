/*
 * Keeps one process-wide record of user options and moves it to and from setting.xml in the data
 * folder. A table pairs each element name with a member pointer, so LoadKey and SaveKey handle an
 * option by its type rather than by its name. Load and Save walk that table. One recursive lock
 * guards the record, which lets LoadChangeSave call both while holding it. Save writes a temporary
 * file first and then commits it under the final name.
 */
#include "core/setting.h"

#include <sys/stat.h>

#include <system_error>
#include <variant>

#include "core/env.h"
#include "core/private_file.h"
#include "core/setting_file.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

namespace fs = std::filesystem;

namespace {

// How Load treats a key whose element is absent or empty.
enum class Missing {
  True,          // boolean: true
  False,         // boolean: false
  Zero,          // number: 0
  Unchanged,     // keep what the record holds
  DefaultFolder  // the default download folder
};

// How a stored number becomes a boolean.
enum class BoolRule {
  NonZero,  // true unless 0
  ExactOne  // true only for 1
};

using Field = std::variant<bool SettingOptions::*, int32_t SettingOptions::*, std::wstring SettingOptions::*>;

// The type held by the variant decides how the key is parsed and written; boolRule matters only
// for booleans.
struct Key {
  const wchar_t* name;
  Field field;
  Missing missing;
  BoolRule boolRule = BoolRule::NonZero;
};

// In the order elements are written to setting.xml.
const Key kKeys[] = {
    {L"auto_startup", &SettingOptions::auto_startup, Missing::True},
    {L"auto_sync", &SettingOptions::auto_sync, Missing::False},
    {L"auto_upgrade", &SettingOptions::auto_upgrade, Missing::False},
    {L"skip_version", &SettingOptions::skip_version, Missing::Unchanged},
    {L"upgrade_version", &SettingOptions::upgrade_version, Missing::Unchanged},
    {L"upgrade_file", &SettingOptions::upgrade_file, Missing::Unchanged},
    {L"upgrade_file_size", &SettingOptions::upgrade_file_size, Missing::Unchanged},
    {L"popup_sync_completed_tips", &SettingOptions::popup_sync_completed_tips, Missing::True, BoolRule::ExactOne},
    {L"show_suspend", &SettingOptions::show_suspend, Missing::True, BoolRule::ExactOne},
    {L"show_balloontooltip", &SettingOptions::show_balloontooltip, Missing::True, BoolRule::ExactOne},
    {L"proxy_type", &SettingOptions::proxy_type, Missing::Zero},
    {L"proxy_port", &SettingOptions::proxy_port, Missing::Zero},
    {L"proxy_host", &SettingOptions::proxy_host, Missing::Unchanged},
    {L"proxy_user", &SettingOptions::proxy_user, Missing::Unchanged},
    {L"proxy_password", &SettingOptions::proxy_password, Missing::Unchanged},
    {L"downloadpath", &SettingOptions::downloadpath, Missing::DefaultFolder},
    {L"first_login", &SettingOptions::first_login, Missing::True},
    {L"auto_skin", &SettingOptions::auto_skin, Missing::True},
    {L"skin_version", &SettingOptions::skin_version, Missing::Unchanged},
    {L"skin_config", &SettingOptions::skin_config, Missing::Unchanged},
    {L"autodeleteSyncFile", &SettingOptions::autodeleteSyncFile, Missing::False},
    {L"newmailtips", &SettingOptions::newmailtips, Missing::True},
    {L"UploadLimit", &SettingOptions::UploadLimit, Missing::False},
    {L"UploadSpeed", &SettingOptions::UploadSpeed, Missing::Unchanged},
    {L"DownloadLimit", &SettingOptions::DownloadLimit, Missing::False},
    {L"DownloadSpeed", &SettingOptions::DownloadSpeed, Missing::Unchanged},
    {L"UploadNum", &SettingOptions::UploadNum, Missing::Unchanged},
    {L"DownloadNum", &SettingOptions::DownloadNum, Missing::Unchanged},
    {L"CalcMD5", &SettingOptions::CalcMD5, Missing::True},
    {L"SyncUploadNum", &SettingOptions::SyncUploadNum, Missing::Unchanged},
    {L"SyncDownloadNum", &SettingOptions::SyncDownloadNum, Missing::Unchanged},
};

// Starts from the initial values of SettingOptions and adds the download folder, which has to be
// worked out at run time.
SettingOptions Defaults() {
  SettingOptions values;
  values.downloadpath = SettingOptionData::GetDefaultDownloadFolder();
  return values;
}

// Sets one field from its element. Absent or empty text follows key.missing, while a number that
// does not parse falls back to the default, so a damaged value never leaves the record's old one
// in place.
void LoadKey(CMsXmlDoc& doc, const Key& key, SettingOptions& values, const SettingOptions& defaults) {
  std::wstring text;
  bool present = doc.GetChildText(key.name, text) && !text.empty();
  // Text has no damaged state: only DefaultFolder reacts to an absent one, and with the other
  // choices the record keeps its text.
  if (auto* s = std::get_if<std::wstring SettingOptions::*>(&key.field)) {
    if (present)
      values.*(*s) = text;
    else if (key.missing == Missing::DefaultFolder)
      values.*(*s) = defaults.*(*s);
    return;
  }
  int number = 0;
  bool valid = present && ParseXmlInt(text, number);
  if (auto* b = std::get_if<bool SettingOptions::*>(&key.field)) {
    // A stored 2 is true under NonZero but false under ExactOne. An absent boolean becomes true
    // only for Missing::True; every other choice, Unchanged included, gives false.
    if (valid)
      values.*(*b) = key.boolRule == BoolRule::ExactOne ? number == 1 : number != 0;
    else if (!present)
      values.*(*b) = key.missing == Missing::True;
    else
      values.*(*b) = defaults.*(*b);  // damaged value
    return;
  }
  auto* i = std::get_if<int32_t SettingOptions::*>(&key.field);
  if (valid)
    values.*(*i) = number;
  else if (!present) {
    if (key.missing == Missing::Zero) values.*(*i) = 0;
  } else {
    values.*(*i) = defaults.*(*i);  // damaged value
  }
}

// Booleans are written as 1 or 0, which read back the same under both rules. An empty text reads
// back as absent, so Load then applies the key's missing rule.
void SaveKey(CMsXmlDoc& doc, const Key& key, const SettingOptions& values) {
  if (auto* s = std::get_if<std::wstring SettingOptions::*>(&key.field))
    doc.SetChildText(key.name, values.*(*s), true);
  else if (auto* b = std::get_if<bool SettingOptions::*>(&key.field))
    doc.SetChildInt(key.name, values.*(*b) ? 1 : 0, true);
  else
    doc.SetChildInt(key.name, values.*std::get<int32_t SettingOptions::*>(key.field), true);
  doc.ToParent();
}

SettingFileStamp StampOf(const fs::path& path) {
  SettingFileStamp stamp;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return stamp;
  // Combines both parts into nanoseconds: 2 s and 5 ns give 2000000005.
  stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  return stamp;
}

}  // namespace

const std::wstring& GetDownloadFolderName() {
  static const std::wstring* const name = new std::wstring(L"Veyra云盘下载");  // never destroyed
  return *name;
}

SettingOptionData::SettingOptionData() { SetDefaults(); }

SettingOptionData& SettingOptionData::Get() {
  // Never destroyed: HTTP and transfer workers read it until the process
  // ends, and their owners are statics made before it.
  static SettingOptionData* const record = new SettingOptionData;
  return *record;
}

std::wstring SettingOptionData::GetDefaultDownloadFolder() {
  fs::path home = GetUserHomeFolder();
  if (home.empty()) return AppendBackslash(GetTempDirectory(false)) + GetDownloadFolderName();
  return AppendBackslash(FromFsPath(home)) + GetDownloadFolderName();
}

fs::path SettingOptionData::GetSettingFilePath() {
  return ToFsPath(GetDataFolder(true) + L"setting.xml");
}

void SettingOptionData::SetDefaults() {
  SettingOptions defaults = Defaults();
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_values = std::move(defaults);
}

void SettingOptionData::Load() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  CMsXmlDoc doc;
  // When the document cannot be opened the record stays as it is; defaults are not restored.
  if (!doc.Open(FromFsPath(GetSettingFilePath()), true, L"option")) return;
  SettingOptions defaults = Defaults();
  for (const Key& key : kKeys) LoadKey(doc, key, m_values, defaults);
  doc.Close();
}

bool SettingOptionData::Save() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::wstring folder = GetDataFolder(true);
  if (folder.empty()) return false;
  std::error_code ec;
  CreatePrivateDirectory(ToFsPath(folder));
  fs::path finalPath = ToFsPath(folder + L"setting.xml");
  fs::path tmpPath = finalPath;
  tmpPath += ".tmp";
  // Start from an empty document: a temporary file left by an earlier failed
  // save would otherwise bring back texts that were cleared since.
  fs::remove(tmpPath, ec);
  CMsXmlDoc doc;
  if (!doc.Open(FromFsPath(tmpPath), false, L"option")) return false;
  for (const Key& key : kKeys) SaveKey(doc, key, m_values);
  bool ok = doc.Save();
  doc.Close();
  // Reached with ok set only when the document was saved, so a failed write leaves setting.xml
  // untouched.
  if (ok) ok = CommitTempFile(tmpPath, finalPath);
  // A leftover temporary file would also be the one IsFileUnchanged examines in place of
  // setting.xml.
  if (!ok) fs::remove(tmpPath, ec);
  return ok;
}

// Compares the file's stamp with the last one seen by the chosen side and remembers the new one.
// Each side has its own memory: after a change, the first call for the read side returns false and
// the next true, while the write side still has its own change to report.
bool SettingOptionData::IsFileUnchanged(bool writeSide) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::wstring folder = GetDataFolder(true);
  std::error_code ec;
  if (!folder.empty()) CreatePrivateDirectory(ToFsPath(folder));
  fs::path path = ToFsPath(folder + L"setting.xml");
  fs::path tmpPath = path;
  tmpPath += ".tmp";
  if (fs::exists(tmpPath, ec)) path = tmpPath;
  SettingFileStamp stamp = StampOf(path);
  SettingFileStamp& seen = writeSide ? m_writeSide : m_readSide;
  if (stamp == seen) return true;
  seen = stamp;
  return false;
}

// Returns a copy made under the lock, so later changes to the record do not reach it.
SettingOptions SettingOptionData::Snapshot() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_values;
}

// Runs change with the lock held. It may call other methods of the record on the same thread, as
// the lock is recursive, but other threads wait until it returns. Only memory changes; writing the
// file takes a separate Save.
void SettingOptionData::Update(const std::function<void(SettingOptions&)>& change) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  change(m_values);
}

// Loading first means that fields which change does not touch are written back from the file's
// current values. The lock is held throughout, so no other thread alters the record between the
// steps. If Save fails, the change stays in memory and false is returned.
bool SettingOptionData::LoadChangeSave(const std::function<void(SettingOptions&)>& change) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  Load();
  change(m_values);
  return Save();
}
