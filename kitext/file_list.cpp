/*
 * Shows a tree as a flat list in which each node made by AddNode is paired with one row: the row's
 * tag points to the node and the node's data points back to the row. Rows stand in depth-first
 * order, so a subtree is one unbroken run, and insertion, expansion and selection scans rely on
 * that. A row's text is markup joined from a prefix (indent and expander), a box picture and the
 * caption, and it is rebuilt whenever one part changes. Collapsing hides rows instead of removing
 * them. Clicks reach the row first, which asks the list to expand or select.
 */
#include "kitext/file_list.h"

#include <algorithm>

#include "kitext/list_util.h"
#include "kitext/tree_text.h"
#include "platform/kit/ui_notify.h"

namespace DuiLib {

namespace {

// Compares the class name exactly, so a subclass that reports another name is not accepted as a
// row. A null control gives false.
bool IsRow(CControlUI* c) { return c && std::wstring_view(c->GetClass()) == L"TreeElementUI"; }

CStdString Decimal(int v) {
  CStdString s;
  s.Format(L"%d", v);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- node

TreeNode::TreeNode() = default;
TreeNode::TreeNode(const NodeData& data) : m_data(data) {}
// Records the parent only; the parent does not list or own this node until add_child is called.
TreeNode::TreeNode(const NodeData& data, TreeNode* parent) : m_data(data) { set_parent(parent); }

// Deletes the whole subtree, so a node deleted on its own must first be taken out of its parent
// with remove_child, or the parent would delete it again.
TreeNode::~TreeNode() {
  for (TreeNode* c : m_children) delete c;
}

// Takes ownership of the child, which must not be listed under another node at the time, since
// each parent deletes its children.
void TreeNode::add_child(TreeNode* child) {
  if (!child) return;
  child->set_parent(this);
  m_children.push_back(child);
}

// Unlinks without deleting; the caller then owns the child, whose parent pointer stays as it was.
void TreeNode::remove_child(TreeNode* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (child && it != m_children.end()) m_children.erase(it);
}

TreeNode* TreeNode::child(int index) const {
  return index >= 0 && index < num_children() ? m_children[static_cast<size_t>(index)] : nullptr;
}

// Follows the last child level by level down to the final node of the subtree in row order. A node
// without children returns itself, so the result also marks the end of a one-row subtree.
TreeNode* TreeNode::get_last_child() {
  TreeNode* n = this;
  while (n->has_children()) n = n->m_children.back();
  return n;
}

// A null parent is ignored, so this cannot detach a node.
void TreeNode::set_parent(TreeNode* parent) {
  if (parent) m_parent = parent;
}

// ---------------------------------------------------------------- row

LPCTSTR CTreeElement::GetClass() const { return L"TreeElementUI"; }

LPVOID CTreeElement::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"TreeElement")) return static_cast<CTreeElement*>(this);
  return CListLabelElementUI::GetInterface(pstrName);
}

UINT CTreeElement::GetControlFlags() const { return UIFLAG_WANTRETURN; }

// Keeps the caption apart from m_sText, which also holds the indent, expander and box markup.
// DrawItem measures this one for the highlight.
void CTreeElement::SetShowText(LPCTSTR text) {
  if (m_sShowText != (text ? text : L"")) m_sShowText = text;
}

// Lengths outside 0 to 260 become -1. DrawItemText shortens only for 1 to 260, so 0 and -1 both
// mean no limit.
void CTreeElement::SetEndEllipsisLength(int length) { m_nEllipsis = length >= 0 && length <= 260 ? length : -1; }

// Looks the node up through the owner by m_iIndex, so the index must match the row's current
// place. Gives null when the owner is not a CFileListUI.
TreeNode* CTreeElement::Node() const {
  auto* list = dynamic_cast<CFileListUI*>(m_pOwner);
  CControlUI* row = list ? list->GetItemAt(m_iIndex) : nullptr;
  return row ? reinterpret_cast<TreeNode*>(row->GetTag()) : nullptr;
}

void CTreeElement::DoEvent(TEventUI& event) {
  auto* list = dynamic_cast<CFileListUI*>(m_pOwner);
  if (internal::PassOnUnwantedMouse(*this, event, m_pOwner, [&] { CListLabelElementUI::DoEvent(event); })) return;
  if (!list) return;
  switch (event.Type) {
    // Ends here so that these events do not reach the base class call at the bottom.
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      // Leaving clears the hot state even on a disabled row, so a row disabled under the pointer
      // does not stay hot.
      if (event.Type == UIEVENT_MOUSELEAVE) m_uButtonState &= ~UISTATE_HOT;
      else if (IsEnabled()) m_uButtonState |= UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
    case UIEVENT_DBLCLICK: {
      if (!IsEnabled()) return;
      const bool dbl = event.Type == UIEVENT_DBLCLICK;
      // Every press on an enabled row drops the old selection first, even one that then selects
      // nothing.
      list->UnSelAllNode();
      TreeNode* node = Node();
      // Uses the rectangle stored by DrawItem: a double-click to the right of the highlight
      // neither expands, selects nor notifies.
      if (dbl && event.ptMouse.x > m_rcHighlight.right) return;
      const int x = event.ptMouse.x - m_rcItem.left;
      const SIZE range = list->GetExpanderSizeX(node);
      // The range is a start and an end, the end excluded. At level 1 it is 30 to 41, so x = 30
      // hits and x = 41 misses. A node without an expander gets 0 to 0, which no x can hit.
      const bool onExpander = x >= range.cx && x < range.cy;
      if (onExpander || dbl) list->ExpandNode(node);
      // A press on the expander leaves the row unselected unless "expandselect" is on. The index
      // is still right after ExpandNode, which only hides or shows rows.
      if (!onExpander || list->GetExpandSelected()) list->SelectItem(m_iIndex);
      if (m_pManager) {
        // Sent after the selection step, so the last argument tells whether the row is selected
        // now.
        if (dbl) m_pManager->SendNotify(this, L"itemdbclick", UINOTIFY_ITEMDBCLICK, m_bSelected ? 1 : 0);
        else m_pManager->SendNotify(this, L"itemclick", UINOTIFY_ITEMCLICK, m_bSelected ? 1 : 0);
      }
      Invalidate();
      return;
    }
    default:
      break;
  }
  CListLabelElementUI::DoEvent(event);
}

// DrawItem has to come first: it paints the background under the text and may rewrite m_sText when
// the selection has changed.
void CTreeElement::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  DrawItem(hDC, m_rcItem);
  DrawItemText(hDC, m_rcItem);
}

void CTreeElement::DrawItem(HDC hDC, const RECT& rcItem) {
  auto* list = dynamic_cast<CFileListUI*>(m_pOwner);
  TreeNode* node = Node();
  if (!list || !node) return;
  TListInfoUI* info = list->GetListInfo();
  DWORD color = 0;
  // Later tests override earlier ones: disabled beats selected, selected beats hot, hot beats the
  // even-row color. A plain odd row keeps 0 and gets no highlight.
  if (m_iIndex % 2 == 0) color = info->dwBkColor;
  if (m_uButtonState & UISTATE_HOT) color = info->dwHotBkColor;
  if (m_bSelected) color = info->dwSelectedBkColor;
  if (!IsEnabled()) color = info->dwDisabledBkColor;
  // The check-box picture follows the row's selection.
  list->SelectionBoxNodeCore(node, m_bSelected);
  if (color != 0) {
    const int textWidth = TextWidth(m_pManager, info->nFont, m_sShowText);
    // text_x marks where the box picture begins, so the width adds the box and the caption. The
    // right edge is cut at the row's own.
    const int left = rcItem.left + node->data().text_x - 2;
    m_rcHighlight = RECT{left, rcItem.top, std::min(static_cast<int>(rcItem.right), left + list->m_szSelected.cx + textWidth + 10),
                         rcItem.bottom};
    CRenderEngine::DrawColor(hDC, m_rcHighlight, GetAdjustColor(color));
    CRenderEngine::DrawRect(hDC, m_rcHighlight, 1, 0xFF0000FF);
  }
  // Once a state picture is drawn, the background picture and the bottom line are skipped;
  // otherwise drawing falls through to them.
  if (!IsEnabled()) {
    if (listutil::DrawOrForget(this, hDC, info->sDisabledImage)) return;
  } else if (m_bSelected) {
    if (listutil::DrawOrForget(this, hDC, info->sSelectedImage)) return;
  } else if (m_uButtonState & UISTATE_HOT) {
    if (listutil::DrawOrForget(this, hDC, info->sHotImage)) return;
  }
  // A row with its own picture shows it on even rows only, and the list's common picture is then
  // not used on odd rows either.
  if (!m_sBkImage.IsEmpty()) {
    if (m_iIndex % 2 == 0) listutil::DrawOrForget(this, hDC, m_sBkImage);
  } else {
    listutil::DrawOrForget(this, hDC, info->sBkImage);
  }
  if (info->dwLineColor != 0)
    CRenderEngine::DrawLine(hDC, RECT{rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom - 1}, 1,
                            GetAdjustColor(info->dwLineColor));
}

void CTreeElement::DrawItemText(HDC hDC, const RECT& rcItem) {
  if (m_sText.IsEmpty() || !m_pOwner) return;
  auto* list = dynamic_cast<CFileListUI*>(m_pOwner);
  TListInfoUI* info = m_pOwner->GetListInfo();
  DWORD color = ListItemTextColor(info, m_bSelected, m_uButtonState, IsEnabled());
  RECT rc = listutil::Deflate(rcItem, info->rcTextPadding);
  TreeNode* node = Node();
  if (list && node && m_nEllipsis >= 1 && m_nEllipsis <= 260) {
    // Measured from the row's own left edge, wherever the list sits in its window.
    const int limit = EllipsisLimit(m_pManager, info->nFont, m_nEllipsis);
    // Only a caption wider than the limit narrows the rectangle. With text_x 32, a limit of 100, a
    // box 16 wide and no right padding, the text ends 148 from the row's left edge.
    if (TextWidth(m_pManager, info->nFont, node->data().text) > limit)
      rc.right = rcItem.left + node->data().text_x + limit + info->rcTextPadding.right + list->m_szSelected.cx;
  }
  int links = 0;
  CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, nullptr, nullptr, links,
                              info->uTextStyle | DT_SINGLELINE, info->nFont);
}

// ---------------------------------------------------------------- list

namespace {
// The root gets no row. Its level of -1 puts its children at level 0, and its children count as
// visible.
TreeNode* NewRoot() {
  NodeData d;
  d.level = -1;
  d.child_visible = true;
  return new TreeNode(d);
}
}  // namespace

CFileListUI::CFileListUI() : m_root(NewRoot()) { m_ListInfo.bShowHtml = true; }

// Frees the nodes only; the rows are list items and are left to the base class.
CFileListUI::~CFileListUI() { delete m_root; }

void CFileListUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  // Only the list itself: collapsed rows keep their own state.
  CControlUI::SetVisible(bVisible);
}

// Skips the container's version, which would pass the state on to the rows and so reveal collapsed
// ones.
void CFileListUI::SetInternVisible(bool bVisible) { CControlUI::SetInternVisible(bVisible); }

void CFileListUI::SetEndEllipsisLength(int length) { m_nEllipsis = length >= 0 && length <= 260 ? length : -1; }

void CFileListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"expandsize") SetExpandImageSize(attr::ToSize(pstrValue));
  else if (n == L"selectedsize") SetSelctedImageSize(attr::ToSize(pstrValue));
  else if (n == L"expandimage") SetExpandImage(pstrValue);
  else if (n == L"noexpandimage") SetNoExpandImage(pstrValue);
  else if (n == L"selectedstatusimage") SetSelctedImage(pstrValue);
  else if (n == L"noselectedstatusimage") SetNoSelectedImage(pstrValue);
  else if (n == L"expandselect") SetExpandSelected(!listutil::NameIs(pstrValue, L"false"));
  else if (n == L"specificimage") SetSpecificImage(pstrValue);
  else CListUI::SetAttribute(pstrName, pstrValue);
}

bool CFileListUI::Add(CControlUI* pControl) { return IsRow(pControl) && CListUI::Add(pControl); }

bool CFileListUI::AddAt(CControlUI* pControl, int iIndex) { return IsRow(pControl) && CListUI::AddAt(pControl, iIndex); }

bool CFileListUI::Remove(CControlUI* pControl) {
  if (!IsRow(pControl)) return false;
  int row = GetItemIndex(pControl);
  return row >= 0 && RemoveAt(row);
}

// A row with a node takes its whole subtree along. RemoveNode calls the base RemoveAt directly, so
// it does not come back here.
bool CFileListUI::RemoveAt(int iIndex) {
  CControlUI* row = GetItemAt(iIndex);
  if (!IsRow(row)) return false;
  if (auto* node = reinterpret_cast<TreeNode*>(row->GetTag())) return RemoveNode(node);
  return CListUI::RemoveAt(iIndex);
}

// Node pointers held by callers are invalid afterwards. The fresh root lets AddNode work again at
// once.
void CFileListUI::RemoveAll() {
  CListUI::RemoveAll();
  delete m_root;
  m_root = NewRoot();
}

// Without an expander a blank of the same width is used, so captions on one level stay aligned.
// While children are visible the picture is m_sNoExpandImage.
CStdString CFileListUI::ExpanderHtml(TreeNode* node, bool toggled) const {
  if (node->no_expander) return L"{x " + Decimal(m_szExpand.cx) + L"}";
  CStdString picture = node->data().child_visible ? m_sNoExpandImage : m_sExpandImage;
  if (toggled) return L"<a><i " + picture + L"></a>";
  return L"<i " + picture + L">";
}

// At level 0 a specific picture, when set, replaces both the marked and the unmarked one.
CStdString CFileListUI::BoxHtml(TreeNode* node, bool afterChange) const {
  const NodeData& d = node->data();
  CStdString picture = d.marked ? m_sSelectedImage : m_sNoSelectedImage;
  if (d.level == 0 && !m_sSpecificImage.IsEmpty()) picture = m_sSpecificImage;
  if (!afterChange && !node->no_expander) return L"{x 8}{i " + picture + L" }{x 2}";
  return L"{x 8}{i " + picture + L"}{x 2}";
}

void CFileListUI::SetRowText(TreeNode* node) {
  NodeData& d = node->data();
  if (d.element) d.element->SetText(d.prefix + d.box + d.text);
}

namespace {
// Yields 8 plus 24 for each level, so level 2 starts at 56.
CStdString Indent(int level) {
  CStdString s = L"<x 8>";
  for (int i = 0; i < level; ++i) s += L"<x 24>";
  return s;
}
int RowOf(CListUI* list, TreeNode* node) {
  return node && node->data().element ? list->GetItemIndex(node->data().element) : -1;
}
}  // namespace

// Adds below parent, or at the top level when parent is null. The tree owns the returned node;
// null means the list refused the row and nothing was kept.
TreeNode* CFileListUI::AddNode(LPCTSTR text, TreeNode* parent, bool noExpander) {
  if (!parent) parent = m_root;
  auto* row = new CTreeElement;
  NodeData d;
  d.level = parent->data().level + 1;
  d.text = text ? text : L"";
  // Paths grow from the parent's: "docs" below "home" becomes "home\docs".
  d.path = parent == m_root ? d.text : parent->data().path + L"\\" + d.text;
  d.element = row;
  auto* node = new TreeNode(d);
  node->no_expander = noExpander;
  if (parent != m_root) {
    CTreeElement* up = parent->data().element;
    // A row starts hidden when its parent is collapsed or is itself hidden.
    if (!(parent->data().child_visible && up && up->IsVisible())) row->SetInternVisible(false);
  }
  NodeData& nd = node->data();
  nd.prefix = Indent(nd.level) + ExpanderHtml(node, false);
  // Sums the indent, the blank of 8 before the box and the expander width: level 2 with an
  // expander 16 wide gives 8 + 48 + 8 + 16 = 80.
  nd.text_x = 8 + 24 * nd.level + 8 + m_szExpand.cx;
  nd.box = BoxHtml(node, false);
  if (m_nEllipsis >= 1 && m_nEllipsis <= 260) row->SetEndEllipsisLength(m_nEllipsis);
  row->SetText(nd.prefix + nd.box + nd.text);
  row->SetShowText(nd.text);
  row->SetTag(reinterpret_cast<UINT_PTR>(node));
  if (m_bToolTip) row->SetToolTip(nd.text);
  int at = 0;
  // Goes after the last descendant of the last sibling, or straight after a childless parent. With
  // rows A, A1, A2, B, a new child of A lands at 3, before B.
  if (parent->has_children()) at = RowOf(this, parent->child(parent->num_children() - 1)->get_last_child()) + 1;
  else if (parent != m_root) at = RowOf(this, parent) + 1;
  if (!CListUI::AddAt(row, std::clamp(at, 0, GetCount()))) {
    delete row;
    delete node;
    return nullptr;
  }
  // Linked only after the insertion succeeded, so the failure path can delete the node without the
  // parent still pointing to it.
  parent->add_child(node);
  return node;
}

// Removes the children first, each call shortening the list until the loop ends. The row goes
// before the node is deleted, because its tag points to that node.
bool CFileListUI::RemoveNode(TreeNode* node) {
  if (!node || node == m_root) return false;
  while (node->has_children()) RemoveNode(node->child(node->num_children() - 1));
  int row = RowOf(this, node);
  if (row >= 0) CListUI::RemoveAt(row);
  if (TreeNode* parent = node->parent()) parent->remove_child(node);
  delete node;
  return true;
}

// Toggles between open and closed. Nodes that are hidden or have no children are left alone.
void CFileListUI::ExpandNode(TreeNode* node) {
  if (!node || node == m_root || !node->data().element || !node->data().element->IsVisible() ||
      !node->has_children())
    return;
  NodeData& d = node->data();
  d.child_visible = !d.child_visible;
  d.prefix = Indent(d.level) + ExpanderHtml(node, true);
  SetRowText(node);
  const int first = RowOf(this, node->child(0));
  const int last = RowOf(this, node->get_last_child());
  // Parents come before their children in row order, so each parent's visibility is already
  // settled when a child reads it. Opening A while its child A1 is closed shows A1 but keeps the
  // rows below A1 hidden.
  for (int i = first; i >= 0 && i <= last; ++i) {
    CControlUI* row = GetItemAt(i);
    if (!IsRow(row)) continue;
    auto* n = reinterpret_cast<TreeNode*>(row->GetTag());
    TreeNode* parent = n ? n->parent() : nullptr;
    CTreeElement* up = parent ? parent->data().element : nullptr;
    row->SetInternVisible(parent && parent->data().child_visible && up && up->IsVisible());
    if (m_bExpandSelect) UnSelectItem(i, true);
  }
  NeedUpdate();
}

// text_x needs no update, because the blank that replaces the expander takes the same width.
void CFileListUI::SetNodeExpandAttr(TreeNode* node, bool noExpander) {
  if (!node || node == m_root) return;
  node->no_expander = noExpander;
  node->data().prefix = Indent(node->data().level) + ExpanderHtml(node, false);
  SetRowText(node);
}

void CFileListUI::SelectionBoxNodeCore(TreeNode* node, bool marked) {
  // DrawItem calls this on each paint, so an unchanged mark must return before the text is
  // rebuilt.
  if (!node || node == m_root || node->data().marked == marked) return;
  node->data().marked = marked;
  node->data().box = BoxHtml(node, true);
  SetRowText(node);
}

// Gives the first and last row of the whole tree, both included. Returns false, and the range must
// not be used, when the tree is empty or a row is not found.
bool CFileListUI::RowSpan(int& first, int& last) const {
  if (!m_root->has_children()) return false;
  auto* self = const_cast<CFileListUI*>(this);
  first = RowOf(self, m_root->child(0));
  last = RowOf(self, m_root->child(m_root->num_children() - 1)->get_last_child());
  return first >= 0 && last >= first;
}

// With several rows selected, the topmost one wins.
TreeNode* CFileListUI::GetSelNode() {
  int first = 0, last = -1;
  if (!RowSpan(first, last)) return nullptr;
  for (int i = first; i <= last; ++i) {
    auto* item = static_cast<IListItemUI*>(GetItemAt(i)->GetInterface(L"ListItem"));
    if (item && item->IsSelected()) return reinterpret_cast<TreeNode*>(GetItemAt(i)->GetTag());
  }
  return nullptr;
}

LPCTSTR CFileListUI::GetSelPath() {
  TreeNode* node = GetSelNode();
  if (!node) return nullptr;
  // The copy keeps the returned text valid after the node is gone, until a later call overwrites
  // it.
  m_sSelPath = node->data().path;
  return m_sSelPath;
}

void CFileListUI::UnSelAllNode() {
  int first = 0, last = -1;
  if (!RowSpan(first, last)) return;
  for (int i = first; i <= last; ++i) {
    auto* item = static_cast<IListItemUI*>(GetItemAt(i)->GetInterface(L"ListItem"));
    if (item && item->IsSelected()) UnSelectItem(i, true);
  }
}

void CFileListUI::ClearSelNode() {
  int first = 0, last = -1;
  if (!RowSpan(first, last)) return;
  for (int i = first; i <= last; ++i)
    if (auto* item = static_cast<IListItemUI*>(GetItemAt(i)->GetInterface(L"ListItem"))) item->Select(false);
  // The rows were reset directly, so the list's own selection record is emptied to agree with
  // them.
  m_aSelItems.clear();
  m_iCurSel = -1;
}

// The SIZE holds a horizontal range from the row's left edge: cx is the start and cy the end, not
// a width and height. Level 2 gives 54 to 65.
SIZE CFileListUI::GetExpanderSizeX(TreeNode* node) const {
  if (!node || node == m_root || node->no_expander) return SIZE{0, 0};
  const int level = node->data().level;
  return SIZE{24 * level + 6, 24 * level + 17};
}

// Same start and end form as GetExpanderSizeX; level 1 gives 73 to 88.
SIZE CFileListUI::GetSelectionBoxSizeX(TreeNode* node) const {
  if (!node || node == m_root) return SIZE{0, 0};
  const int level = node->data().level;
  return SIZE{24 * level + 49, 24 * level + 64};
}

}  // namespace DuiLib
