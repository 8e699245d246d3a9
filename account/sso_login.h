#pragma once
// The service's web pages of the signed-in user, opened in the browser
// already signed in: the address goes through the single-sign-on entry of
// ooslogincfg.xml with the session key and the page as its redirect target.

#include <memory>
#include <string>

#include "core/export.h"

// The page kinds; each names an entry of ooslogincfg.xml.
enum SSO_Type : int {
  SSO_Type_Custom = -1,  // the caller's text is the page
  SSO_Type_MainPage = 1,
  SSO_Type_Share = 2,
  SSO_Type_Message = 3,
  SSO_Type_Group = 4,
  SSO_Type_GroupPc = 5,
  SSO_Type_Offline = 6,
  SSO_Type_Account = 7,
  SSO_Type_Security = 8,
  SSO_Type_Recycle = 9,
  SSO_Type_Volume = 11,
  SSO_Type_Feedback = 12,
};

class LUMORA_API ISSOLoginManager {
 public:
  virtual ~ISSOLoginManager() = default;
  // The group folder page named by the text (type 4 only).
  virtual int OpenSSOPage(SSO_Type type, std::shared_ptr<std::wstring> text) = 0;
  virtual int OpenSSOPage(SSO_Type type) = 0;
  // The signed address of a page, not opened; empty when there is none.
  virtual std::shared_ptr<std::wstring> OpenSSOPageURL(SSO_Type type, std::shared_ptr<std::wstring> text) = 0;
  // Signs in at the caller's address (no redirect target).
  virtual int OpenSSOURL(std::shared_ptr<std::wstring> url) = 0;
  virtual int OpenVipURL() = 0;
  virtual int OpenAlbumURL() = 0;
};

// Every operation gives 1 when it handed an address to the browser (or
// returned one) and 0 when it had none: no entry address, no page, no
// session or an unusable text.
class LUMORA_API CSSOLoginManager : public ISSOLoginManager {
 public:
  static CSSOLoginManager& Get();

  // Reads the entry address ("ooslogin").
  CSSOLoginManager();
  CSSOLoginManager(const CSSOLoginManager& other);
  CSSOLoginManager& operator=(const CSSOLoginManager& other);
  ~CSSOLoginManager() override;

  int OpenSSOPage(SSO_Type type, std::shared_ptr<std::wstring> text) override;
  int OpenSSOPage(SSO_Type type) override;
  std::shared_ptr<std::wstring> OpenSSOPageURL(SSO_Type type, std::shared_ptr<std::wstring> text) override;
  int OpenSSOURL(std::shared_ptr<std::wstring> url) override;
  int OpenVipURL() override;
  int OpenAlbumURL() override;

 private:
  // The signed address of a page link; empty without a session.
  std::wstring SignedAddress(const std::wstring& pageLink) const;
  // Opens the signed address of a page link with its log line.
  int OpenPage(const std::wstring& pageLink) const;
  // Logs the address with the session key cut short and opens it.
  int OpenLogged(const wchar_t* what, const std::string& base, const std::string& key,
                 const std::string& redirect) const;

  std::wstring m_entry;
};

// The group and folder ids of a group-page text: the folder id follows the
// last "=", the group id lies between "group" and one separator and the last
// "/". False when the text has no such parts or either id is empty.
LUMORA_API bool ParseSSOGroupPage(const std::wstring& text, std::wstring& groupId, std::wstring& folderId);

// A page link percent-encoded whole, so that it travels as one query value.
LUMORA_API std::string EncodeSSORedirect(const std::string& pageLink);
