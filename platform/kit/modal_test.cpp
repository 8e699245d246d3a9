// Every modal run of the kit and the window layer takes the input of its
// owner's top-level window for as long as it runs and gives it back after:
// the open and save dialogs, the message box, a kit window's ShowModal and a
// dialog box, alone and nested.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit/file_dialog.h"
#include "platform/kit/kit_message_box.h"
#include "platform/kit/native_edit.h"
#include "platform/kit/test_kit.h"

using namespace plat;
using namespace DuiLib;

namespace {

const wchar_t kOwnerLayout[] =
    L"<Window size=\"1000,700\"><HorizontalLayout>"
    L"<Button name=\"ownerbtn\" float=\"true\" pos=\"10,10,90,40\" text=\"go\"/>"
    L"</HorizontalLayout></Window>";

// Runs one kind of modal window over `owner`; `during` runs inside the run
// with the modal window, then the run ends the way its kind ends.
using ModalRun = std::function<void(HWND owner, const std::function<void(HWND)>& during)>;

// A kit window run by ShowModal that answers a message posted to itself.
class ModalKitWindow : public CWindowWnd {
 public:
  static constexpr UINT kProbe = WM_APP + 7;
  std::function<void(HWND)> during;
  // A run that a WM_QUIT ended leaves the window up.
  ~ModalKitWindow() override {
    if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
  }
  LPCTSTR GetWindowClassName() const override { return L"KitModalProbe"; }
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == kProbe) {
      during(m_hWnd);
      Close(1);
      return 0;
    }
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
  }
};

INT_PTR ProbeDialogProc(HWND dialog, UINT msg, WPARAM, LPARAM lParam) {
  constexpr UINT kProbe = WM_APP + 8;
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    PostMessageW(dialog, kProbe, 0, 0);
    return TRUE;
  }
  if (msg == kProbe) {
    (*reinterpret_cast<const std::function<void(HWND)>*>(GetWindowLongPtrW(dialog, DWLP_USER)))(dialog);
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

void RunOpenOrSave(HWND owner, const std::function<void(HWND)>& during, bool save) {
  SetFileDialogScript([&](FileDialogDriver& d) { during(d.Dialog()); });
  wchar_t file[260] = {};
  OPENFILENAMEW ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  if (save) GetSaveFileNameW(&ofn);
  else GetOpenFileNameW(&ofn);
  SetFileDialogScript({});
}

void RunKitBox(HWND owner, const std::function<void(HWND)>& during) {
  CKitMessageBox::OnShownForTest() = [&](CKitMessageBox& box) {
    during(box.GetHWND());
    box.Press(IDOK);
  };
  CKitMessageBox box(L"请选择需要上传的文件或文件夹。", L"提示", MB_OK);
  box.DoModal(owner);
  CKitMessageBox::OnShownForTest() = nullptr;
}

struct Kind {
  const char* name;
  ModalRun run;
};

const Kind kKinds[] = {
    {"open dialog", [](HWND owner, const auto& during) { RunOpenOrSave(owner, during, false); }},
    {"save dialog", [](HWND owner, const auto& during) { RunOpenOrSave(owner, during, true); }},
    {"message box", RunKitBox},
    {"ShowModal",
     [](HWND owner, const auto& during) {
       ModalKitWindow w;
       w.during = during;
       ASSERT_TRUE(w.Create(owner, L"modal", WS_POPUP, 0, 300, 200, 300, 200));
       PostMessageW(w.GetHWND(), ModalKitWindow::kProbe, 0, 0);
       w.ShowModal();
     }},
    {"dialog box",
     [](HWND owner, const auto& during) {
       const plat::testing::EmptyTemplate tmpl(WS_POPUP | WS_VISIBLE | DS_CENTER, 100, 80);
       DialogBoxIndirectParamW(nullptr, tmpl.get(), owner, &ProbeDialogProc, reinterpret_cast<LPARAM>(&during));
     }},
    // The upload picker's box: over the open dialog, which it disables in
    // turn while the owner stays disabled by the dialog.
    {"box over the open dialog",
     [](HWND owner, const auto& during) {
       RunOpenOrSave(
           owner,
           [&](HWND dialog) {
             HWND top = GetAncestor(owner, GA_ROOT);
             RunKitBox(dialog, [&](HWND box) {
               EXPECT_FALSE(IsWindowEnabled(dialog));
               during(box);
             });
             if (!IsWindow(top)) return;
             EXPECT_TRUE(IsWindowEnabled(dialog));
             EXPECT_FALSE(IsWindowEnabled(top));
           },
           false);
     }},
};

class ModalRunTest : public kittest::KitTest {};

// How a run ends besides its own way: a WM_QUIT taken inside it (passed on
// to the enclosing loop), or its owner destroyed (and the run's window with
// it).
enum class End { Own, Quit, OwnerGone };

TEST_F(ModalRunTest, EachModalRunHoldsItsOwnersInputUntilItEnds) {
  ASSERT_TRUE(RegisterNativeEditClass());
  for (const Kind& kind : kKinds) {
    for (End end : {End::Own, End::Quit, End::OwnerGone}) {
      for (bool disabledBefore : {false, true}) {
        SCOPED_TRACE(std::string(kind.name) + ", end " + std::to_string(static_cast<int>(end)) +
                     (disabledBefore ? ", owner disabled before" : ""));
        kittest::KitWindow owner(kOwnerLayout);
        ASSERT_TRUE(owner.Open(0, 0, 1000, 700));
        const HWND top = owner.GetHWND();
        // A control of the owner stands for it: its top-level window is the one disabled.
        HWND child = CreateWindowExW(0, WC_EDIT, L"", WS_CHILD | WS_VISIBLE, 900, 600, 80, 24, top, nullptr,
                                     nullptr, nullptr);
        ASSERT_TRUE(child);
        if (disabledBefore) EnableWindow(top, FALSE);
        bool ran = false;
        kind.run(child, [&](HWND modal) {
          ran = true;
          EXPECT_FALSE(IsWindowEnabled(top));
          EXPECT_TRUE(IsWindowEnabled(modal));
          EXPECT_EQ(GetActiveWindow(), modal);
          // A press on the owner's button reaches nothing and leaves the
          // modal window in front; neither the keyboard nor the activation
          // goes to the owner.
          owner.Click(L"ownerbtn");
          EXPECT_TRUE(owner.log.Of(L"click").empty());
          EXPECT_EQ(GetActiveWindow(), modal);
          EXPECT_NE(GetFocus(), child);
          EXPECT_EQ(SetFocus(child), nullptr);
          EXPECT_NE(GetFocus(), child);
          SetForegroundWindow(top);
          EXPECT_EQ(GetActiveWindow(), modal);
          if (end == End::Quit) PostQuitMessage(3);
          if (end == End::OwnerGone) DestroyWindow(top);
        });
        EXPECT_TRUE(ran);
        if (end == End::Quit) {
          MSG quit;
          ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
          EXPECT_EQ(quit.wParam, 3u);
        }
        if (end == End::OwnerGone) {
          EXPECT_FALSE(IsWindow(top));
          continue;
        }
        EXPECT_EQ(IsWindowEnabled(top), disabledBefore ? FALSE : TRUE);
        if (!disabledBefore) {
          // Given back: the same press now clicks.
          owner.Click(L"ownerbtn");
          EXPECT_EQ(owner.log.Of(L"click").size(), 1u);
        }
      }
    }
  }
}

// The top-level windows whose controls (or they themselves) took key
// presses, as their thread took them.
std::vector<HWND>& KeysTaken() {
  static std::vector<HWND> taken;
  return taken;
}
LRESULT RecordKeys(int code, WPARAM wParam, LPARAM lParam) {
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == WM_KEYDOWN)
    KeysTaken().push_back(GetAncestor(msg->hwnd, GA_ROOT));
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// However the window holding the keyboard goes under a modal run (the run
// ends its own way, its owner is destroyed with it, the focused control
// alone is destroyed, the run's window is hidden first), the keyboard never
// stays with a window that is gone: the next key reaches the active window,
// the run's or the one left in front after it.
TEST_F(ModalRunTest, KeysReachTheNextWindowHoweverTheFocusedWindowGoes) {
  ASSERT_TRUE(RegisterNativeEditClass());
  const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, RecordKeys, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(hook);
  enum class Way { RunEnds, OwnerGone, FocusedControlGone, RunWindowHidden };
  auto key = [] {
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
    plat::testing::Pump();
  };
  for (const Kind& kind : kKinds) {
    for (Way way : {Way::RunEnds, Way::OwnerGone, Way::FocusedControlGone, Way::RunWindowHidden}) {
      SCOPED_TRACE(std::string(kind.name) + ", way " + std::to_string(static_cast<int>(way)));
      // Another window of the program, behind the owner.
      kittest::KitWindow other(kOwnerLayout);
      ASSERT_TRUE(other.Open(0, 0, 400, 300));
      kittest::KitWindow owner(kOwnerLayout);
      ASSERT_TRUE(owner.Open(0, 0, 1000, 700));
      const HWND top = owner.GetHWND();
      bool ran = false;
      kind.run(top, [&](HWND modal) {
        ran = true;
        HWND edit = CreateWindowExW(0, WC_EDIT, L"", WS_CHILD | WS_VISIBLE, 5, 5, 80, 24, modal, nullptr, nullptr,
                                    nullptr);
        ASSERT_TRUE(edit);
        SetFocus(edit);
        ASSERT_EQ(GetFocus(), edit);
        switch (way) {
          case Way::RunEnds:
            break;
          case Way::OwnerGone:
            DestroyWindow(top);
            break;
          case Way::FocusedControlGone:
            DestroyWindow(edit);
            EXPECT_NE(GetFocus(), edit);
            // The run's window keeps the keyboard.
            KeysTaken().clear();
            key();
            EXPECT_EQ(KeysTaken(), std::vector<HWND>{modal}) << "the key after the focused control went was lost";
            break;
          case Way::RunWindowHidden:
            ShowWindow(modal, SW_HIDE);
            EXPECT_NE(GetActiveWindow(), modal);
            EXPECT_NE(GetFocus(), edit);
            break;
        }
      });
      EXPECT_TRUE(ran);
      EXPECT_TRUE(GetFocus() == nullptr || IsWindow(GetFocus()));
      EXPECT_TRUE(GetActiveWindow() == nullptr || IsWindow(GetActiveWindow()));
      // The window in front now takes the key: the owner, or the other one
      // when the owner went or the hidden run's window left it in front.
      const HWND front = GetActiveWindow();
      if (way == Way::OwnerGone) {
        EXPECT_EQ(front, other.GetHWND());
      } else if (way != Way::RunWindowHidden) {
        EXPECT_EQ(front, top);
      }
      EXPECT_TRUE(front == top || front == other.GetHWND());
      KeysTaken().clear();
      key();
      EXPECT_EQ(KeysTaken(), std::vector<HWND>{front}) << "the key after the run was lost";
    }
  }
  UnhookWindowsHookEx(hook);
}

// When any modal run over a window ends, that window takes the activation
// back and gives the keyboard to the control that had it: the button that
// Space then presses, the edit that takes the next letter (its own window
// went with the keyboard while the run held it, and comes back). It takes
// it straight from the run's window as that goes, enabled again by then:
// no other window of the program is activated in between (on X11 the
// server's keyboard would pass through it).
TEST_F(ModalRunTest, EachModalRunGivesTheKeyboardBackToTheControlThatHadIt) {
  ASSERT_TRUE(RegisterNativeEditClass());
  const wchar_t kFocusLayout[] =
      L"<Window size=\"600,400\"><VerticalLayout>"
      L"<Edit name=\"field\" height=\"30\"/><Button name=\"btn\" height=\"30\" text=\"go\"/>"
      L"</VerticalLayout></Window>";
  for (const Kind& kind : kKinds) {
    for (const wchar_t* name : {L"btn", L"field"}) {
      SCOPED_TRACE(std::string(kind.name) + ", " + WideToUtf8(name));
      // The windows each activation of the owner and of the other window
      // came from (they outlive both windows); the windows of the run.
      std::vector<HWND> ownerFrom, otherFrom, runWindows;
      // Another window of the program, behind the owner.
      kittest::KitWindow other(kFocusLayout);
      ASSERT_TRUE(other.Open(0, 0, 300, 200));
      kittest::KitWindow owner(kFocusLayout);
      ASSERT_TRUE(owner.Open(0, 0, 600, 400));
      const HWND top = owner.GetHWND();
      SetForegroundWindow(top);
      CControlUI* control = owner.Find(name);
      owner.m_pm.SetFocus(control);
      plat::testing::Pump();
      ASSERT_EQ(owner.m_pm.GetFocus(), control);
      auto recordInto = [](std::vector<HWND>& from) {
        return [&from](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT*) {
          if (msg == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) from.push_back(reinterpret_cast<HWND>(lParam));
          return false;
        };
      };
      owner.hook = recordInto(ownerFrom);
      other.hook = recordInto(otherFrom);
      kind.run(top, [&](HWND modal) {
        EXPECT_NE(GetFocus(), top) << "the run's window " << modal << " has no keyboard";
        for (HWND w = modal; w && w != top; w = GetWindow(w, GW_OWNER)) runWindows.push_back(w);
      });
      plat::testing::Pump();
      EXPECT_TRUE(otherFrom.empty()) << "another window was activated as the run ended";
      ASSERT_EQ(ownerFrom.size(), 1u);
      EXPECT_NE(std::find(runWindows.begin(), runWindows.end(), ownerFrom[0]), runWindows.end())
          << "the activation came from " << ownerFrom[0] << ", not from the run's window";
      EXPECT_EQ(GetActiveWindow(), top);
      EXPECT_EQ(owner.m_pm.GetFocus(), control);
      if (control->GetInterface(L"Button")) {
        InjectKey(VK_SPACE, true, L" ");
        InjectKey(VK_SPACE, false);
        plat::testing::Pump();
        EXPECT_EQ(owner.log.Of(L"click").size(), 1u) << "Space did not reach the button";
      } else {
        auto* edit = static_cast<CEditUI*>(control);
        ASSERT_NE(edit->GetNativeWindow(), nullptr);
        EXPECT_EQ(GetFocus(), edit->GetNativeWindow());
        InjectKey('X', true, L"x");
        InjectKey('X', false);
        plat::testing::Pump();
        EXPECT_EQ(control->GetText(), L"x") << "the letter did not reach the edit";
      }
    }
  }
}

}  // namespace
