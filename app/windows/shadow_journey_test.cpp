// `Lumora` on a compositing desktop (xfwm4 and metacity with their
// compositors on), walked by XTest input alone: at each window a person
// meets, the screen shows the window as the window itself holds it (its
// shadow lies behind it, never over it), and the shadow shows around it.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "app/windows/picker_journey_fixture.h"

// A namespace of its own: the unity batch's other journeys have names of
// their own for the layout's places.
namespace shadowjourney {

using namespace std::chrono_literals;
namespace chooser = journeylayout::chooser;
namespace family = journeylayout::family;
namespace login = journeylayout::login;
namespace picker = journeylayout::picker;
namespace settings = journeylayout::settings;
namespace trayicon = journeylayout::trayicon;
using journeytest::Area;
using journeytest::Bluish;
using journeytest::kSeen;
using journeytest::ShownWindow;
using journeytest::WaitFor;
using plat::POINT;
using plat::RECT;
using Kind = plat::testing::WindowManager::Kind;

// The desktop's colour, light enough for a shadow to show on it, and a
// place of it no window covers.
constexpr unsigned long kDesktopColour = 0xC8D4E0;
constexpr POINT kDesktop{40, 40};
// The sign-in window's button, a face of its own colour.
constexpr POINT kSignInButton{430, 308};

class ShadowJourney : public journeytest::DesktopJourneyFixture {
 protected:
  // The screen shows each window as it holds itself at its points; the
  // step's picture is saved either way.
  void AssertScreenShows(const std::string& step, const std::vector<Seen>& windows) {
    const std::string differs = ScreenAgainstPictures(windows);
    Shot("shadow_journey_" + step + "_" + Desktop());
    ASSERT_EQ(differs, "") << step;
  }
  static bool White(unsigned long rgb) { return rgb == 0xFFFFFF; }
};

// The sign-in window, the family chooser and its picker, the family window,
// the icon's menu over it, "设置" from the menu over it, and its picker
// with the "提示" box over that. Each is waited for by what the program drew
// into it, not by the screen, so that a shadow over a window fails the step
// that shows it rather than a wait.
TEST_P(ShadowJourney, EachWindowShowsAsItHoldsItselfWithItsShadowBehindIt) {
  // The upload stays unfinished: no transfer message comes and goes over
  // the walk.
  HoldCommits();
  Write("first.txt", "the first upload\n");
  ASSERT_TRUE(PaintDesktop(kDesktopColour, kDesktop)) << "the compositor does not draw the desktop";
  StartLumora("");
  if (HasFatalFailure()) return;

  // The sign-in window, its shadow under it.
  const ShownWindow signIn = SignInWindow();
  ASSERT_TRUE(signIn.hwnd);
  ASSERT_NO_FATAL_FAILURE(AssertScreenShows(
      "01_sign_in", {{"the sign-in window", signIn, InsidePoints(signIn, {login::kBlank, kSignInButton})}}));
  EXPECT_TRUE(ShadowShowsAt(signIn, POINT{signIn.Width() / 2, signIn.Height() + 2}, kDesktopColour))
      << "no shadow under the sign-in window";
  Click(signIn, login::kUser.x, login::kUser.y);
  Type("demo");
  ASSERT_NO_FATAL_FAILURE(SignInWithPassword(signIn, "demo123"));

  // The family chooser and its picker.
  const ShownWindow choose = ChooserWindow();
  ASSERT_TRUE(choose.hwnd);
  ASSERT_NO_FATAL_FAILURE(AssertScreenShows("02_chooser", {{"the family chooser", choose, InsidePoints(choose)}}));
  const ShownWindow first = PickerFromTheChooser(choose);
  ASSERT_TRUE(first.hwnd);
  ASSERT_NO_FATAL_FAILURE(
      AssertScreenShows("03_picker", {{"the picker", first, InsidePoints(first, {picker::kOk})}}));
  Click(first, picker::kRowX, PickerRowY(0));
  ASSERT_TRUE(WaitFor([&] { return OnlyTickedAt(first, PickerRowY(0)); }, kSeen));
  Click(first, picker::kOk.x, picker::kOk.y);
  ASSERT_TRUE(WaitGone(nullptr, kPickerTitle, kSeen));

  // The family window, its shadow beside it (its lower edge lies over the
  // desktop's panel).
  const ShownWindow main = WaitWindow(L"CFMMainWndFrame");
  ASSERT_TRUE(main.hwnd);
  ASSERT_TRUE(WaitDrawn(main, family::kUploadButton, Bluish));
  const Seen familyWindow{"the family window", main, InsidePoints(main, {family::kUploadButton})};
  ASSERT_NO_FATAL_FAILURE(AssertScreenShows("04_family", {familyWindow}));
  EXPECT_TRUE(ShadowShowsAt(main, POINT{-2, main.Height() / 2}, kDesktopColour))
      << "no shadow beside the family window";

  // The icon's menu.
  POINT icon{};
  ASSERT_TRUE(WaitFor([&] { return TrayIconCentre(&icon); }, kSeen));
  input_->Click(icon.x, icon.y, 3);
  const ShownWindow menu = WaitWindow(L"MenuWnd");
  ASSERT_TRUE(menu.hwnd);
  const POINT settingsItem{menu.Width() / 2, trayicon::kSignedInSettingsItemY};
  // Its face has no colour of its own to wait for: drawn is opaque.
  const std::vector<POINT> menuPoints = InsidePoints(menu, {settingsItem});
  ASSERT_TRUE(WaitPainted(menu, menuPoints));
  ASSERT_NO_FATAL_FAILURE(AssertScreenShows("05_tray_menu", {{"the menu", menu, menuPoints}, familyWindow}));

  // "设置" from it, over the family window.
  Click(menu, settingsItem.x, settingsItem.y);
  const ShownWindow setting = WaitWindow(L"SettingWnd", L"设置");
  ASSERT_TRUE(setting.hwnd);
  ASSERT_TRUE(WaitDrawn(setting, settings::kOk, Bluish));
  ASSERT_NO_FATAL_FAILURE(AssertScreenShows(
      "06_settings", {{"the settings window", setting, InsidePoints(setting, {settings::kOk})}, familyWindow}));
  // Closed and off the screen: until then a click where it stood is its.
  Key(XK_Escape);
  ASSERT_TRUE(WaitFor([&] { return !Find(L"SettingWnd", L"设置") && !XWindowOf(setting); }, kSeen));

  // The family window's picker with the "提示" box over it.
  Click(main, family::kUploadButton.x, family::kUploadButton.y);
  const ShownWindow p = WaitWindow(nullptr, kPickerTitle);
  ASSERT_TRUE(p.hwnd);
  ASSERT_TRUE(WaitDrawn(p, picker::kOk, Bluish));
  Click(p, picker::kOk.x, picker::kOk.y);
  const ShownWindow box = WaitWindow(nullptr, L"提示");
  ASSERT_TRUE(box.hwnd);
  ASSERT_TRUE(WaitDrawn(box, POINT{box.Width() - 8, box.Height() / 2}, White));
  ASSERT_NO_FATAL_FAILURE(AssertScreenShows("07_picker_and_box", {{"the box", box, InsidePoints(box)},
                                                                  {"the picker", p, InsidePoints(p, {picker::kOk})},
                                                                  familyWindow}));
  Key(XK_Return);
  ASSERT_TRUE(WaitGone(nullptr, L"提示", kSeen));
  Key(XK_Escape);
  ASSERT_TRUE(WaitGone(nullptr, kPickerTitle, kSeen));
}

INSTANTIATE_TEST_SUITE_P(Desktops, ShadowJourney, ::testing::Values(Kind::Xfwm4Compositing, Kind::MetacityCompositing),
                         ShadowJourney::RunName);

// The desktop switches compositing off and on while the program's windows
// show: xfwm4 by its own setting (its settings daemon runs on its bus),
// metacity replaced by one without and then with its compositor.
class CompositorJourney : public ShadowJourney {
 protected:
  CompositorJourney() { wm_.KeepSettings(); }

  // On the desktop painted one colour, with another program's window on it,
  // demo signed in and the first row of the picker sent up from the chooser
  // (held at its commit): the family window over the other program's,
  // drawn. None when a step failed.
  ShownWindow FamilyWindow() {
    HoldCommits();
    Write("first.txt", "the first upload\n");
    EXPECT_TRUE(PaintDesktop(kDesktopColour, kDesktop)) << "the compositor does not draw the desktop";
    other_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), kOther.left, kOther.top,
                                 kOther.right - kOther.left, kOther.bottom - kOther.top, 0, 0, kOtherColour);
    XStoreName(display_, other_, "another program");
    // Where it asks to be, as a program that remembers its place asks.
    XSizeHints place{};
    place.flags = USPosition | USSize;
    place.x = kOther.left;
    place.y = kOther.top;
    place.width = kOther.right - kOther.left;
    place.height = kOther.bottom - kOther.top;
    XSetWMNormalHints(display_, other_, &place);
    XMapWindow(display_, other_);
    XSync(display_, False);
    EXPECT_TRUE(WaitFor([&] { return Viewable(other_); }, kSeen)) << "the other program's window does not show";
    StartLumora("");
    if (HasFailure()) return ShownWindow{};
    const ShownWindow main = UploadFirstRowFromTheChooser();
    if (!main.hwnd || !WaitDrawn(main, family::kUploadButton, Bluish)) return ShownWindow{};
    return main;
  }

  // Points on a ring just outside a window: where its drop shadow's margin
  // would be.
  static std::vector<POINT> Ring(const ShownWindow& w) {
    std::vector<POINT> ring;
    for (int d : {1, 3, 6}) {
      ring.push_back(POINT{w.Width() / 3, w.Height() - 1 + d});
      ring.push_back(POINT{w.Width() * 2 / 3, w.Height() - 1 + d});
      ring.push_back(POINT{-d, w.Height() / 2});
      ring.push_back(POINT{w.Width() - 1 + d, w.Height() / 2});
    }
    return ring;
  }
  // With nothing compositing: no window has a margin, and nothing black
  // shows just outside any (a margin no compositor draws shows black).
  bool NoMarginShows(const std::vector<ShownWindow>& windows, std::string* why) {
    for (const ShownWindow& w : windows) {
      const Window xid = XWindowOf(w);
      if (!xid) {
        *why = "a window is not on the screen";
        return false;
      }
      if (ShadowMargin(xid).left || ShadowMargin(xid).bottom) {
        *why = "a window keeps its margin";
        return false;
      }
      for (const POINT& p : Ring(w))
        if (Pixel(w, p.x, p.y) == 0x000000) {
          *why = "black just outside a window at " + std::to_string(p.x) + "," + std::to_string(p.y);
          return false;
        }
    }
    return true;
  }
  // With a compositor: each window has its margin, and its shadow shows
  // below it.
  bool ShadowsShow(const std::vector<ShownWindow>& windows, std::string* why) {
    for (const ShownWindow& w : windows) {
      const Window xid = XWindowOf(w);
      if (!xid || !ShadowMargin(xid).bottom) {
        *why = "a window has no margin";
        return false;
      }
      if (!CompositorCaughtUp()) return false;
      if (!ShadowShowsAt(w, POINT{w.Width() / 3, w.Height() + 2}, Pixel(ShownWindow{}, kDesktop.x, kDesktop.y)) &&
          !ShadowShowsAt(w, POINT{w.Width() / 3, w.Height() + 2}, 0xFFFFFF)) {
        *why = "no shadow below a window";
        return false;
      }
    }
    return true;
  }

  // The icon's menu over the family window, once drawn.
  ShownWindow OpenMenu() {
    POINT icon{};
    EXPECT_TRUE(WaitFor([&] { return TrayIconCentre(&icon); }, kSeen));
    input_->Click(icon.x, icon.y, 3);
    const ShownWindow menu = WaitWindow(L"MenuWnd");
    EXPECT_TRUE(menu.hwnd && WaitPainted(menu, InsidePoints(menu)));
    return menu;
  }
  // What shows over the family window while compositing switches: the
  // icon's menu, or a window chosen from it.
  enum class Over { Menu, Settings, About };
  static const char* Name(Over over) {
    return over == Over::Menu ? "menu" : over == Over::Settings ? "settings" : "about";
  }
  // `over` opened over the family window: that window, drawn, with the
  // points of it to compare.
  Seen Open(Over over) {
    const ShownWindow menu = OpenMenu();
    if (!menu.hwnd) return Seen{};
    if (over == Over::Menu) return Seen{"the menu", menu, InsidePoints(menu)};
    const bool settings = over == Over::Settings;
    Click(menu, menu.Width() / 2, settings ? trayicon::kSignedInSettingsItemY : trayicon::kSignedInAboutItemY);
    const ShownWindow w = settings ? WaitWindow(L"SettingWnd", L"设置") : WaitWindow(L"AboutWnd");
    if (!w.hwnd) return Seen{};
    if (settings) {
      EXPECT_TRUE(WaitDrawn(w, settings::kOk, Bluish));
      return Seen{"the settings window", w, InsidePoints(w, {settings::kOk})};
    }
    EXPECT_TRUE(WaitPainted(w, InsidePoints(w)));
    return Seen{"the about window", w, InsidePoints(w)};
  }
  // Escape closes it, and it is off the screen.
  void Close(const Seen& open) {
    Key(XK_Escape);
    ASSERT_TRUE(WaitFor([&] { return !Shows(open.window.hwnd) && !XWindowOf(open.window); }, kSeen))
        << open.name << " did not close on Escape";
  }
  // Where the family window shows, away from the window open over it, the
  // screen shows neither the other program's window nor black (what a
  // window's place holds that nothing drew): a grid of points 40 apart.
  bool FamilyShowsWhole(const ShownWindow& main, const Seen& open, std::string* why) {
    RECT over = open.window.rect;
    plat::InflateRect(&over, 30, 30);
    const Area face = Grab(main, RECT{0, 0, main.Width(), main.Height()});
    if (face.rgb.empty()) return false;
    for (int y = 8; y < face.height - 8; y += 40)
      for (int x = 8; x < face.width - 8; x += 40) {
        const POINT onScreen{main.Left() + x, main.Top() + y};
        if (open.window.hwnd && plat::PtInRect(&over, onScreen)) continue;
        const unsigned long rgb = face.At(x, y);
        if (rgb == kOtherColour || rgb == 0x000000) {
          char line[120];
          std::snprintf(line, sizeof line, "the family window shows %06lx at %d,%d", rgb, x, y);
          *why = line;
          return false;
        }
      }
    return true;
  }
  // The family window stands over the other program's window, as before.
  bool FamilyOverTheOther(const ShownWindow& main) {
    const std::vector<Window> stack = Stacking();
    const auto at = [&](Window xid) { return std::find(stack.begin(), stack.end(), TopLevelOf(xid)) - stack.begin(); };
    const Window xid = XWindowOf(main);
    return xid && at(xid) > at(other_);
  }
  // After a switch to `on`, within a few seconds: with nothing compositing
  // no margin (nothing black just outside the windows), with a compositor
  // the shadow around each; the family window over the other program's; each
  // face on the screen as its own picture.
  void AssertFollowed(const std::string& step, bool on, const ShownWindow& main, const Seen& open) {
    std::vector<ShownWindow> shadowed{main};
    // The menu's shadow is drawn by a window of its own.
    if (open.window.hwnd && open.name != "the menu") shadowed.push_back(open.window);
    std::string why;
    const bool followed = WaitFor(
        [&] {
          return (on ? ShadowsShow(shadowed, &why) : NoMarginShows(shadowed, &why)) && FamilyOverTheOther(main) &&
                 CompositorCaughtUp() && FamilyShowsWhole(main, open, &why);
        },
        10s);
    // Where it was: the server shows an X window of it at the same place.
    for (const ShownWindow& w : shadowed) EXPECT_TRUE(XWindowOf(w)) << step << ": a window moved or went";
    EXPECT_TRUE(FamilyOverTheOther(main)) << step << ": the family window lies under the other program's";
    std::vector<Seen> seen{{"the family window", main, InsidePoints(main, {family::kUploadButton})}};
    if (open.window.hwnd) seen.insert(seen.begin(), open);
    ASSERT_NO_FATAL_FAILURE(AssertScreenShows(step, seen));
    ASSERT_TRUE(followed) << step << ": " << why;
  }

  // The family window and "设置" from the icon's menu over it, on the
  // desktop as it starts; compositing switched the other way and back.
  void FollowTheCompositor() {
    const ShownWindow main = FamilyWindow();
    ASSERT_TRUE(main.hwnd);
    const Seen setting = Open(Over::Settings);
    ASSERT_TRUE(setting.window.hwnd);
    const bool atStart = plat::testing::WindowManager::Compositing(GetParam());
    const bool states[] = {atStart, !atStart, atStart};
    for (size_t i = 0; i < std::size(states); ++i) {
      const bool on = states[i];
      const std::string step = "compositor_0" + std::to_string(i + 1) + (on ? "_on" : "_off");
      if (i > 0) {
        ASSERT_TRUE(wm_.SetCompositing(on)) << "the desktop did not switch compositing " << (on ? "on" : "off");
      }
      ASSERT_NO_FATAL_FAILURE(AssertFollowed(step, on, main, setting));
    }
    ASSERT_NO_FATAL_FAILURE(Close(setting));
  }

  static constexpr RECT kOther{300, 100, 1000, 600};
  static constexpr unsigned long kOtherColour = 0x808890;
  Window other_ = 0;
};

TEST_P(CompositorJourney, TheWindowsFollowTheCompositorAsItGoesAndComes) { FollowTheCompositor(); }

// xfwm4's compositing flapped (off, on, off, on at once) while the icon's
// menu, "关于" or "设置" shows over the family window: each time the family
// window stays over the other program's window, every window keeps its
// face and its shadow, and the window open closes on Escape.
class FlappingCompositorJourney : public CompositorJourney {};

TEST_P(FlappingCompositorJourney, TheWindowsKeepTheirPlacesWhileTheCompositorFlaps) {
  const ShownWindow main = FamilyWindow();
  ASSERT_TRUE(main.hwnd);
  ASSERT_NO_FATAL_FAILURE(AssertFollowed("flap_01_before", true, main, Seen{}));
  for (const Over over : {Over::Menu, Over::About, Over::Settings}) {
    SCOPED_TRACE(Name(over));
    const Seen open = Open(over);
    ASSERT_TRUE(open.window.hwnd);
    ASSERT_TRUE(wm_.FlapCompositing(true, 2)) << "the desktop did not flap compositing";
    ASSERT_NO_FATAL_FAILURE(AssertFollowed(std::string("flap_02_") + Name(over), true, main, open));
    ASSERT_NO_FATAL_FAILURE(Close(open));
  }
  ASSERT_NO_FATAL_FAILURE(AssertFollowed("flap_03_after", true, main, Seen{}));
}

INSTANTIATE_TEST_SUITE_P(Desktops, FlappingCompositorJourney, ::testing::Values(Kind::Xfwm4Compositing),
                         ShadowJourney::RunName);

// The family window asked maximised through the manager, as wmctrl asks
// it (_NET_WM_STATE): its layout has no size box, so it tells the manager
// its size is fixed and the manager leaves it as it is, its face as its own
// picture with its shadow around it.
TEST_P(CompositorJourney, TheFamilyWindowAskedMaximisedThroughTheManagerStaysAsItIs) {
  const ShownWindow main = FamilyWindow();
  ASSERT_TRUE(main.hwnd);
  const Seen familyWindow{"the family window", main, InsidePoints(main, {family::kUploadButton})};
  ASSERT_NO_FATAL_FAILURE(AssertScreenShows("maximise_01_before", {familyWindow}));
  const Window xid = XWindowOf(main);
  ASSERT_TRUE(xid);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.format = 32;
  ev.xclient.window = xid;
  ev.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
  ev.xclient.data.l[0] = 1;  // add
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  ev.xclient.data.l[2] = static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  ev.xclient.data.l[3] = 1;
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(display_, False);
  ASSERT_TRUE(wm_.Settle());
  const std::optional<ShownWindow> now = Find(L"CFMMainWndFrame");
  ASSERT_TRUE(now);
  EXPECT_TRUE(plat::EqualRect(&now->rect, &main.rect)) << "the manager resized the family window";
  EXPECT_EQ(ShadowMargin(XWindowOf(*now)).bottom, 12) << "the family window lost its margin";
  EXPECT_TRUE(ShadowShowsAt(*now, POINT{-2, now->Height() / 2}, kDesktopColour)) << "no shadow beside it";
  ASSERT_NO_FATAL_FAILURE(AssertScreenShows("maximise_02_asked", {{"the family window", *now, InsidePoints(*now)}}));
}

INSTANTIATE_TEST_SUITE_P(Desktops, CompositorJourney,
                         ::testing::Values(Kind::Xfwm4Compositing, Kind::MetacityCompositing), ShadowJourney::RunName);

// Another window manager takes the screen from the one there, as a person
// runs one with --replace from a terminal, while "设置" shows over the
// family window: openbox replaced by xfwm4 with its compositor, and that by
// metacity with its own. Both windows stay where they were with their
// faces, the family window over the other program's; "设置" keeps the
// keyboard and closes on Escape typed at once; the family window's menu and
// the icon's menu open.
class ManagerReplacedJourney : public CompositorJourney {
 protected:
  static Kind ReplacedBy(Kind kind) {
    return kind == Kind::Openbox ? Kind::Xfwm4Compositing : Kind::MetacityCompositing;
  }
  // The window has the keyboard (its X window, made again or not).
  bool HasTheKeyboard(const ShownWindow& w) {
    const Window xid = XWindowOf(w);
    return xid && Focus() == xid;
  }
};

TEST_P(ManagerReplacedJourney, TheWindowsStayAndKeepTheKeyboardWhenAnotherManagerTakesTheScreen) {
  using WindowManager = plat::testing::WindowManager;
  const ShownWindow main = FamilyWindow();
  ASSERT_TRUE(main.hwnd);
  const Seen setting = Open(Over::Settings);
  ASSERT_TRUE(setting.window.hwnd);
  ASSERT_TRUE(WaitFor([&] { return HasTheKeyboard(setting.window); }, kSeen)) << "设置 does not have the keyboard";
  ASSERT_NO_FATAL_FAILURE(AssertFollowed("replace_01_before", WindowManager::Compositing(GetParam()), main, setting));

  const Kind next = ReplacedBy(GetParam());
  ASSERT_TRUE(wm_.Replace(next)) << WindowManager::Name(next) << " did not take the screen";
  RenewSpeck();
  const bool keyboard = WaitFor([&] { return HasTheKeyboard(setting.window); }, 10s);
  ASSERT_NO_FATAL_FAILURE(
      AssertFollowed(std::string("replace_02_") + WindowManager::Name(next), WindowManager::Compositing(next), main,
                     setting));
  EXPECT_TRUE(keyboard) << "设置 lost the keyboard: " << Described(XWindowOf(setting.window));
  ASSERT_NO_FATAL_FAILURE(Close(setting));

  Click(main, family::kMenuButton.x, family::kMenuButton.y);
  const ShownWindow topMenu = WaitWindow(L"MenuWnd", nullptr, nullptr, kSeen);
  ASSERT_TRUE(topMenu.hwnd) << "the family window's menu does not open";
  ASSERT_TRUE(WaitPainted(topMenu, InsidePoints(topMenu)));
  Shot("shadow_journey_replace_03_family_menu_" + Desktop());
  Key(XK_Escape);
  ASSERT_TRUE(WaitGone(L"MenuWnd", nullptr, kSeen));
  const ShownWindow menu = OpenMenu();
  ASSERT_TRUE(menu.hwnd) << "the icon's menu does not open";
  Shot("shadow_journey_replace_04_icon_menu_" + Desktop());
  Key(XK_Escape);
  ASSERT_TRUE(WaitGone(L"MenuWnd", nullptr, kSeen));
}

INSTANTIATE_TEST_SUITE_P(Desktops, ManagerReplacedJourney, ::testing::Values(Kind::Openbox, Kind::Xfwm4Compositing),
                         ShadowJourney::RunName);

// The program started while nothing composites (xfwm4 with its setting
// off, metacity without its compositor), a compositor switched on later
// while its windows show: the family window, shown since, and "设置" gain
// their shadows without being shown again.
class CompositorLaterJourney : public CompositorJourney {};

TEST_P(CompositorLaterJourney, TheWindowsShownWithoutACompositorGainTheirShadowsAsOneComes) { FollowTheCompositor(); }

INSTANTIATE_TEST_SUITE_P(Desktops, CompositorLaterJourney, ::testing::Values(Kind::Xfwm4, Kind::Metacity),
                         ShadowJourney::RunName);

}  // namespace shadowjourney
