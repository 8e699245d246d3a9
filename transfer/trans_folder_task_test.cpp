// Where a folder task's file goes when its worker comes back without a run
// of its own (the scheduler refused it) or when one file is restarted, for
// both kinds of folder: every file is waiting, running or done, never lost
// and never twice on its way.
#include "transfer/trans_folder_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "transfer/engine_emulator_fixture.h"
#include "transfer/trans_folder_download.h"
#include "transfer/trans_folder_upload.h"

using namespace enginetest;

namespace {

struct FolderKind {
  const char* name;
  std::function<std::shared_ptr<TransTaskContext>()> folder;
  std::function<std::shared_ptr<CTransFolderTaskHandler>(const std::shared_ptr<TransTaskContext>&)> handler;
  std::function<std::shared_ptr<TransTaskContext>()> file;
};

const FolderKind kFolderKinds[] = {
    {"upload", [] { return std::make_shared<CTransFolderUploadTaskContext>(); },
     [](const std::shared_ptr<TransTaskContext>& folder) { return CTransFolderUploadHandler::New(folder); },
     [] { return std::make_shared<CTransSubFileUploadContext>(); }},
    {"download", [] { return std::make_shared<CTransFolderDownloadTaskContext>(); },
     [](const std::shared_ptr<TransTaskContext>& folder) { return CTransFolderDownloadHandler::New(folder); },
     [] { return std::make_shared<CTransSubFileDownloadContext>(); }},
};

class FolderHandOverTest : public EngineEmulatorFixture {
 protected:
  // A folder that nothing stores, and its handler, as the task manager has it.
  void Make(const FolderKind& kind) {
    kind_ = &kind;
    folder_ = kind.folder();
    folder_->SetTaskID("folder");
    folder_->SetState(TRANS_STATUS_WAITING);
    folder_->SetDBFlag(kTransDBFlagTransient);
    handler_ = kind.handler(folder_);
  }
  // One failed file of the folder, as the list of failed files reads it.
  std::shared_ptr<TransTaskContext> File(const std::string& id) {
    auto file = kind_->file();
    file->SetTaskID(id);
    file->SetParentTask(folder_);
    file->SetState(TRANS_STATUS_FAILED);
    file->SetDBFlag(kTransDBFlagTransient);
    return file;
  }

  const FolderKind* kind_ = nullptr;
  std::shared_ptr<TransTaskContext> folder_;
  std::shared_ptr<CTransFolderTaskHandler> handler_;
};

// The scheduler refuses a worker once its limit is reached. Whatever the
// folder went through between the hand-out and the refusal, the file waits
// again (unless the folder is gone), once: a file lost there would hold the
// folder open for ever, one queued twice would run twice.
TEST_F(FolderHandOverTest, ARefusedWorkersFileWaitsAgainOnceWhateverCameBetween) {
  enum class Between { kNothing, kPause, kPauseAndResume, kPauseAndTheStoppedRunsEnd, kDelete };
  struct Case {
    const char* name;
    Between between;
    std::size_t ready;
  };
  const Case cases[] = {
      {"nothing", Between::kNothing, 1},
      {"a pause", Between::kPause, 1},
      {"a pause and a resume", Between::kPauseAndResume, 1},
      // Its file came back already: not queued a second time.
      {"a pause and the stopped worker's end", Between::kPauseAndTheStoppedRunsEnd, 1},
      {"a delete", Between::kDelete, 0},
  };
  for (const FolderKind& kind : kFolderKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      Make(kind);
      auto file = File("f1");
      ASSERT_FALSE(handler_->RestartFile(file));
      const std::shared_ptr<TransSchedulableTask> worker = handler_->CreateTask();
      ASSERT_TRUE(worker);
      EXPECT_EQ(handler_->GetRunningCount(), 1u);
      EXPECT_EQ(handler_->GetReadyCount(), 0u);
      switch (c.between) {
        case Between::kNothing:
          break;
        case Between::kPause:
          handler_->Pause();
          break;
        case Between::kPauseAndResume:
          handler_->Pause();
          handler_->Resume();
          break;
        case Between::kPauseAndTheStoppedRunsEnd:
          handler_->Pause();
          handler_->OnTaskExecuted(nullptr, worker);
          break;
        case Between::kDelete:
          handler_->Delete();
          break;
      }
      manager_->OnTaskRefused(handler_, worker);
      EXPECT_EQ(handler_->GetRunningCount(), 0u);
      EXPECT_EQ(handler_->GetReadyCount(), c.ready);
      // A second word of the same worker adds nothing.
      handler_->ReleaseWorker(worker);
      EXPECT_EQ(handler_->GetReadyCount(), c.ready);
      if (c.ready == 0) continue;
      EXPECT_EQ(file->GetState(), TRANS_STATUS_WAITING);
      if (folder_->GetState() == TRANS_STATUS_PAUSED) handler_->Resume();
      const std::shared_ptr<TransSchedulableTask> again = handler_->CreateTask();
      ASSERT_TRUE(again);
      EXPECT_EQ(again->GetTaskContext(), file);
      EXPECT_EQ(handler_->GetReadyCount(), 0u);
      handler_->ReleaseWorker(again);
    }
  }
}

// A failed file restarted from the list (its context read from the database,
// not the one the folder holds) while it is already on its way again: it is
// neither queued a second time nor taken off the error count twice.
TEST_F(FolderHandOverTest, ARestartOfAFileAlreadyOnItsWayQueuesNothing) {
  enum class Where { kWaiting, kRunning, kAnotherFile };
  struct Case {
    const char* name;
    Where where;
    std::size_t ready;
    std::size_t running;
    uint32_t errors;
  };
  const Case cases[] = {
      {"waiting", Where::kWaiting, 1, 0, 1},
      {"running", Where::kRunning, 0, 1, 1},
      {"another failed file", Where::kAnotherFile, 2, 0, 0},
  };
  for (const FolderKind& kind : kFolderKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
      Make(kind);
      folder_->SetErrorCount(2);
      ASSERT_FALSE(handler_->RestartFile(File("f1")));
      EXPECT_EQ(folder_->GetErrorCount(), 1u);
      std::shared_ptr<TransSchedulableTask> worker;
      if (c.where == Where::kRunning) {
        worker = handler_->CreateTask();
        ASSERT_TRUE(worker);
      }
      ASSERT_FALSE(handler_->RestartFile(File(c.where == Where::kAnotherFile ? "f2" : "f1")));
      EXPECT_EQ(handler_->GetReadyCount(), c.ready);
      EXPECT_EQ(handler_->GetRunningCount(), c.running);
      EXPECT_EQ(folder_->GetErrorCount(), c.errors);
      if (worker) manager_->OnTaskRefused(handler_, worker);
    }
  }
}

}  // namespace
