// lumora-emulator: a local HTTPS stand-in for the cloud service. It listens on
// loopback (one listener per host key of pageservcfg.xml), verifies the
// request signatures, keeps its state in SQLite and file bodies in a content
// store, and offers test controls on a plain-HTTP admin listener.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace emu {

class Store;

// Host keys of pageservcfg.xml, one listener each, in port order.
const std::vector<std::string>& HostKeys();

struct Options {
  std::filesystem::path data_dir;     // database, content store, certificates
  std::filesystem::path config_out;   // where the client's config files go (empty: none)
  int port_base = 0;                  // 0: ephemeral ports; else base + index, admin last
  std::filesystem::path seed_file;    // JSON seed, applied to a fresh database
  bool demo = false;                  // built-in demo seed for a fresh database
  int threads_per_listener = 12;     // ready at start; more come with connections, up to:
  int connections_per_listener = 1024; // served at once (more wait their turn)
  int head_timeout_ms = 5000;         // TLS handshake, first request, each request head, body start
};

// A test control: what to do to the next requests whose path matches.
struct FaultRule {
  std::string path;                  // exact path, or a prefix ending in '*'
  std::string method;                // empty: any method
  int count = 1;                     // number of requests; -1: until cleared
  int status = 0;                    // when set, answer this status and body instead
  std::string body;
  std::string content_type = "application/json;charset=UTF-8";
  int delay_ms = 0;                  // wait before answering
  bool hold = false;                 // answer only once ReleaseHeld is called (or Stop)
  int64_t close_after_bytes = -1;    // drop the connection after this many body bytes
  bool ignore_range = false;         // answer a ranged GET with 200 and the whole body
  int64_t offset_delta = 0;          // report offsets (dataSize, Content-Range start) off by this
  int64_t range_short_by = 0;        // a ranged answer ends this many bytes before the last byte
  bool chunked = false;              // a file's whole body in chunks, without Content-Length
  int64_t piece_bytes = 0;           // a status answer's or a downloaded file's body goes out in writes of this many bytes
};

struct RequestRecord {
  std::string host_key;
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;
  std::string body;   // request bodies of reports and other small posts
};

struct StoredFile {
  std::string id;
  std::string space;
  std::string parent_id;
  std::string name;
  int64_t size = 0;
  std::string md5;
  int64_t rev = 0;
};

struct ReportSettings {
  int report_switch = 1;
  int64_t speed_sample_data_limit = 100;
  int64_t transfer_error_data_limit = 100;
  int64_t data_reporting_interval = 3600;
  int64_t speed_sample_interval = 60;
  bool fail = false;   // answer reports with InternalError
};

class Emulator {
public:
  explicit Emulator(Options options);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  bool Start(std::string* error);
  void Stop();
  bool running() const;

  int Port(const std::string& host_key) const;
  std::string HostUrl(const std::string& host_key) const;   // "https://127.0.0.1:P", no trailing "/"
  int AdminPort() const;
  std::string AdminUrl() const;                              // "http://127.0.0.1:P"
  std::filesystem::path CaFile() const;
  std::string AppKey() const;
  std::string AppSecret() const;
  std::string OpenAppId() const;
  std::string OpenAppSecret() const;

  // Writes pageservcfg.xml, transfercfg.xml and channel.xml into dir, keeping
  // entries of existing files that are not the emulator's.
  bool WriteClientConfig(const std::filesystem::path& dir, std::string* error) const;

  // Test controls (also reachable over the admin listener).
  void AddFault(const FaultRule& rule);
  void ClearFaults();
  // Requests waiting under a hold rule. ReleaseHeld lets them go, and any
  // later ones, until a hold rule is added again: a test decides when such
  // an answer comes, whatever the machine's load.
  int HeldCount() const;
  void ReleaseHeld();
  int RequestCount(const std::string& path) const;
  std::map<std::string, int> RequestCounts() const;
  std::vector<RequestRecord> Requests(const std::string& path) const;
  void ResetRequests();
  // An empty uuid confirms the newest code that is still pending.
  bool ConfirmQr(const std::string& uuid, const std::string& login = {});
  // An empty uuid expires the newest code that is still pending.
  bool ExpireQr(const std::string& uuid);
  std::vector<StoredFile> ListFiles();
  // The folders (size 0, no MD5), spaces' roots included.
  std::vector<StoredFile> ListFolders();
  void SetClockOffset(int64_t seconds);
  void SetDateSkew(int64_t seconds);
  void SetUserInfoSpan(int seconds);
  void SetReportSettings(const ReportSettings& settings);
  std::vector<std::string> Reports();
  int64_t UploadReceived(const std::string& upload_id);
  bool InvalidateSessions(const std::string& login);
  // Closes a host's listener, so that connections to its port are refused,
  // until it is released again on the same port. False for an unknown host.
  bool RefuseConnections(const std::string& host_key, bool refuse);
  // Reads upload bodies and sends download bodies at most this many bytes
  // per second, in small steady pieces; 0 lifts the limit.
  void SetByteRate(int64_t bytes_per_second);

  // Seeding (also applied by Start from the options on a fresh database).
  bool LoadSeedJson(const std::string& json, std::string* error);

  Store& store();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// The built-in demo seed: account "demo" / "demo123" with a family, a
// corporation with folders and files, and a co-share.
const char* DemoSeedJson();

}  // namespace emu
