/*
 * Records page requests instead of opening them: both OpenSSOPage forms append the kind to m_pages
 * under m_lock and return 0. OpenedPages copies the list under the same lock; the other operations
 * return 0 unrecorded.
 */
#include "account/sso_login_standin.h"

CSSOLoginManager::CSSOLoginManager() = default;
CSSOLoginManager::~CSSOLoginManager() = default;

int CSSOLoginManager::OpenSSOPage(int type, const std::wstring&) { return OpenSSOPage(type); }

int CSSOLoginManager::OpenSSOPage(int type) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pages.push_back(type);
  return 0;
}

int CSSOLoginManager::OpenSSOPageURL(const std::wstring&) { return 0; }
int CSSOLoginManager::OpenSSOURL(const std::wstring&) { return 0; }
int CSSOLoginManager::OpenVipURL() { return 0; }
int CSSOLoginManager::OpenAlbumURL() { return 0; }

std::vector<int> CSSOLoginManager::OpenedPages() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pages;
}
