// The sign-in window, the family chooser, the family window and its upload
// picker as a person reaches them: signing in, opening the picker, reading
// its check boxes and the family window's tabs off the screen.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/windows/journey_layout.h"
#include "app/xinput_journey_fixture.h"

namespace journeytest {

// Places inside the windows, from their layouts.
namespace login = journeylayout::login;
namespace chooser = journeylayout::chooser;
namespace family = journeylayout::family;
namespace picker = journeylayout::picker;

class PickerJourneyFixture : public journeytest::XInputJourneyFixture {
 protected:
  // A member, so that the files of one unity batch never meet over it.
  static constexpr const wchar_t* kPickerTitle = L"请选择文件/文件夹";

  void SetUp() override {
    // Two users of one family; demo signs in by password, alice by QR code.
    seed_file_ = dir_.path() / "seed.json";
    std::ofstream(seed_file_) << R"({"users": [{"login": "demo", "password": "demo123", "nickname": "Demo User"},
                                              {"login": "alice", "password": "alice123", "nickname": "Alice"}],
      "families": [{"name": "Demo Family", "type": 1, "members": [{"login": "demo", "role": 1},
                                                                   {"login": "alice", "role": 2}]}]})";
    XInputJourneyFixture::SetUp();
  }
  void TearDown() override {
    if (emu_) emu_->ReleaseHeld();
    XInputJourneyFixture::TearDown();
  }
  // The family's uploads wait at their commit until the test lets them go
  // (ReleaseHeld; at its end at the latest).
  void HoldCommits() {
    emu::FaultRule hold;
    hold.path = "/family/upload/commit.action";
    hold.hold = true;
    emu_->AddFault(hold);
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

  // The sign-in window once the program has drawn it: its white face and
  // the QR side's tint. What the program drew is read, not the screen, so
  // that a journey may compare the two.
  ShownWindow SignInWindow() {
    const ShownWindow login = WaitWindow(L"LoginWndFrame");
    EXPECT_TRUE(login.hwnd);
    EXPECT_TRUE(WaitFor(
        [&] {
          return PicturePixel(login, login::kBlank.x, login::kBlank.y) == 0xFFFFFF &&
                 PicturePixel(login, login::kQrSide.x, login::kQrSide.y) == login::kQrSideColour;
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

  // The family chooser once the program has drawn its family list or its
  // family's welcome page.
  ShownWindow ChooserWindow() {
    const ShownWindow chooser = WaitWindow(L"SelecteFamilyWndFrame");
    EXPECT_TRUE(chooser.hwnd && WaitFor([&] { return FamilyListed(chooser) || FamilyWelcome(chooser); }, kSeen));
    return chooser;
  }
  bool FamilyListed(const ShownWindow& chooser) {
    return Bluish(PicturePixel(chooser, chooser::kFamilyIcon.x, chooser::kFamilyIcon.y));
  }
  // The family's welcome page with its upload button.
  bool FamilyWelcome(const ShownWindow& chooser) {
    return Bluish(PicturePixel(chooser, chooser::kUpload.x - 70, chooser::kUpload.y));
  }
  // The chooser's family chosen from the list (when the list shows) and its
  // upload button clicked: the upload picker, once drawn (its blue OK
  // button).
  ShownWindow PickerFromTheChooser(const ShownWindow& chooser) {
    EXPECT_TRUE(WaitFor(
        [&] {
          if (FamilyListed(chooser)) Click(chooser, chooser::kFirstFamily.x, chooser::kFirstFamily.y);
          return FamilyWelcome(chooser);
        },
        kSeen));
    EXPECT_TRUE(WaitFor(
        [&] {
          Click(chooser, chooser::kUpload.x, chooser::kUpload.y);
          return WaitFor([&] { return Find(nullptr, kPickerTitle).has_value(); }, 5s);
        },
        kSeen));
    const ShownWindow p = WaitWindow(nullptr, kPickerTitle);
    EXPECT_TRUE(WaitFor([&] { return Bluish(PicturePixel(p, picker::kOk.x, picker::kOk.y)); }, kSeen));
    return p;
  }
  // Signs demo in and opens the upload picker from the chooser's family.
  ShownWindow OpenPicker() {
    const ShownWindow login = SignInWindow();
    Click(login, login::kUser.x, login::kUser.y);
    Type("demo");
    SignInWithPassword(login, "demo123");
    if (HasFatalFailure()) return ShownWindow{};
    return PickerFromTheChooser(ChooserWindow());
  }
  // Signs demo in and sends the picker's first row up from the chooser: the
  // family window comes, on its upload page.
  ShownWindow UploadFirstRowFromTheChooser() {
    ShownWindow none;
    const ShownWindow first = OpenPicker();
    if (!first.hwnd) return none;
    Click(first, picker::kRowX, PickerRowY(0));
    if (!WaitFor([&] { return OnlyTickedAt(first, PickerRowY(0)); }, kSeen)) {
      char pixels[96];
      std::snprintf(pixels, sizeof pixels, "its check box: %06lx on the screen, %06lx in the window's picture; ",
                    Pixel(first, picker::kCheckX, PickerRowY(0)), PicturePixel(first, picker::kCheckX, PickerRowY(0)));
      ADD_FAILURE() << "the click on the picker's first row did not tick it; " << pixels << ProgramWindows();
      return none;
    }
    Click(first, picker::kOk.x, picker::kOk.y);
    if (!WaitGone(nullptr, kPickerTitle, kSeen)) {
      ADD_FAILURE() << "the picker stayed after a click on its OK; " << ProgramWindows();
      return none;
    }
    const ShownWindow main = WaitWindow(L"CFMMainWndFrame");
    if (!main.hwnd) return none;
    const bool onUploadPage = WaitFor(
        [&] { return TabSelected(main, family::kUploadTab) && !TabSelected(main, family::kTransferTab); }, kSeen);
    EXPECT_TRUE(onUploadPage) << "the family window did not come on its upload page";
    return onUploadPage ? main : none;
  }
  // Lumora started and demo's "first.txt" sent up from the chooser, its
  // upload held at its commit (no transfer message comes until the test
  // lets it go): the family window on its upload page, none on a failure.
  ShownWindow FamilyWindowWithAHeldUpload() {
    HoldCommits();
    Write("first.txt", "the first upload\n");
    StartLumora("");
    if (HasFatalFailure()) return ShownWindow{};
    return UploadFirstRowFromTheChooser();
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
  // How many columns of the picker's file-name field show letters (its
  // caret is narrower than one).
  int FileNameColumns(const ShownWindow& p) {
    int columns = 0;
    for (const Span& s : Spans(p, RECT{picker::kFileName.x - 280, picker::kFileName.y - 8, picker::kFileName.x + 280,
                                       picker::kFileName.y + 8},
                               Dark, 1))
      columns += s.Width();
    return columns;
  }
  // Whether the column header shows only itself (no row drawn over it).
  bool HeaderClear(const ShownWindow& p) {
    return !AnyPixel(p, RECT{picker::kHeader.left, picker::kHeader.top + 2, picker::kHeader.left + 6,
                             picker::kHeader.bottom - 1},
                     [](unsigned long rgb) { return rgb != picker::kHeaderColour; });
  }
};

// A journey under the window manager its parameter names.
class DesktopJourneyFixture : public PickerJourneyFixture,
                              public ::testing::WithParamInterface<plat::testing::WindowManager::Kind> {
 protected:
  DesktopJourneyFixture() {
    underWindowManager_ = true;
    windowManager_ = GetParam();
  }
  std::string Desktop() const { return plat::testing::WindowManager::Name(GetParam()); }

 public:
  // The runs are named by their desktops.
  static std::string RunName(const ::testing::TestParamInfo<plat::testing::WindowManager::Kind>& info) {
    return plat::testing::WindowManager::Name(info.param);
  }
};

}  // namespace journeytest
