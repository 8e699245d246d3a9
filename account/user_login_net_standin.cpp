/*
 * Turns a reported return of the network into at most one RetryLogin per started retry.
 */
#include "account/user_login_net_standin.h"

CUserLoginNet::CUserLoginNet() = default;
CUserLoginNet::~CUserLoginNet() = default;

void CUserLoginNet::SetOpenLoginWnd(bool open) { m_loginWndOpen = open; }
void CUserLoginNet::StopAutoLogin() { m_running = false; }

void CUserLoginNet::AutoLogin() {
  m_running = true;
  ++m_starts;
}

void CUserLoginNet::NetworkReturned() {
  // The exchange comes first, so the retry ends even when the open window silences it.
  if (!m_running.exchange(false) || m_loginWndOpen) return;
  m_listenerHelper.Notify(&ILoginCheckNetListener::RetryLogin);
}
