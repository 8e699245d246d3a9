// Takes one input as what another process writes on the per-user window
// socket: a frame read off a real socket, and its body (or the input itself)
// as a send request, a list answer and a query answer.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/xproc.h"
#include "platform/win/xproc_calls.h"

namespace {

using namespace plat;
using namespace plat::win::xproc;

// The process the answers claim to come from; the seeds' handles carry it.
constexpr DWORD kPeer = 0x1234;

void Body(const std::string& body) {
  MessageRequest request;
  if (ReadMessageRequest(body, &request) && request.bytes.size() > kMaxCopyDataBytes) __builtin_trap();
  std::vector<RemoteWindow> windows;
  if (ReadWindowList(body, kPeer, &windows))
    for (const RemoteWindow& w : windows)
      if (w.process != kPeer || (reinterpret_cast<std::uintptr_t>(w.handle) >> 32) != kPeer) __builtin_trap();
  RemoteWindow one;
  if (ReadWindowRecord(body, kPeer, &one) && one.process != kPeer) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Body(std::string(reinterpret_cast<const char*>(data), size));

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);
  std::uint32_t code = 0;
  std::string body;
  // Everything is there already: no waiting.
  if (ReadFrameOf(fds[0], &code, &body, 0)) Body(body);
  ::close(fds[0]);
  ::close(fds[1]);
  return 0;
}
