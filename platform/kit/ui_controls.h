#pragma once
// The stock leaf controls: label, text, button, option, check box, progress
// bar, slider.
#include <vector>

#include "platform/kit/ui_control.h"
#include "platform/kit/ui_styled_text.h"

namespace DuiLib {

class UILIB_API CLabelUI : public CStyledTextUI<CControlUI> {
 public:
  CLabelUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(HDC hDC) override;

 protected:
  // Applies the layouts' "align"/"valign" words to a DT_ style.
  static UINT ApplyAlign(UINT style, LPCTSTR value);
  static UINT ApplyVAlign(UINT style, LPCTSTR value);
};

// A label with several lines and clickable HTML links ("link" notification).
class UILIB_API CTextUI : public CLabelUI {
 public:
  static constexpr int kMaxLinks = 8;
  CTextUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  CStdString* GetLinkContent(int iIndex);
  void DoEvent(TEventUI& event) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void PaintText(HDC hDC) override;

 protected:
  int m_nLinks = 0;
  RECT m_rcLinks[kMaxLinks]{};
  CStdString m_sLinks[kMaxLinks];
  int m_nHoverLink = -1;
};

class UILIB_API CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;

  LPCTSTR GetNormalImage();
  void SetNormalImage(LPCTSTR pStrImage);
  LPCTSTR GetHotImage();
  void SetHotImage(LPCTSTR pStrImage);
  LPCTSTR GetPushedImage();
  void SetPushedImage(LPCTSTR pStrImage);
  LPCTSTR GetFocusedImage();
  void SetFocusedImage(LPCTSTR pStrImage);
  LPCTSTR GetDisabledImage();
  void SetDisabledImage(LPCTSTR pStrImage);
  LPCTSTR GetForeImage();
  void SetForeImage(LPCTSTR pStrImage);
  LPCTSTR GetHotForeImage();
  void SetHotForeImage(LPCTSTR pStrImage);
  void SetHotBkColor(DWORD dwColor);
  DWORD GetHotBkColor() const;
  void SetHotTextColor(DWORD dwColor);
  DWORD GetHotTextColor() const;
  void SetPushedTextColor(DWORD dwColor);
  DWORD GetPushedTextColor() const;
  void SetFocusedTextColor(DWORD dwColor);
  DWORD GetFocusedTextColor() const;
  UINT GetButtonState() const { return m_uButtonState; }

  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(HDC hDC) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintBorder(HDC hDC) override;

 protected:
  // Draws the image; a picture that fails is forgotten. True when drawn.

  UINT m_uButtonState = 0;
  DWORD m_dwHotBkColor = 0;
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  DWORD m_dwFocusedTextColor = 0;
  CStdString m_sNormalImage;
  CStdString m_sHotImage;
  CStdString m_sHotForeImage;
  CStdString m_sPushedImage;
  CStdString m_sPushedForeImage;
  CStdString m_sFocusedImage;
  CStdString m_sDisabledImage;
};

// Whether the control with the keyboard in `pm` is a push button (not an
// option or a check box), which Enter presses as Space does: then Enter is
// that button's alone, not its window's as well.
UILIB_API bool PushButtonHasKeyboard(CPaintManagerUI& pm);

// A button with a selected state that may belong to a named group of its
// paint manager, of which one member is selected: the group membership, kept
// across manager changes, and the selected state's pictures and colours.
class UILIB_API CSelectableButtonUI : public CButtonUI {
 public:
  ~CSelectableButtonUI() override;

  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  void SetEnabled(bool bEnable = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

  LPCTSTR GetGroup() const;
  bool IsSelected() const;

  LPCTSTR GetSelectedImage() const;
  void SetSelectedImage(LPCTSTR pStrImage);
  LPCTSTR GetSelectedHotImage() const;
  void SetSelectedHotImage(LPCTSTR pStrImage);
  void SetSelectedTextColor(DWORD dwTextColor);
  // The paint manager's font colour when none is set.
  DWORD GetSelectedTextColor();
  void SetSelectedBkColor(DWORD dwBkColor);
  DWORD GetSelectBkColor() const;

 protected:
  CSelectableButtonUI() = default;
  // Moves the button into the group pStrGroupName (null or empty: out of
  // any), leaving the one before; false when it is there already.
  bool ChangeGroup(LPCTSTR pStrGroupName);
  // The state and the button state's selected bit, nothing told.
  void SetSelectedState(bool bSelected);
  // The group's other members as the manager lists them now.
  std::vector<CControlUI*> GroupMates() const;

  bool m_bSelected = false;
  CStdString m_sGroupName;
  DWORD m_dwSelectedBkColor = 0;
  DWORD m_dwSelectedTextColor = 0;
  CStdString m_sSelectedImage;
  CStdString m_sSelectedHotImage;
};

// A button with a selected state, alone or in a group of which one is selected.
//
// One click flips the option exactly once, whatever its "click" handler does:
// when the handler already set the state itself (as a settings window does
// with Selected(!IsSelected(), false, false)), the click does not flip it back.
class UILIB_API COptionUI : public CSelectableButtonUI {
 public:
  COptionUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool Activate() override;

  void SetGroup(LPCTSTR pStrGroupName = nullptr);
  // Sets the state; bNotify sends "selectchanged" (80, wParam = the new
  // state); selecting a grouped option unselects the rest of its group
  // without their notifications; bRepaint repaints.
  virtual void Selected(bool bSelected, bool bNotify, bool bRepaint);
  void Selected(bool bSelected, bool bNotify = true) { Selected(bSelected, bNotify, true); }

  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;
  void PaintText(HDC hDC) override;
};

class UILIB_API CCheckBoxUI : public COptionUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetCheck(bool bCheck, bool bNotify = true);
  bool GetCheck() const;
};

class UILIB_API CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool IsHorizontal() const;
  void SetHorizontal(bool bHorizontal = true);
  bool IsStretchForeImage() const;
  void SetStretchForeImage(bool bStretchForeImage = true);
  int GetMinValue() const;
  void SetMinValue(int nMin);
  int GetMaxValue() const;
  void SetMaxValue(int nMax);
  int GetValue() const;
  void SetValue(int nValue);
  LPCTSTR GetForeImage() const;
  void SetForeImage(LPCTSTR pStrImage);

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  bool m_bHorizontal = true;
  bool m_bStretchForeImage = true;
  int m_nMax = 100;
  int m_nMin = 0;
  int m_nValue = 0;
  CStdString m_sForeImage;
  CStdString m_sForeImageModify;
};

class UILIB_API CSliderUI : public CProgressUI {
 public:
  CSliderUI();
  LPCTSTR GetClass() const override;
  UINT GetControlFlags() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetEnabled(bool bEnable = true) override;
  int GetChangeStep() const;
  void SetChangeStep(int step);
  void SetThumbSize(SIZE szXY);
  RECT GetThumbRect() const;
  LPCTSTR GetThumbImage() const;
  void SetThumbImage(LPCTSTR pStrImage);
  LPCTSTR GetThumbHotImage() const;
  void SetThumbHotImage(LPCTSTR pStrImage);
  LPCTSTR GetThumbPushedImage() const;
  void SetThumbPushedImage(LPCTSTR pStrImage);

  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(HDC hDC) override;

 protected:
  int ValueAt(POINT pt) const;

  SIZE m_szThumb{10, 10};
  UINT m_uButtonState = 0;
  int m_nStep = 1;
  CStdString m_sThumbImage;
  CStdString m_sThumbHotImage;
  CStdString m_sThumbPushedImage;
};

}  // namespace DuiLib
