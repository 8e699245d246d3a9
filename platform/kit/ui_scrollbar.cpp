/*
 * Turns mouse input on a bar into scroll positions and draws the bar. SetPos alone derives the
 * button and thumb rectangles from the item rectangle, the range and the position, so the setters
 * for range, position and buttons end by calling it again. DoEvent tests the pointer against those
 * rectangles and sends each movement through Scroll, which asks the owner when there is one and
 * sets the position itself otherwise. Press, move, timer and release share the state words and the
 * values noted at the press; DoPaint chooses pictures or colours from the same state words.
 */
#include "platform/kit/ui_scrollbar.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/ui_container.h"
#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"

namespace DuiLib {

namespace {
constexpr UINT kRepeatTimer = 10;
constexpr int kMinThumb = 20;

// The result indexes the four-picture arrays, so it must keep their order: normal, hot, pushed,
// disabled. Disabled wins over pushed and pushed over hot: a held button under the pointer has
// both bits set and gives 2.
int StateIndex(UINT state, bool enabled) {
  if (!enabled) return 3;
  if (state & UISTATE_PUSHED) return 2;
  if (state & UISTATE_HOT) return 1;
  return 0;
}
}  // namespace

CScrollBarUI::CScrollBarUI() {
  m_cxyFixed.cx = kDefaultSize;
  m_bVisible = false;  // shown by the owner when its content overflows
}

LPCTSTR CScrollBarUI::GetClass() const { return L"ScrollBarUI"; }

LPVOID CScrollBarUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wcscmp(pstrName, L"ScrollBar") == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

CContainerUI* CScrollBarUI::GetOwner() const { return m_pOwner; }
void CScrollBarUI::SetOwner(CContainerUI* pOwner) { m_pOwner = pOwner; }

// Changes only the flag and gives up the focus mark; no layout or repaint is asked for here, so
// the caller has to see to that.
void CScrollBarUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  m_bVisible = bVisible;
  if (m_bFocused) m_bFocused = false;
}

void CScrollBarUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // A bar disabled in the middle of a press or drag forgets it, so it does not come back with a
  // part still hot, pushed or captured.
  if (!IsEnabled()) {
    m_uButton1State = 0;
    m_uButton2State = 0;
    m_uThumbState = 0;
  }
}

// The bar does not keep the focus for itself: with an owner, the owner gets it, so a click on the
// bar leaves the keyboard with the content.
void CScrollBarUI::SetFocus() {
  if (m_pOwner) m_pOwner->SetFocus();
  else CControlUI::SetFocus();
}

bool CScrollBarUI::IsHorizontal() const { return m_bHorizontal; }

void CScrollBarUI::SetHorizontal(bool bHorizontal) {
  if (m_bHorizontal == bHorizontal) return;
  m_bHorizontal = bHorizontal;
  // The thickness moves to the other axis only when that axis has no fixed size yet. A default
  // vertical bar (cx 10, cy 0) becomes cx 0, cy 10; a bar already given a height keeps both
  // values.
  if (m_bHorizontal) {
    if (m_cxyFixed.cy == 0) {
      m_cxyFixed.cx = 0;
      m_cxyFixed.cy = kDefaultSize;
    }
  } else {
    if (m_cxyFixed.cx == 0) {
      m_cxyFixed.cx = kDefaultSize;
      m_cxyFixed.cy = 0;
    }
  }
  if (m_pOwner) m_pOwner->NeedUpdate();
  else NeedParentUpdate();
}

int CScrollBarUI::GetScrollRange() const { return m_nRange; }

void CScrollBarUI::SetScrollRange(int nRange) {
  if (m_nRange == nRange) return;
  m_nRange = std::max(0, nRange);
  // The position must stay within 0..m_nRange, so a shrinking range pulls it along: at position
  // 80, a new range of 50 leaves 50. The owner is not told.
  if (m_nScrollPos > m_nRange) m_nScrollPos = m_nRange;
  SetPos(m_rcItem);
}

int CScrollBarUI::GetScrollPos() const { return m_nScrollPos; }

void CScrollBarUI::SetScrollPos(int nPos) {
  // Clamping comes before the comparison, so a request beyond an end at which the bar already
  // stands costs no new layout.
  nPos = std::clamp(nPos, 0, m_nRange);
  if (m_nScrollPos == nPos) return;
  m_nScrollPos = nPos;
  SetPos(m_rcItem);
}

int CScrollBarUI::GetLineSize() const { return m_nLineSize; }
void CScrollBarUI::SetLineSize(int nSize) { m_nLineSize = std::max(1, nSize); }
bool CScrollBarUI::GetShowButton1() const { return m_bShowButton1; }
void CScrollBarUI::SetShowButton1(bool b) {
  m_bShowButton1 = b;
  SetPos(m_rcItem);
}
bool CScrollBarUI::GetShowButton2() const { return m_bShowButton2; }
void CScrollBarUI::SetShowButton2(bool b) {
  m_bShowButton2 = b;
  SetPos(m_rcItem);
}

// Length left for the thumb to move in. The buttons are squares whose side is the bar's thickness:
// a bar 10 wide and 200 high with both buttons has a track of 180. Never negative, even when the
// buttons do not fit.
int CScrollBarUI::TrackLength() const {
  int len = m_bHorizontal ? m_rcItem.right - m_rcItem.left : m_rcItem.bottom - m_rcItem.top;
  int button = m_bHorizontal ? m_rcItem.bottom - m_rcItem.top : m_rcItem.right - m_rcItem.left;
  if (m_bShowButton1) len -= button;
  if (m_bShowButton2) len -= button;
  return std::max(0, len);
}

int CScrollBarUI::ThumbLength() const {
  int track = TrackLength();
  if (track <= 0) return 0;
  // The thumb is to the track as the view is to the content.
  long long thumb = static_cast<long long>(track) * track / (m_nRange + track);
  // At least kMinThumb so it can still be grabbed, but never longer than the track. With a track
  // of 200, a range of 300 gives 200*200/500 = 80; a range of 10000 gives 3, raised to 20; a range
  // of 0 fills the track.
  return static_cast<int>(std::min<long long>(track, std::max<long long>(std::min(kMinThumb, track), thumb)));
}

void CScrollBarUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  // Works on from m_rcItem, the rectangle the base class has stored, because TrackLength and
  // ThumbLength read that member too.
  rc = m_rcItem;
  int button = m_bHorizontal ? rc.bottom - rc.top : rc.right - rc.left;
  if (m_bHorizontal) {
    // A hidden button becomes an empty rectangle at its end of the bar: it can't be hit, and its
    // inner edge still marks where the track starts.
    m_rcButton1 = m_bShowButton1 ? RECT{rc.left, rc.top, rc.left + button, rc.bottom} : RECT{rc.left, rc.top, rc.left, rc.bottom};
    m_rcButton2 = m_bShowButton2 ? RECT{rc.right - button, rc.top, rc.right, rc.bottom} : RECT{rc.right, rc.top, rc.right, rc.bottom};
    int track = TrackLength(), thumb = ThumbLength();
    int start = m_rcButton1.right;
    // Maps the position onto the free travel, track less thumb. With track 200, thumb 80 and range
    // 300, position 150 gives 120*150/300 = 60; position 300 gives 120, the thumb's end touching
    // the track's. The 64-bit product keeps large ranges from overflowing, and a range of 0 is
    // never divided by.
    int offset = m_nRange > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * m_nScrollPos / m_nRange) : 0;
    m_rcThumb = RECT{start + offset, rc.top, start + offset + thumb, rc.bottom};
  } else {
    m_rcButton1 = m_bShowButton1 ? RECT{rc.left, rc.top, rc.right, rc.top + button} : RECT{rc.left, rc.top, rc.right, rc.top};
    m_rcButton2 = m_bShowButton2 ? RECT{rc.left, rc.bottom - button, rc.right, rc.bottom} : RECT{rc.left, rc.bottom, rc.right, rc.bottom};
    int track = TrackLength(), thumb = ThumbLength();
    int start = m_rcButton1.bottom;
    int offset = m_nRange > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * m_nScrollPos / m_nRange) : 0;
    m_rcThumb = RECT{rc.left, start + offset, rc.right, start + offset + thumb};
  }
}

// With an owner, m_nScrollPos is not touched here: the owner is given the new offset for this
// axis, the other axis unchanged, and the bar moves when its own SetScrollPos is called.
void CScrollBarUI::Scroll(int delta) {
  if (!m_pOwner) {
    SetScrollPos(m_nScrollPos + delta);
    return;
  }
  SIZE sz = m_pOwner->GetScrollPos();
  if (m_bHorizontal) sz.cx += delta;
  else sz.cy += delta;
  m_pOwner->SetScrollPos(sz);
}

void CScrollBarUI::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pOwner, [&] { CControlUI::DoEvent(event); })) return;
  int page = m_bHorizontal ? m_rcItem.right - m_rcItem.left : m_rcItem.bottom - m_rcItem.top;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
      if (!IsEnabled()) return;
      // Every press starts the repeat count afresh and starts the timer, whichever part was hit;
      // the timer branch decides later whether anything repeats.
      m_nLastScrollOffset = 0;
      m_nScrollRepeatDelay = 0;
      if (m_pManager) m_pManager->SetTimer(this, kRepeatTimer, 50);
      if (PtInRect(&m_rcButton1, event.ptMouse)) {
        m_uButton1State |= UISTATE_PUSHED;
        Scroll(-m_nLineSize);
      } else if (PtInRect(&m_rcButton2, event.ptMouse)) {
        m_uButton2State |= UISTATE_PUSHED;
        Scroll(m_nLineSize);
      } else if (PtInRect(&m_rcThumb, event.ptMouse)) {
        m_uThumbState |= UISTATE_CAPTURED | UISTATE_PUSHED;
        // The drag is measured from this point and this position until the release, not from one
        // move to the next.
        m_ptLastMouse = event.ptMouse;
        m_nLastScrollPos = m_nScrollPos;
      } else {
        // A press on the bare track moves one page towards the pointer. A page is the length of
        // the whole bar, buttons included.
        bool before = m_bHorizontal ? event.ptMouse.x < m_rcThumb.left : event.ptMouse.y < m_rcThumb.top;
        Scroll(before ? -page : page);
      }
      Invalidate();
      return;
    }
    case UIEVENT_BUTTONUP:
      m_nScrollRepeatDelay = 0;
      m_nLastScrollOffset = 0;
      // The release does not ask whether the bar is enabled, so the timer and the pushed marks are
      // cleared even if it was disabled during the press.
      if (m_pManager) m_pManager->KillTimer(this, kRepeatTimer);
      if (m_uThumbState & UISTATE_CAPTURED) {
        m_uThumbState &= ~(UISTATE_CAPTURED | UISTATE_PUSHED);
        // Sent once at the end of a thumb drag, with the final position; button and page scrolling
        // do not send it from here.
        if (m_pManager) m_pManager->SendNotify(this, L"scroll", UINOTIFY_SCROLL, m_nScrollPos);
      }
      m_uButton1State &= ~UISTATE_PUSHED;
      m_uButton2State &= ~UISTATE_PUSHED;
      Invalidate();
      return;
    case UIEVENT_MOUSEMOVE:
      if (m_uThumbState & UISTATE_CAPTURED) {
        int track = TrackLength() - ThumbLength();
        // A thumb that fills the track has no travel, and the division below would be by zero.
        if (track <= 0) return;
        int d = m_bHorizontal ? event.ptMouse.x - m_ptLastMouse.x : event.ptMouse.y - m_ptLastMouse.y;
        // The reverse of the mapping in SetPos: with 120 pixels of travel and a range of 300, a
        // drag of 12 pixels moves 30. Counting from the press keeps rounding errors from adding
        // up, and Scroll gets just the difference to the current position.
        int target = m_nLastScrollPos + static_cast<int>(static_cast<long long>(d) * m_nRange / track);
        Scroll(target - m_nScrollPos);
      } else {
        UINT old = m_uThumbState;
        if (PtInRect(&m_rcThumb, event.ptMouse)) m_uThumbState |= UISTATE_HOT;
        else m_uThumbState &= ~UISTATE_HOT;
        if (old != m_uThumbState) Invalidate();
      }
      return;
    case UIEVENT_TIMER:
      if (event.wParam != kRepeatTimer) break;
      // Held buttons repeat after a short pause.
      if (++m_nScrollRepeatDelay < 5) return;
      // The first four ticks after a press do nothing; the fifth and later ones scroll. On the
      // bare track, paging stops once the thumb has come under the pointer or the pointer has left
      // the bar.
      if (m_uButton1State & UISTATE_PUSHED) Scroll(-m_nLineSize);
      else if (m_uButton2State & UISTATE_PUSHED) Scroll(m_nLineSize);
      else if (!(m_uThumbState & UISTATE_CAPTURED) && m_pManager) {
        POINT pt = m_pManager->GetMousePos();
        if (PtInRect(&m_rcItem, pt) && !PtInRect(&m_rcThumb, pt)) {
          bool before = m_bHorizontal ? pt.x < m_rcThumb.left : pt.y < m_rcThumb.top;
          Scroll(before ? -page : page);
        }
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        // Both buttons turn hot as soon as the pointer is anywhere on the bar; the thumb does so
        // only when the pointer is on it, and mouse moves keep that up to date.
        m_uButton1State |= UISTATE_HOT;
        m_uButton2State |= UISTATE_HOT;
        if (PtInRect(&m_rcThumb, event.ptMouse)) m_uThumbState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        m_uButton1State &= ~UISTATE_HOT;
        m_uButton2State &= ~UISTATE_HOT;
        m_uThumbState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_SCROLLWHEEL:
      if (m_pOwner) m_pOwner->DoEvent(event);
      return;
    default:
      break;
  }
  // Reached by events the bar has no use for, including timers with another id.
  if (m_pOwner) m_pOwner->DoEvent(event);
  else CControlUI::DoEvent(event);
}

void CScrollBarUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  // Matches a part's prefix plus a state name: "thumbhotimage" fills m_thumbImages[1]. The order
  // of the names must agree with StateIndex.
  auto setImage = [&](const wchar_t* prefix, CStdString* images) {
    static const wchar_t* states[] = {L"normalimage", L"hotimage", L"pushedimage", L"disabledimage"};
    for (int i = 0; i < 4; ++i) {
      if (n == std::wstring(prefix) + states[i]) {
        images[i] = pstrValue;
        Invalidate();
        return true;
      }
    }
    return false;
  };
  if (setImage(L"button1", m_button1Images) || setImage(L"button2", m_button2Images) ||
      setImage(L"thumb", m_thumbImages) || setImage(L"rail", m_railImages) || setImage(L"bk", m_bkImages))
    return;
  // The order of attributes matters: "value" is clamped to the range in force at that moment, so a
  // value of 300 set before a range of 500 ends as 100, the default range.
  if (n == L"hor") SetHorizontal(attr::ParseBool(pstrValue));
  else if (n == L"linesize") SetLineSize(attr::ToInt(pstrValue));
  else if (n == L"range") SetScrollRange(attr::ToInt(pstrValue));
  else if (n == L"value") SetScrollPos(attr::ToInt(pstrValue));
  else if (n == L"showbutton1") SetShowButton1(attr::ParseBool(pstrValue));
  else if (n == L"showbutton2") SetShowButton2(attr::ParseBool(pstrValue));
  else if (n == L"thumbcolor") m_dwThumbColor = attr::ToColor(pstrValue);
  else if (n == L"thumbhotcolor") m_dwThumbHotColor = attr::ToColor(pstrValue);
  else if (n == L"thumbpushedcolor") m_dwThumbPushedColor = attr::ToColor(pstrValue);
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CScrollBarUI::PaintPart(HDC hDC, const RECT& rc, UINT state, CStdString* images, bool thumb) {
  int i = StateIndex(state, IsEnabled());
  // DrawImage takes no rectangle, so the part's rectangle stands in for m_rcItem while the
  // pictures are drawn; it must be put back before any return.
  RECT saved = m_rcItem;
  m_rcItem = rc;
  bool drawn = false;
  if (!images[i].IsEmpty()) {
    drawn = DrawImage(hDC, images[i]);
    // A picture that can't be drawn is forgotten, so later paints don't try it again. The normal
    // picture then serves for a missing state.
    if (!drawn) images[i].Empty();
  }
  if (!drawn && i != 0 && !images[0].IsEmpty()) {
    drawn = DrawImage(hDC, images[0]);
    if (!drawn) images[0].Empty();
  }
  m_rcItem = saved;
  if (drawn || !thumb) return;
  // No pictures: a slim rounded thumb in the middle of the bar.
  DWORD color = i == 2 ? m_dwThumbPushedColor : (i == 1 ? m_dwThumbHotColor : m_dwThumbColor);
  RECT r = rc;
  // Leaves two pixels free on each side across the bar and one at each end, so a bar 10 thick gets
  // a thumb 6 thick. One too small to survive this isn't drawn.
  InflateRect(&r, m_bHorizontal ? -1 : -2, m_bHorizontal ? -2 : -1);
  if (r.right <= r.left || r.bottom <= r.top) return;
  int radius = m_bHorizontal ? r.bottom - r.top : r.right - r.left;
  CRenderClip clip;
  CRenderClip::GenerateRoundClip(hDC, r, r, radius, radius, clip);
  CRenderEngine::DrawColor(hDC, r, color);
}

void CScrollBarUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  CControlUI::PaintBkColor(hDC);
  // Painted from back to front: background, buttons, thumb, and the rail pictures last, over the
  // thumb and in its state. Without a range there is nothing to scroll, and both thumb and rail
  // are left out.
  PaintPart(hDC, m_rcItem, 0, m_bkImages, false);
  if (m_bShowButton1) PaintPart(hDC, m_rcButton1, m_uButton1State, m_button1Images, false);
  if (m_bShowButton2) PaintPart(hDC, m_rcButton2, m_uButton2State, m_button2Images, false);
  if (m_nRange > 0 && !IsRectEmpty(&m_rcThumb)) {
    PaintPart(hDC, m_rcThumb, m_uThumbState, m_thumbImages, true);
    PaintPart(hDC, m_rcThumb, m_uThumbState, m_railImages, false);
  }
}

}  // namespace DuiLib
