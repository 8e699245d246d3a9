// The file-operations service against the emulator: what each operation
// sends, on which lane, what its listeners get, and its tips and counters.
#include "folders/file_system_manager.h"

#include <gtest/gtest.h>

#include <functional>

#include "folders/folder_test_support.h"
#include "net/error.h"

namespace foldertest {
namespace {

// Indexes of the request lanes. They serve as arguments of LaneThread, which gives the thread id
// of a lane's worker, and as keys of the map in the lane test.
constexpr size_t kLaneDefault = 0;
constexpr size_t kLaneFolderInfo = 1;
constexpr size_t kLaneFileOps = 5;
constexpr size_t kLaneCreateFolder = 6;

// A plain substring match, so an expected part such as "parentId=&" matches a parameter that is
// present, empty and followed by another one.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives a copy of the folder's children. A null record, or one that is not a FOLDER_INFO, gives an
// empty list, so a wrong answer shows up as a failed comparison and not as a crash.
FileBaseList Listed(const std::shared_ptr<FILEBASE_INFO>& folder) {
  auto* record = dynamic_cast<FOLDER_INFO*>(folder.get());
  return record ? record->childList : FileBaseList();
}

// A null entry becomes "<null>" and is not skipped, so the size and the positions stay those of
// the list.
std::vector<std::string> NamesOf(const FileBaseList& list) {
  std::vector<std::string> names;
  for (const auto& item : list) names.push_back(item ? item->name : "<null>");
  return names;
}

class FileSystemManagerTest : public FolderFixture {
 protected:
  CFileSystemManager& service() { return CFileSystemManager::Get(); }
  // The service is process-wide and its clipboard outlives a test, so it is emptied here.
  // Otherwise a cut in one test could be pasted by the next.
  void TearDown() override {
    service().ClearClipboard();
    FolderFixture::TearDown();
  }
};

// Runs a table of operations, one after the other, against one emulator state. Each row names the
// call, the request it must cause, the lane, the listener call that must follow and the exact
// tips.
TEST_F(FileSystemManagerTest, EachOperationSendsItsRequestOnItsLane) {
  const std::map<size_t, std::uint32_t> lanes = {{kLaneDefault, LaneThread(kLaneDefault)},
                                                 {kLaneFolderInfo, LaneThread(kLaneFolderInfo)},
                                                 {kLaneFileOps, LaneThread(kLaneFileOps)},
                                                 {kLaneCreateFolder, LaneThread(kLaneCreateFolder)}};
  // These ids are looked up before any row runs, because later rows move and delete the items. The
  // ids in the rows' query lists are fixed early as well, when the table is built, while the
  // bodies of the lambdas look theirs up when they are called.
  const std::string coshare = CoshareOf("plan.txt");
  const std::string coshareTop = ParentOf("plan.txt");
  const std::string reports = IdOf("Reports");
  const std::string pictures = IdOf("Pictures");
  // A batch delete reports its ids joined with "," in the order given to the call; the batch move
  // below uses ";".
  const std::string deleted = IdOf("q2.pdf") + "," + IdOf("big.bin");
  // One row of the table. The result field is the recorder's name for the expected listener call,
  // tips is the complete expected list, so an empty one demands silence, and check may be null.
  struct Op {
    const char* name;
    std::function<int(ServiceRecorder&)> call;
    const char* path;
    std::vector<std::string> query;
    size_t lane;
    const char* result;
    std::vector<std::string> tips;
    std::function<void(ServiceRecorder&)> check;
  };
  // The order of the rows matters. Pictures is listed before q1.txt is copied into it and logo.png
  // is moved out, Archive's path is read while it still lies in Reports, and q2.pdf is saved
  // before it is deleted. A new row that changes the tree belongs after the rows that rely on the
  // old state.
  const std::vector<Op> ops = {
      {"family folder", [&](ServiceRecorder& r) { return service().CreateFolder("", "New & 新", r.cookie()); },
       "/family/file/createFolder.action",
       {"familyId=300001", "parentId=&", "relativePath=&", "folderName=New"}, kLaneCreateFolder, "CreateFolder",
       {"start 6", "finish 6 ok"},
       [](ServiceRecorder& r) { ASSERT_TRUE(r.Record()); EXPECT_EQ(r.Record()->name, "New & 新"); }},
      {"co-share folder",
       [&](ServiceRecorder& r) { return service().CreateCoShareFolder(coshare, coshareTop, "Sub 1", r.cookie()); },
       "/api/createCoshareFile.action",
       {"corpId=500001", "coshareId=" + coshare, "parentId=" + coshareTop, "fileName=Sub"}, kLaneCreateFolder,
       "CreateFolder", {"start 6", "finish 6 ok"},
       [](ServiceRecorder& r) { ASSERT_TRUE(r.Record()); EXPECT_EQ(r.Record()->name, "Sub 1"); }},
      {"listing",
       [&](ServiceRecorder& r) {
         // The name filter "q" leaves q1.txt and q2.pdf; without a filter the same folder lists
         // three entries in the replacement test below. The count of 2 thus shows that the filter
         // took effect.
         return service().LoadFolder(reports, r.cookie(), 1, "ASC", 1, -1, false, false, 0, "q", 0, "unused");
       },
       "/api/listCompanyFiles.action",
       {"corpId=500001", "fileId=" + reports, "orderBy=1", "order=ASC", "pageNum=1", "fileNameLike=q"},
       kLaneDefault, "LoadFolder", {},
       [&](ServiceRecorder& r) {
         // A failed ASSERT inside a check leaves only that lambda; the loop then goes on with the
         // counters and the next row.
         ASSERT_TRUE(r.Record());
         EXPECT_EQ(r.Record()->id, reports);
         EXPECT_EQ(NamesOf(Listed(r.Record())), (std::vector<std::string>{"q1.txt", "q2.pdf"}));
         // The record count is a field of its own, so it is compared separately from the length of
         // the child list.
         EXPECT_EQ(static_cast<FOLDER_INFO*>(r.Record().get())->nfileCount, 2);
       }},
      {"folder list",
       [&](ServiceRecorder& r) {
         return service().GetFolderList(pictures, r.cookie(), 1, "ASC", 1, 20, false, true, 0, "", 0, "");
       },
       "/api/listCompanyFiles.action", {"fileId=" + pictures, "pageSize=20"}, kLaneDefault, "GetFolderList", {},
       [](ServiceRecorder& r) {
         EXPECT_EQ(NamesOf(Listed(r.Record())),
                   (std::vector<std::string>{"Corporate Pictures", "Documents", "logo.png"}));
       }},
      {"folder information", [&](ServiceRecorder& r) { return service().GetFolderInfo(IdOf("Archive"), r.cookie()); },
       "/api/getCompanyFileInfo.action", {"fileId=" + IdOf("Archive"), "corpId=500001"}, kLaneFolderInfo,
       "FolderInfo", {},
       [&](ServiceRecorder& r) {
         ASSERT_TRUE(r.folderInfo);
         EXPECT_EQ(r.folderInfo->info.id, IdOf("Archive"));
         // The chain of the item's path ends with the item itself.
         const auto chain = NamesOf(r.folderInfo->info.childList);
         // Guards the index below: the size is unsigned, so with a chain of one name, size() - 2
         // would wrap to a huge number and read far outside the vector.
         ASSERT_GE(chain.size(), 2u);
         EXPECT_EQ(chain[chain.size() - 2], "Reports");
         EXPECT_EQ(chain.back(), "Archive");
         // Only the co-share form fills this field; the next row expects the co-share's id in it.
         EXPECT_EQ(r.coshareId, "");
       }},
      {"co-share folder information",
       [&](ServiceRecorder& r) { return service().GetCoShareFolderInfo(coshare, IdOf("Drafts"), r.cookie()); },
       "/api/getCoshareFileInfo.action", {"corpId=500001", "coshareId=" + coshare, "fileId=" + IdOf("Drafts")},
       kLaneFolderInfo, "FolderInfo", {}, [&](ServiceRecorder& r) { EXPECT_EQ(r.coshareId, coshare); }},
      {"copy",
       [&](ServiceRecorder& r) {
         // The items to paste come from the clipboard, so the copy has to come first. Its result
         // needs no check here: a refused copy leaves the mode empty, PasteFiles then returns 0
         // and the loop's check for 1 fails.
         service().CopyFiles({Item("q1.txt")}, reports);
         return service().PasteFiles(pictures, 0, r.cookie(), 7);
       },
       "/copyFile.action", {"fileId=" + IdOf("q1.txt"), "destFileName=q1.txt", "destParentFolderId=" + pictures},
       kLaneFileOps, "PasteFile", {"start 4", "finish 4 ok"},
       [&](ServiceRecorder& r) {
         ASSERT_TRUE(r.Record());
         EXPECT_EQ(r.Record()->name, "q1.txt");
         // A copy is a new item that keeps the name but gets its own id.
         EXPECT_NE(r.Record()->id, IdOf("q1.txt"));
       }},
      {"move of one file",
       [&](ServiceRecorder& r) {
         // A cut changes which listener call reports the paste: it arrives as MoveOut, where the
         // copy above arrives as PasteFile. The source folder may be left empty.
         service().CutFiles({Item("readme.txt")}, "");
         return service().PasteFiles(reports, 0, r.cookie(), 0);
       },
       "/moveFile.action", {"fileId=" + IdOf("readme.txt"), "destParentFolderId=" + reports}, kLaneFileOps,
       "MoveOut", {"start 7", "finish 7 ok"},
       [&](ServiceRecorder& r) {
         // The start notice with operation 0 is for moves of several items; a single item must not
         // cause it.
         EXPECT_EQ(r.log.Count("start 0"), 0);
         EXPECT_EQ(ParentOf("readme.txt"), reports);
       }},
      {"move of one folder",
       [&](ServiceRecorder& r) {
         // A single folder takes another request than a single file: moveFolder with folderId in
         // place of moveFile with fileId.
         service().CutFiles({Item("Archive", true)}, reports);
         return service().PasteFiles(pictures, 0, r.cookie(), 0);
       },
       "/moveFolder.action", {"folderId=" + IdOf("Archive"), "destFolderName=Archive"}, kLaneFileOps, "MoveOut",
       {"start 7", "finish 7 ok"}, [&](ServiceRecorder&) { EXPECT_EQ(ParentOf("Archive"), pictures); }},
      {"move of two files",
       [&](ServiceRecorder& r) {
         // Two cut items travel in one batch request, so the paste returns 1, the number of
         // requests, and not 2.
         service().CutFiles({Item("big.bin"), Item("logo.png")}, "");
         return service().PasteFiles(reports, 0, r.cookie(), 0);
       },
       "/batchMoveFile.action", {"destParentFolderId=" + reports}, kLaneFileOps, "BatchMoveOut",
       {"start 7", "finish 7 ok"},
       [&](ServiceRecorder& r) {
         EXPECT_EQ(r.log.Names().front(), "start 0");  // the notice comes before the answer
         // The ids are joined with ";" in the order in which the items were cut.
         EXPECT_EQ(r.LastText(), IdOf("big.bin") + ";" + IdOf("logo.png"));
         EXPECT_EQ(NamesOf(r.items).size(), 2u);
       }},
      {"save", [&](ServiceRecorder& r) { return service().SaveCompanyFiles({Item("q2.pdf")}, r.cookie()); },
       "/api/saveCompanyFile.action", {"fileIdList=" + IdOf("q2.pdf"), "corpId=500001", "dumpType=1"},
       kLaneFileOps, "SaveCompanyFile", {"start 16", "finish 16 ok"},
       [](ServiceRecorder& r) { EXPECT_EQ(r.LastText(), "1"); }},
      {"delete",
       [&](ServiceRecorder& r) { return service().DeleteFiles({Item("q2.pdf"), Item("big.bin")}, r.cookie()); },
       "/api/removeCompanyFile.action", {"corpId=500001"}, kLaneFileOps, "BatchDelete",
       {"start 2", "finish 2 ok"},
       [&](ServiceRecorder& r) {
         // The complete log is compared: the notice with operation 1, then one answer for both
         // files. The co-share row shows that even a single file is reported as BatchDelete.
         EXPECT_EQ(r.log.Names(), (std::vector<std::string>{"start 1", "BatchDelete"}));
         EXPECT_EQ(r.LastText(), deleted);
       }},
      {"co-share delete",
       [&](ServiceRecorder& r) { return service().DeleteShareFiles(coshare, {Item("plan.txt")}, r.cookie()); },
       "/api/putShareFile2Recycle.action", {"coshareId=" + coshare, "fileIdList=" + IdOf("plan.txt")},
       kLaneFileOps, "BatchDelete", {"start 2", "finish 2 ok"}, nullptr},
  };
  // Each row gets new recorders, so logs and tips hold nothing from the row before.
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    ScopedTipsRecorder tips;
    ServiceRecorder recorder;
    // The two listing rows share one path. Dropping the earlier requests makes the query read
    // further down belong to this row alone.
    emu_->ResetRequests();
    // A slow answer comes on the lane's thread, after the observer is set.
    emu::FaultRule slow;
    slow.path = op.path;
    slow.delay_ms = 200;
    emu_->AddFault(slow);
    // Every row sends exactly one request. A 0 would mean that nothing was sent and no listener
    // will be called, so waiting would be pointless.
    ASSERT_EQ(op.call(recorder), 1);
    ASSERT_TRUE(recorder.WaitFor(op.result));
    EXPECT_EQ(recorder.Error(op.result), 0);
    // The lane's thread, or this one when the answer came before the
    // observer was attached.
    const std::uint32_t thread = recorder.Thread(op.result);
    EXPECT_TRUE(thread == lanes.at(op.lane) || thread == plat::GetCurrentThreadId())
        << thread << " for lane " << op.lane << " (" << lanes.at(op.lane) << ")";
    const std::string query = OnlyQuery(op.path);
    // Only parts of the query are compared. For the name "New & 新" the expected part stops at
    // "New", before the characters that need encoding; the row's check compares the full name from
    // the answer.
    for (const std::string& part : op.query) EXPECT_TRUE(Contains(query, part)) << part << " in " << query;
    // Read directly after the wait, so the finish tip has to be recorded by the time the listener
    // call has been seen. The same holds for the counters below.
    EXPECT_EQ(tips.log().Names(), op.tips);
    if (op.check) op.check(recorder);
    // Each counter has to be back at 0 after every row, whichever operation ran; a missing
    // decrement would show in the row that caused it.
    for (int32_t counter : {1, 2, 3, 6}) EXPECT_EQ(CActionTaskRegistry::Get().GetActionTaskCount(counter), 0);
  }
}

// Crosses every operation with every kind of broken answer, 6 by 4, which makes 24 runs. Each run
// must still end in a listener call that carries an error, and where the operation shows tips, in
// a failed finish.
TEST_F(FileSystemManagerTest, FailedAnswersReachTheListenersWithTheirErrors) {
  // This is the 10009 that the names and comments below speak of.
  const int bad = ND_ERR_BAD_RESPONSE;
  const std::string reports = IdOf("Reports");
  const std::string coshare = CoshareOf("plan.txt");
  // A tip of 0 means that the tips are not compared for this operation. With always10009 set, the
  // outcome's own expected error does not apply.
  struct Op {
    const char* name;
    std::function<int(ServiceRecorder&)> call;
    const char* path;
    const char* result;
    int tip;
    bool always10009;
  };
  const std::vector<Op> ops = {
      {"family folder", [&](ServiceRecorder& r) { return service().CreateFolder("", "x", r.cookie()); },
       "/family/file/createFolder.action", "CreateFolder", 6, true},
      {"co-share folder",
       [&](ServiceRecorder& r) { return service().CreateCoShareFolder(coshare, ParentOf("plan.txt"), "x", r.cookie()); },
       "/api/createCoshareFile.action", "CreateFolder", 6, false},
      {"listing",
       [&](ServiceRecorder& r) {
         return service().LoadFolder(reports, r.cookie(), 1, "ASC", 1, -1, false, false, 0, "", 0, "");
       },
       "/api/listCompanyFiles.action", "LoadFolder", 0, false},
      {"folder information", [&](ServiceRecorder& r) { return service().GetFolderInfo(reports, r.cookie()); },
       "/api/getCompanyFileInfo.action", "FolderInfo", 0, false},
      {"delete", [&](ServiceRecorder& r) { return service().DeleteFiles({Item("q1.txt")}, r.cookie()); },
       "/api/removeCompanyFile.action", "BatchDelete", 2, false},
      {"save", [&](ServiceRecorder& r) { return service().SaveCompanyFiles({Item("q1.txt")}, r.cookie()); },
       "/api/saveCompanyFile.action", "SaveCompanyFile", 16, false},
  };
  struct Outcome {
    const char* name;
    emu::FaultRule rule;
    int expected;  // 0: some error other than 10009
  };
  // Builds a fault without a path, which the loop fills in for each operation. The default of -1
  // for closeAfter is kept by all outcomes but the dropped connection, which announces 4096 bytes
  // of body and closes after 10.
  auto rule = [](int status, const std::string& body, int64_t closeAfter = -1) {
    emu::FaultRule r;
    r.status = status;
    r.body = body;
    r.close_after_bytes = closeAfter;
    return r;
  };
  // A named service error must arrive as the value of that name, and an answer without a body as
  // the bad-response error whether its status is 404 or 200. A broken transfer must stay
  // distinguishable from both, so its 0 demands an error other than the bad-response one.
  const std::vector<Outcome> outcomes = {
      {"service error body", rule(200, R"({"errorCode":"FileNotFound","errorMsg":"gone"})"),
       ServerErrorNameToValue("FileNotFound")},
      {"404 without a body", rule(404, ""), bad},
      {"dropped connection", rule(200, std::string(4096, ' '), 10), 0},
      {"empty 200 body", rule(200, ""), bad},
  };
  for (const Op& op : ops) {
    for (const Outcome& outcome : outcomes) {
      SCOPED_TRACE(std::string(op.name) + ", " + outcome.name);
      // Works on a copy, since path, content type and body are changed to suit the operation while
      // the table is used again for the next one.
      emu::FaultRule fault = outcome.rule;
      fault.path = op.path;
      // Matches the family form only, whose answers are XML; "createCoshareFile" does not contain
      // the text, so the co-share form keeps its JSON body.
      if (Contains(op.path, "createFolder")) {
        fault.content_type = "text/xml";
        // Only the outcome with a named service error has its body replaced by the XML form. The
        // empty bodies and the cut-off one have to stay as they are, or they would no longer test
        // what their names say.
        if (outcome.expected != 0 && outcome.expected != bad)
          fault.body = "<error><code>FileNotFound</code><message>gone</message></error>";
      }
      // Removes the rule of the previous run first, since it may be for the same path and answer
      // in place of the new one.
      emu_->ClearFaults();
      emu_->AddFault(fault);
      ScopedTipsRecorder tips;
      ServiceRecorder recorder;
      // The return value tells only that a request was sent, so it is 1 even though the answer
      // will fail; the error comes through the listener alone.
      ASSERT_EQ(op.call(recorder), 1);
      ASSERT_TRUE(recorder.WaitFor(op.result));
      const int error = recorder.Error(op.result);
      // Tested first because it overrides the table: for the family form, the FileNotFound body
      // and the dropped connection must also arrive as the bad-response error.
      if (op.always10009) {
        EXPECT_EQ(error, bad);  // the family form reports every missing answer so
      } else if (outcome.expected != 0) {
        EXPECT_EQ(error, outcome.expected);
      } else {
        EXPECT_TRUE(error != 0 && error != bad) << error;
      }
      if (op.tip != 0) {
        EXPECT_EQ(tips.log().Names(), (std::vector<std::string>{"start " + std::to_string(op.tip),
                                                                "finish " + std::to_string(op.tip) + " failed"}));
      }
    }
  }
}

// A listing sent with replacePending cancels the one still pending, and the cancelled caller is
// told so before the new call returns.
TEST_F(FileSystemManagerTest, ReplacingAPendingListingCancelsItFirst) {
  const std::string reports = IdOf("Reports");
  emu::FaultRule held;
  held.path = "/api/listCompanyFiles.action";
  // Holds the answer back until ReleaseHeld, so the first listing is certain to be pending when
  // the second call is made.
  held.hold = true;
  emu_->AddFault(held);
  ServiceRecorder first, second;
  ASSERT_EQ(service().LoadFolder(reports, first.cookie(), 1, "ASC", 1, -1, false, true, 0, "", 0, ""), 1);
  // Waits until the first request has reached the emulator, so that the second call cancels a
  // request that is really on its way.
  ASSERT_TRUE(PumpUntil([&] { return emu_->RequestCount("/api/listCompanyFiles.action") == 1; }));
  ASSERT_EQ(service().LoadFolder(reports, second.cookie(), 1, "ASC", 1, -1, false, true, 0, "", 0, ""), 1);
  // The first answer came on this thread, from inside the second call.
  ASSERT_EQ(first.log.Count("LoadFolder"), 1);
  EXPECT_EQ(first.Thread("LoadFolder"), plat::GetCurrentThreadId());
  EXPECT_EQ(first.Error("LoadFolder"), ND_ERR_CANCELLED);
  // The release has to come before the wait, as a held answer would never arrive.
  emu_->ReleaseHeld();
  ASSERT_TRUE(second.WaitFor("LoadFolder"));
  EXPECT_EQ(second.Error("LoadFolder"), 0);
  EXPECT_EQ(NamesOf(Listed(second.Record())).size(), 3u);

  // Cancelling the pending listing reports the cancel as well.
  emu_->AddFault(held);
  ServiceRecorder third;
  ASSERT_EQ(service().LoadFolder(reports, third.cookie(), 1, "ASC", 1, -1, false, true, 0, "", 0, ""), 1);
  // Here no new listing takes the place of the old one; the cancel alone must still give the
  // listener its answer.
  service().CancelLoadFolder();
  ASSERT_TRUE(third.WaitFor("LoadFolder"));
  EXPECT_EQ(third.Error("LoadFolder"), ND_ERR_CANCELLED);
  emu_->ReleaseHeld();
  service().CancelFileRequest(reports);  // nothing to cancel
}

// First come calls refused for their arguments while signed in, then calls made without a session.
// Neither may cause a request or a listener call, and the refused arguments may not cause a tip
// either.
TEST_F(FileSystemManagerTest, RefusedCallsSendNothingAndTellNoOne) {
  // The id "0" is a number but not above 0, so it counts as invalid. The first row puts it beside
  // a valid file: one bad item refuses the whole delete.
  auto zero = std::make_shared<FILE_INFO>();
  zero->id = "0";
  auto folder = Item("Reports", true);
  struct Case {
    const char* name;
    std::function<int(ServiceRecorder&)> call;
  };
  const std::vector<Case> cases = {
      {"delete of id 0", [&](ServiceRecorder& r) { return service().DeleteFiles({Item("q1.txt"), zero}, r.cookie()); }},
      {"delete of nothing", [&](ServiceRecorder& r) { return service().DeleteFiles({}, r.cookie()); }},
      {"co-share delete of id 0",
       [&](ServiceRecorder& r) { return service().DeleteShareFiles("1", {zero}, r.cookie()); }},
      {"save of nothing", [&](ServiceRecorder& r) { return service().SaveCompanyFiles({}, r.cookie()); }},
      {"folder information without id", [&](ServiceRecorder& r) { return service().GetFolderInfo("", r.cookie()); }},
      {"co-share information without co-share",
       [&](ServiceRecorder& r) { return service().GetCoShareFolderInfo("", "5", r.cookie()); }},
      {"co-share information without id",
       [&](ServiceRecorder& r) { return service().GetCoShareFolderInfo("5", "", r.cookie()); }},
      {"listing of page 0",
       [&](ServiceRecorder& r) { return service().LoadFolder("1", r.cookie(), 1, "ASC", 0, 20, false, true, 0, "", 0, ""); }},
      {"folder list without id",
       [&](ServiceRecorder& r) { return service().GetFolderList("", r.cookie(), 1, "ASC", 1, 20, false, true, 0, "", 0, ""); }},
      {"paste with an empty clipboard", [&](ServiceRecorder& r) { return service().PasteFiles("1", 0, r.cookie(), 0); }},
      {"paste of a copied folder",
       [&](ServiceRecorder& r) {
         // One folder among the items refuses the whole copy, although q1.txt alone could be
         // copied. The mode stays empty, so the paste that follows has nothing to send.
         EXPECT_EQ(service().CopyFiles({Item("q1.txt"), folder}, "1"), 0);
         EXPECT_EQ(service().GetClipboardMode(), ClipboardMode_Empty);
         EXPECT_EQ(service().CanPaste("1"), 0);
         return service().PasteFiles("1", 0, r.cookie(), 0);
       }},
      {"cut of id 0",
       [&](ServiceRecorder& r) {
         // A refused cut has the same effect on the paste as a refused copy.
         EXPECT_EQ(service().CutFiles({zero}, "1"), 0);
         return service().PasteFiles("1", 0, r.cookie(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTipsRecorder tips;
    ServiceRecorder recorder;
    EXPECT_EQ(c.call(recorder), 0);
    // Gives a notification that is still queued the chance to arrive; without it, the empty logs
    // below would prove little.
    PumpPending();
    EXPECT_TRUE(recorder.log.Names().empty());
    EXPECT_TRUE(tips.log().Names().empty());
  }
  // Signed out, nothing is sent at all.
  eRestAPI::SessionManager::Get()->ClearSession();
  // Folder creation, folder information and delete are called with arguments that are accepted
  // elsewhere in these tests, so the 0 must come from the missing session.
  ServiceRecorder recorder;
  EXPECT_EQ(service().CreateFolder("", "x", recorder.cookie()), 0);
  EXPECT_EQ(service().GetFolderInfo(IdOf("Reports"), recorder.cookie()), 0);
  EXPECT_EQ(service().DeleteFiles({Item("q1.txt")}, recorder.cookie()), 0);
  EXPECT_EQ(service().SendUserLoginActionReport(recorder.cookie()), 0);
  PumpPending();
  EXPECT_TRUE(recorder.log.Names().empty());
  // The requests are not reset anywhere in this test, so this also covers the refused calls of the
  // table. The streamed text is evaluated only when the check fails, and then the map has a first
  // entry to name.
  EXPECT_TRUE(emu_->RequestCounts().empty()) << emu_->RequestCounts().begin()->first;
}

// Holds a delete half-way to see the state in between, which the other tests only look at after
// the answer.
TEST_F(FileSystemManagerTest, CountersAndTipsRunWhileARequestIsOnItsWay) {
  emu::FaultRule held;
  held.path = "/api/removeCompanyFile.action";
  held.hold = true;
  emu_->AddFault(held);
  ScopedTipsRecorder tips;
  ServiceRecorder recorder;
  ASSERT_EQ(service().DeleteFiles({Item("q1.txt")}, recorder.cookie()), 1);
  // Read without any wait, so the counter must be raised and the start tip shown before
  // DeleteFiles returns. The delete uses number 2 for both.
  EXPECT_EQ(CActionTaskRegistry::Get().GetActionTaskCount(2), 1);
  EXPECT_EQ(tips.log().Names(), std::vector<std::string>{"start 2"});
  emu_->ReleaseHeld();
  ASSERT_TRUE(recorder.WaitFor("BatchDelete"));
  EXPECT_EQ(CActionTaskRegistry::Get().GetActionTaskCount(2), 0);
  EXPECT_EQ(tips.log().Names(), (std::vector<std::string>{"start 2", "finish 2 ok"}));
}

// Walks the clipboard through its states in one sequence; each step builds on the one before, so
// the order of the lines matters.
TEST_F(FileSystemManagerTest, ClipboardStates) {
  auto file = Item("q1.txt");
  auto other = Item("q2.pdf");
  EXPECT_EQ(service().CopyFiles({}, "1"), 0);
  EXPECT_EQ(service().CanPaste("1"), 0);
  // The return value is a yes or no and not a count: two items give 1, and the number of items is
  // asked for separately.
  EXPECT_EQ(service().CopyFiles({file, other}, "src"), 1);
  EXPECT_EQ(service().GetClipboardMode(), ClipboardMode_Copy);
  EXPECT_EQ(service().GetClipboardItemCount(), 2u);
  // The destination is any text here, so CanPaste does not require a numeric folder id.
  EXPECT_EQ(service().CanPaste("anything"), 1);
  // A refused cut empties the mode; the earlier items stay until replaced.
  EXPECT_EQ(service().CutFiles({std::make_shared<FILE_INFO>()}, "src"), 0);
  EXPECT_EQ(service().GetClipboardMode(), ClipboardMode_Empty);
  EXPECT_EQ(service().GetClipboardItemCount(), 2u);
  EXPECT_EQ(service().CutFiles({Item("Reports", true)}, "src"), 1);
  EXPECT_EQ(service().CanPaste("1"), 1);  // a cut folder may be pasted
  // Unlike a refused cut, clearing drops the items as well as the mode.
  EXPECT_EQ(service().ClearClipboard(), 1);
  EXPECT_EQ(service().GetClipboardMode(), ClipboardMode_Empty);
  EXPECT_EQ(service().GetClipboardItemCount(), 0u);

  struct IdCase {
    const char* id;
    bool positive;
  };
  // The whole text has to be a number above 0 that fits: "12abc" fails although it begins with
  // digits, and the twenty nines exceed even the unsigned 64-bit range, whose largest value is
  // 18446744073709551615.
  for (const IdCase& c : {IdCase{"12", true}, IdCase{"0", false}, IdCase{"-11", false}, IdCase{"", false},
                          IdCase{"12abc", false}, IdCase{"99999999999999999999", false}}) {
    file->id = c.id;
    EXPECT_EQ(CFileSystemManager::IsIdPositive(file.get()), c.positive) << c.id;
  }
  EXPECT_FALSE(CFileSystemManager::IsIdPositive(nullptr));
  // An empty list counts as not valid, against the usual reading that a condition holds for all of
  // no items. Callers can thus refuse an empty list and a bad id with one test.
  EXPECT_FALSE(CFileSystemManager::AreIdsPositive({}));
}

}  // namespace
}  // namespace foldertest
