// uninst: removes what the install put down, as "uninst.list" beside it
// names, all but the uninstaller, and reports its steps to the uninstall
// wizard: 10026 (0, N), 10026 (step, 0) after each step, then 10027.
//
// It never reaches outside the install's root (see uninst_list.h); a line it
// will not follow is skipped and logged on stderr. After the files go the
// start-at-login entry of the program being removed, then the folders the
// install made, when empty. Folders that still hold the uninstaller stay
// named in the list, for the script the uninstaller leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/printable.h"
#include "platform/win/win.h"
#include "remover/uninst_list.h"

using namespace plat;

#ifndef LUMORA_PROGRAM_DIR
#define LUMORA_PROGRAM_DIR "lib/lumora"
#endif

namespace {

constexpr UINT kMsgProgress = 10026;
constexpr UINT kMsgDone = 10027;
// The wizard has made its window before it starts us; this only rides out
// a slow lookup.
constexpr int kFindTries = 50;

std::string OwnFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

HWND FindWizard() {
  for (int i = 0; i < kFindTries; ++i) {
    if (HWND hwnd = FindWindowW(L"LumoraLumoraRemoverWnd", nullptr)) return hwnd;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

void Report(HWND wizard, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (wizard) PostMessageW(wizard, msg, wParam, lParam);
}

void Log(const std::string& line) { std::fprintf(stderr, "uninst: %s\n", PrintableLine(line).c_str()); }

// Whether the entry at `path` is that file itself, by whatever way the list
// names it (a prefix reached through a link, for one).
bool IsEntry(const std::string& path, const struct stat& file) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

}  // namespace

int main() {
  const std::string folder = OwnFolder();
  if (folder.empty()) return 1;
  const std::string root = remover::InstallRootOf(folder, LUMORA_PROGRAM_DIR);
  const std::string list = folder + "/uninst.list";
  const std::string remover = folder + "/LumoraRemover";
  std::string text;
  {
    std::ifstream in(list, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
  }
  std::vector<remover::SkippedLine> skipped;
  remover::UninstEntries entries = remover::ParseUninstList(text, &skipped);
  for (const auto& s : skipped) Log("skipped line " + std::to_string(s.line) + " (" + s.text + "): " + s.reason);

  HWND wizard = FindWizard();
  const size_t steps = entries.files.size() + entries.folders.size() + 1;
  Report(wizard, kMsgProgress, 0, static_cast<LPARAM>(steps));
  size_t step = 0;
  struct stat removerFile{}, listFile{};
  const bool haveRemover = lstat(remover.c_str(), &removerFile) == 0;
  const bool haveList = lstat(list.c_str(), &listFile) == 0;
  for (const std::string& file : entries.files) {
    std::string why;
    const bool kept = (haveRemover && IsEntry(file, removerFile)) || (haveList && IsEntry(file, listFile));
    if (!kept && remover::RemoveUnderRoot(root, file, false, &why) == remover::RemoveResult::kRefused)
      Log("skipped " + file + ": " + why);
    Report(wizard, kMsgProgress, ++step, 0);
  }
  if (remover::RemoveAutoStartOf(folder + "/Lumora")) Log("removed the start-at-login entry");
  Report(wizard, kMsgProgress, ++step, 0);

  remover::UninstEntries left;
  remover::SortDeepestFirst(entries.folders);
  for (const std::string& f : entries.folders) {
    std::string why;
    const remover::RemoveResult r = remover::RemoveUnderRoot(root, f, true, &why);
    if (r == remover::RemoveResult::kRefused) Log("skipped " + f + "/: " + why);
    if (r == remover::RemoveResult::kKept) left.folders.push_back(f);
    Report(wizard, kMsgProgress, ++step, 0);
  }
  // The folders that still hold something (the uninstaller among them)
  // stay listed; with none left the list goes too.
  unlink(list.c_str());
  if (!left.folders.empty()) {
    // Made anew, never through whatever may have been put in its place.
    const std::string rest = remover::UninstListText(left);
    const int fd = open(list.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) Log("cannot write " + list);
    if (fd >= 0) close(fd);
  }
  Report(wizard, kMsgDone, 0, 0);
  return 0;
}
