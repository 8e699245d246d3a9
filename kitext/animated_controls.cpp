/*
 * Implements a bar that scrolls contents too wide for it, a button that grows under the mouse, a
 * button that also passes its input to its parent, and an option that paints itself again over its
 * neighbours. The bar is started by its layout, and timer messages then move its children step by
 * step. The growing button runs on two timers of its own, one for each direction. It and the
 * option register with the paint manager for a second paint, and must be taken off that list when
 * they no longer need it. The element button keeps a separate state word, which its paint methods
 * read.
 */
#include "kitext/animated_controls.h"

#include <algorithm>

#include "kitext/controls_util.h"
#include "kitext/list_util.h"
#include "platform/kit/ui_notify.h"

namespace DuiLib {

// ---------------------------------------------------------------- scrolling bar

CAnimationBar::CAnimationBar() : CUIAnimation(this) {}

// The animation was given a pointer to this control, so it is ended before the bar goes away.
CAnimationBar::~CAnimationBar() { StopAnimation(kAnimationId); }

LPCTSTR CAnimationBar::GetClass() const { return L"AnimationBar"; }

LPVOID CAnimationBar::GetInterface(LPCTSTR pstrName) {
  // The result is a bare void pointer, so a caller must cast it to exactly the type it asked for.
  // The bar has more than one base class, and their addresses can differ.
  if (listutil::NameIs(pstrName, L"AnimationBar")) return static_cast<CAnimationBar*>(this);
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

// The width is the sum of the children's widths: 80, 120 and 50 give 250, the figure SetPos
// compares with the space it has. A fixed height is used as it is; otherwise it is the tallest
// child or the default font height plus 6, whichever is larger. Without a manager an unset height
// stays 0.
SIZE CAnimationBar::EstimateSize(SIZE szAvailable) {
  SIZE sz{0, m_cxyFixed.cy};
  int tallest = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    SIZE s = c->EstimateSize(szAvailable);
    sz.cx += s.cx;
    tallest = std::max(tallest, static_cast<int>(s.cy));
  }
  if (sz.cy == 0 && m_pManager) sz.cy = std::max(tallest, static_cast<int>(m_pManager->GetDefaultFontInfo()->tm.tmHeight + 6));
  return sz;
}

void CAnimationBar::SetPos(RECT rc) {
  CHorizontalLayoutUI::SetPos(rc);
  // The layout put the contents back at their start.
  StopAnimation(kAnimationId);
  m_nPos = m_nApplied = 0;
  const int width = m_rcItem.right - m_rcItem.left;
  const int wanted = std::max(0, static_cast<int>(EstimateSize(SIZE{width, m_rcItem.bottom - m_rcItem.top}).cx));
  if (wanted <= width) {
    m_nMax = 0;
    return;
  }
  m_nMax = wanted - width;
  // With 200 of space, 260 wanted and a step of 2, the contents can move by 60, which takes 30
  // frames. The step must not be 0.
  StartAnimation(m_nInterval, m_nMax / m_nStep, kAnimationId, m_bLoop);
}

// The frame numbers are ignored; the next position follows from the one last applied. With a limit
// of 60 and a step of 25 the bar goes to 25 and 50, and as 75 is too far, a looping bar returns to
// 0.
void CAnimationBar::OnAnimationStep(int, int, int nAnimationID) {
  m_nPos = m_nApplied + m_nStep;
  if (m_nPos > m_nMax) {
    if (!m_bLoop) {
      // Past the end: nothing moves and the animation ends with this frame.
      StopAnimation(nAnimationID);
      return;
    }
    m_nPos = 0;
  }
  ScrollPos();
}

void CAnimationBar::OnAnimationStop(int) {
  if (m_bLoop && m_bUpdateParentAtStop) NeedParentUpdate();
}

// Moves the children by the difference from the offset they already have, so a repeated call does
// nothing. Going from 10 to 12 shifts them 2 to the left; a loop's return from 50 to 0 shifts them
// 50 to the right. Hidden and floating children stay where they are. The applied offset must be
// updated after the move, or the next step would count it twice.
void CAnimationBar::ScrollPos() {
  if ((m_nPos > m_nMax && !m_bLoop) || m_nPos == m_nApplied) return;
  const int dx = m_nPos - m_nApplied;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    RECT r = c->GetPos();
    r.left -= dx;
    r.right -= dx;
    c->SetPos(r);
  }
  m_nApplied = m_nPos;
  Invalidate();
}

void CAnimationBar::OnTimer(int id) { OnAnimationElapse(id); }

void CAnimationBar::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER) OnAnimationElapse(static_cast<int>(event.wParam));
  CHorizontalLayoutUI::DoEvent(event);
}

// ---------------------------------------------------------------- growing button

void CButtonAniUI::DoEvent(TEventUI& event) {
  // A button closed to the mouse lets its parent handle the event as if the button were not there.
  if (!IsMouseEnabled() && listutil::IsMouse(event)) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CButtonUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_MOUSEENTER:
      if (IsEnabled() && m_bAnimate && !m_bGrowing) {
        // The resting rectangle is saved only when no shrinking is under way. Saving it halfway
        // back would take a partly grown size for the normal one, and the button would get larger
        // with each visit of the mouse.
        if (!m_bShrinking) {
          m_rcSaved = m_rcItem;
        } else if (m_pManager) {
          m_pManager->KillTimer(this, kShrinkTimer);
        }
        m_bShrinking = false;
        if (m_pManager) {
          // The second paint lets the grown button cover neighbours that are painted after it.
          m_pManager->AddPostPaint(this);
          m_pManager->SetTimer(this, kGrowTimer, m_uPeriod);
        }
        m_bGrowing = true;
      }
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        if (!m_bAnimate) Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if (m_bAnimate && !m_bShrinking) {
        // Shrinking starts from the step that growing had reached, so leaving early does not make
        // the button jump to full size first.
        if (m_pManager) {
          m_pManager->KillTimer(this, kGrowTimer);
          m_pManager->SetTimer(this, kShrinkTimer, m_uPeriod);
        }
        m_bGrowing = false;
        m_bShrinking = true;
      }
      if (IsEnabled()) {
        m_uButtonState &= ~UISTATE_HOT;
        if (!m_bAnimate) Invalidate();
      }
      return;
    case UIEVENT_TIMER:
      if (event.wParam == kGrowTimer) {
        ++m_nSteps;
        InflateRect(&m_rcItem, m_nStep, m_nStep);
        // Steps are whole numbers: a final growth of 10 with a step of 3 ends after 3 steps at 9.
        // The rectangle is therefore rebuilt from the saved one with the exact 10.
        if (m_nSteps >= m_nFinal / m_nStep) {
          m_nSteps = m_nFinal / m_nStep;
          m_rcItem = m_rcSaved;
          InflateRect(&m_rcItem, m_nFinal, m_nFinal);
          if (m_pManager) m_pManager->KillTimer(this, kGrowTimer);
          m_bGrowing = false;
        }
        if (m_pManager) m_pManager->Invalidate(m_rcItem);
      } else if (event.wParam == kShrinkTimer) {
        --m_nSteps;
        // The area is invalidated before it gets smaller, so the rim being given up is repainted
        // too. Growing does it the other way round, since there the new area is the larger one.
        if (m_pManager) m_pManager->Invalidate(m_rcItem);
        InflateRect(&m_rcItem, -m_nStep, -m_nStep);
        if (m_nSteps <= 0) {
          m_nSteps = 0;
          // Goes back to the saved rectangle, which removes any remainder: 10 less three steps of
          // 3 would leave 1. The second paint ends here and not when the mouse leaves, as the
          // button still covers its neighbours while shrinking.
          m_rcItem = m_rcSaved;
          if (m_pManager) {
            m_pManager->KillTimer(this, kShrinkTimer);
            m_pManager->RemovePostPaint(this);
          }
          m_bShrinking = false;
        }
      }
      break;
    default:
      break;
  }
  CButtonUI::DoEvent(event);
}

void CButtonAniUI::DoPostPaint(HDC hDC, const RECT&) {
  // A button on a hidden page is not painted over the shown one.
  if (!IsVisible()) return;
  PaintStatusImage(hDC);
  PaintText(hDC);
}

// ---------------------------------------------------------------- element button

CButtonElement::CButtonElement() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonElement::GetClass() const { return L"ButtonElementUI"; }

LPVOID CButtonElement::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"ButtonElementUI")) return static_cast<CButtonElement*>(this);
  // Continues with the label's lookup and passes over the button's, so a name known only to
  // CButtonUI is not answered here.
  return CLabelUI::GetInterface(pstrName);
}

UINT CButtonElement::GetControlFlags() const { return IsEnabled() ? (UIFLAG_TABSTOP | UIFLAG_SETCURSOR) : 0; }

bool CButtonElement::Activate() { return CButtonUI::Activate(); }

void CButtonElement::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && listutil::IsMouse(event)) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CButtonUI::DoEvent(event);
    return;
  }
  // The cases below use the parent without checking it, so a control without one ignores events
  // from here on.
  if (!m_pParent) return;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      m_bFocused = event.Type == UIEVENT_SETFOCUS;
      if (m_bFocused) m_uState |= UISTATE_FOCUSED;
      else m_uState &= ~UISTATE_FOCUSED;
      Invalidate();
      return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == VK_SPACE || event.chKey == VK_RETURN) {
        Activate();
        m_pParent->DoEvent(event);
        return;
      }
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled() && ctlutil::InRect(m_rcItem, event.ptMouse)) {
        // Captured lasts until the button is released, while pushed follows whether the mouse is
        // inside. Dragging out and back in thus shows the pressed look again.
        m_uState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        m_lastDown = event;
        Invalidate();
      }
      // The event is a reference, so the parent receives this 2 in place of the original value,
      // and the caller sees it afterwards as well.
      event.wParam = 2;
      m_pParent->DoEvent(event);
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_uState & UISTATE_CAPTURED) {
        if (ctlutil::InRect(m_rcItem, event.ptMouse)) m_uState |= UISTATE_PUSHED;
        else m_uState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      m_pParent->DoEvent(event);
      return;
    case UIEVENT_BUTTONUP:
      if (m_uState & UISTATE_CAPTURED) {
        // A release counts as a click only if the press began here and the mouse is still inside.
        // Dragging out before letting go cancels it.
        if (ctlutil::InRect(m_rcItem, event.ptMouse)) Activate();
        m_uState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
      }
      event.wParam = 2;
      m_pParent->DoEvent(event);
      return;
    case UIEVENT_CONTEXTMENU:
      if (IsContextMenuUsed() && m_pManager)
        m_pManager->SendNotify(this, L"menu", UINOTIFY_MENU, event.wParam, event.lParam);
      m_pParent->DoEvent(event);
      return;
    case UIEVENT_SETCURSOR:
      // An enabled button sets the hand cursor and the parent is not asked; a disabled one leaves
      // the choice to the parent.
      if (IsEnabled()) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return;
      }
      m_pParent->DoEvent(event);
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        if (event.Type == UIEVENT_MOUSEENTER) m_uState |= UISTATE_HOT;
        else m_uState &= ~UISTATE_HOT;
        Invalidate();
      }
      m_pParent->DoEvent(event);
      return;
    default:
      break;
  }
  CButtonUI::DoEvent(event);
}

// Focus and enabling are read from the control before each paint, so the state word is right even
// if they changed without an event reaching DoEvent. Pushed and hot are left as the mouse events
// set them.
void CButtonElement::RefreshState() {
  if (IsFocused()) m_uState |= UISTATE_FOCUSED;
  else m_uState &= ~UISTATE_FOCUSED;
  if (!IsEnabled()) m_uState |= UISTATE_DISABLED;
  else m_uState &= ~UISTATE_DISABLED;
}

// The first state that applies picks the image: disabled, pushed, hot, then focused. A button both
// pushed and hot tries the pushed image. If that one cannot be drawn, the normal image is used and
// not the next state's.
void CButtonElement::PaintStatusImage(HDC hDC) {
  RefreshState();
  CStdString* picture = nullptr;
  if (m_uState & UISTATE_DISABLED) picture = &m_sDisabledImage;
  else if (m_uState & UISTATE_PUSHED) picture = &m_sPushedImage;
  else if (m_uState & UISTATE_HOT) picture = &m_sHotImage;
  else if (m_uState & UISTATE_FOCUSED) picture = &m_sFocusedImage;
  if (picture && listutil::DrawOrForget(this, hDC, *picture)) return;
  listutil::DrawOrForget(this, hDC, m_sNormalImage);
}

void CButtonElement::PaintText(HDC hDC) {
  RefreshState();
  if (m_sText.IsEmpty()) return;
  // A colour of 0 means not set and falls back to the manager's default. A state colour replaces
  // it only if it is set, in the order pushed, hot, focused.
  DWORD color = m_dwTextColor;
  if (color == 0 && m_pManager) color = m_pManager->GetDefaultFontColor();
  if (!IsEnabled()) {
    color = m_dwDisabledTextColor;
    if (color == 0 && m_pManager) color = m_pManager->GetDefaultDisabledColor();
  }
  if ((m_uState & UISTATE_PUSHED) && m_dwPushedTextColor) color = m_dwPushedTextColor;
  else if ((m_uState & UISTATE_HOT) && m_dwHotTextColor) color = m_dwHotTextColor;
  else if ((m_uState & UISTATE_FOCUSED) && m_dwFocusedTextColor) color = m_dwFocusedTextColor;
  RECT rc = listutil::Deflate(m_rcItem, m_rcTextPadding);
  if (m_bShowHtml) {
    int links = 0;
    CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, nullptr, nullptr, links, m_uTextStyle, m_iFont);
  } else {
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
  }
}

// ---------------------------------------------------------------- delayed option

COptionDelayUI::~COptionDelayUI() {
  // The manager's list holds a plain pointer to a selected option, so it is taken out before the
  // object is gone.
  if (m_pManager) m_pManager->RemovePostPaint(this);
}

LPCTSTR COptionDelayUI::GetClass() const { return L"OptionDelay"; }

LPVOID COptionDelayUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"OptionDelay")) return static_cast<COptionDelayUI*>(this);
  return COptionUI::GetInterface(pstrName);
}

UINT COptionDelayUI::GetControlFlags() const { return IsEnabled() ? (UIFLAG_TABSTOP | UIFLAG_SETCURSOR) : 0; }

bool COptionDelayUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  // In a group a click can only select; on the member already selected, Selected returns early and
  // no notification follows. Without a group each click toggles.
  if (!m_sGroupName.IsEmpty()) Selected(true, true, true);
  else Selected(!m_bSelected, true, true);
  return true;
}

// Without a manager just the state changes: there is no second paint, no group and no
// notification. In a group the newly selected option sends the one notification; the others are
// cleared silently.
void COptionDelayUI::Selected(bool bSelected, bool bNotify, bool bRepaint) {
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  if (bSelected) m_uButtonState |= UISTATE_SELECTED;
  else m_uButtonState &= ~UISTATE_SELECTED;
  if (m_pManager) {
    if (bSelected) m_pManager->AddPostPaint(this);
    else m_pManager->RemovePostPaint(this);
    if (!m_sGroupName.IsEmpty()) {
      if (bSelected) {
        // The other options are collected first, so the manager's array is not being walked while
        // calls into them run.
        std::vector<COptionUI*> others;
        if (CStdPtrArray* group = m_pManager->GetOptionGroup(m_sGroupName))
          for (int i = 0; i < group->GetSize(); ++i) {
            auto* o = static_cast<COptionUI*>(static_cast<CControlUI*>(group->GetAt(i))->GetInterface(L"Option"));
            if (o && o != this) others.push_back(o);
          }
        for (COptionUI* o : others) o->Selected(false, false, bRepaint);
        if (bNotify) m_pManager->SendNotify(this, L"selectchanged", UINOTIFY_SELECTCHANGED, 1);
      }
    } else if (bNotify) {
      // Outside a group both directions are reported, with 1 for selected and 0 for cleared.
      m_pManager->SendNotify(this, L"selectchanged", UINOTIFY_SELECTCHANGED, bSelected ? 1 : 0);
    }
  }
  if (bRepaint) Invalidate();
}

void COptionDelayUI::DoPostPaint(HDC hDC, const RECT&) {
  if (!IsVisible()) return;
  PaintStatusImage(hDC);
  PaintText(hDC);
}

}  // namespace DuiLib
