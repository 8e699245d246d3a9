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

// ---- Readers of what another process sends, apart so that any bytes can be
// put through them.

// One frame off a socket within timeoutMs: its code and body. False on a
// wrong magic, a body over the limit, the end of the stream or the time-out.
bool ReadFrameOf(int fd, std::uint32_t* code, std::string* body, int timeoutMs);
// The window records of a list answer of process pid; false when any is
// damaged or speaks for a window of another process.
bool ReadWindowList(const std::string& reply, DWORD pid, std::vector<RemoteWindow>* out);
// The record of a query answer of process pid.
bool ReadWindowRecord(const std::string& reply, DWORD pid, RemoteWindow* out);

// A send or post request: the window, the message and its parameters, and
// the copied bytes of a WM_COPYDATA.
struct MessageRequest {
  std::uint64_t handle = 0;
  std::uint32_t msg = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  bool hasCopy = false;
  std::uint64_t dwData = 0;
  std::vector<char> bytes;
};
bool ReadMessageRequest(const std::string& body, MessageRequest* out);

}  // namespace plat::win::xproc
