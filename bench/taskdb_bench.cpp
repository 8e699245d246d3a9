// The task database at 10,000 and 100,000 tasks: file-upload contexts written
// through the write queue (CFileUploadCreateDBAction), read back by the master
// read into a counting task manager, and one folder's sub-table of the same
// size read page by page (100 rows, the configured folder page) by RecordID.
// For scale, the sqlite3 shell inserts the same rows from one SQL script in
// one transaction in the same run. Prints rows per second of each phase, the
// per-row cost ratio of 100,000 to 10,000 (target: at most 1.3, cost grows
// linearly), and peak memory (target: at least 20,000 rows per second written
// and read). The log is open at its configured level, as in the program.
//
//   taskdb_bench [small, default 10000] [large, default 100000] [rounds, default 3]
//
// Each phase takes the best of its rounds, each round on a fresh database.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "core/account_info.h"
#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/db/sql_exp.h"
#include "transfer/db/task_db_manager.h"
#include "transfer/db_read_actions.h"
#include "transfer/db_write_actions.h"
#include "transfer/trans_factory.h"

namespace {

using bench::Clock;
using bench::PeakKiB;
using bench::ResetPeak;
using bench::Seconds;
namespace fs = std::filesystem;

constexpr int kQueueChunk = 1000;  // actions per AddActions, as a large upload queues them
constexpr int kPageRows = 100;

class CountingManager : public ITransTaskManager {
 public:
  void AddRestoredTasks(std::shared_ptr<TransTaskContextList> tasks) override {
    if (tasks) count += tasks->size();
  }
  size_t count = 0;
};

// Queued last: runs once every earlier write has run.
class FlushMarker : public CDBAciton {
 public:
  void Execute() override { done.set_value(); }
  std::promise<void> done;
};

class PageRequester : public CReactorTask {
 public:
  std::error_code PostEvent(uint32_t, uint32_t) override {
    ++pages;
    return {};
  }
  size_t pages = 0;
};

std::shared_ptr<TransTaskContext> MakeUpload(int i, const std::shared_ptr<TransTaskContext>& parent) {
  std::shared_ptr<TransTaskContext> task;
  if (parent) {
    task = std::make_shared<CTransSubFileUploadContext>(1);
    task->SetParentTask(parent);
  } else {
    task = std::make_shared<CTransFileUpLoadTaskContext>(1);
  }
  const std::string n = std::to_string(i);
  task->SetTaskID("up_" + n + "_1716200000000");
  task->SetTaskName("IMG_" + n + ".jpg");
  task->SetLocalPath(L"/home/user/Pictures/2024/holiday/IMG_" + Utf8ToWide(n) + L".jpg");
  task->SetContentLength(3'500'000 + i);
  task->SetState(TRANS_STATUS_WAITING);
  task->SetCreateTime(LocalSystemTime());
  task->SetParentFolderID("81234567890123456");
  task->SetFileName("IMG_" + n + ".jpg");
  task->SetDBFlag(kTransDBFlagNew);
  return task;
}

double WriteThroughQueue(int rows, const std::shared_ptr<TransTaskContext>& parent) {
  std::vector<std::shared_ptr<TransTaskContext>> tasks;
  tasks.reserve(rows);
  for (int i = 0; i < rows; ++i) tasks.push_back(MakeUpload(i, parent));
  auto queue = std::dynamic_pointer_cast<CTransWriteDBManager>(CTransFactory::GetInstance()->GetWriteDBManager());
  const auto start = Clock::now();
  for (int i = 0; i < rows; i += kQueueChunk) {
    DBActionList chunk;
    for (int j = i; j < std::min(rows, i + kQueueChunk); ++j) {
      chunk.push_back(std::make_shared<CFileUploadCreateDBAction>(tasks[j]));
    }
    queue->AddActions(chunk);
  }
  auto marker = std::make_shared<FlushMarker>();
  std::future<void> written = marker->done.get_future();
  queue->AddAction(marker);
  written.wait();
  return Seconds(start, Clock::now());
}

struct Figures {
  double write = 0, masterRead = 0, pageRead = 0, shell = 0;
  long peakKiB = 0;
};

// The same rows as one script for the sqlite3 shell, one transaction.
double ShellInsert(int rows, const fs::path& folder) {
  const fs::path db = folder / ("shell_" + std::to_string(rows) + ".db");
  const fs::path script = folder / ("shell_" + std::to_string(rows) + ".sql");
  {
    std::ofstream out(script);
    out << MakeCreateTaskTableSql(kMasterTableName) << "\nbegin;\n";
    for (int i = 0; i < rows; ++i) {
      auto task = MakeUpload(i, nullptr);
      TaskRecord r;
      SYSTEMTIME t;
      task->GetCreateTime(t);
      r.SetTxCreateTime(t);
      r.SetTxID(task->GetTaskID());
      r.SetTxName(task->GetTaskName());
      r.SetTxType(1);
      r.SetTxStatus(1);
      r.SetTxLocalPath(WideToUtf8(task->GetLocalPath()));
      r.SetTxContentLength(SizeToColumnText(task->GetContentLength()));
      r.SetTxCtxData(task->ToCtxData());
      out << insert_exp(raw_exp(kMasterTableName), raw_exp(BuildColumnList(r)), raw_exp(BuildValueList(r))).text()
          << ";\n";
    }
    out << "commit;\n";
  }
  const std::string command = "sqlite3 '" + db.string() + "' < '" + script.string() + "'";
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  const double seconds = Seconds(start, Clock::now());
  if (rc != 0) {
    std::printf("sqlite3 shell failed (%d)\n", rc);
    return -1;
  }
  return seconds;
}

Figures RunOnce(int rows, int round, const fs::path& dir) {
  Figures f;
  ResetPeak();
  // A fresh database per round.
  CAccountInfo::Get().SetCurUserName("bench" + std::to_string(rows) + "_" + std::to_string(round));
  auto factory = CTransFactory::GetInstance();
  auto manager = std::make_shared<CountingManager>();
  factory->CreateComponents();
  factory->SetTaskManager(manager);

  f.write = WriteThroughQueue(rows, nullptr);

  auto start = Clock::now();
  factory->LoadMasterTaskList();
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  f.masterRead = Seconds(start, Clock::now());
  if (manager->count != static_cast<size_t>(rows)) std::printf("master read gave %zu rows\n", manager->count);

  auto folder = std::make_shared<CTransFolderUploadTaskContext>();
  folder->SetTaskID("up_benchfolder");
  CTaskDBManager::GetInstance().CreateSubTable(CTaskDBManager::GetTableName(folder->GetTaskID()));
  WriteThroughQueue(rows, folder);
  auto requester = std::make_shared<PageRequester>();
  size_t seen = 0;
  int64_t last = -1;
  start = Clock::now();
  for (;;) {
    auto list = std::make_shared<TransTaskContextList>();
    CGetSubTransListDBAction(folder, requester, 0x1000, list, std::make_shared<TransTaskContextList>(),
                             std::make_shared<TransTaskContextList>(), kPageRows, last)
        .Execute();
    if (list->empty()) break;
    seen += list->size();
    last = list->back()->GetRecordID();
  }
  f.pageRead = Seconds(start, Clock::now());
  if (seen != static_cast<size_t>(rows)) std::printf("page read gave %zu rows\n", seen);

  factory->UnInit();
  f.peakKiB = PeakKiB();
  f.shell = ShellInsert(rows, dir);
  return f;
}

// The best of a few rounds of each phase: the machine is shared.
Figures RunSize(int rows, int rounds, const fs::path& dir) {
  Figures best = RunOnce(rows, 0, dir);
  for (int round = 1; round < rounds; ++round) {
    Figures f = RunOnce(rows, round, dir);
    best.write = std::min(best.write, f.write);
    best.masterRead = std::min(best.masterRead, f.masterRead);
    best.pageRead = std::min(best.pageRead, f.pageRead);
    best.shell = std::min(best.shell, f.shell);
    best.peakKiB = std::max(best.peakKiB, f.peakKiB);
  }
  return best;
}

double PerRow(double seconds, int rows) { return seconds / rows; }

void PrintPhase(const char* name, double small, double large, int smallRows, int largeRows) {
  std::printf("%-28s %12.0f %12.0f %10.2f\n", name, smallRows / small, largeRows / large,
              PerRow(large, largeRows) / PerRow(small, smallRows));
}

}  // namespace

int main(int argc, char** argv) {
  const int smallRows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int largeRows = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  char tmpl[] = "/tmp/lumora-taskdb-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  fs::create_directories(dir / "Lumroa");
  SetCurFamilyId(L"family");
  InitLog();
  std::printf("log level %d (as configured)\n", GetLogLevel());

  const Figures small = RunSize(smallRows, rounds, dir);
  const Figures large = RunSize(largeRows, rounds, dir);

  std::printf("\n%-28s %12s %12s %10s\n", "rows per second (best)", std::to_string(smallRows).c_str(),
              std::to_string(largeRows).c_str(), "cost ratio");
  PrintPhase("write queue (create action)", small.write, large.write, smallRows, largeRows);
  PrintPhase("master read", small.masterRead, large.masterRead, smallRows, largeRows);
  PrintPhase("sub-table, pages of 100", small.pageRead, large.pageRead, smallRows, largeRows);
  if (small.shell > 0 && large.shell > 0) {
    PrintPhase("sqlite3 shell, one script", small.shell, large.shell, smallRows, largeRows);
  }
  std::printf("\npeak memory: %ld KiB at %d rows, %ld KiB at %d rows\n", small.peakKiB, smallRows, large.peakKiB,
              largeRows);
  CloseLog();
  fs::remove_all(dir);
  return 0;
}
