/*
 * Draws and drives controls worked by the mouse: a thumb sliding on a track, a bar of segments
 * with movable borders, and a selectable button painted from pictures. State bits set by events or
 * setters decide which picture is painted. Releasing the thumb starts a timed animation whose
 * ticks return through DoEvent and move the thumb step by step. Dragging a segment's border first
 * fixes that segment's own width, then passes the move to the bar, which corrects the right-hand
 * neighbour and asks for a layout; the bar's SetPos then places the segments.
 */
#include "kitext/switch_controls.h"

#include <algorithm>
#include <vector>

#include "kitext/controls_util.h"
#include "kitext/list_util.h"
#include "platform/kit/ui_notify.h"

namespace DuiLib {

namespace {

// The numbers are edges, not sizes, and the callers count them from the control's own corner: 0,
// 0, 60, 20 gives dest='0,0,60,20'.
CStdString DestModifier(int left, int top, int right, int bottom) {
  CStdString s;
  s.Format(L"dest='%d,%d,%d,%d'", left, top, right, bottom);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- slide switch

CSlideSwitchUI::CSlideSwitchUI() : CUIAnimation(this) {}

// The animation half works on this control, so its timers must stop while the control still
// exists.
CSlideSwitchUI::~CSlideSwitchUI() { StopAllAnimations(); }

LPCTSTR CSlideSwitchUI::GetClass() const { return L"SlideSwitchUI"; }

LPVOID CSlideSwitchUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"SlideSwitch")) return static_cast<CSlideSwitchUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

void CSlideSwitchUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

// The thumb's furthest position: a control 60 wide with the default thumb of 15 gives 45. It is
// below zero while the control is narrower than the thumb, as before its first layout.
int CSlideSwitchUI::TrackRange() const { return (m_rcItem.right - m_rcItem.left) - m_nThumbWidth; }

RECT CSlideSwitchUI::GetThumbRect() const {
  return RECT{m_rcItem.left + m_nThumbPos, m_rcItem.top, m_rcItem.left + m_nThumbPos + m_nThumbWidth,
              m_rcItem.bottom};
}

void CSlideSwitchUI::SetSwitchState(int state) {
  m_nState = state;
  m_nThumbPos = state != 0 ? TrackRange() : 0;
  Invalidate();
}

void CSlideSwitchUI::SetThumbNormalImage(LPCTSTR image) { SetShown(m_sThumbNormal, image); }
void CSlideSwitchUI::SetThumbHotImage(LPCTSTR image) { SetShown(m_sThumbHot, image); }
void CSlideSwitchUI::SetThumbPushedImage(LPCTSTR image) { SetShown(m_sThumbPushed, image); }
void CSlideSwitchUI::SetBkCloseImage(LPCTSTR image) { SetShown(m_sBkClose, image); }
void CSlideSwitchUI::SetBkOpenImage(LPCTSTR image) { SetShown(m_sBkOpen, image); }

void CSlideSwitchUI::OnTimer(int id) { OnAnimationElapse(id); }

void CSlideSwitchUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"thumbnormalimage") SetThumbNormalImage(pstrValue);
  else if (n == L"thumbhotimage") SetThumbHotImage(pstrValue);
  else if (n == L"thumbpushedimage") SetThumbPushedImage(pstrValue);
  else if (n == L"bkcloseimage") SetBkCloseImage(pstrValue);
  else if (n == L"bkopenimage") SetBkOpenImage(pstrValue);
  else if (n == L"thumbwidth") SetThumbWidth(std::max(0, attr::ToInt(pstrValue)));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

void CSlideSwitchUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && listutil::IsMouse(event)) {
    CControlUI::DoEvent(event);
    return;
  }
  const int range = TrackRange();
  switch (event.Type) {
    case UIEVENT_MOUSEMOVE:
      if (!IsEnabled()) return;
      if (m_uButtonState & UISTATE_CAPTURED) {
        // Counts from where the drag began, not from the last move: a thumb at 10 pulled from x
        // 100 to 120 stands at 30. Pulling past an end and coming back therefore keeps the thumb
        // under the pointer.
        m_nThumbPos = std::clamp(m_nDragOrigin + static_cast<int>(event.ptMouse.x - m_ptLastMouse.x), 0,
                                 std::max(0, range));
      } else if (ctlutil::InRect(GetThumbRect(), event.ptMouse)) {
        m_uButtonState |= UISTATE_HOT;
      } else {
        m_uButtonState &= ~UISTATE_HOT;
      }
      Invalidate();
      return;
    case UIEVENT_MOUSELEAVE:
      if (!IsEnabled()) return;
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // A press beside the thumb is ignored. A double click counts as a press because it arrives
      // in place of the second button-down.
      if (!IsEnabled() || !ctlutil::InRect(GetThumbRect(), event.ptMouse)) return;
      m_uButtonState |= UISTATE_CAPTURED;
      if (m_pManager) m_pManager->SetCapture();
      m_ptLastMouse = event.ptMouse;
      m_nDragOrigin = m_nThumbPos;
      Invalidate();
      return;
    case UIEVENT_BUTTONUP:
      if (!IsEnabled() || !(m_uButtonState & UISTATE_CAPTURED)) return;
      m_uButtonState &= ~UISTATE_CAPTURED;
      if (m_pManager) m_pManager->ReleaseCapture();
      // Kept for OnAnimationStep, which needs the pointer's place when the thumb arrives.
      m_ptLastMouse = event.ptMouse;
      StopAnimation(kAnimationId);
      // The nearer end wins, and the middle itself closes. With a range of 45 the limit is 22: at
      // 23 the switch opens with 22 pixels to go, at 22 it closes.
      if (m_nThumbPos > range / 2) {
        m_nState = 1;
        m_nSlideDistance = range - m_nThumbPos;
      } else {
        m_nState = 0;
        m_nSlideDistance = m_nThumbPos;
      }
      // The extra frame covers the division's remainder: 22 pixels in steps of 5 make 4 + 1
      // frames. It also gives a thumb that is already at its end one step, in which the hover bit
      // is settled.
      StartAnimation(m_nPeriod, m_nSlideDistance / m_nStep + 1, kAnimationId, false);
      // Sent at the release, before the thumb arrives, and also when the state is the same as
      // before.
      if (m_pManager) m_pManager->SendNotify(this, L"slideswitch", UINOTIFY_SLIDESWITCH, m_nState, 0);
      Invalidate();
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_CONTEXTMENU:
    case UIEVENT_SCROLLWHEEL:
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      return;
    case UIEVENT_TIMER:
      OnAnimationElapse(static_cast<int>(event.wParam));
      break;
    default:
      break;
  }
  CControlUI::DoEvent(event);
}

// Works from the thumb's position and ignores the frame numbers. The side is chosen by the same
// middle as at the release, so the thumb goes to the end that was announced: from 23 in a range of
// 45 over 28, 33, 38 and 43 to 45.
void CSlideSwitchUI::OnAnimationStep(int, int, int) {
  const int range = TrackRange();
  int& p = m_nThumbPos;
  if (p != range && p > range / 2) p = std::min(p + m_nStep, range);
  else if (p != 0 && p <= range / 2) p = std::max(p - m_nStep, 0);
  if (p == 0 || p == range) {
    // No mouse move need follow the release, so the hover state is worked out from the pointer's
    // last known place.
    if (ctlutil::InRect(GetThumbRect(), m_ptLastMouse)) m_uButtonState |= UISTATE_HOT;
    else m_uButtonState &= ~UISTATE_HOT;
  }
  Invalidate();
}

bool CSlideSwitchUI::DrawPart(HDC hDC, CStdString& image, int left, int right) {
  return listutil::DrawOrForget(this, hDC, image, DestModifier(left, 0, right, m_rcItem.bottom - m_rcItem.top));
}

void CSlideSwitchUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  if (IsEnabled()) m_uButtonState &= ~UISTATE_DISABLED;
  else m_uButtonState |= UISTATE_DISABLED;
  const int width = m_rcItem.right - m_rcItem.left;
  const int range = TrackRange();
  const int p = m_nThumbPos;
  // At rest the side's picture covers the whole track, drawn as the skin
  // gives it (with its own source part, like the two halves while moving).
  if (p == 0) {
    DrawPart(hDC, m_sBkClose, 0, width);
  } else if (p == range) {
    DrawPart(hDC, m_sBkOpen, 0, width);
  } else {
    // The two backgrounds meet under the middle of the thumb: for a thumb of 15 at 20 the seam is
    // at 27.
    DrawPart(hDC, m_sBkOpen, 0, p + m_nThumbWidth / 2);
    DrawPart(hDC, m_sBkClose, p + m_nThumbWidth / 2, width);
  }
  // Pressed goes before hover, and the normal picture stands in when the state's own one was not
  // drawn.
  bool drawn = false;
  if (m_uButtonState & UISTATE_CAPTURED) drawn = DrawPart(hDC, m_sThumbPushed, p, p + m_nThumbWidth);
  else if (m_uButtonState & UISTATE_HOT) drawn = DrawPart(hDC, m_sThumbHot, p, p + m_nThumbWidth);
  if (!drawn) DrawPart(hDC, m_sThumbNormal, p, p + m_nThumbWidth);
}

// ---------------------------------------------------------------- segmented bar

LPCTSTR CSegmetationUI::GetClass() const { return L"SegmetationUI"; }

LPVOID CSegmetationUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"Segmetation")) return static_cast<CSegmetationUI*>(this);
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

SIZE CSegmetationUI::EstimateSize(SIZE szAvailable) { return szAvailable; }

void CSegmetationUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
}

void CSegmetationUI::SetPos(RECT rc) {
  // Calls the plain control's SetPos and not the horizontal layout's, which would place the items
  // by its own rules; AllItemPos does that here.
  CControlUI::SetPos(rc);
  AllItemPos(listutil::Deflate(m_rcItem, m_rcInset));
}

// Measures the items, makes their widths fit the bar, then places them. With room to spare, the
// items without a width share it, or else the last item grows; with too little, items shrink from
// the right. Widths changed for the fit are stored as fixed widths, so the next layout starts from
// them.
bool CSegmetationUI::AllItemPos(RECT rc) {
  if (m_items.IsEmpty()) return true;
  const SIZE available{rc.right - rc.left, rc.bottom - rc.top};
  struct Item {
    CControlUI* c;
    int width;  // 0: takes a share of the rest
  };
  std::vector<Item> shown;
  int adjustables = 0, sum = 0, sumMin = 0;
  for (int i = 0; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    SIZE sz = c->EstimateSize(available);
    int w = 0;
    if (sz.cx == 0) ++adjustables;
    else w = std::clamp(static_cast<int>(sz.cx), c->GetMinWidth(), c->GetMaxWidth());
    RECT pad = c->GetPadding();
    sumMin += c->GetMinWidth();
    sum += pad.left + w + pad.right;
    shown.push_back(Item{c, w});
  }
  if (shown.empty()) return true;
  sum += static_cast<int>(shown.size() - 1) * m_iChildPadding;
  // With 300 available and 120 already used, two adjustable items get 90 each; an overfull bar
  // leaves them 0.
  const int extra = adjustables > 0 ? std::max(0, static_cast<int>(available.cx - sum) / adjustables) : 0;
  if (sum < available.cx) {
    // Items without a width of their own take the rest; otherwise the last one grows.
    if (adjustables == 0) {
      Item& last = shown.back();
      last.width += available.cx - sum;
      last.c->SetFixedWidth(last.width);
    }
  } else if (sum > available.cx) {
    // Tested before anything is changed, so a false result leaves the items as they were.
    if (available.cx < sumMin) return false;
    int excess = sum - available.cx;
    // Takes the excess from the last item first, each giving down to its minimum. For widths of
    // 100, 100 and 100 with a minimum of 16 in a bar of 150, the last gives 84 and the middle the
    // other 66, leaving 100, 34 and 16.
    for (auto it = shown.rbegin(); it != shown.rend() && excess > 0; ++it) {
      const int give = it->width - it->c->GetMinWidth();
      if (give <= 0) continue;
      if (give >= excess) {
        it->width -= excess;
        excess = 0;
      } else {
        it->width = it->c->GetMinWidth();
        excess -= give;
      }
      it->c->SetFixedWidth(it->width);
    }
  }
  // Left to right as the horizontal layout places them, without scroll bars.
  int x = rc.left;
  int remaining = available.cx;
  int adjustable = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    CControlUI* c = shown[i].c;
    RECT pad = c->GetPadding();
    int w = shown[i].width;
    if (w == 0) {
      ++adjustable;
      w = adjustable == adjustables ? std::max(0, remaining - static_cast<int>(pad.left + pad.right)) : extra;
      w = std::clamp(w, c->GetMinWidth(), c->GetMaxWidth());
    }
    int h = c->GetFixedHeight();
    if (h == 0) h = available.cy - pad.top - pad.bottom;
    h = std::clamp(std::max(0, h), c->GetMinHeight(), c->GetMaxHeight());
    c->SetPos(RECT{x + pad.left, rc.top + pad.top, x + pad.left + w, rc.top + pad.top + h});
    x += pad.left + w + pad.right + m_iChildPadding;
    remaining -= pad.left + w + pad.right + m_iChildPadding;
  }
  return true;
}

// Restores the bar's total after an item has changed its width, touching only that item and its
// right-hand neighbour. In a bar of 300 with three items of 100, dragging the first to 120 gives d
// = -20 and a neighbour of 80; dragging it to 90 gives d = 10 and 110.
void CSegmetationUI::ResizeAround(CControlUI* sender) {
  const int count = m_items.GetSize();
  const int k = m_items.Find(sender);
  if (count < 2 || k < 0 || k + 1 >= count) return;
  std::vector<int> widths(static_cast<size_t>(count));
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    widths[static_cast<size_t>(i)] = ItemAt(i)->EstimateSize(SIZE{0, 0}).cx;
    sum += widths[static_cast<size_t>(i)];
  }
  const int bar = (m_rcItem.right - m_rcItem.left) - m_rcInset.left - m_rcInset.right;
  const int d = bar - sum;
  auto others = [&](int a, int b) {
    int s = 0;
    for (int i = 0; i < count; ++i)
      if (i != a && i != b) s += widths[static_cast<size_t>(i)];
    return s;
  };
  CControlUI* item = ItemAt(k);
  CControlUI* next = ItemAt(k + 1);
  const int wk = widths[static_cast<size_t>(k)], wn = widths[static_cast<size_t>(k + 1)];
  if (d < 1) {
    if (wn + d > next->GetMinWidth()) {
      next->SetFixedWidth(wn + d);
    } else {
      // The neighbour stops at its minimum and the dragged item gets what remains: with a minimum
      // of 16 and 100 for a third item, 300 - 116 = 184.
      next->SetFixedWidth(next->GetMinWidth());
      item->SetFixedWidth(std::max(0, bar - (next->GetMinWidth() + others(k, k + 1))));
    }
  } else if (wk > item->GetMinWidth()) {
    next->SetFixedWidth(wn + d);
  } else {
    item->SetFixedWidth(item->GetMinWidth());
    next->SetFixedWidth(std::max(0, bar - (item->GetMinWidth() + others(k, k + 1))));
  }
  NeedUpdate();
}

void CSegmetationUI::DoEvent(TEventUI& event) {
  // Items pass on their drag moves with themselves as the sender, which tells them from the bar's
  // own mouse moves.
  if (event.Type == UIEVENT_MOUSEMOVE && event.pSender && event.pSender != this &&
      m_items.Find(event.pSender) >= 0) {
    ResizeAround(event.pSender);
    return;
  }
  CHorizontalLayoutUI::DoEvent(event);
}

// ---------------------------------------------------------------- segment item

CSegmetationItemUI::CSegmetationItemUI() { SetMinWidth(16); }

LPCTSTR CSegmetationItemUI::GetClass() const { return L"SegmetationItemUI"; }

LPVOID CSegmetationItemUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"SegmetationItem")) return static_cast<CSegmetationItemUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

UINT CSegmetationItemUI::GetControlFlags() const {
  return (IsEnabled() && m_nSepWidth != 0) ? UIFLAG_SETCURSOR : 0;
}

void CSegmetationItemUI::SetEnabled(bool bEnable) {
  CContainerUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uState = 0;
}

void CSegmetationItemUI::SetDragable(bool dragable) {
  m_bDragable = dragable;
  if (!dragable) m_uState &= ~UISTATE_CAPTURED;
}

void CSegmetationItemUI::SetSepImage(LPCTSTR image) { SetShown(m_sSepImage, image); }

void CSegmetationItemUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (listutil::NameIs(pstrName, L"dragable")) SetDragable(attr::ParseBool(pstrValue));
  else if (listutil::NameIs(pstrName, L"sepwidth")) SetSepWidth(attr::ToInt(pstrValue));
  else if (listutil::NameIs(pstrName, L"sepimage")) SetSepImage(pstrValue);
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

RECT CSegmetationItemUI::GetThumbRect() const {
  if (m_nSepWidth >= 0) return RECT{m_rcItem.right - m_nSepWidth, m_rcItem.top, m_rcItem.right, m_rcItem.bottom};
  // Subtracting the negative width moves right: -4 on an item starting at 100 gives 100 to 104.
  return RECT{m_rcItem.left, m_rcItem.top, m_rcItem.left - m_nSepWidth, m_rcItem.bottom};
}

RECT CSegmetationItemUI::GripRect(int by) const {
  RECT rc = GetThumbRect();
  if (m_nSepWidth >= 0) rc.left -= by;
  else rc.right += by;
  return rc;
}

void CSegmetationItemUI::DoEvent(TEventUI& event) {
  if (internal::PassOnUnwantedMouse(*this, event, m_pParent, [&] { CContainerUI::DoEvent(event); })) return;
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      Invalidate();
      break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled() && m_bDragable && ctlutil::InRect(GripRect(4), event.ptMouse)) {
        m_uState |= UISTATE_CAPTURED;
        m_ptOrigin = event.ptMouse;
        return;
      }
      break;
    case UIEVENT_BUTTONUP:
      if (m_uState & UISTATE_CAPTURED) {
        m_uState &= ~UISTATE_CAPTURED;
        if (m_pParent) m_pParent->NeedParentUpdate();
        return;
      }
      break;
    case UIEVENT_MOUSEMOVE: {
      if (m_uState & UISTATE_CAPTURED) {
        // Counted from the last accepted move, because the rectangle changes along with the drag.
        const int dx = event.ptMouse.x - m_ptOrigin.x;
        RECT rc = m_rcItem;
        if (m_nSepWidth >= 0) rc.right += dx;
        else rc.left += dx;
        const int width = rc.right - rc.left;
        // A move that would reach the minimum is refused and the origin stays, so the edge waits
        // for the pointer to come back. From 20 with a minimum of 16, a move of -3 is taken and
        // one of -4 is not.
        if (width > GetMinWidth()) {
          // Set at once, since the next move may come before the layout does and starts from this
          // rectangle.
          m_rcItem = rc;
          // Must come before the parent is told: ResizeAround reads the new width through
          // EstimateSize.
          SetFixedWidth(width);
          m_ptOrigin = event.ptMouse;
          if (m_pParent) {
            TEventUI copy = event;
            copy.pSender = this;
            m_pParent->DoEvent(copy);
          }
        }
      }
      if (IsEnabled() && m_bDragable && ctlutil::InRect(GripRect(10), event.ptMouse))
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
      return;
    }
    case UIEVENT_SETCURSOR:
      if (IsEnabled() && m_bDragable && ctlutil::InRect(GripRect(10), event.ptMouse)) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return;
      }
      break;
    default:
      break;
  }
  CContainerUI::DoEvent(event);
}

void CSegmetationItemUI::PaintStatusImage(HDC hDC) {
  if (m_sSepImage.IsEmpty()) return;
  RECT sep = GetThumbRect();
  OffsetRect(&sep, -m_rcItem.left, -m_rcItem.top);
  listutil::DrawOrForget(this, hDC, m_sSepImage, DestModifier(sep.left, sep.top, sep.right, sep.bottom));
}

// ---------------------------------------------------------------- customisable option

CCustomizationOptionUI::CCustomizationOptionUI() = default;

LPCTSTR CCustomizationOptionUI::GetClass() const { return L"CustomizationOptionUI"; }

LPVOID CCustomizationOptionUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"CustomizationOption")) return static_cast<CCustomizationOptionUI*>(this);
  return CButtonUI::GetInterface(pstrName);
}

void CCustomizationOptionUI::SetGroup(LPCTSTR group) {
  // Applying the state again lets a selected option clear the others in the group it has joined.
  if (ChangeGroup(group)) Selected(m_bSelected, true);
}

// In a group only the newly selected option reports, and deselecting reports nothing; without a
// group both changes do. Without a manager just the state and the painting change.
void CCustomizationOptionUI::Selected(bool selected, bool notify) {
  SetSelectedState(selected);
  if (m_pManager) {
    if (!m_sGroupName.IsEmpty()) {
      if (selected) {
        // A group may mix this class with plain options, so both are asked for. Passing false
        // twice keeps the others silent and stops them from walking the group in turn.
        for (CControlUI* o : GroupMates()) {
          if (auto* opt = static_cast<CCustomizationOptionUI*>(o->GetInterface(L"CustomizationOption")))
            opt->Selected(false, false);
          else if (auto* stock = static_cast<COptionUI*>(o->GetInterface(L"Option")))
            stock->Selected(false, false);
        }
        if (notify) NotifySelectChanged(true);
      }
    } else if (notify) {
      NotifySelectChanged(selected);
    }
  }
  Invalidate();
}

void CCustomizationOptionUI::NotifySelectChanged(bool selected) {
  TNotifyUI msg;
  msg.pSender = this;
  msg.sType = L"selectchanged";
  msg.nCode = UINOTIFY_SELECTCHANGED;
  msg.wParam = selected ? 1 : 0;
  m_pManager->SendNotify(msg);
  if (m_hook) {
    // The hook may replace itself while it runs.
    auto hook = m_hook;
    hook(msg);
  }
}

bool CCustomizationOptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  // In a group, activating can only select; alone it toggles.
  Selected(m_sGroupName.IsEmpty() ? !m_bSelected : true, true);
  return true;
}

void CCustomizationOptionUI::SetSelectedPushedImage(LPCTSTR image) { SetShown(m_sSelectedPushedImage, image); }
void CCustomizationOptionUI::SetForeImage(LPCTSTR image) { SetShown(m_sOptionForeImage, image); }
void CCustomizationOptionUI::SetSelectedForedImage(LPCTSTR image) { SetShown(m_sSelectedForeImage, image); }

void CCustomizationOptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"group") SetGroup(pstrValue);
  else if (n == L"selected") Selected(attr::ParseBool(pstrValue), true);
  else if (n == L"selectedpushedimage") SetSelectedPushedImage(pstrValue);
  else if (n == L"foreimage") SetForeImage(pstrValue);
  else if (n == L"selectedforeimage") SetSelectedForedImage(pstrValue);
  else CSelectableButtonUI::SetAttribute(pstrName, pstrValue);
}

SIZE CCustomizationOptionUI::EstimateSize(SIZE szAvailable) {
  // The rectangle starts as the room for the text, and the calculating draw replaces it with the
  // size needed. A fixed width is a lower bound, a fixed height is final. Text of 72 by 12 with
  // padding 4,2,4,2 gives 80 by 16 when nothing is fixed.
  RECT rc{0, 0, std::max(static_cast<int>(m_cxyFixed.cx), static_cast<int>(szAvailable.cx)), 9999};
  if (m_pManager && !m_sText.IsEmpty())
    CRenderEngine::DrawText(m_pManager->GetPaintDC(), m_pManager, rc, m_sText, 0, m_iFont,
                            m_uTextStyle | DT_CALCRECT);
  else rc.right = rc.bottom = 0;
  SIZE sz;
  sz.cx = std::max(static_cast<int>(m_rcTextPadding.left + m_rcTextPadding.right + (rc.right - rc.left)),
                   static_cast<int>(m_cxyFixed.cx));
  sz.cy = m_cxyFixed.cy != 0 ? m_cxyFixed.cy : m_rcTextPadding.top + m_rcTextPadding.bottom + (rc.bottom - rc.top);
  return sz;
}

void CCustomizationOptionUI::PaintStatusImage(HDC hDC) {
  bool stateDone = false;
  if (m_bSelected) {
    CStdString* picture = nullptr;
    if ((m_uButtonState & UISTATE_PUSHED) && !m_sSelectedPushedImage.IsEmpty()) picture = &m_sSelectedPushedImage;
    else if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty()) picture = &m_sSelectedHotImage;
    else if (!m_sSelectedImage.IsEmpty()) picture = &m_sSelectedImage;
    if (picture) {
      stateDone = listutil::DrawOrForget(this, hDC, *picture);
    } else if (m_dwSelectedBkColor != 0) {
      // Reached only when no picture is set for the state: the colour fills the area and ends the
      // painting, so no fore picture follows.
      CRenderEngine::DrawColor(hDC, m_rcPaint, GetAdjustColor(m_dwSelectedBkColor));
      return;
    }
  }
  if (!stateDone) CButtonUI::PaintStatusImage(hDC);
  // Painted last, over the state's picture; a selected option without a fore picture of its own
  // shows the ordinary one.
  CStdString& fore = (m_bSelected && !m_sSelectedForeImage.IsEmpty()) ? m_sSelectedForeImage : m_sOptionForeImage;
  listutil::DrawOrForget(this, hDC, fore);
}

void CCustomizationOptionUI::PaintText(HDC) {}

}  // namespace DuiLib
