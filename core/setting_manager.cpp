/*
 * Translates between the settings store and the small value records given to callers. Getters for
 * general and transfer settings reload the store and fill a record from one snapshot, while the
 * proxy getter works on the record in memory. Savers put only the fields they are responsible for
 * into a reload-change-save step, so other settings keep the values found in the file. Saving the
 * general settings also brings the download library and the start-at-login entry into line, in
 * that order, after the store has been written.
 */
#include "core/setting_manager.h"

#include <system_error>

#include "core/account_info.h"
#include "core/autostart.h"
#include "core/setting.h"
#include "core/shell_library.h"
#include "core/strutil.h"

namespace fs = std::filesystem;

namespace {

// Null means that no path is stored. SaveNormal leaves the stored path alone on null, so an item
// read without a path can be saved back without blanking anything.
std::shared_ptr<std::wstring> PathOrNull(const std::wstring& path) {
  if (path.empty()) return nullptr;
  return std::make_shared<std::wstring>(path);
}

// Lets a caller leave host, user or password null in a proxy item; each is then stored as empty
// text.
std::wstring TextOrEmpty(const std::shared_ptr<std::wstring>& text) { return text ? *text : std::wstring(); }

}  // namespace

const std::wstring& GetDownloadLibraryName() { return GetDownloadFolderName(); }

CSettingManager::CSettingManager() {
  SettingOptionData& store = SettingOptionData::Get();
  store.LoadChangeSave([](SettingOptions&) {});
  CAccountInfo::Get().Load();
}

// Resolves the link Linux keeps to the running executable; an empty string means it could not be
// read.
std::wstring CSettingManager::GetProgramPath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::wstring() : FromFsPath(exe);
}

// Takes what follows the last slash: "/opt/x/app" gives "app". Without a slash the whole text is
// returned, so an empty path stays empty.
std::wstring CSettingManager::GetProgramFileName() {
  std::wstring path = GetProgramPath();
  size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The range is checked before the cast, so callers get only states 0 to 5; a value such as 6 or -1
// is reported as logged out.
UserState_Login CSettingManager::GetLoginState() {
  int32_t state = GetCurrentLoginState();
  if (state < 0 || state > 5) return UserState_LoggedOut;
  return static_cast<UserState_Login>(state);
}

std::shared_ptr<NormalSetItem> CSettingManager::GetNormalSetItem() {
  SettingOptionData& store = SettingOptionData::Get();
  store.Load();
  // One copy serves all the fields below, so they belong to the same state even if another thread
  // changes the record meanwhile.
  SettingOptions values = store.Snapshot();
  // Created as the derived type though returned as the base, so a caller's dynamic cast to
  // CNormalSet succeeds.
  auto item = std::make_shared<CNormalSet>();
  // The start-at-login entry is the truth, not the stored auto_startup.
  item->autoStart = IsAutoStartSet(GetProgramFileName());
  item->popupCompletedTips = values.popup_sync_completed_tips;
  item->autoSkin = values.auto_skin;
  item->autoDeleteSyncFile = values.autodeleteSyncFile;
  item->newMailTips = values.newmailtips;
  item->downloadPath = PathOrNull(values.downloadpath);
  item->reserved = false;
  item->reservedText = std::make_shared<std::wstring>();
  return item;
}

std::shared_ptr<ProxySetItem> CSettingManager::GetPorxySetItem() {
  auto item = std::make_shared<ProxySetItem>();
  SettingOptions values;
  // The system lookup and the copy happen in one Update, under the record's lock, so no other
  // thread sees the host cleared or paired with the wrong port. Only memory changes; setting.xml
  // keeps the host and port that were saved.
  SettingOptionData::Get().Update([&values](SettingOptions& stored) {
    if (stored.proxy_type == kProxyTypeSystem) {
      // Cleared first, so that the stored host and port cannot pass for the system's if the lookup
      // fills in nothing.
      stored.proxy_host.clear();
      stored.proxy_port = 0;
      GetIEProxy(stored.proxy_host, stored.proxy_port);
    }
    values = stored;
  });
  item->proxyType = values.proxy_type;
  item->port = values.proxy_port;
  item->host = std::make_shared<std::wstring>(values.proxy_host);
  item->user = std::make_shared<std::wstring>(values.proxy_user);
  item->password = std::make_shared<std::wstring>(values.proxy_password);
  return item;
}

std::shared_ptr<TransSetItem> CSettingManager::GetTransSetItem() {
  SettingOptionData& store = SettingOptionData::Get();
  store.Load();
  SettingOptions values = store.Snapshot();
  auto item = std::make_shared<TransSetItem>();
  item->uploadLimit = values.UploadLimit;
  item->downloadLimit = values.DownloadLimit;
  item->uploadSpeed = values.UploadSpeed;
  item->downloadSpeed = values.DownloadSpeed;
  item->downloadPath = PathOrNull(values.downloadpath);
  item->calcMd5 = values.CalcMD5;
  item->uploadNum = values.UploadNum;
  item->downloadNum = values.DownloadNum;
  return item;
}

std::shared_ptr<std::wstring> CSettingManager::GetLastDownLoadPath() {
  return std::make_shared<std::wstring>(GetDownloadPath());
}

// The reference points to a member that the next call overwrites. A caller that needs the path for
// longer must copy it, as GetLastDownLoadPath does.
const std::wstring& CSettingManager::GetDownloadPath() {
  SettingOptionData& store = SettingOptionData::Get();
  store.Load();
  m_downloadPath = store.Snapshot().downloadpath;
  if (m_downloadPath.empty()) m_downloadPath = SettingOptionData::GetDefaultDownloadFolder();
  return m_downloadPath;
}

void CSettingManager::SetDownloadPath(const std::wstring& path) {
  // An empty path is ignored, so the stored one cannot be blanked through here. SaveDownLoadPath
  // makes the same test itself because it has to report the refusal as 0.
  if (path.empty()) return;
  SettingOptionData::Get().LoadChangeSave([&path](SettingOptions& v) { v.downloadpath = path; });
}

int CSettingManager::SaveDownLoadPath(std::shared_ptr<std::wstring> path) {
  if (!path || path->empty()) return 0;
  SetDownloadPath(*path);
  return 1;
}

int CSettingManager::SaveProxySet(std::shared_ptr<ProxySetItem> item) {
  if (!item) return 0;
  ProxySetItem copy = *item;
  SettingOptionData::Get().LoadChangeSave([&copy](SettingOptions& v) {
    if (copy.proxyType != kProxyTypeNone) {
      v.proxy_type = copy.proxyType;
      v.proxy_port = copy.port;
      v.proxy_host = TextOrEmpty(copy.host);
      v.proxy_user = TextOrEmpty(copy.user);
      v.proxy_password = TextOrEmpty(copy.password);
    } else {
      v.proxy_type = kProxyTypeNone;
      // The item's own port is dropped here: type 0 with port 99 is stored as -1, the same port a
      // new ProxySetItem starts with.
      v.proxy_port = -1;
      v.proxy_host.clear();
      v.proxy_user.clear();
      v.proxy_password.clear();
    }
  });
  return 1;
}

// Shared by both general savers. With withSkinAndDelete false, the item's skin and delete flags
// are not looked at and the stored ones survive, so a caller need not fill them in.
int CSettingManager::SaveNormal(const std::shared_ptr<NormalSetItem>& item, bool withSkinAndDelete) {
  if (!item) return 0;
  NormalSetItem copy = *item;
  SettingOptionData::Get().LoadChangeSave([&copy, withSkinAndDelete](SettingOptions& v) {
    v.auto_startup = copy.autoStart;
    v.popup_sync_completed_tips = copy.popupCompletedTips;
    if (withSkinAndDelete) {
      v.auto_skin = copy.autoSkin;
      v.autodeleteSyncFile = copy.autoDeleteSyncFile;
    }
    v.newmailtips = copy.newMailTips;
    if (copy.downloadPath) v.downloadpath = *copy.downloadPath;
  });
  // Must follow the save: it takes the download folder from the store, and before the save it
  // would still find the old one.
  SetWin7SHLibrary();
  if (copy.autoStart)
    SetAutoStart(GetProgramFileName(), GetProgramPath());
  else
    RemoveAutoStart(GetProgramFileName());
  return 1;
}

int CSettingManager::SaveNormalSet(std::shared_ptr<NormalSetItem> item) { return SaveNormal(item, true); }

int CSettingManager::SaveNormalSetForSetting(std::shared_ptr<NormalSetItem> item) {
  return SaveNormal(item, false);
}

// The item's downloadPath is not saved here; it is filled for reading, and the path is changed
// through SaveDownLoadPath.
int CSettingManager::SaveTransSet(std::shared_ptr<TransSetItem> item) {
  if (!item) return 0;
  TransSetItem copy = *item;
  SettingOptionData::Get().LoadChangeSave([&copy](SettingOptions& v) {
    v.UploadLimit = copy.uploadLimit;
    v.DownloadLimit = copy.downloadLimit;
    v.UploadSpeed = copy.uploadSpeed;
    v.DownloadSpeed = copy.downloadSpeed;
    v.UploadNum = copy.uploadNum;
    v.DownloadNum = copy.downloadNum;
    v.CalcMD5 = copy.calcMd5;
  });
  return 1;
}

void CSettingManager::SetWin7SHLibrary() {
  std::wstring path = GetDownloadPath();
  fs::path folder = ToFsPath(path);
  std::error_code ec;
  bool exists = fs::exists(folder, ec);

  std::shared_ptr<CShellLibrary> library;
  // Negative results mean failure. Creating hands back no library object, so a new library has to
  // be loaded in a second step.
  if (LoadShellLibrary(GetDownloadLibraryName(), library) < 0) {
    if (CreateShellLibrary(GetDownloadLibraryName()) < 0) return;
    if (LoadShellLibrary(GetDownloadLibraryName(), library) < 0) return;
  }
  // One level only: a download folder on a missing drive is not conjured up.
  if (!exists) fs::create_directory(folder, ec);
  // A library that already holds the folder is left as it is. Otherwise the old folders go first
  // and the new one is added only if that worked, so old and new are not mixed.
  if (IsFolderInShellLibrary(library.get(), path) == 1) return;
  if (RemoveAllFoldersFromShellLibrary(library.get()) < 0) return;
  AddFolderToShellLibrary(library.get(), path, true);
}
