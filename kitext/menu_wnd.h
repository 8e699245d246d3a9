#pragma once
// The skinned pop-up menu window.
//
// The calling order of every menu: construct (owner window), optionally
// SetParentManager, Init (layout, "xml", screen point) which shows the menu,
// SetItemVisible / CheckMenuItem, ResizeMenu, DoModal. DoModal runs the
// menu's messages until it closes and returns the chosen item's name, or ""
// when the menu was dismissed (Esc, a click elsewhere, another menu opening).
// It holds the pointer while it shows: a press elsewhere, on the desktop,
// another program or a window of ours, closes it and goes no further.
//
// The parent manager, when set, hears "menuclick" for the chosen item and
// "item_mouseenter" for each item the pointer enters; both carry the item's
// name in wParam as a const wchar_t* valid while the notification is
// delivered (copy it to keep it). Opening a menu closes the menus already
// open (the ContextMenuParam broadcast among receivers).
//
// Layout: a "Menu" control holding "MenuElement" items (attributes "icon",
// "checked", "line" for a separator row); any control may be named and
// hidden by name.
#include <algorithm>
#include <vector>

#include "platform/kit/ui_list.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_window.h"

namespace DuiLib {

// wParam 1: close every open menu; 2: close the menus owned by hWnd.
struct ContextMenuParam {
  WPARAM wParam = 0;
  HWND hWnd = nullptr;
};

template <typename ReturnT, typename ParamT>
class ReceiverImplBase;

template <typename ReturnT, typename ParamT>
class ObserverImplBase {
 public:
  virtual ~ObserverImplBase() = default;
  virtual void AddReceiver(ReceiverImplBase<ReturnT, ParamT>* receiver) = 0;
  virtual void RemoveReceiver(ReceiverImplBase<ReturnT, ParamT>* receiver) = 0;
  virtual ReturnT Broadcast(ParamT param) = 0;
  virtual ReturnT Notify(ParamT param) = 0;
};

template <typename ReturnT, typename ParamT>
class ReceiverImplBase {
 public:
  virtual void AddObserver(ObserverImplBase<ReturnT, ParamT>* observer) = 0;
  virtual void RemoveObserver() = 0;
  virtual ReturnT Receive(ParamT param) = 0;
  virtual ReturnT Respond(ParamT param, ObserverImplBase<ReturnT, ParamT>* observer) = 0;
  virtual ~ReceiverImplBase() = default;
};

// Tells every registered receiver.
template <typename ReturnT, typename ParamT>
class ObserverImpl : public ObserverImplBase<ReturnT, ParamT> {
 public:
  void AddReceiver(ReceiverImplBase<ReturnT, ParamT>* receiver) override {
    if (receiver && std::find(m_receivers.begin(), m_receivers.end(), receiver) == m_receivers.end())
      m_receivers.push_back(receiver);
  }
  void RemoveReceiver(ReceiverImplBase<ReturnT, ParamT>* receiver) override {
    m_receivers.erase(std::remove(m_receivers.begin(), m_receivers.end(), receiver), m_receivers.end());
  }
  ReturnT Broadcast(ParamT param) override {
    // A receiver may leave while it is told.
    std::vector<ReceiverImplBase<ReturnT, ParamT>*> all = m_receivers;
    for (auto* r : all)
      if (std::find(m_receivers.begin(), m_receivers.end(), r) != m_receivers.end()) r->Receive(param);
    return ReturnT();
  }
  ReturnT Notify(ParamT param) override { return Broadcast(param); }

 private:
  std::vector<ReceiverImplBase<ReturnT, ParamT>*> m_receivers;
};

template <typename ReturnT, typename ParamT>
class ReceiverImpl : public ReceiverImplBase<ReturnT, ParamT> {
 public:
  void AddObserver(ObserverImplBase<ReturnT, ParamT>* observer) override {
    if (!observer || std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end()) return;
    m_observers.push_back(observer);
    observer->AddReceiver(this);
  }
  void RemoveObserver() override {
    for (auto* o : m_observers) o->RemoveReceiver(this);
    m_observers.clear();
  }
  ReturnT Receive(ParamT) override { return ReturnT(); }
  ReturnT Respond(ParamT param, ObserverImplBase<ReturnT, ParamT>* observer) override {
    return observer ? observer->Notify(param) : ReturnT();
  }
  ~ReceiverImpl() override { RemoveObserver(); }

 private:
  std::vector<ObserverImplBase<ReturnT, ParamT>*> m_observers;
};

using ContextMenuObserver = ObserverImpl<int, ContextMenuParam>;
// Every open menu listens here.
UILIB_API ContextMenuObserver& GetContextMenuObserver();

class CMenuElementUI;

// XML tag "Menu": the list of a menu's items.
class UILIB_API CMenuUI : public CListUI {
 public:
  CMenuUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
};

// XML tag "MenuElement": one item (or, with line="true", a separator).
class UILIB_API CMenuElementUI : public CListContainerElementUI {
 public:
  CMenuElementUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool IsLine() const { return m_bLine; }
  void SetCheck(bool bCheck);
  bool GetCheck() const { return m_bChecked; }
  void SetIcon(LPCTSTR pStrImage);
  SIZE EstimateSize(SIZE szAvailable) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoPaint(HDC hDC, const RECT& rcPaint) override;
  bool IsHot() const { return (m_uButtonState & UISTATE_HOT) != 0; }
  void SetHot(bool hot);

 protected:
  bool m_bLine = false;
  bool m_bChecked = false;
  CStdString m_sIcon;
  CStdString m_sCheckImage;
  DWORD m_dwLineColor = 0xFFE4E7EC;
};

class UILIB_API CMenuWnd : public CWindowWnd, public ReceiverImpl<int, ContextMenuParam> {
 public:
  explicit CMenuWnd(HWND hParent = nullptr, CStdString* pOwner = nullptr);
  ~CMenuWnd() override;

  void SetParentManager(CPaintManagerUI* pManager);
  void Init(CMenuElementUI* pOwner, STRINGorID xml, LPCTSTR pSkinType, POINT point);
  void SetItemVisible(const CStdString& strName, bool bVisible);
  void CheckMenuItem(const CStdString& strName, bool bCheck);
  void ResizeMenu();
  CStdString DoModal();

  LPCTSTR GetWindowClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  int Receive(ContextMenuParam param) override;

  CPaintManagerUI& GetManager() { return m_pm; }
  // Called by the items.
  void OnItemEnter(CMenuElementUI* item);
  void OnItemClick(CMenuElementUI* item);
  // Closes the menu: hidden now, destroyed by the close message after.
  void Dismiss();
  // The menu whose paint manager this is, or null.
  static CMenuWnd* FromManager(CPaintManagerUI* pm);

 protected:
  std::vector<CMenuElementUI*> Items();
  void MoveHot(int step);

  CPaintManagerUI m_pm;
  CPaintManagerUI* m_pParentManager = nullptr;
  HWND m_hParent = nullptr;
  CStdString m_sXml;
  CStdString m_sSkinType;
  POINT m_ptBase{};
  CStdString m_sChosen;
  bool m_bCreated = false;
  bool m_bDismissed = false;
};

}  // namespace DuiLib
