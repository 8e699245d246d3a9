#pragma once
// The slide switch, the segmented bar with its items, and the option that
// paints pictures for its selected states (the parts of tree nodes).
#include <functional>

#include "platform/kit/UIlib.h"

namespace DuiLib {

// XML tag "SlideSwitch": a thumb dragged along a track that slides to the
// nearer end when released, sending "slideswitch" (wParam 1 open, 0 closed).
class UILIB_API CSlideSwitchUI : public CControlUI, public CUIAnimation {
 public:
  static constexpr int kAnimationId = 272;

  CSlideSwitchUI();
  ~CSlideSwitchUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) override;

  // Non-zero opens; the thumb goes to the matching end of the track as it is now.
  void SetSwitchState(int state);
  int IsSwitchOpen() const { return m_nState; }
  void SetThumbPos(int pos) { m_nThumbPos = pos; }
  int GetThumbPos() const { return m_nThumbPos; }
  void SetThumbWidth(int width) { m_nThumbWidth = width; }
  int GetThumbWidth() const { return m_nThumbWidth; }
  RECT GetThumbRect() const;
  UINT GetButtonState() const { return m_uButtonState; }

  void SetThumbNormalImage(LPCTSTR image);
  LPCTSTR GetThumbNormalImage() const { return m_sThumbNormal; }
  void SetThumbHotImage(LPCTSTR image);
  LPCTSTR GetThumbHotImage() const { return m_sThumbHot; }
  void SetThumbPushedImage(LPCTSTR image);
  LPCTSTR GetThumbPushedImage() const { return m_sThumbPushed; }
  void SetBkCloseImage(LPCTSTR image);
  LPCTSTR GetBkCloseImage() const { return m_sBkClose; }
  void SetBkOpenImage(LPCTSTR image);
  LPCTSTR GetBkOpenImage() const { return m_sBkOpen; }

  void OnTimer(int id);

 private:
  int TrackRange() const;
  bool DrawPart(HDC hDC, CStdString& image, int left, int right);

  int m_nState = 0;
  CStdString m_sBkClose;
  CStdString m_sBkOpen;
  int m_nDragOrigin = 0;
  int m_nThumbPos = 0;
  int m_nThumbWidth = 15;
  int m_nSlideDistance = 0;
  int m_nStep = 5;
  int m_nPeriod = 10;
  UINT m_uButtonState = 0;
  CStdString m_sThumbNormal;
  CStdString m_sThumbHot;
  CStdString m_sThumbPushed;
  POINT m_ptLastMouse{};
};

class CSegmetationItemUI;

// XML tag "Segmetation": a horizontal bar whose items always fill its width;
// dragging an item's separator resizes it and its right-hand neighbour.
class UILIB_API CSegmetationUI : public CHorizontalLayoutUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  // Places the items so that they fill the bar (false: the bar is narrower
  // than their minimum widths and nothing moved).
  bool AllItemPos(RECT rc);
  void ResizeAround(CControlUI* sender);
};

// XML tag "SegmetationItem".
class UILIB_API CSegmetationItemUI : public CContainerUI {
 public:
  CSegmetationItemUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

  void SetDragable(bool dragable);
  bool IsDragable() const { return m_bDragable; }
  void SetSepWidth(int width) { m_nSepWidth = width; }
  int GetSepWidth() const { return m_nSepWidth; }
  void SetSepImage(LPCTSTR image);
  LPCTSTR GetSepImage() const { return m_sSepImage; }
  // The separator: the right edge for a width >= 0, the left edge for a negative one.
  RECT GetThumbRect() const;
  bool IsDragging() const { return (m_uState & UISTATE_CAPTURED) != 0; }

 private:
  // The separator widened by `by` pixels towards the item's inside.
  RECT GripRect(int by) const;

  CStdString m_sSepImage;
  POINT m_ptOrigin{};
  bool m_bDragable = false;
  UINT m_uState = 0;
  int m_nSepWidth = 4;
};

// XML tag "CustomizationOption": a selectable, groupable button that paints
// pictures for its selected states and no text.
class UILIB_API CCustomizationOptionUI : public CSelectableButtonUI {
 public:
  CCustomizationOptionUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool Activate() override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;

  // Applied (and told, with notify) even when the state does not change.
  void Selected(bool selected, bool notify = true);
  void SetGroup(LPCTSTR group);

  void SetSelectedPushedImage(LPCTSTR image);
  LPCTSTR GetSelectedPushedImage() const { return m_sSelectedPushedImage; }
  void SetForeImage(LPCTSTR image);
  LPCTSTR GetForeImage() const { return m_sOptionForeImage; }
  void SetSelectedForedImage(LPCTSTR image);
  LPCTSTR GetSelectedForedImage() const { return m_sSelectedForeImage; }

  // Told of every "selectchanged" this option sends, after the paint
  // manager's notifiers (how a tree view follows its nodes' parts).
  void SetSelectChangedHook(std::function<void(TNotifyUI&)> hook) { m_hook = std::move(hook); }

 private:
  void NotifySelectChanged(bool selected);

  std::function<void(TNotifyUI&)> m_hook;
  CStdString m_sSelectedPushedImage;
  CStdString m_sOptionForeImage;
  CStdString m_sSelectedForeImage;
};

}  // namespace DuiLib
