#pragma once
// Test helpers for windows under a real X server: an Xvfb the test starts
// and stops itself, XTest input over a connection of its own, and a stand-in
// system tray manager. Linked into test binaries only (orvane_win_testutil).

#include <sys/types.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>

struct _XDisplay;
struct xcb_connection_t;
class PrivateSessionBus;

namespace plat::testing {

// The desktop's minimise of a top-level window, as a task bar or xdotool's
// windowminimize asks it (WM_CHANGE_STATE to the root).
void DesktopMinimise(_XDisplay* display, unsigned long window);
// The desktop's restore, as a pager or wmctrl's -a asks it
// (_NET_ACTIVE_WINDOW from a pager to the root).
void DesktopRestore(_XDisplay* display, unsigned long window);

// An Xvfb on a display number of its own (each server of the process a new
// one), without TCP and without access control beyond the local user.
// Stopped by the destructor.
class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // False when Xvfb is missing or does not come up within 20 s.
  bool Start(int width = 1280, int height = 800, int depth = 24);
  // The server resets whenever its last client leaves, as a plain Xvfb does
  // (the main job's); by default it never resets. Set before Start.
  void ResetWhenLastClientLeaves() { m_reset = true; }
  void Stop();
  bool Running() const { return m_pid > 0; }
  // ":N"
  const std::string& DisplayName() const { return m_display; }

 private:
  bool StartOn(int number, int width, int height, int depth);

  pid_t m_pid = -1;
  std::string m_display;
  bool m_reset = false;
};

// Holds a client of an X server still (SIGSTOP) as a busy one would be, but
// never while it holds the server grabbed (XGrabServer): stopped there it
// would hold every other client's requests for ever, the test's and the
// program's under test alike. Pause stops it, waits until every thread of
// it has stopped, and asks the server a question over a connection of its
// own: unanswered while the server sits idle with the question unread (or,
// when the server's process cannot be watched, for 1 s), the client holds a
// grab; it is let go (SIGCONT) until the server answers and stopped anew,
// up to 20 times. Requests it wrote before it stopped may still wait in the
// server, a grab among them; so while it is held a watchdog thread asks
// the server every 150 ms and, if the server falls silent so, lets the
// client go until it releases the grab and stops it again the same way
// (saying so on stderr: the client ran meanwhile). Otherwise the client
// does nothing while held. Resume, and the destructor, end the watchdog and
// let the client go. Its connection (xcb, no Xlib: the watchdog's thread
// shares nothing with the test's connections) is opened as it is made,
// while the client runs.
class XClientPause {
 public:
  XClientPause(const std::string& display, pid_t pid);
  ~XClientPause();
  XClientPause(const XClientPause&) = delete;
  XClientPause& operator=(const XClientPause&) = delete;

  pid_t Pid() const { return m_pid; }
  // True once the client is stopped outside a grab (at once when it is
  // held already); false, and the client runs, when that could not be
  // done or the server cannot be reached.
  bool Pause();
  void Resume();
  // How often the client was found holding the server grabbed and let go
  // until it released it: by Pause, by the watchdog.
  int LetGoByPause() const { return m_letGoByPause.load(); }
  int LetGoByWatchdog() const { return m_letGoByWatchdog.load(); }

 private:
  struct Held;

  pid_t m_pid;
  xcb_connection_t* m_conn = nullptr;
  pid_t m_server = 0;  // the server's process, watched while a question waits; 0 unknown
  std::unique_ptr<Held> m_held;
  std::atomic<int> m_letGoByPause{0};
  std::atomic<int> m_letGoByWatchdog{0};
};

// A window manager on a display, as on a desktop: openbox, metacity or
// xfwm4, the latter two also with their compositors on (metacity's XRender
// one, xfwm4's own), or GNOME's mutter (always compositing), started with
// the system's own configuration and no session manager. Metacity and
// mutter keep their settings in memory; metacity reaches no session bus;
// xfwm4 and mutter get a session bus of their own that starts nothing (so
// no settings daemon: their defaults), stopped with them; or, with its focus
// stealing prevention on (it refuses an activation request older than the
// latest user action it knows), Xfce's settings daemon on that bus holding
// that setting alone. Start returns once
// the manager manages the screen (it names itself on the root window) and
// answers requests (Settle), and a compositing one once its compositor has
// taken the screen (_NET_WM_CM_S0 has an owner); false when it is missing
// or does not come up within 20 s. Stopped by the destructor.
//
// Compositing switched off and on as a person does it (SetCompositing):
// xfwm4 by its own setting, over its bus to its settings daemon (started
// with it after KeepSettings); metacity replaced by one without or with its compositor.
class WindowManager {
 public:
  enum class Kind {
    Openbox,
    Metacity,
    MetacityCompositing,
    Xfwm4,
    Xfwm4Compositing,
    Xfwm4FocusStealingPrevention,
    Mutter
  };

  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool Start(const std::string& display, Kind kind = Kind::Openbox);
  // A name fit for a test's name.
  static const char* Name(Kind kind);
  static bool Compositing(Kind kind) {
    return kind == Kind::MetacityCompositing || kind == Kind::Xfwm4Compositing || kind == Kind::Mutter;
  }
  void Stop();
  bool Running() const { return m_pid > 0; }
  // Until the manager has handled every request sent to it before (it
  // answers in order: a window of our own asks for its frame extents and
  // the answer comes after theirs). False when it does not answer in 20 s.
  bool Settle();
  // Holds the manager still until Resume, as a busy one would be: what the
  // program asks of it waits, and it shows nothing meanwhile. Held through
  // XClientPause, never while it holds the server grabbed, so the test and
  // the program keep their answers from the server; false when it could not
  // be held so (it then runs on). Stop and Replace end a hold.
  bool Pause();
  void Resume();
  // Before Start: xfwm4 with its settings daemon.
  void KeepSettings() { m_settings = true; }
  // Returns once the compositor has taken or left the screen and the
  // manager answers; false when that does not happen within 20 s, or the
  // manager cannot switch (xfwm4 without KeepSettings).
  bool SetCompositing(bool on);
  // xfwm4's compositing switched the other way and back `times` times, as
  // fast as its settings take it (a person flapping the switch), ending
  // `on`; returns once it has settled so.
  bool FlapCompositing(bool on, int times);
  // Another manager takes the screen from this one (`--replace`), as a
  // person does from a terminal; returns once the one before has ended and
  // the new one is up (false otherwise).
  bool Replace(Kind kind);

 private:
  // The session bus `kind` runs on (none for openbox and metacity).
  bool StartBus(Kind kind);
  // xfwm4's setting, through its settings daemon; false when not taken.
  bool SetXfwm4Compositing(bool on);
  pid_t Launch(Kind kind, bool replace);
  bool AwaitUp(bool compositing);

  pid_t m_pid = -1;
  Kind m_kind = Kind::Openbox;
  std::string m_name;
  void* m_display = nullptr;  // our own connection for Settle
  std::unique_ptr<PrivateSessionBus> m_bus;
  std::unique_ptr<XClientPause> m_pause;  // made at the first Pause of each manager process
  bool m_settings = false;
};

// Synthetic input through the XTEST extension on its own connection.
// Buttons: 1 left, 2 middle, 3 right, 4/5 wheel. Keys by keysym
// (XK_Return, XK_a, ...). A key waits until the pointer events before it
// have been delivered, as a person's next key comes after their click.
// It turns the server's key repeat off.
class XTestInput {
 public:
  explicit XTestInput(const std::string& display);
  ~XTestInput();
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  bool Ok() const { return m_display != nullptr; }
  void MoveTo(int x, int y);
  void Button(unsigned button, bool down);
  void Click(int x, int y, unsigned button = 1);
  void Key(unsigned long keysym, bool down);
  // Presses the modifiers, taps the key, releases the modifiers.
  void TapKey(unsigned long keysym, std::initializer_list<unsigned long> modifiers = {});
  // Sends everything and waits until the server has handled it.
  void Sync();

 private:
  void AwaitPointerDelivered();
  // Queues the event without sending it.
  void FakeKey(unsigned long keysym, bool down);

  void* m_display = nullptr;
};

// Owns _NET_SYSTEM_TRAY_S0 with a window at the given place (a panel window
// holding the tray manager window) until destroyed, as a desktop's panel
// would.
class FakeTrayManager {
 public:
  FakeTrayManager(const std::string& display, int panelX, int panelY, int panelW, int panelH,
                  int trayX, int trayY, int trayW, int trayH);
  ~FakeTrayManager();
  FakeTrayManager(const FakeTrayManager&) = delete;
  FakeTrayManager& operator=(const FakeTrayManager&) = delete;

  bool Ok() const { return m_tray != 0; }
  unsigned long TrayWindow() const { return m_tray; }

 private:
  void* m_display = nullptr;
  unsigned long m_panel = 0;
  unsigned long m_tray = 0;
};

}  // namespace plat::testing
