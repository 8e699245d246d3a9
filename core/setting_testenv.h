/*
 * Redirection lasts as long as the objects do: constructors save the old environment values and
 * set new ones, destructors put the old ones back. ScopedUserFolders combines three such variables
 * with one temporary folder and adds plain file access for planting and inspecting files.
 */
#pragma once
// Test helper: points the user's folders (HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME) into a fresh temporary folder and restores them after.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/test_tempdir.h"

// Sets or removes an environment variable for the scope of a test.
class ScopedEnv {
 public:
  // A null value removes the variable.
  ScopedEnv(const char* name, const char* value)
      : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt) {}
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // below.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // An empty optional means the variable was not set before, which is different from set but
    // empty, so it is removed again.
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class ScopedUserFolders {
 public:
  ScopedUserFolders()
      : home_("HOME", (dir_.path() / "home").string()),
        data_("XDG_DATA_HOME", (dir_.path() / "data").string()),
        config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()) {
    // Only home is created here; Write makes the other folders when a file needs them.
    std::filesystem::create_directories(dir_.path() / "home");
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path dataRoot() const { return dir_.path() / "data"; }
  // <XDG_DATA_HOME>/Lumroa
  std::filesystem::path dataFolder() const { return dataRoot() / "Lumroa"; }
  std::filesystem::path config() const { return dir_.path() / "config"; }

  std::filesystem::path Write(const std::filesystem::path& path, const std::string& content) const {
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the content is in the file before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // A file that cannot be opened also reads as "".
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  // Must be declared first: the variables below take their values from its path and are restored
  // before it is destroyed.
  TestTempDir dir_;
  ScopedEnv home_;
  ScopedEnv data_;
  ScopedEnv config_;
};
