#pragma once
// `Lumora` driven as a person drives it: the program runs under the test's
// own Xvfb against the emulator (LumoraJourneyFixture) and the test sends
// only XTest input (pointer motion, button and key presses). Windows are
// found by class or title among those the program publishes, controls by
// the place their layout gives them inside the window. Every wait is a
// bounded poll of something observable; each step saves the screen.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/lumora_journey_fixture.h"
#include "platform/image_codec.h"
#include "platform/win/test_screenshot.h"
#include "platform/win/test_xserver.h"
#include "platform/win/xproc_calls.h"

// Xlib's macros come after the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace journeytest {

using plat::POINT;
using plat::RECT;

// How long a person waits for something to be drawn on a loaded machine.
inline constexpr std::chrono::seconds kSeen{120};

// Colours the journeys look for on the screen (0xRRGGBB): a strong red and a
// strong blue.
inline bool Reddish(unsigned long rgb) { return (rgb >> 16) > 0xC0 && ((rgb >> 8) & 0xFF) < 0x90; }
inline bool Bluish(unsigned long rgb) { return (rgb & 0xFF) > 0xC0 && (rgb >> 16) < 0x80; }
// Text and marks: every channel dark.
inline bool Dark(unsigned long rgb) {
  return ((rgb >> 16) & 0xFF) < 0xA0 && ((rgb >> 8) & 0xFF) < 0xA0 && (rgb & 0xFF) < 0xA0;
}

// The same bytes for the same size and seed: files to upload.
inline std::string Bytes(size_t size, unsigned seed) {
  std::string body(size, '\0');
  uint32_t x = seed;
  for (char& c : body) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return body;
}

// A top-level window of the program as the test sees it.
struct ShownWindow {
  plat::HWND hwnd = nullptr;
  RECT rect{};
  int Left() const { return rect.left; }
  int Top() const { return rect.top; }
  int Width() const { return rect.right - rect.left; }
  int Height() const { return rect.bottom - rect.top; }
};

// A top-level X window of the program as the X server shows it.
struct XClient {
  Window id = 0;
  std::wstring title;
  RECT rect{};  // what the window shows: inside a drop shadow's margin
};

// The points of a rectangle inside a window as the screen shows them, row
// by row (0xRRGGBB); empty when the rectangle is off the screen.
struct Area {
  int width = 0, height = 0;
  std::vector<unsigned long> rgb;
  unsigned long At(int x, int y) const { return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// Columns of a window in which something is drawn: [left, right).
struct Span {
  int left = 0, right = 0;
  int Centre() const { return (left + right) / 2; }
  int Width() const { return right - left; }
};

class XInputJourneyFixture : public LumoraJourneyFixture {
 protected:
  void SetUp() override {
    LumoraJourneyFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    display_ = XOpenDisplay(xvfb_.DisplayName().c_str());
    ASSERT_NE(display_, nullptr);
    input_ = std::make_unique<plat::testing::XTestInput>(xvfb_.DisplayName());
    ASSERT_TRUE(input_->Ok());
  }
  void TearDown() override {
    // A failed journey keeps the screen as it stood at the end.
    if (HasFailure() && display_)
      Shot(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_at_failure");
    input_.reset();
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    LumoraJourneyFixture::TearDown();
    if (HasFailure()) KeepLogs();
  }
  // A failed journey keeps the program's logs beside its pictures.
  void KeepLogs() const {
    std::error_code ec;
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    const fs::path screens = fs::path(apptest::ScreenPath(test)).parent_path();
    for (auto it = fs::recursive_directory_iterator(folders_.root(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec) && it->path().extension() == ".log")
        fs::copy_file(it->path(), screens / (test + "_" + it->path().filename().string()),
                      fs::copy_options::overwrite_existing, ec);
  }

  // ---- windows

  // The visible window of that class (or title, when the class is null).
  static std::optional<ShownWindow> Find(const wchar_t* cls, const wchar_t* title = nullptr) {
    for (const auto& w : plat::win::xproc::ListOthers()) {
      if (!(w.style & plat::WS_VISIBLE)) continue;
      if (cls && w.className != cls) continue;
      if (title && w.title != title) continue;
      return ShownWindow{w.handle, w.rect};
    }
    return std::nullopt;
  }
  // Whether that window shows.
  static bool Shows(plat::HWND hwnd) {
    for (const auto& w : plat::win::xproc::ListOthers())
      if (w.handle == hwnd) return (w.style & plat::WS_VISIBLE) != 0;
    return false;
  }
  // How many windows of that class (or title) show.
  static size_t CountShown(const wchar_t* cls, const wchar_t* title = nullptr) {
    size_t n = 0;
    for (const auto& w : plat::win::xproc::ListOthers())
      if ((w.style & plat::WS_VISIBLE) && (!cls || w.className == cls) && (!title || w.title == title)) ++n;
    return n;
  }
  // Until such a window shows (and, with `other`, one that is not it): the
  // program shows it and the server has put it on the screen.
  ShownWindow WaitWindow(const wchar_t* cls, const wchar_t* title = nullptr, plat::HWND other = nullptr,
                         std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::optional<ShownWindow> found;
    EXPECT_TRUE(WaitFor(
        [&] {
          found = Find(cls, title);
          return found && found->hwnd != other && XWindowOf(*found) != 0;
        },
        limit))
        << "no window " << WideToUtf8(cls ? cls : title) << "; " << ProgramWindows();
    return found && found->hwnd != other ? *found : ShownWindow{};
  }

  // ---- the program's windows as the X server shows them

  // The program's X windows the server shows (mapped, inside mapped
  // parents): those carrying its process id, at any depth a window
  // manager's frames put them.
  std::vector<XClient> MappedClients() {
    std::vector<XClient> out;
    if (!lumora_) return out;
    const long pid = static_cast<long>(lumora_->Pid());
    XSync(display_, False);
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    const Window root = DefaultRootWindow(display_);
    std::vector<Window> pending{root};
    for (int depth = 0; depth < 4 && !pending.empty(); ++depth) {
      std::vector<Window> next;
      for (Window parent : pending) {
        Window r = 0, p = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, parent, &r, &p, &children, &count)) continue;
        for (unsigned i = 0; i < count; ++i) {
          XWindowAttributes a{};
          if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
          next.push_back(children[i]);
          if (PropertyOf(children[i], pidAtom, XA_CARDINAL, 32) != std::string(reinterpret_cast<const char*>(&pid), sizeof pid))
            continue;
          XClient c;
          c.id = children[i];
          c.title = Utf8ToWide(PropertyOf(children[i], nameAtom, utf8, 8));
          Window child = 0;
          int x = 0, y = 0;
          XTranslateCoordinates(display_, children[i], root, 0, 0, &x, &y, &child);
          const RECT m = ShadowMargin(children[i]);
          c.rect = RECT{x + m.left, y + m.top, x + a.width - m.right, y + a.height - m.bottom};
          out.push_back(c);
        }
        if (children) XFree(children);
      }
      pending = std::move(next);
    }
    return out;
  }
  // The X window the server shows at that window's place; 0 for none.
  Window XWindowOf(const ShownWindow& w) {
    for (const XClient& c : MappedClients())
      if (c.rect.left == w.rect.left && c.rect.top == w.rect.top && c.rect.right == w.rect.right &&
          c.rect.bottom == w.rect.bottom)
        return c.id;
    return 0;
  }
  // The margin a window's drop shadow takes inside its X window, as the
  // window manager is told of it (_GTK_FRAME_EXTENTS: left, right, top,
  // bottom); none without one.
  RECT ShadowMargin(Window w) {
    const std::string bytes = PropertyOf(w, XInternAtom(display_, "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32);
    long m[4] = {0, 0, 0, 0};
    if (bytes.size() != sizeof m) return RECT{};
    std::memcpy(m, bytes.data(), sizeof m);
    return RECT{static_cast<int>(m[0]), static_cast<int>(m[2]), static_cast<int>(m[1]), static_cast<int>(m[3])};
  }
  // A property's bytes as the server holds them (32-bit items as longs).
  std::string PropertyOf(Window w, Atom property, Atom type, int format) {
    Atom actual = None;
    int actualFormat = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string bytes;
    if (XGetWindowProperty(display_, w, property, 0, 1024, False, type, &actual, &actualFormat, &n, &after, &data) ==
            Success &&
        data && actualFormat == format)
      bytes.assign(reinterpret_cast<char*>(data), n * (format == 32 ? sizeof(long) : static_cast<size_t>(format / 8)));
    if (data) XFree(data);
    return bytes;
  }
  bool WaitGone(const wchar_t* cls, const wchar_t* title = nullptr,
                std::chrono::seconds limit = std::chrono::seconds(120)) {
    return WaitFor([&] { return !Find(cls, title); }, limit);
  }

  // ---- a window's state as its manager keeps it

  // The window's ICCCM state as its manager set it; -1 for none.
  long WmState(Window xid) {
    const Atom state = XInternAtom(display_, "WM_STATE", False);
    const std::string bytes = PropertyOf(xid, state, state, 32);
    return bytes.size() >= sizeof(long) ? *reinterpret_cast<const long*>(bytes.data()) : -1;
  }
  bool Viewable(Window xid) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display_, xid, &a) && a.map_state == IsViewable;
  }
  // Minimised: unmapped, or (GNOME's mutter) kept mapped and hidden.
  bool Minimised(Window xid) { return WmState(xid) == IconicState && (!Viewable(xid) || Hidden(xid)); }
  // _NET_WM_STATE_HIDDEN among the states its manager gave it.
  bool Hidden(Window xid) {
    const std::string bytes = PropertyOf(xid, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32);
    const Atom hidden = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
    for (size_t i = 0; i + sizeof(long) <= bytes.size(); i += sizeof(long))
      if (static_cast<Atom>(*reinterpret_cast<const long*>(bytes.data() + i)) == hidden) return true;
    return false;
  }
  Window Focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }
  // Shown as a normal window, with the keyboard.
  bool Back(Window xid) { return WmState(xid) == NormalState && Viewable(xid) && !Hidden(xid) && Focus() == xid; }
  // The window's state and who has the keyboard, for a failure's message.
  std::string Described(Window xid) {
    const Window focus = Focus();
    std::string holder = "with it";
    if (focus != xid) {
      char* name = nullptr;
      holder = "with " + std::to_string(focus);
      if (focus > PointerRoot && XFetchName(display_, focus, &name) && name) holder += std::string(" \"") + name + "\"";
      if (name) XFree(name);
    }
    return "WM_STATE " + std::to_string(WmState(xid)) + ", viewable " + std::to_string(Viewable(xid)) + ", keyboard " +
           holder;
  }

  // The program's shown windows (class, title, disabled) and who has the
  // keyboard, for a failure's message.
  std::string ProgramWindows() {
    std::string out;
    for (const auto& w : plat::win::xproc::ListOthers()) {
      if (!(w.style & plat::WS_VISIBLE)) continue;
      out += WideToUtf8(w.className) + " \"" + WideToUtf8(w.title) + "\"" +
             ((w.style & plat::WS_DISABLED) ? " disabled" : "") + "; ";
    }
    const Window focus = Focus();
    char* name = nullptr;
    out += "keyboard with " + std::to_string(focus);
    if (focus > PointerRoot && XFetchName(display_, focus, &name) && name) out += std::string(" \"") + name + "\"";
    if (name) XFree(name);
    return out + "; " + PointerState();
  }
  // The X window under the pointer, deepest first, and whether a client
  // holds the pointer or keyboard grabbed (or frozen), for a failure's
  // message.
  std::string PointerState() {
    const Window root = DefaultRootWindow(display_);
    std::string out = "under the pointer";
    Window at = root;
    for (int depth = 0; at && depth < 8; ++depth) {
      Window r = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned mask = 0;
      if (!XQueryPointer(display_, at, &r, &child, &rx, &ry, &wx, &wy, &mask)) break;
      if (depth == 0) out += " (" + std::to_string(rx) + "," + std::to_string(ry) + ", buttons " + std::to_string(mask >> 8) + ")";
      if (!child) break;
      out += " " + std::to_string(child);
      at = child;
    }
    const int pointer = XGrabPointer(display_, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (pointer == GrabSuccess) XUngrabPointer(display_, CurrentTime);
    const int keyboard = XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    const auto grab = [](int status) {
      return status == GrabSuccess ? "free" : status == AlreadyGrabbed ? "grabbed" : status == GrabFrozen ? "frozen" : "?";
    };
    return out + "; pointer " + grab(pointer) + ", keyboard " + grab(keyboard);
  }

  // The middle of the program's icon in the tray, once it is docked there.
  bool TrayIconCentre(POINT* at) {
    const std::vector<unsigned long> docked = tray_->Docked();
    int x = 0, y = 0, w = 0, h = 0;
    if (docked.size() != 1 || !tray_->SlotOf(docked[0], &x, &y, &w, &h)) return false;
    *at = POINT{x + w / 2, y + h / 2};
    return true;
  }

  // ---- input, at points inside a window

  void Move(const ShownWindow& w, int x, int y) { input_->MoveTo(w.Left() + x, w.Top() + y); }
  void Click(const ShownWindow& w, int x, int y, unsigned button = 1) {
    // A person clicks what the screen shows. GNOME's mutter takes a press
    // on a window its compositor has not drawn yet for one on nothing and
    // drops it, however the server delivered it.
    if (underWindowManager_ && windowManager_ == plat::testing::WindowManager::Kind::Mutter)
      WaitFor([&] { return Pixel(w, x, y) == PicturePixel(w, x, y); }, std::chrono::seconds(10));
    input_->Click(w.Left() + x, w.Top() + y, button);
  }
  void DoubleClick(const ShownWindow& w, int x, int y) {
    Move(w, x, y);
    for (int i = 0; i < 2; ++i) {
      input_->Button(1, true);
      input_->Button(1, false);
    }
  }
  // A click with Ctrl held, as for adding to a selection.
  void CtrlClick(const ShownWindow& w, int x, int y) {
    input_->Key(XK_Control_L, true);
    Click(w, x, y);
    input_->Key(XK_Control_L, false);
  }
  void Key(unsigned long keysym, std::initializer_list<unsigned long> modifiers = {}) {
    input_->TapKey(keysym, modifiers);
  }
  // Letters, digits and the like, one key each.
  void Type(const std::string& text) {
    for (char c : text) Key(static_cast<unsigned char>(c));
  }

  // The close a task bar or window list asks for: through the window
  // manager when there is one (which sends WM_DELETE_WINDOW), else
  // WM_DELETE_WINDOW itself.
  void CloseAsTheDesktopDoes(Window xid) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.format = 32;
    if (underWindowManager_) {
      ev.xclient.window = xid;
      ev.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
      ev.xclient.data.l[0] = CurrentTime;
      ev.xclient.data.l[1] = 2;  // from a pager or task bar
      XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &ev);
      // Sent before the manager is asked on its own connection; once it has
      // answered, the close has gone to the program, ahead of any key sent
      // from now on.
      XSync(display_, False);
      ASSERT_TRUE(wm_.Settle()) << "the window manager did not answer";
    } else {
      ev.xclient.window = xid;
      ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
      ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
      ev.xclient.data.l[1] = CurrentTime;
      XSendEvent(display_, xid, False, NoEventMask, &ev);
    }
    XSync(display_, False);
  }

  // ---- what the screen shows

  // 0xRRGGBB of a point inside a window.
  unsigned long Pixel(const ShownWindow& w, int x, int y) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), w.Left() + x, w.Top() + y, 1, 1, AllPlanes,
                              ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }
  Area Grab(const ShownWindow& w, RECT r) {
    Area a;
    if (r.right <= r.left || r.bottom <= r.top) return a;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), w.Left() + r.left, w.Top() + r.top,
                              static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top),
                              AllPlanes, ZPixmap);
    if (!image) return a;
    a.width = r.right - r.left;
    a.height = r.bottom - r.top;
    a.rgb.reserve(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) a.rgb.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return a;
  }
  // Whether some point of the rectangle has a colour `match` accepts (0xRRGGBB).
  template <class Match>
  bool AnyPixel(const ShownWindow& w, RECT r, Match match) {
    const Area a = Grab(w, r);
    return std::any_of(a.rgb.begin(), a.rgb.end(), match);
  }
  // The columns of a rectangle in which something `match` accepts is drawn,
  // as runs left to right; runs less than `gap` apart are one, as the
  // letters of one word.
  template <class Match>
  std::vector<Span> Spans(const ShownWindow& w, RECT r, Match match, int gap = 8) {
    const Area a = Grab(w, r);
    std::vector<Span> runs;
    for (int x = 0; x < a.width; ++x) {
      bool drawn = false;
      for (int y = 0; y < a.height && !drawn; ++y) drawn = match(a.At(x, y));
      if (!drawn) continue;
      if (!runs.empty() && r.left + x - runs.back().right < gap) runs.back().right = r.left + x + 1;
      else runs.push_back(Span{r.left + x, r.left + x + 1});
    }
    return runs;
  }
  // Whether some point of the rectangle is dark (text or a mark drawn there).
  bool AnyDark(const ShownWindow& w, RECT r) { return AnyPixel(w, r, Dark); }
  bool WaitPixel(const ShownWindow& w, int x, int y, unsigned long rgb,
                 std::chrono::seconds limit = std::chrono::seconds(60)) {
    return WaitFor([&] { return Pixel(w, x, y) == rgb; }, limit);
  }

  // ---- the screen against the windows' own pictures

  // Points inside a window at which the screen must show what the window
  // itself holds: its corners inset a little, its middle, and `more` (a
  // button's face).
  static std::vector<POINT> InsidePoints(const ShownWindow& w, std::initializer_list<POINT> more = {}) {
    constexpr int kInset = 6;
    std::vector<POINT> points{{kInset, kInset},
                              {w.Width() - 1 - kInset, kInset},
                              {kInset, w.Height() - 1 - kInset},
                              {w.Width() - 1 - kInset, w.Height() - 1 - kInset},
                              {w.Width() / 2, w.Height() / 2}};
    points.insert(points.end(), more);
    return points;
  }
  // 0xRRGGBB of a point of an X window's own picture, as `import -window`
  // reads it (a compositor keeps every window's picture apart).
  unsigned long ImagePixel(Window xid, int x, int y) {
    const std::optional<unsigned long> p = RawImagePixel(xid, x, y);
    return p ? *p & 0xFFFFFF : 0xFFFFFFFF;
  }
  // The pixel as the X window holds it, alpha included where it has one.
  std::optional<unsigned long> RawImagePixel(Window xid, int x, int y) {
    const RECT m = ShadowMargin(xid);
    XImage* image = XGetImage(display_, xid, m.left + x, m.top + y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
  }
  // Whether the program has drawn that point of an X window's own picture:
  // what it draws is opaque, a window's place with a drop shadow around it
  // see-through until then. A picture without alpha always counts.
  bool ImageDrawn(Window xid, int x, int y) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, xid, &a)) return false;
    if (a.depth != 32) return true;
    const std::optional<unsigned long> p = RawImagePixel(xid, x, y);
    return p && (*p >> 24) == 0xFF;
  }
  // Until the window's own picture is drawn at all those points.
  bool WaitPainted(const ShownWindow& w, const std::vector<POINT>& points) {
    return WaitFor(
        [&] {
          const Window xid = XWindowOf(w);
          return xid && std::all_of(points.begin(), points.end(),
                                    [&](const POINT& p) { return ImageDrawn(xid, p.x, p.y); });
        },
        kSeen);
  }
  // The speck is made again at the next look: a compositor that starts in
  // place of another window manager draws no window it found made before
  // it (xfwm4 with --replace), a window of the test's like the speck.
  void RenewSpeck() {
    if (speck_) XDestroyWindow(display_, speck_);
    speck_ = 0;
  }
  // Until the compositor has drawn all the server held before: a speck of
  // the test's own at the screen's top left corner, where no window of the
  // program goes, changes colour, and a compositor draws what was damaged
  // up to a change with it.
  bool CompositorCaughtUp() {
    const Window root = DefaultRootWindow(display_);
    if (!speck_) {
      XSetWindowAttributes attrs{};
      attrs.override_redirect = True;
      speck_ = XCreateWindow(display_, root, 0, 0, 2, 2, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect, &attrs);
      XMapWindow(display_, speck_);
    }
    speckColour_ = speckColour_ == 0xFF00FF ? 0x00FF00 : 0xFF00FF;
    XSetWindowBackground(display_, speck_, speckColour_);
    XClearWindow(display_, speck_);
    XRaiseWindow(display_, speck_);
    XSync(display_, False);
    return WaitFor([&] { return Pixel(ShownWindow{}, 0, 0) == speckColour_; }, kSeen);
  }
  // The X window of each of the program's shown windows at its place.
  std::map<plat::HWND, Window> XWindows(const std::vector<plat::win::xproc::RemoteWindow>& shown) {
    std::map<plat::HWND, Window> out;
    const std::vector<XClient> clients = MappedClients();
    for (const auto& w : shown)
      for (const XClient& c : clients)
        if (plat::EqualRect(&c.rect, &w.rect)) out[w.handle] = c.id;
    return out;
  }
  // The top-level X windows, bottom first.
  std::vector<Window> Stacking() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return {};
    std::vector<Window> stack(children, children + count);
    if (children) XFree(children);
    return stack;
  }
  // The top-level X window holding `xid` (its frame under a manager).
  Window TopLevelOf(Window xid) {
    const Window root = DefaultRootWindow(display_);
    for (Window w = xid; w;) {
      Window r = 0, parent = 0, *kids = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, w, &r, &parent, &kids, &count)) return 0;
      if (kids) XFree(kids);
      if (parent == root) return w;
      w = parent;
    }
    return 0;
  }
  // A window and the points inside it to compare, with its name for the
  // report.
  struct Seen {
    std::string name;
    ShownWindow window;
    std::vector<POINT> points;
  };
  // A point of a window with what the window's picture holds there.
  struct ComparedPoint {
    const Seen* seen;
    Window xid;
    POINT at;
    unsigned long picture;
  };
  // The points of the windows that nothing stacked above covers: no window
  // of the program (nor its shadow) and no other program's (the desktop's
  // panel). `missing` gets a line for a window not on the screen.
  std::vector<ComparedPoint> PointsToCompare(const std::vector<Seen>& windows, std::string* missing) {
    // As far as the program's shadows reach out (the pop-ups' are largest).
    constexpr int kShadowReach = 25;
    std::vector<plat::win::xproc::RemoteWindow> shown;
    for (const auto& w : plat::win::xproc::ListOthers())
      if (w.style & plat::WS_VISIBLE) shown.push_back(w);
    const std::map<plat::HWND, Window> xids = XWindows(shown);
    // The top-level X windows that are the program's or hold one of its.
    std::set<Window> programs;
    for (const XClient& c : MappedClients()) programs.insert(TopLevelOf(c.id));
    const std::vector<Window> stack = Stacking();
    const auto level = [&](Window xid) { return std::find(stack.begin(), stack.end(), TopLevelOf(xid)) - stack.begin(); };
    missing->clear();
    std::vector<ComparedPoint> points;
    for (const Seen& s : windows) {
      const auto xid = xids.find(s.window.hwnd);
      if (xid == xids.end()) {
        *missing += s.name + " is not on the screen\n";
        continue;
      }
      const auto at = level(xid->second);
      // What lies over it: the program's windows with the reach of their
      // shadows, and another program's.
      std::vector<RECT> above;
      for (const auto& w : shown) {
        const auto other = xids.find(w.handle);
        if (w.handle == s.window.hwnd || other == xids.end() || level(other->second) <= at) continue;
        RECT reach = w.rect;
        plat::InflateRect(&reach, kShadowReach, kShadowReach);
        above.push_back(reach);
      }
      for (auto top = stack.begin() + std::min<std::ptrdiff_t>(at + 1, std::ssize(stack)); top != stack.end(); ++top) {
        XWindowAttributes a{};
        if (*top == speck_ || programs.count(*top) || !XGetWindowAttributes(display_, *top, &a) ||
            a.map_state != IsViewable || a.c_class != InputOutput)
          continue;
        above.push_back(RECT{a.x, a.y, a.x + a.width, a.y + a.height});
      }
      for (const POINT& p : s.points) {
        const POINT onScreen{s.window.Left() + p.x, s.window.Top() + p.y};
        if (std::none_of(above.begin(), above.end(), [&](const RECT& r) { return plat::PtInRect(&r, onScreen); }))
          points.push_back(ComparedPoint{&s, xid->second, p, ImagePixel(xid->second, p.x, p.y)});
      }
    }
    return points;
  }
  // Where the screen does not show the windows as their own pictures hold
  // them: a line for each such point, "" when it shows them all. Points
  // that something stacked above covers are left out (PointsToCompare).
  // The compositors draw an opaque window as it is, without dithering: a
  // point must match exactly. Compared once the compositor has drawn what
  // the windows hold.
  std::string ScreenAgainstPictures(const std::vector<Seen>& windows) {
    std::vector<ComparedPoint> points;
    std::vector<unsigned long> screen;
    std::string out;
    // The program may still be drawing: until its pictures stay as they
    // were over the compositor's catching up and the reading of the screen.
    const bool steady = WaitFor(
        [&] {
          points = PointsToCompare(windows, &out);
          if (!CompositorCaughtUp()) return false;
          screen.clear();
          for (const ComparedPoint& p : points) screen.push_back(Pixel(p.seen->window, p.at.x, p.at.y));
          return std::all_of(points.begin(), points.end(),
                             [&](const ComparedPoint& p) { return ImagePixel(p.xid, p.at.x, p.at.y) == p.picture; });
        },
        kSeen);
    if (!steady) out += "the windows never held still for the compositor\n";
    for (size_t i = 0; i < points.size() && i < screen.size(); ++i) {
      const ComparedPoint& p = points[i];
      if (screen[i] == p.picture) continue;
      char line[160];
      std::snprintf(line, sizeof line, "%s at %d,%d: the screen shows %06lx where the window holds %06lx\n",
                    p.seen->name.c_str(), static_cast<int>(p.at.x), static_cast<int>(p.at.y), screen[i], p.picture);
      out += line;
    }
    return out;
  }
  // The screen at a point just outside a window (relative to it) is darker
  // in every colour than the desktop without it: the window's shadow shows.
  bool ShadowShowsAt(const ShownWindow& w, POINT outside, unsigned long desktop) {
    const unsigned long there = Pixel(w, outside.x, outside.y);
    for (int shift : {0, 8, 16})
      if (((there >> shift) & 0xFF) + 8 > ((desktop >> shift) & 0xFF)) return false;
    return true;
  }
  // 0xRRGGBB of a point of a window's own picture: what the program drew
  // there, whatever the screen shows.
  unsigned long PicturePixel(const ShownWindow& w, int x, int y) {
    const Window xid = XWindowOf(w);
    return xid ? ImagePixel(xid, x, y) : 0xFFFFFFFF;
  }
  // Until the window's own picture has a colour `match` accepts at the
  // point: the program has drawn it there, whatever the screen shows.
  template <class Match>
  bool WaitDrawn(const ShownWindow& w, POINT at, Match match) {
    return WaitFor([&] { return match(PicturePixel(w, at.x, at.y)); }, kSeen);
  }
  // Paints the desktop one colour, as a desktop's background setter does: a
  // root pixmap named in _XROOTPMAP_ID (what a compositor draws under the
  // windows), kept after its connection closes. Until the screen shows it
  // at `free`, a place no window covers.
  bool PaintDesktop(unsigned long rgb, POINT free) {
    Display* d = XOpenDisplay(xvfb_.DisplayName().c_str());
    if (!d) return false;
    XSetCloseDownMode(d, RetainPermanent);
    const Window root = DefaultRootWindow(d);
    const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
    Pixmap desktop = XCreatePixmap(d, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                   static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
    GC gc = XCreateGC(d, desktop, 0, nullptr);
    XSetForeground(d, gc, rgb);
    XFillRectangle(d, desktop, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(d, gc);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
      XChangeProperty(d, root, XInternAtom(d, name, False), XA_PIXMAP, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&desktop), 1);
    XSetWindowBackgroundPixmap(d, root, desktop);
    XClearWindow(d, root);
    XCloseDisplay(d);
    return WaitFor([&] { return Pixel(ShownWindow{}, free.x, free.y) == rgb; }, kSeen);
  }

  // The whole screen as a PNG among the tests' screens, for a look.
  void Shot(const std::string& name) {
    XSync(display_, False);
    ASSERT_TRUE(plat::testing::SaveScreenPng(display_, apptest::ScreenPath(name))) << name;
  }

  // ---- the task database of the signed-in family

  // The state column of the task rows with that name (none when gone).
  std::vector<int> TaskStates(const std::string& name) {
    std::vector<int> states;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folders_.dataFolder(), ec)) {
      const std::string file = e.path().filename().string();
      if (file.rfind("transManNew_", 0) != 0 || e.path().extension() != ".db") continue;
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT TxStatus FROM TxTaskDataRepo WHERE TxName = ?", -1, &st, nullptr) ==
            SQLITE_OK) {
          sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
          while (sqlite3_step(st) == SQLITE_ROW) states.push_back(sqlite3_column_int(st, 0));
        }
        sqlite3_finalize(st);
      }
      sqlite3_close(db);
    }
    return states;
  }
  bool WaitTaskState(const std::string& name, int state, std::chrono::seconds limit = std::chrono::seconds(120)) {
    return WaitFor([&] { return TaskStates(name) == std::vector<int>{state}; }, limit);
  }

  Display* display_ = nullptr;
  std::unique_ptr<plat::testing::XTestInput> input_;
  // CompositorCaughtUp's speck and its colour.
  Window speck_ = 0;
  unsigned long speckColour_ = 0;
};

}  // namespace journeytest
