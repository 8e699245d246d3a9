#pragma once
// A scrolling bar (ticker), a button that grows while the mouse is over it,
// a button meant to sit inside another element, and an option whose
// selected picture is painted above its neighbours.
#include "platform/kit/UIlib.h"

namespace DuiLib {

// Contents wider than the bar scroll to the left, 5 pixels every 120 ms, once.
class UILIB_API CAnimationBar : public CHorizontalLayoutUI, public CUIAnimation {
 public:
  static constexpr int kAnimationId = 256;

  CAnimationBar();
  ~CAnimationBar() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  // A new layout puts the contents back at their start and scrolls them again from 0.
  void SetPos(RECT rc) override;
  void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) override;
  void OnAnimationStart(int, bool) override {}
  void OnAnimationStop(int nAnimationID) override;

  void OnTimer(int id);
  // Moves the contents to the wanted position.
  void ScrollPos();
  int GetScrollPosition() const { return m_nPos; }
  int GetMaxPosition() const { return m_nMax; }

 private:
  int m_nPos = 0;
  int m_nMax = 0;
  int m_nApplied = 0;
  bool m_bLoop = false;
  int m_nStep = 5;
  int m_nInterval = 120;
  bool m_bUpdateParentAtStop = false;
};

// A button that grows by 10 pixels on every side in five steps while hot and
// shrinks back when the mouse leaves, painted above its neighbours meanwhile.
class UILIB_API CButtonAniUI : public CButtonUI {
 public:
  static constexpr UINT kShrinkTimer = 256;
  static constexpr UINT kGrowTimer = 257;

  void DoEvent(TEventUI& event) override;
  void DoPostPaint(HDC hDC, const RECT& rcPaint) override;
  bool IsGrowing() const { return m_bGrowing; }
  bool IsShrinking() const { return m_bShrinking; }
  int GetStepCount() const { return m_nSteps; }

 private:
  RECT m_rcSaved{};
  bool m_bAnimate = true;
  bool m_bGrowing = false;
  bool m_bShrinking = false;
  UINT m_uPeriod = 25;
  int m_nStep = 2;
  int m_nFinal = 10;
  int m_nSteps = 0;
};

// XML tag "ButtonElementUI": a button inside a row or menu entry. It keeps a
// button state of its own and passes its mouse events on to its parent
// (button presses and releases with wParam 2).
class UILIB_API CButtonElement : public CButtonUI {
 public:
  CButtonElement();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  bool Activate() override;
  void DoEvent(TEventUI& event) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;
  UINT GetElementState() const { return m_uState; }

 protected:
  void RefreshState();

  UINT m_uState = 0;
  TEventUI m_lastDown{};
};

// XML tag "OptionDelay": an option painted once more after every other
// control while it is selected.
class UILIB_API COptionDelayUI : public COptionUI {
 public:
  ~COptionDelayUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  bool Activate() override;
  using COptionUI::Selected;
  void Selected(bool bSelected, bool bNotify, bool bRepaint) override;
  void DoPostPaint(HDC hDC, const RECT& rcPaint) override;
};

}  // namespace DuiLib
