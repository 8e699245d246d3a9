// The transfer page as a person works it: `Lumora` under Xvfb against the
// emulator, driven only by XTest pointer and key input. The emulator holds
// the upload bodies to a slow byte rate so that the large uploads keep
// running while the page is worked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/xinput_journey_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// How long a person waits for something to be drawn on a loaded machine.
constexpr auto kSeen = 120s;
using journeytest::ShownWindow;
using plat::POINT;
using plat::RECT;
using journeytest::WaitFor;

// Places inside the windows, from their layouts.
namespace login {
constexpr POINT kUser{405, 141}, kPassword{405, 191};
}
namespace chooser {
constexpr POINT kFirstFamily{300, 138}, kFamilyIcon{60, 130}, kUpload{300, 315};
}
namespace picker {
constexpr int kRowX = 200, kFirstRowY = 137, kRowHeight = 30;
constexpr POINT kOk{508, 428};
}
namespace family {
constexpr POINT kUploadTab{54, 64}, kTransferTab{146, 64}, kElsewhere{350, 64}, kUploadButton{213, 373};
// The task list: row n is centred at kFirstRowY + n * kRowHeight.
constexpr int kRowX = 150, kFirstRowY = 189, kRowHeight = 60;
// The hover buttons at the right end of a row: the delete button, and left of
// it the start or pause button; a folder's arrow left of those two.
constexpr int kRowButtonX = 315, kFolderArrowX = 278, kFolderArrowDy = -9;
// A row's speed text spans this column below its name. The list shows this
// many rows.
constexpr int kSpeedLeft = 180, kSpeedRight = 300, kShownRows = 6;
constexpr POINT kAllStart{51, 587}, kAllPause{135, 587}, kAllDelete{376, 587};
// The folder page: its header's background, the return, the first file's
// retry button and failed mark.
constexpr POINT kHeaderProbe{300, 140}, kReturn{34, 145}, kRetry{353, 195}, kFailMark{398, 195};
constexpr unsigned long kHeaderColour = 0xF7F9FC, kPageColour = 0xFFFFFF, kSelectedRow = 0xE2EDFC;
}  // namespace family
namespace menu {
constexpr int kFirstItemY = 23, kRefreshY = 96;
}
namespace box {
constexpr POINT kOk{168, 151}, kOnlyButton{247, 151};
}

constexpr int64_t kSlowBytesPerSecond = 24 * 1024;
constexpr int kInternalPaused = 2;
constexpr int kInternalComplete = 7;

bool Reddish(unsigned long rgb) { return (rgb >> 16) > 0xC0 && ((rgb >> 8) & 0xFF) < 0x90; }
bool Bluish(unsigned long rgb) { return (rgb & 0xFF) > 0xC0 && (rgb >> 16) < 0x80; }

std::string Bytes(size_t size, unsigned seed) {
  std::string body(size, '\0');
  uint32_t x = seed;
  for (char& c : body) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return body;
}

class TransferJourney : public journeytest::XInputJourneyFixture {
 protected:
  void SetUp() override {
    // Two families: the user picks one.
    seed_file_ = dir_.path() / "seed.json";
    std::ofstream(seed_file_) << R"({"users": [{"login": "demo", "password": "demo123", "nickname": "Demo User"}],
      "families": [{"name": "Demo Family", "type": 1, "members": [{"login": "demo", "role": 1}]},
                   {"name": "Second Home", "type": 1, "members": [{"login": "demo", "role": 1}]}]})";
    XInputJourneyFixture::SetUp();
  }

  fs::path Write(const std::string& name, const std::string& content) const {
    return folders_.Write(folders_.home() / fs::u8path(name), content);
  }
  int DataPuts() { return emu_->RequestCount("/family/upload/data.action"); }
  // Lets the double-click time pass since the last click, so that the next
  // click on the same place is a click of its own.
  void SpaceClicks() {
    const auto since = std::chrono::steady_clock::now();
    WaitFor([&] { return std::chrono::steady_clock::now() - since > 700ms; }, 2s);
  }
  POINT Row(int n) const { return POINT{family::kRowX, family::kFirstRowY + n * family::kRowHeight}; }
  // The pointer over the row until its hover buttons are on the screen (the
  // delete button's text where the row shows nothing else).
  // A row drawn under a pointer that stands still shows no hover, so the
  // pointer keeps stirring by a pixel, as a hand on the mouse does, until the
  // buttons show.
  void Hover(const ShownWindow& w, int row, int x) {
    const int y = Row(row).y;
    Move(w, family::kRowX, y);
    auto moved = std::chrono::steady_clock::now();
    int nudge = 0;
    Move(w, x, y);
    const bool shown = WaitFor(
        [&] {
          if (AnyDark(w, RECT{335, y - 7, 375, y + 7})) return true;
          if (std::chrono::steady_clock::now() - moved > 500ms) {
            Move(w, x + (++nudge % 2), y);
            moved = std::chrono::steady_clock::now();
          }
          return false;
        },
        kSeen);
    if (!shown) Shot("transfer_journey_no_hover_row_" + std::to_string(row));
    ASSERT_TRUE(shown) << "row " << row;
  }
  // The picker: the rows given (n-th entry, folders first), then OK.
  void Pick(std::initializer_list<int> rows, const std::string& shot) {
    const ShownWindow p = WaitWindow(nullptr, L"请选择文件/文件夹");
    ASSERT_TRUE(p.hwnd);
    // A person picks once the dialog is drawn: its blue OK button shows.
    ASSERT_TRUE(WaitFor([&] { return Bluish(Pixel(p, picker::kOk.x, picker::kOk.y)); }, kSeen));
    bool first = true;
    for (int row : rows) {
      const int y = picker::kFirstRowY + row * picker::kRowHeight;
      if (first) Click(p, picker::kRowX, y);
      else CtrlClick(p, picker::kRowX, y);
      first = false;
    }
    Shot(shot);
    Click(p, picker::kOk.x, picker::kOk.y);
    ASSERT_TRUE(WaitGone(nullptr, L"请选择文件/文件夹"));
  }
  // Answers the question box with its first button.
  void Answer(const std::string& shot, POINT button = box::kOk) {
    ShownWindow b = WaitWindow(L"MessageBoxWnd");
    ASSERT_TRUE(b.hwnd);
    // Drawn: its white face shows beside the text, where the box stands now
    // (it may be placed over its owner after it first shows). When it never
    // does, the screen as it stands tells why.
    const bool drawn = WaitFor(
        [&] {
          if (auto now = Find(L"MessageBoxWnd")) b = *now;
          return Pixel(b, b.Width() - 8, b.Height() / 2) == 0xFFFFFF;
        },
        kSeen);
    Shot(drawn ? shot : shot + "_not_drawn");
    ASSERT_TRUE(drawn) << "pixel " << std::hex << Pixel(b, b.Width() - 8, b.Height() / 2);
    Click(b, button.x, button.y);
    ASSERT_TRUE(WaitGone(L"MessageBoxWnd"));
  }
  // The text of a bottom-bar button centred at `p`.
  static RECT AllButtonText(POINT p) { return RECT{p.x - 20, p.y - 6, p.x + 20, p.y + 6}; }
  // Whether a row of the list shows what only a transferring row shows: its
  // speed.
  bool AnyRowRunning(const ShownWindow& w) {
    for (int row = 0; row < family::kShownRows; ++row) {
      const int y = Row(row).y;
      if (AnyPixel(w, RECT{family::kSpeedLeft, y + 3, family::kSpeedRight, y + 19}, Bluish)) return true;
    }
    return false;
  }
  bool OnFolderPage(const ShownWindow& w) {
    return Pixel(w, family::kHeaderProbe.x, family::kHeaderProbe.y) == family::kHeaderColour;
  }
  bool WaitFamilyFile(const std::string& name, std::chrono::seconds limit = 180s) {
    return WaitFor([&] { return FamilyFiles().count(name) != 0; }, limit);
  }
};

TEST_F(TransferJourney, TheTransferPageWorkedWithPointerAndKeys) {
  emu_->SetByteRate(kSlowBytesPerSecond);
  const fs::path large1 = Write("a-large.bin", Bytes(12 << 20, 1));
  const fs::path large2 = Write("b-large.bin", Bytes(8 << 20, 2));
  const fs::path small1 = Write("c-small.txt", "the first small file\n");
  const fs::path small2 = Write("d-small.txt", "the second small file\n");
  StartLumora("");
  if (HasFatalFailure()) return;

  // 1. Sign in with the keyboard and pick a family.
  const ShownWindow login = WaitWindow(L"LoginWndFrame");
  ASSERT_TRUE(login.hwnd);
  Click(login, login::kUser.x, login::kUser.y);
  Type("demo");
  Click(login, login::kPassword.x, login::kPassword.y);
  Type("demo123");
  Shot("transfer_journey_01_sign_in");
  Key(XK_Return);
  // The chooser takes the sign-in window's place.
  ASSERT_TRUE(WaitGone(L"LoginWndFrame"));
  const ShownWindow chooser = WaitWindow(L"SelecteFamilyWndFrame");
  ASSERT_TRUE(chooser.hwnd);
  // The list comes with the service's answer: the first family's icon shows.
  ASSERT_TRUE(WaitFor([&] { return Bluish(Pixel(chooser, chooser::kFamilyIcon.x, chooser::kFamilyIcon.y)); }, 120s));
  Shot("transfer_journey_02_families");
  Click(chooser, chooser::kFirstFamily.x, chooser::kFirstFamily.y);
  // Its welcome page with the upload button takes the list's place.
  ASSERT_TRUE(WaitFor(
      [&] {
        return !Bluish(Pixel(chooser, chooser::kFamilyIcon.x, chooser::kFamilyIcon.y)) &&
               Bluish(Pixel(chooser, chooser::kUpload.x - 70, chooser::kUpload.y));
      },
      120s));
  Shot("transfer_journey_03_family");

  // 2. Upload two large and two small files through the picker.
  ASSERT_TRUE(WaitFor(
      [&] {
        Click(chooser, chooser::kUpload.x, chooser::kUpload.y);
        return WaitFor([&] { return Find(nullptr, L"请选择文件/文件夹").has_value(); }, 5s);
      },
      120s));
  ASSERT_NO_FATAL_FAILURE(Pick({0, 1, 2, 3}, "transfer_journey_04_picker"));
  // The family window takes the chooser's place.
  ASSERT_TRUE(WaitGone(L"SelecteFamilyWndFrame"));
  const ShownWindow main = WaitWindow(L"CFMMainWndFrame");
  ASSERT_TRUE(main.hwnd);
  // The tab is clicked once it is drawn, and its page follows: the list's
  // bottom bar.
  ASSERT_TRUE(WaitFor([&] { return AnyDark(main, AllButtonText(family::kTransferTab)); }, kSeen));
  Click(main, family::kTransferTab.x, family::kTransferTab.y);
  const bool onList = WaitFor([&] { return AnyDark(main, AllButtonText(family::kAllPause)); }, kSeen);
  if (!onList) Shot("transfer_journey_no_transfer_page");
  ASSERT_TRUE(onList);
  ASSERT_TRUE(WaitFamilyFile("c-small.txt") && WaitFamilyFile("d-small.txt"));
  ASSERT_TRUE(WaitFor([&] { return DataPuts() >= 4; }));  // the large bodies are on their way
  ASSERT_NO_FATAL_FAILURE(Hover(main, 0, family::kRowButtonX + 40));
  Shot("transfer_journey_05_rows");

  // A finished file that is gone from the disk cannot be opened.
  fs::remove(small1);
  fs::remove(small2);
  DoubleClick(main, family::kRowX, Row(2).y);
  ASSERT_NO_FATAL_FAILURE(Answer("transfer_journey_06_file_gone", box::kOnlyButton));

  // 3. The context menu opens on every right click, however the last went.
  plat::HWND last = nullptr;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Click(main, family::kRowX, Row(0).y, 3);
    const ShownWindow m = WaitWindow(L"MenuWnd", nullptr, last);
    ASSERT_TRUE(m.hwnd);
    last = m.hwnd;
    // Shown once its items are drawn.
    ASSERT_TRUE(WaitFor([&] { return AnyDark(m, RECT{8, 8, m.Width() - 8, m.Height() - 8}); }, kSeen));
    Shot("transfer_journey_07_menu_" + std::to_string(round));
    switch (round % 3) {
      case 0: Key(XK_Escape); break;
      case 1: Click(main, family::kElsewhere.x, family::kElsewhere.y); break;
      default: Click(m, m.Width() / 2, menu::kRefreshY); break;
    }
    ASSERT_TRUE(WaitGone(L"MenuWnd"));
  }

  // 4. Pause the first large upload from its menu: no body goes up while paused.
  Click(main, family::kRowX, Row(0).y, 3);
  const ShownWindow m = WaitWindow(L"MenuWnd", nullptr, last);
  ASSERT_TRUE(m.hwnd);
  // A person chooses from the menu once it shows its items.
  ASSERT_TRUE(WaitFor([&] { return AnyDark(m, RECT{8, 8, m.Width() - 8, m.Height() - 8}); }, kSeen));
  Click(m, m.Width() / 2, menu::kFirstItemY);
  ASSERT_TRUE(WaitGone(L"MenuWnd"));
  ASSERT_TRUE(WaitTaskState("a-large.bin", kInternalPaused)) << ::testing::PrintToString(TaskStates("a-large.bin"));
  const int paused = DataPuts();
  Shot("transfer_journey_08_paused");
  // Held for a while: nothing new reaches the service.
  WaitFor([&] { return DataPuts() != paused; }, 5s);
  EXPECT_EQ(DataPuts(), paused);
  // Its row's start button sends it again, its pause button stops it.
  ASSERT_NO_FATAL_FAILURE(Hover(main, 0, family::kRowButtonX));
  Shot("transfer_journey_09_row_buttons");
  Click(main, family::kRowButtonX, Row(0).y);
  ASSERT_TRUE(WaitFor([&] { return DataPuts() > paused; }, 120s));
  ASSERT_TRUE(WaitFor([&] { return TaskStates("a-large.bin") != std::vector<int>{kInternalPaused}; }));
  // The row now offers its pause button in the same place (a second click
  // there within the double-click time would be a double click).
  SpaceClicks();
  Move(main, family::kElsewhere.x, family::kElsewhere.y);
  ASSERT_TRUE(WaitFor([&] { return !AnyDark(main, RECT{335, Row(0).y - 7, 375, Row(0).y + 7}); }, kSeen));
  ASSERT_NO_FATAL_FAILURE(Hover(main, 0, family::kRowButtonX));
  Click(main, family::kRowButtonX, Row(0).y);
  ASSERT_TRUE(WaitTaskState("a-large.bin", kInternalPaused));
  // The Delete key asks first, then the task goes with its database row.
  Key(XK_Delete);
  ASSERT_NO_FATAL_FAILURE(Answer("transfer_journey_10_delete_question"));
  ASSERT_TRUE(WaitFor([&] { return TaskStates("a-large.bin").empty(); }));
  // Gone for good: no body of it goes up any more.
  const int deleted = DataPuts();
  WaitFor([&] { return DataPuts() != deleted; }, 3s);
  EXPECT_EQ(DataPuts(), deleted);
  Shot("transfer_journey_11_deleted");

  // 5. A folder whose files the service refuses: its folder page, the
  // return, and the retry of one failed file.
  const fs::path folder = folders_.home() / "e-folder";
  const fs::path f1 = Write("e-folder/one.txt", "first file of the folder\n");
  const fs::path f2 = Write("e-folder/two.txt", "second file of the folder\n");
  emu::FaultRule refuse;
  refuse.path = "/family/upload/data.action";
  refuse.method = "PUT";
  refuse.count = -1;
  refuse.status = 500;
  emu_->AddFault(refuse);
  Click(main, family::kUploadTab.x, family::kUploadTab.y);
  Click(main, family::kUploadButton.x, family::kUploadButton.y);
  ASSERT_NO_FATAL_FAILURE(Pick({0}, "transfer_journey_12_pick_folder"));
  Click(main, family::kTransferTab.x, family::kTransferTab.y);
  // The folder (row 1, after the running upload) fails: its mark turns red.
  const bool failed = WaitFor([&] { return Reddish(Pixel(main, family::kFailMark.x, Row(1).y)); }, 180s);
  if (!failed) Shot("transfer_journey_folder_not_failed");
  ASSERT_TRUE(failed);
  emu_->ClearFaults();
  // Its arrow opens its page.
  ASSERT_NO_FATAL_FAILURE(Hover(main, 1, family::kFolderArrowX));
  Move(main, family::kFolderArrowX, Row(1).y + family::kFolderArrowDy);
  Shot("transfer_journey_13_folder_row");
  Click(main, family::kFolderArrowX, Row(1).y + family::kFolderArrowDy);
  ASSERT_TRUE(WaitFor([&] { return OnFolderPage(main); }, 60s));
  ASSERT_TRUE(WaitFor([&] { return Reddish(Pixel(main, family::kFailMark.x, family::kFailMark.y)); }, 60s));
  Shot("transfer_journey_14_folder_page");
  Click(main, family::kReturn.x, family::kReturn.y);
  ASSERT_TRUE(WaitPixel(main, family::kHeaderProbe.x, family::kHeaderProbe.y, family::kPageColour));
  Shot("transfer_journey_15_returned");
  // A double click opens the failed folder's page too; its failed file goes again.
  DoubleClick(main, family::kRowX, Row(1).y);
  ASSERT_TRUE(WaitFor([&] { return OnFolderPage(main); }, 60s));
  ASSERT_TRUE(WaitFor([&] { return Reddish(Pixel(main, family::kFailMark.x, family::kFailMark.y)); }, 60s));
  Move(main, family::kRetry.x, family::kRetry.y);
  Shot("transfer_journey_16_retry");
  Click(main, family::kRetry.x, family::kRetry.y);
  // That one file goes up; the other stays failed.
  ASSERT_TRUE(WaitFor([&] { return FamilyFiles().count("one.txt") + FamilyFiles().count("two.txt") == 1; }, 180s));
  const std::string sent = FamilyFiles().count("one.txt") ? "one.txt" : "two.txt";
  EXPECT_EQ(FamilyFiles().at(sent), Md5Of(sent == "one.txt" ? f1 : f2));
  Shot("transfer_journey_17_retried");
  Click(main, family::kReturn.x, family::kReturn.y);
  ASSERT_TRUE(WaitPixel(main, family::kHeaderProbe.x, family::kHeaderProbe.y, family::kPageColour));

  // 6. Pause all, start all (the service now takes bodies at full speed: the
  // second large file completes with its MD5), Ctrl+A, clear all.
  // The list's bottom bar is back (the folder page hides it) before its
  // button is clicked.
  ASSERT_TRUE(WaitFor([&] { return AnyDark(main, AllButtonText(family::kAllPause)); }, kSeen));
  Click(main, family::kAllPause.x, family::kAllPause.y);
  ASSERT_TRUE(WaitTaskState("b-large.bin", kInternalPaused));
  // No row runs any more: none shows a speed (blue text).
  const bool stillRunning = !WaitFor([&] { return !AnyRowRunning(main); }, 60s);
  Shot("transfer_journey_18_all_paused");
  EXPECT_FALSE(stillRunning) << "a paused row still shows its speed";
  emu_->SetByteRate(0);
  Click(main, family::kAllStart.x, family::kAllStart.y);
  ASSERT_TRUE(WaitFamilyFile("b-large.bin", 300s));
  EXPECT_EQ(FamilyFiles().at("b-large.bin"), Md5Of(large2));
  EXPECT_EQ(FamilyFiles().count("a-large.bin"), 0u);
  // Once the finished upload's row has settled, Ctrl+A; a list rebuilt under
  // the keys just then drops the selection, and a person presses them again.
  ASSERT_TRUE(WaitTaskState("b-large.bin", kInternalComplete));
  Move(main, family::kElsewhere.x, family::kElsewhere.y);
  const auto allSelected = [&] {
    for (int row = 0; row < 3; ++row)
      if (Pixel(main, family::kRowX + 50, Row(row).y + 25) != family::kSelectedRow) return false;
    return true;
  };
  bool selected = false;
  for (int press = 0; press < 3 && !selected; ++press) {
    Key(XK_a, {XK_Control_L});
    selected = WaitFor(allSelected, 40s);
  }
  EXPECT_TRUE(selected) << "Ctrl+A did not select the three rows";
  Shot("transfer_journey_19_all_selected");
  Click(main, family::kAllDelete.x, family::kAllDelete.y);
  ASSERT_NO_FATAL_FAILURE(Answer("transfer_journey_20_clear_question"));
  ASSERT_TRUE(WaitFor([&] {
    return TaskStates("b-large.bin").empty() && TaskStates("e-folder").empty() && TaskStates("c-small.txt").empty();
  }));
  ASSERT_TRUE(WaitPixel(main, family::kRowX + 50, Row(0).y + 25, family::kPageColour));
  Shot("transfer_journey_21_cleared");
  (void)large1;
  (void)folder;
}

}  // namespace
