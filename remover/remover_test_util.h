#pragma once
// Test support of the uninstaller: environment variables set for a test,
// a program launcher that starts only the test's own programs and records
// everything, and a laid-out uninstall scene (program folder with a fake
// "uninst", client folder, per-user data, keys) in a temporary folder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/env.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "platform/registry.h"

extern char** environ;

namespace removertest {

namespace fs = std::filesystem;

// A fresh $XDG_RUNTIME_DIR (0700) for the whole test binary and the
// processes it starts, so windows of other test binaries stay out of sight.
class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir() {
    m_path = fs::temp_directory_path() / ("lumora-remover-run-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(m_path, ec);
    fs::create_directories(m_path, ec);
    fs::permissions(m_path, fs::perms::owner_all, ec);
    ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
  }
  ~PrivateRuntimeDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }

 private:
  fs::path m_path;
};

// Sets (or with nullopt unsets) a variable until destroyed.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (m_old) ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else ::unsetenv(m_name.c_str());
  }

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

// Records every launch; starts for real only programs under the given
// folders (never "setsid", "systemctl" or a browser).
class TestLauncher {
 public:
  explicit TestLauncher(fs::path realRoot, fs::path otherRoot = fs::path()) : m_roots{std::move(realRoot), std::move(otherRoot)} {
    SetProgramLauncher([this](const std::vector<std::string>& argv) { return Launch(argv); });
  }
  ~TestLauncher() {
    SetProgramLauncher({});
    for (pid_t pid : Pids()) {
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  }
  std::vector<std::vector<std::string>> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  bool Called(const std::vector<std::string>& argv) {
    for (const auto& c : Calls())
      if (c == argv) return true;
    return false;
  }

 private:
  std::vector<pid_t> Pids() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pids;
  }
  bool Launch(const std::vector<std::string>& argv) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_calls.push_back(argv);
    }
    bool real = false;
    for (const fs::path& root : m_roots)
      if (!root.empty() && !argv.empty() && argv[0].rfind(root.string() + "/", 0) == 0) real = true;
    if (!real) return true;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pids.push_back(pid);
    return true;
  }

  std::vector<fs::path> m_roots;
  std::mutex m_mutex;
  std::vector<std::vector<std::string>> m_calls;
  std::vector<pid_t> m_pids;
};

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void CopyProgram(const fs::path& from, const fs::path& to, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, perms);
}

inline void SetStringValue(plat::HKEY root, const wchar_t* path, const wchar_t* name, const std::wstring& value) {
  plat::HKEY key = nullptr;
  ASSERT_EQ(plat::RegCreateKeyExW(root, path, 0, nullptr, 0, plat::KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  ASSERT_EQ(plat::RegSetValueExW(key, name, 0, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value.c_str()),
                                 static_cast<plat::DWORD>((value.size() + 1) * sizeof(wchar_t))),
            0);
  plat::RegCloseKey(key);
}

inline bool KeyExists(plat::HKEY root, const wchar_t* path) {
  plat::HKEY key = nullptr;
  if (plat::RegOpenKeyExW(root, path, 0, plat::KEY_READ, &key) != 0) return false;
  plat::RegCloseKey(key);
  return true;
}

inline void DeleteKeyTree(plat::HKEY root, const wchar_t* path) { plat::RegDeleteTreeW(root, path); }

// The uninstall scene in a temporary folder:
//   prog/     the program folder: "LumoraRemover" (a stand-in file), "uninst"
//   client/   the install folder of the client (InstallDir)
//   tmp/      $TMPDIR, with LumoraTemp
//   data/     $XDG_DATA_HOME, with Lumroa
//   cache/    $XDG_CACHE_HOME, empty
//   outside/  what nothing may touch
// and HKCU\Software\home_orvane with a value.
class Scene {
 public:
  Scene()
      : m_tmp("TMPDIR", (dir.path() / "tmp").string()),
        m_data("XDG_DATA_HOME", (dir.path() / "data").string()),
        m_cache("XDG_CACHE_HOME", (dir.path() / "cache").string()) {
    for (const char* f : {"prog", "client", "tmp/LumoraTemp/DocmentPreview", "data/Lumroa/logs", "cache", "outside/keep"})
      fs::create_directories(dir.path() / f);
    dir.Write("prog/LumoraRemover", "#!/bin/sh\n");
    dir.Write("tmp/LumoraTemp/DocmentPreview/a.jpg", "jpeg");
    dir.Write("data/Lumroa/logs/Lumroa_1.log", "log");
    dir.Write("data/Lumroa/userinfo.xml", "<users/>");
    dir.Write("outside/keep/file.txt", "keep me");
    SetStringValue(plat::HKEY_CURRENT_USER, L"Software\\home_orvane", L"last", L"demo");
  }
  ~Scene() {
    DeleteKeyTree(plat::HKEY_CURRENT_USER, L"Software\\home_orvane");
    DeleteKeyTree(plat::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Lumora");
  }
  fs::path Path(const std::string& rel) const { return dir.path() / rel; }
  std::string Str(const std::string& rel) const { return Path(rel).string(); }
  // Whether the outside folder is exactly as laid out.
  bool OutsideUntouched() const {
    return ReadAll(Path("outside/keep/file.txt")) == "keep me" && fs::is_directory(Path("outside/keep"));
  }
  bool DataKept() const {
    return fs::exists(Path("tmp/LumoraTemp/DocmentPreview/a.jpg")) && fs::exists(Path("data/Lumroa/userinfo.xml")) &&
           KeyExists(plat::HKEY_CURRENT_USER, L"Software\\home_orvane");
  }

  TestTempDir dir;

 private:
  EnvVar m_tmp;
  EnvVar m_data;
  EnvVar m_cache;
};

}  // namespace removertest
