// The transfer page as a person works it: `Lumora` under Xvfb against the
// emulator, driven only by XTest pointer and key input. The emulator holds
// the upload bodies to a slow byte rate so that the large uploads keep
// running while the page is worked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/windows/journey_layout.h"
#include "app/xinput_journey_fixture.h"
#include "transfer/trans_task_context.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using journeytest::Area;
using journeytest::Bluish;
using journeytest::Bytes;
using journeytest::kSeen;
using journeytest::Reddish;
using journeytest::ShownWindow;
using journeytest::Span;
using journeytest::WaitFor;
using plat::POINT;
using plat::RECT;

// Places inside the windows, from their layouts.
namespace login = journeylayout::login;
namespace chooser = journeylayout::chooser;
namespace picker = journeylayout::picker;
namespace family = journeylayout::family;
// Bands of a row, from its centre: the middle, where the hover buttons'
// words, the retry button and the marks are drawn and neither line of text
// reaches; the name line; the second line below the progress circle (where
// only a running row's speed is blue).
struct Band {
  int top, bottom;
};
constexpr Band kMiddle{0, 5}, kNameLine{-13, -7}, kBelowCircle{12, 17};
// A button's word of two characters is at least this wide; the sides of a
// circle, a scrollbar's thumb and the like are narrower.
constexpr int kWordWidth = 16;
// The folder arrow's middle, from the row's centre.
constexpr int kArrowDy = -10;
namespace menu {
// The first item's middle; a separator's line is this far below the middle
// of the item above it.
constexpr int kFirstItemY = 23, kItemAboveLine = 20;
constexpr unsigned long kLineColour = 0xE4E7EC, kFrameColour = 0xD5DAE1;
}
namespace box {
constexpr POINT kOk{168, 151}, kOnlyButton{247, 151};
}

constexpr int64_t kTransferBytesPerSecond = 24 * 1024;

// A grey darker than `limit` in each colour, hardly coloured: texts and
// arrows drawn on the list's light backgrounds (with the smoothed edges of
// their letters), not its blue, red and green marks.
bool Grey(unsigned long rgb, int limit) {
  const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>(rgb & 0xFF);
  return std::max({r, g, b}) < limit && std::max({r, g, b}) - std::min({r, g, b}) <= 0x28;
}
// The grey of a hover button's word; the lighter grey of a folder's arrow.
bool ButtonGrey(unsigned long rgb) { return Grey(rgb, 0xC8); }
bool ArrowGrey(unsigned long rgb) { return Grey(rgb, 0xD8); }
bool Near(unsigned long rgb, unsigned long want) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 8) return false;
  return true;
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
  // A band of the row (or file row) centred at `y`, right of its picture.
  static RECT RowBand(const ShownWindow& w, int y, Band band) {
    return RECT{family::kPictureWidth, y + band.top, w.Width() - 1, y + band.bottom};
  }
  // The words of a colour in the middle of a row, left to right.
  template <class Match>
  std::vector<Span> Words(const ShownWindow& w, int y, Match match) {
    std::vector<Span> words = Spans(w, RowBand(w, y, kMiddle), match, 10);
    std::erase_if(words, [](const Span& r) { return r.Width() < kWordWidth; });
    return words;
  }
  // The hover buttons the row draws, left to right: the start or pause
  // button where its state has one, then the delete button.
  std::vector<Span> RowButtons(const ShownWindow& w, int row) { return Words(w, Row(row).y, ButtonGrey); }
  // The pointer over the row's name until its hover buttons are on the
  // screen (also when the row is drawn anew under it); `buttons` gets them.
  void Hover(const ShownWindow& w, int row, std::vector<Span>* buttons = nullptr) {
    Move(w, family::kRowX, Row(row).y);
    std::vector<Span> found;
    const bool shown = WaitFor(
        [&] {
          found = RowButtons(w, row);
          return !found.empty();
        },
        kSeen);
    if (!shown) Shot("transfer_journey_no_hover_row_" + std::to_string(row));
    ASSERT_TRUE(shown) << "row " << row;
    if (buttons) *buttons = found;
  }
  // A folder row's arrow: the last thing drawn on its name line, after the name.
  bool FolderArrow(const ShownWindow& w, int row, POINT* at) {
    const std::vector<Span> drawn = Spans(w, RowBand(w, Row(row).y, kNameLine), ArrowGrey, 6);
    if (drawn.size() < 2) return false;
    *at = POINT{drawn.back().Centre(), Row(row).y + kArrowDy};
    return true;
  }
  // Whether the row (or file row) centred at `y` shows its failed mark.
  bool FailedMark(const ShownWindow& w, int y) { return AnyPixel(w, RowBand(w, y, kMiddle), Reddish); }
  // Until a menu other than `other` shows itself: its frame drawn all round
  // where the menu now stands, at the size it now has. (It is placed and
  // sized after it first shows, and until it is drawn the screen there shows
  // the list below it, text and all.)
  ShownWindow WaitMenu(plat::HWND other) {
    ShownWindow m;
    const bool shown = WaitFor(
        [&] {
          const std::optional<ShownWindow> now = Find(L"MenuWnd");
          if (!now || now->hwnd == other) return false;
          m = *now;
          const int w = m.Width(), h = m.Height();
          for (RECT edge : {RECT{0, 0, w, 1}, RECT{0, h - 1, w, h}, RECT{0, 0, 1, h}, RECT{w - 1, 0, w, h}}) {
            const Area a = Grab(m, edge);
            if (a.rgb.empty() ||
                !std::all_of(a.rgb.begin(), a.rgb.end(), [](unsigned long p) { return Near(p, menu::kFrameColour); }))
              return false;
          }
          return true;
        },
        kSeen);
    if (!shown) Shot("transfer_journey_no_menu");
    return shown ? m : ShownWindow{};
  }
  // The menu's item just above its last separator.
  int ItemAboveLastLine(const ShownWindow& m) {
    const Area column = Grab(m, RECT{m.Width() - 12, 0, m.Width() - 11, m.Height()});
    for (int y = column.height - 1; y >= 0; --y)
      if (Near(column.At(0, y), menu::kLineColour)) return y - menu::kItemAboveLine;
    return -1;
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
    for (int row = 0; row < family::kShownRows; ++row)
      if (AnyPixel(w, RowBand(w, Row(row).y, kBelowCircle), Bluish)) return true;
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
  emu_->SetByteRate(kTransferBytesPerSecond);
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
  Click(chooser, chooser::kUpload.x, chooser::kUpload.y);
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
  ASSERT_NO_FATAL_FAILURE(Hover(main, 0));
  Shot("transfer_journey_05_rows");

  // A finished file that is gone from the disk cannot be opened.
  fs::remove(small1);
  fs::remove(small2);
  DoubleClick(main, family::kRowX, Row(2).y);
  ASSERT_NO_FATAL_FAILURE(Answer("transfer_journey_06_file_gone", box::kOnlyButton));

  // 3. The context menu opens on every right click, however the last one
  // went and however soon after it the click comes: closed by Escape, by a
  // click elsewhere, by a choice, and right-clicked again at once.
  plat::HWND last = nullptr;
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    Click(main, family::kRowX, Row(0).y, 3);
    const ShownWindow m = WaitMenu(last);
    ASSERT_TRUE(m.hwnd);
    last = m.hwnd;
    if (round < 3) Shot("transfer_journey_07_menu_" + std::to_string(round));
    switch (round % 3) {
      case 0: Key(XK_Escape); break;
      case 1: Click(main, family::kElsewhere.x, family::kElsewhere.y); break;
      default: {
        const int refresh = ItemAboveLastLine(m);
        ASSERT_GT(refresh, 0);
        Click(m, m.Width() / 2, refresh);
        break;
      }
    }
  }
  ASSERT_TRUE(WaitGone(L"MenuWnd"));

  // 4. Pause the first large upload from its menu: no body goes up while paused.
  Click(main, family::kRowX, Row(0).y, 3);
  // A person chooses from the menu once it shows.
  const ShownWindow m = WaitMenu(last);
  ASSERT_TRUE(m.hwnd);
  Click(m, m.Width() / 2, menu::kFirstItemY);
  ASSERT_TRUE(WaitGone(L"MenuWnd"));
  ASSERT_TRUE(WaitTaskState("a-large.bin", TRANS_STATUS_PAUSED)) << ::testing::PrintToString(TaskStates("a-large.bin"));
  const int paused = DataPuts();
  Shot("transfer_journey_08_paused");
  // Held for a while: nothing new reaches the service.
  WaitFor([&] { return DataPuts() != paused; }, 5s);
  EXPECT_EQ(DataPuts(), paused);
  // Its row's start button sends it again, its pause button stops it: the
  // button left of the delete button.
  std::vector<Span> buttons;
  ASSERT_NO_FATAL_FAILURE(Hover(main, 0, &buttons));
  ASSERT_EQ(buttons.size(), 2u);
  Move(main, buttons[0].Centre(), Row(0).y);
  Shot("transfer_journey_09_row_buttons");
  Click(main, buttons[0].Centre(), Row(0).y);
  ASSERT_TRUE(WaitFor([&] { return DataPuts() > paused; }, 120s));
  ASSERT_TRUE(WaitFor([&] { return TaskStates("a-large.bin") != std::vector<int>{TRANS_STATUS_PAUSED}; }));
  // The row now offers its pause button there (a second click within the
  // double-click time would be a double click).
  SpaceClicks();
  Move(main, family::kElsewhere.x, family::kElsewhere.y);
  ASSERT_TRUE(WaitFor([&] { return RowButtons(main, 0).empty(); }, kSeen));
  ASSERT_NO_FATAL_FAILURE(Hover(main, 0, &buttons));
  ASSERT_EQ(buttons.size(), 2u);
  Click(main, buttons[0].Centre(), Row(0).y);
  ASSERT_TRUE(WaitTaskState("a-large.bin", TRANS_STATUS_PAUSED));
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
  const bool failed = WaitFor([&] { return FailedMark(main, Row(1).y); }, 180s);
  if (!failed) Shot("transfer_journey_folder_not_failed");
  ASSERT_TRUE(failed);
  emu_->ClearFaults();
  // Its arrow opens its page.
  ASSERT_NO_FATAL_FAILURE(Hover(main, 1));
  POINT arrow{};
  ASSERT_TRUE(FolderArrow(main, 1, &arrow));
  Move(main, arrow.x, arrow.y);
  Shot("transfer_journey_13_folder_row");
  Click(main, arrow.x, arrow.y);
  ASSERT_TRUE(WaitFor([&] { return OnFolderPage(main); }, 60s));
  ASSERT_TRUE(WaitFor([&] { return FailedMark(main, family::kFirstFileY); }, 60s));
  Shot("transfer_journey_14_folder_page");
  Click(main, family::kReturn.x, family::kReturn.y);
  ASSERT_TRUE(WaitPixel(main, family::kHeaderProbe.x, family::kHeaderProbe.y, family::kPageColour));
  Shot("transfer_journey_15_returned");
  // A double click opens the failed folder's page too; its failed file goes
  // again. Back on the list, its rows show once the model has answered: a
  // person double-clicks the row once it is there.
  ASSERT_TRUE(WaitFor([&] { return FailedMark(main, Row(1).y); }, kSeen));
  DoubleClick(main, family::kRowX, Row(1).y);
  ASSERT_TRUE(WaitFor([&] { return OnFolderPage(main); }, 60s));
  ASSERT_TRUE(WaitFor([&] { return FailedMark(main, family::kFirstFileY); }, 60s));
  // Its retry button: the blue word in the middle of the file's row.
  std::vector<Span> retry;
  ASSERT_TRUE(WaitFor([&] { return !(retry = Words(main, family::kFirstFileY, Bluish)).empty(); }, kSeen));
  Move(main, retry.front().Centre(), family::kFirstFileY);
  Shot("transfer_journey_16_retry");
  Click(main, retry.front().Centre(), family::kFirstFileY);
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
  // button is clicked; the list's rows may not be yet, and the click counts.
  ASSERT_TRUE(WaitFor([&] { return AnyDark(main, AllButtonText(family::kAllPause)); }, kSeen));
  Click(main, family::kAllPause.x, family::kAllPause.y);
  const bool allPaused = WaitTaskState("b-large.bin", TRANS_STATUS_PAUSED);
  if (!allPaused) Shot("transfer_journey_18_not_paused");
  ASSERT_TRUE(allPaused) << ::testing::PrintToString(TaskStates("b-large.bin"));
  // No row runs any more: none shows a speed (blue text).
  const bool stillRunning = !WaitFor([&] { return !AnyRowRunning(main); }, 60s);
  Shot("transfer_journey_18_all_paused");
  EXPECT_FALSE(stillRunning) << "a paused row still shows its speed";
  emu_->SetByteRate(0);
  Click(main, family::kAllStart.x, family::kAllStart.y);
  ASSERT_TRUE(WaitFamilyFile("b-large.bin", 300s));
  EXPECT_EQ(FamilyFiles().at("b-large.bin"), Md5Of(large2));
  EXPECT_EQ(FamilyFiles().count("a-large.bin"), 0u);
  // Once the finished upload's row has settled, Ctrl+A: the selection stays
  // on the rows whatever the list rebuilds meanwhile.
  ASSERT_TRUE(WaitTaskState("b-large.bin", TRANS_STATUS_COMPLETE));
  Move(main, family::kElsewhere.x, family::kElsewhere.y);
  const auto allSelected = [&] {
    for (int row = 0; row < 3; ++row)
      if (Pixel(main, family::kRowX + 50, Row(row).y + 25) != family::kSelectedRow) return false;
    return true;
  };
  Key(XK_a, {XK_Control_L});
  EXPECT_TRUE(WaitFor(allSelected, kSeen)) << "Ctrl+A did not select the three rows";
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
