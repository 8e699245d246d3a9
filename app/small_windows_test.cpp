// The message box, the confirmation, About, the shut-down countdown, the log
// upload and the top menu.
#include "app/small_windows.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/upload_log_test_support.h"
#include "app/app_util.h"
#include "app/program/main_dlg.h"
#include "app/manager_holder.h"
#include "app/message_box_wnd.h"
#include "app/top_menu.h"

namespace {

using namespace apptest;
using namespace plat;

// Builds the small windows, works them with clicks, hotkeys, injected keys and simulated time,
// then reads back label texts, modal results, recorded launches and whether the window still
// exists. Most windows are stack objects that outlive their on-screen window, so a test can still
// query them after a close. SmallWindows uses the shared shell fixture unchanged, while
// UploadLogWindow also installs a recording upload manager that the tests drive by hand. The menu
// code test at the end needs no window.
class SmallWindows : public ShellTest {};

TEST_F(SmallWindows, MessageBoxResults) {
  struct Case {
    const char* how;
    // "owner" expects -1: the box ends because its owner is destroyed, so no button's result
    // applies.
    int expected;
  } cases[] = {{"okbtn", 1},     {"cancelbtn", 2},   {"closebtn", 2}, {"enter", 1},
               {"escape", 2},    {"enter key", 1},   {"escape key", 2}, {"owner", -1}};
  for (const Case& c : cases) {
    LogClass owners(L"MsgOwner");
    HWND owner = CreateWindowExW(0, owners.Name(), L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
    auto* box = new CMessageBoxWnd(owner, L"提示", L"删除成功", 0, 8);
    ASSERT_TRUE(IsWindow(box->GetHWND()));
    const std::string how = c.how;
    // The action is handed over before DoModal is called, because DoModal does not return until
    // the box has ended.
    WhenLooping([&] {
      HWND h = box->GetHWND();
      if (how == "enter") SendMessageW(h, WM_HOTKEY, DuiLib::kHotKeyEnter, 0);
      else if (how == "escape") SendMessageW(h, WM_HOTKEY, DuiLib::kHotKeyEscape, 0);
      // Keys as a person gives them: the box has the keyboard at once.
      else if (how == "enter key" || how == "escape key") {
        const int vk = how == "enter key" ? VK_RETURN : VK_ESCAPE;
        // A full key stroke: the press, then the release.
        InjectKey(vk, true);
        InjectKey(vk, false);
      } else if (how == "owner") DestroyWindow(owner);
      else ClickControl(h, Utf8ToWide(how).c_str());
    });
    EXPECT_EQ(box->DoModal(), c.expected) << c.how;
    delete box;
    // In the "owner" case the window is already destroyed, so it must not be destroyed again.
    if (IsWindow(owner)) DestroyWindow(owner);
  }
}

TEST_F(SmallWindows, MessageBoxShowsTheTextAndThePageOfItsKind) {
  // 99 is none of the four kinds checked by number below; it covers the page chosen for an
  // unlisted kind.
  for (int kind : {2, 4, 8, 16, 99}) {
    CMessageBoxWnd box(nullptr, L"提示", L"所选的任务未完成传输，删除后将无法续传，您确定要删除吗?", 0, kind);
    // The cast gives null if the control is missing or is not a tab layout, and the assertion then
    // stops the test before page is used.
    auto* page = dynamic_cast<DuiLib::CTabLayoutUI*>(ControlOf(box.GetHWND(), L"message_btn_page"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetCurSel(), CMessageBoxWnd::PageOfKind(kind)) << kind;
    EXPECT_EQ(TextOf(box.GetHWND(), L"information"), L"所选的任务未完成传输，删除后将无法续传，您确定要删除吗?");
    if (kind == 8) SaveScreen(box.GetHWND(), "message_box");
  }
  // The loop compares the box only with PageOfKind itself, so these literal pages are what pins
  // the mapping down.
  EXPECT_EQ(CMessageBoxWnd::PageOfKind(2), 1);
  EXPECT_EQ(CMessageBoxWnd::PageOfKind(4), 2);
  EXPECT_EQ(CMessageBoxWnd::PageOfKind(16), 3);
  EXPECT_EQ(CMessageBoxWnd::PageOfKind(8), 0);
}

TEST_F(SmallWindows, ConfirmWindowPromptsAndActsOnlyOnExit) {
  for (int kind : {0, 1}) {
    CConfirmWndFrame confirm(nullptr);
    confirm.SetKind(kind);
    // This shows that SetKind puts the prompt on the label; the wording for kind 1 is fixed by the
    // literal text further down.
    EXPECT_EQ(TextOf(confirm.GetHWND(), L"prompttext"), CConfirmWndFrame::PromptOfKind(kind));
    if (kind == 1) SaveScreen(confirm.GetHWND(), "confirm_exit");
  }
  // Other kinds leave the text; Escape and the close button close without acting.
  CConfirmWndFrame confirm(nullptr);
  confirm.SetKind(1);
  confirm.SetKind(7);
  EXPECT_EQ(TextOf(confirm.GetHWND(), L"prompttext"), L"您有上传任务未完成，确定退出？");
  SendMessageW(confirm.GetHWND(), WM_HOTKEY, DuiLib::kHotKeyEscape, 0);
  // Runs the pending messages before the window is checked.
  Pump();
  EXPECT_FALSE(IsWindow(confirm.GetHWND()));
  // Closing is not enough to pass: the main dialog must not have begun to exit.
  EXPECT_FALSE(CMainDlg::GetInstance().IsExiting());
}

TEST_F(SmallWindows, AboutShowsTheVersionAndOpensTheHomePage) {
  EXPECT_EQ(CAboutWndFrame::VersionText("1.2.3.4"), L"版本号：V1.2.3");
  EXPECT_EQ(CAboutWndFrame::VersionText("7"), L"版本号：V7");
  // Must exist before the click, so that the launch lands in its list.
  LaunchRecorder launches;
  CAboutWndFrame about;
  ASSERT_TRUE(IsWindow(about.GetHWND()));
  EXPECT_EQ(TextOf(about.GetHWND(), L"v1text"), CAboutWndFrame::VersionText(GetClientVersion()));
  SaveScreen(about.GetHWND(), "about");
  ClickControl(about.GetHWND(), L"linkbtn");
  ASSERT_EQ(launches.Calls().size(), 1u);
  // Within a recorded launch, element 0 is the program and element 1 its first argument.
  EXPECT_EQ(launches.Calls()[0][0], "xdg-open");
  EXPECT_EQ(launches.Calls()[0][1], WideToUtf8(GetPageLink(L"web_site")));
  ClickControl(about.GetHWND(), L"closebtn");
  EXPECT_FALSE(IsWindow(about.GetHWND()));
}

TEST_F(SmallWindows, ShutDownCountsDownFromTheLabelAndCanBeCancelled) {
  LaunchRecorder launches;
  CShutDownWnd window(nullptr);
  ASSERT_TRUE(IsWindow(window.GetHWND()));
  // The label's number sets the length (read when the window first lays out).
  ControlOf(window.GetHWND(), L"Second")->SetText(L"5");
  Pump();
  EXPECT_EQ(window.Seconds(), 5);
  SaveScreen(window.GetHWND(), "shutdown");
  // Four seconds take the count from 5 to 1 with nothing launched; the fifth ends it, asks for the
  // power-off and closes the window.
  for (int i = 0; i < 4; ++i) Advance(1000);
  EXPECT_TRUE(launches.Calls().empty());
  EXPECT_EQ(TextOf(window.GetHWND(), L"Second"), L"1");
  Advance(1000);
  ASSERT_EQ(launches.Calls().size(), 1u);
  EXPECT_EQ(launches.Calls()[0], (std::vector<std::string>{"systemctl", "poweroff"}));
  EXPECT_FALSE(IsWindow(window.GetHWND()));

  // Without this, the launch recorded above would fail the emptiness checks for the two cancelled
  // windows.
  launches.Clear();
  CShutDownWnd cancelled(nullptr);
  Pump();
  EXPECT_EQ(cancelled.Seconds(), 10);
  ClickControl(cancelled.GetHWND(), L"BTN_CANCEL");
  // Twice the 10-second countdown, so a timer that outlived the cancel would show up as a launch.
  Advance(20000);
  EXPECT_FALSE(IsWindow(cancelled.GetHWND()));
  EXPECT_TRUE(launches.Calls().empty());
  // Escape is Cancel too.
  CShutDownWnd escaped(nullptr);
  Pump();
  SendMessageW(escaped.GetHWND(), WM_HOTKEY, DuiLib::kHotKeyEscape, 0);
  Advance(20000);
  EXPECT_FALSE(IsWindow(escaped.GetHWND()));
  EXPECT_TRUE(launches.Calls().empty());
}

class UploadLogWindow : public ShellTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and the recording manager installed on top; TearDown goes
    // the other way round.
    ShellTest::SetUp();
    InstallRecordingUploadLogManager();
  }
  void TearDown() override {
    CManagerHolder::GetInstance().GetUploadLogManager().reset();
    ShellTest::TearDown();
  }
  RecordingUploadLogManager& Manager() {
    // The cast is unchecked, so this holds only while the recording manager is installed, that is
    // between SetUp and TearDown.
    return static_cast<RecordingUploadLogManager&>(*CManagerHolder::GetInstance().GetUploadLogManager());
  }
};

TEST_F(UploadLogWindow, StartsTheUploadAndShowsItsStates) {
  CUploadLogWndFrame window;
  HWND h = window.GetHWND();
  ASSERT_TRUE(IsWindow(h));
  // Creating the window is enough to start the upload and register one listener; the test presses
  // nothing.
  EXPECT_EQ(Manager().Starts(), 1);
  EXPECT_EQ(Manager().ListenerCount(), 1u);
  auto* page = dynamic_cast<DuiLib::CTabLayoutUI*>(ControlOf(h, L"switch"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetCurSel(), 0);
  EXPECT_EQ(TextOf(h, L"log_upload_tips"), L"正在收集日志信息...");
  EXPECT_FALSE(ControlOf(h, L"log_upload_percent")->IsVisible());
  SaveScreen(h, "upload_log_collecting");

  // The steps run in order on one window, so what a state leaves alone carries over. State 7
  // writes "42%" and it stays to the end; state 0 reports 99 and changes nothing; state 10 leaves
  // the page at 2, where state 9 put it.
  const struct {
    int state, percent, page;
    const wchar_t* tips;
    const wchar_t* percentText;
  } steps[] = {
      {7, 42, 0, L"正在发送日志信息...", L"42%"},
      {0, 99, 0, L"正在发送日志信息...", L"42%"},   // nothing
      {5, 0, 0, L"正在收集日志信息...", L"42%"},
      {8, 0, 1, L"正在收集日志信息...", L"42%"},
      {9, 0, 2, L"正在收集日志信息...", L"42%"},
      {10, 0, 2, L"正在收集日志信息...", L"42%"},   // nothing
  };
  for (const auto& s : steps) {
    Manager().Report(s.state, s.percent);
    EXPECT_EQ(page->GetCurSel(), s.page) << s.state;
    EXPECT_EQ(TextOf(h, L"log_upload_tips"), s.tips) << s.state;
    EXPECT_EQ(TextOf(h, L"log_upload_percent"), s.percentText) << s.state;
    if (s.state == 7) SaveScreen(h, "upload_log_sending");
    if (s.state == 8) SaveScreen(h, "upload_log_done");
  }
}

TEST_F(UploadLogWindow, CloseCancelsEscapeDoesNotAndTheWindowStopsListening) {
  {
    // This window is destroyed at the end of the block, but the manager is shared with the next
    // one, so its cancel count carries on.
    CUploadLogWndFrame window;
    ClickControl(window.GetHWND(), L"closebtn");
    EXPECT_EQ(Manager().Cancels(), 1);
    EXPECT_FALSE(IsWindow(window.GetHWND()));
    EXPECT_EQ(Manager().ListenerCount(), 0u);
  }
  CUploadLogWndFrame window;
  SendMessageW(window.GetHWND(), WM_HOTKEY, DuiLib::kHotKeyEscape, 0);
  Pump();
  EXPECT_FALSE(IsWindow(window.GetHWND()));
  // Still the 1 from the close button above: Escape closed this window without adding a cancel.
  EXPECT_EQ(Manager().Cancels(), 1);
  // The window is gone but its object lives on: it hears nothing more.
  EXPECT_EQ(Manager().ListenerCount(), 0u);
  Manager().Report(8, 0);
}

TEST_F(UploadLogWindow, FeedbackOpensTheUserFeedbackLink) {
  LaunchRecorder launches;
  CUploadLogWndFrame window;
  // State 8 turns the window to page 1 before the control is clicked.
  Manager().Report(8, 0);
  ClickControl(window.GetHWND(), L"feedback");
  // Counts the xdg-open launches alone, so a launch of another program would not disturb the
  // check.
  ASSERT_EQ(launches.CallsOf("xdg-open").size(), 1u);
  EXPECT_EQ(launches.CallsOf("xdg-open")[0][1], WideToUtf8(GetPageLink(L"user_feedback")));
}

// CommandCodeOf is a static lookup, so a plain test without the shell fixture will do.
// "menu_login" and the empty name have no code and give 0.
TEST(TopMenu, ItemsMapToCommandCodes) {
  const struct {
    const wchar_t* item;
    int code;
  } cases[] = {{L"menu_setting", 3},       {L"menu_about", 4},      {L"menu_exit", 5},
               {L"menu_feedback", 11},     {L"menu_uploadlogs", 12}, {L"menu_advicefeedback", 14},
               {L"menu_update", 17},       {L"menu_question", 19},  {L"menu_safe_logout", 21},
               {L"menu_switchlumora", 22}, {L"menu_login", 0},      {L"", 0}};
  for (const auto& c : cases) EXPECT_EQ(CTopMenu::CommandCodeOf(c.item), c.code) << WideToUtf8(c.item);
}

}  // namespace
