#pragma once
// Another user of the machine, for tests of what such a user can plant before
// us: folders made by a process running under that user's id in a folder
// shared with every user, as /tmp is. Only root can act as another user;
// tests skip what needs one otherwise.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/test_tempdir.h"

namespace othertest {

inline bool CanActAsOtherUser() { return ::geteuid() == 0; }

// The other user: "nobody", an account every Debian system has.
inline uid_t OtherUid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}
inline gid_t OtherGid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_gid : 65534;
}

// Makes each folder, in order, from a process of the other user, with the
// mode given (whatever its umask). True when every one was made.
inline bool MakeFoldersAsOtherUser(const std::vector<std::filesystem::path>& folders, mode_t mode = 0777) {
  std::vector<std::string> paths;
  for (const auto& f : folders) paths.push_back(f.string());
  std::vector<const char*> raw;
  for (const auto& p : paths) raw.push_back(p.c_str());
  const uid_t uid = OtherUid();
  const gid_t gid = OtherGid();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only system calls from here: the test process may have other threads.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
      ::_exit(2);
    for (const char* p : raw)
      if (::mkdir(p, mode) != 0 || ::chmod(p, mode) != 0) ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder every user may write to, sticky as /tmp is; removed with all in it.
class SharedTempDir {
 public:
  SharedTempDir() {
    ::chmod(dir_.path().c_str(), 0755);  // the other user passes through it
    std::filesystem::create_directories(path());
    ::chmod(path().c_str(), 01777);
  }
  std::filesystem::path path() const { return dir_.path() / "shared"; }

 private:
  TestTempDir dir_;
};

}  // namespace othertest
