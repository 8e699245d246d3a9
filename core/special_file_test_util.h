#pragma once
// What a user or another program can put where a file is expected: a FIFO
// (whose open waits for a writer), a link to /dev/zero (which never ends), a
// folder, a socket, a link to nothing. Tests plant one with PlantSpecial.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace specialfile {

enum class Kind { kFifo, kZeroLink, kFolder, kSocket, kDanglingLink };

struct Case {
  const char* name;
  Kind kind;
  const char* file;  // a file name for it
};

// Every kind, for a table of cases.
inline const std::vector<Case>& AllKinds() {
  static const std::vector<Case> kCases = {{"a FIFO", Kind::kFifo, "fifo.txt"},
                                           {"a link to /dev/zero", Kind::kZeroLink, "zero.txt"},
                                           {"a folder", Kind::kFolder, "folder.txt"},
                                           {"a socket", Kind::kSocket, "socket.txt"},
                                           {"a dangling link", Kind::kDanglingLink, "dangling.txt"}};
  return kCases;
}

// Puts the kind at the path (whatever was there goes); false when it could
// not be made.
inline bool PlantSpecial(Kind kind, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  switch (kind) {
    case Kind::kFifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case Kind::kZeroLink:
      std::filesystem::create_symlink("/dev/zero", path, ec);
      return !ec;
    case Kind::kFolder:
      return std::filesystem::create_directories(path / "inside", ec);
    case Kind::kSocket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.native().size() >= sizeof address.sun_path) return false;
      std::strcpy(address.sun_path, path.c_str());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      // The socket file stays when the descriptor is closed.
      const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      return bound;
    }
    case Kind::kDanglingLink:
      std::filesystem::create_symlink(path.string() + ".nowhere", path, ec);
      return !ec;
  }
  return false;
}

// Lets go of a reader or a writer that a fault under test left blocked in
// the open of one of these FIFOs, so that a failing test ends instead of
// hanging (a released writer meets a broken pipe).
class FifoReleaser {
 public:
  void Add(const std::filesystem::path& fifo) { fifos_.push_back(fifo); }
  ~FifoReleaser() {
    for (const auto& fifo : fifos_) {
      struct stat st {};
      if (::lstat(fifo.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
      ::signal(SIGPIPE, SIG_IGN);
      const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }

 private:
  std::vector<std::filesystem::path> fifos_;
};

// Runs a call that may block in the open of a FIFO on a thread of its own:
// whether it returned within the bound (which only matters when it blocks).
// A call still blocked then is let go through the FIFO at the path given, so
// that a failing test ends: an open for reading or for writing returns, the
// read meets the end and the write a broken pipe.
inline bool ReturnsWithin(const std::function<void()>& call, const std::filesystem::path& fifo,
                          std::chrono::seconds bound = std::chrono::seconds(60)) {
  std::packaged_task<void()> task(call);
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  const bool returned = done.wait_for(bound) == std::future_status::ready;
  if (!returned) ::signal(SIGPIPE, SIG_IGN);
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  thread.join();
  return returned;
}

}  // namespace specialfile
