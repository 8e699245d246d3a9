// The upload picker and the sign-in window as a person works them: `Lumora`
// under Xvfb (no window manager) against the emulator, driven only by XTest
// pointer and key input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/windows/picker_journey_fixture.h"

// A namespace of its own: the unity batch's other journeys have names of
// their own for the layout's places.
namespace pickerjourney {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace login = journeylayout::login;
namespace chooser = journeylayout::chooser;
namespace family = journeylayout::family;
namespace picker = journeylayout::picker;
using journeytest::Bluish;
using journeytest::kSeen;
using journeytest::Reddish;
using journeytest::ShownWindow;
using journeytest::WaitFor;
using plat::POINT;
using plat::RECT;

class PickerAndSignInJourney : public journeytest::PickerJourneyFixture {};

// Keys and check boxes as a file chooser has them, the header clear of the
// scrolled rows, and a name typed into "文件名" uploaded with OK alone.
TEST_F(PickerAndSignInJourney, TheUploadPickerWorksAsAFileChooser) {
  // One folder and twelve files: more rows than the list shows.
  folders_.Write(folders_.home() / "docs" / "inside.txt", "in a folder\n");
  for (int i = 1; i <= 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.txt", i);
    Write(name, std::string("file ") + name + "\n");
  }
  StartLumora("");
  if (HasFatalFailure()) return;
  const ShownWindow p = OpenPicker();
  ASSERT_TRUE(p.hwnd);
  Shot("picker_journey_01_open");

  // A click on the first file, then Ctrl+A: every row ticked.
  Click(p, picker::kRowX, PickerRowY(1));
  ASSERT_TRUE(WaitFor([&] { return OnlyTickedAt(p, PickerRowY(1)); }, kSeen));
  Key(XK_a, {XK_Control_L});
  ASSERT_TRUE(WaitFor([&] { return AllTicked(p, 7); }, kSeen));
  Shot("picker_journey_02_all");

  // The first file alone, then Shift+End: from it to the last, scrolled to
  // the end; the header stays clear of the rows above the list's top.
  SpaceClicks();
  Click(p, picker::kRowX, PickerRowY(1));
  ASSERT_TRUE(WaitFor([&] { return OnlyTickedAt(p, PickerRowY(1)); }, kSeen));
  EXPECT_TRUE(HeaderClear(p));
  Key(XK_End, {XK_Shift_L});
  ASSERT_TRUE(WaitFor([&] { return AllTicked(p, 7); }, kSeen));
  Shot("picker_journey_03_shift_end");
  EXPECT_TRUE(HeaderClear(p));
  // Scrolled back up by the wheel and by the scroll bar's thumb, the rows
  // still stay below the header.
  const Ticks atEnd = ReadTicks(p);
  Click(p, picker::kRowX, PickerRowY(3), 4);
  ASSERT_TRUE(WaitFor([&] { return ReadTicks(p).ticked != atEnd.ticked; }, kSeen));
  EXPECT_TRUE(HeaderClear(p));
  Move(p, picker::kThumbX, picker::kThumbY);
  input_->Button(1, true);
  for (int y = picker::kThumbY; y >= picker::kThumbY - 40; y -= 2) Move(p, picker::kThumbX, y);
  input_->Button(1, false);
  ASSERT_TRUE(WaitFor([&] { return ReadTicks(p).ticked.size() >= 7 && HeaderClear(p); }, kSeen));
  Shot("picker_journey_04_scrolled_up");
  EXPECT_TRUE(HeaderClear(p));

  // End: the last alone, at the list's bottom; Up: the one above alone. A
  // Ctrl+click on it leaves nothing ticked.
  const int last = picker::kListBottom - picker::kRowHeight / 2;
  Key(XK_End);
  ASSERT_TRUE(WaitFor([&] { return OnlyTickedAt(p, last); }, kSeen));
  Key(XK_Up);
  ASSERT_TRUE(WaitFor([&] { return OnlyTickedAt(p, last - picker::kRowHeight); }, kSeen));
  CtrlClick(p, picker::kRowX, last - picker::kRowHeight);
  ASSERT_TRUE(WaitFor([&] { return ReadTicks(p).ticked.empty(); }, kSeen));
  Shot("picker_journey_05_none");

  // A name typed into "文件名", then OK: it goes up, nothing else.
  Click(p, picker::kFileName.x, picker::kFileName.y);
  Type("f11.txt");
  Shot("picker_journey_06_typed");
  Click(p, picker::kOk.x, picker::kOk.y);
  const bool gone = WaitGone(nullptr, kPickerTitle, kSeen);
  if (!gone) Shot("picker_journey_06_refused");
  ASSERT_TRUE(gone);
  ASSERT_TRUE(WaitFor([&] { return FamilyFiles().count("f11.txt") != 0; }, 180s));
  EXPECT_EQ(FamilyFiles().size(), 1u);
  EXPECT_EQ(FamilyFiles().at("f11.txt"), Md5Of(folders_.home() / "f11.txt"));
}

// While the family window's upload picker runs, the window takes no input:
// clicks on its tabs and buttons change nothing and open nothing, the picker
// stays above it and keeps the keys. Once the picker is cancelled, the
// window works again.
TEST_F(PickerAndSignInJourney, TheFamilyWindowTakesNoInputWhileItsPickerRuns) {
  Write("first.txt", "the first upload\n");
  StartLumora("");
  if (HasFatalFailure()) return;
  // The chooser's picker sends one file up and the family window comes.
  const ShownWindow main = UploadFirstRowFromTheChooser();
  ASSERT_TRUE(main.hwnd);
  Shot("modal_journey_01_family");

  // Its own picker, over it.
  Click(main, family::kUploadButton.x, family::kUploadButton.y);
  const ShownWindow p = WaitWindow(nullptr, kPickerTitle);
  ASSERT_TRUE(p.hwnd);
  ASSERT_TRUE(WaitFor([&] { return Bluish(Pixel(p, picker::kOk.x, picker::kOk.y)); }, kSeen));
  ASSERT_TRUE(StackedAbove(p, main));
  Shot("modal_journey_02_picker");

  // The transfer tab, the upload tab and its button (where the picker now
  // covers it), the menu and the close button. Then a row of the picker:
  // once its tick shows, the clicks before it have been handled.
  for (POINT at : {family::kTransferTab, family::kUploadTab, family::kUploadButton, family::kMenuButton,
                   family::kCloseButton})
    Click(main, at.x, at.y);
  Click(p, picker::kRowX, PickerRowY(0));
  ASSERT_TRUE(WaitFor([&] { return OnlyTickedAt(p, PickerRowY(0)); }, kSeen));
  Shot("modal_journey_03_clicked");
  EXPECT_TRUE(TabSelected(main, family::kUploadTab));
  EXPECT_FALSE(TabSelected(main, family::kTransferTab));
  EXPECT_EQ(CountShown(nullptr, kPickerTitle), 1u);
  EXPECT_EQ(CountShown(L"MenuWnd"), 0u);
  EXPECT_TRUE(Find(L"CFMMainWndFrame").has_value());
  EXPECT_TRUE(StackedAbove(p, main));
  EXPECT_TRUE(Bluish(Pixel(p, picker::kOk.x, picker::kOk.y)));

  // The keys are the picker's: Escape cancels it, nothing more goes up.
  Key(XK_Escape);
  ASSERT_TRUE(WaitGone(nullptr, kPickerTitle, kSeen));
  Shot("modal_journey_04_cancelled");
  EXPECT_TRUE(Find(L"CFMMainWndFrame").has_value());

  // The window works again: its transfer tab switches the page.
  Click(main, family::kTransferTab.x, family::kTransferTab.y);
  ASSERT_TRUE(WaitFor(
      [&] { return TabSelected(main, family::kTransferTab) && !TabSelected(main, family::kUploadTab); }, kSeen));
  Shot("modal_journey_05_transfer_tab");
  ASSERT_TRUE(WaitFor([&] { return FamilyFiles().count("first.txt") != 0; }, 180s));
  EXPECT_EQ(FamilyFiles().size(), 1u);
}

// demo was remembered; alice signs in by QR code, so the next start offers
// alice. Its drop-down opens over the window (no window manager here); demo
// is picked from it, a wrong password shows the error, which goes as the
// person types again; demo signs in, so the next start offers demo.
TEST_F(PickerAndSignInJourney, TheSignInWindowOffersTheLastAccountAndItsDropDownOpensOverIt) {
  folders_.Write(folders_.dataFolder() / "userinfo.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><cur_user>demo</cur_user>"
                 "<cur_loginName>demo</cur_loginName><acc_list><acc user=\"demo\" loginName=\"demo\" mobile=\"\" "
                 "auto_login=\"0\" firstlogin=\"0\" uploadpath=\"\" cached_token=\"\"/></acc_list></info>\n");

  // 1. alice scans the code.
  StartLumora("");
  if (HasFatalFailure()) return;
  ShownWindow login = SignInWindow();
  ASSERT_TRUE(login.hwnd);
  Shot("sign_in_journey_01_qr");
  ASSERT_TRUE(WaitFor([&] { return emu_->ConfirmQr("", "alice"); }, kSeen));
  ASSERT_TRUE(WaitGone(L"LoginWndFrame"));
  ASSERT_TRUE(WaitWindow(L"SelecteFamilyWndFrame").hwnd);
  ASSERT_TRUE(WaitFor([&] { return CurrentUserInFile() == "alice"; }, kSeen)) << CurrentUserInFile();
  EndLumora();

  // 2. alice offered; demo picked from the drop-down over the window.
  StartLumora("");
  if (HasFatalFailure()) return;
  login = SignInWindow();
  ASSERT_TRUE(login.hwnd);
  Shot("sign_in_journey_02_offered");
  Click(login, login::kDropArrow.x, login::kDropArrow.y);
  const ShownWindow drop = WaitWindow(L"ComboWnd");
  ASSERT_TRUE(drop.hwnd);
  // Its two rows are drawn where the person sees them: above the window.
  ASSERT_TRUE(WaitFor([&] { return AnyDark(drop, RECT{10, 5, 90, drop.Height() - 5}); }, kSeen));
  ASSERT_TRUE(WaitFor([&] { return StackedAbove(drop, login); }, kSeen));
  Shot("sign_in_journey_03_drop_down");
  // alice first (the current one), then demo.
  Click(drop, login::kRowX, login::kFirstRowY + login::kRowHeight);
  ASSERT_TRUE(WaitGone(L"ComboWnd"));

  // A wrong password: the error line. One key typed: it goes.
  Click(login, login::kPassword.x, login::kPassword.y);
  Type("wrong1");
  Key(XK_Return);
  ASSERT_TRUE(WaitFor([&] { return AnyPixel(login, login::kErrorLine, Reddish); }, kSeen));
  Shot("sign_in_journey_04_error");
  // Back into the password (Enter took the keyboard from it), at its end.
  Click(login, login::kPassword.x, login::kPassword.y);
  Key(XK_End);
  Key(XK_BackSpace);
  ASSERT_TRUE(WaitFor([&] { return !AnyPixel(login, login::kErrorLine, Reddish); }, kSeen));
  Shot("sign_in_journey_05_error_gone");
  for (int i = 0; i < 5; ++i) Key(XK_BackSpace);
  Type("demo123");
  Key(XK_Return);
  ASSERT_TRUE(WaitGone(L"LoginWndFrame"));
  ASSERT_TRUE(WaitWindow(L"SelecteFamilyWndFrame").hwnd);
  ASSERT_TRUE(WaitFor([&] { return CurrentUserInFile() == "demo"; }, kSeen)) << CurrentUserInFile();
  EndLumora();

  // 3. demo offered: the password alone signs demo in.
  StartLumora("");
  if (HasFatalFailure()) return;
  login = SignInWindow();
  ASSERT_TRUE(login.hwnd);
  Shot("sign_in_journey_06_offered_again");
  SignInWithPassword(login, "demo123");
  EXPECT_EQ(CurrentUserInFile(), "demo");
}

}  // namespace pickerjourney
