// The notification icon's menu of `Lumora` as a person meets it, on a bare X
// server and under a window manager (openbox), driven by XTest input alone:
// the menu a right click on the icon opens closes on a press anywhere
// outside it, on the desktop or on a window of the program, and that press
// does nothing more. Its "打开 Veyra云盘" brings a minimised family window
// back, under openbox and under a manager that refuses an activation older
// than the latest user action it knows (xfwm4 with its focus stealing
// prevention on).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "app/windows/picker_journey_fixture.h"

// A namespace of its own: the unity batch's other journeys have names of
// their own for the layout's places.
namespace traymenujourney {

using namespace std::chrono_literals;
namespace login = journeylayout::login;
namespace trayicon = journeylayout::trayicon;
using journeytest::Area;
using journeytest::Dark;
using journeytest::kSeen;
using journeytest::ShownWindow;
using journeytest::Span;
using journeytest::WaitFor;
using plat::POINT;
using plat::RECT;
using Kind = plat::testing::WindowManager::Kind;

// The text of the sign-in window's user and password fields.
constexpr RECT kUserText{login::kUser.x - 90, login::kUser.y - 9, login::kUser.x + 110, login::kUser.y + 9};
constexpr RECT kPasswordText{login::kPassword.x - 90, login::kPassword.y - 9, login::kPassword.x + 110,
                             login::kPassword.y + 9};
// A place of the desktop that nothing covers.
constexpr POINT kDesktop{40, 40};

class TrayMenuJourney : public journeytest::PickerJourneyFixture, public ::testing::WithParamInterface<bool> {
 protected:
  TrayMenuJourney() { underWindowManager_ = GetParam(); }

  std::string Desktop() const { return underWindowManager_ ? "openbox" : "bare"; }
  // Input is taken in order: once a letter typed into the sign-in window's
  // user field after everything before shows there (a mark wider than the
  // caret), no menu that input could open is on its way. The letter goes
  // again after.
  void ExpectNoMenuAfterInput(const ShownWindow& signIn) {
    const auto letter = [&] {
      const std::vector<Span> marks = Spans(signIn, kUserText, Dark, 1);
      return std::any_of(marks.begin(), marks.end(), [](const Span& m) { return m.Width() >= 4; });
    };
    ASSERT_FALSE(letter());
    Click(signIn, login::kUser.x, login::kUser.y);
    Type("w");
    ASSERT_TRUE(WaitFor(letter, kSeen));
    EXPECT_EQ(CountShown(L"MenuWnd"), 0u);
    Key(XK_BackSpace);
    ASSERT_TRUE(WaitFor([&] { return !letter(); }, kSeen));
  }
  // A right click on the icon: its menu, once drawn.
  ShownWindow OpenMenu(POINT icon) {
    input_->Click(icon.x, icon.y, 3);
    const ShownWindow m = WaitWindow(L"MenuWnd");
    EXPECT_TRUE(m.hwnd && WaitFor([&] { return AnyDark(m, RECT{0, 0, m.Width(), m.Height()}); }, kSeen));
    return m;
  }
};

// Opened, closed by a press on the desktop; opened again, closed by a press
// on the sign-in window's user field, which does not take the keyboard: the
// letters typed next show nowhere there.
TEST_P(TrayMenuJourney, APressOutsideTheIconsMenuClosesItAndDoesNothingMore) {
  StartLumora("");
  if (HasFatalFailure()) return;
  const ShownWindow signIn = SignInWindow();
  ASSERT_TRUE(signIn.hwnd);
  ASSERT_FALSE(plat::PtInRect(&signIn.rect, kDesktop));
  POINT icon{};
  ASSERT_TRUE(WaitFor([&] { return TrayIconCentre(&icon); }, kSeen));

  ShownWindow menu = OpenMenu(icon);
  ASSERT_TRUE(menu.hwnd);
  Shot("tray_menu_journey_01_open_" + Desktop());
  input_->Click(kDesktop.x, kDesktop.y);
  ASSERT_TRUE(WaitGone(L"MenuWnd", nullptr, kSeen));
  Shot("tray_menu_journey_02_closed_by_the_desktop_" + Desktop());
  const Area userField = Grab(signIn, kUserText);

  menu = OpenMenu(icon);
  ASSERT_TRUE(menu.hwnd);
  Click(signIn, login::kUser.x, login::kUser.y);
  ASSERT_TRUE(WaitGone(L"MenuWnd", nullptr, kSeen));
  Type("zz");
  // Input is taken in order: once the password field, clicked after them,
  // shows its caret or what is typed there, the keys have been.
  Click(signIn, login::kPassword.x, login::kPassword.y);
  Type("x");
  ASSERT_TRUE(WaitFor([&] { return AnyDark(signIn, kPasswordText); }, kSeen));
  Shot("tray_menu_journey_03_closed_by_the_sign_in_window_" + Desktop());
  EXPECT_TRUE(Grab(signIn, kUserText).rgb == userField.rgb) << "the user field took the press or the keys";
}

// A right click on the icon while its menu is open gives one fresh menu,
// every time, however the server gave the click (the open menu holds the
// pointer); Escape closes it and none comes back. A left click on the icon
// while the menu is open closes it and opens none.
TEST_P(TrayMenuJourney, ARightClickOnTheIconWhileItsMenuIsOpenGivesOneFreshMenu) {
  StartLumora("");
  if (HasFatalFailure()) return;
  const ShownWindow signIn = SignInWindow();
  ASSERT_TRUE(signIn.hwnd);
  POINT icon{};
  ASSERT_TRUE(WaitFor([&] { return TrayIconCentre(&icon); }, kSeen));

  ShownWindow menu = OpenMenu(icon);
  ASSERT_TRUE(menu.hwnd);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    input_->Click(icon.x, icon.y, 3);
    const ShownWindow fresh = WaitWindow(L"MenuWnd", nullptr, menu.hwnd, kSeen);
    ASSERT_TRUE(fresh.hwnd);
    ASSERT_TRUE(WaitFor([&] { return AnyDark(fresh, RECT{0, 0, fresh.Width(), fresh.Height()}); }, kSeen));
    EXPECT_EQ(CountShown(L"MenuWnd"), 1u);
    if (round == 0) Shot("tray_menu_journey_04_fresh_menu_" + Desktop());
    menu = fresh;
  }
  Key(XK_Escape);
  ASSERT_TRUE(WaitGone(L"MenuWnd", nullptr, kSeen));
  ExpectNoMenuAfterInput(signIn);
  Shot("tray_menu_journey_05_closed_by_escape_" + Desktop());

  menu = OpenMenu(icon);
  ASSERT_TRUE(menu.hwnd);
  input_->Click(icon.x, icon.y);
  ASSERT_TRUE(WaitGone(L"MenuWnd", nullptr, kSeen));
  ExpectNoMenuAfterInput(signIn);
  Shot("tray_menu_journey_06_closed_by_a_left_click_on_the_icon_" + Desktop());
}

INSTANTIATE_TEST_SUITE_P(Desktops, TrayMenuJourney, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("UnderOpenbox") : std::string("OnABareServer");
                         });

class OpenFromTheMenuJourney : public journeytest::DesktopJourneyFixture {
 protected:
  // A right click on the icon: its menu, once drawn.
  ShownWindow OpenMenu() {
    POINT icon{};
    EXPECT_TRUE(WaitFor([&] { return TrayIconCentre(&icon); }, kSeen));
    input_->Click(icon.x, icon.y, 3);
    const ShownWindow menu = WaitWindow(L"MenuWnd");
    EXPECT_TRUE(menu.hwnd && WaitFor([&] { return AnyDark(menu, RECT{0, 0, menu.Width(), menu.Height()}); }, kSeen));
    return menu;
  }
};

// The family window minimised as a task bar asks it, while another
// program's window shows, which then has the keyboard. The icon's menu
// closed by Escape leaves the keyboard with that program, as before it
// opened. "打开 Veyra云盘" from the menu brings the window back, with the
// keyboard; twice, the second time after a click of the person's on the
// window itself (which a manager may see).
TEST_P(OpenFromTheMenuJourney, OpenFromTheIconsMenuBringsTheMinimisedFamilyWindowBack) {
  const ShownWindow main = FamilyWindowWithAHeldUpload();
  ASSERT_TRUE(main.hwnd);
  Window mainX = 0;
  ASSERT_TRUE(WaitFor([&] { return (mainX = XWindowOf(main)) != 0 && Back(mainX); }, kSeen)) << Described(mainX);
  const Window other = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40, 40, 300, 200, 0, 0, 0xE0E0E0);
  XStoreName(display_, other, "another program");
  XMapWindow(display_, other);
  XSync(display_, False);
  ASSERT_TRUE(WaitFor([&] { return Viewable(other); }, kSeen));
  Shot("tray_menu_journey_07_family_" + Desktop());

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    plat::testing::DesktopMinimise(display_, mainX);
    ASSERT_TRUE(WaitFor([&] { return Minimised(mainX) && Focus() == other; }, kSeen)) << Described(mainX);
    if (round == 0) {
      const ShownWindow first = OpenMenu();
      ASSERT_TRUE(first.hwnd);
      const Window firstX = XWindowOf(first);
      Key(XK_Escape);
      ASSERT_TRUE(WaitGone(L"MenuWnd", nullptr, kSeen)) << "the menu: " << Described(firstX) << "; " << ProgramWindows();
      EXPECT_TRUE(WaitFor([&] { return Focus() == other; }, kSeen))
          << "the keyboard did not go back to the other program: " << Focus();
      Shot("tray_menu_journey_08_menu_closed_by_escape_" + Desktop());
    }
    const ShownWindow menu = OpenMenu();
    ASSERT_TRUE(menu.hwnd);
    Shot("tray_menu_journey_09_menu_over_the_minimised_window_" + Desktop());
    Click(menu, menu.Width() / 2, trayicon::kSignedInOpenMainItemY);
    const bool back = WaitFor([&] { return Back(mainX); }, kSeen);
    Shot("tray_menu_journey_10_back_from_the_menu_" + std::to_string(round) + "_" + Desktop());
    ASSERT_TRUE(back) << Described(mainX);
    // A click on its upload tab, as a person picks up where they were.
    Click(main, journeylayout::family::kUploadTab.x, journeylayout::family::kUploadTab.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, OpenFromTheMenuJourney,
                         ::testing::Values(Kind::Openbox, Kind::Xfwm4FocusStealingPrevention, Kind::Mutter),
                         journeytest::DesktopJourneyFixture::RunName);

}  // namespace traymenujourney
