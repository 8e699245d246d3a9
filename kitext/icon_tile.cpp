// The tiles of the virtual icon list and the photo-backup variant's tile.
#include <algorithm>

#include "kitext/icon_list.h"
#include "kitext/controls_util.h"
#include "kitext/list_util.h"
#include "platform/kit/ui_notify.h"

namespace DuiLib {

namespace {
// The high bit is set while the key is down, as of the last input message this thread took from
// its queue.
bool LeftButtonUp() { return (GetKeyState(VK_LBUTTON) & 0x8000) == 0; }

// The list has the focus when it, its body or one of its tiles has it: a
// rubber band hands the focus to the tiles it selects.
bool ListHasFocus(CIConListUIEx* list) {
  if (list->IsFocused()) return true;
  CPaintManagerUI* pm = list->GetManager();
  // Walks from the focused control up through its parents, so focus anywhere inside a tile counts
  // as the list's. With no manager or no focused control the loop does not run.
  for (CControlUI* c = pm ? pm->GetFocus() : nullptr; c; c = c->GetParent())
    if (c == list) return true;
  return false;
}
}  // namespace

CIConListContainerElementUIEx::CIConListContainerElementUIEx() : CVirtualListItemUI(0x77535353) {}

LPVOID CIConListContainerElementUIEx::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"IconListContainerElementEx")) return static_cast<CIConListContainerElementUIEx*>(this);
  return CVirtualListItemUI::GetInterface(pstrName);
}

void CIConListContainerElementUIEx::SetOwner(CControlUI* pOwner) {
  m_pOwner = pOwner ? static_cast<CIConListUIEx*>(pOwner->GetInterface(L"IconListEx")) : nullptr;
}

void CIConListContainerElementUIEx::SetVisible(bool bVisible) {
  CContainerUI::SetVisible(bVisible);
  // Asks IsVisible after the base call, so the resulting state counts, not the argument. The flag
  // is cleared first, so the tile no longer reads as selected while SelectItem(-1) runs.
  if (!IsVisible() && m_bSelected) {
    m_bSelected = false;
    if (m_pOwner) m_pOwner->SelectItem(-1);
  }
}

void CIConListContainerElementUIEx::SetEnabled(bool bEnable) {
  CContainerUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

void CIConListContainerElementUIEx::Invalidate() {
  if (!IsVisible()) return;
  // Only the part inside the container's client area, clipped by every ancestor.
  RECT rc = m_rcItem;
  for (CControlUI* p = GetParent(); p; p = p->GetParent()) {
    RECT clip = p->GetPos();
    if (auto* c = static_cast<CContainerUI*>(p->GetInterface(L"Container"))) clip = listutil::Deflate(clip, c->GetInset());
    // A tile at 0,0,130,124 in a container whose client area ends at y 100 gives 0,0,130,100. An
    // empty intersection means nothing of the tile shows, so nothing is repainted.
    if (!IntersectRect(&rc, &rc, &clip)) return;
  }
  if (m_pManager) m_pManager->Invalidate(rc);
}

void CIConListContainerElementUIEx::SetbVisibleEdit(bool on) {
  // Repeating the current state does nothing: filling the edit a second time would overwrite what
  // the user has typed.
  if (m_bRename == on) return;
  m_bRename = on;
  // Children are found by position: 1 is the name label, 2 the rename panel, whose fifth child is
  // the edit. A template must keep this order; a missing child is skipped.
  CControlUI* label = GetItemAt(1);
  CControlUI* panel = GetItemAt(2);
  if (on) {
    CStdString name;
    if (label) {
      name = label->GetText();
      label->SetVisible(false);
    }
    if (panel) panel->SetVisible(true);
    // Only the last extension is left out: "photo.tar.gz" is edited as "photo.tar", and a name
    // without a dot stays whole. With ".ini" the dot is at 0 and the edit starts empty.
    const int dot = name.ReverseFind(L'.');
    if (dot >= 0) name = name.Left(dot);
    auto* holder = panel ? static_cast<CContainerUI*>(panel->GetInterface(L"Container")) : nullptr;
    if (CControlUI* edit = holder ? holder->GetItemAt(4) : nullptr) edit->SetText(name);
  } else {
    if (panel) panel->SetVisible(false);
    if (label) label->SetVisible(true);
  }
}

void CIConListContainerElementUIEx::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  // The normal image is matched as normaliamge, letter for letter; a layout that writes
  // normalimage reaches the base class instead.
  if (n == L"canselect") SetCanSel(attr::ParseBool(pstrValue));
  else if (n == L"normaliamge") SetNormalImage(pstrValue);
  else if (n == L"hotimage") SetHotImage(pstrValue);
  else if (n == L"selectimage") SetSelectImage(pstrValue);
  else CVirtualListItemUI::SetAttribute(pstrName, pstrValue);
}

void CIConListContainerElementUIEx::DrawItemBk(HDC hDC, const RECT& rcItem) {
  if (!m_pOwner) return;
  TListInfoUI* info = m_pOwner->GetListInfo();
  const bool hot = (m_uButtonState & UISTATE_HOT) != 0;
  // Later assignments win: disabled beats selected, and selected beats hot. A colour of 0 means no
  // fill.
  DWORD color = hot ? info->dwHotBkColor : info->dwBkColor;
  if (m_bSelected) color = info->dwSelectedBkColor;
  if (!IsEnabled()) color = info->dwDisabledBkColor;
  if (color != 0) CRenderEngine::DrawColor(hDC, rcItem, GetAdjustColor(color));
  auto line = [&] {
    if (info->dwLineColor != 0)
      CRenderEngine::DrawLine(hDC, RECT{rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom - 1}, 1,
                              GetAdjustColor(info->dwLineColor));
  };
  // Images follow the same ranking over the fill, and the tile's own selected or hot image is
  // tried before the list's. A drawn disabled image returns without the line along the bottom
  // edge.
  if (!IsEnabled() && listutil::DrawOrForget(this, hDC, info->sDisabledImage)) return;
  if (m_bSelected && (listutil::DrawOrForget(this, hDC, m_sSelectImage) || listutil::DrawOrForget(this, hDC, info->sSelectedImage))) {
    line();
    return;
  }
  if (hot && (listutil::DrawOrForget(this, hDC, m_sHotImage) || listutil::DrawOrForget(this, hDC, info->sHotImage))) {
    line();
    return;
  }
  if (!m_sBkImage.IsEmpty()) {
    // The tile's own background shows on even indexes: 2 draws it, 3 does not. Either way the
    // list's background is passed over and the normal image comes next.
    if (m_iIndex % 2 == 0) listutil::DrawOrForget(this, hDC, m_sBkImage);
  } else if (listutil::DrawOrForget(this, hDC, info->sBkImage)) {
    line();
    return;
  }
  listutil::DrawOrForget(this, hDC, m_sNormalImage);
  line();
}

void CIConListContainerElementUIEx::PaintSelect(HDC hDC, const RECT& rc) {
  if (m_bSelected && m_pOwner) {
    TListInfoUI* info = m_pOwner->GetListInfo();
    if (info->dwSelectedBkColor != 0) CRenderEngine::DrawColor(hDC, rc, GetAdjustColor(info->dwSelectedBkColor));
    if (!info->sSelectedImage.IsEmpty()) {
      if (CRenderEngine::DrawImageString(hDC, m_pManager, rc, rc, info->sSelectedImage)) return;
      // The list info is shared by the list's tiles, so emptying the string after a failed draw
      // stops them all from trying it again. This tile then goes on to the base paint, which a
      // drawn image skips.
      info->sSelectedImage.Empty();
    }
  }
  CContainerUI::DoPaint(hDC, rc);
}

bool CIConListContainerElementUIEx::CommonEvent(TEventUI& event) {
  CIConListUIEx* list = m_pOwner;
  switch (event.Type) {
    case UIEVENT_KEYDOWN:
      return ActivateOnEnter(event);
    case UIEVENT_MOUSELEAVE:
      // Leaving into one of the tile's own children is no leaving.
      if (ctlutil::InRect(m_rcItem, event.ptMouse)) return true;
      // While a press is in progress, leaving a tile is part of the list's drag selection;
      // otherwise only the hot look goes, with a repaint if it was there.
      if (list->m_bButtonState) {
        list->UnSelectMoveTemp();
      } else if (m_uButtonState & UISTATE_HOT) {
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
      }
      return true;
    case UIEVENT_MOUSEENTER:
      if (list->m_bButtonState) {
        list->SelectMoveTemp(m_iIndex);
        return true;
      }
      // Reached only when no press is in progress. The list's button state is left alone only if
      // the left button is held and the tile or its list has the focus.
      if (LeftButtonUp() || (!IsFocused() && !ListHasFocus(list))) list->SetLButtonState(false);
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return true;
    default:
      return false;
  }
}

void CIConListContainerElementUIEx::DoEvent(TEventUI& event) {
  // From here on a return ends the event in the tile, while a break passes it to the list, as for
  // a press on a disabled tile.
  if (Prologue(event)) return;
  CIConListUIEx* list = m_pOwner;
  switch (event.Type) {
    case UIEVENT_DBLCLICK:
      if (!IsEnabled()) return;
      if (!m_bSelected) list->SelectItem(m_iIndex, false);
      SendItemNotify(L"itemdbclick", UINOTIFY_ITEMDBCLICK, static_cast<WPARAM>(m_iIndex), true);
      return;
    case UIEVENT_BUTTONDOWN:
      if (!IsEnabled() || !ctlutil::InRect(m_rcItem, event.ptMouse)) break;
      SendItemNotify(L"itemclick", UINOTIFY_ITEMCLICK, 0, false);
      list->SetStartPoint(POINT{0, 0});
      // Single selection is tested first, so modifiers have no effect there. Ctrl comes before
      // Shift, so Ctrl+Shift acts as Ctrl.
      if (list->m_bSingleSel) {
        if (!m_bSelected) list->SelectItem(m_iIndex, false);
      } else if (event.wKeyState & MK_CONTROL) {
        if (m_bSelected) list->UnSelectItem(m_iIndex, true);
        else list->SelectMultiItem(m_iIndex, false, true);
      } else if (event.wKeyState & MK_SHIFT) {
        list->SetEndItem(m_iIndex, true);
      } else if (m_bSelected) {
        // A press on one of several selected tiles waits for the release.
        if (list->GetSelectItemCount() > 1) m_bPending = true;
      } else {
        list->SelectItem(m_iIndex, false);
      }
      list->m_bButtonState = true;
      Invalidate();
      return;
    case UIEVENT_BUTTONUP:
      // With three tiles selected, a press on one only sets m_bPending, and a release inside it
      // then calls SelectItem; a release elsewhere just drops the flag. The test reads
      // m_bButtonState, so it must precede SetLButtonState(false).
      if (m_bPending && ctlutil::InRect(m_rcItem, event.ptMouse) &&
          (!list->m_bButtonState || list->GetSelectItemCount() > 1))
        list->SelectItem(m_iIndex, false);
      m_bPending = false;
      if (IsEnabled()) list->SetLButtonState(false);
      return;
    case UIEVENT_RBUTTONDOWN:
      SendItemNotify(L"itemrbuttonclick", UINOTIFY_ITEMRBUTTONCLICK, static_cast<WPARAM>(m_iIndex), true);
      if (!m_bSelected) list->SelectItem(m_iIndex, false);
      Invalidate();
      return;
    default:
      break;
  }
  list->DoEvent(event);
}

// ---------------------------------------------------------------- photo-backup tile

LPCTSTR CIConPhotoBackupListContainerElementUI::GetClass() const {
  return OwnerClassOr(L"IConPhotoBackupListContainerElementUI");
}

LPVOID CIConPhotoBackupListContainerElementUI::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"IConPhotoBackupListContainerElement"))
    return static_cast<CIConPhotoBackupListContainerElementUI*>(this);
  return CIConListContainerElementUIEx::GetInterface(pstrName);
}

void CIConPhotoBackupListContainerElementUI::DoEvent(TEventUI& event) {
  if (Prologue(event)) return;
  CIConListUIEx* list = m_pOwner;
  // Clicks toggle the tile in and out of the selection, like a check box.
  auto toggle = [&] {
    if (m_bSelected) list->UnSelectItem(m_iIndex, true);
    else list->SelectMultiItem(m_iIndex, false, true);
  };
  switch (event.Type) {
    case UIEVENT_DBLCLICK:
      if (IsEnabled()) SendItemNotify(L"itemdbclick", UINOTIFY_ITEMDBCLICK, static_cast<WPARAM>(m_iIndex), true);
      return;
    case UIEVENT_BUTTONDOWN:
      if (!IsEnabled() || !ctlutil::InRect(m_rcItem, event.ptMouse)) break;
      SendItemNotify(L"itemclick", UINOTIFY_ITEMCLICK, 0, false);
      list->SetStartPoint(POINT{0, 0});
      if (list->m_bSingleSel) {
        if (!m_bSelected) list->SelectItem(m_iIndex, false);
      } else if (event.wKeyState & MK_CONTROL) {
        toggle();
      } else if (event.wKeyState & MK_SHIFT) {
        list->SetEndItem(m_iIndex, true);
      } else if (m_bSelected && list->GetSelectItemCount() == 1) {
        // The only selected tile is let go at once. With more selected the release decides: if 2,
        // 5 and 7 are selected, a click on 5 toggles it off and leaves 2 and 7.
        list->UnSelectItem(m_iIndex, true);
      } else if (m_bSelected) {
        m_bPending = true;
      } else {
        list->SelectMultiItem(m_iIndex, false, true);
      }
      list->m_bButtonState = true;
      Invalidate();
      return;
    case UIEVENT_BUTTONUP:
      if (m_bPending && ctlutil::InRect(m_rcItem, event.ptMouse) &&
          (!list->m_bButtonState || list->GetSelectItemCount() > 1))
        toggle();
      m_bPending = false;
      if (IsEnabled()) list->SetLButtonState(false);
      return;
    case UIEVENT_RBUTTONDOWN:
      SendItemNotify(L"itemrbuttonclick", UINOTIFY_ITEMRBUTTONCLICK, static_cast<WPARAM>(m_iIndex), true);
      if (!m_bSelected) list->SelectMultiItem(m_iIndex, false, true);
      Invalidate();
      return;
    default:
      break;
  }
  list->DoEvent(event);
}

}  // namespace DuiLib
