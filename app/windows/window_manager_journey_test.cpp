// `Lumora` as a desktop user runs it: under a window manager (openbox) on
// the test's own Xvfb, and on a bare X server for comparison, driven only by
// XTest pointer and key input and by the window manager's own requests
// (its close, its Alt+Tab). Nothing of ours shows that the program has not
// shown; a modal picker holds its owner against the manager's close; keys
// keep working; a fresh picker takes typing at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/windows/picker_journey_fixture.h"
#include "core/strutil.h"

#include <X11/Xatom.h>

// A namespace of its own: the unity batch's other journeys have names of
// their own for the layout's places.
namespace wmjourney {

using namespace std::chrono_literals;
namespace family = journeylayout::family;
namespace login = journeylayout::login;
namespace picker = journeylayout::picker;
using journeytest::Bluish;
using journeytest::kSeen;
using journeytest::ShownWindow;
using journeytest::XClient;
using journeytest::WaitFor;
using plat::POINT;
using plat::RECT;

class WindowManagerJourney : public journeytest::PickerJourneyFixture, public ::testing::WithParamInterface<bool> {
 protected:
  WindowManagerJourney() { underWindowManager_ = GetParam(); }

  // The program's mapped X windows that none of its shown windows accounts
  // for (same title and size): what a person sees that the program never
  // showed.
  std::vector<XClient> UnshownMapped() {
    std::vector<plat::win::xproc::RemoteWindow> shown;
    for (const auto& w : plat::win::xproc::ListOthers())
      if (w.style & plat::WS_VISIBLE) shown.push_back(w);
    std::vector<XClient> out;
    for (const XClient& c : MappedClients()) {
      auto same = std::find_if(shown.begin(), shown.end(), [&](const plat::win::xproc::RemoteWindow& w) {
        return w.title == c.title && w.rect.right - w.rect.left == c.rect.right - c.rect.left &&
               w.rect.bottom - w.rect.top == c.rect.bottom - c.rect.top;
      });
      if (same == shown.end()) out.push_back(c);
      else shown.erase(same);
    }
    return out;
  }
  // Nothing unshown stays mapped: a moment's lag of the server behind the
  // program passes, a window left mapped does not.
  void ExpectNothingUnshownMapped(const std::string& when) {
    std::vector<XClient> left;
    const bool clear = WaitFor(
        [&] {
          left = UnshownMapped();
          return left.empty();
        },
        20s);
    std::string list;
    for (const XClient& c : left)
      list += " \"" + WideToUtf8(c.title) + "\" " + std::to_string(c.rect.right - c.rect.left) + "x" +
              std::to_string(c.rect.bottom - c.rect.top) + " at " + std::to_string(c.rect.left) + "," +
              std::to_string(c.rect.top) + ";";
    EXPECT_TRUE(clear) << when << ": mapped but never shown:" << list;
  }

  // Whether the "提示" box over the picker shows.
  static bool TipBoxShown() { return Find(nullptr, L"提示").has_value(); }
  // Whether the picker's OK button shows that it has the keyboard: its
  // white ring inside the blue face, left of the text.
  bool OkShowsFocus(const ShownWindow& p) {
    return AnyPixel(p, RECT{picker::kOk.x - 58, picker::kOk.y - 8, picker::kOk.x - 52, picker::kOk.y + 8},
                    [](unsigned long rgb) { return rgb == 0xFFFFFF; });
  }
  // A question box, once the server shows it and it is drawn (its white
  // face beside the text).
  bool QuestionShown() {
    const std::optional<ShownWindow> b = Find(L"MessageBoxWnd");
    return b && XWindowOf(*b) != 0 && Pixel(*b, b->Width() - 8, b->Height() / 2) == 0xFFFFFF;
  }
  // How many columns of the sign-in window's account field show letters.
  int AccountColumns(const ShownWindow& w) {
    int columns = 0;
    for (const journeytest::Span& s : Spans(w, login::kAccountText, journeytest::Dark, 1)) columns += s.Width();
    return columns;
  }
};

// Sign-in, the chooser and its picker: no window of ours shows that the
// program has not shown (the transfer tip made hidden at sign-in, the family
// window made behind the picker). The picker takes typing at once and is
// worked with keys alone: a name, Tab to its OK button (which shows it has
// the keyboard), Return: the "提示" box; Return answers it and the keyboard
// is back on the OK button; Shift+Tab to the name, which a typed name
// replaces, and Return uploads that file.
TEST_P(WindowManagerJourney, NothingUnshownMapsAndAFreshPickerIsWorkedWithKeysAlone) {
  Write("typed.txt", "typed into a fresh picker\n");
  Write("other.txt", "not picked\n");
  StartLumora("");
  if (HasFatalFailure()) return;
  const std::string run = underWindowManager_ ? "openbox" : "bare";
  const ShownWindow p = OpenPicker();
  ASSERT_TRUE(p.hwnd);
  Shot("wm_journey_01_picker_" + run);
  ExpectNothingUnshownMapped("with the chooser's picker open");

  Type("ab");
  ASSERT_TRUE(WaitFor([&] { return FileNameColumns(p) > 4; }, kSeen)) << "the typed name did not reach the field";
  EXPECT_FALSE(OkShowsFocus(p));
  Key(XK_Tab);
  ASSERT_TRUE(WaitFor([&] { return OkShowsFocus(p); }, kSeen)) << "the OK button does not show the keyboard";
  Shot("wm_journey_01_ok_focused_" + run);
  Key(XK_Return);
  ASSERT_TRUE(WaitFor(TipBoxShown, kSeen)) << "Return on OK with no such file did not ask";
  Key(XK_Return);
  ASSERT_TRUE(WaitFor([] { return !TipBoxShown(); }, kSeen)) << "Return did not answer the box";
  ASSERT_TRUE(WaitFor([&] { return OkShowsFocus(p); }, kSeen)) << "the keyboard did not come back to OK";
  Key(XK_Tab, {XK_Shift_L});
  ASSERT_TRUE(WaitFor([&] { return !OkShowsFocus(p); }, kSeen)) << "Shift+Tab left the keyboard on OK";
  Type("typed.txt");
  Shot("wm_journey_01_name_retyped_" + run);
  Key(XK_Return);
  const bool gone = WaitGone(nullptr, kPickerTitle, kSeen);
  if (!gone) Shot("wm_journey_01_refused_" + run);
  ASSERT_TRUE(gone);
  // The typed name replaced "ab": that file alone goes up.
  ASSERT_TRUE(WaitFor([&] { return FamilyFiles().count("typed.txt") != 0; }, 180s));
  EXPECT_EQ(FamilyFiles().size(), 1u);
  const ShownWindow main = WaitWindow(L"CFMMainWndFrame");
  ASSERT_TRUE(main.hwnd);
  ASSERT_TRUE(WaitFor([&] { return TabSelected(main, family::kUploadTab); }, kSeen));
  Shot("wm_journey_02_family_" + run);
  ExpectNothingUnshownMapped("with the family window up");
}

// The family window's picker, a row ticked and Alt+Tab given: the desktop's
// close of the family window brings the picker forward and changes nothing
// else, also with the "提示" box over the picker (and then the picker's own
// close does nothing either). Keys work all along: Return and Escape answer
// the box, Escape ends the picker, and a fresh picker takes a typed name.
TEST_P(WindowManagerJourney, AModalPickerHoldsItsOwnerAgainstTheDesktopsCloseAndKeysKeepWorking) {
  Write("first.txt", "the first upload\n");
  Write("second.txt", "typed after the closes\n");
  StartLumora("");
  if (HasFatalFailure()) return;
  const std::string run = underWindowManager_ ? "openbox" : "bare";
  const ShownWindow main = UploadFirstRowFromTheChooser();
  ASSERT_TRUE(main.hwnd);
  Window mainX = 0;
  ASSERT_TRUE(WaitFor([&] { return (mainX = XWindowOf(main)) != 0; }, kSeen));

  // Its picker, a row ticked, the window manager's Alt+Tab, its close.
  Click(main, family::kUploadButton.x, family::kUploadButton.y);
  const ShownWindow p = WaitWindow(nullptr, kPickerTitle);
  ASSERT_TRUE(p.hwnd);
  ASSERT_TRUE(WaitFor([&] { return Bluish(Pixel(p, picker::kOk.x, picker::kOk.y)); }, kSeen));
  Click(p, picker::kRowX, PickerRowY(0));
  ASSERT_TRUE(WaitFor([&] { return OnlyTickedAt(p, PickerRowY(0)); }, kSeen));
  Key(XK_Tab, {XK_Alt_L});
  CloseAsTheDesktopDoes(mainX);
  // Once a later click on the picker has been handled, so has the close.
  SpaceClicks();
  Click(p, picker::kRowX, PickerRowY(1));
  ASSERT_TRUE(WaitFor([&] { return OnlyTickedAt(p, PickerRowY(1)); }, kSeen));
  Shot("wm_journey_03_closed_" + run);
  EXPECT_TRUE(Find(L"CFMMainWndFrame").has_value()) << "the close went through to the family window";
  EXPECT_EQ(CountShown(nullptr, kPickerTitle), 1u);
  EXPECT_TRUE(StackedAbove(p, main));

  // Nothing ticked, OK: the "提示" box over the picker; the close of the
  // family window and of the picker change nothing; Return answers the box.
  SpaceClicks();
  CtrlClick(p, picker::kRowX, PickerRowY(1));
  ASSERT_TRUE(WaitFor([&] { return ReadTicks(p).ticked.empty(); }, kSeen));
  Click(p, picker::kOk.x, picker::kOk.y);
  ASSERT_TRUE(WaitFor(TipBoxShown, kSeen));
  const Window pickerX = XWindowOf(p);
  ASSERT_NE(pickerX, 0u);
  CloseAsTheDesktopDoes(mainX);
  CloseAsTheDesktopDoes(pickerX);
  Key(XK_Return);
  ASSERT_TRUE(WaitFor([] { return !TipBoxShown(); }, kSeen)) << "Return did not answer the box";
  Shot("wm_journey_04_box_answered_" + run);
  EXPECT_TRUE(Find(L"CFMMainWndFrame").has_value());
  EXPECT_EQ(CountShown(nullptr, kPickerTitle), 1u);

  // The box once more, answered by Escape; then Escape ends the picker.
  Click(p, picker::kOk.x, picker::kOk.y);
  ASSERT_TRUE(WaitFor(TipBoxShown, kSeen));
  Key(XK_Escape);
  ASSERT_TRUE(WaitFor([] { return !TipBoxShown(); }, kSeen)) << "Escape did not answer the box";
  EXPECT_EQ(CountShown(nullptr, kPickerTitle), 1u);
  Key(XK_Escape);
  ASSERT_TRUE(WaitGone(nullptr, kPickerTitle, kSeen)) << "Escape did not end the picker";
  Shot("wm_journey_05_picker_ended_" + run);
  ASSERT_TRUE(Find(L"CFMMainWndFrame").has_value());

  // A fresh picker: the typed name and Return upload it.
  Click(main, family::kUploadButton.x, family::kUploadButton.y);
  const ShownWindow again = WaitWindow(nullptr, kPickerTitle);
  ASSERT_TRUE(again.hwnd);
  ASSERT_TRUE(WaitFor([&] { return Bluish(Pixel(again, picker::kOk.x, picker::kOk.y)); }, kSeen));
  Type("second.txt");
  Key(XK_Return);
  ASSERT_TRUE(WaitGone(nullptr, kPickerTitle, kSeen)) << "the typed name was not taken";
  ASSERT_TRUE(WaitFor([&] { return FamilyFiles().count("second.txt") != 0; }, 180s));
  EXPECT_EQ(FamilyFiles().size(), 2u);
  Shot("wm_journey_06_typed_upload_" + run);

  // Outside a modal run the close is the window's own again.
  CloseAsTheDesktopDoes(mainX);
  EXPECT_TRUE(WaitGone(L"CFMMainWndFrame", nullptr, kSeen));
  ExpectNothingUnshownMapped("after the family window's close");
}

// The sign-in window's own box: a remembered account's delete mark in the
// account drop-down asks "是否删除…登录记录?"; answered by Escape, the
// keyboard is back in the account field, which takes the letters typed
// next; Tab and the password then sign in.
TEST_P(WindowManagerJourney, TheSignInWindowTakesTypingBackAfterItsBox) {
  folders_.Write(folders_.dataFolder() / "userinfo.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><cur_user>demo</cur_user>"
                 "<cur_loginName>demo</cur_loginName><acc_list>"
                 "<acc user=\"demo\" loginName=\"demo\" mobile=\"\" auto_login=\"0\" firstlogin=\"0\" uploadpath=\"\" "
                 "cached_token=\"\"/><acc user=\"alice\" loginName=\"alice\" mobile=\"\" auto_login=\"0\" "
                 "firstlogin=\"0\" uploadpath=\"\" cached_token=\"\"/></acc_list></info>\n");
  StartLumora("");
  if (HasFatalFailure()) return;
  const std::string run = underWindowManager_ ? "openbox" : "bare";
  const ShownWindow w = SignInWindow();
  ASSERT_TRUE(w.hwnd);
  ASSERT_TRUE(WaitFor([&] { return AccountColumns(w) > 4; }, kSeen)) << "the last account is not offered";
  Click(w, login::kDropArrow.x, login::kDropArrow.y);
  const ShownWindow drop = WaitWindow(L"ComboWnd");
  ASSERT_TRUE(drop.hwnd);
  ASSERT_TRUE(WaitFor([&] { return AnyDark(drop, RECT{10, 5, 90, drop.Height() - 5}); }, kSeen));
  // The second row under the pointer shows its delete mark at its right end.
  const int row = login::kFirstRowY + login::kRowHeight;
  Move(drop, login::kRowX, row);
  const int mark = drop.Width() - login::kDeleteMarkFromRight;
  ASSERT_TRUE(WaitFor([&] { return AnyPixel(drop, RECT{mark - 4, row - 4, mark + 4, row + 4}, [](unsigned long rgb) {
                               return (rgb & 0xFF) < 0xE0;
                             }); },
                      kSeen))
      << "no delete mark";
  Click(drop, mark, row);
  ASSERT_TRUE(WaitFor([&] { return QuestionShown(); }, kSeen)) << "the delete mark did not ask";
  Shot("wm_journey_07_sign_in_box_" + run);
  Key(XK_Escape);
  ASSERT_TRUE(WaitGone(L"MessageBoxWnd", nullptr, kSeen)) << "Escape did not answer the box";
  const int before = AccountColumns(w);
  Type("zz");
  ASSERT_TRUE(WaitFor([&] { return AccountColumns(w) > before + 4; }, kSeen))
      << "the letters typed after the box did not reach the account field";
  Shot("wm_journey_08_sign_in_typed_" + run);
  Key(XK_BackSpace);
  Key(XK_BackSpace);
  Key(XK_Tab);
  Type("demo123");
  Key(XK_Return);
  ASSERT_TRUE(WaitGone(L"LoginWndFrame", nullptr, kSeen)) << "Tab and the password did not sign in";
  ASSERT_TRUE(WaitWindow(L"SelecteFamilyWndFrame").hwnd);
  EXPECT_EQ(CurrentUserInFile(), "demo");
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowManagerJourney, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("UnderOpenbox") : std::string("OnABareXServer");
                         });

}  // namespace wmjourney
