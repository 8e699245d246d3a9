// The icon combo, the editable combo and the edit with tip text under
// injected mouse and key messages: silent hover selection and one
// "itemselect" per click, the delete button, the two-state icon; typing,
// number-only typing and paste, Enter, tip text and password masking.
#include <gtest/gtest.h>

#include <cstring>

#include "kitext/combo_ex.h"
#include "kitext/edit_combo.h"
#include "kitext/edit_ex.h"
#include "kitext/register_lists.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

namespace {

class ComboEditTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    RegisterListControls();
  }
  static void Type(const std::wstring& keys) {
    for (wchar_t ch : keys) {
      int vk = ch >= L'a' && ch <= L'z' ? ch - L'a' + 'A' : ch;
      plat::InjectKey(vk, true);
      plat::InjectKey(vk, false);
    }
    plat::testing::Pump();
  }
  // The held key stays down until the key's messages are handled.
  static void Key(int vk, int held = 0) {
    if (held) plat::InjectKey(held, true);
    plat::InjectKey(vk, true);
    plat::InjectKey(vk, false);
    plat::testing::Pump();
    if (held) plat::InjectKey(held, false);
    plat::testing::Pump();
  }
  static void SetClipboard(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL mem = GlobalAlloc(0, bytes);
    std::memcpy(GlobalLock(mem), text.c_str(), bytes);
    GlobalUnlock(mem);
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
  }
  static std::wstring WindowText(HWND hwnd) {
    wchar_t buf[300] = {};
    GetWindowTextW(hwnd, buf, 300);
    return buf;
  }
  static void ClickScreen(POINT pt) {
    plat::InjectMouseMove(pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
    plat::testing::Pump();
  }
};

const wchar_t* kComboLayout = LR"(<Window size="300,300"><VerticalLayout>
  <ComboEx name="combo" height="30" width="200" itemtextpadding="6,0,6,0" btnsize="10,10" btnoffset="0,0,4,4"
           btnnormalimage="btn.png" iconsize="8,8" iconoffset="0,0,20,4" iconimage="fg.png" desciconimage="two.png"
           showicon="true">
    <ComboElement text="alpha" height="24"/>
    <ComboElement text="beta" height="24"/>
    <ComboElement text="gamma" height="24"/>
  </ComboEx>
  <Control/>
</VerticalLayout></Window>)";

// Screen point inside item `i` of an open drop-down (at x inside the item).
POINT ItemPoint(CComboUI* combo, int i, int dx = 20) {
  HWND popup = combo->GetDropWindow()->GetHWND();
  RECT rc = combo->GetItemAt(i)->GetPos();
  POINT pt{rc.left + dx, (rc.top + rc.bottom) / 2};
  ClientToScreen(popup, &pt);
  return pt;
}

}  // namespace

TEST_F(ComboEditTest, HoveringMovesTheSelectionSilentlyAndAClickSendsOneItemSelect) {
  KitWindow w(kComboLayout);
  ASSERT_TRUE(w.Open()) << w.error;
  auto* combo = static_cast<CComboUIEx*>(w.Find(L"combo"));
  combo->ClickItem(0, false);
  w.Paint();
  w.Click(L"combo");
  ASSERT_NE(combo->GetDropWindow(), nullptr);
  w.log.notes.clear();
  for (int i = 0; i < 3; ++i) {
    POINT pt = ItemPoint(combo, i);
    plat::InjectMouseMove(pt.x, pt.y);
    plat::testing::Pump();
    EXPECT_EQ(combo->GetCurSel(), i);
  }
  EXPECT_TRUE(w.log.Of(L"itemselect").empty());
  EXPECT_EQ(combo->GetShownIndex(), 0);  // the face still shows what was chosen last
  ClickScreen(ItemPoint(combo, 2));
  plat::testing::Pump();
  auto selects = w.log.Of(L"itemselect");
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0].code, 32);
  EXPECT_EQ(selects[0].wParam, 2u);
  EXPECT_EQ(selects[0].lParam, 0);
  EXPECT_EQ(combo->GetShownIndex(), 2);
  EXPECT_EQ(combo->GetDropWindow(), nullptr);
  // Clicking without hovering first (straight from the program) also sends one.
  w.log.notes.clear();
  combo->ClickItem(0, false);
  ASSERT_EQ(w.log.Of(L"itemselect").size(), 1u);
  EXPECT_EQ(w.log.Of(L"itemselect")[0].lParam, 2);
}

TEST_F(ComboEditTest, TheDeleteButtonReportsTheItemAndRemovesNothing) {
  KitWindow w(kComboLayout);
  ASSERT_TRUE(w.Open()) << w.error;
  auto* combo = static_cast<CComboUIEx*>(w.Find(L"combo"));
  w.Click(L"combo");
  ASSERT_NE(combo->GetDropWindow(), nullptr);
  auto* item = static_cast<CComboElementUI*>(combo->GetItemAt(1));
  ASSERT_TRUE(item->IsBtnShown());
  RECT btn = item->GetBtnRect();
  RECT rc = item->GetPos();
  EXPECT_EQ(btn.right, rc.right - 4);
  EXPECT_EQ(btn.bottom, rc.bottom - 4);
  EXPECT_EQ(btn.right - btn.left, 10);
  HWND popup = combo->GetDropWindow()->GetHWND();
  auto screen = [&](int x, int y) {
    POINT pt{x, y};
    ClientToScreen(popup, &pt);
    return pt;
  };
  // Pressed on the button, released outside it: nothing.
  POINT on = screen(btn.left + 5, btn.top + 5), off = screen(rc.left + 20, btn.top + 5);
  plat::InjectMouseMove(on.x, on.y);
  plat::InjectMouseButton(VK_LBUTTON, true, on.x, on.y);
  plat::InjectMouseMove(off.x, off.y);
  plat::testing::Pump();
  EXPECT_FALSE(item->GetButtonState() & UISTATE_PUSHED);
  plat::InjectMouseButton(VK_LBUTTON, false, off.x, off.y);
  plat::testing::Pump();
  EXPECT_TRUE(w.log.Of(L"itemdelete").empty());
  // Pressed and released on it: "itemdelete" with the index, the list closes, the item stays.
  w.Click(L"combo");
  ASSERT_NE(combo->GetDropWindow(), nullptr);
  popup = combo->GetDropWindow()->GetHWND();
  on = screen(btn.left + 5, btn.top + 5);
  plat::InjectMouseMove(on.x, on.y);
  plat::InjectMouseButton(VK_LBUTTON, true, on.x, on.y);
  plat::InjectMouseButton(VK_LBUTTON, false, on.x, on.y);
  plat::testing::Pump();
  plat::testing::Pump();
  ASSERT_EQ(w.log.Of(L"itemdelete").size(), 1u);
  EXPECT_EQ(w.log.Of(L"itemdelete")[0].wParam, 1u);
  EXPECT_EQ(w.log.Of(L"itemdelete")[0].code, 34);
  EXPECT_EQ(combo->GetCount(), 3);
  EXPECT_EQ(combo->GetDropWindow(), nullptr);
  // A button size of 0 in either dimension shows none.
  combo->SetBtnSize(SIZE{10, 0});
  item->SetPos(item->GetPos());
  EXPECT_FALSE(item->IsBtnShown());
}

TEST_F(ComboEditTest, TheIconAlternatesOnRepeatedClicksAndFollowsTheClickedItem) {
  KitWindow w(kComboLayout);
  ASSERT_TRUE(w.Open()) << w.error;
  auto* combo = static_cast<CComboUIEx*>(w.Find(L"combo"));
  auto item = [&](int i) { return static_cast<CComboElementUI*>(combo->GetItemAt(i)); };
  combo->ClickItem(1, false);
  EXPECT_TRUE(item(1)->IsShowIcon());
  EXPECT_EQ(item(1)->GetClickCount(), 1);  // odd: the icon picture
  combo->ClickItem(1, false);
  EXPECT_EQ(item(1)->GetClickCount(), 2);  // even: the descending one
  combo->ClickItem(2, false);
  EXPECT_FALSE(item(1)->IsShowIcon());
  EXPECT_EQ(item(1)->GetClickCount(), 0);
  EXPECT_EQ(item(2)->GetClickCount(), 1);
  // Which picture is drawn follows the count.
  HDC dc = CreateImageDC(300, 300);
  item(2)->SetPos(RECT{0, 0, 200, 24});
  auto icons = [&] {
    DrawLog draw;
    item(2)->DoPaint(dc, RECT{0, 0, 300, 300});
    std::vector<std::wstring> out;
    for (const auto& r : draw.Images())
      if (r.name == L"fg.png" || r.name == L"two.png") out.push_back(r.name.str());
    return out;
  };
  EXPECT_EQ(icons(), std::vector<std::wstring>{L"fg.png"});
  combo->ClickItem(2, false);
  EXPECT_EQ(icons(), std::vector<std::wstring>{L"two.png"});
  DeleteDC(dc);
  combo->SetItemShowIcon(99);  // clamped to the last item
  EXPECT_EQ(item(2)->GetClickCount(), 3);
  // An item in a plain kit combo has no owners: it reports nothing.
  CComboUI plain;
  auto* orphan = new CComboElementUI;
  plain.Add(orphan);
  EXPECT_EQ(orphan->GetComboOwner(), nullptr);
  EXPECT_EQ(orphan->GetOwner(), nullptr);
  EXPECT_STREQ(orphan->GetClass(), L"CComboElementUI");
  EXPECT_STREQ(combo->GetClass(), L"ComboUIEx");
  EXPECT_EQ(combo->GetInterface(L"ComboEx"), combo);
}

// ---------------------------------------------------------------- editable combo

namespace {

const wchar_t* kEditComboLayout = LR"(<Window size="300,300"><VerticalLayout>
  <EditComboUI name="UserCombo" height="30" width="220" editoffset="0,0,30,0" defaulttext="Account"
               defaulttextcolor="#FFAAAAAA" textcolor="#FF222222">
    <ComboElement text="13800000001" height="24"/>
    <ComboElement text="family@example.com" height="24"/>
  </EditComboUI>
  <Control/>
</VerticalLayout></Window>)";

// A host that records the keys the field passes on.
class ComboHost : public KitWindow {
 public:
  ComboHost() : KitWindow(kEditComboLayout) {
    hook = [this](UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
      if (msg == WM_KEYDOWN) keys.push_back(static_cast<int>(wParam));
      return false;
    };
  }
  CEditComboUI* Combo() { return static_cast<CEditComboUI*>(Find(L"UserCombo")); }
  // Clicks into the field (the first click focuses the combo, the field opens).
  HWND OpenField() {
    RECT rc = Combo()->GetEditRect();
    POINT pt{rc.left + 20, (rc.top + rc.bottom) / 2};
    ClientToScreen(GetHWND(), &pt);
    plat::InjectMouseMove(pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, true, pt.x, pt.y);
    plat::InjectMouseButton(VK_LBUTTON, false, pt.x, pt.y);
    plat::testing::Pump();
    return Combo()->GetEditWindow();
  }
  std::vector<int> keys;
};

}  // namespace

TEST_F(ComboEditTest, TypingIntoTheFieldReportsEveryChange) {
  ComboHost w;
  ASSERT_TRUE(w.Open()) << w.error;
  CEditComboUI* combo = w.Combo();
  EXPECT_STREQ(combo->GetClass(), L"EditComboUI");
  EXPECT_EQ(combo->GetControlFlags(), 3u);
  HWND field = w.OpenField();
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(w.log.Of(L"textchanged").empty());  // opening changes nothing
  Type(L"abc");
  EXPECT_EQ(combo->GetText(), L"abc");
  auto changes = w.log.Of(L"textchanged");
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].code, 129);
  // Arrow, Home and Delete go on to the host and leave the field alone.
  Key(VK_LEFT);
  Key(VK_HOME);
  Key(VK_DELETE);
  EXPECT_EQ(w.keys, (std::vector<int>{'A', 'B', 'C', VK_LEFT, VK_HOME, VK_DELETE}));
  Type(L"d");
  EXPECT_EQ(combo->GetText(), L"abcd");  // the caret stayed at the end
  Key(VK_BACK);
  EXPECT_EQ(combo->GetText(), L"abc");
  // Enter: "return", and hover effects freeze until the host clears the key state.
  Key(VK_RETURN);
  ASSERT_EQ(w.log.Of(L"return").size(), 1u);
  EXPECT_EQ(w.log.Of(L"return")[0].code, 128);
  EXPECT_TRUE(combo->GetKeyState());
  TEventUI leave;
  leave.Type = UIEVENT_MOUSELEAVE;
  leave.ptMouse = POINT{500, 500};
  ASSERT_TRUE(combo->IsHot());
  combo->DoEvent(leave);
  EXPECT_TRUE(combo->IsHot());  // frozen
  combo->SetKeyState(false);
  combo->DoEvent(leave);
  EXPECT_FALSE(combo->IsHot());
  // The field closes with the window focus; the face shows the text again.
  SetFocus(w.GetHWND());
  plat::testing::Pump();
  EXPECT_EQ(combo->GetEditWindow(), nullptr);
}

// The keyboard itself goes into the field: Tab reaches the combo with its
// field open and the whole text selected; a window that takes the keyboard
// back (a box over it went) gives it to the field again, with the text as
// it was. A click or the program's own focus opens nothing by itself.
TEST_F(ComboEditTest, TheKeyboardReachesTheFieldByTabAndComesBackToIt) {
  ComboHost w;
  ASSERT_TRUE(w.Open()) << w.error;
  CEditComboUI* combo = w.Combo();
  combo->SetText(L"demo");
  w.m_pm.SetFocus(nullptr);
  w.m_pm.SetFocus(combo);
  EXPECT_EQ(combo->GetEditWindow(), nullptr) << "the program's focus opened the field";
  w.m_pm.SetFocus(nullptr);
  MSG tab{};
  tab.hwnd = w.GetHWND();
  tab.message = WM_KEYDOWN;
  tab.wParam = VK_TAB;
  ASSERT_TRUE(CPaintManagerUI::TranslateMessage(&tab));
  plat::testing::Pump();
  ASSERT_EQ(w.m_pm.GetFocus(), combo);
  HWND field = combo->GetEditWindow();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(GetFocus(), field);
  DWORD from = 9, to = 0;
  SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 4u);
  Type(L"ab");
  EXPECT_EQ(combo->GetText(), L"ab");

  // Another window takes the keyboard: the field goes; back, it comes again.
  KitWindow other(L"<VerticalLayout/>");
  ASSERT_TRUE(other.Open(500, 100, 200, 100));
  SetForegroundWindow(other.GetHWND());
  plat::testing::Pump();
  EXPECT_EQ(combo->GetEditWindow(), nullptr);
  SetForegroundWindow(w.GetHWND());
  plat::testing::Pump();
  ASSERT_NE(combo->GetEditWindow(), nullptr);
  EXPECT_EQ(GetFocus(), combo->GetEditWindow());
  Type(L"c");
  EXPECT_EQ(combo->GetText(), L"abc");
}

TEST_F(ComboEditTest, NumberOnlyRefusesLettersAndUndoesPastedText) {
  ComboHost w;
  ASSERT_TRUE(w.Open()) << w.error;
  CEditComboUI* combo = w.Combo();
  combo->SetNumberOnly(true);
  HWND field = w.OpenField();
  ASSERT_NE(field, nullptr);
  Type(L"12a3");
  EXPECT_EQ(combo->GetText(), L"123");
  EXPECT_EQ(WindowText(field), L"123");
  EXPECT_EQ(w.log.Of(L"textchanged").size(), 3u);
  // Pasting with the left Ctrl key reaches the field; text that is not all
  // digits is put back without a report.
  SetClipboard(L"4x");
  Key('V', VK_LCONTROL);
  EXPECT_EQ(WindowText(field), L"123");
  EXPECT_EQ(combo->GetText(), L"123");
  EXPECT_EQ(w.log.Of(L"textchanged").size(), 3u);
  // Only the left Ctrl key lets a control character through.
  SetClipboard(L"45");
  Key('V', VK_RCONTROL);
  EXPECT_EQ(combo->GetText(), L"123");
  Key('V', VK_LCONTROL);
  EXPECT_EQ(combo->GetText(), L"12345");
  EXPECT_EQ(w.log.Of(L"textchanged").size(), 4u);
  // A value of 0 empties the field, with one report.
  Key('A', VK_LCONTROL);  // passed to the host: select all ourselves
  SendMessageW(field, EM_SETSEL, 0, -1);
  Type(L"0");
  EXPECT_EQ(combo->GetText(), L"");
  EXPECT_EQ(WindowText(field), L"");
  EXPECT_EQ(w.log.Of(L"textchanged").size(), 5u);
  // The host's own text is what the field shows, even when it is not all digits.
  combo->SetText(L"abc");
  EXPECT_EQ(WindowText(field), L"abc");
  EXPECT_EQ(combo->GetText(), L"abc");
  EXPECT_EQ(w.log.Of(L"textchanged").size(), 6u);
  Type(L"d");  // typing a letter after it is still refused
  EXPECT_EQ(WindowText(field), L"abc");
}

TEST_F(ComboEditTest, TipTextPasswordAndItems) {
  ComboHost w;
  ASSERT_TRUE(w.Open()) << w.error;
  CEditComboUI* combo = w.Combo();
  auto texts = [&] {
    DrawLog draw;
    w.m_pm.Invalidate();
    w.Paint();
    std::vector<std::pair<std::wstring, DWORD>> out;
    for (const auto& r : draw.records)
      if (r.kind == DrawRecord::Text) out.emplace_back(r.name.str(), r.color);
    return out;
  };
  auto shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, L"Account");
  EXPECT_EQ(shown[0].second, 0xFFAAAAAAu);
  combo->SetText(L"secret");
  combo->SetPasswordMode(true);
  shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, L"******");
  HWND field = w.OpenField();
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(GetWindowLongPtrW(field, GWL_STYLE) & ES_PASSWORD);
  EXPECT_EQ(SendMessageW(field, EM_GETPASSWORDCHAR, 0, 0), static_cast<LRESULT>(L'*'));
  SetFocus(w.GetHWND());
  plat::testing::Pump();
  combo->SetPasswordMode(false);
  // Clicking an item makes its text the field's text and sends one "itemselect".
  w.log.notes.clear();
  combo->ClickItem(1, false);
  EXPECT_EQ(combo->GetText(), L"family@example.com");
  EXPECT_EQ(combo->GetSelText(), L"family@example.com");
  EXPECT_EQ(w.log.Of(L"itemselect").size(), 1u);
  EXPECT_EQ(w.log.Of(L"textchanged").size(), 1u);
  // Removing the selected item: the text of the new selection, or empty.
  combo->RemoveAt(1);
  EXPECT_EQ(combo->GetText(), L"13800000001");
  combo->RemoveAt(0);
  EXPECT_EQ(combo->GetText(), L"");
  EXPECT_EQ(texts()[0].first, L"Account");
  EXPECT_FALSE(combo->ClickItem(0, false));
}

TEST_F(ComboEditTest, ArrowKeysSelectItemsOnlyWithThePointerOutsideTheField) {
  ComboHost w;
  ASSERT_TRUE(w.Open()) << w.error;
  CEditComboUI* combo = w.Combo();
  RECT edit = combo->GetEditRect();
  RECT pos = combo->GetPos();
  EXPECT_EQ(edit.right, pos.right - 30);
  TEventUI key;
  key.Type = UIEVENT_KEYDOWN;
  key.chKey = VK_DOWN;
  key.ptMouse = POINT{edit.left + 5, edit.top + 5};
  combo->DoEvent(key);
  EXPECT_EQ(combo->GetCurSel(), -1);
  key.ptMouse = POINT{pos.right - 10, pos.top + 5};
  combo->DoEvent(key);
  EXPECT_EQ(combo->GetCurSel(), 0);
  combo->DoEvent(key);
  EXPECT_EQ(combo->GetCurSel(), 1);
  key.chKey = VK_HOME;
  combo->DoEvent(key);
  EXPECT_EQ(combo->GetCurSel(), 0);
  // The host can open the field itself; it stays until the combo loses the kit's focus.
  combo->SetFocus();
  combo->SetEditFocus();
  HWND field = combo->GetEditWindow();
  ASSERT_NE(field, nullptr);
  SetFocus(w.GetHWND());
  plat::testing::Pump();
  EXPECT_EQ(combo->GetEditWindow(), field);
  w.m_pm.SetFocus(nullptr);
  plat::testing::Pump();
  EXPECT_EQ(combo->GetEditWindow(), nullptr);
  // Limits and read-only reach an open field.
  combo->SetFocus();
  combo->SetEditFocus();
  combo->SetMaxChar(5);
  combo->SetReadOnly(true);
  field = combo->GetEditWindow();
  EXPECT_EQ(SendMessageW(field, EM_GETLIMITTEXT, 0, 0), 5);
  EXPECT_TRUE(GetWindowLongPtrW(field, GWL_STYLE) & ES_READONLY);
  combo->SetAttribute(L"passwordChar", L"#x");
  EXPECT_EQ(combo->GetPasswordChar(), L'#');
}

// ---------------------------------------------------------------- edit with tip text

namespace {

class EditHost : public CWndFram {
 public:
  explicit EditHost(std::wstring layout) : m_layout(std::move(layout)) {}
  LPCTSTR GetWindowClassName() const override { return L"EditExHost"; }
  void OnFinalMessage(HWND) override { m_pm.RemoveNotifier(&log); }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    if (uMsg == WM_CREATE) {
      m_pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(m_layout.c_str(), nullptr, nullptr, &m_pm);
      if (!root) return -1;
      m_pm.AttachDialog(root);
      m_pm.AddNotifier(&log);
      return 0;
    }
    if (uMsg == WM_HOTKEY) hotKeys.push_back(static_cast<int>(wParam));
    return CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  CEditUIEx* Edit() { return static_cast<CEditUIEx*>(m_pm.FindControl(L"edit")); }
  NotifyLog log;
  std::vector<int> hotKeys;

 private:
  std::wstring m_layout;
};

const wchar_t* kEditLayout = LR"(<Window size="300,200"><VerticalLayout>
  <EditEx name="edit" height="30" width="200" tipvalue="Search files" tipvaluecolor="#FFBAC0C5"
          passwordchar="●●" maxchar="20"/>
  <Control/>
</VerticalLayout></Window>)";

}  // namespace

TEST_F(ComboEditTest, EditShowsItsTipWhileEmptyAndTypesIntoItsNativeEdit) {
  EditHost host(kEditLayout);
  host.Create(nullptr, L"edit host", WS_POPUP | WS_VISIBLE, 0, 100, 100, 300, 200);
  plat::testing::Pump();
  CEditUIEx* edit = host.Edit();
  ASSERT_NE(edit, nullptr);
  // The first layout gave the edit the focus: take it away to start closed.
  host.GetPaintManager().SetFocus(nullptr);
  plat::testing::Pump();
  ASSERT_EQ(edit->GetNativeWindow(), nullptr);
  host.log.notes.clear();
  EXPECT_STREQ(edit->GetClass(), L"EditUIEx");
  EXPECT_EQ(edit->GetPasswordChar(), L'●');
  auto painted = [&] {
    DrawLog draw;
    host.GetPaintManager().Invalidate();
    UpdateWindow(host.GetHWND());
    plat::testing::Pump();
    std::vector<std::pair<std::wstring, DWORD>> out;
    for (const auto& r : draw.records)
      if (r.kind == DrawRecord::Text) out.emplace_back(r.name.str(), r.color);
    return out;
  };
  auto shown = painted();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, L"Search files");
  EXPECT_EQ(shown[0].second, 0xFFBAC0C5u);
  edit->SetText(L"Search files");  // the tip's own text is drawn as the tip
  EXPECT_EQ(painted()[0].second, 0xFFBAC0C5u);
  edit->SetText(L"");
  edit->SetSelAll();  // no native edit yet: nothing
  EXPECT_EQ(edit->GetNativeWindow(), nullptr);
  // Taking the focus opens the native edit over the control.
  edit->SetFocus();
  plat::testing::Pump();
  HWND native = edit->GetNativeWindow();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(SendMessageW(native, EM_GETLIMITTEXT, 0, 0), 20);
  Type(L"report");
  EXPECT_EQ(edit->GetText(), L"report");
  auto changes = host.log.Of(L"textchanged");
  ASSERT_EQ(changes.size(), 6u);
  EXPECT_EQ(changes[0].code, 0);
  edit->SetSelAll();
  DWORD start = 0, end = 0;
  SendMessageW(native, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 6u);
  edit->SetMaxChar(3);
  EXPECT_EQ(SendMessageW(native, EM_GETLIMITTEXT, 0, 0), 3);
  // Enter reaches the host as its Enter hot key; the text stays.
  Key(VK_RETURN);
  EXPECT_EQ(host.hotKeys, std::vector<int>{kHotKeyEnter});
  EXPECT_EQ(edit->GetText(), L"report");
  // Losing the focus closes the native edit and reports it.
  host.GetPaintManager().SetFocus(nullptr);
  SetFocus(host.GetHWND());
  plat::testing::Pump();
  EXPECT_EQ(edit->GetNativeWindow(), nullptr);
  bool ownKillFocus = false;  // the kit's own "killfocus" is code 3; the edit's is 0
  for (const auto& n : host.log.Of(L"killfocus", L"edit")) ownKillFocus = ownKillFocus || n.code == 0;
  EXPECT_TRUE(ownKillFocus);
  // Password mode: one password character per character of the text.
  edit->SetPasswordMode(true);
  EXPECT_EQ(painted()[0].first, L"●●●●●●");
  DestroyWindow(host.GetHWND());
  plat::testing::Pump();
}

TEST_F(ComboEditTest, EditColoursDigitsAndLayeredPopUp) {
  EditHost host(LR"(<Window size="300,200" layered="true"><VerticalLayout>
      <EditEx name="edit" height="30" width="200" numberonly="true" nativebkcolor="#FFFFFFFF"/><Control/>
    </VerticalLayout></Window>)");
  host.Create(nullptr, L"edit host", WS_POPUP | WS_VISIBLE, WS_EX_LAYERED, 100, 100, 300, 200);
  plat::testing::Pump();
  CEditUIEx* edit = host.Edit();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->IsNumberOnly());
  host.GetPaintManager().SetLayered(true);
  edit->SetFocus();
  plat::testing::Pump();
  HWND native = edit->GetNativeWindow();
  ASSERT_NE(native, nullptr);
  // Over a layered window the native edit is a pop-up at the screen position.
  LONG_PTR style = GetWindowLongPtrW(native, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_TRUE(style & ES_NUMBER);
  RECT rc{};
  GetWindowRect(native, &rc);
  EXPECT_GE(rc.left, 100);
  EXPECT_GE(rc.top, 100);
  Type(L"4a2");
  EXPECT_EQ(edit->GetText(), L"42");
  // "#FFFFFFFF" keeps the system's colours: no brush is answered.
  HDC dc = CreateImageDC(10, 10);
  EXPECT_EQ(SendMessageW(native, OCM__BASE + WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), 0), 0);
  edit->SetNativeEditBkColor(0xFFEEF2F8);
  edit->SetNativeEditTextColor(L"#FF336699");
  EXPECT_NE(SendMessageW(native, OCM__BASE + WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), 0), 0);
  EXPECT_EQ(GetTextColor(dc), RGB(0x33, 0x66, 0x99));
  DeleteDC(dc);
  DestroyWindow(host.GetHWND());
  plat::testing::Pump();
}
