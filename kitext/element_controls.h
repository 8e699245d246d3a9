#pragma once
// Small layout, element and animation controls: a vertical layout that
// reports clicks, a horizontal layout sized by its children, an option, a
// button and a label meant to sit inside list rows (passing their mouse
// events to their parent), pages that slide in from the right, and a label
// whose background cycles through pictures.
#include <algorithm>
#include <vector>

#include "kitext/animated_controls.h"
#include "platform/kit/UIlib.h"

namespace DuiLib {

// XML tag "VerticalLayoutEx": sends "verticallayoutclick" (asynchronous) on a press.
class UILIB_API CVerticalLayoutExUI : public CVerticalLayoutUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  void DoEvent(TEventUI& event) override;
};

// XML tag "ChildHorizontalLayout": as wide as its children together.
class UILIB_API CChildHorizontalLayout : public CHorizontalLayoutUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
};

// XML tag "OptionElementUI".
class UILIB_API COptionElementUI : public COptionUI {
 public:
  COptionElementUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void PaintStatusImage(HDC hDC) override;
};

// XML tag "ButtonElementEx": activates on the press itself.
class UILIB_API CButtonElementEx : public CButtonElement {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
};

// XML tag "LabelElementUI": hands a button release to its parent (wParam 2).
class UILIB_API CLabelElement : public CLabelUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
};

// XML tag "AnimationCtrl": a tab layout whose current page slides in from the
// right and out to the right; selecting another page slides the current one
// out first.
class UILIB_API CAnimationCtrl : public CTabLayoutUI, public CUIAnimation {
 public:
  static constexpr int kShowId = 65537;
  static constexpr int kHideId = 2;

  CAnimationCtrl();
  ~CAnimationCtrl() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc) override;
  void SetVisible(bool bVisible = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  using CTabLayoutUI::SelectItem;
  // Second argument: show the control when it is hidden.
  bool SelectItem(int iIndex, bool bMakeVisible = true) override;
  void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) override;
  void OnAnimationStop(int nAnimationID) override;

  void ShowAnimation();
  void HideAnimation(bool hideRequested);
  void ResetShowAnimation();
  void ScrollPos();
  void SetAnimationStep(int step);
  void SetShowElapseTime(int ms);
  void SetHiddenElapseTime(int ms);
  void OnTimer(int id);

  int GetOffset() const { return m_nOffset; }
  int GetRange() const { return m_nRange; }

 private:
  static int Frames(int distance, int step) { return step > 0 ? (std::max(0, distance) + step - 1) / step : 0; }

  int m_nOffset = 0;
  int m_nRange = 0;
  int m_nApplied = 0;
  int m_nStep = 5;
  int m_nShowPeriod = 30;
  int m_nHidePeriod = 20;
  bool m_bResetPending = false;
  bool m_bSwitchPending = false;
  int m_nPendingPage = -1;
  bool m_bHidingForInvisibility = false;
  bool m_bHideRequested = false;
};

// XML tag "BackgroundAnimationControl": the background picture cycles
// through "listbkimages" every "Elapse" milliseconds.
class UILIB_API CBackgroundAnimationControlUI : public CLabelUI, public CUIAnimation {
 public:
  CBackgroundAnimationControlUI();
  ~CBackgroundAnimationControlUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkImage(HDC hDC) override;
  void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) override;

  // Appends the ";"-separated pictures and starts cycling when there are two or more.
  void SetListBkImages(LPCTSTR text);
  void SetElapseTime(UINT ms) { m_uPeriod = ms; }
  void OnTimer(int id);
  const std::vector<CStdString>& GetListBkImages() const { return m_images; }

 private:
  std::vector<CStdString> m_images;
  UINT m_uPeriod = 100;
};

}  // namespace DuiLib
