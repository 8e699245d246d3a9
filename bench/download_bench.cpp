// A 1 GiB corporate file downloaded through the download-address and file-data
// requests (synchronous scheduler, into a local file, as the transfer engine
// does) against curl's command line fetching the same signed address into a
// file, both from the service emulator, in one run. Prints both throughputs,
// the ratio and our peak memory during our downloads (targets: >= 0.9 of
// curl; peak < 64 MiB).
//
//   download_bench [size MiB, default 1024] [rounds, default 2]

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <httplib.h>
#include <pugixml.hpp>

#include "api/download.h"
#include "bench/bench_util.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "emulator/emulator.h"
#include "net/http_scheduler.h"
#include "net/session.h"
#include "net/sign.h"

namespace {

using bench::Clock;
using bench::PeakKiB;
using bench::ResetPeak;
using bench::Seconds;

// Logs in over TLS, checked against the emulator's own CA, and reads the session pair from the XML
// answer. pugixml returns null nodes for missing elements and those read as empty strings, so an
// answer without a userSession reaches the final key test and gives false.
bool SignIn(const emu::Emulator& emulator, std::string& key, std::string& secret) {
  httplib::SSLClient client("127.0.0.1", emulator.Port("orvane_api_ssl_host"));
  client.set_ca_cert_path(emulator.CaFile().c_str());
  client.enable_server_certificate_verification(true);
  auto r = client.Get("/userLogin.action?loginName=bench&password=bench123&clientType=FAMILY_PC&"
                      "version=1.0.0.1&clientSn=&rand=1_2");
  if (!r || r->status != 200) return false;
  pugi::xml_document doc;
  if (!doc.load_string(r->body.c_str())) return false;
  key = doc.child("userSession").child("sessionKey").text().as_string();
  secret = doc.child("userSession").child("sessionSecret").text().as_string();
  return !key.empty();
}

struct Address {
  std::string url;
  std::string date;
};

// Asks for a fresh address on each call. The scheduler is synchronous, so the future can be read
// straight after Execute. An answer without a result counts as failure even when no error is set.
bool GetAddress(const std::shared_ptr<eRestAPI::Session>& session, const std::string& corpId,
                const std::string& fileId, Address& out) {
  auto request = std::make_shared<eRestAPI::OVGetDownloadAddr>(corpId, "", fileId, 1);
  request->SetSession(session);
  request->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
  auto future = request->Execute();
  if (future->GetError() || !future->GetResult()) {
    std::cerr << "address: " << future->GetError().message() << "\n";
    return false;
  }
  out.url = future->GetResult()->fileDownloadUrl;
  out.date = future->GetResult()->serverDate;
  return true;
}

// Seconds for the address and data requests into path; negative on failure.
double RunOurs(const std::shared_ptr<eRestAPI::Session>& session, const std::string& corpId,
               const std::string& fileId, int64_t size, const std::filesystem::path& path) {
  // Deleting the previous round's file before the clock starts keeps the cost of freeing its
  // blocks out of the timed span, where O_TRUNC would otherwise pay it.
  std::filesystem::remove(path);
  // The address request falls inside our time, while RunCurl starts its clock only after it has
  // its address.
  auto t0 = Clock::now();
  Address address;
  if (!GetAddress(session, corpId, fileId, address)) return -1;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // The descriptor stays owned by this function. It may be closed right after Execute because the
  // synchronous scheduler has finished writing by then, and the close itself is still timed.
  auto data = std::make_shared<eRestAPI::OVDownloadFileData>(
      fd, address.url, corpId, static_cast<uint64_t>(size), address.date, 0, true, 0x20000);
  data->SetSession(session);
  data->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
  auto future = data->Execute();
  ::close(fd);
  auto t1 = Clock::now();
  // The size check also rejects a transfer that ended short or long without reporting an error.
  if (future->GetError() || std::filesystem::file_size(path) != static_cast<uintmax_t>(size)) {
    std::cerr << "ours: " << future->GetError().message() << "\n";
    return -1;
  }
  return Seconds(t0, t1);
}

// Seconds from starting the shell to curl's exit, so process start-up is included; negative on
// failure.
double RunCurl(const std::shared_ptr<eRestAPI::Session>& session, const std::string& corpId,
               const std::string& fileId, const std::string& ca, int64_t size,
               const std::filesystem::path& path) {
  std::filesystem::remove(path);
  Address address;
  if (!GetAddress(session, corpId, fileId, address)) return -1;
  // One date string serves both the signature and the Date header; the two must match for the
  // signature to hold.
  std::string date = FormatHttpDate();
  std::string signature = SignSessionRequest(session, "GET", address.url, date);
  // The single quotes keep the shell from splitting the address at each '&'. The body goes to the
  // file, so standard output carries just the byte count that -w prints.
  std::string cmd = "curl -s --http1.1 --cacert '" + ca + "' -H 'SessionKey: " +
                    session->GetSessionKey() + "' -H 'Signature: " + signature + "' -H 'Date: " +
                    date + "' -o '" + path.string() + "' -w '%{size_download}' '" + address.url + "'";
  auto t0 = Clock::now();
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char out[64] = {};
  size_t n = std::fread(out, 1, sizeof out - 1, p);
  int rc = ::pclose(p);
  auto t1 = Clock::now();
  // Without -f, curl exits 0 even on an HTTP error status, so the byte count is what catches an
  // error page saved in place of the file.
  if (rc != 0 || std::strtoll(std::string(out, n).c_str(), nullptr, 10) != size) {
    std::cerr << "curl: exit " << rc << ", " << std::string(out, n) << " bytes\n";
    return -1;
  }
  return Seconds(t0, t1);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const int64_t size = mib * 1024 * 1024;
  auto dir = std::filesystem::temp_directory_path() /
             ("lumora-downloadbench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  emu::Options options;
  options.data_dir = dir / "data";
  emu::Emulator emulator(options);
  std::string error;
  if (!emulator.Start(&error) || !emulator.WriteClientConfig(dir / "config", &error)) {
    std::cerr << "emulator: " << error << "\n";
    return 1;
  }
  // The seed gives the file's size and no content.
  std::string seed =
      R"({"users":[{"login":"bench","password":"bench123"}],"corps":[{"name":"Bench Corp",)"
      R"("members":[{"login":"bench","role":1,"creator":true,"corpUserId":"cu1"}],)"
      R"("files":[{"name":"huge.bin","size":)" + std::to_string(size) + "}]}]}";
  if (!emulator.LoadSeedJson(seed, &error)) {
    std::cerr << "seed: " << error << "\n";
    return 1;
  }
  std::string fileId, corpId;
  for (const auto& f : emulator.ListFiles()) {
    if (f.name == "huge.bin") {
      fileId = f.id;
      // Keeps what follows the first colon: "x:42" gives "42". Without a colon, npos + 1 wraps to
      // 0 and the whole string is kept.
      corpId = f.space.substr(f.space.find(':') + 1);
    }
  }
  // The override comes before the cache reset, so hosts looked up from here on come from the
  // configuration the emulator wrote.
  SetConfigDirectoryOverride((dir / "config").wstring());
  ResetServiceHostCache();
  std::string key, secret;
  if (fileId.empty() || !SignIn(emulator, key, secret)) {
    std::cerr << "seed or sign-in failed\n";
    return 1;
  }
  auto session = std::make_shared<eRestAPI::Session>(key, secret);
  const std::string ca = std::filesystem::absolute(emulator.CaFile()).string();

  double bestOurs = 1e30, bestCurl = 1e30;
  long peak = 0;
  for (int i = 0; i < rounds; ++i) {
    double c = RunCurl(session, corpId, fileId, ca, size, dir / "curl.bin");
    // Reset after curl's run, because the emulator lives in this process and its memory while
    // serving curl would otherwise count towards our peak.
    ResetPeak();
    double o = RunOurs(session, corpId, fileId, size, dir / "ours.bin");
    // The peak keeps the worst round, whereas the times below keep the best.
    peak = std::max(peak, PeakKiB());
    if (c < 0 || o < 0) return 1;
    bestCurl = std::min(bestCurl, c);
    bestOurs = std::min(bestOurs, o);
  }
  // The emulator stops before its data directory is deleted beneath it.
  emulator.Stop();
  std::filesystem::remove_all(dir);

  double mb = static_cast<double>(size) / (1024.0 * 1024.0);
  std::printf("Download of %lld MiB over loopback HTTPS from the emulator into a file, best of %d\n",
              static_cast<long long>(mib), rounds);
  std::printf("  curl command line           : %8.1f MiB/s (%.2f s)\n", mb / bestCurl, bestCurl);
  std::printf("  address + file-data requests: %8.1f MiB/s (%.2f s)\n", mb / bestOurs, bestOurs);
  // Both runs move the same number of bytes, so the throughput ratio is the inverse ratio of the
  // times: curl at 2.0 s against ours at 2.5 s gives 0.80, below the target.
  std::printf("  ratio ours/curl: %.2f (target >= 0.90)\n", bestCurl / bestOurs);
  std::printf("  peak resident memory while we download: %.1f MiB (process, emulator included; "
              "target < 64 MiB)\n",
              static_cast<double>(peak) / 1024.0);
  return 0;
}
