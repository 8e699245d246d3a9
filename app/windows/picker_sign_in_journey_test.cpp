// The upload picker and the sign-in window as a person works them: `Lumora`
// under Xvfb (no window manager) against the emulator, driven only by XTest
// pointer and key input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/windows/journey_layout.h"
#include "app/xinput_journey_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using journeytest::Bluish;
using journeytest::kSeen;
using journeytest::Reddish;
using journeytest::ShownWindow;
using journeytest::WaitFor;
using plat::POINT;
using plat::RECT;

// Places inside the windows, from their layouts.
namespace login = journeylayout::login;
namespace chooser = journeylayout::chooser;
namespace family = journeylayout::family;
namespace picker = journeylayout::picker;
constexpr wchar_t kPickerTitle[] = L"请选择文件/文件夹";

class PickerAndSignInJourney : public journeytest::XInputJourneyFixture {
 protected:
  void SetUp() override {
    // Two users of one family; demo signs in by password, alice by QR code.
    seed_file_ = dir_.path() / "seed.json";
    std::ofstream(seed_file_) << R"({"users": [{"login": "demo", "password": "demo123", "nickname": "Demo User"},
                                              {"login": "alice", "password": "alice123", "nickname": "Alice"}],
      "families": [{"name": "Demo Family", "type": 1, "members": [{"login": "demo", "role": 1},
                                                                   {"login": "alice", "role": 2}]}]})";
    XInputJourneyFixture::SetUp();
  }

  fs::path Write(const std::string& name, const std::string& content) const {
    return folders_.Write(folders_.home() / fs::u8path(name), content);
  }
  std::string CurrentUserInFile() const {
    std::ifstream in(folders_.dataFolder() / "userinfo.xml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("<cur_user>");
    if (at == std::string::npos) return std::string();
    const size_t end = text.find("</cur_user>", at);
    return end == std::string::npos ? std::string() : text.substr(at + 10, end - at - 10);
  }

  // The sign-in window once it is drawn: its white face and the QR side's
  // tint show.
  ShownWindow SignInWindow() {
    const ShownWindow login = WaitWindow(L"LoginWndFrame");
    EXPECT_TRUE(login.hwnd);
    EXPECT_TRUE(WaitFor(
        [&] {
          return Pixel(login, login::kBlank.x, login::kBlank.y) == 0xFFFFFF &&
                 Pixel(login, login::kQrSide.x, login::kQrSide.y) == login::kQrSideColour;
        },
        kSeen));
    return login;
  }
  // Password typed and Enter: the chooser takes the sign-in window's place.
  void SignInWithPassword(const ShownWindow& login, const std::string& password) {
    Click(login, login::kPassword.x, login::kPassword.y);
    Type(password);
    Key(XK_Return);
    ASSERT_TRUE(WaitGone(L"LoginWndFrame"));
    ASSERT_TRUE(WaitWindow(L"SelecteFamilyWndFrame").hwnd);
  }

  // The top-level X windows of Lumora, bottom first: their rectangles.
  std::vector<RECT> XStack() {
    std::vector<RECT> out;
    XSync(display_, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable)
        out.push_back(RECT{a.x, a.y, a.x + a.width, a.y + a.height});
    }
    XFree(children);
    return out;
  }
  // Whether the server stacks the window at `upper` above the one at `lower`.
  bool StackedAbove(const ShownWindow& upper, const ShownWindow& lower) {
    const std::vector<RECT> z = XStack();
    auto at = [&](const ShownWindow& w) {
      return std::find_if(z.begin(), z.end(), [&](const RECT& r) {
        return r.left == w.rect.left && r.top == w.rect.top && r.right == w.rect.right && r.bottom == w.rect.bottom;
      });
    };
    const auto u = at(upper), l = at(lower);
    return u != z.end() && l != z.end() && u > l;
  }

  // Signs demo in and opens the upload picker from the chooser's family.
  ShownWindow OpenPicker() {
    ShownWindow none;
    const ShownWindow login = SignInWindow();
    Click(login, login::kUser.x, login::kUser.y);
    Type("demo");
    SignInWithPassword(login, "demo123");
    if (HasFatalFailure()) return none;
    const ShownWindow chooser = WaitWindow(L"SelecteFamilyWndFrame");
    // The family's welcome page with its upload button, once the family
    // is chosen from the list (when the list shows).
    auto welcome = [&] { return Bluish(Pixel(chooser, chooser::kUpload.x - 70, chooser::kUpload.y)); };
    EXPECT_TRUE(WaitFor(
        [&] {
          if (Bluish(Pixel(chooser, chooser::kFamilyIcon.x, chooser::kFamilyIcon.y)))
            Click(chooser, chooser::kFirstFamily.x, chooser::kFirstFamily.y);
          return welcome();
        },
        kSeen));
    EXPECT_TRUE(WaitFor(
        [&] {
          Click(chooser, chooser::kUpload.x, chooser::kUpload.y);
          return WaitFor([&] { return Find(nullptr, kPickerTitle).has_value(); }, 5s);
        },
        kSeen));
    const ShownWindow p = WaitWindow(nullptr, kPickerTitle);
    // Drawn: its blue OK button shows.
    EXPECT_TRUE(WaitFor([&] { return Bluish(Pixel(p, picker::kOk.x, picker::kOk.y)); }, kSeen));
    return p;
  }
  int PickerRowY(int row) const { return picker::kFirstRowY + row * picker::kRowHeight; }
  // Lets the double-click time pass since the last click, so that the next
  // click on the same place is a click of its own.
  void SpaceClicks() {
    const auto since = std::chrono::steady_clock::now();
    WaitFor([&] { return std::chrono::steady_clock::now() - since > 700ms; }, 2s);
  }
  // The check boxes down the list as the screen shows them: the middle of
  // each ticked (blue) one, and whether an unticked one shows (its border).
  struct Ticks {
    std::vector<int> ticked;
    bool anyUnticked = false;
  };
  Ticks ReadTicks(const ShownWindow& p) {
    Ticks t;
    const int height = picker::kListBottom - picker::kListTop;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), p.Left() + picker::kCheckX,
                              p.Top() + picker::kListTop, 1, static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return t;
    int runStart = -1, runEnd = -1;
    for (int y = 0; y < height; ++y) {
      const unsigned long rgb = XGetPixel(image, 0, y) & 0xFFFFFF;
      if (rgb == picker::kUntickedBorder) t.anyUnticked = true;
      if (!Bluish(rgb)) continue;
      // The white tick crosses the box: a gap that short stays inside it.
      if (runStart >= 0 && y - runEnd > 8) {
        if (runEnd - runStart >= 4) t.ticked.push_back(picker::kListTop + (runStart + runEnd) / 2);
        runStart = -1;
      }
      if (runStart < 0) runStart = y;
      runEnd = y;
    }
    if (runStart >= 0 && runEnd - runStart >= 4) t.ticked.push_back(picker::kListTop + (runStart + runEnd) / 2);
    XDestroyImage(image);
    return t;
  }
  // Every check box shown is ticked (at least `rows` of them).
  bool AllTicked(const ShownWindow& p, size_t rows) {
    const Ticks t = ReadTicks(p);
    return !t.anyUnticked && t.ticked.size() >= rows;
  }
  // Exactly one ticked box, on the row centred near y.
  bool OnlyTickedAt(const ShownWindow& p, int y) {
    const Ticks t = ReadTicks(p);
    return t.ticked.size() == 1 && std::abs(t.ticked[0] - y) <= 3;
  }
  // Whether the family window's tab centred at `tab` is the selected one:
  // its word is blue.
  bool TabSelected(const ShownWindow& main, POINT tab) {
    return AnyPixel(main, RECT{tab.x - 30, tab.y - 7, tab.x + 30, tab.y + 7}, Bluish);
  }
  // Whether the column header shows only itself (no row drawn over it).
  bool HeaderClear(const ShownWindow& p) {
    return !AnyPixel(p, RECT{picker::kHeader.left, picker::kHeader.top + 2, picker::kHeader.left + 6,
                             picker::kHeader.bottom - 1},
                     [](unsigned long rgb) { return rgb != picker::kHeaderColour; });
  }
};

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
  const ShownWindow first = OpenPicker();
  ASSERT_TRUE(first.hwnd);
  Click(first, picker::kRowX, PickerRowY(0));
  ASSERT_TRUE(WaitFor([&] { return OnlyTickedAt(first, PickerRowY(0)); }, kSeen));
  Click(first, picker::kOk.x, picker::kOk.y);
  ASSERT_TRUE(WaitGone(nullptr, kPickerTitle, kSeen));
  const ShownWindow main = WaitWindow(L"CFMMainWndFrame");
  ASSERT_TRUE(main.hwnd);
  ASSERT_TRUE(WaitFor(
      [&] { return TabSelected(main, family::kUploadTab) && !TabSelected(main, family::kTransferTab); }, kSeen));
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

}  // namespace
