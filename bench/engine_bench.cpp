// The transfer engine against public tools, with the service emulator as its
// own process and its store on a tmpfs (so disk write-back does not decide).
// Ours and the tool alternate in pairs; each ratio prints as min/median/max.
//
//   engine_bench upload [MiB, default 1024] [pairs, default 5]
//       one file through the whole engine road (a restored task that comes
//       with its MD5: create, status, PUT, commit) against `curl -T` PUTting
//       the same file to an upload address of the same emulator; also the
//       time the default hashing budget would add, and our peak memory.
//       Targets: >= 0.9 of curl; peak RSS <= 64 MiB.
//   engine_bench upload-hash [MiB, default 1024] [pairs, default 5]
//       one file handed over as the user hands it (a new task without its
//       MD5: hashed under the shipped hash_limit_size, then create, status,
//       PUT, commit) against `md5sum` followed by `curl -T` of the same file
//       to an upload address of the same emulator. Target: >= 0.9 of
//       md5sum + curl.
//   engine_bench download [MiB, default 1024]
//       one corporate file through the engine (address, data GET, MD5 checked
//       while writing, move into place) against `curl -o` of an address of
//       the same file followed by `md5sum`, one run each; our peak memory.
//       Targets: >= 0.9 of curl + md5sum; peak RSS <= 64 MiB.
//   engine_bench many [files, default 50000]
//       a fiftieth, a fifth and all of that many 4 KiB files given at once
//       to AddUploadTasks (hashed, created, sent and committed), each size in
//       a process of its own with an emulator of its own: files per second,
//       the CPU time of the client and of the emulator, and the peak memory
//       per queued task beyond the tasks' own contexts (smallest against
//       largest). Targets: >= 700 files/s; the largest within 10% of the
//       smallest per file; <= 1 KiB per task.
//   engine_bench folder-up [files, default 10000]
//       one flat local folder of that many 4 KiB files, and one of a tenth
//       as many, each uploaded as one folder task (count, folder creation,
//       batch admission and paging, hash, create, status, PUT, commit per
//       file), each size in a process of its own: files per second and peak
//       memory. Targets: >= 200 files/s; peak RSS at the larger size no more
//       than a few MiB above the smaller (bounded by the batch size).
//   engine_bench folder-down [files, default 10000]
//       one flat corporate folder of that many 4 KiB files, and one of a
//       tenth as many, each downloaded as one folder task (listing, batch
//       admission and paging, address, data and move into place per file),
//       each size in a process of its own: files per second and peak memory.
//       Targets: >= 200 files/s; peak RSS at most 16 MiB above the start
//       for 10,000 entries.
//   engine_bench requests [count, default 1000] [pairs, default 5]
//       signed upload-status requests, each on a new synchronous scheduler
//       as the workers make them, against one keep-alive curl process
//       fetching the same address as often. Target: >= 0.8 of curl.

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>
#include <pugixml.hpp>

#include "bench/bench_util.h"
#include "api/family_upload.h"
#include "core/account_info.h"
#include "core/delay_timer.h"
#include "folders/trans_report.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "core/timeutil.h"
#include "net/http_scheduler.h"
#include "net/session.h"
#include "net/session_manager.h"
#include "net/sign.h"
#include "transfer/db/db_action_queue.h"
#include "api/download.h"
#include "transfer/trans_factory.h"
#include "transfer/trans_folder_download.h"
#include "transfer/trans_folder_upload.h"
#include "transfer/trans_hash_task.h"
#include "transfer/trans_net_check.h"
#include "transfer/trans_task_manager.h"
#include "transfer/uimodel/trans_user_action.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
const char kFamilyId[] = "300001";

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int64_t PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

std::string RunCommand(const std::string& cmd, int* rc) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) != 0;) out.append(buffer, n);
  *rc = ::pclose(p);
  return out;
}

struct Emulator {
  pid_t pid = -1;
  std::map<std::string, std::string> lines;
  ~Emulator() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  bool Start(const fs::path& dir, const fs::path& seed = {}) { return bench::StartEmulatorProcess(dir, pid, lines, seed); }
};

// Tells when tasks end.
class EndCounter : public TransProgressVisitor {
 public:
  void OnTaskFinished(std::shared_ptr<TransTaskContext>) override { Count(true); }
  void OnTaskRemoved(std::shared_ptr<TransTaskContext>) override { Count(false); }
  bool WaitFor(int n, std::chrono::seconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, bound, [&] { return ended_ >= n; });
  }
  int Failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

 private:
  void Count(bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++ended_;
    if (!ok) ++failed_;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  int ended_ = 0;
  int failed_ = 0;
};

// The engine as a sign-in starts it, for one user of the emulator.
struct Engine {
  std::shared_ptr<CTransTaskManager> manager;
  EndCounter ends;
  explicit Engine(uint32_t threads) {
    manager = CTransTaskManager::New();
    CTransFactory::GetInstance()->SetTaskManager(manager);
    manager->AddListener(&ends);
    auto hash = CTransHashTask::New();
    hash->LoadHashLimitSize();
    CTransFactory::GetInstance()->SetHashTask(hash);
    CTransFactory::GetInstance()->SetErrChkManagers(CTransInternetErrChkManager::New(),
                                                     CTransInternetErrChkManager::New());
    manager->Start(threads, threads);
    manager->StartReactor();
    CTransFactory::GetInstance()->Init();
    WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(5));
  }
  ~Engine() {
    manager->StopSchedulers();
    manager->RemoveListener(&ends);
    manager->Stop();
    CTransFactory::GetInstance()->UnInit();
  }
};

std::shared_ptr<TransTaskContext> UploadContext(const fs::path& path, const std::string& hash) {
  auto context = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
  const std::string name = path.filename().string();
  context->SetLocalPath(FromFsPath(path));
  context->SetTaskName(name);
  context->SetFileName(name);
  std::wstring time;
  uint64_t size = 0;
  GetFileSizeAndTime(FromFsPath(path), time, size);
  context->SetContentLength(static_cast<int64_t>(size));
  SYSTEMTIME written;
  ParseTimeString(time, written);
  context->SetLastWriteTime(written);
  context->SetFileHash(hash);
  context->SetState(TRANS_STATUS_WAITING);
  return context;
}

void WriteRandomFile(const fs::path& path, int64_t size, uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)), '\0');
  uint64_t x = 88172645463325252ull ^ seed;
  for (int64_t written = 0; written < size; written += static_cast<int64_t>(block.size())) {
    for (size_t i = 0; i + 8 <= block.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(&block[i], &x, 8);
    }
    out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(block.size(), size - written)));
  }
}

struct Setup {
  fs::path dir;
  Emulator emulator;
  std::shared_ptr<eRestAPI::Session> session;
  std::string ca;
  bool ok = false;

  // seedJson: the emulator's seed in place of its demo one.
  explicit Setup(const std::string& seedJson = {}) {
    // The emulator's store and our files live in memory.
    dir = fs::path("/dev/shm") / ("lumora-enginebench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "home" / "data" / "Lumroa");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "home" / "data").c_str(), 1);
    fs::path seed;
    if (!seedJson.empty()) {
      seed = dir / "seed.json";
      std::ofstream(seed) << seedJson;
    }
    if (!emulator.Start(dir, seed)) return;
    SetConfigDirectoryOverride((dir / "config").wstring());
    ResetServiceHostCache();
    ca = fs::absolute(emulator.lines["ca_bundle"]).string();
    int rc = 0;
    std::string login = RunCommand("curl -s --http1.1 --cacert '" + ca + "' '" + emulator.lines["orvane_api_ssl_host"] +
                                       "/userLogin.action?loginName=demo&password=demo123&clientType=FAMILY_PC&version=1.0.0.1'",
                                   &rc);
    pugi::xml_document doc;
    doc.load_string(login.c_str());
    auto node = doc.child("userSession");
    session = std::make_shared<eRestAPI::Session>(node.child("sessionKey").text().get(),
                                                  node.child("sessionSecret").text().get());
    eRestAPI::SessionManager::Get()->SetSession(session, nullptr);
    CAccountInfo::Get().SetCurUserName("demo");
    SetCurFamilyId(Utf8ToWide(kFamilyId));
    ok = session->IsValid();
  }
  ~Setup() {
    eRestAPI::SessionManager::Get()->ClearSession();
    SetConfigDirectoryOverride(L"");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void DropStoredContent() {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir / "data" / "content", ec)) fs::remove(e.path(), ec);
  }
};

template <class Request>
auto RunSync(const std::shared_ptr<Request>& request, const std::shared_ptr<eRestAPI::Session>& session) {
  request->SetSession(session);
  request->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
  return request->Execute();
}


// curl PUTting a whole file to a created upload, as the service's own
// client signs it; prints the HTTP status.
std::string CurlPutCommand(const Setup& setup, const fs::path& file, const FM_NDRESPAR_CREATEULFILE& created) {
  const std::string date = FormatHttpDate();
  const std::string sig = SignSessionRequest(setup.session, "PUT", AddressRequestUri(created.fileUploadUrl), date);
  return "curl -s --http1.1 --cacert '" + setup.ca + "' -T '" + file.string() + "' -o /dev/null" +
         " -H 'SessionKey: " + setup.session->GetSessionKey() + "' -H 'Signature: " + sig + "' -H 'Date: " + date +
         "' -H 'FamilyId: " + kFamilyId + "' -H 'UploadFileId: " + created.uploadFileId +
         "' -H 'Tessel-UploadFileRange: bytes=0-' -H 'ResumePolicy: 1'" +
         " -H 'Content-Type: application/octet-stream' -H 'Expect:' -w '%{http_code}' '" + created.fileUploadUrl +
         "'";
}

// One pair: ours first in even pairs, the peer first in odd ones; the
// service forgets the content after each, so neither finds it stored.
template <class Ours, class Peer>
void RunPair(Setup& setup, int pair, Ours& ours, Peer& peer) {
  if (pair % 2 == 0) {
    ours();
    setup.DropStoredContent();
    peer();
  } else {
    peer();
    setup.DropStoredContent();
    ours();
  }
  setup.DropStoredContent();
}

int Upload(int64_t mib, int pairs) {
  Setup setup;
  if (!setup.ok) return 1;
  const int64_t size = mib * 1024 * 1024;
  auto file = setup.dir / "upload.bin";
  WriteRandomFile(file, size, 1);
  bench::Figures ratio;
  double bestOurs = 1e30, bestCurl = 1e30;
  for (int i = 0; i < pairs; ++i) {
    // New content each time: the service would otherwise hold it already.
    {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      int64_t mark = i + 1;
      f.write(reinterpret_cast<const char*>(&mark), sizeof mark);
    }
    std::string md5;
    CalcFileMd5(file.wstring(), md5);
    double ours = -1, curl = -1;
    auto runOurs = [&] {
      Engine engine(5);
      auto context = UploadContext(file, md5);
      context->SetTaskID("bench-" + std::to_string(i));
      context->SetDBFlag(kTransDBFlagRestored);
      auto t0 = Clock::now();
      engine.manager->AddRestoredTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}));
      if (!engine.ends.WaitFor(1, std::chrono::seconds(600)) || context->GetState() != TRANS_STATUS_COMPLETE) return;
      ours = Seconds(t0, Clock::now());
    };
    auto runCurl = [&] {
      auto created = RunSync(std::make_shared<eRestAPI::CFMCreateUploadFile>(kFamilyId, "", "", "curl-" + std::to_string(i),
                                                                             size, md5, 1, false),
                             setup.session)
                         ->GetResult();
      if (!created) return;
      const std::string cmd = CurlPutCommand(setup, file, *created);
      int rc = 0;
      auto t0 = Clock::now();
      std::string out = RunCommand(cmd, &rc);
      if (rc == 0 && out == "200") curl = Seconds(t0, Clock::now());
    };
    RunPair(setup, i, runOurs, runCurl);
    if (ours <= 0 || curl <= 0) {
      std::cerr << "pair " << i << " failed (ours " << ours << ", curl " << curl << ")\n";
      return 1;
    }
    ratio.Add(curl / ours);
    bestOurs = std::min(bestOurs, ours);
    bestCurl = std::min(bestCurl, curl);
  }
  const double mb = static_cast<double>(mib);
  std::printf("Upload of %lld MiB through the whole engine (create, status, PUT, commit) vs curl -T (PUT only), %d pairs\n",
              static_cast<long long>(mib), pairs);
  std::printf("  best: engine %.1f MiB/s (%.2f s), curl %.1f MiB/s (%.2f s)\n", mb / bestOurs, bestOurs, mb / bestCurl,
              bestCurl);
  std::printf("  ratio engine/curl min/median/max: %s (target >= 0.90)\n", ratio.Text().c_str());
  std::printf("  peak RSS of this process: %.1f MiB (target <= 64)\n", PeakMemoryKiB() / 1024.0);
  std::printf("  the default hashing budget (50 MiB/s) adds at least %.1f s for this file\n",
              static_cast<double>(size) / CTransHashTask::kDefaultBudget - 1.0 > 0
                  ? std::floor(static_cast<double>(size - 1) / CTransHashTask::kDefaultBudget)
                  : 0.0);
  return 0;
}

// The shipped hash_limit_size (Config/orvane beside this program) into the
// emulator's client configuration; false when either file cannot be used.
bool UseShippedHashBudget(const fs::path& configDir, std::string& value) {
  pugi::xml_document shipped, doc;
  const fs::path shippedFile =
      fs::read_symlink("/proc/self/exe").parent_path() / "Config" / "orvane" / "transfercfg.xml";
  const fs::path file = configDir / "transfercfg.xml";
  if (!shipped.load_file(shippedFile.c_str()) || !doc.load_file(file.c_str())) return false;
  auto budget = shipped.document_element().find_child_by_attribute("item", "id", "hash_limit_size");
  if (!budget) return false;
  value = budget.attribute("value").value();
  auto item = doc.document_element().find_child_by_attribute("item", "id", "hash_limit_size");
  if (!item) {
    item = doc.document_element().append_child("item");
    item.append_attribute("id") = "hash_limit_size";
    item.append_attribute("value");
  }
  item.attribute("value") = value.c_str();
  return doc.save_file(file.c_str());
}

int UploadHashed(int64_t mib, int pairs) {
  Setup setup;
  std::string budget;
  if (!setup.ok || !UseShippedHashBudget(setup.dir / "config", budget)) return 1;
  const int64_t size = mib * 1024 * 1024;
  auto file = setup.dir / "upload.bin";
  WriteRandomFile(file, size, 2);
  bench::Figures ratio;
  double bestOurs = 1e30, bestPeer = 1e30;
  uint32_t byteBudget = 0;
  for (int i = 0; i < pairs; ++i) {
    // New content each time: the service would otherwise hold it already.
    {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      int64_t mark = 1000 + i;
      f.write(reinterpret_cast<const char*>(&mark), sizeof mark);
    }
    double ours = -1, peer = -1;
    auto runOurs = [&] {
      Engine engine(5);
      byteBudget = CTransFactory::GetInstance()->GetHashTask()->GetByteBudget();
      auto paths = std::make_shared<UploadPathList>();
      paths->push_back(std::make_shared<std::wstring>(FromFsPath(file)));
      CTransUploadAction action(paths, "", "");
      auto t0 = Clock::now();
      if (!action.Execute() || !engine.ends.WaitFor(1, std::chrono::seconds(900)) || engine.ends.Failed() != 0) return;
      ours = Seconds(t0, Clock::now());
    };
    auto runPeer = [&] {
      int rc = 0;
      auto t0 = Clock::now();
      const std::string sum = RunCommand("md5sum '" + file.string() + "'", &rc);
      if (rc != 0 || sum.size() < 32) return;
      const std::string md5 = sum.substr(0, 32);
      auto created = RunSync(std::make_shared<eRestAPI::CFMCreateUploadFile>(kFamilyId, "", "", "peer-" + std::to_string(i),
                                                                             size, md5, 1, false),
                             setup.session)
                         ->GetResult();
      if (!created) return;
      const std::string cmd = CurlPutCommand(setup, file, *created);
      std::string out = RunCommand(cmd, &rc);
      if (rc == 0 && out == "200") peer = Seconds(t0, Clock::now());
    };
    RunPair(setup, i, runOurs, runPeer);
    if (ours <= 0 || peer <= 0) {
      std::cerr << "pair " << i << " failed (ours " << ours << ", md5sum + curl " << peer << ")\n";
      return 1;
    }
    ratio.Add(peer / ours);
    bestOurs = std::min(bestOurs, ours);
    bestPeer = std::min(bestPeer, peer);
  }
  const double mb = static_cast<double>(mib);
  std::printf("Upload of %lld MiB handed over as a user does (hash, create, status, PUT, commit) vs md5sum + curl -T, "
              "%d pairs\n",
              static_cast<long long>(mib), pairs);
  std::printf("  hashing budget: shipped hash_limit_size %s, in use %u bytes/s\n", budget.c_str(), byteBudget);
  std::printf("  best: engine %.1f MiB/s (%.2f s), md5sum + curl %.1f MiB/s (%.2f s)\n", mb / bestOurs, bestOurs,
              mb / bestPeer, bestPeer);
  std::printf("  ratio engine/(md5sum + curl) min/median/max: %s (target >= 0.90)\n", ratio.Text().c_str());
  return 0;
}

// Finds a file of the emulator's store by name through its admin listing.
bool FindCloudFile(const std::string& admin, const std::string& name, std::string& id, std::string& md5,
                   std::string& space) {
  int rc = 0;
  const std::string text = RunCommand("curl -s '" + admin + "/admin/files'", &rc);
  Json::Value list;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &list, &errors) || !list.isArray()) return false;
  for (const auto& f : list) {
    if (f["name"].asString() != name) continue;
    id = f["id"].asString();
    md5 = f["md5"].asString();
    space = f["space"].asString();
    return true;
  }
  return false;
}

int Download(int64_t mib) {
  const int64_t size = mib * 1024 * 1024;
  Setup setup(R"({"users": [{"login": "demo", "password": "demo123", "nickname": "Demo User"}],
                  "families": [{"name": "Demo Family", "type": 1, "members": [{"login": "demo", "role": 1}], "files": []}],
                  "corps": [{"name": "Bench Corp", "manager": "demo", "maxFileSize": 4294967296, "isPro": true,
                             "members": [{"login": "demo", "role": 1, "creator": true}],
                             "files": [{"name": "huge.bin", "size": )" +
              std::to_string(size) + "}]}]})");
  if (!setup.ok) return 1;
  std::string id, md5, space;
  if (!FindCloudFile(setup.emulator.lines["admin"], "huge.bin", id, md5, space)) {
    std::cerr << "no huge.bin at the emulator\n";
    return 1;
  }
  const std::string corp = space.substr(space.find(':') + 1);
  SetCurCorpId(Utf8ToWide(corp));
  const fs::path into = setup.dir / "into";
  fs::create_directories(into);

  // Ours: address, data, MD5 while writing, move into place.
  double ours = -1;
  int64_t peakKiB = 0;
  {
    Engine engine(5);
    bench::ResetPeak();
    auto context = std::make_shared<CTransFileDownloadTaskContext>(TRANS_TASK_FILE_DOWNLOAD, true);
    context->SetDownloadFileID(id);
    context->SetContentLength(size);
    context->SetFileHash(md5);
    context->SetTaskName("huge.bin");
    context->SetLocalPath(FromFsPath(into / "huge.bin"));
    context->SetTmpFilePath(FromFsPath(into / "huge.bin.ovdl"));
    context->SetState(TRANS_STATUS_WAITING);
    context->SetDBFlag(kTransDBFlagNew);
    auto t0 = Clock::now();
    engine.manager->AddDownloadTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0);
    if (engine.ends.WaitFor(1, std::chrono::seconds(900)) && context->GetState() == TRANS_STATUS_COMPLETE)
      ours = Seconds(t0, Clock::now());
    peakKiB = PeakMemoryKiB();
    if (ours < 0) std::cerr << "our download ended in state " << context->GetState() << ", error " << context->GetErrorCode() << "\n";
  }
  fs::remove(into / "huge.bin");

  // curl -o of the same kind of address, then md5sum.
  double curl = -1;
  auto address = RunSync(std::make_shared<eRestAPI::OVGetDownloadAddr>(corp, "", id, 1), setup.session)->GetResult();
  if (address) {
    std::string url = address->fileDownloadUrl;
    const std::string date = FormatHttpDate();
    const std::string sig = SignSessionRequest(setup.session, "GET", url, date);
    AppendClientQuery(url);
    const fs::path out = into / "curl.bin";
    const std::string cmd = "curl -s --http1.1 --cacert '" + setup.ca + "' -o '" + out.string() +
                            "' -H 'SessionKey: " + setup.session->GetSessionKey() + "' -H 'Signature: " + sig +
                            "' -H 'Date: " + date + "' -w '%{http_code}' '" + url + "' && md5sum '" + out.string() + "'";
    int rc = 0;
    auto t0 = Clock::now();
    const std::string text = RunCommand(cmd, &rc);
    const double took = Seconds(t0, Clock::now());
    if (rc == 0 && text.rfind("200", 0) == 0 && text.find(md5) != std::string::npos) curl = took;
    else std::cerr << "curl: " << text << "\n";
  }
  if (ours <= 0 || curl <= 0) return 1;
  const double mb = static_cast<double>(mib);
  std::printf("Download of %lld MiB through the engine (address, data GET, MD5 while writing, move) vs curl -o + md5sum, one run\n",
              static_cast<long long>(mib));
  std::printf("  engine %.1f MiB/s (%.2f s), curl + md5sum %.1f MiB/s (%.2f s)\n", mb / ours, ours, mb / curl, curl);
  std::printf("  ratio engine/(curl + md5sum): %.2f (target >= 0.90)\n", curl / ours);
  std::printf("  peak RSS of this process during our download: %.1f MiB (target <= 64)\n", peakKiB / 1024.0);
  return 0;
}

// CPU seconds (user + system) of a process by its /proc stat line.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double SelfCpuSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int64_t RssKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

// What one size of the many-files run measured, written by its own process.
struct ManyFigures {
  int files = 0;
  double filesPerSecond = 0;
  double clientCpu = 0, emulatorCpu = 0;
  int64_t contextsKiB = 0;  // RSS the list of contexts added
  int64_t queuedKiB = 0;    // RSS with every task queued, above the RSS with the contexts made
  int64_t engineKiB = 0;    // peak RSS during the run above the RSS with the contexts made
};

int ManyOnce(int count, int pipeFd) {
  Setup setup;
  if (!setup.ok) return 1;
  auto folder = setup.dir / "many";
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i)
    WriteRandomFile(folder / ("f" + std::to_string(i) + ".bin"), 4096, 1000003u + static_cast<uint64_t>(i));
  // What the library's start brings up, before anything is measured.
  HttpScheduleManagerRegistry::Get().StartAll();
  CDelayTaskTimer::Get().Start();
  ManyFigures figures;
  figures.files = count;
  bench::ResetPeak();
  const int64_t before = RssKiB();
  auto list = std::make_shared<TransTaskContextList>();
  for (int i = 0; i < count; ++i) {
    auto context = UploadContext(folder / ("f" + std::to_string(i) + ".bin"), "");
    context->SetDBFlag(kTransDBFlagNew);
    list->push_back(context);
  }
  const int64_t withContexts = RssKiB();
  figures.contextsKiB = withContexts - before;
  {
    Engine engine(5);
    // Every task queued while the service holds still: the memory of the
    // queue itself. The last context takes its id last; then the memory
    // settles.
    ::kill(setup.emulator.pid, SIGSTOP);
    engine.manager->AddUploadTasks(list, 0);
    const auto bound = Clock::now() + std::chrono::seconds(120);
    while (list->back()->GetTaskID().empty() && Clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int64_t last = -1, now = RssKiB(); now != last && Clock::now() < bound; last = now, now = RssKiB())
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    figures.queuedKiB = RssKiB() - withContexts;
    const double cpu0 = SelfCpuSeconds(), emu0 = ProcessCpuSeconds(setup.emulator.pid);
    auto t0 = Clock::now();
    ::kill(setup.emulator.pid, SIGCONT);
    if (!engine.ends.WaitFor(count, std::chrono::seconds(3600))) return 1;
    const double s = Seconds(t0, Clock::now());
    figures.clientCpu = SelfCpuSeconds() - cpu0;
    figures.emulatorCpu = ProcessCpuSeconds(setup.emulator.pid) - emu0;
    figures.filesPerSecond = count / s;
    figures.engineKiB = PeakMemoryKiB() - withContexts;
    if (engine.ends.Failed() != 0) {
      std::cerr << engine.ends.Failed() << " failed\n";
      return 1;
    }
  }
  return ::write(pipeFd, &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures) ? 0 : 1;
}

int Many(int files) {
  std::vector<ManyFigures> sizes;
  for (int count : {files / 50, files / 5, files}) {
    if (count < 1) continue;
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      ::_exit(ManyOnce(count, fds[1]));
    }
    ::close(fds[1]);
    ManyFigures figures;
    const bool got = ::read(fds[0], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    ::close(fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got) {
      std::fprintf(stderr, "the run of %d files failed\n", count);
      return 1;
    }
    sizes.push_back(figures);
  }
  std::printf("4 KiB files given at once to AddUploadTasks (hash, create, status, PUT, commit each), each size in its "
              "own process with its own emulator\n");
  for (const ManyFigures& f : sizes) {
    const double cpu = f.clientCpu + f.emulatorCpu;
    std::printf("  %6d files: %5.0f files/s; CPU client %.1f s (%.0f%%), emulator %.1f s (%.0f%%); contexts %.1f MiB, "
                "all queued %.1f MiB and peak %.1f MiB above them\n",
                f.files, f.filesPerSecond, f.clientCpu, cpu > 0 ? 100 * f.clientCpu / cpu : 0.0, f.emulatorCpu,
                cpu > 0 ? 100 * f.emulatorCpu / cpu : 0.0, f.contextsKiB / 1024.0, f.queuedKiB / 1024.0,
                f.engineKiB / 1024.0);
  }
  if (sizes.size() >= 2) {
    const ManyFigures& small = sizes.front();
    const ManyFigures& large = sizes.back();
    std::printf("  per-file throughput %d vs %d files: ratio %.2f (target >= 0.90); slowest %.0f files/s (target >= 700)\n",
                large.files, small.files, large.filesPerSecond / small.filesPerSecond,
                std::min(small.filesPerSecond, large.filesPerSecond));
    const int more = large.files - small.files;
    std::printf("  memory per queued task beyond its context: %.2f KiB (target <= 1.00); peak over the run per task, "
                "the finished tasks' report records included: %.2f KiB\n",
                static_cast<double>(large.queuedKiB - small.queuedKiB) / more,
                static_cast<double>(large.engineKiB - small.engineKiB) / more);
  }
  return 0;
}

// The shipped batch size of folder tasks in the emulator's configuration.
bool SetFolderBatchSize(const fs::path& configDir, int size) {
  pugi::xml_document doc;
  const fs::path file = configDir / "transfercfg.xml";
  if (!doc.load_file(file.c_str())) return false;
  auto item = doc.document_element().find_child_by_attribute("item", "id", "foldertask_cache_num");
  if (!item) {
    item = doc.document_element().append_child("item");
    item.append_attribute("id") = "foldertask_cache_num";
    item.append_attribute("value");
  }
  item.attribute("value") = size;
  return doc.save_file(file.c_str());
}

// One folder of `files` files uploaded as one folder task, in this process.
// Waits for one folder task to finish with every file done; says why not.
template <class Context>
bool FolderTaskDone(Engine& engine, const std::shared_ptr<Context>& context, int files) {
  if (engine.ends.WaitFor(1, std::chrono::seconds(1800)) && context->GetState() == TRANS_STATUS_COMPLETE &&
      context->GetFinishedCount() == static_cast<uint32_t>(files))
    return true;
  std::fprintf(stderr, "folder of %d files: state %d, %u finished, %u failed\n", files, context->GetState(),
               context->GetFinishedCount(), context->GetErrorCount());
  return false;
}

int FolderUploadOnce(int files) {
  Setup setup;
  if (!setup.ok || !SetFolderBatchSize(setup.dir / "config", 100)) return 1;
  auto folder = setup.dir / ("flat" + std::to_string(files));
  fs::create_directories(folder);
  for (int i = 0; i < files; ++i)
    WriteRandomFile(folder / ("f" + std::to_string(i) + ".bin"), 4096, 7000003u + static_cast<uint64_t>(i));
  const int64_t before = PeakMemoryKiB();
  // What the library's start brings up: the file-operations lanes and the timer.
  HttpScheduleManagerRegistry::Get().StartAll();
  CDelayTaskTimer::Get().Start();
  Engine engine(5);
  auto context = std::make_shared<CTransFolderUploadTaskContext>();
  context->SetLocalPath(FromFsPath(folder));
  context->SetTaskName(folder.filename().string());
  context->SetParentFolderID("");
  context->SetState(TRANS_STATUS_WAITING);
  context->SetDBFlag(kTransDBFlagNew);
  auto t0 = Clock::now();
  engine.manager->AddUploadTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0);
  if (!FolderTaskDone(engine, context, files)) return 1;
  const double s = Seconds(t0, Clock::now());
  // The per-file statistics rows wait in memory for the next periodic report.
  std::printf("  %d files: %.0f files/s (%.1f s); peak RSS %.1f MiB (%.1f MiB before the engine started; %zu "
              "statistics rows held for the next report)\n",
              files, files / s, s, PeakMemoryKiB() / 1024.0, before / 1024.0,
              CFileTransferReportManager::Get().GetTransferReportCount());
  std::fflush(stdout);
  return 0;
}

// One run per size (a tenth, then all), each in its own process so that
// each peak RSS is its own.
int RunFolderSizes(const char* title, int files, int (*once)(int)) {
  std::printf("%s (batch size 100), each size in its own process\n", title);
  std::fflush(stdout);
  int rc = 0;
  for (int count : {files / 10, files}) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(once(count));
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) rc = 1;
  }
  std::printf("  targets: >= 200 files/s; peak RSS of the larger within a few MiB of the smaller\n");
  return rc;
}

int FolderUpload(int files) {
  return RunFolderSizes("one flat folder of 4 KiB files uploaded as one folder task", files, FolderUploadOnce);
}

// The parent folder id of a stored file, through the emulator's admin listing.
std::string CloudParentOf(const std::string& admin, const std::string& name) {
  int rc = 0;
  const std::string text = RunCommand("curl -s '" + admin + "/admin/files'", &rc);
  Json::Value list;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &list, &errors) || !list.isArray()) return {};
  for (const auto& f : list)
    if (f["name"].asString() == name) return f["parentId"].asString();
  return {};
}

// One corporate folder of `files` files downloaded as one folder task, in this process.
int FolderDownloadOnce(int files) {
  std::string seed = R"({"users": [{"login": "demo", "password": "demo123", "nickname": "Demo User"}],
      "families": [{"name": "Demo Family", "type": 1, "members": [{"login": "demo", "role": 1}], "files": []}],
      "corps": [{"name": "Bench Corp", "manager": "demo", "maxFileSize": 4294967296, "isPro": true,
                 "members": [{"login": "demo", "role": 1, "creator": true}],
                 "files": [{"name": "flat", "files": [)";
  for (int i = 0; i < files; ++i)
    seed += std::string(i ? "," : "") + R"({"name": "f)" + std::to_string(i) + R"(.bin", "size": 4096})";
  seed += "]}]}]}";
  Setup setup(seed);
  if (!setup.ok || !SetFolderBatchSize(setup.dir / "config", 100)) return 1;
  std::string id, md5, space;
  const std::string folderId = CloudParentOf(setup.emulator.lines["admin"], "f0.bin");
  if (folderId.empty() || !FindCloudFile(setup.emulator.lines["admin"], "f0.bin", id, md5, space)) {
    std::fprintf(stderr, "no folder of %d files at the emulator\n", files);
    return 1;
  }
  SetCurCorpId(Utf8ToWide(space.substr(space.find(':') + 1)));
  const fs::path into = setup.dir / "into";
  fs::create_directories(into);
  const int64_t before = PeakMemoryKiB();
  // What the library's start brings up: the file-operations lanes and the timer.
  HttpScheduleManagerRegistry::Get().StartAll();
  CDelayTaskTimer::Get().Start();
  Engine engine(5);
  auto context = std::make_shared<CTransFolderDownloadTaskContext>();
  context->SetTaskName("flat");
  context->SetDownloadFileID(folderId);
  context->SetLocalPath(FromFsPath(into / "flat"));
  context->SetState(TRANS_STATUS_WAITING);
  context->SetDBFlag(kTransDBFlagNew);
  auto t0 = Clock::now();
  engine.manager->AddDownloadTasks(std::make_shared<TransTaskContextList>(TransTaskContextList{context}), 0);
  if (!FolderTaskDone(engine, context, files)) return 1;
  const double s = Seconds(t0, Clock::now());
  std::error_code ec;
  const auto landed = std::distance(fs::directory_iterator(into / "flat", ec), fs::directory_iterator());
  // One listing answer holds the whole folder; the per-file statistics rows
  // wait in memory for the next periodic report.
  const int64_t peak = PeakMemoryKiB();
  std::printf("  %d files: %.0f files/s (%.1f s), %ld files on disk; peak RSS %.1f MiB, %.1f MiB above the %.1f MiB "
              "before the engine started (target <= 16 for 10,000 entries; %zu statistics rows held for the next "
              "report)\n",
              files, files / s, s, static_cast<long>(landed), peak / 1024.0, (peak - before) / 1024.0, before / 1024.0,
              CFileTransferReportManager::Get().GetTransferReportCount());
  std::fflush(stdout);
  return landed == files ? 0 : 1;
}

int FolderDownload(int files) {
  return RunFolderSizes("one flat corporate folder of 4 KiB files downloaded as one folder task", files,
                        FolderDownloadOnce);
}

int Requests(int count, int pairs) {
  Setup setup;
  if (!setup.ok) return 1;
  auto created =
      RunSync(std::make_shared<eRestAPI::CFMCreateUploadFile>(kFamilyId, "", "", "req.bin", 10, "0123456789abcdef0123456789abcdef", 1, false),
              setup.session)
          ->GetResult();
  if (!created) return 1;
  // The same signed address for curl: one keep-alive process, count fetches.
  auto probe = std::make_shared<eRestAPI::OVGetUploadContext>(kFamilyId, created->uploadFileId, "", false);
  RunSync(probe, setup.session);
  const std::string url = probe->Record().url + "?uploadFileId=" + created->uploadFileId + "&familyId=" + kFamilyId +
                          "&resumePolicy=1&isLog=0&clientType=FAMILY_PC&version=1.0.0.1";
  bench::Figures ratio;
  double bestOurs = 1e30, bestCurl = 1e30;
  for (int p = 0; p < pairs; ++p) {
    auto ours = [&] {
      auto t0 = Clock::now();
      for (int i = 0; i < count; ++i) {
        auto f = RunSync(std::make_shared<eRestAPI::OVGetUploadContext>(kFamilyId, created->uploadFileId, "", false),
                         setup.session);
        if (f->GetError()) return -1.0;
      }
      return count / Seconds(t0, Clock::now());
    };
    auto curl = [&] {
      const std::string date = FormatHttpDate();
      auto config = setup.dir / "curl.cfg";
      {
        std::ofstream cfg(config);
        cfg << "header = \"SessionKey: " << setup.session->GetSessionKey() << "\"\n";
        cfg << "header = \"Signature: " << SignSessionRequest(setup.session, "GET", eRestAPI::OVGetUploadContext::kPath, date)
            << "\"\nheader = \"Date: " << date << "\"\n";
        for (int i = 0; i < count; ++i) cfg << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
      }
      int rc = 0;
      auto t0 = Clock::now();
      RunCommand("curl -s --http1.1 --cacert '" + setup.ca + "' -K '" + config.string() + "'", &rc);
      if (rc != 0) return -1.0;
      return count / Seconds(t0, Clock::now());
    };
    double a = -1, b = -1;
    if (p % 2 == 0) {
      a = ours();
      b = curl();
    } else {
      b = curl();
      a = ours();
    }
    if (a <= 0 || b <= 0) return 1;
    ratio.Add(a / b);
    bestOurs = std::min(bestOurs, 1 / a);
    bestCurl = std::min(bestCurl, 1 / b);
  }
  std::printf("%d signed status requests, each on a new synchronous scheduler, vs one keep-alive curl, %d pairs\n",
              count, pairs);
  std::printf("  best: ours %.0f req/s, curl %.0f req/s\n", 1 / bestOurs, 1 / bestCurl);
  std::printf("  ratio ours/curl min/median/max: %s (target >= 0.80)\n", ratio.Text().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "upload") return Upload(argc > 2 ? std::atoll(argv[2]) : 1024, argc > 3 ? std::atoi(argv[3]) : 5);
  if (mode == "upload-hash") return UploadHashed(argc > 2 ? std::atoll(argv[2]) : 1024, argc > 3 ? std::atoi(argv[3]) : 5);
  if (mode == "download") return Download(argc > 2 ? std::atoll(argv[2]) : 1024);
  if (mode == "many") return Many(argc > 2 ? std::atoi(argv[2]) : 50000);
  if (mode == "folder-up") return FolderUpload(argc > 2 ? std::atoi(argv[2]) : 10000);
  if (mode == "folder-down") return FolderDownload(argc > 2 ? std::atoi(argv[2]) : 10000);
  // One size in this process, for a memory profiler that does not follow forks.
  if (mode == "folder-down-once") return FolderDownloadOnce(argc > 2 ? std::atoi(argv[2]) : 10000);
  if (mode == "requests") return Requests(argc > 2 ? std::atoi(argv[2]) : 1000, argc > 3 ? std::atoi(argv[3]) : 5);
  std::fprintf(stderr, "usage: engine_bench upload [MiB] [pairs] | upload-hash [MiB] [pairs] | many [files] | folder-up [files] | folder-down [files] | requests [count] [pairs]\n");
  return 2;
}
