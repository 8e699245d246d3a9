/*
 * Drives the one window manager through real windows and checks which exist, where they stand and
 * which commands they post. The manager is a singleton, so the fixture's teardown and some tests
 * put shared state back for the next test. A window that runs its own loop blocks the call that
 * opens it, so such tests queue their checks with WhenLooping before that call. Elsewhere Pump
 * delivers queued messages before a test looks at what closed or arrived. The last two tests need
 * no window and check text helpers.
 */
#include "app/wnd_manager.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/app_test_support.h"
#include "app/upload_log_test_support.h"
#include "app/program/main_dlg.h"
#include "app/manager_holder.h"
#include "app/message_box_wnd.h"
#include "app/setting_wnd.h"
#include "app/small_windows.h"
#include "app/windows/select_family_wnd.h"
#include "app/windows/family_main_wnd.h"
#include "app/tray_popups.h"
#include "core/account_info.h"
#include "transfer/uimodel/trans_ui_manager.h"

namespace {

using namespace apptest;
using namespace plat;

// Each lookup resumes after the handle just found, and the null at the end of the chain stops the
// loop.
int CountWindows(const wchar_t* cls) {
  int n = 0;
  for (HWND h = FindWindowW(cls, nullptr); h; h = FindWindowExW(nullptr, h, cls, nullptr)) ++n;
  return n;
}

class WindowManager : public ShellTest {
 protected:
  // Undoes global state the tests set: the transfer flags, the upload picker and the dialog's
  // exiting mark. The picker's lambda captures locals of its test by reference, so it must not
  // outlive that test.
  void TearDown() override {
    CTransUIManager::GetTransUIManager()->Reset();
    CFMMainWndFrame::SetUploadPicker({});
    CMainDlg::GetInstance().ResetForTest();
    ShellTest::TearDown();
  }
  CWndManager& wm = CWndManager::GetInstance();
};

TEST_F(WindowManager, AModalWindowAskedForAgainComesForwardInsteadOfASecond) {
  struct Case {
    const wchar_t* cls;
    std::function<void()> open;
  } cases[] = {
      {L"SettingWnd", [this] { wm.ShowSettingWnd(1); }},
      {L"AboutWnd", [this] { wm.ShowAboutWnd(); }},
      {L"ShutDownWnd", [this] { wm.ShowShutDownWnd(); }},
  };
  for (const Case& c : cases) {
    bool checked = false;
    // Queued before the window opens, because c.open() below returns only once the window has
    // closed.
    WhenLooping([&] {
      EXPECT_EQ(CountWindows(c.cls), 1) << WideToUtf8(c.cls);
      // This nested call has to return at once. If it started a second loop, the WM_CLOSE below
      // would not be posted and the outer call would not end.
      c.open();  // asked again while open
      EXPECT_EQ(CountWindows(c.cls), 1) << WideToUtf8(c.cls);
      checked = true;
      PostMessageW(FindWindowW(c.cls, nullptr), WM_CLOSE, 0, 0);
    });
    c.open();
    // Without this, a window that never looped would skip the checks above and still pass.
    EXPECT_TRUE(checked) << WideToUtf8(c.cls);
    EXPECT_EQ(CountWindows(c.cls), 0) << WideToUtf8(c.cls);
  }
  EXPECT_EQ(wm.GetSettingWnd(), nullptr);
  EXPECT_EQ(wm.GetAboutWnd(), nullptr);
  EXPECT_EQ(wm.GetShutDownWnd(), nullptr);
}

TEST_F(WindowManager, ConfirmExitAsksOnlyWhileTransfersRun) {
  // No transfer: exit at once.
  wm.ConfirmExit(1);
  EXPECT_TRUE(CMainDlg::GetInstance().IsExiting());
  EXPECT_EQ(CountWindows(L"ConfirmWnd"), 0);
  CMainDlg::GetInstance().ResetForTest();

  // The first flag alone makes an upload count as running, which selects the upload wording of the
  // prompt checked below.
  CTransUIManager::GetTransUIManager()->SetFlags(true, false, false);
  int opened = 0;
  // The count is copied out so that the check after the loop also fails, with 0, if the dialog
  // never opened.
  WhenLooping([&] {
    opened = CountWindows(L"ConfirmWnd");
    ASSERT_NE(wm.GetConfirmWnd(), nullptr);
    EXPECT_EQ(wm.GetConfirmWnd()->GetKind(), 1);
    SaveScreen(wm.GetConfirmWnd()->GetHWND(), "confirm_while_uploading");
    // A second request only changes the kind.
    wm.ConfirmExit(0);
    EXPECT_EQ(CountWindows(L"ConfirmWnd"), 1);
    EXPECT_EQ(wm.GetConfirmWnd()->GetKind(), 0);
    EXPECT_EQ(TextOf(wm.GetConfirmWnd()->GetHWND(), L"prompttext"), L"您有上传任务未完成，确定切换账号？");
    ClickControl(wm.GetConfirmWnd()->GetHWND(), L"closebtn");
  });
  wm.ConfirmExit(1);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(wm.GetConfirmWnd(), nullptr);
  // Closing the box by closebtn counts as a refusal, so the program stays up.
  EXPECT_FALSE(CMainDlg::GetInstance().IsExiting());

  // Confirmed: the exit happens.
  WhenLooping([&] { ClickControl(wm.GetConfirmWnd()->GetHWND(), L"exitbtn"); });
  wm.ConfirmExit(1);
  EXPECT_TRUE(CMainDlg::GetInstance().IsExiting());
}

TEST_F(WindowManager, CancellingThePickerKeepsTheFamilyChooser) {
  wm.ShowSelectFamilyWnd(1);
  ASSERT_NE(wm.GetSelectFamilyWnd(), nullptr);
  int pickerCalls = 0;
  CFMMainWndFrame::SetUploadPicker([&](const UploadPickRequest& request) {
    ++pickerCalls;
    EXPECT_EQ(request.owner, wm.GetSelectFamilyWnd()->GetHWND());
    // A null list is how the picker reports a cancel.
    return std::shared_ptr<UploadPathList>();
  });
  wm.ShowFamilyMainWnd(0, true, true, false);
  Pump();
  EXPECT_TRUE(IsWindowVisible(wm.GetSelectFamilyWnd()->GetHWND()));
  // The new window stays in its slot, hidden.
  ASSERT_NE(wm.GetFamilyMainWnd(), nullptr);
  EXPECT_FALSE(IsWindowVisible(wm.GetFamilyMainWnd()->GetHWND()));
  EXPECT_EQ(pickerCalls, 1);
}

TEST_F(WindowManager, TheTwoFamilyWindowsOpenInTurnAtOnePlace) {
  wm.ShowFamilyMainWnd(0, true, false, true);
  ASSERT_NE(wm.GetFamilyMainWnd(), nullptr);
  HWND main = wm.GetFamilyMainWnd()->GetHWND();
  SetWindowPos(main, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Family switch: the chooser opens where the main window stood.
  wm.CloseAllWndsKeepPos();
  // The position is saved while the main window still exists; the separate close below is what
  // ends it.
  EXPECT_TRUE(wm.HasSavedPosition());
  wm.CloseFamilyMainWnd();
  Pump();
  EXPECT_FALSE(IsWindow(main));
  wm.ShowSelectFamilyWnd(1);
  RECT rc{};
  GetWindowRect(wm.GetSelectFamilyWnd()->GetHWND(), &rc);
  EXPECT_EQ(rc.left, 300);
  EXPECT_EQ(rc.top, 200);
  // A saved position serves one opening: the chooser has used it up, so a later window does not
  // inherit it.
  EXPECT_FALSE(wm.HasSavedPosition());
  // Back: the main window opens where the chooser stood, and the chooser goes.
  SetWindowPos(wm.GetSelectFamilyWnd()->GetHWND(), nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  HWND chooser = wm.GetSelectFamilyWnd()->GetHWND();
  wm.ShowFamilyMainWnd(0, true, true, true);
  Pump();
  ASSERT_NE(wm.GetFamilyMainWnd(), nullptr);
  GetWindowRect(wm.GetFamilyMainWnd()->GetHWND(), &rc);
  EXPECT_EQ(rc.left, 120);
  EXPECT_EQ(rc.top, 90);
  EXPECT_FALSE(IsWindow(chooser));
}

// A 1366 x 768 screen with a 40-pixel panel at the bottom: the taller main
// window takes the chooser's corner only as far as it stays above the panel,
// and a message box it owns opens over it.
TEST_F(WindowManager, OnASmallScreenTheFamilyWindowStaysInsideTheWorkArea) {
  DisplayModel small;
  // The second rectangle is the work area: 728 rows, the 40 of the panel left out.
  small.monitors = {MonitorModel{RECT{0, 0, 1366, 768}, RECT{0, 0, 1366, 728}, true}};
  small.taskbar = TaskbarModel{RECT{0, 728, 1366, 768}, RECT{1166, 728, 1366, 768}, std::nullopt, false};
  SetDisplayModel(small);
  // The chooser where it opened (centred), then where a user left it.
  const struct {
    // Empty leaves the chooser where it opened. The expected corners follow from a main window 429
    // wide and 609 high: from 1200,650 it is pulled back to 1366 - 429 = 937 and 728 - 609 = 119,
    // while from 120,90 it ends at row 699 and stays put.
    std::optional<POINT> chooser;
    POINT main;  // where the main window opens (after the centred chooser: at its left edge)
  } cases[] = {
      {std::nullopt, {0, 728 - CFMMainWndFrame::kHeight}},
      {POINT{120, 90}, {120, 90}},  // fits: the chooser's corner
      {POINT{700, 300}, {700, 119}},
      {POINT{1200, 650}, {937, 119}},
      {POINT{-60, -30}, {0, 0}},
  };
  for (const auto& c : cases) {
    wm.ShowSelectFamilyWnd(1);
    ASSERT_NE(wm.GetSelectFamilyWnd(), nullptr);
    HWND chooser = wm.GetSelectFamilyWnd()->GetHWND();
    RECT rc{};
    POINT expected = c.main;
    if (c.chooser) {
      SetWindowPos(chooser, nullptr, c.chooser->x, c.chooser->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    } else {
      GetWindowRect(chooser, &rc);
      ASSERT_GT(rc.top + CFMMainWndFrame::kHeight, 728);  // the case that reached under the panel
      // The centred left edge is read from the chooser, so the 0 in that row is only a
      // placeholder.
      expected.x = rc.left;
    }
    wm.ShowFamilyMainWnd(0, true, true, true);
    Pump();
    ASSERT_NE(wm.GetFamilyMainWnd(), nullptr);
    HWND main = wm.GetFamilyMainWnd()->GetHWND();
    GetWindowRect(main, &rc);
    EXPECT_EQ(rc.left, expected.x) << c.main.x;
    EXPECT_EQ(rc.top, expected.y) << c.main.x;
    EXPECT_LE(rc.bottom, 728) << c.main.x;
    EXPECT_FALSE(IsWindow(chooser));
    // Only the row pushed back on both axes goes on to the message box, with the owner against the
    // right edge and the panel.
    if (c.main.x == 937) {
      SaveDesktop("family_main_1366x768", {main});
      auto* box = new CMessageBoxWnd(main, L"提示", L"所选的任务未完成传输，删除后将无法续传，您确定要删除吗?", 0, 2);
      RECT boxRc{};
      GetWindowRect(box->GetHWND(), &boxRc);
      // Centred on the window that asked.
      EXPECT_EQ((boxRc.left + boxRc.right) / 2, (rc.left + rc.right) / 2);
      EXPECT_EQ((boxRc.top + boxRc.bottom) / 2, (rc.top + rc.bottom) / 2);
      SaveDesktop("message_box_over_family_main", {main, box->GetHWND()});
      delete box;
    }
    // Ends this row's main window so that the next row begins with a chooser alone.
    wm.CloseFamilyMainWnd();
    Pump();
  }
}

TEST_F(WindowManager, ToolTipPopupOfKindTwoShowsTheNoticeAndKeepsItForAnEmptyText) {
  wm.ShowToolTipWnd(true, 2, 0, L"提示：正在下载升级包，请稍后");
  CEToolTipWndFrame* tip = wm.GetToolTipWnd(2);
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(IsWindowVisible(tip->GetHWND()));
  EXPECT_EQ(tip->TipText(), L"提示：正在下载升级包，请稍后");
  SaveScreen(tip->GetHWND(), "tooltip_update");
  wm.ShowToolTipWnd(true, 2, 0, L"");
  EXPECT_EQ(wm.GetToolTipWnd(2), tip);
  EXPECT_EQ(tip->TipText(), L"提示：正在下载升级包，请稍后");
  wm.ShowToolTipWnd(true, 5, 0, L"x");  // no such kind
  // Kind 5 must not fall back to another slot. Asking for kind 5 itself would prove nothing, since
  // the getter answers null for kinds outside 0 to 2.
  EXPECT_EQ(wm.GetToolTipWnd(0), nullptr);
}

TEST_F(WindowManager, TheOldTransferTipIsGoneBeforeItsObject) {
  wm.ShowTransferTip();
  ASSERT_NE(wm.GetTransferTipWnd(), nullptr);
  HWND old = wm.GetTransferTipWnd()->GetHWND();
  EXPECT_FALSE(IsWindowVisible(old));
  wm.ShowTransferTip();
  EXPECT_FALSE(IsWindow(old));  // ended at once, nothing posted to a deleted object
  EXPECT_NE(wm.GetTransferTipWnd()->GetHWND(), old);
  // Delivers what is still queued, so a message left for the deleted tip would show up here.
  Pump();
}

TEST_F(WindowManager, CloseAllLeavesTheLogUploadAndTheTransferTip) {
  InstallRecordingUploadLogManager();
  wm.ShowSelectFamilyWnd(0);
  wm.ShowUploadLogWnd();
  wm.ShowTransferTip();
  wm.ShowToolTipWnd(true, 0, 1, L"");
  wm.CloseAllWnds();
  Pump();
  // Closing ends the window but leaves its object in the slot, so the getter is still non-null and
  // only the handle tells that it is gone.
  EXPECT_FALSE(IsWindow(wm.GetSelectFamilyWnd()->GetHWND()));
  EXPECT_FALSE(IsWindow(wm.GetToolTipWnd(0)->GetHWND()));
  EXPECT_TRUE(IsWindow(wm.GetUploadLogWnd()->GetHWND()));
  EXPECT_TRUE(IsWindow(wm.GetTransferTipWnd()->GetHWND()));
  // A stale chooser is replaced on the next request.
  auto* stale = wm.GetSelectFamilyWnd();
  wm.ShowSelectFamilyWnd(0);
  EXPECT_NE(wm.GetSelectFamilyWnd(), nullptr);
  EXPECT_TRUE(IsWindow(wm.GetSelectFamilyWnd()->GetHWND()));
  (void)stale;
  // The windows are deleted first, while the upload log manager installed above still exists.
  wm.ResetForTest();
  CManagerHolder::GetInstance().GetUploadLogManager().reset();
}

TEST_F(WindowManager, CommandsReachTheMainDialogAsPostedMessages) {
  LogClass cls(L"FakeMainDlg");
  cls.Watch({kMsgMenuCommand, kMsgRefreshQrCode, kMsgStopTrayBlink});
  HWND dlg = CreateWindowExW(0, cls.Name(), L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  wm.SetMainDlgHwnd(dlg);
  wm.PostLogout();
  wm.RequestQrCodeRefresh();
  wm.StopTrayBlink();
  EXPECT_TRUE(cls.Take().empty());  // posted, not sent
  Pump();
  // In the order of the calls: 9925, 2351 and 2255 in hexadecimal.
  EXPECT_EQ(cls.Take(), (std::vector<std::string>{"0x26C5", "0x92F", "0x8CF"}));
  // Drops the handle before the window is destroyed, so the manager does not keep a dead one.
  wm.CloseOtherWnds(true);
  EXPECT_EQ(wm.GetMainDlgHwnd(), nullptr);
  DestroyWindow(dlg);
}

// The emoji is one character but two UTF-16 units, so it measures 2 x 12 = 24. "Wi" doubles from
// 15 to 30 between sizes 12 and 24, yet gives 0 at size 4, so small sizes do not simply scale.
TEST(WindowManagerText, CalcTextPixelWidthCountsUtf16Units) {
  const struct {
    const wchar_t* text;
    int size;
    int width;
  } cases[] = {
      {L"Wi", 12, 15},  {L"Wi", 24, 30},  {L"Wi", 4, 0},     {L"", 12, 0},      {L"中", 12, 12},
      {L"中文", 18, 36}, {L"\x1F600", 12, 24}, {L"\x7F", 12, 6}, {L"mm", 6, 11},   {L"Ab c", 12, 26},
  };
  for (const auto& c : cases) EXPECT_EQ(CalcTextPixelWidth(c.text, c.size), c.width) << WideToUtf8(c.text);
}

TEST(WindowManagerText, ShowNameFallsBackToTheAccountBeforeItsAt) {
  // With no user info manager there is no display name, which forces the fallback to the account
  // name.
  CManagerHolder::GetInstance().GetUserInfoManager().reset();
  const auto saved = CAccountInfo::Get().GetCurUserNamePtr();
  CAccountInfo::Get().SetCurUserName("alice@example.com");
  EXPECT_EQ(GetCurUserShowName(), L"alice");
  CAccountInfo::Get().SetCurUserName("bob");
  EXPECT_EQ(GetCurUserShowName(), L"bob");
  // This test has no fixture to clean up after it, so it restores the account name itself; a null
  // saved name becomes an empty one.
  CAccountInfo::Get().SetCurUserName(saved ? WideToUtf8(*saved) : "");
}

}  // namespace
