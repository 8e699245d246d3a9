/*
 * Implements the simple kit controls as one inheritance chain: label, text with links, button,
 * selectable button, option and check box, then progress bar and slider. Input enters through
 * DoEvent, which updates state bits or a value, asks for a repaint and may send a notification
 * through the manager; the paint methods later read that same state. Painting also writes back: it
 * records link rectangles for hit testing, corrects a progress range and forgets pictures that
 * fail to draw. Attributes and interface names that a class does not know go on to its base.
 * Options in a group find each other through the manager's group list, so they must join and leave
 * it as their manager or group name changes.
 */
#include "platform/kit/ui_controls.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"
#include "platform/kit/win.h"

namespace DuiLib {

namespace {
// How far inside a button's edge the ring that shows the keyboard is drawn.
constexpr int kFocusRingInset = 3;
}  // namespace

// ---------------------------------------------------------------- label

CLabelUI::CLabelUI() = default;

LPCTSTR CLabelUI::GetClass() const { return L"LabelUI"; }

// Answers to its own name and hands the rest to the base, so a derived control also answers to its
// ancestors' names. The cast before the conversion to LPVOID matters: a caller has to cast the
// result back to exactly the class it asked for.
LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Label")) return static_cast<CLabelUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

// Returns the style with the alignment bits replaced. The tests are independent, so one value can
// set both directions, and a later match overrides an earlier one. Left and top have no bit of
// their own in Win32 and are expressed by clearing the others. From DT_CENTER | DT_VCENTER (5), a
// value naming right and bottom first gives 6, then DT_RIGHT | DT_BOTTOM (10).
UINT CLabelUI::ApplyAlign(UINT style, LPCTSTR value) {
  if (internal::Has(value, L"left")) style &= ~(DT_CENTER | DT_RIGHT);
  if (internal::Has(value, L"center")) {
    style &= ~DT_RIGHT;
    style |= DT_CENTER;
  }
  if (internal::Has(value, L"right")) {
    style &= ~DT_CENTER;
    style |= DT_RIGHT;
  }
  if (internal::Has(value, L"top")) style &= ~(DT_VCENTER | DT_BOTTOM);
  if (internal::Has(value, L"bottom")) {
    style &= ~DT_VCENTER;
    style |= DT_BOTTOM;
  }
  return style;
}

// Touches just the vertical bits, so here "center" means the vertical middle, while in ApplyAlign
// it means the horizontal one. Win32 honours DT_VCENTER and DT_BOTTOM only for single-line text.
UINT CLabelUI::ApplyVAlign(UINT style, LPCTSTR value) {
  if (internal::Has(value, L"top")) style &= ~(DT_VCENTER | DT_BOTTOM);
  if (internal::Has(value, L"vcenter") || internal::Has(value, L"center")) {
    style &= ~DT_BOTTOM;
    style |= DT_VCENTER;
  }
  if (internal::Has(value, L"bottom")) {
    style &= ~DT_VCENTER;
    style |= DT_BOTTOM;
  }
  return style;
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // A string view cannot be built from a null pointer, so a null name is compared as an empty one.
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"align") {
    SetTextStyle(ApplyAlign(m_uTextStyle, pstrValue));
  } else if (n == L"valign") {
    SetTextStyle(ApplyVAlign(m_uTextStyle, pstrValue));
  } else if (n == L"multiline" || n == L"wordbreak") {
    // DT_SINGLELINE and DT_WORDBREAK are swapped together because they contradict each other: a
    // single-line style would suppress the wrapping.
    if (attr::ParseBool(pstrValue)) m_uTextStyle = (m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK;
    else m_uTextStyle = (m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE;
  } else if (!SetTextAttribute(pstrName, pstrValue)) {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

void CLabelUI::PaintText(HDC hDC) {
  if (m_sText.IsEmpty()) return;
  RECT rc = TextRect();
  const DWORD color = StateTextColor();
  if (m_bShowHtml) {
    // With null arrays and a capacity of zero the renderer has nowhere to report links, so a label
    // can show link markup but does not react to clicks on it. CTextUI passes real arrays instead.
    int links = 0;
    CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, nullptr, nullptr, links, m_uTextStyle, m_iFont);
  } else {
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
  }
}

// ---------------------------------------------------------------- text

CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK; }

LPCTSTR CTextUI::GetClass() const { return L"TextUI"; }

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Text")) return static_cast<CTextUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

// Depends on the link count left by the last PaintText: until text with links has been painted,
// the control does not ask for cursor events.
UINT CTextUI::GetControlFlags() const { return (IsEnabled() && m_nLinks > 0) ? UIFLAG_SETCURSOR : 0; }

// Gives a pointer into the control's own array, or null for an index outside the links of the last
// paint. The next paint can rewrite the content, so copy it if it has to last.
CStdString* CTextUI::GetLinkContent(int iIndex) {
  return (iIndex >= 0 && iIndex < m_nLinks) ? &m_sLinks[iIndex] : nullptr;
}

// Hit-tests the pointer against the rectangles that PaintText stored, so links respond where they
// were last drawn. A hit ends the handling here; a miss goes on to the label.
void CTextUI::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pParent, [&] { CLabelUI::DoEvent(event); })) return;
  if (event.Type == UIEVENT_SETCURSOR) {
    for (int i = 0; i < m_nLinks; ++i) {
      if (PtInRect(&m_rcLinks[i], event.ptMouse)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return;
      }
    }
  }
  // A press on a link is consumed here and not passed to the base. No record of it is kept,
  // because the link is reported on release.
  if ((event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK) && IsEnabled()) {
    for (int i = 0; i < m_nLinks; ++i) {
      if (PtInRect(&m_rcLinks[i], event.ptMouse)) {
        Invalidate();
        return;
      }
    }
  }
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
    for (int i = 0; i < m_nLinks; ++i) {
      if (PtInRect(&m_rcLinks[i], event.ptMouse)) {
        // The index travels in wParam; the receiver can pass it to GetLinkContent to get the
        // link's content.
        if (m_pManager) m_pManager->SendNotify(this, L"link", UINOTIFY_LINK, static_cast<WPARAM>(i));
        return;
      }
    }
  }
  CLabelUI::DoEvent(event);
}

// Measures the text by running the renderer with DT_CALCRECT, which resizes the rectangle instead
// of drawing. With 300 available, no fixed size and 10 of padding on the left and right, the text
// gets the span 10 to 290; if it measures 120 wide, the result is 120 + 20 = 140. A nonzero fixed
// width or height replaces the measured one.
SIZE CTextUI::EstimateSize(SIZE szAvailable) {
  // The height of 9999 leaves wrapped text practically unlimited room downwards.
  RECT rc{0, 0, std::max(static_cast<int>(szAvailable.cx), static_cast<int>(m_cxyFixed.cx)), 9999};
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  if (m_bShowHtml) {
    int links = 0;
    CRenderEngine::DrawHtmlText(m_pManager ? m_pManager->GetPaintDC() : nullptr, m_pManager, rc, m_sText, 0, nullptr,
                                nullptr, links, DT_CALCRECT | m_uTextStyle, m_iFont);
  } else {
    CRenderEngine::DrawText(m_pManager ? m_pManager->GetPaintDC() : nullptr, m_pManager, rc, m_sText, 0, m_iFont,
                            DT_CALCRECT | m_uTextStyle);
  }
  SIZE cxy{rc.right - rc.left + m_rcTextPadding.left + m_rcTextPadding.right,
           rc.bottom - rc.top + m_rcTextPadding.top + m_rcTextPadding.bottom};
  if (m_cxyFixed.cy != 0) cxy.cy = m_cxyFixed.cy;
  if (m_cxyFixed.cx != 0) cxy.cx = m_cxyFixed.cx;
  return cxy;
}

void CTextUI::PaintText(HDC hDC) {
  if (m_sText.IsEmpty()) {
    // Without this reset, the rectangles of the former text would stay clickable after the text
    // was emptied.
    m_nLinks = 0;
    return;
  }
  DWORD color = StateTextColor();
  RECT rc = internal::Deflate(m_rcItem, m_rcTextPadding);
  // The count goes in as the capacity of the two arrays and comes back as the number of links
  // found. It has to be set again for each paint, or the previous result would become the limit.
  m_nLinks = kMaxLinks;
  if (m_bShowHtml) {
    CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, m_rcLinks, m_sLinks,
                                m_nLinks, m_uTextStyle, m_iFont);
  } else {
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
    // Plain drawing reports no links, so the capacity set above must not remain as a count;
    // DoEvent would then test rectangles that were not filled.
    m_nLinks = 0;
  }
}

// ---------------------------------------------------------------- button

CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonUI::GetClass() const { return L"ButtonUI"; }

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Button")) return static_cast<CButtonUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

// A disabled button gives up its tab stop as well as its cursor handling.
UINT CButtonUI::GetControlFlags() const { return IsEnabled() ? (UIFLAG_TABSTOP | UIFLAG_SETCURSOR) : 0; }

// The common end of a mouse click and of Space or Enter. The base decides first whether activation
// is allowed, and a refusal sends no "click".
bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, L"click", UINOTIFY_CLICK);
  return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Dropping the captured bit matters most: a button disabled while held down would otherwise
  // still carry out the click when the mouse is released.
  if (!IsEnabled()) m_uButtonState = 0;
}

// A press is tracked with two bits. UISTATE_CAPTURED lasts from press to release, while
// UISTATE_PUSHED follows whether the pointer is over the button in between. Cases that break go on
// to the label; those that return end here.
void CButtonUI::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pParent, [&] { CLabelUI::DoEvent(event); })) return;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      Invalidate();
      break;
    case UIEVENT_KEYDOWN:
      // Acts on the key going down, without passing through the pushed state. Other keys, and
      // these two when the keyboard is disabled for the button, go to the base.
      if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
        Activate();
        return;
      }
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_uButtonState & UISTATE_CAPTURED) {
        // Dragging off a held button makes it look released and dragging back presses it again.
        // The captured bit stays, so the release is still recognised.
        if (PtInRect(&m_rcItem, event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
        else m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        // The bits are cleared before Activate runs, so a click handler finds the button already
        // released. Letting go outside the rectangle clears them too but does not activate, which
        // lets the user cancel a click.
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (PtInRect(&m_rcItem, event.ptMouse)) Activate();
      }
      return;
    case UIEVENT_CONTEXTMENU:
      if (IsContextMenuUsed() && m_pManager)
        m_pManager->SendNotify(this, L"menu", UINOTIFY_MENU, event.wParam, event.lParam);
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      TrackHot(event, m_uButtonState);
      // The row or cell around the button hears it too: the pointer is
      // still (or no longer) over it.
      if (m_pParent) m_pParent->DoEvent(event);
      return;
    case UIEVENT_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

// Tells whether the focused control is a push button able to take keys. Selectable buttons, and so
// options and check boxes, are excluded. With no focus the first cast yields null and the test
// stops there, before the pointer is used.
bool PushButtonHasKeyboard(CPaintManagerUI& pm) {
  // By type: the element buttons of list rows answer no "Button" but take
  // Enter all the same.
  const CControlUI* focus = pm.GetFocus();
  return dynamic_cast<const CButtonUI*>(focus) && !dynamic_cast<const CSelectableButtonUI*>(focus) &&
         focus->IsVisible() && focus->IsEnabled() && focus->IsKeyboardEnabled();
}

// These getters expose the control's own string, so the pointer holds until that string changes.
// It can also turn empty by itself, because DrawStateImage forgets a picture that it cannot draw.
LPCTSTR CButtonUI::GetNormalImage() { return m_sNormalImage; }
void CButtonUI::SetNormalImage(LPCTSTR p) { SetShown(m_sNormalImage, p); }
LPCTSTR CButtonUI::GetHotImage() { return m_sHotImage; }
void CButtonUI::SetHotImage(LPCTSTR p) { SetShown(m_sHotImage, p); }
LPCTSTR CButtonUI::GetPushedImage() { return m_sPushedImage; }
void CButtonUI::SetPushedImage(LPCTSTR p) { SetShown(m_sPushedImage, p); }
LPCTSTR CButtonUI::GetFocusedImage() { return m_sFocusedImage; }
void CButtonUI::SetFocusedImage(LPCTSTR p) { SetShown(m_sFocusedImage, p); }
LPCTSTR CButtonUI::GetDisabledImage() { return m_sDisabledImage; }
void CButtonUI::SetDisabledImage(LPCTSTR p) { SetShown(m_sDisabledImage, p); }
LPCTSTR CButtonUI::GetForeImage() { return m_sForeImage; }
void CButtonUI::SetForeImage(LPCTSTR p) { SetShown(m_sForeImage, p); }
LPCTSTR CButtonUI::GetHotForeImage() { return m_sHotForeImage; }
void CButtonUI::SetHotForeImage(LPCTSTR p) { SetShown(m_sHotForeImage, p); }
// The colour setters store the value without asking for a repaint, unlike the picture setters; the
// next paint picks it up. Zero means the colour is not set.
void CButtonUI::SetHotBkColor(DWORD c) { m_dwHotBkColor = c; }
DWORD CButtonUI::GetHotBkColor() const { return m_dwHotBkColor; }
void CButtonUI::SetHotTextColor(DWORD c) { m_dwHotTextColor = c; }
DWORD CButtonUI::GetHotTextColor() const { return m_dwHotTextColor; }
void CButtonUI::SetPushedTextColor(DWORD c) { m_dwPushedTextColor = c; }
DWORD CButtonUI::GetPushedTextColor() const { return m_dwPushedTextColor; }
void CButtonUI::SetFocusedTextColor(DWORD c) { m_dwFocusedTextColor = c; }
DWORD CButtonUI::GetFocusedTextColor() const { return m_dwFocusedTextColor; }

// Without a fixed height the font decides: a text height of 16 gives 16 + 8 = 24. The width is the
// fixed width as it stands, zero included; the text is not measured.
SIZE CButtonUI::EstimateSize(SIZE) {
  if (m_cxyFixed.cy == 0 && m_pManager)
    return SIZE{m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tm.tmHeight + 8};
  return m_cxyFixed;
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"normalimage") SetNormalImage(pstrValue);
  else if (n == L"hotimage") SetHotImage(pstrValue);
  else if (n == L"pushedimage") SetPushedImage(pstrValue);
  else if (n == L"focusedimage") SetFocusedImage(pstrValue);
  else if (n == L"disabledimage") SetDisabledImage(pstrValue);
  else if (n == L"foreimage") SetForeImage(pstrValue);
  else if (n == L"hotforeimage") SetHotForeImage(pstrValue);
  else if (n == L"pushedforeimage") m_sPushedForeImage = pstrValue;
  else if (n == L"hotbkcolor") SetHotBkColor(attr::ToColor(pstrValue));
  else if (n == L"hottextcolor") SetHotTextColor(attr::ToColor(pstrValue));
  else if (n == L"pushedtextcolor") SetPushedTextColor(attr::ToColor(pstrValue));
  else if (n == L"focusedtextcolor") SetFocusedTextColor(attr::ToColor(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CButtonUI::PaintText(HDC hDC) {
  // Focus and enabled state are kept by the control itself, so they are copied into the state word
  // before painting reads it.
  SyncFocusAndEnabled(m_uButtonState);
  if (m_sText.IsEmpty()) return;
  DWORD use = StateTextColor();
  // Pushed goes before hot and hot before focused, but an unset colour lets the next one through:
  // a button both pushed and hot, with no pushed colour, uses its hot colour.
  if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) use = m_dwPushedTextColor;
  else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) use = m_dwHotTextColor;
  else if ((m_uButtonState & UISTATE_FOCUSED) && m_dwFocusedTextColor) use = m_dwFocusedTextColor;
  RECT rc = internal::Deflate(m_rcItem, m_rcTextPadding);
  if (m_bShowHtml) {
    int links = 0;
    CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, use, nullptr, nullptr, links, m_uTextStyle, m_iFont);
  } else {
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, use, m_iFont, m_uTextStyle);
  }
}

void CButtonUI::PaintBorder(HDC hDC) {
  CLabelUI::PaintBorder(hDC);
  // Where the keyboard is, once it is used in the window: a ring inside the
  // edge in the text's colour, which stands out on the button's face (a
  // button with a picture for that state shows the picture instead).
  if (!IsFocused() || !IsEnabled() || !m_sFocusedImage.IsEmpty() || !m_pManager || !m_pManager->ShowsFocusCues())
    return;
  RECT ring = m_rcItem;
  InflateRect(&ring, -kFocusRingInset, -kFocusRingInset);
  // A ring needs more than twice the inset in both directions. An 80 by 24 button gets one of 74
  // by 18, while a height of 6 would leave nothing to draw.
  if (ring.right <= ring.left || ring.bottom <= ring.top) return;
  const DWORD colour = m_dwTextColor ? m_dwTextColor : m_pManager->GetDefaultFontColor();
  CRenderEngine::DrawRoundRect(hDC, ring, 3, 3, 1, GetAdjustColor(colour));
}

// Picks one state in the order disabled, pushed, hot, focused and falls back to the normal picture
// if that state drew nothing. Pushed must be tested before hot because a held button usually has
// both bits.
void CButtonUI::PaintStatusImage(HDC hDC) {
  SyncFocusAndEnabled(m_uButtonState);
  bool done = false;
  if (m_uButtonState & UISTATE_DISABLED) {
    done = DrawStateImage(hDC, m_sDisabledImage);
  } else if (m_uButtonState & UISTATE_PUSHED) {
    done = DrawStateImage(hDC, m_sPushedImage);
    // With no pushed picture, the pushed foreground is laid over the normal face. The early return
    // then keeps the ordinary foreground from being drawn over it.
    if (!done && !m_sPushedForeImage.IsEmpty()) {
      DrawStateImage(hDC, m_sNormalImage);
      done = DrawStateImage(hDC, m_sPushedForeImage);
      if (done) return;
    }
  } else if (m_uButtonState & UISTATE_HOT) {
    // The hot colour goes underneath, so it shows wherever the pictures drawn next leave it
    // uncovered.
    if (m_dwHotBkColor != 0) CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(m_dwHotBkColor));
    done = DrawStateImage(hDC, m_sHotImage);
    if (!m_sHotForeImage.IsEmpty()) {
      // The hot foreground needs a face beneath it, so the normal picture stands in for a missing
      // hot one. If the foreground fails, done is set because a face has already been tried, and
      // the ordinary foreground follows.
      if (!done) DrawStateImage(hDC, m_sNormalImage);
      if (DrawStateImage(hDC, m_sHotForeImage)) return;
      done = true;
    }
  } else if (m_uButtonState & UISTATE_FOCUSED) {
    done = DrawStateImage(hDC, m_sFocusedImage);
  }
  if (!done) DrawStateImage(hDC, m_sNormalImage);
  DrawStateImage(hDC, m_sForeImage);
}

// ---------------------------------------------------------------- selectable button

CSelectableButtonUI::~CSelectableButtonUI() {
  // The group list holds bare pointers, so a button has to take itself out before it is gone. The
  // manager must therefore still exist when a grouped button is destroyed.
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

// Moves the group membership along with the manager. The old group has to be left before the base
// call replaces m_pManager, and the new one can be joined only after it. With bInit false the
// button is not added to a group here.
void CSelectableButtonUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty())
    m_pManager->RemoveOptionGroup(m_sGroupName, this);
  CControlUI::SetManager(pManager, pParent, bInit);
  if (bInit && !m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
}

void CSelectableButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Hot, pushed and captured are dropped, but the selected bit is rebuilt from m_bSelected:
  // disabling a button does not unselect it.
  if (!IsEnabled()) m_uButtonState = m_bSelected ? UISTATE_SELECTED : 0;
}

LPCTSTR CSelectableButtonUI::GetGroup() const { return m_sGroupName; }
bool CSelectableButtonUI::IsSelected() const { return m_bSelected; }

// Returns true only if the name really changed. A null or empty name means leaving the group.
// Without a manager just the name is stored, and SetManager joins the group later.
bool CSelectableButtonUI::ChangeGroup(LPCTSTR pStrGroupName) {
  if (!pStrGroupName || !*pStrGroupName) {
    if (m_sGroupName.IsEmpty()) return false;
    if (m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName.Empty();
    return true;
  }
  if (m_sGroupName == pStrGroupName) return false;
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  m_sGroupName = pStrGroupName;
  if (m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
  return true;
}

// Keeps m_bSelected and its bit in the state word equal. It neither repaints, notifies nor touches
// the group; that is left to the caller.
void CSelectableButtonUI::SetSelectedState(bool bSelected) {
  m_bSelected = bSelected;
  if (m_bSelected) m_uButtonState |= UISTATE_SELECTED;
  else m_uButtonState &= ~UISTATE_SELECTED;
}

// Returns a copy of the group without this button, in the group's order, so a caller can act on
// the mates without walking the live list. No manager or no such group gives an empty result.
std::vector<CControlUI*> CSelectableButtonUI::GroupMates() const {
  std::vector<CControlUI*> mates;
  CStdPtrArray* group = m_pManager ? m_pManager->GetOptionGroup(m_sGroupName) : nullptr;
  for (int i = 0; group && i < group->GetSize(); ++i) {
    auto* mate = static_cast<CControlUI*>(group->GetAt(i));
    if (mate != static_cast<const CControlUI*>(this)) mates.push_back(mate);
  }
  return mates;
}

LPCTSTR CSelectableButtonUI::GetSelectedImage() const { return m_sSelectedImage; }
void CSelectableButtonUI::SetSelectedImage(LPCTSTR p) { SetShown(m_sSelectedImage, p); }
LPCTSTR CSelectableButtonUI::GetSelectedHotImage() const { return m_sSelectedHotImage; }
void CSelectableButtonUI::SetSelectedHotImage(LPCTSTR p) { SetShown(m_sSelectedHotImage, p); }
void CSelectableButtonUI::SetSelectedTextColor(DWORD c) { m_dwSelectedTextColor = c; }
DWORD CSelectableButtonUI::GetSelectedTextColor() {
  // An unset colour is filled in from the manager's default on reading and stays filled, so
  // painting from then on treats it as a chosen colour.
  if (m_dwSelectedTextColor == 0 && m_pManager) m_dwSelectedTextColor = m_pManager->GetDefaultFontColor();
  return m_dwSelectedTextColor;
}
void CSelectableButtonUI::SetSelectedBkColor(DWORD c) { m_dwSelectedBkColor = c; }
DWORD CSelectableButtonUI::GetSelectBkColor() const { return m_dwSelectedBkColor; }

void CSelectableButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"selectedimage") SetSelectedImage(pstrValue);
  else if (n == L"selectedhotimage") SetSelectedHotImage(pstrValue);
  else if (n == L"selectedbkcolor") SetSelectedBkColor(attr::ToColor(pstrValue));
  else if (n == L"selectedtextcolor") SetSelectedTextColor(attr::ToColor(pstrValue));
  else CButtonUI::SetAttribute(pstrName, pstrValue);
}

// ---------------------------------------------------------------- option

COptionUI::COptionUI() = default;

LPCTSTR COptionUI::GetClass() const { return L"OptionUI"; }

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Option")) return static_cast<COptionUI*>(this);
  return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
  if (ChangeGroup(pStrGroupName)) Selected(m_bSelected, false);
}

// Changes the selection and keeps at most one option of a group selected by unselecting the mates.
// Asking for the state it already has does nothing, so no notification repeats. In a group only
// becoming selected is announced, with 1; an option without a group announces both changes, with 1
// or 0.
void COptionUI::Selected(bool bSelected, bool bNotify, bool bRepaint) {
  if (m_bSelected == bSelected) return;
  SetSelectedState(bSelected);
  if (m_pManager) {
    if (!m_sGroupName.IsEmpty()) {
      if (m_bSelected) {
        std::vector<COptionUI*> others;
        for (CControlUI* mate : GroupMates())
          if (auto* o = static_cast<COptionUI*>(mate->GetInterface(L"Option"))) others.push_back(o);
        // The mates are unselected silently, so choosing B while A is selected sends one
        // notification, from B. The nested calls stop at once, because an option being unselected
        // does not look at its own mates.
        for (COptionUI* o : others) o->Selected(false, false, bRepaint);
        if (bNotify) m_pManager->SendNotify(this, L"selectchanged", UINOTIFY_SELECTCHANGED, 1);
      }
    } else if (bNotify) {
      m_pManager->SendNotify(this, L"selectchanged", UINOTIFY_SELECTCHANGED, m_bSelected ? 1 : 0);
    }
  }
  if (bRepaint) Invalidate();
}

bool COptionUI::Activate() {
  bool before = m_bSelected;
  if (!CButtonUI::Activate()) return false;  // "click" goes out here
  // The click handler may have set the state itself; then it has been flipped.
  if (m_bSelected != before) return true;
  // Activating a grouped option can select it but not unselect it, so clicking the chosen one
  // changes nothing. Without a group each activation flips the state.
  if (!m_sGroupName.IsEmpty()) Selected(true);
  else Selected(!m_bSelected);
  return true;
}

SIZE COptionUI::EstimateSize(SIZE szAvailable) {
  if (m_cxyFixed.cy == 0 && m_pManager)
    return SIZE{m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tm.tmHeight + 8};
  return CControlUI::EstimateSize(szAvailable);
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"group") SetGroup(pstrValue);
  else if (n == L"selected") Selected(attr::ParseBool(pstrValue));
  else CSelectableButtonUI::SetAttribute(pstrName, pstrValue);
}

void COptionUI::PaintStatusImage(HDC hDC) {
  // An option has no pushed look of its own: clearing the bit makes the base choose among the
  // other states. The captured bit is left alone, so the release still activates.
  m_uButtonState &= ~UISTATE_PUSHED;
  // A selected option tries its hot selected picture, then the selected picture, then the selected
  // colour. If none of them is available it is painted like an ordinary button.
  if (m_bSelected) {
    if ((m_uButtonState & UISTATE_HOT) && DrawStateImage(hDC, m_sSelectedHotImage)) {
      DrawStateImage(hDC, m_sForeImage);
      return;
    }
    if (DrawStateImage(hDC, m_sSelectedImage)) {
      DrawStateImage(hDC, m_sForeImage);
      return;
    }
    if (m_dwSelectedBkColor != 0) {
      CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(m_dwSelectedBkColor));
      return;
    }
  }
  CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintText(HDC hDC) {
  if (!m_bSelected) {
    CButtonUI::PaintText(hDC);
    return;
  }
  DWORD saved = m_dwTextColor;
  if (m_dwSelectedTextColor != 0) m_dwTextColor = m_dwSelectedTextColor;
  DWORD savedHot = m_dwHotTextColor;
  // The base prefers a hot text colour to the normal one, so it is switched off for this call;
  // otherwise the selected colour would vanish under the mouse. Both fields are restored
  // afterwards, since the change is meant for this paint alone.
  if (m_dwSelectedTextColor != 0) m_dwHotTextColor = 0;
  CButtonUI::PaintText(hDC);
  m_dwTextColor = saved;
  m_dwHotTextColor = savedHot;
}

LPCTSTR CCheckBoxUI::GetClass() const { return L"CheckBoxUI"; }

// A check box also answers to "Option" through the base, so COptionUI::Selected includes it among
// the mates of a group.
LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"CheckBox")) return static_cast<CCheckBoxUI*>(this);
  return COptionUI::GetInterface(pstrName);
}

void CCheckBoxUI::SetCheck(bool bCheck, bool bNotify) { Selected(bCheck, bNotify); }
bool CCheckBoxUI::GetCheck() const { return IsSelected(); }

// ---------------------------------------------------------------- progress

CProgressUI::CProgressUI() {
  m_uTextStyle = DT_SINGLELINE | DT_CENTER;
  SetFixedHeight(12);
}

LPCTSTR CProgressUI::GetClass() const { return L"ProgressUI"; }

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Progress")) return static_cast<CProgressUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

bool CProgressUI::IsHorizontal() const { return m_bHorizontal; }
void CProgressUI::SetHorizontal(bool b) { ChangeShown(m_bHorizontal, b); }
bool CProgressUI::IsStretchForeImage() const { return m_bStretchForeImage; }
void CProgressUI::SetStretchForeImage(bool b) { ChangeShown(m_bStretchForeImage, b); }
int CProgressUI::GetMinValue() const { return m_nMin; }
// The limits are stored without adjusting the current value; that happens in the next SetValue or
// when the bar is painted.
void CProgressUI::SetMinValue(int n) { SetShown(m_nMin, n); }
int CProgressUI::GetMaxValue() const { return m_nMax; }
void CProgressUI::SetMaxValue(int n) { SetShown(m_nMax, n); }
int CProgressUI::GetValue() const { return m_nValue; }
// Clamps to the limits in force at the time of the call. With a maximum of 100, SetValue(150)
// keeps 100, and raising the maximum to 200 later does not bring 150 back. Limits should therefore
// be set before the value, in layout attributes too.
void CProgressUI::SetValue(int n) {
  m_nValue = n;
  if (m_nValue > m_nMax) m_nValue = m_nMax;
  if (m_nValue < m_nMin) m_nValue = m_nMin;
  Invalidate();
}
LPCTSTR CProgressUI::GetForeImage() const { return m_sForeImage; }
void CProgressUI::SetForeImage(LPCTSTR p) { ChangeShown(m_sForeImage, p); }

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"fgimage" || n == L"foreimage") SetForeImage(pstrValue);
  else if (n == L"hor") SetHorizontal(attr::ParseBool(pstrValue));
  else if (n == L"min") SetMinValue(attr::ToInt(pstrValue));
  else if (n == L"max") SetMaxValue(attr::ToInt(pstrValue));
  else if (n == L"value") SetValue(attr::ToInt(pstrValue));
  else if (n == L"isstretchfore") SetStretchForeImage(attr::ParseBool(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CProgressUI::PaintStatusImage(HDC hDC) {
  // Forces a range of at least one, which the divisions below rely on. It comes before the check
  // for a picture, so the slider gets a corrected range and value even when no fill is drawn.
  if (m_nMax <= m_nMin) m_nMax = m_nMin + 1;
  if (m_nValue > m_nMax) m_nValue = m_nMax;
  if (m_nValue < m_nMin) m_nValue = m_nMin;
  if (m_sForeImage.IsEmpty()) return;
  int w = m_rcItem.right - m_rcItem.left, h = m_rcItem.bottom - m_rcItem.top;
  RECT rc{};
  if (m_bHorizontal) {
    // The filled part is proportional to the value: 50 in a range of 0 to 200 on a bar 120 wide
    // gives 50 * 120 / 200 = 30. The product is taken in 64 bits so that large ranges do not
    // overflow.
    rc.right = static_cast<LONG>(static_cast<long long>(m_nValue - m_nMin) * w / (m_nMax - m_nMin));
    rc.bottom = h;
  } else {
    // A vertical bar fills from the bottom, so its top edge is what moves: 25 of 100 at a height
    // of 80 gives 75 * 80 / 100 = 60, and the strip from 60 to 80 is filled.
    rc.top = static_cast<LONG>(static_cast<long long>(m_nMax - m_nValue) * h / (m_nMax - m_nMin));
    rc.right = w;
    rc.bottom = h;
  }
  CStdString modify;
  // Stretching squeezes the whole picture into the filled part. Otherwise the same rectangle is
  // also cut from the source, so a growing value uncovers more of the picture at its own scale.
  if (m_bStretchForeImage) {
    modify.Format(L"dest='%d,%d,%d,%d'", rc.left, rc.top, rc.right, rc.bottom);
  } else {
    modify.Format(L"dest='%d,%d,%d,%d' source='%d,%d,%d,%d'", rc.left, rc.top, rc.right, rc.bottom, rc.left, rc.top,
                  rc.right, rc.bottom);
  }
  // A picture that fails to draw is forgotten, so later paints do not try it again.
  if (!DrawImage(hDC, m_sForeImage, modify)) m_sForeImage.Empty();
}

// ---------------------------------------------------------------- slider

CSliderUI::CSliderUI() {
  m_uTextStyle = DT_SINGLELINE | DT_CENTER;
  SetFixedHeight(18);
}

LPCTSTR CSliderUI::GetClass() const { return L"SliderUI"; }

UINT CSliderUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_SETCURSOR : 0; }

LPVOID CSliderUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Slider")) return static_cast<CSliderUI*>(this);
  return CProgressUI::GetInterface(pstrName);
}

void CSliderUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Ends a drag in progress as well, so the later release no longer changes the value or sends a
  // notification.
  if (!IsEnabled()) m_uButtonState = 0;
}

int CSliderUI::GetChangeStep() const { return m_nStep; }
// A step of zero would make the wheel do nothing and a negative one would reverse it, so the
// smallest step is 1.
void CSliderUI::SetChangeStep(int step) { m_nStep = std::max(1, step); }
void CSliderUI::SetThumbSize(SIZE sz) { m_szThumb = sz; }

// Places the thumb along the track, which is the control's length less the thumb's. For a slider
// from 0 to 210 with a thumb of 10 and a value of 25 in 0 to 100, left is 200 * 25 / 100 = 50. The
// range is at least 1 to avoid dividing by zero. A vertical slider has its minimum at the bottom.
RECT CSliderUI::GetThumbRect() const {
  int range = std::max(1, m_nMax - m_nMin);
  if (m_bHorizontal) {
    int left = m_rcItem.left + static_cast<int>(static_cast<long long>(m_rcItem.right - m_rcItem.left - m_szThumb.cx) *
                                                (m_nValue - m_nMin) / range);
    int top = (m_rcItem.bottom + m_rcItem.top - m_szThumb.cy) / 2;
    return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
  }
  int left = (m_rcItem.right + m_rcItem.left - m_szThumb.cx) / 2;
  int top = m_rcItem.bottom - m_szThumb.cy -
            static_cast<int>(static_cast<long long>(m_rcItem.bottom - m_rcItem.top - m_szThumb.cy) * (m_nValue - m_nMin) /
                             range);
  return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
}

LPCTSTR CSliderUI::GetThumbImage() const { return m_sThumbImage; }
void CSliderUI::SetThumbImage(LPCTSTR p) { SetShown(m_sThumbImage, p); }
LPCTSTR CSliderUI::GetThumbHotImage() const { return m_sThumbHotImage; }
void CSliderUI::SetThumbHotImage(LPCTSTR p) { SetShown(m_sThumbHotImage, p); }
LPCTSTR CSliderUI::GetThumbPushedImage() const { return m_sThumbPushedImage; }
void CSliderUI::SetThumbPushedImage(LPCTSTR p) { SetShown(m_sThumbPushedImage, p); }

// The inverse of GetThumbRect. Half a thumb is subtracted so that the thumb's centre lands under
// the pointer: on the same slider, x = 55 gives (55 - 5) * 100 / 200 = 25. Points beyond the ends
// are clamped, so a drag may leave the control. The track is at least 1 in case the thumb fills
// the whole slider.
int CSliderUI::ValueAt(POINT pt) const {
  int range = m_nMax - m_nMin;
  int v;
  if (m_bHorizontal) {
    int track = std::max(1, static_cast<int>(m_rcItem.right - m_rcItem.left - m_szThumb.cx));
    v = m_nMin + static_cast<int>(static_cast<long long>(pt.x - m_rcItem.left - m_szThumb.cx / 2) * range / track);
  } else {
    int track = std::max(1, static_cast<int>(m_rcItem.bottom - m_rcItem.top - m_szThumb.cy));
    v = m_nMin + static_cast<int>(static_cast<long long>(m_rcItem.bottom - pt.y - m_szThumb.cy / 2) * range / track);
  }
  return std::clamp(v, m_nMin, m_nMax);
}

// A drag runs from press to release under UISTATE_CAPTURED. The value follows the pointer
// meanwhile, but "valuechanged" goes out only on release and for the wheel, so a listener is not
// called for every move.
void CSliderUI::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pParent, [&] { CProgressUI::DoEvent(event); })) return;
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) {
        RECT thumb = GetThumbRect();
        // A press beside the thumb jumps there at once; a press on it leaves the value alone until
        // the pointer moves or is released.
        if (!PtInRect(&thumb, event.ptMouse)) SetValue(ValueAt(event.ptMouse));
        m_uButtonState |= UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        m_uButtonState &= ~UISTATE_CAPTURED;
        SetValue(ValueAt(event.ptMouse));
        // The value is sent as an unsigned WPARAM. With a negative minimum, the receiver has to
        // cast it back to int to get the sign.
        if (m_pManager) m_pManager->SendNotify(this, L"valuechanged", UINOTIFY_VALUECHANGED, static_cast<WPARAM>(m_nValue));
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_uButtonState & UISTATE_CAPTURED) {
        SetValue(ValueAt(event.ptMouse));
        Invalidate();
      } else {
        RECT thumb = GetThumbRect();
        UINT old = m_uButtonState;
        if (IsEnabled() && PtInRect(&thumb, event.ptMouse)) m_uButtonState |= UISTATE_HOT;
        else m_uButtonState &= ~UISTATE_HOT;
        // Repaints only when the pointer crosses the thumb's edge, not for every move over the
        // control.
        if (old != m_uButtonState) Invalidate();
      }
      return;
    case UIEVENT_SCROLLWHEEL:
      if (IsEnabled()) {
        // SetValue stops the step at the limits, so a maximum of 100 and a step of 10 turn 95 into
        // 100. The notification follows even if the value was already at its limit.
        SetValue(m_nValue + (LOWORD(event.wParam) == SB_LINEUP ? m_nStep : -m_nStep));
        if (m_pManager) m_pManager->SendNotify(this, L"valuechanged", UINOTIFY_VALUECHANGED, static_cast<WPARAM>(m_nValue));
      }
      return;
    case UIEVENT_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return;
    case UIEVENT_MOUSELEAVE:
      // Only the hover look ends here. The captured bit stays, so a drag continues when the
      // pointer leaves the slider.
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    default:
      break;
  }
  CProgressUI::DoEvent(event);
}

void CSliderUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"thumbimage") SetThumbImage(pstrValue);
  else if (n == L"thumbhotimage") SetThumbHotImage(pstrValue);
  else if (n == L"thumbpushedimage") SetThumbPushedImage(pstrValue);
  else if (n == L"thumbsize") SetThumbSize(attr::ToSize(pstrValue));
  else if (n == L"step") SetChangeStep(attr::ToInt(pstrValue));
  else CProgressUI::SetAttribute(pstrName, pstrValue);
}

void CSliderUI::PaintStatusImage(HDC hDC) {
  // The fill comes first so that the thumb lies on top of it. This call also corrects the range
  // and value that GetThumbRect uses next.
  CProgressUI::PaintStatusImage(hDC);
  RECT thumb = GetThumbRect();
  // The dest rectangle of an image string counts from the control's corner, while the thumb is in
  // window coordinates, so the corner is subtracted.
  RECT rel{thumb.left - m_rcItem.left, thumb.top - m_rcItem.top, thumb.right - m_rcItem.left,
           thumb.bottom - m_rcItem.top};
  CStdString modify;
  modify.Format(L"dest='%d,%d,%d,%d'", rel.left, rel.top, rel.right, rel.bottom);
  // A pointer, not a copy, so that a picture that fails is cleared in its own field. A broken
  // pushed or hot picture is thus skipped at the next paint and the ordinary thumb is shown in its
  // place.
  CStdString* image = &m_sThumbImage;
  if ((m_uButtonState & UISTATE_CAPTURED) && !m_sThumbPushedImage.IsEmpty()) image = &m_sThumbPushedImage;
  else if ((m_uButtonState & UISTATE_HOT) && !m_sThumbHotImage.IsEmpty()) image = &m_sThumbHotImage;
  if (image->IsEmpty()) return;
  if (!DrawImage(hDC, *image, modify)) image->Empty();
}

}  // namespace DuiLib
