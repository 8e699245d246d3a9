#pragma once
// The base of every kit control: position and size rules, visibility,
// enabled and focus state, text, tooltip, background and border, events and
// painting, attributes from the layout.
#include "platform/kit/ui_base.h"

namespace DuiLib {

class UILIB_API CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();

  virtual CStdString GetName() const;
  virtual void SetName(LPCTSTR pstrName);
  virtual LPCTSTR GetClass() const;
  virtual LPVOID GetInterface(LPCTSTR pstrName);
  virtual UINT GetControlFlags() const;

  virtual bool Activate();
  virtual CPaintManagerUI* GetManager() const;
  virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
  virtual CControlUI* GetParent() const;

  // Text.
  virtual CStdString GetText() const;
  virtual void SetText(LPCTSTR pstrText);

  // Background and border.
  DWORD GetBkColor() const;
  void SetBkColor(DWORD dwBackColor);
  DWORD GetBkColor2() const;
  void SetBkColor2(DWORD dwBackColor);
  DWORD GetBkColor3() const;
  void SetBkColor3(DWORD dwBackColor);
  LPCTSTR GetBkImage();
  void SetBkImage(LPCTSTR pStrImage);
  DWORD GetBorderColor() const;
  void SetBorderColor(DWORD dwBorderColor);
  DWORD GetFocusBorderColor() const;
  void SetFocusBorderColor(DWORD dwBorderColor);
  bool IsColorHSL() const;
  void SetColorHSL(bool bColorHSL);
  int GetBorderSize() const;
  void SetBorderSize(int nSize);
  void SetBorderSize(RECT rc);
  SIZE GetBorderRound() const;
  void SetBorderRound(SIZE cxyRound);
  int GetBorderStyle() const;
  void SetBorderStyle(int nStyle);
  // Draws an image string with this control's rectangle; false on failure.
  bool DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);
  // Draws a picture of a state; one that cannot be drawn is forgotten so it
  // is not looked for again on every paint. False when nothing was drawn.
  bool DrawStateImage(HDC hDC, CStdString& image, LPCTSTR pStrModify = nullptr);

  // Position.
  virtual const RECT& GetPos() const;
  virtual void SetPos(RECT rc);
  virtual int GetWidth() const;
  virtual int GetHeight() const;
  virtual int GetX() const;
  virtual int GetY() const;
  virtual RECT GetPadding() const;
  virtual void SetPadding(RECT rcPadding);
  virtual SIZE GetFixedXY() const;
  virtual void SetFixedXY(SIZE szXY);  // float controls only
  virtual int GetFixedWidth() const;
  virtual void SetFixedWidth(int cx);
  virtual int GetFixedHeight() const;
  virtual void SetFixedHeight(int cy);
  virtual int GetMinWidth() const;
  virtual void SetMinWidth(int cx);
  virtual int GetMaxWidth() const;
  virtual void SetMaxWidth(int cx);
  virtual int GetMinHeight() const;
  virtual void SetMinHeight(int cy);
  virtual int GetMaxHeight() const;
  virtual void SetMaxHeight(int cy);
  virtual void SetRelativePos(SIZE szMove, SIZE szZoom);
  virtual void SetRelativeParentSize(SIZE sz);
  virtual bool IsRelativePos() const;

  // Tooltip, shortcut, context menu, user data.
  virtual CStdString GetToolTip() const;
  virtual void SetToolTip(LPCTSTR pstrText);
  virtual void SetToolTipWidth(int nWidth);
  virtual int GetToolTipWidth();
  virtual TCHAR GetShortcut() const;
  virtual void SetShortcut(TCHAR ch);
  virtual bool IsContextMenuUsed() const;
  virtual void SetContextMenuUsed(bool bMenuUsed);
  virtual const CStdString& GetUserData();
  virtual void SetUserData(LPCTSTR pstrText);
  virtual UINT_PTR GetTag() const;
  virtual void SetTag(UINT_PTR pTag);

  // State.
  virtual bool IsVisible() const;
  // Its own flag, whatever its parents show.
  bool IsVisibleItself() const { return m_bVisible; }
  virtual void SetVisible(bool bVisible = true);
  virtual void SetInternVisible(bool bVisible = true);  // set by the parent, not the layout
  virtual bool IsEnabled() const;
  virtual void SetEnabled(bool bEnable = true);
  virtual bool IsMouseEnabled() const;
  virtual void SetMouseEnabled(bool bEnable = true);
  virtual bool IsKeyboardEnabled() const;
  virtual void SetKeyboardEnabled(bool bEnable = true);
  virtual bool IsFocused() const;
  virtual void SetFocus();
  virtual bool IsFloat() const;
  virtual void SetFloat(bool bFloat = true);

  // Marks a child of a list cell strip as shown only while the mouse is over its row.
  void setAirLayout(bool bAir);
  bool IsAirLayout() const;
  // Rotates the drawing of the background image by the angle in degrees.
  void SetBitmapRotation(double degrees);
  double GetBitmapRotation() const;

  virtual CControlUI* FindControl(CControlUI* (*Proc)(CControlUI*, LPVOID), LPVOID pData, UINT uFlags);

  void Invalidate();
  bool IsUpdateNeeded() const;
  void NeedUpdate();
  void NeedParentUpdate();
  DWORD GetAdjustColor(DWORD dwColor);

  virtual void Init();
  virtual void DoInit();

  // Events reach DoEvent through Event.
  virtual void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);

  virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  // "name="value" name2="value2"" lists, as the layouts' default attributes.
  CControlUI* ApplyAttributeList(LPCTSTR pstrList);

  virtual SIZE EstimateSize(SIZE szAvailable);

  virtual void DoPaint(HDC hDC, const RECT& rcPaint);
  virtual void PaintBkColor(HDC hDC);
  virtual void PaintBkImage(HDC hDC);
  virtual void PaintStatusImage(HDC hDC);
  virtual void PaintText(HDC hDC);
  virtual void PaintBorder(HDC hDC);
  // Painted once more after every other control, while on the post-paint list.
  virtual void DoPostPaint(HDC hDC, const RECT& rcPaint);

  // The container's required content height; containers override.
  virtual void SetAllNeedHeight(int height);

  void SetVirtualWnd(LPCTSTR pstrValue);
  CStdString GetVirtualWnd() const;

 protected:
  // Sets UISTATE_FOCUSED and UISTATE_DISABLED of a state word from the control.
  void SyncFocusAndEnabled(UINT& state) const;
  // Keeps UISTATE_HOT of a state word in step with the mouse entering (an
  // enabled control) and leaving; true when the event was one of the two.
  bool TrackHot(const TEventUI& event, UINT& state);
  // Sets a field the control shows, and repaints.
  template <class T, class V>
  void SetShown(T& field, const V& value) {
    field = value;
    Invalidate();
  }
  // The same, nothing done when the field holds the value already.
  template <class T>
  void ChangeShown(T& field, T value) {
    if (field == value) return;
    SetShown(field, value);
  }
  // A null text is the empty one.
  void ChangeShown(CStdString& field, LPCTSTR value) { ChangeShown<CStdString>(field, value ? value : L""); }

  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  CStdString m_sVirtualWnd;
  CStdString m_sName;
  bool m_bUpdateNeeded = true;
  bool m_bMenuUsed = false;
  RECT m_rcItem{};
  RECT m_rcPadding{};
  SIZE m_cXY{};
  SIZE m_cxyFixed{};
  SIZE m_cxyMin{};
  SIZE m_cxyMax{9999, 9999};
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bKeyboardEnabled = true;
  bool m_bFocused = false;
  bool m_bFloat = false;
  bool m_bSetPos = false;  // guards against SetPos re-entering itself
  bool m_bAirLayout = false;
  double m_dRotation = 0;
  struct RelativePos {
    bool bRelative = false;
    SIZE szParent{};
    int nMoveXPercent = 0, nMoveYPercent = 0, nZoomXPercent = 0, nZoomYPercent = 0;
  } m_tRelativePos;

  CStdString m_sText;
  CStdString m_sToolTip;
  TCHAR m_chShortcut = 0;
  CStdString m_sUserData;
  UINT_PTR m_pTag = 0;
  int m_nTooltipWidth = 300;

  DWORD m_dwBackColor = 0;
  DWORD m_dwBackColor2 = 0;
  DWORD m_dwBackColor3 = 0;
  CStdString m_sBkImage;
  CStdString m_sForeImage;
  DWORD m_dwBorderColor = 0;
  DWORD m_dwFocusBorderColor = 0;
  bool m_bColorHSL = false;
  int m_nBorderSize = 0;
  int m_nBorderStyle = PS_SOLID;
  SIZE m_cxyBorderRound{};
  RECT m_rcPaint{};
  RECT m_rcBorderSize{};
};

}  // namespace DuiLib
