/*
 * Drives the layout builder from XML strings and checks the resulting control tree, the values set
 * on the paint manager, or the reason kept when a layout is refused. Most cases go through a
 * fixture that holds one builder and owns the last tree built. Tests that need a callback or a
 * parent call Create directly. The last test needs no builder and exercises the attribute value
 * parsers on their own.
 */
#include "platform/kit/ui_builder.h"

#include <gtest/gtest.h>

#include "core/log_testcapture.h"
#include "platform/kit/test_kit.h"

using namespace DuiLib;
using namespace kittest;

namespace {

// Holds the builder and the tree it last made, so a test can compare a result with the error text
// of the same builder.
class BuilderTest : public KitTest {
 protected:
  // Replaces the owned tree, so a pointer from an earlier call dangles after the next one. A
  // refused layout stores null and simply frees the previous tree.
  CControlUI* Build(const std::wstring& xml, CPaintManagerUI* pm = nullptr) {
    CControlUI* c = builder.Create(xml.c_str(), nullptr, nullptr, pm);
    owned.reset(c);
    return c;
  }
  CDialogBuilder builder;
  // Outlives the locals of a test body. A tree built with a local paint manager must therefore be
  // released from here before that manager goes away.
  std::unique_ptr<CControlUI> owned;
};

}  // namespace

TEST_F(BuilderTest, StockTagsMakeTheirControls) {
  struct Case {
    const wchar_t* tag;
    const wchar_t* cls;
    const wchar_t* iface;
  } cases[] = {
      {L"VerticalLayout", L"VerticalLayoutUI", L"VerticalLayout"},
      {L"HorizontalLayout", L"HorizontalLayoutUI", L"HorizontalLayout"},
      {L"TabLayout", L"TabLayoutUI", L"TabLayout"},
      {L"TileLayout", L"TileLayoutUI", L"TileLayout"},
      {L"Container", L"ContainerUI", L"Container"},
      {L"Control", L"ControlUI", L"Control"},
      {L"Label", L"LabelUI", L"Label"},
      {L"Text", L"TextUI", L"Text"},
      {L"Button", L"ButtonUI", L"Button"},
      {L"Option", L"OptionUI", L"Option"},
      {L"CheckBox", L"CheckBoxUI", L"CheckBox"},
      {L"Edit", L"EditUI", L"Edit"},
      {L"Combo", L"ComboUI", L"Combo"},
      {L"List", L"ListUI", L"List"},
      {L"ListHeader", L"ListHeaderUI", L"ListHeader"},
      {L"ListHeaderItem", L"ListHeaderItemUI", L"ListHeaderItem"},
      {L"ListContainerElement", L"ListContainerElementUI", L"ListContainerElement"},
      {L"ListLabelElement", L"ListLabelElementUI", L"ListLabelElement"},
      {L"Progress", L"ProgressUI", L"Progress"},
      {L"Slider", L"SliderUI", L"Slider"},
      {L"ScrollBar", L"ScrollBarUI", L"ScrollBar"},
  };
  // The ASSERT guards the dereferences after it and ends the whole test at the first tag that
  // fails, so later tags then go unchecked.
  for (const auto& c : cases) {
    std::wstring xml = std::wstring(L"<") + c.tag + L" name=\"x\"/>";
    CControlUI* ctl = Build(xml);
    ASSERT_NE(ctl, nullptr) << WideToUtf8(c.tag) << ": " << WideToUtf8(builder.GetLastErrorMessage().str());
    EXPECT_STREQ(ctl->GetClass(), c.cls);
    EXPECT_NE(ctl->GetInterface(c.iface), nullptr) << WideToUtf8(c.tag);
    EXPECT_EQ(ctl->GetName(), L"x");
  }
}

TEST_F(BuilderTest, WindowAttributesFontsDefaultsAndTree) {
  CPaintManagerUI pm;
  CControlUI* root = Build(LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="600,450" sizebox="4,4,6,6" caption="0,0,0,32" roundcorner="5,5" mininfo="300,200">
  <Font name="Noto Sans CJK SC" size="14" bold="true"/>
  <Font name="Noto Sans CJK SC" size="18" default="true"/>
  <Default name="Button" value="textcolor=&quot;#FF112233&quot; height=&quot;28&quot;"/>
  <VerticalLayout name="root" bkcolor="#FFFFFFFF" inset="1,2,3,4">
    <Label name="title" text="文件" font="0"/>
    <HorizontalLayout height="30" childpadding="8">
      <Button name="ok" text="确定" width="80"/>
      <Button name="cancel" text="取消" width="80" textcolor="#FF445566"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)",
                          &pm);
  ASSERT_NE(root, nullptr) << WideToUtf8(builder.GetLastErrorMessage().str());
  EXPECT_EQ(pm.GetInitSize().cx, 600);
  EXPECT_EQ(pm.GetInitSize().cy, 450);
  EXPECT_EQ(pm.GetSizeBox().right, 6);
  EXPECT_EQ(pm.GetCaptionRect().bottom, 32);
  EXPECT_EQ(pm.GetRoundCorner().cx, 5);
  EXPECT_EQ(pm.GetMinInfo().cy, 200);
  // Two Font elements give a count of one: the one marked default="true" is reached through
  // GetDefaultFontInfo instead, which leaves the 14 bold font at index 0.
  EXPECT_EQ(pm.GetCustomFontCount(), 1u);
  EXPECT_TRUE(pm.GetFontInfo(0)->bBold);
  EXPECT_EQ(pm.GetDefaultFontInfo()->iSize, 18);
  // release() stops the fixture from deleting the tree after pm, a local, has been destroyed. The
  // lookups below go through pm, so the tree is attached first.
  pm.AttachDialog(owned.release());
  auto* ok = static_cast<CButtonUI*>(pm.FindControl(L"ok"));
  auto* cancel = static_cast<CButtonUI*>(pm.FindControl(L"cancel"));
  ASSERT_TRUE(ok && cancel);
  EXPECT_EQ(ok->GetTextColor(), 0xFF112233u);  // the default list for the tag
  EXPECT_EQ(cancel->GetTextColor(), 0xFF445566u);  // own attributes come after it
  EXPECT_EQ(ok->GetFixedHeight(), 28);
  EXPECT_EQ(ok->GetText(), L"确定");
  auto* root2 = static_cast<CContainerUI*>(pm.GetRoot());
  EXPECT_EQ(root2->GetInset().bottom, 4);
  // Only direct children count: the label and the inner row. The two buttons belong to the row.
  EXPECT_EQ(root2->GetCount(), 2);
}

TEST_F(BuilderTest, BadLayoutsAreRefusedWithAReason) {
  // The file names itself as its include, so the case that pulls it in must be stopped by the
  // cycle check rather than recurse.
  skin.Write("loop.xml", "<VerticalLayout><Include source=\"loop.xml\"/></VerticalLayout>");
  std::wstring deep;
  // 70 open tags pass the limit of 64, and the matching close tags keep the text well-formed, so
  // depth is the only thing wrong with it.
  for (int i = 0; i < 70; ++i) deep += L"<VerticalLayout>";
  for (int i = 0; i < 70; ++i) deep += L"</VerticalLayout>";
  std::wstring many = L"<VerticalLayout>";
  // 20001 children plus their parent make 20002 elements, just past the limit of 20000, at a depth
  // of only two.
  for (int i = 0; i < 20001; ++i) many += L"<Control/>";
  many += L"</VerticalLayout>";
  struct Case {
    std::wstring xml;
    const wchar_t* reason;
  } cases[] = {
      {L"<VerticalLayout><Button></VerticalLayout>", L"not well-formed"},
      {L"", L"empty layout"},
      {L"nothing.xml", L"nothing.xml: not found"},
      {L"<VerticalLayout><Gadget/></VerticalLayout>", L"unknown tag <Gadget>"},
      {L"<Button width=\"wide\"/>", L"not a number"},
      {L"<Button padding=\"1,2,3\"/>", L"not a rectangle"},
      {L"<Button bkcolor=\"#GG0000\"/>", L"not a colour"},
      {L"<Button normalimage=\"missing.png\"/>", L"picture not found: missing.png"},
      {L"<Button normalimage=\"file='missing.png' dest='0,0,1,1'\"/>", L"picture not found: missing.png"},
      {L"<Button width=\"99999\"/>", L"out of range"},
      {L"<Window size=\"100000,20\"><Control/></Window>", L"out of range"},
      {deep, L"nesting deeper than 64"},
      {many, L"more than 20000 elements"},
      {L"<VerticalLayout><Include source=\"loop.xml\"/></VerticalLayout>", L"includes itself"},
      {L"<Label><Button/></Label>", L"cannot hold controls"},
      {L"<Window><Font size=\"0\"/><Control/></Window>", L"not a font size"},
      {L"<Window/>", L"no control"},
  };
  // EXPECT is used throughout, so one failing case does not hide the rest.
  for (const auto& c : cases) {
    // Made anew for each case, so a refusal logged for an earlier layout cannot satisfy the log
    // check of this one.
    ScopedLogCapture log;
    CControlUI* ctl = Build(c.xml);
    EXPECT_EQ(ctl, nullptr) << WideToUtf8(c.reason);
    std::wstring why = builder.GetLastErrorMessage().str();
    EXPECT_NE(why.find(c.reason), std::wstring::npos) << WideToUtf8(why);
    EXPECT_NE(log.Text().find("layout refused"), std::string::npos) << WideToUtf8(c.reason);
  }
}

// With a parent given, the text may hold several top-level elements. The first two labels are
// valid and the third fails, yet the count must stay at the one child added beforehand: no partial
// result is left behind.
TEST_F(BuilderTest, ErrorsNameTheLineAndLeaveTheParentAsItWas) {
  CVerticalLayoutUI parent;
  parent.Add(new CLabelUI);
  CControlUI* c = builder.Create(L"<Label text=\"a\"/>\n<Label text=\"b\"/>\n<Label width=\"x\"/>", nullptr, nullptr,
                                 nullptr, &parent);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(builder.GetLastErrorMessage().Find(L"line 3"), -1) << WideToUtf8(builder.GetLastErrorMessage().str());
  EXPECT_EQ(parent.GetCount(), 1);
}

// A missing picture refuses the whole layout, so a non-null root also shows that both image paths
// were found. count="2" inserts the part twice: one button plus two labels makes three, and index
// 2 is the second copy.
TEST_F(BuilderTest, ImagesAndIncludesComeFromTheResourceFolder) {
  skin.Write("part.xml", "<Label name=\"inc\" bkimage=\"sub\\icon.png\"/>");
  CControlUI* root = Build(
      L"<VerticalLayout><Button normalimage=\"file='btn.png' corner='2,2,2,2'\"/>"
      L"<Include source=\"part.xml\" count=\"2\"/></VerticalLayout>");
  ASSERT_NE(root, nullptr) << WideToUtf8(builder.GetLastErrorMessage().str());
  auto* box = static_cast<CContainerUI*>(root);
  ASSERT_EQ(box->GetCount(), 3);
  EXPECT_EQ(box->GetItemAt(2)->GetName(), L"inc");
}

TEST_F(BuilderTest, RegisteredTagsAndCallbackMakeOtherControls) {
  struct Callback : IDialogBuilderCallback {
    // Returns null for every tag but Custom, which tells the builder that the callback has no
    // control for it.
    CControlUI* CreateControl(LPCTSTR cls) override {
      return std::wcscmp(cls, L"Custom") == 0 ? new CLabelUI : nullptr;
    }
  } callback;
  // The registry is static, so the tag is not tied to this fixture's builder.
  CDialogBuilder::RegisterControl(L"Registered", []() -> CControlUI* { return new CButtonUI; });
  // Build passes no callback, so Create is called directly and the result is handed to owned by
  // hand.
  CControlUI* c = builder.Create(L"<HorizontalLayout><Registered/><Custom/></HorizontalLayout>", nullptr, &callback);
  owned.reset(c);
  ASSERT_NE(c, nullptr);
  auto* box = static_cast<CContainerUI*>(c);
  EXPECT_STREQ(box->GetItemAt(0)->GetClass(), L"ButtonUI");
  EXPECT_STREQ(box->GetItemAt(1)->GetClass(), L"LabelUI");
}

// The Parse functions for numbers, colours, sizes and rectangles report whether the whole text
// fits; the To functions return a value directly and fill in what is absent.
TEST(AttributeValues, ParseStrictlyAndConvertLeniently) {
  int i = 0;
  DWORD c = 0;
  SIZE s{};
  RECT r{};
  EXPECT_TRUE(attr::ParseInt(L"-12", i));
  EXPECT_EQ(i, -12);
  EXPECT_FALSE(attr::ParseInt(L"12px", i));
  EXPECT_FALSE(attr::ParseInt(L"", i));
  EXPECT_TRUE(attr::ParseColor(L"#FF00AA11", c));
  EXPECT_EQ(c, 0xFF00AA11u);
  EXPECT_TRUE(attr::ParseColor(L"00AA11", c));
  EXPECT_EQ(c, 0x0000AA11u);  // no alpha written, none taken
  EXPECT_FALSE(attr::ParseColor(L"#", c));
  // Nine hex digits would not fit the 32-bit colour, which holds eight.
  EXPECT_FALSE(attr::ParseColor(L"#123456789", c));
  EXPECT_TRUE(attr::ParseSize(L"3x4", s));  // any single separator
  EXPECT_EQ(s.cy, 4);
  EXPECT_FALSE(attr::ParseSize(L"3,,4", s));
  EXPECT_TRUE(attr::ParseRect(L"1,2,3,4", r));
  EXPECT_EQ(r.right, 3);
  EXPECT_FALSE(attr::ParseRect(L"1,2,3,4,5", r));
  // ParseBool returns the value itself, not success: just the exact lower-case word gives true
  // here, so "True" and "1" read as false.
  EXPECT_TRUE(attr::ParseBool(L"true"));
  EXPECT_FALSE(attr::ParseBool(L"True"));
  EXPECT_FALSE(attr::ParseBool(L"1"));
  // Two numbers fill left and top and the rest stay 0, whereas a padding of "1,2,3" is refused by
  // the builder above.
  EXPECT_EQ(attr::ToRect(L"5,6").top, 6);
  EXPECT_EQ(attr::ToRect(L"5,6").right, 0);
  EXPECT_EQ(attr::ToColor(L"#FFFF0000"), 0xFFFF0000u);
}
