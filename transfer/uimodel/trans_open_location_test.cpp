#include "transfer/uimodel/trans_open_location.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/env.h"
#include "core/strutil.h"
#include "transfer/uimodel/trans_ui_types.h"

namespace {

class RecordedLauncher {
 public:
  explicit RecordedLauncher(bool starts = true) {
    SetProgramLauncher([this, starts](const std::vector<std::string>& argv) {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(argv);
      return starts;
    });
  }
  ~RecordedLauncher() { SetProgramLauncher({}); }
  std::vector<std::vector<std::string>> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::string>> calls_;
};

std::shared_ptr<TransTaskContextList> One(std::shared_ptr<TransTaskContext> task, const std::wstring& path) {
  task->SetLocalPath(path);
  return std::make_shared<TransTaskContextList>(TransTaskContextList{task});
}

// One opener for both: the file with its program, the folder it lies in
// (a folder task's own folder for "open"), each path one argument as it is.
TEST(OpenTaskLocation, FilesAndFoldersOpenThroughTheDesktopsOpener) {
  const std::wstring odd = L"/home/me/it's a \"name\" $(rm -rf ~)/文件.txt";
  const std::string oddFolder = "/home/me/it's a \"name\" $(rm -rf ~)";
  auto file = [] { return std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true); };
  auto folder = [] { return std::make_shared<CTransFolderDownloadTaskContext>(TRANS_TASK_FOLDER_DOWNLOAD); };
  struct Case {
    const char* what;
    std::shared_ptr<TransTaskContext> task;
    std::wstring path;
    int32_t action;
    std::vector<std::string> argv;  // empty: nothing started
  } cases[] = {
      {"a file", file(), L"/home/me/a.txt", TransUIAction_OpenFile, {"xdg-open", "/home/me/a.txt"}},
      {"a file's folder", file(), odd, TransUIAction_OpenFolder, {"xdg-open", oddFolder}},
      {"a file at the root: the root", file(), L"/a.txt", TransUIAction_OpenFolder, {"xdg-open", "/"}},
      {"a folder task's own folder", folder(), L"/home/me/photos", TransUIAction_OpenFile,
       {"xdg-open", "/home/me/photos"}},
      {"a folder task's parent", folder(), L"/home/me/photos", TransUIAction_OpenFolder, {"xdg-open", "/home/me"}},
      {"an odd name as one argument", file(), odd, TransUIAction_OpenFile, {"xdg-open", WideToUtf8(odd)}},
      {"an upload without a local path", std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD), L"",
       TransUIAction_OpenFolder, {}},
      {"not an open action", file(), L"/home/me/a.txt", TransUIAction_Start, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedLauncher launcher;
    bool failed = false;
    OpenTaskLocation(One(c.task, c.path), c.action, [&](std::shared_ptr<TransOpenFailure>) { failed = true; });
    const auto calls = launcher.Calls();
    if (c.argv.empty()) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], c.argv);
    }
    EXPECT_FALSE(failed);
  }

  RecordedLauncher launcher;
  OpenTaskLocation(nullptr, TransUIAction_OpenFile);
  OpenTaskLocation(std::make_shared<TransTaskContextList>(), TransUIAction_OpenFile);
  OpenTaskLocation(std::make_shared<TransTaskContextList>(TransTaskContextList{nullptr}), TransUIAction_OpenFile);
  EXPECT_TRUE(launcher.Calls().empty());
}

// An opener that cannot start (or ends with an error) is told back with
// what was to be opened.
TEST(OpenTaskLocation, AFailedOpenIsToldWithWhatWasToBeOpened) {
  const struct {
    int32_t action;
    std::wstring path;
    bool folder;
  } cases[] = {
      {TransUIAction_OpenFile, L"/home/me/a.txt", false},
      {TransUIAction_OpenFolder, L"/home/me", true},
  };
  for (const auto& c : cases) {
    RecordedLauncher launcher(false);
    std::shared_ptr<TransOpenFailure> told;
    OpenTaskLocation(One(std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true),
                         L"/home/me/a.txt"),
                     c.action, [&](std::shared_ptr<TransOpenFailure> failure) { told = failure; });
    ASSERT_NE(told, nullptr) << c.action;
    EXPECT_EQ(told->path, c.path);
    EXPECT_EQ(told->folder, c.folder);
  }
}

}  // namespace
