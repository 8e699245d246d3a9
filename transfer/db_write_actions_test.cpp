/*
 * Runs the database write actions on a real task database and checks what each one leaves behind.
 * Builder functions make a context flagged as new, Exec runs an action on it in the calling
 * thread, and raw SQL then reads the rows back. A successful create writes the row id into the
 * context, and later updates and deletes find their row by that id, so a create has to come first.
 * Top-level tasks live in TxTaskDataRepo, while the content of a folder lives in a sub-table named
 * after the folder's task id. Many tests also compare the logged statement and its result code.
 */
#include "transfer/db_write_actions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/log_testcapture.h"
#include "transfer/db/task_db_test_support.h"

namespace {

namespace fs = std::filesystem;

// Only the year and the milliseconds vary. The stored text doesn't pad the milliseconds:
// Time(2015, 89) is written as "2015-03-04 05:06:07.89", and a value of 5 ends in ".5", not
// ".005".
SYSTEMTIME Time(uint16_t year, uint16_t ms) {
  SYSTEMTIME t;
  t.wYear = year;
  t.wMonth = 3;
  t.wDay = 4;
  t.wHour = 5;
  t.wMinute = 6;
  t.wSecond = 7;
  t.wMilliseconds = ms;
  return t;
}

// The defaults are awkward on purpose for the SQL text: quotes in the name, non-ASCII characters
// in the path and a size of -1. A parent selects the sub-file context class and is linked at the
// end, which is what sends the row to the folder's sub-table.
std::shared_ptr<TransTaskContext> NewUpload(const std::string& id, std::shared_ptr<TransTaskContext> parent = {}) {
  // The two make_shared results have different types, so one branch is converted to the base
  // pointer to give the conditional expression a common type.
  auto c = parent ? std::shared_ptr<TransTaskContext>(std::make_shared<CTransSubFileUploadContext>(1))
                  : std::make_shared<CTransFileUpLoadTaskContext>(1);
  c->SetTaskID(id);
  c->SetTaskName("name 'of' " + id);
  c->SetState(TRANS_STATUS_WAITING);
  c->SetCreateTime(Time(2015, 89));
  // Widens the id one char at a time, which is correct only for ASCII ids.
  c->SetLocalPath(L"/home/u/文件 " + std::wstring(id.begin(), id.end()));
  c->SetContentLength(-1);
  c->SetParentFolderID("parent-" + id);
  // Without this flag the create actions skip the context and no row is written.
  c->SetDBFlag(kTransDBFlagNew);
  if (parent) c->SetParentTask(parent);
  return c;
}

std::shared_ptr<TransTaskContext> NewDownload(const std::string& id, std::shared_ptr<TransTaskContext> parent = {}) {
  auto c = parent ? std::shared_ptr<TransTaskContext>(std::make_shared<CTransSubFileDownloadContext>(0, true))
                  : std::make_shared<CTransFileDownloadTaskContext>(0, true);
  c->SetTaskID(id);
  c->SetTaskName(id);
  c->SetState(TRANS_STATUS_WAITING);
  c->SetContentLength(10);
  c->SetDownloadFileID("file-" + id);
  c->SetDBFlag(kTransDBFlagNew);
  if (parent) c->SetParentTask(parent);
  return c;
}

// Serves both folder directions, so it fills the upload and the download file id alike. It takes
// no parent: a test that wants an inner folder must call SetParentTask itself before running the
// create action.
template <typename Folder>
std::shared_ptr<TransTaskContext> NewFolder(const std::string& id) {
  auto c = std::make_shared<Folder>();
  c->SetTaskID(id);
  c->SetTaskName(id);
  c->SetState(TRANS_STATUS_WAITING);
  c->SetUploadFileID("cloud-" + id);
  c->SetDownloadFileID("cloud-" + id);
  c->SetParentFolderID("parent-" + id);
  c->SetSumCount(3);
  c->SetDBFlag(kTransDBFlagNew);
  return c;
}

// Takes the action by reference, so a temporary of a derived class is executed as itself and not
// sliced to the base. Execute has returned before the next statement, which lets a test query the
// result at once.
void Exec(CDBAciton&& action) { action.Execute(); }

class WriteActionTest : public TaskDbFixture {
 protected:
  void SetUp() override {
    TaskDbFixture::SetUp();
    OpenDb();
  }
  // Opens a separate RawDb for each query, so the answer comes from the database file and not from
  // the state of a context.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) { return RawDb(DbFile()).Rows(sql); }
  std::string One(const std::string& sql) { return RawDb(DbFile()).One(sql); }
  std::string Sub(const std::shared_ptr<TransTaskContext>& folder) {
    return CTaskDBManager::GetTableName(folder->GetTaskID());
  }
  // Returns the sub-table's name for later queries. The check is an EXPECT because gtest's ASSERT
  // macros can't be used in a function that returns a value.
  std::string StoreFolder(const std::shared_ptr<TransTaskContext>& folder) {
    Exec(CFolderCreateDBAction(folder));
    EXPECT_GT(folder->GetRecordID(), 0);
    return Sub(folder);
  }
};

TEST_F(WriteActionTest, FileUploadCreateWritesTheNewRowGroupAndItsDocument) {
  ScopedLogCapture log;
  auto task = NewUpload("up1");
  Exec(CFileUploadCreateDBAction(task));
  // The first row of an empty table gets id 1. The query below selects by that id, so the test
  // stops here if it differs.
  ASSERT_EQ(task->GetRecordID(), 1);
  auto rows = Rows(
      "select TxID,TxName,TxType,TxStatus,TxCreateTime,TxContentLength,TxLocalPath,TxCtxData,TXCompletedBytes "
      "from TxTaskDataRepo where RecordID=1");
  ASSERT_EQ(rows.size(), 1u);
  // Type 1 is a file upload and status 1 is waiting. The quotes in the name come back single,
  // although the logged statement below has them doubled.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"up1", "name 'of' up1", "1", "1", "2015-03-04 05:06:07.89",
                                               "18446744073709551615",  // size -1: the unsigned text of its bits
                                               "/home/u/文件 up1", task->ToCtxData(),
                                               "<null>"}));  // no progress in a new row
  EXPECT_NE(log.Text().find("CFileUploadCreateDBAction sql = insert into TxTaskDataRepo "
                            "(TxID,TxName,TxType,TxStatus,TxCreateTime,TxContentLength,TxLocalPath,TxCtxData) "
                            "values('up1','name ''of'' up1',1,1,'2015-03-04 05:06:07.89','18446744073709551615',"),
            std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find(" ec = 0\n"), std::string::npos);
}

TEST_F(WriteActionTest, CreateActionsSkipContextsThatAreNotNew) {
  for (int32_t flag : {kTransDBFlagRestored, kTransDBFlagTransient}) {
    ScopedLogCapture log;
    auto up = NewUpload("u");
    auto down = NewDownload("d");
    auto folder = NewFolder<CTransFolderUploadTaskContext>("up_f");
    for (auto& c : {up, down, folder}) {
      c->SetDBFlag(flag);
      // 77 is a marker: a create that ran would replace it with the new row's id, so finding it
      // unchanged shows that the action left the context alone.
      c->SetRecordID(77);
    }
    Exec(CFileUploadCreateDBAction(up));
    Exec(CFileDownlaodCreateDBAction(down));
    Exec(CFolderCreateDBAction(folder));
    for (auto& c : {up, down, folder}) EXPECT_EQ(c->GetRecordID(), 77) << flag;
    EXPECT_EQ(One("select count(*) from TxTaskDataRepo"), "0") << flag;
    EXPECT_FALSE(RawDb(DbFile()).HasTable(Sub(folder))) << flag;
    // The empty log shows that the skip happens before any statement is tried, since a create that
    // runs logs its SQL even when it fails.
    EXPECT_EQ(log.Text(), "") << flag;
  }
  // An empty action does nothing either.
  Exec(CFileUploadCreateDBAction(nullptr));
  Exec(CMasterDeleteDBAction(nullptr));
}

TEST_F(WriteActionTest, FilesOfAFolderGoIntoItsSubTable) {
  // Takes row 1 of the master table and the folder then takes row 2. The inner file's id of 1 can
  // therefore only come from the sub-table's own numbering.
  auto top = NewUpload("top");
  Exec(CFileUploadCreateDBAction(top));
  auto folder = NewFolder<CTransFolderUploadTaskContext>("up_folder");
  const std::string sub = StoreFolder(folder);
  auto file = NewUpload("inner", folder);
  auto download = NewDownload("dl", NewFolder<CTransFolderDownloadTaskContext>("dn_x"));
  Exec(CFileUploadCreateDBAction(file));
  EXPECT_EQ(file->GetRecordID(), 1) << "the sub-table's own row id";
  EXPECT_EQ(One("select TxID from '" + sub + "' where RecordID=1"), "inner");
  EXPECT_EQ(One("select count(*) from TxTaskDataRepo"), "2");
  // A download context given to the upload action has no table: it fails.
  ScopedLogCapture log;
  auto wrong = NewDownload("wrong");
  Exec(CFileUploadCreateDBAction(wrong));
  EXPECT_EQ(wrong->GetRecordID(), -1);
  // The two spaces after "into" are where the empty table name stands.
  EXPECT_NE(log.Text().find("CFileUploadCreateDBAction sql = insert into  (TxID"), std::string::npos) << log.Text();
  // The capture began after the successful creates above, so a success code found here could only
  // belong to this insert.
  EXPECT_EQ(log.Text().find(" ec = 0\n"), std::string::npos);
}

TEST_F(WriteActionTest, FileDownloadCreate) {
  auto task = NewDownload("d1");
  task->SetTmpFilePath(L"/tmp/ü.ovdl");
  Exec(CFileDownlaodCreateDBAction(task));
  ASSERT_EQ(task->GetRecordID(), 1);
  EXPECT_EQ(One("select TxCtxData from TxTaskDataRepo"), task->ToCtxData());
  // Type 0 is a file download.
  EXPECT_EQ(One("select TxType from TxTaskDataRepo"), "0");
}

TEST_F(WriteActionTest, FolderCreateMakesTheSubTableEvenWhenTheMasterInsertFails) {
  ScopedLogCapture log;
  auto folder = NewFolder<CTransFolderDownloadTaskContext>("dn_a");
  const std::string sub = StoreFolder(folder);
  auto row = Rows("select TxType,TxContentLength,TxCtxData from TxTaskDataRepo")[0];
  // Type 2 is a folder download; a folder upload is stored as 3.
  EXPECT_EQ(row[0], "2");
  EXPECT_EQ(row[1], "<null>") << "a folder's new row has no size";
  EXPECT_EQ(row[2], folder->ToCtxData());
  EXPECT_TRUE(RawDb(DbFile()).HasTable(sub));
  EXPECT_NE(log.Text().find("CFolderCreateDBAction sub sRepoName = " + sub + " ec = 0\n"), std::string::npos);

  // Removing the master table behind the manager's back makes the next master insert fail while
  // sub-tables can still be created.
  ASSERT_EQ(RawDb(DbFile()).Exec("drop table TxTaskDataRepo"), SQLITE_OK);
  auto second = NewFolder<CTransFolderUploadTaskContext>("up_b");
  // Goes through Exec and not StoreFolder, which expects a positive record id.
  Exec(CFolderCreateDBAction(second));
  EXPECT_EQ(second->GetRecordID(), -1);
  EXPECT_TRUE(RawDb(DbFile()).HasTable(Sub(second)));
  EXPECT_NE(log.Text().find("CFolderCreateDBAction master sql = insert into TxTaskDataRepo"), std::string::npos);
  EXPECT_NE(log.Text().find("CFolderCreateDBAction sub sRepoName = " + Sub(second) + " ec = 0\n"),
            std::string::npos);
}

TEST_F(WriteActionTest, SubFolderCreate) {
  // Has no parent and so no sub-table to go into; its record id stays -1.
  auto orphan = NewFolder<CTransFolderUploadTaskContext>("up_orphan");
  Exec(CSubFolderCreateDBAction(orphan));
  EXPECT_EQ(orphan->GetRecordID(), -1);

  auto folder = NewFolder<CTransFolderUploadTaskContext>("up_top");
  const std::string sub = StoreFolder(folder);
  auto inner = NewFolder<CTransFolderUploadTaskContext>("up_inner");
  inner->SetParentTask(folder);
  Exec(CSubFolderCreateDBAction(inner));
  EXPECT_EQ(inner->GetRecordID(), 1);
  auto row = Rows("select TxID,TxType,TxContentLength,TxCtxData from '" + sub + "'")[0];
  // The size of an inner folder is written as 0, unlike the row of a top-level folder, which
  // leaves it null.
  EXPECT_EQ(row, (std::vector<std::string>{"up_inner", "3", "0", inner->ToCtxData()}));
  EXPECT_FALSE(RawDb(DbFile()).HasTable(Sub(inner))) << "no sub-table of its own";
}

// Changes a stored task's fields and checks that one update carries them all to its row. The
// context must have been created first, because the update selects the row by the record id the
// create returned.
TEST_F(WriteActionTest, FileUpdateWritesTheProgressGroup) {
  ScopedLogCapture log;
  auto task = NewUpload("u");
  Exec(CFileUploadCreateDBAction(task));
  task->SetState(TRANS_STATUS_COMPLETE);
  // Like the size in a new row, -1 bytes are stored as the unsigned text 18446744073709551615.
  task->SetCompletedBytes(-1);
  task->SetContentLength(5000000000);
  task->SetErrorCode(40000);
  task->SetFileHash("ABCDEF");
  task->SetCompleteTime(Time(2021, 5));
  task->SetLastWriteTime(Time(2020, 0));
  task->SetCompleteType(2);
  Exec(CFileUPdateDBAction(task));
  auto row = Rows(
      "select TxStatus,TXCompletedBytes,TxContentLength,TxErrorCode,TxFileHash,TxCompleteTime,TxLastWriteTime,"
      "TxCtxData from TxTaskDataRepo")[0];
  // The error code doesn't arrive as it was set: 40000 is stored as 10012. The milliseconds 5 and
  // 0 become ".5" and ".0", and status 7 is complete.
  EXPECT_EQ(row, (std::vector<std::string>{"7", "18446744073709551615", "5000000000", "10012", "ABCDEF",
                                           "2021-03-04 05:06:07.5", "2020-03-04 05:06:07.0", task->ToCtxData()}));
  EXPECT_NE(log.Text().find("CFileUPdateDBAction sql = update TxTaskDataRepo set TxStatus=7,TxContentLength="
                            "'5000000000',TXCompletedBytes='18446744073709551615',TxFileHash='ABCDEF',"),
            std::string::npos)
      << log.Text();

  // A task whose create failed matches no row; the manager's code is logged.
  auto lost = NewUpload("lost");
  Exec(CFileUPdateDBAction(lost));
  EXPECT_NE(log.Text().find("where (RecordID = -1) ec = 10014\n"), std::string::npos) << log.Text();

  // A file inside a folder is updated in the folder's sub-table.
  auto folder = NewFolder<CTransFolderUploadTaskContext>("up_f");
  const std::string sub = StoreFolder(folder);
  auto file = NewUpload("in", folder);
  Exec(CFileUploadCreateDBAction(file));
  file->SetState(TRANS_STATUS_FAILED);
  Exec(CFileUPdateDBAction(file));
  // Failed is stored as 0. The sub-table holds just this one file, so the query needs no
  // condition.
  EXPECT_EQ(One("select TxStatus from '" + sub + "'"), "0");
}

// Takes one folder with three files through update, file error, resume, file finish and the drop
// of its sub-table. The steps build on each other: each expected row or count depends on what the
// earlier ones left.
TEST_F(WriteActionTest, FolderActions) {
  ScopedLogCapture log;
  auto folder = NewFolder<CTransFolderUploadTaskContext>("up_f");
  const std::string sub = StoreFolder(folder);
  std::vector<std::shared_ptr<TransTaskContext>> files;
  // The files get the states 1, 0 and 5 and, in that order, the record ids 1, 2 and 3. So files[1]
  // is the row with RecordID 2 and files[0] the one with RecordID 1.
  for (int32_t state : {TRANS_STATUS_WAITING, TRANS_STATUS_FAILED, TRANS_STATUS_TRANSFERRING}) {
    auto f = NewUpload("f" + std::to_string(state), folder);
    f->SetState(state);
    f->SetErrorCode(61000);
    Exec(CFileUploadCreateDBAction(f));
    files.push_back(f);
  }

  folder->SetFinishedCount(1);
  folder->SetState(TRANS_STATUS_TRANSFERRING);
  Exec(CFolderUpdateDBAction(folder));
  EXPECT_EQ(One("select TxStatus from TxTaskDataRepo"), "5");
  EXPECT_EQ(One("select TxCtxData from TxTaskDataRepo"), folder->ToCtxData());

  files[1]->SetState(TRANS_STATUS_FAILED);
  files[1]->SetErrorCode(10013);
  folder->SetErrorCount(1);
  // One action writes two tables: the file's row in the sub-table and the folder's own row in the
  // master table. Both are checked below.
  Exec(CFolderFileErrorDBAction(folder, files[1]));
  EXPECT_EQ(One("select TxErrorCode from '" + sub + "' where RecordID=2"), "10013");
  EXPECT_EQ(One("select TxCtxData from TxTaskDataRepo"), folder->ToCtxData());

  Exec(CResumeFolderErrorDBAction(folder));
  // The update has no where clause, so it resets all three rows to waiting with error 0, including
  // the one stored as transferring.
  EXPECT_EQ(Rows("select TxStatus,TxErrorCode from '" + sub + "'"),
            (std::vector<std::vector<std::string>>(3, {"1", "0"})));
  EXPECT_NE(log.Text().find("CResumeFolderErrorDBAction sub sql = update " + sub +
                            " set TxStatus=1,TxErrorCode='0' err = 0\n"),
            std::string::npos)
      << log.Text();

  // A finished file leaves the sub-table altogether: row 1 is deleted and two of the three rows
  // remain.
  Exec(CFolderFileFinishDBAction(folder, files[0]));
  EXPECT_EQ(One("select count(*) from '" + sub + "'"), "2");
  EXPECT_NE(log.Text().find("CFolderFileFinishDBAction sub sql = delete from " + sub + " where (RecordID = 1) ec = 0\n"),
            std::string::npos);
  folder->SetState(TRANS_STATUS_COMPLETE);
  Exec(CFolderFileFinishDBAction(folder, nullptr));
  EXPECT_EQ(One("select count(*) from '" + sub + "'"), "2") << "an empty file context: only the master row";
  EXPECT_EQ(One("select TxStatus from TxTaskDataRepo"), "7");

  Exec(CDelSubTableDBAction(folder));
  EXPECT_FALSE(RawDb(DbFile()).HasTable(sub));
  EXPECT_NE(log.Text().find("CDelSubTableDBAction sql = drop table " + sub + "  ec = 0\n"), std::string::npos);
}

TEST_F(WriteActionTest, DelSubFolderRemovesOnlyThatRow) {
  auto folder = NewFolder<CTransFolderDownloadTaskContext>("dn_f");
  const std::string sub = StoreFolder(folder);
  auto a = NewFolder<CTransFolderDownloadTaskContext>("dn_a");
  auto b = NewFolder<CTransFolderDownloadTaskContext>("dn_b");
  // Creates a as row 1 and b as row 2 of the same sub-table, so a delete that ignored the record
  // id would show in the query below.
  for (auto& c : {a, b}) {
    c->SetParentTask(folder);
    Exec(CSubFolderCreateDBAction(c));
  }
  Exec(CDelSubFolderDBAction(a));
  EXPECT_EQ(Rows("select TxID from '" + sub + "'"), (std::vector<std::vector<std::string>>{{"dn_b"}}));
  // Without a parent, or with a parent without id, nothing is written.
  ScopedLogCapture log;
  // The folder is a top-level task and has no parent, so there is no sub-table to delete from.
  Exec(CDelSubFolderDBAction(folder));
  auto nameless = NewFolder<CTransFolderDownloadTaskContext>("");
  // b still has a valid record id, but the new parent's empty task id gives no table to look in.
  // Its row must stay, as the final count of 1 confirms.
  b->SetParentTask(nameless);
  Exec(CDelSubFolderDBAction(b));
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(One("select count(*) from '" + sub + "'"), "1");
}

TEST_F(WriteActionTest, MasterDeleteOfATopLevelFileRemovesOnlyItsRow) {
  ScopedLogCapture log;
  auto keep = NewUpload("keep");
  auto gone = NewDownload("gone");
  Exec(CFileUploadCreateDBAction(keep));
  Exec(CFileDownlaodCreateDBAction(gone));
  // Uploads and downloads share the master table, where keep is row 1 and gone is row 2; the
  // logged condition names row 2.
  Exec(CMasterDeleteDBAction(gone));
  EXPECT_EQ(Rows("select TxID from TxTaskDataRepo"), (std::vector<std::vector<std::string>>{{"keep"}}));
  EXPECT_NE(log.Text().find("DEBUG"), std::string::npos);
  EXPECT_NE(log.Text().find("CMasterDeleteDBAction master sql = delete from TxTaskDataRepo where (RecordID = 2) ec = 0\n"),
            std::string::npos)
      << log.Text();
}

// Deleting a folder download also removes temporary files from disk, so the sub-table is filled
// with one file that must go and several entries that must not cost anything. Afterwards the
// folder's master row and its sub-table are gone too.
TEST_F(WriteActionTest, MasterDeleteOfAFolderDownloadDeletesOnlyPartialFilesOfUnfinishedDownloads) {
  ScopedLogCapture log;
  const fs::path files = folders_.root() / "downloads";
  fs::create_directories(files);
  auto touch = [&](const std::string& name) {
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(files / name) << "data";
    return (files / name).wstring();
  };
  const std::wstring partial = touch("a.bin.ovdl");
  const std::wstring notPartial = touch("precious.txt");
  const std::wstring target = touch("target.txt");
  // The link has the extension of a partial file but points to an ordinary one. Neither the link
  // nor its target may be deleted.
  fs::create_symlink(target, files / "link.ovdl");

  auto folder = NewFolder<CTransFolderDownloadTaskContext>("dn_f");
  const std::string sub = StoreFolder(folder);
  auto withPartial = NewDownload("d1", folder);
  withPartial->SetTmpFilePath(partial);
  auto withOtherFile = NewDownload("d2", folder);
  withOtherFile->SetTmpFilePath(notPartial);
  auto withLink = NewDownload("d3", folder);
  withLink->SetTmpFilePath((files / "link.ovdl").wstring());
  for (auto& c : {withPartial, withOtherFile, withLink}) Exec(CFileDownlaodCreateDBAction(c));
  auto inner = NewFolder<CTransFolderDownloadTaskContext>("dn_inner");
  inner->SetParentTask(folder);
  Exec(CSubFolderCreateDBAction(inner));
  // A row with empty context data, written directly because the create actions store the context's
  // own text. It names no temporary file and must not stop the delete.
  ASSERT_EQ(RawDb(DbFile()).Exec("insert into '" + sub + "' (TxID,TxType,TxCtxData) values('empty',0,'')"),
            SQLITE_OK);

  Exec(CMasterDeleteDBAction(folder));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_TRUE(fs::exists(notPartial));
  EXPECT_TRUE(fs::is_symlink(files / "link.ovdl"));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(One("select count(*) from TxTaskDataRepo"), "0");
  EXPECT_FALSE(RawDb(DbFile()).HasTable(sub));
  const std::string text = log.Text();
  EXPECT_NE(text.find("CMasterDeleteDBAction master1 sql = delete from TxTaskDataRepo where (RecordID = 1) ec = 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("CMasterDeleteDBAction sub sql = drop table " + sub + "  ec = 0\n"), std::string::npos);
  // A file that is left in place is named in the log together with the reason.
  EXPECT_NE(text.find("precious.txt: not a partial download file"), std::string::npos) << text;

  // Once more after its sub-table is gone: the drop fails and is logged.
  Exec(CFolderCreateDBAction(NewFolder<CTransFolderUploadTaskContext>("up_again")));
  auto again = NewFolder<CTransFolderUploadTaskContext>("up_gone");
  Exec(CFolderCreateDBAction(again));
  // Drops the sub-table but leaves the master row, so the delete that follows succeeds on the row
  // and fails on the table, logged as ec = 1.
  Exec(CDelSubTableDBAction(again));
  Exec(CMasterDeleteDBAction(again));
  EXPECT_EQ(Rows("select TxID from TxTaskDataRepo"), (std::vector<std::vector<std::string>>{{"up_again"}}));
  EXPECT_NE(log.Text().find("CMasterDeleteDBAction sub sql = drop table " + Sub(again) + "  ec = 1\n"),
            std::string::npos);
}

TEST_F(WriteActionTest, MasterDeleteOfATaskInsideAFolderTouchesOnlyTheFoldersSubTable) {
  // Top-level tasks whose ids collide with the sub-table's ids.
  auto first = NewUpload("master1");
  auto second = NewUpload("master2");
  Exec(CFileUploadCreateDBAction(first));
  Exec(CFileUploadCreateDBAction(second));
  auto folder = NewFolder<CTransFolderUploadTaskContext>("up_f");
  const std::string sub = StoreFolder(folder);
  auto file = NewUpload("file", folder);
  auto inner = NewFolder<CTransFolderUploadTaskContext>("up_inner");
  inner->SetParentTask(folder);
  Exec(CFileUploadCreateDBAction(file));
  Exec(CSubFolderCreateDBAction(inner));
  // The ids must collide for the test to mean anything: file shares id 1 with master1 and inner
  // shares id 2 with master2. A delete sent to the master table by mistake would remove those two
  // tasks.
  ASSERT_EQ(file->GetRecordID(), 1);
  ASSERT_EQ(inner->GetRecordID(), 2);
  // A table that happens to carry the inner folder's name must stay.
  ASSERT_FALSE(CTaskDBManager::GetInstance().CreateSubTable(Sub(inner)));

  Exec(CMasterDeleteDBAction(file));
  // An inner folder is just a row in its parent's sub-table, so deleting it must not drop a table
  // by its name, as deleting a top-level folder does.
  Exec(CMasterDeleteDBAction(inner));
  // Sorted by RecordID because SQL promises no row order without it and the rows are compared as a
  // list.
  EXPECT_EQ(Rows("select TxID from TxTaskDataRepo order by RecordID"),
            (std::vector<std::vector<std::string>>{{"master1"}, {"master2"}, {"up_f"}}));
  EXPECT_EQ(One("select count(*) from '" + sub + "'"), "0");
  EXPECT_TRUE(RawDb(DbFile()).HasTable(Sub(inner)));
}

}  // namespace
