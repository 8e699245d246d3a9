/*
 * Builds browser addresses that sign the user in: the single-sign-on entry, the current session
 * key and the percent-encoded page as redirect target. The page comes from a configuration entry,
 * the caller's text or the two ids parsed from a group-page text. OpenPage and OpenSSOURL end in
 * OpenLogged, which logs a shortened key before opening, while OpenSSOPageURL uses SignedAddress
 * and opens nothing. The entry address is read once at construction; page links and the session
 * key are fetched per call.
 */
#include "account/sso_login.h"

#include "core/env.h"
#include "core/log.h"
#include "core/log_mask.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"
#include "net/session.h"
#include "net/session_manager.h"

namespace {

const wchar_t kSSOConfigFile[] = L"ooslogincfg.xml";

// The entry of a page kind; null for a kind without one.
const wchar_t* SSOPageEntry(SSO_Type type) {
  switch (type) {
    case SSO_Type_MainPage: return L"mainpage";
    case SSO_Type_Share: return L"share";
    case SSO_Type_Message: return L"message";
    case SSO_Type_Group: return L"group";
    case SSO_Type_GroupPc: return L"groupPc";
    case SSO_Type_Offline: return L"offline";
    case SSO_Type_Account: return L"account";
    case SSO_Type_Security: return L"security";
    case SSO_Type_Recycle: return L"recycle";
    case SSO_Type_Volume: return L"volume";
    case SSO_Type_Feedback: return L"feedback";
    default: return nullptr;
  }
}

// Kinds the page form opens (groupPc and offline only have addresses).
bool IsPageFormType(SSO_Type type) { return type != SSO_Type_GroupPc && type != SSO_Type_Offline; }

std::wstring SSOLink(const wchar_t* entry) {
  std::wstring link;
  if (entry) GetXmlConfigString(link, entry, kSSOConfigFile, L"link");
  return link;
}

std::string CurrentSessionKey() {
  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  return session ? session->GetSessionKey() : std::string();
}

// Nothing is escaped here, so the redirect must arrive already encoded; a raw "&" in it would
// start a new parameter.
std::string SSOAddress(const std::string& base, const std::string& key, const std::string& redirect) {
  return base + "?sessionKey=" + key + "&redirectUrl=" + redirect;
}

}  // namespace

std::string EncodeSSORedirect(const std::string& pageLink) {
  // UrlEncodeQuery reads bytes above 127 as Latin-1; UTF-8 bytes are
  // escaped one by one instead, so that the browser gets the page back.
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  size_t run = 0;
  // The loop runs one step past the end so that the last ASCII run is flushed too. For the bytes
  // "a", C3, A9 the run "a" goes through UrlEncodeQuery, then %c3 and %a9 are appended.
  for (size_t i = 0; i <= pageLink.size(); ++i) {
    if (i < pageLink.size() && static_cast<unsigned char>(pageLink[i]) < 128) continue;
    out += UrlEncodeQuery(pageLink.substr(run, i - run), false);
    if (i < pageLink.size()) {
      const unsigned char c = static_cast<unsigned char>(pageLink[i]);
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    run = i + 1;
  }
  return out;
}

// The outputs are written only on success. In "group:G-1/x=F" the word is at 0, the last slash at
// 9 and the last "=" at 11, so the group id is the three characters from 6 and the folder id is
// "F".
bool ParseSSOGroupPage(const std::wstring& text, std::wstring& groupId, std::wstring& folderId) {
  const size_t equals = text.rfind(L'=');
  if (equals == std::wstring::npos) return false;
  const size_t slash = text.rfind(L'/');
  const size_t group = text.find(L"group");
  if (slash == std::wstring::npos || group == std::wstring::npos || slash < group) return false;
  // The word and one separator; a slash right after the word leaves no id.
  const size_t start = group + 6;
  // In "group/?id=1" start is 6 but the slash is at 5; slash - start would wrap around and take
  // the whole rest.
  if (start >= slash) return false;
  std::wstring folder = text.substr(equals + 1);
  if (folder.empty()) return false;
  groupId = text.substr(start, slash - start);
  folderId = std::move(folder);
  return true;
}

CSSOLoginManager& CSSOLoginManager::Get() {
  // Allocated and not deleted, so the instance stays usable during static destruction at exit.
  static CSSOLoginManager* instance = new CSSOLoginManager();
  return *instance;
}

CSSOLoginManager::CSSOLoginManager() : m_entry(SSOLink(L"ooslogin")) {}
CSSOLoginManager::CSSOLoginManager(const CSSOLoginManager& other) = default;
CSSOLoginManager& CSSOLoginManager::operator=(const CSSOLoginManager& other) = default;
CSSOLoginManager::~CSSOLoginManager() = default;

std::wstring CSSOLoginManager::SignedAddress(const std::wstring& pageLink) const {
  const std::string key = CurrentSessionKey();
  if (key.empty()) return {};
  return Utf8ToWide(SSOAddress(WideToUtf8(m_entry), key, EncodeSSORedirect(WideToUtf8(pageLink))));
}

int CSSOLoginManager::OpenLogged(const wchar_t* what, const std::string& base, const std::string& key,
                                 const std::string& redirect) const {
  // The logged address is composed with the key cut short rather than
  // masked afterwards: a "?" in the base would hide the key from a parser.
  LogInfo(L"CSSOLoginManager::%ls url=%ls\n", what,
          LoggedUrl(SSOAddress(base, MaskValue(key, kKeptSecretChars), redirect)).c_str());
  ShellOpenUrl(SSOAddress(base, key, redirect));
  return 1;
}

int CSSOLoginManager::OpenPage(const std::wstring& pageLink) const {
  const std::string key = CurrentSessionKey();
  if (key.empty()) return 0;
  // The parts are passed separately because OpenLogged must shorten the key before the address is
  // joined.
  return OpenLogged(L"OpenSSOPage", WideToUtf8(m_entry), key, EncodeSSORedirect(WideToUtf8(pageLink)));
}

int CSSOLoginManager::OpenSSOPage(SSO_Type type, std::shared_ptr<std::wstring> text) {
  if (m_entry.empty() || !text || text->empty() || type != SSO_Type_Group) return 0;
  std::wstring groupId, folderId;
  if (!ParseSSOGroupPage(*text, groupId, folderId)) return 0;
  return OpenPage(L"group/" + groupId + L"/folder/" + folderId);
}

int CSSOLoginManager::OpenSSOPage(SSO_Type type) {
  if (m_entry.empty() || !IsPageFormType(type)) return 0;
  // Custom and the unnamed value 10 pass the form check but have no entry, so they end at the
  // empty link.
  const std::wstring link = SSOLink(SSOPageEntry(type));
  if (link.empty()) return 0;
  return OpenPage(link);
}

std::shared_ptr<std::wstring> CSSOLoginManager::OpenSSOPageURL(SSO_Type type, std::shared_ptr<std::wstring> text) {
  if (m_entry.empty()) return nullptr;
  std::wstring link;
  // Relies on the enum values 1 to 6 being contiguous. It admits GroupPc and Offline, which
  // OpenSSOPage refuses, and shuts out Account and the later kinds.
  if (type >= SSO_Type_MainPage && type <= SSO_Type_Offline) {
    link = SSOLink(SSOPageEntry(type));
  } else if (type == SSO_Type_Custom && text) {
    link = *text;
  }
  if (link.empty()) return nullptr;
  std::wstring url = SignedAddress(link);
  if (url.empty()) return nullptr;
  return std::make_shared<std::wstring>(std::move(url));
}

int CSSOLoginManager::OpenSSOURL(std::shared_ptr<std::wstring> url) {
  if (!url || url->empty()) return 0;
  const std::string key = CurrentSessionKey();
  if (key.empty()) return 0;
  // The caller's address is the base, so m_entry is not needed, and redirectUrl is sent with an
  // empty value.
  return OpenLogged(L"OpenSSOURL", WideToUtf8(*url), key, std::string());
}

int CSSOLoginManager::OpenVipURL() { return 0; }

int CSSOLoginManager::OpenAlbumURL() {
  const std::wstring photo = SSOLink(L"photo");
  if (photo.empty()) return 0;
  const std::string key = CurrentSessionKey();
  if (key.empty()) return 0;
  // Bypasses OpenLogged, so this class writes no log line here, and the address carries no
  // redirectUrl.
  ShellOpenUrl(WideToUtf8(photo) + "?sessionKey=" + key);
  return 1;
}
