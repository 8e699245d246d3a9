#include "transfer/uimodel/trans_open_location.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/env.h"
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

TEST(OpenTaskLocation, FilesOpenWithTheirProgramFoldersShowInTheFileManager) {
  const std::wstring odd = L"/home/me/it's a \"name\" $(rm -rf ~)/文件.txt";
  struct Case {
    std::shared_ptr<TransTaskContext> task;
    std::wstring path;
    int32_t action;
    std::vector<std::string> argv;  // empty: nothing started
  } cases[] = {
      {std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true), L"/home/me/a.txt", TransUIAction_OpenFile,
       {"xdg-open", "/home/me/a.txt"}},
      {std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD), L"", TransUIAction_OpenFolder, {}},
      {std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true), L"/home/me/a.txt", TransUIAction_Start, {}},
  };
  for (auto& c : cases) {
    RecordedLauncher launcher;
    OpenTaskLocation(One(c.task, c.path), c.action);
    const auto calls = launcher.Calls();
    if (c.argv.empty()) {
      EXPECT_TRUE(calls.empty()) << c.action;
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], c.argv);
    }
  }

  // The containing folder: one shell with a fixed script, the paths as its
  // arguments exactly as they are.
  std::string script;
  for (auto task : std::vector<std::shared_ptr<TransTaskContext>>{std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true),
                                                                   std::make_shared<CTransFolderDownloadTaskContext>(TRANS_TASK_FOLDER_DOWNLOAD)}) {
    RecordedLauncher launcher;
    OpenTaskLocation(One(task, odd), task->IsFolderTask() ? TransUIAction_OpenFile : TransUIAction_OpenFolder);
    const auto calls = launcher.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& argv = calls[0];
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(argv[0], "sh");
    EXPECT_EQ(argv[1], "-c");
    EXPECT_NE(argv[2].find("org.freedesktop.FileManager1.ShowItems \"$1\""), std::string::npos);
    EXPECT_NE(argv[2].find("xdg-open \"$2\""), std::string::npos);
    if (script.empty()) script = argv[2];
    EXPECT_EQ(argv[2], script) << "the script never carries a path";
    EXPECT_EQ(argv[4], "['" + FileUriOf(odd) + "']");
    EXPECT_EQ(argv[4].find('\'', 2), argv[4].size() - 2) << "no quote inside the item";
    EXPECT_EQ(argv[5], "/home/me/it's a \"name\" $(rm -rf ~)");
  }
  EXPECT_EQ(FileUriOf(L"/a b/c'd/é"), "file:///a%20b/c%27d/%C3%A9");

  RecordedLauncher launcher;
  OpenTaskLocation(nullptr, TransUIAction_OpenFile);
  OpenTaskLocation(std::make_shared<TransTaskContextList>(), TransUIAction_OpenFile);
  OpenTaskLocation(std::make_shared<TransTaskContextList>(TransTaskContextList{nullptr}), TransUIAction_OpenFile);
  EXPECT_TRUE(launcher.Calls().empty());
}

}  // namespace
