/*
 * Runs the combo box's closed face and its item handling on top of the shared drop-list owner.
 * Items stay children of the combo, and m_iCurSel ties the parts together: adding, selecting and
 * wheel turns change it, and PaintText reads it to choose what the face shows. Layout and painting
 * bypass the container's versions, so the items are not arranged or drawn as ordinary children.
 */
#include "platform/kit/ui_combo.h"

#include <algorithm>
#include <cwchar>

#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"
#include "platform/kit/ui_render.h"
#include "platform/kit/ui_scrollbar.h"

namespace DuiLib {

// ---------------------------------------------------------------- pop-up

CComboWnd::CComboWnd()
    : CDropListWnd(TStyle{L"VerticalLayout", true, 0xFFC6C6C6, WM_LBUTTONUP, false, false}) {}

LPCTSTR CComboWnd::GetWindowClassName() const { return L"ComboWnd"; }

// ---------------------------------------------------------------- combo

CComboUI::CComboUI() {
  m_bMouseChildEnabled = false;  // items are hit in the pop-up, not here
  m_ListInfo.uTextStyle = DT_VCENTER | DT_SINGLELINE;
}

LPCTSTR CComboUI::GetClass() const { return L"ComboUI"; }

LPVOID CComboUI::GetInterface(LPCTSTR pstrName) {
  if (internal::NameIs(pstrName, L"Combo")) return static_cast<CComboUI*>(this);
  if (internal::NameIs(pstrName, L"IListOwner")) return static_cast<IListOwnerUI*>(this);
  return CContainerUI::GetInterface(pstrName);
}

UINT CComboUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_TABSTOP : 0; }

void CComboUI::DoInit() {}

CDropListWnd* CComboUI::NewDropList() { return new CComboWnd; }

// Choosing the current index again succeeds without a notification. When LeaveSelectionFor gives
// no control, m_iCurSel keeps its value and the call fails. The index is stored before
// SendItemSelect, which is passed only the old one.
bool CComboUI::SelectItem(int iIndex, bool bTakeFocus) {
  if (iIndex == m_iCurSel) return true;
  const int old = m_iCurSel;
  CControlUI* c = LeaveSelectionFor(iIndex);
  if (!c) return false;
  m_iCurSel = iIndex;
  if (m_pWindow || bTakeFocus) c->SetFocus();
  internal::AsItem(c)->Select(true);
  SendItemSelect(old);
  Invalidate();
  return true;
}

bool CComboUI::Add(CControlUI* pControl) {
  if (!CDropListOwnerUI::Add(pControl)) return false;
  // An item the layout marked selected is the combo's selection.
  IListItemUI* item = internal::AsItem(pControl);
  if (item && item->IsSelected()) {
    // The joining item is already selected, so the former one is deselected to keep a single
    // selection. The new index is the last one because Add appends.
    if (IListItemUI* old = internal::AsItem(GetItemAt(m_iCurSel))) old->Select(false);
    m_iCurSel = GetCount() - 1;
  }
  return true;
}

// FindSelectable clamps its start: with five selectable items and 4 current, a turn down asks for
// 5, gets 4, and SelectItem changes nothing.
void CComboUI::OnWheel(bool down) { SelectItem(FindSelectable(m_iCurSel + (down ? 1 : -1), down)); }

// Calls CControlUI directly, as the container's SetPos would stretch visible items over the face.
void CComboUI::SetPos(RECT rc) { CControlUI::SetPos(rc); }

void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  UINT& style = m_ListInfo.uTextStyle;
  if (n == L"itemalign") {
    // DT_LEFT is zero, so left alignment means clearing the other two bits.
    if (internal::Has(pstrValue, L"left")) style &= ~(DT_CENTER | DT_RIGHT);
    if (internal::Has(pstrValue, L"center")) style = (style & ~DT_RIGHT) | DT_CENTER;
    if (internal::Has(pstrValue, L"right")) style = (style & ~DT_CENTER) | DT_RIGHT;
  } else if (n == L"itemendellipsis") {
    if (attr::ParseBool(pstrValue)) style |= DT_END_ELLIPSIS;
    else style &= ~DT_END_ELLIPSIS;
  } else {
    CDropListOwnerUI::SetAttribute(pstrName, pstrValue);
  }
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) { CControlUI::DoPaint(hDC, rcPaint); }

// The first active state whose image draws wins. A combo both pushed and hot, without a drawable
// pushed image, shows the hot one; the normal image is the last resort.
void CComboUI::PaintStatusImage(HDC hDC) {
  SyncFocusAndEnabled(m_uButtonState);
  auto draw = [&](CStdString& image) { return DrawStateImage(hDC, image); };
  if ((m_uButtonState & UISTATE_DISABLED) && draw(m_sDisabledImage)) return;
  if ((m_uButtonState & UISTATE_PUSHED) && draw(m_sPushedImage)) return;
  if ((m_uButtonState & UISTATE_HOT) && draw(m_sHotImage)) return;
  if ((m_uButtonState & UISTATE_FOCUSED) && draw(m_sFocusedImage)) return;
  draw(m_sNormalImage);
}

void CComboUI::PaintText(HDC hDC) {
  RECT rc = internal::Deflate(m_rcItem, m_rcTextPadding);
  if (m_iCurSel < 0) return;
  CControlUI* c = GetItemAt(m_iCurSel);
  if (!c) return;
  if (c->GetInterface(L"ListLabelElement") || c->GetInterface(L"ListElement")) {
    DWORD color = IsEnabled() ? m_ListInfo.dwTextColor : m_ListInfo.dwDisabledTextColor;
    if (m_ListInfo.bShowHtml) {
      int links = 0;
      CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, c->GetText(), color, nullptr, nullptr, links,
                                  DT_SINGLELINE | m_ListInfo.uTextStyle, m_ListInfo.nFont);
    } else {
      CRenderEngine::DrawText(hDC, m_pManager, rc, c->GetText(), color, m_ListInfo.nFont,
                              DT_SINGLELINE | m_ListInfo.uTextStyle);
    }
    return;
  }
  // Any other item paints itself in the face and goes back to its place.
  RECT old = c->GetPos();
  c->SetPos(rc);
  c->DoPaint(hDC, rc);
  c->SetPos(old);
}

}  // namespace DuiLib
