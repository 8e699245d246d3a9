#pragma once
// A second process for tests: stdin and stdout on pipes, its output read
// line by line while the calling thread keeps taking its messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/test_support.h"

extern char** environ;

namespace plat::testing {

// This process's environment with the given "NAME=value" entries replacing
// their names.
inline std::vector<std::string> MergedEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& r : env)
      if (entry.compare(0, r.find('=') + 1, r, 0, r.find('=') + 1) == 0) replaced = true;
    if (!replaced) entries.push_back(entry);
  }
  entries.insert(entries.end(), env.begin(), env.end());
  return entries;
}

// The argument and environment vectors of posix_spawn, with the strings
// they point into.
class SpawnVectors {
 public:
  SpawnVectors(std::vector<std::string> args, const std::vector<std::string>& env)
      : m_args(std::move(args)), m_env(MergedEnvironment(env)) {
    for (auto& a : m_args) m_argv.push_back(a.data());
    m_argv.push_back(nullptr);
    for (auto& e : m_env) m_envp.push_back(e.data());
    m_envp.push_back(nullptr);
  }
  SpawnVectors(const SpawnVectors&) = delete;
  SpawnVectors& operator=(const SpawnVectors&) = delete;
  char* const* Argv() const { return m_argv.data(); }
  char* const* Envp() const { return m_envp.data(); }

 private:
  std::vector<std::string> m_args, m_env;
  std::vector<char*> m_argv, m_envp;
};

// A second process with its stdin and stdout on pipes.
class Child {
 public:
  // args[0] is the program.
  explicit Child(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const SpawnVectors v(std::move(args), env);
    EXPECT_EQ(posix_spawn(&m_pid, v.Argv()[0], &fa, nullptr, v.Argv(), v.Envp()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~Child() {
    CloseInput();
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      Wait();
    }
    if (m_out >= 0) ::close(m_out);
  }
  // The next line of output; empty after 20 s or at the end. Pumps the
  // calling thread's messages meanwhile.
  std::string ReadLine() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string line;
    while (std::chrono::steady_clock::now() < until) {
      Pump();
      pollfd pfd{m_out, POLLIN, 0};
      if (::poll(&pfd, 1, 10) <= 0) continue;
      char c;
      if (::read(m_out, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  void CloseInput() {
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
  }
  void Kill() {
    ::kill(m_pid, SIGKILL);
    Wait();
  }
  // The exit status as waitpid gives it.
  int Wait() {
    int status = 0;
    if (m_pid > 0) ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
  }
  // Waits for the end while the calling thread keeps taking its messages
  // (the child may be waiting for one of our windows to answer); -1 after 30 s.
  int WaitPumping() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_pid > 0 && std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return status;
      }
      Pump();
      WaitMessageTimeout(5);
    }
    return -1;
  }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
};

// A program run to its end (looked up in PATH when the name has no "/"), in
// `cwd` when given, with its output (stdout and stderr together) kept.
struct RunResult {
  int status = -1;  // as waitpid gives it; -1 when it could not start
  std::string output;
};
inline RunResult RunToEnd(std::vector<std::string> args, const std::vector<std::string>& env = {},
                          const std::string& cwd = {}) {
  RunResult result;
  std::FILE* out = std::tmpfile();
  if (!out) return result;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, ::fileno(out), 1);
  posix_spawn_file_actions_adddup2(&fa, ::fileno(out), 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  const SpawnVectors v(std::move(args), env);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, v.Argv()[0], &fa, nullptr, v.Argv(), v.Envp());
  posix_spawn_file_actions_destroy(&fa);
  if (spawned == 0) {
    while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
  }
  std::rewind(out);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) result.output.append(buf, n);
  std::fclose(out);
  return result;
}

}  // namespace plat::testing
