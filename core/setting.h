#pragma once
// The per-user settings: setting.xml in the data folder and the process-wide
// record that mirrors it. The record is guarded; readers take consistent
// copies and writers change it under its lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "core/export.h"

// Proxy types stored in proxy_type besides the HTTP layer's own kinds.
constexpr int32_t kProxyTypeNone = 0;
constexpr int32_t kProxyTypeSystem = 8;

// The folder name of the default download folder (inside the home folder).
LUMORA_API const std::wstring& GetDownloadFolderName();

// The values of setting.xml; the field names are the element names.
struct LUMORA_API SettingOptions {
  bool auto_startup = true;
  bool auto_sync = false;
  bool auto_upgrade = false;
  std::wstring skip_version;
  std::wstring upgrade_version;
  std::wstring upgrade_file;
  int32_t upgrade_file_size = 0;
  bool popup_sync_completed_tips = true;
  bool show_suspend = true;
  bool show_balloontooltip = true;
  int32_t proxy_type = kProxyTypeNone;
  std::wstring proxy_host;
  int32_t proxy_port = 0;
  std::wstring proxy_user;
  std::wstring proxy_password;
  std::wstring downloadpath;  // the default download folder once defaults are set
  bool first_login = true;
  std::wstring skin_version;
  bool auto_skin = true;
  std::wstring skin_config;
  bool autodeleteSyncFile = false;
  bool newmailtips = true;
  bool UploadLimit = false;
  bool DownloadLimit = false;
  int32_t UploadSpeed = 128;  // KiB/s
  int32_t DownloadSpeed = 128;
  int32_t UploadNum = 5;
  int32_t DownloadNum = 5;
  bool CalcMD5 = true;
  int32_t SyncUploadNum = 5;
  int32_t SyncDownloadNum = 5;

  bool operator==(const SettingOptions&) const = default;
};

// Identity of one state of a file on disk; all zero when it cannot be read.
struct SettingFileStamp {
  int64_t mtimeNs = 0;
  uint64_t size = 0;
  uint64_t inode = 0;
  bool operator==(const SettingFileStamp&) const = default;
};

class LUMORA_API SettingOptionData {
 public:
  // A record with defaults and zero file stamps. The process uses Get();
  // separate records serve tests.
  SettingOptionData();

  // The process-wide record, built on first use.
  static SettingOptionData& Get();

  // "<home>/<download folder name>".
  static std::wstring GetDefaultDownloadFolder();
  // <data folder>/setting.xml
  static std::filesystem::path GetSettingFilePath();

  void SetDefaults();

  // Fills the record from setting.xml. A missing or unreadable file leaves the
  // record as it is; a missing element follows its key's rule, and an element
  // that does not hold a valid number takes the key's default.
  void Load();

  // Writes the whole record through "setting.xml.tmp", flushed and then
  // renamed over setting.xml. False when nothing was replaced; the previous
  // file is then intact.
  bool Save();

  // True when setting.xml is as this side last saw it; false (and the side's
  // memory updated) when it changed. Reader and writer sides are independent.
  bool IsFileUnchanged(bool writeSide);

  // A consistent copy of all values.
  SettingOptions Snapshot() const;

  // Changes the values under the record's lock (memory only).
  void Update(const std::function<void(SettingOptions&)>& change);

  // Reload, change and save as one step under the lock, so that no other
  // thread's change slips in between. Returns Save's result.
  bool LoadChangeSave(const std::function<void(SettingOptions&)>& change);

 private:
  mutable std::recursive_mutex m_lock;
  SettingOptions m_values;
  SettingFileStamp m_readSide;
  SettingFileStamp m_writeSide;
};
