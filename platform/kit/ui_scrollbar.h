/*
 * Holds a bar's range, position and part rectangles, and the press state that lets one mouse event
 * continue what an earlier one began. The rectangles are derived values: SetPos computes them, and
 * hit tests and painting read them. A container can be attached as owner; scrolling by the user
 * then goes through it.
 */
#pragma once
// The scroll bar of containers and lists: optional arrow buttons, a track and
// a thumb; with no pictures it draws a slim rounded thumb.
#include "platform/kit/ui_control.h"

namespace DuiLib {

class CContainerUI;

class UILIB_API CScrollBarUI : public CControlUI {
 public:
  static constexpr int kDefaultSize = 10;

  CScrollBarUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CContainerUI* GetOwner() const;
  void SetOwner(CContainerUI* pOwner);

  void SetVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  void SetFocus() override;

  bool IsHorizontal() const;
  void SetHorizontal(bool bHorizontal = true);
  int GetScrollRange() const;
  void SetScrollRange(int nRange);
  int GetScrollPos() const;
  void SetScrollPos(int nPos);
  int GetLineSize() const;
  void SetLineSize(int nSize);

  bool GetShowButton1() const;
  void SetShowButton1(bool bShow);
  bool GetShowButton2() const;
  void SetShowButton2(bool bShow);

  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

  RECT GetThumbRect() const { return m_rcThumb; }

 protected:
  // Expects an array of four pictures in state order; "thumb" allows the drawn fallback when none
  // can be used.
  void PaintPart(HDC hDC, const RECT& rc, UINT state, CStdString* images, bool thumb);
  void Scroll(int delta);
  int TrackLength() const;
  int ThumbLength() const;

  bool m_bHorizontal = false;
  // The highest position, not the content length: positions run from 0 to this value inclusive.
  int m_nRange = 100;
  int m_nScrollPos = 0;
  // Distance of one button step; SetLineSize keeps it at 1 or more.
  int m_nLineSize = 8;
  CContainerUI* m_pOwner = nullptr;
  // Pointer at the moment the thumb was grabbed; together with m_nLastScrollPos it is the fixed
  // base of a drag.
  POINT m_ptLastMouse{};
  int m_nLastScrollPos = 0;
  int m_nLastScrollOffset = 0;
  // Timer ticks since the press.
  int m_nScrollRepeatDelay = 0;
  bool m_bShowButton1 = false;
  bool m_bShowButton2 = false;
  RECT m_rcButton1{};
  RECT m_rcButton2{};
  RECT m_rcThumb{};
  UINT m_uButton1State = 0;
  UINT m_uButton2State = 0;
  UINT m_uThumbState = 0;
  // normal, hot, pushed, disabled
  CStdString m_button1Images[4];
  CStdString m_button2Images[4];
  CStdString m_thumbImages[4];
  CStdString m_railImages[4];
  CStdString m_bkImages[4];
  DWORD m_dwThumbColor = 0xFFC4C8CF;
  DWORD m_dwThumbHotColor = 0xFFA9AEB7;
  DWORD m_dwThumbPushedColor = 0xFF8F959E;
};

}  // namespace DuiLib
