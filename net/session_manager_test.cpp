#include "net/session_manager.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "account/user_manager.h"
#include "api/corp_space.h"
#include "core/sharemem.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/test_tempdir.h"
#include "net/request_test_support.h"

extern char** environ;

using eRestAPI::KeepAliveTimer;
using eRestAPI::OVSessionMaintainTask;
using eRestAPI::Session;
using eRestAPI::SessionManager;
using reqtest::RecordingScheduler;

namespace {

// The keep-alive sends the enterprise list, as the sign-in facade wires it.
class KeepAliveSenderEnv : public ::testing::Environment {
 public:
  void SetUp() override { eRestAPI::SetKeepAliveSender(&eRestAPI::SendListCorpKeepAlive); }
};
const auto* const kSenderEnv = ::testing::AddGlobalTestEnvironment(new KeepAliveSenderEnv);

// A clock the test moves by hand: records what the keep-alive asks for and
// fires it on request.
class ManualClock {
 public:
  struct Item {
    std::weak_ptr<CReactorTask> task;
    uint32_t delayMs;
    uint32_t low;
  };

  KeepAliveTimer Timer() {
    KeepAliveTimer timer;
    timer.schedule = [this](const std::shared_ptr<CReactorTask>& task, uint32_t delayMs,
                            uint32_t low, uint32_t) {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back({task, delayMs, low});
      cv_.notify_all();
    };
    timer.cancel = [this](const std::shared_ptr<CReactorTask>&) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++cancels_;
      cv_.notify_all();
    };
    return timer;
  }

  bool WaitItems(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return items_.size() >= n; });
  }
  bool WaitCancels(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return cancels_ >= n; });
  }
  Item At(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.at(i);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }
  // The time of item i has come.
  void Fire(size_t i) {
    Item item = At(i);
    if (auto task = item.task.lock()) {
      task->PostEvent(item.low, 0);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Item> items_;
  int cancels_ = 0;
};

std::wstring UniqueName(const char* what) {
  static std::atomic<int> counter{0};
  return Utf8ToWide("lumoratest_" + std::string(what) + "_" + std::to_string(::getpid()) + "_" +
                    std::to_string(counter++));
}

std::string ReadBlock(const std::wstring& name) {
  CShareMem block;
  if (block.Open(name) < 0) {
    return "<unopened>";
  }
  std::string data;
  block.Read(data);
  return data;
}

// A manager on the two blocks with its keep-alive on a pool and clock of the
// test's own. The keep-alive task calls the clock from the pool's thread
// until it has handled its stop, so however a test ends (a failed wait
// returns at once) the manager is stopped and that thread joined before the
// clock goes.
struct KeepAliveRig {
  KeepAliveRig(const std::wstring& keyName, const std::wstring& secretName)
      : manager(std::make_shared<SessionManager>(keyName, secretName)) {
    manager->SetKeepAlivePool(pool);
    manager->SetKeepAliveTimer(clock.Timer());
  }
  ~KeepAliveRig() {
    manager->Uninit();
    manager.reset();
    pool->StopAll();
  }
  KeepAliveRig(const KeepAliveRig&) = delete;
  KeepAliveRig& operator=(const KeepAliveRig&) = delete;

  std::shared_ptr<CTaskRunnerPool> pool = CTaskRunnerPool::Create(1);
  ManualClock clock;
  std::shared_ptr<RecordingScheduler> scheduler = std::make_shared<RecordingScheduler>();
  std::shared_ptr<SessionManager> manager;
};

class SessionManagerTest : public ::testing::Test {
 protected:
  SessionManagerTest() {
    // Hold the blocks open for the whole test, as another process would.
    holderKey_.Open(keyName_);
    holderSecret_.Open(secretName_);
  }

  USER_SESSION_INFO Info(int span) {
    USER_SESSION_INFO info;
    info.loginName = "user@test";
    info.keepAlive = 1000;
    info.getFileDiffSpan = 60;
    info.getUserInfoSpan = span;
    return info;
  }

  const std::wstring keyName_ = UniqueName("key");
  const std::wstring secretName_ = UniqueName("secret");
  CShareMem holderKey_;
  CShareMem holderSecret_;
  KeepAliveRig rig_{keyName_, secretName_};
  ManualClock& clock_ = rig_.clock;
  const std::shared_ptr<SessionManager>& manager_ = rig_.manager;
  const std::shared_ptr<RecordingScheduler>& scheduler_ = rig_.scheduler;
};

}  // namespace

TEST_F(SessionManagerTest, KeepAliveFollowsTheClock) {
  manager_->Init(scheduler_);
  auto session = std::make_shared<Session>("K1", "S1");
  USER_SESSION_INFO info = Info(600);
  manager_->SetSession(session, &info);

  // First keep-alive 30 s after the sign-in, nothing sent before.
  ASSERT_TRUE(clock_.WaitItems(1));
  EXPECT_EQ(clock_.At(0).delayMs, 30000u);
  EXPECT_EQ(clock_.At(0).low, OVSessionMaintainTask::kEventSend);
  EXPECT_TRUE(scheduler_->Handles().empty());

  for (size_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    clock_.Fire(round);
    ASSERT_TRUE(scheduler_->WaitFor(round + 1));
    auto handle = scheduler_->Handles().at(round);
    auto request = handle->GetRequest();
    std::string url = request->GetUrl();
    EXPECT_NE(url.find("/api/listCorp.action?rand="), std::string::npos) << url;
    EXPECT_EQ(url.find("clientType"), std::string::npos);
    EXPECT_EQ(request->GetHeader("SessionKey"), "K1");
    EXPECT_EQ(request->GetHeader("Signature").size(), 40u);
    // Answer (even a failure) re-arms the keep-alive getUserInfoSpan later.
    reqtest::Respond(handle, round == 1 ? reqtest::Answer{500, ""}
                                        : reqtest::Answer{200, "{\"data\":[]}"});
    ASSERT_TRUE(clock_.WaitItems(round + 2));
    EXPECT_EQ(clock_.At(round + 1).delayMs, 600000u);
  }
}

TEST_F(SessionManagerTest, KeepAliveWithoutSenderSendsNothingAndWaitsASpan) {
  eRestAPI::SetKeepAliveSender(nullptr);
  struct Restore {
    ~Restore() { eRestAPI::SetKeepAliveSender(&eRestAPI::SendListCorpKeepAlive); }
  } restore;
  manager_->Init(scheduler_);
  USER_SESSION_INFO info = Info(600);
  manager_->SetSession(std::make_shared<Session>("K1", "S1"), &info);
  ASSERT_TRUE(clock_.WaitItems(1));
  clock_.Fire(0);
  ASSERT_TRUE(clock_.WaitItems(2));
  EXPECT_EQ(clock_.At(1).delayMs, 600000u);
  EXPECT_TRUE(scheduler_->Handles().empty());
  EXPECT_EQ(manager_->GetKeepAliveTask()->GetSentCount(), 0u);
}

TEST_F(SessionManagerTest, SameSessionTwiceKeepsItsKeepAlive) {
  manager_->Init(scheduler_);
  auto session = std::make_shared<Session>("K1", "S1");
  USER_SESSION_INFO info = Info(600);
  manager_->SetSession(session, &info);
  auto task = manager_->GetKeepAliveTask();
  manager_->SetSession(session, &info);
  EXPECT_EQ(manager_->GetKeepAliveTask(), task);
  ASSERT_TRUE(clock_.WaitItems(1));
  EXPECT_FALSE(task->IsStopped());

  // Another session replaces it: the old task stops and drops its timer items.
  auto next = std::make_shared<Session>("K2", "S2");
  manager_->SetSession(next, &info);
  EXPECT_NE(manager_->GetKeepAliveTask(), task);
  EXPECT_EQ(manager_->GetSession(), next);
  ASSERT_TRUE(clock_.WaitCancels(1));
  EXPECT_TRUE(task->IsStopped());
  ASSERT_TRUE(clock_.WaitItems(2));
}

TEST_F(SessionManagerTest, PublishedAndClearedAtSignOut) {
  manager_->Init(scheduler_);
  EXPECT_EQ(manager_->GetSession(), nullptr);  // empty blocks: nothing adopted
  EXPECT_EQ(manager_->GetHttpScheduleManager(), scheduler_);

  auto session = std::make_shared<Session>("KEY-A", "SECRET-A");
  USER_SESSION_INFO info = Info(600);
  manager_->SetSession(session, &info);
  EXPECT_EQ(ReadBlock(keyName_), std::string("KEY-A\0", 6));
  EXPECT_EQ(ReadBlock(secretName_), std::string("SECRET-A\0", 9));
  // Only the user may read the published session.
  for (const std::wstring& name : {keyName_, secretName_}) {
    struct stat info {};
    ASSERT_EQ(::stat(("/dev/shm" + CShareMem::ObjectName(name)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
  }

  EXPECT_EQ(manager_->ClearSession(), session);
  EXPECT_EQ(manager_->GetSession(), nullptr);
  EXPECT_EQ(manager_->GetKeepAliveTask(), nullptr);
  EXPECT_EQ(ReadBlock(keyName_), "");
  EXPECT_EQ(ReadBlock(secretName_), "");
  EXPECT_EQ(manager_->ClearSession(), nullptr);

  // Shut-down is not a sign-out: the blocks keep the session for the next start.
  manager_->SetSession(session, &info);
  manager_->Uninit();
  EXPECT_EQ(manager_->GetSession(), nullptr);
  EXPECT_EQ(manager_->GetHttpScheduleManager(), scheduler_);
  EXPECT_EQ(ReadBlock(keyName_), std::string("KEY-A\0", 6));
}

TEST_F(SessionManagerTest, InvalidationOfTheCurrentSessionOnly) {
  manager_->Init(scheduler_);
  auto session = std::make_shared<Session>("K", "S");
  manager_->SetSession(session, nullptr);
  manager_->OnSessionInvalid(std::make_shared<Session>("K", "S"));
  EXPECT_EQ(manager_->GetSession(), session);
  manager_->OnSessionInvalid(session);
  EXPECT_EQ(manager_->GetSession(), nullptr);
}

TEST_F(SessionManagerTest, AdoptedInAnotherProcess) {
  manager_->Init(scheduler_);
  auto session = std::make_shared<Session>("ADOPTKEY", "ADOPTSECRET");
  USER_SESSION_INFO info = Info(600);
  manager_->SetSession(session, &info);

  std::string filter = "--gtest_filter=SessionShareChild.AdoptsThePublishedSession";
  std::string exe = "/proc/self/exe";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("LUMORA_TEST_KEY_BLOCK=" + WideToUtf8(keyName_));
  env.push_back("LUMORA_TEST_SECRET_BLOCK=" + WideToUtf8(secretName_));
  env.push_back("LUMORA_TEST_EXPECT=ADOPTKEY/ADOPTSECRET");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string brief = "--gtest_brief=1";
  char* argv[] = {exe.data(), filter.data(), brief.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the second process did not adopt the session";
}

// Runs only inside the process started by AdoptedInAnotherProcess.
TEST(SessionShareChild, AdoptsThePublishedSession) {
  const char* keyBlock = std::getenv("LUMORA_TEST_KEY_BLOCK");
  const char* secretBlock = std::getenv("LUMORA_TEST_SECRET_BLOCK");
  const char* expect = std::getenv("LUMORA_TEST_EXPECT");
  if (!keyBlock || !secretBlock || !expect) {
    GTEST_SKIP() << "started by SessionManagerTest.AdoptedInAnotherProcess";
  }
  KeepAliveRig rig(Utf8ToWide(keyBlock), Utf8ToWide(secretBlock));
  ManualClock& clock = rig.clock;
  const auto& scheduler = rig.scheduler;
  const auto& manager = rig.manager;
  manager->Init(scheduler);
  auto session = manager->GetSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->GetSessionKey() + "/" + session->GetSessionSecret(), expect);
  EXPECT_TRUE(session->IsValid());
  // An adopted session comes without information: its first keep-alive goes
  // out at once, and the next one 600 s after the answer.
  ASSERT_TRUE(scheduler->WaitFor(1));
  EXPECT_EQ(clock.Count(), 0u);
  reqtest::Respond(scheduler->Last(), reqtest::Answer{200, "{\"data\":[]}"});
  ASSERT_TRUE(clock.WaitItems(1));
  EXPECT_EQ(clock.At(0).delayMs, 600000u);
  // A second Init (start-up runs it twice) keeps the adopted session.
  manager->Init(scheduler);
  EXPECT_EQ(manager->GetSession(), session);
}

namespace {

// A process of this binary that signs a session in on two blocks and then,
// by `how`: "exit" ends without closing them, as the program does (its
// session manager is never destroyed); "kill" is killed; "hold" keeps them
// until its input closes. It says it has published by making `ready`.
struct Publisher {
  pid_t pid = -1;
  int input = -1;

  Publisher(const std::string& how, const std::wstring& keyName, const std::wstring& secretName,
            const std::string& ready) {
    std::string filter = "--gtest_filter=SessionPublisherChild.PublishesAndEnds";
    std::string brief = "--gtest_brief=1";
    std::string exe = "/proc/self/exe";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("LUMORA_TEST_PUBLISH=" + how);
    env.push_back("LUMORA_TEST_KEY_BLOCK=" + WideToUtf8(keyName));
    env.push_back("LUMORA_TEST_SECRET_BLOCK=" + WideToUtf8(secretName));
    env.push_back("LUMORA_TEST_READY=" + ready);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {exe.data(), filter.data(), brief.data(), nullptr};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    input = fds[1];
  }
  // The wait status of its end.
  int End() {
    if (input >= 0) ::close(input);
    input = -1;
    int status = -1;
    if (pid > 0 && waitpid(pid, &status, 0) != pid) status = -1;
    pid = -1;
    return status;
  }
  ~Publisher() { End(); }
};

bool ShmObjectExists(const std::wstring& name) {
  struct stat info {};
  return ::stat(("/dev/shm" + CShareMem::ObjectName(name)).c_str(), &info) == 0;
}

}  // namespace

// The session blocks live as long as a process holds them: a session a
// process left behind when it ended (or was killed) is not adopted by the
// next start, which would send its keep-alive with a key not its own; one
// that a running process holds is.
TEST(SessionManagerAcrossProcesses, OnlyASessionOfARunningProcessIsAdopted) {
  struct Case {
    const char* how;
    bool adopted;
  } cases[] = {{"exit", false}, {"kill", false}, {"hold", true}};
  TestTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::wstring keyName = UniqueName("leftkey"), secretName = UniqueName("leftsecret");
    const std::string ready = (dir.path() / c.how).string();
    Publisher publisher(c.how, keyName, secretName, ready);
    ASSERT_GT(publisher.pid, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(ready)) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the publisher never published";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!c.adopted) {
      const int status = publisher.End();
      if (std::string(c.how) == "kill") {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
      // What it left is still there, with the session in it.
      EXPECT_TRUE(ShmObjectExists(keyName));
      EXPECT_TRUE(ShmObjectExists(secretName));
    }
    {
      KeepAliveRig rig(keyName, secretName);
      const auto& scheduler = rig.scheduler;
      const auto& manager = rig.manager;
      manager->Init(scheduler);
      auto session = manager->GetSession();
      if (c.adopted) {
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->GetSessionKey() + "/" + session->GetSessionSecret(), "LEFTKEY/LEFTSECRET");
        ASSERT_TRUE(scheduler->WaitFor(1));  // its keep-alive goes out at once
        EXPECT_EQ(scheduler->Last()->GetRequest()->GetHeader("SessionKey"), "LEFTKEY");
      } else {
        EXPECT_EQ(session, nullptr);
        EXPECT_TRUE(scheduler->Handles().empty());
      }
    }
    if (c.adopted) {
      EXPECT_TRUE(WIFEXITED(publisher.End()));
      for (const std::wstring& name : {keyName, secretName}) {
        shm_unlink(CShareMem::ObjectName(name).c_str());
        shm_unlink(CShareMem::ObjectName(name + L"Mutex").c_str());
      }
    } else {
      EXPECT_FALSE(ShmObjectExists(keyName));  // its last holder took it along
    }
  }
}

// Runs only inside the processes OnlyASessionOfARunningProcessIsAdopted starts.
TEST(SessionPublisherChild, PublishesAndEnds) {
  const char* how = std::getenv("LUMORA_TEST_PUBLISH");
  const char* keyBlock = std::getenv("LUMORA_TEST_KEY_BLOCK");
  const char* secretBlock = std::getenv("LUMORA_TEST_SECRET_BLOCK");
  const char* ready = std::getenv("LUMORA_TEST_READY");
  if (!how || !keyBlock || !secretBlock || !ready) {
    GTEST_SKIP() << "started by SessionManagerAcrossProcesses.OnlyASessionOfARunningProcessIsAdopted";
  }
  auto pool = CTaskRunnerPool::Create(1);
  ManualClock clock;
  // Kept to the end of the process, as the program's session manager is.
  auto* manager = new SessionManager(Utf8ToWide(keyBlock), Utf8ToWide(secretBlock));
  manager->SetKeepAlivePool(pool);
  manager->SetKeepAliveTimer(clock.Timer());
  manager->Init(std::make_shared<RecordingScheduler>());
  USER_SESSION_INFO info;
  info.loginName = "left@test";
  info.getUserInfoSpan = 600;
  manager->SetSession(std::make_shared<Session>("LEFTKEY", "LEFTSECRET"), &info);
  std::ofstream(ready) << "published";
  const std::string mode = how;
  if (mode == "kill") ::raise(SIGKILL);
  if (mode == "exit") ::_exit(0);
  char byte = 0;
  while (::read(0, &byte, 1) > 0) {
  }
  ::_exit(0);
}

TEST(SessionManagerFacadeTest, SignInFacadeStartsAndStopsBothInstances) {
  CUserManagerDelegate& facade = CUserManagerDelegate::Get();
  facade.Init();
  HttpScheduleManagerPtr lane0 = HttpScheduleManagerRegistry::Get().GetDefaultManager();
  ASSERT_NE(lane0, nullptr);
  EXPECT_EQ(SessionManager::Get()->GetHttpScheduleManager(), lane0);
  ASSERT_NE(facade.GetSessionManager(), nullptr);
  EXPECT_NE(facade.GetSessionManager(), SessionManager::Get());
  EXPECT_EQ(facade.GetSessionManager()->GetHttpScheduleManager(), lane0);
  facade.Uninit();
  EXPECT_EQ(SessionManager::Get()->GetSession(), nullptr);
  EXPECT_EQ(facade.GetSessionManager()->GetSession(), nullptr);
  EXPECT_EQ(HttpScheduleManagerRegistry::Get().GetDefaultManager(), nullptr);
}
