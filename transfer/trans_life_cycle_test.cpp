// The engine's life through the sign-in facade: a signed-in session against
// the emulator, DoLogin, the space-switch pair and the sign-out.

#include <gtest/gtest.h>

#include <algorithm>

#include "account/account_test_fixture.h"
#include "core/account_info.h"
#include "core/env.h"
#include "preview/pic_preview_download.h"
#include "preview/thumbnail_manager.h"
#include "transfer/db/task_db_manager.h"
#include "transfer/db/task_db_test_support.h"
#include "transfer/db_write_actions.h"
#include "transfer/engine_test_support.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_hash_task.h"
#include "transfer/trans_task_manager.h"
#include "transfer/uimodel/trans_ui_manager.h"
#include "transfer/uimodel/trans_user_action.h"
#include "core/action_counter.h"
#include "core/test_tempdir.h"

namespace {

// A snapshot of what the factory hands out at one moment. The shared pointers keep the components
// of an earlier sign-in alive after the factory lets them go, so their addresses cannot be reused
// and comparing pointers stays meaningful.
struct Components {
  std::shared_ptr<TransUserActionMan> actions;
  std::shared_ptr<TransDBActionMan> writer;
  std::shared_ptr<TransDBActionMan> reader;
  std::shared_ptr<ITransTaskManager> manager;
  std::shared_ptr<CTransHashTask> hashTask;
  std::shared_ptr<CTransInternetErrChkManager> uploadCheck;
  std::shared_ptr<CTransInternetErrChkManager> downloadCheck;

  static Components Now() {
    auto factory = CTransFactory::GetInstance();
    // The values fill the fields in the order of their declaration. Writer and reader share one
    // type, as do the two checks, so swapping them would still compile.
    return {factory->GetUserActionMan(), factory->GetWriteDBManager(),  factory->GetReadDBManager(),
            factory->GetTaskManager(),   factory->GetHashTask(),        factory->GetUploadErrChkManager(),
            factory->GetDownloadErrChkManager()};
  }
  // Not the opposite of AllSet: a half-built engine fails both.
  bool AllEmpty() const {
    return !actions && !writer && !reader && !manager && !hashTask && !uploadCheck && !downloadCheck;
  }
  bool AllSet() const { return actions && writer && reader && manager && hashTask && uploadCheck && downloadCheck; }
  // Compares field by field, so one equal pointer is enough for false. Two empty snapshots also
  // give false, and an empty one against a full one gives true, so callers check AllSet first.
  bool NoneShared(const Components& other) const {
    return actions != other.actions && writer != other.writer && reader != other.reader &&
           manager != other.manager && hashTask != other.hashTask && uploadCheck != other.uploadCheck &&
           downloadCheck != other.downloadCheck;
  }
};

// Signs in with a fixed user and family. Both names are part of the database file name, which the
// sign-out test opens by hand.
class LifeCycleTest : public accounttest::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
    // asked for here before going on.
    if (HasFatalFailure()) return;
    SignInDirectly();
    CAccountInfo::Get().SetCurUserName("lifecycle");
    SetCurFamilyId(L"fam1");
  }
  void TearDown() override {
    // Runs also after tests that signed out themselves; a second sign-out has nothing to stop. The
    // pools are waited for before the base fixture takes down what their runs may use.
    CUserManagerDelegate::Get().DoLogout();
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransFactory::kRunnerSlot));
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
    AccountFixture::TearDown();
  }
  // Waits for the start event and the read of the stored tasks.
  static void WaitForStart() {
    // The start event comes first and leads to the read, so waiting in the other order could find
    // the default pool idle before the read is queued.
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransFactory::kRunnerSlot));
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  }
  // Looks the manager up at each call, so after a restart it gives the new engine; null when there
  // is none.
  static std::shared_ptr<CTransTaskManager> Engine() {
    return std::dynamic_pointer_cast<CTransTaskManager>(CTransFactory::GetInstance()->GetTaskManager());
  }

  enginetest::FakeNetwork net_;
};

TEST_F(LifeCycleTest, SignInBuildsTheEngineAndASpaceSwitchRestartsItWithItsTasks) {
  EXPECT_TRUE(Components::Now().AllEmpty()) << "signed in, no family chosen yet";
  EXPECT_EQ(CUserManagerDelegate::Get().IsSessionValid(), 1);

  CUserManagerDelegate::Get().DoLogin();
  WaitForStart();
  const Components first = Components::Now();
  EXPECT_TRUE(first.AllSet());
  EXPECT_NE(std::dynamic_pointer_cast<CTransUserAcitonMan>(first.actions), nullptr);
  ASSERT_NE(Engine(), nullptr);
  EXPECT_TRUE(CTaskDBManager::GetInstance().IsOpen());
  EXPECT_TRUE(CPicPreviewDownloadManager::Get().IsStarted());

  // The list model's upload request reaches the engine through the queue.
  {
    TestTempDir dir;
    const auto file = dir.Write("sample.txt", "sample");
    enginetest::ProgressRecorder progress;
    Engine()->AddListener(&progress);
    // The count is taken before the request, so the wait below sees this upload's action come and
    // go whatever else is counted.
    const int32_t before = CActionTaskRegistry::Get().GetActionTaskCount(CTransTaskManager::kUploadActionKey);
    auto paths = std::make_shared<UploadPathList>();
    paths->push_back(std::make_shared<std::wstring>(file.wstring()));
    CTransUIManager::GetTransUIManager()->CreateUploadTask(paths, "lifecycle-folder", "");
    EXPECT_TRUE(enginetest::WaitFor([&] { return progress.Count("created") == 1; }));
    EXPECT_TRUE(enginetest::WaitFor([&] {
      return CActionTaskRegistry::Get().GetActionTaskCount(CTransTaskManager::kUploadActionKey) == before;
    }));
    // The manager takes the listener as a plain pointer, so it must be removed before progress
    // goes out of scope.
    Engine()->RemoveListener(&progress);
    CTransUIManager::GetTransUIManager()->ClearUploadCalls();
  }

  // A paused upload stored by this session.
  auto task = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
  // This task goes to the write queue and not to the engine, so if it appears after the restart it
  // can only have come from the database.
  task->SetTaskID("up_keep");
  task->SetTaskName("keep.bin");
  task->SetParentFolderID("p");
  task->SetLocalPath(L"/nonexistent/keep.bin");
  task->SetState(TRANS_STATUS_PAUSED);
  task->SetDBFlag(kTransDBFlagNew);
  // The test does not wait for the write, so the stop that follows has to carry out the queued
  // action before the database closes.
  first.writer->AddActions({std::make_shared<CFileUploadCreateDBAction>(task)});

  // The space switch: the engine alone stops and starts again.
  CUserManagerDelegate::Get().ProcessLogout();
  EXPECT_TRUE(Components::Now().AllEmpty());
  // The factory has let the old action manager go; the snapshot still holds it, so its closing
  // flag can be read.
  EXPECT_TRUE(std::dynamic_pointer_cast<CTransUserAcitonMan>(first.actions)->IsClosing());
  EXPECT_FALSE(CTaskDBManager::GetInstance().IsOpen()) << "the write queue closed the database last";
  // The preview downloads go on through a space switch, unlike the full sign-out at the end of
  // this test, which stops them.
  EXPECT_TRUE(CPicPreviewDownloadManager::Get().IsStarted());

  CUserManagerDelegate::Get().ProcessTransInit();
  WaitForStart();
  const Components second = Components::Now();
  EXPECT_TRUE(second.AllSet());
  EXPECT_TRUE(second.NoneShared(first)) << "every sign-in gets components of its own";
  ASSERT_NE(Engine(), nullptr);
  // Restored tasks reach the engine from the read queue's thread, so the count is polled.
  EXPECT_TRUE(enginetest::WaitFor([] { return Engine()->GetPausedCount() == 1; })) << "the stored task is back";
  // true asks for the uploads; the sign-out test passes false for its download.
  const auto ids = Engine()->GetQueueTaskIDs(true);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "up_keep"), ids.end());

  CUserManagerDelegate::Get().DoLogout();
  EXPECT_TRUE(Components::Now().AllEmpty());
  EXPECT_EQ(CUserManagerDelegate::Get().IsSessionValid(), 0);
  EXPECT_FALSE(CPicPreviewDownloadManager::Get().IsStarted());
  EXPECT_FALSE(CTaskDBManager::GetInstance().IsOpen());
  // A second sign-out finds nothing to stop.
  CUserManagerDelegate::Get().DoLogout();
  EXPECT_TRUE(Components::Now().AllEmpty());
}

TEST_F(LifeCycleTest, DoLoginWithoutASessionStartsNoEngine) {
  // Only the session is dropped. User name and family stay set, so the missing session alone keeps
  // the engine from starting.
  eRestAPI::SessionManager::Get()->ClearSession();
  EXPECT_EQ(CUserManagerDelegate::Get().IsSessionValid(), 0);
  CUserManagerDelegate::Get().DoLogin();
  EXPECT_TRUE(Components::Now().AllEmpty());
  EXPECT_TRUE(CPicPreviewDownloadManager::Get().IsStarted()) << "the preview downloads start anyway";
  CUserManagerDelegate::Get().ProcessLoginComplete();
  EXPECT_TRUE(Components::Now().AllEmpty());
}


TEST_F(LifeCycleTest, SignOutWritesTheLastRowOfARunningTaskAndTheNextSignInGetsNewComponentsAndTheSameModel) {
  // Held from before the first sign-in, so the comparison after the second one shows that the
  // model outlived both engines.
  const std::shared_ptr<CTransUIManager> model = CTransUIManager::GetTransUIManager();
  CUserManagerDelegate::Get().DoLogin();
  WaitForStart();
  const Components first = Components::Now();
  ASSERT_NE(Engine(), nullptr);

  // A download that is still moving bytes at the sign-out.
  emu::StoredFile big;
  for (const auto& f : emu_->ListFiles())
    if (f.name == "big.bin") big = f;
  // An empty id means that the emulator has no big.bin, and nothing below could work.
  ASSERT_FALSE(big.id.empty());
  // The first five characters of the space are cut off and the rest is set as the corp ID.
  SetCurCorpId(Utf8ToWide(big.space.substr(5)));
  TestTempDir dir;
  const std::wstring target = FromFsPath(dir.path() / "big.bin");
  auto task = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
  task->SetDownloadFileID(big.id);
  task->SetContentLength(big.size);
  task->SetFileHash(big.md5);
  task->SetTaskName("big.bin");
  task->SetLocalPath(target);
  task->SetTmpFilePath(target + L".ovdl");
  task->SetState(TRANS_STATUS_WAITING);
  task->SetDBFlag(kTransDBFlagNew);
  // Set before the task is added. At 2 MiB per second the 1000000 bytes waited for below take
  // about half a second, which leaves time to sign out in mid-transfer.
  emu_->SetByteRate(2 * 1024 * 1024);
  ASSERT_FALSE(Engine()->AddDownloadTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{task}), 0));
  ASSERT_TRUE(enginetest::WaitFor([&] { return task->GetCompletedBytes() > 1000000; }));

  CUserManagerDelegate::Get().DoLogout();
  // Changed only after the sign-out, so that the stop meets a transfer still under way.
  emu_->SetByteRate(0);
  EXPECT_TRUE(Components::Now().AllEmpty());
  // Read without a wait: DoLogout may return only once the run has ended and its bytes are in the
  // partial file.
  const uint64_t held = std::filesystem::file_size(dir.path() / "big.bin.ovdl");
  EXPECT_GT(held, 1000000u) << "the stopped run flushed what it had received";
  {
    // Opens the file directly, as the database manager is closed by now. The row is compared with
    // the task object the test still holds.
    RawDb raw(folders_.dataFolder() / "transManNew_lifecycle_fam1.db");
    EXPECT_EQ(raw.One("select TxStatus from TxTaskDataRepo where TxID='" + task->GetTaskID() + "'"),
              std::to_string(task->GetState()))
        << "the row holds the state the stopped run ended in";
  }
  // The row and the object could agree on a state that is out of date; this rules out that both
  // still say transferring.
  EXPECT_NE(task->GetState(), TRANS_STATUS_TRANSFERRING);

  // The next sign-in: components of its own, the same list model, and the
  // task back from its row, which goes on from the partial file.
  SignInDirectly();
  // The same user and family as in SetUp, so the same database file is opened again.
  CAccountInfo::Get().SetCurUserName("lifecycle");
  SetCurFamilyId(L"fam1");
  // Empties the request log, so the Range check below sees the second session's requests only.
  emu_->ResetRequests();
  CUserManagerDelegate::Get().DoLogin();
  WaitForStart();
  const Components second = Components::Now();
  EXPECT_TRUE(second.AllSet());
  EXPECT_TRUE(second.NoneShared(first));
  EXPECT_EQ(CTransUIManager::GetTransUIManager(), model);
  ASSERT_NE(Engine(), nullptr);
  ASSERT_TRUE(enginetest::WaitFor([&] { return Engine()->GetQueueLength(false) == 1; }));
  EXPECT_TRUE(enginetest::WaitFor([&] {
    std::error_code ec;
    // The data grows under the .ovdl name, so the final name appearing marks the end. The error
    // code overload keeps a failed check from throwing inside the poll.
    return std::filesystem::exists(dir.path() / "big.bin", ec);
  })) << "the restored download finished";
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "big.bin"), static_cast<uintmax_t>(big.size));
  bool resumed = false;
  for (const auto& r : emu_->Requests(""))
    if (r.target.rfind("/dl/", 0) == 0) resumed = r.headers.count("Range") != 0;
  EXPECT_TRUE(resumed) << "the data request went on from the partial file";
}

}  // namespace
