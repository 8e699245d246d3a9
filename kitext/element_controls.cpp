/*
 * Holds controls that sit inside other elements and pass their events up, and two that run on
 * timers. Option and button elements share one event path: ElementEvent updates the state bits and
 * says who gets the event next, and DispatchElementEvent delivers it. CAnimationCtrl slides its
 * current page in from the right and out again, and its pending flags decide what happens once a
 * page has slid out: another page, a new slide in, or hiding the control. The background control
 * only counts frames and picks its picture while painting.
 */
#include "kitext/element_controls.h"

#include "kitext/controls_util.h"
#include "kitext/list_util.h"
#include "platform/kit/ui_notify.h"

namespace DuiLib {

namespace {

// Where an element's event goes after the element's own part.
enum class Next { Parent, Stop, KitButton };

// The shared event rules of the option and button elements, on the state
// bits the element paints from. Presses and releases reach the parent with wParam 2.
Next ElementEvent(CControlUI* self, UINT& state, bool& focused, TEventUI& event, bool activateOnPress,
                  bool activateOnRelease) {
  const bool inside = ctlutil::InRect(self->GetPos(), event.ptMouse);
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      // Focus changes end here; the parent is not told of them.
      focused = event.Type == UIEVENT_SETFOCUS;
      self->Invalidate();
      return Next::Stop;
    case UIEVENT_KEYDOWN:
      // Space and Enter work as a click and still go on to the parent. Other keys are left to the
      // kit's button.
      if (event.chKey != VK_SPACE && event.chKey != VK_RETURN) return Next::KitButton;
      self->Activate();
      return Next::Parent;
    case UIEVENT_MOUSEMOVE:
      // While the button is held, the pushed look follows the pointer: dragging off clears it and
      // coming back restores it. The captured bit stays throughout, so the release is still
      // recognised.
      if (state & UISTATE_CAPTURED) {
        if (inside) state |= UISTATE_PUSHED;
        else state &= ~UISTATE_PUSHED;
        self->Invalidate();
      }
      return Next::Parent;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      if (self->IsEnabled()) {
        if (event.Type == UIEVENT_MOUSEENTER) state |= UISTATE_HOT;
        else state &= ~UISTATE_HOT;
        self->Invalidate();
      }
      return Next::Parent;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // A press outside or on a disabled element changes no state, but the parent still receives
      // it with wParam 2.
      if (inside && self->IsEnabled()) {
        state |= UISTATE_PUSHED | UISTATE_CAPTURED;
        if (activateOnPress) self->Activate();
        self->Invalidate();
      }
      event.wParam = 2;
      return Next::Parent;
    case UIEVENT_BUTTONUP:
      if (state & UISTATE_CAPTURED) {
        // Only a press that began on the element counts, and only if it also ends there. Pressing
        // inside and releasing outside clears the bits without activating.
        if (activateOnRelease && inside) self->Activate();
        state &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        self->Invalidate();
      }
      event.wParam = 2;
      return Next::Parent;
    case UIEVENT_CONTEXTMENU:
      // The notification does not use up the event; the parent sees it as well.
      if (self->IsContextMenuUsed() && self->GetManager())
        self->GetManager()->SendNotify(self, L"menu", UINOTIFY_MENU, event.wParam, event.lParam);
      return Next::Parent;
    case UIEVENT_SETCURSOR:
      if (!self->IsEnabled()) return Next::Parent;
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      // Stopping here keeps the parent from putting its own cursor over the hand.
      return Next::Stop;
    default:
      return Next::KitButton;
  }
}

// The whole event path of an element: mouse events go to the parent while
// the mouse is off, a control without parent is a plain kit button.
void DispatchElementEvent(CButtonUI* self, UINT& state, bool& focused, TEventUI& event, bool activateOnPress,
                          bool activateOnRelease) {
  CControlUI* parent = self->GetParent();
  if (!self->IsMouseEnabled() && listutil::IsMouse(event)) {
    if (parent) parent->DoEvent(event);
    else self->CButtonUI::DoEvent(event);
    return;
  }
  if (!parent) {
    // The call names CButtonUI outright. A plain DoEvent would be virtual, land in the element's
    // override and come back here without end.
    self->CButtonUI::DoEvent(event);
    return;
  }
  // The event is passed by reference, so a wParam changed in ElementEvent is what the parent
  // reads.
  switch (ElementEvent(self, state, focused, event, activateOnPress, activateOnRelease)) {
    case Next::Parent: parent->DoEvent(event); return;
    case Next::KitButton: self->CButtonUI::DoEvent(event); return;
    case Next::Stop: return;
  }
}

}  // namespace

// ---------------------------------------------------------------- clickable layout

LPCTSTR CVerticalLayoutExUI::GetClass() const { return L"VerticalLayoutExUI"; }

LPVOID CVerticalLayoutExUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"VerticalLayoutEx")) return static_cast<CVerticalLayoutExUI*>(this);
  return CVerticalLayoutUI::GetInterface(pstrName);
}

// A disabled layout gives up both flags and so leaves the Tab order and the cursor handling.
UINT CVerticalLayoutExUI::GetControlFlags() const { return IsEnabled() ? (UIFLAG_TABSTOP | UIFLAG_SETCURSOR) : 0; }

void CVerticalLayoutExUI::DoEvent(TEventUI& event) {
  // The click is reported on the press, before the base class handles it, and only for a layout
  // whose separator height is 0.
  if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled() && m_pManager && GetSepHeight() == 0 &&
      ctlutil::InRect(m_rcItem, event.ptMouse))
    m_pManager->SendNotify(this, L"verticallayoutclick", UINOTIFY_VERTICALLAYOUTCLICK, 0, 0, true);
  CVerticalLayoutUI::DoEvent(event);
}

// ---------------------------------------------------------------- self-sizing layout

LPCTSTR CChildHorizontalLayout::GetClass() const { return L"ChildHorizontalLayout"; }

LPVOID CChildHorizontalLayout::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"ChildHorizontalLayout")) return static_cast<CChildHorizontalLayout*>(this);
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

// Adds up the widths of the visible children and takes the tallest, cut to the layout's fixed
// height. Children of 40 by 20 and 60 by 30 in a layout fixed at 24 give 100 by 24. Each child is
// offered the whole available size, not what its neighbours leave.
SIZE CChildHorizontalLayout::EstimateSize(SIZE szAvailable) {
  SIZE sz{};
  int tallest = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible()) continue;
    SIZE s = c->EstimateSize(szAvailable);
    sz.cx += s.cx;
    tallest = std::max(tallest, static_cast<int>(s.cy));
  }
  sz.cy = std::min(tallest, static_cast<int>(m_cxyFixed.cy));
  return sz;
}

// ---------------------------------------------------------------- option element

COptionElementUI::COptionElementUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR COptionElementUI::GetClass() const { return L"OptionElementUI"; }

LPVOID COptionElementUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"OptionElementUI")) return static_cast<COptionElementUI*>(this);
  // CButtonUI's own lookup is left out, and the search goes on at the label.
  return CLabelUI::GetInterface(pstrName);
}

bool COptionElementUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  // An option without a group toggles; one in a group can only be switched on by a click, as
  // choosing another member is what changes the choice.
  Selected(m_sGroupName.IsEmpty() ? !m_bSelected : true, true, true);
  return true;
}

void COptionElementUI::DoEvent(TEventUI& event) {
  // Activates on the release, so a press can still be called off by dragging away.
  DispatchElementEvent(this, m_uButtonState, m_bFocused, event, false, true);
}

void COptionElementUI::PaintStatusImage(HDC hDC) {
  // The pushed state is never painted for this element. The captured bit stays set, so the release
  // still activates.
  m_uButtonState &= ~UISTATE_PUSHED;
  if (!(m_bSelected && listutil::DrawOrForget(this, hDC, m_sSelectedImage))) {
    // The state pictures without the fore picture, which comes last.
    CStdString fore;
    // The fore picture is swapped out while the base class paints and swapped back afterwards.
    // Left in place, it could be drawn by the base and then again below.
    fore.str().swap(m_sForeImage.str());
    CButtonUI::PaintStatusImage(hDC);
    m_sForeImage.str().swap(fore.str());
  }
  listutil::DrawOrForget(this, hDC, m_sForeImage);
}

// ---------------------------------------------------------------- button element activated on the press

LPCTSTR CButtonElementEx::GetClass() const { return L"ButtonElementExUI"; }

LPVOID CButtonElementEx::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"ButtonElementEx")) return static_cast<CButtonElementEx*>(this);
  return CLabelUI::GetInterface(pstrName);
}

// Activates on the press; the release only clears the bits and goes to the parent. The bits live
// in m_uState, not in the m_uButtonState the option element uses.
void CButtonElementEx::DoEvent(TEventUI& event) { DispatchElementEvent(this, m_uState, m_bFocused, event, true, false); }

// ---------------------------------------------------------------- label element

LPCTSTR CLabelElement::GetClass() const { return L"LabelElementUI"; }

LPVOID CLabelElement::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"LabelElementUI")) return static_cast<CLabelElement*>(this);
  return CLabelUI::GetInterface(pstrName);
}

// A release goes to the parent alone, marked with wParam 2 as from the other elements. Everything
// else is handled as by a plain label.
void CLabelElement::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pParent, [&] { CLabelUI::DoEvent(event); })) return;
  if (!m_pParent) return;
  if (event.Type == UIEVENT_BUTTONUP) {
    event.wParam = 2;
    m_pParent->DoEvent(event);
    return;
  }
  CLabelUI::DoEvent(event);
}

// ---------------------------------------------------------------- sliding pages

CAnimationCtrl::CAnimationCtrl() : CUIAnimation(this) {}

// Stops the animations first, so no tick can reach a control that is being destroyed.
CAnimationCtrl::~CAnimationCtrl() { StopAllAnimations(); }

LPCTSTR CAnimationCtrl::GetClass() const { return L"AnimationCtrl"; }

LPVOID CAnimationCtrl::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"AnimationCtrl")) return static_cast<CAnimationCtrl*>(this);
  return CTabLayoutUI::GetInterface(pstrName);
}

// The width is that of the current page, but the height covers every page, so switching does not
// change it. Pages 20 and 35 high with a font height of 16 give 35, as the lower limit is 16 + 6 =
// 22. A fixed height overrides all this.
SIZE CAnimationCtrl::EstimateSize(SIZE szAvailable) {
  SIZE sz{0, m_cxyFixed.cy};
  if (sz.cy == 0) {
    int tallest = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) tallest = std::max(tallest, static_cast<int>(ItemAt(i)->EstimateSize(szAvailable).cy));
    sz.cy = std::max(tallest, m_pManager ? static_cast<int>(m_pManager->GetDefaultFontInfo()->tm.tmHeight + 6) : 0);
  }
  if (CControlUI* page = ItemAt(m_iCurSel)) sz.cx = page->EstimateSize(szAvailable).cx;
  return sz;
}

void CAnimationCtrl::SetPos(RECT rc) {
  // A layout now would reset the offsets and start a new slide in, so it is skipped while a slide
  // out still has a follow-up waiting.
  if (m_bResetPending || m_bSwitchPending || m_bHidingForInvisibility) return;
  CControlUI::SetPos(rc);
  const RECT inner = InnerRect();
  const SIZE available{inner.right - inner.left, inner.bottom - inner.top};
  // The page slides over the whole width when it has no width of its own.
  int width = static_cast<int>(EstimateSize(available).cx);
  if (width <= 0) width = available.cx;
  const bool restart = !m_bHideRequested && width > 0;
  if (restart) {
    StopAnimation(kShowId);
    StopAnimation(kHideId);
    m_nRange = width;
    m_nOffset = m_nApplied = 0;
  }
  // At offset 0 the page lies one control width to the right, out of sight. With no inset or
  // padding, a page 200 wide in a control 300 wide starts at 300 and rests at 100 after sliding
  // its 200, flush with the right edge.
  const int shift = (m_rcItem.right - m_rcItem.left) - m_nApplied;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    if (i != m_iCurSel) continue;
    RECT pad = c->GetPadding();
    RECT box{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right, inner.bottom - pad.bottom};
    SIZE room{box.right - box.left, box.bottom - box.top};
    SIZE sz = c->EstimateSize(room);
    // A page without a size of its own fills the room; the minimum and maximum are applied after
    // that.
    if (sz.cx == 0) sz.cx = std::max(0, static_cast<int>(room.cx));
    if (sz.cy == 0) sz.cy = std::max(0, static_cast<int>(room.cy));
    sz.cx = std::clamp(static_cast<int>(sz.cx), c->GetMinWidth(), c->GetMaxWidth());
    sz.cy = std::clamp(static_cast<int>(sz.cy), c->GetMinHeight(), c->GetMaxHeight());
    c->SetPos(RECT{box.left + shift, box.top, box.left + shift + sz.cx, box.top + sz.cy});
  }
  // Started last, because the steps move the page from the position just set.
  if (restart) StartAnimation(m_nShowPeriod, Frames(m_nRange, m_nStep), kShowId);
}

// Each step goes on from the applied offset and is cut at the end. A range of 100 with a step of
// 30 shows at 30, 60, 90 and 100, and hides at 70, 40, 10 and 0.
void CAnimationCtrl::OnAnimationStep(int, int, int nAnimationID) {
  if (nAnimationID == kShowId) m_nOffset = std::min(m_nApplied + m_nStep, m_nRange);
  else if (nAnimationID == kHideId) m_nOffset = std::max(m_nApplied - m_nStep, 0);
  ScrollPos();
}

// Moves the pages by the difference between the wanted and the applied offset: from 30 to 60 is 30
// pixels to the left. m_nApplied must match where the pages really are, so it is updated only
// after the move.
void CAnimationCtrl::ScrollPos() {
  m_nOffset = std::clamp(m_nOffset, 0, std::max(0, m_nRange));
  if (m_nOffset == m_nApplied) return;
  const int dx = m_nApplied - m_nOffset;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    RECT r = c->GetPos();
    OffsetRect(&r, dx, 0);
    c->SetPos(r);
  }
  m_nApplied = m_nOffset;
  Invalidate();
}

void CAnimationCtrl::OnAnimationStop(int nAnimationID) {
  if (nAnimationID != kHideId) return;
  if (m_bSwitchPending) {
    // Cleared before the page changes, since SetPos returns at once while the flag is set and the
    // new page would not be laid out.
    m_bSwitchPending = false;
    CTabLayoutUI::SelectItem(m_nPendingPage, false);
  }
  if (m_bResetPending) {
    m_bResetPending = false;
    StartAnimation(m_nShowPeriod, Frames(m_nRange - m_nOffset, m_nStep), kShowId);
  }
  if (m_bHidingForInvisibility) {
    m_bHidingForInvisibility = false;
    CContainerUI::SetVisible(false);
  }
}

// Callers set their pending flag before this call and look at m_nOffset after it. With an offset
// of 0 no slide starts, so no stop will come to do the follow-up and they must do it themselves. A
// slide out already running is left alone.
void CAnimationCtrl::HideAnimation(bool hideRequested) {
  m_bHideRequested = hideRequested;
  StopAnimation(kShowId);
  if (m_nOffset > 0 && !IsAnimationRunning(kHideId))
    StartAnimation(m_nHidePeriod, Frames(m_nOffset, m_nStep), kHideId);
}

void CAnimationCtrl::ShowAnimation() {
  m_bHideRequested = false;
  StopAnimation(kHideId);
  // Goes on from where the page stands: caught at 40 of 100, only the remaining 60 are animated.
  if (m_nOffset < m_nRange && !IsAnimationRunning(kShowId))
    StartAnimation(m_nShowPeriod, Frames(m_nRange - m_nOffset, m_nStep), kShowId);
}

// Slides the page out and in again. The second half is started by OnAnimationStop, or here when
// nothing was showing.
void CAnimationCtrl::ResetShowAnimation() {
  m_bHideRequested = false;
  m_bResetPending = true;
  HideAnimation(false);
  if (m_nOffset <= 0) {
    StartAnimation(m_nShowPeriod, Frames(m_nRange, m_nStep), kShowId);
    m_bResetPending = false;
  }
}

bool CAnimationCtrl::SelectItem(int iIndex, bool bMakeVisible) {
  if (iIndex < 0 || iIndex >= m_items.GetSize()) return false;
  m_bHideRequested = false;
  if (iIndex == m_iCurSel) {
    if (IsVisible()) ResetShowAnimation();
    else CTabLayoutUI::SelectItem(iIndex, false);
  } else {
    // The page changes only after the old one has slid out, so true is returned while m_iCurSel
    // may still be the old index. A further choice during the slide replaces m_nPendingPage
    // without restarting it.
    m_nPendingPage = iIndex;
    m_bSwitchPending = true;
    HideAnimation(false);
    if (m_nOffset < 1) {
      // Nothing shown: switch at once.
      m_bSwitchPending = false;
      CTabLayoutUI::SelectItem(iIndex, false);
    }
  }
  if (bMakeVisible && !IsVisible()) SetVisible(true);
  return true;
}

void CAnimationCtrl::SetVisible(bool bVisible) {
  if (bVisible) {
    m_bHideRequested = false;
    CContainerUI::SetVisible(true);
    return;
  }
  // Hiding is delayed: the control stays visible until the page has slid out, and OnAnimationStop
  // then hides it. With nothing showing it is hidden at once.
  m_bHidingForInvisibility = true;
  HideAnimation(true);
  if (m_nOffset < 1) {
    m_bHidingForInvisibility = false;
    CContainerUI::SetVisible(false);
  }
}

void CAnimationCtrl::SetAnimationStep(int step) {
  // Zero or less is ignored and the old step stays, as a step of 0 would never reach the end of
  // the range.
  if (step > 0) m_nStep = step;
}
void CAnimationCtrl::SetShowElapseTime(int ms) {
  if (ms > 0) m_nShowPeriod = ms;
}
void CAnimationCtrl::SetHiddenElapseTime(int ms) {
  if (ms > 0) m_nHidePeriod = ms;
}

void CAnimationCtrl::OnTimer(int id) { OnAnimationElapse(id); }

void CAnimationCtrl::DoEvent(TEventUI& event) {
  // A tick advances the animation and is then passed to the container as well.
  if (event.Type == UIEVENT_TIMER) OnAnimationElapse(static_cast<int>(event.wParam));
  CContainerUI::DoEvent(event);
}

void CAnimationCtrl::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (listutil::NameIs(pstrName, L"showelapse")) SetShowElapseTime(attr::ToInt(pstrValue));
  else if (listutil::NameIs(pstrName, L"hiddenelapse")) SetHiddenElapseTime(attr::ToInt(pstrValue));
  else if (listutil::NameIs(pstrName, L"animation_step")) SetAnimationStep(attr::ToInt(pstrValue));
  // The base class sees every attribute, including those handled above.
  CTabLayoutUI::SetAttribute(pstrName, pstrValue);
}

// ---------------------------------------------------------------- cycling background

CBackgroundAnimationControlUI::CBackgroundAnimationControlUI() : CUIAnimation(this) {}

CBackgroundAnimationControlUI::~CBackgroundAnimationControlUI() { StopAllAnimations(); }

LPCTSTR CBackgroundAnimationControlUI::GetClass() const { return L"BackgroundAnimationControlUI"; }

LPVOID CBackgroundAnimationControlUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"BackgroundAnimationControl")) return static_cast<CBackgroundAnimationControlUI*>(this);
  return CLabelUI::GetInterface(pstrName);
}

// Adds to the list rather than replacing it. "a;b;" yields two pictures, as an empty tail is
// dropped, while "a;;b" yields three with an empty one between. The cycle starts once there are
// two pictures and is not started twice. The period is read at that moment.
void CBackgroundAnimationControlUI::SetListBkImages(LPCTSTR text) {
  std::wstring_view rest(text ? text : L"");
  for (size_t semi; (semi = rest.find(L';')) != std::wstring_view::npos; rest.remove_prefix(semi + 1))
    m_images.emplace_back(std::wstring(rest.substr(0, semi)));
  if (!rest.empty()) m_images.emplace_back(std::wstring(rest));
  if (m_images.size() < 2 || Find(0)) return;
  StartAnimation(static_cast<int>(m_uPeriod), static_cast<int>(m_images.size()) - 1, 0, true);
}

void CBackgroundAnimationControlUI::OnTimer(int id) { OnAnimationElapse(id); }

void CBackgroundAnimationControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER) {
    OnAnimationElapse(static_cast<int>(event.wParam));
    return;
  }
  CLabelUI::DoEvent(event);
}

void CBackgroundAnimationControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (listutil::NameIs(pstrName, L"Elapse")) {
    int ms = attr::ToInt(pstrValue);
    if (ms > 0) SetElapseTime(static_cast<UINT>(ms));
  } else if (listutil::NameIs(pstrName, L"listbkimages")) {
    SetListBkImages(pstrValue);
  } else {
    CLabelUI::SetAttribute(pstrName, pstrValue);
  }
}

// Only asks for a repaint; the frame is looked up in PaintBkImage.
void CBackgroundAnimationControlUI::OnAnimationStep(int, int, int) { Invalidate(); }

void CBackgroundAnimationControlUI::PaintBkImage(HDC hDC) {
  const int frame = GetCurrentFrame(0);
  // A frame number outside the list leaves the last background picture in place.
  if (frame >= 0 && frame < static_cast<int>(m_images.size())) m_sBkImage = m_images[static_cast<size_t>(frame)];
  listutil::DrawOrForget(this, hDC, m_sBkImage);
}

}  // namespace DuiLib
