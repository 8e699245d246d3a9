/*
 * Implements the general child container and the layouts built on it: columns and rows with a
 * draggable edge, tile grids and tab pages. A layout's SetPos stores its rectangle, takes
 * InnerRect and positions the children; lines and tiles then report the space they need to
 * ProcessScrollBar, which may show or hide a bar and run SetPos again. Scrolling goes through
 * SetScrollPos, which shifts the children already placed. The scroll bars are owned apart from
 * m_items, so code that walks the children has to handle them separately.
 */
#include "platform/kit/ui_container.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"
#include "platform/kit/ui_scrollbar.h"
#include "platform/kit/win.h"

namespace DuiLib {

// ---------------------------------------------------------------- container

CContainerUI::CContainerUI() = default;

// Delayed destruction is switched off first so that RemoveAll deletes the children at once instead
// of handing them to the manager while their parent is going away. With m_bAutoDestroy off the
// children are not deleted; the scroll bars still are.
CContainerUI::~CContainerUI() {
  m_bDelayedDestroy = false;
  RemoveAll();
  delete m_pVerticalScrollBar;
  delete m_pHorizontalScrollBar;
}

LPCTSTR CContainerUI::GetClass() const { return L"ContainerUI"; }

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"IContainer")) return static_cast<IContainerUI*>(this);
  if (internal::NameIs(pstrName, L"Container")) return static_cast<CContainerUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const { return static_cast<CControlUI*>(m_items.GetAt(iIndex)); }

int CContainerUI::GetItemIndex(CControlUI* pControl) const { return m_items.Find(pControl); }

// iIndex is the child's place after the move: in A B C D, moving A to 2 first leaves B C D, then
// gives B C A D. An index equal to the count is refused, since the child already fills one of the
// places.
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  int old = m_items.Find(pControl);
  if (old < 0 || iIndex < 0 || iIndex >= m_items.GetSize()) return false;
  if (old == iIndex) return true;
  m_items.Remove(old);
  m_items.InsertAt(iIndex, pControl);
  NeedUpdate();
  return true;
}

int CContainerUI::GetCount() const { return m_items.GetSize(); }

// The child gets its manager and parent before it enters the list. A hidden container asks for no
// layout and passes its hidden state on through SetInternVisible, which is separate from the
// child's own flag.
bool CContainerUI::Add(CControlUI* pControl) {
  if (!pControl) return false;
  if (m_pManager) m_pManager->InitControls(pControl, this);
  else pControl->SetManager(nullptr, this, false);
  if (IsVisible()) NeedUpdate();
  else pControl->SetInternVisible(false);
  return m_items.Add(pControl);
}

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl) return false;
  // Unlike SetItemIndex, an index equal to the count is allowed here and appends.
  if (iIndex < 0 || iIndex > m_items.GetSize()) return false;
  if (m_pManager) m_pManager->InitControls(pControl, this);
  else pControl->SetManager(nullptr, this, false);
  if (IsVisible()) NeedUpdate();
  else pControl->SetInternVisible(false);
  return m_items.InsertAt(iIndex, pControl);
}

bool CContainerUI::Remove(CControlUI* pControl) {
  int i = m_items.Find(pControl);
  if (i < 0) return false;
  return CContainerUI::RemoveAt(i);  // this container's own child, whatever subclasses make of indexes
}

// The child leaves the list before it is destroyed, so no later walk over m_items meets a dead
// pointer. With m_bAutoDestroy off the control lives on and the caller must see to it; otherwise
// it is deleted here or left to the manager's delayed cleanup.
bool CContainerUI::RemoveAt(int iIndex) {
  CControlUI* pControl = ItemAt(iIndex);
  if (!pControl) return false;
  m_items.Remove(iIndex);
  NeedUpdate();
  if (!m_bAutoDestroy) return true;
  if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(pControl);
  else delete pControl;
  return true;
}

// Works on a copy of the list and empties m_items first, so code run by a child's destruction
// finds a container that already has no children.
void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> children;
  for (int i = 0; i < m_items.GetSize(); ++i) children.push_back(ItemAt(i));
  m_items.Empty();
  if (m_bAutoDestroy) {
    for (CControlUI* c : children) {
      if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(c);
      else delete c;
    }
  }
  NeedUpdate();
}

namespace {

bool UsableScrollBar(const CScrollBarUI* bar) { return bar && bar->IsVisible() && bar->IsEnabled(); }

// The scroll steps of one direction: back, on, a page back and on, to the
// start and to the end.
struct ScrollSteps {
  void (CContainerUI::*lineBack)();
  void (CContainerUI::*lineOn)();
  void (CContainerUI::*pageBack)();
  void (CContainerUI::*pageOn)();
  void (CContainerUI::*start)();
  void (CContainerUI::*end)();
};
constexpr ScrollSteps kVerticalSteps{&CContainerUI::LineUp,   &CContainerUI::LineDown, &CContainerUI::PageUp,
                                     &CContainerUI::PageDown, &CContainerUI::HomeUp,   &CContainerUI::EndDown};
constexpr ScrollSteps kHorizontalSteps{&CContainerUI::LineLeft,  &CContainerUI::LineRight, &CContainerUI::PageLeft,
                                       &CContainerUI::PageRight, &CContainerUI::HomeLeft,  &CContainerUI::EndRight};

// The step a key or a wheel turn asks for; null for none.
void (CContainerUI::*ScrollStepFor(const TEventUI& event, const ScrollSteps& steps))() {
  if (event.Type == UIEVENT_KEYDOWN) {
    switch (event.chKey) {
      case VK_DOWN: return steps.lineOn;
      case VK_UP: return steps.lineBack;
      case VK_NEXT: return steps.pageOn;
      case VK_PRIOR: return steps.pageBack;
      case VK_HOME: return steps.start;
      case VK_END: return steps.end;
      default: return nullptr;
    }
  }
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    switch (LOWORD(event.wParam)) {
      case SB_LINEUP: return steps.lineBack;
      case SB_LINEDOWN: return steps.lineOn;
      default: return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

// Focus changes end here and only set m_bFocused. A key or wheel turn that maps to a step is
// consumed even if the view is already at its end; other events go on to CControlUI.
void CContainerUI::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pParent, [&] { CControlUI::DoEvent(event); })) return;
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    return;
  }
  if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    return;
  }
  // Keys and the wheel scroll the vertical bar when it can, else the horizontal one.
  const ScrollSteps* steps = UsableScrollBar(m_pVerticalScrollBar)     ? &kVerticalSteps
                             : UsableScrollBar(m_pHorizontalScrollBar) ? &kHorizontalSteps
                                                                       : nullptr;
  if (steps) {
    if (auto step = ScrollStepFor(event, *steps)) {
      (this->*step)();
      return;
    }
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  CControlUI::SetVisible(bVisible);
  for (int i = 0; i < m_items.GetSize(); ++i) ItemAt(i)->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  if (m_items.IsEmpty()) return;
  // Children follow the container, but their own flag stays theirs.
  for (int i = 0; i < m_items.GetSize(); ++i) ItemAt(i)->SetInternVisible(IsVisible());
}

void CContainerUI::SetMouseEnabled(bool bEnable) {
  if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetMouseEnabled(bEnable);
  if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetMouseEnabled(bEnable);
  CControlUI::SetMouseEnabled(bEnable);
}

RECT CContainerUI::GetInset() const { return m_rcInset; }
void CContainerUI::SetInset(RECT rc) {
  m_rcInset = rc;
  NeedUpdate();
}
int CContainerUI::GetChildPadding() const { return m_iChildPadding; }
void CContainerUI::SetChildPadding(int i) {
  m_iChildPadding = i;
  NeedUpdate();
}
bool CContainerUI::IsAutoDestroy() const { return m_bAutoDestroy; }
void CContainerUI::SetAutoDestroy(bool b) { m_bAutoDestroy = b; }
bool CContainerUI::IsDelayedDestroy() const { return m_bDelayedDestroy; }
void CContainerUI::SetDelayedDestroy(bool b) { m_bDelayedDestroy = b; }
bool CContainerUI::IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
void CContainerUI::SetMouseChildEnabled(bool b) { m_bMouseChildEnabled = b; }

// The start is clamped, then tested itself before the search moves on in one direction without
// wrapping. With five items, a start of 5 becomes 4 and -1 becomes 0. Hidden, disabled and
// non-list children are passed over; -1 means none was found or the container is empty.
int CContainerUI::FindSelectable(int iIndex, bool bForward) const {
  if (GetCount() == 0) return -1;
  iIndex = internal::Clamp(iIndex, 0, GetCount() - 1);
  auto selectable = [this](int i) {
    CControlUI* c = GetItemAt(i);
    return c && c->GetInterface(L"ListItem") && c->IsVisible() && c->IsEnabled();
  };
  if (bForward) {
    for (int i = iIndex; i < GetCount(); ++i)
      if (selectable(i)) return i;
    return -1;
  }
  for (int i = iIndex; i >= 0; --i)
    if (selectable(i)) return i;
  return -1;
}

// Visible bars take their room inside the inset. A control at 0,0,200,100 with an inset of 4 on
// each side and a visible vertical bar 16 wide gives 4,4,180,96. A very small control can yield a
// negative width or height.
RECT CContainerUI::InnerRect() const {
  RECT rc = m_rcItem;
  rc.left += m_rcInset.left;
  rc.top += m_rcInset.top;
  rc.right -= m_rcInset.right;
  rc.bottom -= m_rcInset.bottom;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) rc.right -= m_pVerticalScrollBar->GetFixedWidth();
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
    rc.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
  return rc;
}

// Each visible non-floating child gets the whole inner area, so several of them overlap;
// subclasses that arrange their children replace this method.
void CContainerUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  if (m_items.IsEmpty()) return;
  RECT inner = InnerRect();
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) SetFloatPos(i);
    else c->SetPos(inner);
  }
}

// Two nested clips are used: the outer one holds the container's dirty part, the inner one the
// dirty part of InnerRect. Children are drawn in index order, so later ones lie on top, and the
// scroll bars come last.
void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  RECT rcTemp;
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  CRenderClip clip;
  CRenderClip::GenerateClip(hDC, m_rcPaint, clip);
  CControlUI::DoPaint(hDC, rcPaint);
  if (!m_items.IsEmpty()) {
    RECT rc = InnerRect();
    if (!IntersectRect(&rcTemp, &rcPaint, &rc)) {
      for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* c = ItemAt(i);
        if (!c->IsVisible() || !c->IsFloat()) continue;
        const RECT& pos = c->GetPos();
        if (!IntersectRect(&rcTemp, &rcPaint, &pos) || !IntersectRect(&rcTemp, &m_rcItem, &pos)) continue;
        c->DoPaint(hDC, rcPaint);
      }
    } else {
      CRenderClip childClip;
      CRenderClip::GenerateClip(hDC, rcTemp, childClip);
      for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* c = ItemAt(i);
        if (!c->IsVisible()) continue;
        const RECT& pos = c->GetPos();
        if (!IntersectRect(&rcTemp, &rcPaint, &pos)) continue;
        if (c->IsFloat()) {
          if (!IntersectRect(&rcTemp, &m_rcItem, &pos)) continue;
          // A floating child may reach outside the inner area, so the inner clip is suspended
          // while it paints and put back for the next child.
          CRenderClip::UseOldClipBegin(hDC, childClip);
          c->DoPaint(hDC, rcPaint);
          CRenderClip::UseOldClipEnd(hDC, childClip);
        } else {
          if (!IntersectRect(&rcTemp, &rc, &pos)) continue;
          c->DoPaint(hDC, rcPaint);
        }
      }
    }
  }
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
    const RECT& pos = m_pVerticalScrollBar->GetPos();
    if (IntersectRect(&rcTemp, &rcPaint, &pos)) m_pVerticalScrollBar->DoPaint(hDC, rcPaint);
  }
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) {
    const RECT& pos = m_pHorizontalScrollBar->GetPos();
    if (IntersectRect(&rcTemp, &rcPaint, &pos)) m_pHorizontalScrollBar->DoPaint(hDC, rcPaint);
  }
}

// Each scroll bar attribute passes along whether the other bar exists, because EnableScrollBar
// sets both and would otherwise delete the other one. The style attributes enable their bar first,
// so there is something to apply the list to.
void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"inset") {
    SetInset(attr::ToRect(pstrValue));
  } else if (n == L"mousechild") {
    SetMouseChildEnabled(attr::ParseBool(pstrValue));
  } else if (n == L"vscrollbar") {
    EnableScrollBar(attr::ParseBool(pstrValue), m_pHorizontalScrollBar != nullptr);
  } else if (n == L"vscrollbarstyle") {
    EnableScrollBar(true, m_pHorizontalScrollBar != nullptr);
    if (m_pVerticalScrollBar) m_pVerticalScrollBar->ApplyAttributeList(pstrValue);
  } else if (n == L"hscrollbar") {
    EnableScrollBar(m_pVerticalScrollBar != nullptr, attr::ParseBool(pstrValue));
  } else if (n == L"hscrollbarstyle") {
    EnableScrollBar(m_pVerticalScrollBar != nullptr, true);
    if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->ApplyAttributeList(pstrValue);
  } else if (n == L"childpadding") {
    SetChildPadding(attr::ToInt(pstrValue));
  } else if (n == L"allneedheight") {
    SetAllNeedHeight(attr::ToInt(pstrValue));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  for (int i = 0; i < m_items.GetSize(); ++i) ItemAt(i)->SetManager(pManager, this, bInit);
  if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetManager(pManager, this, bInit);
  if (m_pHorizontalScrollBar) m_pHorizontalScrollBar->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

// Searches bars, children and the container itself in an order set by uFlags. With UIFIND_HITTEST
// pData must point to a POINT, and a point outside the container's rectangle rules out the whole
// subtree, floating children included. UIFIND_ME_FIRST tries the container before its children,
// otherwise it comes after them.
CControlUI* CContainerUI::FindControl(CControlUI* (*Proc)(CControlUI*, LPVOID), LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) && !PtInRect(&m_rcItem, *static_cast<const POINT*>(pData))) return nullptr;
  // With child hits off, a point can find only a scroll bar or the container, so a control can own
  // children and still take the mouse itself.
  if ((uFlags & UIFIND_HITTEST) && !m_bMouseChildEnabled) {
    CControlUI* result = nullptr;
    if (m_pVerticalScrollBar) result = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags);
    if (!result && m_pHorizontalScrollBar) result = m_pHorizontalScrollBar->FindControl(Proc, pData, uFlags);
    if (result) return result;
    return CControlUI::FindControl(Proc, pData, uFlags);
  }
  CControlUI* result = nullptr;
  if (uFlags & UIFIND_ME_FIRST) {
    result = CControlUI::FindControl(Proc, pData, uFlags);
    if (result) return result;
  }
  if (m_pVerticalScrollBar) result = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags);
  if (result) return result;
  if (m_pHorizontalScrollBar) result = m_pHorizontalScrollBar->FindControl(Proc, pData, uFlags);
  if (result) return result;
  RECT rc = InnerRect();
  auto visit = [&](int i) -> CControlUI* {
    CControlUI* c = ItemAt(i);
    CControlUI* r = c->FindControl(Proc, pData, uFlags);
    if (!r) return nullptr;
    // A hit outside the inner area belongs to nobody but floating children.
    if ((uFlags & UIFIND_HITTEST) && !c->IsFloat() && !PtInRect(&rc, *static_cast<const POINT*>(pData)))
      return nullptr;
    return r;
  };
  // Children are painted in index order, so the last is the topmost; going backwards finds what
  // the user sees under the pointer.
  if (uFlags & UIFIND_TOP_FIRST) {
    for (int i = m_items.GetSize() - 1; i >= 0; --i)
      if ((result = visit(i))) return result;
  } else {
    for (int i = 0; i < m_items.GetSize(); ++i)
      if ((result = visit(i))) return result;
  }
  if (!(uFlags & UIFIND_ME_FIRST)) result = CControlUI::FindControl(Proc, pData, uFlags);
  return result;
}

CControlUI* CContainerUI::FindSubControl(LPCTSTR name) {
  if (!name) return nullptr;
  return FindControl(
      [](CControlUI* c, LPVOID data) -> CControlUI* {
        return c->GetName() == static_cast<const wchar_t*>(data) ? c : nullptr;
      },
      const_cast<wchar_t*>(name), UIFIND_ALL);
}

namespace {

// Calls set on a control found by name; false when there is none.
template <class Set>
bool SetOnFound(CControlUI* c, Set&& set) {
  if (!c) return false;
  set(*c);
  return true;
}

}  // namespace

bool CContainerUI::SetSubControlText(LPCTSTR name, LPCTSTR text) {
  return SetOnFound(FindSubControl(name), [&](CControlUI& c) { c.SetText(text); });
}
bool CContainerUI::SetSubControlFixedHeight(LPCTSTR name, int cy) {
  return SetOnFound(FindSubControl(name), [&](CControlUI& c) { c.SetFixedHeight(cy); });
}
bool CContainerUI::SetSubControlFixedWdith(LPCTSTR name, int cx) {
  return SetOnFound(FindSubControl(name), [&](CControlUI& c) { c.SetFixedWidth(cx); });
}
bool CContainerUI::SetSubControlUserData(LPCTSTR name, LPCTSTR text) {
  return SetOnFound(FindSubControl(name), [&](CControlUI& c) { c.SetUserData(text); });
}
CStdString CContainerUI::GetSubControlText(LPCTSTR name) {
  // A missing control and one with empty text give the same result.
  CControlUI* c = FindSubControl(name);
  return c ? c->GetText() : CStdString();
}

SIZE CContainerUI::GetScrollPos() const {
  SIZE sz{};
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) sz.cy = m_pVerticalScrollBar->GetScrollPos();
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) sz.cx = m_pHorizontalScrollBar->GetScrollPos();
  return sz;
}

SIZE CContainerUI::GetScrollRange() const {
  SIZE sz{};
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) sz.cy = m_pVerticalScrollBar->GetScrollRange();
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
    sz.cx = m_pHorizontalScrollBar->GetScrollRange();
  return sz;
}

// Reads each bar's position back after setting it and shifts the children by the real difference,
// not the requested one. If a vertical bar at 30 is asked for 100 and settles at 80, children move
// up by 50. Floating children stay put, as their place does not depend on scrolling.
void CContainerUI::SetScrollPos(SIZE szPos) {
  int cx = 0, cy = 0;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
    int old = m_pVerticalScrollBar->GetScrollPos();
    m_pVerticalScrollBar->SetScrollPos(szPos.cy);
    cy = m_pVerticalScrollBar->GetScrollPos() - old;
  }
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) {
    int old = m_pHorizontalScrollBar->GetScrollPos();
    m_pHorizontalScrollBar->SetScrollPos(szPos.cx);
    cx = m_pHorizontalScrollBar->GetScrollPos() - old;
  }
  if (cx == 0 && cy == 0) return;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    RECT rc = c->GetPos();
    OffsetRect(&rc, -cx, -cy);
    c->SetPos(rc);
  }
  Invalidate();
}

namespace {
int LineHeight(CPaintManagerUI* pm) {
  // One line step is the default font's height plus 8, so a height of 16 scrolls by 24; without a
  // manager there is no font to ask and 20 is used.
  return pm ? pm->GetDefaultFontInfo()->tm.tmHeight + 8 : 20;
}
}  // namespace

void CContainerUI::ScrollBy(int dx, int dy) {
  SIZE sz = GetScrollPos();
  sz.cx += dx;
  sz.cy += dy;
  SetScrollPos(sz);
}

int CContainerUI::PageHeight() const {
  int page = m_rcItem.bottom - m_rcItem.top - m_rcInset.top - m_rcInset.bottom;
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) page -= m_pHorizontalScrollBar->GetFixedHeight();
  return page;
}

int CContainerUI::PageWidth() const {
  int page = m_rcItem.right - m_rcItem.left - m_rcInset.left - m_rcInset.right;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) page -= m_pVerticalScrollBar->GetFixedWidth();
  return page;
}

void CContainerUI::LineUp() { ScrollBy(0, -LineHeight(m_pManager)); }
void CContainerUI::LineDown() { ScrollBy(0, LineHeight(m_pManager)); }
void CContainerUI::PageUp() { ScrollBy(0, -PageHeight()); }
void CContainerUI::PageDown() { ScrollBy(0, PageHeight()); }
void CContainerUI::HomeUp() {
  SIZE sz = GetScrollPos();
  sz.cy = 0;
  SetScrollPos(sz);
}
// The range is the content size less the view, so a position equal to it shows the last part: 500
// of content in a view of 200 ends at 300.
void CContainerUI::EndDown() {
  SIZE sz = GetScrollPos();
  sz.cy = GetScrollRange().cy;
  SetScrollPos(sz);
}
void CContainerUI::LineLeft() { ScrollBy(-8, 0); }
void CContainerUI::LineRight() { ScrollBy(8, 0); }
void CContainerUI::PageLeft() { ScrollBy(-PageWidth(), 0); }
void CContainerUI::PageRight() { ScrollBy(PageWidth(), 0); }
void CContainerUI::HomeLeft() {
  SIZE sz = GetScrollPos();
  sz.cx = 0;
  SetScrollPos(sz);
}
void CContainerUI::EndRight() {
  SIZE sz = GetScrollPos();
  sz.cx = GetScrollRange().cx;
  SetScrollPos(sz);
}

namespace {

// Adds or removes a scroll bar; a new one takes the manager's default
// attributes of its kind.
void EnableOneScrollBar(CScrollBarUI*& bar, bool enable, bool horizontal, CContainerUI* owner,
                        CPaintManagerUI* manager) {
  // Asking for the present state changes nothing, so an existing bar keeps its attributes and
  // position. On removal the pointer is cleared, because the rest of the class takes a non-null
  // pointer as a live bar.
  if (enable && !bar) {
    bar = new CScrollBarUI;
    if (horizontal) bar->SetHorizontal(true);
    bar->SetOwner(owner);
    bar->SetManager(manager, nullptr, false);
    if (manager) {
      LPCTSTR def = manager->GetDefaultAttributeList(horizontal ? L"HScrollBar" : L"VScrollBar");
      if (def) bar->ApplyAttributeList(def);
    }
  } else if (!enable && bar) {
    delete bar;
    bar = nullptr;
  }
}

// A floating child's edges along one axis: a non-negative offset counts from
// the container's leading edge, a negative one from its trailing edge.
void PlaceFloatSpan(LONG& lead, LONG& trail, LONG itemLead, LONG itemTrail, LONG offset, LONG length) {
  // In a container from 100 to 300, offset 10 with length 40 gives 110 to 150, and offset -50
  // gives 250 to 290.
  lead = (offset >= 0 ? itemLead : itemTrail) + offset;
  trail = lead + length;
}

}  // namespace

void CContainerUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
  EnableOneScrollBar(m_pVerticalScrollBar, bEnableVertical, false, this, m_pManager);
  EnableOneScrollBar(m_pHorizontalScrollBar, bEnableHorizontal, true, this, m_pManager);
  NeedUpdate();
}

CScrollBarUI* CContainerUI::GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
CScrollBarUI* CContainerUI::GetHorizontalScrollBar() const { return m_pHorizontalScrollBar; }

void CContainerUI::SetAllNeedHeight(int height) {
  m_nAllNeedHeight = height;
  NeedUpdate();
}
int CContainerUI::GetAllNeedHeight() const { return m_nAllNeedHeight; }

// Measures from m_rcItem, not InnerRect, so neither the inset nor the scroll position shifts a
// floating child.
void CContainerUI::SetFloatPos(int iIndex) {
  CControlUI* c = ItemAt(iIndex);
  if (!c || !c->IsVisible() || !c->IsFloat()) return;
  SIZE xy = c->GetFixedXY();
  RECT rcCtrl{};
  PlaceFloatSpan(rcCtrl.left, rcCtrl.right, m_rcItem.left, m_rcItem.right, xy.cx, c->GetFixedWidth());
  PlaceFloatSpan(rcCtrl.top, rcCtrl.bottom, m_rcItem.top, m_rcItem.bottom, xy.cy, c->GetFixedHeight());
  c->SetPos(rcCtrl);
}

namespace {

void HideScrollBar(CScrollBarUI* bar) {
  bar->SetVisible(false);
  bar->SetScrollRange(0);
  bar->SetScrollPos(0);
}

}  // namespace

// Fits the bars to the content: rc is the inner area just used for layout, the other two are the
// content size. A bar's range is the excess, such as 150 for 450 of content in a height of 300.
// The call can run SetPos again, so a layout must make it its last step; positions computed
// earlier may be out of date afterwards.
void CContainerUI::ProcessScrollBar(RECT rc, int cxRequired, int cyRequired) {
  // A set value, zero included, replaces the height the layout measured; a negative one means it
  // is not in use.
  if (m_nAllNeedHeight >= 0) cyRequired = m_nAllNeedHeight;
  // Showing or hiding a bar changes the inner area: lay out again, once.
  auto relayout = [this] {
    // The flag marks the nested pass, in which the vertical branch below settles for its result
    // instead of starting another layout.
    m_bScrollProcess = true;
    SetPos(m_rcItem);
    m_bScrollProcess = false;
  };
  if (m_pHorizontalScrollBar) {
    int width = rc.right - rc.left;
    if (cxRequired > width) {
      // The bar lies just below rc, in the strip that InnerRect leaves out once the bar is
      // visible.
      RECT bar{rc.left, rc.bottom, rc.right, rc.bottom + m_pHorizontalScrollBar->GetFixedHeight()};
      m_pHorizontalScrollBar->SetPos(bar);
      int range = cxRequired - width;
      if (m_pHorizontalScrollBar->GetScrollRange() != range) {
        m_pHorizontalScrollBar->SetScrollRange(range);
        if (m_pHorizontalScrollBar->GetScrollPos() > range) m_pHorizontalScrollBar->SetScrollPos(range);
      }
      if (!m_pHorizontalScrollBar->IsVisible()) {
        m_pHorizontalScrollBar->SetVisible(true);
        relayout();
        return;
      }
    } else if (m_pHorizontalScrollBar->IsVisible()) {
      HideScrollBar(m_pHorizontalScrollBar);
      relayout();
      return;
    }
  }
  if (!m_pVerticalScrollBar) return;
  int height = rc.bottom - rc.top;
  if (cyRequired > height) {
    int range = cyRequired - height;
    RECT bar{rc.right, rc.top, rc.right + m_pVerticalScrollBar->GetFixedWidth(), rc.bottom};
    if (!m_pVerticalScrollBar->IsVisible()) {
      m_pVerticalScrollBar->SetVisible(true);
      m_pVerticalScrollBar->SetScrollRange(range);
      m_pVerticalScrollBar->SetScrollPos(0);
      // In a first pass the children were sized for the full width, so the layout is repeated. In
      // a nested pass the code goes on and gives the bar its place.
      if (!m_bScrollProcess) {
        relayout();  // again, narrower by the bar
        return;
      }
    }
    m_pVerticalScrollBar->SetPos(bar);
    if (m_pVerticalScrollBar->GetScrollRange() != range) {
      // The old position is read before the range changes, so the comparison below does not depend
      // on what SetScrollRange does to it.
      int pos = m_pVerticalScrollBar->GetScrollPos();
      m_pVerticalScrollBar->SetScrollRange(range);
      if (pos > range) {
        // The content shrank under the view: lay out again at the new end.
        m_pVerticalScrollBar->SetScrollPos(range);
        if (!m_bScrollProcess) relayout();
      }
    }
  } else if (m_pVerticalScrollBar->IsVisible()) {
    HideScrollBar(m_pVerticalScrollBar);
    if (!m_bScrollProcess) relayout();
  }
}

namespace {

// One direction of a line layout: the main axis the children follow, with
// the padding before and after a child along it, and the cross axis.
struct LineAxis {
  // Pointers to members let one algorithm serve both directions: sz.*a.main reads sz.cy with
  // kColumnAxis and sz.cx with kRowAxis. Calls through them need the extra brackets, as in
  // (c->*a.minMain)().
  LONG SIZE::*main;
  LONG SIZE::*cross;
  LONG RECT::*lead;
  LONG RECT::*trail;
  LONG RECT::*crossLead;
  LONG RECT::*crossTrail;
  int (CControlUI::*minMain)() const;
  int (CControlUI::*maxMain)() const;
  int (CControlUI::*fixedCross)() const;
  int (CControlUI::*minCross)() const;
  int (CControlUI::*maxCross)() const;
};
// Children one below another, and side by side.
constexpr LineAxis kColumnAxis{&SIZE::cy, &SIZE::cx, &RECT::top, &RECT::bottom, &RECT::left, &RECT::right,
                               &CControlUI::GetMinHeight, &CControlUI::GetMaxHeight,
                               &CControlUI::GetFixedWidth, &CControlUI::GetMinWidth, &CControlUI::GetMaxWidth};
constexpr LineAxis kRowAxis{&SIZE::cx, &SIZE::cy, &RECT::left, &RECT::right, &RECT::top, &RECT::bottom,
                            &CControlUI::GetMinWidth, &CControlUI::GetMaxWidth,
                            &CControlUI::GetFixedHeight, &CControlUI::GetMinHeight, &CControlUI::GetMaxHeight};

}  // namespace

// Works in two passes. The first adds up fixed sizes, paddings and gaps and counts the children
// that estimate zero along the main axis; the second shares the rest among those and places
// everything. With 301 available, a gap of 10, one child of 100 and then two stretching ones,
// fixed is 120, expand is 181 / 2 = 90, and the last child gets 91, so that 100 + 90 + 91 + 20
// fills 301.
void CLineLayoutUI::LayOutLine() {
  RECT rc = InnerRect();
  if (m_items.IsEmpty()) {
    ProcessScrollBar(rc, 0, 0);
    return;
  }
  const LineAxis& a = m_bVertical ? kColumnAxis : kRowAxis;
  SIZE szAvailable{rc.right - rc.left, rc.bottom - rc.top};
  const bool hScrolled = m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible();
  const bool vScrolled = m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible();
  int iPosMain = 0;
  int iPosCross = 0;
  if (m_bVertical) {
    // Rows as wide as the content the horizontal bar scrolls through.
    if (hScrolled) szAvailable.cx += m_pHorizontalScrollBar->GetScrollRange();
    // Scrolling is built into the start position: at scroll position 40 the first child begins 40
    // above the inner area.
    iPosMain = rc.top - (vScrolled ? m_pVerticalScrollBar->GetScrollPos() : 0);
    iPosCross = rc.left - (hScrolled ? m_pHorizontalScrollBar->GetScrollPos() : 0);
  } else {
    iPosMain = rc.left - (hScrolled ? m_pHorizontalScrollBar->GetScrollPos() : 0);
    iPosCross = rc.top;
  }

  int nAdjustables = 0, fixed = 0, nEstimate = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    SIZE sz = c->EstimateSize(szAvailable);
    if (sz.*a.main == 0) {
      ++nAdjustables;
    } else {
      // Clamped just as in the second pass, otherwise the space shared among the stretching
      // children would differ from what is really left.
      sz.*a.main = internal::Clamp(sz.*a.main, (c->*a.minMain)(), (c->*a.maxMain)());
      fixed += sz.*a.main;
    }
    RECT pad = c->GetPadding();
    fixed += pad.*a.lead + pad.*a.trail;
    ++nEstimate;
  }
  if (nEstimate > 1) fixed += (nEstimate - 1) * m_iChildPadding;

  // When the fixed part already exceeds the space, stretching children get zero here and only
  // their minimum size can raise it.
  int expand = nAdjustables > 0 ? std::max(0, (szAvailable.*a.main - fixed) / nAdjustables) : 0;
  SIZE szRemaining = szAvailable;
  int iAdjustable = 0;
  int fixedRemaining = fixed;
  int needed = 0;
  PlaceChildren([&](int, CControlUI* c) {
    RECT pad = c->GetPadding();
    // szRemaining and fixedRemaining run down together: the first is the space still free, the
    // second the part of it promised to fixed sizes, paddings and gaps still to come. Their
    // difference, less its trailing padding, is what the last stretching child may fill.
    szRemaining.*a.main -= pad.*a.lead;
    fixedRemaining -= pad.*a.lead + pad.*a.trail;
    SIZE sz = c->EstimateSize(szRemaining);
    if (sz.*a.main == 0) {
      ++iAdjustable;
      sz.*a.main = expand;
      // The last stretching child takes what rounding left over.
      if (iAdjustable == nAdjustables)
        sz.*a.main = std::max(0, static_cast<int>(szRemaining.*a.main) - static_cast<int>(pad.*a.trail) - fixedRemaining);
      sz.*a.main = internal::Clamp(sz.*a.main, (c->*a.minMain)(), (c->*a.maxMain)());
    } else {
      sz.*a.main = internal::Clamp(sz.*a.main, (c->*a.minMain)(), (c->*a.maxMain)());
      fixedRemaining -= sz.*a.main;
    }
    sz.*a.cross = (c->*a.fixedCross)();
    // Zero means no fixed size across the line: the child fills it less its own paddings, floored
    // at zero when the paddings are larger. Minimum and maximum have the last word.
    if (sz.*a.cross == 0) sz.*a.cross = szAvailable.*a.cross - pad.*a.crossLead - pad.*a.crossTrail;
    if (sz.*a.cross < 0) sz.*a.cross = 0;
    sz.*a.cross = internal::Clamp(sz.*a.cross, (c->*a.minCross)(), (c->*a.maxCross)());
    RECT rcCtrl{};
    rcCtrl.*a.lead = iPosMain + pad.*a.lead;
    rcCtrl.*a.trail = iPosMain + pad.*a.lead + sz.*a.main;
    rcCtrl.*a.crossLead = iPosCross + pad.*a.crossLead;
    rcCtrl.*a.crossTrail = iPosCross + pad.*a.crossLead + sz.*a.cross;
    c->SetPos(rcCtrl);
    // The next child starts after this one's paddings and one gap. needed leaves that gap out here
    // and adds the gaps at the end, one fewer than there are children.
    iPosMain += sz.*a.main + m_iChildPadding + pad.*a.lead + pad.*a.trail;
    needed += sz.*a.main + pad.*a.lead + pad.*a.trail;
    szRemaining.*a.main -= sz.*a.main + m_iChildPadding + pad.*a.trail;
    fixedRemaining -= m_iChildPadding;
  });
  if (nEstimate > 1) needed += (nEstimate - 1) * m_iChildPadding;
  if (m_bVertical) ProcessScrollBar(rc, 0, needed);
  else ProcessScrollBar(rc, needed, 0);
}

CLineLayoutUI::CLineLayoutUI(bool bVertical) : m_bVertical(bVertical) {}

UINT CLineLayoutUI::GetControlFlags() const {
  return (IsEnabled() && m_iSepSize != 0) ? UIFLAG_SETCURSOR : 0;
}

// Goes to CControlUI, since the container's version would first place the children over the full
// inner area.
void CLineLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  LayOutLine();
}

// UISTATE_CAPTURED is the sign of a separator drag: button-down on the strip sets it and button-up
// clears it.
bool CLineLayoutUI::Dragging() const { return (m_uButtonState & UISTATE_CAPTURED) != 0; }

// Only the deferred mode draws here, as the layout itself stays in place until the button is
// released; in immediate mode it already follows the drag.
void CLineLayoutUI::DoPostPaint(HDC hDC, const RECT&) {
  if (Dragging() && !m_bImmMode) CRenderEngine::DrawColor(hDC, m_rcNewPos, 0xAA000000);
}

void CLineLayoutUI::SetSepImmMode(bool bImmediately) {
  if (m_bImmMode == bImmediately) return;
  // The drawn edge of a drag under way goes with the mode.
  if (Dragging() && !m_bImmMode && m_pManager) m_pManager->RemovePostPaint(this);
  // Changed only after the test above, which needs the old mode. Once the mode is immediate,
  // button-up no longer calls RemovePostPaint, so the registration has to go here.
  m_bImmMode = bImmediately;
}

bool CLineLayoutUI::IsSepImmMode() const { return m_bImmMode; }

void CLineLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (internal::NameIs(pstrName, m_bVertical ? L"sepheight" : L"sepwidth")) m_iSepSize = attr::ToInt(pstrValue);
  else if (internal::NameIs(pstrName, L"sepimm")) SetSepImmMode(attr::ParseBool(pstrValue));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

// The sign of m_iSepSize picks the edge. For a column layout from 0 to 100, a size of 5 gives the
// strip 95 to 100 and -5 gives 0 to 5. A size larger than the layout is cut to its bounds.
RECT CLineLayoutUI::GetThumbRect(bool bUseNew) const {
  const RECT& r = (bUseNew && Dragging()) ? m_rcNewPos : m_rcItem;
  const LineAxis& a = m_bVertical ? kColumnAxis : kRowAxis;
  RECT sep = r;
  if (m_iSepSize >= 0) sep.*a.lead = std::max(static_cast<LONG>(r.*a.trail - m_iSepSize), r.*a.lead);
  else sep.*a.trail = std::min(static_cast<LONG>(r.*a.lead - m_iSepSize), r.*a.trail);
  return sep;
}

// Returns true when the event belongs to the separator and must go no further. Button-down on the
// strip starts a drag from the current rectangle, each move proposes a new one to DragResize, and
// button-up makes the last accepted one the layout's rectangle and asks the parent for an update.
bool CLineLayoutUI::DragSeparator(const TEventUI& event) {
  const RECT sep = GetThumbRect(false);
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      if (!IsEnabled() || !PtInRect(&sep, event.ptMouse)) return false;
      m_uButtonState |= UISTATE_CAPTURED;
      m_ptLastMouse = event.ptMouse;
      m_rcNewPos = m_rcItem;
      if (!m_bImmMode && m_pManager) m_pManager->AddPostPaint(this);
      return true;
    case UIEVENT_BUTTONUP:
      if (!Dragging()) return false;
      m_uButtonState &= ~UISTATE_CAPTURED;
      m_rcItem = m_rcNewPos;
      if (!m_bImmMode && m_pManager) m_pManager->RemovePostPaint(this);
      NeedParentUpdate();
      return true;
    case UIEVENT_MOUSEMOVE: {
      if (!Dragging()) return false;
      LONG delta = m_bVertical ? event.ptMouse.y - m_ptLastMouse.y : event.ptMouse.x - m_ptLastMouse.x;
      // Stored even when DragResize then refuses the move, so each delta covers one event only and
      // refused movement is not made up later.
      m_ptLastMouse = event.ptMouse;
      RECT rc = m_rcNewPos;
      if (!DragResize(rc, delta, event.ptMouse)) return true;
      const LineAxis& a = m_bVertical ? kColumnAxis : kRowAxis;
      m_rcNewPos = rc;
      // The fixed size is updated on each accepted move, ready for the parent's next layout.
      // Immediate mode asks for that layout now; the other mode only repaints and waits for
      // button-up.
      m_cxyFixed.*a.main = rc.*a.trail - rc.*a.lead;
      if (m_bImmMode) {
        m_rcItem = m_rcNewPos;
        NeedParentUpdate();
      } else if (m_pManager) {
        m_pManager->Invalidate();
      }
      return true;
    }
    case UIEVENT_SETCURSOR:
      if (!IsEnabled() || !PtInRect(&sep, event.ptMouse)) return false;
      SetCursor(LoadCursorW(nullptr, m_bVertical ? IDC_SIZENS : IDC_SIZEWE));
      return true;
    default:
      return false;
  }
}

void CLineLayoutUI::DoEvent(TEventUI& event) {
  if (m_iSepSize != 0 && DragSeparator(event)) return;
  CContainerUI::DoEvent(event);
}

// ---------------------------------------------------------------- vertical

CVerticalLayoutUI::CVerticalLayoutUI() : CLineLayoutUI(true) {}

LPCTSTR CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"VerticalLayout")) return static_cast<CVerticalLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

// A positive height puts the strip at the bottom edge, a negative one at the top. It lies over the
// content, as InnerRect reserves no room for it.
void CVerticalLayoutUI::SetSepHeight(int iHeight) { m_iSepSize = iHeight; }
int CVerticalLayoutUI::GetSepHeight() const { return m_iSepSize; }

// Nothing moves while the pointer is on the far side of the edge it drags,
// nor past the layout's least and largest heights.
bool CVerticalLayoutUI::DragResize(RECT& rc, LONG cy, POINT ptMouse) const {
  // With a height of 100 and a minimum of 40, a move of -70 gives 30, which is set to 40; a
  // further upward move is refused because the height is already at the minimum. A false result
  // leaves m_rcNewPos untouched, since rc is the caller's copy.
  const LONG height = m_rcNewPos.bottom - m_rcNewPos.top;
  if (m_iSepSize >= 0) {
    if (cy > 0 && ptMouse.y < m_rcNewPos.bottom + m_iSepSize) return false;
    if (cy < 0 && ptMouse.y > m_rcNewPos.bottom) return false;
    rc.bottom += cy;
    if (rc.bottom - rc.top <= GetMinHeight()) {
      if (height <= GetMinHeight()) return false;
      rc.bottom = rc.top + GetMinHeight();
    }
    if (rc.bottom - rc.top >= GetMaxHeight()) {
      if (height >= GetMaxHeight()) return false;
      rc.bottom = rc.top + GetMaxHeight();
    }
  } else {
    // The same rules mirrored for the top edge; m_iSepSize is negative here, so adding it moves
    // the limit up.
    if (cy > 0 && ptMouse.y < m_rcNewPos.top) return false;
    if (cy < 0 && ptMouse.y > m_rcNewPos.top + m_iSepSize) return false;
    rc.top += cy;
    if (rc.bottom - rc.top <= GetMinHeight()) {
      if (height <= GetMinHeight()) return false;
      rc.top = rc.bottom - GetMinHeight();
    }
    if (rc.bottom - rc.top >= GetMaxHeight()) {
      if (height >= GetMaxHeight()) return false;
      rc.top = rc.bottom - GetMaxHeight();
    }
  }
  return true;
}

// ---------------------------------------------------------------- horizontal

CHorizontalLayoutUI::CHorizontalLayoutUI() : CLineLayoutUI(false) {}

LPCTSTR CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"HorizontalLayout")) return static_cast<CHorizontalLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetSepWidth(int iWidth) { m_iSepSize = iWidth; }
int CHorizontalLayoutUI::GetSepWidth() const { return m_iSepSize; }

// The width stays within the layout's least and largest.
bool CHorizontalLayoutUI::DragResize(RECT& rc, LONG cx, POINT) const {
  // Unlike the column version this refuses no move but limits the width. From 0 to 100 with limits
  // 50 and 200, a move of 150 gives 250, cut to 200. The maximum is applied last and so wins over
  // a larger minimum.
  if (m_iSepSize >= 0) {
    rc.right += cx;
    rc.right = std::max(rc.right, rc.left + GetMinWidth());
    rc.right = std::min(rc.right, rc.left + GetMaxWidth());
  } else {
    rc.left += cx;
    rc.left = std::min(rc.left, rc.right - GetMinWidth());
    rc.left = std::max(rc.left, rc.right - GetMaxWidth());
  }
  return true;
}

// ---------------------------------------------------------------- tiles

CTileLayoutUI::CTileLayoutUI() = default;

LPCTSTR CTileLayoutUI::GetClass() const { return L"TileLayoutUI"; }

LPVOID CTileLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"TileLayout")) return static_cast<CTileLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

SIZE CTileLayoutUI::GetItemSize() const { return m_szItem; }
void CTileLayoutUI::SetItemSize(SIZE sz) {
  m_szItem = sz;
  NeedUpdate();
}
int CTileLayoutUI::GetColumns() const { return m_nColumns; }
void CTileLayoutUI::SetColumns(int n) {
  if (n <= 0) return;
  m_nColumns = n;
  NeedUpdate();
}

void CTileLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (internal::NameIs(pstrName, L"itemsize")) SetItemSize(attr::ToSize(pstrValue));
  else if (internal::NameIs(pstrName, L"columns")) SetColumns(attr::ToInt(pstrValue));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

// Collects the children to arrange, cuts them into rows, and finds each row's height before
// placing its tiles. The running y includes the scroll offset, while cyNeeded does not, so the
// reported height stays the same wherever the view is.
void CTileLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  rc = InnerRect();
  if (m_items.IsEmpty()) {
    ProcessScrollBar(rc, 0, 0);
    return;
  }
  int width = rc.right - rc.left;
  int columns = m_nColumns;
  // A set tile width overrides m_nColumns. One gap is added to the width because the last column
  // has none after it: 320 wide with tiles of 100 and gaps of 10 gives 330 / 110 = 3, and three
  // tiles with two gaps fill exactly 320.
  if (m_szItem.cx > 0) columns = std::max(1, (width + m_iChildPadding) / (m_szItem.cx + m_iChildPadding));
  columns = std::max(1, columns);
  // Without a tile width the columns share what the gaps leave: 4 columns in 320 with gaps of 10
  // get 290 / 4 = 72 each, and the remaining 2 stay free at the right.
  int cellWidth = m_szItem.cx > 0 ? m_szItem.cx : (width - (columns - 1) * m_iChildPadding) / columns;
  cellWidth = std::max(0, cellWidth);

  std::vector<int> visible;
  PlaceChildren([&](int i, CControlUI*) { visible.push_back(i); });
  int top = rc.top;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) top -= m_pVerticalScrollBar->GetScrollPos();
  int y = top;
  int cyNeeded = 0;
  for (size_t row = 0; row * columns < visible.size(); ++row) {
    size_t first = row * columns;
    size_t last = std::min(visible.size(), first + static_cast<size_t>(columns));
    int rowHeight = m_szItem.cy;
    // No tile height is set, so the row is as high as its tallest tile with paddings, and rows can
    // differ in height.
    if (rowHeight <= 0) {
      for (size_t k = first; k < last; ++k) {
        CControlUI* c = ItemAt(visible[k]);
        RECT pad = c->GetPadding();
        SIZE sz = c->EstimateSize(SIZE{cellWidth, 9999});
        rowHeight = std::max(rowHeight, static_cast<int>(sz.cy + pad.top + pad.bottom));
      }
    }
    int x = rc.left;
    for (size_t k = first; k < last; ++k) {
      CControlUI* c = ItemAt(visible[k]);
      RECT pad = c->GetPadding();
      SIZE sz = c->EstimateSize(SIZE{cellWidth, rowHeight});
      // A fixed width overrides the cell, and the estimated width is not used. An estimated height
      // of zero makes the tile fill the row less its paddings.
      int w = c->GetFixedWidth() > 0 ? c->GetFixedWidth() : cellWidth - pad.left - pad.right;
      int h = sz.cy > 0 ? sz.cy : rowHeight - pad.top - pad.bottom;
      w = internal::Clamp(std::max(0, w), c->GetMinWidth(), c->GetMaxWidth());
      h = internal::Clamp(std::max(0, h), c->GetMinHeight(), c->GetMaxHeight());
      // Tiles smaller than their cell sit in its middle.
      int left = x + pad.left + std::max(0, (cellWidth - pad.left - pad.right - w) / 2);
      // Centring works across the cell only; tiles start at the top of their row. In a cell of 100
      // without paddings, a width of 60 moves the left edge in by 20, while a tile wider than its
      // cell runs over to the right.
      int tileTop = y + pad.top;
      c->SetPos(RECT{left, tileTop, left + w, tileTop + h});
      x += cellWidth + m_iChildPadding;
    }
    y += rowHeight + m_iChildPadding;
    // A gap counts only from the second row on: three rows of 50 with gaps of 10 need 170.
    cyNeeded += rowHeight + (row > 0 ? m_iChildPadding : 0);
  }
  ProcessScrollBar(rc, 0, cyNeeded);
}

// ---------------------------------------------------------------- tab pages

CTabLayoutUI::CTabLayoutUI() = default;

LPCTSTR CTabLayoutUI::GetClass() const { return L"TabLayoutUI"; }

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"TabLayout")) return static_cast<CTabLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

// The first visible page added becomes the current one, and pages added after it are hidden. The
// base Add comes first because GetItemIndex needs the page in the list.
bool CTabLayoutUI::Add(CControlUI* pControl) {
  bool ret = CContainerUI::Add(pControl);
  if (!ret) return ret;
  if (m_iCurSel == -1 && pControl->IsVisible()) {
    m_iCurSel = GetItemIndex(pControl);
  } else {
    pControl->SetVisible(false);
  }
  return ret;
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
  bool ret = CContainerUI::AddAt(pControl, iIndex);
  if (!ret) return ret;
  if (m_iCurSel == -1 && pControl->IsVisible()) {
    m_iCurSel = GetItemIndex(pControl);
  } else if (m_iCurSel != -1 && iIndex <= m_iCurSel) {
    // The insertion pushed the current page one place on, so the index follows it: with 2 current,
    // inserting at 1 makes it 3.
    ++m_iCurSel;
    pControl->SetVisible(false);
  } else {
    pControl->SetVisible(false);
  }
  return ret;
}

bool CTabLayoutUI::Remove(CControlUI* pControl) {
  if (!pControl) return false;
  // Looked up before the removal, which may delete the control; after that pControl must not be
  // used.
  int index = GetItemIndex(pControl);
  bool ret = CContainerUI::Remove(pControl);
  if (!ret) return false;
  // Losing the current page shows the first one left, without a tabselect notification. Removing
  // an earlier page only moves the index: 3 current and 1 removed gives 2.
  if (m_iCurSel == index) {
    if (GetCount() > 0) {
      m_iCurSel = 0;
      ItemAt(m_iCurSel)->SetVisible(true);
    } else {
      m_iCurSel = -1;
    }
    NeedParentUpdate();
  } else if (m_iCurSel > index) {
    --m_iCurSel;
  }
  return ret;
}

void CTabLayoutUI::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
  NeedParentUpdate();
}

int CTabLayoutUI::GetCurSel() const { return m_iCurSel; }

// Selecting the current page again returns true without a notification. The pages are switched
// before tabselect goes out, so a handler finds the new state; wParam is the new index and lParam
// the old one, -1 if there was none.
bool CTabLayoutUI::SelectItem(int iIndex, bool bFocus) {
  if (iIndex < 0 || iIndex >= m_items.GetSize()) return false;
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = iIndex;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (i == iIndex) {
      c->SetVisible(true);
      if (bFocus) c->SetFocus();
    } else {
      c->SetVisible(false);
    }
  }
  NeedParentUpdate();
  if (m_pManager) {
    if (bFocus) m_pManager->SetNextTabControl();
    m_pManager->SendNotify(this, L"tabselect", UINOTIFY_TABSELECT, static_cast<WPARAM>(m_iCurSel), old);
  }
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl, bool bFocus) {
  int i = GetItemIndex(pControl);
  return i >= 0 && SelectItem(i, bFocus);
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // Goes through SelectItem's range check, so the attribute has an effect only for a page already
  // added.
  if (internal::NameIs(pstrName, L"selectedid")) SelectItem(attr::ToInt(pstrValue), false);
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

// The callback positions the current page alone; the others wait until they are selected and the
// layout runs again. An estimate of zero fills the space left by inset and padding, then the
// page's minimum and maximum apply, so it can end up smaller or larger than that space.
void CTabLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  rc = InnerRect();
  PlaceChildren([&](int i, CControlUI* c) {
    if (i != m_iCurSel) return;
    RECT pad = c->GetPadding();
    RECT inner{rc.left + pad.left, rc.top + pad.top, rc.right - pad.right, rc.bottom - pad.bottom};
    SIZE szAvailable{inner.right - inner.left, inner.bottom - inner.top};
    SIZE sz = c->EstimateSize(szAvailable);
    if (sz.cx == 0) sz.cx = std::max(0, static_cast<int>(szAvailable.cx));
    if (sz.cy == 0) sz.cy = std::max(0, static_cast<int>(szAvailable.cy));
    sz.cx = internal::Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
    sz.cy = internal::Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
    c->SetPos(RECT{inner.left, inner.top, inner.left + sz.cx, inner.top + sz.cy});
  });
}

}  // namespace DuiLib
