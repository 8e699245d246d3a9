// Folder downloads through the whole engine against the service emulator in
// this process, with a batch of two files so that admission, paging and the
// re-read from the first row all happen: what lands on disk, the folder's
// end state and counters, and what the emulator was asked.
#include "transfer/trans_folder_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "emulator/store.h"
#include "emulator/util.h"
#include "net/http_scheduler.h"
#include "transfer/engine_emulator_fixture.h"
#include "transfer/uimodel/trans_ui_task_manager.h"

using namespace enginetest;

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the collector tells of a folder's files.
class SubListListener : public ITransUITaskListener {
 public:
  void TransSubItemListChanged(std::shared_ptr<TransUISubItemListMix> lists) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lists_.push_back(lists);
  }
  void TransSubItemStateChanged(std::shared_ptr<TRANS_STATECHANGED>) override { ++rows; }
  std::shared_ptr<TransUISubItemListMix> Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lists_.empty() ? nullptr : lists_.back();
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(lists_.size());
  }
  std::atomic<int> rows{0};

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<TransUISubItemListMix>> lists_;
};

class FolderDownloadTest : public EngineEmulatorFixture {
 protected:
  void SetUp() override {
    // The listings travel on the file-operations service's lanes.
    HttpScheduleManagerRegistry::Get().StartAll();
    EngineEmulatorFixture::SetUp();
    if (HasFatalFailure()) return;
    SetConfigItem("foldertask_cache_num", "2");
    Restart();
    for (const auto& f : emu_->ListFiles())
      if (f.name == "big.bin") space_ = f.space;
    ASSERT_EQ(space_.rfind("corp:", 0), 0u);
    SetCurCorpId(Utf8ToWide(space_.substr(5)));
    downloads_ = folders_.root() / "downloads";
    fs::create_directories(downloads_);
  }
  void TearDown() override {
    EngineEmulatorFixture::TearDown();
    SetCurCorpId(L"");
  }

  emu::Store& store() { return emu_->store(); }
  int64_t CorpRoot() {
    for (const auto& item : store().Children(0))
      if (item.space == space_ && item.is_folder) return item.id;
    ADD_FAILURE() << "no root folder";
    return 0;
  }
  int64_t Child(int64_t parent, const std::string& name) {
    for (const auto& item : store().Children(parent))
      if (item.name == name) return item.id;
    ADD_FAILURE() << "no item " << name;
    return 0;
  }
  int64_t AddFolder(int64_t parent, const std::string& name) {
    emu::Item item;
    item.space = space_;
    item.parent = parent;
    item.name = name;
    item.is_folder = true;
    return store().AddItem(item);
  }
  // withContent false: the listing names the file but its bytes are missing.
  int64_t AddFile(int64_t parent, const std::string& name, const std::string& content, bool withContent = true) {
    emu::Item item;
    item.space = space_;
    item.parent = parent;
    item.name = name;
    item.size = static_cast<int64_t>(content.size());
    item.md5 = emu::Md5Hex(content);
    if (withContent) {
      std::string md5;
      EXPECT_TRUE(store().PutContent(content, &md5));
    }
    return store().AddItem(item);
  }
  std::string ContentOf(const emu::Item& item) { return ReadWhole(store().ContentPath(item.md5, item.size)); }

  // A folder download as the list model makes it.
  std::shared_ptr<TransTaskContext> Download(int64_t folderId, const std::string& name) {
    auto context = std::make_shared<CTransFolderDownloadTaskContext>();
    context->SetTaskName(name);
    context->SetDownloadFileID(std::to_string(folderId));
    context->SetLocalPath(FromFsPath(downloads_ / name));
    context->SetState(TRANS_STATUS_WAITING);
    context->SetDBFlag(kTransDBFlagNew);
    EXPECT_FALSE(manager_->AddDownloadTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0));
    return context;
  }
  // Waits until the folder ended once more (complete or failed).
  bool WaitEnd(const std::shared_ptr<TransTaskContext>& folder, int ends = 1) {
    return WaitFor([&] { return progress_.Count("finished", folder) + progress_.Count("removed", folder) >= ends; });
  }
  static std::vector<uint32_t> Counters(const std::shared_ptr<TransTaskContext>& folder) {
    return {folder->GetSumCount(), folder->GetFinishedCount(), folder->GetErrorCount()};
  }

  // Every folder of the cloud tree exists locally, every file byte for byte;
  // returns the number of files compared.
  int ExpectSameTree(int64_t folderId, const fs::path& local) {
    EXPECT_TRUE(fs::is_directory(local)) << local;
    int files = 0;
    for (const auto& item : store().Children(folderId)) {
      if (item.is_folder) {
        files += ExpectSameTree(item.id, local / item.name);
      } else {
        EXPECT_EQ(ReadWhole(local / item.name), ContentOf(item)) << item.name;
        ++files;
      }
    }
    return files;
  }
  // Every regular file below the folder, by its path relative to it.
  static std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadWhole(entry.path());
    return files;
  }
  int Listings() { return emu_->RequestCount("/api/listCompanyFiles.action"); }
  int DataRequests() {
    int n = 0;
    for (const auto& r : emu_->Requests(""))
      if (r.target.rfind("/dl/", 0) == 0) ++n;
    return n;
  }

  std::string space_;
  fs::path downloads_;
};

TEST_F(FolderDownloadTest, CorporateTreeLandsByteIdenticalBesideExistingFiles) {
  const int64_t pictures = Child(CorpRoot(), "Pictures");
  ASSERT_NE(pictures, 0);
  AddFolder(pictures, "Empty");
  // A file of the same name already on disk keeps its bytes; the cloud's
  // copy gets the first free name.
  fs::create_directories(downloads_ / "Pictures");
  std::ofstream(downloads_ / "Pictures" / "logo.png") << "mine";
  emu_->ResetRequests();

  auto folder = Download(pictures, "Pictures");
  ASSERT_TRUE(WaitEnd(folder));
  EXPECT_EQ(folder->GetState(), TRANS_STATUS_COMPLETE);
  EXPECT_EQ(ReadWhole(downloads_ / "Pictures" / "logo.png"), "mine");
  fs::rename(downloads_ / "Pictures" / "logo(1).png", downloads_ / "Pictures" / "moved");
  fs::rename(downloads_ / "Pictures" / "logo.png", downloads_ / "Pictures" / "logo(1).png");
  fs::rename(downloads_ / "Pictures" / "moved", downloads_ / "Pictures" / "logo.png");
  const int files = ExpectSameTree(pictures, downloads_ / "Pictures");
  EXPECT_GT(files, 20);
  EXPECT_EQ(Counters(folder), (std::vector<uint32_t>{uint32_t(files), uint32_t(files), 0}));
  EXPECT_TRUE(fs::is_directory(downloads_ / "Pictures" / "Empty"));
  // One listing per cloud folder, each file fetched once, no partial file left.
  EXPECT_EQ(Listings(), 4);
  EXPECT_EQ(DataRequests(), files);
  for (const auto& [path, unused] : FilesBelow(downloads_ / "Pictures"))
    EXPECT_NE(fs::path(path).extension(), ".ovdl") << path;
}

}  // namespace
