/*
 * Drives the hash task through its public calls on real files in a temporary folder and checks the
 * budget, the affinity mask, the drive names, the queue order and the errors. The fixture supplies
 * transfercfg.xml and the drive list, and both are set before LoadHashLimitSize turns them into
 * the byte budget. Requests go in through AddHashTask; the tests learn of the end from the
 * worker's hashDone count or the queue length and read the result from the context. The drive name
 * test stands apart and calls ReadDataDriveNames on a sysfs tree it builds itself.
 */
#include "transfer/trans_hash_task.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/digest.h"
#include "core/pathutil.h"
#include "core/special_file_test_util.h"
#include "core/task_runner.h"
#include "core/test_tempdir.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/engine_test_support.h"
#include "net/error.h"
#include "transfer/trans_task_context.h"

using namespace enginetest;

namespace {


// One temporary folder serves both as the configuration directory and as the place of the files to
// hash.
class HashTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetConfigDirectoryOverride(FromFsPath(dir_.path()));
    // The reader captures the fixture and copies drives_ at each call, so a test can change the
    // list between two loads. It must not outlive the fixture, which is why TearDown takes it out
    // again.
    CTransHashTask::SetDiskNameReaderForTest([this](std::list<std::wstring>& names) {
      names = drives_;
      return 0;
    });
  }
  void TearDown() override {
    CTransHashTask::SetDiskNameReaderForTest(nullptr);
    SetConfigDirectoryOverride(L"");
    // Waits for the hash runner before the members are destroyed, as a run may still be reading a
    // file in dir_.
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CTransHashTask::kRunnerSlot));
  }
  std::shared_ptr<TransTaskContext> File(const std::string& name, size_t size) {
    auto path = dir_.path() / name;
    std::ofstream out(path, std::ios::binary);
    std::string block(size, '\0');
    // The bytes depend on the position and the length of the name only: "ahead0.bin" has 10
    // characters and starts 10, 17, 24. Names of equal length and size therefore give equal files
    // and equal hashes.
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<char>(i * 7 + name.size());
    out << block;
    // Closed before the context is handed out, so the hash thread finds the whole content on disk.
    out.close();
    auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
    context->SetLocalPath(FromFsPath(path));
    context->SetState(TRANS_STATUS_WAITING);
    return context;
  }
  void Config(const std::string& items) {
    // Replaces the whole file, so nothing of an earlier call stays. The temporary stream closes at
    // the end of the statement, before a load can read the file.
    std::ofstream(dir_.path() / "transfercfg.xml") << "<transfercfg>" << items << "</transfercfg>";
  }
  TestTempDir dir_;
  std::list<std::wstring> drives_;
};

TEST_F(HashTaskTest, BudgetFollowsTheConfigurationAndASingleSsd) {
  // A null limit leaves the item out of the configuration. The lower-case "samsung ssd" keeps
  // 52428800, so the search for SSD minds the case; "KINGSTON SSD" doubles 1048576 to 2097152.
  struct Case {
    std::list<std::wstring> drives;
    const char* limit;
    uint32_t budget;
    bool ssd;
  } const cases[] = {
      {{L"Samsung SSD 980"}, nullptr, 2 * 52428800u, true},
      {{L"Samsung SSD 980", L"WDC WD10"}, nullptr, 52428800u, false},
      {{L"samsung ssd"}, nullptr, 52428800u, false},
      {{L"KINGSTON SSD"}, "1048576", 2097152u, true},
      {{}, "0", 52428800u, false},
      // The largest budget a configuration can name still doubles inside 32 bits.
      {{L"nvme0n1 SSD"}, "2147483647", 4294967294u, true},
      {{L"sda"}, "1073741824", 1073741824u, false},
  };
  for (const Case& c : cases) {
    drives_ = c.drives;
    Config(c.limit ? std::string("<item id=\"hash_limit_size\" value=\"") + c.limit + "\"/>" : "");
    // A new task for each case, so no budget or SSD flag is left from the case before.
    auto task = CTransHashTask::New();
    task->LoadHashLimitSize();
    EXPECT_EQ(task->GetByteBudget(), c.budget);
    EXPECT_EQ(task->IsSingleSsd(), c.ssd);
  }
  // Of 0xFF the bits 0, 1 and 7 (0x83) go, which leaves 0x7C. With three processors the same rule
  // clears every bit, and a single processor keeps the active mask.
  EXPECT_EQ(CTransHashTask::HashAffinityMask(8, 0xFF), 0x7Cu);
  EXPECT_EQ(CTransHashTask::HashAffinityMask(2, 0x3), 0x2u);
  EXPECT_EQ(CTransHashTask::HashAffinityMask(3, 0x7), 0x0u);
  EXPECT_EQ(CTransHashTask::HashAffinityMask(1, 0x1), 0x1u);
}

// A sysfs of our own: the data folder's device is a partition, a whole disk
// or a device-mapper device over two disks, each rotational or not.
TEST(HashTaskDrives, TheDrivesUnderTheDataAndWhetherTheyRotate) {
  namespace fs = std::filesystem;
  TestTempDir dir;
  const fs::path data = dir.path() / "home";
  fs::create_directories(data);
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  // sysfs names the links in dev/block by major and minor number, such as 8:2. The number of the
  // real data folder is thus the name to plant in the made-up tree.
  const std::string devName = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  auto disk = [](const fs::path& at, const char* rotational) {
    fs::create_directories(at / "queue");
    std::ofstream(at / "queue" / "rotational") << rotational << "\n";
  };
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> build;  // the device the data's number points at
    std::list<std::wstring> drives;
  } const cases[] = {
      {"partition of an SSD",
       [&](const fs::path& sys) {
         disk(sys / "devices" / "nvme0n1", "0");
         fs::create_directories(sys / "devices" / "nvme0n1" / "nvme0n1p2");
         // The partition has no queue folder of its own, so the flag and the name nvme0n1 have to
         // come from the directory above it.
         std::ofstream(sys / "devices" / "nvme0n1" / "nvme0n1p2" / "partition") << "2\n";
         return sys / "devices" / "nvme0n1" / "nvme0n1p2";
       },
       {L"nvme0n1 SSD"}},
      {"whole spinning disk",
       [&](const fs::path& sys) {
         disk(sys / "devices" / "sdb", "1");
         return sys / "devices" / "sdb";
       },
       {L"sdb"}},
      {"mapper over two SSDs",
       [&](const fs::path& sys) {
         disk(sys / "devices" / "sda", "0");
         disk(sys / "devices" / "sdc", "0");
         // dm-0 gets no rotational flag, only links to its members, so both names must be found
         // through slaves.
         fs::create_directories(sys / "devices" / "dm-0" / "slaves");
         fs::create_directory_symlink(sys / "devices" / "sda", sys / "devices" / "dm-0" / "slaves" / "sda");
         fs::create_directory_symlink(sys / "devices" / "sdc", sys / "devices" / "dm-0" / "slaves" / "sdc");
         return sys / "devices" / "dm-0";
       },
       {L"sda SSD", L"sdc SSD"}},
      {"no block device", nullptr, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the same device number, so each needs a tree of its own to keep the links
    // apart.
    const fs::path sys = dir.path() / ("sys" + std::to_string(n++));
    fs::create_directories(sys / "dev" / "block");
    // Without a build function dev/block stays empty, which must give 0 and no names, not the
    // error 1.
    if (c.build) fs::create_directory_symlink(c.build(sys), sys / "dev" / "block" / devName);
    std::list<std::wstring> names;
    EXPECT_EQ(ReadDataDriveNames(data, sys, names), 0);
    // A directory is listed in no fixed order, so the names are sorted before the comparison.
    names.sort();
    EXPECT_EQ(names, c.drives);
  }
  std::list<std::wstring> names;
  // sys0 is a complete tree from the first case, so the 1 comes from the missing data path alone.
  EXPECT_EQ(ReadDataDriveNames(dir.path() / "missing", dir.path() / "sys0", names), 1);
  EXPECT_TRUE(names.empty());
}

TEST_F(HashTaskTest, HashesUpperCaseMd5WithinTheBudgetOfTheTickClock) {
  Config("<item id=\"hash_limit_size\" value=\"1048576\"/>");
  // Lives until the end of the test: the run waits on the tick clock between windows, and a clock
  // standing still would leave the big file unfinished.
  TickPump pump(100, 1);
  auto task = CTransHashTask::New();
  task->LoadHashLimitSize();
  // The 5 extra bytes carry the file past its third window, so the run must wait three times
  // before it reads the end. They also make the last block shorter than kReadBlock.
  auto big = File("big.bin", 3 * 1024 * 1024 + 5);
  auto empty = File("empty.bin", 0);
  auto bigWaiter = std::make_shared<StubWorker>(big);
  auto emptyWaiter = std::make_shared<StubWorker>(empty);
  const uint64_t start = plat::GetTickCount64();
  task->AddHashTask(big, bigWaiter);
  task->AddHashTask(empty, emptyWaiter);
  ASSERT_TRUE(WaitFor([&] { return bigWaiter->hashDone == 1 && emptyWaiter->hashDone == 1; }));
  std::string expected;
  ASSERT_FALSE(CalcFileMd5(big->GetLocalPath(), expected));
  EXPECT_EQ(big->GetFileHash(), expected);
  // The MD5 of no bytes at all. An empty file is a success with a real digest, while an empty hash
  // string stands for a failed or paused run.
  EXPECT_EQ(empty->GetFileHash(), "D41D8CD98F00B204E9800998ECF8427E");
  // Three full windows of 1 MiB: at least three seconds of the tick clock.
  EXPECT_GE(plat::GetTickCount64() - start, 3000u);
  EXPECT_GE(big->GetHashTime(), 3000u);
  // A context that holds its hash is not read again.
  auto again = std::make_shared<StubWorker>(big);
  task->AddHashTask(big, again);
  // The worker must be woken even when there is nothing to read, or it would wait for good.
  ASSERT_TRUE(WaitFor([&] { return again->hashDone == 1; }));
  task->StopHashing();
}

TEST_F(HashTaskTest, AWaitingWorkerJumpsTheQueueAndPauseStopsTheFileInProgress) {
  // 65536 bytes are two read blocks, so first.bin with its 256 KiB needs four windows and cannot
  // end in the first.
  Config("<item id=\"hash_limit_size\" value=\"65536\"/>");
  ManualClock clock;
  auto task = CTransHashTask::New();
  task->LoadHashLimitSize();
  auto first = File("first.bin", 256 * 1024);
  std::vector<std::shared_ptr<TransTaskContext>> ahead;
  for (int i = 0; i < 3; ++i) ahead.push_back(File("ahead" + std::to_string(i) + ".bin", 1000));
  auto waiting = File("waiting.bin", 1000);
  auto firstWaiter = std::make_shared<StubWorker>(first);
  task->AddHashTask(first, firstWaiter);
  // The first file sleeps after its first 64 KiB window.
  ASSERT_TRUE(WaitFor([&] { return task->GetQueueLength() == 0; }));
  for (auto& c : ahead) task->AddHashTask(c, nullptr);
  auto waiter = std::make_shared<StubWorker>(waiting);
  task->AddHashTask(waiting, waiter);
  // The file in progress has left the queue already, so the count is the three files without a
  // worker and the one with.
  EXPECT_EQ(task->GetQueueLength(), 4u);
  // A pause ends the file in progress at its next block: empty hash, error 0.
  task->Pause();
  // The pause is set before the clock moves, so the run that wakes from its window meets it before
  // it can read on.
  clock.Advance(1000);
  ASSERT_TRUE(WaitFor([&] { return firstWaiter->hashDone == 1; }));
  EXPECT_EQ(first->GetFileHash(), "");
  EXPECT_EQ(first->GetErrorCode(), 0);
  EXPECT_EQ(task->GetQueueLength(), 4u) << "queued requests wait for the resume";
  task->Resume();
  ASSERT_TRUE(WaitFor([&] { return waiter->hashDone == 1; }));
  EXPECT_FALSE(waiting->GetFileHash().empty());
  // The thread may have gone on since the waiter was woken. If ahead[0] already has its hash, at
  // most the two files behind it can still be queued, so a length below 3 is accepted too.
  EXPECT_TRUE(ahead[0]->GetFileHash().empty() || task->GetQueueLength() < 3)
      << "the waiting worker's file came first";
  ASSERT_TRUE(WaitFor([&] { return task->GetQueueLength() == 0; }));
  // An empty queue is not the end of the work, since a request leaves the queue before its file is
  // read; hence the wait for each hash.
  for (auto& c : ahead) EXPECT_TRUE(WaitFor([&] { return !c->GetFileHash().empty(); }));

  // A stop drops what is queued.
  task->Pause();
  task->AddHashTask(File("late1.bin", 10), nullptr);
  task->Pause();
  task->StopHashing();
  ASSERT_TRUE(WaitFor([&] { return task->GetQueueLength() == 0; }));
}

// No budget is loaded here, so the task runs with kDefaultBudget.
TEST_F(HashTaskTest, MissingFileWakesTheWorkerWithTheFileError) {
  auto task = CTransHashTask::New();
  auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
  context->SetLocalPath(FromFsPath(dir_.path() / "gone.bin"));
  auto waiter = std::make_shared<StubWorker>(context);
  task->AddHashTask(context, waiter);
  ASSERT_TRUE(WaitFor([&] { return waiter->hashDone == 1; }));
  EXPECT_EQ(context->GetFileHash(), "");
  EXPECT_EQ(context->GetErrorCode(), 2) << "file not found";
  task->StopHashing();
}

// Only a regular file is read. A FIFO held the one hash thread in its open
// for good (and every upload behind it), /dev/zero in reads that never end;
// each now fails at once with the file error and the next file is hashed.
TEST_F(HashTaskTest, ASpecialFileFailsAtOnceAndTheNextFileIsHashed) {
  auto task = CTransHashTask::New();
  task->LoadHashLimitSize();
  specialfile::FifoReleaser release;
  for (const specialfile::Case& c : specialfile::AllKinds()) {
    SCOPED_TRACE(c.name);
    const auto path = dir_.path() / c.file;
    ASSERT_TRUE(specialfile::PlantSpecial(c.kind, path));
    // Opening a FIFO can block until its other end is opened, so this kind alone is registered for
    // release.
    if (c.kind == specialfile::Kind::kFifo) release.Add(path);
    auto special = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
    special->SetLocalPath(FromFsPath(path));
    auto ahead = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
    ahead->SetLocalPath(FromFsPath(path));
    // Written anew with a new context in each round, so a hash from the round before cannot
    // satisfy the check.
    auto after = File("after.bin", 1000);
    auto specialWaiter = std::make_shared<StubWorker>(special);
    auto afterWaiter = std::make_shared<StubWorker>(after);
    // Hashed ahead as a new task is, then asked for by its worker.
    task->AddHashTask(ahead, nullptr);
    task->AddHashTask(special, specialWaiter);
    task->AddHashTask(after, afterWaiter);
    ASSERT_TRUE(WaitFor([&] { return specialWaiter->hashDone == 1 && afterWaiter->hashDone == 1; }));
    EXPECT_EQ(special->GetFileHash(), "");
    // A dangling link has no target and counts as a missing file, 2; the other kinds exist but are
    // not regular files.
    EXPECT_EQ(special->GetErrorCode(), c.kind == specialfile::Kind::kDanglingLink ? 2 : ND_ERR_FILE_ACCESS);
    EXPECT_FALSE(after->GetFileHash().empty());
    // No worker is woken for ahead, so the empty queue is the sign that its request was taken.
    ASSERT_TRUE(WaitFor([&] { return task->GetQueueLength() == 0; }));
    EXPECT_EQ(ahead->GetFileHash(), "");
  }
  task->StopHashing();
}

}  // namespace
