// Internal: the emulator's request handling shared by its source files.
#pragma once

#include "emulator/emulator.h"
#include "emulator/guarded_server.h"
#include "emulator/store.h"
#include "emulator/tlscert.h"
#include "emulator/util.h"

#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <chrono>
#include <thread>

namespace emu {

// One request being served.
// The icon addresses of a picture or video (all empty for other items).
struct IconUrls {
  std::string small, medium, large, max600;
};

struct Ctx {
  Ctx(const httplib::Request& r, httplib::Response& s) : req(r), res(s) {}
  const httplib::Request& req;
  httplib::Response& res;
  const httplib::ContentReader* reader = nullptr;   // bodies of POST and PUT
  std::string host_key;
  std::string method;
  std::string path;
  std::string target;   // raw request target (path and query as sent)
  Query q;
  bool query_ok = true;
  FaultRule fault;      // the matched rule's stream effects (status is handled before)
  bool body_consumed = false;
  int64_t user_id = 0;
  std::string session_key;
  std::string session_secret;

  // The whole value: httplib's own getter would stop at a NUL.
  std::string Header(const char* name) const {
    auto it = req.headers.find(name);
    return it == req.headers.end() ? std::string() : it->second;
  }
  bool Has(const char* name) const { return q.count(name) != 0; }
  std::string Get(const char* name) const {
    auto it = q.find(name);
    return it == q.end() ? std::string() : it->second;
  }
};

enum class Shape { Xml, Json };

struct Emulator::Impl {
  explicit Impl(Options o) : opt(std::move(o)) {}

  Options opt;
  Emulator* owner = nullptr;
  Store store;
  TlsFiles tls;
  std::string app_key, app_secret, open_app_id, open_app_secret;

  struct Listener {
    std::string key;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
  };
  std::vector<Listener> listeners;   // HostKeys() order
  std::unique_ptr<httplib::Server> admin;
  std::thread admin_thread;
  int admin_port = 0;
  std::atomic<bool> running{false};

  // Controls, in memory.
  mutable std::mutex ctl_mu;
  std::vector<FaultRule> faults;
  // Requests held by a rule wait until the gate opens (ReleaseHeld, Stop);
  // adding a hold rule closes it.
  mutable std::mutex hold_mu;
  std::condition_variable hold_cv;
  bool hold_open = false;
  // Set by Stop: answers held back by a delay go at once.
  bool stopping = false;
  int held = 0;
  void Hold();
  // Waits before an answer, for `ms` or until the emulator stops.
  void Delay(int ms);
  std::map<std::string, int> counts;
  std::deque<RequestRecord> recent;
  std::deque<size_t> recent_bytes;   // the logged size of each record
  size_t recent_total = 0;
  void ClearRecent() {
    recent.clear();
    recent_bytes.clear();
    recent_total = 0;
  }
  std::atomic<int64_t> clock_offset{0};
  std::atomic<int64_t> date_skew{900};
  std::atomic<int64_t> byte_rate{0};   // upload bodies are read, download bodies sent, at most this fast; 0: no limit
  std::mutex listener_mu;              // the listeners' servers while one is switched off or on

  // One writer at a time per upload.
  std::mutex upload_locks_mu;
  std::map<std::string, std::shared_ptr<std::mutex>> upload_locks;
  std::shared_ptr<std::mutex> UploadLock(const std::string& id);
  void ForgetUploadLock(const std::string& id);
  // The MD5 of an upload's bytes as they arrive in order, so that its commit
  // need not read the file again; dropped when bytes arrive out of order.
  struct RunningMd5 {
    int64_t upto = 0;
    std::shared_ptr<Md5Stream> md5;
  };
  std::mutex running_md5_mu;
  std::map<std::string, RunningMd5> running_md5;

  std::time_t Now() const { return std::time(nullptr) + static_cast<std::time_t>(clock_offset.load()); }

  // Lifecycle and plumbing (emulator.cpp).
  bool StartListeners(std::string* error);
  std::unique_ptr<GuardedServer> NewListenerServer(const std::string& key);
  bool SetRefusing(const std::string& key, bool refuse);
  void Dispatch(const std::string& key, const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader);
  bool TakeFault(const std::string& method, const std::string& path, FaultRule* out);
  void Record(const std::string& key, const httplib::Request& req, const std::string& body);
  void SetupAdmin();
  std::string Url(const std::string& key) const;
  // An address issued earlier, on the transfer listener as it is now (its
  // port changes across restarts on ephemeral ports).
  std::string Current(const std::string& issued) const;
  std::optional<UploadRec> LoadUpload(const std::string& id);
  // The "familyId" query item as a number; answers the error itself.
  bool RequireFamilyId(Ctx& c, int64_t* fid);
  // Upload creation (ops_upload.cpp): the parent must be a folder of space
  // (else the error is answered and false returned); a prepared upload is
  // recorded and its addresses answered.
  bool CheckUploadParent(Ctx& c, int64_t parent, const std::string& space);
  void AnswerNewUpload(Ctx& c, const UploadRec& u);

  // Answers.
  void XmlOk(Ctx& c, const std::string& xml);
  void XmlError(Ctx& c, int status, const std::string& name, const std::string& message);
  void JsonOk(Ctx& c, const Json::Value& v);
  void JsonError(Ctx& c, const std::string& name, const std::string& message);
  void Error(Ctx& c, Shape shape, const std::string& name, const std::string& message);
  // Reads and drops what is left of a request body (keeps the connection in step).
  void DrainBody(Ctx& c);
  // Reads a small body whole; false when it is larger than limit or cut short.
  bool ReadSmallBody(Ctx& c, size_t limit, std::string* out);
  // Drops the connection at once (fault effect).
  static void DropConnection(const httplib::Request& req);

  // Signatures.
  // The secret and user of a valid session key (left as they are otherwise).
  void FindSession(const std::string& key, std::string* secret, int64_t* user);
  bool CheckSession(Ctx& c, const std::string& op, const std::string& uri, Shape shape);
  bool CheckDate(const std::string& date) const;

  // Routing table: (host key, method, path) → handler.
  using Handler = std::function<void(Ctx&)>;
  struct Route {
    std::string key, method, path;   // path ending in '*' matches a prefix
    Handler fn;
    Shape errors = Shape::Xml;       // shape of the operation's error answers
  };
  std::vector<Route> routes;
  void AddRoutes();
  void Route_(const std::string& key, const std::string& method, const std::string& path, Handler fn,
              Shape errors = Shape::Xml) {
    routes.push_back({key, method, path, std::move(fn), errors});
  }
  const Route* FindRoute(const std::string& key, const std::string& method, const std::string& path) const;

  // Operations (ops_*.cpp).
  void OpUserLogin(Ctx& c);
  void OpUserLogout(Ctx& c);
  void OpLoginFamily(Ctx& c);
  void OpQrUuid(Ctx& c);
  void OpQrImage(Ctx& c);
  void OpQrResult(Ctx& c);
  void OpUserInfoExt(Ctx& c);
  void OpReport(Ctx& c);
  void OpFamilyList(Ctx& c);
  void OpFamilyInfo(Ctx& c);
  void OpMemberInfo(Ctx& c);
  void OpCreateFolder(Ctx& c);
  void OpListCorp(Ctx& c);
  void OpCorpInfo(Ctx& c);
  void OpPortrait(Ctx& c);
  void OpRoot(Ctx& c);

  void OpFamilyCreateUpload(Ctx& c);
  void OpFamilyUploadStatus(Ctx& c);
  void OpFamilyPut(Ctx& c);
  void OpFamilyCommit(Ctx& c);
  void OpFamilySmallUrl(Ctx& c);
  void OpPersonalCreateUpload(Ctx& c);
  void OpPersonalUploadStatus(Ctx& c);
  void OpPersonalPut(Ctx& c);
  void OpPersonalCommit(Ctx& c);
  void OpSmallPut(Ctx& c);
  void OpCopyFile(Ctx& c);
  void OpMoveFile(Ctx& c);
  void OpMoveFolder(Ctx& c);
  void OpBatchMove(Ctx& c);

  void OpListCompanyFiles(Ctx& c);
  void OpCompanyFileInfo(Ctx& c);
  void OpRemoveCompanyFile(Ctx& c);
  void OpSaveCompanyFile(Ctx& c);
  void OpDownloadUrl(Ctx& c);
  void OpDownloadData(Ctx& c);
  void OpUrlDownload(Ctx& c);
  void OpListCoshare(Ctx& c);
  void OpCreateCoshareFolder(Ctx& c);
  void OpCoshareFileInfo(Ctx& c);
  void OpCoshareRecycle(Ctx& c);
  void OpCorpImage(Ctx& c);

  // Shared pieces of the operations.
  // Opens a session for the user and answers the sign-in document.
  void AnswerSession(Ctx& c, int64_t user_id, bool with_token);
  bool UserCanUseSpace(int64_t user_id, const std::string& space);
  // Streams the bytes of a PUT into an upload's part file from offset.
  enum class PutResult { Ok, BadOffset, TooLong, Truncated, IoError };
  PutResult ReceiveInto(Ctx& c, UploadRec& u, int64_t offset);
  bool CommitUpload(UploadRec& u, Item* out, std::string* error_name);
  // The bytes of a PUT from offset on, answered (empty on success).
  void ReceiveAndAnswer(Ctx& c, UploadRec& u, int64_t offset, Shape shape);
  // The commit of an upload, answered with the new file (or the commit's
  // error with the failure text).
  void CommitAndAnswer(Ctx& c, UploadRec& u, const char* failure = "the upload cannot be committed");
  void ServeFile(Ctx& c, const Item& item, const std::string& disposition_name);
  // Bytes from memory, with the same Range support and fault effects.
  void ServeBytes(Ctx& c, std::string bytes, const std::string& content_type);
  void ServeContent(Ctx& c, int64_t total, const std::string& disposition_name,
                    std::function<int64_t(char*, size_t, int64_t)> read_at,
                    const std::string& content_type = "application/octet-stream");
  // The icon of a picture (scaled into box) or a video; false for others.
  bool IconBytes(const Item& item, int box, std::string* out);
  // The four icon addresses of a picture or video; empty for others.
  IconUrls IconsOf(const Item& item) const;
  void OpIcon(Ctx& c);

  // Seeding (seed.cpp).
  bool LoadSeed(const std::string& json, std::string* error);
};

Json::Value ParseJsonOrNull(const std::string& text, bool* ok);
std::string JsonText(const Json::Value& v);
// "<error><code>NAME</code><message>text</message></error>" with its declaration.
std::string XmlErrorText(const std::string& name, const std::string& message);
int MediaTypeOf(const std::string& name);

}  // namespace emu
