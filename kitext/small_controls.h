#pragma once
// Small controls of the kit extensions: a progress bar with a second amount
// after the first, a button and a label that size themselves to their text,
// and a progress shown as a share of a circle.
#include "platform/kit/ui_controls.h"

namespace DuiLib {

// XML tag "TwoPorgress".
class UILIB_API CTwoFgPorgressUI : public CProgressUI {
 public:
  CTwoFgPorgressUI();
  ~CTwoFgPorgressUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetTwoValue(int nValue);
  int GetTwoValue() const;
  void SetTwoFgImage(LPCTSTR pStrImage, bool bRepaint);
  LPCTSTR GetTwoFgImage() const;

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  int m_nTwoValue = 0;
  CStdString m_sTwoFgImage;
  CStdString m_sTwoFgImageModify;
};

// Measures its text on the desktop's DC; without a desktop the text counts as 0.
UILIB_API SIZE MeasureTextOnDesktop(CPaintManagerUI* pManager, const CStdString& text, int font, UINT style,
                                    int width);

// XML tag "TextButton"; the frameless window treats it as a button of the caption.
class UILIB_API CTextButton : public CButtonUI {
 public:
  ~CTextButton() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  SIZE EstimateSize(SIZE szAvailable) override;
};

// XML tag "TextLabel".
class UILIB_API CTextLabel : public CLabelUI {
 public:
  ~CTextLabel() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
};

// XML tag "CircleProgress": the value's share of the maximum as an arc from
// twelve o'clock clockwise over a full ring; the text, if any, in the middle.
// Attributes besides the progress bar's: "ringcolor" (the whole ring),
// "arccolor" (the done part), "ringwidth" (pixels).
class UILIB_API CCircleProgressUI : public CProgressUI {
 public:
  CCircleProgressUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  // The drawn share of the circle, 0 to 1.
  double GetShare() const;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  DWORD m_dwRingColor = 0xFFE3E7EE;
  DWORD m_dwArcColor = 0xFF2F80ED;
  int m_nRingWidth = 3;
};

}  // namespace DuiLib
