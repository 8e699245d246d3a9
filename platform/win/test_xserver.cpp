#include "platform/win/test_xserver.h"

#include "core/session_bus_test_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace plat::testing {

namespace {
void SendToRoot(Display* display, unsigned long window, const char* message, long data0) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.format = 32;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(display, message, False);
  ev.xclient.data.l[0] = data0;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(display, False);
}
}  // namespace

void DesktopMinimise(Display* display, unsigned long window) {
  SendToRoot(display, window, "WM_CHANGE_STATE", IconicState);
}

void DesktopRestore(Display* display, unsigned long window) {
  SendToRoot(display, window, "_NET_ACTIVE_WINDOW", 2);  // from a pager or task bar
}

namespace {

Display* Dpy(void* p) { return static_cast<Display*>(p); }

// Reads the display number Xvfb writes to the -displayfd pipe.
bool ReadDisplayNumber(int fd, std::string* out, int timeoutMs) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[32];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    text.append(buf, static_cast<size_t>(n));
    const auto nl = text.find('\n');
    if (nl != std::string::npos) {
      *out = ":" + text.substr(0, nl);
      return nl > 0;
    }
  }
}

bool StopChild(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  return ::waitpid(pid, &status, 0) == pid;
}

// Whether a window manager names itself on the root window, as the desktop
// conventions ask of one that manages the screen.
bool WindowManagerUp(Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const bool up = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n,
                                     &after, &data) == Success &&
                  data && n == 1 && format == 32;
  if (data) XFree(data);
  return up;
}

// Whether a compositor has taken the screen, as the desktop conventions ask
// of one that draws it.
bool CompositorUp(Display* d) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  return XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False)) != None;
}

}  // namespace

XvfbServer::~XvfbServer() { Stop(); }

bool XvfbServer::Start(int width, int height, int depth) {
  if (m_pid > 0) return true;
  // Each server of the process gets a display number of its own, never one
  // an earlier (stopped) server had: a connection left over from that one
  // then fails on its own instead of reaching this server. A number another
  // process holds makes Xvfb give up at once, and the next one is tried.
  static std::atomic<int> next{0};
  const int base = 100 + static_cast<int>(::getpid() % 1000) * 32;
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int number = base + next.fetch_add(1) % 20000;
    if (StartOn(number, width, height, depth)) return true;
  }
  return false;
}

bool XvfbServer::StartOn(int number, int width, int height, int depth) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  const std::string name = ":" + std::to_string(number);
  // Made before the fork: the child of a threaded process must not allocate.
  const std::string fd = std::to_string(fds[1]);
  std::vector<const char*> args = {"Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                                   "-nolisten", "tcp"};
  if (!m_reset) args.push_back("-noreset");
  for (const char* a : {"+extension", "XTEST", "+extension", "RENDER", "+extension", "SHAPE"}) args.push_back(a);
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The server ends with the test even when the test dies.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Child: keep only the write end, unmarked so it survives exec.
    ::fcntl(fds[1], F_SETFD, 0);
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    ::execvp("Xvfb", const_cast<char* const*>(args.data()));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string display;
  const bool ok = ReadDisplayNumber(fds[0], &display, 20000);
  ::close(fds[0]);
  m_pid = pid;
  if (!ok || display != name) {
    Stop();
    return false;
  }
  m_display = display;
  return true;
}

void XvfbServer::Stop() {
  if (m_pid <= 0) return;
  StopChild(m_pid);
  m_pid = -1;
}

// ---- XClientPause

namespace {

using PauseClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Unanswered while the server sat this long idle with the question unread:
// only a grab of another client keeps a server from a question it was sent.
constexpr milliseconds kGrabQuiet{150};
// Unanswered this long whatever the server seems to do: a grab; or 1 s when
// the server's process cannot be watched.
constexpr milliseconds kGrabBound{10000};
constexpr milliseconds kGrabBoundUnwatched{1000};
// A client let go answers once it releases its grab: it has this long.
constexpr milliseconds kReleaseBound{20000};
constexpr milliseconds kWatchEvery{150};
constexpr milliseconds kStopBound{5000};
constexpr int kStopAttempts = 20;

// One line of /proc/<pid>/task/<tid>/stat: the state letter (0 when the
// thread is gone) and the CPU time in clock ticks.
char TaskStat(const std::string& task, unsigned long long* ticks) {
  std::ifstream in(task + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  const auto paren = line.rfind(')');
  if (paren == std::string::npos || paren + 2 >= line.size()) return 0;
  std::istringstream fields(line.substr(paren + 2));
  char state = 0;
  fields >> state;
  // After the state: ppid pgrp session tty_nr tpgid flags minflt cminflt
  // majflt cmajflt, then utime and stime.
  std::string skip;
  for (int i = 0; i < 10; ++i) fields >> skip;
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  if (ticks) *ticks = user + system;
  return state;
}

// The threads of a process: false when it is gone.
template <class Each>
bool ForEachTask(pid_t pid, Each each) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    each(dir + "/" + e->d_name);
  }
  ::closedir(d);
  return true;
}

// Whether every thread of the process has stopped (a process stops thread
// by thread as each takes the signal).
bool AllStopped(pid_t pid, bool* gone) {
  bool stopped = true, any = false;
  *gone = !ForEachTask(pid, [&](const std::string& task) {
    const char state = TaskStat(task, nullptr);
    if (!state) return;  // a thread that ended
    any = true;
    if (state != 'T' && state != 't') stopped = false;
  });
  if (!any) *gone = true;
  return stopped && !*gone;
}

// What a process does: whether each of its threads sleeps waiting for
// something, and the CPU time its threads have had (nanoseconds, from the
// scheduler's count where the kernel keeps one, else clock ticks).
struct ProcessActivity {
  bool ok = false;
  bool asleep = true;
  unsigned long long ran = 0;
};

ProcessActivity ActivityOf(pid_t pid) {
  ProcessActivity a;
  a.ok = ForEachTask(pid, [&](const std::string& task) {
    unsigned long long ticks = 0;
    const char state = TaskStat(task, &ticks);
    if (!state) return;
    if (state != 'S') a.asleep = false;
    std::ifstream sched(task + "/schedstat");
    unsigned long long ns = 0;
    a.ran += (sched >> ns) ? ns : ticks;
  });
  return a;
}

// The process at the other end of a local socket: the X server.
pid_t ServerPidOf(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
  return cred.pid;
}

enum class Answer { Given, Silent, Woken, Lost };
enum class Stopping { Stopped, Gone, Woken, TimedOut };

}  // namespace

// One hold: the watchdog's thread and what wakes it. The connection is the
// caller's while no hold runs, the hold's (Pause's thread, then the
// watchdog's) while one does.
struct XClientPause::Held {
  explicit Held(XClientPause& owner) : pid(owner.m_pid), conn(owner.m_conn), server(owner.m_server), owner(owner) {}
  ~Held() {
    Forget();
    for (int fd : wake)
      if (fd >= 0) ::close(fd);
  }

  // Whether Resume has come, waiting for it up to `timeout`.
  bool Woken(milliseconds timeout) {
    pollfd p{wake[0], POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  }

  // Asks the server a question with an answer (the round trip of XSync).
  void Ask() {
    Forget();
    pending = xcb_get_input_focus(conn).sequence;
    xcb_flush(conn);
  }

  // Drops the answer to a question still waiting, when it comes.
  void Forget() {
    if (pending && !xcb_connection_has_error(conn)) xcb_discard_reply(conn, pending);
    pending = 0;
  }

  // Until the pending question is answered. Silent: unanswered while the
  // server has slept for `quiet` (0: not watched) or for `bound` whatever.
  Answer Await(milliseconds quiet, milliseconds bound) {
    const auto start = PauseClock::now();
    auto lastActive = start;
    const bool watched = quiet.count() > 0 && server > 0;
    ProcessActivity before = watched ? ActivityOf(server) : ProcessActivity{};
    for (;;) {
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (xcb_poll_for_reply(conn, pending, &reply, &error)) {
        const bool given = reply || error;
        std::free(reply);
        std::free(error);
        pending = 0;
        return given && !xcb_connection_has_error(conn) ? Answer::Given : Answer::Lost;
      }
      if (xcb_connection_has_error(conn)) return Answer::Lost;
      const auto now = PauseClock::now();
      if (now - start >= bound) return Answer::Silent;
      if (watched) {
        // Any run of the server since the last look, or a thread of it not
        // asleep (runnable, in the disk), and it may yet come to us.
        const ProcessActivity a = ActivityOf(server);
        if (!a.ok || !a.asleep || !before.ok || a.ran != before.ran) lastActive = now;
        before = a;
        if (now - lastActive >= quiet) return Answer::Silent;
      }
      pollfd p[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {wake[0], POLLIN, 0}};
      ::poll(p, 2, 10);
      if (p[1].revents) return Answer::Woken;
    }
  }

  Answer AskAndAwait() {
    Ask();
    return Await(kGrabQuiet, server > 0 ? kGrabBound : kGrabBoundUnwatched);
  }

  Stopping AwaitStopped() {
    const auto deadline = PauseClock::now() + kStopBound;
    for (;;) {
      bool gone = false;
      if (AllStopped(pid, &gone)) return Stopping::Stopped;
      if (gone) return Stopping::Gone;
      if (PauseClock::now() >= deadline) return Stopping::TimedOut;
      if (Woken(milliseconds(1))) return Stopping::Woken;
    }
  }

  // Stops the client where it holds no grab. False when that cannot be
  // done or Resume came: it then runs, or Resume lets it go.
  bool StopOutsideGrab(std::atomic<int>& letGo) {
    for (int attempt = 0; attempt < kStopAttempts; ++attempt) {
      // At once after the release at first; then after a while that grows,
      // so the stop falls elsewhere in a client that grabs again and again.
      if (attempt >= 2 && Woken(milliseconds(attempt * 3))) return false;
      ::kill(pid, SIGSTOP);
      const Stopping stopping = AwaitStopped();
      if (stopping == Stopping::Woken) return false;
      if (stopping != Stopping::Stopped) {
        ::kill(pid, SIGCONT);
        return false;
      }
      const Answer answer = AskAndAwait();
      if (answer == Answer::Given) return true;
      if (answer == Answer::Woken) return false;
      ::kill(pid, SIGCONT);
      if (answer == Answer::Lost) return false;
      // Stopped inside a grab: on until it releases it, which answers.
      ++letGo;
      if (Await(milliseconds(0), kReleaseBound) != Answer::Given) return false;
    }
    return false;
  }

  void Watch() {
    while (!Woken(kWatchEvery)) {
      const Answer answer = AskAndAwait();
      if (answer == Answer::Given) continue;
      if (answer == Answer::Woken) return;
      ::kill(pid, SIGCONT);
      if (answer == Answer::Lost) return;
      ++owner.m_letGoByWatchdog;
      std::fprintf(stderr,
                   "XClientPause: the X server sat idle without answering while process %d was held still (a grab "
                   "of the server it had sent before it stopped): let go until the server answered\n",
                   static_cast<int>(pid));
      if (Await(milliseconds(0), kReleaseBound) != Answer::Given || !StopOutsideGrab(owner.m_letGoByWatchdog)) {
        if (!Woken(milliseconds(0)))
          std::fprintf(stderr, "XClientPause: process %d could not be held still again: it runs\n",
                       static_cast<int>(pid));
        return;
      }
    }
  }

  const pid_t pid;
  xcb_connection_t* const conn;
  const pid_t server;
  XClientPause& owner;
  int wake[2] = {-1, -1};
  unsigned pending = 0;  // the sequence number of a question not answered yet
  std::thread watchdog;
};

XClientPause::XClientPause(const std::string& display, pid_t pid) : m_pid(pid) {
  m_conn = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(m_conn)) return;
  m_server = ServerPidOf(xcb_get_file_descriptor(m_conn));
  if (m_server > 0 && !ActivityOf(m_server).ok) m_server = 0;
}

XClientPause::~XClientPause() {
  Resume();
  xcb_disconnect(m_conn);
}

bool XClientPause::Pause() {
  if (m_held) return true;
  if (m_pid <= 0 || xcb_connection_has_error(m_conn)) return false;
  auto held = std::make_unique<Held>(*this);
  if (::pipe2(held->wake, O_CLOEXEC) != 0) return false;
  if (!held->StopOutsideGrab(m_letGoByPause)) return false;
  Held* h = held.get();
  held->watchdog = std::thread([h] { h->Watch(); });
  m_held = std::move(held);
  return true;
}

void XClientPause::Resume() {
  if (!m_held) return;
  const char c = 1;
  while (::write(m_held->wake[1], &c, 1) < 0 && errno == EINTR) {
  }
  m_held->watchdog.join();
  ::kill(m_pid, SIGCONT);
  m_held.reset();
}

// ---- WindowManager

WindowManager::WindowManager() = default;
WindowManager::~WindowManager() { Stop(); }

const char* WindowManager::Name(Kind kind) {
  switch (kind) {
    case Kind::Openbox: return "openbox";
    case Kind::Metacity: return "metacity";
    case Kind::MetacityCompositing: return "metacity_compositing";
    case Kind::Xfwm4: return "xfwm4";
    case Kind::Xfwm4Compositing: return "xfwm4_compositing";
    case Kind::Xfwm4FocusStealingPrevention: return "xfwm4_focus_stealing_prevention";
    case Kind::Mutter: return "mutter";
  }
  return "?";
}

namespace {
bool IsXfwm4(WindowManager::Kind kind) {
  using Kind = WindowManager::Kind;
  return kind == Kind::Xfwm4 || kind == Kind::Xfwm4Compositing || kind == Kind::Xfwm4FocusStealingPrevention;
}
}  // namespace

bool WindowManager::StartBus(Kind kind) {
  m_bus.reset();
  // Without a session bus of its own xfwm4 or mutter would start one for the
  // display (and an accessibility bus), outliving the test.
  if (!IsXfwm4(kind) && kind != Kind::Mutter) return true;
  m_bus = std::make_unique<PrivateSessionBus>();
  // Its settings daemon, on that bus, holds xfwm4's settings not default:
  // the compositor's switch as it starts, to be switched later, and the
  // focus stealing prevention.
  std::vector<std::pair<std::string, bool>> settings;
  if (IsXfwm4(kind) && m_settings) settings.emplace_back("/general/use_compositing", kind == Kind::Xfwm4Compositing);
  if (kind == Kind::Xfwm4FocusStealingPrevention) settings.emplace_back("/general/prevent_focus_stealing", true);
  if (m_bus->address().empty() || (!settings.empty() && !m_bus->StartXfconf("xfwm4", settings))) {
    m_bus.reset();
    return false;
  }
  return true;
}

bool WindowManager::Start(const std::string& display, Kind kind) {
  if (m_pid > 0) return true;
  if (!StartBus(kind)) return false;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) {
    m_bus.reset();
    return false;
  }
  m_display = d;
  m_name = display;
  m_kind = kind;
  m_pid = Launch(kind, false);
  if (m_pid < 0 || !AwaitUp(Compositing(kind))) {
    Stop();
    return false;
  }
  return true;
}

pid_t WindowManager::Launch(Kind kind, bool replace) {
  const bool metacity = kind == Kind::Metacity || kind == Kind::MetacityCompositing;
  const bool xfwm4 = IsXfwm4(kind);
  // GNOME's manager keeps its settings in memory and reaches no bus but its own.
  const bool gnome = metacity || kind == Kind::Mutter;
  // Made before the fork: the child of a threaded process must not allocate.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) == 0) continue;
    // Metacity's settings stay in its memory (no dconf, which would start
    // a session bus), and neither reaches a bus the test may have.
    if ((gnome || xfwm4) && (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) == 0 ||
                             std::strncmp(*e, "GSETTINGS_BACKEND=", 18) == 0))
      continue;
    env.emplace_back(*e);
  }
  env.push_back("DISPLAY=" + m_name);
  if (gnome || xfwm4) {
    env.push_back("GSETTINGS_BACKEND=memory");
    env.push_back("NO_AT_BRIDGE=1");
  }
  if (m_bus) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_bus->address());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Metacity composites by default: off, as on a plain X server, unless
  // asked (its XRender compositor, what --composite picks). xfwm4 draws
  // without the GL it would try first; with its compositor off it never
  // composites, whatever its setting says later.
  const char* openboxArgs[] = {"openbox", "--sm-disable", nullptr};
  const char* metacityArgs[] = {"metacity", "--sm-disable",
                                kind == Kind::MetacityCompositing ? "--compositor=xrender" : "--compositor=none",
                                replace ? "--replace" : nullptr, nullptr};
  const char* xfwm4Args[] = {"xfwm4", "--sm-client-disable",
                             kind == Kind::Xfwm4Compositing || m_settings ? "--compositor=on" : "--compositor=off",
                             "--vblank=off",
                             replace ? "--replace" : nullptr, nullptr};
  // Mutter as an X11 window and compositing manager, as GNOME on Xorg runs it.
  const char* mutterArgs[] = {"mutter", "--x11", "--replace", "--sm-disable", nullptr};
  const char* openboxReplacing[] = {"openbox", "--sm-disable", "--replace", nullptr};
  const char* const* args = metacity            ? metacityArgs
                            : xfwm4             ? xfwm4Args
                            : kind == Kind::Mutter ? mutterArgs
                            : replace           ? openboxReplacing
                                                : openboxArgs;
  // What the manager says goes to that file when asked, for a look at a
  // failure (its own debugging switches pass with the environment).
  const char* log = std::getenv("LUMORA_TEST_WM_LOG");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int devnull = ::open("/dev/null", O_RDWR);
    const int out = log ? ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(out >= 0 ? out : devnull, 1);
      ::dup2(out >= 0 ? out : devnull, 2);
    }
    ::execvpe(args[0], const_cast<char* const*>(args), envp.data());
    ::_exit(127);
  }
  return pid;
}

bool WindowManager::AwaitUp(bool compositing) {
  Display* d = Dpy(m_display);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool up = false;
  while (!(up = WindowManagerUp(d) && CompositorUp(d) == compositing) && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      break;
    }
    ::usleep(10000);
  }
  // Named on the root before it serves requests: openbox drops a map
  // request that comes while it still sets itself up. Up once it answers.
  return up && Settle();
}

bool WindowManager::SetXfwm4Compositing(bool on) {
  TestChild query;
  return query.Start({"xfconf-query", "-c", "xfwm4", "-p", "/general/use_compositing", "-n", "-t", "bool", "-s",
                      on ? "true" : "false"},
                     {"DBUS_SESSION_BUS_ADDRESS=" + m_bus->address()}) &&
         query.Wait() == 0;
}

bool WindowManager::SetCompositing(bool on) {
  if (m_pid <= 0) return false;
  Resume();  // a manager held still would switch nothing
  if (IsXfwm4(m_kind)) return m_settings && SetXfwm4Compositing(on) && AwaitUp(on);
  if (m_kind == Kind::Openbox) return !on;
  if (m_kind == Kind::Mutter) return on;
  // Metacity replaced by one with or without its compositor.
  return Replace(on ? Kind::MetacityCompositing : Kind::Metacity);
}

bool WindowManager::FlapCompositing(bool on, int times) {
  if (m_pid <= 0 || !IsXfwm4(m_kind) || !m_settings) return false;
  Resume();
  for (int i = 0; i < times; ++i)
    if (!SetXfwm4Compositing(!on) || !SetXfwm4Compositing(on)) return false;
  return AwaitUp(on);
}

bool WindowManager::Replace(Kind kind) {
  if (m_pid <= 0) return false;
  // One held still would never hand the screen on.
  Resume();
  m_pause.reset();
  const pid_t before = m_pid;
  // The one before keeps its bus until it has gone; the new one gets its own.
  std::unique_ptr<PrivateSessionBus> beforeBus = std::move(m_bus);
  if (!StartBus(kind)) {
    m_bus = std::move(beforeBus);
    return false;
  }
  m_pid = Launch(kind, true);
  if (m_pid < 0) return false;
  m_kind = kind;
  // The one before ends as it hands the screen on.
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 2000 && !ended; ++i) {
    ended = ::waitpid(before, &status, WNOHANG) == before;
    if (!ended) ::usleep(10000);
  }
  if (!ended) StopChild(before);
  beforeBus.reset();
  return ended && AwaitUp(Compositing(kind));
}

void WindowManager::Stop() {
  if (m_display) XCloseDisplay(Dpy(m_display));
  m_display = nullptr;
  // A paused one would not take the end signal.
  Resume();
  m_pause.reset();
  if (m_pid > 0) {
    StopChild(m_pid);
    m_pid = -1;
  }
  // After the manager that used it.
  m_bus.reset();
}

bool WindowManager::Settle() {
  if (!m_display) return false;
  Display* d = Dpy(m_display);
  const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.format = 32;
  ev.xclient.window = probe;
  ev.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto nextAsk = std::chrono::steady_clock::now();
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    // Asked again now and then: a manager just started may not yet take
    // what is sent to the root window.
    if (std::chrono::steady_clock::now() >= nextAsk) {
      XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
      XSync(d, False);
      nextAsk += std::chrono::milliseconds(500);
    }
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    answered = XGetWindowProperty(d, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                   Success &&
               data && n == 4;
    if (data) XFree(data);
    if (!answered) ::usleep(2000);
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  return answered;
}

bool WindowManager::Pause() {
  if (m_pid <= 0) return false;
  if (!m_pause || m_pause->Pid() != m_pid) m_pause = std::make_unique<XClientPause>(m_name, m_pid);
  return m_pause->Pause();
}

void WindowManager::Resume() {
  if (m_pause) m_pause->Resume();
}

XTestInput::XTestInput(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  int ev, err, major, minor;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) {
    XCloseDisplay(d);
    return;
  }
  // The server repeats a key held past its delay; a loaded machine can hold
  // the test between a press and its release that long, and a person's
  // tap would come out as several letters.
  XKeyboardControl control{};
  control.auto_repeat_mode = AutoRepeatModeOff;
  XChangeKeyboardControl(d, KBAutoRepeatMode, &control);
  XSync(d, False);
  m_display = d;
}

XTestInput::~XTestInput() {
  if (m_display) XCloseDisplay(Dpy(m_display));
}

void XTestInput::MoveTo(int x, int y) {
  if (!m_display) return;
  XTestFakeMotionEvent(Dpy(m_display), -1, x, y, CurrentTime);
  Sync();
}

void XTestInput::Button(unsigned button, bool down) {
  if (!m_display) return;
  XTestFakeButtonEvent(Dpy(m_display), button, down ? True : False, CurrentTime);
  Sync();
}

void XTestInput::Click(int x, int y, unsigned button) {
  MoveTo(x, y);
  Button(button, true);
  Button(button, false);
}

void XTestInput::Key(unsigned long keysym, bool down) {
  if (!m_display) return;
  AwaitPointerDelivered();
  FakeKey(keysym, down);
  Sync();
}

void XTestInput::TapKey(unsigned long keysym, std::initializer_list<unsigned long> modifiers) {
  if (!m_display) return;
  AwaitPointerDelivered();
  // The whole tap goes in one write, so its release follows its press at
  // once, as a person's does, however long the test waits for the CPU.
  for (unsigned long m : modifiers) FakeKey(m, true);
  FakeKey(keysym, true);
  FakeKey(keysym, false);
  for (auto it = modifiers.end(); it != modifiers.begin();) FakeKey(*--it, false);
  Sync();
}

void XTestInput::FakeKey(unsigned long keysym, bool down) {
  const KeyCode code = XKeysymToKeycode(Dpy(m_display), keysym);
  if (code != 0) XTestFakeKeyEvent(Dpy(m_display), code, down ? True : False, CurrentTime);
}

void XTestInput::AwaitPointerDelivered() {
  // A window manager's click bindings hold the pointer frozen until it has
  // acted on a press and replayed it, and the program holds it while a
  // button is down on its window; keys are held by neither, so a key sent
  // meanwhile would reach the program before the click a person gave first.
  // Until nobody holds the pointer or no button is down any more (a menu
  // holds it with none: nothing to wait for), or a while.
  Display* d = Dpy(m_display);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    const int r = XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                               CurrentTime);
    if (r == GrabSuccess) XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    if (r == GrabSuccess || std::chrono::steady_clock::now() > deadline) return;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &x, &y, &mask) &&
        !(mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)))
      return;
    ::usleep(2000);
  }
}

void XTestInput::Sync() {
  if (m_display) XSync(Dpy(m_display), False);
}

FakeTrayManager::FakeTrayManager(const std::string& display, int panelX, int panelY, int panelW,
                                 int panelH, int trayX, int trayY, int trayW, int trayH) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  m_display = d;
  const Window root = DefaultRootWindow(d);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  m_panel = XCreateWindow(d, root, panelX, panelY, static_cast<unsigned>(panelW),
                          static_cast<unsigned>(panelH), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect, &attrs);
  const Window tray = XCreateWindow(d, m_panel, trayX - panelX, trayY - panelY,
                                    static_cast<unsigned>(trayW), static_cast<unsigned>(trayH), 0,
                                    CopyFromParent, InputOutput, CopyFromParent, 0, nullptr);
  XMapWindow(d, tray);
  XMapWindow(d, m_panel);
  const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(d, selection, tray, CurrentTime);
  if (XGetSelectionOwner(d, selection) != tray) {
    XDestroyWindow(d, m_panel);
    m_panel = 0;
    return;
  }
  // Tell clients a manager arrived, as the tray protocol asks.
  XClientMessageEvent ev{};
  ev.type = ClientMessage;
  ev.window = root;
  ev.message_type = XInternAtom(d, "MANAGER", False);
  ev.format = 32;
  ev.data.l[0] = CurrentTime;
  ev.data.l[1] = static_cast<long>(selection);
  ev.data.l[2] = static_cast<long>(tray);
  XSendEvent(d, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&ev));
  XSync(d, False);
  m_tray = tray;
}

FakeTrayManager::~FakeTrayManager() {
  if (!m_display) return;
  Display* d = Dpy(m_display);
  if (m_panel) XDestroyWindow(d, m_panel);
  XSync(d, False);
  XCloseDisplay(d);
}

}  // namespace plat::testing
