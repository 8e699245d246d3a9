// Linked into every test binary that links the core library: gives each test
// process, and the death-test children it starts, shared-memory names and
// user folders of their own, so test binaries running side by side (ctest -j,
// other worktrees) never adopt each other's sessions or files. The program
// itself keeps its per-user names; a program a test starts inherits the
// namespace through the environment.

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/sharemem.h"

namespace {

constexpr char kNamespaceVar[] = "LUMORA_TEST_NAMESPACE";

// Removes what the process left behind: the blocks of the leaked
// process-wide singletons are never closed, so they are never unlinked.
void UnlinkBlocks(const std::string& suffix) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(name);
    }
    ::closedir(dir);
  }
  for (const std::string& name : names) ::shm_unlink(("/" + name).c_str());
}

struct TestIsolation {
  pid_t owner = 0;
  std::string suffix;
  std::filesystem::path home;

  TestIsolation() {
    const char* inherited = std::getenv(kNamespaceVar);
    if (inherited && *inherited) {
      // A death-test child: it shares its parent's namespace and folders.
      CShareMem::SetTestNamespace(inherited);
      return;
    }
    owner = ::getpid();
    std::string ns = "t" + std::to_string(owner);
    ::setenv(kNamespaceVar, ns.c_str(), 1);
    CShareMem::SetTestNamespace(ns);
    suffix = CShareMem::ObjectName(L"").substr(1);

    std::error_code ec;
    home = std::filesystem::temp_directory_path(ec) / ("lumora-test-home-" + std::to_string(owner));
    std::filesystem::remove_all(home, ec);
    std::filesystem::create_directories(home / ".local" / "share", ec);
    std::filesystem::create_directories(home / ".config", ec);
    std::filesystem::create_directories(home / ".cache", ec);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    // Windows published for other processes live here: a test binary must
    // not find the programs another one started.
    const std::filesystem::path runtime = home / "run";
    std::filesystem::create_directories(runtime, ec);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, ec);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }

  ~TestIsolation() {
    if (owner != ::getpid()) return;  // a forked child leaves the parent's things alone
    UnlinkBlocks(suffix);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
};

// Built before the other globals of the binary: some of them run a child's
// part of a test from their initialiser and must see the namespace already.
__attribute__((init_priority(200))) TestIsolation g_isolation;

}  // namespace
