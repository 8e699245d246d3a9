/*
 * Turns mouse actions on the rows of an open combo list into choices and delete requests, and
 * paints both the rows and the closed face. A row keeps only its own state and asks its combo,
 * through IComboExUI, for pictures, sizes and offsets at layout and paint time. Entering a row
 * calls CheckItem, pressing it calls ClickItem, and releasing over its button calls RemoveItem.
 * Two indexes keep hovering apart from choosing: m_iCurSel follows the mouse, while m_iShown names
 * the item on the face and is moved by a click. A row does nothing for clicks until SetOwner has
 * accepted its combo.
 */
#include "kitext/combo_ex.h"

#include <algorithm>
#include <cwchar>

#include "kitext/list_util.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"

namespace DuiLib {

// ---------------------------------------------------------------- shared

namespace comboex {

// Asks the control for the interface instead of casting it blindly, so a plain control placed in
// the list gives null, as do a null combo and a negative index.
CComboElementUI* ItemOf(CContainerUI* combo, int index) {
  CControlUI* c = combo && index >= 0 ? combo->GetItemAt(index) : nullptr;
  return c ? static_cast<CComboElementUI*>(c->GetInterface(L"ComboElement")) : nullptr;
}

}  // namespace comboex

// ---------------------------------------------------------------- item

CComboElementUI::CComboElementUI() = default;

LPCTSTR CComboElementUI::GetClass() const { return L"CComboElementUI"; }

LPVOID CComboElementUI::GetInterface(LPCTSTR pstrName) {
  // The cast before the conversion to LPVOID matters: a base class may lie at another address
  // inside the object, and the caller casts the untyped pointer straight back to the type it
  // named.
  if (listutil::NameIs(pstrName, L"ListItem")) return static_cast<IListItemUI*>(this);
  if (listutil::NameIs(pstrName, L"ComboElement")) return static_cast<CComboElementUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

IListOwnerUI* CComboElementUI::GetOwner() { return m_pOwner; }

// Decides by the exact class name, so a combo that reports another name from GetClass is not
// taken. A null or refused owner leaves both earlier pointers as they were.
void CComboElementUI::SetOwner(CControlUI* pOwner) {
  if (!pOwner) return;
  LPCTSTR cls = pOwner->GetClass();
  if (!listutil::NameIs(cls, L"ComboUIEx") && !listutil::NameIs(cls, L"EditComboUI")) return;
  m_pCombo = static_cast<IComboExUI*>(pOwner->GetInterface(L"IComboEx"));
  m_pOwner = static_cast<IListOwnerUI*>(pOwner->GetInterface(L"IListOwner"));
}

bool CComboElementUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, L"itemactivate", UINOTIFY_ITEMACTIVATE);
  return true;
}

void CComboElementUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  // Placed at layout as well, so the button is hit where it will be drawn.
  CalBtnPos(nullptr, m_rcItem);
  CalIconPos(nullptr, m_rcItem);
}

// The count picks the picture in DrawIcon. Two calls with true give 1, then 2, and so the icon
// image, then the desc icon image; a call with false resets to 0, so the next turn starts with the
// icon image again.
void CComboElementUI::SetShowIcon(bool b) {
  m_bShowIcon = b;
  if (b) ++m_nClicks;
  else m_nClicks = 0;
  Invalidate();
}

void CComboElementUI::DoEvent(TEventUI& event) {
  if (PassMouseToOwner(event)) return;
  // The flag is tested too because m_rcBtn keeps its old rectangle when the button size becomes
  // zero.
  const bool inBtn = m_bBtnShown && PtInRect(&m_rcBtn, event.ptMouse);
  switch (event.Type) {
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) {
        Activate();
        Invalidate();
      }
      return;
    case UIEVENT_KEYDOWN:
      if (ActivateOnEnter(event)) return;
      break;
    case UIEVENT_BUTTONDOWN:
      if (IsEnabled() && m_pCombo && PtInRect(&m_rcItem, event.ptMouse)) {
        // On the button a press only starts a capture and the deletion waits for the release;
        // anywhere else the item is chosen on the press itself.
        if (inBtn) {
          m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
          Invalidate();
        } else {
          m_pCombo->ClickItem(m_iIndex, false);
        }
      }
      return;
    case UIEVENT_BUTTONUP:
      // Only a press that began on the button counts here. Releasing it elsewhere drops the
      // capture without a delete request.
      if (m_uButtonState & UISTATE_CAPTURED) {
        if (inBtn && m_pCombo) m_pCombo->RemoveItem(m_iIndex);
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if (IsEnabled() && m_pCombo) {
        // During a capture the pushed look follows the pointer: off the button it is released,
        // back on it is pushed again.
        if (m_uButtonState & UISTATE_CAPTURED) {
          if (inBtn) m_uButtonState |= UISTATE_PUSHED;
          else m_uButtonState &= ~UISTATE_PUSHED;
        } else if (inBtn) {
          // Hot is set when the pointer is over the button, not merely over the row; DrawItemBk
          // reads the same bit for the row's hot colours.
          m_uButtonState = UISTATE_HOT;
        } else {
          m_uButtonState &= ~UISTATE_HOT;
        }
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (m_pCombo) m_pCombo->CheckItem(m_iIndex, true);
      return;
    case UIEVENT_MOUSELEAVE:
      // Clears the hot bit alone, so a press held on the button outlives the pointer leaving the
      // row.
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    // CheckItem focuses rows as the mouse moves over them; these events end here and are not
    // passed to the owner.
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
      return;
    default:
      break;
  }
  PassToOwner(event);
}

SIZE CComboElementUI::EstimateSize(SIZE) { return SIZE{0, m_cxyFixed.cy}; }

// Hangs the button on the row's bottom right corner; the left and top offsets are not used. For a
// row 0,0,200,30 with right and bottom offsets of 5 and a 20 by 20 button, the result is
// 175,5,195,25. In a row too small for it the edges stop at the row's left and top, and a zero
// width or height hides the button.
void CComboElementUI::CalBtnPos(HDC, const RECT& rc) {
  if (!m_pCombo) return;
  RECT off = m_pCombo->GetBtnOffset();
  SIZE sz = m_pCombo->GetBtnSize();
  if (sz.cx == 0 || sz.cy == 0) {
    m_bBtnShown = false;
    return;
  }
  m_rcBtn.right = std::max(rc.right - off.right, rc.left);
  m_rcBtn.left = std::max(m_rcBtn.right - sz.cx, rc.left);
  m_rcBtn.bottom = std::max(rc.bottom - off.bottom, rc.top);
  m_rcBtn.top = std::max(m_rcBtn.bottom - sz.cy, rc.top);
  m_bBtnShown = true;
}

// Same arithmetic as CalBtnPos with the icon's settings. A zero size leaves m_rcIcon unchanged,
// and DrawIcon skips it while it is empty, as it is at first.
void CComboElementUI::CalIconPos(HDC, const RECT& rc) {
  if (!m_pCombo) return;
  RECT off = m_pCombo->GetIconOffset();
  SIZE sz = m_pCombo->GetIconSize();
  if (sz.cx == 0 || sz.cy == 0) return;
  m_rcIcon.right = std::max(rc.right - off.right, rc.left);
  m_rcIcon.left = std::max(m_rcIcon.right - sz.cx, rc.left);
  m_rcIcon.bottom = std::max(rc.bottom - off.bottom, rc.top);
  m_rcIcon.top = std::max(m_rcIcon.bottom - sz.cy, rc.top);
}

// Draws on the selected row alone, which in an open list is normally the one under the mouse.
// Tries pushed, then hot, then normal, falling through when a picture is unset or fails.
void CComboElementUI::DrawBtn(HDC hDC, const RECT&) {
  if (!m_bSelected || !m_pCombo) return;
  // A picture that fails to draw is blanked in the combo, not in the row, so no row tries it again
  // until it is set anew.
  auto draw = [&](LPCTSTR image, void (IComboExUI::*forget)(LPCTSTR)) {
    if (!image || !*image) return false;
    if (CRenderEngine::DrawImageString(hDC, m_pManager, m_rcBtn, m_rcPaint, image)) return true;
    (m_pCombo->*forget)(L"");
    return false;
  };
  if ((m_uButtonState & UISTATE_PUSHED) && draw(m_pCombo->GetBtnPushedImage(), &IComboExUI::SetBtnPushedImage)) return;
  if ((m_uButtonState & UISTATE_HOT) && draw(m_pCombo->GetBtnHotImage(), &IComboExUI::SetBtnHotImage)) return;
  draw(m_pCombo->GetBtnNormalImage(), &IComboExUI::SetBtnNormalImage);
}

// An odd click count takes the icon image, an even one the desc icon image. If the one due is
// empty nothing is drawn; the other does not stand in for it.
void CComboElementUI::DrawIcon(HDC hDC, const RECT&) {
  if (!m_pCombo || !m_bShowIcon || IsRectEmpty(&m_rcIcon)) return;
  bool odd = m_nClicks % 2 == 1;
  CStdString image = odd ? m_pCombo->GetIconImage() : m_pCombo->GetDescIconImage();
  if (image.IsEmpty()) return;
  if (CRenderEngine::DrawImageString(hDC, m_pManager, m_rcIcon, m_rcPaint, image)) return;
  if (odd) m_pCombo->SetIconImage(L"");
  else m_pCombo->SetDescIconImage(L"");
}

void CComboElementUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
  if (!m_pOwner) return;
  // Worked out again for the rectangle being painted, since the combo's sizes and offsets may have
  // changed after the layout.
  CalBtnPos(hDC, rcItem);
  CalIconPos(hDC, rcItem);
  TListInfoUI& info = *m_pOwner->GetListInfo();
  const bool hot = (m_uButtonState & UISTATE_HOT) != 0;
  // A colour of 0 means no fill.
  if (DWORD bk = ItemBkColor(info, hot)) CRenderEngine::DrawColor(hDC, rcItem, GetAdjustColor(bk));
  // A disabled picture that draws ends the background here: no line, button or icon follows.
  if (!IsEnabled() && listutil::DrawOrForget(this, hDC, info.sDisabledImage)) return;
  // Selected and hot pictures both draw, and so does what comes after them.
  if (m_bSelected) listutil::DrawOrForget(this, hDC, info.sSelectedImage);
  if (hot) listutil::DrawOrForget(this, hDC, info.sHotImage);
  // The list's common picture is used only for items without a background image of their own.
  if (m_sBkImage.IsEmpty()) listutil::DrawOrForget(this, hDC, info.sBkImage);
  DrawItemLine(hDC, rcItem, info);
  if (m_bBtnShown) DrawBtn(hDC, rcItem);
  DrawIcon(hDC, rcItem);
}

void CComboElementUI::DrawItemText(HDC hDC, const RECT& rcItem) {
  if (m_sText.IsEmpty() || !m_pOwner) return;
  const TListInfoUI& info = *m_pOwner->GetListInfo();
  DrawInfoText(hDC, listutil::Deflate(rcItem, info.rcTextPadding), info, (m_uButtonState & UISTATE_HOT) != 0);
}

void CComboElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
  // m_rcPaint has to be set before anything is drawn, as DrawBtn and DrawIcon pass it on as the
  // clipping area.
  if (!IntersectRect(&m_rcPaint, &rcPaint, &m_rcItem)) return;
  DrawItemBk(hDC, m_rcItem);
  DrawItemText(hDC, m_rcItem);
}

// ---------------------------------------------------------------- both combos

namespace {

// "align" words of the combo faces.
UINT ApplyFaceAlign(LPCTSTR value, UINT style) {
  // The words are applied in this fixed order, whatever their order in the value, and a later one
  // clears what it conflicts with. "center right" starting from DT_VCENTER first gains DT_CENTER,
  // then swaps it for DT_RIGHT.
  if (listutil::Has(value, L"left")) style &= ~(DT_CENTER | DT_RIGHT | DT_BOTTOM);
  if (listutil::Has(value, L"center")) style = (style & ~DT_RIGHT) | DT_CENTER;
  if (listutil::Has(value, L"right")) style = (style & ~(DT_CENTER | DT_BOTTOM)) | DT_RIGHT;
  if (listutil::Has(value, L"top")) style &= ~(DT_RIGHT | DT_VCENTER | DT_BOTTOM);
  if (listutil::Has(value, L"bottom")) style = (style & ~(DT_RIGHT | DT_VCENTER)) | DT_BOTTOM;
  return style;
}

}  // namespace

LPVOID CComboExBase::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"IComboEx")) return static_cast<IComboExUI*>(this);
  return CComboUI::GetInterface(pstrName);
}

// Moves the selection without sending a notification itself. False means nothing was selected:
// flag was false, or the target is missing, hidden, disabled or no list item.
bool CComboExBase::CheckItem(int index, bool flag) {
  if (!flag) return false;
  // Pins the face before the selection moves. With m_iCurSel 2 and m_iShown -1, hovering item 4
  // leaves m_iShown at 2 and m_iCurSel at 4.
  if (m_iShown == -1) m_iShown = m_iCurSel;
  if (index == m_iCurSel) return true;
  // The selection stays where it is until the hovered item takes it.
  if (m_iCurSel >= 0) {
    CControlUI* old = GetItemAt(m_iCurSel);
    if (!old) return false;
    if (IListItemUI* item = listutil::AsItem(old)) item->Select(false, true);
  }
  if (index < 0 || GetCount() == 0) return false;
  if (index >= GetCount()) index = GetCount() - 1;
  CControlUI* c = GetItemAt(index);
  IListItemUI* item = listutil::AsItem(c);
  if (!c || !c->IsVisible() || !c->IsEnabled() || !item) return false;
  m_iCurSel = index;
  // Focus moves only while the list is open.
  if (m_pWindow) c->SetFocus();
  item->Select(true, true);
  Invalidate();
  return true;
}

// The list closes before the host hears of the request. The index travels in wParam, and the true
// returned does not say that anything was removed.
bool CComboExBase::RemoveItem(int index) {
  if (m_pWindow) m_pWindow->Close();
  if (m_pManager) m_pManager->SendNotify(this, L"itemdelete", UINOTIFY_ITEMDELETE, static_cast<WPARAM>(index));
  return true;
}

void CComboExBase::SetItemShowIcon(int index) {
  // With 5 items, index 9 becomes 4 and -3 becomes 0; an empty combo is left alone, as it has no
  // index to clamp to.
  if (GetCount() > 0) PutIconOn(std::max(0, std::min(index, GetCount() - 1)));
}

// Children that are not combo items are passed over. Switching the others off also resets their
// click counts, so an item returned to later starts with its first picture.
void CComboExBase::PutIconOn(int index) {
  for (int i = 0; i < GetCount(); ++i)
    if (CComboElementUI* item = comboex::ItemOf(this, i)) item->SetShowIcon(i == index);
}

void CComboExBase::SetTextStyle(UINT style) {
  m_uTextStyle = style;
  Invalidate();
}

void CComboExBase::SetShowHtml(bool b) {
  if (m_bShowHtml == b) return;
  m_bShowHtml = b;
  Invalidate();
}

// Must run before the selection changes, because it compares index with the old m_iCurSel.
// Hovering has usually moved m_iCurSel to the clicked row already, and then this is what reports
// the click.
void CComboExBase::NoteClick(int index) {
  if (index == m_iCurSel && m_pManager)
    m_pManager->SendNotify(this, L"itemselect", UINOTIFY_ITEMSELECT_COMBO, static_cast<WPARAM>(index), 0);
  m_iShown = index;
}

void CComboExBase::MoveIcon(int index) {
  if (m_bShowIcon) PutIconOn(index);
}

// -1 means that no item has been taken yet; without a selection it stays -1 and the next paint
// tries again. If m_iShown is 4 and the list shrinks to 3 items with m_iCurSel at 1, the face
// changes to item 1.
void CComboExBase::TakeShownIndex() {
  if (m_iShown == -1) {
    if (m_bShowIcon && m_iCurSel >= 0 && m_iCurSel < GetCount()) {
      if (CComboElementUI* item = comboex::ItemOf(this, m_iCurSel)) item->SetShowIcon(true);
    }
    m_iShown = m_iCurSel;
  }
  if (m_iShown >= GetCount()) m_iShown = m_iCurSel;
}

// Both colour fields start at 1, not 0, so the manager's default comes in only after a colour has
// been set to 0.
DWORD CComboExBase::FaceTextColor() const {
  DWORD color = IsEnabled() ? m_dwTextColor : m_dwDisabledTextColor;
  if (color == 0 && m_pManager)
    color = IsEnabled() ? m_pManager->GetDefaultFontColor() : m_pManager->GetDefaultDisabledColor();
  return color;
}

// A name matched here does not reach CComboUI, so these settings replace any of the same name
// there. A null name matches nothing and goes on to the base.
void CComboExBase::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"iconoffset") SetIconOffset(attr::ToRect(pstrValue));
  else if (n == L"iconsize") SetIconSize(attr::ToSize(pstrValue));
  else if (n == L"iconimage") SetIconImage(pstrValue);
  else if (n == L"desciconimage") SetDescIconImage(pstrValue);
  else if (n == L"showicon") m_bShowIcon = attr::ParseBool(pstrValue);
  else if (n == L"btnoffset") SetBtnOffset(attr::ToRect(pstrValue));
  else if (n == L"btnsize") SetBtnSize(attr::ToSize(pstrValue));
  else if (n == L"btnnormalimage") SetBtnNormalImage(pstrValue);
  else if (n == L"btnhotimage") SetBtnHotImage(pstrValue);
  else if (n == L"btnpushedimage") SetBtnPushedImage(pstrValue);
  else if (n == L"align") m_uTextStyle = ApplyFaceAlign(pstrValue, m_uTextStyle);
  else if (n == L"endellipsis")
    m_uTextStyle = listutil::ApplyEllipsis(m_uTextStyle, attr::ParseBool(pstrValue), DT_END_ELLIPSIS, DT_PATH_ELLIPSIS);
  else if (n == L"pathellipsis")
    m_uTextStyle = listutil::ApplyEllipsis(m_uTextStyle, attr::ParseBool(pstrValue), DT_PATH_ELLIPSIS, DT_END_ELLIPSIS);
  else if (n == L"font") SetFont(attr::ToInt(pstrValue));
  else if (n == L"textcolor") SetTextColor(attr::ToColor(pstrValue));
  else if (n == L"disabledtextcolor") SetDisabledTextColor(attr::ToColor(pstrValue));
  else if (n == L"textpadding") SetTextPadding(attr::ToRect(pstrValue));
  else if (n == L"showhtml") SetShowHtml(attr::ParseBool(pstrValue));
  else if (n == L"delayhover") m_bHoverRepaint = attr::ParseBool(pstrValue);
  else CComboUI::SetAttribute(pstrName, pstrValue);
}

// Goes straight to CControlUI and so bypasses CComboUI's own DoPaint.
void CComboExBase::DoPaint(HDC hDC, const RECT& rcPaint) { CControlUI::DoPaint(hDC, rcPaint); }

// ---------------------------------------------------------------- icon combo

CComboUIEx::CComboUIEx() = default;

LPCTSTR CComboUIEx::GetClass() const { return L"ComboUIEx"; }

LPVOID CComboUIEx::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"ComboEx")) return static_cast<CComboUIEx*>(this);
  return CComboExBase::GetInterface(pstrName);
}

// The order matters: NoteClick needs the old selection, and MoveIcon comes after SelectItem so the
// icon lands once the choice is made. Clicking the same item again raises its count and swaps its
// picture.
bool CComboUIEx::ClickItem(int index, bool flag) {
  NoteClick(index);
  bool ok = CComboUI::SelectItem(index, flag);
  MoveIcon(index);
  Invalidate();
  return ok;
}

// The hot bit makes repeated enters and leaves harmless, so the combo is registered for post
// painting once per hover. Any event type other than an enter is treated as a leave.
void CComboUIEx::OnHover(const TEventUI& event) {
  if (event.Type == UIEVENT_MOUSEENTER) {
    if (!PtInRect(&m_rcItem, event.ptMouse) || (m_uButtonState & UISTATE_HOT)) return;
    m_uButtonState |= UISTATE_HOT;
    if (m_bHoverRepaint && m_pManager) m_pManager->AddPostPaint(this);
  } else {
    if (!(m_uButtonState & UISTATE_HOT)) return;
    m_uButtonState &= ~UISTATE_HOT;
    // Done whatever m_bHoverRepaint says now, as it may have been switched off during the hover.
    if (m_pManager) m_pManager->RemovePostPaint(this);
  }
  Invalidate();
}

// Paints the item at m_iShown rather than the selection, so the face stays still while the mouse
// runs through the open list. With no item to show it draws no text.
void CComboUIEx::PaintText(HDC hDC) {
  RECT rc = listutil::Deflate(m_rcItem, m_rcTextPadding);
  TakeShownIndex();
  if (m_iShown < 0) return;
  CControlUI* c = GetItemAt(m_iShown);
  if (!c) return;
  if (listutil::AsItem(c)) {
    listutil::DrawLineText(hDC, m_pManager, rc, c->GetText(), FaceTextColor(), m_iFont, m_uTextStyle, m_bShowHtml);
  } else {
    // A control that is no list item paints itself: it is moved into the face's rectangle, drawn,
    // and put back so that its place in the list is kept.
    RECT old = c->GetPos();
    c->SetPos(rc);
    c->DoPaint(hDC, rc);
    c->SetPos(old);
  }
}

void CComboUIEx::DoPostPaint(HDC hDC, const RECT& rcPaint) {
  // The hot bit is checked again here, so a combo no longer hovered is not painted a second time.
  if (m_uButtonState & UISTATE_HOT) CControlUI::DoPaint(hDC, rcPaint);
}

}  // namespace DuiLib
