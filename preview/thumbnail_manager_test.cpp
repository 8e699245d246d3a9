#include "preview/thumbnail_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <algorithm>
#include <thread>

#include <pugixml.hpp>

#include "account/sign_in_engine.h"
#include "api/emulator_fixture.h"
#include "core/other_user_test_util.h"
#include "core/special_file_test_util.h"
#include "core/setting_testenv.h"
#include "core/test_tempdir.h"
#include "net/session_manager.h"
#include "platform/image_codec.h"
#include "transfer/trans_thumbnail_handler.h"

namespace fs = std::filesystem;

namespace {

// Records what the manager reports, from whatever thread.
class ResultRecorder : public CThumbnailManagerListener {
 public:
  struct Result {
    std::string fileId;
    std::string path;
  };
  void GetDownloadInfoDidFinished(THUMBNAIL_DOWNLOADINFO* info) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_results.push_back({info->context ? info->context->fileId : std::string(), info->localPath});
    m_changed.notify_all();
  }
  void ThumbnailDownloadFailed(PREVIEWFAIL_INFO* info) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_failures.push_back(*info);
    m_changed.notify_all();
  }
  // Waits until count results arrived (false after 30 s).
  bool WaitFor(std::size_t count, const std::function<void()>& sample = {}) {
    std::unique_lock<std::mutex> lock(m_lock);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_results.size() < count) {
      if (m_changed.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) ==
              std::cv_status::timeout &&
          std::chrono::steady_clock::now() >= until)
        return false;
      if (sample) {
        lock.unlock();
        sample();
        lock.lock();
      }
    }
    return true;
  }
  // Waits until every id has a result (a wrapped pass may report one twice).
  bool WaitForIds(const std::set<std::string>& ids, const std::function<void()>& sample = {}) {
    for (std::size_t n = 1;; ++n) {
      std::set<std::string> seen;
      for (const auto& r : Results()) seen.insert(r.fileId);
      if (std::includes(seen.begin(), seen.end(), ids.begin(), ids.end())) return true;
      if (!WaitFor(n, sample)) return false;
    }
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_results.clear();
    m_failures.clear();
  }
  std::vector<Result> Results() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_results;
  }
  std::vector<PREVIEWFAIL_INFO> Failures() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_failures;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Result> m_results;
  std::vector<PREVIEWFAIL_INFO> m_failures;
};

class ThumbnailManagerTest : public apitest::ClientEmulatorFixture {
 protected:
  void SetUp() override {
    savedTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    ClientEmulatorFixture::SetUp();
    if (HasFatalFailure()) return;
    SetConfigItem("thumbnaildownloadthread_num", "2");
    eRestAPI::SessionManager::Get()->SetSession(session_, nullptr);
  }
  void TearDown() override {
    // As the library's shut-down does.
    StopThumbnailManagers();
    for (int mode : {1, 2, 3}) {
      CThumbnailManager::ForMode(mode).RemoveListener(&recorder_);
      CThumbnailManager::ForMode(mode).Reset();
    }
    eRestAPI::SessionManager::Get()->ClearSession();
    ClientEmulatorFixture::TearDown();
    if (savedTmp_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", savedTmp_.c_str(), 1);
  }
  void SetConfigItem(const std::string& id, const std::string& value) {
    pugi::xml_document doc;
    auto file = config_ / "transfercfg.xml";
    ASSERT_TRUE(doc.load_file(file.c_str()));
    auto item = doc.document_element().find_child_by_attribute("item", "id", id.c_str());
    if (!item) {
      item = doc.document_element().append_child("item");
      item.append_attribute("id") = id.c_str();
      item.append_attribute("value");
    }
    item.attribute("value") = value.c_str();
    ASSERT_TRUE(doc.save_file(file.c_str()));
  }
  // A listing record of a stored picture with the emulator's icon addresses.
  std::shared_ptr<FILE_INFO> Record(const std::string& name) {
    auto record = std::make_shared<FILE_INFO>();
    for (const auto& f : emu_->ListFiles())
      if (f.name == name) {
        record->id = f.id;
        record->size = f.size;
        record->md5 = f.md5;
      }
    record->name = name;
    record->mediaType = 1;
    const std::string base = emu_->HostUrl("api_transfer_host") + "/icon/";
    record->icon.smallUrl = base + "small/" + record->id;
    record->icon.mediumUrl = base + "medium/" + record->id;
    record->icon.largeUrl = base + "large/" + record->id;
    record->icon.max600 = base + "max600/" + record->id;
    return record;
  }
  std::shared_ptr<_thumbnailContentext> Context(const FILE_INFO& record) {
    auto context = std::make_shared<_thumbnailContentext>();
    context->fileId = record.id;
    context->mediaType = 1;
    return context;
  }
  int IconRequests() {
    int n = 0;
    for (const auto& r : emu_->Requests("")) n += r.target.rfind("/icon/", 0) == 0 ? 1 : 0;
    return n;
  }
  CThumbnailManager& StartList() {
    StartThumbnailManagers();  // as the library's start-up does
    CThumbnailManager& manager = CThumbnailManager::Get();
    manager.AddListener(&recorder_);
    return manager;
  }
  static std::pair<int, int> SizeOf(const std::string& path) {
    plat::DecodedImage img;
    if (!plat::DecodeImageFile(path, img)) return {0, 0};
    return {img.width, img.height};
  }

  TestTempDir tmp_;
  std::string savedTmp_;
  ResultRecorder recorder_;
};

TEST_F(ThumbnailManagerTest, ListingPicturesReachTheCacheWithinTheSlots) {
  CThumbnailManager& manager = StartList();
  EXPECT_EQ(manager.GetConfiguredSlots(), 2);
  const std::vector<std::string> names = {"Site 01.jpg", "Site 02.jpg", "Site 03.png", "Site 05.jpg",
                                          "Site 06.jpg", "Site 09.jpg", "Site 10.jpg"};
  emu::FaultRule slow;
  slow.path = "/icon/*";
  slow.delay_ms = 100;
  slow.count = -1;
  emu_->AddFault(slow);
  manager.ResetRequestQueue(0);
  std::set<std::string> ids;
  for (const auto& name : names) {
    auto record = Record(name);
    ids.insert(record->id);
    manager.AddThumbnailRequest(record.get(), kThumbnailSizeSmall, Context(*record), 0);
  }
  manager.WakeWorker();
  // The slots bound the downloads at once. A finished download gives its
  // slot back before it leaves the running map, so that map may briefly
  // hold one more than the slots.
  int32_t mostInUse = 0;
  std::size_t mostRunning = 0;
  ASSERT_TRUE(recorder_.WaitForIds(ids, [&] {
    mostInUse = std::max(mostInUse, manager.GetConfiguredSlots() - manager.GetFreeSlots());
    mostRunning = std::max(mostRunning, manager.GetRunningCount());
  }));
  EXPECT_LE(mostInUse, 2);
  EXPECT_LE(mostRunning, 3u);
  EXPECT_EQ(IconRequests(), static_cast<int>(names.size()));
  ASSERT_TRUE(recorder_.WaitFor(names.size()));
  for (const auto& r : recorder_.Results()) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(fs::path(r.path).parent_path(), tmp_.path() / "LumoraTemp" / "2_ID");
    const auto size = SizeOf(r.path);
    EXPECT_GT(size.first, 0);
    EXPECT_LE(std::max(size.first, size.second), 320);  // medium class, shrunk when large
  }
  EXPECT_EQ(SizeOf(CThumbnailManager::Get().ThumbnailFilePath(Record("Site 01.jpg")->id, 2)),
            (std::pair<int, int>{67, 90}));

  // The same listing again: every answer comes from the cache.
  emu_->ResetRequests();
  manager.ResetRequestQueue(0);
  recorder_.Clear();
  for (const auto& name : names) {
    auto record = Record(name);
    manager.AddThumbnailRequest(record.get(), kThumbnailSizeSmall, Context(*record), 0);
  }
  manager.WakeWorker();
  ASSERT_TRUE(recorder_.WaitForIds(ids));
  EXPECT_EQ(IconRequests(), 0);
  // A slot is given back after its listeners were told.
  for (int i = 0; i < 3000 && manager.GetFreeSlots() != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(manager.GetFreeSlots(), 2);
}

// Under the usual umask, on a fresh temporary folder: the cache folders are
// 0700 and every picture 0600 as they are made (nothing narrows them before
// the next start), shrunk ones included, and nothing of them is written
// outside the cache.
TEST_F(ThumbnailManagerTest, CachedPicturesArePrivateFromTheFirstByte) {
  fs::remove_all(tmp_.path() / "LumoraTemp");
  const mode_t oldMask = ::umask(022);
  CThumbnailManager& manager = StartList();
  manager.ResetRequestQueue(0);
  std::set<std::string> ids;
  // Large pictures give icons that are shrunk, small ones icons kept as they come.
  for (const char* name : {"Site 01.jpg", "Site 03.png", "Site 06.jpg", "Site 07.jpg"}) {
    auto record = Record(name);
    ids.insert(record->id);
    manager.AddThumbnailRequest(record.get(), kThumbnailSizeSmall, Context(*record), 0);
  }
  manager.WakeWorker();
  const bool arrived = recorder_.WaitForIds(ids);
  ::umask(oldMask);
  ASSERT_TRUE(arrived);
  // A wrapped pass may report a picture twice.
  std::set<std::string> cached;
  for (const auto& r : recorder_.Results())
    if (!r.path.empty()) cached.insert(r.fileId);
  EXPECT_EQ(cached, ids);

  std::vector<fs::path> outside;
  for (const auto& entry : fs::directory_iterator(tmp_.path()))
    if (entry.path().filename() != "LumoraTemp") outside.push_back(entry.path());
  EXPECT_TRUE(outside.empty()) << outside.front();
  auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  EXPECT_EQ(mode(tmp_.path() / "LumoraTemp"), 0700);
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tmp_.path() / "LumoraTemp")) {
    SCOPED_TRACE(entry.path());
    if (entry.is_directory()) {
      EXPECT_EQ(mode(entry.path()), 0700);
    } else {
      EXPECT_EQ(mode(entry.path()), 0600);
      ++files;
    }
  }
  EXPECT_GE(files, ids.size());
}

// Another user of the machine made the picture cache and its class folders
// first, open to all: no picture of ours goes into them and none of theirs
// is taken for ours; a private folder of ours holds the pictures instead.
TEST_F(ThumbnailManagerTest, AnotherUsersCacheFolderIsNeverUsed) {
  if (!othertest::CanActAsOtherUser()) GTEST_SKIP() << "acting as another user needs root";
  othertest::SharedTempDir shared;
  ScopedEnv tmpdir("TMPDIR", shared.path().string());
  const fs::path ours = tmp_.path() / "cache" / "LumoraTemp";
  ScopedEnv cacheRoot("XDG_CACHE_HOME", ours.parent_path().string());
  const fs::path theirs = shared.path() / "LumoraTemp";
  ASSERT_TRUE(othertest::MakeFoldersAsOtherUser({theirs, theirs / "1_ID", theirs / "2_ID"}));
  CThumbnailManager& manager = StartList();
  manager.ResetRequestQueue(0);
  std::set<std::string> ids;
  for (const char* name : {"Site 01.jpg", "Site 03.png", "Site 06.jpg"}) {
    auto record = Record(name);
    ids.insert(record->id);
    // A picture of theirs under our name is not a cache hit.
    std::ofstream(theirs / "2_ID" / ("2_" + record->id + CacheExtensionOf(name))) << "planted";
    manager.AddThumbnailRequest(record.get(), kThumbnailSizeSmall, Context(*record), 0);
  }
  manager.WakeWorker();
  ASSERT_TRUE(recorder_.WaitForIds(ids));
  for (const auto& r : recorder_.Results()) {
    SCOPED_TRACE(r.path);
    ASSERT_EQ(r.path.rfind((ours / "").string(), 0), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(r.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(SizeOf(r.path), std::make_pair(0, 0));
  }
  EXPECT_TRUE(fs::is_empty(theirs / "1_ID"));
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(theirs / "2_ID")) left += ScopedUserFolders::Read(entry.path()) == "planted";
  EXPECT_EQ(left, ids.size());
}

TEST_F(ThumbnailManagerTest, APassStartsAtTheCursor) {
  SetConfigItem("thumbnaildownloadthread_num", "1");
  CThumbnailManager& manager = StartList();
  manager.ResetRequestQueue(0);
  std::vector<std::string> ids;
  for (const char* name : {"Site 11.jpg", "Site 12.jpg", "Site 13.png", "Site 14.jpg", "Site 15.jpg"}) {
    auto record = Record(name);
    ids.push_back(record->id);
    manager.AddThumbnailRequest(record.get(), kThumbnailSizeSmall, Context(*record), 0);
  }
  manager.SetRequestCursor(3);
  manager.WakeWorker();
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Results()[0].fileId, ids[3]);
}

TEST_F(ThumbnailManagerTest, CacheHitsFallBackToTheOtherSmallClass) {
  CThumbnailManager& manager = StartList();
  auto record = Record("Site 16.jpg");
  // Only the small class is on disk: a medium request is answered with it.
  const std::string small = CacheFilePath(1, record->id, ".jpg", true);
  std::ofstream(small) << "x";
  std::string path;
  EXPECT_TRUE(manager.GetLocalThumbnailPath(record.get(), 2, path, 0));
  EXPECT_EQ(path, small);
  EXPECT_FALSE(manager.GetLocalThumbnailPath(record.get(), 8, path, 0));
  manager.ResetRequestQueue(0);
  manager.AddThumbnailRequest(record.get(), 2, Context(*record), 0);
  manager.WakeWorker();
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Results()[0].path, small);
  EXPECT_EQ(IconRequests(), 0);
}

TEST_F(ThumbnailManagerTest, HostileIdsAndNamesGetNoPathAndNoTask) {
  struct Case {
    const char* name;
    std::string id;
    std::string fileName;
  } cases[] = {
      {"separator in the id", "../../etc", "a.jpg"},
      {"backslash in the id", "a\\b", "a.jpg"},
      {"dot-dot id", "..", "a.jpg"},
      {"control character", std::string("a\x01", 2), "a.jpg"},
      {"reserved character", "a:b", "a.jpg"},
      {"overlong id", std::string(300, '7'), "a.jpg"},
      {"empty id", "", "a.jpg"},
      {"separator in the extension", "77", "a.j/../../pg"},
      {"overlong extension", "78", "a." + std::string(40, 'j')},
      {"no extension", "79", "noextension"},
  };
  CThumbnailManager& manager = StartList();
  manager.ResetRequestQueue(0);
  auto good = Record("Site 17.jpg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILE_INFO record = *good;
    record.id = c.id;
    record.name = c.fileName;
    std::string path = "untouched";
    EXPECT_FALSE(manager.GetLocalThumbnailPath(&record, 2, path, 0));
    EXPECT_EQ(path, "untouched");
    manager.AddThumbnailRequest(&record, 2, Context(record), 0);
  }
  // A good request after them still gets its slot.
  manager.AddThumbnailRequest(good.get(), 2, Context(*good), 0);
  manager.WakeWorker();
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Results().back().fileId, good->id);
  EXPECT_EQ(IconRequests(), 1);
  for (const auto& entry : fs::recursive_directory_iterator(tmp_.path())) {
    const std::string p = entry.path().string();
    EXPECT_EQ(p.rfind((tmp_.path() / "LumoraTemp").string(), 0), 0u) << p;
  }
}

TEST_F(ThumbnailManagerTest, FailedDownloadsReportNoPathAndLeaveNoFile) {
  CThumbnailManager& manager = StartList();
  auto record = Record("Site 18.png");
  emu::FaultRule fail;
  fail.path = "/icon/medium/" + record->id;
  fail.status = 500;
  fail.body = "<html>down</html>";
  emu_->AddFault(fail);
  manager.ResetRequestQueue(0);
  manager.AddThumbnailRequest(record.get(), 2, Context(*record), 0);
  manager.WakeWorker();
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Results()[0].path, "");
  EXPECT_FALSE(fs::exists(manager.ThumbnailFilePath(record->id, 2, ".png")));
  EXPECT_EQ(manager.GetFreeSlots(), 2);
}

// Something else at a name of the cache, planted where a thumbnail's shrunk
// picture is written first (".small.part") or at its final name: a FIFO
// (whose open would wait for a reader for ever), a link to /dev/zero or to a
// file of the user, a folder. Each is removed without being opened or
// followed, or costs that one thumbnail; the rest of a batch of 30 all
// arrive, and a stale part file of ours is simply replaced.
TEST_F(ThumbnailManagerTest, SomethingElseAtACacheNameCostsAtMostItsThumbnail) {
  enum Outcome { kArrives, kFails, kNoTask };
  using specialfile::Kind;
  const auto special = [](Kind kind) {
    return [kind](const fs::path& p) { return specialfile::PlantSpecial(kind, p); };
  };
  const auto linkToLetter = [this](const fs::path& p) {
    std::error_code ec;
    fs::create_symlink(tmp_.path() / "letter.txt", p, ec);
    return !ec;
  };
  const auto stalePart = [](const fs::path& p) { return static_cast<bool>(std::ofstream(p) << "half a picture"); };
  const struct {
    const char* what;
    const char* suffix;  // after the final name
    std::function<bool(const fs::path&)> plant;
    Outcome outcome;
  } planted[] = {
      {"a FIFO at the part", ".small.part", special(Kind::kFifo), kArrives},
      {"a link to /dev/zero at the part", ".small.part", special(Kind::kZeroLink), kArrives},
      {"a link to a file of the user at the part", ".small.part", linkToLetter, kArrives},
      {"a folder at the part", ".small.part", special(Kind::kFolder), kFails},
      {"a stale part", ".small.part", stalePart, kArrives},
      {"a FIFO at the name", "", special(Kind::kFifo), kArrives},
      {"a link to /dev/zero at the name", "", special(Kind::kZeroLink), kArrives},
      {"a folder at the name", "", special(Kind::kFolder), kNoTask},
  };
  const int plantedCount = static_cast<int>(std::size(planted));
  std::ofstream(tmp_.path() / "letter.txt") << "keep";
  // Pictures whose icons are large enough to be shrunk.
  const char* sources[] = {"Site 01.jpg", "Site 02.jpg", "Site 04.jpg", "Site 05.jpg", "Site 11.jpg",
                           "Site 12.jpg", "Site 16.jpg", "Site 17.jpg", "Site 21.jpg", "Site 22.jpg"};
  const fs::path folder = tmp_.path() / "LumoraTemp" / "2_ID";
  ASSERT_TRUE(fs::create_directories(folder) || fs::is_directory(folder));
  // One download at a time, as shipped: a stalled one would hold up the rest.
  SetConfigItem("thumbnaildownloadthread_num", "1");
  CThumbnailManager& manager = StartList();
  manager.ResetRequestQueue(0);
  specialfile::FifoReleaser release;
  std::vector<std::shared_ptr<FILE_INFO>> records;
  std::set<std::string> reported;
  for (int i = 0; i < 30; ++i) {
    auto record = Record(sources[i % std::size(sources)]);
    record->id = "batch" + std::to_string(i);
    record->name = record->id + ".jpg";
    if (i < plantedCount) {
      const fs::path at = folder / ("2_" + record->name + planted[i].suffix);
      ASSERT_TRUE(planted[i].plant(at)) << planted[i].what;
      release.Add(at);
    }
    if (i >= plantedCount || planted[i].outcome != kNoTask) reported.insert(record->id);
    records.push_back(record);
    manager.AddThumbnailRequest(record.get(), kThumbnailSizeSmall, Context(*record), 0);
  }
  // A pass as soon as a slot is free, as a scrolling list asks for them.
  const bool arrived = recorder_.WaitForIds(reported, [&] { manager.WakeWorker(); });
  std::map<std::string, std::string> paths;
  for (const auto& r : recorder_.Results()) paths[r.fileId] = r.path;
  ASSERT_TRUE(arrived) << paths.size() << " of " << reported.size() << " arrived";
  for (int i = 0; i < 30; ++i) {
    const Outcome outcome = i < plantedCount ? planted[i].outcome : kArrives;
    SCOPED_TRACE(i < plantedCount ? planted[i].what : "nothing planted");
    const fs::path name = folder / ("2_" + records[i]->name);
    if (outcome == kNoTask) {
      EXPECT_EQ(paths.count(records[i]->id), 0u);
      EXPECT_TRUE(fs::is_directory(name));
      continue;
    }
    if (outcome == kFails) {
      EXPECT_EQ(paths[records[i]->id], "");
      EXPECT_FALSE(fs::exists(name));
      continue;
    }
    EXPECT_EQ(paths[records[i]->id], name.string());
    struct stat st {};
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    const auto size = SizeOf(name.string());
    EXPECT_GT(size.first, 0);
    EXPECT_LE(std::max(size.first, size.second), kThumbnailBox);
    EXPECT_FALSE(fs::exists(fs::symlink_status(name.string() + ".small.part")));
  }
  EXPECT_EQ(ScopedUserFolders::Read(tmp_.path() / "letter.txt"), "keep");
}

TEST_F(ThumbnailManagerTest, LargePicturesFailuresAreReportedToo) {
  std::error_code error;
  CThumbnailManager& large = CThumbnailManager::ForMode(3);
  SetConfigItem("picturepreview_num", "5");
  large.Start(error, 5, 3);
  ASSERT_FALSE(error);
  large.AddListener(&recorder_);
  auto record = Record("Site 19.jpg");
  emu::FaultRule fail;
  fail.path = "/icon/max600/" + record->id;
  fail.status = 404;
  fail.count = -1;
  emu_->AddFault(fail);
  large.ResetRequestQueue(0);
  auto context = Context(*record);
  large.AddThumbnailRequest(record.get(), 8, context, 0);
  large.SetCurrentPictureIndex(0);
  large.WakeWorker();
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Results()[0].path, "");
  for (int i = 0; i < 3000 && recorder_.Failures().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(recorder_.Failures().size(), 1u);
  EXPECT_EQ(recorder_.Failures()[0].state, 2);
  EXPECT_EQ(recorder_.Failures()[0].index, 3);
  EXPECT_EQ(recorder_.Failures()[0].error.value(), 10000);
  EXPECT_EQ(recorder_.Failures()[0].context, context);
}

TEST(ThumbnailSelection, NeighboursAlternateAroundTheCurrentPicture) {
  struct Case {
    int center, count;
    std::vector<int> positions;  // steps 0 to 4 of window 5
  } cases[] = {
      {10, 20, {10, 9, 11, 8, 12}},
      {0, 20, {0, -1, 1, -1, 2}},          // before the list: nothing, the budget still goes
      {18, 20, {18, 17, -1, 16, -1}},      // the last position is never a neighbour
      {19, 20, {19, 18, -1, 17, -1}},      // but is chosen as the center
      {2, 3, {2, 1, -1, -1, -1}},          // no step beyond the count
      {5, 3, {-1, -1, -1, -1, -1}},        // a center outside the list
      {-1, 20, {-1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.center) + " of " + std::to_string(c.count));
    std::vector<int> got;
    for (int j = 0; j < 5; ++j) got.push_back(CThumbnailManager::GetNeighbourIndex(c.center, j, 5, c.count));
    EXPECT_EQ(got, c.positions);
  }
  EXPECT_EQ(CThumbnailManager::GetNeighbourIndex(3, 0, 0, 10), -1);  // no window
}

TEST(ThumbnailCache, NamesStayInsideTheirClassFolder) {
  struct Case {
    std::string name, extension;
  } cases[] = {{"a.jpg", ".jpg"}, {"b.tar.gz", ".gz"}, {"c.JPG", ".JPG"}, {"none", ""},
               {"x.j\\g", ""},     {"x.", "."},        {"x.a:b", ""},      {"x." + std::string(20, 'p'), ""}};
  for (const Case& c : cases) EXPECT_EQ(CacheExtensionOf(c.name), c.extension) << c.name;
  EXPECT_TRUE(IsSafeCacheNamePart("123456"));
  EXPECT_TRUE(IsSafeCacheNamePart("fé-ü"));  // UTF-8 stays as it is
  EXPECT_FALSE(IsSafeCacheNamePart("a/b"));
  EXPECT_FALSE(IsSafeCacheNamePart("a..b"));
  const std::string path = CacheFilePath(2, "fé", ".jpg", false);
  EXPECT_NE(path.find("/LumoraTemp/2_ID/2_fé.jpg"), std::string::npos) << path;
  // The path checks the extension itself, whoever made it.
  const char* refused[] = {"", "jpg", ".j/g", "./../../x", ".a..b", ".j\\g", ".a:b", ".\x01", ".abcdefghijklmnop"};
  for (const char* extension : refused) EXPECT_EQ(CacheFilePath(1, "42", extension, false), "") << extension;
  EXPECT_NE(CacheFilePath(1, "42", ".", false), "");
  EXPECT_NE(CacheFilePath(1, "42", ".abcdefghijklmno", false), "");
}

TEST(ThumbnailLifeCycle, StopsOnManagersNeverStartedReturnAtOnce) {
  CThumbnailManager& strip = CThumbnailManager::ForMode(2);
  EXPECT_FALSE(strip.IsStarted());
  strip.StopWorker();
  strip.CancelThumbnailTasks(8);
  strip.CancelFileRequest("1");
  strip.Shutdown();
  strip.Shutdown();  // a second shut-down leaves the codec's count alone
  EXPECT_EQ(plat::ImageCodecUsers(), 0);
}

}  // namespace
