// A small client for the crash-safety test: it signs in, starts the engine
// as the program does after the family is chosen (the stored tasks come
// back), queues one upload and one download the first time only, and pumps
// until both are complete; then it signs out. The test kills it at random
// points and starts it again.
//
//   lumora-crash-driver --config DIR --family ID --corp ID --upload FILE
//                       --file-id ID --file-name NAME --file-size N --file-md5 M
//                       --into DIR --marker FILE
//
// Prints "ROWS" once both tasks have their rows (first run) and "DONE" at
// the end; exit code 0 only when both completed.

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "account/tessel.h"
#include "account/user_manager.h"
#include "core/account_info.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/sharemem.h"
#include "core/strutil.h"
#include "net/session_manager.h"
#include "platform/msgloop.h"
#include "transfer/trans_factory.h"
#include "transfer/uimodel/trans_ui_manager.h"

namespace {

bool Pump(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    plat::MSG m;
    while (plat::PeekMessageW(&m, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessageW(&m);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    plat::WaitMessageTimeout(10);
  }
}

class LoginWait : public CUserManagerListener {
 public:
  void UserLoginDidFinished(UMRESPAR_LOGIN*) override { done = true; }
  std::atomic<bool> done{false};
};

// The count of rows of the task table that the statement's condition
// selects (-1 when the database cannot be read).
int RowCount(const std::filesystem::path& db, const char* where = "1") {
  sqlite3* handle = nullptr;
  int count = -1;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(handle, 2000);
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("select count(*) from TxTaskDataRepo where ") + where;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      count = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(handle);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  for (const char* key : {"--config", "--family", "--corp", "--upload", "--file-id", "--file-name", "--file-size",
                          "--file-md5", "--into", "--marker"}) {
    if (args[key].empty()) {
      std::fprintf(stderr, "lumora-crash-driver: %s missing\n", key);
      return 2;
    }
  }
  // Shared-memory names of the test's own, kept across the restarts.
  if (const char* ns = std::getenv("LUMORA_CRASH_NAMESPACE")) CShareMem::SetTestNamespace(ns);
  SetConfigDirectoryOverride(Utf8ToWide(args["--config"]));
  OVTessel::Init();
  // The engine starts only with this sign-in's session in place.
  LoginWait login;
  CUserManager::Get().AddListener(&login);
  CUserManager::Get().Login(L"demo", L"demo123");
  const bool signedIn = Pump([&] { return login.done.load(); }, std::chrono::seconds(60)) &&
                        eRestAPI::SessionManager::Get()->GetSession() != nullptr;
  CUserManager::Get().RemoveListener(&login);
  if (!signedIn) {
    std::fprintf(stderr, "lumora-crash-driver: no sign-in\n");
    return 3;
  }
  SetCurFamilyId(Utf8ToWide(args["--family"]));
  SetCurCorpId(Utf8ToWide(args["--corp"]));

  CUserManagerDelegate::Get().DoLogin();
  std::shared_ptr<ITransTaskManager> engine;
  Pump([&] { return (engine = CTransFactory::GetInstance()->GetTaskManager()) != nullptr; }, std::chrono::seconds(60));
  if (!engine) {
    std::fprintf(stderr, "lumora-crash-driver: no engine\n");
    return 4;
  }
  const std::filesystem::path db = std::filesystem::path(WideToUtf8(GetDataFolder(false))) /
                                   ("transManNew_" + CAccountInfo::Get().GetCurUserName() + "_" + args["--family"] + ".db");
  if (!std::filesystem::exists(args["--marker"])) {
    auto paths = std::make_shared<UploadPathList>();
    paths->push_back(std::make_shared<std::wstring>(Utf8ToWide(args["--upload"])));
    CTransUIManager::GetTransUIManager()->CreateUploadTask(paths, "", "");
    auto request = std::make_shared<DownLoadActionInfo>();
    request->name = args["--file-name"];
    request->id = args["--file-id"];
    request->size = std::atoll(args["--file-size"].c_str());
    request->md5 = args["--file-md5"];
    request->localFolder = Utf8ToWide(args["--into"]);
    CTransUIManager::GetTransUIManager()->CreateDownloadTask(
        std::make_shared<DownLoadActionList>(DownLoadActionList{request}));
    if (!Pump([&] { return RowCount(db) == 2; }, std::chrono::seconds(60))) {
      std::fprintf(stderr, "lumora-crash-driver: the rows never appeared\n");
      return 5;
    }
    std::ofstream(args["--marker"]) << "queued\n";
    std::printf("ROWS\n");
    std::fflush(stdout);
  }
  // Every row ended, complete or failed: what the engine wrote after each
  // run. Nothing restarts a failed task, so the others are still waited for.
  Pump([&] { return RowCount(db) == 2 && RowCount(db, "TxStatus = 7 or TxStatus = 0") == 2; },
       std::chrono::seconds(300));
  const bool complete = RowCount(db, "TxStatus = 7") == 2 && RowCount(db) == 2;
  const std::string states = " rows:" + std::to_string(RowCount(db)) + " complete:" + std::to_string(RowCount(db, "TxStatus = 7"));
  engine.reset();
  CUserManagerDelegate::Get().DoLogout();
  OVTessel::UnInit();
  std::printf("%s%s\n", complete ? "DONE" : "UNFINISHED", states.c_str());
  std::fflush(stdout);
  return complete ? 0 : 1;
}
