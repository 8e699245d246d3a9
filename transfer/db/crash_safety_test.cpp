// A writer process killed with SIGKILL at random moments loses no batch whose
// commit had returned, and leaves no batch half-written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "transfer/db/task_db_test_support.h"
#include "transfer/db_write_actions.h"

extern char** environ;

namespace {

constexpr const char* kChildVariable = "LUMORA_TASKDB_CRASH_CHILD";
constexpr int kReportFd = 100;
constexpr const char* kTestName = "TaskDbCrashSafety.KilledWriterLosesNoCommittedBatch";

int BatchSize(int64_t batch) { return static_cast<int>((batch * 7919) % 37) + 1; }

// The child: writes batch after batch through the write queue and reports
// each batch number once the runner has committed it.
[[noreturn]] void RunWriter(int64_t firstBatch) {
  CAccountInfo::Get().SetCurUserName("crash");
  SetCurFamilyId(L"fam");
  if (!CTaskDBManager::GetInstance().InitDB()) _exit(3);
  auto queue = CTransWriteDBManager::New();
  for (int64_t batch = firstBatch;; ++batch) {
    DBActionList actions;
    std::shared_ptr<TransTaskContext> first;
    for (int i = 0; i < BatchSize(batch); ++i) {
      auto task = std::make_shared<CTransFileUpLoadTaskContext>(1);
      task->SetTaskID("b" + std::to_string(batch));
      task->SetTaskName(std::to_string(i));
      task->SetParentFolderID("p");
      task->SetState(TRANS_STATUS_WAITING);
      task->SetDBFlag(kTransDBFlagNew);
      actions.push_back(std::make_shared<CFileUploadCreateDBAction>(task));
      if (!first) first = task;
    }
    // The batch also changes its own first row: all of it or none.
    first->SetCompletedBytes(BatchSize(batch));
    actions.push_back(std::make_shared<CFileUPdateDBAction>(first));
    queue->AddActions(actions);
    // The write runner has finished the batch, commit included.
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(3));
    if (write(kReportFd, &batch, sizeof batch) != sizeof batch) _exit(4);
  }
}

class Child {
 public:
  explicit Child(int64_t firstBatch) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read_ = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The child's own test report is of no interest.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + std::to_string(firstBatch));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + kTestName;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
  }
  ~Child() {
    Kill();
    close(read_);
  }
  // The next report within the time-out: 1 read, 0 time-out, -1 pipe closed.
  int Next(int64_t& batch, int timeoutMs) {
    pollfd p{read_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return 0;
    return read(read_, &batch, sizeof batch) == sizeof batch ? 1 : -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int read_ = -1;
};

TEST(TaskDbCrashSafety, KilledWriterLosesNoCommittedBatch) {
  // Spawned as the writer: the parent's data folder is in the environment.
  if (const char* child = std::getenv(kChildVariable)) RunWriter(std::atoll(child));
  ScopedUserFolders folders;
  std::filesystem::create_directories(folders.dataFolder());

  const unsigned seed = std::random_device()();
  std::mt19937 rng(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto file = folders.dataFolder() / "transManNew_crash_fam.db";
  std::set<int64_t> reported;
  int64_t next = 1;
  size_t unreportedKept = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      Child child(next);
      int64_t batch = 0;
      // The first report shows the writer is under way; then it dies at a
      // random moment.
      ASSERT_EQ(child.Next(batch, 120000), 1);
      reported.insert(batch);
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::microseconds(std::uniform_int_distribution<>(0, 40000)(rng));
      while (std::chrono::steady_clock::now() < deadline) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (child.Next(batch, std::max(left, 0)) == 1) reported.insert(batch);
      }
      child.Kill();
      // Reports written before the kill are still in the pipe.
      while (child.Next(batch, 0) == 1) reported.insert(batch);
    }

    RawDb raw(file);
    ASSERT_EQ(raw.One("PRAGMA integrity_check"), "ok");
    std::map<int64_t, int> rows;
    std::map<int64_t, std::string> firstRowBytes;
    for (auto& row : raw.Rows("select TxID,TxName,TXCompletedBytes from TxTaskDataRepo")) {
      int64_t b = std::atoll(row[0].c_str() + 1);
      ++rows[b];
      if (row[1] == "0") firstRowBytes[b] = row[2];
    }
    for (int64_t b : reported) {
      EXPECT_EQ(rows[b], BatchSize(b)) << "reported batch " << b << " lost or cut";
    }
    for (const auto& [b, count] : rows) {
      if (b >= next && !reported.count(b)) ++unreportedKept;
      EXPECT_EQ(count, BatchSize(b)) << "batch " << b << " half-written";
      EXPECT_EQ(firstRowBytes[b], std::to_string(BatchSize(b))) << "batch " << b << " without its update";
      next = std::max(next, b + 1);
    }
  }
  EXPECT_GE(reported.size(), 6u);
  std::printf("crash rounds: 6, batches reported and kept: %zu, committed but killed before reporting: %zu\n",
              reported.size(), unreportedKept);
}

}  // namespace
