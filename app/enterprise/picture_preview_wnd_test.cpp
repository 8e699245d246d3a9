// The picture viewers on the shared preview model: the strip by cell count,
// rotation, refused navigation, the switch between the full and the small
// viewer, the three timers on the driven clock, the messages the controller
// posts, a failed delete, and the opening of a downloaded original.
#include "app/enterprise/picture_preview_wnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "app/app_test_support.h"
#include "account/sign_in_engine.h"
#include "app/manager_holder.h"
#include "core/env.h"
#include "core/strutil.h"
#include "core/test_tempdir.h"
#include "folders/file_system_manager.h"
#include "platform/image_codec.h"

namespace {

using namespace plat;
using namespace DuiLib;
namespace fs = std::filesystem;

// A soft two-colour picture, encoded as PNG.
std::vector<std::uint8_t> Picture(int width, int height, int hue) {
  DecodedImage image;
  image.width = width;
  image.height = height;
  // Four bytes a pixel. The cast comes first so that the product is computed in size_t and not in
  // int.
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  const int base[][3] = {{70, 130, 180}, {214, 120, 76}, {92, 160, 110}, {150, 110, 190}, {200, 170, 80}};
  // The modulo maps picture numbers onto the five colours, so pictures 0 and 5 share one; hue must
  // not be negative.
  const int* c = base[hue % 5];
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // The brightness falls from 1.0 in the top row to just above 0.55 in the last.
      const double t = 0.55 + 0.45 * (1.0 - static_cast<double>(y) / height);
      // A disc around the point 70% across and 30% down, with a radius of 12% of the height. For
      // 960 x 640 that is centre (672, 192) and radius 76.8.
      const bool sun = (x - width * 0.7) * (x - width * 0.7) + (y - height * 0.3) * (y - height * 0.3) <
                       (height * 0.12) * (height * 0.12);
      // A wavy edge around 65% of the height, moving by up to 12%: between rows 339 and 493 of
      // 640. The hue shifts the wave, so neighbouring pictures differ in shape as well as colour.
      const bool hill = y > height * (0.65 + 0.12 * std::sin(x * 6.0 / width + hue));
      for (int k = 0; k < 3; ++k)
        p[k] = static_cast<std::uint8_t>(sun ? 250 : hill ? c[k] * 0.45 : std::min(255.0, c[k] * t + 40 * (1 - t)));
      p[3] = 255;
    }
  ImageEncoderId png;
  std::vector<std::uint8_t> out;
  // Without a PNG encoder the result is empty, and so is the file written from it.
  if (FindImageEncoder("image/png", png)) EncodeImage(image, png, out);
  return out;
}

// The stream is a temporary, closed at the end of its statement, so the file is complete when the
// function returns.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The dest rectangle's width in an image attribute; 0 without one.
int DestWidth(const std::wstring& attr) {
  const size_t at = attr.find(L"dest='");
  if (at == std::wstring::npos) return 0;
  int l = 0, t = 0, r = 0, b = 0;
  // The 6 skips the length of dest=' and leaves the scan at the first number. An attribute with
  // dest='10,0,110,60' gives 100; fewer than four numbers give 0, the same as no rectangle.
  if (swscanf(attr.c_str() + at + 6, L"%d,%d,%d,%d", &l, &t, &r, &b) != 4) return 0;
  return r - l;
}

// Tests first put a model into the manager holder with Model, then open a viewer on it, and read
// the result from the controls, the controller and the model. Messages are delivered by Pump and
// timers run on the clock that Advance drives, so nothing happens between two steps unless a test
// asks for it; only the thumbnail workers run in real time.
class PicturePreviews : public apptest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The tests encode their own pictures, so the codec has to run before the first call of
    // Records and until the viewers are gone.
    ImageCodecStartup();
    CManagerHolder::GetInstance().GetSettingManager() = std::make_shared<CSettingManager>();
    // The service reads the media types once; a test before may have
    // loaded them from a folder without the table.
    CFileSystemManager& files = CFileSystemManager::Get();
    if (files.GetMediaType("a.png") != 1) const_cast<MediaTypeTable&>(files.GetMediaTypeTable()).Load();
    // Type 1 is what marks a file as a picture here. Without the table the later checks would fail
    // for a reason that has nothing to do with the viewers, so the test stops at once.
    ASSERT_EQ(files.GetMediaType("a.png"), 1);
  }
  // Takes things down from the user's end: first the viewers, then the messages still queued, then
  // the shared model they listened to, then the thumbnail workers, and the codec after all of
  // these.
  void TearDown() override {
    m_full.reset();
    CWndManager::GetInstance().ResetForTest();
    apptest::Pump();
    CManagerHolder::GetInstance().GetPicturePreviewManager().reset();
    CManagerHolder::GetInstance().GetSettingManager().reset();
    StopThumbnailManagers();
    ImageCodecShutdown();
    ShellTest::TearDown();
  }

  // count picture records whose strip thumbnails and large pictures are
  // in the cache.
  FileBaseList Records(int count) {
    // The files go where the program looks for its cached thumbnails, so the viewers find them
    // without a download.
    const fs::path cache = ToFsPathText(GetLumoraTempFolder(false));
    FileBaseList records;
    for (int i = 0; i < count; ++i) {
      auto file = std::make_shared<FILE_INFO>();
      file->id = "pv" + std::to_string(i);
      // The id counts from 0 and the name from 1: pv3 is called 海边 4.png. The expected names in
      // the tests carry this offset.
      file->name = "海边 " + std::to_string(i + 1) + ".png";
      file->mediaType = 1;
      file->kind = FileKind_File;
      records.push_back(file);
      // The large picture is written last, so finding it means that the small one is there too.
      // Tests and table rows use the same ids, and the check saves encoding them again.
      if (!fs::exists(cache / "4_ID" / ("4_" + file->id + ".png"))) {
        WriteFile(cache / "1_ID" / ("1_" + file->id + ".png"), Picture(84, 84, i));
        // Wider than high on purpose: a quarter turn then has to shrink the fitted picture, which
        // the rotation test measures.
        WriteFile(cache / "4_ID" / ("4_" + file->id + ".png"), Picture(960, 640, i));
      }
    }
    return records;
  }
  // A folder of count pictures opened on picture start, served to strips of
  // cells cells.
  std::shared_ptr<CPicturePreviewManager> Model(int count, int start, int cells) {
    // The picture to open is given by its id, so start must lie below count.
    auto model = std::make_shared<CPicturePreviewManager>(cells, 1, 0, std::string(), "pv" + std::to_string(start),
                                                          std::string());
    model->SetFileList(Records(count));
    // The holder is where a viewer opened without pictures of its own finds the model, so this has
    // to happen before the window is created.
    CManagerHolder::GetInstance().GetPicturePreviewManager() = model;
    return model;
  }
  static fs::path ToFsPathText(const std::wstring& path) { return fs::path(WideToUtf8(path)); }

  // The full viewer over the whole screen, as the window manager places it.
  CPicturePreviewWndFrame& OpenFull() {
    // The request is empty, so the viewer works on the model in the holder; call Model first. The
    // constructor already creates the window, which is why its handle can be used in the next
    // statement.
    m_full = std::make_unique<CPicturePreviewWndFrame>(std::make_shared<PicturePreviewRequest>());
    // The window is created with no size, so without this call there would be no room for the
    // picture and no areas to click.
    SetWindowPos(m_full->GetHWND(), HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                 SWP_SHOWWINDOW);
    apptest::Pump();
    return *m_full;
  }
  static CControlUI* Ctl(CPicPreviewWndBase& w, const wchar_t* name) { return w.GetPaintManager().FindControl(name); }
  static bool Shown(CPicPreviewWndBase& w, const wchar_t* name) {
    CControlUI* c = Ctl(w, name);
    return c && c->IsVisible();
  }
  static std::wstring Image(CPicPreviewWndBase& w) { return Ctl(w, L"pic_pre_layout")->GetBkImage(); }
  static void Click(CPicPreviewWndBase& w, const wchar_t* name) { apptest::ClickControl(w.GetHWND(), name); }
  static CControlUI* CellOf(CPicPreviewWndBase& w, int i) {
    // The first two children of the strip are not cells, so cell 0 is child 2.
    return static_cast<CContainerUI*>(Ctl(w, L"thumb_layout"))->GetItemAt(i + 2);
  }
  static int VisibleCells(CPicPreviewWndBase& w) {
    int n = 0;
    // Counts over the controller's cell count and not over the pictures, so cells left empty by a
    // short list are seen to be hidden.
    for (int i = 0; i < w.Controller()->CellCount(); ++i) n += CellOf(w, i)->IsVisible() ? 1 : 0;
    return n;
  }
  // Posts the hot-key message that the window handles, not a key press. After Escape the window is
  // gone but the viewer object is not, so the reference stays usable.
  static void Key(CPicPreviewWndBase& w, int hotKey) {
    PostMessageW(w.GetHWND(), WM_HOTKEY, static_cast<WPARAM>(hotKey), 0);
    apptest::Pump();
  }

  // Holds only the viewer made by OpenFull; viewers opened through the window manager belong to
  // that manager.
  std::unique_ptr<CPicturePreviewWndFrame> m_full;
};

TEST_F(PicturePreviews, AFileListRequestOpensTheFullViewerOnItsPicture) {
  auto request = std::make_shared<PicturePreviewRequest>();
  request->folder = std::make_shared<FOLDER_INFO>();
  request->folder->childList = Records(12);
  auto notes = std::make_shared<FILE_INFO>();  // not a picture: the model leaves it out
  notes->id = "doc1";
  notes->name = "notes.txt";
  notes->kind = FileKind_File;
  // Put in front so that the two numberings differ: the request counts all 13 files, the model
  // only the 12 pictures.
  request->folder->childList.push_front(notes);
  // Index 4 among all the files is index 3 among the pictures, because the text file takes place
  // 0.
  request->curIndex = 4;  // "pv3"
  CWndManager& wm = CWndManager::GetInstance();
  wm.SwitchToPicturePreview(request);
  CPicturePreviewWndFrame* full = wm.GetPicturePreviewWnd();
  ASSERT_NE(full, nullptr);
  ASSERT_TRUE(IsWindow(full->GetHWND()));
  auto model = CManagerHolder::GetInstance().GetPicturePreviewManager();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetListDataSize(), 12);
  EXPECT_EQ(model->GetCurrentIndex(), 3);
  EXPECT_EQ(full->Controller()->PreviewManager(), model);
  // Picture 3 of 12 sits in cell 3, which is also the middle of the seven cells.
  EXPECT_EQ(full->Controller()->StripIndex(), 3);
  EXPECT_EQ(Ctl(*full, L"picpreivew_name")->GetText().str(), L"海边 4.png");
  RECT rc{};
  GetWindowRect(full->GetHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(rc.bottom - rc.top, GetSystemMetrics(SM_CYSCREEN));
  // The model's workers bring the picture from the cache.
  for (int i = 0; i < 3000 && Image(*full).empty(); ++i) {
    // Waits for up to 30 seconds of real time, 3000 rounds of 10 ms, and leaves as soon as there
    // is an image. Pump is needed in each round, as the workers' results reach the controls
    // through the message loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    apptest::Pump();
  }
  EXPECT_NE(Image(*full).find(L"4_pv3.png"), std::wstring::npos);
  // A request without a usable start gets no model.
  Key(*full, kHotKeyEscape);
  auto none = std::make_shared<PicturePreviewRequest>();
  // The folder is the good one from before; only curIndex is left at -1. This shows that the
  // missing start alone is enough to be refused, and that the earlier model does not stay in the
  // holder.
  none->folder = request->folder;
  wm.SwitchToPicturePreview(none);
  EXPECT_EQ(CManagerHolder::GetInstance().GetPicturePreviewManager(), nullptr);
}

// Two monitors side by side: the full viewer covers the monitor where the
// user last moved a main window, the primary screen before any move.
TEST_F(PicturePreviews, TheFullViewerCoversTheMonitorAMainWindowWasLastMovedTo) {
  // The second monitor has another size and does not start at 0, so a viewer that kept the
  // primary's size or origin fails on at least one edge.
  DisplayModel two;
  two.monitors = {MonitorModel{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true},
                  MonitorModel{RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 1024}, false, L"\\\\.\\DISPLAY2"}};
  SetDisplayModel(two);
  // The rows build on each other: the first must run before any move, and the last shows that a
  // later move replaces the remembered monitor.
  const struct {
    const char* what;
    std::optional<POINT> movedTo;
    RECT covered;
  } cases[] = {
      {"before any move", std::nullopt, RECT{0, 0, 1920, 1080}},
      {"moved onto the second monitor", POINT{2300, 200}, RECT{1920, 0, 3200, 1024}},
      {"moved back", POINT{300, 200}, RECT{0, 0, 1920, 1080}},
  };
  CWndManager& wm = CWndManager::GetInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.movedTo) {
      // The family chooser serves as the main window that gets moved, and is then found by its
      // window class.
      wm.ShowSelectFamilyWnd(1);
      HWND chooser = FindWindowW(L"SelecteFamilyWndFrame", nullptr);
      ASSERT_TRUE(chooser);
      SetWindowPos(chooser, nullptr, c.movedTo->x, c.movedTo->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      RECT at{};
      GetWindowRect(chooser, &at);
      // WM_MOVING comes from a drag by the user and not from SetWindowPos, so the test sends it
      // itself, with the rectangle the window has after the move. Its corner at x = 2300 lies in
      // the second monitor's range of 1920 to 3200.
      SendMessageW(chooser, WM_MOVING, 0, reinterpret_cast<LPARAM>(&at));
    }
    auto request = std::make_shared<PicturePreviewRequest>();
    request->folder = std::make_shared<FOLDER_INFO>();
    request->folder->childList = Records(3);
    // Any usable start will do; without one the request would get no model.
    request->curIndex = 1;
    wm.SwitchToPicturePreview(request);
    CPicturePreviewWndFrame* full = wm.GetPicturePreviewWnd();
    ASSERT_NE(full, nullptr);
    RECT rc{};
    GetWindowRect(full->GetHWND(), &rc);
    EXPECT_EQ(rc.left, c.covered.left);
    EXPECT_EQ(rc.top, c.covered.top);
    EXPECT_EQ(rc.right, c.covered.right);
    EXPECT_EQ(rc.bottom, c.covered.bottom);
    // Removes the chooser and the viewer, so the next row finds and measures its own windows.
    wm.ResetForTest();
    apptest::Pump();
  }
}

TEST_F(PicturePreviews, TheStripFollowsTheCellCountAndTheListSize) {
  struct Case {
    const char* what;
    bool small;
    int count, start;
    int cells, stripIndex, visibleCells;
    bool pages;          // page buttons shown
    int afterNextPage;   // the model's current picture after "next_page"
  };
  // With 30 pictures and 7 cells the strip shows a window of the list, and a page move goes to the
  // middle of the next window. Start 15 shows 12 to 18, then 19 to 25, so the current picture
  // becomes 22. Start 0 shows 0 to 6, then 7 to 13, so it becomes 10. Start 29 sits in the last
  // cell of 23 to 29 and stays. Five or seven pictures fit into one strip and have no pages.
  const Case cases[] = {
      {"few pictures", false, 5, 2, 7, 2, 5, false, 2},
      {"as many as cells", false, 7, 6, 7, 6, 7, false, 6},
      {"many, in the middle", false, 30, 15, 7, 3, 7, true, 22},
      {"many, at the start", false, 30, 0, 7, 0, 7, true, 10},
      {"many, at the end", false, 30, 29, 7, 6, 7, true, 29},
      {"small viewer", true, 30, 15, 7, 3, 7, true, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = Model(c.count, c.start, c.cells);
    std::unique_ptr<CSmallPicPreviewWndFrame> small;
    CPicPreviewWndBase* w;
    if (c.small) {
      PicturePreviewState state;
      // The small viewer is told its cell by the state, as on a hand-over; the full viewer has to
      // work it out from the model.
      state.stripIndex = c.stripIndex;
      state.request = std::make_shared<PicturePreviewRequest>();
      small = std::make_unique<CSmallPicPreviewWndFrame>(state);
      w = small.get();
    } else {
      w = &OpenFull();
    }
    apptest::Pump();
    ASSERT_NE(w->Controller(), nullptr);
    EXPECT_EQ(w->Controller()->CellCount(), c.cells);
    EXPECT_EQ(w->Controller()->StripIndex(), c.stripIndex);
    EXPECT_EQ(VisibleCells(*w), c.visibleCells);
    // Either button is enough, since a list opened at one of its ends need not offer both
    // directions.
    EXPECT_EQ(Shown(*w, L"pre_page") || Shown(*w, L"next_page"), c.pages);
    EXPECT_EQ(Ctl(*w, L"picpreivew_name")->GetText().str(), L"海边 " + std::to_wstring(c.start + 1) + L".png");
    // The pictures are in the cache, so one round of messages is enough to show them and to end
    // the loading look.
    EXPECT_FALSE(w->Controller()->CurrentPicturePath().empty());
    EXPECT_FALSE(Shown(*w, L"preview_loading"));
    EXPECT_TRUE(Shown(*w, L"pic_toolbar_layout"));
    // The picked cell's button is selected.
    auto* cell = static_cast<CContainerUI*>(CellOf(*w, c.stripIndex));
    EXPECT_TRUE(static_cast<COptionUI*>(cell->GetItemAt(0))->IsSelected());
    // A page move puts the current picture into the middle cell; with
    // everything in one strip it does nothing at all.
    const std::wstring before = Image(*w);
    w->NavigatePicture(PicturePreview_NextPage, 0);
    apptest::Pump();
    EXPECT_EQ(model->GetCurrentIndex(), c.afterNextPage);
    // A row with pages that does not start on the last picture really moves, and lands in cell (7
    // - 1) / 2 = 3. In the other rows the move is refused, and the image must be the one from
    // before.
    if (c.pages && c.start != c.count - 1) {
      EXPECT_EQ(w->Controller()->StripIndex(), (c.cells - 1) / 2);
    } else {
      EXPECT_EQ(Image(*w), before);
    }
    // Each row opens its own window on its own model, so the window of this row is ended before
    // the next model takes over.
    if (c.small) DestroyWindow(w->GetHWND());
    m_full.reset();
  }
}

TEST_F(PicturePreviews, ArrowsAndKeysStepThroughThePicturesButNotPastTheEnds) {
  auto model = Model(3, 0, 7);
  auto& w = OpenFull();
  ASSERT_EQ(w.Controller()->StripIndex(), 0);
  struct Step {
    int hotKey;
    int current;
  };
  // Two keys serve each direction. The third step stays on picture 2 and the last on picture 0,
  // because there is no wrap at the ends. Three pictures fit into the strip, so cell and picture
  // numbers agree.
  const Step steps[] = {{kHotKeyRight, 1}, {kHotKeyDown, 2}, {kHotKeyRight, 2}, {kHotKeyLeft, 1},
                        {kHotKeyUp, 0},    {kHotKeyUp, 0}};
  for (const Step& s : steps) {
    Key(w, s.hotKey);
    EXPECT_EQ(model->GetCurrentIndex(), s.current);
    EXPECT_EQ(w.Controller()->StripIndex(), s.current);
  }
  // A hidden cell does nothing; a shown one opens its picture.
  auto* hidden = static_cast<CContainerUI*>(CellOf(w, 5));
  // With three pictures the cells 3 to 6 are hidden; cell 5 is one of them.
  ASSERT_FALSE(hidden->IsVisible());
  // A mouse click cannot reach a hidden button, so the notification is sent directly. It tests the
  // visibility check in Notify, without which this would ask for a picture that does not exist.
  w.GetPaintManager().SendNotify(hidden->GetItemAt(0), L"click", 0);
  EXPECT_EQ(model->GetCurrentIndex(), 0);
  Click(w, L"thumb_cell2");
  EXPECT_EQ(model->GetCurrentIndex(), 2);
  EXPECT_EQ(Ctl(w, L"picpreivew_name")->GetText().str(), L"海边 3.png");
  Key(w, kHotKeyEscape);
  // The object behind w still lives in m_full, so its handle can be asked about after the window
  // is gone.
  EXPECT_FALSE(IsWindow(w.GetHWND()));
}

TEST_F(PicturePreviews, RotationAccumulatesAndAnAcceptedStepResetsIt) {
  Model(5, 2, 7);
  auto& w = OpenFull();
  // The width of the 960 x 640 picture fitted without rotation, the yardstick for the steps below.
  const int upright = DestWidth(Image(w));
  ASSERT_GT(upright, 0) << WideToUtf8(Image(w)) << "path=" << WideToUtf8(w.Controller()->CurrentPicturePath()) << " fail=" << Shown(w, L"previewfail_label");
  struct Step {
    const wchar_t* button;
    int rotation;
    bool sideways;
  };
  // A left turn adds 90 and a right turn 270, and the sum is not brought back below 360: 90, 180,
  // then 180 + 270 = 450, then 720. The picture lies on its side when the remainder by 180 is 90,
  // as for 90 and 450, and is then fitted narrower.
  const Step steps[] = {{L"leftcircle", 90, true},
                        {L"leftcircle", 180, false},
                        {L"rightcircle", 450, true},
                        {L"rightcircle", 720, false}};
  for (const Step& s : steps) {
    Click(w, s.button);
    EXPECT_EQ(w.Controller()->Rotation(), s.rotation);
    EXPECT_EQ(Ctl(w, L"pic_pre_layout")->GetBitmapRotation(), s.rotation);
    EXPECT_EQ(DestWidth(Image(w)) < upright, s.sideways) << WideToUtf8(Image(w));
  }
  // Turns to 810 degrees first, so that the reset by the next step can be seen.
  Click(w, L"leftcircle");
  Click(w, L"gobackward_btn");  // shown by the start
  EXPECT_EQ(w.Controller()->Rotation(), 0);
  EXPECT_EQ(Ctl(w, L"pic_pre_layout")->GetBitmapRotation(), 0);
  // All the test pictures have the same size, so the next one must be fitted to the same width.
  EXPECT_EQ(DestWidth(Image(w)), upright);
}

TEST_F(PicturePreviews, ARefusedStepRestoresEverything) {
  auto model = Model(4, 0, 7);
  auto& w = OpenFull();
  // The quarter turn and the waiting original are there to be lost: a step that cleared them
  // before the model refused would be caught below.
  Click(w, L"leftcircle");
  Click(w, L"pic_original");  // the message bar shows and the button waits
  ASSERT_TRUE(Shown(w, L"msg_close_btn"));
  ASSERT_FALSE(Ctl(w, L"pic_original")->IsEnabled());
  EXPECT_TRUE(apptest::SaveScreen(w.GetHWND(), "picture-preview-original"));
  const std::wstring image = Image(w);
  // At the first picture the model refuses to step back.
  w.NavigatePicture(PicturePreview_GoAhead, 0);
  EXPECT_EQ(model->GetCurrentIndex(), 0);
  EXPECT_EQ(w.Controller()->StripIndex(), 0);
  // The previous index has to come back as well, not only the current one.
  EXPECT_EQ(w.Controller()->PreviousStripIndex(), 0);
  EXPECT_EQ(w.Controller()->Rotation(), 90);
  EXPECT_EQ(Ctl(w, L"pic_pre_layout")->GetBitmapRotation(), 90);
  EXPECT_EQ(Image(w), image);
  EXPECT_TRUE(Shown(w, L"msg_close_btn"));
  EXPECT_FALSE(Ctl(w, L"pic_original")->IsEnabled());
  EXPECT_FALSE(Shown(w, L"preview_loading"));
  EXPECT_TRUE(Shown(w, L"pic_toolbar_layout"));
  EXPECT_FALSE(Shown(w, L"previewfail_label"));
  // A click on the bar stops the original, which nothing was fetching.
  Click(w, L"msg_close_btn");
  EXPECT_FALSE(Shown(w, L"msg_close_btn"));
  EXPECT_TRUE(Ctl(w, L"pic_original")->IsEnabled());
}

TEST_F(PicturePreviews, SwitchingBetweenTheViewersCarriesTheState) {
  // Picture 12 of 20 lies well inside the list, so one step forward is accepted and leads to 13.
  auto model = Model(20, 12, 7);
  auto& full = OpenFull();
  Click(full, L"gobackward_btn");
  Click(full, L"leftcircle");
  // Read after the step, because this is the cell the small viewer has to take over.
  const int strip = full.Controller()->StripIndex();
  ASSERT_EQ(model->GetCurrentIndex(), 13);
  EXPECT_TRUE(apptest::SaveScreen(full.GetHWND(), "picture-preview-full"));

  Click(full, L"restorebtn");
  EXPECT_FALSE(IsWindow(full.GetHWND()));
  // This viewer was made by the window manager, unlike the full one, which the fixture owns.
  CSmallPicPreviewWndFrame* small = CWndManager::GetInstance().GetSmallPicPreviewWnd();
  ASSERT_NE(small, nullptr);
  ASSERT_TRUE(IsWindow(small->GetHWND()));
  auto* smallController = small->Controller();
  ASSERT_NE(smallController, nullptr);
  EXPECT_EQ(smallController->PreviewManager(), model);  // the same shared model
  EXPECT_TRUE(smallController->OpenedFromState());
  EXPECT_EQ(smallController->Rotation(), 90);
  EXPECT_EQ(smallController->StripIndex(), strip);
  EXPECT_EQ(Ctl(*small, L"pic_pre_layout")->GetBitmapRotation(), 90);
  EXPECT_EQ(Ctl(*small, L"picpreivew_name")->GetText().str(), L"海边 14.png");
  RECT rc{};
  GetWindowRect(small->GetHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, 855);
  EXPECT_EQ(rc.bottom - rc.top, 600);
  EXPECT_TRUE(apptest::SaveScreen(small->GetHWND(), "picture-preview-small"));

  // And back: a new full viewer on the same picture and angle.
  Click(*small, L"leftcircle");
  Click(*small, L"restorebtn");
  EXPECT_FALSE(IsWindow(small->GetHWND()));
  CPicturePreviewWndFrame* again = CWndManager::GetInstance().GetPicturePreviewWnd();
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(IsWindow(again->GetHWND()));
  // The angle is carried both ways: 90 from the first viewer and another 90 from the small one.
  EXPECT_EQ(again->Controller()->Rotation(), 180);
  EXPECT_EQ(model->GetCurrentIndex(), 13);
  EXPECT_EQ(Ctl(*again, L"picpreivew_name")->GetText().str(), L"海边 14.png");
  EXPECT_EQ(again->GetPaintManager().IsUpdateTransparent(), true);
  GetWindowRect(again->GetHWND(), &rc);
  EXPECT_EQ(rc.right - rc.left, GetSystemMetrics(SM_CXSCREEN));
  // A state without a picture opens nothing.
  PicturePreviewState none;
  none.request = std::make_shared<PicturePreviewRequest>();
  CWndManager::GetInstance().ShowSmallPicPreview(none);
  // The manager still holds the earlier small viewer, whose window is closed. The same pointer
  // shows that no new one was made.
  EXPECT_EQ(CWndManager::GetInstance().GetSmallPicPreviewWnd(), small);
}

TEST_F(PicturePreviews, TheThreeTimersHideNoticesAndArrowsAfterThreeSeconds) {
  Model(5, 2, 7);
  auto& w = OpenFull();
  // 101: the arrows of the start.
  EXPECT_TRUE(Shown(w, L"goahead_btn"));
  EXPECT_TRUE(Shown(w, L"gobackward_btn"));
  // Stopping one millisecond short and then adding it pins the delay to exactly 3000 ms.
  Advance(2999);
  EXPECT_TRUE(Shown(w, L"goahead_btn"));
  Advance(1);
  EXPECT_FALSE(Shown(w, L"goahead_btn"));
  EXPECT_FALSE(Shown(w, L"gobackward_btn"));

  // Resting over a side area keeps them; leaving it hides them 3 s later,
  // and a point on the area's border counts as outside.
  const RECT left = Ctl(w, L"left_layout")->GetPos();
  auto move = [&](int x, int y) {
    PostMessageW(w.GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    apptest::Pump();
  };
  // Ten pixels inside the area and halfway down, so clear of the border that would count as
  // outside.
  move(left.left + 10, (left.top + left.bottom) / 2);
  EXPECT_TRUE(w.Hovering());
  EXPECT_TRUE(Shown(w, L"goahead_btn"));
  // More than three times the delay: the arrows remain because entering the area stopped their
  // timer, not merely restarted it.
  Advance(10000);
  EXPECT_TRUE(Shown(w, L"gobackward_btn"));
  // The x coordinate equals the area's right edge, which the strict comparison takes as outside,
  // so the timer starts here.
  move(left.right, (left.top + left.bottom) / 2);
  EXPECT_FALSE(w.Hovering());
  Advance(2999);
  EXPECT_TRUE(Shown(w, L"goahead_btn"));
  Advance(1);
  EXPECT_FALSE(Shown(w, L"goahead_btn"));

  // 102: the download notice.
  Click(w, L"pic_download");
  EXPECT_TRUE(Shown(w, L"previewdownload_label"));
  Advance(3000);
  EXPECT_FALSE(Shown(w, L"previewdownload_label"));
  // Any other command hides it at once.
  Click(w, L"pic_download");
  Click(w, L"pic_share");
  EXPECT_FALSE(Shown(w, L"previewdownload_label"));

  // 100: a failure text in the message bar.
  auto original = std::make_shared<ORIGINAL_PICTUREPREVIEW>();
  // State 2 leads to the failure text. With isCurrent set it concerns the picture on screen, so
  // the message bar takes it up.
  original->state = 2;
  original->isCurrent = true;
  // Brings up the bar and disables the button first, so that the return of both can be checked.
  Click(w, L"pic_original");
  // Stands in for the download service by calling the model directly, which passes the result on
  // to the viewer.
  CManagerHolder::GetInstance().GetPicturePreviewManager()->OriginalPicturePrepared(original);
  apptest::Pump();
  EXPECT_EQ(Ctl(w, L"msg_close_btn")->GetText().str(), L"原图下载失败");
  EXPECT_TRUE(Shown(w, L"msg_close_btn"));
  Advance(3000);
  EXPECT_FALSE(Shown(w, L"msg_close_btn"));
  EXPECT_EQ(Ctl(w, L"msg_close_btn")->GetText().str(), L"正在下载原图...");
  EXPECT_TRUE(Ctl(w, L"pic_original")->IsEnabled());
}

TEST_F(PicturePreviews, AFailedDeleteShowsItsTextAndPutsThePictureBack) {
  auto model = Model(5, 2, 7);
  auto& w = OpenFull();
  // One right turn from upright gives 270 degrees, the angle that must return together with the
  // picture.
  Click(w, L"rightcircle");
  const std::wstring image = Image(w);
  auto fail = std::make_shared<PICTURE_ACTIONFAIL>();
  fail->action = PicturePreview_Delete;
  // The loading look of a delete in flight, then the service's refusal.
  Ctl(w, L"pic_pre_layout")->SetBkImage(L"");
  Ctl(w, L"preview_loading")->SetVisible(true);
  model->ActionFail(fail);
  apptest::Pump();
  EXPECT_EQ(Ctl(w, L"msg_close_btn")->GetText().str(), L"删除失败");
  EXPECT_TRUE(Shown(w, L"msg_close_btn"));
  // The image was emptied above, so an equal attribute means that the picture was put back with
  // its old fitting.
  EXPECT_EQ(Image(w), image);
  EXPECT_EQ(Ctl(w, L"pic_pre_layout")->GetBitmapRotation(), 270);
  EXPECT_FALSE(Shown(w, L"preview_loading"));
  EXPECT_TRUE(Shown(w, L"pic_toolbar_layout"));
  Advance(3000);
  EXPECT_FALSE(Shown(w, L"msg_close_btn"));
  // Other failed actions are not this viewer's business.
  fail->action = PicturePreview_GoAhead;
  // The bar was hidden by its timer just before, so it would be noticed if this action showed it
  // again.
  model->ActionFail(fail);
  apptest::Pump();
  EXPECT_FALSE(Shown(w, L"msg_close_btn"));
  // Without a picture the failure label stands in for it.
  auto bigFail = std::make_shared<PICTURE_PREVIEWFAIL>();
  bigFail->message = std::make_shared<std::wstring>(L"预览错误！");
  model->BigThumbnailPreviewFail(bigFail);
  // The record is reused, so the action has to be set back to the delete.
  fail->action = PicturePreview_Delete;
  model->ActionFail(fail);
  apptest::Pump();
  EXPECT_TRUE(Shown(w, L"previewfail_label"));
  EXPECT_EQ(Image(w), L"");
  EXPECT_TRUE(apptest::SaveScreen(w.GetHWND(), "picture-preview-failed"));
}

TEST_F(PicturePreviews, ADownloadedOriginalOpensOnlyWhenItIsAPicture) {
  auto model = Model(5, 2, 7);
  // Records the commands that would open a file, so a test can count them and compare their
  // arguments.
  apptest::LaunchRecorder launches;
  TestTempDir dir;
  // The name holds a space, quotes and Chinese characters, so a path that was split, quoted or
  // converted wrongly on its way would not match.
  WriteFile(dir.path() / "原图 'x'.png", Picture(40, 30, 1));
  // A picture by its name and a script by its content.
  WriteFile(dir.path() / "looks like.png", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  // The reverse: real picture data under a launcher's extension. Together the two files show that
  // neither the name nor the content is enough alone.
  WriteFile(dir.path() / "run.desktop", Picture(40, 30, 1));
  struct Case {
    const char* file;
    bool opened;
  };
  // The accepted file must come last, because opening it closes the viewer on which the refused
  // ones are tried.
  const Case cases[] = {{"looks like.png", false}, {"run.desktop", false}, {"missing.png", false},
                        {"原图 'x'.png", true}};
  auto& w = OpenFull();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Drops the calls of the row before, so the counts below belong to this file alone.
    launches.Clear();
    auto original = std::make_shared<ORIGINAL_PICTUREPREVIEW>();
    original->state = 1;
    original->isCurrent = false;  // another picture: the bar stays, the file still opens
    const fs::path path = dir.path() / c.file;
    original->path = std::make_shared<std::wstring>(Utf8ToWide(path.string()));
    model->OriginalPicturePrepared(original);
    apptest::Pump();
    if (c.opened) {
      ASSERT_EQ(launches.Calls().size(), 1u);
      // The path arrives as one single argument, unchanged.
      EXPECT_EQ(launches.Calls()[0], (std::vector<std::string>{"xdg-open", path.string()}));
      // 2349: the full viewer gives way to the small one.
      EXPECT_FALSE(IsWindow(w.GetHWND()));
      ASSERT_NE(CWndManager::GetInstance().GetSmallPicPreviewWnd(), nullptr);
      EXPECT_TRUE(IsWindow(CWndManager::GetInstance().GetSmallPicPreviewWnd()->GetHWND()));
    } else {
      EXPECT_TRUE(launches.Calls().empty());
      // A refused file must not trigger the switch to the small viewer either.
      EXPECT_TRUE(IsWindow(w.GetHWND()));
    }
  }
}

}  // namespace
