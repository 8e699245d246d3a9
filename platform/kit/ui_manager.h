#pragma once
// The paint manager: one per kit window. It owns the window's control tree,
// turns window messages into control events, paints, keeps the focus, the
// hover and the capture, runs per-control timers, delivers notifications, and
// holds the window's fonts, images and skin properties.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/kit/ui_base.h"

namespace DuiLib {

class CControlUI;
class CWindowWnd;

class UILIB_API CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
  LPCTSTR GetName() const;
  void NeedUpdate();
  void Invalidate();
  void Invalidate(const RECT& rcItem);

  HDC GetPaintDC() const;
  HWND GetPaintWindow() const;
  POINT GetMousePos() const;
  SIZE GetClientSize() const;

  // Skin properties of the window (the layout's <Window> attributes).
  SIZE GetInitSize();
  void SetInitSize(int cx, int cy);
  // Its edges resize the window only inside a size box; a top-level window
  // has a sizing border (WS_THICKFRAME) just while it has one, so that the
  // window layer tells the desktop whether it can be resized.
  RECT& GetSizeBox();
  void SetSizeBox(const RECT& rcSizeBox);
  RECT& GetCaptionRect();
  void SetCaptionRect(const RECT& rcCaption);
  SIZE GetRoundCorner() const;
  void SetRoundCorner(int cx, int cy);
  SIZE GetMinInfo() const;
  void SetMinInfo(int cx, int cy);
  SIZE GetMaxInfo() const;
  void SetMaxInfo(int cx, int cy);
  bool IsShowUpdateRect() const;
  void SetShowUpdateRect(bool show);
  BYTE GetOpacity() const;
  void SetOpacity(BYTE nOpacity);
  bool IsLayered() const;
  void SetLayered(bool bLayered);
  // Makes the window layered with this alpha and the colour (ARGB; its
  // alpha is ignored) as its colour key: pixels of that colour are not seen.
  void SetTransparentAndColor(BYTE alpha, DWORD dwKeyColor);
  // Layered-window updating with that alpha (the pop-up edits of such windows open as pop-ups).
  void SetUpdateTransparent(bool bUpdate, BYTE alpha = 255);
  bool IsUpdateTransparent() const;
  BYTE GetUpdateTransparentAlpha() const;
  // The kit's main monitor, one for the process: windows centre on it and
  // the picture preview covers it (null: none chosen, the primary work area).
  static void SetMainMonitor(HMONITOR monitor);
  static HMONITOR GetMainMonitor();

  // Resources (process-wide; see CResourceStore).
  static HINSTANCE GetInstance();
  static void SetInstance(HINSTANCE hInst);
  static CStdString GetInstancePath();
  static CStdString GetCurrentPath();
  static CStdString GetResourcePath();
  static void SetResourcePath(LPCTSTR pStrPath);
  static CStdString GetResourceZip();
  static bool SetResourceZip(LPCTSTR pstrZip, bool bCachePackage = false);
  static bool SetResourceZip(const void* pData, size_t size);
  static bool IsCachedResourceZip();

  // Colours.
  DWORD GetDefaultDisabledColor() const;
  void SetDefaultDisabledColor(DWORD dwColor);
  DWORD GetDefaultFontColor() const;
  void SetDefaultFontColor(DWORD dwColor);
  DWORD GetDefaultLinkFontColor() const;
  void SetDefaultLinkFontColor(DWORD dwColor);
  DWORD GetDefaultLinkHoverFontColor() const;
  void SetDefaultLinkHoverFontColor(DWORD dwColor);
  DWORD GetDefaultSelectedBkColor() const;
  void SetDefaultSelectedBkColor(DWORD dwColor);

  // Fonts: index -1 is the default font.
  TFontInfo* GetDefaultFontInfo();
  void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  DWORD GetCustomFontCount() const;
  HFONT AddFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  HFONT AddFontAt(int index, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  HFONT GetFont(int index);
  HFONT GetFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
  bool FindFont(HFONT hFont);
  int GetFontIndex(HFONT hFont);
  bool RemoveFont(HFONT hFont);
  bool RemoveFontAt(int index);
  void RemoveAllFonts();
  TFontInfo* GetFontInfo(int index);
  TFontInfo* GetFontInfo(HFONT hFont);
  // The fonts of another manager (pop-ups share their owner's).
  void CopyFontsFrom(CPaintManagerUI* other);
  // Shares another manager's resources: its fonts, default colours and
  // attribute lists now, its images whenever one is not found here (for as
  // long as that manager lives). Null stops sharing images.
  void UseParentResource(CPaintManagerUI* pm);
  CPaintManagerUI* GetParentResource() const;

  // Images: own ones, then the process-wide shared ones.
  const TImageInfo* GetImage(LPCTSTR bitmap);
  const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
  const TImageInfo* AddImage(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
  const TImageInfo* AddImage(LPCTSTR bitmap, HBITMAP hBitmap, int iWidth, int iHeight, bool bAlpha);
  bool RemoveImage(LPCTSTR bitmap);
  void RemoveAllImages();
  static const TImageInfo* GetSharedImage(LPCTSTR bitmap);
  static const TImageInfo* AddSharedImage(LPCTSTR bitmap, HBITMAP hBitmap, int iWidth, int iHeight, bool bAlpha);
  // The picture rotated by the angle, made once per name and angle.
  const TImageInfo* AddRotationImage(LPCTSTR bitmap, double angle);
  using BitmapRotator = HBITMAP (*)(HBITMAP source, double angle);
  static void SetBitmapRotator(BitmapRotator rotator);

  // Default attribute lists by control class name ("Button", ...).
  void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
  LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
  bool RemoveDefaultAttributeList(LPCTSTR pStrControlName);
  void RemoveAllDefaultAttributeList();
  void AddWindowCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr);
  LPCTSTR GetWindowCustomAttribute(LPCTSTR pstrName) const;

  // The control tree.
  bool AttachDialog(CControlUI* pControl);
  bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
  // Forgets a control that leaves the tree, with the notifications it queued
  // to be told later; with `keepNotifications` those are still told, and
  // the caller keeps the control alive while they are queued or being told
  // (HasNotificationsFrom) or drops them before deleting it.
  void ReapObjects(CControlUI* pControl, bool keepNotifications = false);
  bool HasNotificationsFrom(CControlUI* pControl) const;
  void DropNotifications(CControlUI* pControl);
  // Controls came or went under the pointer: once laid out, the control now
  // under it is hovered, though the pointer has not moved (not while the
  // pointer is off the window or another window covers it).
  void HoverChanged() { m_bHoverStale = true; }
  CControlUI* GetRoot() const;
  // Detaches the root without deleting it (its owner deletes it).
  CControlUI* DetachRoot();

  bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
  CStdPtrArray* GetOptionGroup(LPCTSTR pStrGroupName);
  void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
  void RemoveAllOptionGroups();

  CControlUI* GetFocus() const;
  void SetFocus(CControlUI* pControl, bool bFocusWnd = true);
  void SetFocusNeeded(CControlUI* pControl);
  bool SetNextTabControl(bool bForward = true);
  // Whether the keyboard has been used to move about the window (Tab):
  // from then on the control that has it shows so.
  bool ShowsFocusCues() const { return m_bFocusCues; }
  // Whether the window is its thread's active one (holds the keyboard).
  bool HoldsActivation() const;

  // Per-control timers (ids belong to the control) on the window's timer.
  bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
  bool KillTimer(CControlUI* pControl, UINT nTimerID);
  void KillTimer(CControlUI* pControl);
  void RemoveAllTimers();
  bool HasTimer(CControlUI* pControl, UINT nTimerID) const;

  void SetCapture();
  void ReleaseCapture();
  bool IsCaptured() const;

  bool AddNotifier(INotifyUI* pControl);
  bool RemoveNotifier(INotifyUI* pControl);
  void SendNotify(TNotifyUI& Msg, bool bAsync = false);
  void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, int nCode, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool bAsync = false);
  // Delivers queued asynchronous notifications now.
  void FlushAsyncNotify();
  // A plain function that takes a synchronous notification in place of the
  // notifiers (window class name, code, control name); installed by the
  // notification map of the kit extensions.
  using NotifyHandler = void (*)(TNotifyUI&);
  using NotifyLookup = NotifyHandler (*)(int code, LPCTSTR controlName, LPCTSTR windowClass);
  static void SetNotifyLookup(NotifyLookup lookup);

  bool AddPreMessageFilter(IMessageFilterUI* pFilter);
  bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
  bool AddMessageFilter(IMessageFilterUI* pFilter);
  bool RemoveMessageFilter(IMessageFilterUI* pFilter);

  int GetPostPaintCount() const;
  bool AddPostPaint(CControlUI* pControl);
  bool RemovePostPaint(CControlUI* pControl);
  bool SetPostPaintIndex(CControlUI* pControl, int iIndex);
  bool IsInPostPaint(CControlUI* pControl) const;

  void AddDelayedCleanup(CControlUI* pControl);

  bool AddTranslateAccelerator(ITranslateAccelerator* pTranslateAccelerator);
  bool RemoveTranslateAccelerator(ITranslateAccelerator* pTranslateAccelerator);
  bool TranslateAccelerator(MSG* pMsg);

  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindControl(LPCTSTR pstrName) const;
  CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
  CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);
  CStdPtrArray* FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass);
  CStdPtrArray* GetSubControlsByClass();
  // Name lookups see controls added after the root was attached once this runs.
  void UpdateControlNames(CControlUI* pControl);

  static void MessageLoop();
  // A dialog's modal loop: the thread's messages go through the kit (the
  // accelerators and pre-message handlers of its windows first) until the
  // dialog clears its loop-running flag, checked after each message, or
  // WM_QUIT comes. Returns at once when the flag is clear.
  static void DlgMessageLoop(const bool& bLoopRunning);
  static bool TranslateMessage(const MSG* pMsg);
  static void Term();

  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  // The manager of a kit window: the one whose owner window was set to it, or
  // whose paint window is the window's. Null when none.
  static CPaintManagerUI* FromWindow(const CWindowWnd* window);
  // The manager of a window handle: that of its kit window object, else the
  // one painting into it. Null when none.
  static CPaintManagerUI* FromHandle(HWND hWnd);
  void SetOwnerWindow(CWindowWnd* window);
  CWindowWnd* GetOwnerWindow() const;

  // Lays the root out in rc and paints the area into hDC: the whole window's
  // drawing as WM_PAINT does it, for any DC (tests, the gallery, drag images).
  void PaintTo(HDC hDC, const RECT& rcClient, const RECT& rcPaint);
  // Lays the root out in the client rectangle now when it needs it.
  void UpdateLayout();

  // Sends an event to a control as the manager does (timestamp and mouse point filled in).
  void SendEvent(CControlUI* pControl, int type, WPARAM wParam = 0, LPARAM lParam = 0);

  // Messages the kit posts to its own window.
  static constexpr UINT WM_APP_ASYNC_NOTIFY = 0x8000 + 0x0E01;  // WM_APP + 0xE01
  static constexpr UINT WM_APP_DELAYED_CLEANUP = 0x8000 + 0x0E02;
  static constexpr UINT WM_APP_LAYERED_PAINT = 0x8000 + 0x0E03;

 private:
  void ApplySizingBorder();
  // A window drawn by UpdateLayeredWindow gets no WM_PAINT: its repaint
  // is posted instead; false for other windows.
  bool PostLayeredPaint();

  struct Timer {
    CControlUI* control;
    UINT localId;
    UINT winId;
    UINT elapse;
  };
  static CControlUI* CALLBACK_FindControlFromName(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK_FindControlFromPoint(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK_FindControlFromTab(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK_FindControlFromShortcut(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK_FindControlsFromUpdate(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK_FindControlFromNameHash(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK_FindControlsFromClass(CControlUI* pThis, LPVOID pData);
  static CControlUI* CALLBACK_FindSubControlFromName(CControlUI* pThis, LPVOID pData);

  void SetHover(CControlUI* control, POINT pt);
  // Hovers the control under the pointer's last place while the window has it.
  void HoverUnderStillPointer();
  // Takes the focus from its control, telling it (the event's sender is
  // pNext, the control the focus goes to).
  void DropFocus(CControlUI* pNext);
  void DispatchMouse(int type, WPARAM wParam, LPARAM lParam);
  void Paint();
  void EnsureOffscreen(int cx, int cy);
  void ResetControlRefs(CControlUI* pControl);
  void DeliverNotify(TNotifyUI& msg);
  static WORD MapKeyState();
  HFONT MakeFont(TFontInfo& info, LPCTSTR name, int size, bool bold, bool underline, bool italic);

  CStdString m_sName;
  HWND m_hWndPaint = nullptr;
  HDC m_hDcPaint = nullptr;
  HDC m_hDcOffscreen = nullptr;
  HBITMAP m_hbmpOffscreen = nullptr;
  SIZE m_szOffscreen{};
  POINT m_ptLastMousePos{-1, -1};
  SIZE m_szMinWindow{};
  SIZE m_szMaxWindow{};
  SIZE m_szInitWindowSize{};
  RECT m_rcSizeBox{};
  SIZE m_szRoundCorner{};
  RECT m_rcCaption{};
  bool m_bShowUpdateRect = false;
  bool m_bFirstLayout = true;
  bool m_bUpdateNeeded = false;
  bool m_bFocusNeeded = false;
  bool m_bFocusCues = false;
  // How the focus being set came (UIEVENT_SETFOCUS's wParam).
  WPARAM m_focusHow = UIFOCUS_DIRECT;
  bool m_bMouseTracking = false;
  bool m_bHoverStale = false;
  bool m_bMouseCapture = false;
  bool m_bLayered = false;
  BYTE m_nOpacity = 255;
  bool m_bUpdateTransparent = false;
  BYTE m_nUpdateAlpha = 255;
  bool m_bInPaint = false;
  bool m_bLayeredPaintPosted = false;
  CWindowWnd* m_pOwnerWnd = nullptr;

  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventClick = nullptr;
  CControlUI* m_pEventKey = nullptr;

  std::vector<Timer> m_timers;
  UINT m_nextTimerId = 0x1000;
  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_preMessageFilters;
  std::vector<IMessageFilterUI*> m_messageFilters;
  std::vector<ITranslateAccelerator*> m_translateAccelerators;
  std::vector<CControlUI*> m_postPaint;
  std::vector<CControlUI*> m_delayedCleanup;
  std::vector<TNotifyUI> m_asyncNotify;
  std::vector<CControlUI*> m_notifying;  // senders of the queued notifications being told
  bool m_bAsyncPosted = false;
  std::map<std::wstring, std::vector<CControlUI*>> m_optionGroups;
  std::map<std::wstring, CControlUI*> m_nameHash;
  CStdPtrArray m_aFoundControls;
  std::map<std::wstring, std::wstring> m_defaultAttrs;
  std::map<std::wstring, std::wstring> m_windowAttrs;

  DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
  DWORD m_dwDefaultFontColor = 0xFF000000;
  DWORD m_dwDefaultLinkFontColor = 0xFF0000FF;
  DWORD m_dwDefaultLinkHoverFontColor = 0xFFD3215F;
  DWORD m_dwDefaultSelectedBkColor = 0xFFBAE4FF;
  TFontInfo m_defaultFont;
  std::vector<std::unique_ptr<TFontInfo>> m_customFonts;
  std::map<std::wstring, TImageInfo*> m_images;
  std::map<std::wstring, TImageInfo*> m_rotations;
  // Bumped when the manager dies, so queued work can tell.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  CPaintManagerUI* m_pParentResourcePM = nullptr;
  std::weak_ptr<bool> m_parentResourceAlive;
};

}  // namespace DuiLib
