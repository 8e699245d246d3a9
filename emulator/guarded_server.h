// A TLS listener whose connections are read up to the end of each request
// head by us, under a deadline and size limits, before httplib parses a
// byte. A client that connects and stays silent, trickles its head, or sends
// an oversized or ambiguous one is cut off or refused without holding a
// worker for long or making one grow.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace emu {

struct GuardLimits {
  // The TLS handshake; the first byte of the first request; each request
  // head from its first byte on; the first byte of a body its head announces.
  std::chrono::milliseconds head_timeout{5000};
  size_t max_headers = 100;
  size_t max_header_bytes = 16 * 1024;   // header lines with their CRLF
  size_t max_header_line = 8192;         // one header line with its CRLF
  size_t max_request_line = 8192;        // with its CRLF
  size_t ready_threads = 8;              // started at once
  size_t max_connections = 1024;         // served at once; more wait their turn
  // From this many open connections on, a connection that waits for its
  // client (handshake, head, next request, body start) waits at most
  // busy_timeout, so that idle ones make room for the rest.
  size_t busy_connections = 64;
  std::chrono::milliseconds busy_timeout{1000};
};

// A request head as read off the wire.
struct RequestHead {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;   // in order, values trimmed
};

// Assembles a request head from its bytes, one at a time, under the limits:
// the request line, header lines ended by CRLF, then a blank line.
class HeadReader {
public:
  enum class Step { More, Done, Refused };
  explicit HeadReader(const GuardLimits& limits) : lim_(limits) {}
  // Once refused, every later byte is refused too.
  Step Take(char ch);
  RequestHead& head() { return head_; }
  int status() const { return status_; }            // of a refusal
  const std::string& reason() const { return reason_; }

private:
  Step Refuse(int status, const char* why);

  const GuardLimits lim_;
  RequestHead head_;
  std::string line_;
  bool request_line_ = true;
  size_t header_bytes_ = 0;
  int status_ = 0;
  std::string reason_;
};

// The head as httplib reads it: the lines as read, with a zero
// Content-Length added when asked.
std::string HeadText(const RequestHead& head, bool add_zero_length);

// What a complete head asks of the server before httplib may see it.
struct HeadVerdict {
  int status = 0;                 // non-zero: refuse with this status
  std::string reason;             // for the refusal body
  bool close_after = false;       // the body cannot be delimited: end the connection after the answer
  bool add_zero_length = false;   // a request without length or chunking has an empty body
};

// One Content-Length value, no Content-Length beside Transfer-Encoding, only
// the chunked coding, at most one plain byte range ("bytes=N-" or
// "bytes=N-M"). A PUT without a usable length is let through for its
// operation to refuse in its own error shape, with the connection ended
// after.
HeadVerdict JudgeHead(const RequestHead& head);

// Whether a request with this head has a body to wait for: a POST, PUT,
// PATCH or DELETE that is chunked or announces a length above zero (however
// many digits it has).
bool AnnouncesBody(const RequestHead& head);

// Fills the answer to a refused head (status, reason): its headers and body.
using RefusalAnswer = std::function<void(int status, const std::string& reason, httplib::Response& res)>;

class GuardedServer : public httplib::Server {
public:
  GuardedServer(const std::string& cert_file, const std::string& key_file, GuardLimits limits,
                RefusalAnswer refusal);
  ~GuardedServer() override;

  bool is_valid() const override { return ctx_ != nullptr; }
  // After binding: room for a burst of connections waiting to be accepted
  // (httplib listens with a backlog of 5, so a burst is dropped for a second).
  void WidenBacklog(int n) { ::listen(svr_sock_, n); }

private:
  bool process_and_close_socket(socket_t sock) override;
  // Both true when the connection ends on an answer of ours.
  bool Serve(SSL* ssl, int fd);
  bool Refuse(SSL* ssl, int fd, int status, const std::string& reason);
  // Answers "100 Continue" itself when the client waits for it, then waits
  // for the body's first byte; false when it does not come in time.
  bool BodyStarts(SSL* ssl, int fd, RequestHead* head);
  bool Stopping() const { return svr_sock_ == INVALID_SOCKET; }
  // When a wait that began at start for at most `normal` ends: sooner while
  // many connections are open.
  std::chrono::steady_clock::time_point WaitEnd(std::chrono::steady_clock::time_point start,
                                                std::chrono::milliseconds normal) const;

  SSL_CTX* ctx_ = nullptr;
  GuardLimits limits_;
  RefusalAnswer refusal_;
  std::atomic<size_t> open_{0};   // connections being served
};

}  // namespace emu
