#pragma once
// Test support of the folder services: the account fixture signed in as the
// demo user with its family and corp current, recorders of what the
// file-operations service and the action tips are told, and the thread of
// each HTTP lane.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_test_fixture.h"
#include "account/user_manager.h"
#include "api/corp_file.h"
#include "core/action_counter.h"
#include "core/action_tips.h"
#include "emulator/store.h"
#include "folders/file_system_manager.h"
#include "net/http_scheduler.h"
#include "net/session_manager.h"
#include "net/signal_observer.h"
#include "platform/msgloop.h"

namespace foldertest {

using accounttest::EventLog;
using accounttest::PumpPending;
using accounttest::PumpUntil;
using namespace std::chrono_literals;

constexpr const char* kFamilyId = "300001";
constexpr const char* kCorpId = "500001";

// The runtime of the account tests, and the session manager on lane 0 as
// the library's start-up sets it.
inline void EnsureFolderRuntime() {
  accounttest::EnsureRuntime();
  static std::once_flag once;
  std::call_once(once, [] { CUserManagerDelegate::Get().Init(); });
}

// The action-tips manager replaced by one that records what it is told.
class TipsRecorder : public CActionToolTipsManager {
 public:
  void StartAction(TipsType type) override { log.Add("start " + std::to_string(type)); }
  void StartAction__(TipsType type, bool, int) override { log.Add("start__ " + std::to_string(type)); }
  void FinishedAction(TipsType type, bool failed, bool) override {
    log.Add("finish " + std::to_string(type) + (failed ? " failed" : " ok"));
  }
  void FinishedAction__(TipsType type) override { log.Add("finish__ " + std::to_string(type)); }
  EventLog log;
};

class ScopedTipsRecorder {
 public:
  ScopedTipsRecorder() : saved_(CActionToolTipsManager::Get()), recorder_(std::make_shared<TipsRecorder>()) {
    CActionToolTipsManager::Get() = recorder_;
  }
  ~ScopedTipsRecorder() { CActionToolTipsManager::Get() = saved_; }
  const EventLog& log() const { return recorder_->log; }
  void Clear() { recorder_->log.Clear(); }

 private:
  std::shared_ptr<CActionToolTipsManager> saved_;
  std::shared_ptr<TipsRecorder> recorder_;
};

// Every result of the file-operations service whose cookie is this
// recorder's, with its error value and the thread it came on.
class ServiceRecorder : public CFileSystemManagerListener {
 public:
  ServiceRecorder() { CFileSystemManager::Get().AddListener(this); }
  ~ServiceRecorder() override { CFileSystemManager::Get().RemoveListener(this); }
  void* cookie() { return this; }

  void BatchPasteDeleteFileStart(FSMRESPAR_PASTERDELETESTART* r) override {
    log.Add("start " + std::to_string(r->operation));
  }
  void LoadFolderResponse(FSMRESPAR_LOADFOLDER* r) override {
    if (Ours(r)) {
      Keep(r->folder);
      Logged(r, "LoadFolder");
    }
  }
  void LoadFolderResponse(FSMRESPAR_GETFOLDERLIST* r) override {
    if (Ours(r)) {
      Keep(r->folder);
      Logged(r, "GetFolderList");
    }
  }
  void CreateFolderResponse(FSMRESPAR_CREATEFOLDER* r) override {
    if (Ours(r)) {
      Keep(r->folder);
      Logged(r, "CreateFolder");
    }
  }
  void PasteFileResponse(FSMRESPAR_PASTEFILE* r) override {
    if (Ours(r)) {
      Keep(r->item);
      Logged(r, "PasteFile");
    }
  }
  void BatchDeleteFileResponse(FSMRESPAR_BATCHDELETEFILE* r) override {
    if (Ours(r)) {
      Text(r->fileIds);
      Logged(r, "BatchDelete");
    }
  }
  void GetFolderInfoDidFinished(UMRESPAR_GETFOLDERINFO* r) override {
    if (!Ours(r)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    folderInfo = r->answer;
    coshareId = r->coshareId;
    Logged(r, "FolderInfo");
  }
  void MoveOutResponse(FSMRESPAR_PASTEFILE* r) override {
    if (Ours(r)) {
      Keep(r->item);
      Logged(r, "MoveOut");
    }
  }
  void BatchMoveOutResponse(FSMRESPAR_BATCHPASTEFILE* r) override {
    if (!Ours(r)) return;
    Text(r->fileIds);
    std::lock_guard<std::mutex> lock(mutex_);
    items = r->items;
    Logged(r, "BatchMoveOut");
  }
  void UserActionReportResponse(FSMRESPAR_USERACTIONREPORT* r) override { Mine(r, "UserActionReport"); }
  void FileTransferReportResponse(FSMRESPAR_FILETRANSFERREPORT* r) override {
    if (!Ours(r)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    settings = *r;
    Logged(r, "FileTransferReport");
  }
  void SaveCompanyFileResponse(FSMRESPAR_SAVECORPFILE* r) override {
    if (Ours(r)) {
      Text(std::to_string(r->success));
      Logged(r, "SaveCompanyFile");
    }
  }

  // Waits for the named result.
  bool WaitFor(const std::string& name, int count = 1) {
    return PumpUntil([&] { return log.Count(name) >= count; });
  }
  int Error(const std::string& name) const { return std::stoi(WideToUtf8(log.Last(name).tip)); }
  std::uint32_t Thread(const std::string& name) const { return log.Last(name).thread; }
  std::shared_ptr<FILEBASE_INFO> Record() {
    std::lock_guard<std::mutex> lock(mutex_);
    return record;
  }
  std::string LastText() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text;
  }

  EventLog log;
  std::mutex mutex_;
  std::shared_ptr<FILEBASE_INFO> record;
  std::string text;
  std::shared_ptr<NDRESPAR_GETFOLDERINFO> folderInfo;
  std::string coshareId;
  FileBaseList items;
  ReportSettingsFields settings;

 private:
  bool Ours(SignalResultBase* r) const { return r && r->cookie == this; }
  // Logged after what the answer carries is kept, so a test that waits for
  // the event reads it complete. The error value travels as the event's text.
  void Logged(SignalResultBase* r, const char* name) {
    log.Add(name, Utf8ToWide(std::to_string(r->error.value())));
  }
  bool Mine(SignalResultBase* r, const char* name) {
    if (!Ours(r)) return false;
    Logged(r, name);
    return true;
  }
  template <class Record>
  void Keep(const std::shared_ptr<Record>& kept) {
    std::lock_guard<std::mutex> lock(mutex_);
    record = kept;
  }
  void Text(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    text = value;
  }
};

// Signed in as demo with the demo family and corp current; the emulator's
// request log starts empty.
class FolderFixture : public accounttest::AccountFixture {
 protected:
  void SetUp() override {
    EnsureFolderRuntime();
    AccountFixture::SetUp();
    if (HasFatalFailure()) return;
    SignInDirectly();
    if (HasFatalFailure()) return;
    CAccountInfo::Get().SetCurUserName("demo");
    SetCurFamilyId(Utf8ToWide(kFamilyId));
    SetCurCorpId(Utf8ToWide(kCorpId));
    emu_->ResetRequests();
  }
  void TearDown() override {
    emu_->ClearFaults();
    PumpPending();
    AccountFixture::TearDown();
  }

  // A column of the first stored item (file or folder) of that name.
  std::string Stored(const std::string& name, const char* column) {
    std::lock_guard<std::recursive_mutex> lock(emu_->store().mutex());
    emu::Stmt s(emu_->store().db(),
                (std::string("SELECT ") + column + " FROM items WHERE name=? ORDER BY id LIMIT 1").c_str());
    s.Bind(1, name);
    if (s.Step()) return s.Text(0);
    ADD_FAILURE() << "no stored item " << name;
    return {};
  }
  std::string IdOf(const std::string& name) { return Stored(name, "CAST(id AS TEXT)"); }
  std::string ParentOf(const std::string& name) { return Stored(name, "CAST(parent AS TEXT)"); }
  // The co-share id of an item of a co-share.
  std::string CoshareOf(const std::string& name) {
    const std::string space = Stored(name, "space");
    return space.rfind("coshare:", 0) == 0 ? space.substr(8) : std::string();
  }

  std::shared_ptr<FILEBASE_INFO> Item(const std::string& name, bool folder = false) {
    std::shared_ptr<FILEBASE_INFO> item;
    if (folder)
      item = std::make_shared<FOLDER_INFO>();
    else
      item = std::make_shared<FILE_INFO>();
    item->id = IdOf(name);
    item->name = name;
    return item;
  }

  // The worker thread of a lane: a request's completion runs there.
  std::uint32_t LaneThread(size_t lane) {
    auto request = std::make_shared<eRestAPI::OVGetFolderInfo>("1", kCorpId);
    request->SetHttpScheduleManager(HttpScheduleManagerRegistry::Get().GetManager(lane));
    request->SetSession(eRestAPI::SessionManager::Get()->GetSession());
    auto thread = std::make_shared<std::atomic<std::uint32_t>>(0);
    SignalObserver::Attach(request->Execute(), nullptr,
                           [thread](const std::shared_ptr<eRestAPI::FutureObject>&,
                                    std::unique_ptr<SignalResultBase>) { *thread = plat::GetCurrentThreadId(); });
    EXPECT_TRUE(PumpUntil([&] { return thread->load() != 0; }));
    return thread->load();
  }

  // The query of the only request to the path the emulator saw.
  std::string OnlyQuery(const std::string& path) {
    auto requests = emu_->Requests(path);
    if (requests.size() != 1) {
      ADD_FAILURE() << path << " requests: " << requests.size();
      return {};
    }
    const std::string& target = requests.front().target;
    const size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
  }
};

}  // namespace foldertest
