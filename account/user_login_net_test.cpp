// The automatic re-sign-in's watch: the network seam is a fake the tests
// switch (or the real probe against the emulator), the timer runs on manual
// ticks and the test thread is the main thread.
#include "account/user_login_net.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pugixml.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "account/account_test_fixture.h"
#include "core/delay_timer.h"
#include "core/env.h"
#include "core/log_testcapture.h"
#include "core/task_runner.h"
#include "transfer/db/db_action_queue.h"

namespace {

using namespace accounttest;

class RetryRecorder : public ILoginCheckNetListener {
 public:
  void RetryLogin() override { log.Add("RetryLogin"); }
  EventLog log;
};

// The two halves of the network seam, switched by the test.
class FakeNetwork {
 public:
  FakeNetwork() {
    plat::SetNetworkProbeForTest({[this] {
                                    ++checks;
                                    return online.load();
                                  },
                                  [this](const std::string& url) {
                                    std::lock_guard<std::mutex> lock(mutex_);
                                    urls_.push_back(url);
                                    return checkResult.load();
                                  }});
  }
  ~FakeNetwork() { plat::SetNetworkProbeForTest({}); }
  std::vector<std::string> Urls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return urls_;
  }
  size_t Probes() { return Urls().size(); }

  std::atomic<bool> online{false};
  std::atomic<int> checkResult{ECONNREFUSED};
  std::atomic<int> checks{0};

 private:
  std::mutex mutex_;
  std::vector<std::string> urls_;
};

class ReLoginTest : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    if (HasFatalFailure()) return;
    watcher_ = std::make_shared<CUserLoginNet>();
    watcher_->AddListener(&recorder_);
  }
  void TearDown() override {
    watcher_->RemoveListener(&recorder_);
    watcher_.reset();
    Settle();
    AccountFixture::TearDown();
  }
  // Lets what the last ticks set going finish, then takes the main queue.
  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_TRUE(WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CRetryLoginTask::kRunnerSlot)));
    }
    PumpPending();
  }
  static void WaitForWatchRunner() {
    ASSERT_TRUE(WaitForRunnerPool(GetTaskRunnerPoolTable().GetPool(CRetryLoginTask::kRunnerSlot)));
  }
  // One second on the timer: the connection state is asked, and offline the
  // probe runs and the next check is set.
  static void NextSecond(FakeNetwork& net) {
    const int checks = net.checks;
    const size_t probes = net.Probes();
    AdvanceTicks(CRetryLoginTask::kCheckDelayMs);
    ASSERT_TRUE(PumpUntil([&] { return net.checks > checks; }));
    if (!net.online) {
      ASSERT_TRUE(PumpUntil([&] { return net.Probes() > probes; }));
    }
    WaitForWatchRunner();
  }
  // Advances second by second until pred holds.
  static bool TickUntil(const std::function<bool()>& pred) {
    return PumpUntil([&] {
      AdvanceTicks(CRetryLoginTask::kCheckDelayMs);
      return pred();
    });
  }
  int Retries() { return recorder_.log.Count("RetryLogin"); }

  std::shared_ptr<CUserLoginNet> watcher_;
  RetryRecorder recorder_;
};

TEST_F(ReLoginTest, ANetworkThatAnswersIsToldOnceOnTheMainThread) {
  const struct {
    const char* name;
    bool online;
    int probeResult;
    size_t probes;        // before the call
    int seconds;          // from AutoLogin to the call
    bool byCheckAddress;  // the word came from the check address
  } cases[] = {
      {"online at the first check", true, ECONNREFUSED, 0, 1, false},
      {"offline, the check address answers", false, 0, 1, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNetwork net;
    net.online = c.online;
    net.checkResult = c.probeResult;
    recorder_.log.Clear();
    watcher_->AutoLogin();
    ASSERT_TRUE(watcher_->IsWatching());
    WaitForWatchRunner();
    for (int s = 1; s < c.seconds; ++s) NextSecond(net);
    EXPECT_FALSE(watcher_->CheckAddressAnswered()) << "still watching";
    // A moment before the second is up nothing has happened.
    AdvanceTicks(CRetryLoginTask::kCheckDelayMs - 1);
    Settle();
    EXPECT_EQ(Retries(), 0);
    AdvanceTicks(1);
    ASSERT_TRUE(PumpUntil([&] { return Retries() == 1; }));
    EXPECT_TRUE(recorder_.log.AllOn(MainThread()));
    EXPECT_EQ(net.Probes(), c.probes);
    EXPECT_EQ(watcher_->CheckAddressAnswered(), c.byCheckAddress);
    // Once told, the watch is over.
    AdvanceTicks(5000);
    Settle();
    EXPECT_EQ(Retries(), 1);
    EXPECT_FALSE(watcher_->IsWatching());
    // Dropped as the main program does before the next case.
    watcher_->SetOpenLoginWnd(true);
    watcher_->StopAutoLogin();
    watcher_->SetOpenLoginWnd(false);
  }
}

TEST_F(ReLoginTest, OfflineWithAFailingProbeLogsEachProbeAndWaitsForTheNetwork) {
  FakeNetwork net;
  ScopedLogCapture capture;
  watcher_->AutoLogin();
  WaitForWatchRunner();
  for (int second = 0; second < 3; ++second) NextSecond(net);
  Settle();
  EXPECT_EQ(Retries(), 0);
  EXPECT_EQ(net.Probes(), 3u);
  const std::string line = WideToUtf8(L"检测到网络连接失效，url:") + emu_->HostUrl("check_url") +
                           "/check, winInetErr:" + std::to_string(ECONNREFUSED);
  const std::string text = capture.Text();
  size_t lines = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 3u) << text;
  EXPECT_NE(text.find("ERROR"), std::string::npos);

  net.online = true;
  NextSecond(net);
  ASSERT_TRUE(PumpUntil([&] { return Retries() == 1; }));
  EXPECT_EQ(net.Probes(), 3u);
}

TEST_F(ReLoginTest, TheLoginWindowFlagGovernsStartAndStop) {
  FakeNetwork net;
  // Open sign-in window: nothing starts.
  watcher_->SetOpenLoginWnd(true);
  watcher_->AutoLogin();
  EXPECT_FALSE(watcher_->IsWatching());
  // Closed: the watch starts; with the flag clear it cannot be stopped, and
  // a second AutoLogin keeps the one watch.
  watcher_->SetOpenLoginWnd(false);
  watcher_->AutoLogin();
  ASSERT_TRUE(watcher_->IsWatching());
  watcher_->StopAutoLogin();
  watcher_->AutoLogin();
  EXPECT_TRUE(watcher_->IsWatching());
  WaitForWatchRunner();
  net.online = true;
  NextSecond(net);
  ASSERT_TRUE(PumpUntil([&] { return Retries() == 1; }));
  EXPECT_EQ(net.checks, 1) << "one watch ran";
  // A finished watch stays held: AutoLogin does nothing until it is dropped.
  watcher_->AutoLogin();
  EXPECT_FALSE(watcher_->IsWatching());
  AdvanceTicks(3000);
  Settle();
  EXPECT_EQ(Retries(), 1);
  // The main program's sequence after a network failure drops it first.
  watcher_->SetOpenLoginWnd(true);
  watcher_->StopAutoLogin();
  watcher_->SetOpenLoginWnd(false);
  watcher_->AutoLogin();
  EXPECT_TRUE(watcher_->IsWatching());
  WaitForWatchRunner();
  NextSecond(net);
  ASSERT_TRUE(PumpUntil([&] { return Retries() == 2; }));
  // Stopped while the sign-in window opens: no call comes.
  watcher_->SetOpenLoginWnd(true);
  watcher_->StopAutoLogin();
  watcher_->SetOpenLoginWnd(false);
  watcher_->AutoLogin();
  watcher_->SetOpenLoginWnd(true);
  watcher_->StopAutoLogin();
  EXPECT_FALSE(watcher_->IsWatching());
  AdvanceTicks(3000);
  Settle();
  EXPECT_EQ(Retries(), 2);
}

TEST_F(ReLoginTest, AWatcherWithoutASharedOwnerTellsNobody) {
  FakeNetwork net;
  net.online = true;
  CUserLoginNet plain;
  plain.AddListener(&recorder_);
  plain.AutoLogin();
  WaitForWatchRunner();
  NextSecond(net);
  Settle();
  EXPECT_EQ(Retries(), 0);
  plain.RemoveListener(&recorder_);
}

// The real probe: offline by the fake, the connect is real.
class RealProbeTest : public ReLoginTest {
 protected:
  void SetUp() override {
    ReLoginTest::SetUp();
    if (HasFatalFailure()) return;
    plat::SetNetworkProbeForTest({[] { return false; }, {}});
  }
  // pageservcfg.xml with check_url set to link, or without it when empty.
  void SetCheckUrl(const std::string& link) {
    const auto file = config_ / "pageservcfg.xml";
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.c_str()));
    pugi::xml_node entry = doc.document_element().find_child_by_attribute("id", "check_url");
    ASSERT_TRUE(entry);
    if (link.empty())
      doc.document_element().remove_child(entry);
    else
      entry.attribute("link") = link.c_str();
    ASSERT_TRUE(doc.save_file(file.c_str()));
    ResetServiceHostCache();
  }
};

TEST_F(RealProbeTest, TheEmulatorsCheckAddressAnswers) {
  watcher_->AutoLogin();
  ASSERT_TRUE(TickUntil([&] { return Retries() == 1; }));
}

TEST_F(RealProbeTest, AClosedPortIsLoggedWithItsCode) {
  // A loopback port that was bound and closed again: nobody listens.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  SetCheckUrl(url);

  ScopedLogCapture capture;
  const std::string line =
      WideToUtf8(L"检测到网络连接失效，url:") + url + ", winInetErr:" + std::to_string(ECONNREFUSED);
  watcher_->AutoLogin();
  ASSERT_TRUE(TickUntil([&] { return capture.Text().find(line) != std::string::npos; })) << capture.Text();
  Settle();
  EXPECT_EQ(Retries(), 0);
}

TEST_F(RealProbeTest, WithoutCheckUrlTheBuiltInAddressIsProbed) {
  SetCheckUrl("");
  FakeNetwork net;
  watcher_->AutoLogin();
  WaitForWatchRunner();
  NextSecond(net);
  ASSERT_EQ(net.Probes(), 1u);
  EXPECT_EQ(net.Urls()[0], WideToUtf8(GetDefaultCheckUrl()));
}

}  // namespace
