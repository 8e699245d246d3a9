#pragma once
// The engine's tests against the service emulator in this process: the
// whole engine (task manager, schedulers, hash task, handlers, workers, the
// real task database) started as at sign-in, with a family chosen.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "api/emulator_fixture.h"
#include "core/account_info.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/setting_testenv.h"
#include "core/strutil.h"
#include "core/timeutil.h"
#include "folders/trans_report.h"
#include "net/error.h"
#include "net/request_base.h"
#include "net/session_manager.h"
#include "transfer/db/task_db_manager.h"
#include "transfer/db/task_db_test_support.h"
#include "transfer/engine_test_support.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_hash_task.h"
#include "transfer/trans_net_check.h"
#include "transfer/trans_task_manager.h"

namespace enginetest {

inline constexpr char kFamilyId[] = "300001";
// The family upload's last request, sent once for each file that lands.
inline constexpr char kCommitPath[] = "/family/upload/commit.action";

inline std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}


class EngineEmulatorFixture : public apitest::ClientEmulatorFixture {
 protected:
  // Every scheduler thread keeps its connections open.
  EngineEmulatorFixture() { listener_threads_ = 16; }
  void SetUp() override {
    ClientEmulatorFixture::SetUp();
    if (HasFatalFailure()) return;
    SetConfigItem("transfer_retry_num", "3");
    std::filesystem::create_directories(folders_.dataFolder());
    CAccountInfo::Get().SetCurUserName("demo");
    SetCurFamilyId(Utf8ToWide(kFamilyId));
    eRestAPI::SessionManager::Get()->SetSession(session_, nullptr);
    CFileTransferReportManager::Get().Clear();
    pump_ = std::make_unique<TickPump>();
    StartEngine();
  }
  void TearDown() override {
    StopManager();
    factory()->UnInit();
    pump_.reset();
    eRestAPI::SetServiceTimeoutMs(0);
    eRestAPI::SessionManager::Get()->ClearSession();
    SetCurFamilyId(L"");
    ClientEmulatorFixture::TearDown();
  }
  static std::shared_ptr<CTransFactory> factory() { return CTransFactory::GetInstance(); }

  // As at sign-in: the components first, then the database opens and the
  // stored tasks are read back into the task manager.
  void StartEngine() {
    manager_ = CTransTaskManager::New();
    factory()->SetTaskManager(manager_);
    manager_->AddListener(&progress_);
    hash_ = CTransHashTask::New();
    hash_->LoadHashLimitSize();
    factory()->SetHashTask(hash_);
    factory()->SetErrChkManagers(CTransInternetErrChkManager::New(), CTransInternetErrChkManager::New());
    manager_->Start(2, 2);
    manager_->StartReactor();
    factory()->Init();
  }
  void StopManager() {
    if (!manager_) return;
    manager_->StopSchedulers();
    manager_->RemoveListener(&progress_);
    manager_->Stop();
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransTaskManager::kRunnerSlot));
    factory()->SetTaskManager(nullptr);
    manager_.reset();
  }
  // A new sign-in of the same user: the engine reads its tasks back.
  void Restart() {
    StopManager();
    factory()->UnInit();
    progress_.Clear();
    StartEngine();
  }

  void SetConfigItem(const std::string& id, const std::string& value) {
    pugi::xml_document doc;
    auto file = config_ / "transfercfg.xml";
    ASSERT_TRUE(doc.load_file(file.c_str()));
    auto item = doc.document_element().find_child_by_attribute("item", "id", id.c_str());
    if (!item) {
      item = doc.document_element().append_child("item");
      item.append_attribute("id") = id.c_str();
      item.append_attribute("value");
    }
    item.attribute("value") = value.c_str();
    ASSERT_TRUE(doc.save_file(file.c_str()));
  }

  std::filesystem::path WriteFile(const std::string& name, const std::string& data) {
    auto path = folders_.root() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
  }

  // A new upload of a local file into the family root, as the list model makes it.
  std::shared_ptr<TransTaskContext> NewUpload(const std::filesystem::path& path) {
    auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
    const std::string name = path.filename().string();
    context->SetLocalPath(FromFsPath(path));
    context->SetTaskName(name);
    context->SetFileName(name);
    context->SetParentFolderID("");
    std::wstring time;
    uint64_t size = 0;
    EXPECT_TRUE(GetFileSizeAndTime(FromFsPath(path), time, size));
    context->SetContentLength(static_cast<int64_t>(size));
    SYSTEMTIME written;
    ParseTimeString(time, written);
    context->SetLastWriteTime(written);
    context->SetState(TRANS_STATUS_WAITING);
    context->SetDBFlag(kTransDBFlagNew);
    return context;
  }

  std::shared_ptr<TransTaskContext> Upload(const std::filesystem::path& path) {
    auto context = NewUpload(path);
    EXPECT_FALSE(manager_->AddUploadTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0));
    return context;
  }

  const emu::StoredFile* Stored(const std::string& name) {
    files_ = emu_->ListFiles();
    for (const auto& f : files_)
      if (f.name == name && f.space == std::string("family:") + kFamilyId) return &f;
    return nullptr;
  }

  // The task's stored state, read apart from our own reader.
  std::string RowState(const std::shared_ptr<TransTaskContext>& context) {
    RawDb raw(folders_.dataFolder() / ("transManNew_demo_" + std::string(kFamilyId) + ".db"));
    raw.Exec("PRAGMA busy_timeout=5000");
    return raw.One("select TxStatus from TxTaskDataRepo where TxID='" + context->GetTaskID() + "'");
  }
  bool WaitRowState(const std::shared_ptr<TransTaskContext>& context, int state) {
    return WaitFor([&] { return RowState(context) == std::to_string(state); });
  }
  bool WaitState(const std::shared_ptr<TransTaskContext>& context, int state) {
    return WaitFor([&] { return context->GetState() == state; });
  }

  // While the result lives, the scheduler of that direction runs one worker
  // at a time, below the task manager's limit, and the first worker it
  // refuses waits for the folder's pause, as a person's, before the refusal
  // is heard of.
  RefusalHook PauseAtFirstRefusal(bool upload, const std::shared_ptr<TransTaskContext>& folder) {
    EXPECT_GT(manager_->GetThreadNum(upload), 1u);
    std::weak_ptr<CTransTaskManager> manager = manager_;
    auto list = std::make_shared<TransTaskContextList>(TransTaskContextList{folder});
    return RefusalHook(manager_->GetScheduler(upload), manager_, 1, [manager, list] {
      if (std::shared_ptr<CTransTaskManager> m = manager.lock()) m->PauseTasks(list, 0);
    });
  }

  ScopedUserFolders folders_;
  std::unique_ptr<TickPump> pump_;
  std::shared_ptr<CTransHashTask> hash_;
  std::shared_ptr<CTransTaskManager> manager_;
  ProgressRecorder progress_;
  std::vector<emu::StoredFile> files_;
};

}  // namespace enginetest
