// The enterprise-space drop-down: its size by the number of corps, the rows'
// tooltips, picks, and how its own loop ends.
#include "app/enterprise/corp_list_wnd.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/enterprise/main_wnd_frame.h"
#include "core/env.h"
#include "core/strutil.h"

namespace {

using namespace plat;
using namespace DuiLib;

// A null argument leaves that field's pointer null instead of making an empty string, which is how
// the tests build a corp without a name or a manager.
std::shared_ptr<CorpUIInfo> Corp(const wchar_t* id, const wchar_t* name, const wchar_t* manager) {
  auto corp = std::make_shared<CorpUIInfo>();
  if (id) corp->corpId = std::make_shared<std::wstring>(id);
  if (name) corp->corpName = std::make_shared<std::wstring>(name);
  if (manager) corp->managerName = std::make_shared<std::wstring>(manager);
  return corp;
}

// Ids count up from 11, so row 0 is "11", the corp that SetUp makes current, and row 2 is "13".
// The second corp has no manager, so a list of two or more covers that case too.
std::shared_ptr<CorpUIList> Corps(int count) {
  auto list = std::make_shared<CorpUIList>();
  const wchar_t* const names[] = {L"星河设计工作室", L"北辰科技有限公司", L"云杉建筑事务所", L"蓝湾物流"};
  for (int i = 0; i < count; ++i)
    list->push_back(Corp(std::to_wstring(11 + i).c_str(), names[i % 4], i == 1 ? nullptr : L"王晓"));
  return list;
}

// Two windows keep the roles apart: m_browser receives the picks through the window manager, while
// m_owner opens the drop-down and is disabled during its loop.
class CorpDropDown : public apptest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    SetCurCorpId(L"11");
    m_browser = new CMainWndFrame;
    m_browser->Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 100, 100, 600, 400);
    CWndManager::GetInstance().SetMainWndForTest(m_browser);
    m_owner.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 100, 100, 600, 400);
    // Both are painted once (their first layout gives a control the focus)
    // before a drop-down opens.
    apptest::Pump();
  }
  // The corp source and the current corp id are global and would leak into the next test, so both
  // are reset. The browser window is checked first because a test may have destroyed it already.
  void TearDown() override {
    CCorpListWnd::SetCorpListSourceForTest({});
    SetCurCorpId(L"");
    if (IsWindow(m_browser->GetHWND())) DestroyWindow(m_browser->GetHWND());
    if (IsWindow(m_owner.GetHWND())) DestroyWindow(m_owner.GetHWND());
    ShellTest::TearDown();
  }
  HWND Owner() { return m_owner.GetHWND(); }
  void UseCorps(std::shared_ptr<CorpUIList> list) {
    // The lambda holds its own shared pointer, so the list lives as long as the source is
    // installed.
    CCorpListWnd::SetCorpListSourceForTest([list] { return list; });
  }
  // Runs the drop-down's loop; act runs inside it.
  void RunLoop(CCorpListWnd& drop, std::function<void(CCorpListWnd&)> act) {
    // The action is queued before DoModalLoop, because that call returns only when the loop has
    // ended. The drop-down is captured by reference and outlives the loop.
    apptest::WhenLooping([&drop, act] {
      EXPECT_FALSE(IsWindowEnabled(GetWindow(drop.GetHWND(), GW_OWNER)));
      act(drop);
    });
    drop.DoModalLoop();
    EXPECT_FALSE(IsWindow(drop.GetHWND()));
    EXPECT_TRUE(IsWindowEnabled(Owner()));
  }
  // The failed assertions here leave only this helper, not the calling test. With press false the
  // pointer is just moved onto the row.
  static void ClickRow(CCorpListWnd& drop, int row, bool press = true) {
    // The layout is brought up to date first, so that GetPos gives the row's real rectangle, whose
    // centre is then turned into screen coordinates.
    drop.GetPaintManager().UpdateLayout();
    auto* list = dynamic_cast<CListUI*>(drop.GetPaintManager().FindControl(L"corplist"));
    ASSERT_NE(list, nullptr);
    CControlUI* item = list->GetItemAt(row);
    ASSERT_NE(item, nullptr);
    const RECT rc = item->GetPos();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(drop.GetHWND(), &pt);
    InjectMouseMove(pt.x, pt.y);
    if (!press) return;
    InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
    InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
  }
  CMainWndFrame* m_browser = nullptr;  // in the window manager's slot
  CMainWndFrame m_owner;               // the window that opens the drop-down
};

TEST_F(CorpDropDown, HeightFollowsTheNumberOfCorpsAndRowsCarryTheirCorp) {
  struct Case {
    int corps;  // -1: no corp list at all
    int height;
  };
  // The height is 30 for each row plus 3, so two corps give 63. It stops growing at three rows
  // (93), and an empty or absent list has that height as well.
  const Case cases[] = {{-1, 93}, {0, 93}, {1, 33}, {2, 63}, {3, 93}, {4, 93}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corps);
    // The -1 case makes the source return a null list, which is a different path from a list with
    // no entries.
    UseCorps(c.corps < 0 ? nullptr : Corps(c.corps));
    CCorpListWnd drop(Owner(), 140, 160);
    RECT rc{};
    GetWindowRect(drop.GetHWND(), &rc);
    EXPECT_EQ(rc.right - rc.left, 209);
    EXPECT_EQ(rc.bottom - rc.top, c.height);
    EXPECT_EQ(rc.left, 140);  // placed where asked, not moved by the resize
    EXPECT_EQ(rc.top, 160);
    auto* list = dynamic_cast<CListUI*>(drop.GetPaintManager().FindControl(L"corplist"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), std::max(c.corps, 0));
    for (int i = 0; i < list->GetCount(); ++i) {
      EXPECT_EQ(list->GetItemAt(i)->GetUserData().str(), std::to_wstring(11 + i));
      EXPECT_EQ(list->GetItemAt(i)->GetFixedHeight(), 30);
    }
  }
}

TEST_F(CorpDropDown, TooltipsNameTheAdministratorWhenThereIsOne) {
  struct Case {
    const wchar_t* name;
    const wchar_t* manager;
    std::wstring tip;
  };
  // A missing manager keeps the label with nothing after it, while a missing name drops the label
  // and leaves the manager's name alone.
  const Case cases[] = {
      {L"北辰科技", L"王晓", L"北辰科技    超级管理员：王晓"},
      {L"北辰科技", nullptr, L"北辰科技    超级管理员："},
      {nullptr, L"王晓", L"王晓"},
      {nullptr, nullptr, L""},
  };
  auto list = std::make_shared<CorpUIList>();
  for (const Case& c : cases) {
    EXPECT_EQ(CCorpListWnd::RowTip(*Corp(L"1", c.name, c.manager)), c.tip);
    list->push_back(Corp(L"1", c.name, c.manager));
  }
  // The rows carry them; a corp without a name gets an empty text.
  UseCorps(list);
  CCorpListWnd drop(Owner(), 0, 0);
  auto* rows = dynamic_cast<CListUI*>(drop.GetPaintManager().FindControl(L"corplist"));
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->GetCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows->GetItemAt(i)->GetToolTip().str(), cases[i].tip);
    EXPECT_EQ(rows->GetItemAt(i)->GetText().str(), cases[i].name ? cases[i].name : L"");
  }
}

TEST_F(CorpDropDown, PickingAnotherCorpSwitchesAndTheCurrentOneOnlyCloses) {
  UseCorps(Corps(3));
  struct Case {
    int row;
    std::pair<std::wstring, std::wstring> picked;
  };
  const Case cases[] = {
      {0, {}},                            // the current corp
      {1, {L"12", L"北辰科技有限公司"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // Clears the pick of the case before, so that a stale pair cannot meet the expectation below.
    m_browser->OnCorpPicked(L"", L"");
    CCorpListWnd drop(Owner(), 120, 140);
    RunLoop(drop, [&](CCorpListWnd& d) {
      if (c.row == 1) {
        ClickRow(d, 2, false);  // the pointer rests on a row
        apptest::Pump();
        EXPECT_TRUE(apptest::SaveScreen(d.GetHWND(), "corp-list"));
      }
      ClickRow(d, c.row);
    });
    EXPECT_EQ(m_browser->PickedCorp(), c.picked);
  }
  // Without a browser window a pick only closes the drop-down.
  m_browser->OnCorpPicked(L"", L"");
  // Only the window goes; the m_browser object stays and can still be read. A pick of row 2 that
  // was handed over would show up there as "13".
  DestroyWindow(m_browser->GetHWND());
  CCorpListWnd drop(Owner(), 120, 140);
  RunLoop(drop, [](CCorpListWnd& d) { ClickRow(d, 2); });
  EXPECT_EQ(m_browser->PickedCorp().first, L"");
}

TEST_F(CorpDropDown, LosingTheFocusEnterAndEscClose) {
  UseCorps(Corps(2));
  // The messages are posted, not sent, so the drop-down's own loop has to fetch them. None of them
  // may count as a pick, and the focus must return to the owner.
  const std::function<void(CCorpListWnd&)> ways[] = {
      [](CCorpListWnd& d) { PostMessageW(d.GetHWND(), WM_KILLFOCUS, 0, 0); },
      [](CCorpListWnd& d) { PostMessageW(d.GetHWND(), WM_HOTKEY, kHotKeyEnter, 0); },
      [](CCorpListWnd& d) { PostMessageW(d.GetHWND(), WM_HOTKEY, kHotKeyEscape, 0); },
  };
  for (const auto& way : ways) {
    CCorpListWnd drop(Owner(), 10, 10);
    RunLoop(drop, way);
    EXPECT_EQ(GetFocus(), Owner());
  }
  EXPECT_EQ(m_browser->PickedCorp().first, L"");
}

TEST_F(CorpDropDown, AQuitEndsTheLoopAndReachesTheEnclosingOne) {
  UseCorps(Corps(2));
  CCorpListWnd drop(Owner(), 10, 10);
  // RunLoop is not used here because it expects the window to be gone afterwards, and a quit
  // leaves it open.
  apptest::WhenLooping([] { PostQuitMessage(7); });
  drop.DoModalLoop();
  EXPECT_TRUE(IsWindowEnabled(Owner()));
  EXPECT_TRUE(IsWindow(drop.GetHWND()));  // the loop ended on the quit, not on a close
  // The quit, posted again, is what the enclosing loop gets after the rest.
  MSG msg{};
  BOOL got = 1;
  for (int i = 0; i < 100 && got > 0; ++i) {
    // GetMessageW returns 0 for WM_QUIT and -1 for an error, so the loop stops on either. What is
    // left of the drop-down's messages is dispatched on the way.
    got = GetMessageW(&msg, nullptr, 0, 0);
    if (got > 0) DispatchMessageW(&msg);
  }
  ASSERT_EQ(got, 0);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  // The loop did not close the window, so the test does it before the object goes out of scope.
  DestroyWindow(drop.GetHWND());
}

}  // namespace
