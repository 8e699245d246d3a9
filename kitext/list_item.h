#pragma once
// What every item of a list owner among the kit extensions keeps and does
// alike: its index and selected flag, the events it hands to its owner, and
// the colours and text of the owner's list info. TControl is the control
// the item is; the owner (GetOwner, SetOwner) and the painting are the
// item's own.
#include "kitext/list_util.h"
#include "platform/kit/ui_list.h"
#include "platform/kit/ui_render.h"

namespace DuiLib {

template <class TControl>
class UILIB_API CListItemBase : public TControl, public IListItemUI {
 public:
  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int iIndex) override { m_iIndex = iIndex; }
  bool IsSelected() const override { return m_bSelected; }
  bool IsExpanded() const override { return false; }
  bool Expand(bool = true) override { return false; }

  // False on a disabled item; a change repaints when bInvalidate says so.
  bool Select(bool bSelect = true, bool bInvalidate = true) override {
    if (!this->IsEnabled()) return false;
    if (m_bSelected != bSelect) {
      m_bSelected = bSelect;
      if (bInvalidate) this->Invalidate();
    }
    return true;
  }

  // An item hidden while selected is unselected, and its owner selects none.
  void SetVisible(bool bVisible = true) override {
    CControlUI::SetVisible(bVisible);
    if (this->IsVisible() || !m_bSelected) return;
    m_bSelected = false;
    if (IListOwnerUI* owner = GetOwner()) owner->SelectItem(-1, false);
  }

  // "selected" (whatever its value) selects the item; every other name is
  // the base control's.
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override {
    if (listutil::NameIs(pstrName, L"selected")) Select(true, true);
    else CControlUI::SetAttribute(pstrName, pstrValue);
  }

 protected:
  // With mouse input off, mouse events go to the owner: true when it went.
  bool PassMouseToOwner(TEventUI& event) {
    if (this->IsMouseEnabled() || !listutil::IsMouse(event)) return false;
    PassToOwner(event);
    return true;
  }
  // The owner has the event (the base control when there is none).
  void PassToOwner(TEventUI& event) {
    if (IListOwnerUI* owner = GetOwner()) owner->DoEvent(event);
    else CControlUI::DoEvent(event);
  }
  // Enter on an enabled item activates it: true when it did.
  bool ActivateOnEnter(const TEventUI& event) {
    if (event.chKey != VK_RETURN || !this->IsEnabled()) return false;
    this->Activate();
    this->Invalidate();
    return true;
  }

  // The background colour: the item colour on even rows, the hot, selected
  // and disabled colours over it (the later wins); 0 for none.
  DWORD ItemBkColor(const TListInfoUI& info, bool hot) const {
    DWORD bk = m_iIndex % 2 == 0 ? info.dwBkColor : 0;
    if (hot) bk = info.dwHotBkColor;
    if (m_bSelected) bk = info.dwSelectedBkColor;
    if (!this->IsEnabled()) bk = info.dwDisabledBkColor;
    return bk;
  }
  DWORD ItemTextColor(const TListInfoUI& info, bool hot) const {
    DWORD color = info.dwTextColor;
    if (hot) color = info.dwHotTextColor;
    if (m_bSelected) color = info.dwSelectedTextColor;
    if (!this->IsEnabled()) color = info.dwDisabledTextColor;
    return color;
  }
  // The line along the item's bottom row, when the list info has a colour.
  void DrawItemLine(HDC hDC, const RECT& rc, const TListInfoUI& info) {
    if (info.dwLineColor == 0) return;
    RECT line{rc.left, rc.bottom - 1, rc.right, rc.bottom - 1};
    CRenderEngine::DrawLine(hDC, line, 1, this->GetAdjustColor(info.dwLineColor));
  }
  // The item's text on one line in rc, in the list info's font, style and
  // colour for its state, as kit HTML when the list info says so.
  void DrawInfoText(HDC hDC, const RECT& rc, const TListInfoUI& info, bool hot) {
    listutil::DrawLineText(hDC, this->m_pManager, rc, this->m_sText, ItemTextColor(info, hot), info.nFont,
                           info.uTextStyle, info.bShowHtml);
  }

  int m_iIndex = -1;
  bool m_bSelected = false;
};

}  // namespace DuiLib
