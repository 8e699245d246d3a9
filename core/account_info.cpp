#include "core/account_info.h"

#include "core/cipher.h"
#include "core/env.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

const char* const kOperatorMailSuffix = "@8210.cn";
const char* const kOperatorMailMarker = "@8210";

namespace {

// The part before the mail-domain suffix when the name carries it after its
// first character; the whole name otherwise.
std::string LoginNameFromUser(const std::string& user) {
  size_t pos = user.find(kOperatorMailSuffix);
  if (pos != std::string::npos && pos >= 1) return user.substr(0, pos);
  return user;
}

std::string ReadAttr(CMsXmlDoc& doc, const wchar_t* name) {
  std::wstring text;
  if (!doc.GetAttrText(name, text)) return {};
  return WideToUtf8(text);
}

}  // namespace

CAccountInfo& CAccountInfo::Get() {
  static CAccountInfo info;
  return info;
}

void CAccountInfo::Load() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_accounts.clear();
  CMsXmlDoc doc;
  if (!doc.Open(GetDataFolder(true) + L"userinfo.xml", true, L"info")) return;

  std::wstring text;
  m_curUserName = doc.GetChildText(L"cur_user", text) ? WideToUtf8(text) : std::string();
  text.clear();
  m_curLoginName = doc.GetChildText(L"cur_loginName", text) ? WideToUtf8(text) : std::string();
  if (m_curLoginName.empty()) m_curLoginName = LoginNameFromUser(m_curUserName);

  if (!doc.SelectNode(L"acc_list") || !doc.ToFirstChild()) return;
  do {
    _userInfo account;
    account.user = ReadAttr(doc, L"user");
    if (account.user.empty()) continue;  // also skips the whitespace between elements
    account.loginName = ReadAttr(doc, L"loginName");
    if (account.loginName.empty()) account.loginName = LoginNameFromUser(account.user);
    account.mobile = ReadAttr(doc, L"mobile");
    account.password = DecryptToken(ReadAttr(doc, L"cached_token"));
    std::wstring path;
    if (doc.GetAttrText(L"uploadpath", path)) account.uploadpath = path;
    int flag = 0;
    account.auto_login = doc.GetAttrInt(L"auto_login", flag) && flag == 1;
    flag = 0;
    account.firstlogin = doc.GetAttrInt(L"firstlogin", flag) && flag == 1;
    m_accounts.push_back(std::move(account));
  } while (doc.ToNextSibling());
}

std::vector<_userInfo> CAccountInfo::GetUserInfoList() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_accounts;
}

std::string CAccountInfo::GetCurUserName() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_curUserName;
}

void CAccountInfo::SetCurUserName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_curUserName = name;
}

std::string CAccountInfo::GetCurLoginName() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_curLoginName;
}

void CAccountInfo::SetCurLoginName(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_curLoginName = name;
}
