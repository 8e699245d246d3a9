// The tip area of the file-list host: which page, text and timer each tip
// gets, one-shot tips against failure tips, the selection count and the
// share-space page that suppresses tips.
#include "app/shared/action_tip_area.h"

#include <memory>
#include <set>

#include "app/app_test_support.h"
#include "app/shared/folder_host_test_support.h"
#include "app/shared/scripted_folder_model_test_support.h"

namespace {

using namespace DuiLib;

// Counts the requests for a next tip; the other callbacks stay empty because OnTimer calls just
// this one.
class NextTipRecorder : public IActionToolTips {
 public:
  void StartAction(TipsType) override {}
  void StartAction__(TipsType, bool, int) override {}
  void FinishedAction(TipsType, bool, bool) override {}
  void FinishedAction__(TipsType) override {}
  void ShowNextErrorTips() override { ++next; }
  int next = 0;
};

// Opens a host window whose layout has the tip controls and catches the two tip timers in its
// message hook. Tests thus see which timer expired, and OnTimer runs only where a test calls it.
class TipAreaTest : public apptest::ShellTest {
 protected:
  void SetUp() override {
    apptest::ShellTest::SetUp();
    plat::UseFixedTextMetrics();
    // The list controller is a singleton, so it is reset before and after each test; a model set
    // by one test must not reach the next.
    CListViewController::GetInstance().Reset();
    host = std::make_unique<listtest::FolderHostWindow>();
    host->onMessage = [this](plat::UINT msg, plat::WPARAM id, plat::LPARAM, plat::LRESULT*) {
      // Only the tip timers; the kit's own timers go on to the kit.
      if (msg == plat::WM_TIMER && (id == CActionTipArea::kErrorTipTimer || id == CActionTipArea::kOneShotTipTimer)) {
        fired.insert(static_cast<int>(id));
        // The timer would fire again every 3 s, so it is killed at its first expiry. Returning
        // true marks the message as handled.
        plat::KillTimer(host->GetHWND(), id);
        return true;
      }
      return false;
    };
    ASSERT_TRUE(host->Open());
    page = static_cast<CTabLayoutUI*>(host->Find(L"action_tips_page"));
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    CListViewController::GetInstance().Reset();
    host.reset();
    apptest::ShellTest::TearDown();
  }
  // The cast lets a case pass a number that is no known type, such as 16.
  static TipsTypeInfo Tip(int type, bool error = false, bool more = false, int count = 0) {
    TipsTypeInfo info;
    info.type = static_cast<TipsType>(type);
    info.isError = error;
    info.hasMore = more;
    info.count = count;
    return info;
  }
  std::wstring Text(const wchar_t* name) { return host->Find(name)->GetText().str(); }
  // The timers that expire within the tips' 3 s.
  std::set<int> TimersWithin3s() {
    fired.clear();
    // One millisecond short of the delay nothing may have fired; the last millisecond makes a
    // timer started just before this call due. A timer left over from earlier would fail the first
    // check.
    Advance(2999);
    EXPECT_TRUE(fired.empty());
    Advance(1);
    return fired;
  }

  std::unique_ptr<listtest::FolderHostWindow> host;
  CTabLayoutUI* page = nullptr;
  std::set<int> fired;
};

// Each case runs a fresh area on the same window. The expected normal and failed texts are empty
// when the tip puts no text into that control.
TEST_F(TipAreaTest, TypeAndErrorDecidePageTextAndTimer) {
  struct Case {
    const char* what;
    TipsTypeInfo tip;
    bool hasModel;
    int selectionBefore;
    int page;
    std::wstring normal, failed;
    std::set<int> timers;
    int selectionAfter;
  };
  // The ids are written out as numbers, so a changed timer constant fails these cases.
  const std::set<int> none, error{6144}, oneShot{6404};
  // Types 9 and 12 reach the failed page without the error flag. They differ in the timer: type 9
  // expires as a one-shot tip, type 12 starts none and stays.
  const Case cases[] = {
      {"delete running", Tip(2), true, 0, 0, L"正在删除...", L"", none, 0},
      {"delete failed", Tip(2, true), true, 0, 3, L"", L"删除失败, 请稍后重试", error, 0},
      {"rename failed keeps its blank", Tip(5, true), true, 0, 3, L"", L"重命名失败, 请稍后重试 ", error, 0},
      {"group space made", Tip(10), true, 0, 0, L"创建群空间成功。", L"", oneShot, 0},
      {"group space limit", Tip(9), true, 0, 3, L"", L"设置的群空间已达到上限，创建失败。", oneShot, 0},
      {"more pages loading", Tip(11, false, true, 40), true, 0, 0, L"已加载40项", L"", oneShot, 0},
      {"last page loaded", Tip(11, false, false, 140), true, 0, 0, L"加载完毕，共140项", L"", oneShot, 0},
      {"loaded without a model", Tip(11, false, false, 5), false, 0, 0, L"", L"", none, 0},
      {"list failed", Tip(12), true, 0, 3, L"", L"列表加载失败, 请稍后重试", none, 0},
      {"loading", Tip(1), true, 0, 2, L"", L"", none, 0},
      {"loading under a selection", Tip(1), true, 3, 1, L"", L"", none, 3},
      {"running under a selection", Tip(7), true, 3, 1, L"", L"", none, 3},
      {"one-shot replaces the selection", Tip(15), true, 3, 0, L"有新增文件，请刷新后查看。", L"", oneShot, 0},
      {"failure replaces the selection", Tip(6, true), true, 3, 3, L"", L"创建文件夹失败, 请稍后重试 ", error, 0},
      {"no tip: the selection count", Tip(0), true, 0, 0, L"", L"", none, 0},
      {"unknown type is no tip", Tip(16), true, 0, 0, L"", L"", none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CActionTipArea area;
    area.Bind(&host->GetPaintManager());
    // The window outlives the case, and showing a tip never clears the failed text, so both texts
    // are emptied by hand.
    host->Find(L"tips_normal")->SetText(L"");
    host->Find(L"tips_failed")->SetText(L"");
    // A count of 0 also puts the shared page back to 0; a count of 3 puts page 1 up for the tip to
    // replace or leave.
    area.ShowSelectedCount(c.selectionBefore);
    area.ShowActionTips(c.tip, c.hasModel, nullptr, nullptr);
    EXPECT_EQ(page->GetCurSel(), c.page);
    EXPECT_EQ(Text(L"tips_normal"), c.normal);
    EXPECT_EQ(Text(L"tips_failed"), c.failed);
    EXPECT_EQ(area.SelectionCountShown(), c.selectionAfter);
    // Type 16 is recorded as 0, like other numbers outside 1 to 15.
    EXPECT_EQ(area.TipType(), c.tip.type >= 1 && c.tip.type <= 15 ? static_cast<int>(c.tip.type) : 0);
    EXPECT_EQ(area.TipIsError(), c.tip.isError);
    EXPECT_EQ(TimersWithin3s(), c.timers);
  }
}

// Two tips follow each other in one area, and only the timer that belongs to the second may
// expire.
TEST_F(TipAreaTest, OneShotAndErrorTipsReplaceEachOthersTimer) {
  struct Case {
    const char* what;
    TipsTypeInfo first, second;
    std::set<int> timers;
  };
  const Case cases[] = {
      {"a one-shot after an error", Tip(2, true), Tip(10), {6404}},
      {"an error after a one-shot", Tip(10), Tip(2, true), {6144}},
      {"a running tip stops both", Tip(2, true), Tip(3), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CActionTipArea area;
    area.Bind(&host->GetPaintManager());
    area.ShowActionTips(c.first, true, nullptr, nullptr);
    // After this second the first timer has 2000 ms left. Were it still running, it would fire
    // inside the 2999 ms that must stay quiet, so the check proves that it was stopped and that a
    // new timer runs its full 3 s.
    Advance(1000);
    area.ShowActionTips(c.second, true, nullptr, nullptr);
    EXPECT_EQ(TimersWithin3s(), c.timers);
  }
  // The manager stops its error tips.
  CActionTipArea area;
  area.Bind(&host->GetPaintManager());
  area.ShowActionTips(Tip(2, true), true, nullptr, nullptr);
  // Only the timer is killed; the failure page and its text stay on screen.
  area.StopErrorTips();
  EXPECT_EQ(TimersWithin3s(), std::set<int>{});
}

// No count is drawn before the failure tip, so page 1 with a count of 2, for the two selected
// rows, can come only from the expiry.
TEST_F(TipAreaTest, ExpiryShowsTheSelectionAndAsksForTheNextTip) {
  CListViewController& views = CListViewController::GetInstance();
  auto model = std::make_shared<listtest::ScriptedFolderModel>(L"root");
  model->items = listtest::MakeItems(8);
  views.SetFolderManager(model);
  CListUIEx* detail = views.GetCurDetailList();
  ASSERT_NE(detail, nullptr);
  detail->AddSelItem(2);
  detail->AddSelItem(3);
  CActionTipArea area;
  area.Bind(&host->GetPaintManager());
  NextTipRecorder tips;
  area.ShowActionTips(Tip(4, true), true, detail, nullptr);
  EXPECT_EQ(page->GetCurSel(), 3);
  // An id that is neither tip timer returns false before anything is drawn or asked for, which is
  // why the recorder still counts just 1 after the next call.
  EXPECT_FALSE(area.OnTimer(5888, detail, nullptr, &tips));
  // OnTimer is called by hand while the real timer is still pending, so the quiet 3 s at the end
  // show that OnTimer killed it.
  EXPECT_TRUE(area.OnTimer(CActionTipArea::kErrorTipTimer, detail, nullptr, &tips));
  EXPECT_EQ(tips.next, 1);
  EXPECT_EQ(page->GetCurSel(), 1);
  EXPECT_EQ(Text(L"tips_select"), L"已选定2项");
  EXPECT_EQ(area.SelectionCountShown(), 2);
  // The timer was killed with the expiry.
  EXPECT_EQ(TimersWithin3s(), std::set<int>{});
}

TEST_F(TipAreaTest, SelectionCountAndTheShareSpacePage) {
  CActionTipArea area;
  area.Bind(&host->GetPaintManager());
  struct Step {
    int count;
    int page;
    std::wstring text;
  };
  // Repeating 3 changes nothing. Going to 0 switches the page but does not touch the selection
  // text, so the control keeps the 12 of the step before.
  const Step steps[] = {{3, 1, L"已选定3项"}, {3, 1, L"已选定3项"}, {12, 1, L"已选定12项"}, {0, 0, L"已选定12项"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.count);
    area.ShowSelectedCount(s.count);
    EXPECT_EQ(page->GetCurSel(), s.page);
    EXPECT_EQ(Text(L"tips_select"), s.text);
    EXPECT_EQ(area.SelectionCountShown(), s.count);
  }
  // While the share-space page is chosen, a tip shows the selection count instead.
  static_cast<COptionUI*>(host->Find(L"sharespacemanageropt"))->Selected(true);
  // Both lists are null, so the count is 0 and page 0 comes up without a failure text. The type is
  // still 2 because it is recorded before the share-space check.
  area.ShowActionTips(Tip(2, true), true, nullptr, nullptr);
  EXPECT_EQ(page->GetCurSel(), 0);
  EXPECT_EQ(Text(L"tips_failed"), L"");
  EXPECT_EQ(area.TipType(), 2);
  EXPECT_EQ(TimersWithin3s(), std::set<int>{});
}

// Without Bind there is no page to switch, no text to set and no window for a timer, yet the type
// and the count are kept. The fixture's window stays as it opened.
TEST_F(TipAreaTest, AnUnboundAreaChangesNoControl) {
  CActionTipArea area;
  area.ShowActionTips(Tip(2, true), true, nullptr, nullptr);
  area.ShowSelectedCount(4);
  EXPECT_EQ(area.TipType(), 2);
  EXPECT_EQ(area.SelectionCountShown(), 4);
  EXPECT_EQ(page->GetCurSel(), 0);
  EXPECT_EQ(Text(L"tips_failed"), L"");
}

TEST_F(TipAreaTest, ScreensOfEachTipPage) {
  CActionTipArea area;
  area.Bind(&host->GetPaintManager());
  struct Shot {
    const char* name;
    TipsTypeInfo tip;
    int selection;
  };
  const Shot shots[] = {
      {"tip-normal", Tip(2), 0},
      {"tip-selection", Tip(0), 0},
      {"tip-loading", Tip(1), 0},
      {"tip-failed", Tip(7, true), 0},
  };
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.name);
    // The count is set directly, since a tip of type 0 would take it from the null lists and get
    // 0.
    if (std::string(s.name) == "tip-selection") area.ShowSelectedCount(5);
    else area.ShowActionTips(s.tip, true, nullptr, nullptr);
    // The layout is updated and waiting messages are handled first, so that the image shows the
    // new state.
    host->GetPaintManager().UpdateLayout();
    plat::testing::Pump();
    EXPECT_TRUE(apptest::SaveScreenWithRealText(host->GetHWND(), std::string("folder-host-") + s.name));
  }
}

}  // namespace
