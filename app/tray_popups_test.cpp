// The pop-ups beside the notification area headless: layouts per kind, the
// transfer notices, hiding on time and staying while the mouse rests on
// them, a second ShowAt that keeps place and page, and Escape.
#include "app/tray_popups.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/app_test_support.h"

namespace {

using namespace apptest;
using namespace plat;

// These tests drive real pop-up objects on simulated time and check what is visible, which page is
// selected and where the keyboard is. Time moves by Advance, and the time checks step to just
// before a limit and then just past it. Mouse and hotkey messages are mostly sent straight to the
// window, so no real pointer is needed. The transfer message tests share a fixture that starts
// with the window hidden, as ShowAt does its full work on a hidden window.
class TrayPopups : public ShellTest {
 protected:
  // Still shown `shownMs` on, gone `moreMs` later.
  static void ExpectShownThenHidden(HWND h, unsigned shownMs, unsigned moreMs) {
    Advance(shownMs);
    EXPECT_TRUE(IsWindowVisible(h));
    Advance(moreMs);
    EXPECT_FALSE(IsWindowVisible(h));
  }
};

// The transfer message, made hidden as the window manager makes it.
class TransferTip : public TrayPopups {
 protected:
  void SetUp() override {
    TrayPopups::SetUp();
    tip.emplace();
    // The constructor creates the window visible, and ShowAt on a visible window would just renew
    // the timer.
    tip->ShowWindow(false, false);
    h = tip->GetHWND();
  }
  void TearDown() override {
    // The window goes before the base fixture tears down the environment it was created in.
    tip.reset();
    TrayPopups::TearDown();
  }

  std::optional<CTransferTipWnd> tip;
  HWND h = nullptr;
};

TEST_F(TrayPopups, EachKindHasItsLayoutAndAnEmptyTextKeepsTheLayouts) {
  for (int kind : {0, 1, 2}) {
    CEToolTipWndFrame tip(kind);
    ASSERT_TRUE(IsWindow(tip.GetHWND())) << kind;
    EXPECT_EQ(FindByClass(L"EToolTipForm"), tip.GetHWND());
    // The layout's own text is read first, to prove that setting an empty one leaves it alone.
    const std::wstring own = tip.TipText();
    EXPECT_FALSE(own.empty());
    tip.SetTipText(L"");
    EXPECT_EQ(tip.TipText(), own);
    tip.SetTipText(L"提示：正在下载升级包，请稍后");
    EXPECT_EQ(tip.TipText(), L"提示：正在下载升级包，请稍后");
    if (kind == 2) SaveScreen(tip.GetHWND(), "popup_notice");
  }
}

TEST_F(TrayPopups, TransferNoticesPickTheirPage) {
  const struct {
    int type;
    const wchar_t* name;
    int page;
    const wchar_t* text;
  } cases[] = {
      {1, L"家庭相册", 1, L"家庭相册正在自动备份至Veyra云盘。"},
      {3, L"C:\\照片\\2024\\海边.jpg", 1, L"海边.jpg正在上传至Veyra云盘。"},
      {5, L"U 盘", 2, nullptr},
      {6, L"", 3, nullptr},
      {0, L"", 0, nullptr},
  };
  // One notice goes through all the cases, so each must switch away from the page the previous one
  // left.
  CEToolTipWndFrame tip(0);
  for (const auto& c : cases) {
    tip.SetTransferTip(c.type, c.name);
    auto* pages = dynamic_cast<DuiLib::CTabLayoutUI*>(ControlOf(tip.GetHWND(), L"switch"));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->GetCurSel(), c.page) << c.type;
    if (c.text) {
      EXPECT_EQ(tip.TransferText(), c.text) << c.type;
    }
    EXPECT_FALSE(ControlOf(tip.GetHWND(), L"checktask")->IsVisible()) << c.type;
    if (c.type == 5) {
      EXPECT_EQ(TextOf(tip.GetHWND(), L"usbInfo"), c.name);
    }
    if (c.type == 3) SaveScreen(tip.GetHWND(), "popup_uploading");
  }
}

TEST_F(TrayPopups, TheNoticeHidesAfterSixSecondsUnlessTheMouseRestsOnIt) {
  CEToolTipWndFrame tip(0);
  HWND h = tip.GetHWND();
  tip.ShowPopup(true, false);
  // 5900 + 200 = 6100 ms passes the 6000 ms limit that started at creation.
  ExpectShownThenHidden(h, 5900, 200);
  // Timing out hides the window without destroying it, so the steps below can show it again.
  EXPECT_TRUE(IsWindow(h));
  // With "checktask" shown the mouse holds it; six seconds after it leaves it goes.
  tip.SetTransferTip(3, L"海边.jpg");
  ControlOf(h, L"checktask")->SetVisible(true);
  tip.ShowPopup(true, false);
  // The timer from creation has fired and been killed, and ShowPopup starts none, so the test sets
  // one for the mouse to stop.
  SetTimer(h, CEToolTipWndFrame::kHideTimer, CEToolTipWndFrame::kHideAfterMs, nullptr);
  SendMessageW(h, WM_MOUSEMOVE, 0, 0);
  // Over three times the limit, so a timer still running would have hidden it.
  Advance(20000);
  EXPECT_TRUE(IsWindowVisible(h));
  SendMessageW(h, WM_MOUSELEAVE, 0, 0);
  ExpectShownThenHidden(h, 5900, 200);
  // Without it, leaving hides at once; Escape hides too.
  ControlOf(h, L"checktask")->SetVisible(false);
  tip.ShowPopup(true, false);
  SendMessageW(h, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(IsWindowVisible(h));
  tip.ShowPopup(true, false);
  SendMessageW(h, WM_HOTKEY, DuiLib::kHotKeyEscape, 0);
  EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(TransferTip, ShowsItsPageAndHidesAfterTwoSeconds) {
  ASSERT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
  for (int page : {0, 1, 2, 3}) {
    SCOPED_TRACE(page);
    // The same window serves every page. Each round must end hidden, or the next ShowAt would keep
    // the old page.
    tip->ShowAt(400, 0, page);
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(tip->Page(), page);
    if (page == 3) SaveScreen(h, "transfer_tip_done");
    ExpectShownThenHidden(h, 1900, 200);
  }
}

// Each pop-up takes the keyboard when nobody has it, never from a window a
// person is typing in: their keys stay there, and the pop-up shows all the
// same.
TEST_F(TransferTip, PopUpsTakeTheKeyboardOnlyFromNobody) {
  CEToolTipWndFrame notice(0);
  // The notice is created visible, so it is hidden before the first case runs.
  notice.ShowPopup(false, true);
  const struct {
    const char* name;
    HWND popup;
    std::function<void()> show;
  } cases[] = {
      {"transfer message", h, [&] { tip->ShowAt(400, 0, 3); }},
      {"notice", notice.GetHWND(),
       [&] {
         notice.SetTransferTip(1, std::wstring());
         notice.ShowPopup(true, true);
       }},
  };
  LogClass typing(L"TipTestTyping");
  HWND window = CreateWindowExW(0, typing.Name(), L"typing", WS_POPUP, 100, 100, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
  typing.Watch({WM_KEYDOWN});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowWindow(c.popup, SW_HIDE);
    // With the typing window hidden too, nobody holds the keyboard and the pop-up may take it.
    ShowWindow(window, SW_HIDE);
    c.show();
    EXPECT_EQ(GetForegroundWindow(), c.popup);

    ShowWindow(c.popup, SW_HIDE);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    SetFocus(window);
    c.show();
    EXPECT_TRUE(IsWindowVisible(c.popup));
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_EQ(GetFocus(), window);
    // Messages recorded so far are dropped, so the count below covers just the injected key.
    typing.Take();
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
    Pump();
    // Only WM_KEYDOWN is watched, so the press counts once and the release not at all.
    EXPECT_EQ(typing.Take().size(), 1u) << "the key went elsewhere";
    // Had Escape reached the pop-up, it would have been hidden or closed.
    EXPECT_TRUE(IsWindowVisible(c.popup));
    ShowWindow(c.popup, SW_HIDE);
  }
  DestroyWindow(window);
}

TEST_F(TransferTip, ASecondShowAtKeepsPlaceAndPageAndRenewsTheTime) {
  tip->ShowAt(600, 0, 1);
  RECT first{};
  GetWindowRect(h, &first);
  Advance(1500);
  // Both arguments differ from the first call, so a move or a page change would show in the checks
  // below.
  tip->ShowAt(100, 0, 3);
  RECT second{};
  GetWindowRect(h, &second);
  EXPECT_EQ(second.left, first.left);
  EXPECT_EQ(second.top, first.top);
  EXPECT_EQ(tip->Page(), 1);
  // Renewed at 1500 ms, the limit moves from 2000 to 3500. The window is therefore still there at
  // 3000 and gone at 3600.
  ExpectShownThenHidden(h, 1500, 600);
}

TEST_F(TransferTip, TheMouseHoldsItUntilHalfASecondAfterItLeaves) {
  tip->ShowAt(400, 0, 0);
  SendMessageW(h, WM_MOUSEMOVE, 0, 0);
  // Well past the two seconds ShowAt allows, which shows that the mouse move stopped the timer.
  Advance(5000);
  EXPECT_TRUE(IsWindowVisible(h));
  SendMessageW(h, WM_MOUSELEAVE, 0, 0);
  // 400 ms is inside the 500 ms wait after leaving, 600 ms is past it.
  ExpectShownThenHidden(h, 400, 200);
}

TEST_F(TransferTip, AfterEscapeShowAtDoesNothing) {
  tip->ShowAt(400, 0, 2);
  SendMessageW(h, WM_HOTKEY, DuiLib::kHotKeyEscape, 0);
  // Escape posts the close, so the queue must run before the window is gone.
  Pump();
  EXPECT_FALSE(IsWindow(h));
  tip->ShowAt(400, 0, 1);
  // ShowAt on the closed window returns early and creates no new one.
  EXPECT_EQ(FindByClass(L"TransferTipWnd"), nullptr);
}

TEST_F(TrayPopups, IgnoringTheMessageStopsTheBlinkAndHides) {
  LogClass mains(L"PopupTestMain");
  HWND main = CreateWindowExW(0, mains.Name(), L"main", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  CWndManager::GetInstance().SetMainDlgHwnd(main);
  for (const wchar_t* button : {L"ignore_msg", L"closebtn"}) {
    // A fresh pop-up for each button keeps the two rounds independent.
    CTransferTipWnd tip;
    tip.ShowWindow(false, false);
    tip.ShowAt(400, 0, 1);
    mains.Watch({2255});
    // Cleared after the show, so that the one message expected comes from the click.
    mains.Take();
    ClickControl(tip.GetHWND(), button);
    Pump();
    EXPECT_EQ(mains.Take().size(), 1u) << WideToUtf8(button);
    EXPECT_FALSE(IsWindowVisible(tip.GetHWND())) << WideToUtf8(button);
  }
  // The manager is a singleton that outlives this test, so it must drop the handle before the
  // window is destroyed.
  CWndManager::GetInstance().SetMainDlgHwnd(nullptr);
  DestroyWindow(main);
}

}  // namespace
