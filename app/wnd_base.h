#pragma once
// Native window and dialog bases of the program and the uninstaller: an
// object bound to a window through the window property
// "prop_wndbase_pointer", a message map with overridable handlers,
// reflection of child notifications, a pre-translate step along the parent
// chain, dialogs from an empty in-memory template with a modal loop of
// their own, and dialogs whose modal loop runs on a thread of its own.
// They never use the window kit.

#include <atomic>
#include <functional>
#include <thread>

#include "platform/win/atl_window.h"
#include "platform/win/dialog.h"

// The record a reflected notification points to (its wParam): the wParam of
// the parent's message and a handled flag the control sets.
struct WNDBASE_REFLECT {
  plat::WPARAM wParam = 0;
  plat::BOOL handled = 0;
};

// Reflected messages are the original number plus this.
constexpr plat::UINT kReflectOffset = 0x2000;

class CWndBase : public ATL::CMessageMap, public ATL::CWindow {
 public:
  // Window property that holds the bound object.
  static constexpr const wchar_t* kBindingProperty = L"prop_wndbase_pointer";
  // FromHandle kinds.
  static constexpr int kKindWindow = 0;
  static constexpr int kKindDialog = 1;

  CWndBase() = default;
  CWndBase(const CWndBase&) = delete;
  CWndBase& operator=(const CWndBase&) = delete;

  plat::BOOL ProcessWindowMessage(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT& result,
                            plat::DWORD mapId) override;
  // Whether FromHandle may give this object for a kind: 0 for every window.
  virtual bool AcceptsKind(int kind) const;
  virtual ~CWndBase();
  // Fills in the default class when the record names none; false stops the
  // creation.
  virtual bool PreCreateWindow(plat::CREATESTRUCTW& cs);
  virtual void OnAttached();
  virtual void OnDetached();
  virtual bool PreTranslateMessage(plat::MSG* msg);
  virtual bool OnCommand(plat::WPARAM wParam, plat::LPARAM lParam);
  virtual bool OnSysCommand(plat::WPARAM wParam, plat::LPARAM lParam);
  virtual void OnTimer(plat::UINT_PTR id);
  // kind: the CTLCOLOR_ number (message - WM_CTLCOLORMSGBOX); a true result
  // answers the message with *brush.
  virtual bool OnCtlColor(plat::HDC dc, plat::HWND control, int kind, plat::HBRUSH* brush);
  virtual bool OnPaint();

  // Creates the window (extended style 0 or given); false when the object
  // already has one or the creation fails.
  bool Create(plat::LPCWSTR className, plat::LPCWSTR windowName, plat::DWORD style, const plat::RECT& rect, plat::HWND parent,
              plat::HMENU menuOrId);
  bool Create(plat::DWORD exStyle, plat::LPCWSTR className, plat::LPCWSTR windowName, plat::DWORD style, const plat::RECT& rect,
              plat::HWND parent, plat::HMENU menuOrId);
  // The bound object of a window if it accepts the kind.
  static CWndBase* FromHandle(plat::HWND hwnd, int kind);
  // Binds an existing window and subclasses it; true when its procedure
  // was replaced.
  bool Attach(plat::HWND hwnd);
  // Unbinds (the old procedure goes back); returns the handle.
  plat::HWND Detach();
  plat::LRESULT DefaultProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);
  // Offers a message to the bound objects from its window up the parent
  // chain, stopping after `stop`; true when one consumed it. A stop window
  // that no longer exists consumes nothing.
  static bool RunPreTranslateChain(plat::MSG* msg, plat::HWND stop);
  // The default class ("CWndBase:%08X:%08X:%08X:%08X"), registered on first use.
  static plat::LPCWSTR DefaultClassName();

  static plat::LRESULT StaticWndProc(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);

 protected:
  // Binding without subclassing (creation through the library's procedure).
  void Bind(plat::HWND hwnd);
  // The message map of CWndBase (derived maps end with it).
  plat::BOOL BaseMessageMap(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT& result);
  // The reflection catch-all alone.
  plat::BOOL ReflectNotification(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT& result);

  plat::WNDPROC m_pfnSuperWindowProc = nullptr;
};

class CDlgBase : public CWndBase {
 public:
  explicit CDlgBase(plat::HWND parent = nullptr, plat::UINT resourceId = 0);
  ~CDlgBase() override;

  plat::BOOL ProcessWindowMessage(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT& result,
                            plat::DWORD mapId) override;
  bool AcceptsKind(int kind) const override;

  // Runs the dialog modally; the result of EndDialog (IDCANCEL when the
  // loop ended otherwise or the dialog could not be made).
  virtual plat::INT_PTR DoModal(int showCmd = plat::SW_SHOW);
  virtual plat::BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual plat::HWND GetModalOwner();
  virtual void RestoreModalOwner();

  // The dialog window (the existing one if any); null when it cannot be made.
  plat::HWND Create(plat::HWND parent = nullptr, plat::UINT controlId = 0);
  void EndDialog(plat::INT_PTR result);

  bool IsModal() const { return m_bModal; }
  plat::INT_PTR Result() const { return m_nResult; }

  static plat::INT_PTR DialogProc(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);

 protected:
  // The message map of CDlgBase without the derived class's entries.
  plat::BOOL DialogMessageMap(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT& result);
  // Runs the message loop of a modal run until the dialog ends (step 5 of
  // DoModal; a dialog may run another loop).
  virtual void RunModalLoop();

  plat::HWND m_hParent = nullptr;
  plat::UINT m_nResId = 0;
  bool m_bModal = false;
  bool m_bLoopRunning = false;
  plat::INT_PTR m_nResult = -1;
  plat::HWND m_hModalOwner = nullptr;
  plat::ModalOwner m_modalOwner;
  // This run enabled its owner again before its window went.
  bool m_ownerGivenBack = false;
  int m_nShowCmd = plat::SW_SHOW;
  plat::HICON m_hIcon = nullptr;
  plat::HICON m_hIconSmall = nullptr;
  // Told when a modal run has made (or failed to make) its window.
  std::function<void(plat::HWND)> m_onModalWindow;
};

class CThreadDlg;

// The thread that runs a CThreadDlg's modal loop.
class CThreadDlgThread {
 public:
  explicit CThreadDlgThread(CThreadDlg* dialog);
  // Waits without limit for the thread to end.
  virtual ~CThreadDlgThread();

  // Starts the thread and waits until its dialog exists (or failed).
  bool Start();
  plat::HWND Window() const { return m_window.load(); }

 private:
  CThreadDlg* m_dialog;
  std::thread m_thread;
  std::atomic<plat::HWND> m_window{nullptr};
};

// A dialog whose modal loop runs on a thread of its own. That thread calls
// the dialog's virtual functions until it ends, so a derived class stops it
// in its own destructor: by the time this one runs, the derived part is gone.
class CThreadDlg : public CDlgBase {
 public:
  explicit CThreadDlg(plat::HWND parent);
  ~CThreadDlg() override;

  plat::BOOL ProcessWindowMessage(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam, plat::LRESULT& result,
                            plat::DWORD mapId) override;
  plat::BOOL OnInitDialog() override;

  // Runs the dialog hidden on a thread of its own; false while it runs.
  bool Start();
  // Closes the dialog from any other thread and waits for its thread.
  void Stop();

 private:
  friend class CThreadDlgThread;
  CThreadDlgThread* m_pThread = nullptr;
};

