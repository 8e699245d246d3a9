/*
 * Names each folder by process id and a running counter: process 812 gets lumora-test-812-0, then
 * lumora-test-812-1.
 */
#pragma once
// A fresh folder under the temporary directory, removed with its contents.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

class TestTempDir {
 public:
  TestTempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("lumora-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids recur, so a folder left by an earlier run may still be here.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestTempDir() {
    std::error_code ec;
    // The error code overload reports failure without throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::wstring wpath() const { return path_.wstring(); }
  std::filesystem::path Write(const std::string& name, const std::string& content) const {
    auto p = path_ / name;
    // A name such as "a/b.txt" needs folder a first.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::filesystem::path path_;
};
