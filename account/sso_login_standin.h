#pragma once
// Stand-in for the single-sign-on page opener until it is built: it records
// which pages were asked for and opens nothing.

#include <mutex>
#include <string>
#include <vector>

#include "core/export.h"

enum SSO_Type : int {
  SSO_Type_WebSite = 1,
  SSO_Type_Feedback = 12,
};

class LUMORA_API ISSOLoginManager {
 public:
  virtual ~ISSOLoginManager() = default;
  virtual int OpenSSOPage(int type, const std::wstring& text) = 0;
  virtual int OpenSSOPage(int type) = 0;
  virtual int OpenSSOPageURL(const std::wstring& url) = 0;
  virtual int OpenSSOURL(const std::wstring& url) = 0;
  virtual int OpenVipURL() = 0;
  virtual int OpenAlbumURL() = 0;
};

class LUMORA_API CSSOLoginManager : public ISSOLoginManager {
 public:
  CSSOLoginManager();
  ~CSSOLoginManager() override;

  int OpenSSOPage(int type, const std::wstring& text) override;
  int OpenSSOPage(int type) override;
  int OpenSSOPageURL(const std::wstring& url) override;
  int OpenSSOURL(const std::wstring& url) override;
  int OpenVipURL() override;
  int OpenAlbumURL() override;

  // The page kinds asked for, in order.
  std::vector<int> OpenedPages() const;

 private:
  mutable std::mutex m_lock;
  std::vector<int> m_pages;
};
