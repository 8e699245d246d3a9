// Windows of other processes over per-user Unix sockets, and named mutexes
// as per-user lock files (see xproc.h).
#include "platform/win/xproc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/env.h"
#include "core/log.h"
#include "core/pathutil.h"
#include "core/private_file.h"
#include "core/strutil.h"
#include "platform/msgloop_seams.h"
#include "platform/win/window_table.h"
#include "platform/win/xproc_calls.h"

// Publishes this process's windows on a Unix socket named after its process id, and lists, queries
// and messages the windows of the user's other processes. A client call takes the target process
// from the handle's upper half, connects, writes one framed request and reads one framed reply.
// The server thread gathers requests, answers lookups itself under the table lock, and queues
// messages as RemoteCall objects for the window's thread, which replies on the same socket. Other
// processes can reach these windows from PublishWindows until UnpublishWindows or exit. Named
// mutexes share just the directory: each first holder keeps an flock on a file there.
static_assert(sizeof(void*) == 8, "handles carry the process id in their upper half");

namespace plat {
namespace win::xproc {
namespace {

constexpr std::uint32_t kMagic = 0x5857564F;  // "OVWX"
constexpr std::uint32_t kOpList = 1;
constexpr std::uint32_t kOpQuery = 2;
constexpr std::uint32_t kOpSend = 3;
constexpr std::uint32_t kOpPost = 4;
constexpr std::uint32_t kStatusOk = 0;
constexpr std::uint32_t kStatusNoWindow = 1;
constexpr std::uint32_t kStatusRefused = 2;
constexpr std::uint32_t kStatusBusy = 3;
// Leaves 4096 bytes above the largest payload for the fixed fields; a message request puts 44
// bytes in front of its payload (8+4+8+8+4 for the message, 8+4 for the copy's number and length).
// ReadSome applies the limit to requests and replies alike.
constexpr std::uint32_t kMaxBody = kMaxCopyDataBytes + 4096;
constexpr std::uint32_t kMaxString = 64 * 1024;
// Counts RemoteCall objects that still exist, posted ones included, not just those with a waiting
// sender.
constexpr int kMaxPendingCalls = 256;
// The time from accept until a request must be complete; the server's own replies get the same
// time to go out.
constexpr int kRequestReadMs = static_cast<int>(kCrossProcessRequestMs);
constexpr DWORD kMaxPid = 0x3FFFFF;  // the kernel's largest pid_max

// Stays 0 until FirstHandle has run, so code that compares handles with it calls that first.
DWORD g_ownPid = 0;  // the process that made the table (a forked child keeps it)

// ---- Encoding: native-endian numbers, strings as length and UTF-8 bytes.

class Writer {
 public:
  void U32(std::uint32_t v) { Raw(&v, sizeof v); }
  void U64(std::uint64_t v) { Raw(&v, sizeof v); }
  void I64(std::int64_t v) { Raw(&v, sizeof v); }
  void I32(std::int32_t v) { Raw(&v, sizeof v); }
  void Str(const std::wstring& s) {
    std::string u = WideToUtf8(s);
    // Cut to the limit because Reader::Str rejects a longer string, and with it the whole record.
    if (u.size() > kMaxString) u.resize(kMaxString);
    U32(static_cast<std::uint32_t>(u.size()));
    Raw(u.data(), u.size());
  }
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const char*>(p);
    m_buf.insert(m_buf.end(), b, b + n);
  }
  std::string& Buf() { return m_buf; }

 private:
  std::string m_buf;
};

// Decodes what Writer produced, in the same order. It keeps a reference, so the string must
// outlive the reader. m_pos never passes the end, so "size minus m_pos" cannot wrap, and comparing
// n with that remainder avoids an overflowing m_pos + n.
class Reader {
 public:
  explicit Reader(const std::string& s) : m_s(s) {}
  bool U32(std::uint32_t* v) { return Raw(v, sizeof *v); }
  bool U64(std::uint64_t* v) { return Raw(v, sizeof *v); }
  bool I64(std::int64_t* v) { return Raw(v, sizeof *v); }
  bool I32(std::int32_t* v) { return Raw(v, sizeof *v); }
  bool Str(std::wstring* out) {
    std::uint32_t n = 0;
    // The length has been consumed when it is compared with the rest: with 7 bytes left and a
    // length of 5, only 3 remain after the length itself, so the read fails.
    if (!U32(&n) || n > kMaxString || n > m_s.size() - m_pos) return false;
    *out = Utf8ToWide(m_s.substr(m_pos, n));
    m_pos += n;
    return true;
  }
  bool Bytes(std::uint32_t n, std::vector<char>* out) {
    if (n > m_s.size() - m_pos) return false;
    out->assign(m_s.data() + m_pos, m_s.data() + m_pos + n);
    m_pos += n;
    return true;
  }
  bool Raw(void* p, size_t n) {
    if (n > m_s.size() - m_pos) return false;
    std::memcpy(p, m_s.data() + m_pos, n);
    m_pos += n;
    return true;
  }

 private:
  const std::string& m_s;
  size_t m_pos = 0;
};

using Clock = std::chrono::steady_clock;

// Rounds down, so 0.7 ms left counts as 0, which the reading and writing loops treat as expired.
// The upper cap keeps the value within the int that poll takes.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Writes everything before the deadline.
bool WriteAll(int fd, const char* p, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process. MSG_DONTWAIT makes a full buffer return at once, so that the wait happens in
    // poll, where the deadline applies.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd, POLLOUT, 0};
      const int left = MsLeft(deadline);
      if (left == 0 || ::poll(&pfd, 1, left) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// The code is an operation in a request and a status in a reply. Head and body share one deadline,
// and an empty body needs no second write.
bool SendFrame(int fd, std::uint32_t code, const std::string& body, Clock::time_point deadline) {
  std::uint32_t head[3] = {kMagic, code, static_cast<std::uint32_t>(body.size())};
  return WriteAll(fd, reinterpret_cast<const char*>(head), sizeof head, deadline) &&
         WriteAll(fd, body.data(), body.size(), deadline);
}

// A frame arriving in pieces on a connection: the head (magic, code, body
// size), then the body. Memory grows with what has arrived, not with what
// the head announces.
struct Incoming {
  // Not closed by this struct: whoever holds the Incoming closes it or hands it on.
  int fd = -1;
  Clock::time_point deadline;
  std::string bytes;
};

constexpr size_t kHeadBytes = 3 * sizeof(std::uint32_t);

// Dropped covers a malformed head, a socket error and a peer that closed before its frame was
// complete.
enum class Arrival { Waiting, Complete, Dropped };

// Takes what the peer has sent so far, without waiting for more.
Arrival ReadSome(Incoming& c, std::uint32_t* code, std::string* body) {
  // The target grows once the head is in: for a body of 5 bytes the loop first collects 12 bytes,
  // then 17. An empty body completes as soon as the head has arrived, before another recv with a
  // length of 0 could look like a closed peer.
  for (;;) {
    std::uint32_t head[3] = {};
    size_t want = kHeadBytes;
    if (c.bytes.size() >= kHeadBytes) {
      std::memcpy(head, c.bytes.data(), kHeadBytes);
      // The announced size is checked before it is added to the target, so a peer cannot make the
      // loop collect more than kMaxBody.
      if (head[0] != kMagic || head[2] > kMaxBody) return Arrival::Dropped;
      want += head[2];
      if (c.bytes.size() == want) {
        *code = head[1];
        body->assign(c.bytes, kHeadBytes, std::string::npos);
        return Arrival::Complete;
      }
    }
    char buf[16 * 1024];
    // Never asks for more than the frame still lacks; the equality test above relies on the size
    // not overshooting.
    const ssize_t r = ::recv(c.fd, buf, std::min(sizeof buf, want - c.bytes.size()), MSG_DONTWAIT);
    if (r > 0) {
      c.bytes.append(buf, static_cast<size_t>(r));
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Arrival::Waiting;
    return Arrival::Dropped;
  }
}

// Reads one frame before the deadline; `idle` runs between waits of at most
// 10 ms (a sender's thread answers what is sent to it meanwhile).
bool ReadFrame(int fd, std::uint32_t* a, std::string* body, Clock::time_point deadline, void (*idle)() = nullptr) {
  Incoming c{fd, deadline, std::string()};
  for (;;) {
    const Arrival arrival = ReadSome(c, a, body);
    if (arrival != Arrival::Waiting) return arrival == Arrival::Complete;
    const int left = MsLeft(deadline);
    if (left == 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    // With an idle function the wait is cut into slices, for example 10, 10 and 5 ms for a
    // remaining 25; without one, poll waits out all the time left.
    const int slice = idle ? std::min(left, 10) : left;
    // A signal only ends the slice early; the loop then reads again and checks the deadline.
    if (::poll(&pfd, 1, slice) < 0 && errno != EINTR) return false;
    if (idle) idle();
  }
}

// The kernel supplies these credentials, so they do not depend on what the peer writes. A client
// passes the process id it expects; the server passes 0 and accepts any process of the same user.
bool PeerIs(int fd, pid_t pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid() && (pid == 0 || cred.pid == pid);
}

// ---- The per-user directory.

// The user's own directory of sockets and locks. Every process of the user
// must come to the same one, so the places are fixed: the runtime folder's,
// else one in the temporary folder; when another user made that first (or
// it is a link or open to others), one in the user's cache folder.
std::string MakeDir() {
  std::vector<std::filesystem::path> places;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative path would depend on each process's working directory, and the processes would no
  // longer meet in one folder.
  if (runtime && runtime[0] == '/') {
    struct stat st{};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
      places.push_back(std::filesystem::path(runtime) / "orvane-windows");
  }
  // The temporary folder is a candidate only without a usable runtime folder, so the list holds
  // one of the two, followed by the cache folder.
  if (places.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    places.push_back(std::filesystem::path(base) / ("orvane-windows-" + std::to_string(::getuid())));
  }
  const std::wstring cache = GetUserCacheRoot(true);
  if (!cache.empty()) places.push_back(ToFsPath(cache + L"orvane-windows"));
  // Callers treat an empty result as having no directory and give up.
  return ChoosePrivateFolder(L"windows of other processes", places).string();
}

std::string SocketPath(const std::string& dir, DWORD pid) { return dir + "/" + std::to_string(pid) + ".sock"; }

// Signal 0 delivers nothing and just checks for the process. A failure other than ESRCH, such as
// missing permission, means that it exists.
bool ProcessGone(DWORD pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Connects to a publishing process; -1 when it is not there.
int Connect(DWORD pid) {
  const std::string dir = MakeDir();
  if (dir.empty()) return -1;
  const std::string path = SocketPath(dir, pid);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must fit together with its terminating zero, which the copy below includes: in a
  // field of 108 bytes, 107 characters are the most.
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first because close may change errno.
    const int err = errno;
    ::close(fd);
    // A socket left by a process that died: nobody answers on it again.
    if ((err == ECONNREFUSED || err == ENOENT) && ProcessGone(pid)) ::unlink(path.c_str());
    return -1;
  }
  // A socket file's name alone proves nothing; the process listening on it must be the one whose
  // id the handle carries.
  if (!PeerIs(fd, static_cast<pid_t>(pid))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void RunSentIdle() { queue::RunSentCalls(); }

// One request to a process; false when it could not be asked or did not
// answer in time.
bool Call(DWORD pid, std::uint32_t op, const std::string& body, unsigned timeoutMs, std::uint32_t* status,
          std::string* reply, bool serveMeanwhile, bool* connected = nullptr) {
  const int fd = Connect(pid);
  // Lets Send tell a process that could not be reached from one that did not answer.
  if (connected) *connected = fd >= 0;
  if (fd < 0) return false;
  // One deadline covers sending the request and waiting for the reply; it starts once the
  // connection stands.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool ok = SendFrame(fd, op, body, deadline);
  if (ok) {
    // Two threads that send to each other would otherwise both block until their timeouts, as
    // neither would run the other's message. A thread without a message queue has no sent calls to
    // run.
    void (*idle)() = serveMeanwhile && HasMessageQueue(GetCurrentThreadId()) ? &RunSentIdle : nullptr;
    ok = ReadFrame(fd, status, reply, deadline, idle);
  }
  ::close(fd);
  return ok;
}

// ---- Window records.

void WriteRecord(Writer& w, const Window* win) {
  // The order of these fields is the format that ReadRecord expects, so both must change together.
  // The caller holds the table lock while win is read.
  w.U64(reinterpret_cast<std::uintptr_t>(win->handle));
  w.U32(win->thread);
  w.U32(win->style);
  w.U32(win->exStyle);
  w.I32(win->rect.left);
  w.I32(win->rect.top);
  w.I32(win->rect.right);
  w.I32(win->rect.bottom);
  w.Str(win->cls ? win->cls->name : std::wstring());
  w.Str(win->text);
  w.U32(static_cast<std::uint32_t>(win->props.size()));
  for (const Property& p : win->props) {
    // A property named by an atom travels as "#" and its number, so atom 49152 becomes "#49152".
    w.Str(p.atom ? L"#" + std::to_wstring(p.atom) : p.name);
    w.U64(reinterpret_cast<std::uintptr_t>(p.value));
  }
}

// On failure *out may be partly filled, so callers use it only after true. The property count is
// bounded before the loop starts.
bool ReadRecord(Reader& r, DWORD pid, RemoteWindow* out) {
  std::uint64_t handle = 0;
  std::uint32_t nprops = 0;
  if (!r.U64(&handle) || !r.U32(&out->thread) || !r.U32(&out->style) || !r.U32(&out->exStyle) ||
      !r.I32(&out->rect.left) || !r.I32(&out->rect.top) || !r.I32(&out->rect.right) || !r.I32(&out->rect.bottom) ||
      !r.Str(&out->className) || !r.Str(&out->title) || !r.U32(&nprops) || nprops > 4096)
    return false;
  // A process speaks only for its own windows.
  if ((handle >> 32) != pid) return false;
  out->handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
  out->process = pid;
  out->props.clear();
  for (std::uint32_t i = 0; i < nprops; ++i) {
    std::wstring name;
    std::uint64_t value = 0;
    if (!r.Str(&name) || !r.U64(&value)) return false;
    out->props.emplace_back(std::move(name), static_cast<std::uintptr_t>(value));
  }
  return true;
}

// Decides what a list shows. A query by handle is less strict: it also answers for child and
// message-only windows.
bool Listed(const Window* w) { return w && !w->system && !w->messageOnly && IsTopLevel(w) && !w->destroying; }

// ---- The server.

thread_local bool t_crossProcess = false;

// The messages the programs exchange across processes, and nothing else:
// any other one may carry a pointer (the reflected control messages, the
// kit's own, private ones) that its handler would follow into our memory.
// Their parameters are numbers; WM_COPYDATA's payload travels as a copy.
constexpr UINT kCrossProcessMessages[] = {
    WM_CLOSE,     // close a window (the uninstaller's wizard, tests)
    WM_COPYDATA,  // the file-manager extension's command URLs and log lines
    9906,         // a second instance: "end"
    9911,         // a second instance: show the window
    9912,         // a second instance: "popuptips"
    10024,        // the updater: the package is downloading
    10025,        // the updater: the update failed
    10026,        // the uninstall steps: (0, count), then (step, 0)
    10027,        // the uninstall steps are done
};

// Checked on both sides: the sender fails without connecting, and the server refuses whatever a
// peer sends regardless of the sender's own check.
bool Transportable(UINT msg) {
  return std::find(std::begin(kCrossProcessMessages), std::end(kCrossProcessMessages), msg) !=
         std::end(kCrossProcessMessages);
}

// Logs a refused message once per sender and number, and no more than a
// bounded number of lines in all.
void LogRefused(UINT msg, pid_t sender) {
  static std::mutex lock;
  static std::set<std::pair<pid_t, UINT>> logged;
  constexpr size_t kMaxLogged = 256;
  {
    std::lock_guard<std::mutex> guard(lock);
    // The size test comes first, so the set stops growing at its limit. The guard ends with this
    // block, and the log line is written without the lock.
    if (logged.size() >= kMaxLogged || !logged.emplace(sender, msg).second) return;
  }
  LogError(L"window message 0x%X from process %d refused: not one the programs exchange\n", msg,
           static_cast<int>(sender));
}

// Gives 0 when the kernel has no answer; the result serves only the log.
pid_t PeerPid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : 0;
}

// Raised by RemoteCall's constructor and lowered by its destructor, so a call counts until its
// last owner lets go of it.
std::atomic<int> g_pending{0};

// A message of another process, run on the thread that owns the window.
class RemoteCall : public queue::SentCall {
 public:
  // Takes ownership of fd; a posted message passes -1, which turns Answer into a no-op.
  RemoteCall(int fd, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool reply)
      : m_fd(fd), m_hwnd(hwnd), m_msg(msg), m_wParam(wParam), m_lParam(lParam), m_reply(reply) {
    ++g_pending;
  }
  ~RemoteCall() override {
    // Reached with an open socket only if the call was neither run nor abandoned; closing it ends
    // the sender's wait early.
    if (m_fd >= 0) ::close(m_fd);
    --g_pending;
  }
  // Sets everything but the data pointer, which Run fills in from the copy held here.
  void SetCopyData(ULONG_PTR dwData, std::vector<char> bytes) {
    m_copy = true;
    m_data = std::move(bytes);
    m_cds.dwData = dwData;
    m_cds.cbData = static_cast<DWORD>(m_data.size());
  }
  void Run() override {
    // The window may have gone since Serve looked it up, so it is checked again on the thread that
    // runs the call. The lock is released before the window procedure starts, since that may take
    // any amount of time.
    bool mine = false;
    {
      Lock lock = LockTable();
      Window* w = Find(m_hwnd);
      mine = w && w->thread == GetCurrentThreadId() && !w->destroying;
    }
    if (!mine) {
      Answer(kStatusNoWindow, 0);
      return;
    }
    LPARAM lParam = m_lParam;
    if (m_copy) {
      // The handler gets a pointer into this process's copy; the sender's own lParam has no
      // meaning here.
      m_cds.lpData = m_data.empty() ? nullptr : m_data.data();
      lParam = reinterpret_cast<LPARAM>(&m_cds);
    }
    // Restored rather than cleared, because calls can nest: a handler that sends to another
    // process runs further sent calls while it waits, and the outer message must still count as
    // foreign afterwards.
    const bool outer = t_crossProcess;
    t_crossProcess = true;
    const LRESULT result = CallProc(m_hwnd, m_msg, m_wParam, lParam);
    t_crossProcess = outer;
    Answer(kStatusOk, result);
  }
  // Tells the sender that no window took the message, sparing it the rest of its timeout.
  void Abandon() override { Answer(kStatusNoWindow, 0); }

 private:
  void Answer(std::uint32_t status, LRESULT result) {
    // The first answer closes the socket and sets -1, so a later answer or the destructor cannot
    // close a descriptor number that has been given to something else.
    if (m_fd < 0) return;
    if (m_reply) {
      Writer w;
      w.I64(result);
      // The sender may have given up; a short wait is enough for a reply of a few bytes.
      SendFrame(m_fd, status, w.Buf(), Clock::now() + std::chrono::milliseconds(100));
    }
    ::close(m_fd);
    m_fd = -1;
  }

  int m_fd;
  const HWND m_hwnd;
  const UINT m_msg;
  const WPARAM m_wParam;
  const LPARAM m_lParam;
  const bool m_reply;
  bool m_copy = false;
  std::vector<char> m_data;
  COPYDATASTRUCT m_cds;
};

// The mutex guards these fields for starting and stopping. The server thread does not need it, as
// it gets its descriptors by value.
struct Server {
  std::mutex mutex;
  int listenFd = -1;
  // A pipe whose read end the server thread polls; one byte written to the other end makes it
  // leave its loop.
  int wakeFd[2] = {-1, -1};
  std::string path;
  std::thread thread;
  bool running = false;
};

Server& TheServer() {
  static Server* s = new Server;  // the thread may outlive static destructors
  return *s;
}

// Leaves fd open for the caller to close, which it does whether or not the reply got through.
void Answer(int fd, std::uint32_t status, const std::string& body) {
  SendFrame(fd, status, body, Clock::now() + std::chrono::milliseconds(kRequestReadMs));
}

// Answers the request of one connection; takes ownership of fd.
void Serve(int fd, std::uint32_t op, const std::string& body) {
  Reader r(body);
  if (op == kOpList) {
    Writer w;
    {
      // Covers only the writing into memory; the socket is written after the lock is gone, so a
      // slow peer does not hold up users of the window table.
      Lock lock = LockTable();
      std::vector<const Window*> listed;
      for (HWND h : WinTable().topLevels)
        if (const Window* win = Find(h); Listed(win)) listed.push_back(win);
      // The count precedes the records, hence the separate pass that collects the windows first.
      // Their pointers are good only under this lock.
      w.U32(static_cast<std::uint32_t>(listed.size()));
      for (const Window* win : listed) WriteRecord(w, win);
    }
    Answer(fd, kStatusOk, w.Buf());
    ::close(fd);
    return;
  }
  std::uint64_t handle = 0;
  // A request too short to name a window gets no status; the closed connection makes the client's
  // call fail.
  if (!r.U64(&handle)) {
    ::close(fd);
    return;
  }
  const HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
  if (op == kOpQuery) {
    Writer w;
    bool found = false;
    {
      Lock lock = LockTable();
      const Window* win = Find(hwnd);
      if (win && !win->system && !win->destroying) {
        WriteRecord(w, win);
        found = true;
      }
    }
    Answer(fd, found ? kStatusOk : kStatusNoWindow, w.Buf());
    ::close(fd);
    return;
  }
  if (op != kOpSend && op != kOpPost) {
    ::close(fd);
    return;
  }
  MessageRequest request;
  if (!ReadMessageRequest(body, &request)) {
    ::close(fd);
    return;
  }
  const std::uint32_t msg = request.msg;
  const bool hasCopy = request.hasCopy;
  if (!Transportable(msg)) LogRefused(msg, PeerPid(fd));
  // Refuses a message off the list, a payload that does not match the message, and a posted
  // WM_COPYDATA. WM_CLOSE with a payload gives false != true and is refused, as is WM_COPYDATA
  // without one, whose raw lParam a handler would take for a pointer.
  if (!Transportable(msg) || (msg == WM_COPYDATA) != (hasCopy != 0) || (op == kOpPost && msg == WM_COPYDATA)) {
    Answer(fd, kStatusRefused, std::string());
    ::close(fd);
    return;
  }
  DWORD owner = 0;
  {
    Lock lock = LockTable();
    const Window* win = Find(hwnd);
    if (win && !win->system && !win->destroying) owner = win->thread;
  }
  // Thread id 0 stands for no window, or one that messages may not reach.
  if (!owner) {
    Answer(fd, kStatusNoWindow, std::string());
    ::close(fd);
    return;
  }
  // RemoteCall objects are created just on the server thread, one request at a time, so nothing
  // can add another between this test and the creation below.
  if (g_pending.load() >= kMaxPendingCalls) {
    Answer(fd, kStatusBusy, std::string());
    ::close(fd);
    return;
  }
  const bool post = op == kOpPost;
  // For a send the socket now belongs to the call, and this function must not close it any more.
  // For a post it stays here, as the reply does not wait for the handler.
  auto call = std::make_shared<RemoteCall>(post ? -1 : fd, hwnd, msg, static_cast<WPARAM>(request.wParam),
                                           static_cast<LPARAM>(request.lParam), !post);
  if (hasCopy) call->SetCopyData(static_cast<ULONG_PTR>(request.dwData), std::move(request.bytes));
  const bool queued = queue::QueueSentCall(owner, call);
  // An Ok for a post means queued, not handled.
  if (post) {
    Answer(fd, queued ? kStatusOk : kStatusNoWindow, std::string());
    ::close(fd);
  } else if (!queued) {
    // Answers the sender and closes the socket that the call owns.
    call->Abandon();
  }
}

// Serves connections side by side: each gets kRequestReadMs to deliver its
// request, and at most kMaxCrossProcessConnections wait at once (a new one
// drops the oldest), so no peer holds up another.
void ServerLoop(int listenFd, int wakeFd) {
  std::deque<Incoming> open;  // by arrival: the earliest deadline first
  std::vector<pollfd> pfds;
  for (;;) {
    // Entries 0 and 1 are the listener and the wake pipe, so connection i is found at i + 2. That
    // holds because open changes its size only after the loop over it.
    pfds.assign({{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}});
    for (const Incoming& c : open) pfds.push_back({c.fd, POLLIN, 0});
    // With no connection open it waits without limit. The minimum of 1 ms keeps a remainder
    // rounded down to 0 from making the loop spin.
    const int timeout = open.empty() ? -1 : std::max(MsLeft(open.front().deadline), 1);
    if (::poll(pfds.data(), pfds.size(), timeout) < 0 && errno != EINTR) break;
    if (pfds[1].revents) break;
    const auto now = Clock::now();
    for (size_t i = 0; i < open.size(); ++i) {
      Incoming& c = open[i];
      Arrival arrival = Arrival::Waiting;
      std::uint32_t op = 0;
      std::string body;
      if (pfds[i + 2].revents) arrival = ReadSome(c, &op, &body);
      // Tested before the deadline, so a request that is complete by now is served even if its
      // time has just run out.
      if (arrival == Arrival::Complete) {
        Serve(c.fd, op, body);
        // Serve has taken over the descriptor; -1 only marks the entry for removal.
        c.fd = -1;
      } else if (arrival == Arrival::Dropped || now >= c.deadline) {
        ::close(c.fd);
        c.fd = -1;
      }
    }
    std::erase_if(open, [](const Incoming& c) { return c.fd < 0; });
    // Takes one new connection per round; further ones stay in the backlog and wake the next poll.
    if (!(pfds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!PeerIs(fd, 0)) {
      ::close(fd);
      continue;
    }
    if (open.size() >= static_cast<size_t>(kMaxCrossProcessConnections)) {
      ::close(open.front().fd);
      open.pop_front();
    }
    open.push_back({fd, Clock::now() + std::chrono::milliseconds(kRequestReadMs), std::string()});
  }
  for (const Incoming& c : open) ::close(c.fd);
}

// Ends the server and removes its socket. A second call finds running false and returns, so
// calling it explicitly and again at exit does no harm.
void StopServer() {
  Server& s = TheServer();
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running) return;
    s.running = false;
    const char stop = 1;
    [[maybe_unused]] ssize_t n = ::write(s.wakeFd[1], &stop, 1);
    // Moved out so that the join happens without the mutex.
    thread = std::move(s.thread);
  }
  if (thread.joinable()) {
    // A thread cannot join itself, so a stop that runs on the server thread detaches it instead.
    if (thread.get_id() == std::this_thread::get_id()) thread.detach();
    else thread.join();
  }
  // The descriptors are closed after the join because the loop polls them until it ends; closed
  // earlier, their numbers could be reused under it.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.path.empty()) ::unlink(s.path.c_str());
  s.path.clear();
  for (int* fd : {&s.listenFd, &s.wakeFd[0], &s.wakeFd[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// ---- Lookups across the directory.

std::vector<DWORD> OtherPublishers() {
  std::vector<DWORD> pids;
  const std::string dir = MakeDir();
  if (dir.empty()) return pids;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return pids;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() < 6 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
    const std::string digits = name.substr(0, name.size() - 5);
    // Seven digits are enough for the largest id, 4194303, and keep stoul far from overflowing. A
    // name like "12x.sock" is skipped.
    if (digits.empty() || digits.size() > 7 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    const DWORD pid = static_cast<DWORD>(std::stoul(digits));
    // In a forked child the two ids differ: the table's handles carry the parent's id, while the
    // child has its own.
    if (pid == 0 || pid == g_ownPid || pid == static_cast<DWORD>(::getpid()) || pid > kMaxPid) continue;
    pids.push_back(pid);
  }
  ::closedir(d);
  // Directory order is unspecified; sorting makes the processes come in a repeatable order.
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string HandleBody(HWND hwnd) {
  Writer w;
  w.U64(reinterpret_cast<std::uintptr_t>(hwnd));
  return w.Buf();
}

// Writes the layout that ReadMessageRequest reads. For WM_COPYDATA, lParam points into this
// process, so the data behind it is appended and the receiver substitutes its own pointer.
std::string MessageBody(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* ok) {
  Writer w;
  w.U64(reinterpret_cast<std::uintptr_t>(hwnd));
  w.U32(msg);
  w.U64(wParam);
  w.I64(lParam);
  *ok = true;
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // A null data pointer is accepted with a length of 0. Anything larger than the limit fails
    // here, before a connection is made.
    if (!cds || cds->cbData > kMaxCopyDataBytes || (cds->cbData && !cds->lpData)) {
      *ok = false;
      return std::string();
    }
    w.U32(1);
    w.U64(cds->dwData);
    w.U32(cds->cbData);
    w.Raw(cds->lpData, cds->cbData);
  } else {
    w.U32(0);
  }
  return w.Buf();
}

}  // namespace

std::uintptr_t FirstHandle() {
  static const std::uintptr_t first = [] {
    g_ownPid = static_cast<DWORD>(::getpid());
    // A random start keeps a stale handle of an ended process with the same
    // id from naming a window of its successor.
    std::random_device rd;
    // Adds up to 0x3FFF steps of 0x10000: a random value of 1 gives 0x20010, and with process id
    // 0x4D2 the first handle is 0x4D200020010. The largest start, 0x40000010, stays clear of the
    // upper half.
    const std::uintptr_t low = 0x10010u + (static_cast<std::uintptr_t>(rd() & 0x3FFFu) << 16);
    return (static_cast<std::uintptr_t>(g_ownPid) << 32) | low;
  }();
  return first;
}

bool IsForeign(HWND hwnd) {
  const auto v = reinterpret_cast<std::uintptr_t>(hwnd);
  const auto pid = static_cast<DWORD>(v >> 32);
  // Handles without a possible process id are local: small constants have 0 in the upper half, and
  // -1 has 0xFFFFFFFF.
  if (pid == 0 || pid > kMaxPid) return false;
  // Makes sure g_ownPid is set; compared with 0, our own handles would look foreign.
  FirstHandle();
  return pid != g_ownPid;
}

bool Query(HWND hwnd, RemoteWindow* out) {
  const auto pid = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(hwnd) >> 32);
  std::uint32_t status = 0;
  std::string reply;
  // Sent calls are not served during a lookup, so no window procedure of this thread runs in the
  // middle of it.
  if (!Call(pid, kOpQuery, HandleBody(hwnd), kLookupTimeoutMs, &status, &reply, false) || status != kStatusOk)
    return false;
  return ReadWindowRecord(reply, pid, out) && out->handle == hwnd;
}

// Asks one process after another, each with its own timeout, so unresponsive processes add up. One
// that fails is left out, and a list that breaks off midway is dropped as a whole.
std::vector<RemoteWindow> ListOthers() {
  std::vector<RemoteWindow> all;
  for (DWORD pid : OtherPublishers()) {
    std::uint32_t status = 0;
    std::string reply;
    if (!Call(pid, kOpList, std::string(), kLookupTimeoutMs, &status, &reply, false) || status != kStatusOk)
      continue;
    std::vector<RemoteWindow> mine;
    if (ReadWindowList(reply, pid, &mine)) all.insert(all.end(), mine.begin(), mine.end());
  }
  return all;
}

bool ReadFrameOf(int fd, std::uint32_t* code, std::string* body, int timeoutMs) {
  return ReadFrame(fd, code, body, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

// The count is bounded, and memory grows with the records actually read. If a later record is bad,
// *out keeps the earlier ones although the result is false.
bool ReadWindowList(const std::string& reply, DWORD pid, std::vector<RemoteWindow>* out) {
  Reader r(reply);
  std::uint32_t n = 0;
  if (!r.U32(&n) || n > 100000) return false;
  out->clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    RemoteWindow rw;
    if (!ReadRecord(r, pid, &rw)) return false;
    out->push_back(std::move(rw));
  }
  return true;
}

bool ReadWindowRecord(const std::string& reply, DWORD pid, RemoteWindow* out) {
  Reader r(reply);
  return ReadRecord(r, pid, out);
}

bool ReadMessageRequest(const std::string& body, MessageRequest* out) {
  Reader r(body);
  std::uint32_t hasCopy = 0, cb = 0;
  if (!r.U64(&out->handle) || !r.U32(&out->msg) || !r.U64(&out->wParam) || !r.I64(&out->lParam) ||
      !r.U32(&hasCopy))
    return false;
  out->hasCopy = hasCopy != 0;
  out->bytes.clear();
  // The length is tested against the payload limit and then, in Bytes, against what the body still
  // holds. Without a payload, dwData is left untouched.
  return !out->hasCopy || (r.U64(&out->dwData) && r.U32(&cb) && cb <= kMaxCopyDataBytes && r.Bytes(cb, &out->bytes));
}

bool Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs, LRESULT* result) {
  *result = 0;
  if (!Transportable(msg)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  bool ok = false;
  const std::string body = MessageBody(hwnd, msg, wParam, lParam, &ok);
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto pid = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(hwnd) >> 32);
  std::uint32_t status = 0;
  std::string reply;
  bool connected = false;
  // Serves sent calls while it waits, so the caller's window procedures may run before this
  // returns.
  if (!Call(pid, kOpSend, body, timeoutMs, &status, &reply, true, &connected)) {
    SetLastError(connected ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  switch (status) {
    case kStatusOk: {
      Reader r(reply);
      std::int64_t v = 0;
      if (!r.I64(&v)) return false;
      *result = static_cast<LRESULT>(v);
      return true;
    }
    case kStatusRefused: SetLastError(ERROR_ACCESS_DENIED); return false;
    // A full queue at the receiver looks to the caller like a timeout.
    case kStatusBusy: SetLastError(ERROR_TIMEOUT); return false;
    default: SetLastError(ERROR_INVALID_WINDOW_HANDLE); return false;
  }
}

bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Nobody waits for a posted message, while the pointer in WM_COPYDATA is valid only as long as
  // the sender waits.
  if (!Transportable(msg) || msg == WM_COPYDATA) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  bool ok = false;
  // ok needs no test here: MessageBody fails only for WM_COPYDATA, which was turned away above.
  const std::string body = MessageBody(hwnd, msg, wParam, lParam, &ok);
  const auto pid = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(hwnd) >> 32);
  std::uint32_t status = 0;
  std::string reply;
  if (!Call(pid, kOpPost, body, kLookupTimeoutMs, &status, &reply, false) || status != kStatusOk) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

}  // namespace win::xproc

// ---- Public calls.

bool PublishWindows() {
  using namespace win::xproc;
  win::EnsureInit();
  Server& s = TheServer();
  // Held throughout, so of two threads publishing at once one starts the server and the other
  // finds it running.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.running) return true;
  const std::string dir = MakeDir();
  if (dir.empty()) return false;
  // Must come before the path is built, which needs g_ownPid. Clients derive the same file name
  // from the upper half of a handle.
  FirstHandle();
  const std::string path = SocketPath(dir, g_ownPid);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());  // left by an ended process with our id
  // Made private before it exists under its name: no window for others to connect.
  const mode_t old = ::umask(077);
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  // Until listen succeeds a client is refused, but it leaves the file alone because this process
  // is still alive.
  if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  int wake[2];
  // Comes before any field of the server is set, so a failure leaves it as stopped as before.
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  s.listenFd = fd;
  s.wakeFd[0] = wake[0];
  s.wakeFd[1] = wake[1];
  s.path = path;
  s.running = true;
  s.thread = std::thread(ServerLoop, fd, wake[0]);
  // A local static registers the exit handler once, however often windows are published and
  // withdrawn.
  static const bool atExit = [] {
    std::atexit([] { StopServer(); });
    return true;
  }();
  (void)atExit;
  return true;
}

void UnpublishWindows() { win::xproc::StopServer(); }

std::string CrossProcessDirectory() { return win::xproc::MakeDir(); }

// Holds for the current thread, while it runs the handler of a message from another process.
BOOL InCrossProcessMessage() { return win::xproc::t_crossProcess ? TRUE : FALSE; }

BOOL CrossProcessMessageAllowed(UINT msg) { return win::xproc::Transportable(msg) ? TRUE : FALSE; }

// For a foreign handle the id is read from the handle alone, without asking whether the process or
// window still exists. A local handle must name a window.
DWORD ProcessIdOfHandle(HWND hwnd) {
  if (win::xproc::IsForeign(hwnd)) return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(hwnd) >> 32);
  return IsWindow(hwnd) ? static_cast<DWORD>(::getpid()) : 0;
}

// ---- Named mutexes.

namespace {

constexpr std::uint32_t kMutexMagic = 0x4D555458;  // "MUTX"

// The object's address is the handle that callers get.
struct MutexObject {
  std::uint32_t magic = kMutexMagic;
  std::string name;  // empty for an unnamed one
};

// One entry per lock file in this process. fd stays -1 if another process held the lock at
// creation, and refs counts the open handles here.
struct NamedLock {
  int fd = -1;  // holds the flock when this process was first
  int refs = 0;
};

struct Mutexes {
  std::mutex mutex;
  // CloseHandle looks a pointer up here before it reads through it, so an unknown or already
  // closed handle fails without being dereferenced.
  std::set<MutexObject*> live;
  std::map<std::string, NamedLock> byName;
};

Mutexes& M() {
  static Mutexes* m = new Mutexes;
  return *m;
}

// Keeps names to one path component: "Local\App 1" becomes "Local_App_1.lock". Names that differ
// only in replaced characters, or after the first 200, share a lock.
std::string LockFileName(const std::wstring& name) {
  std::string out;
  for (wchar_t c : name) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                       c == L'_' || c == L'-' || c == L'.' || c == L'{' || c == L'}';
    out += plain ? static_cast<char>(c) : '_';
  }
  // Also keeps "." and ".." from being taken as directories.
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out.substr(0, 200) + ".lock";
}

}  // namespace

// The attributes and the initial-owner flag are ignored. A name already in use still yields a
// valid handle, so callers tell the first holder by ERROR_ALREADY_EXISTS.
HANDLE CreateMutexW(const SECURITY_ATTRIBUTES*, BOOL, LPCWSTR name) {
  Mutexes& m = M();
  auto object = std::make_unique<MutexObject>();
  if (!name || !*name) {
    std::lock_guard<std::mutex> lock(m.mutex);
    MutexObject* raw = object.release();
    m.live.insert(raw);
    SetLastError(ERROR_SUCCESS);
    return raw;
  }
  const std::string file = LockFileName(name);
  std::lock_guard<std::mutex> lock(m.mutex);
  auto it = m.byName.find(file);
  // Already open in this process, so the existing entry is shared, whether or not it holds the
  // lock.
  if (it != m.byName.end()) {
    ++it->second.refs;
    object->name = file;
    MutexObject* raw = object.release();
    m.live.insert(raw);
    SetLastError(ERROR_ALREADY_EXISTS);
    return raw;
  }
  const std::string dir = win::xproc::MakeDir();
  if (dir.empty()) {
    SetLastError(ERROR_CANNOT_MAKE);
    return nullptr;
  }
  const std::string path = dir + "/" + file;
  // The lock belongs to the open file, and a program started from here would keep it alive through
  // an inherited descriptor; O_CLOEXEC prevents that. O_NOFOLLOW refuses a link in place of the
  // file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    if (fd >= 0) ::close(fd);
    SetLastError(ERROR_CANNOT_MAKE);
    return nullptr;
  }
  NamedLock entry;
  entry.refs = 1;
  DWORD error = ERROR_SUCCESS;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    entry.fd = fd;
  } else {
    // Read before close can change errno. Only this error means that someone else has the lock;
    // others fail the call.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    if (!held) {
      SetLastError(ERROR_CANNOT_MAKE);
      return nullptr;
    }
    // The entry keeps fd -1, and this process does not try for the lock again while its handles
    // stay open, even if the holder ends.
    error = ERROR_ALREADY_EXISTS;
  }
  m.byName[file] = entry;
  object->name = file;
  MutexObject* raw = object.release();
  m.live.insert(raw);
  SetLastError(error);
  return raw;
}

BOOL CloseHandle(HANDLE handle) {
  Mutexes& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto* object = static_cast<MutexObject*>(handle);
  if (!object || !m.live.count(object)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  m.live.erase(object);
  if (!object->name.empty()) {
    auto it = m.byName.find(object->name);
    // The last handle releases the name: with two handles open, the first close takes refs from 2
    // to 1 and the lock stays.
    if (it != m.byName.end() && --it->second.refs <= 0) {
      // The file itself remains. Removing it could leave two processes locking different files
      // under one name.
      if (it->second.fd >= 0) ::close(it->second.fd);  // the lock goes with it
      m.byName.erase(it);
    }
  }
  delete object;
  return TRUE;
}

}  // namespace plat
