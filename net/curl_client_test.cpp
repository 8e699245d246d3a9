#include "net/curl_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/pathutil.h"
#include "core/setting_testenv.h"
#include "net/error.h"
#include "net/http_test_delegate.h"
#include "net/http_test_server.h"
#include "net/trans_stat.h"

using httptest::RecordingDelegate;

namespace {

// Writes transfercfg.xml with the given entries into dir.
void WriteTransferConfig(const std::filesystem::path& dir,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
  std::ofstream out(dir / "transfercfg.xml", std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
  for (const auto& [k, v] : entries) out << "  <item id=\"" << k << "\" value=\"" << v << "\"/>\n";
  out << "</config>\n";
}

class CurlClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(httptest::MakeTempDir("curlclient"));
    pki_ = new httptest::TestPki(httptest::MakeTestPki(*dir_));
    std::filesystem::create_directories(*dir_ / "other");
    other_pki_ = new httptest::TestPki(httptest::MakeTestPki(*dir_ / "other"));
    release_ = new httptest::Gate();
    server_ = new httptest::HttpsServer(*pki_);
    auto& s = server_->Raw();
    s.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Test", "final");
      res.set_header("X-Got-Expect", req.has_header("Expect") ? req.get_header_value("Expect") : "none");
      res.set_header("X-Got-Encoding",
                     req.has_header("Accept-Encoding") ? req.get_header_value("Accept-Encoding") : "none");
      res.set_header("X-Got-Custom", req.get_header_value("X-Custom"));
      res.set_content("hello world", "text/plain");
    });
    s.Get("/r1", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Test", "first");
      res.set_header("X-First", "1");
      res.set_redirect("/r2", 302);
      res.set_content("redirect body", "text/plain");
    });
    s.Get("/r2", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello", 301); });
    s.Get("/nocontent", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Got-Length", req.has_header("Content-Length") ? req.get_header_value("Content-Length") : "none");
      res.set_header("X-Got-Expect", req.has_header("Expect") ? req.get_header_value("Expect") : "none");
      res.set_header("X-Got-Type", req.get_header_value("Content-Type"));
      res.set_header("X-Got-Method", req.method);
      res.set_content(req.body, "application/octet-stream");
    };
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    s.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
      release_->Wait();
      res.set_content("late", "text/plain");
    });
    // Says it has the request, then answers nothing until released.
    s.Get("/held", [](const httplib::Request&, httplib::Response& res) {
      ++held_;
      release_->Wait();
      res.set_content("late", "text/plain");
    });
    // Sends one chunk, then holds the connection until released.
    s.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
      // Fixed length: cpp-httplib's chunked writer shares a buffer between threads.
      res.set_content_provider(10, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write("first", 5);
                                 release_->Wait();
                                 return sink.write("later", 5);
                               });
    });
    ASSERT_TRUE(server_->Start());
  }

  static void TearDownTestSuite() {
    release_->Open();
    delete server_;
    delete release_;
    std::filesystem::remove_all(*dir_);
    delete pki_;
    delete other_pki_;
    delete dir_;
  }

  void SetUp() override {
    config_ = httptest::MakeTempDir("curlcfg");
    WriteTransferConfig(config_, {{"ca_bundle", pki_->ca_cert.string()}});
    SetConfigDirectoryOverride(config_.wstring());
    SetGlobalProxyParams(0, "", 0, "", "");
  }
  void TearDown() override {
    SetConfigDirectoryOverride(L"");
    std::filesystem::remove_all(config_);
  }

  // Runs one request to its end on a fresh client in this thread.
  static std::shared_ptr<RecordingDelegate> Run(std::shared_ptr<HttpRequest> request,
                                                int32_t inactivityMs = 20000,
                                                std::shared_ptr<RecordingDelegate> delegate = nullptr) {
    if (!delegate) delegate = std::make_shared<RecordingDelegate>();
    auto handle = std::static_pointer_cast<CurlHandle>(CurlHandle::Create(std::move(request)));
    SetHttpParams(handle->GetParams(), std::make_shared<ConnectionParams>(10000, inactivityMs));
    handle->SetDelegate(delegate);
    CurlClient client;
    EXPECT_FALSE(client.Perform(handle));
    EXPECT_EQ(handle->GetDelegate(), nullptr);  // released at the end of the request
    return delegate;
  }

  static std::shared_ptr<HttpRequest> Get(const std::string& path) {
    auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
    request->AssignUrl(server_->Url(path));
    return request;
  }

  static std::filesystem::path* dir_;
  static httptest::TestPki* pki_;
  static httptest::TestPki* other_pki_;
  static httptest::HttpsServer* server_;
  static httptest::Gate* release_;
  static std::atomic<int> held_;
  std::filesystem::path config_;
};

std::atomic<int> CurlClientTest::held_{0};

std::filesystem::path* CurlClientTest::dir_;
httptest::TestPki* CurlClientTest::pki_;
httptest::TestPki* CurlClientTest::other_pki_;
httptest::HttpsServer* CurlClientTest::server_;
httptest::Gate* CurlClientTest::release_;

class StringBody : public HttpEntityContent {
 public:
  StringBody(std::string type, std::string text) : HttpEntityContent(std::move(type)), text_(std::move(text)) {}
  int64_t GetContentLength() const override { return static_cast<int64_t>(text_.size()); }
  int64_t GetAvailableLength() const override { return static_cast<int64_t>(text_.size() - offset_); }
  size_t Read(char* dst, size_t n) override {
    size_t count = std::min(n, text_.size() - offset_);
    std::memcpy(dst, text_.data() + offset_, count);
    offset_ += count;
    return count;
  }

 private:
  std::string text_;
  size_t offset_ = 0;
};

}  // namespace

TEST(HttpMessageTest, HeadersAndContentLength) {
  HttpHeaderMessage headers;
  headers.SetHeader("B", "1");
  headers.SetHeader("A", "2");
  headers.SetHeader("B", "3");
  headers.SetHeader("b", "4");  // names are case-sensitive
  EXPECT_EQ(headers.GetHeader("B"), "3");
  EXPECT_EQ(headers.GetHeader("b"), "4");
  EXPECT_EQ(headers.GetHeader("missing"), "");
  headers.RemoveHeader("A");
  EXPECT_FALSE(headers.HasHeader("A"));
  EXPECT_EQ(headers.GetHeaders().begin()->first, "B");  // byte order: upper case first

  struct Case {
    const char* text;  // nullptr: header absent
    int64_t expected;
  };
  for (const Case& c : {Case{nullptr, -1}, Case{"", -1}, Case{"0", 0}, Case{"1234567890123", 1234567890123},
                        Case{"12abc", -1}, Case{"-5", -5}}) {
    HttpResponse response;
    if (c.text) response.GetHeaders().SetHeader("Content-Length", c.text);
    EXPECT_EQ(response.GetContentLength(), c.expected) << (c.text ? c.text : "(absent)");
  }
  HttpResponse response;
  response.SetContentLength(42);
  EXPECT_EQ(response.GetHeader("Content-Length"), "42");
  response.SetContentLength(0);
  EXPECT_FALSE(response.GetHeaders().HasHeader("Content-Length"));
}

TEST(HttpMessageTest, RandItemAndEntities) {
  HttpRequest request(HttpRequest::GET);
  request.SetUrl("https://h/p");
  EXPECT_EQ(request.GetUrl().rfind("https://h/p?rand=", 0), 0u) << request.GetUrl();
  request.SetUrl("https://h/p?a=1");
  EXPECT_EQ(request.GetUrl().rfind("https://h/p?a=1&rand=", 0), 0u) << request.GetUrl();
  std::string tail = request.GetUrl().substr(std::string("https://h/p?a=1&rand=").size());
  EXPECT_NE(tail.find('_'), std::string::npos);
  request.AssignUrl("https://h/q");
  EXPECT_EQ(request.GetUrl(), "https://h/q");

  const char chunk[] = "abcdef";
  TempEntity entity;
  entity.SetChunk(chunk, 6);
  char out[8] = {};
  EXPECT_EQ(entity.Read(out, 3), 3u);
  EXPECT_EQ(std::string(out, 3), "abc");
  EXPECT_EQ(entity.GetAvailableLength(), 3);
  EXPECT_EQ(entity.Read(out, 8), 3u);
  EXPECT_EQ(std::string(out, 3), "def");
  EXPECT_EQ(entity.Read(out, 8), 0u);
  EXPECT_EQ(entity.GetData(), chunk);
}

TEST_F(CurlClientTest, GetDeliversResponseBodyAndFinish) {
  auto request = Get("/hello");
  request->SetHeader("X-Custom", "v");
  auto d = Run(request);
  EXPECT_EQ(d->Events(), (std::vector<std::string>{"response:200", "body", "finish:generic:0:200"}));
  EXPECT_EQ(d->Body(), "hello world");
  auto response = d->Response();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->GetContentLength(), 11);
  EXPECT_EQ(response->GetContentType(), "text/plain");
  EXPECT_EQ(response->GetHeader("X-Got-Custom"), "v");
  EXPECT_EQ(response->GetHeader("X-Got-Expect"), "none");
  EXPECT_EQ(response->GetHeader("X-Got-Encoding"), "none");
  EXPECT_EQ(response->GetUrl(), server_->Url("/hello"));
}

TEST_F(CurlClientTest, RedirectsAndEmptyAnswers) {
  auto d = Run(Get("/r1"));
  EXPECT_EQ(d->Events(), (std::vector<std::string>{"redirect:302", "redirect:301", "response:200", "body",
                                                   "finish:generic:0:200"}));
  EXPECT_EQ(d->Body(), "hello world");  // the redirect's own body is dropped
  auto response = d->Response();
  EXPECT_EQ(response->GetHeader("X-Test"), "final");  // later blocks replace earlier values
  EXPECT_EQ(response->GetHeader("X-First"), "1");     // and keep the others
  EXPECT_EQ(response->GetUrl(), server_->Url("/hello"));

  d = Run(Get("/nocontent"));
  EXPECT_EQ(d->Events(), (std::vector<std::string>{"response:204", "finish:generic:0:204"}));
  EXPECT_FALSE(d->Response()->GetHeaders().HasHeader("Content-Length"));

  auto missing = Get("/none");
  d = Run(missing);
  EXPECT_EQ(d->Events().back(), "finish:generic:0:404");
}

TEST_F(CurlClientTest, RequestBodiesGoOutWithTheirLength) {
  struct Case {
    int32_t method;
    std::string body;  // empty: no entity
    std::string header;
    std::string length;
    std::string expect;
  };
  const Case cases[] = {
      {HttpRequest::POST, "", "", "0", "none"},
      {HttpRequest::POST, "", "X-A", "0", "none"},
      {HttpRequest::POST, "a=1&b=2", "", "7", "none"},
      {HttpRequest::PUT, std::string(300000, 'p'), "X-A", "300000", "none"},
      {HttpRequest::PUT, std::string(5000, 'q'), "", "5000", "none"},
  };
  for (const Case& c : cases) {
    auto request = std::make_shared<HttpRequest>(c.method);
    request->AssignUrl(server_->Url("/echo"));
    if (!c.header.empty()) request->SetHeader(c.header, "1");
    if (!c.body.empty()) request->SetEntity(std::make_shared<StringBody>("text/x-test", c.body));
    auto d = Run(request);
    SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.body.size()));
    EXPECT_EQ(d->Events().back(), "finish:generic:0:200");
    auto response = d->Response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->GetHeader("X-Got-Method"), c.method == HttpRequest::POST ? "POST" : "PUT");
    EXPECT_EQ(response->GetHeader("X-Got-Length"), c.length);
    EXPECT_EQ(response->GetHeader("X-Got-Expect"), c.expect);
    EXPECT_EQ(d->Body(), c.body);
    EXPECT_EQ(d->Sent(), static_cast<int64_t>(c.body.size()));
    if (!c.body.empty()) {
      EXPECT_EQ(response->GetHeader("X-Got-Type"), "text/x-test");
    }
  }
}

TEST_F(CurlClientTest, FailuresReachTheDelegate) {
  // A delegate that takes fewer bytes than offered ends the transfer.
  auto d = Run(Get("/big"), 20000, std::make_shared<RecordingDelegate>(10));
  auto result = d->Result();
  EXPECT_EQ(result.error, MakeHttpErrorCode(23));
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(d->FinalCount(), 1);

  // A silent server ends in the inactivity error.
  d = Run(Get("/silent"), 300);
  result = d->Result();
  EXPECT_EQ(result.error, MakeTxErrorCode(28));
  EXPECT_EQ(result.status, 100);
  EXPECT_EQ(d->Events(), (std::vector<std::string>{"fail:" + std::string(GetTxErrCategory().name()) + ":28:100"}));

  // A delegate that throws never unwinds through libcurl: the request fails.
  struct Throwing : RecordingDelegate {
    void ReceiveResponse(const HttpRequestHandlePtr&, const std::shared_ptr<HttpResponse>&) override {
      throw std::runtime_error("bad delegate");
    }
  };
  d = Run(Get("/hello"), 20000, std::make_shared<Throwing>());
  EXPECT_EQ(d->Result().error, MakeHttpErrorCode(23));
  EXPECT_EQ(d->FinalCount(), 1);

  // Nothing listens: connect failure in the HTTP category.
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
  request->AssignUrl("https://127.0.0.1:1/x");
  d = Run(request);
  EXPECT_EQ(d->Result().error, MakeHttpErrorCode(7));
  EXPECT_EQ(d->Result().status, 0);
}

TEST_F(CurlClientTest, TlsPeerIsAlwaysVerified) {
  struct Case {
    const char* name;
    std::string ca;  // empty: no ca_bundle entry (system store)
    bool ok;
  };
  const Case cases[] = {
      {"configured CA", pki_->ca_cert.string(), true},
      {"CA relative to the config folder", "ca.pem", true},
      {"unknown CA", other_pki_->ca_cert.string(), false},
      {"system store", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> entries;
    if (!c.ca.empty()) entries.push_back({"ca_bundle", c.ca});
    WriteTransferConfig(config_, entries);
    std::filesystem::copy_file(pki_->ca_cert, config_ / "ca.pem", std::filesystem::copy_options::overwrite_existing);
    auto d = Run(Get("/hello"));
    if (c.ok) {
      EXPECT_EQ(d->Events().back(), "finish:generic:0:200");
    } else {
      // Peer verification failed (60), or the handshake was refused (35).
      auto error = d->Result().error;
      EXPECT_EQ(error.category(), GetHttpErrCategory());
      EXPECT_TRUE(error.value() == 60 || error.value() == 35) << error.value();
      EXPECT_EQ(d->Events().size(), 1u);
    }
  }
}

TEST_F(CurlClientTest, GzipFollowsTheConfiguration) {
  for (const char* value : {"1", "0"}) {
    WriteTransferConfig(config_, {{"ca_bundle", pki_->ca_cert.string()}, {"enable_gzip", value}});
    auto d = Run(Get("/hello"));
    ASSERT_TRUE(d->Response());
    if (std::string(value) == "1")
      EXPECT_NE(d->Response()->GetHeader("X-Got-Encoding").find("gzip"), std::string::npos);
    else
      EXPECT_EQ(d->Response()->GetHeader("X-Got-Encoding"), "none");
  }
}

TEST_F(CurlClientTest, CancelledRequestsEndAsCancelled) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "cancel and stop" : "cancel");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto handle = std::static_pointer_cast<CurlHandle>(CurlHandle::Create(Get("/stream")));
    handle->SetDelegate(delegate);
    std::thread canceller([&] {
      delegate->WaitBody();
      if (stop) handle->Stop();
      handle->Cancel();
    });
    CurlClient client;
    client.Perform(handle);
    canceller.join();
    std::vector<std::string> expected{"response:200", "body"};
    if (stop) expected.push_back("stop");
    expected.push_back("fail:generic:42:200");
    EXPECT_EQ(delegate->Events(), expected);
    EXPECT_EQ(MapCurlErrorCode(delegate->Result().error).value(), ND_ERR_CANCELLED);
    EXPECT_TRUE(handle->IsCancelled());
    EXPECT_EQ(handle->IsStopped(), stop);
  }
}

// Nothing comes from the server and no inactivity bound is set: only the
// Cancel from another thread ends the wait.
TEST_F(CurlClientTest, CancelEndsAWaitOnASilentServer) {
  auto delegate = std::make_shared<RecordingDelegate>();
  auto handle = std::static_pointer_cast<CurlHandle>(CurlHandle::Create(Get("/held")));
  SetHttpParams(handle->GetParams(), std::make_shared<ConnectionParams>(10000, 0));
  handle->SetDelegate(delegate);
  const int before = held_.load();
  std::thread canceller([&] {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (held_.load() == before && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    handle->Cancel();
  });
  CurlClient client;
  client.Perform(handle);
  canceller.join();
  EXPECT_GT(held_.load(), before);
  EXPECT_EQ(delegate->Events(), (std::vector<std::string>{"fail:generic:42:0"}));
  EXPECT_EQ(MapCurlErrorCode(delegate->Result().error).value(), ND_ERR_CANCELLED);
}

// An upload cancelled while the server reads nothing: what the client's
// kernel still held of the body must not go on reaching the server after
// the request ended (a paused upload would keep the link and the server
// busy for minutes on a slow line). The server sees the connection reset.
TEST_F(CurlClientTest, ACancelledUploadStopsReachingTheServer) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  constexpr size_t kBody = 64u << 20;
  auto request = std::make_shared<HttpRequest>(HttpRequest::PUT);
  request->AssignUrl("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/upload");
  request->SetEntity(std::make_shared<StringBody>("application/octet-stream", std::string(kBody, 'u')));
  auto handle = std::static_pointer_cast<CurlHandle>(CurlHandle::Create(request));
  SetHttpParams(handle->GetParams(), std::make_shared<ConnectionParams>(10000, 0));
  auto delegate = std::make_shared<RecordingDelegate>();
  handle->SetDelegate(delegate);

  std::atomic<int> server{-1};
  std::thread canceller([&] {
    server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // Cancelled once the body has filled what the kernels hold between the two.
    int queued = 0, last = -1;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < bound) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::ioctl(server, FIONREAD, &queued);
      if (queued > 0 && queued == last) break;
      last = queued;
    }
    handle->Stop();
    handle->Cancel();
  });
  CurlClient client;
  client.Perform(handle);
  canceller.join();
  ASSERT_GE(server.load(), 0);
  EXPECT_EQ(MapCurlErrorCode(delegate->Result().error).value(), ND_ERR_CANCELLED);

  // The server reads on now: the connection ends in a reset, well before the body.
  std::vector<char> buffer(1 << 16);
  size_t received = 0;
  ssize_t n = 0;
  timeval wait{10, 0};
  ::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  while ((n = ::read(server, buffer.data(), buffer.size())) > 0) received += static_cast<size_t>(n);
  const int error = errno;
  EXPECT_EQ(n, -1);
  EXPECT_EQ(error, ECONNRESET) << "the connection ended after " << received << " bytes";
  EXPECT_LT(received, kBody);
  ::close(server);
  ::close(listener);
}

// A server that answers the first request, a while after it came, with its
// headers and the first bytes of the body, then sends nothing more until the
// client goes. It notes the moment before it answers.
class StalledServer {
 public:
  explicit StalledServer(std::chrono::milliseconds delay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, delay] {
      const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      std::string request;
      char buffer[4096];
      ssize_t n = 0;
      while (request.find("\r\n\r\n") == std::string::npos && (n = ::read(peer, buffer, sizeof buffer)) > 0)
        request.append(buffer, static_cast<size_t>(n));
      std::this_thread::sleep_for(delay);
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfirst";
      answered_ = std::chrono::steady_clock::now().time_since_epoch().count();
      if (::write(peer, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size())) {
        while (::read(peer, buffer, sizeof buffer) > 0) {
        }
      }
      ::close(peer);
    });
  }
  ~StalledServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int Port() const { return port_; }
  std::chrono::steady_clock::time_point Answered() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(answered_.load()));
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<std::chrono::steady_clock::rep> answered_{0};
};

// When the bytes stop, the inactivity time-out, counted from the last byte
// (which comes a while after the request went), ends the request: never
// before it is due, and on a quiet machine within a few milliseconds. How
// late a loaded machine wakes the request has no bound (hundreds of
// milliseconds were seen), so the upper bound here only catches a wait that
// misses the time-out altogether; the wait itself is checked exactly by
// CurlWait below.
TEST_F(CurlClientTest, AStalledTransferTimesOutWhenTheTimeOutIsDue) {
  struct Stamped : RecordingDelegate {
    void DidFail(const HttpRequestHandlePtr& handle, const HttpResult& failure) override {
      failed = std::chrono::steady_clock::now();
      RecordingDelegate::DidFail(handle, failure);
    }
    std::chrono::steady_clock::time_point failed;
  };
  constexpr int kTimeoutMs = 1001;
  StalledServer server(std::chrono::milliseconds(400));
  ASSERT_NE(server.Port(), 0);
  auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
  request->AssignUrl("http://127.0.0.1:" + std::to_string(server.Port()) + "/stalled");
  const auto start = std::chrono::steady_clock::now();
  auto d = Run(request, kTimeoutMs, std::make_shared<Stamped>());
  EXPECT_EQ(d->Result().error, MakeTxErrorCode(28));
  EXPECT_EQ(d->Result().status, 100);
  // The client's last activity came no sooner than this: the answer's bytes
  // left the server after it noted the moment, and a server that a loaded
  // machine held back past the time-out leaves the start of the request.
  const auto lastActivity = d->Body() == "first" ? server.Answered() : start;
  const auto late = std::chrono::duration_cast<std::chrono::microseconds>(
      static_cast<Stamped*>(d.get())->failed - lastActivity - std::chrono::milliseconds(kTimeoutMs));
  // Ticks are whole milliseconds: due may read as up to one early.
  EXPECT_GE(late, -std::chrono::milliseconds(1)) << late.count() << " us";
  EXPECT_LT(late, std::chrono::seconds(2)) << late.count() << " us";
}

// One wait never outlasts the inactivity time-out: as it nears, the wait
// shrinks to the time left, so the time-out is noticed when it falls due.
TEST(CurlWait, EndsWhenTheInactivityTimeOutFallsDue) {
  const struct {
    uint32_t timeout, idle, wait;
  } cases[] = {
      {0, 0, 200},          {0, 90000, 200},      // no time-out: the longest wait
      {60000, 0, 200},      {60000, 59000, 200},  // far from due
      {60000, 59850, 150},  {60000, 59999, 1},    // the time left
      {60000, 60000, 0},    {60000, 61000, 0},    // due: no wait
      {300, 250, 50},       {1001, 1000, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CurlWaitMs(c.timeout, c.idle), c.wait) << "time-out " << c.timeout << ", idle " << c.idle;
}

TEST_F(CurlClientTest, ProxyIsAppliedToLaterRequests) {
  ScopedEnv noProxy("no_proxy", std::nullopt);  // libcurl honours it; the target here is local
  ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
  // A plain listener that answers every request as a proxy would.
  httplib::Server proxy;
  std::atomic<int> seen{0};
  std::string target, auth;
  std::mutex m;
  proxy.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    ++seen;
    std::lock_guard<std::mutex> lock(m);
    target = req.get_header_value("Host");
    auth = req.get_header_value("Proxy-Authorization");
    res.set_content("from proxy", "text/plain");
  });
  int port = proxy.bind_to_any_port("127.0.0.1");
  std::thread t([&] { proxy.listen_after_bind(); });
  while (!proxy.is_running()) std::this_thread::yield();

  auto plain = [&] {
    auto request = std::make_shared<HttpRequest>(HttpRequest::GET);
    request->AssignUrl("http://127.0.0.1:1/x");
    return Run(request);
  };
  SetGlobalProxyParams(1, "127.0.0.1", static_cast<uint16_t>(port), "", "");
  auto d = plain();
  EXPECT_EQ(d->Body(), "from proxy");
  EXPECT_EQ(seen.load(), 1);
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(target, "127.0.0.1:1");
  }
  // Type 0, or a port of 0, means no proxy: nothing listens at the target.
  for (auto [type, p] : {std::pair<int, uint16_t>{0, static_cast<uint16_t>(port)}, {1, 0}}) {
    SetGlobalProxyParams(type, "127.0.0.1", p, "", "");
    d = plain();
    EXPECT_EQ(d->Result().error, MakeHttpErrorCode(7));
  }
  EXPECT_EQ(seen.load(), 1);

  // A kind without a libcurl type keeps libcurl's default (HTTP); credentials go along.
  SetGlobalProxyParams(3, "127.0.0.1", static_cast<uint16_t>(port), "u", "p");
  d = plain();
  EXPECT_EQ(d->Body(), "from proxy");
  EXPECT_EQ(seen.load(), 2);
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(auth, "Basic dTpw");  // "u:p"
  }
  SetGlobalProxyParams(0, "", 0, "", "");
  proxy.stop();
  t.join();
}

TEST_F(CurlClientTest, CountedTransfersReachTheStatistics) {
  struct Listener : CurlInfoCollectionListener {
    std::atomic<int> started{0};
    void OnTransferStarted() override { ++started; }
  } listener;
  CurlInfoCollection& stats = CurlInfoCollection::Get();
  stats.AddListener(&listener);
  for (int32_t flag : {1, 0}) {
    SCOPED_TRACE(flag);
    TransferBytes before = stats.GetCountedTotals();
    int startedBefore = listener.started.load();
    auto request = std::make_shared<HttpRequest>(HttpRequest::GET, flag, 0);
    request->AssignUrl(server_->Url("/hello"));
    auto d = Run(request);
    EXPECT_EQ(d->Body(), "hello world");
    EXPECT_EQ(stats.GetCountedTotals().received - before.received, flag ? 11.0 : 0.0);
    EXPECT_EQ(listener.started.load() - startedBefore, flag);
    EXPECT_EQ(stats.GetActiveCount(), 0);
  }
  stats.RemoveListener(&listener);
}
