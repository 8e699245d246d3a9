#pragma once
// The remembered accounts of userinfo.xml in the data folder: the account
// list, the current user and login names, and each account's saved password
// and automatic sign-in.
//
// A saved password is sealed with AES-256-GCM under a random installation
// key kept in "userinfo.key" (0600) in the data folder, made at the first
// save that needs it; the token in the file is lower-case hex of nonce,
// cipher text and tag. A token of the older fixed-key form still loads and
// is sealed anew at the next write. A token that opens neither way counts as
// no saved password and no automatic sign-in.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/export.h"

// The operator's mail-domain suffix of account names, and its marker (the
// suffix without its dot and top-level part).
LUMORA_API extern const char* const kOperatorMailSuffix;
LUMORA_API extern const char* const kOperatorMailMarker;

// One remembered account.
struct LUMORA_API _userInfo {
  std::string user;       // the account name the service reported
  std::string loginName;  // what was typed at sign-in
  std::string password;   // the saved password, empty when none is saved
  std::string mobile;
  bool auto_login = false;
  bool firstlogin = false;
  std::wstring uploadpath;

  bool operator==(const _userInfo&) const = default;
};

// What userinfo.xml holds.
struct LUMORA_API UserInfoFileContent {
  std::string curUser;
  std::string curLoginName;
  std::vector<_userInfo> accounts;
};

// The installation key's size in bytes.
constexpr size_t kPasswordKeySize = 32;

// Seals a password for the account "user" (bound to it); "" when the key is
// not kPasswordKeySize bytes or sealing fails.
LUMORA_API std::string SealPassword(const std::string& password, const std::string& user,
                                    const std::vector<uint8_t>& key);
// Opens a token of either form: sealed under the key for that user, or the
// older fixed-key token. False for anything else (the output is then empty).
LUMORA_API bool OpenSavedPassword(const std::string& token, const std::string& user,
                                  const std::vector<uint8_t>& key, std::string& password);

// Reads the content of a userinfo.xml text. False (content untouched) when
// it is not XML with the root "info".
LUMORA_API bool ParseUserInfoXml(const std::string& xml, const std::vector<uint8_t>& key,
                                 UserInfoFileContent& content);
// The text of userinfo.xml for the content; passwords sealed under the key.
LUMORA_API std::string BuildUserInfoXml(const UserInfoFileContent& content, const std::vector<uint8_t>& key);

class LUMORA_API CAccountInfo {
 public:
  static CAccountInfo& Get();

  // Replaces the list and the current names with the content of
  // userinfo.xml; a missing or unreadable file empties the list and keeps
  // the current names.
  void Load();
  // Writes userinfo.xml (see ReplaceFileAtomically); false when it failed.
  bool Save();

  // Copies; the current names change only in memory.
  std::vector<_userInfo> GetUserInfoList() const;
  std::string GetCurUserName() const;
  void SetCurUserName(const std::string& name);
  std::string GetCurLoginName() const;
  void SetCurLoginName(const std::string& name);
  // The current user name as wide text.
  std::shared_ptr<std::wstring> GetCurUserNamePtr() const;

  // Adds the account or updates the one with its login name and user, then
  // writes the file; nothing for an empty user or for an unchanged account
  // while the file already names the current user and login name.
  void SaveUser(const _userInfo& account);
  // Remove the first account with that login name (or user), clear both
  // current names and write the file; nothing when there is none.
  void RemoveLoginName(const std::string& loginName);
  void RemoveUser(const std::string& user);

  // Copies of the first matching account.
  std::optional<_userInfo> FindUserInfWithLoginName(const std::string& loginName) const;
  std::optional<_userInfo> FindUserInf(const std::string& loginName, const std::string& user) const;
  std::optional<_userInfo> FindUserInf(const std::string& user) const;

  CAccountInfo(const CAccountInfo&) = delete;
  CAccountInfo& operator=(const CAccountInfo&) = delete;

 private:
  CAccountInfo() = default;
  ~CAccountInfo() = default;

  bool SaveLocked();
  void RemoveFirst(bool byLoginName, const std::string& value);

  mutable std::recursive_mutex m_lock;
  std::vector<_userInfo> m_accounts;
  std::string m_curUserName;
  std::string m_curLoginName;
  // The current names as userinfo.xml holds them (read or written last).
  std::string m_fileCurUserName;
  std::string m_fileCurLoginName;
};
