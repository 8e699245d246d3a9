// The kit's message box worked with keys as a person gives them: Tab and
// Shift+Tab move the keyboard round its close button and its answers, Enter
// presses the button that has it (the default answer while none has),
// Escape is the cancelling answer wherever the keyboard is.
#include "platform/kit/kit_message_box.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/kit/test_kit.h"

using namespace plat;

namespace {

class KitMessageBoxKeys : public kittest::KitTest {};

constexpr int kShift = VK_SHIFT << 8;  // with the key: held down meanwhile

TEST_F(KitMessageBoxKeys, EnterAnswersWithTheButtonThatHasTheKeyboard) {
  const int kTab = VK_TAB, kBackTab = kShift | VK_TAB;
  const struct {
    const char* name;
    UINT type;
    std::vector<int> keys;
    int answer;
  } cases[] = {
      // No button has the keyboard: the default answer.
      {"Yes/No, Enter", MB_YESNO, {VK_RETURN}, IDYES},
      {"Yes/No second default, Enter", MB_YESNO | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
      // Tab goes round ✕ and the answers.
      {"Yes/No, Tab to ✕, Enter", MB_YESNO, {kTab, VK_RETURN}, IDNO},
      {"Yes/No, Tab to 是, Enter", MB_YESNO, {kTab, kTab, VK_RETURN}, IDYES},
      {"Yes/No, Tab to 否, Enter", MB_YESNO, {kTab, kTab, kTab, VK_RETURN}, IDNO},
      {"Yes/No, Tab round to ✕, Enter", MB_YESNO, {kTab, kTab, kTab, kTab, VK_RETURN}, IDNO},
      {"Yes/No second default, Tab to 是, Enter", MB_YESNO | MB_DEFBUTTON2, {kTab, kTab, VK_RETURN}, IDYES},
      {"OK/Cancel, Tab to 取消, Enter", MB_OKCANCEL, {kTab, kTab, kTab, VK_RETURN}, IDCANCEL},
      {"OK/Cancel, Tab to 确定, Enter", MB_OKCANCEL, {kTab, kTab, VK_RETURN}, IDOK},
      {"Yes/No/Cancel, Tab to 否, Enter", MB_YESNOCANCEL, {kTab, kTab, kTab, VK_RETURN}, IDNO},
      {"Yes/No/Cancel, Tab to 取消, Enter", MB_YESNOCANCEL, {kTab, kTab, kTab, kTab, VK_RETURN}, IDCANCEL},
      // Shift+Tab goes the other way, from the last answer.
      {"Yes/No, Shift+Tab to 否, Enter", MB_YESNO, {kBackTab, VK_RETURN}, IDNO},
      {"Yes/No/Cancel, Shift+Tab to 否, Enter", MB_YESNOCANCEL, {kBackTab, kBackTab, VK_RETURN}, IDNO},
      {"Yes/No/Cancel, Tab to 否, Shift+Tab to 是, Enter", MB_YESNOCANCEL, {kTab, kTab, kTab, kBackTab, VK_RETURN},
       IDYES},
      {"OK/Cancel, Tab to 取消, Shift+Tab to 确定, Enter", MB_OKCANCEL, {kTab, kTab, kTab, kBackTab, VK_RETURN},
       IDOK},
      // Escape keeps its meaning on any button.
      {"Yes/No, Tab to 是, Escape", MB_YESNO, {kTab, kTab, VK_ESCAPE}, IDNO},
      {"OK/Cancel, Tab to 确定, Escape", MB_OKCANCEL, {kTab, kTab, VK_ESCAPE}, IDCANCEL},
  };
  // Keys that answer nothing end the box with 0, after them.
  plat::testing::LogClass ends(L"KitMessageBoxEnd");
  DuiLib::CKitMessageBox* shown = nullptr;
  ends.SetHook([&](HWND, UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg == WM_APP && shown) shown->Press(0);
    return false;
  });
  const HWND end = CreateWindowExW(0, ends.Name(), L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The keys are given once the box shows, and taken by its own loop.
    DuiLib::CKitMessageBox::OnShownForTest() = [&](DuiLib::CKitMessageBox& box) {
      shown = &box;
      for (int key : c.keys) {
        if (key & kShift) InjectKey(VK_SHIFT, true);
        InjectKey(key & 0xFF, true);
        InjectKey(key & 0xFF, false);
        if (key & kShift) InjectKey(VK_SHIFT, false);
      }
      PostMessageW(end, WM_APP, 0, 0);
    };
    DuiLib::CKitMessageBox box(L"所选的任务未完成传输，确定要删除吗?", L"提示", c.type);
    EXPECT_EQ(box.DoModal(nullptr), c.answer);
    shown = nullptr;
  }
  DuiLib::CKitMessageBox::OnShownForTest() = nullptr;
  DestroyWindow(end);
}

}  // namespace
