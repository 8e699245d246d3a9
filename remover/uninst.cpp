// uninst: removes what the install put down (the files named in
// "uninst.list" beside it, one absolute path a line), all but the
// uninstaller, and reports its steps to the uninstall wizard: 10026 (0, N),
// 10026 (step, 0) after each step, then 10027.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/win.h"

using namespace plat;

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

// Files and links only: a folder named in the list is never walked.
void RemoveFile(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  unlink(path.c_str());
}

}  // namespace

int main() {
  const std::string folder = OwnFolder();
  if (folder.empty()) return 1;
  const std::string list = folder + "/uninst.list";
  const std::string remover = folder + "/LumoraRemover";
  std::vector<std::string> files;
  {
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] != '/' || line == remover || line.find("/../") != std::string::npos) continue;
      files.push_back(line);
    }
  }
  HWND wizard = FindWizard();
  const int steps = static_cast<int>(files.size()) + 1;
  Report(wizard, kMsgProgress, 0, steps);
  std::vector<std::string> folders;
  for (size_t i = 0; i < files.size(); ++i) {
    RemoveFile(files[i]);
    const size_t slash = files[i].rfind('/');
    if (slash > folder.size() && files[i].compare(0, folder.size() + 1, folder + "/") == 0)
      folders.push_back(files[i].substr(0, slash));
    Report(wizard, kMsgProgress, i + 1, 0);
  }
  unlink(list.c_str());
  // Folders the install made inside the program folder go when empty.
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& f : folders) rmdir(f.c_str());
  Report(wizard, kMsgProgress, static_cast<WPARAM>(steps), 0);
  Report(wizard, kMsgDone, 0, 0);
  return 0;
}
