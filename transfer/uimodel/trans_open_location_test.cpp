/*
 * Checks which commands OpenTaskLocation launches and what it reports when they fail. Each case
 * builds a task with a local path, runs the request against a RecordedLauncher and compares the
 * recorded calls with the expected argument lists. The first test covers the choice of command and
 * the inputs that launch nothing; the second makes chosen programs fail and checks the fallback
 * and the failure passed to the callback.
 */
#include "transfer/uimodel/trans_open_location.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "core/env.h"
#include "core/strutil.h"
#include "transfer/uimodel/trans_ui_test_support.h"
#include "transfer/uimodel/trans_ui_types.h"

namespace {

using uimodeltest::RecordedLauncher;
using uimodeltest::ShowItemsCall;

// Changes the task it is given: the path is set on that same object, which then becomes the list's
// only entry.
std::shared_ptr<TransTaskContextList> One(std::shared_ptr<TransTaskContext> task, const std::wstring& path) {
  task->SetLocalPath(path);
  return std::make_shared<TransTaskContextList>(TransTaskContextList{task});
}

std::shared_ptr<TransTaskContext> FileTask() {
  return std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
}
std::shared_ptr<TransTaskContext> FolderTask() {
  return std::make_shared<CTransFolderDownloadTaskContext>(TRANS_TASK_FOLDER_DOWNLOAD);
}

// "打开" on a file opens it with its program; "打开文件夹", and either on a
// folder task, has the file manager show the item in the folder it lies in.
// Each path is one argument as it is, escaped only inside the address.
TEST(OpenTaskLocation, FilesOpenWithTheirProgramTheRestShowInTheFileManager) {
  // Quotes, spaces and $(...) would be split or expanded by a shell, so an unchanged argument
  // shows that none is involved.
  const std::wstring odd = L"/home/me/it's a \"name\" $(rm -rf ~)/文件.txt";
  // In the address a space becomes %20, the single quote %27 and 文件 its six UTF-8 bytes, while the
  // slashes and the tilde stay as they are.
  const std::string oddUri = "file:///home/me/it%27s%20a%20%22name%22%20%24%28rm%20-rf%20~%29/%E6%96%87%E4%BB%B6.txt";
  struct Case {
    const char* what;
    std::shared_ptr<TransTaskContext> task;
    std::wstring path;
    int32_t action;
    // One inner list per launched command, program name first; an empty outer list means that
    // nothing may be launched.
    std::vector<std::vector<std::string>> calls;
  } cases[] = {
      {"a file", FileTask(), L"/home/me/a.txt", TransUIAction_OpenFile, {{"xdg-open", "/home/me/a.txt"}}},
      {"an odd name as one argument", FileTask(), odd, TransUIAction_OpenFile, {{"xdg-open", WideToUtf8(odd)}}},
      {"a file's folder", FileTask(), L"/home/me/a.txt", TransUIAction_OpenFolder,
       {ShowItemsCall("file:///home/me/a.txt")}},
      {"an odd name's folder", FileTask(), odd, TransUIAction_OpenFolder, {ShowItemsCall(oddUri)}},
      {"a folder task, open", FolderTask(), L"/home/me/photos", TransUIAction_OpenFile,
       {ShowItemsCall("file:///home/me/photos")}},
      {"a folder task, open folder", FolderTask(), L"/home/me/photos", TransUIAction_OpenFolder,
       {ShowItemsCall("file:///home/me/photos")}},
      {"an upload without a local path", std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD), L"",
       TransUIAction_OpenFolder, {}},
      {"a folder task without a local path", FolderTask(), L"", TransUIAction_OpenFile, {}},
      {"not an open action", FileTask(), L"/home/me/a.txt", TransUIAction_Start, {}},
      {"not an open action on a folder task", FolderTask(), L"/home/me/photos", TransUIAction_Start, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new launcher for each case, so calls of an earlier case cannot count towards this one.
    RecordedLauncher launcher;
    bool failed = false;
    OpenTaskLocation(One(c.task, c.path), c.action, [&](std::shared_ptr<TransOpenFailure>) { failed = true; });
    EXPECT_EQ(launcher.Calls(), c.calls);
    // With no program set to fail, the callback must stay silent, also in the cases that launch
    // nothing.
    EXPECT_FALSE(failed);
  }

  // A null list, an empty list and a list whose first entry is null each have to return before a
  // task is touched. One launcher watches all three, and no callback is given.
  RecordedLauncher launcher;
  OpenTaskLocation(nullptr, TransUIAction_OpenFile);
  OpenTaskLocation(std::make_shared<TransTaskContextList>(), TransUIAction_OpenFile);
  OpenTaskLocation(std::make_shared<TransTaskContextList>(TransTaskContextList{nullptr}), TransUIAction_OpenFile);
  EXPECT_TRUE(launcher.Calls().empty());
}

// A file manager that does not show the item gives way to xdg-open of the
// folder it lies in; a failure is told only when that fails too, with the
// folder ("无法打开该文件夹。"), or with the file that did not open.
TEST(OpenTaskLocation, AFailedOpenIsToldWithWhatWasToBeOpened) {
  // With only gdbus failing, the xdg-open fallback still works and nothing is reported; with both
  // failing, no way is left. Opening a file has no fallback, so there a failing xdg-open is
  // enough.
  const std::set<std::string> noBus = {"gdbus"};
  const std::set<std::string> nothing = {"gdbus", "xdg-open"};
  const struct {
    const char* what;
    std::shared_ptr<TransTaskContext> task;
    std::wstring path;
    int32_t action;
    std::set<std::string> failing;
    std::vector<std::vector<std::string>> calls;
    std::optional<std::wstring> told;  // the failure's path; nullopt: none
    // Compared only when a failure is expected; the value in the case without one has no effect.
    bool folder;
  } cases[] = {
      {"a file that does not open", FileTask(), L"/home/me/a.txt", TransUIAction_OpenFile, {"xdg-open"},
       {{"xdg-open", "/home/me/a.txt"}}, L"/home/me/a.txt", false},
      {"no bus: the folder opens", FileTask(), L"/home/me/a.txt", TransUIAction_OpenFolder, noBus,
       {ShowItemsCall("file:///home/me/a.txt"), {"xdg-open", "/home/me"}}, std::nullopt, false},
      {"a file's folder, no way", FileTask(), L"/home/me/a.txt", TransUIAction_OpenFolder, nothing,
       {ShowItemsCall("file:///home/me/a.txt"), {"xdg-open", "/home/me"}}, L"/home/me", true},
      {"a folder task, no way", FolderTask(), L"/home/me/photos", TransUIAction_OpenFile, nothing,
       {ShowItemsCall("file:///home/me/photos"), {"xdg-open", "/home/me"}}, L"/home/me", true},
      {"a file at the root, no way", FileTask(), L"/a.txt", TransUIAction_OpenFolder, nothing,
       {ShowItemsCall("file:///a.txt"), {"xdg-open", "/"}}, L"/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedLauncher launcher(c.failing);
    // Collects every failure instead of setting a flag, so a failure told twice would show up in
    // the size check.
    std::vector<std::shared_ptr<TransOpenFailure>> told;
    OpenTaskLocation(One(c.task, c.path), c.action,
                     [&](std::shared_ptr<TransOpenFailure> failure) { told.push_back(failure); });
    EXPECT_EQ(launcher.Calls(), c.calls);
    if (!c.told) {
      EXPECT_TRUE(told.empty());
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below read the first element and would crash on
    // an empty list or a null failure.
    ASSERT_EQ(told.size(), 1u);
    ASSERT_NE(told[0], nullptr);
    EXPECT_EQ(told[0]->path, *c.told);
    EXPECT_EQ(told[0]->folder, c.folder);
  }
}

}  // namespace
