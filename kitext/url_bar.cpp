/*
 * Lays out, paints and selects path levels, moving the leading ones into a pop-up when the row is
 * too narrow. CURLBar::SetPos drives this: CalHideItems measures from right to left and sets
 * m_nHidden, the border between hidden and shown levels that layout, painting and the pop-up's
 * rows all read. A level holds two widths, its padded text and the same with room for a separator,
 * and its own SetPos turns the difference into the arrow's rectangle. After levels are added or
 * texts change, the bar needs another SetPos to bring widths and hidden count up to date. Clicks
 * and activation both end in CURLBar::SelectItem.
 */
#include "kitext/url_bar.h"

#include <algorithm>
#include <cwchar>

#include "kitext/list_util.h"
#include "kitext/small_controls.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"
#include "platform/kit/ui_scrollbar.h"

namespace DuiLib {

// ---------------------------------------------------------------- pop-up

CComboWndEx::CComboWndEx()
    : CDropListWnd(TStyle{L"Combo_DropDown", false, 0xFF85E4FF, WM_LBUTTONDOWN, true, true}) {}

LPCTSTR CComboWndEx::GetWindowClassName() const { return L"ComboWndEx"; }

// ---------------------------------------------------------------- bar

CURLBar::CURLBar() { m_szDropBox = SIZE{0, 100}; }

LPCTSTR CURLBar::GetClass() const { return L"URLBar"; }

// The result is a void pointer, so the caller must cast it back to exactly the type named here;
// the bases of one object can lie at different addresses.
LPVOID CURLBar::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"URLBar")) return static_cast<CURLBar*>(this);
  if (listutil::NameIs(pstrName, L"IListOwner")) return static_cast<IListOwnerUI*>(this);
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

UINT CURLBar::GetControlFlags() const { return UIFLAG_TABSTOP; }

// GetDropWindow casts the open pop-up to CComboWndEx without a check, so the window made here must
// stay of that type or derive from it.
CDropListWnd* CURLBar::NewDropList() { return new CComboWndEx; }

int CURLBar::GetDropItemCount() const { return m_nHidden; }

// Turns the order round: with three hidden levels, row 0 is level 2 and row 2 is level 0, the
// root.
CControlUI* CURLBar::GetDropItem(int row) const { return GetItemAt(m_nHidden - 1 - row); }

bool CURLBar::HitsDropButton(POINT pt) const { return m_bHasHidden && PtInRect(&m_rcDropBtn, pt); }

// The hot state covers the whole bar, not just the drop button. A move outside the bar changes
// nothing and skips the repaint.
void CURLBar::OnHover(const TEventUI& event) {
  if (event.Type == UIEVENT_MOUSELEAVE) m_uButtonState &= ~UISTATE_HOT;
  else if (PtInRect(&m_rcItem, event.ptMouse)) m_uButtonState |= UISTATE_HOT;
  else return;
  Invalidate();
}

// Null for a bad index or a child that is not a level, which callers count as length 0. The odd
// spelling of the interface name must match the one in CURLElement::GetInterface.
CURLElement* CURLBar::LevelAt(int index) const {
  CControlUI* c = index >= 0 ? GetItemAt(index) : nullptr;
  return c ? static_cast<CURLElement*>(c->GetInterface(L"URLElment")) : nullptr;
}

// Sets owner, height and index by hand because it calls CContainerUI::Add directly, passing by the
// bar's own Add. The index is the count before adding, hence the place the level will take. If
// adding fails, the level is still ours to delete.
bool CURLBar::AddItem(CStdString text) {
  auto* level = new CURLElement;
  level->SetText(text);
  level->SetOwner(this);
  level->SetFixedHeight(m_nItemHeight);
  level->SetIndex(GetCount());
  if (CContainerUI::Add(level)) return true;
  delete level;
  return false;
}

int CURLBar::GetItemNeedLen(int index) {
  CURLElement* level = LevelAt(index);
  return level ? level->GetControlNeedLen() : 0;
}

void CURLBar::SetItemNeedLen(int index, int len) {
  if (CURLElement* level = LevelAt(index)) level->SetControlNeedLen(len);
}

int CURLBar::GetHidenItems() const { return m_nHidden; }

// Decides how many leading levels to hide, using the width in m_rcItem. The last level is charged
// first, without an arrow; each one before it costs its need plus m_nArrowWidth and gets that sum
// as its layout length. A single level is never hidden, however narrow the bar.
void CURLBar::CalHideItems() {
  const int n = GetCount();
  if (n <= 1) {
    if (n == 1) GetItemNeedLen(0);
    m_nHidden = 0;
    m_bHasHidden = false;
    return;
  }
  const int width = m_rcItem.right - m_rcItem.left;
  int free = width - GetItemNeedLen(n - 1);
  int kept = free;
  int overflow = -1;
  for (int i = n - 2; i >= 0; --i) {
    int need = GetItemNeedLen(i);
    // Something must remain after a level is placed: with 50 pixels free, a need of 30 and an
    // arrow of 20 leave 0, so that level and all before it are hidden.
    if (free <= 0 || free - need <= 0 || free - need - m_nArrowWidth <= 0) {
      overflow = i;
      break;
    }
    free -= need + m_nArrowWidth;
    SetItemNeedLen(i, need + m_nArrowWidth);
    kept = free;
  }
  if (overflow < 0) {
    m_nHidden = 0;
    m_bHasHidden = false;
    return;
  }
  m_bHasHidden = true;
  // overflow is at most n - 2, so even with the extra step below the count can reach n but not
  // pass it: three 30 pixel levels in a bar 30 wide are all hidden.
  m_nHidden = overflow + 1;
  // When just the last two levels are left they both stay, even if the button lacks room: four 30
  // pixel levels in a bar 95 wide leave 15, yet only two are hidden.
  if (m_nHidden == n - 2) return;
  // The drop button needs its room: a remainder narrower than it hides one more.
  if (kept >= 0 && kept < m_nDropBtnWidth) ++m_nHidden;
  // Measuring again resets the layout length to the bare need. The level hidden by the extra step
  // had already been given an arrow: in a bar 145 wide, level 1 goes from 50 back to 30.
  for (int i = 0; i < m_nHidden; ++i) GetItemNeedLen(i);
}

// CalHideItems reads m_rcItem and sets m_nHidden, so it has to run after the base call and before
// any level is placed. The levels are then placed in two passes: the first adds up fixed widths
// and counts stretching children, the second positions them.
void CURLBar::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  CalHideItems();
  // Hidden levels get an empty rectangle, so no place from an earlier layout stays behind.
  for (int i = 0; i < m_nHidden && i < GetCount(); ++i) GetItemAt(i)->SetPos(RECT{0, 0, 0, 0});
  RECT inner = InnerRect();
  // Starts with no width, so the button takes no clicks unless levels are hidden.
  m_rcDropBtn = RECT{inner.left, inner.top, inner.left, inner.bottom};
  if (m_items.IsEmpty()) {
    ProcessScrollBar(inner, 0, 0);
    return;
  }
  if (m_bHasHidden) {
    m_rcDropBtn.right = inner.left + m_nDropBtnWidth + m_rcPadding.left;
    int h = inner.bottom - inner.top;
    // A button lower than the bar is centred: 12 high in 20 gives a top offset of 4. A height of 0
    // leaves it as high as the bar.
    if (m_szDropBtn.cy > 0 && m_szDropBtn.cy < h) {
      m_rcDropBtn.top = inner.top + (h - m_szDropBtn.cy) / 2;
      m_rcDropBtn.bottom = m_rcDropBtn.top + m_szDropBtn.cy;
    }
  }
  const int first = m_nHidden;
  SIZE available{inner.right - inner.left - (m_bHasHidden ? m_nDropBtnWidth : 0), inner.bottom - inner.top};
  int adjustables = 0, fixedWidth = 0, estimated = 0;
  for (int i = first; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    SIZE sz = c->EstimateSize(available);
    if (sz.cx == 0) ++adjustables;
    else fixedWidth += listutil::Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
    RECT pad = c->GetPadding();
    fixedWidth += pad.left + pad.right;
    ++estimated;
  }
  if (estimated > 1) fixedWidth += (estimated - 1) * m_iChildPadding;
  // Children that estimate a width of 0 share the rest equally. With 200 available, 100 fixed and
  // three of them, share is 33 and the last gets 34.
  int share = adjustables > 0 ? std::max(0, (static_cast<int>(available.cx) - fixedWidth) / adjustables) : 0;
  int x = inner.left + (m_bHasHidden ? m_nDropBtnWidth : 0);
  int seen = 0;
  for (int i = first; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible()) continue;
    if (c->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    RECT pad = c->GetPadding();
    SIZE sz = c->EstimateSize(available);
    int cx = sz.cx;
    if (cx == 0) {
      cx = share;
      // The last stretching level takes what rounding left over.
      if (++seen == adjustables)
        cx = std::max(0, static_cast<int>(available.cx) - fixedWidth - share * (adjustables - 1));
    }
    cx = listutil::Clamp(cx, c->GetMinWidth(), c->GetMaxWidth());
    int cy = c->GetFixedHeight();
    if (cy == 0) cy = std::max(0, static_cast<int>(inner.bottom - inner.top - pad.top - pad.bottom));
    cy = listutil::Clamp(cy, c->GetMinHeight(), c->GetMaxHeight());
    RECT rcChild{x + pad.left, inner.top + pad.top, x + pad.left + cx, inner.top + pad.top + cy};
    RECT clipped{};
    if (!IntersectRect(&clipped, &rcChild, &m_rcItem))
      clipped = RECT{rcChild.left, rcChild.top, rcChild.left, rcChild.top};
    c->SetPos(clipped);
    x += cx + pad.left + pad.right + m_iChildPadding;
  }
  ProcessScrollBar(inner, 0, 0);
}

// Selecting the current level again succeeds without a notice. LeaveSelectionFor can adjust
// iIndex, so 99 on a bar of four levels stores 3. The old index is kept aside because the notice
// reports both, and focus moves only while the pop-up is open.
bool CURLBar::SelectItem(int iIndex, bool bTakeFocus) {
  if (iIndex == m_iCurSel) return true;
  const int old = m_iCurSel;
  CControlUI* c = LeaveSelectionFor(iIndex);
  if (!c) return false;
  m_iCurSel = iIndex;
  // The level's own selected flag stays as it was.
  if (m_pWindow && bTakeFocus) c->SetFocus();
  SendItemSelect(old);
  return true;
}

// The width is also the room that CalHideItems and SetPos reserve at the left, so a change shows
// only after the next layout.
void CURLBar::SetDropBtnSize(SIZE sz) {
  m_szDropBtn = sz;
  m_nDropBtnWidth = sz.cx;
}
SIZE CURLBar::GetDropBtnSize() const { return m_szDropBtn; }
void CURLBar::SetArrowBtnSize(SIZE sz) { m_szArrow = sz; }
SIZE CURLBar::GetArrowBtnSize() const { return m_szArrow; }
void CURLBar::SetArrowBtnNormalImage(LPCTSTR image) { m_sArrowImage = image; }
LPCTSTR CURLBar::GetArrowBtnNormalImage() const { return m_sArrowImage; }

// Zero and negative heights are ignored. Present children change at once; later ones get the
// height in Add or AddItem.
void CURLBar::SetItemHeight(int h) {
  if (h <= 0) return;
  m_nItemHeight = h;
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetFixedHeight(h);
}
int CURLBar::GetItemHeight() const { return m_nItemHeight; }

void CURLBar::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  UINT& style = m_ListInfo.uTextStyle;
  if (n == L"arrowbtnsize") SetArrowBtnSize(attr::ToSize(pstrValue));
  else if (n == L"dropbtnsize") SetDropBtnSize(attr::ToSize(pstrValue));
  else if (n == L"arrow_normalimage") SetArrowBtnNormalImage(pstrValue);
  else if (n == L"arrow_width") m_nArrowWidth = attr::ToInt(pstrValue);
  else if (n == L"itemheight") SetItemHeight(attr::ToInt(pstrValue));
  else if (n == L"itemalign") {
    // Left and top only clear bits, since DT_LEFT and DT_TOP are 0. Horizontal and vertical words
    // combine: "center bottom" gives DT_CENTER and DT_BOTTOM.
    if (listutil::Has(pstrValue, L"left")) style &= ~(DT_CENTER | DT_RIGHT);
    if (listutil::Has(pstrValue, L"center")) style = (style & ~DT_RIGHT) | DT_CENTER;
    if (listutil::Has(pstrValue, L"right")) style = (style & ~DT_CENTER) | DT_RIGHT;
    if (listutil::Has(pstrValue, L"top")) style &= ~(DT_VCENTER | DT_BOTTOM);
    if (listutil::Has(pstrValue, L"bottom")) style = (style & ~DT_VCENTER) | DT_BOTTOM;
  } else if (n == L"itemendellipsis") {
    style = listutil::ApplyEllipsis(style, attr::ParseBool(pstrValue), DT_END_ELLIPSIS, DT_PATH_ELLIPSIS);
  } else {
    CDropListOwnerUI::SetAttribute(pstrName, pstrValue);
  }
}

void CURLBar::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  CRenderClip clip;
  CRenderClip::GenerateClip(hDC, m_rcPaint, clip);
  // Calls CControlUI and not the container's painting, so that the loop below alone decides which
  // children are drawn and can start past the hidden ones.
  CControlUI::DoPaint(hDC, rcPaint);
  RECT rcTemp;
  for (int i = m_nHidden; i < m_items.GetSize(); ++i) {
    CControlUI* c = ItemAt(i);
    if (!c->IsVisible() || c->IsFloat()) continue;
    const RECT& pos = c->GetPos();
    if (!IntersectRect(&rcTemp, &rcPaint, &pos)) continue;
    c->DoPaint(hDC, rcPaint);
  }
}

void CURLBar::PaintStatusImage(HDC hDC) {
  if (m_dwBackColor != 0) CRenderEngine::DrawColor(hDC, m_rcItem, GetAdjustColor(m_dwBackColor));
  listutil::DrawOrForget(this, hDC, m_sBkImage);
  if (!m_bHasHidden) return;
  // The drop button: the picture of its state, else the normal one.
  auto draw = [&](CStdString& image) {
    if (image.IsEmpty()) return false;
    if (CRenderEngine::DrawImageString(hDC, m_pManager, m_rcDropBtn, m_rcPaint, image)) return true;
    // The string is taken by reference, so a picture that fails to draw is emptied at its source
    // and not tried at every repaint.
    image.Empty();
    return false;
  };
  CStdString* chosen = StateImage();
  if (chosen && draw(*chosen)) return;
  draw(m_sNormalImage);
}

// GetText gives the selected level's text, but the levels draw their own, so the bar itself draws
// none.
void CURLBar::PaintText(HDC) {}

bool CURLBar::Add(CControlUI* pControl) {
  if (listutil::AsItem(pControl)) pControl->SetFixedHeight(m_nItemHeight);
  return CDropListOwnerUI::Add(pControl);
}

// ---------------------------------------------------------------- level

CURLElement::CURLElement() = default;

LPCTSTR CURLElement::GetClass() const { return L"URLBar"; }

LPVOID CURLElement::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"URLElment")) return static_cast<CURLElement*>(this);
  if (listutil::NameIs(pstrName, L"ListItem")) return static_cast<IListItemUI*>(this);
  return CButtonUI::GetInterface(pstrName);
}

UINT CURLElement::GetControlFlags() const { return UIFLAG_TABSTOP; }

CURLBar* CURLElement::GetOwner() { return m_pOwner; }

// An owner that is not a URLBar leaves m_pOwner null; the level then estimates as 0 by 0 and draws
// neither background nor text.
void CURLElement::SetOwner(CControlUI* pOwner) {
  m_pOwner = pOwner ? static_cast<CURLBar*>(pOwner->GetInterface(L"URLBar")) : nullptr;
}

// "itemselect" goes out before "itemactivate", and only if the selection changes; "itemactivate"
// is sent on every successful activation.
bool CURLElement::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pOwner) m_pOwner->SelectItem(m_iIndex, false);
  if (m_pManager) m_pManager->SendNotify(this, L"itemactivate", UINOTIFY_ITEMACTIVATE);
  return true;
}

// Only repaints. The new width counts once the bar is laid out again.
void CURLElement::SetText(LPCTSTR pstrText) {
  if (m_sText == (pstrText ? pstrText : L"")) return;
  m_sText = pstrText;
  Invalidate();
}

// Also resets the layout length, dropping any arrow room, so CalHideItems must call
// SetControlNeedLen after measuring. Five characters of 6 pixels with padding 4 and 4 need 38;
// with an arrow of 20 the layout length then becomes 58.
int CURLElement::GetControlNeedLen() {
  if (!m_pOwner || !m_pOwner->GetListInfo()) return m_nNeedLen;
  TListInfoUI* info = m_pOwner->GetListInfo();
  SIZE measured = MeasureTextOnDesktop(m_pManager, m_sText, info->nFont, info->uTextStyle, 9999);
  RECT pad = m_pOwner->GetTextPadding();
  m_nNeedLen = measured.cx + pad.left + pad.right;
  m_nControlNeedLen = m_nNeedLen;
  return m_nNeedLen;
}

void CURLElement::SetControlNeedLen(int len) {
  if (len > 0) m_nControlNeedLen = len;
}

SIZE CURLElement::EstimateSize(SIZE szAvailable) {
  if (!m_pOwner || !m_pOwner->GetListInfo()) return SIZE{0, 0};
  TListInfoUI* info = m_pOwner->GetListInfo();
  int width = std::max(static_cast<int>(szAvailable.cx), static_cast<int>(m_cxyFixed.cx));
  SIZE measured = MeasureTextOnDesktop(m_pManager, m_sText, info->nFont, info->uTextStyle, width);
  RECT pad = m_pOwner->GetTextPadding();
  m_nNeedLen = measured.cx + pad.left + pad.right;
  // The larger value wins, so the arrow room set by CalHideItems survives this new measurement.
  m_nControlNeedLen = std::max(m_nControlNeedLen, m_nNeedLen);
  SIZE out{m_nControlNeedLen, measured.cy + pad.top + pad.bottom};
  if (m_cxyFixed.cy != 0) out.cy = m_cxyFixed.cy;
  return out;
}

// The separator takes what lies right of the padded text: need 38 in a level from 0 to 58 leaves
// 38 to 58. An arrow 8 wide is centred there at 44 to 52; without a size it fills the gap. A level
// with no extra length, or one touching the bar's right edge, has none.
void CURLElement::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  m_rcArrow = RECT{};
  if (m_nControlNeedLen == m_nNeedLen || !m_pOwner || m_rcItem.right >= m_pOwner->GetPos().right) return;
  RECT gap{m_rcItem.left + m_nNeedLen, m_rcItem.top, m_rcItem.right, m_rcItem.bottom};
  if (gap.right <= gap.left) return;
  SIZE arrow = m_pOwner->GetArrowBtnSize();
  int gw = gap.right - gap.left, gh = gap.bottom - gap.top;
  if (arrow.cx > 0 && gw > arrow.cx) {
    gap.left += (gw - arrow.cx) / 2;
    gap.right = gap.left + arrow.cx;
  }
  if (arrow.cy > 0 && gh > arrow.cy) {
    gap.top += (gh - arrow.cy) / 2;
    gap.bottom = gap.top + arrow.cy;
  }
  m_rcArrow = gap;
}

// Mouse leave is ignored while disabled, so a hot state not cleared here would stay on.
void CURLElement::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

// Cases that return end the event here; those that break hand it on to the owner, such as keys
// that ActivateOnEnter does not take.
void CURLElement::DoEvent(TEventUI& event) {
  if (PassMouseToOwner(event)) return;
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (IsEnabled() && PtInRect(&m_rcItem, event.ptMouse) && m_pOwner) m_pOwner->SelectItem(m_iIndex, false);
      return;
    case UIEVENT_KEYDOWN:
      if (ActivateOnEnter(event)) return;
      break;
    case UIEVENT_BUTTONUP:
      if (m_uButtonState & UISTATE_CAPTURED) {
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      if (IsEnabled()) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      return;
    default:
      break;
  }
  PassToOwner(event);
}

void CURLElement::DoPaint(HDC hDC, const RECT& rcPaint) {
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  DrawItemBk(hDC, m_rcItem);
  DrawItemText(hDC, m_rcItem);
  // Levels shown in the pop-up have an index below the hidden count and get no separator.
  if (!IsRectEmpty(&m_rcArrow) && m_pOwner && m_iIndex >= m_pOwner->GetHidenItems()) {
    CStdString image = m_pOwner->GetArrowBtnNormalImage();
    // The picture name belongs to the bar, so one failed draw clears it for all levels.
    if (!image.IsEmpty() && !CRenderEngine::DrawImageString(hDC, m_pManager, m_rcArrow, m_rcPaint, image))
      m_pOwner->SetArrowBtnNormalImage(L"");
  }
}

// The colour goes down first, then one picture at most, tried in the order disabled, selected,
// hot, normal. The line is drawn only if no picture was.
void CURLElement::DrawItemBk(HDC hDC, const RECT& rcItem) {
  if (!m_pOwner) return;
  TListInfoUI& info = *m_pOwner->GetListInfo();
  const bool hot = (m_uButtonState & UISTATE_HOT) != 0;
  if (DWORD bk = ItemBkColor(info, hot)) CRenderEngine::DrawColor(hDC, rcItem, GetAdjustColor(bk));
  // The first picture that draws ends the background.
  if (!IsEnabled() && listutil::DrawOrForget(this, hDC, info.sDisabledImage)) return;
  if (m_bSelected && listutil::DrawOrForget(this, hDC, info.sSelectedImage)) return;
  if (hot && listutil::DrawOrForget(this, hDC, info.sHotImage)) return;
  // A level's own picture replaces the shared one, which is not tried in this pass even if the own
  // one fails.
  if (!m_sBkImage.IsEmpty()) {
    if (listutil::DrawOrForget(this, hDC, m_sBkImage)) return;
  } else if (listutil::DrawOrForget(this, hDC, info.sBkImage)) {
    return;
  }
  DrawItemLine(hDC, rcItem, info);
}

// In the bar this uses the same padding that GetControlNeedLen adds; changing one without the
// other would leave the text too much or too little room.
void CURLElement::DrawItemText(HDC hDC, const RECT& rcItem) {
  if (m_sText.IsEmpty() || !m_pOwner) return;
  const TListInfoUI& info = *m_pOwner->GetListInfo();
  // A hidden level shows in the pop-up, with the items' padding.
  const bool inPopup = m_iIndex < m_pOwner->GetHidenItems();
  RECT rc = listutil::Deflate(rcItem, inPopup ? info.rcTextPadding : m_pOwner->GetTextPadding());
  DrawInfoText(hDC, rc, info, (m_uButtonState & UISTATE_HOT) != 0);
}

}  // namespace DuiLib
