// The virtual icon list, its tiles, the photo-backup variant and the drag ghost.
#include <functional>

#include "kitext/controls_test_util.h"
#include "kitext/icon_list.h"
#include "kitext/icon_test_source.h"
#include "kitext/list_test_source.h"
#include "kitext/move_item_wnd.h"
#include "kitext/switch_controls.h"
#include "platform/kit/ui_scrollbar.h"

namespace {

using namespace DuiLib;
using ctltest::ControlsTest;
using icontest::CountedTile;
using icontest::TileSource;

// 560 x 300 with tiles of 130 x 124 and a child padding of 6: four columns,
// three rows (the third cut), twelve shown tiles, a leave offset of 84.
const wchar_t* kIconListLayout = LR"(<Window size="600,400"><VerticalLayout>
  <IconListEx name="icons" width="560" height="300" childpadding="6" vscrollbar="true"
              itemselectedbkcolor="#FFE2EDFC" itemhotbkcolor="#FFF3F7FD" text="这里还没有文件"/>
  <Control/>
</VerticalLayout></Window>)";

class IconListTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    CountedTile::Alive() = 0;
    icontest::CountedPhotoTile::Alive() = 0;
  }
  void TearDown() override {
    if (list) list->SetListDataSource(nullptr, true);
    ControlsTest::TearDown();
  }
  void OpenList(int count, bool multi = true, const wchar_t* layout = kIconListLayout) {
    source = std::make_unique<TileSource>(count, std::wstring(layout).find(L"Photo") != std::wstring::npos);
    Open(layout, 600, 400);
    list = Find<CIConListUIEx>(L"icons");
    ASSERT_NE(list, nullptr);
    list->SetItemWidth(130);
    list->SetItemHeight(124);
    list->SetSingleSelect(!multi);
    list->SetListDataSource(source.get(), true);
    window->Paint();
    window->log.notes.clear();
  }
  std::vector<std::wstring> Shown() const {
    std::vector<std::wstring> out;
    for (int i = 0; i < list->GetCount(); ++i) out.push_back(icontest::TileName(list->GetItemAt(i)));
    return out;
  }
  std::vector<std::wstring> Expected() const {
    std::vector<std::wstring> out;
    for (int i = 0; i < list->GetShowItems() && list->GetTopIndex() + i < list->GetAllCount(); ++i)
      out.push_back(source->NameAt(list->GetTopIndex() + i));
    return out;
  }
  std::vector<int> Selection() const {
    std::vector<int> out;
    CStdPtrArray sel = list->GetSelArray();
    for (int i = 0; i < sel.GetSize(); ++i) out.push_back(static_cast<int>(reinterpret_cast<intptr_t>(sel[i])));
    std::sort(out.begin(), out.end());
    return out;
  }
  POINT Tile(int pos) { return Mid(list->GetItemAt(pos)); }
  int Alive() {
    Advance(20);  // tiles go on the list's next timer tick
    return CountedTile::Alive() + icontest::CountedPhotoTile::Alive();
  }
  void Resize(int w, int h) {
    list->SetFixedWidth(w);
    list->SetFixedHeight(h);
    window->Paint();
  }

  std::unique_ptr<TileSource> source;
  CIConListUIEx* list = nullptr;
};

// ---------------------------------------------------------------- geometry and scrolling

TEST_F(IconListTest, GeometryFollowsTheBodyAndTheTileSize) {
  struct Case {
    int width, height, itemWidth, itemHeight;
    int columns, rows, leave;
  } cases[] = {
      {560, 300, 130, 124, 4, 3, 84},  // 300 = 2 x 130 + 40
      {560, 260, 130, 124, 4, 2, 0},   // whole rows
      {135, 300, 130, 124, 1, 3, 84},  // narrower than one tile: still a column
      {1000, 129, 130, 124, 7, 1, 0},  // the cut would be larger than the tile: none
      {300, 300, 60, 40, 4, 7, 16},    // 300 = 6 x 46 + 24
  };
  for (const auto& c : cases) {
    OpenList(1000);
    list->SetItemWidth(c.itemWidth);
    list->SetItemHeight(c.itemHeight);
    Resize(c.width, c.height);
    EXPECT_EQ(list->GetColumns(), c.columns) << c.width << "x" << c.height;
    EXPECT_EQ(list->GetVisibleRows(), c.rows) << c.width << "x" << c.height;
    EXPECT_EQ(list->GetShowItems(), c.columns * c.rows);
    EXPECT_EQ(list->GetBody()->GetLeavePos(), c.leave) << c.width << "x" << c.height;
    EXPECT_EQ(Shown(), Expected());
  }
  // Item sizes: a height below the default font's line gives that line; a width of 0 is ignored.
  list->SetItemHeight(5);
  EXPECT_EQ(list->GetItemHeight(), window->m_pm.GetDefaultFontInfo()->tm.tmHeight + 8);
  list->SetItemWidth(0);
  EXPECT_EQ(list->GetItemWidth(), 60);
}

TEST_F(IconListTest, TheScrollRangeComesFromTheRowsOfAllItems) {
  struct Case {
    int count;
    int need;
  } cases[] = {{25, 7 * 130}, {100000, 25000 * 130}, {12, 3 * 130}, {9, 3 * 130}, {8, 0}, {0, 0}};
  for (const auto& c : cases) {
    OpenList(c.count);
    EXPECT_EQ(list->GetNeedHeight(), c.need) << c.count;
    CScrollBarUI* bar = list->GetVerticalScrollBar();
    EXPECT_EQ(bar->IsVisible(), c.need > 0) << c.count;
    if (c.need > 0) {
      EXPECT_EQ(bar->GetScrollRange(), c.need - 300) << c.count;
    }
  }
}

TEST_F(IconListTest, TheScrollPositionGivesTheTopIndex) {
  OpenList(100);
  struct Case {
    int pos, top;
  } cases[] = {{0, 0}, {124, 0}, {125, 4}, {130, 4}, {254, 4}, {255, 8}, {2000, 60}, {999999, 88}};
  for (const auto& c : cases) {
    list->SetScrollPos(SIZE{0, c.pos});
    EXPECT_EQ(list->GetTopIndex(), c.top) << c.pos;
    EXPECT_EQ(Shown(), Expected()) << c.pos;
  }
  // Past the last row the refill starts at the last page.
  OpenList(25);
  ASSERT_TRUE(list->RefreshPos(25, false));
  EXPECT_EQ(list->GetTopIndex(), 12);
  EXPECT_EQ(Shown(), Expected());
  EXPECT_EQ(list->GetCount(), 12);
  EXPECT_EQ(list->GetScrollPos().cy, 3 * 130);
  ASSERT_TRUE(list->RefreshListData(9, false));
  EXPECT_EQ(list->GetTopIndex(), 8);
  list->SetListDataSource(nullptr, true);
  EXPECT_FALSE(list->RefreshPos(0, true));
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(IconListTest, LineScrollingBuildsOneRowAndDropsOne) {
  OpenList(100);
  const int built = source->built;
  // The first step only shows the cut third row; the next moves the tiles by a row.
  list->LineDown();
  EXPECT_EQ(list->GetTopIndex(), 0);
  EXPECT_EQ(source->built, built);
  list->LineDown();
  EXPECT_EQ(list->GetTopIndex(), 4);
  EXPECT_EQ(source->built, built + 4);
  EXPECT_EQ(Shown(), Expected());
  list->LineDown();
  EXPECT_EQ(list->GetTopIndex(), 8);
  list->LineUp();
  list->LineUp();
  EXPECT_EQ(list->GetTopIndex(), 4);
  EXPECT_EQ(Shown(), Expected());
  EXPECT_EQ(Alive(), 12);
  // A tile the source cannot build stops the step; the next step down, with
  // the source shrunk under the list, starts again from the top.
  source->failAt = 16;
  list->LineDown();
  list->LineDown();
  source->failAt = -1;
  source->SetCount(10);
  list->LineDown();
  EXPECT_EQ(list->GetTopIndex(), 0);
  EXPECT_EQ(list->GetAllCount(), 10);
  EXPECT_EQ(Shown(), Expected());
  EXPECT_EQ(list->GetReuseableItem(), nullptr);
  // The icon list has no header: the list's header attributes change nothing.
  list->SetAttribute(L"header", L"hidden");
  list->SetAttribute(L"headerbkimage", L"btn.png");
  EXPECT_EQ(list->GetHeader(), nullptr);
  EXPECT_STREQ(list->GetBkImage(), L"");
}

TEST_F(IconListTest, AListScrolledToItsBottomStaysThereWhenResized) {
  OpenList(100);
  list->EndDown();
  window->Paint();
  CScrollBarUI* bar = list->GetVerticalScrollBar();
  EXPECT_EQ(bar->GetScrollPos(), bar->GetScrollRange());
  EXPECT_EQ(Shown().back(), L"item 99");
  for (int height : {380, 250, 300}) {
    Resize(560, height);
    EXPECT_EQ(bar->GetScrollPos(), bar->GetScrollRange()) << height;
    EXPECT_EQ(Shown().back(), L"item 99") << height;
    EXPECT_EQ(Shown(), Expected()) << height;
  }
}

TEST_F(IconListTest, OnlyTheShownTilesLiveWhateverTheCount) {
  for (int count : {10, 1000, 100000}) {
    OpenList(count);
    const int shown = std::min(count, 12);
    EXPECT_EQ(Alive(), shown) << count;
    for (int i = 0; i < 30; ++i) list->LineDown();
    list->SetScrollPos(SIZE{0, list->GetScrollRange().cy / 2});
    for (int i = 0; i < 5; ++i) list->LineUp();
    EXPECT_EQ(Alive(), shown) << count;
    EXPECT_EQ(Shown(), Expected()) << count;
    EXPECT_LE(source->countCalls, 200) << count;
    list->SetListDataSource(nullptr, true);
    EXPECT_EQ(Alive(), 0);
  }
}

TEST_F(IconListTest, DataChangesKeepTheTilesInStep) {
  OpenList(30);
  list->SetScrollPos(SIZE{0, 255});
  ASSERT_EQ(list->GetTopIndex(), 8);
  list->AddSelItem(9);
  list->AddSelItem(20);
  // An item inserted above the shown tiles pushes them down a row.
  source->SetCount(31);
  source->SetName(2, L"new");
  ASSERT_TRUE(list->InsetIndexData(2));
  EXPECT_EQ(list->GetTopIndex(), 12);
  EXPECT_EQ(Selection(), (std::vector<int>{10, 21}));
  EXPECT_FALSE(list->InsetIndexData(-1));
  EXPECT_FALSE(list->InsetIndexData(40));
  ASSERT_TRUE(list->DeleteIndexData(0));
  EXPECT_TRUE(Selection().empty());
  // Appending while the tiles do not fill the body shows the new one at once.
  OpenList(5);
  source->SetCount(6);
  EXPECT_FALSE(list->PushBackData(7));
  ASSERT_TRUE(list->PushBackData(5));
  EXPECT_EQ(list->GetCount(), 6);
  EXPECT_EQ(icontest::TileName(list->GetItemAt(5)), L"item 5");
  // A count the source cannot give keeps the last one.
  source->reportNegative = true;
  list->RefreshListData(0, true);
  EXPECT_EQ(list->GetAllCount(), 6);
}

// ---------------------------------------------------------------- selection

TEST_F(IconListTest, SelectionIsHeldAsDataIndices) {
  OpenList(100);
  list->SetScrollPos(SIZE{0, 1040});
  ASSERT_EQ(list->GetTopIndex(), 32);
  ASSERT_TRUE(list->SelectItem(0, false));
  auto sel = Notes(L"itemselect");
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].code, 192);
  EXPECT_EQ(sel[0].wParam, 32u);
  EXPECT_FALSE(list->IsSelectTopIndex());
  ASSERT_TRUE(list->SelectMultiItem(2, false, true));
  ASSERT_TRUE(list->UnSelectItem(2, true));
  auto unsel = Notes(L"itemunselect");
  ASSERT_EQ(unsel.size(), 1u);
  EXPECT_EQ(unsel[0].code, 204);
  EXPECT_EQ(unsel[0].wParam, 35u);
  // Scrolled away and back: the tiles come back selected.
  list->SetScrollPos(SIZE{0, 0});
  ASSERT_TRUE(list->SelectMultiItem(0, false, true));
  EXPECT_TRUE(list->IsSelectTopIndex());
  list->SetScrollPos(SIZE{0, 1040});
  auto* tile = static_cast<IListItemUI*>(list->GetItemAt(0)->GetInterface(L"ListItem"));
  EXPECT_TRUE(tile->IsSelected());
  EXPECT_EQ(Selection(), (std::vector<int>{0, 32}));
  EXPECT_EQ(list->GetNextSelItem(-1), 32);
  EXPECT_EQ(list->GetNextSelItem(32), 0);
  EXPECT_EQ(list->GetNextSelItem(0), -1);
  list->SelectAllItems();
  EXPECT_EQ(list->GetSelectItemCount(), 100);
  list->UnSelectAllItems(true);
  EXPECT_EQ(list->GetSelectItemCount(), 0);
  EXPECT_FALSE(tile->IsSelected());
  // A tile that refuses selection.
  auto* refusing = static_cast<CIConListContainerElementUIEx*>(list->GetItemAt(1));
  refusing->SetCanSel(false);
  EXPECT_FALSE(list->SelectItem(1, false));
  EXPECT_EQ(Notes(L"itemunselect").back().wParam, 0u);
}

TEST_F(IconListTest, PlainCtrlAndShiftClicks) {
  OpenList(100);
  Click(Tile(1));
  EXPECT_EQ(Selection(), (std::vector<int>{1}));
  EXPECT_FALSE(Notes(L"itemclick").empty());
  Click(Tile(3), VK_CONTROL);
  EXPECT_EQ(Selection(), (std::vector<int>{1, 3}));
  Click(Tile(1), VK_CONTROL);
  EXPECT_EQ(Selection(), (std::vector<int>{3}));
  Click(Tile(6), VK_SHIFT);
  EXPECT_EQ(Selection(), (std::vector<int>{3, 4, 5, 6}));
  auto range = Notes(L"itemselect").back();
  EXPECT_EQ(range.wParam, 3u);
  EXPECT_EQ(range.lParam, 4);
  // A press on one of several selected tiles waits for the release: inside
  // the tile it is selected alone, outside all stay selected.
  Press(Tile(5));
  Release(POINT{590, 390});
  EXPECT_EQ(Selection(), (std::vector<int>{3, 4, 5, 6}));
  Advance(1000);  // a click, not a double click
  Click(Tile(5));
  EXPECT_EQ(Selection(), (std::vector<int>{5}));
  // A click on the list's free space clears the selection.
  Click(POINT{3, 3});
  EXPECT_TRUE(Selection().empty());
  // A right press on a tile selects it alone and reports it; on free space it clears.
  Click(Tile(2));
  Press(Tile(7), VK_RBUTTON);
  Release(Tile(7), VK_RBUTTON);
  EXPECT_EQ(Selection(), (std::vector<int>{7}));
  EXPECT_EQ(Notes(L"itemrbuttonclick").back().wParam, 7u);
  Press(POINT{3, 3}, VK_RBUTTON);
  Release(POINT{3, 3}, VK_RBUTTON);
  EXPECT_TRUE(Selection().empty());
  EXPECT_EQ(Notes(L"itemrbuttonclick").back().wParam, static_cast<WPARAM>(-1));
}

TEST_F(IconListTest, TheAddItemTileIsNeverSelected) {
  source = std::make_unique<TileSource>(10);
  Open(kIconListLayout, 600, 400);
  list = Find<CIConListUIEx>(L"icons");
  list->SetAttribute(L"additemstyle", L"true");
  list->SetItemWidth(130);
  list->SetItemHeight(124);
  list->SetListDataSource(source.get(), true);
  window->Paint();
  ASSERT_EQ(list->GetAllCount(), 11);
  EXPECT_FALSE(list->SelectItem(10, false));
  EXPECT_FALSE(list->SelectMultiItem(10, false, true));
  EXPECT_FALSE(list->SelectMultiItembyDrag(10, false));
  list->SelectAllItems();
  EXPECT_EQ(list->GetSelectItemCount(), 10);
  EXPECT_TRUE(list->SetItemSelect(8, 10, false));
  EXPECT_EQ(Selection(), (std::vector<int>{8, 9}));
  list->UnSelectAllItems();
  Press(POINT{3, 3});
  Move(POINT{500, 290});
  Release(POINT{500, 290});
  EXPECT_EQ(list->GetSelectItemCount(), 10);
  EXPECT_EQ(Selection().back(), 9);
}

TEST_F(IconListTest, TheRubberBandSelectsByGridLanes) {
  OpenList(100);
  // Lanes of points (the list starts at the window's corner, g = 6).
  struct Lane {
    int x, lane;
  } columns[] = {{3, 0}, {4, 1}, {133, 1}, {134, 2}, {139, 2}, {140, 3}, {269, 3}, {270, 4}, {400, 5}, {549, 8}};
  for (const auto& c : columns) EXPECT_EQ(list->ColumnLaneAt(c.x), c.lane) << c.x;
  struct Row {
    int y, lane;
  } rows[] = {{0, 0}, {124, 0}, {125, 1}, {130, 1}, {131, 2}, {254, 2}, {255, 3}, {299, 4}};
  for (const auto& r : rows) EXPECT_EQ(list->RowLaneAt(r.y), r.lane) << r.y;
  struct Band {
    POINT to;
    std::vector<int> selected;
  } bands[] = {
      {{300, 140}, {0, 1, 2, 4, 5, 6}},  // within: lanes 0..5 by 0..2
      {{137, 140}, {0, 4}},              // ending in a gap lane
      {{1, 200}, {}},                    // both ends in the first gap
      {{545, 20}, {0, 1, 2, 3}},         // across every column
  };
  for (const auto& b : bands) {
    list->UnSelectAllItems();
    window->log.notes.clear();
    Advance(1000);  // each band starts with a click, not a double click
    Press(POINT{3, 3});
    Move(POINT{(3 + b.to.x) / 2, (3 + b.to.y) / 2});
    Move(b.to);
    EXPECT_TRUE(list->IsPressed());
    EXPECT_EQ(Selection(), b.selected) << b.to.x << "," << b.to.y;
    Release(b.to);
    EXPECT_EQ(Selection(), b.selected) << b.to.x << "," << b.to.y;
    if (b.selected.empty()) EXPECT_FALSE(Notes(L"itemunselect").empty());
    else EXPECT_EQ(Notes(L"itemselect").back().lParam, static_cast<LPARAM>(b.selected.size()));
  }
}

TEST_F(IconListTest, DraggingTheBandPastTheBottomScrollsARowPerStep) {
  OpenList(100);
  Press(POINT{3, 3});
  Move(POINT{300, 200});
  std::vector<int> tops;
  for (int y = 310; y <= 358; y += 6) {
    Move(POINT{300, y});
    tops.push_back(list->GetTopIndex());
  }
  // The end item walks down a row per step; once it is in the last shown row
  // every step scrolls a row (the first only brings the cut row in).
  ASSERT_EQ(tops.size(), 9u);
  EXPECT_EQ(tops.front(), 0);
  for (size_t i = tops.size() - 3; i < tops.size(); ++i) EXPECT_EQ(tops[i] - tops[i - 1], 4) << i;
  // Steps smaller than 6 pixels do nothing.
  const int top = list->GetTopIndex();
  Move(POINT{300, 361});
  EXPECT_EQ(list->GetTopIndex(), top);
  Release(POINT{300, 361});
  EXPECT_FALSE(list->IsPressed());
  // The band reaches from the first row to the row now at the bottom.
  EXPECT_EQ(Selection().front(), 0);
  EXPECT_GE(Selection().back(), top + 8);
}

TEST_F(IconListTest, ADragOfSelectedTilesStartsOneMovePerDrag) {
  OpenList(100);
  Click(Tile(0));
  Click(Tile(1), VK_CONTROL);
  for (int drag = 1; drag <= 2; ++drag) {
    Advance(1000);
    Press(Tile(1));
    Move(POINT{Tile(1).x + 20, Tile(1).y});
    Move(POINT{Tile(5).x, Tile(5).y});
    auto starts = Notes(L"startmoveitem");
    ASSERT_EQ(starts.size(), static_cast<size_t>(drag));
    EXPECT_EQ(starts.back().code, 198);
    auto* sel = reinterpret_cast<CStdPtrArray*>(starts.back().wParam);
    EXPECT_EQ(sel->GetSize(), 2);
    EXPECT_TRUE(list->IsMovedItem());
    // The tile under the pointer is the drop target.
    EXPECT_EQ(list->GetMoveTarget(), 5);
    EXPECT_EQ(Notes(L"itemmove").back().wParam, 5u);
    Release(Tile(5));
    EXPECT_FALSE(list->IsMovedItem());
    EXPECT_FALSE(list->GetLButtonState());
    EXPECT_EQ(Selection(), (std::vector<int>{0, 1}));
  }
  list->SetAttribute(L"moveitem", L"yes");
  Advance(1000);
  Press(Tile(1));
  Move(Tile(6));
  Release(Tile(6));
  EXPECT_EQ(Notes(L"startmoveitem").size(), 2u);
}

TEST_F(IconListTest, KeysAndWheelMoveThroughTheGrid) {
  OpenList(100);
  Click(Tile(5));
  struct Step {
    int vk, held;
    std::vector<int> selected;
    int top;
  } steps[] = {
      {VK_RIGHT, 0, {6}, 0},       {VK_LEFT, 0, {5}, 0},         {VK_DOWN, 0, {9}, 0},
      {VK_DOWN, 0, {13}, 4},       {VK_UP, 0, {9}, 4},
      // Keys that take the focus leave the anchor where the last click or arrow put it (5).
      {VK_RIGHT, VK_SHIFT, {5, 6}, 4},
      {VK_DOWN, VK_SHIFT, {5, 6, 7, 8, 9, 10}, 4},               {VK_LEFT, VK_CONTROL, {5, 6, 7, 8, 9, 10}, 4},
      {VK_HOME, 0, {0}, 0},        {VK_END, 0, {99}, 88},        {VK_LEFT, 0, {98}, 88},
  };
  for (const auto& s : steps) {
    Key(s.vk, s.held);
    EXPECT_EQ(Selection(), s.selected) << "key " << s.vk << " held " << s.held;
    EXPECT_EQ(list->GetTopIndex(), s.top) << "key " << s.vk << " held " << s.held;
  }
  // The wheel scrolls; with scroll select in single-select mode it moves the selection.
  list->SetScrollPos(SIZE{0, 0});
  Wheel(POINT{3, 3}, -120);
  Wheel(POINT{3, 3}, -120);
  EXPECT_EQ(list->GetTopIndex(), 4);
  Wheel(POINT{3, 3}, 120);
  Wheel(POINT{3, 3}, 120);
  EXPECT_EQ(list->GetTopIndex(), 0);
  list->SetSingleSelect(true);
  list->SetScrollSelect(true);
  ASSERT_TRUE(list->SelectItem(2, false));
  Wheel(POINT{3, 3}, -120);
  EXPECT_EQ(Selection(), (std::vector<int>{3}));
  Wheel(POINT{3, 3}, 120);
  EXPECT_EQ(Selection(), (std::vector<int>{2}));
}

// ---------------------------------------------------------------- tiles

TEST_F(IconListTest, RenameStateShowsTheNameWithoutItsLastExtension) {
  source = std::make_unique<TileSource>(4);
  source->SetName(1, L"photo.2024.jpg");
  source->SetName(2, L"notes");
  Open(kIconListLayout, 600, 400);
  list = Find<CIConListUIEx>(L"icons");
  list->SetItemWidth(130);
  list->SetItemHeight(124);
  list->SetEditIndex(1);
  list->SetListDataSource(source.get(), true);
  auto edit = [&](int pos) {
    auto* tile = static_cast<CContainerUI*>(list->GetItemAt(pos));
    return static_cast<CContainerUI*>(tile->GetItemAt(2))->GetItemAt(4);
  };
  auto* tile = static_cast<CIConListContainerElementUIEx*>(list->GetItemAt(1));
  EXPECT_TRUE(tile->IsVisibleEdit());
  EXPECT_EQ(edit(1)->GetText(), L"photo.2024");
  EXPECT_FALSE(tile->GetItemAt(1)->IsVisible());
  EXPECT_TRUE(tile->GetItemAt(2)->IsVisible());
  auto* notes = static_cast<CIConListContainerElementUIEx*>(list->GetItemAt(2));
  notes->SetbVisibleEdit(true);
  EXPECT_EQ(edit(2)->GetText(), L"notes");
  tile->SetbVisibleEdit(false);
  EXPECT_TRUE(tile->GetItemAt(1)->IsVisible());
  EXPECT_FALSE(tile->GetItemAt(2)->IsVisible());
}

TEST_F(IconListTest, TileAttributesAndPainting) {
  OpenList(4);
  auto* tile = static_cast<CIConListContainerElementUIEx*>(list->GetItemAt(0));
  tile->SetAttribute(L"selected", L"false");
  EXPECT_TRUE(tile->IsSelected());
  tile->SetAttribute(L"normalimage", L"btn.png");
  EXPECT_STREQ(tile->GetNormalImage(), L"");
  tile->SetAttribute(L"normaliamge", L"btn.png");
  EXPECT_STREQ(tile->GetNormalImage(), L"btn.png");
  tile->SetAttribute(L"canselect", L"yes");
  EXPECT_FALSE(tile->GetCanSel());
  EXPECT_FALSE(tile->Select(true));
  EXPECT_FALSE(tile->IsSelected());
  tile->SetAttribute(L"shadecolor", L"0");
  EXPECT_EQ(tile->GetShadeColor(), 0x77535353u);
  EXPECT_STREQ(tile->GetClass(), L"IConListUIEx");
  CIConListContainerElementUIEx loose;
  EXPECT_STREQ(loose.GetClass(), L"ListContainerElementUIEx");
  // A shaded tile is covered by its shade colour; the selected one by the list's colour.
  tile->SetShade(true);
  ASSERT_TRUE(list->SelectItem(1, false));
  window->Paint();
  POINT corner{list->GetItemAt(0)->GetPos().left + 2, list->GetItemAt(0)->GetPos().top + 2};
  const std::uint32_t shaded = Pixel(corner.x, corner.y);
  EXPECT_NE(shaded, 0xFFFFFFu);
  EXPECT_LT(shaded & 0xFF, 0xC0u);
  POINT second{list->GetItemAt(1)->GetPos().left + 2, list->GetItemAt(1)->GetPos().top + 2};
  EXPECT_EQ(Pixel(second.x, second.y), 0xE2EDFCu);
  // Only tiles at even positions draw their own background picture.
  kittest::DrawLog draws;
  for (int pos : {2, 3}) {
    list->GetItemAt(pos)->SetBkImage(L"fg.png");
    list->GetItemAt(pos)->Invalidate();
  }
  window->Paint();
  int drawnAt2 = 0, drawnAt3 = 0;
  for (const auto& r : draws.Images()) {
    if (r.name != L"fg.png") continue;
    if (r.rc.left == list->GetItemAt(2)->GetPos().left) ++drawnAt2;
    if (r.rc.left == list->GetItemAt(3)->GetPos().left) ++drawnAt3;
  }
  EXPECT_GT(drawnAt2, 0);
  EXPECT_EQ(drawnAt3, 0);
}

// A tile repaints only what shows of it inside its ancestors' client areas,
// however its state changes; a tile of the top row scrolled half out
// reaches above the body's inset.
TEST_F(IconListTest, ATileRepaintsOnlyWithinTheBodysInset) {
  OpenList(100);
  list->GetBody()->SetInset(RECT{0, 30, 0, 0});
  window->Paint();
  list->LineDown();  // shows the cut third row: the first one moves up
  window->Paint();
  auto* tile = static_cast<CIConListContainerElementUIEx*>(list->GetItemAt(0));
  const int innerTop = list->GetBody()->GetPos().top + 30;
  ASSERT_LT(tile->GetPos().top, innerTop);
  ASSERT_GT(tile->GetPos().bottom, innerTop);
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"select", [&] { static_cast<IListItemUI*>(tile)->Select(!tile->IsSelected(), true); }},
      {"shade", [&] { tile->SetShade(!tile->GetShade()); }},
      {"enter", [&] {
         TEventUI enter{};
         enter.Type = UIEVENT_KEYDOWN;
         enter.chKey = VK_RETURN;
         tile->DoEvent(enter);
       }},
  };
  for (const auto& [what, change] : changes) {
    window->Paint();
    change();
    RECT dirty{};
    ASSERT_TRUE(GetUpdateRect(window->GetHWND(), &dirty, FALSE)) << what;
    EXPECT_EQ(dirty.top, innerTop) << what;
    EXPECT_EQ(dirty.bottom, tile->GetPos().bottom) << what;
  }
}

// A tile built after the last paint draws its own pictures the first time
// it is painted, clipped to that paint.
TEST_F(IconListTest, AFreshTileDrawsItsPicturesOnItsFirstPaint) {
  OpenList(8);
  ASSERT_TRUE(list->RefreshListDatabyLine(0));
  auto* tile = static_cast<CIConListContainerElementUIEx*>(list->GetItemAt(0));
  tile->SetNormalImage(L"fg.png");
  kittest::DrawLog draws;
  window->Paint();
  int drawn = 0;
  for (const auto& r : draws.Images())
    if (r.name == L"fg.png" && r.rc.left == tile->GetPos().left) ++drawn;
  EXPECT_GT(drawn, 0);
}

TEST_F(IconListTest, TheEmptyListPaintsItsText) {
  OpenList(0);
  kittest::DrawLog draws;
  list->Invalidate();
  window->Paint();
  std::vector<DrawRecord> texts;
  for (const auto& r : draws.records)
    if (r.kind == DrawRecord::Text && r.name == L"这里还没有文件") texts.push_back(r);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rc.top, 120);  // two fifths down the 300-pixel list
  EXPECT_NE(texts[0].style & DT_SINGLELINE, 0u);
  OpenList(3);
  kittest::DrawLog more;
  list->Invalidate();
  window->Paint();
  for (const auto& r : more.records) EXPECT_NE(r.name, L"这里还没有文件");
}

// ---------------------------------------------------------------- photo-backup list

const wchar_t* kPhotoLayout = LR"(<Window size="600,400"><VerticalLayout>
  <IConPhotoBackupList name="icons" width="560" height="300" childpadding="6" vscrollbar="true"/>
  <Control/>
</VerticalLayout></Window>)";

TEST_F(IconListTest, PhotoBackupClicksToggleLikeCheckBoxes) {
  OpenList(40, true, kPhotoLayout);
  EXPECT_STREQ(list->GetClass(), L"IConPhotoBackupListUI");
  Click(Tile(1));
  Click(Tile(4));
  EXPECT_EQ(Selection(), (std::vector<int>{1, 4}));
  // A selected tile among others leaves at the release.
  Press(Tile(1));
  EXPECT_EQ(Selection(), (std::vector<int>{1, 4}));
  Release(Tile(1));
  EXPECT_EQ(Selection(), (std::vector<int>{4}));
  // The only selected tile leaves at once.
  Click(Tile(4));
  EXPECT_TRUE(Selection().empty());
  // A right press adds to the selection.
  Click(Tile(2));
  Press(Tile(3), VK_RBUTTON);
  Release(Tile(3), VK_RBUTTON);
  EXPECT_EQ(Selection(), (std::vector<int>{2, 3}));
  // A double click changes nothing.
  Click(Tile(6));
  Click(Tile(6));
  EXPECT_FALSE(Notes(L"itemdbclick").empty());
  // Keys only scroll.
  for (int vk : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_NEXT, VK_PRIOR, VK_END, VK_HOME}) {
    const auto before = Selection();
    Key(vk);
    EXPECT_EQ(Selection(), before) << vk;
  }
  auto* photo = static_cast<CIConPhotoBackupListUI*>(list);
  photo->AddSelItemIndex(30);
  photo->AddSelItemIndex(30);
  photo->ReMoveSelItemIndex(2);
  const auto after = Selection();
  EXPECT_EQ(after.back(), 30);
  EXPECT_EQ(std::count(after.begin(), after.end(), 30), 1);
}

// A tile's report of a right press or a double click is told, with its
// index, however the tiles are built again before it goes (the folder model
// refreshes thumbnails, a page of the listing arrives): also when tiles taken
// out just before are still waiting to go, and the tile lives while a
// handler told of it runs a loop of its own in which the tiles are rebuilt.
TEST_F(IconListTest, EveryReportOfATileIsToldWhateverTheRebuilds) {
  constexpr UINT kRebuild = WM_APP + 0x47;
  const struct {
    const char* what;
    const wchar_t* layout;
    bool doubleClick;
    bool rebuiltBefore;
    bool rebuiltWhileTold;
  } cases[] = {
      {"right press, rebuilt after", kIconListLayout, false, false, false},
      {"right press, rebuilt before and after", kIconListLayout, false, true, false},
      {"double click, rebuilt before and after", kIconListLayout, true, true, false},
      {"right press, rebuilt while told", kIconListLayout, false, false, true},
      {"photo tile: right press, rebuilt before and after", kPhotoLayout, false, true, false},
      {"photo tile: double click, rebuilt while told", kPhotoLayout, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenList(100, true, c.layout);
    window->hook = [&](UINT msg, WPARAM, LPARAM, LRESULT*) {
      if (msg == kRebuild) list->RefreshListData(list->GetTopIndex(), true);
      return msg == kRebuild;
    };
    const std::wstring report = c.doubleClick ? L"itemdbclick" : L"itemrbuttonclick";
    bool senderLived = true;
    window->log.onNotify = [&](TNotifyUI& msg) {
      if (msg.sType != report.c_str() || !c.rebuiltWhileTold) return;
      CountedTile::Watched() = icontest::CountedPhotoTile::Watched() = msg.pSender;
      PostMessageW(window->GetHWND(), kRebuild, 0, 0);
      Advance(100);
      senderLived = CountedTile::Watched() && icontest::CountedPhotoTile::Watched();
    };
    POINT screen = Tile(5);
    ClientToScreen(window->GetHWND(), &screen);
    plat::AdvanceManualTicks(1000);
    if (c.rebuiltBefore) PostMessageW(window->GetHWND(), kRebuild, 0, 0);
    const int button = c.doubleClick ? VK_LBUTTON : VK_RBUTTON;
    for (int i = 0; i < (c.doubleClick ? 2 : 1); ++i) {
      plat::InjectMouseButton(button, true, screen.x, screen.y);
      plat::InjectMouseButton(button, false, screen.x, screen.y);
    }
    // Taken after the press, before its report.
    PostMessageW(window->GetHWND(), kRebuild, 0, 0);
    Advance(100);
    const auto told = Notes(report);
    EXPECT_EQ(told.size(), 1u);
    for (const auto& n : told) EXPECT_EQ(n.wParam, 5u);
    EXPECT_TRUE(senderLived);
    window->log.onNotify = nullptr;
    window->hook = nullptr;
    // Nothing is kept once told (what was kept is looked at again later).
    Advance(100);
    EXPECT_EQ(Alive(), 12);
  }
}

// ---------------------------------------------------------------- drag ghost

class GhostTest : public IconListTest {
 protected:
  // Attaches a ghost to the list when a drag starts, as a host would.
  void AttachOnStart() {
    window->log.onNotify = [this](TNotifyUI& msg) {
      if (msg.sType != L"startmoveitem") return;
      auto* ghost = new CMoveItemWnd;
      ghost->Init(list);
      list->SetMoveWindow(ghost);
    };
  }
};

TEST_F(GhostTest, TheGhostFollowsThePointerAndShowsTheSelectedTiles) {
  OpenList(100);
  AttachOnStart();
  Click(Tile(0));
  Advance(1000);
  Press(Tile(0));
  Move(POINT{Tile(0).x + 10, Tile(0).y + 10});
  CMoveItemWnd* ghost = list->GetMoveWindow();
  ASSERT_NE(ghost, nullptr);
  RECT before{};
  GetWindowRect(ghost->GetHWND(), &before);
  EXPECT_EQ(before.left, 0);
  EXPECT_EQ(before.right - before.left, 600);
  POINT start = ghost->GetLastPoint();
  POINT to{start.x + 15, start.y - 4};
  list->MoveToPoint(to);
  RECT after{};
  GetWindowRect(ghost->GetHWND(), &after);
  EXPECT_EQ(after.left - before.left, 15);
  EXPECT_EQ(after.top - before.top, -4);
  BYTE alpha = 0;
  DWORD flags = 0;
  COLORREF key = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(ghost->GetHWND(), &key, &alpha, &flags));
  EXPECT_EQ(alpha, 125);
  EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA | LWA_COLORKEY));
  EXPECT_EQ(key, RGB(255, 255, 255));
  // The ghost's picture: the selected tile where it is, nothing elsewhere.
  HDC dc = CreateImageDC(600, 400);
  RECT rc{0, 0, 600, 400};
  ghost->GetPaintManager().PaintTo(dc, rc, rc);
  cairo_surface_t* s = GetDCSurface(dc);
  cairo_surface_flush(s);
  auto pixel = [&](int x, int y) {
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x] &
           0xFFFFFF;
  };
  const RECT& tile0 = list->GetItemAt(0)->GetPos();
  const RECT& tile1 = list->GetItemAt(1)->GetPos();
  EXPECT_EQ(pixel(tile0.left + 2, tile0.top + 2), 0xE2EDFCu);
  EXPECT_EQ(pixel(tile1.left + 2, tile1.top + 2), 0xFFFFFFu);
  DeleteDC(dc);
  // The key colour is seen through: the pointer finds the ghost only on the
  // selected tile.
  UpdateWindow(ghost->GetHWND());
  EXPECT_EQ(WindowFromPoint(POINT{after.left + tile0.left + 2, after.top + tile0.top + 2}), ghost->GetHWND());
  EXPECT_NE(WindowFromPoint(POINT{after.left + tile1.left + 2, after.top + tile1.top + 2}), ghost->GetHWND());
  // The drag's end closes it and clears the list's pointer.
  Release(POINT{Tile(0).x + 10, Tile(0).y + 10});
  plat::testing::Pump();
  EXPECT_EQ(list->GetMoveWindow(), nullptr);
}

TEST_F(GhostTest, ReturnAndEscapeCloseItOtherKeysReachTheList) {
  for (int key : {VK_RETURN, VK_ESCAPE}) {
    OpenList(100);
    ASSERT_TRUE(list->SelectItem(1, false));
    auto* ghost = new CMoveItemWnd;
    ghost->Init(list);
    list->SetMoveWindow(ghost);
    list->SetLButtonState(true);
    HWND hwnd = ghost->GetHWND();
    ASSERT_TRUE(IsWindow(hwnd));
    SendMessageW(hwnd, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(Selection(), (std::vector<int>{2}));
    EXPECT_TRUE(IsWindow(hwnd));
    SendMessageW(hwnd, WM_KEYDOWN, key, 0);
    plat::testing::Pump();
    EXPECT_FALSE(IsWindow(hwnd)) << key;
    EXPECT_EQ(list->GetMoveWindow(), nullptr) << key;
    EXPECT_FALSE(list->GetLButtonState()) << key;
  }
}

TEST_F(GhostTest, TheGhostOfADetailListClearsItsDragToo) {
  RegisterListControls();
  Open(LR"(<Window size="400,300"><VerticalLayout><ListEx name="rows" header="hidden"/></VerticalLayout></Window>)",
       400, 300);
  auto* rows = Find<CListUIEx>(L"rows");
  listtest::CountingSource src(20);
  rows->SetItemHeight(40);
  rows->SetListDataSource(&src, true);
  window->Paint();
  rows->SetLButton_ClickData(true);
  auto* ghost = new CMoveItemWnd;
  ghost->Init(rows);
  rows->SetMoveWindow(ghost);
  HWND hwnd = ghost->GetHWND();
  ASSERT_TRUE(IsWindow(hwnd));
  // The detail list puts its ghost at a screen point.
  POINT at{40, 30};
  rows->MoveToPoint(at);
  RECT placed{};
  GetWindowRect(hwnd, &placed);
  EXPECT_EQ(placed.left, 40);
  EXPECT_EQ(placed.top, 30);
  DestroyWindow(hwnd);
  plat::testing::Pump();
  EXPECT_FALSE(rows->GetLButtonClickData());
  EXPECT_EQ(rows->GetMoveWindow(), nullptr);
  // Closing the drag closes an attached ghost, which forgets the list.
  auto* second = new CMoveItemWnd;
  second->Init(rows);
  rows->SetMoveWindow(second);
  HWND secondHwnd = second->GetHWND();
  rows->SetLButton_ClickData(false);
  plat::testing::Pump();
  EXPECT_FALSE(IsWindow(secondHwnd));
  EXPECT_EQ(rows->GetMoveWindow(), nullptr);
  rows->SetListDataSource(nullptr, true);
  // A source that is no list gets a ghost with nothing of its own to show.
  auto* plain = new CMoveItemWnd;
  plain->Init(window->Find(L"rows")->GetParent());
  ASSERT_TRUE(IsWindow(plain->GetHWND()));
  DestroyWindow(plain->GetHWND());
  plat::testing::Pump();
}

}  // namespace

namespace {

TEST_F(IconListTest, OutOfRangeLayoutValuesNeverBreakTheControls) {
  source = std::make_unique<TileSource>(50);
  Open(LR"(<Window size="600,400"><VerticalLayout>
    <IconListEx name="icons" height="200" childpadding="-300" vscrollbar="true"/>
    <HorizontalLayout height="40">
      <SlideSwitch name="sw" width="10" thumbwidth="-5"/>
      <Segmetation width="30"><SegmetationItem sepwidth="32000" dragable="true"/><SegmetationItem sepwidth="-32000"/></Segmetation>
      <AnimationCtrl showelapse="-1" hiddenelapse="0" animation_step="-7"><Control/></AnimationCtrl>
      <GIF bkimage="fg.png" Elapse="-20"/>
      <BackgroundAnimationControl Elapse="-3" listbkimages=";;;"/>
    </HorizontalLayout>
    <TreeView><TreeNode text="a" expendwidth="-50"><TreeNode text="b"/></TreeNode></TreeView>
  </VerticalLayout></Window>)",
       600, 400);
  list = Find<CIConListUIEx>(L"icons");
  list->SetItemWidth(130);
  list->SetItemHeight(124);
  list->SetListDataSource(source.get(), true);
  window->Paint();
  for (int i = 0; i < 5; ++i) list->LineDown();
  list->SetScrollPos(SIZE{0, 100000});
  Drag(POINT{5, 5}, POINT{300, 150});
  Drag(POINT{200, 220}, POINT{5, 220});
  Key(VK_DOWN);
  Key(VK_END);
  Wheel(POINT{50, 50}, -120);
  Advance(500);
  window->Paint();
  EXPECT_GE(list->GetShowItems(), 0);
  EXPECT_EQ(Find<CSlideSwitchUI>(L"sw")->GetThumbWidth(), 0);
}

}  // namespace
