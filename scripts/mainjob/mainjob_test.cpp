// The main job run as scripts/run runs it (its own program configuration
// pointing at an emulator, its own data, temporary and runtime folders),
// then searched from outside: no log line it left holds a whole session
// secret that the service saw, in any spelling; and with its task database
// spoilt, its upload step fails at once, naming the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/special_file_test_util.h"
#include "emulator/test_client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Names whose values let anyone replay a request or a sign-in.
bool IsSecretName(const std::string& name) {
  static const std::set<std::string> kNames = {"sessionkey",   "signature", "appsignature", "accesstoken",
                                               "eaccesstoken", "token",     "uuid",         "ekorvaccesstoken"};
  return kNames.count(Lower(name)) != 0;
}

// Runs the program with the environment entries added and its output in a
// file; its exit status, or -1 when it did not end within the bound.
int RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& output,
               std::chrono::seconds bound) {
  std::vector<std::string> entries = env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& mine : env) replaced = replaced || mine.compare(0, name.size(), name) == 0;
    if (!replaced) entries.push_back(entry);
  }
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  const auto until = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The values of the secret-named query items of a request target.
void AddQuerySecrets(const std::string& target, std::set<std::string>& secrets) {
  const size_t query = target.find('?');
  if (query == std::string::npos) return;
  size_t pos = query + 1;
  while (pos < target.size()) {
    size_t end = target.find('&', pos);
    if (end == std::string::npos) end = target.size();
    const std::string item = target.substr(pos, end - pos);
    const size_t eq = item.find('=');
    if (eq != std::string::npos && IsSecretName(item.substr(0, eq))) secrets.insert(item.substr(eq + 1));
    pos = end + 1;
  }
}

// Every "name=value" in the text whose name is a secret's, with the value
// longer than its first four characters and the mark of the cut.
std::vector<std::string> UncutSecretItems(const std::string& text) {
  std::vector<std::string> found;
  for (size_t eq = text.find('='); eq != std::string::npos; eq = text.find('=', eq + 1)) {
    size_t start = eq;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_'))
      --start;
    if (!IsSecretName(text.substr(start, eq - start))) continue;
    size_t end = eq + 1;
    while (end < text.size() && !std::strchr("&\"' \t\r\n,;#", text[end])) ++end;
    const std::string value = text.substr(eq + 1, end - eq - 1);
    const bool cut = value.size() <= 7 && value.size() >= 3 && value.compare(value.size() - 3, 3, "***") == 0;
    if (!value.empty() && !cut) found.push_back(text.substr(start, end - start));
  }
  return found;
}

// The job as scripts/run runs it: its own program configuration pointing at
// an emulator of the test's own, and its own per-user folders.
class MainJobRun {
 public:
  MainJobRun() {
    emu::Options opt;
    opt.data_dir = dir_.path() / "emulator";
    opt.demo = true;
    emulator_ = std::make_unique<emu::Emulator>(opt);
    std::string error;
    started_ = emulator_->Start(&error);
    EXPECT_TRUE(started_) << error;
    fs::create_directories(config_);
    fs::copy(LUMORA_CONFIG_SOURCE, config_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    EXPECT_TRUE(emulator_->WriteClientConfig(config_, &error)) << error;
    for (const char* sub : {"data", "config", "tmp", "runtime"}) fs::create_directories(home_ / sub);
    ::chmod((home_ / "runtime").c_str(), 0700);
  }
  bool Started() const { return started_; }
  emu::Emulator& Emulator() { return *emulator_; }
  const fs::path& Home() const { return home_; }
  // The program's per-user data folder.
  fs::path DataFolder() const { return home_ / "data" / "Lumroa"; }
  // Runs the job to its end (-1 when it has not ended within the bound).
  int Run(std::chrono::seconds bound) {
    return RunProgram({LUMORA_MAINJOB, "--user", "demo", "--password", "demo123"},
                      {"LUMORA_CONFIG_DIR=" + config_.string(), "XDG_DATA_HOME=" + (home_ / "data").string(),
                       "XDG_CONFIG_HOME=" + (home_ / "config").string(), "TMPDIR=" + (home_ / "tmp").string(),
                       "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(), "HOME=" + home_.string()},
                      output_, bound);
  }
  std::string Output() const { return ReadAll(output_); }
  // Every log line the job left.
  std::string Logs() const {
    std::string text;
    for (const auto& entry : fs::recursive_directory_iterator(home_ / "data"))
      if (entry.is_regular_file() && entry.path().extension() == ".log") text += ReadAll(entry.path());
    return text;
  }

 private:
  emu::testing::TempDir dir_;
  std::unique_ptr<emu::Emulator> emulator_;
  bool started_ = false;
  fs::path config_ = dir_.path() / "program" / "Config" / "orvane";
  fs::path home_ = dir_.path() / "home";
  fs::path output_ = dir_.path() / "job.out";
};

TEST(MainJob, ItsLogsHoldNoWholeSessionSecret) {
  MainJobRun job;
  ASSERT_TRUE(job.Started());
  const fs::path home = job.Home();
  emu::Emulator& emulator = job.Emulator();
  const int status = job.Run(std::chrono::seconds(600));
  ASSERT_EQ(status, 0) << job.Output();

  // What the service was sent: session headers and secret query items.
  std::set<std::string> secrets;
  size_t signedAddresses = 0;
  for (const auto& request : emulator.Requests("")) {
    for (const auto& [name, value] : request.headers)
      if (IsSecretName(name)) secrets.insert(value);
    AddQuerySecrets(request.target, secrets);
    signedAddresses += Lower(request.target).find("sessionkey=") != std::string::npos;
  }
  for (auto it = secrets.begin(); it != secrets.end();) it = it->size() < 8 ? secrets.erase(it) : std::next(it);
  ASSERT_FALSE(secrets.empty());
  // The picture thumbnails are fetched from addresses that carry the key.
  EXPECT_GT(signedAddresses, 0u);

  size_t files = 0, addressLines = 0;
  for (const auto& entry : fs::recursive_directory_iterator(home / "data")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".log") continue;
    ++files;
    const std::string text = ReadAll(entry.path());
    for (size_t at = text.find("OVDownloadURLData"); at != std::string::npos; at = text.find("OVDownloadURLData", at + 1))
      ++addressLines;
    for (const auto& secret : secrets)
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds " << secret;
    for (const auto& item : UncutSecretItems(text)) ADD_FAILURE() << entry.path() << ": " << item;
  }
  EXPECT_GT(files, 0u);
  EXPECT_GT(addressLines, 0u) << "the thumbnail lines were not written";
}

// A task database the job cannot use: the engine names it in an ERROR line
// and fails the upload, and the job's own check of the task's row fails the
// step at once, naming the file. A FIFO used to hold the job in that check
// for good; the others in a wait of 90 s for a row that never comes.
TEST(MainJob, AnUnusableTaskDatabaseFailsTheUploadStepAtOnceAndByName) {
  for (const specialfile::Case& c : specialfile::AllKinds()) {
    if (c.kind == specialfile::Kind::kSocket) continue;  // no different from a FIFO here
    SCOPED_TRACE(c.name);
    MainJobRun job;
    ASSERT_TRUE(job.Started());
    fs::create_directories(job.DataFolder());
    const fs::path db = job.DataFolder() / "transManNew_demo_300001.db";
    ASSERT_TRUE(specialfile::PlantSpecial(c.kind, db));
    specialfile::FifoReleaser release;
    if (c.kind == specialfile::Kind::kFifo) release.Add(db);
    const int status = job.Run(std::chrono::seconds(300));
    const std::string output = job.Output();
    ASSERT_EQ(status, 1) << output;
    const std::string step = "[FAIL] upload the sample file into the default upload folder: the task database " +
                             db.string() + " is ";
    EXPECT_NE(output.find(step), std::string::npos) << output;
    // The other steps ran.
    EXPECT_NE(output.find("[ ok ] download a corporate file"), std::string::npos) << output;
    EXPECT_NE(output.find("[ ok ] sign out"), std::string::npos) << output;
    const std::string logs = job.Logs();
    const size_t named = logs.find("cannot be opened");
    ASSERT_NE(named, std::string::npos) << logs.substr(0, 4000);
    const size_t lineStart = logs.rfind('\n', named);
    const std::string line = logs.substr(lineStart + 1, logs.find('\n', named) - lineStart - 1);
    EXPECT_NE(line.find("[ERROR]"), std::string::npos) << line;
    EXPECT_NE(line.find(db.string()), std::string::npos) << line;
  }
}

}  // namespace
