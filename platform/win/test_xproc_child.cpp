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
//   raw <title> <msg> <wparam> <lparam> [times]
//                    as a hostile peer: finds the window by title, then writes
//                    the send request itself, past the sender's own checks
//                    (numbers in C notation), once or `times` times; prints for
//                    each "result <n>", "refused", "nowindow", "busy", "closed"
//                    (no answer in 2000 ms), or "none" when there is no window
//   silent <pid> <n> opens n connections to the process's socket and sends
//                    nothing; prints "open <k>" (k connected), then "dropped"
//                    once the process has closed every one, or ends with stdin
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/test_xproc_messages.h"
#include "platform/win/win.h"
#include "platform/win/xproc.h"

using namespace plat;

namespace {

using namespace plat::testing::xprocmsg;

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

// A connection to the socket of process pid; -1 when there is none.
int ConnectTo(const std::string& pid) {
  const std::string path = CrossProcessDirectory() + "/" + pid + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The send request as it travels: head (magic, operation, body size), then
// the handle, message, wParam, lParam and "no copied data", native-endian.
std::string RawSendFrame(HWND h, std::uint32_t msg, std::uint64_t wParam, std::int64_t lParam) {
  std::string body;
  auto put = [&body](const auto& v) { body.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h)));
  put(msg);
  put(wParam);
  put(lParam);
  put(std::uint32_t{0});
  std::string frame;
  const std::uint32_t head[3] = {0x5857564F, 3, static_cast<std::uint32_t>(body.size())};
  frame.append(reinterpret_cast<const char*>(head), sizeof head);
  return frame + body;
}

// Reads the answer frame: its status and result.
const char* RawAnswer(int fd, long long* result) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  while (got.size() < 20 && std::chrono::steady_clock::now() < until) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 50) <= 0) continue;
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  std::uint32_t head[3] = {};
  if (got.size() < sizeof head) return "closed";
  std::memcpy(head, got.data(), sizeof head);
  if (head[1] == 0 && got.size() >= sizeof head + sizeof *result) {
    std::memcpy(result, got.data() + sizeof head, sizeof *result);
    return "result";
  }
  static const char* const names[] = {"result", "nowindow", "refused", "busy"};
  return head[1] < 4 && head[1] != 0 ? names[head[1]] : "closed";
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
  if (mode == "raw" && argc >= 6) {
    HWND h = FindWindowW(nullptr, title.c_str());
    if (!h) {
      Say("none");
      return 0;
    }
    const std::string frame = RawSendFrame(h, static_cast<std::uint32_t>(std::stoul(argv[3], nullptr, 0)),
                                           std::stoull(argv[4], nullptr, 0), std::stoll(argv[5], nullptr, 0));
    const int times = argc >= 7 ? std::stoi(argv[6]) : 1;
    for (int i = 0; i < times; ++i) {
      const int fd = ConnectTo(std::to_string(reinterpret_cast<std::uintptr_t>(h) >> 32));
      long long result = 0;
      const char* answer = fd >= 0 && ::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size())
                               ? RawAnswer(fd, &result)
                               : "closed";
      if (fd >= 0) ::close(fd);
      if (std::strcmp(answer, "result") == 0) std::printf("result %lld\n", result);
      else std::printf("%s\n", answer);
      std::fflush(stdout);
    }
    return 0;
  }
  if (mode == "silent" && argc >= 4) {
    std::vector<int> fds;
    for (int i = 0; i < std::stoi(argv[3]); ++i)
      if (const int fd = ConnectTo(arg); fd >= 0) fds.push_back(fd);
    std::printf("open %zu\n", fds.size());
    std::fflush(stdout);
    // Until the other end has closed them all, or we are told to stop.
    size_t dropped = 0;
    std::vector<bool> gone(fds.size(), false);
    while (dropped < fds.size()) {
      std::vector<pollfd> pfds{{0, POLLIN, 0}};
      for (int fd : fds) pfds.push_back({fd, POLLIN, 0});
      if (::poll(pfds.data(), pfds.size(), -1) <= 0) continue;
      if (pfds[0].revents) return 0;
      for (size_t i = 0; i < fds.size(); ++i) {
        char c;
        if (gone[i] || !pfds[i + 1].revents || ::read(fds[i], &c, 1) > 0) continue;
        gone[i] = true;
        ::close(fds[i]);
        fds[i] = -1;  // no longer polled
        ++dropped;
      }
    }
    Say("dropped");
    WaitForStdinEnd();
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
