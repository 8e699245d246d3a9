// One large GET from the service emulator through CurlClient on a scheduler
// lane against curl's command line on the same URL, in one run. Prints both
// throughputs and the ratio (target: CurlClient >= 0.9 of curl).
//
//   curlclient_get_bench [size MiB, default 1024] [rounds, default 2]

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "bench/bench_util.h"
#include "core/pathutil.h"
#include "emulator/emulator.h"
#include "net/http_scheduler.h"

namespace {

using bench::Clock;

// Takes every chunk the way a file-writing delegate would (one copy).
class CountingDelegate : public HttpRequestDelegate {
 public:
  // Drains the entity until Read gives 0, reusing one 128 KiB buffer (0x20000 bytes), so the data
  // is counted and then overwritten. The return value is the count for this call alone, while
  // bytes_ adds up the whole transfer.
  int64_t DidReceiveEntityContent(const HttpRequestHandlePtr&, const std::shared_ptr<HttpEntityContent>& entity) override {
    int64_t taken = 0;
    for (size_t n; (n = entity->Read(buffer_, sizeof buffer_)) != 0;) taken += static_cast<int64_t>(n);
    bytes_ += taken;
    return taken;
  }
  void ReceiveResponse(const HttpRequestHandlePtr&, const std::shared_ptr<HttpResponse>& response) override {
    status_ = response->GetStatusCode();
  }
  // Success and failure both end in Done, so Wait returns either way and the caller has to look at
  // Result() to tell them apart.
  void DidFinishLoading(const HttpRequestHandlePtr&, const HttpResult& result) override { Done(result); }
  void DidFail(const HttpRequestHandlePtr&, const HttpResult& result) override { Done(result); }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a request that finished before Wait was called, as well as spurious
    // wake-ups.
    cv_.wait(lock, [this] { return done_; });
  }
  // Neither getter takes the lock; RunOurs calls them only after Wait has returned.
  int64_t Bytes() const { return bytes_; }
  HttpResult Result() const { return result_; }

 private:
  void Done(const HttpResult& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The result is stored before done_ is set, both under the mutex, so a waiter that sees done_
    // also sees the final result.
    result_ = result;
    done_ = true;
    cv_.notify_all();
  }
  char buffer_[0x20000];
  int64_t bytes_ = 0;
  int status_ = 0;
  HttpResult result_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

using bench::Seconds;

// Seconds for one GET through a lane; negative on failure.
double RunOurs(AsyncHttpScheduleManager& lane, const std::string& url, int64_t expected) {
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
  request->AssignUrl(url);
  auto handle = lane.CreateRequestHandle(request);
  SetHttpParams(handle->GetParams(), std::make_shared<ConnectionParams>(60000, 60000));
  auto delegate = std::make_shared<CountingDelegate>();
  handle->SetDelegate(delegate);
  // The clock starts once the request is built, so the time covers scheduling, the transfer and
  // waking this thread.
  auto t0 = Clock::now();
  if (lane.Schedule(handle)) return -1;
  delegate->Wait();
  auto t1 = Clock::now();
  // The byte count is checked too, so that a short transfer cannot pass as a fast one.
  if (delegate->Result().error || delegate->Bytes() != expected) {
    std::cerr << "CurlClient: error " << delegate->Result().error.value() << ", " << delegate->Bytes() << " bytes\n";
    return -1;
  }
  return Seconds(t0, t1);
}

// Seconds for the same GET through the curl program; negative on failure. The body goes to
// /dev/null and -w prints the byte count, so the pipe carries only that number. The time includes
// starting the shell and curl.
double RunCurl(const std::string& url, const std::string& ca, int64_t expected) {
  std::string cmd = "curl -s --http1.1 --cacert '" + ca + "' -o /dev/null -w '%{size_download}' '" + url + "'";
  auto t0 = Clock::now();
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char out[64] = {};
  size_t n = std::fread(out, 1, sizeof out - 1, p);
  // pclose waits for the command to exit, so the end time is taken after it.
  int rc = ::pclose(p);
  auto t1 = Clock::now();
  if (rc != 0 || std::strtoll(std::string(out, n).c_str(), nullptr, 10) != expected) {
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
  // The process id in the name keeps concurrent runs in separate directories.
  auto dir = std::filesystem::temp_directory_path() / ("lumora-curlbench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  emu::Options options;
  options.data_dir = dir / "data";
  emu::Emulator emulator(options);
  std::string error;
  if (!emulator.Start(&error) || !emulator.WriteClientConfig(dir / "config", &error)) {
    std::cerr << "emulator: " << error << "\n";
    return 1;
  }
  // The seed gives the file's name and size but no content; its id is then looked up by name in
  // the emulator's list.
  std::string seed = R"({"users":[{"login":"bench","password":"bench123"}],"personal":{"bench":[{"name":"huge.bin","size":)" +
                     std::to_string(size) + "}]}}";
  if (!emulator.LoadSeedJson(seed, &error)) {
    std::cerr << "seed: " << error << "\n";
    return 1;
  }
  std::string id;
  for (const auto& f : emulator.ListFiles())
    if (f.name == "huge.bin") id = f.id;
  SetConfigDirectoryOverride((dir / "config").wstring());
  const std::string url = emulator.HostUrl("api_transfer_host") + "/ext/" + id;
  const std::string ca = std::filesystem::absolute(emulator.CaFile()).string();

  AsyncHttpScheduleManager lane;
  lane.Start();
  // Start values far above a real time, so the first round replaces them.
  double best_ours = 1e30, best_curl = 1e30;
  for (int i = 0; i < rounds; ++i) {
    // Both clients run back to back in each round, and each keeps its own fastest time.
    double c = RunCurl(url, ca, size);
    double o = RunOurs(lane, url, size);
    if (c < 0 || o < 0) return 1;
    best_curl = std::min(best_curl, c);
    best_ours = std::min(best_ours, o);
  }
  lane.Stop();
  emulator.Stop();
  std::filesystem::remove_all(dir);

  double mb = static_cast<double>(size) / (1024.0 * 1024.0);
  std::printf("GET %lld MiB over loopback HTTPS from the emulator, best of %d\n", static_cast<long long>(mib), rounds);
  std::printf("  curl command line   : %8.1f MiB/s (%.2f s)\n", mb / best_curl, best_curl);
  std::printf("  CurlClient on a lane: %8.1f MiB/s (%.2f s)\n", mb / best_ours, best_ours);
  // Both moved the same size, so the throughput ratio is the inverse ratio of times: curl 2.0 s
  // and CurlClient 2.5 s give 0.80, below the target.
  std::printf("  ratio CurlClient/curl: %.2f (target >= 0.90)\n", best_curl / best_ours);
  return 0;
}
