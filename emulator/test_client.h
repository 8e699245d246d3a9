// Test helpers: an emulator on ephemeral ports in a temporary folder, and a
// small HTTPS client that signs requests the way the service expects.
#pragma once

#include "emulator/emulator.h"
#include "emulator/util.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace emu::testing {

// Owns a fresh directory for the length of a test and deletes it with its contents at the end.
class TempDir {
public:
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so it needs a buffer it can modify.
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumora-emu-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : tmpl;
  }
  ~TempDir() {
    // With an error_code, a failed removal cannot throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Filled by SignIn; all three stay empty when signing in fails.
struct Session {
  std::string key, secret, token;
};

// shift is in seconds, so -3600 gives a date one hour in the past.
inline std::string HttpNow(int64_t shift = 0) { return FormatHttpDate(std::time(nullptr) + shift); }

// The order of the fields is part of what is signed. uri is the path without its query, as Signed
// passes it.
inline std::string SessionSignature(const Session& s, const std::string& op, const std::string& uri,
                                    const std::string& date) {
  return HmacSha1Hex(s.secret, "SessionKey=" + s.key + "&Operate=" + op + "&RequestURI=" + uri + "&Date=" + date);
}

// One date string serves both the signature and the Date header; taking the time twice could give
// two different seconds and a signature that does not match.
inline httplib::Headers SessionHeaders(const Session& s, const std::string& op, const std::string& uri,
                                       const std::string& date = HttpNow()) {
  return {{"SessionKey", s.key}, {"Signature", SessionSignature(s, op, uri, date)}, {"Date", date}};
}

// pugixml returns empty nodes for missing elements, so an absent root or child gives an empty
// string, while a body that is not XML gives the marker.
inline std::string XmlChild(const std::string& body, const char* root, const char* child) {
  pugi::xml_document doc;
  if (!doc.load_string(body.c_str())) return "<unparsable>";
  return doc.child(root).child(child).text().as_string();
}

inline std::string XmlErrorCode(const std::string& body) { return XmlChild(body, "error", "code"); }

// A parse failure comes back as a string value, so a comparison in the test shows what went wrong.
inline Json::Value JsonOf(const std::string& body) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  Json::Value v;
  std::string errs;
  if (!r->parse(body.data(), body.data() + body.size(), &v, &errs)) return Json::Value("<unparsable>");
  return v;
}

// Common client query items, as the client appends them.
inline std::string Common(const std::string& url) {
  // For example, /a gets ?clientType=... and /a?x=1 gets &clientType=...
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "clientType=FAMILY_PC&version=1.0.0.1&rand=7_99";
}

// Gives each test its own running emulator and data directory. A fixture that needs a seed file or
// another thread count sets those fields before StartEmulator runs, because they are read only
// there.
class EmulatorFixture : public ::testing::Test {
protected:
  void SetUp() override { StartEmulator(); }
  // googletest calls this even after a fatal failure in SetUp, so emu_ may be null.
  void TearDown() override {
    if (emu_) emu_->Stop();
  }

  void StartEmulator() {
    Options opt;
    opt.data_dir = dir_.path() / "data";
    opt.demo = seed_file_.empty();
    opt.seed_file = seed_file_;
    opt.threads_per_listener = listener_threads_;
    emu_ = std::make_unique<Emulator>(opt);
    std::string error;
    // ASSERT_TRUE leaves only this function, and needs it to return void.
    ASSERT_TRUE(emu_->Start(&error)) << error;
  }
  // The data directory stays, so tests can check what survives a restart. The reset destroys the
  // old emulator before the new one is built on the same directory. Clients should be made anew,
  // as Client looks up the port when called.
  void Restart() {
    emu_->Stop();
    emu_.reset();
    StartEmulator();
  }

  // Verifies the server against the emulator's own CA, so tests exercise the real TLS path.
  std::unique_ptr<httplib::SSLClient> Client(const std::string& key) {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", emu_->Port(key));
    c->set_ca_cert_path(emu_->CaFile().c_str());
    c->enable_server_certificate_verification(true);
    c->set_url_encode(false);   // targets are sent exactly as built
    c->set_connection_timeout(10);
    c->set_read_timeout(60);
    c->set_write_timeout(60);
    return c;
  }

  // Splits "https://127.0.0.1:P/path?q" into the listener key and the target.
  std::pair<std::string, std::string> Split(const std::string& url) {
    for (const auto& key : HostKeys()) {
      std::string host = emu_->HostUrl(key);
      // The slash test keeps a port from matching as a prefix of a longer one: a host ending in
      // :410 must not claim a URL with :4100. If no host fits, the key is empty and the URL comes
      // back whole.
      if (url.compare(0, host.size(), host) == 0 && url.size() > host.size() && url[host.size()] == '/')
        return {key, url.substr(host.size())};
    }
    return {"", url};
  }

  httplib::Result Get(const std::string& key, const std::string& target, const httplib::Headers& h = {}) {
    return Client(key)->Get(target.c_str(), h);
  }

  // Values are encoded here because Client sends targets untouched. No answer or a status other
  // than 200 gives an empty Session.
  Session SignIn(const std::string& login = "demo", const std::string& password = "demo123") {
    auto r = Get("orvane_api_ssl_host", "/userLogin.action?loginName=" + UrlEncode(login) +
                                            "&password=" + UrlEncode(password) +
                                            "&clientType=FAMILY_PC&version=1.0.0.1&clientSn=&rand=1_2");
    Session s;
    if (!r || r->status != 200) return s;
    s.key = XmlChild(r->body, "userSession", "sessionKey");
    s.secret = XmlChild(r->body, "userSession", "sessionSecret");
    s.token = XmlChild(r->body, "userSession", "eAccessToken");
    return s;
  }

  // A signed GET of an operation on a configured host.
  httplib::Result Signed(const std::string& key, const std::string& path, const std::string& query,
                         const Session& s, const std::string& op = "GET") {
    // Only the path is signed; the query and the common items are added afterwards. op goes into
    // the signature, and POST also selects the method, with an empty body; other values are sent
    // as GET.
    auto h = SessionHeaders(s, op, path);
    std::string target = Common(path + (query.empty() ? "" : "?" + query));
    if (op == "POST") return Client(key)->Post(target.c_str(), h, "", "text/plain");
    return Client(key)->Get(target.c_str(), h);
  }

  Json::Value SignedJson(const std::string& path, const std::string& query, const Session& s) {
    auto r = Signed("api_host", path, query, s);
    if (!r) return Json::Value("<no answer>");
    // EXPECT is used because ASSERT cannot return from a function with a result. The body is still
    // parsed after a wrong status.
    EXPECT_EQ(r->status, 200) << path;
    return JsonOf(r->body);
  }

  // Declared before emu_ so that it is destroyed after it: the emulator is gone before its
  // directory is removed.
  TempDir dir_;
  std::unique_ptr<Emulator> emu_;
  // A seed of the test's own instead of the demo seed, when set before
  // StartEmulator.
  std::filesystem::path seed_file_;
  // Threads per listener; a client that keeps connections alive on several
  // threads holds one each.
  int listener_threads_ = 4;
};

}  // namespace emu::testing
