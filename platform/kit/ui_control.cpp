/*
 * Gives the base behaviour that other controls inherit or override: identity, geometry,
 * visibility, focus, event handling, attribute parsing and painting. Setters store a value and,
 * where the layout depends on it, ask the parent for a new layout through NeedParentUpdate. The
 * layout later calls SetPos, which stores the rectangle and invalidates the area that changed.
 * Painting then enters at DoPaint, which runs the overridable Paint steps from back to front.
 * Events enter at Event, go to DoEvent and climb the parent chain when not handled. The manager
 * pointer may be null, so a control can be built up before it is attached to a window.
 */
#include "platform/kit/ui_control.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"
#include "platform/kit/win.h"

namespace DuiLib {

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // By now the derived parts are already destroyed, so a virtual call the manager makes on this
  // pointer reaches this class's version.
  if (m_pManager) m_pManager->ReapObjects(this);
}

CStdString CControlUI::GetName() const { return m_sName; }
void CControlUI::SetName(LPCTSTR pstrName) { m_sName = pstrName; }

LPCTSTR CControlUI::GetClass() const { return L"ControlUI"; }

// The name match is case-sensitive. The result is an untyped pointer to the CControlUI part, so
// the caller must cast it back to exactly that type; in a class with several bases another cast
// would give a wrong address.
LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"Control") == 0) return this;
  return nullptr;
}

UINT CControlUI::GetControlFlags() const { return 0; }

// Only reports whether the control could be activated; it changes nothing itself.
bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }

void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // Both pointers are stored before Init runs, so an override of Init or DoInit can use them. A
  // control without a parent is attached but not initialised here, and bInit false attaches
  // without initialising.
  m_pManager = pManager;
  m_pParent = pParent;
  if (bInit && m_pParent) Init();
}

CControlUI* CControlUI::GetParent() const { return m_pParent; }

CStdString CControlUI::GetText() const { return m_sText; }

void CControlUI::SetText(LPCTSTR pstrText) { ChangeShown(m_sText, pstrText); }

DWORD CControlUI::GetBkColor() const { return m_dwBackColor; }
void CControlUI::SetBkColor(DWORD c) { ChangeShown(m_dwBackColor, c); }
DWORD CControlUI::GetBkColor2() const { return m_dwBackColor2; }
void CControlUI::SetBkColor2(DWORD c) { ChangeShown(m_dwBackColor2, c); }
DWORD CControlUI::GetBkColor3() const { return m_dwBackColor3; }
void CControlUI::SetBkColor3(DWORD c) { ChangeShown(m_dwBackColor3, c); }
// The pointer refers to the member's own text, so it must not be kept: SetBkImage changes the
// string, and PaintBkImage empties it when drawing fails.
LPCTSTR CControlUI::GetBkImage() { return m_sBkImage; }
void CControlUI::SetBkImage(LPCTSTR pStrImage) { ChangeShown(m_sBkImage, pStrImage); }
DWORD CControlUI::GetBorderColor() const { return m_dwBorderColor; }
void CControlUI::SetBorderColor(DWORD c) { ChangeShown(m_dwBorderColor, c); }
DWORD CControlUI::GetFocusBorderColor() const { return m_dwFocusBorderColor; }
void CControlUI::SetFocusBorderColor(DWORD c) { ChangeShown(m_dwFocusBorderColor, c); }
bool CControlUI::IsColorHSL() const { return m_bColorHSL; }
void CControlUI::SetColorHSL(bool b) { m_bColorHSL = b; }
int CControlUI::GetBorderSize() const { return m_nBorderSize; }
void CControlUI::SetBorderSize(int nSize) { ChangeShown(m_nBorderSize, nSize); }
void CControlUI::SetBorderSize(RECT rc) { SetShown(m_rcBorderSize, rc); }
SIZE CControlUI::GetBorderRound() const { return m_cxyBorderRound; }
void CControlUI::SetBorderRound(SIZE cxy) { SetShown(m_cxyBorderRound, cxy); }
int CControlUI::GetBorderStyle() const { return m_nBorderStyle; }
void CControlUI::SetBorderStyle(int nStyle) { SetShown(m_nBorderStyle, nStyle); }

bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify) {
  return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, pStrImage, pStrModify, m_dRotation);
}

// The string is taken by reference because a failed draw empties it. Later paints then return at
// the first check instead of trying the same image again, until someone sets the string anew.
bool CControlUI::DrawStateImage(HDC hDC, CStdString& image, LPCTSTR pStrModify) {
  if (image.IsEmpty()) return false;
  if (DrawImage(hDC, image, pStrModify)) return true;
  image.Empty();
  return false;
}

// Copies the control's focus and enabled flags into the state bits a derived class draws from.
// Other bits, such as UISTATE_HOT, stay as they were.
void CControlUI::SyncFocusAndEnabled(UINT& state) const {
  if (IsFocused()) state |= UISTATE_FOCUSED;
  else state &= ~UISTATE_FOCUSED;
  if (!IsEnabled()) state |= UISTATE_DISABLED;
  else state &= ~UISTATE_DISABLED;
}

const RECT& CControlUI::GetPos() const { return m_rcItem; }

void CControlUI::SetPos(RECT rc) {
  // An inverted rectangle collapses to zero size at its left or top edge, so GetWidth and
  // GetHeight do not go negative after this call.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  // The old area must be repainted along with the new one, or a moved control would leave its
  // former image behind. Moving from 0,0,50,20 to 30,0,80,20 invalidates 0,0,80,20. An empty old
  // rectangle is replaced by the new one.
  RECT invalidateRc = m_rcItem;
  if (IsRectEmpty(&invalidateRc)) invalidateRc = rc;
  m_rcItem = rc;
  // Being placed is what satisfies a pending layout request, so the flag is cleared even when
  // there is no manager to repaint.
  m_bUpdateNeeded = false;
  if (!m_pManager) return;
  UnionRect(&invalidateRc, &invalidateRc, &m_rcItem);
  // Only what the parents show needs painting again.
  for (CControlUI* p = m_pParent; p; p = p->GetParent()) {
    RECT parentRc = p->GetPos();
    if (!IntersectRect(&invalidateRc, &invalidateRc, &parentRc)) return;
  }
  m_pManager->Invalidate(invalidateRc);
}

int CControlUI::GetWidth() const { return m_rcItem.right - m_rcItem.left; }
int CControlUI::GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
int CControlUI::GetX() const { return m_rcItem.left; }
int CControlUI::GetY() const { return m_rcItem.top; }
RECT CControlUI::GetPadding() const { return m_rcPadding; }
void CControlUI::SetPadding(RECT rc) {
  m_rcPadding = rc;
  NeedParentUpdate();
}
SIZE CControlUI::GetFixedXY() const { return m_cXY; }
void CControlUI::SetFixedXY(SIZE szXY) {
  m_cXY = szXY;
  // The position is kept in either case, but only a floating control needs a new layout for it. A
  // later SetFloat(true) asks for that layout itself.
  if (!m_bFloat) return;
  NeedParentUpdate();
}
int CControlUI::GetFixedWidth() const { return m_cxyFixed.cx; }
void CControlUI::SetFixedWidth(int cx) {
  // A negative width is ignored and the former one stays. Unlike the minimum and maximum setters,
  // this one asks for a layout even when the value is unchanged.
  if (cx < 0) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetFixedHeight() const { return m_cxyFixed.cy; }
void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}
int CControlUI::GetMinWidth() const { return m_cxyMin.cx; }
void CControlUI::SetMinWidth(int cx) {
  if (m_cxyMin.cx == cx || cx < 0) return;
  m_cxyMin.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetMaxWidth() const { return m_cxyMax.cx; }
void CControlUI::SetMaxWidth(int cx) {
  if (m_cxyMax.cx == cx || cx < 0) return;
  m_cxyMax.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetMinHeight() const { return m_cxyMin.cy; }
void CControlUI::SetMinHeight(int cy) {
  if (m_cxyMin.cy == cy || cy < 0) return;
  m_cxyMin.cy = cy;
  NeedParentUpdate();
}
int CControlUI::GetMaxHeight() const { return m_cxyMax.cy; }
void CControlUI::SetMaxHeight(int cy) {
  if (m_cxyMax.cy == cy || cy < 0) return;
  m_cxyMax.cy = cy;
  NeedParentUpdate();
}

// Switches the control to relative placement as a side effect. It asks for no layout, so the
// values count from the next one on.
void CControlUI::SetRelativePos(SIZE szMove, SIZE szZoom) {
  m_tRelativePos.bRelative = true;
  m_tRelativePos.nMoveXPercent = szMove.cx;
  m_tRelativePos.nMoveYPercent = szMove.cy;
  m_tRelativePos.nZoomXPercent = szZoom.cx;
  m_tRelativePos.nZoomYPercent = szZoom.cy;
}
void CControlUI::SetRelativeParentSize(SIZE sz) { m_tRelativePos.szParent = sz; }
bool CControlUI::IsRelativePos() const { return m_tRelativePos.bRelative; }

CStdString CControlUI::GetToolTip() const { return m_sToolTip; }
void CControlUI::SetToolTip(LPCTSTR pstrText) {
  CStdString s(pstrText);
  // Attribute text can carry line breaks as the marker <n>: "a<n>b" becomes two lines.
  s.Replace(L"<n>", L"\r\n");
  m_sToolTip = s;
}
void CControlUI::SetToolTipWidth(int nWidth) { m_nTooltipWidth = nWidth; }
int CControlUI::GetToolTipWidth() { return m_nTooltipWidth; }
TCHAR CControlUI::GetShortcut() const { return m_chShortcut; }
void CControlUI::SetShortcut(TCHAR ch) { m_chShortcut = ch; }
bool CControlUI::IsContextMenuUsed() const { return m_bMenuUsed; }
void CControlUI::SetContextMenuUsed(bool b) { m_bMenuUsed = b; }
const CStdString& CControlUI::GetUserData() { return m_sUserData; }
void CControlUI::SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText; }
UINT_PTR CControlUI::GetTag() const { return m_pTag; }
void CControlUI::SetTag(UINT_PTR pTag) { m_pTag = pTag; }

// Two independent flags must both be set: m_bVisible belongs to SetVisible, m_bInternVisible to
// SetInternVisible. Hiding through one therefore does not lose the state held in the other.
bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }

void CControlUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  // The combined visibility is read before the flag changes, so that a layout is requested only
  // when the outcome differs. With m_bInternVisible false, SetVisible(true) records the wish, but
  // IsVisible stays false and nothing is laid out.
  bool wasVisible = IsVisible();
  m_bVisible = bVisible;
  if (m_bFocused) m_bFocused = false;
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
  if (IsVisible() != wasVisible) NeedParentUpdate();
}

// Gives up the keyboard focus when hiding, as SetVisible does, but asks for neither a layout nor a
// repaint; the caller has to arrange those.
void CControlUI::SetInternVisible(bool bVisible) {
  m_bInternVisible = bVisible;
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const { return m_bEnabled; }
void CControlUI::SetEnabled(bool bEnable) { ChangeShown(m_bEnabled, bEnable); }
bool CControlUI::IsMouseEnabled() const { return m_bMouseEnabled; }
void CControlUI::SetMouseEnabled(bool b) { m_bMouseEnabled = b; }
bool CControlUI::IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
void CControlUI::SetKeyboardEnabled(bool b) { m_bKeyboardEnabled = b; }
bool CControlUI::IsFocused() const { return m_bFocused; }
void CControlUI::SetFocus() {
  if (m_pManager) m_pManager->SetFocus(this);
}
bool CControlUI::IsFloat() const { return m_bFloat; }
void CControlUI::SetFloat(bool bFloat) {
  if (m_bFloat == bFloat) return;
  m_bFloat = bFloat;
  NeedParentUpdate();
}

void CControlUI::setAirLayout(bool bAir) { m_bAirLayout = bAir; }
bool CControlUI::IsAirLayout() const { return m_bAirLayout; }
void CControlUI::SetBitmapRotation(double degrees) { ChangeShown(m_dRotation, degrees); }
double CControlUI::GetBitmapRotation() const { return m_dRotation; }

// Applies the filters named in uFlags to this control alone and lets Proc decide the result. With
// UIFIND_HITTEST, pData must point to a POINT, since it is read as one before Proc sees it.
// PtInRect leaves out the right and bottom edges, so neighbours that share an edge do not both
// match.
CControlUI* CControlUI::FindControl(CControlUI* (*Proc)(CControlUI*, LPVOID), LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) &&
      (!m_bMouseEnabled || !PtInRect(&m_rcItem, *static_cast<const POINT*>(pData))))
    return nullptr;
  return Proc(this, pData);
}

// Keeps the hot bit in the caller's state for mouse enter and leave, and returns true for these
// two events even when nothing changed. A disabled control does not become hot.
bool CControlUI::TrackHot(const TEventUI& event, UINT& state) {
  if (event.Type == UIEVENT_MOUSEENTER) {
    if (IsEnabled()) {
      state |= UISTATE_HOT;
      Invalidate();
    }
    return true;
  }
  if (event.Type == UIEVENT_MOUSELEAVE) {
    // The enabled flag is not asked here, so a control disabled while the pointer was over it
    // still loses its hot bit.
    if (state & UISTATE_HOT) {
      state &= ~UISTATE_HOT;
      Invalidate();
    }
    return true;
  }
  return false;
}

void CControlUI::Invalidate() {
  if (!IsVisible() || !m_pManager) return;
  RECT rc = m_rcItem;
  // Clips the area to each ancestor in turn. Once nothing is left, the control is scrolled or cut
  // out of view and no repaint is requested.
  for (CControlUI* p = m_pParent; p; p = p->GetParent()) {
    RECT parentRc = p->GetPos();
    if (!IntersectRect(&rc, &rc, &parentRc)) return;
  }
  m_pManager->Invalidate(rc);
}

bool CControlUI::IsUpdateNeeded() const { return m_bUpdateNeeded; }

void CControlUI::NeedUpdate() {
  // A hidden control drops the request without setting its flag. This is why SetVisible goes
  // through NeedParentUpdate, which marks the parent, instead of calling this directly.
  if (!IsVisible()) return;
  m_bUpdateNeeded = true;
  Invalidate();
  if (m_pManager) m_pManager->NeedUpdate();
}

// A change in size or visibility affects the siblings too, so the parent is the one to lay out
// again; a control without a parent marks itself.
void CControlUI::NeedParentUpdate() {
  if (m_pParent) {
    m_pParent->NeedUpdate();
    m_pParent->Invalidate();
  } else {
    NeedUpdate();
  }
  // NeedUpdate returns early for a hidden control and then does not reach the manager, so the
  // manager is told here regardless.
  if (m_pManager) m_pManager->NeedUpdate();
}

DWORD CControlUI::GetAdjustColor(DWORD dwColor) { return dwColor; }

void CControlUI::Init() { DoInit(); }
void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event) { DoEvent(event); }

// A case that returns consumes the event; one that breaks passes it on to the parent's DoEvent,
// and so up the chain to the root. Overrides that skip this base call also cut off that climb.
void CControlUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETCURSOR:
      ::plat::SetCursor(::plat::LoadCursorW(nullptr, IDC_ARROW));
      return;
    case UIEVENT_SETFOCUS:
      m_bFocused = true;
      Invalidate();
      return;
    case UIEVENT_KILLFOCUS:
      m_bFocused = false;
      Invalidate();
      return;
    case UIEVENT_TIMER:
      // A timer event ends here even without a manager; it does not climb to the parent.
      if (m_pManager) m_pManager->SendNotify(this, L"timer", UINOTIFY_TIMER, event.wParam, event.lParam);
      return;
    case UIEVENT_CONTEXTMENU:
      // A control that does not use a context menu lets the event climb, so an ancestor with the
      // flag set can send the "menu" notification in its own name.
      if (IsContextMenuUsed() && m_pManager) {
        m_pManager->SendNotify(this, L"menu", UINOTIFY_MENU, event.wParam, event.lParam);
        return;
      }
      break;
    default:
      break;
  }
  if (m_pParent) m_pParent->DoEvent(event);
}

// Maps an attribute name to its setter. Names are compared case-sensitively, a null name counts as
// empty, and an unknown name is ignored without any sign to the caller. Since values are applied
// as they come, a later attribute overrides an earlier one: "width" after "pos" replaces the width
// that "pos" gave.
void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"pos") {
    RECT rc = attr::ToRect(pstrValue);
    // Negative values count from the right and bottom edges.
    SetFixedXY(SIZE{rc.left, rc.top});
    // The size is the difference of the edges: left 10, top 20, right 110, bottom 50 gives
    // position 10,20 and size 100 by 30. A right edge below the left one gives width 0, because
    // SetFixedWidth would ignore a negative value and keep the old width.
    SetFixedWidth(std::max(0, static_cast<int>(rc.right - rc.left)));
    SetFixedHeight(std::max(0, static_cast<int>(rc.bottom - rc.top)));
  } else if (n == L"relativepos") {
    RECT rc = attr::ToRect(pstrValue);
    // The first two numbers are the move percentages, the last two the zoom percentages, each as x
    // then y.
    SetRelativePos(SIZE{rc.left, rc.top}, SIZE{rc.right, rc.bottom});
  } else if (n == L"padding") {
    SetPadding(attr::ToRect(pstrValue));
  } else if (n == L"bkcolor" || n == L"bkcolor1") {
    SetBkColor(attr::ToColor(pstrValue));
  } else if (n == L"bkcolor2") {
    SetBkColor2(attr::ToColor(pstrValue));
  } else if (n == L"bkcolor3") {
    SetBkColor3(attr::ToColor(pstrValue));
  } else if (n == L"bordercolor") {
    SetBorderColor(attr::ToColor(pstrValue));
  } else if (n == L"focusbordercolor") {
    SetFocusBorderColor(attr::ToColor(pstrValue));
  } else if (n == L"colorhsl") {
    SetColorHSL(attr::ParseBool(pstrValue));
  } else if (n == L"bordersize") {
    std::wstring v(pstrValue ? pstrValue : L"");
    // A comma selects the form with one width per side; a single number sets the uniform border.
    // The two are stored separately, and PaintBorder prefers the uniform one while it is above 0.
    if (v.find(L',') == std::wstring::npos) {
      SetBorderSize(attr::ToInt(pstrValue));
    } else {
      SetBorderSize(attr::ToRect(pstrValue));
    }
  } else if (n == L"leftbordersize") {
    m_rcBorderSize.left = attr::ToInt(pstrValue);
  } else if (n == L"topbordersize") {
    m_rcBorderSize.top = attr::ToInt(pstrValue);
  } else if (n == L"rightbordersize") {
    m_rcBorderSize.right = attr::ToInt(pstrValue);
  } else if (n == L"bottombordersize") {
    m_rcBorderSize.bottom = attr::ToInt(pstrValue);
  } else if (n == L"borderstyle") {
    SetBorderStyle(attr::ToInt(pstrValue));
  } else if (n == L"borderround") {
    SetBorderRound(attr::ToSize(pstrValue));
  } else if (n == L"bkimage") {
    SetBkImage(pstrValue);
  } else if (n == L"width") {
    SetFixedWidth(attr::ToInt(pstrValue));
  } else if (n == L"height") {
    SetFixedHeight(attr::ToInt(pstrValue));
  } else if (n == L"minwidth") {
    SetMinWidth(attr::ToInt(pstrValue));
  } else if (n == L"minheight") {
    SetMinHeight(attr::ToInt(pstrValue));
  } else if (n == L"maxwidth") {
    SetMaxWidth(attr::ToInt(pstrValue));
  } else if (n == L"maxheight") {
    SetMaxHeight(attr::ToInt(pstrValue));
  } else if (n == L"name") {
    SetName(pstrValue);
  } else if (n == L"text") {
    SetText(pstrValue);
  } else if (n == L"tooltip") {
    SetToolTip(pstrValue);
  } else if (n == L"userdata") {
    SetUserData(pstrValue);
  } else if (n == L"enabled") {
    SetEnabled(attr::ParseBool(pstrValue));
  } else if (n == L"mouse") {
    SetMouseEnabled(attr::ParseBool(pstrValue));
  } else if (n == L"keyboard") {
    SetKeyboardEnabled(attr::ParseBool(pstrValue));
  } else if (n == L"visible") {
    SetVisible(attr::ParseBool(pstrValue));
  } else if (n == L"float") {
    SetFloat(attr::ParseBool(pstrValue));
  } else if (n == L"shortcut") {
    SetShortcut(pstrValue ? pstrValue[0] : 0);
  } else if (n == L"menu") {
    SetContextMenuUsed(attr::ParseBool(pstrValue));
  } else if (n == L"virtualwnd") {
    SetVirtualWnd(pstrValue);
  } else if (n == L"airlayout") {
    setAirLayout(attr::ParseBool(pstrValue));
  } else if (n == L"rotation") {
    // The angle is read as a whole number here; fractions of a degree can only be set through
    // SetBitmapRotation.
    SetBitmapRotation(attr::ToInt(pstrValue));
  }
}

// Parses pairs of the form name="value" or name='value' and applies each one as soon as it is
// read. A malformed pair ends the parsing, but the attributes before it stay applied, and the
// return value is this control either way. A null list changes nothing.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
  if (!pstrList) return this;
  const wchar_t* p = pstrList;
  while (*p) {
    while (*p == L' ' || *p == L'\t' || *p == L'\r' || *p == L'\n') ++p;
    if (!*p) break;
    std::wstring name;
    while (*p && *p != L'=' && *p != L' ') name += *p++;
    while (*p == L' ') ++p;
    if (*p != L'=') return this;
    ++p;
    while (*p == L' ') ++p;
    wchar_t quote = *p;
    if (quote != L'"' && quote != L'\'') return this;
    ++p;
    // The value runs to the next quote of the kind that opened it, so the other kind may stand
    // inside: text='a "b"' gives a "b". There is no escape for the opening kind.
    std::wstring value;
    while (*p && *p != quote) value += *p++;
    if (*p != quote) return this;
    ++p;
    SetAttribute(name.c_str(), value.c_str());
  }
  return this;
}

// Ignores the space offered and answers with the fixed size.
SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  // The visible part is kept in m_rcPaint because DrawImage and PaintBkColor use it later in this
  // pass. When the control lies outside the painted area, nothing is drawn.
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
    // The clip object lives to the end of this branch, so it covers the steps below, border
    // included. Both branches run the same steps in the same order; a step added to one belongs in
    // the other as well.
    CRenderClip roundClip;
    CRenderClip::GenerateRoundClip(hDC, m_rcPaint, m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy, roundClip);
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
  } else {
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
  }
}

void CControlUI::PaintBkColor(HDC hDC) {
  // The first colour switches the whole background: with 0 there is no fill, even if the second or
  // third is set. The third counts only together with the second.
  if (m_dwBackColor == 0) return;
  if (m_dwBackColor2 != 0) {
    if (m_dwBackColor3 != 0) {
      RECT rc = m_rcItem;
      // Three colours make two gradients that meet at half height. For an item from 0 to 100, the
      // first runs from 0 to 50 and ends in the second colour, where the other starts.
      rc.bottom = (rc.bottom + rc.top) / 2;
      CRenderEngine::DrawGradient(hDC, rc, GetAdjustColor(m_dwBackColor), GetAdjustColor(m_dwBackColor2), true, 8);
      rc.top = rc.bottom;
      rc.bottom = m_rcItem.bottom;
      CRenderEngine::DrawGradient(hDC, rc, GetAdjustColor(m_dwBackColor2), GetAdjustColor(m_dwBackColor3), true, 8);
    } else {
      CRenderEngine::DrawGradient(hDC, m_rcItem, GetAdjustColor(m_dwBackColor), GetAdjustColor(m_dwBackColor2), true,
                                  16);
    }
  } else if (m_dwBackColor >= 0xFF000000) {
    // The top byte is the alpha value, so this comparison picks fully opaque colours: 0xFF102030
    // passes, 0x80102030 does not. An opaque fill can be limited to the part being painted, while
    // a translucent one is given the whole item rectangle.
    CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(m_dwBackColor));
  } else {
    CRenderEngine::DrawColor(hDC, m_rcItem, GetAdjustColor(m_dwBackColor));
  }
}

void CControlUI::PaintBkImage(HDC hDC) {
  if (m_sBkImage.IsEmpty()) return;
  // An image that cannot be drawn is forgotten, as in DrawStateImage, so it is not tried again on
  // each paint.
  if (!DrawImage(hDC, m_sBkImage)) m_sBkImage.Empty();
}

void CControlUI::PaintStatusImage(HDC) {}
void CControlUI::PaintText(HDC) {}

void CControlUI::PaintBorder(HDC hDC) {
  // The focus colour applies only when one is set; otherwise a focused control keeps its normal
  // border colour.
  DWORD color = (m_bFocused && m_dwFocusBorderColor != 0) ? m_dwFocusBorderColor : m_dwBorderColor;
  if (color == 0) return;
  // A uniform width wins over the widths per side, which are looked at only when it is 0 or less.
  // Rounded corners are likewise drawn only with the uniform width.
  if (m_nBorderSize > 0) {
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
      CRenderEngine::DrawRoundRect(hDC, m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy, m_nBorderSize,
                                   GetAdjustColor(color));
    else
      CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, GetAdjustColor(color));
    return;
  }
  // Sides of their own width.
  RECT rc;
  if (m_rcBorderSize.left > 0) {
    rc = m_rcItem;
    // Collapsing the rectangle to zero width turns it into the vertical line along the left edge.
    rc.right = rc.left;
    CRenderEngine::DrawLine(hDC, rc, m_rcBorderSize.left, GetAdjustColor(color), m_nBorderStyle);
  }
  if (m_rcBorderSize.top > 0) {
    rc = m_rcItem;
    rc.bottom = rc.top;
    CRenderEngine::DrawLine(hDC, rc, m_rcBorderSize.top, GetAdjustColor(color), m_nBorderStyle);
  }
  if (m_rcBorderSize.right > 0) {
    rc = m_rcItem;
    // The right edge of a RECT lies just outside the item, so the line moves in by one: for an
    // item from 0 to 100 it is drawn at 99. The bottom side does the same.
    rc.right -= 1;
    rc.left = rc.right;
    CRenderEngine::DrawLine(hDC, rc, m_rcBorderSize.right, GetAdjustColor(color), m_nBorderStyle);
  }
  if (m_rcBorderSize.bottom > 0) {
    rc = m_rcItem;
    rc.bottom -= 1;
    rc.top = rc.bottom;
    CRenderEngine::DrawLine(hDC, rc, m_rcBorderSize.bottom, GetAdjustColor(color), m_nBorderStyle);
  }
}

void CControlUI::DoPostPaint(HDC, const RECT&) {}

void CControlUI::SetAllNeedHeight(int) {}

void CControlUI::SetVirtualWnd(LPCTSTR pstrValue) {
  m_sVirtualWnd = pstrValue;
  // The value also reaches descendants that have none of their own, through GetVirtualWnd, so the
  // manager is told after it has been stored.
  if (m_pManager) m_pManager->UpdateControlNames(this);
}

// The nearest non-empty value wins, starting with the control itself and climbing through the
// parents; the result is empty when none of them has one.
CStdString CControlUI::GetVirtualWnd() const {
  if (!m_sVirtualWnd.IsEmpty()) return m_sVirtualWnd;
  return m_pParent ? m_pParent->GetVirtualWnd() : CStdString();
}

}  // namespace DuiLib
