// The virtual detail list over a counting data source whose rows are small
// layouts: only the shown rows exist, the scroll range comes from the data,
// the selection is kept as data indices; and the list's and rows' answers to
// injected mouse and key messages, and its painting. Fixed metrics: the
// default font is 12 pixels high, so a text line counts 20.
#include "kitext/list_ex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "kitext/icon_list.h"
#include "kitext/list_element_ex.h"
#include "kitext/list_test_source.h"
#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;
using namespace listtest;

namespace {

// A 300 x 460 window with the list at its top: the body is 400 high, its one
// column 0..200 (header hidden); rows 39 apart, so 11 rows are shown. Below
// the list 60 pixels of the window where a rubber band goes on.
const wchar_t* kListExLayout = LR"(<Window size="300,460"><VerticalLayout>
  <ListEx name="list" height="400" header="hidden" vscrollbar="true" text="Nothing here" emptyimage="empty.png">
    <ListHeader><ListHeaderItem width="200"/></ListHeader>
  </ListEx>
  <Control/>
</VerticalLayout></Window>)";

class ListTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    RegisterListControls();
    CountedRow::Alive() = 0;
    WritePng(skin.path() / "empty.png", 32, 16, 0xFF8899AA);
  }
  void TearDown() override {
    if (list) list->SetListDataSource(nullptr, true);
    window.reset();
    KitTest::TearDown();
  }
  // Opens the window and attaches a source of n items.
  void Open(int n, bool multi = true) { Open(std::make_unique<CountingSource>(n), multi); }
  void Open(std::unique_ptr<CountingSource> items, bool multi = true) {
    if (list) list->SetListDataSource(nullptr, true);
    source = std::move(items);
    window = std::make_unique<KitWindow>(kListExLayout);
    ASSERT_TRUE(window->Open(0, 0, 300, 460)) << window->error;
    list = static_cast<CListUIEx*>(window->Find(L"list"));
    ASSERT_NE(list, nullptr);
    list->SetItemHeight(40);
    list->SetSingleSelect(!multi);
    list->SetListDataSource(source.get(), true);
    window->Paint();
    window->log.notes.clear();
  }
  // Names of the shown rows.
  std::vector<std::wstring> Shown() const {
    std::vector<std::wstring> out;
    for (int i = 0; i < list->GetCount(); ++i) out.push_back(RowName(list->GetItemAt(i)));
    return out;
  }
  // What the rows should show: the source's names from the top index on.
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
    return out;
  }
  // Client point in visible row `row` (cells at x 100, free area at x 250).
  POINT RowPoint(int row, bool freeArea = false) const {
    RECT rc = list->GetItemAt(row)->GetPos();
    return POINT{freeArea ? 250 : 100, rc.top + 10};
  }
  void Mouse(UINT kind, POINT client, bool down) {
    POINT pt = client;
    ClientToScreen(window->GetHWND(), &pt);
    if (kind == 0) {
      plat::InjectMouseMove(pt.x, pt.y);
    } else {
      if (down) plat::AdvanceManualTicks(1000);  // a click of its own, no double click
      plat::InjectMouseButton(static_cast<int>(kind), down, pt.x, pt.y);
    }
    plat::testing::Pump();
  }
  void Click(POINT client, int vkHeld = 0) {
    if (vkHeld) plat::InjectKey(vkHeld, true);
    Mouse(0, client, false);
    Mouse(VK_LBUTTON, client, true);
    Mouse(VK_LBUTTON, client, false);
    if (vkHeld) plat::InjectKey(vkHeld, false);
    plat::testing::Pump();
  }
  void Key(int vk, int held = 0) {
    if (held) plat::InjectKey(held, true);
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
    if (held) plat::InjectKey(held, false);
    plat::testing::Pump();
  }
  int Alive() {
    Advance(20);  // rows go on the list's next timer tick
    return CountedRow::Alive();
  }

  std::unique_ptr<CountingSource> source;
  std::unique_ptr<KitWindow> window;
  CListUIEx* list = nullptr;
};

}  // namespace

TEST_F(ListTest, PitchComesFromTheItemHeightAndTheDefaultFont) {
  CListUIEx bare;  // no manager: a 12-pixel font is assumed
  struct Case {
    int height, pitch;
  } cases[] = {{40, 39}, {5, 20}, {0, 20}, {-7, 20}, {20, 19}, {21, 20}};
  for (const auto& c : cases) {
    bare.SetItemHeight(c.height);
    EXPECT_EQ(bare.GetItemPitch(), c.pitch) << c.height;
  }
  EXPECT_STREQ(bare.GetClass(), L"ListUIEx");
  EXPECT_EQ(bare.GetInterface(L"ListEx"), &bare);
  EXPECT_NE(bare.GetInterface(L"IList"), nullptr);
  EXPECT_NE(bare.GetInterface(L"IListOwner"), nullptr);
  EXPECT_STREQ(bare.GetList()->GetClass(), L"ListUIEx");
  CListContainerElementUIEx row;
  CIgnoreListContainerElementUI check;
  EXPECT_STREQ(row.GetClass(), L"ListContainerElementUIEx");
  EXPECT_STREQ(check.GetClass(), L"IgnoreListContainerElementUI");
  row.SetOwner(&bare);
  EXPECT_STREQ(row.GetClass(), L"ListUIEx");
  CVerticalLayoutUI notAList;
  row.SetOwner(&notAList);
  EXPECT_EQ(row.GetOwnerList(), nullptr);
  EXPECT_NE(check.GetInterface(L"IgnoreListContainerElement"), nullptr);
  EXPECT_NE(check.GetInterface(L"ListItem"), nullptr);
}

TEST_F(ListTest, ShownRowsComeFromTheBodyHeightAndTheRangeFromTheData) {
  Open(100);
  EXPECT_EQ(list->GetShowItems(), 11);  // ceil(399 / 39)
  EXPECT_EQ(list->GetCount(), 11);
  EXPECT_EQ(Shown(), Expected());
  EXPECT_EQ(list->GetList()->GetAllNeedHeight(), 100 * 39 + 1);
  EXPECT_EQ(list->GetScrollRange().cy, 3901 - 400);
  // Few items: no virtual range and no scroll bar.
  list->SetListDataSource(nullptr, true);
  source->SetCount(5);
  list->SetListDataSource(source.get(), true);
  window->Paint();
  EXPECT_EQ(list->GetCount(), 5);
  EXPECT_EQ(list->GetList()->GetAllNeedHeight(), 0);
  EXPECT_EQ(list->GetScrollRange().cy, 0);
  // A negative count keeps the count as it was.
  source->reportNegative = true;
  list->RefreshListData(0, true);
  EXPECT_EQ(list->GetAllCount(), 5);
}

TEST_F(ListTest, ScrollPositionGivesTheTopIndex) {
  Open(100);
  struct Case {
    int pos, top;
  } cases[] = {{0, 0}, {1, 0}, {39, 1}, {40, 1}, {41, 2}, {79, 2}, {1000, 26}, {3501, 89}, {99999, 89}};
  for (const auto& c : cases) {
    list->SetScrollPos(SIZE{0, c.pos == 0 ? 5 : 0});  // move away first so the position changes
    list->SetScrollPos(SIZE{0, c.pos});
    EXPECT_EQ(list->GetTopIndex(), c.top) << c.pos;
    EXPECT_EQ(Shown(), Expected()) << c.pos;
  }
  // At the very end the last row ends at the body's bottom.
  list->SetScrollPos(SIZE{0, 3501});
  RECT last = list->GetItemAt(list->GetCount() - 1)->GetPos();
  EXPECT_EQ(last.bottom, list->GetList()->GetPos().bottom - 1);
  // The last page: the refill clamps the top index.
  EXPECT_TRUE(list->RefreshListData(100, false));
  EXPECT_EQ(list->GetTopIndex(), 89);
  EXPECT_EQ(Shown(), Expected());
  EXPECT_TRUE(list->RefreshListData(-5, false));
  EXPECT_EQ(list->GetTopIndex(), 0);
}

TEST_F(ListTest, OnlyTheShownRowsLiveWhateverTheCount) {
  Open(100000);
  EXPECT_EQ(Alive(), 11);
  int built = source->built;
  list->LineDown();  // one line: one new row, one gone
  EXPECT_EQ(source->built - built, 1);
  EXPECT_EQ(list->GetTopIndex(), 1);
  EXPECT_EQ(Shown(), Expected());
  EXPECT_EQ(Alive(), 11);
  list->LineUp();  // first the row that sticks out above comes in whole
  EXPECT_EQ(list->GetTopIndex(), 1);
  EXPECT_EQ(list->GetItemAt(0)->GetPos().top, list->GetList()->GetPos().top);
  list->LineUp();
  EXPECT_EQ(list->GetTopIndex(), 0);
  EXPECT_EQ(Shown(), Expected());
  list->SetScrollPos(SIZE{0, 39 * 50000 + 1});
  EXPECT_EQ(list->GetTopIndex(), 50000);
  EXPECT_EQ(Shown(), Expected());
  EXPECT_EQ(Alive(), 11);
  list->EndDown();
  EXPECT_EQ(list->GetTopIndex(), 100000 - 11);
  EXPECT_EQ(Alive(), 11);
  list->HomeUp();
  EXPECT_EQ(list->GetTopIndex(), 0);
  window->Paint();
  EXPECT_EQ(Alive(), 11);
  list->SetListDataSource(nullptr, true);
  EXPECT_EQ(Alive(), 0);
  EXPECT_EQ(list->GetAllCount(), 0);
}

TEST_F(ListTest, InsertionKeepsTheShownRowsInStepWithTheData) {
  struct Case {
    const char* what;
    int count, top, at;
    int topAfter;
  } cases[] = {
      {"before the page", 100, 20, 5, 21},   {"at the top", 100, 20, 20, 20},
      {"inside the page", 100, 20, 25, 20},  {"last shown row", 100, 20, 30, 20},
      {"after the page", 100, 20, 40, 20},   {"on the last page", 100, 89, 95, 89},
      {"at the very end", 100, 89, 100, 89}, {"partly filled page", 4, 0, 2, 0},
      {"end of a short list", 4, 0, 4, 0},
  };
  for (const auto& c : cases) {
    Open(c.count);
    list->RefreshListData(c.top, false);
    list->AddSelItem(c.at);      // selected indices at or after the insertion move on
    list->AddSelItem(c.at - 1);  // before it: they stay
    source->Insert(c.at, L"new");
    ASSERT_TRUE(list->InsetDataAt(c.at)) << c.what;
    EXPECT_EQ(list->GetAllCount(), c.count + 1) << c.what;
    EXPECT_EQ(list->GetTopIndex(), c.topAfter) << c.what;
    EXPECT_EQ(Shown(), Expected()) << c.what;
    EXPECT_EQ(Selection(), (std::vector<int>{c.at + 1, c.at - 1})) << c.what;
    EXPECT_LE(list->GetCount(), list->GetShowItems()) << c.what;
  }
  Open(10);
  EXPECT_FALSE(list->InsetDataAt(-1));
  EXPECT_FALSE(list->InsetDataAt(12));
}

TEST_F(ListTest, DeletionKeepsTheShownRowsInStepWithTheData) {
  struct Case {
    const char* what;
    int count, top, at;
    int topAfter;
  } cases[] = {
      {"before the page", 100, 20, 5, 19},          {"top row", 100, 20, 20, 20},
      {"inside the page", 100, 20, 25, 20},         {"after the page", 100, 20, 60, 20},
      {"top row of the last page", 100, 89, 89, 88}, {"inside the last page", 100, 89, 95, 88},
      {"short list", 4, 0, 1, 0},
  };
  for (const auto& c : cases) {
    Open(c.count);
    list->RefreshListData(c.top, false);
    list->AddSelItem(c.at);
    source->Erase(c.at);
    ASSERT_TRUE(list->DeleteDataAt(c.at)) << c.what;
    EXPECT_EQ(list->GetAllCount(), c.count - 1) << c.what;
    EXPECT_EQ(list->GetTopIndex(), c.topAfter) << c.what;
    EXPECT_EQ(Shown(), Expected()) << c.what;
    EXPECT_TRUE(Selection().empty()) << c.what;
  }
  EXPECT_FALSE(list->DeleteDataAt(3));  // past the end of the short list
}

TEST_F(ListTest, ASourceThatFailsToBuildARowLeavesTheRowsBuiltSoFar) {
  Open(100);
  source->failAt = 5;
  EXPECT_FALSE(list->RefreshListData(0, true));
  EXPECT_EQ(list->GetCount(), 5);
  // A line scroll that gets no row marks the fetch as failed.
  source->failAt = 11;
  list->RefreshListData(0, false);
  list->LineDown();
  EXPECT_EQ(list->GetTopIndex(), 0);
  EXPECT_FALSE(list->IsListDataChanged());  // the source did not shrink
  source->failAt = -1;
  source->SetCount(50);  // fewer items now: the next failing step refills from the top
  list->RefreshListData(5, false);  // rows 5 to 15, all still there
  source->failAt = 16;
  list->LineDown();
  EXPECT_EQ(list->GetAllCount(), 50);
  EXPECT_EQ(list->GetTopIndex(), 0);
  EXPECT_FALSE(list->IsListDataChanged());
}

TEST_F(ListTest, SelectionIsKeptAsDataIndicesAcrossRebuilds) {
  Open(100);
  list->SelectItem(3, false);
  EXPECT_EQ(Selection(), std::vector<int>{3});
  EXPECT_EQ(window->log.Of(L"itemselect").back().wParam, 3u);
  list->SetScrollPos(SIZE{0, 39 * 2 + 1});  // top index 2
  EXPECT_EQ(list->GetTopIndex(), 2);
  auto* row = static_cast<CListContainerElementUIEx*>(list->GetItemAt(1));
  EXPECT_TRUE(row->IsSelected());  // data index 3 is shown second now
  EXPECT_EQ(list->GetCurSel(), 3);
  list->SelectMultiItem(4, false, true);  // data index 6
  EXPECT_EQ(Selection(), (std::vector<int>{3, 6}));
  EXPECT_EQ(window->log.Of(L"itemselect").back().wParam, 6u);
  EXPECT_EQ(list->GetNextSelItem(-1), 3);
  EXPECT_EQ(list->GetNextSelItem(3), 6);
  EXPECT_EQ(list->GetNextSelItem(6), -1);
  EXPECT_EQ(list->GetNextSelItem(5), -1);
  EXPECT_FALSE(list->SelectMultiItem(4, false, true));  // already selected
  EXPECT_TRUE(list->UnSelectItem(1, true));
  EXPECT_EQ(Selection(), std::vector<int>{6});
  list->SetEditIndex(7);
  window->Paint();
  list->RefreshListData(list->GetTopIndex(), true);
  auto* edited = static_cast<CListContainerElementUIEx*>(list->GetItemAt(5));
  EXPECT_TRUE(edited->IsVisibleEdit());
  EXPECT_EQ(list->GetEditiIndex(), 7);
  list->SelectAllItems();
  EXPECT_EQ(list->GetSelectItemCount(), 100);
  EXPECT_TRUE(list->IsSelectTopIndex());
  list->UnSelectAllItems(true);
  EXPECT_EQ(list->GetSelectItemCount(), 0);
  EXPECT_EQ(window->log.Of(L"itemunselect").size(), 2u);  // UnSelectItem and UnSelectAllItems(true)
  // Range selection over rows that are not shown.
  EXPECT_TRUE(list->SetItemSelect(40, 1, false));
  EXPECT_EQ(list->GetSelectItemCount(), 40);
  EXPECT_FALSE(list->SetItemSelect(-1, 4, false));
}

// A source whose items are known by key, as a program's records are: the
// selection stays on the items while others come, go or move around them.
class KeyedSource : public CountingSource {
 public:
  explicit KeyedSource(int count) : CountingSource(count) {
    for (int i = 0; i < count; ++i) m_keys.push_back(std::make_shared<int>(i));
  }
  void InsertItem(int at, const std::wstring& name) {
    Insert(at, name);
    m_keys.insert(m_keys.begin() + at, std::make_shared<int>(-1));
  }
  void EraseItem(int at) {
    Erase(at);
    m_keys.erase(m_keys.begin() + at);
  }
  void MoveItem(int from, int to) {
    const std::wstring name = NameAt(from);
    std::shared_ptr<int> key = m_keys[static_cast<size_t>(from)];
    EraseItem(from);
    Insert(to, name);
    m_keys.insert(m_keys.begin() + to, key);
  }
  std::weak_ptr<const void> GetItemKey(int index) override {
    if (index < 0 || index >= static_cast<int>(m_keys.size())) return {};
    return m_keys[static_cast<size_t>(index)];
  }

 private:
  std::vector<std::shared_ptr<int>> m_keys;
};

TEST_F(ListTest, ASelectionOfKeyedItemsStaysOnThemWhateverComesGoesOrMoves) {
  enum Told { kByIndex, kReRead, kWhileDetached };
  struct Change {
    const char* what;
    std::function<void(KeyedSource&)> apply;
    int at;  // the index the list is told of (an insert or a delete); -1: only a re-read tells it
    bool insert;
    std::vector<std::wstring> gone;  // items that leave (a new one of the same name is another item)
  };
  const Change changes[] = {
      {"insert above", [](KeyedSource& s) { s.InsertItem(1, L"new"); }, 1, true, {}},
      {"remove above", [](KeyedSource& s) { s.EraseItem(0); }, 0, false, {}},
      {"insert below", [](KeyedSource& s) { s.InsertItem(8, L"new"); }, 8, true, {}},
      {"a selected one goes", [](KeyedSource& s) { s.EraseItem(3); }, 3, false, {L"item 3"}},
      {"the last moves to the top", [](KeyedSource& s) { s.MoveItem(9, 0); }, -1, false, {}},
      {"a selected one moves down", [](KeyedSource& s) { s.MoveItem(3, 8); }, -1, false, {}},
      {"the selected go and others take their names",
       [](KeyedSource& s) {
         s.EraseItem(6);
         s.EraseItem(3);
         s.InsertItem(3, L"item 3");
         s.InsertItem(6, L"item 6");
       },
       -1, false, {L"item 3", L"item 6"}},
  };
  const struct {
    const char* what;
    std::vector<int> rows;
  } selections[] = {{"one selected", {3}}, {"two selected", {6, 3}}};
  for (const auto& sel : selections) {
    for (const auto& change : changes) {
      for (const Told told : {kByIndex, kReRead, kWhileDetached}) {
        if (told == kByIndex && change.at < 0) continue;
        SCOPED_TRACE(::testing::Message() << sel.what << ", " << change.what << ", told "
                                          << (told == kByIndex  ? "by index"
                                              : told == kReRead ? "by a re-read"
                                                                : "on attaching again"));
        auto keyed = std::make_unique<KeyedSource>(10);
        KeyedSource& data = *keyed;
        Open(std::move(keyed));
        for (int row : sel.rows) list->SelectMultiItem(row, false, false);
        std::vector<std::wstring> names;
        for (int row : sel.rows) names.push_back(data.NameAt(row));
        if (told == kWhileDetached) list->SetListDataSource(nullptr, true);
        change.apply(data);
        if (told == kByIndex)
          ASSERT_TRUE(change.insert ? list->InsetDataAt(change.at) : list->DeleteDataAt(change.at));
        else if (told == kReRead)
          list->RefreshListData(list->GetTopIndex(), true);
        else
          list->SetListDataSource(source.get(), false);
        // Where the selected items stand now, in the order they were selected.
        std::vector<int> expect;
        for (const std::wstring& name : names) {
          if (std::find(change.gone.begin(), change.gone.end(), name) != change.gone.end()) continue;
          for (int n = 0; n < list->GetAllCount(); ++n)
            if (data.NameAt(n) == name) expect.push_back(n);
        }
        EXPECT_EQ(Selection(), expect);
        EXPECT_EQ(list->GetCurSel(), expect.empty() ? -1 : expect.front());
        for (int pos = 0; pos < list->GetCount(); ++pos) {
          auto* row = static_cast<CListContainerElementUIEx*>(list->GetItemAt(pos));
          EXPECT_EQ(row->IsSelected(), list->IsIndexSelected(list->GetTopIndex() + pos)) << "row " << pos;
        }
      }
    }
  }
  // Every item selected, then one more comes on top: all but the new one stay selected.
  auto keyed = std::make_unique<KeyedSource>(5);
  KeyedSource& data = *keyed;
  Open(std::move(keyed));
  list->SelectAllItems();
  data.InsertItem(0, L"new");
  list->RefreshListData(0, true);
  EXPECT_EQ(Selection(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(list->IsSelectTopIndex());
  // The anchor moves with its item: a Shift click reaches back to it.
  Click(RowPoint(2));
  data.InsertItem(0, L"newer");
  list->RefreshListData(0, true);
  EXPECT_EQ(Selection(), std::vector<int>{3});
  Click(RowPoint(5), VK_SHIFT);
  EXPECT_EQ(Selection(), (std::vector<int>{3, 4, 5}));
  // A row remembers its item: a row built before a move finds the item where it went.
  auto* row = static_cast<CListContainerElementUIEx*>(list->GetItemAt(3));
  const std::weak_ptr<const void> key = row->GetItemKey();
  EXPECT_EQ(list->FindItemKey(key), 3);
  data.MoveItem(3, 0);
  list->RefreshListData(0, true);
  EXPECT_EQ(list->FindItemKey(key), 0);
  data.EraseItem(0);
  list->RefreshListData(0, true);
  EXPECT_EQ(list->FindItemKey(key), -1);
  EXPECT_EQ(list->FindItemKey({}), -1);
}

TEST_F(ListTest, TheAddItemRowIsNeverSelected) {
  Open(5);
  source->addRow = true;
  list->SetAddItemStyle(true);
  list->RefreshListData(0, true);
  ASSERT_EQ(list->GetAllCount(), 6);
  int last = list->GetCount() - 1;
  EXPECT_FALSE(list->SelectItem(last, false));
  EXPECT_FALSE(list->SelectMultiItem(last, false, true));
  Click(RowPoint(last));
  EXPECT_TRUE(Selection().empty());
  list->SelectAllItems();
  EXPECT_EQ(list->GetSelectItemCount(), 5);
  list->SetItemSelect(2, 10, false);
  EXPECT_EQ(Selection(), (std::vector<int>{2, 3, 4}));
  EXPECT_FALSE(static_cast<CListContainerElementUIEx*>(list->GetItemAt(last))->IsSelected());
}

TEST_F(ListTest, PlainCtrlAndShiftClicks) {
  Open(100);
  struct Step {
    const char* what;
    int row;
    int held;
    bool freeArea;
    std::vector<int> selection;
  } steps[] = {
      {"plain click", 2, 0, false, {2}},
      {"ctrl adds", 5, VK_CONTROL, false, {2, 5}},
      {"ctrl adds", 7, VK_CONTROL, false, {2, 5, 7}},
      {"ctrl removes", 5, VK_CONTROL, false, {2, 7}},
      {"plain click in the free area selects alone", 4, 0, true, {4}},
      {"shift extends from the anchor", 8, VK_SHIFT, false, {4, 5, 6, 7, 8}},
      {"shift shrinks", 6, VK_SHIFT, false, {4, 5, 6}},
  };
  for (const auto& s : steps) {
    Click(RowPoint(s.row, s.freeArea), s.held);
    EXPECT_EQ(Selection(), s.selection) << s.what;
  }
  EXPECT_FALSE(window->log.Of(L"itemclick").empty());
  EXPECT_EQ(window->log.Of(L"itemclick").back().code, 194);
  // Single-select mode: a click selects alone, Ctrl or not.
  list->SetSingleSelect(true);
  Click(RowPoint(3));
  Click(RowPoint(9), VK_CONTROL);
  EXPECT_EQ(Selection(), std::vector<int>{9});
}

TEST_F(ListTest, AClickOnOneOfSeveralSelectedRowsWaitsForTheButtonUp) {
  Open(100);
  Click(RowPoint(1));
  Click(RowPoint(2), VK_CONTROL);
  Click(RowPoint(3), VK_CONTROL);
  // Button down on selected row 2's cells: the selection stays until the button goes up.
  Mouse(0, RowPoint(2), false);
  Mouse(VK_LBUTTON, RowPoint(2), true);
  EXPECT_EQ(Selection(), (std::vector<int>{1, 2, 3}));
  Mouse(VK_LBUTTON, RowPoint(2), false);
  EXPECT_EQ(Selection(), std::vector<int>{2});
  // With a move started in between, the selection stays as it was.
  Click(RowPoint(4), VK_CONTROL);
  Mouse(0, RowPoint(2), false);
  Mouse(VK_LBUTTON, RowPoint(2), true);
  Mouse(0, POINT{110, RowPoint(2).y + 30}, false);
  Mouse(VK_LBUTTON, POINT{110, RowPoint(2).y + 30}, false);
  EXPECT_EQ(Selection(), (std::vector<int>{2, 4}));
}

TEST_F(ListTest, ADragOnTheCellsReportsStartMoveItemOncePerDrag) {
  Open(100);
  Click(RowPoint(2));
  for (int drag = 0; drag < 2; ++drag) {
    Mouse(0, RowPoint(2), false);
    Mouse(VK_LBUTTON, RowPoint(2), true);
    EXPECT_TRUE(list->GetLButtonClickData());
    for (int y = 0; y < 4; ++y) Mouse(0, POINT{100, RowPoint(2).y + 15 + y * 10}, false);
    EXPECT_TRUE(list->IsMovedItem());
    Mouse(VK_LBUTTON, POINT{100, RowPoint(2).y + 45}, false);
    EXPECT_FALSE(list->GetLButtonClickData());
    EXPECT_FALSE(list->IsMovedItem());
    auto moves = window->log.Of(L"startmoveitem");
    ASSERT_EQ(moves.size(), static_cast<size_t>(drag + 1));
    EXPECT_EQ(moves.back().code, 198);
  }
  // Without the move effect a drag reports nothing.
  list->SetMoveItemEffect(false);
  Mouse(VK_LBUTTON, RowPoint(2), true);
  Mouse(0, POINT{100, RowPoint(2).y + 40}, false);
  Mouse(VK_LBUTTON, POINT{100, RowPoint(2).y + 40}, false);
  EXPECT_EQ(window->log.Of(L"startmoveitem").size(), 2u);
}

TEST_F(ListTest, RubberBandSelectsAndScrollsInStepsOfSixPixels) {
  Open(100);
  // Start in row 8's free area and drag down inside the body.
  Mouse(0, RowPoint(8, true), false);
  Mouse(VK_LBUTTON, RowPoint(8, true), true);
  ASSERT_TRUE(list->IsLButtonDown());
  Mouse(0, POINT{250, RowPoint(9).y}, false);
  EXPECT_EQ(Selection(), (std::vector<int>{8, 9}));
  // Below the list: each step of at least 6 pixels extends by one row and
  // scrolls once the end is the last row that fits.
  int y = 410;
  Mouse(0, POINT{250, y}, false);  // far enough below the last point: the first step
  EXPECT_EQ(list->GetEndIndex(), 10);
  int top = list->GetTopIndex();
  std::vector<int> ends;
  for (int i = 0; i < 4; ++i) {
    y += 6;
    Mouse(0, POINT{250, y}, false);
    ends.push_back(list->GetEndIndex());
  }
  EXPECT_EQ(ends, (std::vector<int>{11, 12, 13, 14}));
  EXPECT_GT(list->GetTopIndex(), top);
  EXPECT_EQ(Selection().front(), 8);
  EXPECT_EQ(Selection().back(), 14);
  Mouse(0, POINT{250, y + 5}, false);  // less than 6: nothing
  EXPECT_EQ(list->GetEndIndex(), 14);
  Mouse(VK_LBUTTON, POINT{250, y + 5}, false);
  EXPECT_FALSE(list->IsLButtonDown());
}

TEST_F(ListTest, KeysAndWheel) {
  struct Case {
    const char* what;
    int selectRow;  // visible row selected first (-1: none)
    int vk;
    int held;
    int top;
    std::vector<int> selection;
  } cases[] = {
      {"down", 2, VK_DOWN, 0, 0, {3}},
      {"up", 2, VK_UP, 0, 0, {1}},
      {"down at the last row that fits scrolls", 9, VK_DOWN, 0, 1, {10}},
      {"up needs a selection", -1, VK_UP, 0, 0, {}},
      {"end", 2, VK_END, 0, 89, {99}},
      {"home", 5, VK_HOME, 0, 0, {0}},
      {"shift down extends", 4, VK_DOWN, VK_SHIFT, 0, {4, 5}},
      {"shift down at the last fitting row scrolls", 9, VK_DOWN, VK_SHIFT, 1, {9, 10}},
      {"ctrl up does nothing", 4, VK_UP, VK_CONTROL, 0, {4}},
      {"page down", 2, VK_NEXT, 0, 11, {2}},  // 400 pixels: ceil(399 / 39)
  };
  for (const auto& c : cases) {
    Open(100);
    list->SetFocus();
    if (c.selectRow >= 0) list->SelectItem(c.selectRow, false);
    list->SetFocus();
    Key(c.vk, c.held);
    EXPECT_EQ(list->GetTopIndex(), c.top) << c.what;
    EXPECT_EQ(Selection(), c.selection) << c.what;
    EXPECT_EQ(Shown(), Expected()) << c.what;
  }
  // Wheel: a line per step; with scroll select in single-select mode it moves the selection.
  Open(100);
  POINT pt = RowPoint(3);
  ClientToScreen(window->GetHWND(), &pt);
  plat::InjectMouseWheel(-120, pt.x, pt.y);
  plat::testing::Pump();
  EXPECT_EQ(list->GetTopIndex(), 1);
  plat::InjectMouseWheel(120, pt.x, pt.y);
  plat::testing::Pump();
  EXPECT_EQ(list->GetTopIndex(), 1);  // the row sticking out above came in whole
  plat::InjectMouseWheel(120, pt.x, pt.y);
  plat::testing::Pump();
  EXPECT_EQ(list->GetTopIndex(), 0);
  list->SetSingleSelect(true);
  list->SetScrollSelect(true);
  list->SelectItem(3, false);
  plat::InjectMouseWheel(-120, pt.x, pt.y);
  plat::testing::Pump();
  EXPECT_EQ(Selection(), std::vector<int>{4});
  plat::InjectMouseWheel(120, pt.x, pt.y);
  plat::InjectMouseWheel(120, pt.x, pt.y);
  plat::testing::Pump();
  EXPECT_EQ(Selection(), std::vector<int>{2});
}

TEST_F(ListTest, DoubleContextAndHover) {
  Open(100);
  POINT pt = RowPoint(4);
  Mouse(0, pt, false);
  EXPECT_EQ(window->log.Of(L"item_mouseenter").size(), 1u);
  // The hovered row shows its air item (the share button).
  auto* row = static_cast<CListContainerElementUIEx*>(list->GetItemAt(4));
  auto* cells = static_cast<CListElementEx*>(row->GetItemAt(0));
  EXPECT_TRUE(row->IsHot());
  EXPECT_TRUE(cells->GetItemAt(1)->IsVisible());
  Mouse(0, RowPoint(6), false);
  EXPECT_FALSE(cells->GetItemAt(1)->IsVisible());
  EXPECT_FALSE(window->log.Of(L"item_mouseleave").empty());
  // A window opens over the pointer, which stays where it was: the row under
  // it is left all the same, and shows no hover when the pointer comes back
  // elsewhere.
  auto* six = static_cast<CListContainerElementUIEx*>(list->GetItemAt(6));
  auto* sixCells = static_cast<CListElementEx*>(six->GetItemAt(0));
  ASSERT_TRUE(six->IsHot());
  SendMessageW(window->GetHWND(), WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(six->IsHot());
  EXPECT_FALSE(sixCells->GetItemAt(1)->IsVisible());
  Mouse(0, RowPoint(2), false);
  EXPECT_FALSE(six->IsHot());
  Mouse(0, RowPoint(6), false);
  // Right click on a row selects it and reports it later.
  POINT screen = RowPoint(6);
  ClientToScreen(window->GetHWND(), &screen);
  plat::InjectMouseButton(VK_RBUTTON, true, screen.x, screen.y);
  plat::InjectMouseButton(VK_RBUTTON, false, screen.x, screen.y);
  plat::testing::Pump();
  EXPECT_EQ(Selection(), std::vector<int>{6});
  ASSERT_EQ(window->log.Of(L"itemrbuttonclick").size(), 1u);
  EXPECT_EQ(window->log.Of(L"itemrbuttonclick")[0].wParam, 6u);
  // Double click.
  plat::InjectMouseButton(VK_LBUTTON, true, screen.x, screen.y);
  plat::InjectMouseButton(VK_LBUTTON, false, screen.x, screen.y);
  plat::InjectMouseButton(VK_LBUTTON, true, screen.x, screen.y);
  plat::InjectMouseButton(VK_LBUTTON, false, screen.x, screen.y);
  plat::testing::Pump();
  ASSERT_FALSE(window->log.Of(L"itemdbclick").empty());
  EXPECT_EQ(window->log.Of(L"itemdbclick").back().wParam, 6u);
  // Enter on the focused row activates it.
  list->GetItemAt(6)->SetFocus();
  Key(VK_RETURN);
  ASSERT_EQ(window->log.Of(L"itemactivate").size(), 1u);
  EXPECT_EQ(window->log.Of(L"itemactivate")[0].code, 193);
}

// Rows come and go under a pointer that stands still (a transfer starts or
// ends, the data is read again): the row now under it is the hovered one and
// shows its hover controls, and no other does; not when the pointer has
// left the window or another window covers it.
TEST_F(ListTest, RowsRebuiltUnderAStillPointerHoverTheRowNowThere) {
  const struct {
    const char* what;
    std::function<void()> change;
    bool left;
  } cases[] = {
      {"read again", [this] { list->RefreshListData(list->GetTopIndex(), true); }, false},
      {"a row came above",
       [this] {
         source->Insert(0, L"new");
         list->InsetDataAt(0);
       },
       false},
      {"a row went above",
       [this] {
         source->Erase(0);
         list->DeleteDataAt(0);
       },
       false},
      {"read again, window covered", [this] { list->RefreshListData(list->GetTopIndex(), true); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(100);
    Mouse(0, RowPoint(4), false);
    ASSERT_TRUE(static_cast<CListContainerElementUIEx*>(list->GetItemAt(4))->IsHot());
    if (c.left) SendMessageW(window->GetHWND(), WM_MOUSELEAVE, 0, 0);
    c.change();
    window->Paint();
    for (int pos = 0; pos < list->GetCount(); ++pos) {
      auto* row = static_cast<CListContainerElementUIEx*>(list->GetItemAt(pos));
      const bool hovered = !c.left && pos == 4;
      EXPECT_EQ(row->IsHot(), hovered) << pos;
      const bool shareShown = static_cast<CContainerUI*>(row->GetItemAt(0))->GetItemAt(1)->IsVisible();
      EXPECT_TRUE(!hovered || shareShown) << pos;
    }
  }
}

// Every right press on a row is reported, with its row: one soon after
// another at the same place (the system makes it a double click), and one
// whose row the list rebuilds from its data before the report goes (the
// data changes while a transfer runs).
TEST_F(ListTest, EveryRightPressOnARowIsReported) {
  constexpr UINT kRebuild = WM_APP + 0x46;
  const struct {
    const char* what;
    int presses;
    bool rebuilt;
  } cases[] = {{"two at once", 2, false}, {"rebuilt meanwhile", 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(100);
    window->hook = [&](UINT msg, WPARAM, LPARAM, LRESULT*) {
      if (msg == kRebuild) list->RefreshListData(list->GetTopIndex(), true);
      return msg == kRebuild;
    };
    POINT screen = RowPoint(3);
    ClientToScreen(window->GetHWND(), &screen);
    plat::AdvanceManualTicks(1000);
    for (int i = 0; i < c.presses; ++i) {
      plat::InjectMouseButton(VK_RBUTTON, true, screen.x, screen.y);
      plat::InjectMouseButton(VK_RBUTTON, false, screen.x, screen.y);
      // Taken after the press, before its report.
      if (c.rebuilt) PostMessageW(window->GetHWND(), kRebuild, 0, 0);
    }
    plat::testing::Pump();
    const auto reported = window->log.Of(L"itemrbuttonclick");
    EXPECT_EQ(reported.size(), static_cast<size_t>(c.presses));
    for (const auto& n : reported) EXPECT_EQ(n.wParam, 3u);
    EXPECT_EQ(Selection(), std::vector<int>{3});
    list->SetListDataSource(nullptr, true);
    list = nullptr;
    window.reset();
  }
}

TEST_F(ListTest, RenameStateCutsTheNameBeforeItsLastDot) {
  struct Case {
    const wchar_t* name;
    const wchar_t* edit;
  } cases[] = {{L"report.txt", L"report"}, {L"notes", L"notes"}, {L"a.b.c", L"a.b"}, {L".hidden", L""}};
  for (const auto& c : cases) {
    CListContainerElementUIEx row;
    auto* cells = new CListElementEx;
    for (int i = 0; i < 16; ++i) {
      auto* child = new CLabelUI;
      if (i == 4) child->SetText(c.name);
      if (i >= 5 && i <= 9) child->SetVisible(false);
      if (i >= 10) child->setAirLayout(true);
      cells->Add(child);
    }
    row.Add(cells);
    row.SetbVisibleEdit(true);
    EXPECT_FALSE(cells->GetItemAt(4)->IsVisible());
    EXPECT_TRUE(cells->GetItemAt(5)->IsVisible());
    EXPECT_EQ(cells->GetItemAt(5)->GetText(), c.edit) << c.name;
    for (int i = 6; i <= 9; ++i) EXPECT_TRUE(cells->GetItemAt(i)->IsVisible());
    for (int i = 10; i <= 15; ++i) {
      EXPECT_FALSE(cells->GetItemAt(i)->IsVisible());
      EXPECT_FALSE(cells->GetHoverBit(i));
    }
    row.SetbVisibleEdit(false);
    EXPECT_TRUE(cells->GetItemAt(4)->IsVisible());
    for (int i = 5; i <= 9; ++i) EXPECT_FALSE(cells->GetItemAt(i)->IsVisible());
  }
  // A row without a cell strip only records the state.
  CListContainerElementUIEx bare;
  bare.SetbVisibleEdit(true);
  EXPECT_TRUE(bare.IsVisibleEdit());
}

TEST_F(ListTest, TheHoverChildReachesACellStripInsideALayout) {
  struct Row : CListContainerElementUIEx {
    using CListContainerElementUIEx::HoverCells;
  };
  // Child 0 is the strip itself; child 1 a layout around a label and a
  // strip; child 2 a layout without one.
  Row row;
  auto* direct = new CListElementEx;
  auto* around = new CHorizontalLayoutUI;
  auto* nested = new CListElementEx;
  around->Add(new CLabelUI);
  around->Add(nested);
  auto* plain = new CHorizontalLayoutUI;
  plain->Add(new CLabelUI);
  row.Add(direct);
  row.Add(around);
  row.Add(plain);
  const struct {
    const wchar_t* index;
    CListElementEx* cells;
  } cases[] = {{L"0", direct}, {L"1", nested}, {L"2", nullptr}, {L"3", nullptr}, {L"-1", nullptr}};
  for (const auto& c : cases) {
    row.SetAttribute(L"scrollShowControl", c.index);
    EXPECT_EQ(row.HoverCells(), c.cells) << WideToUtf8(c.index);
  }
}

TEST_F(ListTest, RowAttributesAndSelectFlags) {
  CDialogBuilder builder;
  CControlUI* c = builder.Create(LR"(<ListContainerElementEx selected="false" scrollShowControl="2"
      shadecolor="#00000000" shade="true"/>)");
  ASSERT_NE(c, nullptr);
  auto* row = static_cast<CListContainerElementUIEx*>(c);
  EXPECT_TRUE(row->IsSelected());  // any value selects
  EXPECT_EQ(row->GetHoverChildIndex(), 2);
  EXPECT_EQ(row->GetShadeColor(), 0x78535353u);  // 0 leaves it
  EXPECT_TRUE(row->GetShade());
  row->SetCanSel(false);
  EXPECT_FALSE(row->Select(true));
  EXPECT_FALSE(row->IsSelected());
  row->SetEnabled(false);
  EXPECT_FALSE(row->Select(false));
  delete c;
  // The check-box row's box follows the selection, whatever the can-select flag.
  CIgnoreListContainerElementUI check;
  auto* holder = new CHorizontalLayoutUI;
  auto* box = new CCheckBoxUI;
  holder->Add(box);
  check.Add(holder);
  check.SetCanSel(false);
  EXPECT_TRUE(check.Select(true));
  EXPECT_TRUE(box->IsSelected());
  EXPECT_TRUE(check.Select(true));  // unchanged: still true
  EXPECT_TRUE(check.Select(false));
  EXPECT_FALSE(box->IsSelected());
}

// Rows and tiles, loose (no owner list), answer their own class name and
// the interfaces of every class they are.
TEST(VirtualListItems, NamesAndInterfacesOfEveryKind) {
  const std::vector<const wchar_t*> names{L"ListItem", L"ListContainerElementEx", L"IgnoreListContainerElement",
                                          L"IconListContainerElementEx", L"IConPhotoBackupListContainerElement",
                                          L"Container"};
  struct Case {
    std::unique_ptr<CVirtualListItemUI> item;
    const wchar_t* loose;
    std::vector<bool> answers;  // per name above
  };
  Case cases[] = {
      {std::make_unique<CListContainerElementUIEx>(), L"ListContainerElementUIEx",
       {true, true, false, false, false, true}},
      {std::make_unique<CIgnoreListContainerElementUI>(), L"IgnoreListContainerElementUI",
       {true, true, true, false, false, true}},
      {std::make_unique<CIConListContainerElementUIEx>(), L"ListContainerElementUIEx",
       {true, false, false, true, false, true}},
      {std::make_unique<CIConPhotoBackupListContainerElementUI>(), L"IConPhotoBackupListContainerElementUI",
       {true, false, false, true, true, true}},
  };
  for (auto& c : cases) {
    CVirtualListItemUI* item = c.item.get();
    EXPECT_STREQ(item->GetClass(), c.loose);
    EXPECT_EQ(item->GetControlFlags(), static_cast<UINT>(UIFLAG_WANTRETURN)) << c.loose;
    EXPECT_EQ(item->GetInterface(L"ListItem"), static_cast<void*>(static_cast<IListItemUI*>(item))) << c.loose;
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(item->GetInterface(names[i]) != nullptr, c.answers[i]) << c.loose << " " << names[i];
    // Shared state: shade colour 0 keeps the default, "selected" selects,
    // a row that cannot be selected unselects.
    const DWORD shade = item->GetShadeColor();
    item->SetAttribute(L"shadecolor", L"#00000000");
    EXPECT_EQ(item->GetShadeColor(), shade) << c.loose;
    item->SetAttribute(L"selected", L"no");
    EXPECT_TRUE(item->IsSelected()) << c.loose;
    item->SetAttribute(L"shade", L"true");
    EXPECT_TRUE(item->GetShade()) << c.loose;
  }
}

TEST_F(ListTest, EmptyListPaintsItsPictureAndText) {
  // The list 200 x 100: the 32 x 16 picture centred at (84, 42).
  KitWindow w(LR"(<Window size="200,100"><VerticalLayout>
      <ListEx name="list" header="hidden" text="No files yet" textcolor="#FF8A94A6" emptyimage="empty.png"/>
    </VerticalLayout></Window>)");
  ASSERT_TRUE(w.Open(0, 0, 200, 100)) << w.error;
  auto* l = static_cast<CListUIEx*>(w.Find(L"list"));
  CountingSource empty(0);
  {
    DrawLog draw;  // without a source: neither picture nor text
    w.m_pm.Invalidate();
    w.Paint();
    for (const auto& r : draw.records) EXPECT_NE(r.name, L"No files yet");
    EXPECT_TRUE(draw.Images().empty());
  }
  l->SetListDataSource(&empty, true);
  DrawLog draw;
  w.m_pm.Invalidate();
  w.Paint();
  auto images = draw.Images();
  ASSERT_EQ(images.size(), 1u);
  RECT at = images[0].rc;
  const RECT& pos = l->GetPos();
  EXPECT_EQ(at.left - pos.left, 84);
  EXPECT_EQ(at.top - pos.top, 42);
  EXPECT_EQ(at.right - pos.left, 116);
  EXPECT_EQ(at.bottom - pos.top, 58);
  bool text = false;
  for (const auto& r : draw.records)
    if (r.kind == DrawRecord::Text && r.name == L"No files yet") {
      text = true;
      EXPECT_EQ(r.rc.top - pos.top, 40);  // two fifths down
      EXPECT_EQ(r.color, 0xFF8A94A6u);
      EXPECT_TRUE(r.style & DT_SINGLELINE);
    }
  EXPECT_TRUE(text);
  std::filesystem::path png = skin.path() / "empty-list.png";
  EXPECT_TRUE(plat::SaveWindowPng(w.GetHWND(), png.string()));
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  // A picture that fails to draw is forgotten; hiding the picture keeps the text.
  l->SetEmptyImage(L"missing.png");
  w.m_pm.Invalidate();
  w.Paint();
  EXPECT_STREQ(l->GetEmptyImage(), L"");
  l->SetListDataSource(nullptr, true);
}

TEST_F(ListTest, BadLayoutValuesAndSourcesNeverBreakTheList) {
  // The layout builder refuses values past its range with a clear message.
  KitWindow refused(LR"(<Window size="200,100"><ListEx toheaderheight="-99999"/></Window>)");
  EXPECT_FALSE(refused.Open(0, 0, 200, 100));
  EXPECT_NE(refused.error.find(L"toheaderheight"), std::wstring::npos);
  KitWindow w(LR"(<Window size="200,100"><VerticalLayout>
      <ListEx name="list" inset="-50,-50,-50,-50" toheaderheight="-30000" childpadding="-30"/>
    </VerticalLayout></Window>)");
  ASSERT_TRUE(w.Open(0, 0, 200, 100)) << w.error;
  auto* l = static_cast<CListUIEx*>(w.Find(L"list"));
  CountingSource src(1000);
  l->SetListDataSource(&src, true);
  l->SetItemHeight(2000000000);
  w.m_pm.Invalidate();
  w.Paint();
  l->LineDown();
  l->PageDown();
  l->EndDown();
  l->SetToHeaderHeight(1 << 30);
  l->RefreshListData(500, true);
  w.Paint();
  l->SetItemHeight(0);
  src.reportNegative = true;
  l->RefreshPos(-10, true);
  EXPECT_GE(l->GetTopIndex(), 0);
  EXPECT_LE(l->GetCount(), l->GetShowItems());
  l->SetListDataSource(nullptr, true);
}
