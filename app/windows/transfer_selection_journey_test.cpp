// The transfer page's selection and row controls as a person meets them:
// `Lumora` under Xvfb against the emulator, driven only by XTest input. Rows
// come and go while the person works (uploads join, finished ones move); the
// person's Delete, arrow and hover clicks must land on what was chosen. Row
// controls are found by what they draw (their place moves with the row's
// state and the scroll bar); the windows' own frames by their layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/windows/journey_layout.h"
#include "app/xinput_journey_fixture.h"
#include "transfer/trans_task_context.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using journeytest::Bluish;
using journeytest::Bytes;
using journeytest::kSeen;
using journeytest::ShownWindow;
using journeytest::WaitFor;
using plat::POINT;
using plat::RECT;

// Slow enough that a few megabytes stay on their way through every journey.
constexpr int64_t kSelectionBytesPerSecond = 16 * 1024;

// The windows' frames, from their layouts.
namespace login = journeylayout::login;
namespace chooser = journeylayout::chooser;
namespace picker = journeylayout::picker;
namespace family = journeylayout::family;

unsigned Red(unsigned long p) { return (p >> 16) & 0xFF; }
unsigned Green(unsigned long p) { return (p >> 8) & 0xFF; }
unsigned Blue(unsigned long p) { return p & 0xFF; }
// The body of the folder arrow's chevron over a row's background: the
// arrow's grey-blue laid over it by one cover in all three channels (the
// edges of the darker texts beside it mix other shares per channel).
bool ArrowInk(unsigned long background, unsigned long p) {
  constexpr unsigned long kArrow = 0x8A94A6;
  double low = 2, high = -1;
  for (int shift : {16, 8, 0}) {
    const double bg = (background >> shift) & 0xFF, ink = (kArrow >> shift) & 0xFF, px = (p >> shift) & 0xFF;
    if (bg - ink < 40) return false;
    const double cover = (bg - px) / (bg - ink);
    low = std::min(low, cover);
    high = std::max(high, cover);
  }
  return low >= 0.55 && high <= 1.15 && high - low <= 0.045;
}
// The strokes of the hover buttons' grey text (or red, under the pointer).
bool ButtonInk(unsigned long p) {
  const bool grey = Red(p) >= 0x60 && Red(p) <= 0x78 && Blue(p) >= Red(p) + 19 && Blue(p) <= Red(p) + 26;
  const bool red = Red(p) >= 0xD0 && Green(p) < 0x70 && Blue(p) < 0x80;
  return grey || red;
}
// The finished mark's green.
bool FinishInk(unsigned long p) { return Green(p) > Red(p) + 60 && Green(p) > Blue(p) + 30; }

// A rectangle of the screen as it stood when read.
struct Picture {
  RECT at{};
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
  unsigned long At(int x, int y) const {
    return pixels[static_cast<size_t>(y - at.top) * static_cast<size_t>(width) + static_cast<size_t>(x - at.left)];
  }
};

class TransferSelectionJourney : public journeytest::XInputJourneyFixture {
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

  // ---- the road to the transfer page

  // Signs in, picks the first family, uploads the picker's rows given and
  // opens the transfer page of the family window.
  void SignInAndUpload(std::initializer_list<int> rows) {
    const ShownWindow login = WaitWindow(L"LoginWndFrame");
    ASSERT_TRUE(login.hwnd);
    Click(login, login::kUser.x, login::kUser.y);
    Type("demo");
    Click(login, login::kPassword.x, login::kPassword.y);
    Type("demo123");
    Key(XK_Return);
    ASSERT_TRUE(WaitGone(L"LoginWndFrame"));
    const ShownWindow chooser = WaitWindow(L"SelecteFamilyWndFrame");
    ASSERT_TRUE(chooser.hwnd);
    ASSERT_TRUE(WaitFor([&] { return Bluish(Pixel(chooser, chooser::kFamilyIcon.x, chooser::kFamilyIcon.y)); }, kSeen));
    Click(chooser, chooser::kFirstFamily.x, chooser::kFirstFamily.y);
    ASSERT_TRUE(WaitFor(
        [&] {
          return !Bluish(Pixel(chooser, chooser::kFamilyIcon.x, chooser::kFamilyIcon.y)) &&
                 Bluish(Pixel(chooser, chooser::kUpload.x - 70, chooser::kUpload.y));
        },
        kSeen));
    ASSERT_TRUE(WaitFor(
        [&] {
          Click(chooser, chooser::kUpload.x, chooser::kUpload.y);
          return WaitFor([&] { return Find(nullptr, L"请选择文件/文件夹").has_value(); }, 5s);
        },
        kSeen));
    ASSERT_NO_FATAL_FAILURE(Pick(rows));
    ASSERT_TRUE(WaitGone(L"SelecteFamilyWndFrame"));
    main_ = WaitWindow(L"CFMMainWndFrame");
    ASSERT_TRUE(main_.hwnd);
    ASSERT_NO_FATAL_FAILURE(OpenTransferPage());
  }
  void OpenTransferPage() {
    ASSERT_TRUE(WaitFor([&] { return AnyDark(main_, Around(family::kTransferTab)); }, kSeen));
    Click(main_, family::kTransferTab.x, family::kTransferTab.y);
    ASSERT_TRUE(WaitFor([&] { return AnyDark(main_, Around(family::kAllPause)); }, kSeen));
  }
  // Another upload from the family window's upload page, then back.
  void UploadMore(std::initializer_list<int> rows) {
    Click(main_, family::kUploadTab.x, family::kUploadTab.y);
    ASSERT_TRUE(WaitFor(
        [&] {
          Click(main_, family::kUploadButton.x, family::kUploadButton.y);
          return WaitFor([&] { return Find(nullptr, L"请选择文件/文件夹").has_value(); }, 5s);
        },
        kSeen));
    ASSERT_NO_FATAL_FAILURE(Pick(rows));
    ASSERT_NO_FATAL_FAILURE(OpenTransferPage());
  }
  // The picker: the rows given (n-th entry, folders first), then OK.
  void Pick(std::initializer_list<int> rows) {
    const ShownWindow p = WaitWindow(nullptr, L"请选择文件/文件夹");
    ASSERT_TRUE(p.hwnd);
    ASSERT_TRUE(WaitFor([&] { return Bluish(Pixel(p, picker::kOk.x, picker::kOk.y)); }, kSeen));
    bool first = true;
    for (int row : rows) {
      const int y = picker::kFirstRowY + row * picker::kRowHeight;
      if (first) Click(p, picker::kRowX, y);
      else CtrlClick(p, picker::kRowX, y);
      first = false;
    }
    Click(p, picker::kOk.x, picker::kOk.y);
    ASSERT_TRUE(WaitGone(nullptr, L"请选择文件/文件夹"));
  }
  static RECT Around(POINT p) { return RECT{p.x - 20, p.y - 6, p.x + 20, p.y + 6}; }

  // ---- what the rows draw

  static int RowTop(int row) { return family::kFirstRowTop + row * family::kRowHeight; }
  static int RowMiddle(int row) { return RowTop(row) + family::kRowHeight / 2; }
  Picture Read(RECT r) {
    Picture out;
    out.at = r;
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), main_.Left() + r.left, main_.Top() + r.top,
                              static_cast<unsigned>(out.width), static_cast<unsigned>(out.height), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        out.pixels[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
            XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return out;
  }
  // The part of a row between its icon and its marks.
  static RECT RowBody(int row) {
    return RECT{family::kIconRight, RowTop(row) + 2, family::kWidth - family::kMarkColumn, RowTop(row) + family::kRowHeight - 2};
  }
  // The bounds of the pixels of a picture that `ink` accepts; empty when none.
  template <class Ink>
  static std::optional<RECT> InkBounds(const Picture& p, Ink ink, RECT within) {
    std::optional<RECT> box;
    for (int y = within.top; y < within.bottom; ++y)
      for (int x = within.left; x < within.right; ++x) {
        if (!ink(p.At(x, y))) continue;
        if (!box) box = RECT{x, y, x + 1, y + 1};
        box->left = std::min<plat::LONG>(box->left, x);
        box->top = std::min<plat::LONG>(box->top, y);
        box->right = std::max<plat::LONG>(box->right, x + 1);
        box->bottom = std::max<plat::LONG>(box->bottom, y + 1);
      }
    return box;
  }
  // The middle of the folder arrow a row draws beside its name, if it
  // draws one: the one patch of its ink as large as the chevron, left of
  // the hover buttons when they show.
  std::optional<POINT> Arrow(int row) {
    RECT line = RowBody(row);
    line.bottom = RowTop(row) + family::kRowHeight / 2 + 4;  // the name's line
    if (const std::optional<RECT> buttons = HoverButtons(row)) line.right = std::max(line.left, buttons->left - 2);
    const unsigned long background = RowBackground(row);
    const Picture p = Read(line);
    std::vector<RECT> chevrons;
    for (const RECT& patch : Patches(p, [&](unsigned long px) { return ArrowInk(background, px); }))
      if (patch.right - patch.left >= 2 && patch.right - patch.left <= 10 && patch.bottom - patch.top >= 6 &&
          patch.bottom - patch.top <= 14)
        chevrons.push_back(patch);
    if (chevrons.size() != 1) return std::nullopt;
    return POINT{(chevrons[0].left + chevrons[0].right) / 2, (chevrons[0].top + chevrons[0].bottom) / 2};
  }
  // The bounds of each connected patch of the pixels `ink` accepts.
  template <class Ink>
  static std::vector<RECT> Patches(const Picture& p, Ink ink) {
    std::vector<RECT> out;
    std::vector<char> seen(p.pixels.size(), 0);
    auto index = [&](int x, int y) { return static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x); };
    for (int y0 = 0; y0 < p.height; ++y0)
      for (int x0 = 0; x0 < p.width; ++x0) {
        if (seen[index(x0, y0)] || !ink(p.pixels[index(x0, y0)])) continue;
        RECT box{x0, y0, x0 + 1, y0 + 1};
        std::vector<POINT> todo{{x0, y0}};
        seen[index(x0, y0)] = 1;
        while (!todo.empty()) {
          const POINT at = todo.back();
          todo.pop_back();
          box.left = std::min(box.left, at.x);
          box.top = std::min(box.top, at.y);
          box.right = std::max<plat::LONG>(box.right, at.x + 1);
          box.bottom = std::max<plat::LONG>(box.bottom, at.y + 1);
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int x = at.x + dx, y = at.y + dy;
              if (x < 0 || y < 0 || x >= p.width || y >= p.height || seen[index(x, y)] || !ink(p.pixels[index(x, y)]))
                continue;
              seen[index(x, y)] = 1;
              todo.push_back(POINT{x, y});
            }
        }
        out.push_back(RECT{box.left + p.at.left, box.top + p.at.top, box.right + p.at.left, box.bottom + p.at.top});
      }
    return out;
  }
  // Where a row's hover buttons draw their text; empty while they are hidden.
  std::optional<RECT> HoverButtons(int row) {
    const RECT body = RowBody(row);
    return InkBounds(Read(body), ButtonInk, body);
  }
  // Whether row n is there: its icon is drawn.
  bool RowShown(int row) {
    return AnyPixel(main_, RECT{10, RowMiddle(row) - 12, family::kIconRight - 6, RowMiddle(row) + 12},
                    [](unsigned long p) { return std::min({Red(p), Green(p), Blue(p)}) < 0xC0; });
  }
  bool Finished(int row) {
    return AnyPixel(main_, RECT{family::kWidth - family::kMarkColumn, RowTop(row) + 10, family::kWidth - 4,
                                RowTop(row) + family::kRowHeight - 10},
                    FinishInk);
  }
  unsigned long RowBackground(int row) { return Pixel(main_, family::kRowBlankX, RowTop(row) + 4); }
  bool Selected(int row) { return RowBackground(row) == family::kSelectedRow; }
  int ShownRows() {
    int n = 0;
    while (n < 8 && RowShown(n)) ++n;
    return n;
  }
  // The pointer onto a row, away from its controls, until its hover buttons
  // show (also when the row is drawn anew under it).
  std::optional<RECT> HoverRow(int row) {
    Move(main_, family::kRowBlankX, RowTop(row) + 6);
    std::optional<RECT> buttons;
    WaitFor([&] { return (buttons = HoverButtons(row)).has_value(); }, kSeen);
    return buttons;
  }
  // The pointer off the list, until no row shows hover buttons.
  void LeaveRows() {
    Move(main_, family::kTransferTab.x + 120, family::kTransferTab.y);
    ASSERT_TRUE(WaitFor(
        [&] {
          for (int row = 0; row < ShownRows(); ++row)
            if (HoverButtons(row)) return false;
          return true;
        },
        kSeen));
  }
  // The folder page's rows and title.
  bool FileRowShown(int row) {
    const int middle = family::kFirstFileRowTop + row * family::kRowHeight + family::kRowHeight / 2;
    return AnyPixel(main_, RECT{10, middle - 12, family::kIconRight - 6, middle + 12},
                    [](unsigned long p) { return std::min({Red(p), Green(p), Blue(p)}) < 0xC0; });
  }
  std::optional<RECT> PageTitle() {
    const Picture p = Read(family::kTitleLine);
    return InkBounds(p, [](unsigned long px) { return std::max({Red(px), Green(px), Blue(px)}) < 0xA0; },
                     family::kTitleLine);
  }
  bool OnFolderPage() { return Pixel(main_, family::kHeaderProbe.x, family::kHeaderProbe.y) == family::kHeaderColour; }
  // Back on the list page once its rows are drawn again (the list is built
  // anew for the page).
  void ReturnFromFolderPage(int rows) {
    Click(main_, family::kReturn.x, family::kReturn.y);
    ASSERT_TRUE(WaitFor(
        [&] { return !OnFolderPage() && AnyDark(main_, Around(family::kAllPause)) && ShownRows() == rows; }, kSeen));
  }

  ShownWindow main_;
};

// A finished task is selected; an upload's row comes in above it; Delete
// removes the finished task, at once (a finished task goes without a
// question), and nothing else.
TEST_F(TransferSelectionJourney, DeleteHitsTheSelectedTaskAfterARowCameInAboveIt) {
  emu_->SetByteRate(kSelectionBytesPerSecond);
  Write("m01.bin", Bytes(8 << 20, 1));
  Write("n01.bin", Bytes(8 << 20, 2));
  Write("s01.txt", "a small file\n");
  StartLumora("");
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(SignInAndUpload({0, 2}));  // m01.bin and s01.txt
  // The small file finishes: the running upload above it, its own row below.
  ASSERT_TRUE(WaitTaskState("s01.txt", TRANS_STATUS_COMPLETE));
  ASSERT_TRUE(WaitFor([&] { return ShownRows() == 2 && !Finished(0) && Finished(1); }, kSeen));
  Click(main_, family::kRowBlankX, RowMiddle(1));
  ASSERT_NO_FATAL_FAILURE(LeaveRows());
  ASSERT_TRUE(WaitFor([&] { return Selected(1) && !Selected(0); }, kSeen));
  Shot("selection_journey_01_finished_row_selected");

  // Another upload: its row joins above the selected one.
  ASSERT_NO_FATAL_FAILURE(UploadMore({1}));  // n01.bin
  ASSERT_TRUE(WaitFor([&] { return ShownRows() == 3 && Finished(2) && !Finished(1); }, kSeen));
  ASSERT_NO_FATAL_FAILURE(LeaveRows());
  EXPECT_TRUE(WaitFor([&] { return Selected(2) && !Selected(1); }, kSeen)) << "the selection did not follow its row";
  Shot("selection_journey_02_row_came_in_above");

  // The new upload is on record (its record is written on its own time).
  ASSERT_TRUE(WaitFor([&] { return !TaskStates("n01.bin").empty(); }, kSeen));
  Key(XK_Delete);
  ASSERT_TRUE(WaitFor([&] { return TaskStates("s01.txt").empty() || Find(L"MessageBoxWnd").has_value(); }, kSeen));
  Shot("selection_journey_03_deleted");
  ASSERT_FALSE(Find(L"MessageBoxWnd").has_value()) << "asked about an unfinished task the user did not select";
  EXPECT_TRUE(TaskStates("s01.txt").empty());
  EXPECT_FALSE(TaskStates("m01.bin").empty());
  EXPECT_FALSE(TaskStates("n01.bin").empty());
  EXPECT_TRUE(WaitFor([&] { return ShownRows() == 2 && !Finished(0) && !Finished(1); }, kSeen));
}

// The hover buttons show beside a folder's arrow, never in its place: a
// click aimed at the arrow, made with the buttons shown, opens the folder's
// page. A finished folder (whose delete goes without a question) and a
// running one.
TEST_F(TransferSelectionJourney, TheArrowStaysWhereItWasWhenTheHoverButtonsShow) {
  emu_->SetByteRate(kSelectionBytesPerSecond);
  Write("f-folder/one.bin", Bytes(8 << 20, 1));
  Write("f-folder/two.bin", Bytes(8 << 20, 2));
  Write("g-folder/one.txt", "a small file\n");
  StartLumora("");
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(SignInAndUpload({0, 1}));
  ASSERT_TRUE(WaitTaskState("g-folder", TRANS_STATUS_COMPLETE));
  // The finished row in its own layout: its check mark comes first, and its
  // arrow moves right (no speed column) once the list has sorted it.
  ASSERT_TRUE(WaitFor(
      [&] {
        if (ShownRows() != 2 || Finished(0) || !Finished(1)) return false;
        const std::optional<POINT> running = Arrow(0), finished = Arrow(1);
        return running && finished && finished->x > running->x + 20;
      },
      kSeen));
  const struct {
    int row;
    const char* name;
  } folders[] = {{1, "g-folder"}, {0, "f-folder"}};
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder.name);
    ASSERT_NO_FATAL_FAILURE(LeaveRows());
    std::optional<POINT> arrow;
    ASSERT_TRUE(WaitFor([&] { return (arrow = Arrow(folder.row)).has_value(); }, kSeen));
    Shot(std::string("selection_journey_04_arrow_of_") + folder.name);
    const std::optional<RECT> buttons = HoverRow(folder.row);
    ASSERT_TRUE(buttons.has_value()) << "no hover buttons";
    Shot(std::string("selection_journey_05_hover_") + folder.name);
    const std::optional<POINT> hovered = Arrow(folder.row);
    ASSERT_TRUE(hovered.has_value()) << "the arrow is gone under the hover buttons";
    EXPECT_LE(std::abs(hovered->x - arrow->x), 1) << "from " << arrow->x << "," << arrow->y << " to " << hovered->x
                                                  << "," << hovered->y;
    EXPECT_LE(std::abs(hovered->y - arrow->y), 1);
    EXPECT_LT(arrow->x + 6, buttons->left) << "a hover button stands where the arrow was";
    Click(main_, arrow->x, arrow->y);
    ASSERT_TRUE(WaitFor([&] { return OnFolderPage() || Find(L"MessageBoxWnd").has_value(); }, kSeen));
    Shot(std::string("selection_journey_06_page_of_") + folder.name);
    ASSERT_TRUE(OnFolderPage());
    EXPECT_FALSE(TaskStates(folder.name).empty());
    ASSERT_NO_FATAL_FAILURE(ReturnFromFolderPage(2));
  }
}

// Another row selected, the folder's arrow opens the folder's own page with
// its running files; so does the arrow of the selected folder row, again
// and again.
TEST_F(TransferSelectionJourney, TheArrowOpensItsOwnFolderWithItsFiles) {
  emu_->SetByteRate(kSelectionBytesPerSecond);
  Write("f/one.bin", Bytes(8 << 20, 1));
  Write("f/two.bin", Bytes(8 << 20, 2));
  Write("a-small-file-with-a-long-name-for-the-title.txt", "a small file\n");
  StartLumora("");
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(SignInAndUpload({0, 1}));
  ASSERT_TRUE(WaitTaskState("a-small-file-with-a-long-name-for-the-title.txt", TRANS_STATUS_COMPLETE));
  ASSERT_TRUE(WaitFor([&] { return ShownRows() == 2 && !Finished(0) && Finished(1); }, kSeen));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // A click on the file's row (or, after a round, the folder's own row),
    // then on the arrow, where the folder's row shows it under the pointer.
    const int selected = round == 0 ? 1 : 0;
    Click(main_, family::kRowBlankX, RowMiddle(selected));
    ASSERT_TRUE(WaitFor([&] { return Selected(selected); }, kSeen));
    ASSERT_TRUE(HoverRow(0).has_value());
    std::optional<POINT> arrow;
    ASSERT_TRUE(WaitFor([&] { return (arrow = Arrow(0)).has_value(); }, kSeen));
    Click(main_, arrow->x, arrow->y);
    ASSERT_TRUE(WaitFor([&] { return OnFolderPage(); }, kSeen));
    // The page shows the folder's running files under the folder's name.
    const bool files = WaitFor([&] { return FileRowShown(0); }, kSeen);
    Shot("selection_journey_07_folder_page_" + std::to_string(round));
    EXPECT_TRUE(files) << "the folder's page shows no file";
    const std::optional<RECT> title = PageTitle();
    ASSERT_TRUE(title.has_value());
    EXPECT_LT(title->right - title->left, 40) << "the page is titled with a longer name than the folder's";
    ASSERT_NO_FATAL_FAILURE(ReturnFromFolderPage(2));
  }
}

}  // namespace
