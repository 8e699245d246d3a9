// The main job's client: starts the library the way the program does, runs
// each step against the configured service and prints what happened.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>

#include "account/family_manager.h"
#include "account/login_manager.h"
#include "account/tessel.h"
#include "account/user_manager.h"
#include "account/user_info_manager.h"
#include "api/account_ops.h"
#include "api/corp_file.h"
#include "api/corp_space.h"
#include "api/download.h"
#include "api/family.h"
#include "api/family_upload.h"
#include "core/account_info.h"
#include "core/sorttype.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/regular_file.h"
#include "core/log.h"
#include "core/strutil.h"
#include "folders/folder_listener_ignore.h"
#include "folders/my_folder_manager.h"
#include "folders/thumbnail_api.h"
#include "net/error.h"
#include "net/http_scheduler.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "platform/msgloop.h"
#include "transfer/uimodel/trans_ui_date_item.h"
#include "transfer/upload_log_manager.h"
#include "transfer/uimodel/trans_ui_manager.h"

namespace {

void Step(const char* what, bool ok, const std::string& detail = {}) {
  std::printf("[%s] %s%s%s\n", ok ? " ok " : "FAIL", what, detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stdout);
}

constexpr auto kAnswerWait = std::chrono::seconds(90);

std::string ErrorText(const std::error_code& error) {
  // The message, not the category's name: configuration and certificate
  // failures have texts of their own.
  return std::to_string(error.value()) + " (" + error.message() + ")";
}

std::string LowerHex(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Prints the rows of the transfer list as they change (name, state text,
// percent, speed), as the list model tells them on the main thread.
class TransferRowPrinter : public ITransUIListener {
 public:
  TransferRowPrinter() { CTransUIManager::GetTransUIManager()->AddTransUIListener(this); }
  ~TransferRowPrinter() override { CTransUIManager::GetTransUIManager()->RemoveTransUIListener(this); }
  void ItemListChanged() override { PrintAll(); }
  void ItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) override {
    if (change && change->context)
      Print(change->context);
    else
      PrintAll();
  }

 private:
  void PrintAll() {
    const std::shared_ptr<CTransUIManager>& model = CTransUIManager::GetTransUIManager();
    for (int row = 0, rows = model->GetItemListSize(); row < rows; ++row)
      if (std::shared_ptr<TransTaskContext> task = model->GetTaskItemContext(row)) Print(task);
  }
  // Only what differs from the row's last line is printed.
  void Print(const std::shared_ptr<TransTaskContext>& task) {
    std::wstring state, percent, speed;
    CTransUIDateItem::GetStateTextTips(task, state);
    CTransUIDateItem::GetPercent(task, percent);
    CTransUIDateItem::GetSpeed(task, speed);
    const std::string line = task->GetTaskName() + " | " + (state.empty() ? "-" : WideToUtf8(state)) + " | " +
                             WideToUtf8(percent) + " | " + (speed.empty() ? "-" : WideToUtf8(speed));
    std::string& last = m_lines[task.get()];
    if (line == last) return;
    last = line;
    std::printf("       transfer row: %s\n", line.c_str());
    std::fflush(stdout);
  }

  std::map<const TransTaskContext*, std::string> m_lines;
};

bool PumpUntil(const std::function<bool()>& done);

// Downloads a file of the user's first corporation through the transfer
// engine into the temporary folder and checks its MD5 against the one the
// service lists for it. Returns the number of failed steps.
int RunCorpDownloadStep(const std::shared_ptr<eRestAPI::Session>& session,
                        const HttpScheduleManagerPtr& scheduler) {
  auto corps = std::make_shared<eRestAPI::OVListCorp>();
  corps->SetSession(session);
  corps->SetHttpScheduleManager(scheduler);
  auto corpFuture = corps->Execute();
  bool answered = corpFuture->Wait(kAnswerWait);
  auto corpList = corpFuture->GetResult();
  if (!answered || corpFuture->GetError() || !corpList || !corpList->list ||
      corpList->list->empty()) {
    Step("download a corporate file", false,
         answered ? "no corporation: " + ErrorText(corpFuture->GetError()) : "no answer");
    return 1;
  }
  const CORPBASE_INFO& corp = *corpList->list->front();
  auto listing = std::make_shared<eRestAPI::OVListCompanyFiles>(
      corp.corpId, corp.corpFolderId, 1, "asc", false, 1, -1, "", 0, 0);
  listing->SetSession(session);
  listing->SetHttpScheduleManager(scheduler);
  auto listFuture = listing->Execute();
  answered = listFuture->Wait(kAnswerWait);
  auto files = listFuture->GetResult();
  std::shared_ptr<FILE_INFO> file;
  if (answered && !listFuture->GetError() && files && files->files) {
    for (const auto& item : *files->files) {
      auto candidate = std::dynamic_pointer_cast<FILE_INFO>(item);
      // The largest file of the root folder exercises the block writes.
      if (candidate && (!file || candidate->size > file->size)) file = candidate;
    }
  }
  if (!file) {
    Step("download a corporate file", false,
         answered ? "no file listed: " + ErrorText(listFuture->GetError()) : "no answer");
    return 1;
  }

  // Through the engine, as the transfer list asks for it; the file appears
  // at its target only once it is complete (checked and moved in one step).
  SetCurCorpId(Utf8ToWide(corp.corpId));
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("lumora-mainjob-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto request = std::make_shared<DownLoadActionInfo>();
  request->name = file->name;
  request->id = file->id;
  request->size = file->size;
  request->md5 = file->md5;
  request->localFolder = folder.wstring();
  CTransUIManager::GetTransUIManager()->CreateDownloadTask(
      std::make_shared<DownLoadActionList>(DownLoadActionList{request}));
  const std::filesystem::path target = folder / file->name;
  const bool arrived = PumpUntil([&] {
    std::error_code ec;
    return std::filesystem::exists(target, ec);
  });
  std::string md5;
  std::error_code hashError = arrived ? CalcFileMd5(target.wstring(), md5) : std::error_code();
  std::error_code removeError;
  std::filesystem::remove_all(folder, removeError);
  if (!arrived || hashError) {
    Step("download a corporate file", false, arrived ? ErrorText(hashError) : "the engine delivered nothing");
    return 1;
  }
  bool same = LowerHex(md5) == LowerHex(file->md5);
  Step("download a corporate file", same,
       file->name + ", " + std::to_string(file->size) + " bytes through the engine, MD5 " + LowerHex(md5) +
           (same ? " as listed" : " but the service lists " + LowerHex(file->md5)));
  return same ? 0 : 1;
}

// The sample file of the upload step, removed with this object.
struct SampleFile {
  SampleFile()
      : path(std::filesystem::temp_directory_path() /
             ("lumora-mainjob-sample-" + std::to_string(::getpid()) + ".txt")) {
    text = "Sample file of the main job, written at " +
           std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "\n";
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the sample\n";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ssize_t written = ::write(fd, text.data(), text.size());
      (void)written;
      ::close(fd);
    }
  }
  ~SampleFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  std::filesystem::path path;
  std::string text;
};

// The engine's upload of the sample: its task row reaches the complete
// state with the sample's MD5, and the service then holds content of that
// size and MD5 (a create of the same content in the folder answers that the
// data exists; it is never committed). Returns the number of failed steps.
int RunFamilyUploadStep(const std::shared_ptr<eRestAPI::Session>& session, const std::string& familyId,
                        const std::string& folderId, const SampleFile& sample) {
  const char* what = "upload the sample file into the default upload folder";
  std::string md5;
  if (std::error_code e = CalcFileMd5(sample.path.wstring(), md5)) {
    Step(what, false, "cannot read the sample: " + ErrorText(e));
    return 1;
  }
  const std::filesystem::path db = std::filesystem::path(WideToUtf8(GetDataFolder(false))) /
                                   ("transManNew_" + CAccountInfo::Get().GetCurUserName() + "_" + familyId + ".db");
  const std::string path = sample.path.string();
  std::string state, rowHash, unusable;
  auto readRow = [&] {
    // Opened first without blocking, and only a regular file is read: a FIFO
    // in its place would hold this thread in SQLite's open. Anything else
    // there fails the step at once; a file not made yet is waited for.
    int error = 0;
    const int fd = OpenRegularFile(db.wstring(), O_RDONLY, error);
    if (fd < 0) {
      if (const char* kind = NonRegularKind(db.wstring()))
        unusable = "the task database " + db.string() + " is " + kind + ", not a regular file";
      else if (error != ENOENT)
        unusable = "the task database " + db.string() + " cannot be read: " + std::strerror(error);
      return !unusable.empty();
    }
    ::close(fd);
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(handle, 2000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(handle, "select TxStatus, TxFileHash from TxTaskDataRepo where TxLocalPath = ?", -1, &st,
                             nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
          const unsigned char* a = sqlite3_column_text(st, 0);
          const unsigned char* b = sqlite3_column_text(st, 1);
          state = a ? reinterpret_cast<const char*>(a) : "";
          rowHash = b ? reinterpret_cast<const char*>(b) : "";
        }
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(handle);
    return state == "7";
  };
  if (!PumpUntil(readRow) || !unusable.empty()) {
    Step(what, false, unusable.empty() ? "the engine's task ended in state \"" + state + "\"" : unusable);
    return 1;
  }
  const int64_t size = static_cast<int64_t>(sample.text.size());
  auto create = std::make_shared<eRestAPI::CFMCreateUploadFile>(familyId, folderId, "", "mainjob-sample-check.txt",
                                                                size, md5, 1, false);
  create->SetSession(session);
  create->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
  auto created = create->Execute();
  bool held = !created->GetError() && created->GetResult() && created->GetResult()->fileDataExists;
  if (!created->GetError() && created->GetResult() && !held) {
    auto status = std::make_shared<eRestAPI::OVGetUploadContext>(familyId, created->GetResult()->uploadFileId, "", false);
    status->SetSession(session);
    status->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
    auto answer = status->Execute();
    held = !answer->GetError() && answer->GetResult() && answer->GetResult()->fileDataExists;
  }
  const bool same = LowerHex(rowHash) == LowerHex(md5);
  Step(what, same && held,
       sample.path.filename().string() + " through the engine into folder " + folderId + ", " +
           std::to_string(size) + " bytes, MD5 " + LowerHex(rowHash) + (same ? " as the sample's" : " but the sample's is " + LowerHex(md5)) +
           (held ? ", held by the service" : ", not held by the service"));
  return same && held ? 0 : 1;
}

// What the sign-in manager, the user information and the family folder
// model tell the program, as the main program's windows would hear it on the
// main thread.
class ProgramListener : public ILoginManagerListener, public IUserListener, public CFolderManagerListenerIgnore {
 public:
  void LoginComplete(void*) override { loginComplete = true; }
  void LoginFamilyComplete(void*) override { familyComplete = true; }
  void LoginFailed(std::shared_ptr<LoginFailedInfo> info) override {
    failed = true;
    failure = info && info->tip ? WideToUtf8(*info->tip) + " (kind " + std::to_string(info->kind) + ")" : "?";
  }
  void Logout(void*) override { loggedOut = true; }
  void ShowFamilyList(void*) override { familyList = true; }
  void QrCodeImageReady(void*) override {}
  void QrCodeLoginFailed(std::shared_ptr<QrCodeLoginFailedInfo>) override {}
  void UserDisplayInfoUpdated(std::shared_ptr<UserDisplayInfo> info) override { display = info; }
  void HeadPortraitDownloaded() override {}

  void OnCreateFolderSuccees(std::shared_ptr<PARAM_CREATEFOLDELRSUCCEES> param) override {
    createdOnMainThread = plat::GetCurrentThreadId() == plat::GetMainThreadId();
    created = param;
  }

  bool loginComplete = false, familyComplete = false, failed = false, loggedOut = false, familyList = false;
  std::string failure;
  std::shared_ptr<UserDisplayInfo> display;
  std::shared_ptr<PARAM_CREATEFOLDELRSUCCEES> created;
  bool createdOnMainThread = false;
};

// Runs the main thread's queue until the condition holds or the answer
// wait has passed.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    plat::MSG m;
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessageW(&m);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    plat::WaitMessageTimeout(20);
  }
}

// The upload road of the program: the family folder model creates the
// default upload folder, reports it on the main thread and hands the paths
// to the transfer list model, whose hand-over the sample is then uploaded
// from. Returns the number of failed steps.
int RunDefaultFolderUpload(const std::shared_ptr<eRestAPI::Session>& session,
                           const std::shared_ptr<CUserInfoManager>& userInfo, ProgramListener& program) {
  SampleFile sample;
  auto model = std::make_shared<CMyFolderManager>(SortType_Name, SortOrder_Ascending, "");
  model->setUserInfoManager(userInfo.get());
  model->AddListener(&program);
  auto paths = std::make_shared<UploadPathList>();
  paths->push_back(std::make_shared<std::wstring>(sample.path.wstring()));
  std::shared_ptr<CTransUIManager> transfers = CTransUIManager::GetTransUIManager();
  transfers->ClearUploadCalls();
  model->DoUpload(paths);
  bool answered = PumpUntil([&] { return program.created != nullptr; });
  model->RemoveListener(&program);
  Step("default upload folder", answered && program.createdOnMainThread,
       answered ? "\"" + program.created->folderName + "\" id " + program.created->folderId +
                      (program.createdOnMainThread ? ", told on the main thread" : ", told on another thread")
                : "no answer");
  if (!answered) return 1;
  bool handed = PumpUntil([&] { return !transfers->GetUploadCalls().empty(); });
  const bool ownFolder = handed && transfers->GetUploadCalls().front().folderId == program.created->folderId &&
                         transfers->GetUploadCalls().front().paths == paths;
  Step("paths handed to the transfer list", ownFolder,
       handed ? std::to_string(transfers->GetUploadCalls().front().paths->size()) + " path(s) for folder " +
                    transfers->GetUploadCalls().front().folderId
              : "nothing handed over");
  if (!ownFolder) return 1;
  return (program.createdOnMainThread ? 0 : 1) +
         RunFamilyUploadStep(session, WideToUtf8(GetCurFamilyId()), program.created->folderId, sample);
}

// Prints every report of the log upload as it reaches the main thread.
class LogUploadPrinter : public IUploadLogManagerListener {
 public:
  void OnLogUploadParamNotify(std::shared_ptr<LogUploadParam> param) override {
    std::printf("       log upload: state %d, %d%% of %lld bytes\n", param->state, param->percent,
                static_cast<long long>(param->totalBytes));
    std::fflush(stdout);
    last = param->state;
  }
  int last = 0;
};

// Collects the job's own logs and uploads the archive into the personal
// cloud, as the log-upload window does. Returns the number of failed steps.
int RunLogUploadStep() {
  auto manager = std::make_shared<CUploadLogManager>(1000);
  LogUploadPrinter printer;
  manager->AddListener(&printer);
  manager->StartUpload();
  const bool ended = PumpUntil([&] {
    return printer.last == LOG_UPLOAD_FINISHED || printer.last == LOG_UPLOAD_FAILED ||
           printer.last == LOG_UPLOAD_COMPRESS_FAILED;
  });
  manager->RemoveListener(&printer);
  const bool ok = ended && printer.last == LOG_UPLOAD_FINISHED;
  Step("upload the job's logs", ok, ended ? "last state " + std::to_string(printer.last) : "no end");
  return ok ? 0 : 1;
}

// Lists the family's picture folder and hands its pictures to the folder-list
// thumbnail manager as a folder model does; counts the thumbnails that
// reached the cache.
class ThumbnailCounter : public CThumbnailManagerListener {
 public:
  void GetDownloadInfoDidFinished(THUMBNAIL_DOWNLOADINFO* info) override {
    std::lock_guard<std::mutex> lock(m_lock);
    if (info->context) m_paths[info->context->fileId] = info->localPath;
  }
  std::map<std::string, std::string> Paths() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_paths;
  }

 private:
  std::mutex m_lock;
  std::map<std::string, std::string> m_paths;
};

int RunFamilyThumbnailStep(const std::shared_ptr<eRestAPI::Session>& session) {
  const char* what = "family picture thumbnails";
  const std::string familyId = WideToUtf8(GetCurFamilyId());
  auto run = [&session](auto request) {
    request->SetSession(session);
    request->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
    return request->Execute();
  };
  // Creating a folder that exists answers with the existing one.
  auto folder = run(std::make_shared<eRestAPI::CFMCreateFolder>("", "Family Pictures", familyId));
  if (folder->GetError() || !folder->GetResult()) {
    Step(what, false, "folder: " + ErrorText(folder->GetError()));
    return 1;
  }
  auto listing = run(std::make_shared<eRestAPI::OVListCompanyFiles>(familyId, folder->GetResult()->folder.id, 1,
                                                                      "asc", false, 1, -1, "", 0, 0));
  if (listing->GetError() || !listing->GetResult() || !listing->GetResult()->files) {
    Step(what, false, "listing: " + ErrorText(listing->GetError()));
    return 1;
  }
  IThumbnailManager* thumbnails = GetThumbnailManager(ThumbnailMode_List);
  if (!thumbnails) {
    Step(what, false, "no thumbnail manager");
    return 1;
  }
  ThumbnailCounter counter;
  thumbnails->AddListener(&counter);
  thumbnails->ResetRequestQueue(0);
  std::size_t pictures = 0;
  for (const auto& item : *listing->GetResult()->files) {
    if (!item || item->kind != FileKind_File || item->mediaType != 1) continue;
    auto context = std::make_shared<_thumbnailContentext>();
    context->mediaType = 1;
    context->fileId = item->id;
    thumbnails->AddThumbnailRequest(item.get(), kThumbnailSizeSmall, context, 0);
    ++pictures;
  }
  thumbnails->WakeWorker();
  PumpUntil([&] {
    thumbnails->WakeWorker();  // as a scrolling list does
    return counter.Paths().size() >= pictures;
  });
  thumbnails->RemoveListener(&counter);
  std::size_t cached = 0;
  for (const auto& [id, path] : counter.Paths()) {
    std::error_code ignored;
    if (!path.empty() && std::filesystem::file_size(path, ignored) > 0) ++cached;
  }
  Step(what, pictures > 0 && cached == pictures,
       std::to_string(cached) + " of " + std::to_string(pictures) + " thumbnails in the cache " +
           WideToUtf8(OpenLumoraTempFolder(false)));
  return pictures > 0 && cached == pictures ? 0 : 1;
}

// Signs the user in through the sign-in manager, chooses the first family,
// shows the member's name, runs the transfer steps with the session the
// sign-in made and signs out. Returns the number of failed steps.
int RunAccountSteps(const std::string& user, const std::string& password) {
  int failures = 0;
  auto login = std::make_shared<CUserLoginManager>();
  auto userInfo = std::make_shared<CUserInfoManager>();
  ProgramListener program;
  login->AddListener(&program);
  userInfo->AddListener(&program);
  struct Leave {
    std::shared_ptr<CUserLoginManager> login;
    std::shared_ptr<CUserInfoManager> userInfo;
    ProgramListener* program;
    ~Leave() {
      login->RemoveListener(program);
      userInfo->RemoveListener(program);
    }
  } leave{login, userInfo, &program};
  TransferRowPrinter rows;

  auto entry = std::make_shared<LoginParam>();
  entry->loginName = std::make_shared<std::wstring>(Utf8ToWide(user));
  entry->password = std::make_shared<std::wstring>(Utf8ToWide(password));
  if (!login->DoLogin(entry)) {
    Step("sign in", false, "nothing sent");
    return 1;
  }
  bool answered = PumpUntil([&] { return program.familyList || program.failed; });
  if (!answered || program.failed) {
    Step("sign in", false, answered ? program.failure : "no answer");
    return 1;
  }
  Step("sign in", program.loginComplete, "user " + CAccountInfo::Get().GetCurUserName());

  auto families = CLumoraManager::Get().getCurFamilyListInfo();
  if (!families || families->empty()) {
    Step("list families", false, "no family");
    return failures + 1;
  }
  Step("list families", true, std::to_string(families->size()) + " family(ies)");
  for (const auto& family : *families) {
    std::printf("       family %s \"%s\" role %lld, %lld member(s)\n", WideToUtf8(*family->familyId).c_str(),
                WideToUtf8(*family->remarkName).c_str(), static_cast<long long>(family->userRole),
                static_cast<long long>(family->count));
  }

  // The family chooser picks the first one.
  CLumoraManager::Get().setCurFamilyUIInfo(families->front());
  login->RequestFamilyInfo();
  answered = PumpUntil([&] { return program.familyComplete; });
  auto details = CLumoraManager::Get().GetFamilyInfoEx(families->front()->familyId);
  Step("LoginFamilyComplete", answered,
       answered ? "family " + WideToUtf8(*families->front()->familyId) +
                      (details && details->remarkName ? " \"" + WideToUtf8(*details->remarkName) + "\"" : "")
                : "no answer");
  failures += answered ? 0 : 1;

  userInfo->DoRequestUserInfo(true);
  answered = PumpUntil([&] { return program.display != nullptr; });
  std::string name;
  if (answered) {
    const auto& d = *program.display;
    name = WideToUtf8(d.remarkName && !d.remarkName->empty() ? *d.remarkName : d.account ? *d.account : L"");
  }
  Step("member name", answered && !name.empty(), answered ? name : "no answer");
  failures += answered && !name.empty() ? 0 : 1;

  std::shared_ptr<eRestAPI::Session> session = eRestAPI::SessionManager::Get()->GetSession();
  if (!session) {
    Step("session", false, "the sign-in left no session");
    return failures + 1;
  }
  // The family is chosen: the transfer engine starts.
  CUserManagerDelegate::Get().DoLogin();
  failures += RunDefaultFolderUpload(session, userInfo, program);
  failures += RunCorpDownloadStep(session, HttpScheduleManagerRegistry::Get().GetDefaultManager());
  failures += RunFamilyThumbnailStep(session);

  failures += RunLogUploadStep();

  login->DoLogout();
  bool out = PumpUntil([&] { return program.loggedOut; }) && !eRestAPI::SessionManager::Get()->GetSession();
  Step("sign out", out);
  userInfo->HandleLogout();
  return failures + (out ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string user, password;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--user") == 0) {
      user = argv[++i];
    } else if (std::strcmp(argv[i], "--password") == 0) {
      password = argv[++i];
    }
  }
  int failures = 0;
  OVTessel::Init();
  Step("library started", true);
  LogInfo(L"main job started\n");

  std::printf("       data folder: %s\n", WideToUtf8(GetDataFolder(false)).c_str());
  std::printf("       log folder:  %s/logs\n", WideToUtf8(GetDataFolder(false)).c_str());

  if (user.empty()) {
    Step("account steps", true, "skipped: no --user given");
  } else {
    failures += RunAccountSteps(user, password);
  }

  LogInfo(L"main job finished with %d failure(s)\n", failures);
  OVTessel::UnInit();
  Step("library stopped", true);
  return failures == 0 ? 0 : 1;
}
