// The tree view and the tree file list.
#include "kitext/controls_test_util.h"
#include "kitext/file_list.h"
#include "kitext/tree_text.h"
#include "kitext/tree_view.h"

namespace {

using namespace DuiLib;
using ctltest::ControlsTest;

// Eight nodes on three levels. Their rows count in tree order whether shown or not: a 0, a1 1, a1x
// 2, a1y 3, a2 4, a3 5, a3x 6, b 7. The tests below rely on these numbers, so adding or moving a
// node here shifts them.
const wchar_t* kTree = LR"(<Window size="300,300"><VerticalLayout>
  <TreeView name="tree" visiblefolderbtn="true" visiblecheckbtn="true" itemtextpadding="2,0,0,0">
    <TreeNode name="a" text="家庭相册">
      <TreeNode name="a1" text="2024">
        <TreeNode name="a1x" text="海边.jpg"/>
        <TreeNode name="a1y" text="古镇.jpg"/>
      </TreeNode>
      <TreeNode name="a2" text="readme.txt"/>
      <TreeNode name="a3" text="单个"><TreeNode name="a3x" text="唯一.png"/></TreeNode>
    </TreeNode>
    <TreeNode name="b" text="Documents"/>
  </TreeView>
</VerticalLayout></Window>)";

// Keeps raw pointers to the view and its nodes, which belong to the window's tree. A test that
// removes a subtree must not use that subtree's entries in the map afterwards.
class TreeTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    Open(kTree, 300, 300);
    tree = Find<CTreeViewUI>(L"tree");
    // Finds nodes by name whether or not their rows are shown; a1 and the deeper nodes start
    // hidden and are still needed by the tests.
    for (const wchar_t* n : {L"a", L"a1", L"a1x", L"a1y", L"a2", L"a3", L"a3x", L"b"}) nodes[n] = Find<CTreeNodeUI>(n);
  }
  // Walks the rows by index, so a comparison with the result checks the row order as well as which
  // rows are visible.
  std::vector<std::wstring> Shown() {
    std::vector<std::wstring> out;
    for (int i = 0; i < tree->GetCount(); ++i)
      if (tree->GetItemAt(i)->IsVisible()) out.push_back(tree->GetItemAt(i)->GetName().str());
    return out;
  }
  // Reports checked nodes in row order, including those whose rows are hidden under a collapsed
  // parent.
  std::vector<std::wstring> Checked() {
    std::vector<std::wstring> out;
    CStdPtrArray on = tree->GetAllSelCheckNode();
    for (int i = 0; i < on.GetSize(); ++i) out.push_back(static_cast<CControlUI*>(on[i])->GetName().str());
    return out;
  }
  // Works through the folder button instead of calling the node's Expand, so the button's change
  // has to reach the rows. Meant for nodes with children, as a leaf shows no folder button.
  void Expand(const wchar_t* n, bool on) { nodes[n]->GetFolderButton()->Selected(on, true); }

  CTreeViewUI* tree = nullptr;
  std::map<std::wstring, CTreeNodeUI*> nodes;
};

TEST_F(TreeTest, LayoutNodesBecomeRowsInTreeOrder) {
  ASSERT_EQ(tree->GetCount(), 8);
  const wchar_t* order[] = {L"a", L"a1", L"a1x", L"a1y", L"a2", L"a3", L"a3x", L"b"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(tree->GetItemAt(i)->GetName(), order[i]);
  EXPECT_EQ(nodes[L"a1x"]->GetParentNode(), nodes[L"a1"]);
  EXPECT_EQ(nodes[L"a1"]->GetCountChild(), 2);
  // Counted among the siblings: a2 is the second child of a, so 1, although its row is 4.
  EXPECT_EQ(nodes[L"a2"]->GetNodeIndex(), 1);
  // For a node at the top level the index is its row, 7, and not its place among the top-level
  // nodes, which would be 1.
  EXPECT_EQ(nodes[L"b"]->GetNodeIndex(), 7);
  EXPECT_EQ(nodes[L"a1"]->GetTreeIndex(), 1);
  EXPECT_EQ(nodes[L"a1x"]->GetItemText(), L"海边.jpg");
  // Indentation grows by the expand width per level.
  EXPECT_EQ(nodes[L"a1"]->GetDottedLine()->GetFixedWidth(), 17);
  // One unit plus 16, the default expand width, for each level above: 1 + 16 = 17 for a1, and 17 +
  // 16 = 33 here.
  EXPECT_EQ(nodes[L"a1x"]->GetDottedLine()->GetFixedWidth(), 33);
  // Nodes start collapsed, so only the top level shows.
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"a", L"b"}));
}

TEST_F(TreeTest, ExpandingAndCollapsingAtDepth) {
  Expand(L"a", true);
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"a", L"a1", L"a2", L"a3", L"b"}));
  EXPECT_TRUE(nodes[L"a"]->GetVisibleTag());
  Expand(L"a1", true);
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"a", L"a1", L"a1x", L"a1y", L"a2", L"a3", L"b"}));
  // Collapsing the top hides everything under it, the expanded middle level too.
  Expand(L"a", false);
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"a", L"b"}));
  // a1 was hidden but never collapsed itself, so opening a again brings back a1x and a1y without
  // touching a1.
  Expand(L"a", true);
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"a", L"a1", L"a1x", L"a1y", L"a2", L"a3", L"b"}));
  // A double click toggles a node with a folder button; a leaf has none.
  window->Paint();
  // Two clicks on one spot make the double click. The paint before them gives the rows the
  // positions Mid reads. a1 is expanded at this point, so the toggle collapses it.
  Click(Mid(nodes[L"a1"]));
  Click(Mid(nodes[L"a1"]));
  EXPECT_FALSE(nodes[L"a1"]->IsExpanded());
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"a", L"a1", L"a2", L"a3", L"b"}));
  auto dbl = Notes(L"itemdbclick");
  ASSERT_FALSE(dbl.empty());
  EXPECT_EQ(dbl.back().code, 0);
  Click(Mid(nodes[L"a2"]));
  Click(Mid(nodes[L"a2"]));
  EXPECT_FALSE(nodes[L"a2"]->IsExpanded());
  // A direct call is refused on a leaf too, and the return value says so.
  EXPECT_FALSE(nodes[L"a2"]->Expand(true));
}

TEST_F(TreeTest, LeavesKeepTheFolderButtonsPlace) {
  auto* a1 = nodes[L"a1"];
  auto* a2 = nodes[L"a2"];
  Expand(L"a", true);
  EXPECT_TRUE(a1->GetFolderButton()->IsVisible());
  EXPECT_FALSE(a1->GetFolderOccupy()->IsVisible());
  EXPECT_FALSE(a2->GetFolderButton()->IsVisible());
  EXPECT_TRUE(a2->GetFolderOccupy()->IsVisible());
  EXPECT_TRUE(a2->GetCheckBox()->IsVisible());
  // Positions are only meaningful after layout, so paint before comparing them.
  window->Paint();
  // a1 and a2 are on the same level and have equal indentation; the label standing in for the
  // button must therefore be as wide as the button for the item buttons to line up.
  EXPECT_EQ(a1->GetItemButton()->GetPos().left, a2->GetItemButton()->GetPos().left);
  // Turning folder buttons off leaves the rows as they are.
  tree->SetAttribute(L"visiblefolderbtn", L"false");
  EXPECT_TRUE(a1->GetFolderButton()->IsVisible());
  tree->SetVisibleCheckBtn(false);
  // Unlike the folder setting above, the check box setting reaches rows that already exist.
  EXPECT_FALSE(a2->GetCheckBox()->IsVisible());
}

TEST_F(TreeTest, CheckBoxesPropagateDownAndUp) {
  // Drops notifications from opening the window, so the count below covers only this change.
  window->log.notes.clear();
  nodes[L"a"]->CheckBoxSelected(true);
  EXPECT_EQ(Checked(), (std::vector<std::wstring>{L"a", L"a1", L"a1x", L"a1y", L"a2", L"a3", L"a3x"}));
  // One for a and one for each of its six descendants; more may arrive as parents are looked at
  // again, hence a lower bound.
  EXPECT_GE(Notes(L"selectchanged").size(), 7u);
  // The last child that was on goes off under a parent that is on: the parent
  // goes off and tells, so the grandparent is looked at again (some of its
  // children on: off, quietly).
  nodes[L"a3x"]->CheckBoxSelected(false);
  // a3 had only a3x, so it goes off and tells; a then finds a1 and a2 on but a3 off, and goes off
  // while those two stay on.
  EXPECT_EQ(Checked(), (std::vector<std::wstring>{L"a1", L"a1x", L"a1y", L"a2"}));
  // Turning on the last child box that was off turns the parent on quietly:
  // the grandparent is not told.
  nodes[L"a3x"]->CheckBoxSelected(true);
  // All three children of a are on again, yet a stays off, because a3 came on without telling it.
  EXPECT_EQ(Checked(), (std::vector<std::wstring>{L"a1", L"a1x", L"a1y", L"a2", L"a3", L"a3x"}));
  // One child of several going off turns the parent off quietly.
  nodes[L"a1x"]->CheckBoxSelected(false);
  // a1y is still on, so a1 goes off for having only some of its children on, and a1y keeps its
  // state.
  EXPECT_EQ(Checked(), (std::vector<std::wstring>{L"a1y", L"a2", L"a3", L"a3x"}));
  nodes[L"a1x"]->CheckBoxSelected(true);
  EXPECT_EQ(Checked(), (std::vector<std::wstring>{L"a1", L"a1x", L"a1y", L"a2", L"a3", L"a3x"}));
  // A box set to what it is still tells, and runs down the subtree.
  nodes[L"a"]->CheckBoxSelected(false);
  // a was already off before this call, so the clearing of its descendants cannot depend on a's
  // own state changing.
  EXPECT_TRUE(Checked().empty());
  nodes[L"b"]->CheckBoxSelected(true);
  EXPECT_EQ(Checked(), (std::vector<std::wstring>{L"b"}));
}

TEST_F(TreeTest, QueriesAndSelection) {
  Expand(L"a", true);
  window->Paint();
  // A start value that is neither a row nor the -1 of a miss, so both checks below prove that the
  // index was written.
  int index = -2;
  EXPECT_EQ(tree->FindControlByPoint(Mid(nodes[L"a2"]), &index), nodes[L"a2"]);
  // Hidden rows count: a2 is the third visible row, but a1x and a1y lie before it, giving 4.
  EXPECT_EQ(index, 4);
  EXPECT_EQ(tree->FindControlByPoint(POINT{5, 290}, &index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(tree->GetCurSelNode(), nullptr);
  EXPECT_TRUE(tree->SetSelectItem(1, false));
  EXPECT_EQ(tree->GetCurSelNode(), nodes[L"a1"]);
  EXPECT_TRUE(nodes[L"a1"]->IsSelected());
  // A disabled row refuses selection, and the refusal leaves the earlier selection on a1 in place.
  nodes[L"a2"]->SetEnabled(false);
  EXPECT_FALSE(tree->SetSelectItem(4, false));
  EXPECT_EQ(tree->GetCurSelNode(), nodes[L"a1"]);
  EXPECT_FALSE(tree->SetSelectItem(-1, false));
  tree->UnSelectAllItems();
  EXPECT_EQ(tree->GetCurSelNode(), nullptr);
  // A right press reports the row, asynchronously.
  Press(Mid(nodes[L"b"]), VK_RBUTTON);
  Release(Mid(nodes[L"b"]), VK_RBUTTON);
  auto right = Notes(L"itemrbuttonclick");
  // The press and release together give exactly one notification.
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].code, 199);
  // The row of b with hidden rows included, the same numbering as GetItemAt.
  EXPECT_EQ(right[0].wParam, 7u);
}

TEST_F(TreeTest, RemovingSubtreesAndAddingPastTheEnd) {
  // A row without children is not removed by index.
  EXPECT_TRUE(tree->RemoveAt(4));
  // The call above returns true even though nothing went, so only the count tells whether a row
  // was removed.
  EXPECT_EQ(tree->GetCount(), 8);
  // Past the end: where AddChildNode would put it, after the whole subtree.
  auto* extra = new CTreeNodeUI;
  extra->SetName(L"extra");
  extra->SetItemText(L"新建文件夹");
  ASSERT_TRUE(nodes[L"a"]->AddAt(extra, 99));
  // a has three children, so index 99 means the end. The last row of its subtree is a3x at 6,
  // which puts the new row at 7 and moves b to 8.
  EXPECT_EQ(extra->GetTreeIndex(), 7);
  EXPECT_EQ(nodes[L"a"]->GetChildNode(3), extra);
  // a is still collapsed, and a child joining it takes that state.
  EXPECT_FALSE(extra->IsVisible());
  auto* early = new CTreeNodeUI;
  ASSERT_TRUE(nodes[L"a"]->AddAt(early, 0));
  // The first child goes directly below its parent's row, ahead of a1 and its subtree.
  EXPECT_EQ(early->GetTreeIndex(), 1);
  EXPECT_EQ(nodes[L"a"]->GetChildNode(0), early);
  // The whole subtree of a goes with it.
  EXPECT_TRUE(tree->RemoveAt(0));
  // Pending messages are run before counting. Of the ten rows, nine belonged to a with its two new
  // children, leaving only b.
  plat::testing::Pump();
  ASSERT_EQ(tree->GetCount(), 1);
  EXPECT_EQ(tree->GetItemAt(0)->GetName(), L"b");
}

// A nested node joins its parent before its own attributes and children, so
// the indentation a layout gives each level is the one its children get.
TEST_F(ControlsTest, LayoutNodesJoinTheirParentBeforeTheirAttributes) {
  Open(LR"(<Window size="300,200"><VerticalLayout>
    <TreeView name="tree">
      <TreeNode name="p" text="p" expendwidth="30">
        <TreeNode name="q" text="q" expendwidth="40" itemattr="group=&quot;own&quot;">
          <TreeNode name="r" text="r"/>
        </TreeNode>
      </TreeNode>
    </TreeView>
  </VerticalLayout></Window>)",
       300, 200);
  auto* q = Find<CTreeNodeUI>(L"q");
  auto* r = Find<CTreeNodeUI>(L"r");
  ASSERT_TRUE(q && r);
  // A node is indented by its parent's expand width, not its own, so q's 40 does not count here.
  EXPECT_EQ(q->GetDottedLine()->GetFixedWidth(), 1 + 30);
  // q's indentation of 31 plus q's own width of 40 gives 71. Had r joined before q's attributes
  // were read, it would have got the default 16 instead.
  EXPECT_EQ(r->GetDottedLine()->GetFixedWidth(), 1 + 30 + 40);
  // The node's own attributes win over what joining gave it.
  EXPECT_EQ(std::wstring(q->GetItemButton()->GetGroup()), L"own");
  // r sets no group itself; it takes the one q already had when r joined.
  EXPECT_EQ(std::wstring(r->GetItemButton()->GetGroup()), L"own");
  EXPECT_EQ(Find<CTreeViewUI>(L"tree")->GetCount(), 3);
}

// A node outside any tree ends its level; a bad value in a nested node
// refuses the layout and leaves nothing behind.
TEST_F(ControlsTest, LayoutNodesOutsideATreeOrWithBadValues) {
  Open(LR"(<Window size="300,200"><VerticalLayout name="box">
    <Label name="before"/>
    <TreeNode name="stray" text="x"/>
    <Label name="after"/>
  </VerticalLayout></Window>)",
       300, 200);
  EXPECT_TRUE(Find<CLabelUI>(L"before"));
  EXPECT_FALSE(window->Find(L"stray"));
  // The stray node stops the reading of its container, so siblings before it exist and those after
  // it do not.
  EXPECT_FALSE(window->Find(L"after"));
  CDialogBuilder builder;
  CPaintManagerUI pm;
  // The bad colour sits on the middle node, with a parent already built above it and a child
  // below, and the whole result is still null.
  EXPECT_EQ(builder.Create(LR"(<TreeView><TreeNode text="a"><TreeNode text="b" itemtextcolor="nope">
      <TreeNode text="c"/></TreeNode></TreeNode></TreeView>)",
                           nullptr, nullptr, &pm),
            nullptr);
}

TEST_F(TreeTest, AttributesOfTheViewAndTheNodes) {
  // The values just outside the accepted range of 1 to 260. Any result outside that range passes,
  // since it means no limit.
  for (const wchar_t* v : {L"0", L"261"}) {
    tree->SetAttribute(L"endellipsislength", v);
    EXPECT_FALSE(tree->GetEndEllipsisLength() >= 1 && tree->GetEndEllipsisLength() <= 260) << v;
  }
  // The value is compared with case: only the lower-case form further down turns tips on. While
  // they are off a node returns an empty tip instead of its text.
  tree->SetAttribute(L"tooltips", L"TRUE");
  EXPECT_FALSE(tree->GetToolTipFlag());
  EXPECT_EQ(nodes[L"b"]->GetToolTip(), L"");
  tree->SetAttribute(L"tooltips", L"true");
  EXPECT_EQ(nodes[L"b"]->GetToolTip(), L"Documents");
  auto* b = nodes[L"b"];
  b->SetAttribute(L"itemtextcolor", L"#FF112233");
  EXPECT_EQ(b->GetItemTextColor(), 0xFF112233u);
  // The setter stores the colour and also passes it to the item button, which draws the text.
  EXPECT_EQ(b->GetItemButton()->GetTextColor(), 0xFF112233u);
  b->SetAttribute(L"expendwidth", L"24");
  EXPECT_EQ(b->GetExpendwidth(), 24);
  // The value is itself an attribute list, applied to the loading label.
  b->SetAttribute(L"loadinglabel", L"text=\"加载中\"");
  EXPECT_EQ(b->GetLoadingLabel()->GetText(), L"加载中");
  b->SetVisibleLoadingLabel(true);
  EXPECT_TRUE(b->GetVisibleLoadingLabel());
  // The strip holds all six parts from the start; showing or hiding one changes its visibility,
  // not the count.
  EXPECT_EQ(b->GetTreeNodeHoriznotal()->GetCount(), 6);
}

// ---------------------------------------------------------------- tree file list

class FileListTest : public ControlsTest {
 protected:
  // The expand picture btn.png is drawn while a node is collapsed and fg.png while it is expanded.
  // btn.png also serves as the unchecked box, so it can appear twice in one row's text.
  void SetUp() override {
    ControlsTest::SetUp();
    Open(LR"(<Window size="300,300"><VerticalLayout>
      <FileListUI name="files" expandimage="btn.png" noexpandimage="fg.png" selectedstatusimage="two.png"
                  noselectedstatusimage="btn.png"/>
    </VerticalLayout></Window>)",
         300, 300);
    list = Find<CFileListUI>(L"files");
  }
  // A row's own text is markup, so the plain name is read from the tree node kept in the row's
  // tag.
  std::vector<std::wstring> Shown() {
    std::vector<std::wstring> out;
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->GetItemAt(i)->IsVisible())
        out.push_back(reinterpret_cast<TreeNode*>(list->GetItemAt(i)->GetTag())->data().text.str());
    return out;
  }
  // The x is an offset from the row's left edge, at mid height. Paint first, or the row has no
  // current position.
  static POINT At(TreeNode* n, int x) {
    const RECT& rc = n->data().element->GetPos();
    return POINT{rc.left + x, (rc.top + rc.bottom) / 2};
  }
  CFileListUI* list = nullptr;
};

TEST_F(FileListTest, RowsCarryTheirTreeAsHtmlAndHideUnderCollapsedParents) {
  TreeNode* top = list->AddNode(L"照片");
  TreeNode* mid = list->AddNode(L"2024", top);
  // The last argument makes a node without an expander.
  TreeNode* leaf = list->AddNode(L"海边.jpg", mid, true);
  TreeNode* other = list->AddNode(L"文档");
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"照片", L"文档"}));
  // The path joins the texts from the top-level node down with backslashes; the root adds nothing.
  EXPECT_EQ(mid->data().path, L"照片\\2024");
  EXPECT_EQ(leaf->data().path, L"照片\\2024\\海边.jpg");
  EXPECT_EQ(leaf->data().level, 2);
  // The fixed gaps in leaf's markup: 8 in front, two levels of 24, 8 before the box and 11 in
  // place of the expander, 75 in all. The box picture and the gap after it are not in the sum.
  EXPECT_EQ(leaf->data().text_x, 8 + 48 + 8 + 11);
  EXPECT_EQ(top->data().element->GetText(), L"<x 8><i btn.png>{x 8}{i btn.png }{x 2}照片");
  EXPECT_EQ(leaf->data().element->GetText(), L"<x 8><x 24><x 24>{x 11}{x 8}{i btn.png}{x 2}海边.jpg");
  list->ExpandNode(top);
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"照片", L"2024", L"文档"}));
  EXPECT_EQ(top->data().element->GetText(), L"<x 8><a><i fg.png></a>{x 8}{i btn.png }{x 2}照片");
  list->ExpandNode(mid);
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"照片", L"2024", L"海边.jpg", L"文档"}));
  // Collapsing the top hides the deeper rows even under the expanded middle.
  list->ExpandNode(top);
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"照片", L"文档"}));
  // Leaves, the root and hidden nodes do not expand.
  list->ExpandNode(other);
  list->ExpandNode(list->GetRoot());
  // mid is expanded but hidden under top. If the call went through it would flip the flag to
  // false, which the next check would catch.
  list->ExpandNode(mid);
  EXPECT_TRUE(mid->data().child_visible);
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"照片", L"文档"}));
  // A node added under a collapsed parent starts hidden.
  list->AddNode(L"新文件", top);
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"照片", L"文档"}));
  EXPECT_EQ(list->GetCount(), 5);
}

TEST_F(FileListTest, ClicksExpandSelectAndReport) {
  TreeNode* top = list->AddNode(L"照片");
  TreeNode* child = list->AddNode(L"2024", top);
  TreeNode* flagged = list->AddNode(L"固定", nullptr, true);
  // Gives the node a child, so that its failure to expand below comes from the missing expander
  // and not from having nothing to show.
  list->AddNode(L"inner", flagged);
  window->Paint();
  // On the expander: toggles and, with expand-select, selects.
  Click(At(top, 10));
  EXPECT_TRUE(top->data().child_visible);
  EXPECT_EQ(list->GetSelNode(), top);
  auto clicks = Notes(L"itemclick");
  ASSERT_FALSE(clicks.empty());
  EXPECT_EQ(clicks.back().code, 194);
  EXPECT_EQ(clicks.back().wParam, 1u);
  // The row of child has just become visible and needs a layout before it can be clicked.
  window->Paint();
  Click(At(child, 60));
  EXPECT_EQ(list->GetSelNode(), child);
  EXPECT_STREQ(list->GetSelPath(), L"照片\\2024");
  // A node without expander has no expander range.
  Click(At(flagged, 10));
  EXPECT_FALSE(flagged->data().child_visible);
  // "expandselect" false: the expander toggles without selecting.
  list->SetAttribute(L"expandselect", L"false");
  Click(At(top, 10));
  EXPECT_FALSE(top->data().child_visible);
  // The click leaves nothing selected; an earlier selection is not kept.
  EXPECT_EQ(list->GetSelNode(), nullptr);
  // Only the word false switches this off; 0 leaves it on.
  list->SetAttribute(L"expandselect", L"0");
  EXPECT_TRUE(list->GetExpandSelected());
}

TEST_F(FileListTest, QueriesPicturesAndRemoval) {
  EXPECT_EQ(list->GetSelPath(), nullptr);
  EXPECT_EQ(list->GetSelNode(), nullptr);
  list->SetEndEllipsisLength(261);
  // Lengths outside the range, above or below, are stored as -1.
  EXPECT_EQ(list->GetEndEllipsisLength(), -1);
  list->SetEndEllipsisLength(-4);
  EXPECT_EQ(list->GetEndEllipsisLength(), -1);
  list->SetSpecificImage(L"fg.png");
  TreeNode* top = list->AddNode(L"照片");
  TreeNode* a = list->AddNode(L"a", top);
  list->AddNode(L"a1", a);
  list->AddNode(L"b", top);
  list->AddNode(L"其他");
  list->SelectionBoxNodeCore(top, true);
  // The specific picture stands in the box of the top-level node both on and off, whereas a, one
  // level down, still switches to the checked picture.
  EXPECT_EQ(top->data().box, L"{x 8}{i fg.png}{x 2}");
  list->SelectionBoxNodeCore(top, false);
  EXPECT_EQ(top->data().box, L"{x 8}{i fg.png}{x 2}");
  list->SelectionBoxNodeCore(a, true);
  EXPECT_EQ(a->data().box, L"{x 8}{i two.png}{x 2}");
  SIZE range = list->GetExpanderSizeX(a);
  // The size carries a range along x: cx is its left end and cy its right end, here 30 to 41.
  EXPECT_EQ(range.cx, 30);
  EXPECT_EQ(range.cy, 41);
  range = list->GetSelectionBoxSizeX(a);
  EXPECT_EQ(range.cx, 73);
  EXPECT_EQ(range.cy, 88);
  // The root has no row and so no box; its range is empty.
  EXPECT_EQ(list->GetSelectionBoxSizeX(list->GetRoot()).cy, 0);
  // Only rows of the list are taken.
  auto* stranger = new CListLabelElementUI;
  EXPECT_FALSE(list->Add(stranger));
  // The refused control was not taken over, so it still belongs to the test.
  delete stranger;
  ASSERT_EQ(list->GetCount(), 5);
  EXPECT_TRUE(list->RemoveNode(top));
  EXPECT_FALSE(list->RemoveNode(list->GetRoot()));
  plat::testing::Pump();
  EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"其他"}));
  // The rows and the tree behind them are separate structures, so both are checked: removing top
  // took a, a1 and b from each.
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetRoot()->num_children(), 1);
  list->RemoveAll();
  EXPECT_EQ(list->GetRoot()->num_children(), 0);
}

}  // namespace

// ---------------------------------------------------------------- end-ellipsis limits

namespace {

// The text record a paint of the window makes for a text.
std::vector<DrawRecord> TextsNamed(const std::vector<DrawRecord>& records, const std::wstring& part) {
  // Records stay in drawing order, so the last entry is the most recent draw of the text.
  std::vector<DrawRecord> out;
  for (const auto& r : records)
    if (r.kind == DrawRecord::Text && r.name.str().find(part) != std::wstring::npos) out.push_back(r);
  return out;
}

}  // namespace

TEST_F(ControlsTest, EllipsisLimitsAreMeasuredFromTheRowsOwnLeftEdge) {
  // The inset moves the lists off the window's left edge; a limit measured from the window instead
  // of the row would be wrong by at least 40.
  Open(LR"(<Window size="400,200"><HorizontalLayout inset="40,0,0,0">
    <FileListUI name="files" width="150" itemtextpadding="0,0,3,0"/>
    <TreeView name="tree" width="150" endellipsislength="2">
      <TreeNode name="long" text="一个很长很长很长的文件夹名字"/>
    </TreeView>
  </HorizontalLayout></Window>)",
       400, 200);
  auto* files = Find<CFileListUI>(L"files");
  files->SetEndEllipsisLength(2);
  TreeNode* node = files->AddNode(L"一个很长很长很长的文件名");
  const int limit = EllipsisLimit(&window->m_pm, -1, 2);
  // Without a positive limit the sums below would prove nothing about clipping.
  ASSERT_GT(limit, 0);
  kittest::DrawLog draws;
  // Both lists are marked for redraw after the log starts, so that the paint records their texts.
  files->Invalidate();
  Find<CControlUI>(L"tree")->Invalidate();
  window->Paint();
  const RECT row = node->data().element->GetPos();
  EXPECT_EQ(row.left, 40);
  auto fileTexts = TextsNamed(draws.records, L"很长的文件名");
  ASSERT_FALSE(fileTexts.empty());
  // The limit counts from where the text starts, text_x after the row's left edge at 40. The 3 is
  // the right text padding from the layout.
  EXPECT_EQ(fileTexts.back().rc.right, row.left + node->data().text_x + limit + 3 + 15);
  auto* treeNode = Find<CTreeNodeUI>(L"long");
  auto treeTexts = TextsNamed(draws.records, L"文件夹名字");
  ASSERT_FALSE(treeTexts.empty());
  // The node's text starts after the indentation and the folder button's place. The leaf's button
  // is hidden, but its width still counts; check boxes are off by default and add nothing.
  EXPECT_EQ(treeTexts.back().rc.right, treeNode->GetPos().left + treeNode->GetDottedLine()->GetFixedWidth() +
                                           treeNode->GetFolderButton()->GetFixedWidth() + limit);
}
