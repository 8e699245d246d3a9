// Stock controls in a headless window, driven by injected input.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

namespace {

class ControlsTest : public KitTest {};

const wchar_t* kPanel = LR"(<VerticalLayout bkcolor="#FFFFFFFF">
  <Button name="btn" text="OK" height="30"/>
  <Option name="o1" group="g" text="one" height="20" selected="true"/>
  <Option name="o2" group="g" text="two" height="20"/>
  <Option name="solo" text="solo" height="20"/>
  <CheckBox name="chk" text="check" height="20"/>
  <Button name="off" text="off" height="20" enabled="false"/>
</VerticalLayout>)";

}  // namespace

TEST_F(ControlsTest, ClickingAButtonSendsClickOnce) {
  KitWindow w(kPanel);
  ASSERT_TRUE(w.Open()) << WideToUtf8(w.error);
  w.Click(L"btn");
  auto clicks = w.log.Of(L"click", L"btn");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].code, UINOTIFY_CLICK);
  w.Click(L"off");
  EXPECT_TRUE(w.log.Of(L"click", L"off").empty());
  DestroyWindow(w.GetHWND());
}

// A button shows that it has the keyboard once the keyboard is used in its
// window: a ring inside its edge in its text's colour. A click or the
// program's own focus shows none until Tab has been pressed; a button with a
// picture for that state shows the picture instead.
TEST_F(ControlsTest, TheButtonWithTheKeyboardShowsItOnceTheKeyboardIsUsed) {
  KitWindow w(LR"(<VerticalLayout bkcolor="#FFFFFFFF">
    <Button name="a" text="A" height="30" textcolor="#FF112233"/>
    <Button name="b" text="B" height="30" textcolor="#FFFFFFFF" bkcolor="#FF2F80ED"/>
    <Button name="pic" text="P" height="30" focusedimage="btn.png"/>
  </VerticalLayout>)");
  ASSERT_TRUE(w.Open()) << WideToUtf8(w.error);
  const auto rings = [&] {
    DrawLog draw;
    w.m_pm.Invalidate();
    w.Paint();
    std::vector<std::pair<std::wstring, DWORD>> out;
    for (const auto& r : draw.records) {
      if (r.kind != DrawRecord::Rect) continue;
      for (const wchar_t* name : {L"a", L"b", L"pic"}) {
        RECT inner = w.Find(name)->GetPos();
        InflateRect(&inner, -3, -3);
        if (EqualRect(&inner, &r.rc)) out.emplace_back(name, r.color);
      }
    }
    return out;
  };
  using Rings = std::vector<std::pair<std::wstring, DWORD>>;
  w.Click(L"a");
  ASSERT_EQ(w.m_pm.GetFocus(), w.Find(L"a"));
  EXPECT_EQ(rings(), Rings{}) << "a click shows a ring before the keyboard is used";
  MSG tab{};
  tab.hwnd = w.GetHWND();
  tab.message = WM_KEYDOWN;
  tab.wParam = VK_TAB;
  ASSERT_TRUE(CPaintManagerUI::TranslateMessage(&tab));
  ASSERT_EQ(w.m_pm.GetFocus(), w.Find(L"b"));
  EXPECT_EQ(rings(), (Rings{{L"b", 0xFFFFFFFFu}}));
  w.m_pm.SetFocus(w.Find(L"a"));
  EXPECT_EQ(rings(), (Rings{{L"a", 0xFF112233u}}));
  w.m_pm.SetFocus(w.Find(L"pic"));
  EXPECT_EQ(rings(), Rings{});
}

TEST_F(ControlsTest, OptionsInAGroupSelectOneAndTellIt) {
  KitWindow w(kPanel);
  ASSERT_TRUE(w.Open());
  auto* o1 = static_cast<COptionUI*>(w.Find(L"o1"));
  auto* o2 = static_cast<COptionUI*>(w.Find(L"o2"));
  EXPECT_TRUE(o1->IsSelected());
  w.log.notes.clear();
  w.Click(L"o2");
  EXPECT_TRUE(o2->IsSelected());
  EXPECT_FALSE(o1->IsSelected());
  auto changed = w.log.Of(L"selectchanged");
  ASSERT_EQ(changed.size(), 1u);  // the one unselected says nothing
  EXPECT_EQ(changed[0].sender, L"o2");
  EXPECT_EQ(changed[0].code, UINOTIFY_SELECTCHANGED);
  EXPECT_EQ(changed[0].wParam, 1u);
  w.Click(L"o2");  // a grouped option stays selected
  EXPECT_TRUE(o2->IsSelected());
  DestroyWindow(w.GetHWND());
}

// The design point of options: one click flips the state exactly once,
// whether or not the "click" handler sets it itself.
TEST_F(ControlsTest, OneClickFlipsAnOptionOnceWhateverTheHandlerDoes) {
  KitWindow w(kPanel);
  ASSERT_TRUE(w.Open());
  auto* solo = static_cast<COptionUI*>(w.Find(L"solo"));
  struct Case {
    const char* handler;
    std::function<void(COptionUI*)> onClick;
  } cases[] = {
      {"does nothing", [](COptionUI*) {}},
      {"flips it without notifications", [](COptionUI* o) { o->Selected(!o->IsSelected(), false, false); }},
      {"sets the state it already has", [](COptionUI* o) { o->Selected(o->IsSelected(), false, false); }},
  };
  for (const auto& c : cases) {
    w.log.onNotify = [&](TNotifyUI& msg) {
      if (msg.sType == L"click" && msg.pSender == solo) c.onClick(solo);
    };
    for (int i = 0; i < 2; ++i) {
      bool before = solo->IsSelected();
      w.Click(L"solo");
      EXPECT_EQ(solo->IsSelected(), !before) << c.handler << ", click " << i;
    }
  }
  w.log.onNotify = nullptr;
  DestroyWindow(w.GetHWND());
}

TEST_F(ControlsTest, ThreeFlagSelectedShowsTheGivenState) {
  KitWindow w(kPanel);
  ASSERT_TRUE(w.Open());
  auto* chk = static_cast<CCheckBoxUI*>(w.Find(L"chk"));
  w.log.notes.clear();
  chk->Selected(true, false, true);
  EXPECT_TRUE(chk->GetCheck());
  EXPECT_TRUE(w.log.Of(L"selectchanged").empty());
  chk->Selected(false, true, true);
  EXPECT_FALSE(chk->GetCheck());
  auto changed = w.log.Of(L"selectchanged", L"chk");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].wParam, 0u);  // outside a group both directions are told
  auto* o1 = static_cast<COptionUI*>(w.Find(L"o1"));
  o1->Selected(false, true, true);  // a grouped option leaving its selection says nothing
  EXPECT_FALSE(o1->IsSelected());
  EXPECT_EQ(w.log.Of(L"selectchanged", L"o1").size(), 0u);
  DestroyWindow(w.GetHWND());
}

TEST_F(ControlsTest, ListSelectsRowsAndTellsWithItsCodes) {
  KitWindow w(LR"(<List name="list" header="hidden" itemtextpadding="4,0,4,0">
    <ListLabelElement name="r0" text="alpha" height="20"/>
    <ListLabelElement name="r1" text="beta" height="20"/>
    <ListLabelElement name="r2" text="gamma" height="20" enabled="false"/>
  </List>)");
  ASSERT_TRUE(w.Open());
  auto* list = static_cast<CListUI*>(w.Find(L"list"));
  w.Click(L"r1");
  EXPECT_EQ(list->GetCurSel(), 1);
  auto sel = w.log.Of(L"itemselect");
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].code, UINOTIFY_ITEMSELECT);
  EXPECT_EQ(sel[0].wParam, 1u);
  EXPECT_EQ(sel[0].lParam, -1);
  ASSERT_EQ(w.log.Of(L"itemclick").size(), 1u);
  EXPECT_EQ(w.log.Of(L"itemclick")[0].code, UINOTIFY_ITEMCLICK);
  EXPECT_FALSE(list->SelectItem(2));  // disabled rows cannot be selected
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_TRUE(list->SelectItem(0));
  list->RemoveAt(0);
  EXPECT_EQ(static_cast<CListLabelElementUI*>(list->GetItemAt(0))->GetIndex(), 0);
  DestroyWindow(w.GetHWND());
}

TEST_F(ControlsTest, ComboOpensItsListAndSelectsByClick) {
  KitWindow w(LR"(<VerticalLayout>
    <Combo name="combo" height="24" dropboxsize="0,120">
      <ListLabelElement name="i0" text="无" height="22"/>
      <ListLabelElement name="i1" text="HTTP" height="22" selected="true"/>
      <ListLabelElement name="i2" text="SOCKS" height="22"/>
    </Combo>
    <Control/>
  </VerticalLayout>)");
  ASSERT_TRUE(w.Open());
  auto* combo = static_cast<CComboUI*>(w.Find(L"combo"));
  EXPECT_EQ(combo->GetCurSel(), 1);  // as the layout marked it
  combo->SelectItem(0);
  w.log.notes.clear();
  w.Click(L"combo");
  ASSERT_NE(combo->GetDropWindow(), nullptr);
  EXPECT_EQ(w.log.Of(L"dropdown").size(), 1u);
  EXPECT_EQ(w.log.Of(L"dropdown")[0].code, UINOTIFY_DROPDOWN);
  HWND drop = combo->GetDropWindow()->GetHWND();
  RECT dropRc{};
  GetWindowRect(drop, &dropRc);
  // Rows of 22 below the combo: the third row's middle.
  int x = dropRc.left + 20, y = dropRc.top + 2 + 22 * 2 + 11;
  plat::InjectMouseMove(x, y);
  plat::InjectMouseButton(VK_LBUTTON, true, x, y);
  plat::InjectMouseButton(VK_LBUTTON, false, x, y);
  plat::testing::Pump();
  plat::testing::Pump();
  EXPECT_EQ(combo->GetCurSel(), 2);
  EXPECT_FALSE(IsWindow(drop));
  EXPECT_EQ(combo->GetText(), L"SOCKS");
  auto sel = w.log.Of(L"itemselect", L"combo");
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0].code, UINOTIFY_ITEMSELECT_COMBO);
  EXPECT_EQ(sel[0].wParam, 2u);
  EXPECT_EQ(sel[0].lParam, 0);
  // The items came back to the combo.
  EXPECT_EQ(combo->GetItemAt(0)->GetManager(), &w.m_pm);
  EXPECT_EQ(combo->GetItemAt(0)->GetParent(), combo);
  DestroyWindow(w.GetHWND());
}

// A combo on a tab page not shown takes the program's choice all the same
// (its items show in its list, not with the page) and shows it with its
// page; an item hidden itself is refused.
TEST_F(ControlsTest, AComboOnAPageNotShownTakesTheProgramsChoice) {
  KitWindow w(LR"(<TabLayout name="pages">
    <Control/>
    <VerticalLayout>
      <Combo name="combo" height="24">
        <ListLabelElement text="无" height="22" selected="true"/>
        <ListLabelElement text="HTTP" height="22"/>
        <ListLabelElement text="SOCKS" height="22" visible="false"/>
      </Combo>
      <Control/>
    </VerticalLayout>
  </TabLayout>)");
  ASSERT_TRUE(w.Open());
  auto* combo = static_cast<CComboUI*>(w.Find(L"combo"));
  ASSERT_FALSE(combo->IsVisible());
  EXPECT_FALSE(combo->SelectItem(2, false));
  EXPECT_TRUE(combo->SelectItem(1, false));
  EXPECT_EQ(combo->GetCurSel(), 1);
  EXPECT_EQ(w.log.Of(L"itemselect", L"combo").size(), 1u);
  static_cast<CTabLayoutUI*>(w.Find(L"pages"))->SelectItem(1);
  EXPECT_TRUE(combo->IsVisible());
  EXPECT_EQ(combo->GetText(), L"HTTP");
  DestroyWindow(w.GetHWND());
}

// The program's choice in a list that does not show, as in one that does:
// a list on a tab page not shown, or hidden itself, takes it and shows it
// when it shows (as a combo does); a row hidden or disabled itself is
// refused wherever the list is.
TEST_F(ControlsTest, AListThatDoesNotShowTakesTheProgramsChoice) {
  const struct {
    const char* name;
    int page;          // the page shown; the list is on page 1
    bool listVisible;  // the list's own flag
  } cases[] = {{"list shown", 1, true}, {"list on a page not shown", 0, true}, {"list hidden itself", 1, false}};
  for (const auto& c : cases) {
    for (const bool single : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (single ? ", one row" : ", several rows"));
      KitWindow w(std::wstring(LR"(<TabLayout name="pages">
        <Control/>
        <VerticalLayout>
          <List name="list" header="hidden" multiselect=")") + (single ? L"false" : L"true") +
                  LR"(" visible=")" + (c.listVisible ? L"true" : L"false") + LR"(">
            <ListLabelElement name="r0" text="alpha" height="20"/>
            <ListLabelElement name="r1" text="beta" height="20"/>
            <ListLabelElement name="r2" text="gamma" height="20" visible="false"/>
            <ListLabelElement name="r3" text="delta" height="20" enabled="false"/>
          </List>
        </VerticalLayout>
      </TabLayout>)");
      ASSERT_TRUE(w.Open());
      auto* pages = static_cast<CTabLayoutUI*>(w.Find(L"pages"));
      pages->SelectItem(c.page);
      auto* list = static_cast<CListUI*>(w.Find(L"list"));
      ASSERT_EQ(list->IsVisible(), c.page == 1 && c.listVisible);
      const auto select = [&](int i) { return single ? list->SelectItem(i) : list->SelectMultiItem(i); };
      EXPECT_FALSE(select(2));
      EXPECT_FALSE(select(3));
      EXPECT_TRUE(select(1));
      EXPECT_EQ(list->GetCurSel(), 1);
      EXPECT_EQ(w.log.Of(L"itemselect", L"list").size(), 1u);
      pages->SelectItem(1);
      list->SetVisible(true);
      EXPECT_TRUE(list->IsVisible());
      EXPECT_EQ(list->GetCurSel(), 1);
      EXPECT_TRUE(static_cast<CListLabelElementUI*>(w.Find(L"r1"))->IsSelected());
      DestroyWindow(w.GetHWND());
    }
  }
}

// A press outside the open list closes it with no choice, as Escape does:
// the selection it opened with comes back, and the press goes no further.
TEST_F(ControlsTest, AComboListClosesOnAPressElsewhereAsOnEscape) {
  KitWindow w(LR"(<VerticalLayout>
    <Combo name="combo" height="24" dropboxsize="0,120">
      <ListLabelElement name="i0" text="a" height="22"/>
      <ListLabelElement name="i1" text="b" height="22" selected="true"/>
      <ListLabelElement name="i2" text="c" height="22"/>
    </Combo>
    <Control/>
  </VerticalLayout>)");
  ASSERT_TRUE(w.Open());
  auto* combo = static_cast<CComboUI*>(w.Find(L"combo"));
  w.Click(L"combo");
  ASSERT_NE(combo->GetDropWindow(), nullptr);
  HWND drop = combo->GetDropWindow()->GetHWND();
  plat::InjectKey(VK_DOWN, true);
  plat::InjectKey(VK_DOWN, false);
  plat::testing::Pump();
  EXPECT_EQ(combo->GetCurSel(), 2);
  int clicks = 0;
  w.hook = [&](UINT msg, WPARAM, LPARAM, LRESULT*) {
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) ++clicks;
    return false;
  };
  // On the window, below the list.
  POINT below{200, 250};
  ClientToScreen(w.GetHWND(), &below);
  RECT dropRc{};
  GetWindowRect(drop, &dropRc);
  ASSERT_FALSE(PtInRect(&dropRc, below));
  plat::InjectMouseMove(below.x, below.y);
  plat::InjectMouseButton(VK_LBUTTON, true, below.x, below.y);
  plat::InjectMouseButton(VK_LBUTTON, false, below.x, below.y);
  plat::testing::Pump();
  plat::testing::Pump();
  EXPECT_FALSE(IsWindow(drop));
  EXPECT_EQ(combo->GetDropWindow(), nullptr);
  EXPECT_EQ(combo->GetCurSel(), 1);
  EXPECT_EQ(clicks, 0);
  w.hook = nullptr;
  DestroyWindow(w.GetHWND());
}

// A combo that goes while its list is open (taken out of its layout, or
// with its window) takes its items back first: nothing of theirs points
// into the list's window afterwards, and the list closes.
TEST_F(ControlsTest, ComboGoingWithItsListOpenTakesItsItemsAlong) {
  const wchar_t* layout = LR"(<VerticalLayout name="box">
    <Combo name="combo" height="24">
      <ListLabelElement text="a" height="22"/>
      <ListLabelElement text="b" height="22"/>
    </Combo>
  </VerticalLayout>)";
  for (bool withWindow : {false, true}) {
    auto w = std::make_unique<KitWindow>(layout);
    ASSERT_TRUE(w->Open());
    auto* combo = static_cast<CComboUI*>(w->Find(L"combo"));
    w->Click(L"combo");
    ASSERT_NE(combo->GetDropWindow(), nullptr);
    HWND drop = combo->GetDropWindow()->GetHWND();
    if (withWindow) DestroyWindow(w->GetHWND());
    else static_cast<CContainerUI*>(w->Find(L"box"))->Remove(combo);
    plat::testing::Pump();
    EXPECT_FALSE(IsWindow(drop)) << (withWindow ? "window destroyed" : "combo removed");
    w.reset();
  }
}

// An edit that goes while its native window is open ends that window, which
// then tells nobody.
TEST_F(ControlsTest, EditGoingWithItsNativeWindowOpenEndsIt) {
  KitWindow w(LR"(<VerticalLayout name="box"><Edit name="edit" height="28" text="ab"/><Control/></VerticalLayout>)");
  ASSERT_TRUE(w.Open());
  auto* edit = static_cast<CEditUI*>(w.Find(L"edit"));
  w.Click(L"edit");
  HWND native = edit->GetNativeWindow();
  ASSERT_NE(native, nullptr);
  static_cast<CContainerUI*>(w.Find(L"box"))->Remove(edit);
  plat::testing::Pump();
  EXPECT_FALSE(IsWindow(native));
  w.log.notes.clear();
  plat::testing::Pump();
  EXPECT_TRUE(w.log.notes.empty());
  DestroyWindow(w.GetHWND());
}

TEST_F(ControlsTest, EditTypesIntoItsNativeWindowAndTells) {
  KitWindow w(LR"(<VerticalLayout>
    <Edit name="edit" height="28" text="ab"/>
    <Edit name="pin" height="28" numberonly="true" maxchar="4"/>
  </VerticalLayout>)");
  ASSERT_TRUE(w.Open());
  auto* edit = static_cast<CEditUI*>(w.Find(L"edit"));
  w.Click(L"edit");
  HWND native = edit->GetNativeWindow();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(GetFocus(), native);
  SendMessageW(native, EM_SETSEL, 2, 2);
  for (wchar_t ch : std::wstring(L"c文")) {
    plat::InjectKey(0x41, true, std::wstring(1, ch));
    plat::InjectKey(0x41, false);
  }
  plat::testing::Pump();
  EXPECT_EQ(edit->GetText(), L"abc文");
  EXPECT_EQ(w.log.Of(L"textchanged", L"edit").size(), 2u);
  EXPECT_EQ(w.log.Of(L"textchanged", L"edit")[0].code, UINOTIFY_TEXTCHANGED);
  plat::InjectKey(VK_RETURN, true);
  plat::InjectKey(VK_RETURN, false);
  plat::testing::Pump();
  ASSERT_EQ(w.log.Of(L"return", L"edit").size(), 1u);
  EXPECT_EQ(edit->GetText(), L"abc文");  // Enter types nothing
  // Another control takes the focus: the native window goes, the text stays.
  auto* pin = static_cast<CEditUI*>(w.Find(L"pin"));
  w.Click(L"pin");
  plat::testing::Pump();
  EXPECT_FALSE(IsWindow(native));
  EXPECT_EQ(edit->GetText(), L"abc文");
  HWND pinWnd = pin->GetNativeWindow();
  ASSERT_NE(pinWnd, nullptr);
  for (wchar_t ch : std::wstring(L"1x23456")) {
    plat::InjectKey(0x41, true, std::wstring(1, ch));
    plat::InjectKey(0x41, false);
  }
  plat::testing::Pump();
  EXPECT_EQ(pin->GetText(), L"1234");  // digits only, at most four
  DestroyWindow(w.GetHWND());
}

// A one-line field keeps the keys it uses; Enter (after "return") and
// Escape, which it has no use for, go on to its window as key-downs.
TEST_F(ControlsTest, AnEditKeepsItsOwnKeysAndHandsEnterAndEscapeToItsWindow) {
  KitWindow w(LR"(<VerticalLayout><Edit name="edit" height="28"/><Control/></VerticalLayout>)");
  std::vector<int> passed;
  w.hook = [&](UINT msg, WPARAM wParam, LPARAM, LRESULT*) {
    if (msg == WM_KEYDOWN) passed.push_back(static_cast<int>(wParam));
    return false;
  };
  ASSERT_TRUE(w.Open());
  auto* edit = static_cast<CEditUI*>(w.Find(L"edit"));
  w.Click(L"edit");
  const HWND native = edit->GetNativeWindow();
  ASSERT_NE(native, nullptr);
  auto setClipboard = [](const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL mem = GlobalAlloc(0, (text.size() + 1) * sizeof(wchar_t));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(GlobalLock(mem)));
    GlobalUnlock(mem);
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
  };
  auto clipboard = [] {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
      text = static_cast<const wchar_t*>(GlobalLock(mem));
      GlobalUnlock(mem);
    }
    CloseClipboard();
    return text;
  };
  // Each from "abcd" with the selection from..to and "XY" on the clipboard.
  const struct {
    const char* what;
    int vk, held, from, to;
    const wchar_t* text;
    DWORD selFrom, selTo;
    const wchar_t* clip;
  } cases[] = {
      {"a letter", 'E', 0, 4, 4, L"abcde", 5, 5, L"XY"},
      {"Left", VK_LEFT, 0, 2, 2, L"abcd", 1, 1, L"XY"},
      {"Right", VK_RIGHT, 0, 2, 2, L"abcd", 3, 3, L"XY"},
      {"Up", VK_UP, 0, 2, 2, L"abcd", 2, 2, L"XY"},
      {"Down", VK_DOWN, 0, 2, 2, L"abcd", 2, 2, L"XY"},
      {"Home", VK_HOME, 0, 2, 2, L"abcd", 0, 0, L"XY"},
      {"End", VK_END, 0, 2, 2, L"abcd", 4, 4, L"XY"},
      {"Delete", VK_DELETE, 0, 1, 1, L"acd", 1, 1, L"XY"},
      {"Backspace", VK_BACK, 0, 1, 1, L"bcd", 0, 0, L"XY"},
      {"Ctrl+A", 'A', VK_CONTROL, 1, 1, L"abcd", 0, 4, L"XY"},
      {"Ctrl+C", 'C', VK_CONTROL, 1, 3, L"abcd", 1, 3, L"bc"},
      {"Ctrl+X", 'X', VK_CONTROL, 1, 3, L"ad", 1, 1, L"bc"},
      {"Ctrl+V", 'V', VK_CONTROL, 1, 3, L"aXYd", 3, 3, L"XY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    edit->SetText(L"abcd");
    SendMessageW(native, EM_SETSEL, static_cast<WPARAM>(c.from), c.to);
    setClipboard(L"XY");
    PressKey(c.vk, c.held);
    EXPECT_EQ(edit->GetText(), c.text);
    DWORD a = 0, b = 0;
    SendMessageW(native, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, c.selFrom);
    EXPECT_EQ(b, c.selTo);
    EXPECT_EQ(clipboard(), c.clip);
    EXPECT_EQ(GetFocus(), native);
  }
  EXPECT_TRUE(passed.empty());
  EXPECT_TRUE(w.log.Of(L"return").empty());

  edit->SetText(L"abcd");
  PressKey(VK_RETURN);
  EXPECT_EQ(w.log.Of(L"return", L"edit").size(), 1u);
  EXPECT_EQ(passed, std::vector<int>{VK_RETURN});
  PressKey(VK_ESCAPE);
  EXPECT_EQ(passed, (std::vector<int>{VK_RETURN, VK_ESCAPE}));
  EXPECT_EQ(w.log.Of(L"return", L"edit").size(), 1u);
  EXPECT_EQ(edit->GetText(), L"abcd");  // neither types anything
  EXPECT_EQ(edit->GetNativeWindow(), native);
  DestroyWindow(w.GetHWND());
}

TEST_F(ControlsTest, NativeEditAnswersItsMessagesAndUsesTheClipboard) {
  ASSERT_TRUE(RegisterNativeEditClass());
  struct Parent {
    std::vector<WORD> codes;
    int colorAsks = 0;
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  } parent;
  plat::testing::LogClass cls(L"EditParent");
  cls.SetHook([&](HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT* r) {
    if (msg == WM_COMMAND) parent.codes.push_back(HIWORD(wParam));
    if (msg == WM_CTLCOLOREDIT) {
      ++parent.colorAsks;
      SetTextColor(reinterpret_cast<HDC>(wParam), RGB(200, 0, 0));
      *r = reinterpret_cast<LRESULT>(parent.brush);
      return true;
    }
    return false;
  });
  HWND host = CreateWindowExW(0, L"EditParent", L"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr,
                              nullptr, nullptr);
  HWND edit = CreateWindowExW(0, WC_EDIT, L"hello world", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 200, 24,
                              host, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetWindowTextLengthW(edit), 11);
  SendMessageW(edit, EM_SETSEL, 0, 5);
  DWORD a = 0, b = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a * 100 + b, 5u);
  SendMessageW(edit, WM_CUT, 0, 0);
  EXPECT_EQ(GetWindowTextString(edit), L" world");
  SendMessageW(edit, EM_SETSEL, 6, 6);
  SendMessageW(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(GetWindowTextString(edit), L" worldhello");
  EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
  SendMessageW(edit, WM_UNDO, 0, 0);
  EXPECT_EQ(GetWindowTextString(edit), L" world");
  parent.codes.clear();
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"!"));
  EXPECT_EQ(parent.codes, (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));
  // Ctrl+V from the keyboard pastes once; its control character alone (what
  // a window that keeps the key-downs lets through) pastes too.
  SetWindowTextW(edit, L"ab");
  SendMessageW(edit, EM_SETSEL, 0, 1);
  SendMessageW(edit, WM_COPY, 0, 0);
  SendMessageW(edit, EM_SETSEL, 2, 2);
  SetForegroundWindow(host);
  SetFocus(edit);
  plat::InjectKey(VK_CONTROL, true);
  plat::InjectKey('V', true);
  plat::InjectKey('V', false);
  plat::InjectKey(VK_CONTROL, false);
  plat::testing::Pump();
  EXPECT_EQ(GetWindowTextString(edit), L"aba");
  SendMessageW(edit, WM_CHAR, 0x16, 0);
  EXPECT_EQ(GetWindowTextString(edit), L"abaa");
  SendMessageW(edit, WM_CHAR, 0x1A, 0);  // Ctrl+Z
  EXPECT_EQ(GetWindowTextString(edit), L"aba");
  SetWindowTextW(edit, L" world!");
  SendMessageW(edit, EM_LIMITTEXT, 8, 0);
  parent.codes.clear();
  SendMessageW(edit, EM_SETSEL, 0, 0);
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"12345"));
  EXPECT_EQ(GetWindowTextString(edit), L"1 world!");
  EXPECT_EQ(parent.codes.front(), EN_MAXTEXT);
  SendMessageW(edit, EM_SETPASSWORDCHAR, L'*', 0);
  EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_PASSWORD);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  OpenClipboard(nullptr);
  EmptyClipboard();
  CloseClipboard();
  SendMessageW(edit, WM_COPY, 0, 0);  // a password is never copied
  OpenClipboard(nullptr);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  CloseClipboard();
  UpdateWindow(host);
  plat::testing::Pump();
  EXPECT_GE(parent.colorAsks, 1);  // colours come from the parent
  DestroyWindow(host);
  DeleteObject(parent.brush);
}

