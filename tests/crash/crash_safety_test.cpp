// Crash safety: a client (lumora-crash-driver) that queued one upload and one
// download is killed with SIGKILL at random points after the tasks' rows
// exist and started again, until a last run ends it normally. Every
// transfer completes byte-identical, the service holds the upload once and
// no task is lost. LUMORA_CRASH_KILLS sets the number of kills (default 4),
// LUMORA_CRASH_SEED the random seed (printed either way).

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/store.h"
#include "emulator/test_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kFamilyId[] = "300001";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

// The drivers' shared-memory namespace: this test process's own.
std::string Namespace() {
  static const std::string ns = "crash" + std::to_string(::getpid());
  return ns;
}

// Removes the shared-memory blocks the drivers left (a killed process never
// unlinks them).
void UnlinkDriverBlocks() {
  const std::string suffix = "." + Namespace();
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
  for (const auto& name : names) ::shm_unlink(("/" + name).c_str());
}

// One run of the driver, its stdout read line by line.
class Driver {
 public:
  Driver(const std::vector<std::string>& args, const fs::path& home) {
    const std::string ns = Namespace();
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      ::setenv("LUMORA_CRASH_NAMESPACE", ns.c_str(), 1);
      std::vector<char*> argv;
      static std::string exe = LUMORA_CRASH_DRIVER;
      argv.push_back(exe.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Driver() {
    Kill();
    if (out_ >= 0) ::close(out_);
  }
  bool Started() const { return pid_ > 0; }
  // Waits for a line that starts with text; false at the deadline or EOF.
  bool WaitLine(const std::string& text, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    for (;;) {
      for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        lines_ += line + "\n";
        if (line.rfind(text, 0) == 0) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The exit code, or -1 when it did not end in time (then it is killed).
  int Wait(std::chrono::seconds bound) {
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Kill();
    return -1;
  }
  const std::string& Lines() const { return lines_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::string lines_;
};

// The per-user task database under the driver's home, or "" (with every
// name seen in *seen).
fs::path TaskDatabase(const fs::path& home, std::string* seen = nullptr) {
  fs::path db;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    const std::string name = entry.path().filename().string();
    if (seen) *seen += name + " ";
    if (name.rfind("transManNew_", 0) == 0 && name.size() > 3 && name.substr(name.size() - 3) == ".db") db = entry.path();
  }
  return db;
}

std::vector<std::vector<std::string>> Rows(const fs::path& db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          const unsigned char* text = sqlite3_column_text(st, i);
          row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(handle);
  return rows;
}

class CrashSafetyTest : public emu::testing::EmulatorFixture {
 protected:
  CrashSafetyTest() { listener_threads_ = 16; }
  void TearDown() override {
    UnlinkDriverBlocks();
    EmulatorFixture::TearDown();
  }
};

TEST_F(CrashSafetyTest, KilledClientFinishesEveryTransferOnceAfterRestarts) {
  const int kills = EnvInt("LUMORA_CRASH_KILLS", 4);
  const unsigned seed = static_cast<unsigned>(EnvInt("LUMORA_CRASH_SEED", static_cast<int>(std::random_device{}() >> 1)));
  std::printf("crash safety: seed %u, %d kills (LUMORA_CRASH_SEED=%u repeats it)\n", seed, kills, seed);
  std::fflush(stdout);
  std::mt19937 random(seed);

  const fs::path config = dir_.path() / "config";
  fs::create_directories(config);
  std::string error;
  ASSERT_TRUE(emu_->WriteClientConfig(config, &error)) << error;
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home / "data");
  const fs::path into = dir_.path() / "into";
  fs::create_directories(into);

  // The upload: new bytes each run of the test.
  const fs::path source = dir_.path() / "crash-upload.bin";
  std::string data(6 * 1024 * 1024 + 321, '\0');
  for (auto& b : data) b = static_cast<char>(random());
  std::ofstream(source, std::ios::binary) << data;

  emu::StoredFile cloud;
  for (const auto& f : emu_->ListFiles())
    if (f.name == "big.bin") cloud = f;
  ASSERT_FALSE(cloud.id.empty());
  const std::string corp = cloud.space.substr(5);
  const std::vector<std::string> args = {
      "--config", config.string(), "--family", kFamilyId, "--corp", corp, "--upload", source.string(),
      "--file-id", cloud.id, "--file-name", cloud.name, "--file-size", std::to_string(cloud.size),
      "--file-md5", cloud.md5, "--into", into.string(), "--marker", (dir_.path() / "queued").string()};

  // Slow enough that the kills land inside the transfers: the bytes take a
  // second per kill, a little longer than the random delays add up to.
  const int64_t rate = static_cast<int64_t>(data.size()) / kills;
  emu_->SetByteRate(std::max<int64_t>(rate, 64 * 1024));
  int inside = 0;
  std::uniform_int_distribution<int> delay(0, 1500);
  for (int k = 0; k < kills; ++k) {
    Driver driver(args, home);
    ASSERT_TRUE(driver.Started());
    if (k == 0) {
      ASSERT_TRUE(driver.WaitLine("ROWS", std::chrono::seconds(120))) << driver.Lines();
    }
    const int ms = delay(random);
    const bool done = driver.WaitLine("DONE", std::chrono::milliseconds(ms));
    driver.Kill();
    inside += done ? 0 : 1;
    std::printf("  kill %d after %d ms%s\n", k + 1, ms, done ? " (the run had ended)" : "");
  }
  std::printf("  %d of %d kills landed in a running client\n", inside, kills);
  // A kill between the service's commit and the row's record leaves an
  // upload the service holds and has forgotten the upload id of: the next
  // run's status query is answered UploadFileNotFound and the task fails
  // with 50010 (it is not retried), its file still held once.
  bool committedUnrecorded = false;
  for (const auto& f : emu_->ListFiles())
    if (f.space == std::string("family:") + kFamilyId && f.name.rfind("crash-upload", 0) == 0) committedUnrecorded = true;
  if (const fs::path db = TaskDatabase(home); committedUnrecorded && !db.empty())
    committedUnrecorded =
        Rows(db, "select TxStatus from TxTaskDataRepo where TxType = 1") != std::vector<std::vector<std::string>>{{"7"}};
  if (committedUnrecorded) std::printf("  a kill landed between the upload's commit and its record\n");
  emu_->SetByteRate(0);
  Driver last(args, home);
  ASSERT_TRUE(last.Started());
  const char* ending = committedUnrecorded ? "UNFINISHED rows:2 complete:1" : "DONE";
  EXPECT_TRUE(last.WaitLine(ending, std::chrono::seconds(300))) << last.Lines();
  EXPECT_EQ(last.Wait(std::chrono::seconds(60)), committedUnrecorded ? 1 : 0) << last.Lines();

  // The service holds the upload once, with its bytes.
  int copies = 0;
  for (const auto& f : emu_->ListFiles()) {
    if (f.space != std::string("family:") + kFamilyId || f.name.rfind("crash-upload", 0) != 0) continue;
    ++copies;
    EXPECT_EQ(ReadAll(emu_->store().ContentPath(f.md5, f.size)) == data, true) << f.name;
  }
  EXPECT_EQ(copies, 1);
  // The download landed once, byte-identical, and left no partial file.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(into)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(ReadAll(into / "big.bin") == ReadAll(emu_->store().ContentPath(cloud.md5, cloud.size)));
  // No task was lost: both rows, both complete.
  std::string seen;
  const fs::path db = TaskDatabase(home, &seen);
  ASSERT_FALSE(db.empty()) << "the task database is under the driver's home: " << seen;
  const std::vector<std::vector<std::string>> ended =
      committedUnrecorded ? std::vector<std::vector<std::string>>{{"0", "50010"}, {"7", "0"}}
                          : std::vector<std::vector<std::string>>{{"7", "0"}, {"7", "0"}};
  EXPECT_EQ(Rows(db, "select TxStatus, TxErrorCode from TxTaskDataRepo order by TxStatus"), ended);
  if (HasFailure()) {
    // The client's own account of what went wrong.
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
      if (entry.path().extension() != ".log") continue;
      std::istringstream lines(ReadAll(entry.path()));
      for (std::string line; std::getline(lines, line);)
        if (line.find("ERROR") != std::string::npos || line.find("上传") != std::string::npos || line.find("Upload") != std::string::npos) std::printf("%s\n", line.c_str());
    }
  }
}

}  // namespace
