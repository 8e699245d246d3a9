// Rows and tiles of the cloud file list: paging near the end of the loaded
// items, the cells of a detail row and the tiles of the icon list.
#include "app/shared/list_data_source.h"

#include <ctime>
#include <memory>
#include <optional>

#include "app/app_test_support.h"
#include "app/shared/scripted_folder_model_test_support.h"
#include "core/pathutil.h"
#include "core/test_tempdir.h"
#include "kitext/list_element_ex.h"
#include "platform/kit/test_kit.h"

namespace {

using namespace DuiLib;
using listtest::MakeItem;
using listtest::ScriptedFolderModel;

// Runs the row and tile sources without a window, feeding them a scripted folder model and a
// transfercfg.xml written for the test. The usual order is config first, then source, model and
// stored count, and last GetItemAt, whose control the test itself owns and inspects by child
// index. The config directory override and the role reader outlive a single test object, so
// TearDown has to put both back.
class FileListSourceTest : public apptest::ShellTest {
 protected:
  void SetUp() override {
    apptest::ShellTest::SetUp();
    WriteTransferCfg("100", "20");
  }
  void TearDown() override {
    // The role reader is static, and the hover test installs a lambda that refers to its own
    // locals, so it has to be dropped before another test asks for a role.
    CFileListSourceBase::SetUserRoleReader({});
    SetConfigDirectoryOverride(L"");
    apptest::ShellTest::TearDown();
  }
  // transfercfg.xml in a folder of its own; a missing value is left out.
  void WriteTransferCfg(std::optional<std::string> pageSize, std::optional<std::string> distance) {
    // Each call starts a fresh directory, so nothing from an earlier case remains; the override
    // still names the old path until the last line of this method moves it.
    m_config = std::make_unique<TestTempDir>();
    std::string xml = "<?xml version=\"1.0\"?>\n<transfercfg>\n";
    // A missing value writes no item at all, which is a different case from an item holding "0" or
    // text that is no number.
    if (pageSize) xml += "<item id=\"allfile_pagesize\" value=\"" + *pageSize + "\"/>\n";
    if (distance) xml += "<item id=\"trigger_nextpage\" value=\"" + *distance + "\"/>\n";
    xml += "</transfercfg>\n";
    m_config->Write("transfercfg.xml", xml);
    SetConfigDirectoryOverride(m_config->wpath());
  }
  static std::shared_ptr<ScriptedFolderModel> ModelWith(int count) {
    auto model = std::make_shared<ScriptedFolderModel>();
    model->items = listtest::MakeItems(count);
    return model;
  }
  // Yields null for a null parent, a control that is no container, or an index past the last
  // child, so calls can be nested. The index has no lower check and must be 0 or more.
  static CControlUI* Child(CControlUI* parent, int index) {
    auto* box = parent ? static_cast<CContainerUI*>(parent->GetInterface(L"Container")) : nullptr;
    return box && index < box->GetCount() ? box->GetItemAt(index) : nullptr;
  }

  std::unique_ptr<TestTempDir> m_config;
};

// Runs each case against both kinds of source, since they share the paging rule. A request is
// expected when count minus row is at most the distance: 100 - 80 = 20 asks, 100 - 79 = 21 does
// not. The expected page is the number of full pages loaded plus one, so 250 items at 100 a page
// ask for page 3.
TEST_F(FileListSourceTest, NextPageIsAskedNearTheEndOfTheLoadedItems) {
  struct Case {
    const char* what;
    std::optional<std::string> pageSize, distance;
    // The count serves both as the number of items in the model and as the stored count of the
    // source, so the two agree here.
    int count, row, updated;
    std::string page;  // "" for no request
  };
  const Case cases[] = {
      {"row 80 of 100 is within 20", "100", "20", 100, 80, 1, "2"},
      {"row 79 of 100 is not", "100", "20", 100, 79, 1, ""},
      {"the model has no more on the server", "100", "20", 100, 95, 0, ""},
      {"fewer items than a page", "100", "20", 50, 45, 1, ""},
      {"third page", "100", "20", 250, 240, 1, "3"},
      {"the last row asks too", "100", "20", 200, 199, 1, "3"},
      {"values missing: 100 and 20 apply", std::nullopt, std::nullopt, 100, 80, 1, "2"},
      {"values missing: row 79 is too far", std::nullopt, std::nullopt, 100, 79, 1, ""},
      {"only the page size missing", std::nullopt, "5", 100, 95, 1, "2"},
      {"page size 0 asks nothing", "0", "20", 100, 90, 1, ""},
      {"negative page size asks nothing", "-10", "20", 100, 90, 1, ""},
      {"a page size that is no number keeps 100", "lots", "20", 100, 90, 1, "2"},
      {"distance 0: only past the end", "10", "0", 30, 29, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must come before the source is made, so that its paging values are those of this case.
    WriteTransferCfg(c.pageSize, c.distance);
    for (int kind = 0; kind < 2; ++kind) {
      SCOPED_TRACE(kind == 0 ? "detail rows" : "tiles");
      auto model = ModelWith(c.count);
      // With 0 here no page is asked for, even at row 95 of 100, which is well within the distance
      // of 20.
      model->srvDataUpdated = c.updated;
      std::unique_ptr<CFileListSourceBase> source;
      if (kind == 0) source = std::make_unique<CListDataSource>();
      else source = std::make_unique<CIconListDataSource>();
      source->SetFolderManager(model);
      source->SetItemCount(c.count);
      // No list adopts the control in these tests, so the unique_ptr has to free it. The row must
      // be built whether or not a page is requested along with it.
      std::unique_ptr<CControlUI> row(source->GetItemAt(c.row));
      EXPECT_NE(row, nullptr);
      const auto* call = model->Last("DoGetNextPageData");
      EXPECT_EQ(model->CountOf("DoGetNextPageData"), c.page.empty() ? 0 : 1);
      // The count check above does not end the test when it fails, so the pointer is tested before
      // the argument is read.
      if (call && !c.page.empty()) {
        EXPECT_EQ(call->args[0], c.page);
      }
    }
  }
}

// Covers the bounds in three stages: no model, indexes around the end of a model of three items,
// and a stored count that is ahead of the model.
TEST_F(FileListSourceTest, WithoutModelOrOutsideTheItemsNothingIsBuilt) {
  CListDataSource rows;
  CIconListDataSource tiles;
  EXPECT_EQ(rows.GetItemAt(0), nullptr);
  EXPECT_EQ(tiles.GetItemAt(0), nullptr);
  EXPECT_EQ(rows.GetItemCount(), 0);
  EXPECT_EQ(rows.GetHeadItem(), nullptr);

  auto model = ModelWith(3);
  rows.SetFolderManager(model);
  tiles.SetFolderManager(model);
  // SetItemCount has not been called yet, so the 3 comes from the model and not from the stored
  // count, which is still 0.
  EXPECT_EQ(rows.GetItemCount(), 3);
  for (int n : {-1, 3, 4}) {
    SCOPED_TRACE(n);
    // Wrapping the result frees a row that is built against expectation, so a failing check does
    // not leak it.
    EXPECT_EQ(std::unique_ptr<CControlUI>(rows.GetItemAt(n)), nullptr);
    std::unique_ptr<CControlUI> tile(tiles.GetItemAt(n));
    // Index = count is the add-item tile; the others are refused.
    EXPECT_EQ(tile != nullptr, n == 3);
  }
  // A stored count larger than the model's: the rows beyond are empty, not read out of range.
  rows.SetItemCount(5);
  // Index 4 is below the stored count of 5 but past the model's 3 items, so the row exists and its
  // size cell stays blank.
  std::unique_ptr<CControlUI> beyond(rows.GetItemAt(4));
  ASSERT_NE(beyond, nullptr);
  EXPECT_EQ(Child(beyond.get(), 1)->GetText().str(), L"");
}

// Builds one row per item and compares the cells for size or kind and for date, together with the
// name, its tool tip and whether the row can be selected.
TEST_F(FileListSourceTest, DetailCellsShowSizeKindAndDate) {
  const int32_t when = 1700000000;
  std::tm local{};
  const std::time_t t = when;
  // The expected text is worked out in the time zone of the machine, as the cell shows local time;
  // a fixed string would fail in other zones.
  localtime_r(&t, &local);
  wchar_t date[64];
  std::swprintf(date, 64, L"%d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);

  // It has the id "0" like the system folder in the cases below, but the new-item flag makes it
  // read as a plain folder and keeps it from being selected.
  auto newFolder = MakeItem(L"新建文件夹", L"0", true);
  newFolder->isNewItem = true;
  struct Case {
    const char* what;
    std::shared_ptr<FileItem> item;
    std::wstring size, date;
    bool selectable;
  };
  // The sizes step through the units with their own precision: 3 * 1024 bytes give "3KB", 5 << 20
  // give "5.0MB" and 2 << 30 give "2.00GB". The ull suffix is needed because the last value does
  // not fit a 32-bit int. A time of 0 leaves the date blank.
  const Case cases[] = {
      {"empty file", MakeItem(L"a.txt", L"11", false, 0, when), L"0B", date, true},
      {"file of 3 KiB", MakeItem(L"b.txt", L"12", false, 3 * 1024, when), L"3KB", date, true},
      {"file of 5 MiB", MakeItem(L"c.iso", L"13", false, 5ull << 20, 0), L"5.0MB", L"", true},
      {"file of 2 GiB", MakeItem(L"d.iso", L"14", false, 2ull << 30, 0), L"2.00GB", L"", true},
      {"folder", MakeItem(L"photos", L"15", true, 0, when), L"文件夹", date, true},
      {"system folder (id 0)", MakeItem(L"sys", L"0", true), L"系统文件夹", L"", true},
      {"system folder (negative id)", MakeItem(L"sys", L"-3", true), L"系统文件夹", L"", true},
      {"system folder (id not a number)", MakeItem(L"sys", L"abc", true), L"系统文件夹", L"", true},
      {"unselectable placeholder folder", newFolder, L"文件夹", L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = std::make_shared<ScriptedFolderModel>();
    model->items = {c.item};
    CListDataSource rows;
    rows.SetFolderManager(model);
    rows.SetItemCount(1);
    std::unique_ptr<CControlUI> row(rows.GetItemAt(0));
    ASSERT_NE(row, nullptr);
    // GetInterface hands back an untyped pointer, so the class in the cast has to match the
    // interface name in the string.
    auto* element = static_cast<CListContainerElementUIEx*>(row->GetInterface(L"ListContainerElementEx"));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetCanSel(), c.selectable);
    auto* cell = static_cast<CListElementEx*>(Child(row.get(), 0)->GetInterface(L"ListElementEx"));
    ASSERT_NE(cell, nullptr);
    // Child 4 of the first cell holds the name; the rename test below relies on the same
    // numbering.
    EXPECT_EQ(cell->GetChildItemControl(4)->GetText().str(), *c.item->name);
    EXPECT_EQ(cell->GetChildItemControl(4)->GetToolTip().str(), *c.item->name);
    EXPECT_FALSE(cell->GetChildItemControl(3)->IsVisible());
    EXPECT_EQ(Child(row.get(), 1)->GetText().str(), c.size);
    EXPECT_EQ(Child(row.get(), 2)->GetText().str(), c.date);
  }
}

// The root attribute decides which value counts. Under 1 the role does, and role 3 loses the
// actions; under 2 the item's editable flag does, so role 1 without it loses them and role 3 with
// it keeps them; under 0 neither takes them away.
TEST_F(FileListSourceTest, HoverActionsAreWithdrawnByRoleAndPermission) {
  struct Case {
    const char* what;
    FileAttribute root;
    int role;
    int editable;
    bool actions;
  };
  const Case cases[] = {
      {"personal space, administrator", 1, 1, 1, true},
      {"personal space, manager", 1, 2, 1, true},
      {"personal space, ordinary member", 1, 3, 1, false},
      {"shared folder with permission", 2, 3, 1, true},
      {"shared folder without permission", 2, 1, 0, false},
      {"other root keeps them", 0, 3, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Captures the current case by reference, so the reader is valid while the cases exist and is
    // installed anew for each one.
    CFileListSourceBase::SetUserRoleReader([&] { return c.role; });
    auto model = std::make_shared<ScriptedFolderModel>();
    model->rootAttribute = c.root;
    model->items = {MakeItem(L"a.txt", L"11", false, 10)};
    model->items[0]->editable = c.editable;
    CListDataSource rows;
    rows.SetFolderManager(model);
    rows.SetItemCount(1);
    std::unique_ptr<CControlUI> row(rows.GetItemAt(0));
    ASSERT_NE(row, nullptr);
    auto* cell = static_cast<CListElementEx*>(Child(row.get(), 0)->GetInterface(L"ListElementEx"));
    ASSERT_NE(cell, nullptr);
    // The hover bits record which children may appear on hover; 10 and 11 are granted or withdrawn
    // together.
    EXPECT_EQ(cell->GetHoverBit(10), c.actions);
    EXPECT_EQ(cell->GetHoverBit(11), c.actions);
    // Until the mouse is over the row they are not shown.
    EXPECT_FALSE(cell->GetChildItemControl(10)->IsVisible());
    // Stands in for the mouse entering the row; a child whose bit was withdrawn must stay hidden
    // even then.
    cell->ChildVisible(true);
    EXPECT_EQ(cell->GetChildItemControl(10)->IsVisible(), c.actions);
  }
}

// Checks the three item tiles and then the extra one at index 3, which equals the item count. No
// stored count is set, so the tiles are built from the model's own size.
TEST_F(FileListSourceTest, TilesCarryNamePictureAndTheAddItemTileFollowsTheLast) {
  auto model = std::make_shared<ScriptedFolderModel>();
  auto picture = MakeItem(L"sea.jpg", L"21", false, 2048);
  // Only this item is given a preview path, so its picture is the one expected to name that file.
  picture->previewPath = std::make_shared<std::wstring>(apptest::ProgramSkin() + L"/controls/tile_photo.png");
  auto placeholder = MakeItem(L"新建文件夹", L"0", true);
  placeholder->isNewItem = true;
  model->items = {picture, MakeItem(L"同步盘", L"22", true), placeholder};
  CIconListDataSource tiles;
  tiles.SetFolderManager(model);
  struct Case {
    int n;
    std::wstring name, tip;
    bool picture, selectable;
  };
  const Case cases[] = {
      {0, L"sea.jpg", L"sea.jpg", true, true},
      {1, L"同步盘", L"", false, true},  // the sync-folder tip is never given a text
      {2, L"新建文件夹", L"新建文件夹", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::unique_ptr<CControlUI> tile(tiles.GetItemAt(c.n));
    ASSERT_NE(tile, nullptr);
    auto* element = static_cast<CIConListContainerElementUIEx*>(tile->GetInterface(L"IconListContainerElementEx"));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetCanSel(), c.selectable);
    EXPECT_EQ(Child(tile.get(), 1)->GetText().str(), c.name);
    EXPECT_EQ(Child(tile.get(), 1)->GetToolTip().str(), c.tip);
    EXPECT_EQ(Child(tile.get(), 0)->GetToolTip().str(), c.tip);
    // The picture control is the first child of the tile's first child; its background string
    // holds the file name in single quotes among other attributes.
    const std::wstring image = Child(Child(tile.get(), 0), 0)->GetBkImage();
    // The file name ends at its quote: a blank before it names another file.
    EXPECT_EQ(image.find(L"tile_photo.png'") != std::wstring::npos, c.picture) << image;
  }
  std::unique_ptr<CControlUI> add(tiles.GetItemAt(3));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(Child(add.get(), 1)->GetText().str(), L"上传文件");
}

// First reads the mark named by the skin's own file, then checks that each way of failing to find
// a value gives an empty string.
TEST_F(FileListSourceTest, VideoMarkComesFromThePictureLogoFile) {
  EXPECT_EQ(CIconListDataSource().GetVideoLogoImage(), L"controls/tile_photo.png");
  TestTempDir dir;
  dir.Write("logo.xml", "<picturelogo><OTHER>x</OTHER></picturelogo>");
  // The element is there with text in it, but its tags are never closed; the text must not be
  // returned from a file that does not parse.
  dir.Write("bad.xml", "<picturelogo><BACKUP_ICON_MOVIE_LOGO>x");
  struct Case {
    const char* what;
    std::wstring file;
  };
  const Case cases[] = {
      {"no such element", dir.wpath() + L"/logo.xml"},
      {"broken file", dir.wpath() + L"/bad.xml"},
      {"missing file", dir.wpath() + L"/none.xml"},
      {"no file name", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CIconListDataSource::ReadXmlValue(c.file, L"BACKUP_ICON_MOVIE_LOGO", L"picturelogo"), L"");
  }
}

}  // namespace

namespace {

// Pins the child positions of the rename controls, as they are reached by number: in a detail row
// the edit is 5, confirm 6 and cancel 7 of the first cell; in a tile the edit is child 4 of the
// panel at index 2. A changed skin layout would show up here.
TEST_F(FileListSourceTest, RenameFieldsSitWhereTheListsLookForThem) {
  auto model = std::make_shared<ScriptedFolderModel>();
  // Two dots in the name show that just the last extension is cut: the edit offers "report.final"
  // and leaves out ".docx".
  model->items = {MakeItem(L"report.final.docx", L"31", false, 10)};
  CListDataSource rows;
  rows.SetFolderManager(model);
  rows.SetItemCount(1);
  std::unique_ptr<CControlUI> row(rows.GetItemAt(0));
  ASSERT_NE(row, nullptr);
  auto* element = static_cast<CListContainerElementUIEx*>(row->GetInterface(L"ListContainerElementEx"));
  auto* cell = static_cast<CListElementEx*>(Child(row.get(), 0)->GetInterface(L"ListElementEx"));
  // Edit and name label take turns: switching the edit on hides child 4, and switching it off
  // brings the label back.
  element->SetbVisibleEdit(true);
  CControlUI* edit = cell->GetChildItemControl(5);
  ASSERT_NE(edit, nullptr);
  EXPECT_NE(edit->GetInterface(L"EditEx"), nullptr);
  EXPECT_TRUE(edit->IsVisible());
  EXPECT_EQ(edit->GetText().str(), L"report.final");
  EXPECT_FALSE(cell->GetChildItemControl(4)->IsVisible());
  EXPECT_EQ(cell->GetChildItemControl(6)->GetName().str(), L"confirmrename");
  EXPECT_EQ(cell->GetChildItemControl(7)->GetName().str(), L"cancelrename");
  element->SetbVisibleEdit(false);
  EXPECT_FALSE(edit->IsVisible());
  EXPECT_TRUE(cell->GetChildItemControl(4)->IsVisible());

  CIconListDataSource tiles;
  tiles.SetFolderManager(model);
  std::unique_ptr<CControlUI> tile(tiles.GetItemAt(0));
  ASSERT_NE(tile, nullptr);
  static_cast<CIConListContainerElementUIEx*>(tile->GetInterface(L"IconListContainerElementEx"))
      ->SetbVisibleEdit(true);
  // In a tile the whole panel is shown or hidden, with the edit inside it.
  CControlUI* panel = Child(tile.get(), 2);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->IsVisible());
  CControlUI* tileEdit = Child(panel, 4);
  ASSERT_NE(tileEdit, nullptr);
  EXPECT_NE(tileEdit->GetInterface(L"EditEx"), nullptr);
  EXPECT_EQ(tileEdit->GetText().str(), L"report.final");
}

}  // namespace
