/*
 * Checks the database read actions by filling tables, running an action and looking at what it
 * delivers. Rows come in through a raw connection or through the write actions, and Execute is
 * called directly instead of through a queue. Results of the master read arrive at a recording
 * task manager registered in the factory, while the sub-table readers fill lists passed in by the
 * test and post to a recording requester. The sub-table fixture builds on the master one and adds
 * a folder task whose ID names the table under test.
 */
#include "transfer/db_read_actions.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "core/log_testcapture.h"
#include "transfer/db/task_db_test_support.h"
#include "transfer/db_write_actions.h"
#include "transfer/trans_factory.h"

namespace {

// Records every hand-over: the kinds of the contexts in each list.
class CountingTaskManager : public ITransTaskManager {
 public:
  // Copies the list, so later changes to the caller's list do not alter the record. A null list is
  // recorded as an empty one and still counts as a hand-over.
  void AddRestoredTasks(std::shared_ptr<TransTaskContextList> tasks) override {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(tasks ? *tasks : TransTaskContextList());
  }
  // Gives one number per hand-over in call order, so a test can compare the whole sequence at
  // once: {99, 100} means two calls, the first with 99 contexts.
  std::vector<size_t> Sizes() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<size_t> sizes;
    for (auto& c : calls) sizes.push_back(c.size());
    return sizes;
  }
  std::mutex mutex;
  std::vector<TransTaskContextList> calls;
};

// A requester that records the events posted to it, at once.
class RecordingRequester : public CReactorTask {
 public:
  std::error_code PostEvent(uint32_t low, uint32_t high) override {
    // The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32
    // is undefined. High 5 and low 3 are recorded as (5 << 32) | 3, which lets a test compare with
    // the mask it passed in.
    events.push_back((uint64_t{high} << 32) | low);
    return {};
  }
  std::vector<uint64_t> events;
};

class ReadActionTest : public TaskDbFixture {
 protected:
  void SetUp() override {
    TaskDbFixture::SetUp();
    OpenDb();
    manager_ = std::make_shared<CountingTaskManager>();
    // The factory is reached through a shared instance, so the recorder registered here has to be
    // taken out again in TearDown or it would stay registered after the test.
    CTransFactory::GetInstance()->SetTaskManager(manager_);
  }
  void TearDown() override {
    CTransFactory::GetInstance()->SetTaskManager(nullptr);
    TaskDbFixture::TearDown();
  }
  // Rows of the given types, in order, written through the C API.
  void InsertMasterRows(const std::vector<int>& types) {
    RawDb raw(DbFile());
    // One transaction covers the whole series, so several hundred rows do not each need a commit
    // of their own.
    raw.Exec("begin");
    for (size_t i = 0; i < types.size(); ++i) {
      ASSERT_EQ(raw.Exec("insert into TxTaskDataRepo (TxID,TxName,TxType,TxStatus,TxContentLength) values('t" +
                         std::to_string(i) + "','n" + std::to_string(i) + "'," + std::to_string(types[i]) +
                         ",1,'10')"),
                SQLITE_OK);
    }
    raw.Exec("commit");
  }
  std::shared_ptr<CountingTaskManager> manager_;
};

// With no rows there is no call whatsoever, not even a pair of empty lists. This differs from a
// table that ends exactly on a batch boundary, where an empty pair does follow.
TEST_F(ReadActionTest, AnEmptyMasterTableHandsNothingOver) {
  CGetMasterTransListDBAction().Execute();
  EXPECT_TRUE(manager_->Sizes().empty());
}

TEST_F(ReadActionTest, MasterRowsGoOverInBatchesOf200UploadsFirst) {
  struct Case {
    std::vector<int> types;
    std::vector<size_t> handOvers;  // upload list, download list, ...
  };
  // Types alternate 0, 1, 0, ... over 199 rows, which makes 100 downloads and 99 uploads, one row
  // short of a full batch.
  std::vector<int> mixed199;
  for (int i = 0; i < 199; ++i) mixed199.push_back(i % 2);
  std::vector<int> mixed200 = mixed199;
  mixed200.push_back(6);  // no context, but counted
  std::vector<int> mixed201 = mixed200;
  mixed201.push_back(3);
  // Each batch gives two hand-overs, uploads and then downloads. With 200 rows the type 6 row
  // fills the batch without adding a context, so 99 and 100 are followed by an empty closing pair.
  // Row 201, a folder upload, turns that pair into 1 and 0. 400 uploads give two full batches and
  // again an empty pair. In the last case types 3 and 1 are the uploads, 2 and 0 the downloads,
  // and 9 yields nothing.
  const Case cases[] = {
      {mixed199, {99, 100}},
      {mixed200, {99, 100, 0, 0}},
      {mixed201, {99, 100, 1, 0}},
      {std::vector<int>(400, 1), {200, 0, 200, 0, 0, 0}},
      {{2, 3, 0, 1, 9}, {2, 2}},
  };
  for (const auto& c : cases) {
    // The cases share one database, so rows and recorded calls of the previous case must go first
    // or they would be added to this one's sizes.
    ASSERT_EQ(RawDb(DbFile()).Exec("delete from TxTaskDataRepo"), SQLITE_OK);
    manager_->calls.clear();
    InsertMasterRows(c.types);
    CGetMasterTransListDBAction().Execute();
    EXPECT_EQ(manager_->Sizes(), c.handOvers) << c.types.size();
    for (size_t i = 0; i < manager_->calls.size(); ++i) {
      // Even positions hold upload lists and odd ones download lists, whichever batch they belong
      // to.
      for (auto& task : manager_->calls[i]) EXPECT_EQ(task->IsUploadTask(), i % 2 == 0);
    }
  }
}

TEST_F(ReadActionTest, MasterRowsAreRestoredWithTheirColumnsAndDocument) {
  auto upload = std::make_shared<CTransFileUpLoadTaskContext>(1);
  upload->SetTaskID("u1");
  upload->SetTaskName("名字");
  upload->SetState(TRANS_STATUS_PAUSED);
  upload->SetLocalPath(L"/home/ü/a.txt");
  upload->SetContentLength(-1);
  upload->SetParentFolderID("pf");
  upload->SetFileName("a.txt");
  upload->SetShareFolderID("share");
  // The create action returns without writing for any other flag, so the row would be missing
  // without this.
  upload->SetDBFlag(kTransDBFlagNew);
  SYSTEMTIME created;
  created.wYear = 2020;
  created.wMonth = 2;
  created.wDay = 29;
  created.wMilliseconds = 7;
  upload->SetCreateTime(created);
  // Creation has to run before the update: it stores the new RecordID in the context, and the
  // update finds its row by that ID.
  CFileUploadCreateDBAction(upload).Execute();
  // These three values are not part of the insert. Setting them between the two actions shows that
  // they reach the row through the update.
  upload->SetCompletedBytes(123);
  upload->SetErrorCode(10013);
  upload->SetFileHash("ABC");
  CFileUPdateDBAction(upload).Execute();
  // A download whose document cannot be read, and a file row without size.
  RawDb(DbFile()).Exec(
      "insert into TxTaskDataRepo (TxID,TxName,TxType,TxStatus,TxCtxData,TxContentLength) "
      "values('d1','bad doc',0,0,'<broken','5')");
  RawDb(DbFile()).Exec("insert into TxTaskDataRepo (TxID,TxName,TxType,TxStatus) values('d2','没有大小',0,1)");

  // Capturing starts after the rows are written, so the text searched below comes from the read
  // and not from the write actions.
  ScopedLogCapture log;
  CGetMasterTransListDBAction().Execute();
  ASSERT_EQ(manager_->Sizes(), (std::vector<size_t>{1, 2}));
  auto& u = manager_->calls[0].front();
  EXPECT_EQ(u->GetRecordID(), upload->GetRecordID());
  EXPECT_EQ(u->GetTaskID(), "u1");
  EXPECT_EQ(u->GetTaskName(), "名字");
  EXPECT_EQ(u->GetState(), TRANS_STATUS_PAUSED);
  EXPECT_EQ(u->GetLocalPath(), L"/home/ü/a.txt");
  EXPECT_EQ(u->GetContentLength(), -1);
  EXPECT_EQ(u->GetCompletedBytes(), 123);
  EXPECT_EQ(u->GetErrorCode(), 10013);
  EXPECT_EQ(u->GetFileHash(), "ABC");
  SYSTEMTIME t;
  u->GetCreateTime(t);
  EXPECT_EQ(t.wDay, 29);
  EXPECT_EQ(t.wMilliseconds, 7);
  EXPECT_EQ(u->GetParentFolderID(), "pf");
  EXPECT_EQ(u->GetFileName(), "a.txt");
  EXPECT_EQ(u->GetShareFolderID(), "share");
  // The flag was New when the row was written. Coming back as Restored matters because the file
  // create actions ignore such a context and do not insert its row a second time.
  EXPECT_EQ(u->GetDBFlag(), kTransDBFlagRestored);
  EXPECT_TRUE(u->GetResumeFlag());
  EXPECT_EQ(u->GetParentTask(), nullptr);

  // An unreadable document does not cost the row its context: the columns are still restored, and
  // the file ID that would come from the document stays empty.
  auto& bad = manager_->calls[1].front();
  EXPECT_EQ(bad->GetTaskID(), "d1");
  EXPECT_EQ(bad->GetContentLength(), 5);
  EXPECT_EQ(bad->GetDownloadFileID(), "");
  EXPECT_TRUE(bad->IsUserDownload());
  EXPECT_EQ(manager_->calls[1].back()->GetTaskName(), "没有大小");
  // The row without a size is named in the log. The one with the broken document has a size, and
  // its name must not appear.
  EXPECT_NE(log.Text().find("CGetMasterTransListDBAction \"没有大小\"\n"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("bad doc"), std::string::npos);
}

// The recorder is unregistered but still held by the fixture, so it can confirm that nothing
// reached it while the read ran over existing rows.
TEST_F(ReadActionTest, WithoutATaskManagerTheContextsAreDropped) {
  CTransFactory::GetInstance()->SetTaskManager(nullptr);
  InsertMasterRows({1, 0});
  CGetMasterTransListDBAction().Execute();
  EXPECT_TRUE(manager_->Sizes().empty());
}

class SubTableReadTest : public ReadActionTest {
 protected:
  void SetUp() override {
    ReadActionTest::SetUp();
    folder_ = std::make_shared<CTransFolderUploadTaskContext>();
    folder_->SetTaskID("up_folder");
    // An error code converts to true on failure, so ASSERT_FALSE means the table was created.
    ASSERT_FALSE(CTaskDBManager::GetInstance().CreateSubTable(Sub()));
  }
  std::string Sub() const { return CTaskDBManager::GetTableName("up_folder"); }
  // Rows (type, status), RecordIDs 1, 2, ...
  void InsertRows(const std::vector<std::pair<int, int>>& rows) {
    RawDb raw(DbFile());
    raw.Exec("begin");
    for (size_t i = 0; i < rows.size(); ++i) {
      // The IDs count from 1 just as RecordIDs do in the fresh table, so "r58" is the row with
      // RecordID 58. The paging cases below rely on this match.
      raw.Exec("insert into '" + Sub() + "' (TxID,TxType,TxStatus) values('r" + std::to_string(i + 1) + "'," +
               std::to_string(rows[i].first) + "," + std::to_string(rows[i].second) + ")");
    }
    raw.Exec("commit");
  }
  static std::shared_ptr<TransTaskContextList> List() { return std::make_shared<TransTaskContextList>(); }
  static std::vector<std::string> Ids(const std::shared_ptr<TransTaskContextList>& list) {
    std::vector<std::string> ids;
    for (auto& c : *list) ids.push_back(c->GetTaskID());
    return ids;
  }
  std::shared_ptr<TransTaskContext> folder_;
  std::shared_ptr<RecordingRequester> requester_ = std::make_shared<RecordingRequester>();
};

TEST_F(SubTableReadTest, PageByPageSeesEveryRowOnce) {
  std::vector<std::pair<int, int>> rows;
  for (int i = 0; i < 1050; ++i) rows.push_back({i % 4, 1});
  InsertRows(rows);
  std::set<std::string> seen;
  int64_t last = -1;
  // 1050 rows at no more than 100 a page need at least eleven reads and then an empty one. The
  // bound of twenty leaves room for that and still ends the loop if the position stopped
  // advancing.
  for (int page = 0; page < 20; ++page) {
    auto tasks = List();
    CGetSubTransListDBAction(folder_, requester_, 0x1000, tasks, List(), List(), 100, last).Execute();
    // Checked before the empty page ends the loop, because a page without rows has to wake the
    // requester too.
    ASSERT_EQ(requester_->events.size(), static_cast<size_t>(page + 1));
    if (tasks->empty()) break;
    EXPECT_LE(tasks->size(), 100u);
    for (auto& t : *tasks) {
      EXPECT_TRUE(seen.insert(t->GetTaskID()).second) << t->GetTaskID();
      EXPECT_EQ(t->GetParentTask(), folder_);
      // RecordIDs must rise within a page and across pages, since the last one seen becomes the
      // position from which the next page starts.
      EXPECT_GT(t->GetRecordID(), last);
      last = t->GetRecordID();
    }
  }
  EXPECT_EQ(seen.size(), 1050u);
  EXPECT_EQ(requester_->events.back(), 0x1000u);
}

TEST_F(SubTableReadTest, ContextsByTypeAndTheStateSplits) {
  // The splits apply to file uploads alone. Thus r1 (state 7) is pending and r2 (state 0) failed,
  // while the downloads r3 and r8 and the folder r6 stay in the main list despite the same states.
  // r7 has type 6 and gets no context.
  InsertRows({{1, 7}, {1, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 0}, {6, 1}, {0, 7}});
  auto tasks = List(), pending = List(), failed = List();
  CGetSubTransListDBAction(folder_, requester_, 0x1000, tasks, pending, failed, 0, -1).Execute();
  EXPECT_EQ(Ids(pending), std::vector<std::string>{"r1"});
  EXPECT_EQ(Ids(failed), std::vector<std::string>{"r2"});
  EXPECT_EQ(Ids(tasks), (std::vector<std::string>{"r3", "r4", "r5", "r6", "r8"}));
  auto it = tasks->begin();
  EXPECT_NE(std::dynamic_pointer_cast<CTransSubFileDownloadContext>(*it++), nullptr);
  // The iterator stays on r4 here; the resume flag check on the next line moves it on.
  EXPECT_NE(std::dynamic_pointer_cast<CTransSubFileUploadContext>(*it), nullptr);
  EXPECT_TRUE((*it++)->GetResumeFlag());
  EXPECT_NE(std::dynamic_pointer_cast<CTransFolderDownloadTaskContext>(*it++), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<CTransFolderUploadTaskContext>(*it++), nullptr);
  for (auto& t : *tasks) EXPECT_EQ(t->GetDBFlag(), kTransDBFlagTransient) << "left as constructed";

  // The folder-node reader splits only the pending uploads; the error
  // reader takes every failed row into its one list.
  auto nodes = List(), nodePending = List(), nodeFailed = List();
  CGetSubTransListFolderNodeDBAction(folder_, requester_, 0x2000, nodes, nodePending, nodeFailed, 0, -1).Execute();
  // r7 also has a type above 1, but no context is built for it, which leaves r5 and r6.
  EXPECT_EQ(Ids(nodes), (std::vector<std::string>{"r5", "r6"}));
  auto errors = List();
  CGetSubTransListErrorDBAction(folder_, requester_, 0x1000, errors, 0, -1).Execute();
  EXPECT_EQ(Ids(errors), (std::vector<std::string>{"r2", "r3", "r6"}));
  EXPECT_EQ(requester_->events, (std::vector<uint64_t>{0x1000, 0x2000, 0x1000}));
}

TEST_F(SubTableReadTest, LimitsAndPositions) {
  std::vector<std::pair<int, int>> rows;
  // Even indexes are folder uploads, so the folders have the odd RecordIDs 1, 3, ... 79.
  for (int i = 0; i < 80; ++i) rows.push_back({i % 2 == 0 ? 3 : 1, 1});
  InsertRows(rows);
  struct Case {
    const char* name;
    int64_t limit;
    int64_t after;
    bool folderNodes;
    size_t count;
    std::string first;
  } cases[] = {
      {"all rows, position unused", 0, 57, false, 80, "r1"},
      {"first page", 30, -1, false, 30, "r1"},
      {"after 57", 10, 57, false, 10, "r58"},
      {"after 75", 10, 75, false, 5, "r76"},
      {"folder rows after 57", 10, 57, true, 10, "r59"},
      {"folder rows after 57, first 3", 3, 57, true, 3, "r59"},
  };
  for (const auto& c : cases) {
    auto tasks = List(), pending = List(), failed = List();
    if (c.folderNodes) {
      CGetSubTransListFolderNodeDBAction(folder_, requester_, 1, tasks, pending, failed, c.limit, c.after).Execute();
    } else {
      CGetSubTransListDBAction(folder_, requester_, 1, tasks, pending, failed, c.limit, c.after).Execute();
    }
    ASSERT_EQ(tasks->size(), c.count) << c.name;
    EXPECT_EQ(tasks->front()->GetTaskID(), c.first) << c.name;
    for (auto& t : *tasks) {
      EXPECT_TRUE(!c.folderNodes || t->IsFolderTask()) << c.name;
    }
  }
}

TEST_F(SubTableReadTest, RequestsThatFailTheirChecksWakeNobody) {
  InsertRows({{1, 0}});
  auto l = List();
  // Each request breaks one rule: a negative limit, a missing failed list, a position below -1, no
  // folder, no pending list, no requester and no task list. A dropped request posts no event, so a
  // requester must not wait for one after passing such arguments.
  CGetSubTransListDBAction(folder_, requester_, 1, l, List(), List(), -1, -1).Execute();
  CGetSubTransListDBAction(folder_, requester_, 1, l, List(), nullptr, 10, -1).Execute();
  CGetSubTransListDBAction(folder_, requester_, 1, l, List(), List(), 10, -2).Execute();
  CGetSubTransListDBAction(nullptr, requester_, 1, l, List(), List(), 0, -1).Execute();
  CGetSubTransListFolderNodeDBAction(folder_, requester_, 1, l, nullptr, List(), 0, -1).Execute();
  CGetSubTransListErrorDBAction(folder_, nullptr, 1, l, 0, -1).Execute();
  CGetSubTransListErrorDBAction(folder_, requester_, 1, nullptr, 0, -1).Execute();
  EXPECT_TRUE(requester_->events.empty());
  EXPECT_TRUE(l->empty());

  // A read that finds nothing (or a table that is gone) still wakes the
  // requester, with its lists unchanged.
  auto missing = std::make_shared<CTransFolderDownloadTaskContext>();
  missing->SetTaskID("dn_gone");
  // The mask has bits in both halves, which shows that the upper 32 bits reach the requester as
  // well.
  CGetSubTransListErrorDBAction(missing, requester_, (uint64_t{5} << 32) | 3, l, 0, -1).Execute();
  EXPECT_EQ(requester_->events, std::vector<uint64_t>{(uint64_t{5} << 32) | 3});
  EXPECT_TRUE(l->empty());
}

}  // namespace
