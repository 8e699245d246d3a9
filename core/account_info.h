#pragma once
// The remembered accounts of userinfo.xml in the data folder: the account
// list and the current user and login names.

#include <mutex>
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

class LUMORA_API CAccountInfo {
 public:
  static CAccountInfo& Get();

  // Replaces the list and the current names with the content of
  // userinfo.xml; a missing or unreadable file empties the list and keeps
  // the current names.
  void Load();

  // Copies; the current names change only in memory.
  std::vector<_userInfo> GetUserInfoList() const;
  std::string GetCurUserName() const;
  void SetCurUserName(const std::string& name);
  std::string GetCurLoginName() const;
  void SetCurLoginName(const std::string& name);

  CAccountInfo(const CAccountInfo&) = delete;
  CAccountInfo& operator=(const CAccountInfo&) = delete;

 private:
  CAccountInfo() = default;
  ~CAccountInfo() = default;

  mutable std::recursive_mutex m_lock;
  std::vector<_userInfo> m_accounts;
  std::string m_curUserName;
  std::string m_curLoginName;
};
