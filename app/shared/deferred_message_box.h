#pragma once
// Message boxes that listener callbacks ask for: the box is queued on the
// calling thread and shown after the callback has returned, so no modal loop
// runs while a manager holds its listener list locked. An owner that is gone
// by then (or none: an unbound controller) gives a box without owner.

#include <functional>
#include <string>

#include "platform/win/types.h"

struct MessageBoxRequest {
  plat::HWND owner = nullptr;
  std::wstring title;
  std::wstring text;
  int buttonKind = 2;
};

// Queues the box; `done` gets its result (1 OK, 2 cancel, -1 closed).
// False when the thread has no message queue (nothing is shown).
bool PostMessageBox(MessageBoxRequest request, std::function<void(int)> done = {});

// Shows the box modally now; -1 when it cannot be created or was closed.
int RunMessageBox(MessageBoxRequest request);

// Runs the call on this thread after the current message has been handled
// (after a listener callback has returned). False when it cannot be queued.
bool PostDeferredCall(std::function<void()> call);

// Tests: every box goes to `answer` instead of the screen (an empty
// function shows boxes again).
void SetMessageBoxAnswerer(std::function<int(const MessageBoxRequest&)> answer);
