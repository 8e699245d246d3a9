// The stack of folder views: pushing and popping pages, following a
// breadcrumb, the sort icons of the header, the view mode with its
// selection, and which models a view takes.
#include "app/shared/list_view_controller.h"

#include <memory>
#include <vector>

#include "app/app_test_support.h"
#include "app/shared/scripted_folder_model_test_support.h"
#include "platform/kit/test_kit.h"

namespace {

using namespace DuiLib;
using listtest::ScriptedFolderModel;

const wchar_t kHostLayout[] =
    LR"(<Window size="700,400"><VerticalLayout><TabLayout name="filelisttab"/></VerticalLayout></Window>)";

// Each id becomes both the key and the display name of an entry, root first, so Path({"root",
// "x"}) describes the folder x directly below root.
std::shared_ptr<DirItemList> Path(const std::vector<std::string>& ids) {
  auto path = std::make_shared<DirItemList>();
  for (const auto& id : ids) path->push_back(std::make_shared<_dirItem>(_dirItem{id, Utf8ToWide(id)}));
  return path;
}

// The id goes into the model's current folder item, and that is what has to equal a view's key:
// ModelOf("a") fits the view pushed as "a" and no other in these tests. With items 0 the folder
// exists but lists nothing.
std::shared_ptr<ScriptedFolderModel> ModelOf(const std::string& id, int items = 3) {
  auto model = std::make_shared<ScriptedFolderModel>(Utf8ToWide(id), L"folder " + Utf8ToWide(id));
  model->items = listtest::MakeItems(items);
  return model;
}

class ViewStackTest : public apptest::ShellTest {
 protected:
  // The controller is one instance shared by all tests, so whatever an earlier test left in it is
  // dropped before this test's window and tab exist.
  void SetUp() override {
    apptest::ShellTest::SetUp();
    views().Reset();
    window = std::make_unique<kittest::KitWindow>(kHostLayout);
    ASSERT_TRUE(window->Open(0, 0, 700, 400));
    tab = static_cast<CTabLayoutUI*>(window->Find(L"filelisttab"));
    ASSERT_NE(tab, nullptr);
  }
  // The views go first, while the tab and its window still exist. The role reader is cleared
  // because a test may have installed a lambda that refers to its own local data, which is gone by
  // now. The window is closed before the base class tears down.
  void TearDown() override {
    views().Reset();
    CFileListSourceBase::SetUserRoleReader({});
    window.reset();
    apptest::ShellTest::TearDown();
  }
  static CListViewController& views() { return CListViewController::GetInstance(); }
  // Builds the stack root, then the given keys.
  void Stack(const std::vector<std::string>& keys) {
    // The keys must not be empty, since front() is read without a check. The first key becomes the
    // root through Init, so the loop starts at 1. No view gets a model here, which is why many
    // calls below expect a null one.
    views().Init(tab, keys.front());
    for (size_t i = 1; i < keys.size(); ++i) views().PushView(keys[i], nullptr);
  }
  // Compares three records of the same stack: the controller's keys, its view count and the pages
  // of the tab. The last key must also be the selected page and the current view. An empty list of
  // keys skips that second half, as there is no top view to ask. A failed ASSERT leaves only this
  // helper, not the calling test.
  void ExpectStack(const std::vector<std::string>& keys) {
    const std::list<std::string> stacked = views().GetKeys();
    EXPECT_EQ(std::vector<std::string>(stacked.begin(), stacked.end()), keys);
    EXPECT_EQ(views().GetViewCount(), static_cast<int>(keys.size()));
    EXPECT_EQ(tab->GetCount(), static_cast<int>(keys.size()));
    if (!keys.empty()) {
      EXPECT_EQ(tab->GetCurSel(), static_cast<int>(keys.size()) - 1);
      ASSERT_TRUE(views().GetCurrentView());
      EXPECT_EQ(views().GetCurrentView()->GetManagerName(), keys.back());
    }
  }

  std::unique_ptr<kittest::KitWindow> window;
  CTabLayoutUI* tab = nullptr;
};

TEST_F(ViewStackTest, PagesHoldBothListsWithTheirSources) {
  Stack({"root"});
  auto view = views().GetCurrentView();
  ASSERT_TRUE(view);
  ASSERT_NE(view->GetIconList(), nullptr);
  ASSERT_NE(view->GetDetailList(), nullptr);
  EXPECT_EQ(views().GetCurIconList(), view->GetIconList());
  EXPECT_EQ(views().GetCurDetailList(), view->GetDetailList());
  EXPECT_EQ(view->GetIconList()->GetDataSource(), view->GetIconSource());
  EXPECT_EQ(view->GetDetailList()->GetDataSource(), view->GetDetailSource());
  // Detail mode by default: the icon list is hidden.
  EXPECT_TRUE(view->GetDetailList()->IsVisible());
  EXPECT_FALSE(view->GetIconList()->IsVisible());
}

// Init is not called here, so the controller has no tab to put a page into. Every query and pop
// must then answer null instead of reaching for a view.
TEST_F(ViewStackTest, NoContainerPushesNothing) {
  views().PushView("a", nullptr);
  EXPECT_EQ(views().GetViewCount(), 0);
  EXPECT_EQ(views().GetCurIconList(), nullptr);
  EXPECT_EQ(views().GetCurDetailList(), nullptr);
  EXPECT_EQ(views().PopView(), nullptr);
  EXPECT_EQ(views().PopToIndex(0), nullptr);
  EXPECT_EQ(views().SyncToPath(nullptr), nullptr);
}

// The index names the view that stays on top, counted from the root at 0. With three views, index
// 1 drops only b and leaves root and a, while index 2 is already the top. The indices -1 and 3 lie
// just outside the range and must leave the stack as it is.
TEST_F(ViewStackTest, PopToIndexAtItsEdges) {
  struct Case {
    const char* what;
    int index;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"below 0 changes nothing", -1, {"root", "a", "b"}},
      {"the count changes nothing", 3, {"root", "a", "b"}},
      {"the top keeps every view", 2, {"root", "a", "b"}},
      {"the root", 0, {"root"}},
      {"the middle", 1, {"root", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pages still in the tab are removed along with the views, because ExpectStack compares
    // the tab's page count with the number of keys and would also count those of the preceding
    // case.
    views().Reset();
    while (tab->GetCount() > 0) tab->RemoveAt(0);
    Stack({"root", "a", "b"});
    views().PopToIndex(c.index);
    ExpectStack(c.after);
  }
}

TEST_F(ViewStackTest, PopViewKeepsTheLastAndAnEmptyStackGivesNoModel) {
  Stack({"root", "a"});
  EXPECT_EQ(views().PopView(), nullptr);  // the root has no model yet
  ExpectStack({"root"});
  // A second pop finds only the root and must leave it, so the stack never becomes empty by
  // popping. Only Reset empties it.
  views().PopView();
  ExpectStack({"root"});
  views().Reset();
  EXPECT_EQ(views().PopView(), nullptr);
  EXPECT_FALSE(views().GetCurrentView());
}

// Views are compared with the path from the root on, and the first difference decides. For root,
// a, b against root, x, the root stays, b and a are popped and x is pushed. Against r2 nothing
// matches, so even the root is replaced.
TEST_F(ViewStackTest, SyncToPathKeepsTheMatchingPrefix) {
  struct Case {
    const char* what;
    std::vector<std::string> start, path, after;
  };
  const Case cases[] = {
      {"same path keeps every view", {"root", "a", "b"}, {"root", "a", "b"}, {"root", "a", "b"}},
      {"shorter path pops", {"root", "a", "b"}, {"root"}, {"root"}},
      {"longer path pushes", {"root"}, {"root", "a", "b"}, {"root", "a", "b"}},
      {"other branch", {"root", "a", "b"}, {"root", "x"}, {"root", "x"}},
      {"other root", {"root", "a"}, {"r2"}, {"r2"}},
      {"empty stack pushes all", {}, {"root", "a"}, {"root", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    views().Reset();
    while (tab->GetCount() > 0) tab->RemoveAt(0);
    if (c.start.empty()) {
      views().Init(tab, "tmp");
      views().PopView();
      // An empty stack with a container: drop the root as well.
      views().Reset();
      while (tab->GetCount() > 0) tab->RemoveAt(0);
      views().Init(tab, c.path.front());
      for (size_t i = 1; i < c.path.size(); ++i) views().PushView(c.path[i], nullptr);
    } else {
      Stack(c.start);
    }
    // The answer is null in each case because no view of this test was given a model.
    EXPECT_EQ(views().SyncToPath(Path(c.path)), nullptr);
    ExpectStack(c.after);
  }
  // An empty path changes nothing: the stack is still root, a, as the last case of the loop left
  // it. Reordering the cases changes what the next line has to expect.
  EXPECT_EQ(views().SyncToPath(std::make_shared<DirItemList>()), nullptr);
  ExpectStack({"root", "a"});
}

TEST_F(ViewStackTest, SyncToPathReturnsTheModelOfAKeptView) {
  Stack({"root", "a"});
  auto model = ModelOf("a");
  // The model has to be set before b is pushed, because it goes to the current view and its folder
  // id fits only a. Synchronizing then pops b and hands back the model that a kept.
  views().SetFolderManager(model);
  views().PushView("b", nullptr);
  EXPECT_EQ(views().SyncToPath(Path({"root", "a"})), model);
  ExpectStack({"root", "a"});
}

TEST_F(ViewStackTest, SortIconsFollowTypeAndOrder) {
  Stack({"root"});
  CListHeaderUI* header = views().GetCurDetailList()->GetHeader();
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->GetCount(), 3);
  auto item = [&](int i) { return static_cast<CListHeaderItemUI*>(header->GetItemAt(i)); };
  struct Case {
    int type, order;
    int shown;  // header item with the icon, -1 for none
    bool selected;
  };
  // Types 1 to 3 select the header item at type - 1, and order 1 marks it as selected: type 2 with
  // order 1 puts the icon on item 1, selected. Types 0 and 4 have no item, so all three icons must
  // be hidden, yet GetSortType still returns the type that was set.
  const Case cases[] = {{1, 0, 0, false}, {1, 1, 0, true}, {2, 1, 1, true}, {3, 0, 2, false}, {4, 0, -1, false},
                        {0, 1, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " order " << c.order);
    views().SetSortIcon(c.type, c.order);
    EXPECT_EQ(views().GetSortType(), c.type);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(item(i)->IsShowIcon(), i == c.shown) << i;
      if (i == c.shown) {
        EXPECT_EQ(item(i)->IsSelected(), c.selected);
      }
    }
  }
  // A new view shows the stored sort state at once.
  views().SetSortIcon(3, 1);
  views().PushView("a", nullptr);
  CListHeaderUI* second = views().GetCurDetailList()->GetHeader();
  EXPECT_TRUE(static_cast<CListHeaderItemUI*>(second->GetItemAt(2))->IsShowIcon());
  EXPECT_FALSE(static_cast<CListHeaderItemUI*>(second->GetItemAt(0))->IsShowIcon());
}

// Six items make every index used below, up to 5, a valid one.
TEST_F(ViewStackTest, ViewSwitchCarriesTheSelectionOver) {
  Stack({"root"});
  auto model = ModelOf("root", 6);
  views().SetFolderManager(model);
  auto view = views().GetCurrentView();
  CListUIEx* detail = view->GetDetailList();
  CIConListUIEx* icon = view->GetIconList();
  detail->AddSelItem(1);
  detail->AddSelItem(4);
  view->SwitchViewMode(1);
  EXPECT_FALSE(detail->IsVisible());
  EXPECT_TRUE(icon->IsVisible());
  EXPECT_TRUE(icon->IsIndexSelected(1));
  EXPECT_TRUE(icon->IsIndexSelected(4));
  EXPECT_EQ(icon->GetSelectItemCount(), 2);

  // The detail list still had 1 and 4 selected when it was hidden. Selecting only 2 here shows
  // that switching back replaces that old selection instead of adding to it, hence the expected
  // count of 1.
  icon->EmptySelItem();
  icon->AddSelItem(2);
  view->SwitchViewMode(0);
  EXPECT_TRUE(detail->IsVisible());
  EXPECT_FALSE(icon->IsVisible());
  EXPECT_EQ(detail->GetSelectItemCount(), 1);
  EXPECT_TRUE(detail->IsIndexSelected(2));

  // Switching to icons while the detail list is hidden keeps the icon list's own selection.
  view->SetViewMode(1);
  icon->EmptySelItem();
  icon->AddSelItem(5);
  // Index 0 is selected only in the hidden list. Had the switch copied from there, the icon list
  // would hold 0 instead of its own 5.
  detail->AddSelItem(0);
  view->SwitchViewMode(1);
  EXPECT_EQ(icon->GetSelectItemCount(), 1);
  EXPECT_TRUE(icon->IsIndexSelected(5));
}

TEST_F(ViewStackTest, PoppingBackMatchesTheSharedViewMode) {
  Stack({"root", "a"});
  // The root below still has its old mode at this point. It takes over mode 1 when the pop makes
  // it the current view, and its two lists must change visibility with it.
  views().SetViewMode(1);  // only the top view follows at once
  views().PopView();
  EXPECT_EQ(views().GetCurrentView()->GetViewMode(), 1);
  EXPECT_TRUE(views().GetCurIconList()->IsVisible());
  EXPECT_FALSE(views().GetCurDetailList()->IsVisible());
}

TEST_F(ViewStackTest, AModelBindsOnlyToTheViewOfItsFolder) {
  Stack({"root", "a"});
  struct Case {
    const char* what;
    std::shared_ptr<ScriptedFolderModel> model;
    bool bound;
  };
  auto noFolder = ModelOf("a");
  noFolder->folder = nullptr;
  auto emptyId = ModelOf("");
  // The matching model comes last, so the three rejected ones meet a view without a model and must
  // leave it that way. Both the view and its detail source are checked, since the two must not end
  // up with different models.
  const Case cases[] = {
      {"another folder", ModelOf("b"), false},
      {"no current folder", noFolder, false},
      {"an empty folder id", emptyId, false},
      {"its own folder", ModelOf("a"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = views().GetCurrentView()->GetFolderManager();
    views().SetFolderManager(c.model);
    auto now = views().GetCurrentView()->GetFolderManager();
    EXPECT_EQ(now == std::shared_ptr<IFolderManager>(c.model), c.bound);
    if (!c.bound) {
      EXPECT_EQ(now, before);
    }
    EXPECT_EQ(views().GetCurrentView()->GetDetailSource()->GetFolderManager(), now);
  }
  // An empty model clears the view.
  views().SetFolderManager(nullptr);
  EXPECT_FALSE(views().GetCurrentView()->GetFolderManager());
  EXPECT_FALSE(views().GetCurrentView()->GetIconSource()->GetFolderManager());
  // A page added by someone else: the controller no longer trusts page i = view i.
  tab->Add(new CControlUI);
  // Three pages now stand against two views, so even a model of folder a, which was accepted in
  // the loop above, is turned down.
  views().SetFolderManager(ModelOf("a"));
  EXPECT_FALSE(views().GetCurrentView()->GetFolderManager());
}

TEST_F(ViewStackTest, AddItemTileByRoleSearchAndFilter) {
  struct Case {
    const char* what;
    int role;
    int search;
    bool filtering, local;
    int items;
    bool tile;
    std::wstring text;  // the icon list's text afterwards
  };
  const std::wstring kEmpty = L"没有相关内容哦";
  const std::wstring kLayout = L"这个文件夹是空的";
  // Roles 1 and 2 get the tile, role 3 does not. A server or local search removes it for any role
  // tried here and changes the text, even with 3 items listed. A filter removes it only when no
  // item is left, whereas an empty folder without a filter keeps it, as the manager row shows.
  const Case cases[] = {
      {"administrator", 1, 0, false, false, 3, true, kLayout},
      {"manager", 2, 0, false, false, 0, true, kLayout},
      {"ordinary member", 3, 0, false, false, 3, false, kLayout},
      {"search results", 1, 1, false, false, 3, false, kEmpty},
      {"local search", 1, 0, false, true, 3, false, kEmpty},
      {"filter with items", 1, 0, true, false, 3, true, kLayout},
      {"filter with nothing left", 1, 0, true, false, 0, false, kLayout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    views().Reset();
    while (tab->GetCount() > 0) tab->RemoveAt(0);
    Stack({"root"});
    // The reader must be in place before the model is set, because the tile is checked right after
    // that. It refers to the current case, so it is valid only while this test runs.
    CFileListSourceBase::SetUserRoleReader([&] { return c.role; });
    auto model = ModelOf("root", c.items);
    model->searchManager = c.search;
    model->filtering = c.filtering;
    model->localSearch = c.local;
    views().SetFolderManager(model);
    EXPECT_EQ(views().GetCurIconList()->IsAddItemStyle(), c.tile);
    EXPECT_EQ(views().GetCurIconList()->GetText().str(), c.text);
  }
}

}  // namespace
