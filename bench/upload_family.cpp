// A family upload (create, status, PUT, commit) of one large file through the
// client against curl's command line PUTting the same file to an upload
// address of the same service emulator, in one run. The emulator runs as its
// own process so the peak memory printed is the client's alone.
//
//   upload_family_bench [size MiB, default 1024] [rounds, default 2] [buffer_size bytes]
// Targets: client PUT >= 0.9 of curl's throughput; peak memory < 64 MiB.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "bench/bench_util.h"
#include "api/family_upload.h"
#include "api/file_data_entity.h"
#include "api/upload_records.h"
#include "core/digest.h"
#include "core/env.h"
#include "core/pathutil.h"
#include "net/http_scheduler.h"
#include "net/session.h"
#include "net/sign.h"

namespace {

using Clock = std::chrono::steady_clock;
const char kFamilyId[] = "300001";

// Adds user and system time. RUSAGE_CHILDREN counts only children that have ended and been waited
// for, so curl's time shows up once pclose has reaped it, while the still running emulator stays
// out of the figure. Callers take the difference of two readings.
double CpuSeconds(int who) {
  struct rusage usage {};
  ::getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Overwritten by every round, so at the end they hold the last PUT of each side, not the best one.
double g_curlCpu = 0, g_oursCpu = 0;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Child {
  pid_t pid = -1;
  std::map<std::string, std::string> lines;  // first word -> rest
};

// Starts the emulator binary beside this program and reads its addresses.
bool StartEmulator(const std::filesystem::path& dir, Child& child) {
  return bench::StartEmulatorProcess(dir, child.pid, child.lines);
}

// Collects standard output until the command closes it, then pclose waits for the command to end.
// rc receives the raw wait status, where 0 means a clean exit. If popen fails, rc keeps the
// caller's value and the result is empty, so the output has to be checked as well as rc.
std::string RunCommand(const std::string& cmd, int* rc) {
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) != 0;) out.append(buffer, n);
  *rc = ::pclose(p);
  return out;
}

// High-water mark of resident memory since the process began, so generating and hashing the file
// count too. The number follows the six characters of "VmHWM:", and atoll skips the blanks:
// "VmHWM:   5120 kB" gives 5120. Returns -1 when there is no such line.
int64_t PeakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

// Gives the request its session and a scheduler of its own before Execute. Callers read GetError
// and GetResult from what Execute returns.
template <class Request>
auto Run(const std::shared_ptr<Request>& request, const std::shared_ptr<eRestAPI::Session>& session) {
  request->SetSession(session);
  request->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
  return request->Execute();
}

// An error is only printed here; callers see failure as a null result and give up the round.
std::shared_ptr<FM_NDRESPAR_CREATEULFILE> Create(const std::string& name, int64_t size,
                                                 const std::string& md5,
                                                 const std::shared_ptr<eRestAPI::Session>& s) {
  auto f = Run(std::make_shared<eRestAPI::CFMCreateUploadFile>(kFamilyId, "", "", name, size, md5, 1, false), s);
  if (f->GetError()) std::cerr << "create: " << f->GetError().message() << "\n";
  return f->GetResult();
}

// Seconds of curl's PUT of the whole file to a fresh upload address.
double RunCurl(const std::filesystem::path& file, int64_t size, const std::string& md5,
               const std::string& ca, const std::shared_ptr<eRestAPI::Session>& s, int round) {
  auto created = Create("curl-" + std::to_string(round) + ".bin", size, md5, s);
  if (!created) return -1;
  // The signature is made over this date string and the Date header repeats it, so it is formatted
  // once and used for both.
  std::string date = FormatHttpDate();
  std::string sig = SignSessionRequest(s, "PUT", AddressRequestUri(created->fileUploadUrl), date);
  // Single quotes keep the shell from acting on characters such as & in the address. The empty
  // Expect header stops curl from waiting for a 100 Continue, and -o /dev/null leaves only the -w
  // text on standard output.
  std::string cmd = "curl -s --http1.1 --cacert '" + ca + "' -T '" + file.string() + "' -o /dev/null" +
                    " -H 'SessionKey: " + s->GetSessionKey() + "' -H 'Signature: " + sig + "' -H 'Date: " + date +
                    "' -H 'FamilyId: " + kFamilyId + "' -H 'UploadFileId: " + created->uploadFileId +
                    "' -H 'Tessel-UploadFileRange: bytes=0-' -H 'ResumePolicy: 1'" +
                    " -H 'Content-Type: application/octet-stream' -H 'Expect:'" +
                    " -w '%{http_code} %{size_upload}' '" + created->fileUploadUrl + "'";
  int rc = 0;
  // The emulator's earlier writes go to disk first: dirty pages left over
  // would throttle whichever upload comes next.
  ::sync();
  double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  auto t0 = Clock::now();
  // The time taken includes starting the shell and curl and opening the connection.
  std::string out = RunCommand(cmd, &rc);
  auto t1 = Clock::now();
  g_curlCpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  // curl exits with 0 even on an HTTP error status, so the code and the bytes sent are compared
  // too: a 1024 MiB file must give exactly "200 1073741824".
  if (rc != 0 || out != "200 " + std::to_string(size)) {
    std::cerr << "curl: exit " << rc << ", " << out << "\n";
    return -1;
  }
  return Seconds(t0, t1);
}

// Both stay at -1 unless the commit has succeeded as well, so a negative put marks a failed round.
struct Ours {
  double put = -1;
  double total = -1;
};

Ours RunOurs(const std::filesystem::path& file, int64_t size, const std::string& md5,
             const std::shared_ptr<eRestAPI::Session>& s, int round) {
  Ours result;
  auto t0 = Clock::now();
  auto created = Create("ours-" + std::to_string(round) + ".bin", size, md5, s);
  if (!created) return result;
  auto status = Run(std::make_shared<eRestAPI::OVGetUploadContext>(kFamilyId, created->uploadFileId, "", false), s);
  if (status->GetError()) return result;
  auto state = status->GetResult();
  // The descriptor must stay open until Run returns. It is closed here before the error check, so
  // both outcomes release it.
  int fd = ::open(file.c_str(), O_RDONLY);
  auto put = std::make_shared<eRestAPI::OVUploadFileData>(fd, state->fileUploadUrl, kFamilyId, "",
                                                          state->uploadFileId, state->size, 0x20000, false);
  ::sync();
  double cpu0 = CpuSeconds(RUSAGE_SELF);
  auto p0 = Clock::now();
  auto sent = Run(put, s);
  auto p1 = Clock::now();
  g_oursCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  ::close(fd);
  if (sent->GetError()) {
    std::cerr << "PUT: " << sent->GetError().message() << "\n";
    return result;
  }
  auto commit = Run(std::make_shared<eRestAPI::OVCommitUploadFile>(kFamilyId, "", state->uploadFileId,
                                                                    state->fileCommitUrl, 0, 0), s);
  auto t1 = Clock::now();
  // The upload counts only if the committed file has the full size.
  if (commit->GetError() || !commit->GetResult() || commit->GetResult()->fileInfo.size != size) {
    std::cerr << "commit: " << commit->GetError().message() << "\n";
    return result;
  }
  // put covers the PUT alone, to compare with curl; total runs from before the create to after the
  // commit, with the sync in between.
  result.put = Seconds(p0, p1);
  result.total = Seconds(t0, t1);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const int64_t size = mib * 1024 * 1024;
  auto dir = std::filesystem::temp_directory_path() / ("lumora-upbench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Child emulator;
  int status = 1;
  if (!StartEmulator(dir, emulator)) {
    std::cerr << "emulator did not start\n";
  } else {
    if (argc > 3) {
      // transfercfg.xml "buffer_size": the block size the file is read in.
      auto cfg = dir / "config" / "transfercfg.xml";
      // The item is added before the client is pointed at this directory below.
      pugi::xml_document xml;
      xml.load_file(cfg.c_str());
      auto item = xml.document_element().append_child("item");
      item.append_attribute("id") = "buffer_size";
      item.append_attribute("value") = argv[3];
      xml.save_file(cfg.c_str());
    }
    SetConfigDirectoryOverride((dir / "config").wstring());
    ResetServiceHostCache();
    const std::string ca = std::filesystem::absolute(emulator.lines["ca_bundle"]).string();
    int rc = 0;
    std::string login = RunCommand("curl -s --http1.1 --cacert '" + ca + "' '" + emulator.lines["orvane_api_ssl_host"] +
                                       "/userLogin.action?loginName=demo&password=demo123&clientType=FAMILY_PC&version=1.0.0.1'",
                                   &rc);
    pugi::xml_document doc;
    doc.load_string(login.c_str());
    auto node = doc.child("userSession");
    auto session = std::make_shared<eRestAPI::Session>(node.child("sessionKey").text().get(),
                                                       node.child("sessionSecret").text().get());
    // The file: pseudo-random bytes, written in blocks.
    auto file = dir / "upload.bin";
    {
      std::ofstream out(file, std::ios::binary);
      std::string block(1 << 20, '\0');
      // The state must not be zero, or xorshift would give zeros for ever. It carries over from
      // block to block, so the blocks differ, and the fixed start gives the same file on every
      // run.
      uint64_t x = 88172645463325252ull;
      for (int64_t written = 0; written < size; written += static_cast<int64_t>(block.size())) {
        // The block length is a multiple of 8, so the last copy ends exactly at its end.
        for (size_t i = 0; i < block.size(); i += 8) {
          x ^= x << 13, x ^= x >> 7, x ^= x << 17;
          std::memcpy(&block[i], &x, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(block.size(), size - written)));
      }
    }
    std::string md5;
    CalcFileMd5(file.wstring(), md5);
    double bestCurl = 1e30, bestPut = 1e30, bestTotal = 1e30;
    bool ok = session->IsValid() && !md5.empty();
    for (int i = 0; ok && i < rounds; ++i) {
      if (i > 0) {
        // New content each round: the service would otherwise already hold it.
        int fd = ::open(file.c_str(), O_WRONLY);
        // Overwrites the first eight bytes with the round number. The length stays the same, but
        // the MD5 has to be taken again.
        int64_t mark = i;
        ok = fd >= 0 && ::pwrite(fd, &mark, sizeof mark, 0) == static_cast<ssize_t>(sizeof mark);
        if (fd >= 0) ::close(fd);
        md5.clear();
        CalcFileMd5(file.wstring(), md5);
      }
      // Alternate who goes first: the emulator's disk writes of one upload
      // would otherwise always fall into the other's time.
      double c = -1;
      Ours o;
      if (i % 2 == 0) {
        c = RunCurl(file, size, md5, ca, session, i);
        o = RunOurs(file, size, md5, session, i);
      } else {
        o = RunOurs(file, size, md5, session, i);
        c = RunCurl(file, size, md5, ca, session, i);
      }
      // A failed side returns -1, which would win the minimums below; clearing ok ends the loop
      // and keeps those figures from being printed.
      if (c < 0 || o.put < 0) ok = false;
      bestCurl = std::min(bestCurl, c);
      bestPut = std::min(bestPut, o.put);
      bestTotal = std::min(bestTotal, o.total);
    }
    if (ok) {
      double mb = static_cast<double>(size) / (1024.0 * 1024.0);
      std::printf("Family upload of %lld MiB over loopback HTTPS to the emulator, best of %d, read blocks of %lld bytes\n",
                  static_cast<long long>(mib), rounds, static_cast<long long>(eRestAPI::GetTransferBufferSize()));
      std::printf("  curl -T (PUT only)         : %8.1f MiB/s (%.2f s)\n", mb / bestCurl, bestCurl);
      std::printf("  client PUT                 : %8.1f MiB/s (%.2f s)\n", mb / bestPut, bestPut);
      std::printf("  client create+status+PUT+commit: %8.1f MiB/s (%.2f s)\n", mb / bestTotal, bestTotal);
      // Both sides send the same number of bytes, so the throughput ratio is the inverse ratio of
      // times: curl 9 s and client 10 s give 0.90.
      std::printf("  ratio client PUT/curl      : %.2f (target >= 0.90)\n", bestCurl / bestPut);
      std::printf("  CPU of the last PUT        : curl %.2f s, client %.2f s\n", g_curlCpu, g_oursCpu);
      std::printf("  client peak memory         : %.1f MiB (target < 64)\n", PeakMemoryKiB() / 1024.0);
      status = 0;
    }
  }
  // The check matters because kill with pid -1 would signal every process it may reach. Waiting
  // afterwards makes sure the emulator has ended before its directory is removed.
  if (emulator.pid > 0) {
    ::kill(emulator.pid, SIGTERM);
    ::waitpid(emulator.pid, nullptr, 0);
  }
  SetConfigDirectoryOverride(L"");
  std::filesystem::remove_all(dir);
  return status;
}
