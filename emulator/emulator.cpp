#include "emulator/service.h"

#include <pugixml.hpp>

#include <openssl/ssl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace emu {

// The order is part of the contract: StartListeners gives key number i the port port_base + i and
// the admin listener the port after the last key. With port_base 9000, check_url (index 6) gets
// 9006 and the admin listener 9008. Inserting a key in the middle moves the fixed ports of those
// behind it.
const std::vector<std::string>& HostKeys() {
  static const std::vector<std::string> keys = {
      "api_host",          "api_Korv_host",         "orvane_api_host", "orvane_api_ssl_host",
      "api_transfer_host", "api_userfeedback_host", "check_url",       "corp_image_host"};
  return keys;
}

// Only ok tells a failed parse from a text that is the JSON null, so callers test it before they
// look at the value. The parser's error text is dropped.
Json::Value ParseJsonOrNull(const std::string& text, bool* ok) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  Json::Value v;
  std::string errs;
  *ok = r->parse(text.data(), text.data() + text.size(), &v, &errs);
  return v;
}

std::string JsonText(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

// Returns 1 for images, 2 for audio, 3 for video, 4 for documents and 0 for the rest. What follows
// the last dot decides, in either case: "a.mp3.PDF" gives 4, while "photo." and a name without a
// dot give 0.
int MediaTypeOf(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return 0;
  std::string ext = ToLower(name.substr(dot + 1));
  for (const char* e : {"jpg", "jpeg", "png", "gif", "bmp", "webp"})
    if (ext == e) return 1;
  for (const char* e : {"mp3", "wav", "flac", "aac", "m4a"})
    if (ext == e) return 2;
  for (const char* e : {"mp4", "avi", "mkv", "mov", "wmv"})
    if (ext == e) return 3;
  for (const char* e : {"txt", "doc", "docx", "pdf", "xls", "xlsx", "ppt", "pptx", "md"})
    if (ext == e) return 4;
  return 0;
}

// ---------------------------------------------------------------------------
// Emulator facade

Emulator::Emulator(Options options) : impl_(new Impl(std::move(options))) { impl_->owner = this; }

// The listener threads reach impl_ through raw pointers, so they must be joined before impl_ is
// destroyed.
Emulator::~Emulator() { Stop(); }

Store& Emulator::store() { return impl_->store; }

// A call while running returns true and changes nothing. The error pointer may be null, as a local
// string then takes the message.
bool Emulator::Start(std::string* error) {
  std::string dummy;
  if (!error) error = &dummy;
  auto& d = *impl_;
  if (d.running) return true;
  {
    // An earlier Stop left this set, and Delay would then return at once in the new run.
    std::lock_guard<std::mutex> lock(d.hold_mu);
    d.stopping = false;
  }
  if (d.opt.data_dir.empty()) {
    *error = "no data folder given";
    return false;
  }
  if (!d.store.Open(d.opt.data_dir, error)) return false;
  if (!EnsureTlsFiles(d.opt.data_dir / "tls", &d.tls, error)) return false;

  // Makes a random value on the first start with a data folder and reads the stored one
  // afterwards, so client configuration written by an earlier run keeps matching keys.
  auto keep = [&](const char* name, size_t len) {
    std::string v = d.store.Setting(name);
    if (v.empty()) {
      v = RandomToken(len);
      d.store.SetSetting(name, v);
    }
    return v;
  };
  d.app_key = keep("app_key", 16);
  d.app_secret = keep("app_secret", 32);
  d.open_app_id = keep("open_app_id", 12);
  d.open_app_secret = keep("open_app_secret", 24);

  // Seeding happens only in an empty store, so a restart on the same folder keeps its data. A seed
  // file takes precedence over the demo data; with neither, the store stays empty.
  if (d.store.Empty()) {
    if (!d.opt.seed_file.empty()) {
      std::string text = ReadFileText(d.opt.seed_file.string());
      // Empty text counts as a read failure, so a seed file without content also stops the start.
      if (text.empty()) {
        *error = "cannot read seed file " + d.opt.seed_file.string();
        return false;
      }
      if (!d.LoadSeed(text, error)) return false;
    } else if (d.opt.demo) {
      if (!d.LoadSeed(DemoSeedJson(), error)) return false;
    }
  }
  d.AddRoutes();
  // A failure here can leave some ports bound and the routes registered; Stop takes both back so
  // that Start can be tried again.
  if (!d.StartListeners(error)) {
    Stop();
    return false;
  }
  // This comes after the listeners because with port_base 0 the ports, and so the URLs written
  // here, are known only once bound.
  if (!d.opt.config_out.empty() && !WriteClientConfig(d.opt.config_out, error)) {
    Stop();
    return false;
  }
  return true;
}

// Joining a server thread waits for the handlers it is running. Everything that can block a
// handler is therefore let go before the first join, and the servers are all told to stop before
// one is waited for, so they wind down side by side.
void Emulator::Stop() {
  auto& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.hold_mu);
    d.stopping = true;  // delayed answers go now too
  }
  ReleaseHeld();  // held answers go now: their threads must end
  // A listener whose host refuses connections has no server and no running thread, hence the null
  // and joinable tests below.
  std::lock_guard<std::mutex> lock(d.listener_mu);
  for (auto& l : d.listeners)
    if (l.server) l.server->stop();
  if (d.admin) d.admin->stop();
  for (auto& l : d.listeners)
    if (l.thread.joinable()) l.thread.join();
  if (d.admin_thread.joinable()) d.admin_thread.join();
  // Servers may be destroyed only after the joins, since each thread runs listen_after_bind on a
  // raw pointer to its server.
  d.listeners.clear();
  d.admin.reset();
  // Start registers the routes anew, so leftovers would pile up. A running Dispatch holds a
  // pointer into this container, which is why it is cleared after the joins.
  d.routes.clear();
  d.running = false;
  d.store.Close();
}

bool Emulator::running() const { return impl_->running; }

// Returns 0 for an unknown key or before the listeners exist. A host that refuses connections
// still reports its port, because its entry stays in the list.
int Emulator::Port(const std::string& key) const {
  for (const auto& l : impl_->listeners)
    if (l.key == key) return l.port;
  return 0;
}

std::string Emulator::HostUrl(const std::string& key) const { return impl_->Url(key); }
int Emulator::AdminPort() const { return impl_->admin_port; }
std::string Emulator::AdminUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->admin_port); }
std::filesystem::path Emulator::CaFile() const { return impl_->tls.ca_cert; }
std::string Emulator::AppKey() const { return impl_->app_key; }
std::string Emulator::AppSecret() const { return impl_->app_secret; }
std::string Emulator::OpenAppId() const { return impl_->open_app_id; }
std::string Emulator::OpenAppSecret() const { return impl_->open_app_secret; }

// Gives an empty string for a key without a listener; callers that append a path to it would get
// just the path.
std::string Emulator::Impl::Url(const std::string& key) const {
  for (const auto& l : listeners)
    if (l.key == key) return "https://127.0.0.1:" + std::to_string(l.port);
  return {};
}

// With port_base 0 the ports differ from run to run, so an upload URL stored earlier may name a
// port that is gone. This keeps the URI and puts the transfer host's present address in front;
// text in which UriOf finds no URI comes back unchanged.
std::string Emulator::Impl::Current(const std::string& issued) const {
  std::string uri = UriOf(issued);
  return uri.empty() ? issued : Url("api_transfer_host") + uri;
}

// Rewrites the URLs in the returned record only; the stored row keeps them as they were issued.
std::optional<UploadRec> Emulator::Impl::LoadUpload(const std::string& id) {
  auto u = store.GetUpload(id);
  if (u) {
    u->upload_url = Current(u->upload_url);
    u->commit_url = Current(u->commit_url);
  }
  return u;
}

// Sets attr to the value on the element that carries the given id, wherever it sits in the tree,
// or appends a new element below the root. Other content of the file is kept. With keep_existing a
// non-empty value wins: a channel already named stays, while an empty or absent channelID receives
// "emulator".
static bool Upsert(const std::filesystem::path& file, const char* element, const std::string& attr,
                   const std::vector<std::pair<std::string, std::string>>& entries, bool keep_existing,
                   std::string* error) {
  pugi::xml_document doc;
  if (std::filesystem::exists(file)) {
    // Comments and the declaration of the shipped file stay as they are.
    if (!doc.load_file(file.c_str(), pugi::parse_full)) doc.reset();
  }
  // Reached with no root when the file is absent, could not be parsed or has no element. The new
  // root takes its name from the file: pageservcfg.xml gets a root called pageservcfg.
  if (!doc.document_element()) {
    doc.reset();
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    doc.append_child(file.stem().c_str());
  }
  auto root = doc.document_element();
  for (const auto& [id, value] : entries) {
    // A named copy: clang before 16 cannot capture a structured binding.
    const std::string& wanted = id;
    auto found = doc.find_node([&](pugi::xml_node n) {
      return n.type() == pugi::node_element && std::string(n.attribute("id").value()) == wanted;
    });
    if (found) {
      // This test comes before the attribute is fetched for writing, so an element that is kept is
      // not touched at all.
      if (keep_existing && !std::string(found.attribute(attr.c_str()).value()).empty()) continue;
      auto a = found.attribute(attr.c_str());
      if (!a) a = found.append_attribute(attr.c_str());
      a = value.c_str();
    } else {
      auto n = root.append_child(element);
      n.append_attribute("id") = id.c_str();
      n.append_attribute(attr.c_str()) = value.c_str();
    }
  }
  // transfercfg.xml carries the application secrets.
  std::ostringstream text;
  doc.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
  if (!WriteFileText(file.string(), text.str())) {
    *error = "cannot write " + file.string();
    return false;
  }
  return true;
}

// The listeners must be bound by now, since HostUrl reads their ports. The result of
// create_directories is not examined: a folder that could not be made shows up as a failed write
// in the first Upsert.
bool Emulator::WriteClientConfig(const std::filesystem::path& dir, std::string* error) const {
  std::string dummy;
  if (!error) error = &dummy;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // check_url is written as the full address of a page, the other keys as bare host addresses to
  // which a client adds its own paths.
  std::vector<std::pair<std::string, std::string>> hosts;
  for (const auto& key : HostKeys())
    hosts.emplace_back(key, key == "check_url" ? HostUrl(key) + "/check" : HostUrl(key));
  if (!Upsert(dir / "pageservcfg.xml", "host", "link", hosts, false, error)) return false;
  // The CA path is made absolute because the client that reads this file may run in a different
  // working directory.
  std::vector<std::pair<std::string, std::string>> transfer = {
      {"AppKey", impl_->app_key},
      {"Secret", impl_->app_secret},
      {"opa_vyc_app_id", impl_->open_app_id},
      {"opa_vyc_app_secret", impl_->open_app_secret},
      {"ca_bundle", std::filesystem::absolute(impl_->tls.ca_cert).string()}};
  if (!Upsert(dir / "transfercfg.xml", "item", "value", transfer, false, error)) return false;
  // Only the channel respects a value already present. Hosts and keys are overwritten, as they
  // must match this run.
  return Upsert(dir / "channel.xml", "item", "channelID", {{"channel", "emulator"}}, true, error);
}

// ---------------------------------------------------------------------------
// Listeners and dispatch

static void ExclusiveSocket(int sock) {
  // SO_REUSEADDR lets a restart bind a fixed port while connections of the previous run linger in
  // TIME_WAIT. On Linux it does not let two sockets listen on one port.
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Builds a configured server that is not bound yet, or returns null when it is not valid, for
// instance because of its certificate or key. StartListeners uses it for the first start and
// SetRefusing to reopen a host, so both get the same settings.
std::unique_ptr<GuardedServer> Emulator::Impl::NewListenerServer(const std::string& key) {
  GuardLimits limits;
  // Options of zero or less leave the defaults of GuardLimits in place. With threads_per_listener
  // 4 the transfer host gets 8 ready threads and the other hosts 4.
  if (opt.head_timeout_ms > 0) limits.head_timeout = std::chrono::milliseconds(opt.head_timeout_ms);
  if (opt.connections_per_listener > 0) limits.max_connections = static_cast<size_t>(opt.connections_per_listener);
  // The transfer host carries the long uploads and downloads.
  if (opt.threads_per_listener > 0)
    limits.ready_threads = static_cast<size_t>(opt.threads_per_listener * (key == "api_transfer_host" ? 2 : 1));
  // A refused request head gets the error shape of the XML operations.
  auto refusal = [this](int status, const std::string& reason, httplib::Response& res) {
    // Dispatch puts the Date header on the answers it handles; a refusal is answered here and
    // needs its own.
    res.set_header("Date", FormatHttpDate(Now()));
    res.set_content(XmlErrorText("InvalidArgument", reason), "text/xml;charset=UTF-8");
    res.status = status;
  };
  auto server = std::make_unique<GuardedServer>(tls.server_cert.string(), tls.server_key.string(), limits, refusal);
  if (!server->is_valid()) return nullptr;
  server->set_keep_alive_timeout(2);
  server->set_keep_alive_max_count(1000);
  server->set_read_timeout(60);
  server->set_write_timeout(60);
  server->set_tcp_nodelay(true);
  // No SO_REUSEPORT: a second emulator on the same ports must fail, not
  // share them.
  server->set_socket_options(ExclusiveSocket);
  // The catch-all pattern sends unknown paths to Dispatch as well, so they are logged, can meet a
  // fault rule and get its 404. GET and DELETE pass no reader; POST and PUT pass one, which leaves
  // the body unread until the operation or DrainBody takes it from the connection.
  server->Get(".*", [this, key](const httplib::Request& req, httplib::Response& res) {
    Dispatch(key, req, res, nullptr);
  });
  server->Delete(".*", [this, key](const httplib::Request& req, httplib::Response& res) {
    Dispatch(key, req, res, nullptr);
  });
  server->Post(".*", [this, key](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) { Dispatch(key, req, res, &reader); });
  server->Put(".*", [this, key](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) { Dispatch(key, req, res, &reader); });
  return server;
}

// Refusing stops the server and gives up its port, so the system itself turns clients away. The
// entry keeps key and port, and reopening binds that same port because clients already hold its
// URL. Asking for the state a host is already in returns true; an unknown key, a failed bind or a
// server that is not up in time returns false.
bool Emulator::Impl::SetRefusing(const std::string& key, bool refuse) {
  std::lock_guard<std::mutex> lock(listener_mu);
  for (auto& l : listeners) {
    if (l.key != key) continue;
    if (refuse) {
      if (!l.server) return true;
      // Stop, join, then destroy: the thread still uses the server until the join returns.
      l.server->stop();
      if (l.thread.joinable()) l.thread.join();
      l.server.reset();
      return true;
    }
    if (l.server) return true;
    auto server = NewListenerServer(key);
    if (!server || !server->bind_to_port("127.0.0.1", l.port)) return false;
    server->WidenBacklog(SOMAXCONN);
    auto* s = server.get();
    l.server = std::move(server);
    l.thread = std::thread([s] { s->listen_after_bind(); });
    // Waiting makes a true result mean that the host accepts connections, and a later stop() finds
    // a running server.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!s->is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return s->is_running();
  }
  return false;
}

bool Emulator::RefuseConnections(const std::string& host_key, bool refuse) {
  return impl_->SetRefusing(host_key, refuse);
}

// Negative rates are stored as 0, so code that reads byte_rate meets no negative number.
void Emulator::SetByteRate(int64_t bytes_per_second) { impl_->byte_rate = bytes_per_second > 0 ? bytes_per_second : 0; }

// Works in three steps: bind all ports, start the threads, wait until the servers run. A port that
// is taken is thus found before a thread exists. On failure it cleans up nothing itself and leaves
// that to Stop in Start.
bool Emulator::Impl::StartListeners(std::string* error) {
  const auto& keys = HostKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    Listener l;
    l.key = keys[i];
    auto server = NewListenerServer(l.key);
    if (!server) {
      *error = "TLS server setup failed";
      return false;
    }
    std::string key = l.key;
    int port = 0;
    // A failed bind is turned into -1, the value httplib's bind_to_any_port also returns on
    // failure, so one test below covers both ways.
    if (opt.port_base > 0) {
      port = opt.port_base + static_cast<int>(i);
      if (!server->bind_to_port("127.0.0.1", port)) port = -1;
    } else {
      port = server->bind_to_any_port("127.0.0.1");
    }
    if (port <= 0) {
      *error = "cannot listen for " + key;
      return false;
    }
    server->WidenBacklog(SOMAXCONN);
    l.port = port;
    l.server = std::move(server);
    listeners.push_back(std::move(l));
  }
  SetupAdmin();
  admin_port = opt.port_base > 0 ? opt.port_base + static_cast<int>(keys.size()) : 0;
  if (admin_port > 0) {
    if (!admin->bind_to_port("127.0.0.1", admin_port)) admin_port = -1;
  } else {
    admin_port = admin->bind_to_any_port("127.0.0.1");
  }
  if (admin_port <= 0) {
    *error = "cannot listen for the admin controls";
    return false;
  }
  for (auto& l : listeners) {
    // The thread gets the address of the server object and not of the Listener, because that
    // address stays the same even when the Listener is moved.
    auto* s = l.server.get();
    l.thread = std::thread([s] { s->listen_after_bind(); });
  }
  auto* a = admin.get();
  admin_thread = std::thread([a] { a->listen_after_bind(); });
  // stop() only works on a running server: wait until each one accepts.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto all_up = [&] {
    for (auto& l : listeners)
      if (!l.server->is_running()) return false;
    return admin->is_running();
  };
  while (!all_up()) {
    if (std::chrono::steady_clock::now() > deadline) {
      *error = "listeners did not start";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Set last, so running() never reports true while a listener is still coming up.
  running = true;
  return true;
}

// Cuts the client off in the middle of an answer. Without a TLS session or a descriptor it does
// nothing.
void Emulator::Impl::DropConnection(const httplib::Request& req) {
  if (!req.ssl) return;
  int fd = SSL_get_fd(req.ssl);
  if (fd < 0) return;
  // What was written before the cut reaches the client first (the reset
  // would throw away what is still queued), so the cut falls where the rule
  // puts it however slowly the client reads.
  for (int waited = 0; waited < 5000; waited += 5) {
    // SIOCOUTQ reports the bytes in the send queue that the peer has not acknowledged. The loop
    // ends as soon as it reads 0 or the call fails, and after at most 1000 rounds of 5 ms, so a
    // client that stops reading delays the cut by about five seconds.
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Linger switched on with zero seconds makes the final close of the socket a reset instead of an
  // orderly end. The descriptor is only shut down here, as closing it remains the server's job.
  struct linger l {1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::shutdown(fd, SHUT_RDWR);
}

bool Emulator::Impl::TakeFault(const std::string& method, const std::string& path, FaultRule* out) {
  std::lock_guard<std::mutex> lock(ctl_mu);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (!it->method.empty() && it->method != method) continue;
    bool match = !it->path.empty() && it->path.back() == '*'
                     ? path.compare(0, it->path.size() - 1, it->path, 0, it->path.size() - 1) == 0
                     : path == it->path;
    if (!match) continue;
    *out = *it;
    // A rule with count 2 answers two requests and is then erased. A count of zero or less is
    // never used up and stays until the faults are cleared.
    if (it->count > 0 && --it->count == 0) faults.erase(it);
    return true;
  }
  return false;
}

// The request log keeps the headers that the service's checks read, each
// value cut short, within a bounded number of requests and bytes.
static bool LoggedHeader(const std::string& name) {
  static const char* const kNames[] = {"SessionKey", "Signature", "Date", "AppSignature", "appKey", "Timestamp",
                                       "FamilyId", "UploadFileId", "ResumePolicy", "IsLog", "opertype", "Range",
                                       "Content-Length", "Content-Type", "Transfer-Encoding", "Expect"};
  // HTTP header names ignore case, so both sides are lowered before comparing. Names that start
  // with "tessel-" are logged without being listed.
  std::string lower = ToLower(name);
  if (lower.rfind("tessel-", 0) == 0) return true;
  for (const char* n : kNames)
    if (lower == ToLower(n)) return true;
  return false;
}

// Adds one request to the counters and to the recent list. Once 4000 different paths are counted,
// a new path gets no counter, though its request is still listed, while known paths go on
// counting. Dispatch passes an empty body because nothing has been read from the connection at
// that point.
void Emulator::Impl::Record(const std::string& key, const httplib::Request& req, const std::string& body) {
  constexpr size_t kValueMax = 1024, kEntriesMax = 4000, kBytesMax = 4 << 20;
  std::lock_guard<std::mutex> lock(ctl_mu);
  std::string path(PathOf(req.target));
  // Counted paths are bounded too: a client can make up any number of them.
  if (counts.size() < kEntriesMax || counts.count(path)) ++counts[path];
  RequestRecord r;
  r.host_key = key;
  r.method = req.method;
  r.target = req.target;
  size_t bytes = r.target.size() + body.size();
  for (const auto& [k, v] : req.headers) {
    // Of a repeated header only the first value met is kept.
    if (!LoggedHeader(k) || r.headers.count(k)) continue;
    std::string value = v.substr(0, kValueMax);
    bytes += k.size() + value.size();
    r.headers[k] = std::move(value);
  }
  r.body = body;
  recent.push_back(std::move(r));
  recent_bytes.push_back(bytes);
  recent_total += bytes;
  // recent and recent_bytes grow and shrink in step, which keeps recent_total exact. The oldest
  // records go first, and the size test spares the newest: one record above 4 MiB stays until the
  // next arrives.
  while (recent.size() > kEntriesMax || (recent.size() > 1 && recent_total > kBytesMax)) {
    recent_total -= recent_bytes.front();
    recent_bytes.pop_front();
    recent.pop_front();
  }
}

// The first fitting route wins, so an exact path must be registered before a wildcard that covers
// it. Key and method must be equal, and a trailing '*' works as in the fault rules. The pointer
// leads into routes and is good until Stop clears them.
const Emulator::Impl::Route* Emulator::Impl::FindRoute(const std::string& key, const std::string& method,
                                                     const std::string& path) const {
  for (const auto& r : routes) {
    if (r.key != key || r.method != method) continue;
    bool match = !r.path.empty() && r.path.back() == '*'
                     ? path.compare(0, r.path.size() - 1, r.path, 0, r.path.size() - 1) == 0
                     : path == r.path;
    if (match) return &r;
  }
  return nullptr;
}

// Creates the mutex of an upload on first use. Shared ownership keeps it alive for a thread that
// still holds it when ForgetUploadLock erases the entry.
std::shared_ptr<std::mutex> Emulator::Impl::UploadLock(const std::string& id) {
  std::lock_guard<std::mutex> lock(upload_locks_mu);
  auto& m = upload_locks[id];
  if (!m) m = std::make_shared<std::mutex>();
  return m;
}

// After this a new UploadLock call for the same id makes a fresh mutex, which does not exclude a
// thread that still holds the old one.
void Emulator::Impl::ForgetUploadLock(const std::string& id) {
  std::lock_guard<std::mutex> lock(upload_locks_mu);
  upload_locks.erase(id);
}

// A fault rule with a status replaces the operation altogether. A rule without one lets the
// operation run, hands it the rule in c.fault and may still cut the finished answer short.
void Emulator::Impl::Dispatch(const std::string& key, const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader* reader) {
  // Ranges are applied by the operations that serve file data, never by
  // httplib to an error answer.
  const_cast<httplib::Request&>(req).ranges.clear();
  Ctx c(req, res);
  c.reader = reader;
  c.host_key = key;
  // A HEAD request runs the GET route and fits GET fault rules, while the log keeps the method
  // that was really sent.
  c.method = req.method == "HEAD" ? "GET" : req.method;
  c.target = req.target;
  c.path = std::string(PathOf(req.target));
  c.query_ok = ParseQuery(QueryOf(req.target), &c.q);
  res.set_header("Date", FormatHttpDate(Now()));
  // Logged before any check, hold or fault, so refused and held requests are visible to the caller
  // as soon as they arrive.
  Record(key, req, {});

  // A PUT body of unknown length can neither be read to its end nor told
  // from what follows it: refused before anything reads it, in the error
  // shape of its operation (the connection ends after the answer).
  if (c.method == "PUT" && ToLower(c.Header("Transfer-Encoding")) != "chunked") {
    std::string cl = c.Header("Content-Length");
    int64_t n = 0;
    // Testing the first character refuses a sign or a leading blank whatever ParseInt64 would
    // accept: "+5" gets 400, and a missing header gets 411.
    if (cl.empty() || cl[0] < '0' || cl[0] > '9' || !ParseInt64(cl, &n)) {
      // Marks the body as dealt with, so that nothing tries to read bytes whose end is unknown.
      c.body_consumed = true;
      const Route* route = FindRoute(key, c.method, c.path);
      Error(c, route ? route->errors : Shape::Xml, "InvalidArgument",
            cl.empty() ? "Content-Length is required" : "Content-Length is not a byte count");
      // Must follow Error, which chooses a status of its own, 200 in the JSON shape.
      res.status = cl.empty() ? 411 : 400;
      return;
    }
  }

  FaultRule f;
  // This uses up one count of the rule even if no route fits and the answer becomes a 404.
  bool faulted = TakeFault(c.method, c.path, &f);
  if (faulted && f.hold) Hold();
  if (faulted && f.delay_ms > 0) Delay(f.delay_ms);
  if (faulted && f.status != 0) {
    // A body left unread would be taken for the start of the next request on a kept-alive
    // connection.
    DrainBody(c);
    res.status = f.status;
    if (f.piece_bytes > 0 && !f.body.empty()) {
      // Each piece is a write (a TLS record) of its own, so the client reads
      // the body in these pieces.
      auto body = std::make_shared<const std::string>(f.body);
      // httplib calls the provider until the whole size is out. A body of 10 bytes with
      // piece_bytes 4 leaves in writes of 4, 4 and 2. The body is shared because the provider runs
      // after Dispatch has returned.
      const size_t piece = static_cast<size_t>(f.piece_bytes);
      res.set_content_provider(body->size(), f.content_type,
                               [body, piece](size_t off, size_t len, httplib::DataSink& sink) {
                                 return sink.write(body->data() + off, std::min({len, piece, body->size() - off}));
                               });
    } else {
      res.set_content(f.body, f.content_type);
    }
  } else {
    if (faulted) c.fault = f;
    const Route* route = FindRoute(key, c.method, c.path);
    if (!route) {
      DrainBody(c);
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    try {
      route->fn(c);
    } catch (const std::exception&) {
      res.status = 500;
      // The operation may have set a content type before it threw; removing it leaves the answer
      // with one only.
      res.headers.erase("Content-Type");
      res.set_content(XmlErrorText("InternalError", "internal failure"), "text/xml;charset=UTF-8");
    }
    DrainBody(c);
    // httplib starts a response with status -1, so this catches operations that never chose one.
    if (res.status == -1) res.status = 200;
  }
  // Drop the connection part-way through an answer held in memory.
  if (faulted && f.close_after_bytes >= 0 && !res.body.empty()) {
    // The answer still announces its full length, so the client can tell that it was cut. For a
    // body of 100 bytes and a limit of 30, 30 bytes are written and the connection is dropped; a
    // limit of 0 cuts right after the headers. A limit above 100 is never reached, and the answer
    // goes out whole.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    size_t limit = static_cast<size_t>(f.close_after_bytes);
    // httplib keeps the request alive until its answer has been written, so the provider can hold
    // a plain pointer to it.
    const httplib::Request* rq = &req;
    res.set_content_provider(body->size(), type, [body, limit, rq](size_t off, size_t len, httplib::DataSink& sink) {
      size_t end = std::min(off + len, limit);
      if (off < end && !sink.write(body->data() + off, end - off)) return false;
      if (end >= limit) {
        DropConnection(*rq);
        return false;
      }
      return true;
    });
  }
}

// ---------------------------------------------------------------------------
// Answers

void Emulator::Impl::XmlOk(Ctx& c, const std::string& xml) {
  c.res.status = 200;
  c.res.set_content(xml, "text/xml;charset=UTF-8");
}

// Goes through the text once, so the entities it adds are not escaped again, and bytes outside
// ASCII pass untouched, which keeps UTF-8 whole. The single quote is not escaped: the result fits
// element text and attributes in double quotes.
static std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(ch);
    }
  }
  return out;
}

std::string XmlErrorText(const std::string& name, const std::string& message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error><code>" + XmlEscape(name) + "</code><message>" +
         XmlEscape(message) + "</message></error>";
}

void Emulator::Impl::XmlError(Ctx& c, int status, const std::string& name, const std::string& message) {
  c.res.status = status;
  c.res.set_content(XmlErrorText(name, message), "text/xml;charset=UTF-8");
}

void Emulator::Impl::JsonOk(Ctx& c, const Json::Value& v) {
  c.res.status = 200;
  c.res.set_content(JsonText(v), "application/json;charset=UTF-8");
}

// The HTTP status stays 200, so a client learns of the failure from errorCode alone.
void Emulator::Impl::JsonError(Ctx& c, const std::string& name, const std::string& message) {
  Json::Value v(Json::objectValue);
  v["errorCode"] = name;
  v["errorMsg"] = message;
  JsonOk(c, v);
}

// Reports a failure in the shape that the operation's clients parse, which is why the shared
// checks take a Shape from their caller.
void Emulator::Impl::Error(Ctx& c, Shape shape, const std::string& name, const std::string& message) {
  if (shape == Shape::Json) {
    JsonError(c, name, message);
    return;
  }
  // The upload steps report their own failures in a 200 answer so that the
  // client starts the upload anew; other refusals are 4xx, internal ones 500.
  int status = 400;
  if (name == "InternalError") status = 500;
  if (name == "UploadFileVerifyFailed" || name == "UploadFileNotFound" || name == "UploadFileSaveFailed" ||
      name == "InvalidUploadFileStatus")
    status = 200;
  XmlError(c, status, name, message);
}

// The reader takes the bytes off the connection and can run only once; body_consumed, shared with
// ReadSmallBody, keeps a second run from happening.
void Emulator::Impl::DrainBody(Ctx& c) {
  if (!c.reader || c.body_consumed) return;
  c.body_consumed = true;
  (*c.reader)([](const char*, size_t) { return true; });
}

// Returns true with an empty out when there is no body or it was already read. Beyond the limit it
// goes on reading without storing, so the connection stays usable for the next request. On false
// the content of out is incomplete: with limit 10 and chunks of 6, 6 and 3 bytes it holds the
// first and the third.
bool Emulator::Impl::ReadSmallBody(Ctx& c, size_t limit, std::string* out) {
  out->clear();
  if (!c.reader || c.body_consumed) return true;
  c.body_consumed = true;
  bool too_large = false;
  bool ok = (*c.reader)([&](const char* data, size_t n) {
    if (out->size() + n > limit) {
      too_large = true;
      return true;
    }
    out->append(data, n);
    return true;
  });
  return ok && !too_large;
}

// ---------------------------------------------------------------------------
// Signatures

bool Emulator::Impl::CheckDate(const std::string& date) const {
  // The gap may go either way and the bound itself is allowed: with a skew of 900, a date 900
  // seconds off passes and one 901 seconds off fails. A date that cannot be parsed fails too.
  std::time_t t = 0;
  if (!ParseHttpDate(date, &t)) return false;
  int64_t diff = static_cast<int64_t>(t) - static_cast<int64_t>(Now());
  if (diff < 0) diff = -diff;
  return diff <= date_skew.load();
}

// Leaves both outputs as they were when no valid session has this key. CheckSession presets the
// user to 0 and reads that as no session, so a real user id must not be 0.
void Emulator::Impl::FindSession(const std::string& key, std::string* secret, int64_t* user) {
  std::lock_guard<std::recursive_mutex> lock(store.mutex());
  Stmt s(store.db(), "SELECT secret, user_id FROM sessions WHERE key=? AND valid=1");
  s.Bind(1, key);
  if (!key.empty() && s.Step()) {
    *secret = s.Text(0);
    *user = s.Int(1);
  }
}

// The session comes first because its secret is needed to compute the signature. The user, key and
// secret are put into the context only after all checks pass, so a refused request leaves them
// unset here.
bool Emulator::Impl::CheckSession(Ctx& c, const std::string& op, const std::string& uri, Shape shape) {
  std::string key = c.Header("SessionKey");
  std::string sig = c.Header("Signature");
  std::string date = c.Header("Date");
  std::string secret;
  int64_t user = 0;
  FindSession(key, &secret, &user);
  if (user == 0) {
    Error(c, shape, "InvalidSessionKey", "session key is not valid");
    return false;
  }
  if (!CheckDate(date)) {
    Error(c, shape, "InvalidSignature", "request date missing or out of range");
    return false;
  }
  // The Date header enters the signed text exactly as received, so the client must sign the same
  // characters it sends. The hex digests are compared as text.
  std::string expected =
      HmacSha1Hex(secret, "SessionKey=" + key + "&Operate=" + op + "&RequestURI=" + uri + "&Date=" + date);
  if (sig != expected) {
    Error(c, shape, "InvalidSignature", "signature does not match");
    return false;
  }
  c.user_id = user;
  c.session_key = key;
  c.session_secret = secret;
  return true;
}

// ---------------------------------------------------------------------------
// Controls

void Emulator::AddFault(const FaultRule& rule) {
  // The gate is closed before the rule becomes visible. The other way round, a request could take
  // the rule and run through a gate left open by an earlier ReleaseHeld. The two mutexes are held
  // one after the other, never together.
  if (rule.hold) {
    std::lock_guard<std::mutex> lock(impl_->hold_mu);
    impl_->hold_open = false;
  }
  std::lock_guard<std::mutex> lock(impl_->ctl_mu);
  impl_->faults.push_back(rule);
}

// Requests already waiting in Hold stay there until ReleaseHeld.
void Emulator::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->ctl_mu);
  impl_->faults.clear();
}

// The count lets a caller see through HeldCount that a request has arrived and is waiting before
// it goes on.
void Emulator::Impl::Hold() {
  std::unique_lock<std::mutex> lock(hold_mu);
  ++held;
  hold_cv.wait(lock, [&] { return hold_open; });
  --held;
}

// Shares hold_cv with Hold, but the condition is stopping: a plain ReleaseHeld wakes the thread
// and it waits on for the rest of its time, while Stop ends the delay early.
void Emulator::Impl::Delay(int ms) {
  std::unique_lock<std::mutex> lock(hold_mu);
  hold_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
}

int Emulator::HeldCount() const {
  std::lock_guard<std::mutex> lock(impl_->hold_mu);
  return impl_->held;
}

// The gate stays open, so later requests pass as well, until AddFault gets another rule with hold.
// Stop relies on this call to wake delayed answers too.
void Emulator::ReleaseHeld() {
  std::lock_guard<std::mutex> lock(impl_->hold_mu);
  impl_->hold_open = true;
  impl_->hold_cv.notify_all();
}

int Emulator::RequestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->ctl_mu);
  auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

std::map<std::string, int> Emulator::RequestCounts() const {
  std::lock_guard<std::mutex> lock(impl_->ctl_mu);
  return impl_->counts;
}

// Gives copies, oldest first; an empty path selects all. Record drops old entries, so the list can
// be shorter than RequestCount says.
std::vector<RequestRecord> Emulator::Requests(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->ctl_mu);
  std::vector<RequestRecord> out;
  for (const auto& r : impl_->recent)
    if (path.empty() || PathOf(r.target) == path) out.push_back(r);
  return out;
}

void Emulator::ResetRequests() {
  std::lock_guard<std::mutex> lock(impl_->ctl_mu);
  impl_->counts.clear();
  impl_->ClearRecent();
}

// In the qr table state 0 is pending, 1 confirmed and 2 expired. An empty login picks the user
// with the lowest id. The lock covers the whole method, so a code found pending is still pending
// when it is updated.
bool Emulator::ConfirmQr(const std::string& uuid, const std::string& login) {
  auto& st = impl_->store;
  std::lock_guard<std::recursive_mutex> lock(st.mutex());
  int64_t user = 0;
  {
    Stmt s(st.db(), login.empty() ? "SELECT id FROM users ORDER BY id LIMIT 1" : "SELECT id FROM users WHERE login=?");
    if (!login.empty()) s.Bind(1, login);
    if (s.Step()) user = s.Int(0);
  }
  if (user == 0) return false;
  // Without a uuid: the code asked for last that is still pending.
  std::string target = uuid;
  if (target.empty()) {
    // The rowid settles the order of codes that have the same creation time.
    Stmt s(st.db(), "SELECT uuid FROM qr WHERE state=0 ORDER BY created DESC, rowid DESC LIMIT 1");
    if (!s.Step()) return false;
    target = s.Text(0);
  }
  std::string token = RandomToken(32);
  Stmt u(st.db(), "UPDATE qr SET state=1, user_id=?, token=? WHERE uuid=? AND state=0");
  u.Bind(1, user).Bind(2, token).Bind(3, target);
  // No changed row means that the uuid is unknown or no longer pending; the method then ends
  // before a token is stored.
  if (!u.Run() || sqlite3_changes(st.db()) == 0) return false;
  Stmt t(st.db(), "INSERT INTO tokens(token, user_id, kind) VALUES(?, ?, 'qr')");
  return t.Bind(1, token).Bind(2, user).Run();
}

// Returns false if no code was changed. Unlike ConfirmQr, a uuid given by the caller is expired
// whatever its state, including confirmed.
bool Emulator::ExpireQr(const std::string& uuid) {
  auto& st = impl_->store;
  std::lock_guard<std::recursive_mutex> lock(st.mutex());
  // Without a uuid: the code asked for last that is still pending.
  std::string target = uuid;
  if (target.empty()) {
    Stmt s(st.db(), "SELECT uuid FROM qr WHERE state=0 ORDER BY created DESC, rowid DESC LIMIT 1");
    if (!s.Step()) return false;
    target = s.Text(0);
  }
  Stmt u(st.db(), "UPDATE qr SET state=2 WHERE uuid=?");
  return u.Bind(1, target).Run() && sqlite3_changes(st.db()) > 0;
}

// Files or folders of every space, in id order.
static std::vector<StoredFile> ListStoredItems(Store& st, bool folders) {
  // Held for the whole walk, so the list shows a single state of the store.
  std::lock_guard<std::recursive_mutex> lock(st.mutex());
  Stmt s(st.db(), folders ? "SELECT id, space, parent, name, size, md5, rev FROM items WHERE is_folder=1 ORDER BY id"
                          : "SELECT id, space, parent, name, size, md5, rev FROM items WHERE is_folder=0 ORDER BY id");
  std::vector<StoredFile> out;
  while (s.Step()) {
    StoredFile f;
    f.id = std::to_string(s.Int(0));
    f.space = s.Text(1);
    f.parent_id = std::to_string(s.Int(2));
    f.name = s.Text(3);
    f.size = s.Int(4);
    f.md5 = s.Text(5);
    f.rev = s.Int(6);
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<StoredFile> Emulator::ListFiles() { return ListStoredItems(impl_->store, false); }

std::vector<StoredFile> Emulator::ListFolders() { return ListStoredItems(impl_->store, true); }

// The clock offset and date skew are kept in members, while the user info span goes into the
// store's settings.
void Emulator::SetClockOffset(int64_t seconds) { impl_->clock_offset = seconds; }
void Emulator::SetDateSkew(int64_t seconds) { impl_->date_skew = seconds; }
void Emulator::SetUserInfoSpan(int seconds) { impl_->store.SetSetting("user_info_span", std::to_string(seconds)); }

void Emulator::SetReportSettings(const ReportSettings& r) {
  Json::Value v(Json::objectValue);
  v["reportSwitch"] = r.report_switch;
  v["speedSampleDataLimit"] = static_cast<Json::Int64>(r.speed_sample_data_limit);
  v["transferErrorDataLimit"] = static_cast<Json::Int64>(r.transfer_error_data_limit);
  v["dataReportingInterval"] = static_cast<Json::Int64>(r.data_reporting_interval);
  v["speedSampleInterval"] = static_cast<Json::Int64>(r.speed_sample_interval);
  v["fail"] = r.fail;
  impl_->store.SetSetting("report_settings", JsonText(v));
}

std::vector<std::string> Emulator::Reports() {
  auto& st = impl_->store;
  std::lock_guard<std::recursive_mutex> lock(st.mutex());
  Stmt s(st.db(), "SELECT body FROM reports ORDER BY id");
  std::vector<std::string> out;
  while (s.Step()) out.push_back(s.Text(0));
  return out;
}

// Returns -1 for an unknown upload, which sets it apart from one that has received nothing yet.
int64_t Emulator::UploadReceived(const std::string& upload_id) {
  auto u = impl_->store.GetUpload(upload_id);
  return u ? u->received : -1;
}

// The rows stay but are marked invalid, and FindSession skips them, so the next signed request
// gets InvalidSessionKey. The result says whether the statement ran: a login that does not exist
// also gives true.
bool Emulator::InvalidateSessions(const std::string& login) {
  auto& st = impl_->store;
  std::lock_guard<std::recursive_mutex> lock(st.mutex());
  Stmt s(st.db(), "UPDATE sessions SET valid=0 WHERE user_id=(SELECT id FROM users WHERE login=?)");
  return s.Bind(1, login).Run();
}

// Unlike the seeding in Start, this does not ask whether the store is empty.
bool Emulator::LoadSeedJson(const std::string& json, std::string* error) {
  std::string dummy;
  return impl_->LoadSeed(json, error ? error : &dummy);
}

// ---------------------------------------------------------------------------
// Admin listener (plain HTTP on loopback)

static bool FaultFromJson(const Json::Value& v, FaultRule* f) {
  // Only the path is required. Left-out fields make a rule that applies once (count 1), lets the
  // operation run (status 0) and cuts nothing (closeAfterBytes -1). A field of the wrong type
  // makes the conversion throw, which the caller has to catch.
  if (!v.isObject() || !v["path"].isString()) return false;
  f->path = v["path"].asString();
  f->method = v.get("method", "").asString();
  f->count = v.get("count", 1).asInt();
  f->status = v.get("status", 0).asInt();
  f->body = v.get("body", "").asString();
  f->content_type = v.get("contentType", f->content_type).asString();
  f->delay_ms = v.get("delayMs", 0).asInt();
  f->close_after_bytes = v.get("closeAfterBytes", -1).asInt64();
  f->ignore_range = v.get("ignoreRange", false).asBool();
  f->offset_delta = v.get("offsetDelta", 0).asInt64();
  f->range_short_by = v.get("rangeShortBy", 0).asInt64();
  f->chunked = v.get("chunked", false).asBool();
  f->piece_bytes = v.get("pieceBytes", 0).asInt64();
  return true;
}

// Registers the admin handlers on a new server, as Stop destroys the old one; binding and
// listening follow in StartListeners. These requests do not pass through Dispatch, so they are
// neither logged nor subject to fault rules.
void Emulator::Impl::SetupAdmin() {
  admin = std::make_unique<httplib::Server>();
  admin->set_socket_options(ExclusiveSocket);
  admin->new_task_queue = [] { return new httplib::ThreadPool(4); };
  admin->set_keep_alive_timeout(1);
  auto* self = this;
  // Handlers capture this helper by value because they run long after SetupAdmin has returned.
  auto json = [](httplib::Response& res, const Json::Value& v) {
    res.set_content(JsonText(v), "application/json");
  };
  admin->Get("/admin/info", [self, json](const httplib::Request&, httplib::Response& res) {
    Json::Value v(Json::objectValue);
    for (const auto& l : self->listeners) v["hosts"][l.key] = self->Url(l.key);
    v["admin"] = "http://127.0.0.1:" + std::to_string(self->admin_port);
    v["caFile"] = self->tls.ca_cert.string();
    json(res, v);
  });
  admin->Post("/admin/fault", [self](const httplib::Request& req, httplib::Response& res) {
    bool ok = false;
    Json::Value v = ParseJsonOrNull(req.body, &ok);
    FaultRule f;
    bool parsed = false;
    // A conversion that throws half-way leaves the rule partly filled; it is then dropped and
    // never reaches the list.
    try {
      parsed = ok && FaultFromJson(v, &f);
    } catch (const std::exception&) {
      parsed = false;
    }
    if (!parsed) {
      res.status = 400;
      res.set_content("bad fault rule", "text/plain");
      return;
    }
    std::lock_guard<std::mutex> lock(self->ctl_mu);
    self->faults.push_back(f);
  });
  admin->Post("/admin/refuse", [self](const httplib::Request& req, httplib::Response& res) {
    bool ok = false;
    Json::Value v = ParseJsonOrNull(req.body, &ok);
    // The tests run from left to right, so SetRefusing is called only for a well-formed body.
    // Leaving out "refuse" means true, and a host that could not be reopened gets the same 400 as
    // an unknown one.
    if (!ok || !v.isObject() || !v["host"].isString() ||
        !self->SetRefusing(v["host"].asString(), v.get("refuse", true).asBool())) {
      res.status = 400;
      res.set_content("unknown host", "text/plain");
    }
  });
  admin->Post("/admin/rate", [self](const httplib::Request& req, httplib::Response& res) {
    bool ok = false;
    Json::Value v = ParseJsonOrNull(req.body, &ok);
    if (!ok || !v.isObject() || !v["bytesPerSecond"].isIntegral()) {
      res.status = 400;
      res.set_content("bad rate", "text/plain");
      return;
    }
    self->owner->SetByteRate(v["bytesPerSecond"].asInt64());
  });
  admin->Delete("/admin/faults", [self](const httplib::Request&, httplib::Response&) {
    std::lock_guard<std::mutex> lock(self->ctl_mu);
    self->faults.clear();
  });
  admin->Get("/admin/requests", [self, json](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(self->ctl_mu);
    Json::Value v(Json::objectValue);
    std::string path = req.get_param_value("path");
    // Without a path the answer holds only the counters. With one it holds that path's count and
    // its logged requests, which can be fewer than the count.
    if (path.empty()) {
      v["counts"] = Json::Value(Json::objectValue);
      for (const auto& [p, n] : self->counts) v["counts"][p] = n;
    } else {
      auto it = self->counts.find(path);
      v["count"] = it == self->counts.end() ? 0 : it->second;
      v["requests"] = Json::Value(Json::arrayValue);
      for (const auto& r : self->recent) {
        if (PathOf(r.target) != path) continue;
        Json::Value e(Json::objectValue);
        e["method"] = r.method;
        e["target"] = r.target;
        e["host"] = r.host_key;
        for (const auto& [k, val] : r.headers) e["headers"][k] = val;
        v["requests"].append(e);
      }
    }
    json(res, v);
  });
  admin->Delete("/admin/requests", [self](const httplib::Request&, httplib::Response&) {
    std::lock_guard<std::mutex> lock(self->ctl_mu);
    self->counts.clear();
    self->ClearRecent();
  });
  // A missing parameter reads as an empty string, which ConfirmQr takes as the latest pending code
  // and the first user.
  admin->Post("/admin/qr/confirm", [self](const httplib::Request& req, httplib::Response& res) {
    if (!self->owner->ConfirmQr(req.get_param_value("uuid"), req.get_param_value("login"))) res.status = 404;
  });
  admin->Post("/admin/qr/expire", [self](const httplib::Request& req, httplib::Response& res) {
    if (!self->owner->ExpireQr(req.get_param_value("uuid"))) res.status = 404;
  });
  admin->Get("/admin/files", [self, json](const httplib::Request&, httplib::Response& res) {
    Json::Value v(Json::arrayValue);
    for (const auto& f : self->owner->ListFiles()) {
      Json::Value e(Json::objectValue);
      e["id"] = f.id;
      e["space"] = f.space;
      e["parentId"] = f.parent_id;
      e["name"] = f.name;
      e["size"] = static_cast<Json::Int64>(f.size);
      e["md5"] = f.md5;
      e["rev"] = static_cast<Json::Int64>(f.rev);
      v.append(e);
    }
    json(res, v);
  });
  // A missing parameter reaches ParseInt64 as empty text.
  auto int_param = [](const httplib::Request& req, const char* name, int64_t* out) {
    return ParseInt64(req.get_param_value(name), out);
  };
  admin->Post("/admin/clock", [self, int_param](const httplib::Request& req, httplib::Response& res) {
    int64_t v = 0;
    if (!int_param(req, "offset", &v)) res.status = 400;
    else self->clock_offset = v;
  });
  // A negative skew is refused because CheckDate compares an absolute difference with it, so no
  // date would ever pass. The clock offset above may be negative.
  admin->Post("/admin/date-skew", [self, int_param](const httplib::Request& req, httplib::Response& res) {
    int64_t v = 0;
    if (!int_param(req, "seconds", &v) || v < 0) res.status = 400;
    else self->date_skew = v;
  });
  admin->Post("/admin/user-info-span", [self, int_param](const httplib::Request& req, httplib::Response& res) {
    int64_t v = 0;
    if (!int_param(req, "seconds", &v) || v < 0) res.status = 400;
    else self->store.SetSetting("user_info_span", std::to_string(v));
  });
  admin->Post("/admin/report-settings", [self](const httplib::Request& req, httplib::Response& res) {
    bool ok = false;
    Json::Value v = ParseJsonOrNull(req.body, &ok);
    if (!ok || !v.isObject()) {
      res.status = 400;
      return;
    }
    // Fields left out take the values named here and not those now stored, so a post with only
    // "fail" also resets the limits to 100 and the intervals to 3600 and 60.
    ReportSettings r;
    try {
    r.report_switch = v.get("reportSwitch", r.report_switch).asInt();
    r.speed_sample_data_limit = v.get("speedSampleDataLimit", 100).asInt64();
    r.transfer_error_data_limit = v.get("transferErrorDataLimit", 100).asInt64();
    r.data_reporting_interval = v.get("dataReportingInterval", 3600).asInt64();
    r.speed_sample_interval = v.get("speedSampleInterval", 60).asInt64();
    r.fail = v.get("fail", false).asBool();
    } catch (const std::exception&) {
      res.status = 400;
      return;
    }
    self->owner->SetReportSettings(r);
  });
  admin->Get("/admin/reports", [self, json](const httplib::Request&, httplib::Response& res) {
    Json::Value v(Json::arrayValue);
    for (const auto& b : self->owner->Reports()) v.append(b);
    json(res, v);
  });
  // An unknown id is not an error here: received is then -1.
  admin->Get("/admin/upload", [self, json](const httplib::Request& req, httplib::Response& res) {
    Json::Value v(Json::objectValue);
    v["received"] = static_cast<Json::Int64>(self->owner->UploadReceived(req.get_param_value("id")));
    json(res, v);
  });
  // The result is ignored, so the answer is the same whether or not the login exists.
  admin->Post("/admin/sessions/invalidate", [self](const httplib::Request& req, httplib::Response&) {
    self->owner->InvalidateSessions(req.get_param_value("login"));
  });
}

}  // namespace emu
