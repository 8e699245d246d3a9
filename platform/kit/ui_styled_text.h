#pragma once
// A control that draws its own text in a colour, font, style and padding of
// its own: the label and the kit extensions' cell strip. TControl is the
// control it is (a leaf or a layout); the painting is each control's own.
#include "platform/kit/ui_control.h"
#include "platform/kit/ui_manager.h"

namespace DuiLib {

namespace internal {
// Focus changes a control only notes; true when the event was one.
inline bool TrackFocus(const TEventUI& event, bool& focused) {
  if (event.Type != UIEVENT_SETFOCUS && event.Type != UIEVENT_KILLFOCUS) return false;
  focused = event.Type == UIEVENT_SETFOCUS;
  return true;
}
}  // namespace internal

template <class TControl>
class UILIB_API CStyledTextUI : public TControl {
 public:
  void SetTextStyle(UINT uStyle) {
    m_uTextStyle = uStyle;
    this->Invalidate();
  }
  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextColor(DWORD dwTextColor) {
    m_dwTextColor = dwTextColor;
    this->Invalidate();
  }
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(DWORD dwTextColor) {
    m_dwDisabledTextColor = dwTextColor;
    this->Invalidate();
  }
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetFont(int index) {
    m_iFont = index;
    this->Invalidate();
  }
  int GetFont() const { return m_iFont; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc) {
    m_rcTextPadding = rc;
    this->Invalidate();
  }
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetShowHtml(bool bShowHtml = true) {
    if (m_bShowHtml == bShowHtml) return;
    m_bShowHtml = bShowHtml;
    this->Invalidate();
  }

  // One line of the default font high unless the height is fixed.
  SIZE EstimateSize(SIZE szAvailable) override {
    if (this->m_cxyFixed.cy == 0 && this->m_pManager)
      return SIZE{this->m_cxyFixed.cx, this->m_pManager->GetDefaultFontInfo()->tm.tmHeight + 4};
    return CControlUI::EstimateSize(szAvailable);
  }
  // Focus changes are only noted; the rest is the plain control's.
  void DoEvent(TEventUI& event) override {
    if (internal::TrackFocus(event, this->m_bFocused)) return;
    CControlUI::DoEvent(event);
  }

 protected:
  // The colour for the control's state; the manager's defaults stand in for 0.
  DWORD StateTextColor() const {
    DWORD color = m_dwTextColor;
    DWORD disabled = m_dwDisabledTextColor;
    if (color == 0 && this->m_pManager) color = this->m_pManager->GetDefaultFontColor();
    if (disabled == 0 && this->m_pManager) disabled = this->m_pManager->GetDefaultDisabledColor();
    return this->IsEnabled() ? color : disabled;
  }
  // The control's rectangle less the text padding.
  RECT TextRect() const {
    RECT rc = this->m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    return rc;
  }
  // The text attributes both kinds share ("endellipsis", "pathellipsis",
  // "font", "textcolor", "disabledtextcolor", "textpadding", "showhtml");
  // false for any other name.
  bool SetTextAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    std::wstring_view n(pstrName ? pstrName : L"");
    if (n == L"endellipsis") {
      if (attr::ParseBool(pstrValue)) m_uTextStyle = (m_uTextStyle & ~DT_PATH_ELLIPSIS) | DT_END_ELLIPSIS;
      else m_uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (n == L"pathellipsis") {
      if (attr::ParseBool(pstrValue)) m_uTextStyle = (m_uTextStyle & ~DT_END_ELLIPSIS) | DT_PATH_ELLIPSIS;
      else m_uTextStyle &= ~DT_PATH_ELLIPSIS;
    } else if (n == L"font") {
      SetFont(attr::ToInt(pstrValue));
    } else if (n == L"textcolor") {
      SetTextColor(attr::ToColor(pstrValue));
    } else if (n == L"disabledtextcolor") {
      SetDisabledTextColor(attr::ToColor(pstrValue));
    } else if (n == L"textpadding") {
      SetTextPadding(attr::ToRect(pstrValue));
    } else if (n == L"showhtml") {
      SetShowHtml(attr::ParseBool(pstrValue));
    } else {
      return false;
    }
    return true;
  }

  DWORD m_dwTextColor = 0;
  DWORD m_dwDisabledTextColor = 0;
  int m_iFont = -1;
  UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
  RECT m_rcTextPadding{};
  bool m_bShowHtml = false;
};

}  // namespace DuiLib
