#pragma once
// The drop-down list: a control that owns list items as its children (a
// selection among them, a list-info record of their colours and pictures,
// state pictures of its own) and a pop-up window that lends the items a
// scrolling list while it is open. The stock combo builds on it, and so
// does the path bar of the kit extensions.
#include <string_view>

#include "platform/kit/ui_list.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_window.h"

namespace DuiLib {

// Applies one of the "item…" attributes of list owners (font, text
// padding, the colours and pictures of normal, selected, hot and disabled
// items, the line colour, HTML text) to info; false for any other name.
UILIB_API bool ApplyListItemAttribute(TListInfoUI& info, std::wstring_view name, LPCTSTR value);

class CDropListWnd;

// What the pop-up list asks of the control that opens it.
class UILIB_API IDropListOwnerUI : public IListOwnerUI {
 public:
  // The control itself.
  virtual CContainerUI* GetDropOwner() = 0;
  virtual SIZE GetDropBoxSize() const = 0;
  virtual CStdString GetDropBoxAttributeList() const = 0;
  // The items the open list shows, in its order.
  virtual int GetDropItemCount() const = 0;
  virtual CControlUI* GetDropItem(int row) const = 0;
  // The pop-up has ended.
  virtual void OnDropListClosed() = 0;
};

// The pop-up: a tool window below the owner (above it when the work area
// ends first) whose list holds the owner's items while it is open. A click
// on an item, Enter or Esc (which goes back to the selection of the
// opening) closes it, and so does a press anywhere else, as Esc (the list
// holds the pointer while it shows); other keys go to the owner.
class UILIB_API CDropListWnd : public CWindowWnd {
 public:
  void Init(IDropListOwnerUI* pOwner);
  // Scrolls the row that shows the owner's item iIndex into view.
  void EnsureVisible(int iIndex);
  void Scroll(int dx, int dy);
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

  CPaintManagerUI& GetManager() { return m_pm; }
  CVerticalLayoutUI* GetList() const { return m_pLayout; }
  int GetOldSel() const { return m_iOldSel; }
  // The owner is going while the list is open: it has its items back and
  // the window ends without it.
  void DetachOwner();

 protected:
  // Where the users of the pop-up differ.
  struct TStyle {
    // The owner manager's default attribute list for the list, and whether
    // it comes before the list's own look (which then wins) or after it.
    LPCTSTR defaultAttributes;
    bool defaultsFirst;
    DWORD borderColor;
    // The mouse message that closes the list over one of its items.
    UINT closeOn;
    // The list stays inside the primary monitor's work area (else that of
    // the owner window's monitor).
    bool primaryWorkArea;
    // The caption kept active is that of the pop-up's top owner (else that
    // of the owner window's top-level window).
    bool rootOwnerCaption;
  };
  explicit CDropListWnd(const TStyle& style);
  // The owner has its items back: its manager and parent again.
  void GiveItemsBack();

  TStyle m_style;
  CPaintManagerUI m_pm;
  IDropListOwnerUI* m_pOwner = nullptr;
  CVerticalLayoutUI* m_pLayout = nullptr;
  int m_iOldSel = -1;
};

// A container (TContainer: the kit's CContainerUI or one of its layouts)
// that owns list items and opens a drop-down list of them. Its users give
// the selection rule, the pop-up and the face.
template <class TContainer>
class UILIB_API CDropListOwnerUI : public TContainer, public IDropListOwnerUI {
 public:
  CDropListOwnerUI();
  ~CDropListOwnerUI() override;

  TListInfoUI* GetListInfo() override;
  int GetCurSel() const override;
  void DoEvent(TEventUI& event) override;
  CContainerUI* GetDropOwner() override;
  SIZE GetDropBoxSize() const override;
  CStdString GetDropBoxAttributeList() const override;
  int GetDropItemCount() const override;
  CControlUI* GetDropItem(int row) const override;
  void OnDropListClosed() override;

  // The selected item's text.
  CStdString GetText() const override;
  void SetEnabled(bool bEnable = true) override;
  // Opens the pop-up ("dropdown"); true when one is open.
  bool Activate() override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl) override;
  bool RemoveAt(int iIndex) override;
  void RemoveAll() override;

  void SetDropBoxAttributeList(LPCTSTR pstrList) { m_sDropBoxAttributes = pstrList; }
  void SetDropBoxSize(SIZE szDropBox) { m_szDropBox = szDropBox; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc) { m_rcTextPadding = rc; this->Invalidate(); }

  // The state pictures (the setters repaint).
  LPCTSTR GetNormalImage() const { return m_sNormalImage; }
  void SetNormalImage(LPCTSTR p) { m_sNormalImage = p; this->Invalidate(); }
  LPCTSTR GetHotImage() const { return m_sHotImage; }
  void SetHotImage(LPCTSTR p) { m_sHotImage = p; this->Invalidate(); }
  LPCTSTR GetPushedImage() const { return m_sPushedImage; }
  void SetPushedImage(LPCTSTR p) { m_sPushedImage = p; this->Invalidate(); }
  LPCTSTR GetFocusedImage() const { return m_sFocusedImage; }
  void SetFocusedImage(LPCTSTR p) { m_sFocusedImage = p; this->Invalidate(); }
  LPCTSTR GetDisabledImage() const { return m_sDisabledImage; }
  void SetDisabledImage(LPCTSTR p) { m_sDisabledImage = p; this->Invalidate(); }

  // The items' look, kept in the list info (the setters repaint).
  void SetItemFont(int index) { m_ListInfo.nFont = index; }
  UINT GetItemTextStyle() const { return m_ListInfo.uTextStyle; }
  void SetItemTextStyle(UINT u) { m_ListInfo.uTextStyle = u; this->Invalidate(); }
  RECT GetItemTextPadding() const { return m_ListInfo.rcTextPadding; }
  void SetItemTextPadding(RECT rc) { m_ListInfo.rcTextPadding = rc; this->Invalidate(); }
  DWORD GetItemTextColor() const { return m_ListInfo.dwTextColor; }
  void SetItemTextColor(DWORD c) { m_ListInfo.dwTextColor = c; this->Invalidate(); }
  DWORD GetItemBkColor() const { return m_ListInfo.dwBkColor; }
  void SetItemBkColor(DWORD c) { m_ListInfo.dwBkColor = c; this->Invalidate(); }
  LPCTSTR GetItemBkImage() const { return m_ListInfo.sBkImage; }
  void SetItemBkImage(LPCTSTR p) { m_ListInfo.sBkImage = p; this->Invalidate(); }
  bool IsAlternateBk() const { return m_ListInfo.bAlternateBk; }
  void SetAlternateBk(bool b) { m_ListInfo.bAlternateBk = b; this->Invalidate(); }
  DWORD GetSelectedItemTextColor() const { return m_ListInfo.dwSelectedTextColor; }
  void SetSelectedItemTextColor(DWORD c) { m_ListInfo.dwSelectedTextColor = c; this->Invalidate(); }
  DWORD GetSelectedItemBkColor() const { return m_ListInfo.dwSelectedBkColor; }
  void SetSelectedItemBkColor(DWORD c) { m_ListInfo.dwSelectedBkColor = c; this->Invalidate(); }
  LPCTSTR GetSelectedItemImage() const { return m_ListInfo.sSelectedImage; }
  void SetSelectedItemImage(LPCTSTR p) { m_ListInfo.sSelectedImage = p; this->Invalidate(); }
  DWORD GetHotItemTextColor() const { return m_ListInfo.dwHotTextColor; }
  void SetHotItemTextColor(DWORD c) { m_ListInfo.dwHotTextColor = c; this->Invalidate(); }
  DWORD GetHotItemBkColor() const { return m_ListInfo.dwHotBkColor; }
  void SetHotItemBkColor(DWORD c) { m_ListInfo.dwHotBkColor = c; this->Invalidate(); }
  LPCTSTR GetHotItemImage() const { return m_ListInfo.sHotImage; }
  void SetHotItemImage(LPCTSTR p) { m_ListInfo.sHotImage = p; this->Invalidate(); }
  DWORD GetDisabledItemTextColor() const { return m_ListInfo.dwDisabledTextColor; }
  void SetDisabledItemTextColor(DWORD c) { m_ListInfo.dwDisabledTextColor = c; this->Invalidate(); }
  DWORD GetDisabledItemBkColor() const { return m_ListInfo.dwDisabledBkColor; }
  void SetDisabledItemBkColor(DWORD c) { m_ListInfo.dwDisabledBkColor = c; this->Invalidate(); }
  LPCTSTR GetDisabledItemImage() const { return m_ListInfo.sDisabledImage; }
  void SetDisabledItemImage(LPCTSTR p) { m_ListInfo.sDisabledImage = p; this->Invalidate(); }
  DWORD GetItemLineColor() const { return m_ListInfo.dwLineColor; }
  void SetItemLineColor(DWORD c) { m_ListInfo.dwLineColor = c; this->Invalidate(); }
  bool IsItemShowHtml() const { return m_ListInfo.bShowHtml; }
  void SetItemShowHtml(bool b = true) { m_ListInfo.bShowHtml = b; this->Invalidate(); }

 protected:
  // A new pop-up, not yet opened.
  virtual CDropListWnd* NewDropList() = 0;
  // Whether a button press at pt opens the list.
  virtual bool HitsDropButton(POINT pt) const;
  // The wheel turned over the control: the container scrolls a line.
  virtual void OnWheel(bool down);
  // Mouse enter and leave: the hot state.
  virtual void OnHover(const TEventUI& event);
  // F4 opens the list; Up, Down, PageUp, PageDown, Home and End select the
  // previous, next, first and last selectable item. False for other keys.
  bool SelectByKey(TCHAR key);
  // The drop button pressed on an enabled control: the list opens.
  void PushDropButton();
  void ReleaseDropButton();
  // The selection leaves its item (-1) and the item at iIndex (clamped to
  // the last) that takes it is looked for: null when there is none, or
  // when the selected item is missing.
  CControlUI* LeaveSelectionFor(int& iIndex);
  void SendItemSelect(int old);
  // The picture of the first state that is set: disabled, pushed, hot,
  // focused; null when none is.
  CStdString* StateImage();

  CDropListWnd* m_pWindow = nullptr;
  int m_iCurSel = -1;
  RECT m_rcTextPadding{};
  CStdString m_sDropBoxAttributes;
  SIZE m_szDropBox{0, 150};
  UINT m_uButtonState = 0;
  CStdString m_sNormalImage;
  CStdString m_sHotImage;
  CStdString m_sPushedImage;
  CStdString m_sFocusedImage;
  CStdString m_sDisabledImage;
  TListInfoUI m_ListInfo;
};

extern template class CDropListOwnerUI<CContainerUI>;
extern template class CDropListOwnerUI<CHorizontalLayoutUI>;

}  // namespace DuiLib
