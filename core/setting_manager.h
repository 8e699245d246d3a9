#pragma once
// The facade through which the main program reads and changes the per-user
// settings. It hands out small value records and saves them back through the
// settings store (reload, change the fields concerned, write setting.xml).

#include <cstdint>
#include <memory>
#include <string>

#include "core/export.h"
#include "core/login_state.h"

// General settings.
class LUMORA_API NormalSetItem {
 public:
  NormalSetItem() = default;
  virtual ~NormalSetItem() = default;

  bool autoStart = false;
  bool popupCompletedTips = false;
  bool autoSkin = false;
  bool reserved = false;  // handed out false, never read
  bool autoDeleteSyncFile = false;
  std::shared_ptr<std::wstring> reservedText;  // handed out empty, never read
  bool newMailTips = true;
  std::shared_ptr<std::wstring> downloadPath;  // null when none is stored
};

class LUMORA_API CNormalSet : public NormalSetItem {
 public:
  virtual int IsNormalSet() const { return 1; }
};

class LUMORA_API ProxySetItem {
 public:
  ProxySetItem() = default;
  virtual ~ProxySetItem() = default;

  int32_t proxyType = 0;  // 0 none, 8 the user's system proxy
  std::shared_ptr<std::wstring> host;
  int32_t port = -1;
  std::shared_ptr<std::wstring> user;
  std::shared_ptr<std::wstring> password;
};

// Transfer settings.
class LUMORA_API TransSetItem {
 public:
  TransSetItem() = default;
  virtual ~TransSetItem() = default;

  bool uploadLimit = false;
  bool downloadLimit = false;
  int32_t uploadSpeed = 128;  // KiB/s
  int32_t downloadSpeed = 128;
  std::shared_ptr<std::wstring> downloadPath;
  bool calcMd5 = true;
  int32_t uploadNum = 5;
  int32_t downloadNum = 5;
};

class LUMORA_API ISettingManager {
 public:
  virtual UserState_Login GetLoginState() = 0;
  virtual std::shared_ptr<NormalSetItem> GetNormalSetItem() = 0;
  virtual std::shared_ptr<ProxySetItem> GetPorxySetItem() = 0;
  virtual std::shared_ptr<TransSetItem> GetTransSetItem() = 0;
  virtual std::shared_ptr<std::wstring> GetLastDownLoadPath() = 0;
  virtual int SaveDownLoadPath(std::shared_ptr<std::wstring> path) = 0;
  virtual int SaveProxySet(std::shared_ptr<ProxySetItem> item) = 0;
  virtual int SaveNormalSet(std::shared_ptr<NormalSetItem> item) = 0;
  virtual int SaveNormalSetForSetting(std::shared_ptr<NormalSetItem> item) = 0;
  virtual int SaveTransSet(std::shared_ptr<TransSetItem> item) = 0;

 protected:
  ~ISettingManager() = default;
};

class LUMORA_API CSettingManager : public ISettingManager {
 public:
  // Reloads the store, writes it back at once (so setting.xml exists and is
  // complete) and loads the remembered accounts.
  CSettingManager();
  CSettingManager(const CSettingManager&) = default;
  CSettingManager& operator=(const CSettingManager&) = default;
  virtual ~CSettingManager() = default;

  UserState_Login GetLoginState() override;
  std::shared_ptr<NormalSetItem> GetNormalSetItem() override;
  std::shared_ptr<ProxySetItem> GetPorxySetItem() override;
  std::shared_ptr<TransSetItem> GetTransSetItem() override;
  std::shared_ptr<std::wstring> GetLastDownLoadPath() override;
  int SaveDownLoadPath(std::shared_ptr<std::wstring> path) override;
  int SaveProxySet(std::shared_ptr<ProxySetItem> item) override;
  int SaveNormalSet(std::shared_ptr<NormalSetItem> item) override;
  int SaveNormalSetForSetting(std::shared_ptr<NormalSetItem> item) override;
  int SaveTransSet(std::shared_ptr<TransSetItem> item) override;

  void SetDownloadPath(const std::wstring& path);
  const std::wstring& GetDownloadPath();
  // Keeps the download folder as the only folder, and the default save
  // folder, of the download library.
  void SetWin7SHLibrary();

  // The start-at-login entry name (the program's file name) and the program path.
  static std::wstring GetProgramFileName();
  static std::wstring GetProgramPath();

 private:
  int SaveNormal(const std::shared_ptr<NormalSetItem>& item, bool withSkinAndDelete);

  std::wstring m_downloadPath;
};

// The name of the shell library that holds the download folder.
LUMORA_API const std::wstring& GetDownloadLibraryName();
