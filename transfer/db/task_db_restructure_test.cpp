/*
 * Builds task tables of the previous version from SQL text and small XML documents, lets the
 * import run on them and compares the rows it leaves. The fixture's tests first add old rows, then
 * open the database and start the import, wait for the runner pool, and read the result through
 * separate connections to the database file. They cover single files, folders with their counters
 * and sub-tables, the order of a folder's records, and rows that are odd or broken. The last test
 * needs no database and checks the parsing of old documents alone.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/log_testcapture.h"
#include "core/strutil.h"
#include "transfer/db/old_task_context.h"
#include "transfer/db/task_db_test_support.h"

namespace {

namespace fs = std::filesystem;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Values are inserted without escaping, so they must not contain markup characters such as < or &.
std::string OldDoc(const std::string& kind, const Fields& fields) {
  std::string doc = "<orvane_tx_task type=\"" + kind + "\">";
  for (const auto& [name, value] : fields) doc += "<" + name + ">" + value + "</" + name + ">";
  return doc + "</orvane_tx_task>";
}

// A valid upload of the previous version.
Fields Upload(int state, const std::string& folderTaskId = "", const std::string& localPath = "/home/u/a.txt") {
  // The order matters to ParseRules, which changes contentLength through its index 4.
  return {{"uploadID", "upl-1"},          {"parentSID", "parent-1"},
          {"fileName", "a.txt"},          {"uploadType", "2"},
          {"contentLength", "100"},       {"completedBytes", "40"},
          {"localPath", localPath},       {"fileHash", "HASH"},
          {"lastWriteTime", "2019-05-06 07:08:09.10"},
          {"lastStatus", std::to_string(state)},
          {"createTime", "2019-01-02 03:04:05.6"},
          {"compeleteTime", ""},          {"folderTaskID", folderTaskId},
          {"folderLocalPath", "/home/u/Photos"},
          {"folderID", "cloud-folder"},   {"errorcode", "61000"}};
}

Fields Download(int state, const std::string& folderTaskId = "") {
  // The 80 completed bytes exceed the length of 50, so a successful Parse resets them to 0. The
  // elements lastWriteTime, compeleteTime and errorcode are absent, and the document still counts
  // as valid.
  return {{"sourceSID", "src-1"},        {"tmpFilePath", "/home/u/dl/b.bin.ovdl"},
          {"contentLength", "50"},       {"completedBytes", "80"},
          {"localPath", "/home/u/dl/b.bin"},
          {"fileHash", "H2"},            {"lastStatus", std::to_string(state)},
          {"createTime", "2019-01-02 03:04:05.6"},
          {"folderTaskID", folderTaskId}, {"folderLocalPath", "/home/u/dl"},
          {"folderID", "cloud-dl"}};
}

std::string Quote(const std::string& s) { return SqlQuote(s, true); }

// Call AddOld for every old row before Import, since opening the database is what makes the import
// pending. The folder tests also rely on rows being read back in the order they were added.
class RestructureTest : public TaskDbFixture {
 protected:
  fs::path OldFile() const { return folders_.root() / "previous" / "tasks.db"; }
  // The previous version's table, built from SQL text.
  void AddOld(const std::string& taskId, int type, const std::string& doc, const std::string& name = "task") {
    fs::create_directories(OldFile().parent_path());
    RawDb raw(OldFile());
    raw.Exec(
        "create table if not exists TransferTaskDataRepo (recordID integer primary key autoincrement, taskID "
        "varchar, txType integer, lastStatus integer, createTime datetime, taskCtxData text, taskName text)");
    // The columns lastStatus and createTime get fixed values that differ from those in the
    // documents, so a test would notice if the import took them from the columns.
    ASSERT_EQ(raw.Exec("insert into TransferTaskDataRepo (taskID,txType,lastStatus,createTime,taskCtxData,taskName) "
                       "values(" + Quote(taskId) + "," + std::to_string(type) + ",3,'2019-01-01 00:00:00.0'," +
                       Quote(doc) + "," + Quote(name) + ")"),
              SQLITE_OK);
  }
  void Import() {
    // The source has to be set before OpenDb, which then finds the old file. The check for a
    // pending import keeps a test from going on with nothing to import.
    Db().SetPreviousDbPathSource([this] { return OldFile().wstring(); });
    OpenDb();
    ASSERT_TRUE(Db().IsRestructurePending());
    Db().StartRestructure();
    // StartRestructure only posts an event; the rows are complete once the pool has finished.
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  }
  std::vector<std::vector<std::string>> Rows(const std::string& sql) { return RawDb(DbFile()).Rows(sql); }
  std::string One(const std::string& sql) { return RawDb(DbFile()).One(sql); }
  // The folder's counters from its master row's document.
  std::string Counters(const std::string& folderTaskId) {
    std::vector<std::string> v;
    std::string doc = One("select TxCtxData from TxTaskDataRepo where TxID=" + Quote(folderTaskId));
    for (const char* kind : {"uploadFolder", "downloadFolder"}) {
      // ReadCtxDocument returns an error code, so the negation means success. A document of the
      // other kind gives an error and the loop tries the next one. The result reads
      // finished/error/sum, for example "2/1/3".
      if (!ReadCtxDocument(doc, kind, {"nFinishedCount", "nErrorCount", "nSumCount"}, v)) {
        return v[0] + "/" + v[1] + "/" + v[2];
      }
    }
    return "no document";
  }
  static std::string Sub(const std::string& id) { return CTaskDBManager::GetTableName(id); }
};

TEST_F(RestructureTest, WithoutAPreviousFileNothingIsImported) {
  ScopedLogCapture log;
  OpenDb();
  Db().StartRestructure();
  WaitForRunnerPool(GetTaskRunnerPoolTable().GetDefaultPool());
  EXPECT_EQ(One("select count(*) from TxTaskDataRepo"), "0");
  // BackupDB returns at its file check, so RestructureDB never runs and its name stays out of the
  // log.
  EXPECT_EQ(log.Text().find("RestructureDB"), std::string::npos);
}

TEST_F(RestructureTest, AFileUploadBecomesOneMasterRow) {
  // Without a folder task id the upload goes straight to the master table. The expected status 5
  // is the one from the document; the old column holds 3.
  AddOld("file-1", 1, OldDoc("upload", Upload(5)), "a.txt");
  ScopedLogCapture log;
  Import();
  auto rows = Rows(
      "select TxID,TxName,TxType,TxStatus,TxContentLength,TXCompletedBytes,TxFileHash,TxLocalPath,TxLastWriteTime,"
      "TxCompleteTime,TxErrorCode,TxCreateTime from TxTaskDataRepo");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"file-1", "a.txt", "1", "5", "100", "40", "HASH", "/home/u/a.txt",
                                               "2019-05-06 07:08:09.10",
                                               "2019-05-06 07:08:09.10",  // the last-write time again
                                               "61000", "2019-01-02 03:04:05.6"}));
  // Compares the whole text, which pins the order of the elements, their new names and the layout
  // along with the values.
  EXPECT_EQ(RawDb(DbFile()).One("select TxCtxData from TxTaskDataRepo"),
            "<?xml version=\"1.0\"?>\n<orvane_tx_task type=\"upload\">\n\t<uploadFileID>upl-1</uploadFileID>\n"
            "\t<parentFolderID>parent-1</parentFolderID>\n\t<fileName>a.txt</fileName>\n"
            "\t<completeType>2</completeType>\n</orvane_tx_task>\n");
  const std::string text = log.Text();
  EXPECT_NE(text.find("CTaskDBManager::RestructureDB  重构数据库 Starttime = "), std::string::npos) << text;
  EXPECT_NE(text.find("CTaskDBManager::RestructureDB  重构数据库完成 Endtime = "), std::string::npos);
  EXPECT_NE(text.find("CTaskDBManager::BackupDB take time = "), std::string::npos);
  EXPECT_FALSE(Db().IsRestructurePending()) << "at most once per opening";
}

TEST_F(RestructureTest, FolderTasksBecomeAMasterRowWithCountersAndASubTable) {
  // Each case covers one way a folder's state comes about. For files 7, 7, 0 the counters end at
  // two finished and one failed of three, so the state is 0, and only the failed file has a
  // sub-table row.
  struct Case {
    const char* name;
    std::vector<int> fileStates;  // the folder's own record (state 7) first
    std::string subRows;          // TxStatus of the sub-table rows
    std::string counters;         // finished/error/sum
    std::string state;
    bool subTableKept;
  } cases[] = {
      {"one failed file", {7, 7, 0}, "0", "2/1/3", "0", true},
      {"all done", {7, 7, 7}, "", "3/0/3", "7", false},
      {"paused after transferring", {5, 2}, "5,2", "0/0/2", "2", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string folderTask = "up_folder" + std::to_string(n++);
    // The folder's own record is added first, so it creates the folder's entry but is not counted:
    // the sums are 3, 3 and 2, the numbers of files.
    AddOld(folderTask + "-own", 3, OldDoc("upload", Upload(7, folderTask, "/home/u/Photos")), "own");
    for (size_t i = 0; i < c.fileStates.size(); ++i) {
      AddOld(folderTask + "-f" + std::to_string(i), 1, OldDoc("upload", Upload(c.fileStates[i], folderTask)));
    }
  }
  Import();
  n = 0;
  for (const auto& c : cases) {
    const std::string folderTask = "up_folder" + std::to_string(n++);
    auto master = Rows("select TxType,TxStatus,TxName,TxLocalPath from TxTaskDataRepo where TxID=" + Quote(folderTask));
    ASSERT_EQ(master.size(), 1u) << c.name;
    EXPECT_EQ(master[0], (std::vector<std::string>{"3", c.state, "Photos", "/home/u/Photos"})) << c.name;
    EXPECT_EQ(Counters(folderTask), c.counters) << c.name;
    EXPECT_EQ(RawDb(DbFile()).HasTable(Sub(folderTask)), c.subTableKept) << c.name;
    if (c.subTableKept) {
      // group_concat gives NULL for a table without rows; ifnull turns that into an empty string.
      EXPECT_EQ(One("select ifnull(group_concat(TxStatus),'') from '" + Sub(folderTask) + "'"), c.subRows) << c.name;
    }
  }
  EXPECT_EQ(One("select count(*) from TxTaskDataRepo"), "3") << "files of folders get no master row";
}

TEST_F(RestructureTest, FilesBeforeTheFoldersOwnRecord) {
  // This file is the first record of its folder, so it supplies the folder's name and path. The
  // own record, added last, brings "/elsewhere/Own", which must not replace them.
  AddOld("f1", 1, OldDoc("upload", Upload(7, "up_late")));
  AddOld("f2", 1, OldDoc("upload", Upload(0, "up_late")));
  AddOld("own", 3, OldDoc("upload", Upload(7, "up_late", "/elsewhere/Own")));
  Import();
  auto master = Rows("select TxName,TxLocalPath,TxType from TxTaskDataRepo");
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(master[0], (std::vector<std::string>{"Photos", "/home/u/Photos", "3"})) << "from folderLocalPath";
  // Finished are f1 and the own record, failed is f2: two, one, and three in all.
  EXPECT_EQ(Counters("up_late"), "2/1/3") << "the folder's own record counts as a file";
  std::vector<std::string> v;
  ASSERT_FALSE(ReadCtxDocument(One("select TxCtxData from TxTaskDataRepo"), "uploadFolder",
                               {"folderID", "parentFolderID"}, v));
  // Both ids are the same because an upload file knows only its folderID, and BuildFolderRecord
  // uses it for the folder and its parent alike.
  EXPECT_EQ(v, (std::vector<std::string>{"cloud-folder", "cloud-folder"}));
}

TEST_F(RestructureTest, DownloadsTypesAndOddRows) {
  AddOld("dn-file", 0, OldDoc("download", Download(5)));
  AddOld("type4", 4, OldDoc("upload", Upload(1)));
  // Type 6 lies outside the imported range 0 to 3, but unlike type 4 it isn't deleted from the old
  // table.
  AddOld("type6", 6, OldDoc("upload", Upload(1)));
  Fields zeroTime = Download(2, "dn_folder");
  // The empty last-write time leaves year and month at zero, which makes BuildFolderRecord take
  // the local time.
  zeroTime.emplace_back("lastWriteTime", "");
  AddOld("dn-own", 2, OldDoc("download", zeroTime));
  // The first of these two can't be parsed at all, so the task keeps its initial values. The
  // second is well formed but lacks required elements: Parse reports an error after filling the
  // fields, and the row shows what was there.
  AddOld("not xml", 1, "<orvane_tx_task", "broken");
  AddOld("invalid", 1, OldDoc("upload", {{"fileName", "only a name"}, {"lastStatus", "1"}}), "invalid");
  Import();

  auto file = Rows("select TxType,TXCompletedBytes,TxContentLength,TxCtxData from TxTaskDataRepo where TxID='dn-file'");
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0][1], "0") << "more completed than the size: started over";
  EXPECT_EQ(file[0][2], "50");
  std::vector<std::string> v;
  ASSERT_FALSE(ReadCtxDocument(file[0][3], "download", {"downloadFileID", "tmpFilePath"}, v));
  EXPECT_EQ(v, (std::vector<std::string>{"src-1", "/home/u/dl/b.bin.ovdl"}));

  auto folder = Rows("select TxType,TxLastWriteTime,TxStatus from TxTaskDataRepo where TxID='dn_folder'");
  ASSERT_EQ(folder.size(), 1u);
  EXPECT_EQ(folder[0][0], "2");
  EXPECT_EQ(folder[0][1].substr(0, 2), "20") << "the import's local time: " << folder[0][1];
  // The own record isn't counted as a file, yet its state 2 still reaches UpdateFolderState: one
  // paused against none active gives 2.
  EXPECT_EQ(folder[0][2], "2");

  auto broken = Rows("select TxName,TxType,TxStatus,TxContentLength,TxCtxData from TxTaskDataRepo where TxID='not xml'");
  ASSERT_EQ(broken.size(), 1u) << "imported with what it had";
  EXPECT_EQ(broken[0][2], "2") << "the old record's initial state";
  EXPECT_EQ(broken[0][3], "0");
  auto invalid = Rows("select TxStatus,TxCtxData from TxTaskDataRepo where TxID='invalid'");
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0][0], "1");
  EXPECT_NE(invalid[0][1].find("<fileName>only a name</fileName>"), std::string::npos);

  EXPECT_EQ(One("select count(*) from TxTaskDataRepo where TxID in ('type4','type6')"), "0");
  EXPECT_EQ(One("select group_concat(taskID) from TransferTaskDataRepo where txType in (4,6)"), "type6")
      << "type 4 rows are deleted, the old table stays";
}

TEST(OldTaskContext, ParseRules) {
  // Blanks the value but keeps the element, so the cases test empty elements, not absent ones. The
  // fields are taken by value, leaving the caller's list unchanged.
  auto without = [](Fields f, const std::string& name) {
    for (auto& [n, v] : f) {
      if (n == name) v = "";
    }
    return f;
  };
  struct Case {
    const char* name;
    bool download;
    std::string doc;
    // Zero stands for success. A document of the other kind gives 10014; unreadable text and
    // missing or invalid required values both give 60004.
    int error;
  } cases[] = {
      {"valid upload", false, OldDoc("upload", Upload(1)), 0},
      {"valid download", true, OldDoc("download", Download(1)), 0},
      {"upload as download", true, OldDoc("upload", Upload(1)), 10014},
      {"download as upload", false, OldDoc("download", Download(1)), 10014},
      {"not xml", false, "<x", 60004},
      {"empty", true, "", 60004},
      {"upload without parent", false, OldDoc("upload", without(Upload(1), "parentSID")), 60004},
      {"upload without name", false, OldDoc("upload", without(Upload(1), "fileName")), 60004},
      {"upload without create time", false, OldDoc("upload", without(Upload(1), "createTime")), 60004},
      {"upload of negative size", false,
       OldDoc("upload", [&] {
         Fields f = Upload(1);
         // Index 4 is contentLength in the list Upload returns.
         f[4].second = "-1";
         return f;
       }()),
       60004},
      {"download without hash", true, OldDoc("download", without(Download(1), "fileHash")), 60004},
      {"download without source", true, OldDoc("download", without(Download(1), "sourceSID")), 60004},
      {"download without path", true, OldDoc("download", without(Download(1), "localPath")), 60004},
  };
  for (const auto& c : cases) {
    std::shared_ptr<OldTaskContext> task;
    if (c.download) {
      task = std::make_shared<OldDownloadTaskContext>("id", 0);
    } else {
      task = std::make_shared<OldUploadTaskContext>("id", 1);
    }
    EXPECT_EQ(task->Parse(c.doc).value(), c.error) << c.name;
    // The id comes from the constructor and stays the same whether Parse succeeds or fails.
    EXPECT_EQ(task->GetTaskID(), "id");
  }
  OldUploadTaskContext upload("u", 1);
  ASSERT_FALSE(upload.Parse(OldDoc("upload", Upload(4, "folder"))));
  EXPECT_EQ(upload.GetUploadType(), 2);
  EXPECT_EQ(upload.GetLastStatus(), 4);
  EXPECT_EQ(upload.GetFolderTaskID(), "folder");
  EXPECT_EQ(upload.GetFolderLocalPath(), L"/home/u/Photos");
  EXPECT_EQ(upload.GetErrorCode().value(), 61000);
  EXPECT_EQ(upload.GetLastWriteTime().wSecond, 9);
  // A document of the wrong kind is rejected before any field is set: its lastStatus is 1, yet the
  // task still reports the initial 2.
  OldUploadTaskContext untouched("u", 1);
  EXPECT_EQ(untouched.Parse(OldDoc("download", Download(1))).value(), 10014);
  EXPECT_EQ(untouched.GetLastStatus(), 2);
  EXPECT_EQ(untouched.GetUploadType(), 1);
}

}  // namespace
