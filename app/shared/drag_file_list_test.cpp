// The drag out through the placeholder file: drop folders arriving on
// another thread while the drag loop runs, the placeholder copies, the
// badge by count and the balanced OLE start.
#include "app/shared/drag_file_list.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_test_support.h"
#include "app/enterprise/main_wnd_frame.h"
#include "app/wnd_manager.h"
#include "core/pathutil.h"
#include "core/test_tempdir.h"
#include "platform/com/drag_objects.h"
#include "platform/kit/gdi.h"
#include "platform/win/gdi.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;

const std::string kCopyName = "{E7E487E8-833C-465c-8979-D8B0EDB55DDF}.orvane";

class DragOut : public apptest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Manager().Clear();
    ResetDragHelperCalls();
    startCount = OleInitializeCount();
  }
  void TearDown() override {
    Manager().Clear();
    EXPECT_EQ(OleInitializeCount(), startCount);  // every start has its end
    ShellTest::TearDown();
  }
  static CDragFileListManager& Manager() { return CDragFileListManager::GetInstance(); }
  // The browser window in the window manager's slot.
  CMainWndFrame* Browser() {
    auto* w = new CMainWndFrame;
    CWndManager::GetInstance().SetMainWndForTest(w);
    return w;
  }
  // A file-type icon of the skin.
  static std::wstring ItemImage() { return apptest::ProgramSkin() + L"/icon/101.png"; }
  TestTempDir dir;
  int startCount = 0;
};

TEST_F(DragOut, DropFoldersAndPlaceholderCopies) {
  fs::create_directories(dir.path() / "with");
  fs::create_directories(dir.path() / "without");
  std::ofstream(dir.path() / "with" / kCopyName).close();
  // A non-empty file of that name is not a copy of ours and stays.
  fs::create_directories(dir.path() / "foreign");
  std::ofstream(dir.path() / "foreign" / kCopyName) << "user data";
  struct Case {
    const char* what;
    std::wstring folder;
    int removed;
    bool left;
  };
  const Case cases[] = {
      {"a folder with a copy", FromFsPath(dir.path() / "with"), 1, false},
      {"a folder without one", FromFsPath(dir.path() / "without"), 0, false},
      {"a file that only has the name", FromFsPath(dir.path() / "foreign"), 1, true},
      {"no folder", L"", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Manager().SetDropPath(c.folder), c.removed) << c.what;
    EXPECT_EQ(Manager().GetDropPath(), c.folder) << c.what;
    EXPECT_EQ(fs::exists(ToFsPath(c.folder) / kCopyName), c.left) << c.what;
  }
  // What the command window learns back: no folder, no selection, both.
  EXPECT_EQ(Manager().OnDropPathReceived(), 1);
  Manager().SetDropPath(FromFsPath(dir.path() / "with"));
  EXPECT_EQ(Manager().OnDropPathReceived(), -1);
  Manager().SetDragSelection(std::make_shared<std::vector<int>>(std::vector<int>{3, 5}));
  EXPECT_EQ(Manager().OnDropPathReceived(), 0);
  EXPECT_EQ(Manager().GetDragSelection(), (std::vector<int>{3, 5}));
}

TEST_F(DragOut, WithoutTheBrowserWindowNoDragStarts) {
  ASSERT_EQ(CWndManager::GetInstance().GetMainWnd(), nullptr);
  Manager().SetDropPath(L"/somewhere");
  POINT pt;
  EXPECT_EQ(Manager().StartDrag(ItemImage(), pt, 2), 0u);
  EXPECT_TRUE(fs::exists(ToFsPath(Manager().PlaceholderPath())));
  EXPECT_EQ(Manager().GetDropPath(), L"");
  EXPECT_TRUE(DragHelperCalls().calls.empty());
}

TEST_F(DragOut, TheBadgeSwitchesAtTen) {
  EXPECT_NE(Manager().BadgeFor(9).find(L"MainWnd_4/drag_bk.png"), std::wstring::npos);
  EXPECT_NE(Manager().BadgeFor(10).find(L"MainWnd_4/drags_bk.png"), std::wstring::npos);
  // The drag images on both sides of the switch, to look at.
  for (int count : {1, 2, 9, 10, 150}) {
    ASSERT_TRUE(fs::exists(ToFsPath(Manager().BadgeFor(count)))) << count;
    HBITMAP bitmap = MakeDragBitmap(ItemImage(), count, Manager().BadgeFor(count));
    ASSERT_NE(bitmap, nullptr) << count;
    BITMAP bm;
    ASSERT_NE(GetObjectW(bitmap, sizeof bm, &bm), 0);
    cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bm.bmBits),
                                                              CAIRO_FORMAT_ARGB32, bm.bmWidth, bm.bmHeight,
                                                              bm.bmWidthBytes);
    EXPECT_EQ(cairo_surface_write_to_png(s, apptest::ScreenPath("drag_image_" + std::to_string(count)).c_str()),
              CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
    DeleteObject(bitmap);
  }
}

// Rows dropped on a file manager's folder: its plug-in reports the folder
// from another thread while this thread waits in the drag loop.
TEST_F(DragOut, ADropOnAFolderComesBackAsTheDropPath) {
  CMainWndFrame* browser = Browser();
  const fs::path folder = dir.path() / "target";
  fs::create_directories(folder);
  Manager().SetDragSelection(std::make_shared<std::vector<int>>(std::vector<int>{0, 1}));
  int received = 99;
  IDropTarget* target = CreateFolderDropTarget(FromFsPath(folder), [&](const std::wstring& f, IDataObject* data) {
    // The copy has landed; the plug-in sees the marker and sends the folder.
    const auto files = DroppedFiles(data);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find(L"{E7E487E8-833C-465c-8979-D8B0EDB55DDF}"), std::wstring::npos);
    std::thread command([&] {
      Manager().SetDropPath(f);
      received = Manager().OnDropPathReceived();
    });
    command.join();
  });
  bool draggingInside = false;
  SetDragScript({DragStep::Run([&] { draggingInside = browser->IsDragging(); }), DragStep::MoveOver(target, 5, 5),
                 DragStep::Release()});
  POINT pt;
  EXPECT_EQ(Manager().StartDrag(ItemImage(), pt, 12), DROPEFFECT_COPY);
  EXPECT_TRUE(draggingInside);
  EXPECT_FALSE(browser->IsDragging());
  EXPECT_EQ(received, 0);
  EXPECT_EQ(Manager().GetDropPath(), FromFsPath(folder));
  EXPECT_FALSE(fs::exists(folder / kCopyName));
  const auto calls = DragHelperCalls().calls;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "SetFlags 1");
  EXPECT_EQ(calls[1].rfind("InitializeFromBitmap", 0), 0u);
  target->Release();

  // Escape gives nothing, and the last folder is forgotten.
  SetDragScript({DragStep::MoveOver(nullptr, 0, 0), DragStep::Escape()});
  EXPECT_EQ(Manager().StartDrag(ItemImage(), pt, 1), 0u);
  EXPECT_EQ(Manager().GetDropPath(), L"");
}

}  // namespace
