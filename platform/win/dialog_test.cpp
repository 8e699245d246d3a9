#include <gtest/gtest.h>

#include "platform/win/test_support.h"

using namespace plat;
using plat::testing::EmptyTemplate;
using plat::testing::LogClass;
using plat::testing::Pump;
using plat::testing::WindowTest;

namespace {

struct DlgLog {
  std::vector<UINT> seen;
  INT_PTR answer = FALSE;
  LRESULT msgResult = 0;
  UINT answerFor = 0;
};
DlgLog* g_dlg = nullptr;

INT_PTR CALLBACK_Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_dlg) return FALSE;
  g_dlg->seen.push_back(msg);
  if (msg == WM_INITDIALOG) return static_cast<INT_PTR>(lParam);  // initParam decides the focus
  if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(hwnd, 77);
    return TRUE;
  }
  if (msg == g_dlg->answerFor) {
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, g_dlg->msgResult);
    return g_dlg->answer;
  }
  return FALSE;
}

}  // namespace

TEST_F(WindowTest, DialogProcedureResultRules) {
  DlgLog log;
  g_dlg = &log;
  EmptyTemplate tmpl(WS_POPUP);
  HWND dlg = CreateDialogIndirectParamW(nullptr, tmpl.get(), nullptr, CALLBACK_Proc, FALSE);
  ASSERT_TRUE(dlg);
  EXPECT_EQ(GetClassNameString(dlg), L"#32770");
  EXPECT_EQ(log.seen, (std::vector<UINT>{WM_INITDIALOG}));
  RECT r;
  GetWindowRect(dlg, &r);
  EXPECT_EQ(r.right - r.left, 200);  // 100 dialog units
  EXPECT_FALSE(IsWindowVisible(dlg));
  struct Case {
    const char* name;
    UINT msg;
    INT_PTR answer;
    LRESULT msgResult;
    LRESULT expected;
  };
  const Case cases[] = {
      {"handled: the stored result", WM_USER + 5, TRUE, 1234, 1234},
      {"unhandled: the default", WM_USER + 5, FALSE, 1234, 0},
      {"colour: the procedure's result itself", WM_CTLCOLORSTATIC, 0x5150, 9, 0x5150},
      {"vkeytoitem: the result itself", WM_VKEYTOITEM, -2, 9, -2},
      {"querydragicon: the result itself", WM_QUERYDRAGICON, 0x77, 0, 0x77},
  };
  for (const Case& c : cases) {
    log.answerFor = c.msg;
    log.answer = c.answer;
    log.msgResult = c.msgResult;
    EXPECT_EQ(SendMessageW(dlg, c.msg, 0, 0), c.expected) << c.name;
  }
  // Unhandled WM_CLOSE becomes IDCANCEL, which this procedure ends with.
  log.answerFor = 0;
  SendMessageW(dlg, WM_CLOSE, 0, 0);
  Pump();
  INT_PTR result = 0;
  EXPECT_TRUE(IsDialogEnded(dlg, &result));
  EXPECT_EQ(result, 77);
  EXPECT_TRUE(IsWindow(dlg));  // a modeless dialog stays until destroyed
  DestroyWindow(dlg);
  // Templates with items are refused; the dialogs build their controls.
  EmptyTemplate withItems(WS_POPUP);
  reinterpret_cast<DLGTEMPLATE*>(withItems.bytes)->cdit = 1;
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, withItems.get(), nullptr, CALLBACK_Proc, 0), nullptr);
  g_dlg = nullptr;
}

TEST_F(WindowTest, ModalDialogDisablesItsOwnerAndEndsOnEscape) {
  DlgLog log;
  g_dlg = &log;
  LogClass cls(L"OwnerCls");
  cls.Watch({WM_ENABLE});
  HWND owner = CreateWindowExW(0, cls.Name(), L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  Pump();
  cls.Take();
  // Escape, given while the modal loop runs, reaches the dialog as IDCANCEL.
  bool enabledDuring = true;
  SetTimer(owner, 1, 10, nullptr);  // looks at the owner while the dialog runs
  SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
  });
  cls.SetHook([&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg == WM_TIMER) {
      KillTimer(h, 1);
      enabledDuring = IsWindowEnabled(h);
    }
    return false;
  });
  AdvanceManualTicks(50);
  EmptyTemplate tmpl(WS_POPUP | WS_VISIBLE);
  const INT_PTR r = DialogBoxIndirectParamW(nullptr, tmpl.get(), owner, CALLBACK_Proc, TRUE);
  EXPECT_EQ(r, 77);
  EXPECT_FALSE(enabledDuring);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(cls.Take(), (std::vector<std::string>{"owner:ENABLE", "owner:ENABLE"}));
  EXPECT_EQ(FindWindowW(L"#32770", nullptr), nullptr);  // destroyed after the loop

  // A WM_QUIT taken by the modal loop ends it and is posted again.
  PostQuitMessage(3);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, tmpl.get(), owner, CALLBACK_Proc, FALSE), -1);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  DestroyWindow(owner);
  g_dlg = nullptr;
}

// A dialog that gets the activation back gives the keyboard to the control
// that had it when it lost the activation; to its first control when that
// one is gone meanwhile.
TEST_F(WindowTest, AReactivatedDialogGivesTheKeyboardBackToTheControlThatHadIt) {
  DlgLog log;
  g_dlg = &log;
  LogClass cls(L"DlgChildCls");
  EmptyTemplate tmpl(WS_POPUP | WS_VISIBLE);
  HWND dlg = CreateDialogIndirectParamW(nullptr, tmpl.get(), nullptr, CALLBACK_Proc, TRUE);
  ASSERT_TRUE(dlg);
  HWND first = CreateWindowExW(0, cls.Name(), L"first", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 50, 20, dlg,
                               nullptr, nullptr, nullptr);
  HWND second = CreateWindowExW(0, cls.Name(), L"second", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 30, 50, 20, dlg,
                                nullptr, nullptr, nullptr);
  HWND other = CreateWindowExW(0, cls.Name(), L"other", WS_POPUP | WS_VISIBLE, 300, 0, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(first && second && other);
  SetActiveWindow(dlg);
  SetFocus(second);
  SetActiveWindow(other);
  EXPECT_EQ(GetFocus(), other);
  SetActiveWindow(dlg);
  EXPECT_EQ(GetFocus(), second);
  // Gone while the dialog was inactive: the first control.
  SetActiveWindow(other);
  DestroyWindow(second);
  SetActiveWindow(dlg);
  EXPECT_EQ(GetFocus(), first);
  DestroyWindow(other);
  DestroyWindow(dlg);
  g_dlg = nullptr;
}

// The filtered modal loop offers each message to its filter first; what the
// filter takes never reaches the dialog's own keyboard handling.
TEST_F(WindowTest, AFilteredDialogLoopOffersEachMessageToItsFilterFirst) {
  DlgLog log;
  g_dlg = &log;
  static std::vector<WPARAM> filtered;
  filtered.clear();
  // The keys come once the loop runs.
  SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    InjectKey(VK_TAB, true);
    InjectKey(VK_TAB, false);
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
  });
  AdvanceManualTicks(50);
  EmptyTemplate tmpl(WS_POPUP | WS_VISIBLE);
  const INT_PTR r = DialogBoxIndirectParamFilteredW(nullptr, tmpl.get(), nullptr, CALLBACK_Proc, TRUE,
                                                    [](const MSG* msg) {
                                                      if (msg->message != WM_KEYDOWN) return false;
                                                      filtered.push_back(msg->wParam);
                                                      return msg->wParam == static_cast<WPARAM>(VK_TAB);
                                                    });
  EXPECT_EQ(r, 77);  // Escape went on to the dialog: IDCANCEL
  EXPECT_EQ(filtered, (std::vector<WPARAM>{VK_TAB, VK_ESCAPE}));
  g_dlg = nullptr;
}
