/*
 * Exercises the schedulers end to end, mostly against a loopback HTTPS server that the whole suite
 * shares. Its routes answer at once, log their entry and exit, or hold the response until a second
 * request or a gate lets it go, which makes order, overlap and cancelling visible. A
 * RecordingDelegate turns the callbacks of a request into strings that the tests compare. The
 * proxy test works with a plain listener and a temporary settings folder instead.
 */
#include "net/http_scheduler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "account/user_manager.h"
#include "core/pathutil.h"
#include "core/setting.h"
#include "core/setting_testenv.h"
#include "net/error.h"
#include "net/http_test_delegate.h"
#include "net/http_test_server.h"

using httptest::RecordingDelegate;

namespace {

// The state is static and on the heap because one server serves all the tests, and its handler
// threads use the mutex, the log and the gate until the server is deleted.
class HttpSchedulerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(httptest::MakeTempDir("httpsched"));
    pki_ = new httptest::TestPki(httptest::MakeTestPki(*dir_));
    {
      // The block closes the stream, so the file is complete before its folder becomes the config
      // directory. The ca_bundle item names the throw-away CA that signed the server's
      // certificate.
      std::ofstream out(*dir_ / "transfercfg.xml");
      out << "<config><item id=\"ca_bundle\" value=\"" << pki_->ca_cert.string() << "\"/></config>\n";
    }
    SetConfigDirectoryOverride(dir_->wstring());
    release_ = new httptest::Gate();
    server_ = new httptest::HttpsServer(*pki_);
    auto& s = server_->Raw();
    // Eight threads, so handlers that block in /together or /stream leave room for other requests.
    s.new_task_queue = [] { return new httplib::ThreadPool(8); };
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    // One lane gives b0 e0 b1 e1 in the log. Two requests inside at once could put b1 before e0.
    s.Get("/seq", [](const httplib::Request& req, httplib::Response& res) {
      std::string id = req.get_param_value("id");
      Log("b" + id);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for overlap if lanes were broken
      Log("e" + id);
      res.set_content(id, "text/plain");
    });
    // Answers only when two requests are inside at once.
    s.Get("/together", [](const httplib::Request&, httplib::Response& res) {
      std::unique_lock<std::mutex> lock(*mutex_);
      ++*arrived_;
      cv_->notify_all();
      // A request that stays alone gives up after 20 seconds with 504, so lanes that ran one after
      // the other show up as a failed test and not as a hang.
      bool both = cv_->wait_for(lock, std::chrono::seconds(20), [] { return *arrived_ >= 2; });
      res.status = both ? 200 : 504;
    });
    s.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
      // Fixed length: cpp-httplib's chunked writer shares a buffer between threads.
      res.set_content_provider(10, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The ten bytes go out in two halves. The call at offset 0 sends
                                 // "first"; the next one, at offset 5, waits on the gate, which no
                                 // test opens. A client therefore has a response and some body
                                 // while the transfer is still in progress, which is the moment
                                 // the Stop tests need.
                                 if (offset == 0) return sink.write("first", 5);
                                 release_->Wait();
                                 return sink.write("later", 5);
                               });
    });
    // Created before the server starts, since handlers dereference these pointers as soon as
    // requests come in.
    mutex_ = new std::mutex();
    cv_ = new std::condition_variable();
    arrived_ = new int(0);
    log_ = new std::vector<std::string>();
    ASSERT_TRUE(server_->Start());
  }

  static void TearDownTestSuite() {
    // Opened first so that a /stream handler still waiting can return, because deleting the server
    // waits for its threads. The objects the handlers use may go only after the server.
    release_->Open();
    delete server_;
    delete release_;
    delete mutex_;
    delete cv_;
    delete arrived_;
    delete log_;
    SetConfigDirectoryOverride(L"");
    std::filesystem::remove_all(*dir_);
    delete pki_;
    delete dir_;
  }

  static void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(*mutex_);
    log_->push_back(line);
  }

  // Sends a GET and returns its delegate, even when the scheduler refused the handle; the delegate
  // then has no events. With an asynchronous scheduler the request may still be running on return,
  // so callers wait on the delegate. With a synchronous one it is already over.
  static std::shared_ptr<RecordingDelegate> Schedule(HttpScheduleManager& scheduler, const std::string& path,
                                                     std::error_code* result = nullptr,
                                                     HttpRequestHandlePtr* handleOut = nullptr) {
    auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
    request->AssignUrl(server_->Url(path));
    auto handle = scheduler.CreateRequestHandle(request);
    SetHttpParams(handle->GetParams(), std::make_shared<ConnectionParams>(10000, 20000));
    auto delegate = std::make_shared<RecordingDelegate>();
    handle->SetDelegate(delegate);
    std::error_code ec = scheduler.Schedule(handle);
    if (result) *result = ec;
    if (handleOut) *handleOut = handle;
    return delegate;
  }

  static std::filesystem::path* dir_;
  static httptest::TestPki* pki_;
  static httptest::HttpsServer* server_;
  static httptest::Gate* release_;
  static std::mutex* mutex_;
  static std::condition_variable* cv_;
  static int* arrived_;
  static std::vector<std::string>* log_;
};

std::filesystem::path* HttpSchedulerTest::dir_;
httptest::TestPki* HttpSchedulerTest::pki_;
httptest::HttpsServer* HttpSchedulerTest::server_;
httptest::Gate* HttpSchedulerTest::release_;
std::mutex* HttpSchedulerTest::mutex_;
std::condition_variable* HttpSchedulerTest::cv_;
int* HttpSchedulerTest::arrived_;
std::vector<std::string>* HttpSchedulerTest::log_;

const std::error_code kRefused(-1, std::generic_category());

}  // namespace

TEST_F(HttpSchedulerTest, OneLaneRunsInOrderLanesRunTogether) {
  AsyncHttpScheduleManager lane;
  // A std::error_code converts to true when it holds an error, so FALSE means success here and in
  // the checks below.
  ASSERT_FALSE(lane.Start());
  std::vector<std::shared_ptr<RecordingDelegate>> delegates;
  for (int i = 0; i < 3; ++i) delegates.push_back(Schedule(lane, "/seq?id=" + std::to_string(i)));
  for (auto& d : delegates) ASSERT_TRUE(d->WaitDone());
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    // The exact comparison works because no other test asks for /seq, as the log is shared by the
    // suite and not cleared.
    EXPECT_EQ(*log_, (std::vector<std::string>{"b0", "e0", "b1", "e1", "b2", "e2"}));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(delegates[i]->Body(), std::to_string(i));
    EXPECT_EQ(delegates[i]->Thread(), delegates[0]->Thread());  // the lane's worker
  }
  EXPECT_NE(delegates[0]->Thread(), std::this_thread::get_id());

  AsyncHttpScheduleManager other;
  other.Start();
  // Each handler waits for the other, so two 200 answers need both lanes to have a request in
  // flight together. The arrival count is not reset: another test using /together would be let
  // through alone.
  auto a = Schedule(lane, "/together");
  auto b = Schedule(other, "/together");
  ASSERT_TRUE(a->WaitDone());
  ASSERT_TRUE(b->WaitDone());
  // The parts are the outcome, the error category, the error value and the HTTP status.
  EXPECT_EQ(a->Events().back(), "finish:generic:0:200");
  EXPECT_EQ(b->Events().back(), "finish:generic:0:200");
  EXPECT_NE(a->Thread(), b->Thread());
}

TEST_F(HttpSchedulerTest, StopCancelsTheRunningAndFailsTheQueued) {
  AsyncHttpScheduleManager lane;
  std::error_code ec;
  Schedule(lane, "/hello", &ec);
  EXPECT_EQ(ec, kRefused);  // never started

  lane.Start();
  auto running = Schedule(lane, "/stream", &ec);
  EXPECT_FALSE(ec);
  auto second = Schedule(lane, "/hello");
  auto third = Schedule(lane, "/hello");
  // Waits for the first body bytes, so Stop meets a transfer in its body and not one that is still
  // connecting or queued.
  ASSERT_TRUE(running->WaitBody());
  // Stop joins the worker, and the worker fails the queued handles before it ends, so the events
  // below are complete without a further wait.
  EXPECT_FALSE(lane.Stop());

  // The cancelled transfer keeps status 200 because its response had already arrived. The two
  // queued ones had no response and carry the 410 that Run gives them.
  EXPECT_EQ(running->Events(), (std::vector<std::string>{"response:200", "body", "fail:generic:42:200"}));
  for (auto& queued : {second, third}) {
    EXPECT_EQ(queued->Events(), (std::vector<std::string>{"fail:generic:42:410"}));
    // The generic 42 maps to ND_ERR_CANCELLED, the same value a stopped synchronous scheduler
    // returns from Schedule.
    EXPECT_EQ(MapCurlErrorCode(queued->Result().error).value(), ND_ERR_CANCELLED);
  }
  auto late = Schedule(lane, "/hello", &ec);
  EXPECT_EQ(ec, kRefused);
  EXPECT_TRUE(late->Events().empty());
  EXPECT_EQ(lane.Start(), kRefused);  // a stopped scheduler stays stopped
}

TEST_F(HttpSchedulerTest, SyncSchedulerPerformsInTheCallerAndStops) {
  SyncHttpScheduleManager sync;
  std::error_code ec;
  auto d = Schedule(sync, "/hello", &ec);
  EXPECT_FALSE(ec);
  // Read without waiting, as the synchronous Schedule returns only after the request is over.
  EXPECT_EQ(d->Events().back(), "finish:generic:0:200");
  EXPECT_EQ(d->Thread(), std::this_thread::get_id());

  for (bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst);
    SyncHttpScheduleManager scheduler;
    auto delegate = std::make_shared<RecordingDelegate>();
    // Schedule blocks this thread, so Stop has to come from another one. Waiting for body bytes
    // makes sure the handle is registered and running by then; an earlier Stop would make Schedule
    // refuse it.
    std::thread stopper([&] {
      delegate->WaitBody();
      scheduler.Stop(stopFirst);
    });
    auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
    request->AssignUrl(server_->Url("/stream"));
    auto handle = scheduler.CreateRequestHandle(request);
    handle->SetDelegate(delegate);
    // Being cancelled does not count as an error of Schedule itself; the delegate alone learns of
    // it, as a failure with 42.
    EXPECT_FALSE(scheduler.Schedule(handle));
    stopper.join();
    std::vector<std::string> expected{"response:200", "body"};
    // Stopping first adds one event between the body and the failure, which is the delegate's
    // chance to flush.
    if (stopFirst) expected.push_back("stop");
    expected.push_back("fail:generic:42:200");
    EXPECT_EQ(delegate->Events(), expected);

    // A shut-down scheduler refuses instead of claiming success.
    auto refused = Schedule(scheduler, "/hello", &ec);
    EXPECT_EQ(ec, std::error_code(ND_ERR_CANCELLED, std::generic_category()));
    EXPECT_TRUE(refused->Events().empty());
    EXPECT_TRUE(scheduler.IsShutDown());
  }
}

TEST_F(HttpSchedulerTest, RegistryStartsAndStopsNineLanes) {
  auto& registry = HttpScheduleManagerRegistry::Get();
  EXPECT_EQ(&registry, &HttpScheduleManagerRegistry::Get());
  ASSERT_FALSE(registry.StartAll());
  std::set<HttpScheduleManager*> distinct;
  for (size_t i = 0; i < HttpScheduleManagerRegistry::kLaneCount; ++i) {
    ASSERT_TRUE(registry.GetManager(i)) << i;
    distinct.insert(registry.GetManager(i).get());
  }
  EXPECT_EQ(distinct.size(), 9u);
  // Valid slots run from 0 to 8, so 9 is the first index out of range and yields an empty pointer.
  EXPECT_FALSE(registry.GetManager(9));
  EXPECT_EQ(registry.GetDefaultManager(), registry.GetManager(0));
  EXPECT_EQ(registry.GetFolderInfoManager(), registry.GetManager(1));
  EXPECT_EQ(registry.GetFileOperationManager(), registry.GetManager(5));
  EXPECT_EQ(registry.GetCreateFolderManager(), registry.GetManager(6));
  EXPECT_EQ(registry.GetReportManager(), registry.GetManager(8));
  // Keeping this reference matters further down: while the old scheduler is alive, a new one
  // cannot get the same address, so the EXPECT_NE after the restart is reliable.
  auto first = registry.GetDefaultManager();
  registry.StartAll();  // fills only empty slots
  EXPECT_EQ(registry.GetDefaultManager(), first);

  auto d = Schedule(*first, "/hello");
  ASSERT_TRUE(d->WaitDone());
  EXPECT_EQ(d->Body(), "hi");

  registry.StopAll();
  for (size_t i = 0; i < HttpScheduleManagerRegistry::kLaneCount; ++i) EXPECT_FALSE(registry.GetManager(i));
  std::error_code ec;
  // The object still exists through the kept reference, but it was stopped for good and accepts
  // nothing.
  Schedule(*first, "/hello", &ec);  // a copy kept by a caller
  EXPECT_EQ(ec, kRefused);

  registry.StartAll();
  EXPECT_TRUE(registry.GetDefaultManager());
  EXPECT_NE(registry.GetDefaultManager(), first);
  registry.StopAll();

  // The sign-in facade starts and stops the lanes with the library.
  CUserManagerDelegate::Get().Init();
  // StopAll has just emptied the slots, so schedulers found here must come from Init.
  for (size_t i = 0; i < HttpScheduleManagerRegistry::kLaneCount; ++i) EXPECT_TRUE(registry.GetManager(i));
  CUserManagerDelegate::Get().Uninit();
  for (size_t i = 0; i < HttpScheduleManagerRegistry::kLaneCount; ++i) EXPECT_FALSE(registry.GetManager(i));
}

namespace {

// A plain listener that answers every request as a forward proxy would.
class FakeProxy {
 public:
  FakeProxy() {
    // The pattern matches every target, including the absolute URL that a client sends to a proxy.
    // The count shows how many requests came this way.
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++seen_;
      res.set_content("from proxy", "text/plain");
    });
    // Bound before the thread starts, so the port is known once the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FakeProxy() {
    server_.stop();
    thread_.join();
  }
  int Port() const { return port_; }
  int Seen() const { return seen_.load(); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Raised on server threads and read by the test thread, hence atomic.
  std::atomic<int> seen_{0};
};

// Replaces setting.xml the way the settings store does (new file, renamed).
void WriteSettings(const std::filesystem::path& folder, int type, const std::string& host, int port) {
  std::filesystem::create_directories(folder);
  auto tmp = folder / "setting.xml.new";
  {
    // The block closes the stream before the rename, so a reader finds the old file or the whole
    // new one, but no half-written text.
    std::ofstream out(tmp, std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<option>\n\t<proxy_type>" << type << "</proxy_type>\n\t<proxy_port>"
        << port << "</proxy_port>\n\t<proxy_host>" << host << "</proxy_host>\n</option>\n";
  }
  std::filesystem::rename(tmp, folder / "setting.xml");
}

}  // namespace

TEST_F(HttpSchedulerTest, SettingsChangesReachTheNextRequest) {
  ScopedUserFolders folders;
  FakeProxy proxy;
  // The type 8 case below expects the system's proxy to be found through this variable.
  ScopedEnv env("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
  ScopedEnv env2("http_proxy", std::nullopt);
  ScopedEnv env3("no_proxy", std::nullopt);  // libcurl honours it; the targets here are local
  ScopedEnv env4("NO_PROXY", std::nullopt);
  AsyncHttpScheduleManager lane;
  lane.Start();
  auto fetch = [&] {
    auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
    // Nothing is expected to listen on port 1, so a body proves that the proxy answered.
    request->AssignUrl("http://127.0.0.1:1/x");
    auto handle = lane.CreateRequestHandle(request);
    auto delegate = std::make_shared<RecordingDelegate>();
    handle->SetDelegate(delegate);
    EXPECT_FALSE(lane.Schedule(handle));
    EXPECT_TRUE(delegate->WaitDone());
    return delegate;
  };

  // No explicit refresh is needed: the worker looks at the file before it performs the next
  // handle.
  WriteSettings(folders.dataFolder(), 1, "127.0.0.1", proxy.Port());
  EXPECT_EQ(fetch()->Body(), "from proxy");
  EXPECT_EQ(proxy.Seen(), 1);
  ProxyParams applied = GetGlobalProxyParams();
  EXPECT_EQ(applied.type, 1);
  EXPECT_EQ(applied.host, "127.0.0.1");
  EXPECT_EQ(applied.port, proxy.Port());

  WriteSettings(folders.dataFolder(), 0, "", -1);
  EXPECT_EQ(fetch()->Result().error, MakeHttpErrorCode(7));  // direct: nothing listens there
  EXPECT_EQ(proxy.Seen(), 1);

  // An unchanged file is not re-read: a change in memory only stays unapplied.
  SettingOptionData::Get().Update([&](SettingOptions& o) {
    o.proxy_type = 1;
    o.proxy_host = L"127.0.0.1";
    o.proxy_port = proxy.Port();
  });
  RefreshHttpProxySettings(true);
  EXPECT_EQ(GetGlobalProxyParams().type, 0);

  // Type 8 takes the system's proxy and becomes an HTTP proxy.
  WriteSettings(folders.dataFolder(), 8, "ignored", 1);
  // The host "ignored" and port 1 from the file are reset before the system's proxy is looked up,
  // so the request still reaches the listener.
  EXPECT_EQ(fetch()->Body(), "from proxy");
  EXPECT_EQ(proxy.Seen(), 2);
  EXPECT_EQ(GetGlobalProxyParams().type, 1);
  // The resolved type replaces the 8 in the settings in memory too, not just in the global proxy.
  EXPECT_EQ(SettingOptionData::Get().Snapshot().proxy_type, 1);

  // Stopped before the values are put back, so the worker cannot refresh them again. Settings and
  // proxy are process-wide and would carry over into later tests.
  lane.Stop();
  SettingOptionData::Get().Update([](SettingOptions& o) {
    o.proxy_type = 0;
    o.proxy_host.clear();
    o.proxy_port = 0;
  });
  SetGlobalProxyParams(0, "", 0, "", "");
}

TEST_F(HttpSchedulerTest, LastOwnerMayDropTheSchedulerFromItsDelegate) {
  // The delegate holds the only reference and lets it go on the worker thread.
  struct Dropper : RecordingDelegate {
    std::shared_ptr<AsyncHttpScheduleManager> owner;
    void DidFinishLoading(const HttpRequestHandlePtr& handle, const HttpResult& result) override {
      // Once the test has let go of its own reference, this one is the last. The destructor then
      // runs Stop on the worker itself, which has to detach because a thread cannot join itself.
      // The reset comes before the base call because that call wakes WaitDone, and the test then
      // expects the scheduler to be gone.
      owner.reset();
      RecordingDelegate::DidFinishLoading(handle, result);
    }
  };
  auto lane = std::make_shared<AsyncHttpScheduleManager>();
  lane->Start();
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
  request->AssignUrl(server_->Url("/hello"));
  auto handle = lane->CreateRequestHandle(request);
  auto delegate = std::make_shared<Dropper>();
  delegate->owner = lane;
  handle->SetDelegate(delegate);
  ASSERT_FALSE(lane->Schedule(handle));
  std::weak_ptr<AsyncHttpScheduleManager> weak = lane;
  lane.reset();
  ASSERT_TRUE(delegate->WaitDone());
  EXPECT_EQ(delegate->Body(), "hi");
  EXPECT_TRUE(weak.expired());
}
