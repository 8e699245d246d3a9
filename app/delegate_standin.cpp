/*
 * Each forwarding call raises its own atomic counter before it enters the user manager delegate,
 * so a count includes calls still running. Reset zeroes the three counters one after another, not
 * in a single atomic step.
 */
#include "app/delegate_standin.h"

#include <atomic>

#include "account/user_manager.h"

namespace delegate_standin {
namespace {
std::atomic<int> g_logins{0};
std::atomic<int> g_logouts{0};
std::atomic<int> g_processLogouts{0};
}  // namespace

void DoLogin() {
  ++g_logins;
  CUserManagerDelegate::Get().DoLogin();
}
void DoLogout() {
  ++g_logouts;
  CUserManagerDelegate::Get().DoLogout();
}
void ProcessLogout() {
  ++g_processLogouts;
  CUserManagerDelegate::Get().ProcessLogout();
}
int Logins() { return g_logins; }
int Logouts() { return g_logouts; }
int ProcessLogouts() { return g_processLogouts; }
void Reset() { g_logins = g_logouts = g_processLogouts = 0; }

}  // namespace delegate_standin
