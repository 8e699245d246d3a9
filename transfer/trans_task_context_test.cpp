/*
 * Checks the transfer task contexts through their public methods, without a database or an engine.
 * A table of factories builds one context of each kind, so that shared defaults and the places
 * where a kind departs from them are tested in the same loop. Further tests cover state and error
 * code handling, the folder counters, and the growth that sub-files pass to their parent folder.
 * The document tests write a context to text and read it into a fresh one, then try texts that
 * must be refused. The last test runs writers and a reader on the same two contexts at once.
 */
#include "transfer/trans_task_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "transfer/db/task_record.h"

namespace {

// One row per context kind: a factory and the values a new context must report. The name is
// streamed into failed checks, since a shared loop would not otherwise show which kind failed.
struct Kind {
  const char* name;
  // Builds a new context on each call, so nothing a test sets carries over to the next one.
  std::function<std::shared_ptr<TransTaskContext>()> make;
  int32_t type;
  bool upload;
  bool folder;
  // The complete type before any call sets it: 0 for file uploads, which hold their own field, and
  // 1 for kinds that answer with the base default. The folder upload derives from the file upload
  // but goes back to the base default, hence its 1.
  int32_t completeType;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"file upload", [] { return std::make_shared<CTransFileUpLoadTaskContext>(1); }, 1, true, false, 0},
      {"log upload", [] { return std::make_shared<CTransFileUpLoadTaskContext>(7); }, 7, true, false, 0},
      {"sub-file upload", [] { return std::make_shared<CTransSubFileUploadContext>(1); }, 1, true, false, 0},
      {"folder upload", [] { return std::make_shared<CTransFolderUploadTaskContext>(3); }, 3, true, true, 1},
      {"file download", [] { return std::make_shared<CTransFileDownloadTaskContext>(0, true); }, 0, false, false, 1},
      {"sub-file download", [] { return std::make_shared<CTransSubFileDownloadContext>(0, true); }, 0, false, false,
       1},
      {"url download", [] { return std::make_shared<CTransURLDownloadTaskContext>(6, true); }, 6, false, false, 1},
      {"folder download", [] { return std::make_shared<CTransFolderDownloadTaskContext>(2); }, 2, false, true, 1},
  };
  return kinds;
}

TEST(TransTaskContext, InitialValues) {
  for (const Kind& k : Kinds()) {
    auto c = k.make();
    EXPECT_EQ(c->GetTaskType(), k.type) << k.name;
    EXPECT_EQ(c->GetState(), TRANS_STATUS_NONE) << k.name;
    EXPECT_EQ(c->GetRecordID(), -1) << k.name;
    EXPECT_EQ(c->GetDBFlag(), -1) << k.name;
    EXPECT_EQ(c->IsUploadTask(), k.upload) << k.name;
    EXPECT_EQ(c->IsFolderTask(), k.folder) << k.name;
    EXPECT_EQ(c->GetCompleteType(), k.completeType) << k.name;
    EXPECT_EQ(c->GetErrorCode(), 0) << k.name;
    EXPECT_EQ(c->GetContentLength(), 0) << k.name;
    EXPECT_EQ(c->GetCompletedBytes(), 0) << k.name;
    EXPECT_EQ(c->GetTaskID(), "") << k.name;
    EXPECT_EQ(c->GetParentTask(), nullptr) << k.name;
    EXPECT_FALSE(c->GetResumeFlag()) << k.name;
    EXPECT_EQ(c->GetSumCount(), 0u) << k.name;
    EXPECT_EQ(c->ComputeSpeed(), 0u) << k.name << ": no file reported anything";
    // The year is preset to 9 so that a getter which leaves the caller's record untouched fails
    // the check; an unset create time must be copied out as zeros.
    SYSTEMTIME t;
    t.wYear = 9;
    c->GetCreateTime(t);
    EXPECT_EQ(t.wYear, 0) << k.name;
  }
}

TEST(TransTaskContext, ResumeFlagOnlyOnFileUploads) {
  for (const Kind& k : Kinds()) {
    auto c = k.make();
    c->SetResumeFlag(1);
    // The folder upload inherits the file upload's flag but overrides setter and getter, so the 1
    // is dropped there; the downloads use the do-nothing defaults.
    EXPECT_EQ(c->GetResumeFlag(), k.upload && !k.folder) << k.name;
  }
}

TEST(TransTaskContext, FinalStatesAreTwoThreeAndSeven) {
  CTransFileUpLoadTaskContext c(1);
  // The range runs through the whole status enum, from -1 to 16. SetState itself does not respect
  // final states: after 3 is stored, the next round must still read back 4.
  for (int32_t s = -1; s <= 16; ++s) {
    c.SetState(s);
    EXPECT_EQ(c.GetState(), s);
    EXPECT_EQ(c.IsStateFinal(), s == 2 || s == 3 || s == 7) << s;
  }
}

TEST(TransTaskContext, ErrorCodesOfTheOlderNumberingAreConverted) {
  // Pairs of a given code and the code expected back. The 400xx and negative inputs are mapped,
  // while 10014, 0 and 61000 must pass through unchanged.
  struct Case {
    int32_t in;
    int32_t stored;
  } cases[] = {{40000, 10012}, {40019, 60004}, {-1000, 60000}, {-1, 10000}, {10014, 10014}, {0, 0}, {61000, 61000}};
  CTransFileDownloadTaskContext c(0, true);
  for (const auto& k : cases) {
    c.SetErrorCode(k.in);
    EXPECT_EQ(c.GetErrorCode(), k.stored) << k.in;
  }
}

TEST(TransTaskContext, AllDoneDiffersBetweenTheFolderKinds) {
  // Uploads test finished + failed >= total, downloads test equality. With 3, 2, 2 the sum 4 is
  // past the total, so only the upload counts as done. With 0xffffffff and 2 the unsigned sum
  // wraps to 1, which is below 3, so neither does. An empty folder is done in both, as 0 matches
  // 0.
  struct Case {
    uint32_t total, finished, failed;
    bool upload, download;
  } cases[] = {
      {3, 2, 2, true, false},  // counts past the total
      {3, 2, 1, true, true},  {3, 1, 1, false, false}, {0, 0, 0, true, true},
      {3, 0xffffffffu, 2, false, false},  // the 32-bit sum wraps to 1
  };
  for (const auto& k : cases) {
    CTransFolderUploadTaskContext up;
    CTransFolderDownloadTaskContext down;
    // The casts give both pointers one type; a braced list of two different pointer types cannot
    // be deduced in a range for.
    for (TransTaskContext* f : {static_cast<TransTaskContext*>(&up), static_cast<TransTaskContext*>(&down)}) {
      f->SetSumCount(k.total);
      f->SetFinishedCount(k.finished);
      f->SetErrorCount(k.failed);
    }
    EXPECT_EQ(up.IsAllDone(), k.upload) << k.total << " " << k.finished << " " << k.failed;
    EXPECT_EQ(down.IsAllDone(), k.download) << k.total << " " << k.finished << " " << k.failed;
  }
  // Files have no counters.
  CTransFileUpLoadTaskContext file(1);
  // A folder with a total of 0 would be done, but a file ignores the setter and keeps the default
  // answer, false.
  file.SetSumCount(0);
  EXPECT_FALSE(file.IsAllDone());
}

// A folder that records what its files feed into its speed meter.
class RecordingFolder : public CTransFolderUploadTaskContext {
 public:
  // Records the sample and still passes it on, because the test later expects a speed from the
  // real meter.
  void AddSpeedSample(int64_t bytes) override {
    samples.push_back(bytes);
    CTransFolderUploadTaskContext::AddSpeedSample(bytes);
  }
  std::vector<int64_t> samples;
};

TEST(TransTaskContext, SubFilesFeedTheirGrowthToTheParent) {
  auto folder = std::make_shared<RecordingFolder>();
  std::shared_ptr<TransTaskContext> files[] = {std::make_shared<CTransSubFileUploadContext>(1),
                                               std::make_shared<CTransSubFileDownloadContext>(0, true)};
  for (auto& file : files) {
    // Both files report to the same folder, so the samples of the previous round are dropped; the
    // bytes already in the meter stay.
    folder->samples.clear();
    // Without a parent the call must simply do nothing.
    file->UpdateParentProgress(10);  // no parent yet
    file->SetParentTask(folder);
    file->SetCompletedBytes(100);
    // Growth is measured against the stored 100: reporting 100 gives 0 and reporting 40 gives -60,
    // and neither may reach the folder.
    file->UpdateParentProgress(100);
    file->UpdateParentProgress(40);
    EXPECT_TRUE(folder->samples.empty());
    // 150 - 100 = 50 is the only sample expected. The stored value stays at 100, so the caller has
    // to store 150 or the same growth would be counted again.
    file->UpdateParentProgress(150);
    EXPECT_EQ(file->GetCompletedBytes(), 100) << "the caller stores the value";
    EXPECT_EQ(folder->samples, std::vector<int64_t>{50});
  }
  EXPECT_GT(folder->ComputeSpeed(), 0u);
  EXPECT_EQ(folder->GetSpeed(), folder->ComputeSpeed());
  // A top-level file reports nowhere.
  CTransFileUpLoadTaskContext top(1);
  // Having a parent is not enough: only the sub-file kinds override UpdateParentProgress, and a
  // plain file upload keeps the empty default.
  top.SetParentTask(folder);
  folder->samples.clear();
  top.UpdateParentProgress(1000);
  EXPECT_TRUE(folder->samples.empty());
}

// ---- TxCtxData documents

TEST(TransTaskContextDocument, UploadDocumentText) {
  CTransFileUpLoadTaskContext c(1);
  c.SetUploadFileID("u1");
  c.SetParentFolderID("p1");
  c.SetFileName("a & b.txt");
  c.SetCompleteType(2);
  // Comparing the whole text pins the element order, the tabs, the escaped ampersand and the
  // spelling of the tags. An empty share folder id is still written as an element.
  EXPECT_EQ(c.ToCtxData(),
            "<?xml version=\"1.0\"?>\n"
            "<orvane_tx_task type=\"upload\">\n"
            "\t<uploadFileID>u1</uploadFileID>\n"
            "\t<parentFolderID>p1</parentFolderID>\n"
            "\t<fileName>a &amp; b.txt</fileName>\n"
            "\t<completeType>2</completeType>\n"
            "\t<sharefolderiID></sharefolderiID>\n"
            "</orvane_tx_task>\n");
}

TEST(TransTaskContextDocument, FourKindsRoundTrip) {
  CTransFileUpLoadTaskContext up(1);
  // An empty upload file id must not fail the read: the key id of an upload document is its parent
  // folder id.
  up.SetUploadFileID("");
  up.SetParentFolderID("p'1\"");
  up.SetFileName("文件 'x'.txt");
  up.SetCompleteType(-3);
  up.SetShareFolderID("s<1>");
  // The reader is a sub-file context on purpose: it inherits the document methods, so both kinds
  // use the same "upload" document.
  CTransSubFileUploadContext upBack(1);
  ASSERT_FALSE(upBack.FromCtxData(up.ToCtxData()));
  EXPECT_EQ(upBack.GetUploadFileID(), "");
  EXPECT_EQ(upBack.GetParentFolderID(), "p'1\"");
  EXPECT_EQ(upBack.GetFileName(), "文件 'x'.txt");
  EXPECT_EQ(upBack.GetCompleteType(), -3);
  EXPECT_EQ(upBack.GetShareFolderID(), "s<1>");

  CTransFileDownloadTaskContext down(0, true);
  down.SetDownloadFileID("d1");
  down.SetTmpFilePath(L"/home/ü/下载/a b.ovdl");
  // A URL download reads a file download's document in the same way; the text names the document
  // kind, not the numeric task type.
  CTransURLDownloadTaskContext downBack;
  ASSERT_FALSE(downBack.FromCtxData(down.ToCtxData()));
  EXPECT_EQ(downBack.GetDownloadFileID(), "d1");
  EXPECT_EQ(downBack.GetTmpFilePath(), L"/home/ü/下载/a b.ovdl");
  EXPECT_EQ(downBack.GetShareFolderID(), "");

  CTransFolderUploadTaskContext folderUp;
  folderUp.SetUploadFileID("f1");
  folderUp.SetParentFolderID("p2");
  // 4000000000 is above 2147483647, so a reader that clamped to the signed range would lose it. It
  // also exceeds the total of 9 set below, which the read must accept, since the counters are not
  // checked against each other.
  folderUp.SetFinishedCount(4000000000u);
  folderUp.SetErrorCount(2);
  folderUp.SetSumCount(9);
  folderUp.SetShareFolderID("s2");
  CTransFolderUploadTaskContext folderUpBack;
  ASSERT_FALSE(folderUpBack.FromCtxData(folderUp.ToCtxData()));
  EXPECT_EQ(folderUpBack.GetUploadFileID(), "f1");
  EXPECT_EQ(folderUpBack.GetParentFolderID(), "p2");
  EXPECT_EQ(folderUpBack.GetFinishedCount(), 4000000000u) << "atoi of an unsigned text keeps its 32 bits";
  EXPECT_EQ(folderUpBack.GetErrorCount(), 2u);
  EXPECT_EQ(folderUpBack.GetSumCount(), 9u);
  EXPECT_EQ(folderUpBack.GetShareFolderID(), "s2");

  CTransFolderDownloadTaskContext folderDown;
  folderDown.SetDownloadFileID("f2");
  folderDown.SetFinishedCount(1);
  folderDown.SetSumCount(3);
  CTransFolderDownloadTaskContext folderDownBack;
  ASSERT_FALSE(folderDownBack.FromCtxData(folderDown.ToCtxData()));
  EXPECT_EQ(folderDownBack.GetDownloadFileID(), "f2");
  EXPECT_EQ(folderDownBack.GetFinishedCount(), 1u);
  EXPECT_EQ(folderDownBack.GetSumCount(), 3u);
  EXPECT_NE(folderDown.ToCtxData().find("<nFinishedCount>1</nFinishedCount>\n\t<nErrorCount>0</nErrorCount>\n\t"
                                        "<nSumCount>3</nSumCount>"),
            std::string::npos);
}

TEST(TransTaskContextDocument, ReadErrors) {
  const std::string upload = "<orvane_tx_task type=\"upload\"><parentFolderID>p</parentFolderID></orvane_tx_task>";
  const std::string download = "<orvane_tx_task type=\"download\"><downloadFileID>d</downloadFileID></orvane_tx_task>";
  struct Case {
    const char* name;
    std::function<std::shared_ptr<TransTaskContext>()> make;
    std::string text;
    int error;
    // Whether the share folder id set beforehand must be replaced. Code 60004 appears with both
    // answers: text that does not parse leaves the field alone, while an empty key id is reported
    // after the fields were set.
    bool changed;
  } cases[] = {
      {"empty", [] { return std::make_shared<CTransFileUpLoadTaskContext>(1); }, "", -1, false},
      {"download text to an upload", [] { return std::make_shared<CTransFileUpLoadTaskContext>(1); }, download,
       10014, false},
      {"upload text to a download", [] { return std::make_shared<CTransFileDownloadTaskContext>(0, true); }, upload,
       10014, false},
      {"upload text to a folder upload", [] { return std::make_shared<CTransFolderUploadTaskContext>(); }, upload,
       10014, false},
      {"not xml", [] { return std::make_shared<CTransFolderDownloadTaskContext>(); }, "<orvane_tx_task", 60004,
       false},
      {"empty parent folder id",
       [] { return std::make_shared<CTransFileUpLoadTaskContext>(1); },
       "<orvane_tx_task type=\"upload\"><uploadFileID>u</uploadFileID><parentFolderID/><fileName>n</fileName>"
       "<completeType>2</completeType><sharefolderiID>s</sharefolderiID></orvane_tx_task>",
       60004, true},
      {"empty folder id", [] { return std::make_shared<CTransFolderDownloadTaskContext>(); },
       "<orvane_tx_task type=\"downloadFolder\"><nSumCount>5</nSumCount></orvane_tx_task>", 60004, true},
      {"folder download without share id", [] { return std::make_shared<CTransFolderDownloadTaskContext>(); },
       "<orvane_tx_task type=\"downloadFolder\"><folderID>f</folderID></orvane_tx_task>", 0, true},
  };
  for (const auto& c : cases) {
    auto context = c.make();
    // A marker that none of the documents contains, so any write to the field shows. The last row
    // has no share id element and must still overwrite it.
    context->SetShareFolderID("before");
    std::error_code ec = context->FromCtxData(c.text);
    EXPECT_EQ(ec.value(), c.error) << c.name;
    // The category is compared only on failure, because a default-constructed error_code reports
    // success in the system category.
    if (ec) {
      EXPECT_EQ(ec.category(), std::generic_category()) << c.name;
    }
    EXPECT_EQ(context->GetShareFolderID() != "before", c.changed) << c.name;
  }
  // The fields read before the check stay set.
  CTransFileUpLoadTaskContext partial(1);
  // The parent folder id is left out, so the key id is empty, yet the other fields must be kept.
  // The text " 2x" reads as 2: the leading space is skipped and parsing stops at the x.
  partial.FromCtxData(
      "<orvane_tx_task type=\"upload\"><uploadFileID>u</uploadFileID><fileName>n</fileName>"
      "<completeType> 2x</completeType></orvane_tx_task>");
  EXPECT_EQ(partial.GetUploadFileID(), "u");
  EXPECT_EQ(partial.GetFileName(), "n");
  EXPECT_EQ(partial.GetCompleteType(), 2);
}

// Engine threads change a context while the write queue serialises it and
// the list model reads it.
TEST(TransTaskContextThreads, FieldsStateAndSpeedFromManyThreads) {
  auto folder = std::make_shared<CTransFolderUploadTaskContext>();
  auto file = std::make_shared<CTransSubFileUploadContext>();
  file->SetParentTask(folder);
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run; the contexts are
    // captured by reference and outlive the threads through the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        file->SetState((i + t) % 17);
        file->SetErrorCode(40000 + i % 60);
        file->SetUploadFileID("u" + std::to_string(i));
        file->SetFileName("n" + std::to_string(t));
        // Progress is reported before the new value is stored, the order the growth calculation
        // needs. With four writers interleaving, the growth seen here varies from run to run.
        file->UpdateParentProgress(i);
        file->SetCompletedBytes(i);
        folder->SetFinishedCount(static_cast<uint32_t>(i));
        // One byte per round gives the meter 4 * 2000 = 8000 bytes whatever the sub-file reports,
        // so the speed check at the end does not depend on timing between the writers.
        folder->AddSpeedSample(1);
        folder->SetShareFolderID(std::to_string(i));
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Only the type attribute is checked, as the other values change while the text is built.
      EXPECT_NE(file->ToCtxData().find("type=\"upload\""), std::string::npos);
      EXPECT_NE(folder->ToCtxData().find("type=\"uploadFolder\""), std::string::npos);
      // The results of these calls are ignored because no fixed value can be expected; they are
      // here to read while the writers write.
      file->IsStateFinal();
      folder->ComputeSpeed();
      folder->IsAllDone();
    }
  });
  for (auto& th : threads) th.join();
  EXPECT_GT(folder->ComputeSpeed(), 0u);
  // Which write came last is unknown, but each one stored a remainder of 17, so the state is at
  // most 16.
  EXPECT_LT(file->GetState(), 17);
}

}  // namespace
