#pragma once
// A session bus of the test's own (dbus-daemon with a config that activates
// nothing), and on it, when asked, the stand-in file manager of
// file_manager_standin_test.cpp or Xfce's settings daemon. All are ended and
// reaped with their owner.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/test_tempdir.h"

extern char** environ;

// A child of the test whose output is a pipe; ended with SIGTERM and reaped
// when it goes.
class TestChild {
 public:
  TestChild() = default;
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;
  ~TestChild() { Stop(); }

  // Starts argv (argv[0] looked up in PATH) with the environment and `env`
  // ("NAME=value" entries that replace those of the same name).
  bool Start(std::vector<std::string> argv, const std::vector<std::string>& env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
      bool replaced = false;
      for (const std::string& entry : env)
        replaced = replaced || std::strncmp(*e, entry.c_str(), entry.find('=') + 1) == 0;
      if (!replaced) envp.push_back(*e);
    }
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  // The first line of its output, without the newline; "" when it ended
  // or said nothing within the bound.
  std::string FirstLine(std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string text;
    while (text.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{out_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return {};
      char buffer[256];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return {};
      text.append(buffer, static_cast<size_t>(n));
    }
    return text.substr(0, text.find('\n'));
  }

  pid_t pid() const { return pid_; }

  // Until it ends by itself: its exit code, -1 when it did not exit.
  int Wait() {
    int status = 0;
    if (pid_ <= 0) return -1;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class PrivateSessionBus {
 public:
  // Empty address() when the bus did not come up.
  PrivateSessionBus() {
    const std::filesystem::path config = dir_.Write(
        "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=" +
            (dir_.path() / "bus").string() +
            "</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
            "<allow own=\"*\"/></policy>"
            "</busconfig>\n");
    if (daemon_.Start({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                       "--print-address=1"},
                      {}))
      address_ = daemon_.FirstLine();
  }
  const std::string& address() const { return address_; }

  // Starts the stand-in file manager on this bus ("answer" or "refuse"),
  // recording into `record`; false when it did not get the name.
  bool StartFileManager(const std::string& mode, const std::filesystem::path& record) {
    // ThreadSanitizer cannot see GLib's own locks: what it would say of the
    // stand-in's GLib threads is no finding of ours.
    return standin_.Start({"/proc/self/exe"}, {"LUMORA_FILE_MANAGER_STANDIN=" + mode + ":" + record.string(),
                                              "DBUS_SESSION_BUS_ADDRESS=" + address_, "TSAN_OPTIONS=report_bugs=0"}) &&
           standin_.FirstLine() == "ready";
  }

  // Starts Xfce's settings daemon on this bus (as the bus would activate
  // it) with one channel's settings of the user's, `values` ("/group/name"
  // and "true" or "false"), over the system's defaults; true once it
  // answers with them.
  bool StartXfconf(const std::string& channel, const std::vector<std::pair<std::string, bool>>& values) {
    std::ifstream service("/usr/share/dbus-1/services/org.xfce.Xfconf.service");
    std::string line, daemon;
    while (std::getline(service, line))
      if (line.rfind("Exec=", 0) == 0) daemon = line.substr(5);
    if (daemon.empty() || values.empty()) return false;
    // One level of groups, as the managers' own settings have.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"" + channel +
                      "\" version=\"1.0\">\n";
    std::string group;
    for (const auto& [path, value] : values) {
      const size_t slash = path.find('/', 1);
      if (path.empty() || path[0] != '/' || slash == std::string::npos) return false;
      if (path.substr(1, slash - 1) != group) {
        if (!group.empty()) xml += "  </property>\n";
        group = path.substr(1, slash - 1);
        xml += "  <property name=\"" + group + "\" type=\"empty\">\n";
      }
      xml += "    <property name=\"" + path.substr(slash + 1) + "\" type=\"bool\" value=\"" +
             (value ? "true" : "false") + "\"/>\n";
    }
    xml += "  </property>\n</channel>\n";
    const std::filesystem::path home = dir_.path() / "config";
    dir_.Write("config/xfce4/xfconf/xfce-perchannel-xml/" + channel + ".xml", xml);
    const std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=" + address_, "XDG_CONFIG_HOME=" + home.string()};
    if (!settings_.Start({daemon}, env)) return false;
    // Up once it answers with the first value (a query fails at once, with
    // a word on its error output, while it does not own its name yet).
    const std::string want = values.front().second ? "true" : "false";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      TestChild query;
      if (query.Start({"sh", "-c", "exec xfconf-query -c \"$0\" -p \"$1\" 2>/dev/null", channel, values.front().first},
                      env) &&
          query.FirstLine() == want)
        return true;
      ::usleep(20000);
    }
    return false;
  }

 private:
  TestTempDir dir_;
  TestChild daemon_;
  TestChild standin_;  // ended before the bus
  TestChild settings_;  // likewise
  std::string address_;
};
