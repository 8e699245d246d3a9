// Configuration and certificate failures are named: a broken pageservcfg.xml
// or transfercfg.xml fails the operation before any network use, and a
// certificate that is not trusted or names another host gets its own error,
// each with one ERROR line that says what is wrong.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "api/account_ops.h"
#include "api/qrcode.h"
#include "core/env.h"
#include "core/log_testcapture.h"
#include "core/pathutil.h"
#include "core/test_tempdir.h"
#include "emulator/emulator.h"
#include "net/error.h"
#include "net/http_scheduler.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A loopback port that only notes whether anyone connected.
class Listener {
 public:
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back for
  // port(). SOCK_NONBLOCK matters to Contacted(): without it accept4 would block for good in the
  // good case, where nobody has connected.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  // Takes one waiting connection off the backlog. The kernel completes a loopback handshake
  // without help from the listener, so a client that connected during the run is still found
  // afterwards. With an empty queue accept4 returns -1 at once and the answer is false. A call
  // uses up the connection it reports.
  bool Contacted() const {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Points the client's configuration directory at a folder of the test's own, so that a test
// decides exactly which configuration files exist and what they say.
class ConfigErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = dir_.path() / "config";
    fs::create_directories(config_);
    SetConfigDirectoryOverride(FromFsPath(config_));
    // Hosts may have been cached by an earlier test in the same process. The cache is dropped
    // after the override is set, so the next lookup reads from config_.
    ResetServiceHostCache();
  }
  // The override and the host cache outlive the fixture object, so both are reset here and a later
  // test does not look into this test's folder.
  void TearDown() override {
    SetConfigDirectoryOverride(L"");
    ResetServiceHostCache();
  }

  // The stream is a temporary that is closed at the end of the statement, so the whole text is in
  // the file before the next statement runs. Truncation removes what an earlier case wrote.
  void Write(const char* name, const std::string& text) { std::ofstream(config_ / name, std::ios::trunc) << text; }

  // Runs a request to its end and returns its error. A wait that exceeds 60 seconds is recorded as
  // a failure but does not stop the test, so the error is read in that case too.
  template <class Request>
  std::error_code Run(const std::shared_ptr<Request>& request) {
    request->SetHttpScheduleManager(std::make_shared<SyncHttpScheduleManager>());
    auto future = request->Execute();
    EXPECT_TRUE(future->Wait(60s));
    return future->GetError();
  }

  // config_ lies below this folder. CertificateErrorsTest also keeps its keys, certificates and
  // emulator data here, beside the configuration.
  TestTempDir dir_;
  fs::path config_;
};

// Each case damages the host file in another way and expects the same error code, with a log line
// whose ending tells the cause. Several cases put the listener's port into the damaged address, so
// a client that used the address anyway would be noticed.
TEST_F(ConfigErrorsTest, ABrokenHostFileFailsBeforeAnyNetworkUse) {
  Listener listener;
  const std::string port = std::to_string(listener.port());
  // The root element is left open on purpose: a case appends its host entry and the closing tag.
  // The corrupt case stops inside the link attribute, so neither the quote nor the element is ever
  // closed.
  const std::string hosts = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pageservcfg>\n";
  struct Case {
    const char* name;
    const char* file;   // null: no file at all
    std::string text;
    const char* says;
  };
  const Case cases[] = {
      {"no file", nullptr, "", "is missing (the file does not exist)"},
      {"empty file", "pageservcfg.xml", "", "is missing (not in the file, or the file cannot be read)"},
      {"corrupt file", "pageservcfg.xml", hosts + "<host id=\"orvane_api_ssl_host\" link=\"https://127.0.0.1:" + port,
       "is missing (not in the file, or the file cannot be read)"},
      {"key missing", "pageservcfg.xml", hosts + "<host id=\"api_host\" link=\"https://127.0.0.1:" + port +
                                             "\"/>\n</pageservcfg>\n",
       "is missing (not in the file, or the file cannot be read)"},
      {"no scheme", "pageservcfg.xml",
       hosts + "<host id=\"orvane_api_ssl_host\" link=\"127.0.0.1:" + port + "\"/>\n</pageservcfg>\n",
       "is not an http or https address"},
      {"other scheme", "pageservcfg.xml",
       hosts + "<host id=\"orvane_api_ssl_host\" link=\"ftp://127.0.0.1:" + port + "\"/>\n</pageservcfg>\n",
       "is not an http or https address"},
      {"scheme alone", "pageservcfg.xml",
       hosts + "<host id=\"orvane_api_ssl_host\" link=\"https://\"/>\n</pageservcfg>\n",
       "is not an http or https address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case without a host file. A case whose file is null then really runs without
    // one, wherever it stands in the table.
    fs::remove(config_ / "pageservcfg.xml");
    if (c.file) Write(c.file, c.text);
    // The file changes between cases, so a host remembered from the previous case must not answer
    // for this one.
    ResetServiceHostCache();
    // A new capture for each case keeps the line of an earlier case from satisfying the search
    // below.
    ScopedLogCapture log;
    SetLogLevel(LOG_LEVEL_ERROR);
    std::error_code error = Run(std::make_shared<eRestAPI::OVLogin>("demo", "demo123", "1.0.0.1"));
    EXPECT_EQ(error, MakeServerErrorCode(ND_ERR_CONFIG));
    EXPECT_EQ(error.message(), "配置文件缺失或有误");
    const std::string text = log.Text();
    EXPECT_NE(text.find("pageservcfg.xml: host key \"orvane_api_ssl_host\" " + std::string(c.says)),
              std::string::npos)
        << text;
    EXPECT_FALSE(listener.Contacted());
  }
}

// Here the host file is sound, so the failure has to come from transfercfg.xml. Since that host
// file stays the same for all cases, the host cache needs no reset inside the loop.
TEST_F(ConfigErrorsTest, MissingApplicationSecretsFailBeforeAnyNetworkUse) {
  Listener listener;
  const std::string url = "https://127.0.0.1:" + std::to_string(listener.port());
  // Both host keys lead to the listener, so a sign-in or a QR code request that went out in spite
  // of the missing entry would be seen whichever of the two keys it used.
  Write("pageservcfg.xml", "<pageservcfg><host id=\"orvane_api_host\" link=\"" + url +
                               "\"/><host id=\"api_Korv_host\" link=\"" + url + "\"/></pageservcfg>");
  struct Case {
    const char* name;
    std::string transfer;
    const char* missing;
  };
  const Case cases[] = {
      {"token sign-in without a secret", "<transfercfg><item id=\"AppKey\" value=\"k\"/></transfercfg>", "Secret"},
      {"token sign-in without a key", "<transfercfg><item id=\"Secret\" value=\"s\"/></transfercfg>", "AppKey"},
      {"QR code without an application secret",
       "<transfercfg><item id=\"opa_vyc_app_id\" value=\"id\"/></transfercfg>", "opa_vyc_app_secret"},
      {"QR code without an application id", "", "opa_vyc_app_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case writes an empty file. Both QR code entries are then absent, and the log must
    // name the application id; when the id alone is present, as in the case before, it must name
    // the secret.
    Write("transfercfg.xml", c.transfer);
    ScopedLogCapture log;
    SetLogLevel(LOG_LEVEL_ERROR);
    // The case name selects the request: rfind with position 0 can match at the start only, so "QR
    // code without an application id" gives 0 and asks for a QR code, while "token sign-in without
    // a key" gives npos and signs in with a token.
    std::error_code error =
        std::string(c.name).rfind("QR", 0) == 0
            ? Run(std::make_shared<eRestAPI::CgetKorvQrCodeUUID>("1", "127.0.0.1", "agent", "1.0.0.1"))
            : Run(std::make_shared<eRestAPI::CloginByOpenKorvAccessToken>("1", "token", "1.0.0.1"));
    EXPECT_EQ(error, MakeServerErrorCode(ND_ERR_CONFIG));
    EXPECT_NE(log.Text().find("transfercfg.xml: \"" + std::string(c.missing) + "\" is missing"), std::string::npos)
        << log.Text();
    EXPECT_FALSE(listener.Contacted());
  }
}

// Certificates made with the openssl tool: a CA the client trusts, another
// it does not, and server certificates for 127.0.0.1 or for another name.
class CertificateErrorsTest : public ConfigErrorsTest {
 protected:
  // Runs a command inside the temporary folder, so the openssl calls can use bare file names. A
  // failed cd skips the command because of the &&, and also yields false.
  bool Sh(const std::string& command) {
    std::string line = "cd '" + dir_.path().string() + "' && " + command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }
  // Makes a self-signed certificate as name.pem with its key in name.key. The CA:TRUE and
  // keyCertSign extensions are what entitle it to sign the server certificates.
  bool MakeCa(const std::string& name) {
    return Sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " + name +
              ".key -out " + name + ".pem -subj '/CN=" + name +
              "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  }
  bool MakeServer(const std::string& name, const std::string& ca, const std::string& san) {
    std::ofstream(dir_.path() / (name + ".ext"))
        << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName="
        << san << "\n";
    return Sh("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + name + ".key -out " +
              name + ".csr -subj '/CN=" + name + "'") &&
           Sh("openssl x509 -req -days 2 -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
              ".key -CAcreateserial -extfile " + name + ".ext -out " + name + ".pem");
  }

  // Starts the emulator with the given certificate files in its TLS folder
  // and signs in against it with the client.
  std::error_code SignInServedBy(const std::string& server, const std::string& ca, std::string* log_text) {
    // The folder is named after the server certificate because copy_file fails when its target
    // exists. A test must therefore not pass the same server name twice.
    fs::path data = dir_.path() / ("data-" + server);
    fs::create_directories(data / "tls");
    fs::copy_file(dir_.path() / (ca + ".pem"), data / "tls" / "ca.pem");
    fs::copy_file(dir_.path() / (server + ".pem"), data / "tls" / "server.pem");
    fs::copy_file(dir_.path() / (server + ".key"), data / "tls" / "server.key");
    emu::Options options;
    options.data_dir = data;
    options.demo = true;
    options.threads_per_listener = 2;
    emu::Emulator emulator(options);
    std::string error;
    EXPECT_TRUE(emulator.Start(&error)) << error;
    // The client configuration goes into config_, which SetUp made the client's directory. The
    // cache reset that follows is needed because an earlier emulator's addresses may still be
    // remembered.
    EXPECT_TRUE(emulator.WriteClientConfig(config_, &error)) << error;
    ResetServiceHostCache();
    ScopedLogCapture log;
    SetLogLevel(LOG_LEVEL_ERROR);
    std::error_code result = Run(std::make_shared<eRestAPI::OVLogin>("demo", "demo123", "1.0.0.1"));
    *log_text = log.Text();
    emulator.Stop();
    return result;
  }
};

TEST_F(CertificateErrorsTest, UntrustedAndWrongHostCertificatesAreToldApart) {
  ASSERT_TRUE(MakeCa("trusted"));
  ASSERT_TRUE(MakeCa("stranger"));
  ASSERT_TRUE(MakeServer("right", "trusted", "IP:127.0.0.1"));
  // This certificate has the right address but the wrong signer, and the next one the right signer
  // but the wrong name. With a single defect in each, the expected error has one possible cause.
  ASSERT_TRUE(MakeServer("untrusted", "stranger", "IP:127.0.0.1"));
  ASSERT_TRUE(MakeServer("elsewhere", "trusted", "DNS:elsewhere.example"));
  struct Case {
    const char* server;
    std::error_code error;
    const char* message;
    const char* cause;   // part of libcurl's words for it
  };
  const Case cases[] = {
      {"untrusted", MakeServerErrorCode(ND_ERR_TLS_UNTRUSTED), "服务器证书不受信任", "local issuer"},
      {"elsewhere", MakeServerErrorCode(ND_ERR_TLS_HOST_MISMATCH), "服务器证书与域名不符", "target host name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    std::string text;
    std::error_code error = SignInServedBy(c.server, "trusted", &text);
    EXPECT_EQ(error, c.error) << error.value();
    EXPECT_EQ(error.message(), c.message);
    // One ERROR line with the host and the cause.
    size_t at = text.find("TLS failure with host 127.0.0.1: ");
    // Has to stop the test here, since the position found is used as an offset below.
    ASSERT_NE(at, std::string::npos) << text;
    // Searching from at + 1 skips the line already found, so a second report of the same failure
    // would show.
    EXPECT_EQ(text.find("TLS failure", at + 1), std::string::npos) << text;
    // Cuts out the one line up to its newline. If the text ends without one, npos - at is still
    // larger than what remains, and substr stops at the end.
    std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find(c.cause), std::string::npos) << line;
  }
  // Verification is on, not off: the right certificate signs in.
  std::string text;
  EXPECT_FALSE(SignInServedBy("right", "trusted", &text)) << text;
}

}  // namespace
