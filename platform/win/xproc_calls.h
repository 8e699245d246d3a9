#pragma once
// Inside the window layer: what window.cpp asks of the cross-process part
// (xproc.cpp) for handles that belong to other processes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/types.h"

namespace plat::win::xproc {

// The first handle number of this process (its id in the upper 32 bits).
std::uintptr_t FirstHandle();
// A handle made by another process (never the special HWND_* values).
bool IsForeign(HWND hwnd);

struct RemoteWindow {
  HWND handle = nullptr;
  DWORD thread = 0;
  DWORD process = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect;
  std::wstring className;
  std::wstring title;
  std::vector<std::pair<std::wstring, std::uintptr_t>> props;  // "#<atom>" for atoms
};

// The record of one foreign window; false when it is gone or its process
// does not answer.
bool Query(HWND hwnd, RemoteWindow* out);
// Every top-level window of the other publishing processes, by process id
// and then in each process's z-order.
std::vector<RemoteWindow> ListOthers();
// A send to a foreign window; false (GetLastError set) when it was not
// delivered or not answered within timeoutMs (real time).
bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, LRESULT* result);
// Queues the message for the window's thread without waiting for it to run.
bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace plat::win::xproc
