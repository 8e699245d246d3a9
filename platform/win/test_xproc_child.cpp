// The second process of the cross-process window tests. Modes:
//   serve <title>    publishes a window (class "XprocChild", property
//                    "HOME_TEST_PROP" = 1) on the main thread and one titled
//                    "<title>-t2" on a second thread, prints "ready", pumps
//                    until WM_CLOSE reaches the first window
//   nopump <title>   publishes a window, prints "ready" and never pumps
//   mutex <name>     prints "first" or "exists" for the named mutex, holds it
//                    until stdin closes, then prints "closed"
//   find <title>     finds the window by title (any process), sends it
//                    WM_APP+1 (2, 3) and WM_COPYDATA "hello", prints both results
//   post <title> <msg> <wparam>
//                    sends the message with that wParam to the window, at most
//                    2000 ms, and prints "result <n>" or "timeout"
//   command <url>    sends the URL as zero-terminated UTF-16 in WM_COPYDATA to
//                    the window whose "HOME_ORVANE_CMD_PROP" is 1, waiting at
//                    most 2000 ms, and prints "result <n>", "timeout" or "none"
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/win/win.h"
#include "platform/win/xproc.h"

using namespace plat;

namespace {

constexpr UINT kAdd = WM_APP + 1;
constexpr UINT kBlock = WM_APP + 2;
constexpr UINT kThread = WM_APP + 3;
constexpr UINT kPosted = WM_APP + 4;
constexpr UINT kPostCount = WM_APP + 5;

int g_posts = 0;

std::uint32_t Fnv(const char* p, size_t n) {
  std::uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h;
}

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kAdd: return static_cast<LRESULT>(wParam) + lParam + (InCrossProcessMessage() ? 1000 : 0);
    case kBlock: ::usleep(static_cast<useconds_t>(wParam) * 1000); return 7;
    case kThread: return static_cast<LRESULT>(GetCurrentThreadId());
    case kPosted: ++g_posts; return 0;
    case kPostCount: return g_posts;
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (!cds) return -1;
      return static_cast<LRESULT>(Fnv(static_cast<const char*>(cds->lpData), cds->cbData) & 0xFFFFFF) +
             static_cast<LRESULT>(cds->dwData << 24);
    }
    case WM_CLOSE: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

HWND MakeWindow(const std::wstring& title, bool withProperty) {
  HWND h = CreateWindowExW(0, L"XprocChild", title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (withProperty) SetPropW(h, L"HOME_TEST_PROP", reinterpret_cast<HANDLE>(1));
  return h;
}

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

void WaitForStdinEnd() {
  char buf[64];
  while (::read(0, buf, sizeof buf) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string arg = argv[2];
  const std::wstring title(arg.begin(), arg.end());
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &Proc;
  wc.lpszClassName = L"XprocChild";
  RegisterClassExW(&wc);
  if (mode == "serve" || mode == "nopump") {
    if (!PublishWindows()) return 3;
    MakeWindow(title, true);
    if (mode == "nopump") {
      Say("ready");
      WaitForStdinEnd();
      return 0;
    }
    std::thread second([&] {
      MakeWindow(title + L"-t2", false);
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    });
    // Both windows exist before anyone is told.
    while (!FindWindowW(nullptr, (title + L"-t2").c_str())) ::usleep(1000);
    Say("ready");
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    PostMessageW(FindWindowW(nullptr, (title + L"-t2").c_str()), WM_CLOSE, 0, 0);
    second.join();
    return 0;
  }
  if (mode == "mutex") {
    const std::wstring name(arg.begin(), arg.end());
    HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    Say(!h ? "failed" : GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "first");
    WaitForStdinEnd();
    if (h) CloseHandle(h);
    Say("closed");
    return 0;
  }
  if (mode == "post" && argc >= 5) {
    HWND h = FindWindowW(nullptr, title.c_str());
    DWORD_PTR result = 0;
    if (!h || !SendMessageTimeoutW(h, static_cast<UINT>(std::stoul(argv[3])), std::stoull(argv[4]), 0, SMTO_NORMAL,
                                   2000, &result)) {
      Say("timeout");
      return 0;
    }
    std::printf("result %lld\n", static_cast<long long>(static_cast<LRESULT>(result)));
    std::fflush(stdout);
    return 0;
  }
  if (mode == "command") {
    struct Search {
      HWND found = nullptr;
    } search;
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
          if (reinterpret_cast<std::uintptr_t>(GetPropW(h, L"HOME_ORVANE_CMD_PROP")) != 1) return TRUE;
          reinterpret_cast<Search*>(l)->found = h;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
      Say("none");
      return 0;
    }
    // The argument is UTF-8; the extension writes UTF-16.
    std::u16string text;
    for (size_t i = 0; i < arg.size();) {
      char32_t c = static_cast<unsigned char>(arg[i]);
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      c = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
      for (int k = 1; k <= extra && i + k < arg.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(arg[i + k]) & 0x3F);
      i += 1 + extra;
      if (c >= 0x10000) {
        text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        text += static_cast<char16_t>(c);
      }
    }
    COPYDATASTRUCT cds;
    cds.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    cds.lpData = const_cast<char16_t*>(text.c_str());
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(search.found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 2000, &result)) {
      Say("timeout");
      return 0;
    }
    std::printf("result %lld\n", static_cast<long long>(static_cast<LRESULT>(result)));
    std::fflush(stdout);
    return 0;
  }
  if (mode == "find") {
    HWND h = FindWindowW(nullptr, title.c_str());
    if (!h) {
      Say("none");
      return 0;
    }
    const LRESULT sum = SendMessageW(h, kAdd, 2, 3);
    const char text[] = "hello";
    COPYDATASTRUCT cds;
    cds.dwData = 1;
    cds.cbData = sizeof text - 1;
    cds.lpData = const_cast<char*>(text);
    const LRESULT copy = SendMessageW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    std::printf("sum %ld copy %ld\n", static_cast<long>(sum), static_cast<long>(copy));
    std::fflush(stdout);
    return 0;
  }
  return 2;
}
