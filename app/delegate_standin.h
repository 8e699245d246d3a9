#pragma once
// The sign-in facade's per-user start and stop (the transfer engine and the
// other per-user services after a family is ready, stopped at sign-out, one
// family's engine torn down at a switch), passed on to the facade and
// counted for the tests.

namespace delegate_standin {

void DoLogin();
void DoLogout();
void ProcessLogout();

int Logins();
int Logouts();
int ProcessLogouts();
void Reset();

}  // namespace delegate_standin
