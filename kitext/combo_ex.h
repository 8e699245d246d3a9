#pragma once
// The icon combo: the kit's combo whose items can carry a delete button
// ("itemdelete", 34), whose clicked item can show an icon alternating
// between two pictures on repeated clicks, and whose open list moves the
// selection silently under the mouse so that only a click reports a
// choice ("itemselect", 32, exactly once per click).
#include "kitext/list_item.h"
#include "platform/kit/ui_combo.h"

namespace DuiLib {

// What an item asks of its combo (both the icon combo and the editable one).
class UILIB_API IComboExUI {
 public:
  virtual ~IComboExUI() = default;
  virtual bool ClickItem(int index, bool flag) = 0;
  virtual bool CheckItem(int index, bool flag) = 0;
  virtual bool RemoveItem(int index) = 0;
  virtual void SetBtnOffset(RECT rc) = 0;
  virtual RECT GetBtnOffset() const = 0;
  virtual SIZE GetBtnSize() const = 0;
  virtual void SetBtnNormalImage(LPCTSTR image) = 0;
  virtual LPCTSTR GetBtnNormalImage() const = 0;
  virtual void SetBtnHotImage(LPCTSTR image) = 0;
  virtual LPCTSTR GetBtnHotImage() const = 0;
  virtual void SetBtnPushedImage(LPCTSTR image) = 0;
  virtual LPCTSTR GetBtnPushedImage() const = 0;
  virtual void SetIconOffset(RECT rc) = 0;
  virtual RECT GetIconOffset() const = 0;
  virtual SIZE GetIconSize() const = 0;
  virtual void SetIconImage(LPCTSTR image) = 0;
  virtual LPCTSTR GetIconImage() const = 0;
  virtual void SetDescIconImage(LPCTSTR image) = 0;
  virtual LPCTSTR GetDescIconImage() const = 0;
};

// XML tag "ComboElement".
class UILIB_API CComboElementUI : public CListItemBase<CControlUI> {
 public:
  CComboElementUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool Activate() override;
  void SetPos(RECT rc) override;
  void DoEvent(TEventUI& event) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

  IListOwnerUI* GetOwner() override;
  void SetOwner(CControlUI* pOwner) override;
  void DrawItemText(HDC hDC, const RECT& rcItem) override;

  void CalBtnPos(HDC hDC, const RECT& rcItem);
  void CalIconPos(HDC hDC, const RECT& rcItem);
  void DrawBtn(HDC hDC, const RECT& rcItem);
  void DrawIcon(HDC hDC, const RECT& rcItem);
  void DrawItemBk(HDC hDC, const RECT& rcItem);
  void SetShowIcon(bool b);

  bool IsShowIcon() const { return m_bShowIcon; }
  int GetClickCount() const { return m_nClicks; }
  bool IsBtnShown() const { return m_bBtnShown; }
  RECT GetBtnRect() const { return m_rcBtn; }
  RECT GetIconRect() const { return m_rcIcon; }
  UINT GetButtonState() const { return m_uButtonState; }
  IComboExUI* GetComboOwner() const { return m_pCombo; }

 protected:
  UINT m_uButtonState = 0;
  IComboExUI* m_pCombo = nullptr;
  IListOwnerUI* m_pOwner = nullptr;
  RECT m_rcBtn{};
  RECT m_rcIcon{};
  bool m_bBtnShown = false;
  bool m_bShowIcon = false;
  int m_nClicks = 0;
};

// What the icon combo and the editable combo share: the kit's combo as the
// owner of combo items (their delete-button and icon settings, stored only),
// the face text settings, the shown index, the silent selection under the
// mouse and the delete request.
class UILIB_API CComboExBase : public CComboUI, public IComboExUI {
 public:
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool CheckItem(int index, bool flag) override;
  // Closes an open list and tells the host the item's delete button was
  // clicked; removing it is the host's decision.
  bool RemoveItem(int index) override;

  void SetBtnOffset(RECT rc) override { m_rcBtnOffset = rc; }
  RECT GetBtnOffset() const override { return m_rcBtnOffset; }
  SIZE GetBtnSize() const override { return m_szBtn; }
  void SetBtnSize(SIZE sz) { m_szBtn = sz; }
  void SetBtnNormalImage(LPCTSTR image) override { m_sBtnNormal = image; }
  LPCTSTR GetBtnNormalImage() const override { return m_sBtnNormal; }
  void SetBtnHotImage(LPCTSTR image) override { m_sBtnHot = image; }
  LPCTSTR GetBtnHotImage() const override { return m_sBtnHot; }
  void SetBtnPushedImage(LPCTSTR image) override { m_sBtnPushed = image; }
  LPCTSTR GetBtnPushedImage() const override { return m_sBtnPushed; }
  void SetIconOffset(RECT rc) override { m_rcIconOffset = rc; }
  RECT GetIconOffset() const override { return m_rcIconOffset; }
  SIZE GetIconSize() const override { return m_szIcon; }
  void SetIconSize(SIZE sz) { m_szIcon = sz; }
  void SetIconImage(LPCTSTR image) override { m_sIcon = image; }
  LPCTSTR GetIconImage() const override { return m_sIcon; }
  void SetDescIconImage(LPCTSTR image) override { m_sDescIcon = image; }
  LPCTSTR GetDescIconImage() const override { return m_sDescIcon; }

  // The icon on item index (clamped to the items), off on every other.
  void SetItemShowIcon(int index);
  void SetTextColor(DWORD c) { m_dwTextColor = c; }
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(DWORD c) { m_dwDisabledTextColor = c; }
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetFont(int index) { m_iFont = index; }
  int GetFont() const { return m_iFont; }
  void SetTextStyle(UINT style);
  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetShowHtml(bool b = true);
  bool IsShowHtml() const { return m_bShowHtml; }
  bool IsShowIconOn() const { return m_bShowIcon; }
  void SetShowIcon(bool b) { m_bShowIcon = b; }
  int GetShownIndex() const { return m_iShown; }
  bool IsHot() const { return (m_uButtonState & UISTATE_HOT) != 0; }

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;

 protected:
  // The first steps of a click on an item: "itemselect" when the item is
  // the selection already (the kit's selection tells any other), and the
  // face shows the item from now on.
  void NoteClick(int index);
  // With show icon on, the icon moves to the clicked item.
  void MoveIcon(int index);
  // The icon on item index (its click count up by one), off on the others.
  void PutIconOn(int index);
  // The shown index takes the selection at the first paint, and whenever
  // its item is gone; the selected item then shows the icon.
  void TakeShownIndex();
  // The face text's colour (the disabled one while disabled), the manager's
  // default for 0.
  DWORD FaceTextColor() const;

  RECT m_rcBtnOffset{};
  SIZE m_szBtn{};
  CStdString m_sBtnNormal;
  CStdString m_sBtnHot;
  CStdString m_sBtnPushed;
  RECT m_rcIconOffset{};
  SIZE m_szIcon{};
  CStdString m_sIcon;
  CStdString m_sDescIcon;
  int m_iShown = -1;
  DWORD m_dwTextColor = 0x00000001;
  DWORD m_dwDisabledTextColor = 0x00000001;
  int m_iFont = -1;
  UINT m_uTextStyle = DT_VCENTER;
  bool m_bShowHtml = false;
  bool m_bShowIcon = false;
  bool m_bHoverRepaint = false;
};

// XML tag "ComboEx".
class UILIB_API CComboUIEx : public CComboExBase {
 public:
  CComboUIEx();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool ClickItem(int index, bool flag) override;

  void PaintText(HDC hDC) override;
  void DoPostPaint(HDC hDC, const RECT& rcPaint) override;

 protected:
  // Hovered, the combo is painted again above its neighbours (delayhover).
  void OnHover(const TEventUI& event) override;
};

namespace comboex {
// The item at index as a combo item, or null.
UILIB_API CComboElementUI* ItemOf(CContainerUI* combo, int index);
}  // namespace comboex

}  // namespace DuiLib
