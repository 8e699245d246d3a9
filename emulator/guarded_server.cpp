/*
 * Serves HTTP over TLS by reading and judging each request head before httplib sees it.
 * GrowingPool gives each connection a thread, which runs process_and_close_socket and, inside it,
 * the request loop in Serve. There HeadReader splits the head into parts, JudgeHead decides
 * whether to refuse it or close afterwards, and HeadText writes it out again for GuardedStream,
 * which replays it to httplib ahead of the TLS stream. The socket stays non-blocking for the
 * guarded waits and turns blocking just around process_request. The shared open_ count shortens
 * client waits when the server is busy.
 */
#include "emulator/guarded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace emu {
namespace {

using Clock = std::chrono::steady_clock;

// One thread per connection being served, grown on demand up to a ceiling:
// a connection that is slow to speak holds only its own thread, never the
// turn of a connection behind it.
class GrowingPool : public httplib::TaskQueue {
public:
  GrowingPool(size_t ready, size_t max_threads) : max_(std::max<size_t>(max_threads, 1)) {
    // Holding the lock keeps the new threads waiting at the top of Work until the vector has been
    // filled.
    std::lock_guard<std::mutex> lock(mu_);
    while (threads_.size() < std::min(ready, max_)) threads_.emplace_back([this] { Work(); });
  }
  // Joins whatever threads are left; after an earlier shutdown() the vector is empty and nothing
  // is joined.
  ~GrowingPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.push_back(std::move(fn));
    // A woken thread still counts as idle until it has the lock, but its job also still sits in
    // the queue, so comparing the two sizes stays right. With one idle thread, a first job gives 1
    // > 1 and starts nothing, while a second gives 2 > 1 and starts a thread. At the ceiling the
    // job simply waits its turn.
    if (jobs_.size() > idle_ && threads_.size() < max_) threads_.emplace_back([this] { Work(); });
    cv_.notify_one();
  }

  void shutdown() override {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
      // The threads are taken out under the lock but joined after it is released, since each needs
      // mu_ to see stop_ and finish. Joining with the lock held would deadlock.
      threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& t : threads) t.join();
  }

private:
  void Work() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      --idle_;
      // Reached with an empty queue only when stop_ is set, so jobs queued before the stop are
      // still run before the threads leave.
      if (jobs_.empty()) return;
      auto fn = std::move(jobs_.front());
      jobs_.pop_front();
      // The job runs unlocked; otherwise one connection would block enqueue and every other worker
      // for as long as it is served.
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  const size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  // Threads currently inside the wait in Work, guarded by mu_ like the queue and the thread list.
  size_t idle_ = 0;
  bool stop_ = false;
};

void SetBlocking(int fd, bool blocking) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return;
  ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// These timeouts have an effect only while the socket is blocking, which here means during
// process_request; the non-blocking phases rely on WaitFd deadlines instead.
void SetTimeout(int fd, int option, time_t sec, time_t usec) {
  timeval tv{};
  tv.tv_sec = sec;
  tv.tv_usec = static_cast<suseconds_t>(usec);
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// A deadline that does not move.
auto Fixed(Clock::time_point at) {
  return [at] { return at; };
}

// Waits for the descriptor until the deadline, in short slices so that a
// stopping server is noticed; the deadline is asked again at each slice, as
// it comes nearer when the server gets busy. False on timeout, stop or error.
template <class Deadline, class Stopping>
bool WaitFd(int fd, short events, Deadline deadline, Stopping stopping) {
  for (;;) {
    if (stopping()) return false;
    // Rounded down to whole milliseconds, so less than one millisecond left already counts as a
    // timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline() - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    // With 250 ms left the slices are 100, 100 and 50 ms. A slice that ends with nothing, or is
    // interrupted by a signal, goes round again and asks for stop and deadline anew.
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    // A hangup or error counts as ready, so that the caller's next read or write meets it and
    // reports the end of the connection.
    if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (r < 0 && errno != EINTR) return false;
  }
}

// Drives a non-blocking TLS call until it succeeds (true) or fails or the
// deadline passes (false).
template <class Call, class Deadline, class Stopping>
bool DriveTls(SSL* ssl, int fd, Deadline deadline, Stopping stopping, Call call, int* result) {
  // The call is tried before any wait, because OpenSSL may already hold the data it needs. The
  // wait then follows what TLS asks for, not the direction of the call: a read may need the socket
  // writable. Each retry must repeat the same arguments, as OpenSSL demands for an unfinished
  // SSL_write.
  for (;;) {
    int r = call();
    if (r > 0) {
      *result = r;
      return true;
    }
    int err = SSL_get_error(ssl, r);
    short events = err == SSL_ERROR_WANT_READ ? POLLIN : err == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0 || !WaitFd(fd, events, deadline, stopping)) return false;
  }
}

bool IsTokenChar(unsigned char ch) {
  // The range test comes first and keeps out the zero byte, which strchr would otherwise find as
  // the string's terminator.
  return ch > 32 && ch < 127 && !std::strchr("\"(),/:;<=>?@[\\]{}", ch);
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for the negative values that bytes
  // above 127 have where char is signed.
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The length cap lets callers bound the value: 18 digits always fit in a signed 64-bit integer. An
// empty string is not a number here.
bool AllDigits(const std::string& s, size_t max_len) {
  return !s.empty() && s.size() <= max_len &&
         std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

const char* Phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Error";
  }
}

// Gone means that the connection failed, timed out or the server is stopping, so no answer is
// sent; Refused means that a status and a reason are ready to be sent back.
enum class HeadRead { Ok, Gone, Refused };

// Reads one request head byte by byte, so that nothing past its blank line
// leaves the TLS connection (the operations read bodies from it directly).
template <class Deadline, class Stopping>
HeadRead ReadHead(SSL* ssl, int fd, const GuardLimits& lim, Deadline deadline, Stopping stopping,
                  RequestHead* head, int* status, std::string* reason) {
  HeadReader reader(lim);
  for (;;) {
    char ch = 0;
    int got = 0;
    // The same deadline object serves every byte, so a client sending one byte at a time gains no
    // extra time.
    if (!DriveTls(ssl, fd, deadline, stopping, [&] { return SSL_read(ssl, &ch, 1); }, &got)) return HeadRead::Gone;
    switch (reader.Take(ch)) {
      case HeadReader::Step::More:
        continue;
      case HeadReader::Step::Done:
        *head = std::move(reader.head());
        return HeadRead::Ok;
      case HeadReader::Step::Refused:
        *status = reader.status();
        *reason = reader.reason();
        return HeadRead::Refused;
    }
  }
}

// The connection as httplib sees it: first the head we read, then the TLS
// stream itself (blocking, with the server's read and write timeouts set on
// the socket).
class GuardedStream : public httplib::Stream {
public:
  // Borrows the TLS session and the descriptor; neither is closed here, as
  // process_and_close_socket does that after the stream is gone.
  GuardedStream(SSL* ssl, int fd, std::string head, int read_ms, int write_ms)
      : ssl_(ssl), fd_(fd), head_(std::move(head)), read_ms_(read_ms), write_ms_(write_ms) {}

  bool is_readable() const override {
    // Bytes that OpenSSL has already decrypted no longer show up in poll, so they are asked for
    // first.
    if (pos_ < head_.size() || SSL_pending(ssl_) > 0) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, read_ms_) > 0;
  }
  bool is_writable() const override {
    pollfd p{fd_, POLLOUT, 0};
    return ::poll(&p, 1, write_ms_) > 0;
  }
  ssize_t read(char* ptr, size_t size) override {
    // A read never joins the replayed head to TLS data: the last piece of the head comes back
    // short, and the next call goes to the connection.
    if (pos_ < head_.size()) {
      size_t n = std::min(size, head_.size() - pos_);
      std::memcpy(ptr, head_.data() + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    // SSL_read takes an int length, so larger requests are clipped and the caller gets a short
    // count.
    int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (n > 0) return n;
    // Only an orderly TLS close is reported as end of stream (0); a timeout or a broken connection
    // gives -1.
    return SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  }
  ssize_t write(const char* ptr, size_t size) override {
    int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    return n > 0 ? n : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  socket_t socket() const override { return fd_; }

private:
  void Address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    auto* sa = reinterpret_cast<sockaddr*>(&addr);
    // On failure ip and port keep the values the caller passed in.
    if ((peer ? ::getpeername(fd_, sa, &len) : ::getsockname(fd_, sa, &len)) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
      port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
      port = ntohs(in6->sin6_port);
    }
    ip = text;
  }

  SSL* ssl_;
  int fd_;
  std::string head_;
  size_t pos_ = 0;
  int read_ms_, write_ms_;
};

// Drives three choices: whether a missing length becomes zero, whether an unread body forces a
// close, and whether BodyStarts waits for a body.
bool MethodCarriesBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

}  // namespace

HeadReader::Step HeadReader::Refuse(int status, const char* why) {
  status_ = status;
  reason_ = why;
  return Step::Refused;
}

HeadReader::Step HeadReader::Take(char ch) {
  // A refusal is final: further characters get the same answer, and the first status and reason
  // are kept.
  if (status_ != 0) return Step::Refused;
  if (ch != '\n') {
    // The return is stored like other characters and judged when the next one comes: only a line
    // feed may follow, so "a\rb" is refused at the "b".
    if (!line_.empty() && line_.back() == '\r') return Refuse(400, "a carriage return outside a line end");
    line_.push_back(ch);
    if (request_line_ && line_.size() >= lim_.max_request_line) return Refuse(414, "the request target is too long");
    // The line we pass on may gain the space after its colon.
    if (!request_line_ &&
        (line_.size() + 1 >= lim_.max_header_line || header_bytes_ + line_.size() >= lim_.max_header_bytes))
      return Refuse(431, "the request headers are too large");
    return Step::More;
  }
  if (line_.empty() || line_.back() != '\r') return Refuse(400, "a line feed without a carriage return");
  // Drops the carriage return; what is left is the bare line, empty for the blank line that ends
  // the head.
  line_.pop_back();
  if (request_line_) {
    request_line_ = false;
    // Exactly two spaces are accepted, with something before the first and between the two. For
    // "GET /a HTTP/1.1" they stand at 3 and 6, which gives "GET", "/a" and "HTTP/1.1".
    auto sp1 = line_.find(' ');
    auto sp2 = sp1 == std::string::npos ? sp1 : line_.find(' ', sp1 + 1);
    if (sp2 == std::string::npos || line_.find(' ', sp2 + 1) != std::string::npos || sp1 == 0 || sp2 == sp1 + 1)
      return Refuse(400, "a malformed request line");
    head_.method = line_.substr(0, sp1);
    head_.target = line_.substr(sp1 + 1, sp2 - sp1 - 1);
    head_.version = line_.substr(sp2 + 1);
    if (!std::all_of(head_.method.begin(), head_.method.end(), [](char c) { return IsTokenChar(c); }) ||
        (head_.version != "HTTP/1.1" && head_.version != "HTTP/1.0"))
      return Refuse(400, "a malformed request line");
    line_.clear();
    return Step::More;
  }
  if (line_.empty()) return Step::Done;
  // The two added bytes are the line end, which was never counted in line_. The running total is
  // what the size check above adds the growing line to.
  header_bytes_ += line_.size() + 2;
  if (head_.headers.size() + 1 > lim_.max_headers) return Refuse(431, "too many request headers");
  if (line_[0] == ' ' || line_[0] == '\t') return Refuse(400, "a folded header line");
  auto colon = line_.find(':');
  if (colon == std::string::npos) return Refuse(400, "a header line without a colon");
  std::string name = line_.substr(0, colon);
  // Spaces are not token characters, so "Host : a" is refused here instead of being passed on with
  // a changed name.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return IsTokenChar(c); }))
    return Refuse(400, "a malformed header name");
  size_t b = colon + 1, e = line_.size();
  while (b < e && (line_[b] == ' ' || line_[b] == '\t')) ++b;
  while (e > b && (line_[e - 1] == ' ' || line_[e - 1] == '\t')) --e;
  head_.headers.emplace_back(std::move(name), line_.substr(b, e - b));
  line_.clear();
  return Step::More;
}

// Builds the head anew from its parsed parts, so httplib reads the same fields that were judged,
// with line ends and spacing in one form.
std::string HeadText(const RequestHead& head, bool add_zero_length) {
  std::string out = head.method + " " + head.target + " " + head.version + "\r\n";
  for (const auto& [k, v] : head.headers) out += k + ": " + v + "\r\n";
  if (add_zero_length) out += "Content-Length: 0\r\n";
  out += "\r\n";
  return out;
}

// Works on the parsed head alone. A non-zero status means refuse; otherwise the flags tell Serve
// to add a zero length or to close after the answer.
HeadVerdict JudgeHead(const RequestHead& head) {
  HeadVerdict v;
  std::vector<std::string> lengths, codings, ranges;
  for (const auto& [k, val] : head.headers) {
    std::string name = Lower(k);
    if (name == "content-length") lengths.push_back(val);
    else if (name == "transfer-encoding") codings.push_back(val);
    else if (name == "range") ranges.push_back(val);
  }
  auto refuse = [&](int status, const char* why) {
    v.status = status;
    v.reason = why;
    return v;
  };
  // Repeated lengths pass only when their text is identical: "5" twice is accepted, "5" and "05"
  // are not.
  for (const auto& l : lengths)
    if (l != lengths.front()) return refuse(400, "conflicting Content-Length headers");
  // The two headers could give different ends for the body, and so a different start for the next
  // request.
  if (!lengths.empty() && !codings.empty()) return refuse(400, "Content-Length beside Transfer-Encoding");
  if (codings.size() > 1 || (!codings.empty() && Lower(codings.front()) != "chunked"))
    return refuse(501, "only the chunked transfer coding is supported");
  if (ranges.size() > 1) return refuse(416, "one byte range per request");
  if (!ranges.empty()) {
    const std::string& r = ranges.front();
    auto dash = r.find('-');
    // For "bytes=0-99" the dash is at 7, leaving "0" and "99". "bytes=5-" passes with an open end,
    // "bytes=-5" fails on its empty start, and "bytes=0-1,5-6" fails because "1,5-6" is not all
    // digits.
    bool plain = r.rfind("bytes=", 0) == 0 && dash != std::string::npos && AllDigits(r.substr(6, dash - 6), 18) &&
                 (dash + 1 == r.size() || AllDigits(r.substr(dash + 1), 18));
    if (!plain) return refuse(416, "one byte range per request");
  }
  const bool with_body = MethodCarriesBody(head.method);
  const bool length_ok = !lengths.empty() && AllDigits(lengths.front(), 18);
  if (!lengths.empty() && !length_ok) {
    if (head.method != "PUT") return refuse(400, "an invalid Content-Length");
    // A PUT with an unreadable length still goes on to its handler, but the end of its body cannot
    // be known, so the connection is not used again.
    v.close_after = true;
  } else if (lengths.empty() && codings.empty()) {
    // Without a length or chunked coding a PUT is passed on and the connection closed afterwards,
    // while POST, PATCH and DELETE are given an explicit empty body.
    if (head.method == "PUT") v.close_after = true;
    else if (with_body) v.add_zero_length = true;
  } else if (!with_body && (!codings.empty() || lengths.front() != "0")) {
    // Methods whose body nobody reads: what follows could not be told from
    // the next request.
    v.close_after = true;
  }
  return v;
}

// A length of "0" or "000" announces nothing, and neither does one that is not a number, so such
// requests skip the wait in BodyStarts.
bool AnnouncesBody(const RequestHead& head) {
  if (!MethodCarriesBody(head.method)) return false;
  for (const auto& [k, val] : head.headers) {
    const std::string name = Lower(k);
    if (name == "transfer-encoding") return true;
    if (name == "content-length" && AllDigits(val, val.size()) && val.find_first_not_of('0') != std::string::npos)
      return true;
  }
  return false;
}

GuardedServer::GuardedServer(const std::string& cert_file, const std::string& key_file, GuardLimits limits,
                             RefusalAnswer refusal)
    : limits_(limits), refusal_(std::move(refusal)) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ &&
      (SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION) != 1 ||
       SSL_CTX_use_certificate_chain_file(ctx_, cert_file.c_str()) != 1 ||
       SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
       SSL_CTX_check_private_key(ctx_) != 1)) {
    // Any failed step leaves ctx_ null, and process_and_close_socket then closes each connection
    // without serving it.
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  if (ctx_) SSL_CTX_set_options(ctx_, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  size_t ready = limits_.ready_threads, max = limits_.max_connections;
  // The limits are captured by value; httplib calls this factory for its task queue when it starts
  // listening.
  new_task_queue = [ready, max] { return new GrowingPool(ready, max); };
}

GuardedServer::~GuardedServer() {
  if (ctx_) SSL_CTX_free(ctx_);
}

// open_ is read at each call, so a wait already under way is shortened when the busy mark is
// reached and lengthened again when connections leave.
Clock::time_point GuardedServer::WaitEnd(Clock::time_point start, std::chrono::milliseconds normal) const {
  if (open_.load() >= limits_.busy_connections) normal = std::min(normal, limits_.busy_timeout);
  return start + normal;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  // Counts the connection from here to the return, whichever way the function ends. Connections
  // still queued in the pool are not counted.
  struct Count {
    std::atomic<size_t>& open;
    explicit Count(std::atomic<size_t>& o) : open(o) { ++open; }
    ~Count() { --open; }
  } counted(open_);
  SetBlocking(sock, false);
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SetTimeout(sock, SO_RCVTIMEO, read_timeout_sec_, read_timeout_usec_);
  SetTimeout(sock, SO_SNDTIMEO, write_timeout_sec_, write_timeout_usec_);
  SSL* ssl = ctx_ ? SSL_new(ctx_) : nullptr;
  // Serve returns true only after a final answer and a TLS shutdown attempt; in the other cases
  // the socket is closed at once, without draining.
  if (ssl && SSL_set_fd(ssl, sock) == 1 && Serve(ssl, sock)) {
    // The client may still be sending what we did not read: read on a
    // little, so that our last answer is not lost to a reset.
    ::shutdown(sock, SHUT_WR);
    auto deadline =
        Fixed(Clock::now() + std::min<std::chrono::milliseconds>(limits_.head_timeout, std::chrono::seconds(2)));
    char sink[16384];
    size_t drained = 0;
    // Closing a socket with unread input can make TCP send a reset. The loop discards raw bytes
    // until the client closes, 1 MiB has been read, or the deadline of at most two seconds passes.
    while (drained < (1u << 20) && WaitFd(sock, POLLIN, deadline, [this] { return Stopping(); })) {
      ssize_t n = ::recv(sock, sink, sizeof sink, 0);
      if (n <= 0) break;
      drained += static_cast<size_t>(n);
    }
  }
  // SSL_set_fd does not hand over the descriptor, so freeing the session leaves the socket open
  // for the explicit close below.
  if (ssl) SSL_free(ssl);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

bool GuardedServer::Serve(SSL* ssl, int fd) {
  auto stopping = [this] { return Stopping(); };
  const auto timeout = limits_.head_timeout;
  // Each wait for the client ends sooner once many connections are open.
  auto waitFrom = [this](std::chrono::milliseconds normal) {
    // The start is fixed when the wait is created, while WaitEnd is asked again at every slice;
    // only the allowed length can change.
    return [this, start = Clock::now(), normal] { return WaitEnd(start, normal); };
  };
  int ignored = 0;
  if (!DriveTls(ssl, fd, waitFrom(timeout), stopping, [ssl] { return SSL_accept(ssl); }, &ignored)) return false;
  // With a maximum of 5, count runs from 5 to 1, and the fifth request is answered with close set.
  for (size_t count = keep_alive_max_count_, n = 0; count > 0 && !Stopping(); --count, ++n) {
    // The first request must come within the head timeout; later ones within
    // the keep-alive time.
    auto idle = n == 0 ? timeout : std::chrono::milliseconds(keep_alive_timeout_sec_ * 1000);
    // Data left inside OpenSSL, such as a second request sent along with the first, would not wake
    // poll, so the wait is skipped for it.
    if (SSL_pending(ssl) == 0 && !WaitFd(fd, POLLIN, waitFrom(idle), stopping)) {
      SSL_shutdown(ssl);
      return false;
    }
    RequestHead head;
    int status = 0;
    std::string reason;
    // Takes a fresh deadline, so the time spent idle before the request is not charged to its
    // head.
    HeadRead r = ReadHead(ssl, fd, limits_, waitFrom(timeout), stopping, &head, &status, &reason);
    if (r == HeadRead::Gone) return false;
    HeadVerdict v;
    if (r == HeadRead::Ok) v = JudgeHead(head);
    else v.status = status, v.reason = reason;
    if (v.status != 0) return Refuse(ssl, fd, v.status, v.reason);
    // A body announced but never sent would hold the connection for the
    // whole read timeout.
    if (AnnouncesBody(head) && !BodyStarts(ssl, fd, &head))
      return Refuse(ssl, fd, 408, "the request body did not start in time");
    // The head text must be built after BodyStarts, which may have removed the Expect header from
    // it.
    GuardedStream strm(ssl, fd, HeadText(head, v.add_zero_length),
                       static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000),
                       static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000));
    const bool close = count == 1 || v.close_after;
    bool closed = false;
    // httplib reads and writes through the stream without retry loops, so it needs a blocking
    // socket; the mode is put back before the next guarded wait.
    SetBlocking(fd, true);
    bool ok = process_request(strm, close, closed, [ssl](httplib::Request& req) { req.ssl = ssl; });
    SetBlocking(fd, false);
    if (!ok) return false;
    if (close || closed) {
      SSL_shutdown(ssl);
      return true;
    }
  }
  return false;
}

// Answers without httplib's request handling. True means the answer was written, so the caller
// drains the socket before closing.
bool GuardedServer::Refuse(SSL* ssl, int fd, int status, const std::string& reason) {
  httplib::Response res;
  res.status = status;
  res.set_content(reason, "text/plain");
  // The callback may replace headers and body, but the status line below keeps the status given
  // here.
  if (refusal_) refusal_(status, reason, res);
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Phrase(status) + "\r\n";
  // Both headers are left out because they are written below, from the final body and with the
  // connection always closing.
  for (const auto& [k, v] : res.headers)
    if (k != "Content-Length" && k != "Connection") out += k + ": " + v + "\r\n";
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
  int written = 0;
  // The deadline is fixed, so a busy server does not cut this answer short; out stays unchanged
  // while the write is retried.
  if (!DriveTls(ssl, fd, Fixed(Clock::now() + limits_.head_timeout), [this] { return Stopping(); },
                [&] { return SSL_write(ssl, out.data(), static_cast<int>(out.size())); }, &written))
    return false;
  SSL_shutdown(ssl);
  return true;
}

// Waits for the first sign of the body, not for all of it; the rest is read under the socket's
// read timeout.
bool GuardedServer::BodyStarts(SSL* ssl, int fd, RequestHead* head) {
  auto stopping = [this] { return Stopping(); };
  auto& headers = head->headers;
  auto expect = std::find_if(headers.begin(), headers.end(), [](const auto& h) {
    return Lower(h.first) == "expect" && Lower(h.second) == "100-continue";
  });
  if (expect != headers.end()) {
    // Answered here, so that the wait below covers the body and the library
    // does not answer it a second time.
    headers.erase(expect);
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    int written = 0;
    if (!DriveTls(ssl, fd, Fixed(Clock::now() + limits_.head_timeout), stopping,
                  [ssl] { return SSL_write(ssl, kContinue, static_cast<int>(sizeof kContinue - 1)); }, &written))
      return false;
  }
  // Body bytes may have come in the same TLS record as the end of the head; they are already
  // decrypted, and poll would not report them.
  if (SSL_pending(ssl) > 0) return true;
  const auto since = Clock::now();
  return WaitFd(fd, POLLIN, [this, since] { return WaitEnd(since, limits_.head_timeout); }, stopping);
}

}  // namespace emu
