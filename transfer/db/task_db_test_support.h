#pragma once
// Test helpers for the task database: a signed-in user and family with a
// private data folder, and a second way into the file through SQLite's C API
// so that tests check rows apart from our own reader.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/account_info.h"
#include "core/env.h"
#include "core/setting_testenv.h"
#include "core/test_gate.h"
#include "core/task_runner.h"
#include "transfer/db/db_action_queue.h"
#include "transfer/db/task_db_manager.h"

// The process-wide runner pools stop at the end of the run, as the library's
// shut-down stops them: their threads end and take their per-thread state
// (OpenSSL's, made by whichever thread hashed first) with them instead of
// leaving it to the leak check. Which thread that is depends on the order of
// the tests.
class StopRunnerPoolsAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { GetTaskRunnerPoolTable().StopAll(); }
};
inline ::testing::Environment* const kStopRunnerPoolsAtEnd =
    ::testing::AddGlobalTestEnvironment(new StopRunnerPoolsAtEnd);

// A database file opened through the C API.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Every row as texts (NULL as "<null>"); a failing statement fails the test.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return rows;
    }
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* text = sqlite3_column_text(st, i);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
      }
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return rows;
  }
  // The first column of the first row; "" when there is none.
  std::string One(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
  }
  int Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  bool HasTable(const std::string& name) {
    return One("select count(*) from sqlite_master where type='table' and name='" + name + "'") == "1";
  }

 private:
  sqlite3* db_ = nullptr;
};

// Holds the runner of a pool of the process-wide table until released.
class PoolBlocker : public CReactorTask {
 public:
  // Returns once the runner is held.
  static std::shared_ptr<PoolBlocker> Hold(std::size_t pool) {
    auto task = std::make_shared<PoolBlocker>();
    task->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(pool));
    EXPECT_FALSE(task->PostEvent(1, 0));
    task->started_.Wait();
    return task;
  }
  void Release() { release_.Open(); }

 protected:
  std::error_code Run(uint64_t) override {
    started_.Open();
    release_.Wait();
    return {};
  }

 private:
  TestGate started_;
  TestGate release_;
};

// The user "alice" in family "fam1" with an empty data folder; the database
// is closed again after each test.
class TaskDbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folders_.dataFolder());
    CAccountInfo::Get().SetCurUserName("alice");
    SetCurFamilyId(L"fam1");
  }
  void TearDown() override {
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
    Db().CloseDB();
    Db().SetPreviousDbPathSource(nullptr);
  }
  static CTaskDBManager& Db() { return CTaskDBManager::GetInstance(); }
  std::filesystem::path DbFile() const { return folders_.dataFolder() / "transManNew_alice_fam1.db"; }
  std::filesystem::path DataFolder() const { return folders_.dataFolder(); }
  void OpenDb() { ASSERT_TRUE(Db().InitDB()); }

  ScopedUserFolders folders_;
};
