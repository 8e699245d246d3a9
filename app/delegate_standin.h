#pragma once
// Stand-in for the sign-in facade's per-user start and stop (starting the
// transfer engine and the other per-user services after a family is ready,
// stopping them at sign-out, tearing one family's engine down at a switch)
// until the facade has them: the calls are counted.

namespace delegate_standin {

void DoLogin();
void DoLogout();
void ProcessLogout();

int Logins();
int Logouts();
int ProcessLogouts();
void Reset();

}  // namespace delegate_standin
