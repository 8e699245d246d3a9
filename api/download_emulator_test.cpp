// Enterprise files, co-shares and downloads against the service emulator.
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "api/corp_file.h"
#include "api/corp_remove_save.h"
#include "api/corp_space.h"
#include "api/coshare.h"
#include "api/download.h"
#include "api/emulator_fixture.h"
#include "api/url_download.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "emulator/store.h"
#include "emulator/test_client.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "core/task_runner.h"
#include "net/session.h"
#include "net/session_manager.h"

using namespace std::chrono_literals;

namespace {

// Fixture for the tests below, built on a signed-in session with the emulator. Requests go through
// Run, which supplies session and scheduler. Helpers that look items up return an empty value when
// nothing matches, so a test that depends on a stored name should check the id or size first.
class EnterpriseEmulatorTest : public apitest::SignedInEmulatorFixture {
 protected:
  void SetUp() override {
    // A fatal assertion inside the base SetUp returns from that function alone, so the failure has
    // to be tested here before the session is used.
    SignedInEmulatorFixture::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    auto list = Run(std::make_shared<eRestAPI::OVListCorp>());
    ASSERT_NE(list->GetResult(), nullptr);
    // Copies the corporation out of the result, so corp_ stays valid after the list and its future
    // are gone. front() needs at least one corporation in the answer.
    corp_ = *list->GetResult()->list->front();
  }

  // Session and scheduler must be set before Execute. Without a scheduler argument the fixture's
  // own one is used. The return type follows Execute, so callers get the typed future. A wait
  // longer than 60 seconds marks the test failed but still returns the future, whose error the
  // caller has to look at.
  template <class Request>
  auto Run(const std::shared_ptr<Request>& request, HttpScheduleManagerPtr scheduler = nullptr)
      -> decltype(request->Execute()) {
    request->SetSession(session_);
    request->SetHttpScheduleManager(scheduler ? scheduler : scheduler_);
    auto future = request->Execute();
    EXPECT_TRUE(future->Wait(60s));
    return future;
  }

  // The tests pass a pageSize of -1 to get the whole folder on one page, and a positive pageSize
  // to get one page of it.
  std::shared_ptr<eRestAPI::ListCompanyFilesFuture> List(const std::string& folder, int32_t orderBy,
                                                         const std::string& order, int32_t pageNum,
                                                         int32_t pageSize) {
    return Run(std::make_shared<eRestAPI::OVListCompanyFiles>(corp_.corpId, folder, orderBy, order,
                                                              false, pageNum, pageSize, "", 0, 0));
  }

  // Returns the first file of that name in any space, or a default record with an empty id. Once a
  // file has been copied the name is ambiguous, so take the id before making copies.
  emu::StoredFile Stored(const std::string& name) {
    for (const auto& f : emu_->ListFiles()) {
      if (f.name == name) return f;
    }
    return {};
  }

  // Looks through the corporation's top folder alone, not its subfolders, and gives an empty id
  // when the name is not there.
  std::string FolderId(const std::string& name) {
    auto all = List(corp_.corpFolderId, 1, "asc", 1, -1);
    for (const auto& item : *all->GetResult()->files) {
      if (item->name == name) return item->id;
    }
    return {};
  }

  // Downloads a corporate file into path (resuming from what it holds)
  // through a synchronous scheduler, as the transfer engine does.
  std::error_code Download(const std::string& fileId, const std::filesystem::path& path,
                           uint64_t total, bool* rangeUnsupported = nullptr,
                           std::shared_ptr<eRestAPI::TransferProgressObserver> progress = nullptr) {
    auto sync = std::make_shared<SyncHttpScheduleManager>();
    auto addr = Run(std::make_shared<eRestAPI::OVGetDownloadAddr>(corp_.corpId, "", fileId, 1), sync);
    // Leaves before the local file is opened, so a failed address request neither creates nor
    // changes it.
    if (addr->GetError()) return addr->GetError();
    EXPECT_FALSE(addr->GetResult()->serverDate.empty());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // There is no O_TRUNC above, so a partial file keeps its bytes. This seek does two jobs: it
    // puts the descriptor where new bytes belong and returns the resume offset. A file of
    // 1,500,000 bytes gives start 1,500,000, and a new file gives 0. Offset and position must
    // agree, as the request writes from the descriptor's position.
    uint64_t start = static_cast<uint64_t>(::lseek(fd, 0, SEEK_END));
    auto data = std::make_shared<eRestAPI::OVDownloadFileData>(
        fd, addr->GetResult()->fileDownloadUrl, corp_.corpId, total, addr->GetResult()->serverDate,
        start, true, 0x20000);
    if (progress) data->SetProgressObserver(progress);
    // The descriptor is not owned by the request, so it is closed below, after Run has waited for
    // the transfer.
    auto future = Run(data, sync);
    EXPECT_FALSE(data->IsSpeedLimited());
    if (rangeUnsupported) *rangeUnsupported = future->IsRangeUnsupported();
    ::close(fd);
    return future->GetError();
  }

  // Stores a file with these bytes beside big.bin; its id.
  std::string AddStored(const std::string& name, const std::string& bytes) {
    // Borrows space and parent folder from big.bin, which must therefore be present: std::stoll
    // throws on an empty parent id.
    const emu::StoredFile beside = Stored("big.bin");
    emu::Item item;
    item.space = beside.space;
    item.parent = std::stoll(beside.parent_id);
    item.name = name;
    item.size = static_cast<int64_t>(bytes.size());
    std::string md5;
    // The content goes in first because it yields the MD5 that the item has to carry.
    EXPECT_TRUE(emu_->store().PutContent(bytes, &md5));
    item.md5 = md5;
    return std::to_string(emu_->store().AddItem(item));
  }

  // Call this before the download that should use the size. The value must lie within the bounds
  // GetDownloadBufferSize keeps, or the closing assertion fails. An assertion here ends this
  // helper and not the calling test.
  void SetBufferSize(int bytes) {
    auto file = config_ / "transfercfg.xml";
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The last "</" in the text begins the root element's end tag, so inserting there makes the
    // new item the root's last child.
    size_t end = text.rfind("</");
    ASSERT_NE(end, std::string::npos) << text;
    text.insert(end, "<item id=\"buffer_size\" value=\"" + std::to_string(bytes) + "\"/>\n");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the size is read back on the next line.
    std::ofstream(file, std::ios::trunc) << text;
    ASSERT_EQ(GetDownloadBufferSize(), bytes);
  }

  // The corporation that the corporate requests in these tests work on.
  CORPBASE_INFO corp_;
};

// Reads the file whole, in binary. A missing file gives the digest of empty data, not an error.
// Callers put the stored digest through Lower before comparing, as letter case would otherwise
// matter.
std::string FileMd5(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), {});
  std::string hex;
  CalcStringMd5(data, hex);
  return hex;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, and a plain char may be negative for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A file that cannot be opened reads as an empty string, so an empty result does not prove that
// the file exists.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Counts the pieces a body arrived in (each one progress call).
class PieceCounter : public eRestAPI::TransferProgressObserver {
 public:
  void OnTransferProgress(const std::shared_ptr<eRestAPI::HttpRequestBase>&, int64_t, int64_t chunk,
                          int32_t) override {
    // Calls that bring no new bytes are left out, so the count can be compared with PiecesOf.
    if (chunk > 0) ++pieces;
  }
  // A plain int is enough because the test reads it after Run has waited for the transfer.
  int pieces = 0;
};

// How a body is cut into the pieces the client receives.
struct BodySplit {
  const char* name;
  size_t pieceBytes;  // 0: one piece; SIZE_MAX: two halves
};
// Together these put the end of a piece at the end of the body, in its middle and after each byte,
// so a decision about the body's start cannot depend on how much text comes at once.
constexpr BodySplit kSplits[] = {{"one piece", 0}, {"two pieces", SIZE_MAX}, {"byte by byte", 1}};

// Builds a rule that replaces the answer on path with body and status 200. Half sizes are rounded
// up so that two pieces are enough: 63 bytes give (63 + 1) / 2 = 32, hence pieces of 32 and 31.
// Rounding down to 31 would leave a third piece of one byte.
emu::FaultRule AnswerWith(const char* path, const std::string& body, const char* type, const BodySplit& split) {
  emu::FaultRule rule;
  rule.path = path;
  rule.status = 200;
  rule.body = body;
  rule.content_type = type;
  rule.piece_bytes = static_cast<int64_t>(split.pieceBytes == SIZE_MAX ? (body.size() + 1) / 2 : split.pieceBytes);
  return rule;
}

// The number of pieces AnswerWith should produce. The answer 2 for halves holds for bodies of at
// least two bytes, since a single byte cannot be divided.
int PiecesOf(const std::string& body, const BodySplit& split) {
  if (split.pieceBytes == 0) return 1;
  if (split.pieceBytes == SIZE_MAX) return 2;
  return static_cast<int>(body.size());
}

}  // namespace

TEST_F(EnterpriseEmulatorTest, ListingPagesOrdersAndBreadcrumb) {
  // Preview addresses are signed with the current session and corporate user.
  auto pool = CTaskRunnerPool::Create(1);
  auto manager = eRestAPI::SessionManager::Get();
  eRestAPI::KeepAliveTimer quiet;
  // Timer callbacks that do nothing, so the session set below schedules no keep-alive work during
  // the test.
  quiet.schedule = [](const std::shared_ptr<CReactorTask>&, uint32_t, uint32_t, uint32_t) {};
  quiet.cancel = [](const std::shared_ptr<CReactorTask>&) {};
  manager->SetKeepAlivePool(pool);
  manager->SetKeepAliveTimer(quiet);
  manager->SetSession(session_, nullptr);
  CorpInfoManager::Get().SetCorpUserId(corp_.corpUserId);
  // Session manager and corporate user id are process-wide state. Undoing them in a destructor
  // also covers a failed ASSERT, which returns from the middle of the test and would otherwise
  // leave this session to later tests.
  struct Restore {
    std::shared_ptr<eRestAPI::SessionManager> manager;
    std::shared_ptr<CTaskRunnerPool> pool;
    ~Restore() {
      manager->ClearSession();
      CorpInfoManager::Get().SetCorpUserId("");
      pool->StopAll();
    }
  } restore{manager, pool};

  auto all = List(corp_.corpFolderId, 1, "asc", 1, -1);
  ASSERT_FALSE(all->GetError()) << all->GetError().message();
  auto& result = *all->GetResult();
  EXPECT_NE(result.rev, 0);
  EXPECT_EQ(result.corpId, corp_.corpId);
  ASSERT_GE(result.files->size(), 4u);
  // With everything on one page the total equals the number of items, which makes
  // result.recordCount the reference for the paged cases below.
  EXPECT_EQ(result.recordCount, static_cast<int32_t>(result.files->size()));

  struct Case {
    int32_t orderBy;
    std::string order;
    int32_t pageNum, pageSize;
  };
  // The first two cases read neighbouring pages of two items. Key 1 is checked by name and key 2
  // by size.
  const Case cases[] = {{1, "asc", 1, 2}, {1, "asc", 2, 2}, {1, "desc", 1, 3}, {2, "desc", 1, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.orderBy) + c.order + std::to_string(c.pageNum));
    auto page = List(corp_.corpFolderId, c.orderBy, c.order, c.pageNum, c.pageSize);
    ASSERT_FALSE(page->GetError());
    auto& files = *page->GetResult()->files;
    EXPECT_LE(files.size(), static_cast<size_t>(c.pageSize));
    // recordCount is the folder's total and not the page's length, so it must stay the same
    // whatever the page size.
    EXPECT_EQ(page->GetResult()->recordCount, result.recordCount);
    // Folders first, then files in the asked order of the key.
    std::shared_ptr<FILEBASE_INFO> prev;
    for (const auto& item : files) {
      // Neighbours are compared only when both are files. This leaves folders out of the ordering
      // check and makes the casts to FILE_INFO below valid.
      if (prev && prev->kind == item->kind && item->kind == FileKind_File) {
        if (c.orderBy == 1) {
          // For "asc" the earlier name must be strictly smaller; for "desc" it must not be
          // smaller.
          EXPECT_EQ(c.order == "asc", prev->name < item->name) << prev->name << " " << item->name;
        } else {
          // This branch checks descending order whatever c.order says, which fits the single size
          // case. An ascending one would need its own comparison. Equal sizes are accepted.
          EXPECT_GE(static_cast<FILE_INFO&>(*prev).size, static_cast<FILE_INFO&>(*item).size);
        }
      }
      EXPECT_FALSE(prev && prev->kind == FileKind_File && item->kind == FileKind_Folder);
      prev = item;
    }
  }

  // A subfolder's listing carries the breadcrumb; pictures get preview addresses.
  auto pictures = List(FolderId("Pictures"), 1, "asc", 1, -1);
  ASSERT_FALSE(pictures->GetError());
  // Two breadcrumb entries: the top folder and Pictures itself. The item path checked below is
  // built from the same names.
  ASSERT_EQ(pictures->GetResult()->path->size(), 2u);
  EXPECT_EQ(pictures->GetResult()->path->back()->fileName, "Pictures");
  ASSERT_EQ(pictures->GetResult()->files->size(), 3u);  // two folders first
  // Folders come first, so the one picture is the last of the three entries.
  const auto& logo = *pictures->GetResult()->files->back();
  EXPECT_EQ(logo.name, "logo.png");
  EXPECT_EQ(logo.path, "\\" + pictures->GetResult()->path->front()->fileName + "\\Pictures");
  EXPECT_EQ(logo.mediaType, 1);
  EXPECT_NE(logo.icon.smallUrl.find("fileId=" + logo.id), std::string::npos) << logo.icon.smallUrl;
  EXPECT_NE(logo.icon.max600.find("600_600"), std::string::npos);
  // Requests the address as a plain GET, outside the API request classes, so the address alone has
  // to be enough to obtain the picture's bytes.
  auto [key, target] = Split(logo.icon.smallUrl);
  auto preview = Get(key, target);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->status, 200) << preview->body;
  EXPECT_EQ(static_cast<int64_t>(preview->body.size()), Stored("logo.png").size);

  // File and folder information.
  auto info = Run(std::make_shared<eRestAPI::OVGetFileInfo>(logo.id, corp_.corpId));
  ASSERT_FALSE(info->GetError()) << info->GetError().message();
  EXPECT_EQ(info->GetResult()->info.name, "logo.png");
  EXPECT_EQ(info->GetResult()->info.md5, Stored("logo.png").md5);
  auto folder = Run(std::make_shared<eRestAPI::OVGetFolderInfo>(FolderId("Reports"), corp_.corpId));
  ASSERT_FALSE(folder->GetError()) << folder->GetError().message();
  EXPECT_EQ(folder->GetResult()->info.name, "Reports");
  EXPECT_FALSE(folder->GetResult()->info.childList.empty());
  auto missing = Run(std::make_shared<eRestAPI::OVGetFileInfo>("999999", corp_.corpId));
  EXPECT_TRUE(missing->GetError());
}

TEST_F(EnterpriseEmulatorTest, RemovalAndSaving) {
  // Both ids are read before the save, because afterwards q1.txt exists twice and a lookup by name
  // could return the personal copy.
  std::string q1 = Stored("q1.txt").id, q2 = Stored("q2.pdf").id;
  ASSERT_FALSE(q1.empty());
  auto saved = Run(std::make_shared<eRestAPI::OVSaveCompanyFile>(corp_.corpId, q1 + "," + q2, 1, ""));
  ASSERT_FALSE(saved->GetError()) << saved->GetError().message();
  EXPECT_TRUE(saved->GetResult()->success);
  int copies = 0;
  for (const auto& f : emu_->ListFiles()) {
    // rfind with position 0 matches at the start of the string alone, so this tests for the prefix
    // "personal:".
    if (f.name == "q1.txt" && f.space.rfind("personal:", 0) == 0) ++copies;
  }
  EXPECT_EQ(copies, 1);

  auto removed = Run(std::make_shared<eRestAPI::OVRemoveFile>(corp_.corpId, q1 + "," + q2));
  ASSERT_FALSE(removed->GetError()) << removed->GetError().message();
  EXPECT_EQ(removed->GetResult()->success, 1);
  auto again = Run(std::make_shared<eRestAPI::OVGetFileInfo>(q1, corp_.corpId));
  EXPECT_TRUE(again->GetError());
  auto sent = emu_->Requests("/api/removeCompanyFile.action");
  ASSERT_EQ(sent.size(), 1u);
  // Checks the ids as sent: joined by a bare comma, not percent-encoded, with the "&" showing that
  // the list ends after the second id.
  EXPECT_NE(sent[0].target.find("fileIdList=" + q1 + "," + q2 + "&"), std::string::npos);
}

TEST_F(EnterpriseEmulatorTest, CoshareOperations) {
  auto list = Run(std::make_shared<eRestAPI::OVListJoinCorpCoshare>(corp_.corpId, 1, -1, true, false,
                                                                    false, false));
  ASSERT_FALSE(list->GetError()) << list->GetError().message();
  ASSERT_EQ(list->GetResult()->items.size(), 1u);
  // Copied by value, as its ids are used in the requests through the rest of the test.
  const CoshareFolderItem share = *list->GetResult()->items.front();
  EXPECT_EQ(share.coshareName, "Team Share");
  EXPECT_FALSE(share.creatorName.empty());

  auto created = Run(std::make_shared<eRestAPI::OVCreateCoShareFolder>(
      corp_.corpId, share.coshareId, share.fileId, "\xe6\x96\xb0 folder"));
  ASSERT_FALSE(created->GetError()) << created->GetError().message();
  EXPECT_EQ(created->GetResult()->info.name, "\xe6\x96\xb0 folder");
  std::string folderId = created->GetResult()->info.id;

  auto folder = Run(std::make_shared<eRestAPI::OVGetCoShareFolderInfo>(corp_.corpId, share.coshareId,
                                                                       folderId));
  ASSERT_FALSE(folder->GetError()) << folder->GetError().message();
  // Both lists describe the folder's path, so their lengths have to match.
  EXPECT_EQ(folder->GetResult()->info.childList.size(), folder->GetResult()->info.pathList.size());
  EXPECT_FALSE(folder->GetResult()->info.pathList.empty());

  std::string plan = Stored("plan.txt").id;
  auto file = Run(std::make_shared<eRestAPI::OVGetCoShareFileInfo>(corp_.corpId, share.coshareId, plan));
  ASSERT_FALSE(file->GetError()) << file->GetError().message();
  EXPECT_EQ(file->GetResult()->info.size, Stored("plan.txt").size);

  // A co-share file downloads through its own address kind.
  auto sync = std::make_shared<SyncHttpScheduleManager>();
  // A non-empty co-share id is what sets this apart from the fixture's Download, which passes an
  // empty one for corporate files.
  auto addr = Run(std::make_shared<eRestAPI::OVGetDownloadAddr>(corp_.corpId, share.coshareId, plan, 1),
                  sync);
  ASSERT_FALSE(addr->GetError()) << addr->GetError().message();
  EXPECT_FALSE(addr->GetResult()->fileDownloadUrl.empty());

  // One call removes a folder and a file together; the lookup that follows confirms that the file
  // is gone.
  auto recycled = Run(std::make_shared<eRestAPI::OVRemoveShareFile>(corp_.corpId, share.coshareId,
                                                                    folderId + "," + plan));
  ASSERT_FALSE(recycled->GetError()) << recycled->GetError().message();
  EXPECT_EQ(recycled->GetResult()->success, 1);
  auto gone = Run(std::make_shared<eRestAPI::OVGetCoShareFileInfo>(corp_.corpId, share.coshareId, plan));
  EXPECT_TRUE(gone->GetError());
}

TEST_F(EnterpriseEmulatorTest, DownloadsResumeRestartAndFail) {
  emu::StoredFile big = Stored("big.bin");
  // The partial size and the cut position below are chosen for 5,000,000 bytes, so another size
  // has to stop the test here.
  ASSERT_EQ(big.size, 5000000);
  auto whole = dir_.path() / "whole.bin";
  ASSERT_FALSE(Download(big.id, whole, big.size));
  // The complete copy is checked first because the partial files below are cut from it.
  ASSERT_EQ(FileMd5(whole), Lower(big.md5));

  struct Case {
    const char* name;
    uintmax_t partial;       // bytes of the file already there
    emu::FaultRule fault;    // on the data request
    bool ok;
  };
  // Its path stays empty, which the loop reads as "install no fault".
  emu::FaultRule none;
  emu::FaultRule ignoreRange;
  ignoreRange.path = "/dl/*";
  ignoreRange.ignore_range = true;
  emu::FaultRule wrongStart;
  wrongStart.path = "/dl/*";
  // Makes the answer's range start disagree with the offset asked for. Appending such bytes would
  // leave a gap or an overlap in the file, so the download must fail before it writes.
  wrongStart.offset_delta = 7;
  emu::FaultRule refused;
  refused.path = "/dl/*";
  refused.status = 404;
  refused.body = "<error><code>FileNotFound</code></error>";
  refused.content_type = "application/xml";
  const Case cases[] = {
      {"resumed from a partial file", 1500000, none, true},
      {"server ignoring Range", 1500000, ignoreRange, true},
      {"wrong Content-Range start", 1500000, wrongStart, false},
      {"refused with an error body", 1500000, refused, false},
      {"refused fresh download", 0, refused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir_.path() / "big.part";
    std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
    // Cutting the verified copy gives a true prefix of the file, so the finished download can be
    // compared by digest.
    std::filesystem::resize_file(path, c.partial);
    if (!c.fault.path.empty()) emu_->AddFault(c.fault);
    bool rangeUnsupported = false;
    std::error_code error = Download(big.id, path, big.size, &rangeUnsupported);
    emu_->ClearFaults();
    EXPECT_EQ(!error, c.ok) << error.message();
    if (c.ok) {
      EXPECT_EQ(FileMd5(path), Lower(big.md5));
      // The flag has to be set when the server sent the whole file in place of the range, and must
      // stay clear after a normal resume.
      EXPECT_EQ(rangeUnsupported, c.fault.ignore_range);
    } else {
      // The partial file is left as it was; no error body reaches it.
      EXPECT_EQ(std::filesystem::file_size(path), c.partial);
    }
  }

  // A body cut short keeps the whole blocks written so far; the next
  // attempt resumes from there. Smaller blocks make that independent of how
  // much of the cut answer arrives before the connection drops.
  SetBufferSize(1 << 20);
  auto path = dir_.path() / "cut.bin";
  emu::FaultRule cut;
  cut.path = "/dl/*";
  // Of 4,600,000 bytes, four blocks of 1,048,576 (4,194,304 bytes) can be complete when the
  // connection closes. The bounds below are wide because fewer may have arrived by then.
  cut.close_after_bytes = 4600000;
  emu_->AddFault(cut);
  EXPECT_TRUE(Download(big.id, path, big.size));
  emu_->ClearFaults();
  uintmax_t kept = std::filesystem::file_size(path);
  // At least one byte must be there, or the second attempt would be a fresh download and prove
  // nothing about resuming.
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, 4600000u);
  // Forgets the requests of the cut attempt, so that the Range header found below belongs to the
  // second one.
  emu_->ResetRequests();
  ASSERT_FALSE(Download(big.id, path, big.size));
  EXPECT_EQ(FileMd5(path), Lower(big.md5));
  bool ranged = false;
  for (const auto& r : emu_->Requests("")) {
    if (r.target.rfind("/dl/", 0) != 0) continue;
    auto it = r.headers.find("Range");
    // The header must name exactly the length on disk: with 4,194,304 bytes kept it is
    // "bytes=4194304-".
    if (it != r.headers.end()) ranged = it->second == "bytes=" + std::to_string(kept) + "-";
  }
  EXPECT_TRUE(ranged);
}

// A service may answer the data request with an error body and an accepted
// status: whatever the file's size and however the body arrives, the
// download ends with the body's error and the file keeps what it had.
TEST_F(EnterpriseEmulatorTest, ErrorBodyWithAcceptedStatusNeverReachesTheFile) {
  const std::string body = "<error><code>FileNotFound</code><message>gone</message></error>";
  const std::error_code expected = MakeServerErrorCode(ServerErrorNameToValue("FileNotFound"));
  const std::string fileId = Stored("big.bin").id;
  // A body exactly as long as the file is the file's data (see below).
  const uint64_t sizes[] = {body.size() / 6, body.size() - 1, body.size() + 1, 1000};
  for (const uint64_t total : sizes) {
    for (const BodySplit& split : kSplits) {
      for (const uint64_t partial : {uint64_t{0}, total / 2}) {
        SCOPED_TRACE("file of " + std::to_string(total) + " bytes, " + std::to_string(partial) + " there, " +
                     split.name);
        const auto path = dir_.path() / "error.part";
        // Filler that does not occur in the error body's opening, so overwritten or appended bytes
        // would show in the comparison.
        const std::string before(partial, 'p');
        std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
        emu_->AddFault(AnswerWith("/dl/*", body, "application/xml", split));
        auto pieces = std::make_shared<PieceCounter>();
        EXPECT_EQ(Download(fileId, path, total, nullptr, pieces), expected);
        emu_->ClearFaults();
        // Confirms that the body really came in the intended pieces; otherwise the split cases
        // could all pass as one.
        EXPECT_EQ(pieces->pieces, PiecesOf(body, split));
        EXPECT_EQ(ReadFile(path), before);
      }
    }
  }
}

// What only looks like an error answer is a file like any other: a document
// with no "error" element, an "error" element without a code, and an error
// answer after a zero byte. A resumed download answered with the whole file
// starts the file again.
TEST_F(EnterpriseEmulatorTest, FilesThatLookLikeErrorAnswersArriveWhole) {
  // The third body joins a one-character string to the rest because a literal starting with a zero
  // byte would convert to an empty string.
  const std::string bodies[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><item id=\"a\"/></config>\n",
      "<error><message>no code, so this is a file</message></error>",
      std::string(1, '\0') + "<error><code>FileNotFound</code></error>",
  };
  const std::string fileId = Stored("big.bin").id;
  for (const std::string& body : bodies) {
    for (const BodySplit& split : kSplits) {
      for (const uint64_t partial : {uint64_t{0}, uint64_t{4}}) {
        SCOPED_TRACE(body.substr(0, 20) + ", " + std::to_string(partial) + " there, " + split.name);
        const auto path = dir_.path() / "doc.part";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(partial, 'p');
        emu_->AddFault(AnswerWith("/dl/*", body, "application/xml", split));
        // The total is the body's own length. With four bytes there the request asks for the rest,
        // but status 200 brings everything, so the four filler bytes must be gone at the end.
        EXPECT_FALSE(Download(fileId, path, body.size()));
        emu_->ClearFaults();
        EXPECT_EQ(ReadFile(path), body);
      }
    }
  }
}

// A service error answer: <error> with a code, padded with spaces inside
// the element to `size` bytes, then `tail`.
std::string LookAlike(const std::string& code, size_t size, const std::string& tail = {}) {
  const std::string head = "<error><code>" + code + "</code>";
  const std::string end = "</error>";
  EXPECT_GE(size, head.size() + end.size() + tail.size());
  return head + std::string(size - head.size() - end.size() - tail.size(), ' ') + end + tail;
}

// Bytes that are no text: a zero byte after the document, then binary.
std::string BinaryTail(size_t n) {
  std::string tail(1, '\0');
  // Multiplying by an odd number modulo 256 runs through all byte values before repeating. The
  // first byte made here is 131 + 7 = 138.
  for (size_t i = 1; i < n; ++i) tail += static_cast<char>((i * 131 + 7) & 0xff);
  return tail;
}

// A stored file whose whole content reads as the service's error answer is
// still a file: it arrives intact, fresh or resumed, however the body comes,
// up to a whole block and past it.
TEST_F(EnterpriseEmulatorTest, StoredFilesThatReadAsErrorAnswersDownloadIntact) {
  struct Case {
    const char* name;
    std::string content;
    bool split;  // also in pieces and byte by byte
  };
  // The last two sizes lie on either side of the hold-back limit: 4,194,304 bytes can be held as a
  // whole, while one more goes past a block. The large files skip the piecewise runs, which would
  // take millions of pieces.
  const Case cases[] = {
      {"37 bytes, unknown code", LookAlike("X", 37), true},
      {"63 bytes, FileNotFound", LookAlike("FileNotFound", 63), true},
      {"101 bytes, InternalError", LookAlike("InternalError", 101), true},
      {"1,264 bytes, binary after a zero byte", LookAlike("FileNotFound", 1264, BinaryTail(1000)), true},
      {"3 MiB", LookAlike("InternalError", 3 << 20, BinaryTail(1 << 20)), false},
      {"one whole block", LookAlike("FileNotFound", 4194304), false},
      {"one byte past a block", LookAlike("FileNotFound", 4194305), false},
  };
  ASSERT_EQ(GetDownloadBufferSize(), 4194304) << "the sizes above are about one block";
  const BodySplit whole[] = {kSplits[0]};
  for (const Case& c : cases) {
    const std::string fileId = AddStored(std::string(c.name) + ".xml", c.content);
    // Both arms are turned into spans because arrays of different lengths have no common type. The
    // arrays outlive the loop, so the span stays valid.
    for (const BodySplit& split : c.split ? std::span<const BodySplit>(kSplits) : std::span<const BodySplit>(whole)) {
      for (const uint64_t partial : {uint64_t{0}, uint64_t{10}}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(partial) + " there, " + split.name);
        const auto path = dir_.path() / "stored.part";
        // The partial file holds the content's real first bytes, since a resumed download keeps
        // them and the result must match as a whole.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content.substr(0, partial);
        if (split.pieceBytes != 0) {
          emu::FaultRule pieces;
          pieces.path = "/dl/*";
          // This rule sets no status and no body, just the piece size. In place of halves it uses
          // pieces of 7 bytes, so 37 bytes come as five pieces of 7 and one of 2.
          pieces.piece_bytes = static_cast<int64_t>(split.pieceBytes == SIZE_MAX ? 7 : split.pieceBytes);
          emu_->AddFault(pieces);
        }
        EXPECT_FALSE(Download(fileId, path, c.content.size())) << "the file, not an error";
        emu_->ClearFaults();
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
        EXPECT_TRUE(ReadFile(path) == c.content) << "intact";
      }
    }
  }
}

// The URL download reads a JSON error body the same way.
TEST_F(EnterpriseEmulatorTest, UrlDownloadKeepsJsonErrorBodiesOutOfTheFile) {
  const std::string base = emu_->HostUrl("api_transfer_host") + "/ext/" + Stored("readme.txt").id;
  const auto target = dir_.path() / "fetched";
  std::filesystem::create_directories(target);
  struct Case {
    std::string body;
    std::error_code error;
  };
  // The first two are error answers, whatever the order of members or leading white space. The
  // rest are data: an empty code, an array in place of an object, and plain text that mentions
  // errorCode. Their expected error is a default std::error_code, which means success.
  const Case cases[] = {
      {R"({"errorCode":"FileNotFound","errorMsg":"gone"})", MakeServerErrorCode(ServerErrorNameToValue("FileNotFound"))},
      {"\n  {\"errorMsg\":\"order does not matter\",\"errorCode\":\"FileNotFound\"}", MakeServerErrorCode(ServerErrorNameToValue("FileNotFound"))},
      {R"({"errorCode":"","data":[1,2,3]})", {}},
      {R"([{"errorCode":"FileNotFound"}])", {}},
      {R"(name,errorCode
a,FileNotFound
)", {}},
  };
  for (const Case& c : cases) {
    for (const BodySplit& split : kSplits) {
      SCOPED_TRACE(c.body + ", " + split.name);
      emu_->AddFault(AnswerWith("/ext/*", c.body, "application/json", split));
      auto request = std::make_shared<eRestAPI::OVDownloadURLData>(base, (target / "f.bin").wstring());
      auto future = Run(request, std::make_shared<SyncHttpScheduleManager>());
      emu_->ClearFaults();
      EXPECT_EQ(future->GetError(), c.error);
      ::close(request->GetFileHandle());
      // The handle is closed by the test before the file is read back. After an error answer the
      // temporary file must be empty; otherwise it holds the body byte for byte.
      EXPECT_EQ(ReadFile(request->GetTempFilePath()), c.error ? std::string() : c.body);
    }
  }
}

TEST_F(EnterpriseEmulatorTest, UrlDownloadNamesAndHostileNames) {
  emu::StoredFile readme = Stored("readme.txt");
  std::string base = emu_->HostUrl("api_transfer_host") + "/ext/" + readme.id;
  struct Case {
    const char* name;
    std::string query;
    std::string fileName;
  };
  // The names are checked after percent-decoding: "..%2F..%2Fescape.txt" reads "../../escape.txt",
  // of which just the last part may remain. A bare ".." leaves no usable name, so the fallback is
  // expected.
  const Case cases[] = {
      {"announced name", "", "readme.txt"},
      {"name with a space", "?name=my%20notes.txt", "my notes.txt"},
      {"climbing out of the folder", "?name=..%2F..%2Fescape.txt", "escape.txt"},
      {"dot-dot only", "?name=..", "test.data"},
  };
  auto target = dir_.path() / "downloads";
  std::filesystem::create_directories(target);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = std::make_shared<eRestAPI::OVDownloadURLData>(base + c.query, target.wstring());
    auto future = Run(request, std::make_shared<SyncHttpScheduleManager>());
    ASSERT_FALSE(future->GetError()) << future->GetError().message();
    EXPECT_EQ(request->GetFileName(), c.fileName);
    std::filesystem::path temp(request->GetTempFilePath());
    // The file has to lie directly in the target folder, whatever path the announced name
    // contained.
    EXPECT_EQ(temp.parent_path(), target);
    EXPECT_EQ(temp.filename().string(), c.fileName + ".ovdl");
    EXPECT_EQ(request->GetContentLength(), readme.size);
    EXPECT_EQ(request->GetTransferredSize(), static_cast<uint64_t>(readme.size));
    ::close(request->GetFileHandle());
    EXPECT_EQ(FileMd5(temp), Lower(readme.md5));
  }
  // A target file path names the file itself.
  auto request = std::make_shared<eRestAPI::OVDownloadURLData>(base, (target / "my.file.zip").wstring());
  auto future = Run(request, std::make_shared<SyncHttpScheduleManager>());
  ASSERT_FALSE(future->GetError());
  EXPECT_EQ(request->GetFileName(), "my.file.zip");
  EXPECT_EQ(std::filesystem::path(request->GetTempFilePath()), target / "my.file.zip.ovdl");
  ::close(request->GetFileHandle());

  // An existing folder whose name holds a dot is still a folder.
  auto dotted = dir_.path() / ".cache" / "build1.2";
  std::filesystem::create_directories(dotted);
  // Compare my.file.zip above: here the path exists as a folder, and that decides, not the dot in
  // its last part.
  auto intoDotted = std::make_shared<eRestAPI::OVDownloadURLData>(base, dotted.wstring());
  ASSERT_FALSE(Run(intoDotted, std::make_shared<SyncHttpScheduleManager>())->GetError());
  EXPECT_EQ(std::filesystem::path(intoDotted->GetTempFilePath()), dotted / "readme.txt.ovdl");
  ::close(intoDotted->GetFileHandle());

  // A folder that cannot take the file fails at once.
  auto blocked = std::make_shared<eRestAPI::OVDownloadURLData>(base, (target / "no-such-dir" / "x").wstring());
  auto failed = Run(blocked, std::make_shared<SyncHttpScheduleManager>());
  // The parent folder is missing, so no file can be created. The error is the file access one, and
  // the handle stays at -1, leaving nothing to close.
  EXPECT_EQ(failed->GetError(), MakeTxErrorCode(ND_ERR_DOWNLOAD_FILE_ACCESS));
  EXPECT_EQ(blocked->GetFileHandle(), -1);
}

namespace {

// Records the progress calls of a download (on the transfer's thread).
class ProgressRecorder : public eRestAPI::TransferProgressObserver {
 public:
  void OnTransferProgress(const std::shared_ptr<eRestAPI::HttpRequestBase>& request, int64_t done,
                          int64_t chunk, int32_t third) override {
    // The running total must grow by at least the chunk reported: after 100 with a chunk of 20,
    // done must be 120 or more. A missing request, a non-zero third argument or an empty chunk
    // also clears the flag, which is not set again.
    if (!request || third != 0 || chunk <= 0 || done < last_ + chunk) ordered_ = false;
    last_ = done;
    ++calls_;
  }
  int64_t last_ = 0;
  int calls_ = 0;
  bool ordered_ = true;
};

}  // namespace

TEST_F(EnterpriseEmulatorTest, ProgressAndQueriesWhileDownloading) {
  emu::StoredFile big = Stored("big.bin");
  auto sync = std::make_shared<SyncHttpScheduleManager>();
  auto addr = Run(std::make_shared<eRestAPI::OVGetDownloadAddr>(corp_.corpId, "", big.id, 1), sync);
  ASSERT_FALSE(addr->GetError());
  auto path = dir_.path() / "progress.bin";
  // O_TRUNC starts from an empty file, which matches the start offset of 0 passed below.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  auto data = std::make_shared<eRestAPI::OVDownloadFileData>(
      fd, addr->GetResult()->fileDownloadUrl, corp_.corpId, big.size, addr->GetResult()->serverDate,
      0, true, 0x20000);
  auto recorder = std::make_shared<ProgressRecorder>();
  // Set before Execute, so that the first bytes are reported as well.
  data->SetProgressObserver(recorder);
  EXPECT_EQ(data->GetTransferredSize(), 0u);

  // The transfer engine's timer asks from another thread while bytes arrive.
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> seen{0};
  // The thread uses the locals by reference and must be joined while they still exist. It is the
  // sole writer of seen, so a separate load and store are enough to keep the maximum.
  std::thread poller([&] {
    while (!stop.load()) {
      uint64_t now = data->GetTransferredSize();
      if (now > seen.load()) seen = now;
      data->UpdateCurlInfo(1000);
      EXPECT_FALSE(data->IsSpeedLimited());
      std::this_thread::yield();
    }
  });
  auto future = Run(data, sync);
  // Stop and join come before the next ASSERT: returning with a joinable std::thread would
  // terminate the process.
  stop = true;
  poller.join();
  ::close(fd);
  ASSERT_FALSE(future->GetError()) << future->GetError().message();
  EXPECT_EQ(data->GetTransferredSize(), static_cast<uint64_t>(big.size));
  EXPECT_LE(seen.load(), static_cast<uint64_t>(big.size));
  // More than one call shows that the body came in several chunks, without which the order check
  // would mean little.
  EXPECT_GT(recorder->calls_, 1);
  EXPECT_TRUE(recorder->ordered_);
  EXPECT_EQ(recorder->last_, big.size);
  EXPECT_EQ(FileMd5(path), Lower(big.md5));
}
