/*
 * Builds a list whose rows are tree nodes. Each node is one row holding a strip of parts, while
 * the tree itself lives in the nodes' parent pointers and child vectors; the view keeps the rows
 * in depth-first order, hidden ones included, so both structures must change together. A change of
 * a folder button or check box reaches the view through hooks set when the node joins, and the
 * view then shows, hides or checks the nodes below. Collapsing only hides rows and never removes
 * them. Indentation is the width of a label in front of the other parts, derived from the
 * parent's.
 */
#include "kitext/tree_view.h"

#include <algorithm>

#include "kitext/list_util.h"
#include "kitext/tree_text.h"
#include "platform/kit/ui_notify.h"

namespace DuiLib {

namespace {

// Also the width of the folder button, its spacer and the check box, which makes them square in a
// row of the default height.
constexpr int kRowHeight = 18;

// Yields null for null and for a control that does not answer to the TreeNode interface, so
// callers can test the result alone.
CTreeNodeUI* NodeOf(CControlUI* c) { return c ? static_cast<CTreeNodeUI*>(c->GetInterface(L"TreeNode")) : nullptr; }

// The node a part belongs to: part -> the node's strip -> the node.
CTreeNodeUI* NodeOfPart(CControlUI* part) {
  // Relies on the exact nesting built by the node's constructor. Another container between a part
  // and its node would make this return null, and the folder and check box handlers would then
  // ignore the change.
  CControlUI* strip = part ? part->GetParent() : nullptr;
  return strip ? NodeOf(strip->GetParent()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- node

bool CTreeNodeUI::IsTreeNode(CControlUI* c) { return c && std::wstring_view(c->GetClass()) == L"TreeNodeUI"; }

// A node works without a view: its parts exist from here on, but folder and check box changes act
// on other nodes only after CTreeViewUI::HookNode has run.
CTreeNodeUI::CTreeNodeUI(CTreeNodeUI* parent) {
  SetFixedHeight(kRowHeight);
  m_pHoriz = new CHorizontalLayoutUI;
  m_pFolderButton = new CCustomizationOptionUI;
  m_pDottedLine = new CLabelUI;
  m_pFolderOccupy = new CLabelUI;
  m_pCheckBox = new CCustomizationOptionUI;
  m_pItemButton = new CCustomizationOptionUI;
  m_pLoadingLabel = new CLabelUI;

  // The strip and the name take no mouse input, so clicks on them are left to the row, whose
  // DoEvent handles the double click and the right click. The folder button and the check box keep
  // theirs.
  m_pHoriz->SetMouseEnabled(false);
  m_pDottedLine->SetVisible(false);
  m_pDottedLine->SetFixedWidth(1);
  m_pFolderOccupy->SetVisible(false);
  m_pFolderOccupy->SetFixedWidth(kRowHeight);
  m_pFolderButton->SetFixedWidth(kRowHeight);
  m_pCheckBox->SetVisible(false);
  m_pCheckBox->SetFixedWidth(kRowHeight);
  m_pItemButton->SetTextStyle(DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  m_pItemButton->SetMouseEnabled(false);
  m_pLoadingLabel->SetVisible(false);

  // A parent that is not a node is not recorded; the parts are placed either way.
  if (parent && IsTreeNode(parent)) {
    m_pDottedLine->SetVisible(parent->IsVisible());
    // One step deeper than the parent. A root's line is 1 wide, so its child gets 17 and a
    // grandchild 33; PrepareChild sets the width again when the node is really attached.
    m_pDottedLine->SetFixedWidth(parent->GetDottedLine()->GetFixedWidth() + 16);
    m_pParentNode = parent;
  }
  // The order of these calls is the order of the parts from left to right: indentation, folder
  // spacer or folder button, check box, name, loading label.
  m_pHoriz->Add(m_pDottedLine);
  m_pHoriz->Add(m_pFolderOccupy);
  m_pHoriz->Add(m_pFolderButton);
  m_pHoriz->Add(m_pCheckBox);
  m_pHoriz->Add(m_pItemButton);
  m_pHoriz->Add(m_pLoadingLabel);
  CContainerUI::Add(m_pHoriz);
}

CTreeNodeUI::~CTreeNodeUI() {
  // Children that are rows belong to their list; a subtree that never
  // joined one goes with its node.
  for (CTreeNodeUI* child : m_children)
    if (child && !child->GetOwner()) delete child;
}

LPCTSTR CTreeNodeUI::GetClass() const { return L"TreeNodeUI"; }

// The cast to CTreeNodeUI* before the pointer becomes untyped matters: NodeOf casts the result
// straight back to that type, and with several base classes another starting type could give a
// different address.
LPVOID CTreeNodeUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"TreeNode")) return static_cast<CTreeNodeUI*>(this);
  return CListContainerElementUI::GetInterface(pstrName);
}

CStdString CTreeNodeUI::GetToolTip() const {
  if (m_pTreeView && m_pTreeView->GetToolTipFlag()) return GetItemText();
  return CStdString();
}

void CTreeNodeUI::SetVisible(bool bVisible) { CContainerUI::SetVisible(bVisible); }

void CTreeNodeUI::Invalidate() { CListContainerElementUI::Invalidate(); }

bool CTreeNodeUI::IsExpanded() const { return m_pFolderButton->IsSelected(); }

// Refused while the folder button is hidden. Otherwise the button's state is the expanded state,
// and setting it with notification runs OnFolderChanged, which shows or hides the rows below.
bool CTreeNodeUI::Expand(bool bExpand) {
  if (!m_pFolderButton->IsVisible()) return false;
  m_pFolderButton->Selected(bExpand, true);
  return true;
}

bool CTreeNodeUI::Select(bool bSelect, bool bInvalidate) {
  bool ok = CListContainerElementUI::Select(bSelect, bInvalidate);
  m_pItemButton->SetTextColor(bSelect ? m_dwSelItemTextColor : m_dwItemTextColor);
  return ok;
}

void CTreeNodeUI::SetItemText(LPCTSTR text) {
  m_sText = text;
  Invalidate();
  m_pItemButton->SetText(text);
}

// Read from the button and not from m_sText, because an itemattr list can set the button's text
// without passing through SetItemText.
CStdString CTreeNodeUI::GetItemText() const { return m_pItemButton->GetText(); }

void CTreeNodeUI::CheckBoxSelected(bool selected) { m_pCheckBox->Selected(selected, true); }
bool CTreeNodeUI::IsCheckBoxSelected() const { return m_pCheckBox->IsSelected(); }

// More than a query: it brings this node's own box into line with its direct children. With three
// children, 3 checked turns the box on, 1 or 2 turn it off, and 0 turns it off with notification
// if it was on. A node without children returns false and keeps its box as it is.
bool CTreeNodeUI::IsAllChildChecked() {
  if (m_children.empty()) return false;
  size_t on = 0;
  for (CTreeNodeUI* c : m_children)
    if (c->IsCheckBoxSelected()) ++on;
  const bool mine = IsCheckBoxSelected();
  if (on == m_children.size()) {
    if (!mine) m_pCheckBox->Selected(true, false);
    return true;
  }
  if (on == 0) {
    // Told, so the change runs down to the children and up to the parent.
    if (mine) m_pCheckBox->Selected(false, true);
    return false;
  }
  // Set without notification on purpose. A told change would run down through SetItemCheckBox and
  // clear the children that are still checked.
  m_pCheckBox->Selected(false, false);
  return false;
}

void CTreeNodeUI::SetItemTextColor(DWORD color) {
  m_dwItemTextColor = color;
  m_pItemButton->SetTextColor(color);
}
// Only stored here; the colour is applied to the name button at the next UIEVENT_MOUSEENTER,
// unlike SetItemTextColor, which applies its colour at once.
void CTreeNodeUI::SetItemHotTextColor(DWORD color) {
  m_dwItemHotTextColor = color;
  Invalidate();
}
void CTreeNodeUI::SetSelItemTextColor(DWORD color) {
  m_dwSelItemTextColor = color;
  Invalidate();
}
void CTreeNodeUI::SetSelItemHotTextColor(DWORD color) {
  m_dwSelItemHotTextColor = color;
  Invalidate();
}

void CTreeNodeUI::SetVisibleFolderBtn(bool visible) { m_pFolderButton->SetVisible(visible); }
bool CTreeNodeUI::GetVisibleFolderBtn() const { return m_pFolderButton->IsVisible(); }
void CTreeNodeUI::SetVisibleCheckBtn(bool visible) { m_pCheckBox->SetVisible(visible); }
bool CTreeNodeUI::GetVisibleCheckBtn() const { return m_pCheckBox->IsVisible(); }
void CTreeNodeUI::SetVisibleLoadingLabel(bool visible) { m_pLoadingLabel->SetVisible(visible); }
bool CTreeNodeUI::GetVisibleLoadingLabel() const { return m_pLoadingLabel->IsVisible(); }

int CTreeNodeUI::GetTreeIndex() const {
  if (!m_pTreeView) return -1;
  return m_pTreeView->GetItemIndex(const_cast<CTreeNodeUI*>(this));
}

// For a child this is the place among its siblings, for a node without a parent the row in the
// view. If the first root has two children, the second root therefore gives 3, not 1.
int CTreeNodeUI::GetNodeIndex() const {
  if (m_pParentNode) {
    const auto& siblings = m_pParentNode->m_children;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() ? -1 : static_cast<int>(it - siblings.begin());
  }
  return GetTreeIndex();
}

CTreeNodeUI* CTreeNodeUI::GetChildNode(int index) const {
  return index >= 0 && index < GetCountChild() ? m_children[static_cast<size_t>(index)] : nullptr;
}

// Follows the last child at each level, which ends at the node whose row closes this subtree. A
// leaf returns itself.
CTreeNodeUI* CTreeNodeUI::GetLastDescendant() {
  CTreeNodeUI* n = this;
  while (!n->m_children.empty()) n = n->m_children.back();
  return n;
}

// Collapsed rows count too, since they stay in the list. A node at row 2 with children at rows 3
// and 5, the first having a child at row 4, gives 6. The result is -1 when the last descendant has
// no row.
int CTreeNodeUI::RowAfterSubtree() const {
  CTreeNodeUI* last = const_cast<CTreeNodeUI*>(this)->GetLastDescendant();
  int row = last->GetTreeIndex();
  return row < 0 ? -1 : row + 1;
}

// Links the child to this node before it gets a row. It passes on the indentation, the option
// group and the view; the caller still has to insert the row and record the child in m_children.
void CTreeNodeUI::PrepareChild(CTreeNodeUI* child) {
  child->m_pDottedLine->SetVisible(true);
  child->m_pDottedLine->SetFixedWidth(m_pDottedLine->GetFixedWidth() + m_nExpandWidth);
  // A subtree built before it joined takes its indentation from its new
  // place, level by level.
  std::vector<CTreeNodeUI*> pending = {child};
  while (!pending.empty()) {
    CTreeNodeUI* n = pending.back();
    pending.pop_back();
    // A node's width is final before its children are pushed, so each level can build on the one
    // above. With a root at 1 and an expand width of 16 throughout, the levels become 17, 33 and
    // 49.
    for (CTreeNodeUI* c : n->m_children) {
      c->m_pDottedLine->SetFixedWidth(n->m_pDottedLine->GetFixedWidth() + n->m_nExpandWidth);
      pending.push_back(c);
    }
  }
  child->m_pParentNode = this;
  child->m_pItemButton->SetGroup(m_pItemButton->GetGroup());
  child->m_pTreeView = m_pTreeView;
}

bool CTreeNodeUI::AddChildNode(CTreeNodeUI* child) {
  if (!IsTreeNode(child)) return false;
  PrepareChild(child);
  if (m_pTreeView) {
    // After the rows of this node's whole subtree.
    if (m_pTreeView->AddAt(child, RowAfterSubtree()) < 0) return false;
  }
  // Shown only under an expanded node that is itself shown.
  child->SetVisible(IsExpanded() && IsVisible());
  // Recorded after the row is inserted, because RowAfterSubtree walks m_children. Pushed earlier,
  // the new child would itself be the last descendant, and its row would be looked up before it
  // exists.
  m_children.push_back(child);
  return true;
}

// A tree node becomes a child in the tree with a row of its own, while any other control is placed
// inside this row. AddAt has no such second path and refuses controls that are not nodes.
bool CTreeNodeUI::Add(CControlUI* pControl) {
  if (IsTreeNode(pControl)) return AddChildNode(static_cast<CTreeNodeUI*>(pControl));
  return CListContainerElementUI::Add(pControl);
}

bool CTreeNodeUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!IsTreeNode(pControl)) return false;
  auto* child = static_cast<CTreeNodeUI*>(pControl);
  // An index outside the present children, negative ones included, means append.
  if (iIndex < 0 || iIndex >= GetCountChild()) iIndex = GetCountChild();
  PrepareChild(child);
  if (m_pTreeView) {
    int row = -1;
    if (iIndex < GetCountChild()) {
      // The child takes the row of the sibling it goes in front of, which lies behind the whole
      // subtree of the sibling before. The 0 only marks success and is not a row number.
      row = m_pTreeView->AddAt(child, m_children[static_cast<size_t>(iIndex)]) ? 0 : -1;
    } else {
      // Appending: where AddChildNode puts a new child, after the whole subtree.
      row = m_pTreeView->AddAt(child, RowAfterSubtree());
    }
    if (row < 0) return false;
  }
  m_children.insert(m_children.begin() + iIndex, child);
  child->SetVisible(IsExpanded() && IsVisible());
  return true;
}

// Accepts direct children only and takes the child's own subtree apart first, deepest nodes before
// their parents, so that no row is left whose parent is gone.
bool CTreeNodeUI::RemoveAt(CTreeNodeUI* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (!child || it == m_children.end()) return false;
  while (!child->m_children.empty()) child->RemoveAt(child->m_children.back());
  m_children.erase(std::find(m_children.begin(), m_children.end(), child));
  // The link is cleared before the view is called, so CTreeViewUI::Remove finds no parent to
  // detach from. Rows belong to their list, hence nothing here touches the child after that call.
  child->m_pParentNode = nullptr;
  if (m_pTreeView) m_pTreeView->Remove(child);
  return true;
}

bool CTreeNodeUI::Remove(CControlUI* pControl) {
  if (CTreeNodeUI* node = NodeOf(pControl)) return RemoveAt(node);
  return CListContainerElementUI::Remove(pControl);
}

// The names ending in attr, and loadinglabel, hand a whole attribute list to one part. Setting
// defaultexpand before the node has joined a view only stores the folder state, as no hook is set
// yet; CTreeViewUI::Add later reads it to decide whether the children are shown.
void CTreeNodeUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"text") SetItemText(pstrValue);
  else if (n == L"expendwidth") SetExpendwidth(attr::ToInt(pstrValue));
  else if (n == L"horizattr") m_pHoriz->ApplyAttributeList(pstrValue);
  else if (n == L"dotlineattr") m_pDottedLine->ApplyAttributeList(pstrValue);
  else if (n == L"folderattr") m_pFolderButton->ApplyAttributeList(pstrValue);
  else if (n == L"folderoccupyattr") m_pFolderOccupy->ApplyAttributeList(pstrValue);
  else if (n == L"checkboxattr") m_pCheckBox->ApplyAttributeList(pstrValue);
  else if (n == L"itemattr") m_pItemButton->ApplyAttributeList(pstrValue);
  else if (n == L"loadinglabel") m_pLoadingLabel->ApplyAttributeList(pstrValue);
  else if (n == L"itemtextcolor") SetItemTextColor(attr::ToColor(pstrValue));
  else if (n == L"itemhottextcolor") SetItemHotTextColor(attr::ToColor(pstrValue));
  else if (n == L"selitemtextcolor") SetSelItemTextColor(attr::ToColor(pstrValue));
  else if (n == L"selitemhottextcolor") SetSelItemHotTextColor(attr::ToColor(pstrValue));
  else if (n == L"defaultexpand") m_pFolderButton->Selected(attr::ParseBool(pstrValue), true);
  else CListContainerElementUI::SetAttribute(pstrName, pstrValue);
}

// Starts from a margin of 4 and adds the parts that are visible. Parts estimated at 17, 18 and 80
// give 119, and a hidden check box adds nothing. The height is the row's fixed height, whatever
// the parts ask for.
SIZE CTreeNodeUI::EstimateSize(SIZE szAvailable) {
  int width = 4;
  for (CControlUI* part : {static_cast<CControlUI*>(m_pFolderButton), static_cast<CControlUI*>(m_pDottedLine),
                           static_cast<CControlUI*>(m_pFolderOccupy), static_cast<CControlUI*>(m_pCheckBox),
                           static_cast<CControlUI*>(m_pItemButton), static_cast<CControlUI*>(m_pLoadingLabel)})
    if (part->IsVisible()) width += part->EstimateSize(szAvailable).cx;
  return SIZE{width, m_cxyFixed.cy};
}

void CTreeNodeUI::DoEvent(TEventUI& event) {
  // When this returns true the event has been dealt with, and neither the list element nor the
  // switch below may act on it again.
  if (internal::PassOnUnwantedMouse(*this, event, m_pOwner, [&] { CContainerUI::DoEvent(event); })) return;
  CListContainerElementUI::DoEvent(event);
  switch (event.Type) {
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) {
        TNotifyUI msg;
        msg.pSender = this;
        msg.sType = L"itemdbclick";
        msg.nCode = 0;
        if (m_pManager) m_pManager->SendNotify(msg);
        // The view is called directly, after the listeners have been told, and only for a node
        // that HookNode has prepared. This call is what makes a double click on the row open or
        // close the folder.
        if (m_bHandlersSet && m_pTreeView) m_pTreeView->OnDBClickItem(msg);
        Invalidate();
      }
      break;
    case UIEVENT_RBUTTONDOWN: {
      auto* owner = dynamic_cast<CControlUI*>(m_pOwner);
      if (m_pManager && !(owner && !owner->IsEnabled()))
        m_pManager->SendNotify(this, L"itemrbuttonclick", UINOTIFY_ITEMRBUTTONCLICK,
                               static_cast<WPARAM>(GetTreeIndex()), 0, true);
      break;
    }
    // A selected hot colour of 0 counts as not set, and the plain hot colour is used in its place.
    case UIEVENT_MOUSEENTER:
      if (!IsEnabled()) m_pItemButton->SetTextColor(m_pItemButton->GetDisabledTextColor());
      else if (IsSelected() && m_dwSelItemHotTextColor) m_pItemButton->SetTextColor(m_dwSelItemHotTextColor);
      else m_pItemButton->SetTextColor(m_dwItemHotTextColor);
      break;
    case UIEVENT_MOUSELEAVE:
      if (!IsEnabled()) m_pItemButton->SetTextColor(m_pItemButton->GetDisabledTextColor());
      else if (IsSelected() && m_dwSelItemTextColor) m_pItemButton->SetTextColor(m_dwSelItemTextColor);
      else if (!IsSelected()) m_pItemButton->SetTextColor(m_dwItemTextColor);
      break;
    default:
      break;
  }
}

void CTreeNodeUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  // The colour stops two pixels short of the row's right edge.
  RECT bk = m_rcItem;
  // The max keeps a row narrower than two pixels from giving a rectangle whose right edge lies
  // left of its left edge.
  bk.right = std::max(bk.left, bk.right - 2);
  DrawItemBk(hDC, bk);
  // The row draws the name itself because the option used as name button paints pictures but no
  // text. The parts come last and so lie on top of the background and the name.
  DrawItemText(hDC, m_rcItem);
  CContainerUI::DoPaint(hDC, rcPaint);
}

void CTreeNodeUI::DrawItemText(HDC hDC, const RECT& rcItem) {
  // Fetched again at each paint, since the button's text can change without SetItemText. Without
  // an owner there is no list info to take font, colour and padding from, so nothing is drawn.
  m_sText = m_pItemButton->GetText();
  if (m_sText.IsEmpty() || !m_pOwner) return;
  TListInfoUI* info = m_pOwner->GetListInfo();
  DWORD color = ListItemTextColor(info, m_bSelected, m_uButtonState, IsEnabled());
  RECT rc = listutil::Deflate(rcItem, info->rcTextPadding);
  const RECT& button = m_pItemButton->GetPos();
  // Only the top and bottom padding of the list info survive; the horizontal range is that of the
  // name button.
  rc.left = button.left;
  rc.right = button.right;
  const int length = m_pTreeView ? m_pTreeView->GetEndEllipsisLength() : -1;
  // Lengths outside 1 to 260 leave the name uncut. If the six sample characters measure 72, one
  // counts as 12, and a length of 5 gives a limit of 60. A wider name with an indentation of 17
  // and a folder button of 18 then ends 95 pixels from the row's left edge.
  if (length >= 1 && length <= 260) {
    // Measured from the row's own left edge, so a view anywhere in its window cuts alike.
    const int limit = EllipsisLimit(m_pManager, info->nFont, length);
    if (TextWidth(m_pManager, info->nFont, m_sText) > limit)
      rc.right = rcItem.left + m_pDottedLine->GetFixedWidth() + m_pFolderButton->GetFixedWidth() + limit;
  }
  UINT style = info->uTextStyle | DT_SINGLELINE;
  if (info->bShowHtml) {
    int links = 0;
    CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, nullptr, nullptr, links, style, info->nFont);
  } else {
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont, style);
  }
}

// ---------------------------------------------------------------- view

CTreeViewUI::CTreeViewUI() { m_pHeader->SetVisible(false); }

CTreeViewUI::~CTreeViewUI() = default;

LPCTSTR CTreeViewUI::GetClass() const { return L"TreeViewUI"; }

LPVOID CTreeViewUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"TreeView")) return static_cast<CTreeViewUI*>(this);
  return CListUI::GetInterface(pstrName);
}

// Empty because folder and check box changes arrive through the hooks, and double clicks through a
// direct call from the node.
void CTreeViewUI::Notify(TNotifyUI&) {}

CTreeNodeUI* CTreeViewUI::NodeAt(int row) const { return NodeOf(GetItemAt(row)); }

// Runs once per node, guarded by the flag, which DoEvent also reads before it reports a double
// click. The hooks hold a plain pointer to this view, so they must not fire after the view is
// gone.
void CTreeViewUI::HookNode(CTreeNodeUI* node) {
  if (node->m_bHandlersSet) return;
  node->m_bHandlersSet = true;
  node->m_pFolderButton->SetSelectChangedHook([this](TNotifyUI& msg) { OnFolderChanged(msg); });
  node->m_pCheckBox->SetSelectChangedHook([this](TNotifyUI& msg) { OnCheckBoxChanged(msg); });
}

// Gives a joining node the view's current settings, since the setters only reach rows already
// present. A minimum width of 0 means none was set and leaves the node's own.
void CTreeViewUI::PrepareNode(CTreeNodeUI* node, bool showFolder) {
  HookNode(node);
  node->m_pItemButton->SetFont(m_ListInfo.nFont);
  node->m_pCheckBox->SetVisible(m_bVisibleCheckBtn);
  node->m_pFolderButton->SetVisible(showFolder);
  if (m_uItemMinWidth > 0) node->SetMinWidth(static_cast<int>(m_uItemMinWidth));
}

// Appends the node and then its subtree, depth first, so the rows come out in tree order. The
// folder button starts hidden and is shown only if there are children and the view wants such
// buttons.
bool CTreeViewUI::Add(CTreeNodeUI* node) {
  if (!CTreeNodeUI::IsTreeNode(node)) return false;
  PrepareNode(node, false);
  if (!CListUI::Add(node)) return false;
  if (node->IsHasChild()) {
    node->m_pFolderButton->SetVisible(m_bVisibleFolderBtn);
    for (CTreeNodeUI* child : node->m_children) {
      // A subtree built before it joined: its rows follow their parents' state now.
      child->SetVisible(node->IsExpanded() && node->IsVisible());
      // The child's visibility is settled just before its recursive Add, because that call derives
      // the grandchildren's visibility from it.
      child->m_pTreeView = this;
      Add(child);
    }
  }
  node->m_pTreeView = this;
  return true;
}

// Returns the row after the inserted subtree, or -1 on failure, which lets the recursion place
// each child behind the previous one's subtree. A node with two leaf children inserted at 3 takes
// rows 3 to 5 and returns 6. The index is clamped, so a negative one inserts at the top.
int CTreeViewUI::AddAt(CTreeNodeUI* node, int index) {
  if (!CTreeNodeUI::IsTreeNode(node)) return -1;
  index = std::clamp(index, 0, GetCount());
  PrepareNode(node, m_bVisibleFolderBtn);
  if (!CListUI::AddAt(node, index)) return -1;
  int next = index + 1;
  // The whole subtree follows its root.
  for (CTreeNodeUI* child : node->m_children) {
    next = AddAt(child, next);
    if (next < 0) return -1;
  }
  return next;
}

// Inserts in front of the anchor, which moves down by the size of the new subtree. An anchor that
// is not in this view is refused.
bool CTreeViewUI::AddAt(CTreeNodeUI* node, CTreeNodeUI* anchor) {
  if (!node || !anchor) return false;
  int at = GetItemIndex(anchor);
  if (at < 0) return false;
  return AddAt(node, at) >= 0;
}

// Empties the subtree first; each RemoveAt shortens m_children, so the loop ends. A null node, or
// one without a row here, also counts as removed.
bool CTreeViewUI::Remove(CTreeNodeUI* node) {
  if (!node) return true;
  while (node->IsHasChild()) node->RemoveAt(node->m_children.back());
  // A node removed straight from the view also leaves its parent.
  if (CTreeNodeUI* parent = node->m_pParentNode) {
    auto& siblings = parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    node->m_pParentNode = nullptr;
  }
  // Looked up only now, as removing the descendants has changed the list. The base class's
  // RemoveAt is named explicitly because this class overrides it.
  int row = GetItemIndex(node);
  if (row >= 0) CListUI::RemoveAt(row);
  return true;
}

bool CTreeViewUI::Add(CControlUI* pControl) {
  if (CTreeNodeUI::IsTreeNode(pControl)) return Add(static_cast<CTreeNodeUI*>(pControl));
  return CListUI::Add(pControl);
}

bool CTreeViewUI::AddAt(CControlUI* pControl, int iIndex) {
  if (CTreeNodeUI::IsTreeNode(pControl)) return AddAt(static_cast<CTreeNodeUI*>(pControl), iIndex) >= 0;
  return CListUI::AddAt(pControl, iIndex);
}

bool CTreeViewUI::Remove(CControlUI* pControl) {
  if (CTreeNodeUI* node = NodeOf(pControl)) return Remove(node);
  return CListUI::Remove(pControl);
}

bool CTreeViewUI::RemoveAt(int iIndex) {
  CTreeNodeUI* node = NodeAt(iIndex);
  if (node && node->IsHasChild()) Remove(node);
  return true;
}

void CTreeViewUI::RemoveAll() { CListUI::RemoveAll(); }

bool CTreeViewUI::OnFolderChanged(TNotifyUI& msg) {
  CTreeNodeUI* node = NodeOfPart(msg.pSender);
  if (!node || msg.sType != L"selectchanged") return true;
  const bool expanded = node->m_pFolderButton->IsSelected();
  node->SetVisibleTag(expanded);
  SetItemExpand(expanded, node);
  return true;
}

// Works downwards first and then upwards: the children take over the new state, and the parent
// afterwards recounts its children.
bool CTreeViewUI::OnCheckBoxChanged(TNotifyUI& msg) {
  CTreeNodeUI* node = NodeOfPart(msg.pSender);
  if (!node || msg.sType != L"selectchanged") return true;
  SetItemCheckBox(node->m_pCheckBox->IsSelected(), node);
  if (CTreeNodeUI* parent = node->GetParentNode()) parent->IsAllChildChecked();
  return true;
}

// Flips the folder only if the user could have clicked the button too, that is, if it is visible
// and takes the mouse. The told change then goes through OnFolderChanged.
bool CTreeViewUI::OnDBClickItem(TNotifyUI& msg) {
  CTreeNodeUI* node = NodeOf(msg.pSender);
  if (!node || msg.sType != L"itemdbclick") return false;
  CCustomizationOptionUI* folder = node->m_pFolderButton;
  if (folder->IsVisible() && folder->IsMouseEnabled()) folder->Selected(!folder->IsSelected(), true);
  return false;
}

// Hiding runs through the whole subtree, while showing stops below a folder that is itself closed.
// The folder states are left alone: if A holds an open B with a child C, closing A hides B and C,
// and opening A brings both back; with B closed, C stays hidden. A null node means all rows.
void CTreeViewUI::SetItemExpand(bool expanded, CTreeNodeUI* node) {
  std::vector<CTreeNodeUI*> children;
  if (node) children = node->m_children;
  else
    for (int i = 0; i < GetCount(); ++i)
      if (CTreeNodeUI* n = NodeAt(i)) children.push_back(n);
  for (CTreeNodeUI* child : children) {
    child->SetVisible(expanded);
    if (!child->IsHasChild()) continue;
    if (!expanded || child->m_pFolderButton->IsSelected()) SetItemExpand(expanded, child);
  }
  NeedUpdate();
}

// The wanted state travels as a parameter because the parent's box may flip on the way. When a
// parent of three is checked, its first child's hook recounts 1 of 3 and turns the parent off
// silently; the third child turns it on again. A null node means all rows.
bool CTreeViewUI::SetItemCheckBox(bool on, CTreeNodeUI* node) {
  std::vector<CTreeNodeUI*> children;
  if (node) children = node->m_children;
  else
    for (int i = 0; i < GetCount(); ++i)
      if (CTreeNodeUI* n = NodeAt(i)) children.push_back(n);
  for (CTreeNodeUI* child : children) {
    child->m_pCheckBox->Selected(on, true);
    if (child->IsHasChild()) SetItemCheckBox(on, child);
  }
  return true;
}

void CTreeViewUI::SetVisibleFolderBtn(bool visible) {
  m_bVisibleFolderBtn = visible;
  if (!visible) return;
  for (int i = 0; i < GetCount(); ++i) {
    CTreeNodeUI* n = NodeAt(i);
    if (!n) continue;
    // A leaf keeps the folder button's place, so its name lines up with a folder's.
    n->m_pFolderButton->SetVisible(n->IsHasChild());
    n->m_pFolderOccupy->SetVisible(!n->IsHasChild());
  }
}

void CTreeViewUI::SetVisibleCheckBtn(bool visible) {
  m_bVisibleCheckBtn = visible;
  for (int i = 0; i < GetCount(); ++i)
    if (CTreeNodeUI* n = NodeAt(i)) n->m_pCheckBox->SetVisible(visible);
}

void CTreeViewUI::SetItemMinWidth(UINT width) {
  m_uItemMinWidth = width;
  for (int i = 0; i < GetCount(); ++i)
    if (CTreeNodeUI* n = NodeAt(i)) n->SetMinWidth(static_cast<int>(width));
  Invalidate();
}

// Reaches only the nodes present now. The view stores none of these colours, so a node added later
// keeps its own.
void CTreeViewUI::ForEachNode(void (CTreeNodeUI::*set)(DWORD), DWORD color) {
  for (int i = 0; i < GetCount(); ++i)
    if (CTreeNodeUI* n = NodeAt(i)) (n->*set)(color);
  Invalidate();
}

void CTreeViewUI::SetItemTextColor(DWORD color) { ForEachNode(&CTreeNodeUI::SetItemTextColor, color); }
void CTreeViewUI::SetItemHotTextColor(DWORD color) { ForEachNode(&CTreeNodeUI::SetItemHotTextColor, color); }
void CTreeViewUI::SetSelItemTextColor(DWORD color) { ForEachNode(&CTreeNodeUI::SetSelItemTextColor, color); }
void CTreeViewUI::SetSelItemHotTextColor(DWORD color) { ForEachNode(&CTreeNodeUI::SetSelItemHotTextColor, color); }

// A negative itemminwidth becomes 0 before the cast, since as an unsigned value it would turn into
// a huge width. The colour attributes act on existing rows only.
void CTreeViewUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"visiblefolderbtn") SetVisibleFolderBtn(attr::ParseBool(pstrValue));
  else if (n == L"visiblecheckbtn") SetVisibleCheckBtn(attr::ParseBool(pstrValue));
  else if (n == L"itemminwidth") SetItemMinWidth(static_cast<UINT>(std::max(0, attr::ToInt(pstrValue))));
  else if (n == L"itemtextcolor") SetItemTextColor(attr::ToColor(pstrValue));
  else if (n == L"itemhottextcolor") SetItemHotTextColor(attr::ToColor(pstrValue));
  else if (n == L"selitemtextcolor") SetSelItemTextColor(attr::ToColor(pstrValue));
  else if (n == L"selitemhottextcolor") SetSelItemHotTextColor(attr::ToColor(pstrValue));
  else if (n == L"endellipsislength") SetEndEllipsisLength(attr::ToInt(pstrValue));
  else if (n == L"tooltips") SetToolTipFlag(listutil::NameIs(pstrValue, L"true"));
  else CListUI::SetAttribute(pstrName, pstrValue);
}

// The horizontal test uses the view's rectangle and not the row's, so a point beside a short row
// still hits it. The bottom edge is exclusive: with rows 18 high from 0, y = 17 is the first row
// and y = 18 the second. Without a hit the index is set to -1.
CTreeNodeUI* CTreeViewUI::FindControlByPoint(POINT pt, int* index) {
  for (int i = 0; i < GetCount(); ++i) {
    CTreeNodeUI* n = NodeAt(i);
    if (!n || !n->IsVisible()) continue;
    const RECT& rc = n->GetPos();
    if (pt.y >= rc.top && pt.y < rc.bottom && pt.x >= m_rcItem.left && pt.x < m_rcItem.right) {
      if (index) *index = i;
      return n;
    }
  }
  if (index) *index = -1;
  return nullptr;
}

// Checks all rows, so checked nodes under a collapsed folder are included. The array holds
// pointers to the view's own nodes, which are not copies.
CStdPtrArray CTreeViewUI::GetAllSelCheckNode() {
  CStdPtrArray out;
  for (int i = 0; i < GetCount(); ++i)
    if (CTreeNodeUI* n = NodeAt(i); n && n->IsCheckBoxSelected()) out.Add(n);
  return out;
}

CTreeNodeUI* CTreeViewUI::GetCurSelNode() {
  if (m_aSelItems.empty()) return nullptr;
  return NodeAt(m_aSelItems.front());
}

bool CTreeViewUI::SetSelectItem(int index, bool takeFocus) {
  if (index < 0) return false;
  CControlUI* row = GetItemAt(index);
  if (!row || !row->IsEnabled()) return false;
  auto* item = static_cast<IListItemUI*>(row->GetInterface(L"ListItem"));
  if (!item) return false;
  // The index, the enabled state and the interface are checked before this point, so a request
  // refused for one of them leaves the old selection standing.
  UnSelectAllItems();
  if (!takeFocus) m_iCurSel = index;
  if (!item->Select(true)) return false;
  m_aSelItems.push_back(index);
  if (takeFocus) row->SetFocus();
  return true;
}

void CTreeViewUI::UnSelectAllItems() {
  // Loops over a copy, so the iteration stays valid even if deselecting a row changes m_aSelItems.
  for (int s : std::vector<int>(m_aSelItems)) {
    CControlUI* row = GetItemAt(s);
    if (!row || !row->IsEnabled()) continue;
    if (auto* item = static_cast<IListItemUI*>(row->GetInterface(L"ListItem"))) item->Select(false);
  }
  m_aSelItems.clear();
  m_iCurSel = -1;
}

}  // namespace DuiLib
