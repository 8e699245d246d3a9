// Clients that do not play by the rules: idle and trickling connections,
// oversized and ambiguous request heads, names the service refuses, and the
// privacy of the emulator's own files.
#include "emulator/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(LUMORA_ASAN) || defined(LUMORA_TSAN)
// The sanitizers' allocators keep their own count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <fstream>
#include <map>
#include <sstream>

namespace emu::testing {
namespace {

// A TLS connection driven by hand, to send what no HTTP library would.
class RawTls {
public:
  // handshake false: a bare TCP connection.
  RawTls(int port, const std::filesystem::path& ca, bool handshake = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    // Every wait of this client is bounded, far beyond what a sound server needs.
    timeval tv{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    connected_ = true;
    if (!handshake) return;
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx_, ca.c_str(), nullptr);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    SSL_set1_host(ssl_, "127.0.0.1");
    secure_ = SSL_connect(ssl_) == 1;
  }
  ~RawTls() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }
  RawTls(const RawTls&) = delete;
  RawTls& operator=(const RawTls&) = delete;

  bool connected() const { return connected_; }
  bool secure() const { return secure_; }

  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      int n = SSL_write(ssl_, bytes.data() + done, static_cast<int>(std::min<size_t>(bytes.size() - done, 1 << 16)));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  struct Answer {
    int status = 0;   // 0: no answer
    std::map<std::string, std::string> headers;
    std::string body;
  };

  // One answer, its body read by Content-Length.
  Answer Read() {
    Answer a;
    std::string head;
    char ch;
    while (head.size() < 65536 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
      if (SSL_read(ssl_, &ch, 1) != 1) return a;
      head.push_back(ch);
    }
    std::istringstream in(head);
    std::string line;
    std::getline(in, line);
    if (line.rfind("HTTP/1.1 ", 0) != 0) return a;
    a.status = std::atoi(line.c_str() + 9);
    while (std::getline(in, line) && line.size() > 1) {
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
      if (!value.empty() && value.back() == '\r') value.pop_back();
      a.headers[line.substr(0, colon)] = value;
    }
    int64_t length = 0;
    ParseInt64(a.headers["Content-Length"], &length);
    a.body.resize(static_cast<size_t>(length));
    size_t got = 0;
    while (got < a.body.size()) {
      int n = SSL_read(ssl_, a.body.data() + got, static_cast<int>(a.body.size() - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    a.body.resize(got);
    return a;
  }

  // Whether the server ends the connection within the client's wait.
  bool ClosedByServer() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return false;
    char buf[256];
    for (;;) {
      ssize_t n = ssl_ && secure_ ? SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
  }

private:
  int fd_ = -1;
  bool connected_ = false, secure_ = false;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

std::string Head(const std::string& request_line, const std::string& headers = {}) {
  return request_line + "\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

std::string ManyHeaders(size_t n, const std::string& name, size_t value_size) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += name + std::to_string(i) + ": " + std::string(value_size, 'v') + "\r\n";
  return out;
}

// A Range header of n parts that still fits one header line.
std::string ManyRanges(int n) {
  std::string r = "Range: bytes=0-0";
  for (int i = 1; i < n; ++i) r += ",0-0";
  return r + "\r\n";
}

// Bytes the process has allocated and not freed.
size_t LiveHeapBytes() {
#if defined(LUMORA_ASAN) || defined(LUMORA_TSAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

class EmulatorHostile : public EmulatorFixture {
protected:
  // The emulator again on its data, `threads` ready a listener, with the
  // given head timeout. The timeout bounds the handshake too: one the good
  // connections of a test meet on a loaded machine.
  void RestartWithHeadTimeout(int ms, int threads = 2) {
    emu_->Stop();
    Options opt;
    opt.data_dir = dir_.path() / "data";
    opt.threads_per_listener = threads;
    opt.head_timeout_ms = ms;
    emu_ = std::make_unique<Emulator>(opt);
    std::string error;
    ASSERT_TRUE(emu_->Start(&error)) << error;
  }
  RawTls::Answer Ask(const std::string& key, const std::string& bytes) {
    RawTls c(emu_->Port(key), emu_->CaFile());
    EXPECT_TRUE(c.secure());
    if (!c.secure()) return {};
    EXPECT_TRUE(c.Send(bytes));
    return c.Read();
  }
};

TEST_F(EmulatorHostile, IdleAndTricklingConnectionsAreCutOffAndHoldNoOneElse) {
  // Idle connections would hold the listener far longer than the client
  // below waits; they must not hold it at all.
  ASSERT_NO_FATAL_FAILURE(RestartWithHeadTimeout(120000));
  Session s = SignIn();
  ASSERT_FALSE(s.key.empty());
  std::vector<std::unique_ptr<RawTls>> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<RawTls>(emu_->Port("api_host"), emu_->CaFile(), false));
  for (int i = 0; i < 10; ++i) {
    idle.push_back(std::make_unique<RawTls>(emu_->Port("api_host"), emu_->CaFile()));
    ASSERT_TRUE(idle.back()->secure());
  }
  auto client = Client("api_host");
  client->set_read_timeout(20);
  client->set_write_timeout(20);
  auto r = client->Get(Common("/api/listCorp.action?rand=1").c_str(), SessionHeaders(s, "GET", "/api/listCorp.action"));
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  idle.clear();

  // With the usual head timeout, far below the client's wait, each kind of
  // stalled connection is ended; all stall at once, a thread each.
  struct Case {
    const char* name;
    bool handshake;
    std::string sent;
  };
  const Case cases[] = {
      {"no handshake", false, ""},
      {"no request", true, ""},
      {"half a request line", true, "GET /api/listCorp"},
      {"half a head", true, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
  };
  ASSERT_NO_FATAL_FAILURE(RestartWithHeadTimeout(5000, static_cast<int>(std::size(cases))));
  std::vector<std::unique_ptr<RawTls>> conns;
  for (const auto& c : cases) {
    conns.push_back(std::make_unique<RawTls>(emu_->Port("api_host"), emu_->CaFile(), c.handshake));
    RawTls& conn = *conns.back();
    ASSERT_TRUE(conn.connected()) << c.name;
    if (c.handshake) {
      ASSERT_TRUE(conn.secure()) << c.name;
      if (!c.sent.empty()) {
        ASSERT_TRUE(conn.Send(c.sent)) << c.name;
      }
    }
  }
  for (size_t i = 0; i < conns.size(); ++i) EXPECT_TRUE(conns[i]->ClosedByServer()) << cases[i].name;
}

// Four hundred idle connections, half of them not even through their
// handshake, while a second client works: its requests are served at once,
// and the idle ones are closed long before their own head timeout.
TEST_F(EmulatorHostile, ManyIdleConnectionsDelayNoOneAndAreClosedSooner) {
  // Room for both ends of every connection in this one process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 2048 && files.rlim_max > files.rlim_cur) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2048);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_GE(files.rlim_cur, 1200u) << "the test needs about 1,000 descriptors";

  // Idle connections would hold the listener for two minutes; the client's
  // waits below are far shorter.
  ASSERT_NO_FATAL_FAILURE(RestartWithHeadTimeout(120000));
  Session s = SignIn();
  ASSERT_FALSE(s.key.empty());

  std::vector<std::unique_ptr<RawTls>> idle;
  for (int i = 0; i < 400; ++i) {
    idle.push_back(std::make_unique<RawTls>(emu_->Port("api_host"), emu_->CaFile(), i % 2 == 1));
    ASSERT_TRUE(idle.back()->connected()) << i;
    if (i % 2 == 1) {
      ASSERT_TRUE(idle.back()->secure()) << i;
    }
  }
  auto client = Client("api_host");
  client->set_connection_timeout(20);
  client->set_read_timeout(20);
  client->set_write_timeout(20);
  for (int i = 0; i < 5; ++i) {
    auto r = client->Get(Common("/api/listCorp.action?rand=" + std::to_string(i)).c_str(),
                         SessionHeaders(s, "GET", "/api/listCorp.action"));
    ASSERT_TRUE(r) << i << ": " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
  }
  // The oldest idle connections are ended within the client's 30 s wait,
  // not after 120 s; only the newest few, fewer than the busy mark, may stay.
  for (size_t i = 0; i < 300; i += 37) EXPECT_TRUE(idle[i]->ClosedByServer()) << i;
}

// A head that announces a body which never comes is answered once the head
// timeout has passed, not held for the read timeout (60 s, twice what the
// client waits); a client that waits for "100 Continue" gets it and is served.
TEST_F(EmulatorHostile, ABodyThatDoesNotStartIsRefused) {
  const std::string report = "POST /family/v2Report/userActionReport.action HTTP/1.1";
  const struct {
    const char* name;
    std::string key, head;
  } silent[] = {
      {"PUT of 2^63-1 bytes", "api_transfer_host",
       Head("PUT /family/upload/data.action?uploadFileId=x HTTP/1.1", "Content-Length: 9223372036854775807\r\n")},
      {"POST of 5 bytes", "api_host", Head(report, "Content-Length: 5\r\n")},
      {"chunked POST", "api_host", Head(report, "Transfer-Encoding: chunked\r\n")},
  };
  // The usual head timeout, far below the read timeout; the silent heads
  // all wait at once, a thread each, with room for the two served after.
  ASSERT_NO_FATAL_FAILURE(RestartWithHeadTimeout(5000, static_cast<int>(std::size(silent)) + 2));
  std::vector<std::unique_ptr<RawTls>> conns;
  for (const auto& c : silent) {
    conns.push_back(std::make_unique<RawTls>(emu_->Port(c.key), emu_->CaFile()));
    ASSERT_TRUE(conns.back()->secure()) << c.name;
    ASSERT_TRUE(conns.back()->Send(c.head)) << c.name;
  }
  for (size_t i = 0; i < conns.size(); ++i) {
    auto a = conns[i]->Read();
    EXPECT_EQ(a.status, 408) << silent[i].name << ": " << a.body;
    EXPECT_EQ(XmlErrorCode(a.body), "InvalidArgument") << silent[i].name;
    EXPECT_TRUE(conns[i]->ClosedByServer()) << silent[i].name;
  }

  const std::string body = R"({"actions":[]})";
  RawTls conn(emu_->Port("api_host"), emu_->CaFile());
  ASSERT_TRUE(conn.secure());
  ASSERT_TRUE(conn.Send(Head(report, "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n")));
  EXPECT_EQ(conn.Read().status, 100);
  ASSERT_TRUE(conn.Send(body));
  auto a = conn.Read();
  EXPECT_NE(a.status, 0);
  EXPECT_NE(a.status, 408) << a.body;
  EXPECT_NE(a.status, 100) << "one interim answer only";
  // A body right behind its head is read as before.
  auto direct = Ask("api_host", Head(report, "Content-Length: " + std::to_string(body.size()) + "\r\n") + body);
  EXPECT_NE(direct.status, 0);
  EXPECT_NE(direct.status, 408) << direct.body;
}

TEST_F(EmulatorHostile, HeadsOutOfBoundsAreAnsweredAtOnce) {
  Session s = SignIn();
  ASSERT_FALSE(s.key.empty());
  const std::string family_put = "PUT /family/upload/data.action?uploadFileId=x HTTP/1.1";
  struct Case {
    const char* name;
    std::string key, request;
    int status;
    const char* error;   // expected error name; "json:" for a JSON body
  };
  const Case cases[] = {
      {"99 headers besides Host", "api_host", Head("GET / HTTP/1.1", ManyHeaders(99, "X-H", 8)), 200, ""},
      {"101 headers", "api_host", Head("GET / HTTP/1.1", ManyHeaders(100, "X-H", 8)), 431, "InvalidArgument"},
      {"10000 headers", "api_host", Head("GET / HTTP/1.1", ManyHeaders(10000, "X-H", 8)), 431, "InvalidArgument"},
      {"headers over 16 KiB", "api_host", Head("GET / HTTP/1.1", ManyHeaders(20, "X-H", 1000)), 431,
       "InvalidArgument"},
      {"one header line over 8 KiB", "api_host", Head("GET / HTTP/1.1", "X-Long: " + std::string(9000, 'v') + "\r\n"),
       431, "InvalidArgument"},
      {"target over the limit", "api_host", Head("GET /" + std::string(9000, 'a') + " HTTP/1.1"), 414,
       "InvalidArgument"},
      {"target just within the limit", "api_host", Head("GET /" + std::string(8170, 'a') + " HTTP/1.1"), 404, ""},
      {"header line just within the limit", "api_host",
       Head("GET / HTTP/1.1", "X-Long:" + std::string(8180, 'v') + "\r\n"), 200, ""},
      {"line without a colon", "api_host", Head("GET / HTTP/1.1", "NoColonHere\r\n"), 400, "InvalidArgument"},
      {"folded line", "api_host", Head("GET / HTTP/1.1", "X-A: 1\r\n  folded\r\n"), 400, "InvalidArgument"},
      {"bare line feed", "api_host", "GET / HTTP/1.1\nHost: 127.0.0.1\n\n", 400, "InvalidArgument"},
      {"conflicting lengths", "api_host",
       Head("POST /family/v2Report/userActionReport.action HTTP/1.1", "Content-Length: 1\r\nContent-Length: 2\r\n"),
       400, "InvalidArgument"},
      {"length and chunked", "api_host",
       Head("POST /family/v2Report/userActionReport.action HTTP/1.1",
            "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n",
       400, "InvalidArgument"},
      {"2001 ranges", "api_transfer_host", Head("GET /dl/x HTTP/1.1", ManyRanges(2001)), 416, "InvalidArgument"},
      {"two ranges", "api_transfer_host", Head("GET /dl/x HTTP/1.1", "Range: bytes=0-1,5-9\r\n"), 416,
       "InvalidArgument"},
      {"suffix range", "api_transfer_host", Head("GET /dl/x HTTP/1.1", "Range: bytes=-500\r\n"), 416,
       "InvalidArgument"},
      {"PUT without a length", "api_transfer_host", Head(family_put) + "body bytes that never end", 411,
       "json:InvalidArgument"},
      {"PUT with a bad length", "api_transfer_host", Head(family_put, "Content-Length: 12abc\r\n"), 400,
       "json:InvalidArgument"},
      {"personal PUT without a length", "api_transfer_host",
       Head("PUT /personal/upload/data.action?uploadFileId=x HTTP/1.1"), 411, "InvalidArgument"},
      {"POST without a length has an empty body", "api_Korv_host",
       Head("POST /account/getQrCodeUUID.do?appId=x HTTP/1.1"), 200, ""},
  };
  for (const auto& c : cases) {
    auto a = Ask(c.key, c.request);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
    std::string error = c.error;
    if (error.rfind("json:", 0) == 0) {
      EXPECT_EQ(JsonOf(a.body)["errorCode"].asString(), error.substr(5)) << c.name << ": " << a.body;
    } else if (!error.empty()) {
      EXPECT_EQ(XmlErrorCode(a.body), error) << c.name << ": " << a.body;
      EXPECT_FALSE(a.headers["Date"].empty()) << c.name;
    }
  }
  // The listeners still serve after all of it.
  auto corp = SignedJson("/api/listCorp.action", "", s);
  EXPECT_TRUE(corp.isObject());
}

TEST_F(EmulatorHostile, RequestsLeaveMemoryAndTheRequestLogBounded) {
  auto hostile = [&](int i) {
    switch (i % 4) {
      case 0: return Ask("api_host", Head("GET / HTTP/1.1", ManyHeaders(10000, "X-H", 8))).status;
      case 1: return Ask("api_transfer_host", Head("GET /dl/x HTTP/1.1", ManyRanges(2001))).status;
      case 2:
        // As large as a head may be, in headers the log keeps.
        return Ask("api_host", Head("GET /q" + std::to_string(i) + " HTTP/1.1", ManyHeaders(99, "Tessel-X", 140)))
            .status;
      default:
        return Ask("api_transfer_host",
                   Head("PUT /family/upload/data.action?uploadFileId=x HTTP/1.1") + std::string(4096, 'b'))
            .status;
    }
  };
  for (int i = 0; i < 40; ++i) hostile(i);
  size_t before = LiveHeapBytes();
  for (int i = 0; i < 400; ++i) EXPECT_NE(hostile(i), 0) << i;
  size_t after = LiveHeapBytes();
  // Unbounded, this was about 2 MB a request.
  EXPECT_LT(after, before + (24u << 20)) << before << " -> " << after;

  size_t logged = 0;
  auto all = emu_->Requests("");
  for (const auto& r : all) {
    logged += r.target.size() + r.body.size();
    for (const auto& [k, v] : r.headers) logged += k.size() + v.size();
    EXPECT_FALSE(r.headers.count("X-H0")) << "headers no check reads are not kept";
  }
  EXPECT_LE(logged, (4u << 20) + 20000);
}

TEST_F(EmulatorHostile, NamesTheServiceRefuses) {
  Session s = SignIn();
  ASSERT_FALSE(s.key.empty());
  const char* bad[] = {"a%00b", "a%0db", "a%0ab", "bad%ff", "over%c0%aflong", "surrogate%ed%a0%80", "cut%e6%96"};
  auto before = emu_->ListFiles();
  for (const char* name : bad) {
    auto folder = Signed("orvane_api_host", "/family/file/createFolder.action",
                         "familyId=300001&parentId=&relativePath=&folderName=" + std::string(name), s);
    ASSERT_TRUE(folder) << name;
    EXPECT_EQ(XmlErrorCode(folder->body), "InvalidArgument") << name;
    auto upload = Signed("orvane_api_host", "/family/file/createFamilyFile.action",
                         "familyId=300001&parentId=&fileName=" + std::string(name) +
                             "&fileSize=1&fileMd5=" + std::string(32, 'a'),
                         s);
    EXPECT_EQ(XmlErrorCode(upload->body), "InvalidArgument") << name;
    auto personal = Signed("api_host", "/createUploadFile.action",
                           "parentFolderId=&fileName=" + std::string(name) + "&size=1&md5=" + std::string(32, 'a'), s,
                           "POST");
    EXPECT_EQ(XmlErrorCode(personal->body), "InvalidArgument") << name;
  }
  // A small-file PUT names its file in a header.
  auto addr = Signed("orvane_api_host", "/family/file/getFamilyPutUploadUrl.action", "familyId=300001", s);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(addr->body.c_str()));
  auto [key, target] = Split(doc.child("fileUploadUrl").text().as_string());
  for (const char* name : {"nul%00.txt", "bad%ff.txt"}) {
    auto h = SessionHeaders(s, "PUT", "/upload");
    h.emplace("Tessel-ParentFolderId", "");
    h.emplace("Tessel-FileMD5", ToUpper(Md5Hex("x")));
    h.emplace("Tessel-FileName", name);
    auto r = Client(key)->Put(Common(target).c_str(), h, "x", "application/octet-stream");
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(XmlErrorCode(r->body), "InvalidArgument") << name;
  }
  EXPECT_EQ(emu_->ListFiles().size(), before.size());
  // Well-formed UTF-8 passes.
  auto ok = Signed("orvane_api_host", "/family/file/createFolder.action",
                   "familyId=300001&parentId=&relativePath=&folderName=%e6%96%b0%f0%9f%98%80", s);
  EXPECT_EQ(XmlChild(ok->body, "folder", "name"), "\xe6\x96\xb0\xf0\x9f\x98\x80") << ok->body;
}

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(EmulatorPrivacy, OwnFilesArePrivateWhateverTheUmask) {
  TempDir dir;
  Options opt;
  opt.data_dir = dir.path() / "data";
  opt.config_out = dir.path() / "config";
  opt.demo = true;
  opt.threads_per_listener = 2;
  // Left wide by an earlier version.
  std::filesystem::create_directories(opt.data_dir / "content");
  ::chmod(opt.data_dir.c_str(), 0755);
  ::chmod((opt.data_dir / "content").c_str(), 0777);
  std::ofstream(opt.data_dir / "content" / "old") << "old body";
  ::chmod((opt.data_dir / "content" / "old").c_str(), 0644);

  mode_t old_mask = ::umask(022);
  {
    Emulator e(opt);
    std::string error;
    bool started = e.Start(&error);
    ::umask(old_mask);
    ASSERT_TRUE(started) << error;
    // An upload stores a body in the content store.
    EXPECT_FALSE(e.ListFiles().empty());
    e.Stop();
  }
  ::umask(old_mask);
  size_t files = 0;
  for (auto& entry : std::filesystem::recursive_directory_iterator(opt.data_dir)) {
    mode_t want = entry.is_directory() ? 0700 : 0600;
    EXPECT_EQ(ModeOf(entry.path()), want) << entry.path();
    ++files;
  }
  EXPECT_EQ(ModeOf(opt.data_dir), 0700u);
  EXPECT_EQ(ModeOf(opt.data_dir / "state.db"), 0600u);
  EXPECT_GT(files, 5u);
  for (const char* f : {"transfercfg.xml", "pageservcfg.xml", "channel.xml"})
    EXPECT_EQ(ModeOf(opt.config_out / f), 0600u) << f;
}

}  // namespace
}  // namespace emu::testing
