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

void CContainerUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CControlUI::DoEvent(event);
    return;
  }
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    return;
  }
  if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    return;
  }
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() && m_pVerticalScrollBar->IsEnabled()) {
    if (event.Type == UIEVENT_KEYDOWN) {
      switch (event.chKey) {
        case VK_DOWN: LineDown(); return;
        case VK_UP: LineUp(); return;
        case VK_NEXT: PageDown(); return;
        case VK_PRIOR: PageUp(); return;
        case VK_HOME: HomeUp(); return;
        case VK_END: EndDown(); return;
        default: break;
      }
    } else if (event.Type == UIEVENT_SCROLLWHEEL) {
      switch (LOWORD(event.wParam)) {
        case SB_LINEUP: LineUp(); return;
        case SB_LINEDOWN: LineDown(); return;
        default: break;
      }
    }
  } else if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible() && m_pHorizontalScrollBar->IsEnabled()) {
    if (event.Type == UIEVENT_KEYDOWN) {
      switch (event.chKey) {
        case VK_DOWN: LineRight(); return;
        case VK_UP: LineLeft(); return;
        case VK_NEXT: PageRight(); return;
        case VK_PRIOR: PageLeft(); return;
        case VK_HOME: HomeLeft(); return;
        case VK_END: EndRight(); return;
        default: break;
      }
    } else if (event.Type == UIEVENT_SCROLLWHEEL) {
      switch (LOWORD(event.wParam)) {
        case SB_LINEUP: LineLeft(); return;
        case SB_LINEDOWN: LineRight(); return;
        default: break;
      }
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

CControlUI* CContainerUI::FindControl(CControlUI* (*Proc)(CControlUI*, LPVOID), LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) && !PtInRect(&m_rcItem, *static_cast<const POINT*>(pData))) return nullptr;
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

bool CContainerUI::SetSubControlText(LPCTSTR name, LPCTSTR text) {
  CControlUI* c = FindSubControl(name);
  if (!c) return false;
  c->SetText(text);
  return true;
}
bool CContainerUI::SetSubControlFixedHeight(LPCTSTR name, int cy) {
  CControlUI* c = FindSubControl(name);
  if (!c) return false;
  c->SetFixedHeight(cy);
  return true;
}
bool CContainerUI::SetSubControlFixedWdith(LPCTSTR name, int cx) {
  CControlUI* c = FindSubControl(name);
  if (!c) return false;
  c->SetFixedWidth(cx);
  return true;
}
bool CContainerUI::SetSubControlUserData(LPCTSTR name, LPCTSTR text) {
  CControlUI* c = FindSubControl(name);
  if (!c) return false;
  c->SetUserData(text);
  return true;
}
CStdString CContainerUI::GetSubControlText(LPCTSTR name) {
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
  return pm ? pm->GetDefaultFontInfo()->tm.tmHeight + 8 : 20;
}
}  // namespace

void CContainerUI::LineUp() {
  SIZE sz = GetScrollPos();
  sz.cy -= LineHeight(m_pManager);
  SetScrollPos(sz);
}
void CContainerUI::LineDown() {
  SIZE sz = GetScrollPos();
  sz.cy += LineHeight(m_pManager);
  SetScrollPos(sz);
}
void CContainerUI::PageUp() {
  SIZE sz = GetScrollPos();
  int page = m_rcItem.bottom - m_rcItem.top - m_rcInset.top - m_rcInset.bottom;
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) page -= m_pHorizontalScrollBar->GetFixedHeight();
  sz.cy -= page;
  SetScrollPos(sz);
}
void CContainerUI::PageDown() {
  SIZE sz = GetScrollPos();
  int page = m_rcItem.bottom - m_rcItem.top - m_rcInset.top - m_rcInset.bottom;
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) page -= m_pHorizontalScrollBar->GetFixedHeight();
  sz.cy += page;
  SetScrollPos(sz);
}
void CContainerUI::HomeUp() {
  SIZE sz = GetScrollPos();
  sz.cy = 0;
  SetScrollPos(sz);
}
void CContainerUI::EndDown() {
  SIZE sz = GetScrollPos();
  sz.cy = GetScrollRange().cy;
  SetScrollPos(sz);
}
void CContainerUI::LineLeft() {
  SIZE sz = GetScrollPos();
  sz.cx -= 8;
  SetScrollPos(sz);
}
void CContainerUI::LineRight() {
  SIZE sz = GetScrollPos();
  sz.cx += 8;
  SetScrollPos(sz);
}
void CContainerUI::PageLeft() {
  SIZE sz = GetScrollPos();
  int page = m_rcItem.right - m_rcItem.left - m_rcInset.left - m_rcInset.right;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) page -= m_pVerticalScrollBar->GetFixedWidth();
  sz.cx -= page;
  SetScrollPos(sz);
}
void CContainerUI::PageRight() {
  SIZE sz = GetScrollPos();
  int page = m_rcItem.right - m_rcItem.left - m_rcInset.left - m_rcInset.right;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) page -= m_pVerticalScrollBar->GetFixedWidth();
  sz.cx += page;
  SetScrollPos(sz);
}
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

void CContainerUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
  if (bEnableVertical && !m_pVerticalScrollBar) {
    m_pVerticalScrollBar = new CScrollBarUI;
    m_pVerticalScrollBar->SetOwner(this);
    m_pVerticalScrollBar->SetManager(m_pManager, nullptr, false);
    if (m_pManager) {
      LPCTSTR def = m_pManager->GetDefaultAttributeList(L"VScrollBar");
      if (def) m_pVerticalScrollBar->ApplyAttributeList(def);
    }
  } else if (!bEnableVertical && m_pVerticalScrollBar) {
    delete m_pVerticalScrollBar;
    m_pVerticalScrollBar = nullptr;
  }
  if (bEnableHorizontal && !m_pHorizontalScrollBar) {
    m_pHorizontalScrollBar = new CScrollBarUI;
    m_pHorizontalScrollBar->SetHorizontal(true);
    m_pHorizontalScrollBar->SetOwner(this);
    m_pHorizontalScrollBar->SetManager(m_pManager, nullptr, false);
    if (m_pManager) {
      LPCTSTR def = m_pManager->GetDefaultAttributeList(L"HScrollBar");
      if (def) m_pHorizontalScrollBar->ApplyAttributeList(def);
    }
  } else if (!bEnableHorizontal && m_pHorizontalScrollBar) {
    delete m_pHorizontalScrollBar;
    m_pHorizontalScrollBar = nullptr;
  }
  NeedUpdate();
}

CScrollBarUI* CContainerUI::GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
CScrollBarUI* CContainerUI::GetHorizontalScrollBar() const { return m_pHorizontalScrollBar; }

void CContainerUI::SetAllNeedHeight(int height) {
  m_nAllNeedHeight = height;
  NeedUpdate();
}
int CContainerUI::GetAllNeedHeight() const { return m_nAllNeedHeight; }

void CContainerUI::SetFloatPos(int iIndex) {
  CControlUI* c = ItemAt(iIndex);
  if (!c || !c->IsVisible() || !c->IsFloat()) return;
  SIZE xy = c->GetFixedXY();
  SIZE sz{c->GetFixedWidth(), c->GetFixedHeight()};
  RECT rcCtrl{};
  if (xy.cx >= 0) {
    rcCtrl.left = m_rcItem.left + xy.cx;
    rcCtrl.right = rcCtrl.left + sz.cx;
  } else {
    rcCtrl.left = m_rcItem.right + xy.cx;
    rcCtrl.right = rcCtrl.left + sz.cx;
  }
  if (xy.cy >= 0) {
    rcCtrl.top = m_rcItem.top + xy.cy;
    rcCtrl.bottom = rcCtrl.top + sz.cy;
  } else {
    rcCtrl.top = m_rcItem.bottom + xy.cy;
    rcCtrl.bottom = rcCtrl.top + sz.cy;
  }
  c->SetPos(rcCtrl);
}

void CContainerUI::ProcessScrollBar(RECT rc, int cxRequired, int cyRequired) {
  if (m_nAllNeedHeight >= 0) cyRequired = m_nAllNeedHeight;
  if (m_pHorizontalScrollBar) {
    int width = rc.right - rc.left;
    if (cxRequired > width) {
      RECT bar{rc.left, rc.bottom, rc.right, rc.bottom + m_pHorizontalScrollBar->GetFixedHeight()};
      m_pHorizontalScrollBar->SetPos(bar);
      int range = cxRequired - width;
      if (m_pHorizontalScrollBar->GetScrollRange() != range) {
        m_pHorizontalScrollBar->SetScrollRange(range);
        if (m_pHorizontalScrollBar->GetScrollPos() > range) m_pHorizontalScrollBar->SetScrollPos(range);
      }
      if (!m_pHorizontalScrollBar->IsVisible()) {
        m_pHorizontalScrollBar->SetVisible(true);
        m_bScrollProcess = true;
        SetPos(m_rcItem);
        m_bScrollProcess = false;
        return;
      }
    } else if (m_pHorizontalScrollBar->IsVisible()) {
      m_pHorizontalScrollBar->SetVisible(false);
      m_pHorizontalScrollBar->SetScrollRange(0);
      m_pHorizontalScrollBar->SetScrollPos(0);
      m_bScrollProcess = true;
      SetPos(m_rcItem);
      m_bScrollProcess = false;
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
      if (!m_bScrollProcess) {
        m_bScrollProcess = true;
        SetPos(m_rcItem);  // again, narrower by the bar
        m_bScrollProcess = false;
        return;
      }
    }
    m_pVerticalScrollBar->SetPos(bar);
    if (m_pVerticalScrollBar->GetScrollRange() != range) {
      int pos = m_pVerticalScrollBar->GetScrollPos();
      m_pVerticalScrollBar->SetScrollRange(range);
      if (pos > range) {
        // The content shrank under the view: lay out again at the new end.
        m_pVerticalScrollBar->SetScrollPos(range);
        if (!m_bScrollProcess) {
          m_bScrollProcess = true;
          SetPos(m_rcItem);
          m_bScrollProcess = false;
        }
      }
    }
  } else if (m_pVerticalScrollBar->IsVisible()) {
    m_pVerticalScrollBar->SetVisible(false);
    m_pVerticalScrollBar->SetScrollRange(0);
    m_pVerticalScrollBar->SetScrollPos(0);
    if (!m_bScrollProcess) {
      m_bScrollProcess = true;
      SetPos(m_rcItem);
      m_bScrollProcess = false;
    }
  }
}

// ---------------------------------------------------------------- vertical

CVerticalLayoutUI::CVerticalLayoutUI() = default;

LPCTSTR CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"VerticalLayout")) return static_cast<CVerticalLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

UINT CVerticalLayoutUI::GetControlFlags() const {
  return (IsEnabled() && m_iSepHeight != 0) ? UIFLAG_SETCURSOR : 0;
}

void CVerticalLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  rc = InnerRect();
  if (m_items.IsEmpty()) {
    ProcessScrollBar(rc, 0, 0);
    return;
  }
  SIZE szAvailable{rc.right - rc.left, rc.bottom - rc.top};
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
    szAvailable.cx += m_pHorizontalScrollBar->GetScrollRange();

  int nAdjustables = 0, cyFixed = 0, nEstimate = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    SIZE sz = c->EstimateSize(szAvailable);
    if (sz.cy == 0) {
      ++nAdjustables;
    } else {
      sz.cy = internal::Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
      cyFixed += sz.cy;
    }
    RECT pad = c->GetPadding();
    cyFixed += pad.top + pad.bottom;
    ++nEstimate;
  }
  if (nEstimate > 1) cyFixed += (nEstimate - 1) * m_iChildPadding;

  int cyExpand = nAdjustables > 0 ? std::max(0, (szAvailable.cy - cyFixed) / nAdjustables) : 0;
  SIZE szRemaining = szAvailable;
  int iPosY = rc.top;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) iPosY -= m_pVerticalScrollBar->GetScrollPos();
  int iPosX = rc.left;
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) iPosX -= m_pHorizontalScrollBar->GetScrollPos();
  int iAdjustable = 0;
  int cyFixedRemaining = cyFixed;
  int cyNeeded = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    RECT pad = c->GetPadding();
    szRemaining.cy -= pad.top;
    cyFixedRemaining -= pad.top + pad.bottom;
    SIZE sz = c->EstimateSize(szRemaining);
    if (sz.cy == 0) {
      ++iAdjustable;
      sz.cy = cyExpand;
      // The last stretching child takes what rounding left over.
      if (iAdjustable == nAdjustables) sz.cy = std::max(0, static_cast<int>(szRemaining.cy) - static_cast<int>(pad.bottom) - cyFixedRemaining);
      sz.cy = internal::Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
    } else {
      sz.cy = internal::Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
      cyFixedRemaining -= sz.cy;
    }
    sz.cx = c->GetFixedWidth();
    if (sz.cx == 0) sz.cx = szAvailable.cx - pad.left - pad.right;
    if (sz.cx < 0) sz.cx = 0;
    sz.cx = internal::Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
    RECT rcCtrl{iPosX + pad.left, iPosY + pad.top, iPosX + pad.left + sz.cx, iPosY + pad.top + sz.cy};
    c->SetPos(rcCtrl);
    iPosY += sz.cy + m_iChildPadding + pad.top + pad.bottom;
    cyNeeded += sz.cy + pad.top + pad.bottom;
    szRemaining.cy -= sz.cy + m_iChildPadding + pad.bottom;
    cyFixedRemaining -= m_iChildPadding;
  }
  if (nEstimate > 1) cyNeeded += (nEstimate - 1) * m_iChildPadding;
  ProcessScrollBar(rc, 0, cyNeeded);
}

void CVerticalLayoutUI::DoPostPaint(HDC hDC, const RECT&) {
  if ((m_uButtonState & UISTATE_CAPTURED) && !m_bImmMode) {
    RECT rc = m_rcNewPos;
    CRenderEngine::DrawColor(hDC, rc, 0xAA000000);
  }
}

void CVerticalLayoutUI::SetSepHeight(int iHeight) { m_iSepHeight = iHeight; }
int CVerticalLayoutUI::GetSepHeight() const { return m_iSepHeight; }
void CVerticalLayoutUI::SetSepImmMode(bool b) {
  if (m_bImmMode == b) return;
  if ((m_uButtonState & UISTATE_CAPTURED) && !m_bImmMode && m_pManager) m_pManager->RemovePostPaint(this);
  m_bImmMode = b;
}
bool CVerticalLayoutUI::IsSepImmMode() const { return m_bImmMode; }

void CVerticalLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (internal::NameIs(pstrName, L"sepheight")) SetSepHeight(attr::ToInt(pstrValue));
  else if (internal::NameIs(pstrName, L"sepimm")) SetSepImmMode(attr::ParseBool(pstrValue));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

RECT CVerticalLayoutUI::GetThumbRect(bool bUseNew) const {
  const RECT& rcItem = bUseNew ? m_rcNewPos : m_rcItem;
  if ((m_uButtonState & UISTATE_CAPTURED) != 0 && bUseNew) {
    if (m_iSepHeight >= 0) return RECT{rcItem.left, std::max(rcItem.bottom - m_iSepHeight, rcItem.top), rcItem.right, rcItem.bottom};
    return RECT{rcItem.left, rcItem.top, rcItem.right, std::min(rcItem.top - m_iSepHeight, rcItem.bottom)};
  }
  if (m_iSepHeight >= 0) return RECT{m_rcItem.left, std::max(m_rcItem.bottom - m_iSepHeight, m_rcItem.top), m_rcItem.right, m_rcItem.bottom};
  return RECT{m_rcItem.left, m_rcItem.top, m_rcItem.right, std::min(m_rcItem.top - m_iSepHeight, m_rcItem.bottom)};
}

void CVerticalLayoutUI::DoEvent(TEventUI& event) {
  if (m_iSepHeight != 0) {
    if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled()) {
      RECT sep = GetThumbRect(false);
      if (PtInRect(&sep, event.ptMouse)) {
        m_uButtonState |= UISTATE_CAPTURED;
        m_ptLastMouse = event.ptMouse;
        m_rcNewPos = m_rcItem;
        if (!m_bImmMode && m_pManager) m_pManager->AddPostPaint(this);
        return;
      }
    }
    if (event.Type == UIEVENT_BUTTONUP && (m_uButtonState & UISTATE_CAPTURED)) {
      m_uButtonState &= ~UISTATE_CAPTURED;
      m_rcItem = m_rcNewPos;
      if (!m_bImmMode && m_pManager) m_pManager->RemovePostPaint(this);
      NeedParentUpdate();
      return;
    }
    if (event.Type == UIEVENT_MOUSEMOVE && (m_uButtonState & UISTATE_CAPTURED)) {
      LONG cy = event.ptMouse.y - m_ptLastMouse.y;
      m_ptLastMouse = event.ptMouse;
      RECT rc = m_rcNewPos;
      if (m_iSepHeight >= 0) {
        if (cy > 0 && event.ptMouse.y < m_rcNewPos.bottom + m_iSepHeight) return;
        if (cy < 0 && event.ptMouse.y > m_rcNewPos.bottom) return;
        rc.bottom += cy;
        if (rc.bottom - rc.top <= GetMinHeight()) {
          if (m_rcNewPos.bottom - m_rcNewPos.top <= GetMinHeight()) return;
          rc.bottom = rc.top + GetMinHeight();
        }
        if (rc.bottom - rc.top >= GetMaxHeight()) {
          if (m_rcNewPos.bottom - m_rcNewPos.top >= GetMaxHeight()) return;
          rc.bottom = rc.top + GetMaxHeight();
        }
      } else {
        if (cy > 0 && event.ptMouse.y < m_rcNewPos.top) return;
        if (cy < 0 && event.ptMouse.y > m_rcNewPos.top + m_iSepHeight) return;
        rc.top += cy;
        if (rc.bottom - rc.top <= GetMinHeight()) {
          if (m_rcNewPos.bottom - m_rcNewPos.top <= GetMinHeight()) return;
          rc.top = rc.bottom - GetMinHeight();
        }
        if (rc.bottom - rc.top >= GetMaxHeight()) {
          if (m_rcNewPos.bottom - m_rcNewPos.top >= GetMaxHeight()) return;
          rc.top = rc.bottom - GetMaxHeight();
        }
      }
      m_rcNewPos = rc;
      m_cxyFixed.cy = m_rcNewPos.bottom - m_rcNewPos.top;
      if (m_bImmMode) {
        m_rcItem = m_rcNewPos;
        NeedParentUpdate();
      } else if (m_pManager) {
        m_pManager->Invalidate();
      }
      return;
    }
    if (event.Type == UIEVENT_SETCURSOR) {
      RECT sep = GetThumbRect(false);
      if (IsEnabled() && PtInRect(&sep, event.ptMouse)) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
        return;
      }
    }
  }
  CContainerUI::DoEvent(event);
}

// ---------------------------------------------------------------- horizontal

CHorizontalLayoutUI::CHorizontalLayoutUI() = default;

LPCTSTR CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"HorizontalLayout")) return static_cast<CHorizontalLayoutUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

UINT CHorizontalLayoutUI::GetControlFlags() const {
  return (IsEnabled() && m_iSepWidth != 0) ? UIFLAG_SETCURSOR : 0;
}

void CHorizontalLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  rc = InnerRect();
  if (m_items.IsEmpty()) {
    ProcessScrollBar(rc, 0, 0);
    return;
  }
  SIZE szAvailable{rc.right - rc.left, rc.bottom - rc.top};
  int nAdjustables = 0, cxFixed = 0, nEstimate = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    SIZE sz = c->EstimateSize(szAvailable);
    if (sz.cx == 0) {
      ++nAdjustables;
    } else {
      sz.cx = internal::Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
      cxFixed += sz.cx;
    }
    RECT pad = c->GetPadding();
    cxFixed += pad.left + pad.right;
    ++nEstimate;
  }
  if (nEstimate > 1) cxFixed += (nEstimate - 1) * m_iChildPadding;

  int cxExpand = nAdjustables > 0 ? std::max(0, (szAvailable.cx - cxFixed) / nAdjustables) : 0;
  SIZE szRemaining = szAvailable;
  int iPosX = rc.left;
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) iPosX -= m_pHorizontalScrollBar->GetScrollPos();
  int iAdjustable = 0;
  int cxFixedRemaining = cxFixed;
  int cxNeeded = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    RECT pad = c->GetPadding();
    szRemaining.cx -= pad.left;
    cxFixedRemaining -= pad.left + pad.right;
    SIZE sz = c->EstimateSize(szRemaining);
    if (sz.cx == 0) {
      ++iAdjustable;
      sz.cx = cxExpand;
      if (iAdjustable == nAdjustables) sz.cx = std::max(0, static_cast<int>(szRemaining.cx) - static_cast<int>(pad.right) - cxFixedRemaining);
      sz.cx = internal::Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
    } else {
      sz.cx = internal::Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
      cxFixedRemaining -= sz.cx;
    }
    sz.cy = c->GetFixedHeight();
    if (sz.cy == 0) sz.cy = rc.bottom - rc.top - pad.top - pad.bottom;
    if (sz.cy < 0) sz.cy = 0;
    sz.cy = internal::Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
    RECT rcCtrl{iPosX + pad.left, rc.top + pad.top, iPosX + pad.left + sz.cx, rc.top + pad.top + sz.cy};
    c->SetPos(rcCtrl);
    iPosX += sz.cx + m_iChildPadding + pad.left + pad.right;
    cxNeeded += sz.cx + pad.left + pad.right;
    szRemaining.cx -= sz.cx + m_iChildPadding + pad.right;
    cxFixedRemaining -= m_iChildPadding;
  }
  if (nEstimate > 1) cxNeeded += (nEstimate - 1) * m_iChildPadding;
  ProcessScrollBar(rc, cxNeeded, 0);
}

void CHorizontalLayoutUI::DoPostPaint(HDC hDC, const RECT&) {
  if ((m_uButtonState & UISTATE_CAPTURED) && !m_bImmMode) CRenderEngine::DrawColor(hDC, m_rcNewPos, 0xAA000000);
}

void CHorizontalLayoutUI::SetSepWidth(int iWidth) { m_iSepWidth = iWidth; }
int CHorizontalLayoutUI::GetSepWidth() const { return m_iSepWidth; }
void CHorizontalLayoutUI::SetSepImmMode(bool b) {
  if (m_bImmMode == b) return;
  if ((m_uButtonState & UISTATE_CAPTURED) && !m_bImmMode && m_pManager) m_pManager->RemovePostPaint(this);
  m_bImmMode = b;
}
bool CHorizontalLayoutUI::IsSepImmMode() const { return m_bImmMode; }

void CHorizontalLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (internal::NameIs(pstrName, L"sepwidth")) SetSepWidth(attr::ToInt(pstrValue));
  else if (internal::NameIs(pstrName, L"sepimm")) SetSepImmMode(attr::ParseBool(pstrValue));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

RECT CHorizontalLayoutUI::GetThumbRect(bool bUseNew) const {
  const RECT& r = bUseNew ? m_rcNewPos : m_rcItem;
  if (m_iSepWidth >= 0) return RECT{std::max(r.right - m_iSepWidth, r.left), r.top, r.right, r.bottom};
  return RECT{r.left, r.top, std::min(r.left - m_iSepWidth, r.right), r.bottom};
}

void CHorizontalLayoutUI::DoEvent(TEventUI& event) {
  if (m_iSepWidth != 0) {
    if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled()) {
      RECT sep = GetThumbRect(false);
      if (PtInRect(&sep, event.ptMouse)) {
        m_uButtonState |= UISTATE_CAPTURED;
        m_ptLastMouse = event.ptMouse;
        m_rcNewPos = m_rcItem;
        if (!m_bImmMode && m_pManager) m_pManager->AddPostPaint(this);
        return;
      }
    }
    if (event.Type == UIEVENT_BUTTONUP && (m_uButtonState & UISTATE_CAPTURED)) {
      m_uButtonState &= ~UISTATE_CAPTURED;
      m_rcItem = m_rcNewPos;
      if (!m_bImmMode && m_pManager) m_pManager->RemovePostPaint(this);
      NeedParentUpdate();
      return;
    }
    if (event.Type == UIEVENT_MOUSEMOVE && (m_uButtonState & UISTATE_CAPTURED)) {
      LONG cx = event.ptMouse.x - m_ptLastMouse.x;
      m_ptLastMouse = event.ptMouse;
      RECT rc = m_rcNewPos;
      if (m_iSepWidth >= 0) {
        rc.right += cx;
        rc.right = std::max(rc.right, rc.left + GetMinWidth());
        rc.right = std::min(rc.right, rc.left + GetMaxWidth());
      } else {
        rc.left += cx;
        rc.left = std::min(rc.left, rc.right - GetMinWidth());
        rc.left = std::max(rc.left, rc.right - GetMaxWidth());
      }
      m_rcNewPos = rc;
      m_cxyFixed.cx = m_rcNewPos.right - m_rcNewPos.left;
      if (m_bImmMode) {
        m_rcItem = m_rcNewPos;
        NeedParentUpdate();
      } else if (m_pManager) {
        m_pManager->Invalidate();
      }
      return;
    }
    if (event.Type == UIEVENT_SETCURSOR) {
      RECT sep = GetThumbRect(false);
      if (IsEnabled() && PtInRect(&sep, event.ptMouse)) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return;
      }
    }
  }
  CContainerUI::DoEvent(event);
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

void CTileLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  rc = InnerRect();
  if (m_items.IsEmpty()) {
    ProcessScrollBar(rc, 0, 0);
    return;
  }
  int width = rc.right - rc.left;
  int columns = m_nColumns;
  if (m_szItem.cx > 0) columns = std::max(1, (width + m_iChildPadding) / (m_szItem.cx + m_iChildPadding));
  columns = std::max(1, columns);
  int cellWidth = m_szItem.cx > 0 ? m_szItem.cx : (width - (columns - 1) * m_iChildPadding) / columns;
  cellWidth = std::max(0, cellWidth);

  std::vector<int> visible;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    visible.push_back(i);
  }
  int top = rc.top;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) top -= m_pVerticalScrollBar->GetScrollPos();
  int y = top;
  int cyNeeded = 0;
  for (size_t row = 0; row * columns < visible.size(); ++row) {
    size_t first = row * columns;
    size_t last = std::min(visible.size(), first + static_cast<size_t>(columns));
    int rowHeight = m_szItem.cy;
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
      int w = c->GetFixedWidth() > 0 ? c->GetFixedWidth() : cellWidth - pad.left - pad.right;
      int h = sz.cy > 0 ? sz.cy : rowHeight - pad.top - pad.bottom;
      w = internal::Clamp(std::max(0, w), c->GetMinWidth(), c->GetMaxWidth());
      h = internal::Clamp(std::max(0, h), c->GetMinHeight(), c->GetMaxHeight());
      // Tiles smaller than their cell sit in its middle.
      int left = x + pad.left + std::max(0, (cellWidth - pad.left - pad.right - w) / 2);
      int tileTop = y + pad.top;
      c->SetPos(RECT{left, tileTop, left + w, tileTop + h});
      x += cellWidth + m_iChildPadding;
    }
    y += rowHeight + m_iChildPadding;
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
    ++m_iCurSel;
    pControl->SetVisible(false);
  } else {
    pControl->SetVisible(false);
  }
  return ret;
}

bool CTabLayoutUI::Remove(CControlUI* pControl) {
  if (!pControl) return false;
  int index = GetItemIndex(pControl);
  bool ret = CContainerUI::Remove(pControl);
  if (!ret) return false;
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
  if (internal::NameIs(pstrName, L"selectedid")) SelectItem(attr::ToInt(pstrValue), false);
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void CTabLayoutUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  rc = InnerRect();
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    if (i != m_iCurSel) continue;
    RECT pad = c->GetPadding();
    RECT inner{rc.left + pad.left, rc.top + pad.top, rc.right - pad.right, rc.bottom - pad.bottom};
    SIZE szAvailable{inner.right - inner.left, inner.bottom - inner.top};
    SIZE sz = c->EstimateSize(szAvailable);
    if (sz.cx == 0) sz.cx = std::max(0, static_cast<int>(szAvailable.cx));
    if (sz.cy == 0) sz.cy = std::max(0, static_cast<int>(szAvailable.cy));
    sz.cx = internal::Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
    sz.cy = internal::Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
    c->SetPos(RECT{inner.left, inner.top, inner.left + sz.cx, inner.top + sz.cy});
  }
}

}  // namespace DuiLib
