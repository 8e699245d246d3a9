/*
 * Binds C++ objects to native windows and dialogs and turns their messages into virtual calls. The
 * link is held twice, in the object's m_hWnd and in a window property, so the static procedures
 * can find the object from a bare handle. A window's message passes the pre-translate chain, the
 * object's map, reflection to the child control concerned, and last the earlier or default
 * procedure. A modal run takes its owner, makes its window, pumps messages until EndDialog clears
 * the loop flag, then releases the owner before destroying the window. The threaded dialog does
 * this on a second thread, joined at the end.
 */
#include "app/wnd_base.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <utility>

using namespace plat;

namespace {

// Larger than the DLGTEMPLATE header on purpose: the zeros behind the header are read as no menu,
// the default dialog class and an empty title.
constexpr size_t kTemplateBytes = 1024;

// Relies on the colour messages having consecutive numbers, from 0x132 (message box) to 0x138
// (static).
bool IsColorMessage(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

// Null when the window has no binding. The property holds a CWndBase pointer as void*, so it must
// be stored as exactly that type; a derived pointer stored directly could have another address.
CWndBase* BoundObject(HWND hwnd) { return static_cast<CWndBase*>(GetPropW(hwnd, CWndBase::kBindingProperty)); }

}  // namespace

// ---- CWndBase.

CWndBase::~CWndBase() = default;

bool CWndBase::AcceptsKind(int kind) const { return kind == kKindWindow; }

bool CWndBase::PreCreateWindow(CREATESTRUCTW& cs) {
  // A class may also be an atom packed into the pointer, which must not be dereferenced; hence the
  // IS_INTRESOURCE test before the look at the first character.
  if (!cs.lpszClass || (!IS_INTRESOURCE(cs.lpszClass) && !*cs.lpszClass)) cs.lpszClass = DefaultClassName();
  return true;
}

void CWndBase::OnAttached() {}
void CWndBase::OnDetached() {}
// For this handler and the bool handlers below, false means not consumed, and the message goes on
// to the next stage.
bool CWndBase::PreTranslateMessage(MSG*) { return false; }
bool CWndBase::OnCommand(WPARAM, LPARAM) { return false; }
bool CWndBase::OnSysCommand(WPARAM, LPARAM) { return false; }
void CWndBase::OnTimer(UINT_PTR) {}
bool CWndBase::OnCtlColor(HDC, HWND, int, HBRUSH*) { return false; }
bool CWndBase::OnPaint() { return false; }

LPCWSTR CWndBase::DefaultClassName() {
  // Made once per process; the buffer's own address is part of the name.
  static wchar_t name[64];
  static std::once_flag once;
  // The name contains the thread id of whichever thread comes first; later callers on other
  // threads get that same name.
  std::call_once(once, [] {
    std::swprintf(name, 64, L"CWndBase:%08X:%08X:%08X:%08X",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr))),
                  static_cast<unsigned>(GetCurrentThreadId()), static_cast<unsigned>(::getpid()),
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name)));
    WNDCLASSEXW wc;
    if (!GetClassInfoExW(GetModuleHandleW(nullptr), name, &wc)) {
      wc = WNDCLASSEXW{};
      wc.style = 0;
      wc.lpfnWndProc = &CWndBase::StaticWndProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      // Win32 takes a system colour index plus one in place of a brush, so that index 0 is not
      // mistaken for no brush.
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
  });
  return name;
}

// Sets both halves of the link and leaves the window procedure alone. Detach is the counterpart
// that undoes both.
void CWndBase::Bind(HWND hwnd) {
  m_hWnd = hwnd;
  SetPropW(hwnd, kBindingProperty, this);
}

bool CWndBase::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, HWND parent,
                      HMENU menuOrId) {
  return Create(0, className, windowName, style, rect, parent, menuOrId);
}

bool CWndBase::Create(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                      HWND parent, HMENU menuOrId) {
  // One object holds one window at a time; a further Create fails until Detach has cleared m_hWnd.
  if (m_hWnd) return false;
  CREATESTRUCTW cs;
  // StaticWndProc reads this at WM_CREATE to bind the object while the window is still being
  // created, so the object's own map already sees WM_CREATE.
  cs.lpCreateParams = this;
  cs.hInstance = GetModuleHandleW(nullptr);
  cs.hMenu = menuOrId;
  cs.hwndParent = parent;
  cs.x = rect.left;
  cs.y = rect.top;
  // The record wants a size, not corners: a rect of 10,20,110,70 becomes position 10,20 with width
  // 100 and height 50.
  cs.cx = rect.right - rect.left;
  cs.cy = rect.bottom - rect.top;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // The creation below reads its arguments from cs, so an override can change the style, position,
  // class or parent here.
  if (!PreCreateWindow(cs)) return false;
  HWND hwnd = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                              cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // A window of a foreign class did not pass through StaticWndProc and is still unbound here. It
  // gets the binding only; its messages keep going to its own procedure unless it is subclassed.
  if (hwnd && !m_hWnd && plat::IsWindow(hwnd)) Bind(hwnd);
  // Tests m_hWnd rather than hwnd: a bound window that was destroyed during its creation has been
  // detached again and counts as a failure.
  return m_hWnd != nullptr;
}

CWndBase* CWndBase::FromHandle(HWND hwnd, int kind) {
  if (!plat::IsWindow(hwnd)) return nullptr;
  CWndBase* object = BoundObject(hwnd);
  return object && object->AcceptsKind(kind) ? object : nullptr;
}

bool CWndBase::Attach(HWND hwnd) {
  if (!plat::IsWindow(hwnd)) return false;
  Bind(hwnd);
  // Runs after the binding, so an override can use m_hWnd, but before the subclassing, so messages
  // sent from it still reach the window's old procedure.
  OnAttached();
  auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  // Saving StaticWndProc as its own predecessor would make DefaultProc call it again without end.
  // The object stays bound although the result is false.
  if (current == &CWndBase::StaticWndProc) return false;
  m_pfnSuperWindowProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWndBase::StaticWndProc)));
  return true;
}

HWND CWndBase::Detach() {
  HWND old = m_hWnd;
  if (m_pfnSuperWindowProc && plat::IsWindow(old))
    SetWindowLongPtrW(old, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
  m_pfnSuperWindowProc = nullptr;
  // The property is removed only while it still names this object, so a binding made since then by
  // another object survives.
  if (plat::IsWindow(old) && BoundObject(old) == this) RemovePropW(old, kBindingProperty);
  // Called before m_hWnd is cleared, so an override can still read the handle; the procedure and
  // the property are already gone by then.
  OnDetached();
  m_hWnd = nullptr;
  return old;
}

LRESULT CWndBase::DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_pfnSuperWindowProc) return CallWindowProcW(m_pfnSuperWindowProc, m_hWnd, msg, wParam, lParam);
  return DefWindowProcW(m_hWnd, msg, wParam, lParam);
}

bool CWndBase::RunPreTranslateChain(MSG* msg, HWND stop) {
  if (!msg) return false;
  if (stop && !plat::IsWindow(stop)) return false;
  // A message without a window, such as one posted to the thread, skips the loop and is not
  // consumed. Unbound windows on the way up are passed over.
  for (HWND h = msg->hwnd; h; h = plat::GetParent(h)) {
    CWndBase* object = FromHandle(h, kKindWindow);
    if (object && object->PreTranslateMessage(msg)) return true;
    // Tested after the offer, so the stop window itself still gets its turn. A null stop lets the
    // walk run to the top.
    if (h == stop) break;
  }
  return false;
}

LRESULT CWndBase::StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWndBase* object = BoundObject(hwnd);
  // Messages that arrive before WM_CREATE, such as WM_NCCREATE, find no object and get default
  // handling.
  if (msg == WM_CREATE && !object) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    if (cs && cs->lpCreateParams) {
      object = static_cast<CWndBase*>(cs->lpCreateParams);
      object->Bind(hwnd);
    }
  }
  // Sent messages bypass the queue, so a MSG is rebuilt here to let them pass the pre-translate
  // chain too. A queued message that a modal loop has already offered is offered again on
  // dispatch, so a PreTranslateMessage override that declines must bear being asked twice.
  MSG m;
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  GetCursorPos(&m.pt);
  if (RunPreTranslateChain(&m, nullptr)) return 0;
  if (!object) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // WM_NCDESTROY detaches: the procedure it had before still hears of it.
  const WNDPROC before = object->m_pfnSuperWindowProc;
  LRESULT result = 0;
  // A true return makes result the answer; on false, result is ignored whatever it holds.
  if (object->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0)) return result;
  // By now Detach has cleared the object's handle and saved procedure, so DefaultProc would pass
  // on a null window. The local hwnd and the procedure saved above are used instead.
  if (msg == WM_NCDESTROY)
    return before ? CallWindowProcW(before, hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
  return object->DefaultProc(msg, wParam, lParam);
}

BOOL CWndBase::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                    DWORD mapId) {
  // Only map 0 exists here; other map numbers are left unhandled.
  if (mapId != 0) return FALSE;
  return BaseMessageMap(hwnd, msg, wParam, lParam, result);
}

BOOL CWndBase::BaseMessageMap(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (msg) {
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) {
        result = TRUE;
        return TRUE;
      }
      break;
    case WM_SYSCOMMAND:
      if (OnSysCommand(wParam, lParam)) {
        result = 0;
        return TRUE;
      }
      break;
    // Consumed whether or not OnTimer is overridden, so a subclassed window's old procedure does
    // not see its own timers.
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      result = 0;
      return TRUE;
    case WM_NCDESTROY:
      Detach();
      // FALSE lets StaticWndProc pass the message on after the unbinding.
      return FALSE;
    case WM_PAINT:
      // An override that returns true must validate the window, for example with BeginPaint, or
      // WM_PAINT keeps coming back.
      if (OnPaint()) {
        result = 0;
        return TRUE;
      }
      break;
    default:
      break;
  }
  // The parent is asked first and the control second. For an edit control, message 0x133 gives
  // kind 1; if declined, it falls through to the reflection below, reaches the control as 0x2133,
  // and the branch there subtracts 0x132 and 0x2000 to get kind 1 again.
  if (IsColorMessage(msg)) {
    HBRUSH brush = nullptr;
    if (OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam),
                   static_cast<int>(msg - WM_CTLCOLORMSGBOX), &brush)) {
      result = reinterpret_cast<LRESULT>(brush);
      return TRUE;
    }
  } else if (msg >= WM_CTLCOLORMSGBOX + kReflectOffset && msg <= WM_CTLCOLORSTATIC + kReflectOffset) {
    auto* record = reinterpret_cast<WNDBASE_REFLECT*>(wParam);
    if (!record) return FALSE;
    HBRUSH brush = nullptr;
    const bool handled = OnCtlColor(reinterpret_cast<HDC>(record->wParam), reinterpret_cast<HWND>(lParam),
                                    static_cast<int>(msg - WM_CTLCOLORMSGBOX - kReflectOffset), &brush);
    // The flag tells the parent whether the control answered, since the returned brush alone could
    // not say so.
    record->handled = handled ? TRUE : FALSE;
    if (handled) {
      result = reinterpret_cast<LRESULT>(brush);
      return TRUE;
    }
    return FALSE;
  }
  return ReflectNotification(hwnd, msg, wParam, lParam, result);
}

// Sends a notification back to the control it came from, renumbered by kReflectOffset, with wParam
// pointing to a record. Derived maps that handle a reflected message must set the record's handled
// flag, or the parent treats it as declined. Reflected numbers match no case here, so they are not
// reflected a second time.
BOOL CWndBase::ReflectNotification(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  HWND target = nullptr;
  switch (msg) {
    case WM_DRAWITEM:
      // Win32 sends wParam 0 when the item belongs to a menu; there is no control to reflect to
      // then.
      if (wParam && lParam) target = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_MEASUREITEM:
      // This structure carries no window handle, only a control id, so the control is looked up
      // among the children of hwnd.
      if (wParam && lParam)
        target = plat::GetDlgItem(hwnd, static_cast<int>(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID));
      break;
    case WM_DELETEITEM:
      if (wParam && lParam) target = reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_COMPAREITEM:
      if (wParam && lParam) target = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_NOTIFY:
      if (lParam) target = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
      break;
    case WM_COMMAND:
      // A null lParam means a menu or accelerator command, which has no control behind it.
      if (lParam) target = reinterpret_cast<HWND>(lParam);
      break;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
      target = reinterpret_cast<HWND>(lParam);
      break;
    default:
      if (IsColorMessage(msg)) target = reinterpret_cast<HWND>(lParam);
      break;
  }
  if (!target || !plat::IsWindow(target)) return FALSE;
  // Lives on this stack frame, which is enough because SendMessageW returns only after the control
  // is done; the control must not keep the pointer.
  WNDBASE_REFLECT record;
  record.wParam = wParam;
  record.handled = FALSE;
  result = SendMessageW(target, msg + kReflectOffset, reinterpret_cast<WPARAM>(&record), lParam);
  return record.handled;
}

// ---- CDlgBase.

CDlgBase::CDlgBase(HWND parent, UINT resourceId) : m_hParent(parent), m_nResId(resourceId) {}

// The dialog owns both icons, so a derived class must not store shared ones in these fields.
CDlgBase::~CDlgBase() {
  if (m_hIcon) DestroyIcon(m_hIcon);
  if (m_hIconSmall) DestroyIcon(m_hIconSmall);
}

bool CDlgBase::AcceptsKind(int kind) const { return kind == kKindWindow || kind == kKindDialog; }

BOOL CDlgBase::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                    DWORD mapId) {
  if (mapId != 0) return FALSE;
  return DialogMessageMap(hwnd, msg, wParam, lParam, result);
}

BOOL CDlgBase::DialogMessageMap(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (msg) {
    case WM_INITDIALOG:
      result = OnInitDialog();
      return TRUE;
    case WM_WININICHANGE:
    case WM_SIZE:
      return FALSE;
    case WM_COMMAND:
      // Only the id in the low word is looked at: any command with the id IDOK or IDCANCEL ends
      // here without reaching OnCommand.
      switch (LOWORD(wParam)) {
        case IDOK:
          OnOK();
          result = 0;
          return TRUE;
        case IDCANCEL:
          OnCancel();
          result = 0;
          return TRUE;
        default:
          if (OnCommand(wParam, lParam)) {
            result = TRUE;
            return TRUE;
          }
          // Declined once is declined: on to the reflection, not to a second
          // OnCommand in the window map.
          return ReflectNotification(hwnd, msg, wParam, lParam, result);
      }
    default:
      return BaseMessageMap(hwnd, msg, wParam, lParam, result);
  }
}

// TRUE lets the dialog manager give the keyboard to the first suitable control; an override that
// sets the focus itself returns FALSE.
BOOL CDlgBase::OnInitDialog() {
  CenterWindow();
  return TRUE;
}

void CDlgBase::OnOK() {
  // A modal run destroys its window in DoModal once the loop has ended, so here it only needs
  // ending; a modeless dialog has no such loop and destroys itself.
  if (m_bModal) EndDialog(IDOK);
  else DestroyWindow();
}

void CDlgBase::OnCancel() {
  if (m_bModal) EndDialog(IDCANCEL);
  else DestroyWindow();
}

HWND CDlgBase::GetModalOwner() {
  if (!plat::IsWindow(m_hParent)) return nullptr;
  // Climbs from a child control through parents and owners to the outermost window, so the modal
  // run holds the whole top-level window and not just a part of it.
  HWND owner = GetAncestor(m_hParent, GA_ROOTOWNER);
  if (!owner) owner = m_hParent;
  if (owner == GetDesktopWindow() || !plat::IsWindow(owner)) return nullptr;
  return owner;
}

void CDlgBase::RestoreModalOwner() {
  HWND owner = m_hModalOwner;
  m_hModalOwner = nullptr;
  // An owner an outer run keeps disabled stays so, and behind that run.
  const bool givenBack = std::exchange(m_ownerGivenBack, false);
  // DoModal has normally released the owner already and left that in givenBack. The Release here
  // serves the run whose window could not be made or was gone at once.
  if (!m_modalOwner.Release() && !givenBack) return;
  plat::SetForegroundWindow(owner);
  plat::BringWindowToTop(owner);
  plat::SetActiveWindow(owner);
}

HWND CDlgBase::Create(HWND parent, UINT controlId) {
  // An object that already has a window hands that one back and ignores both arguments.
  if (m_hWnd) return m_hWnd;
  if (parent) m_hParent = parent;
  if (m_nResId != 0) return nullptr;  // no dialog resources in this program
  // The trailing parentheses zero the buffer, which the empty template depends on. The memory is
  // needed only during the creation call and is freed on return.
  std::unique_ptr<unsigned char[]> memory(new (std::nothrow) unsigned char[kTemplateBytes]());
  if (!memory) return nullptr;
  DLGTEMPLATE head{};
  // A nonzero control id makes an embedded child; 0, as DoModal passes, makes a popup.
  head.style = controlId ? WS_CHILD : WS_POPUP;
  head.cx = 100;
  head.cy = 100;
  std::memcpy(memory.get(), &head, sizeof head);
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(memory.get()),
                                           m_hParent, &CDlgBase::DialogProc, reinterpret_cast<LPARAM>(this));
  // Set after creation, so OnInitDialog, which runs inside the call above, does not see this id
  // yet.
  if (dialog && controlId) SetWindowLongPtrW(dialog, GWLP_ID, static_cast<LONG_PTR>(controlId));
  return dialog;
}

void CDlgBase::EndDialog(INT_PTR result) {
  // Stops RunModalLoop at its next check, or keeps it from starting when called from OnInitDialog.
  // The window itself is destroyed later by DoModal.
  m_bLoopRunning = false;
  m_nResult = result;
  plat::EndDialog(m_hWnd, result);
}

INT_PTR CDlgBase::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CWndBase* object = BoundObject(hwnd);
  // The lParam is the object that Create passed. Messages before this one find no binding and get
  // default handling.
  if (msg == WM_INITDIALOG && lParam) {
    auto* dialog = reinterpret_cast<CDlgBase*>(lParam);
    dialog->Bind(hwnd);
    object = dialog;
  }
  if (!object) return FALSE;
  LRESULT result = 0;
  if (!object->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0)) return FALSE;
  // The full result is kept (a pointer-sized value may not fit 32 bits).
  if (plat::IsWindow(hwnd)) SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
  // Win32 reads the answer to these messages from the return value itself; for others the return
  // only says handled, and the answer is taken from DWLP_MSGRESULT.
  switch (msg) {
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_COMPAREITEM:
    case WM_INITDIALOG:
      return result;
    default:
      if (IsColorMessage(msg)) return result;
      return TRUE;
  }
}

void CDlgBase::RunModalLoop() {
  MSG msg;
  while (m_bLoopRunning) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // 0 is WM_QUIT and -1 an error; both leave m_nResult as it stands, which is IDCANCEL unless
    // EndDialog has set it.
    if (got == 0 || got == -1) break;
    // The order matters: the pre-translate chain comes before IsDialogMessageW, which would
    // otherwise take Tab, Return and Escape first. What IsDialogMessageW accepts it has dispatched
    // itself, so it must not be dispatched again.
    if (!RunPreTranslateChain(&msg, nullptr) && !IsDialogMessageW(m_hWnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

INT_PTR CDlgBase::DoModal(int showCmd) {
  m_bModal = true;
  // These fields are set before Create because OnInitDialog runs inside it and may already call
  // EndDialog, whose result must not be overwritten.
  m_bLoopRunning = true;
  m_nShowCmd = showCmd;
  m_nResult = IDCANCEL;
  m_hModalOwner = GetModalOwner();
  // A mouse capture held by another window of this thread would keep mouse input away from the
  // dialog.
  ReleaseCapture();
  m_modalOwner.Take(m_hModalOwner);
  HWND dialog = Create(m_hModalOwner, 0);
  // Called with null as well when creation failed, so a thread waiting in CThreadDlgThread::Start
  // is woken either way.
  if (m_onModalWindow) m_onModalWindow(dialog);
  if (dialog && plat::IsWindow(dialog)) {
    if (m_bLoopRunning) {
      // Uses the member rather than the parameter, so OnInitDialog can still change how the dialog
      // is shown.
      ShowWindow(m_nShowCmd);
      RunModalLoop();
    }
    // The owner takes the input back before the dialog goes, so the
    // activation passes to it and it gives the keyboard to the control
    // that had it.
    m_ownerGivenBack = m_modalOwner.Release();
    // Checked again because a handler may have destroyed the window during the loop.
    if (plat::IsWindow(dialog)) {
      plat::ShowWindow(dialog, SW_HIDE);
      plat::DestroyWindow(dialog);
    }
  }
  RestoreModalOwner();
  m_bModal = false;
  m_bLoopRunning = false;
  return m_nResult;
}

// ---- CThreadDlg.

CThreadDlgThread::CThreadDlgThread(CThreadDlg* dialog) : m_dialog(dialog) {}

CThreadDlgThread::~CThreadDlgThread() {
  // Must not run on the dialog's own thread, since a thread cannot join itself.
  if (m_thread.joinable()) m_thread.join();
}

bool CThreadDlgThread::Start() {
  // Shared by the callback and the thread's lambda, so the promise outlives this function's own
  // reference.
  auto ready = std::make_shared<std::promise<void>>();
  std::future<void> made = ready->get_future();
  m_dialog->m_onModalWindow = [this, ready](HWND hwnd) {
    // Stored before the promise is set, so Window() is valid once the wait below returns. It is
    // null when the dialog could not be made, and Start still returns true then.
    m_window = hwnd;
    ready->set_value();
  };
  try {
    m_thread = std::thread([this, ready] {
      CThreadDlg* dialog = m_dialog;
      if (dialog) {
        dialog->DoModal(SW_HIDE);
        dialog->m_onModalWindow = nullptr;
      }
      // A run that never reached its window still lets Start return.
      try {
        // After a usual run the callback has already set the promise, and this second call throws
        // the future_error caught below.
        ready->set_value();
      } catch (const std::future_error&) {
      }
    });
  } catch (const std::system_error&) {
    // No thread was made, so the callback, which holds a pointer to this object, is removed before
    // the caller deletes it.
    m_dialog->m_onModalWindow = nullptr;
    return false;
  }
  made.wait();
  return true;
}

CThreadDlg::CThreadDlg(HWND parent) : CDlgBase(parent, 0) {}

CThreadDlg::~CThreadDlg() { Stop(); }

BOOL CThreadDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId) {
  if (mapId != 0) return FALSE;
  // Answered here and not passed to the dialog map; the unbinding follows later, at WM_NCDESTROY.
  if (msg == WM_DESTROY) {
    result = 0;
    return TRUE;
  }
  // The wParam of 1 marks the close that Stop sends. A close with another wParam goes to the
  // ordinary map and does not call OnCancel here.
  if (msg == WM_CLOSE && wParam == 1) {
    OnCancel();
    result = 0;
    return TRUE;
  }
  return DialogMessageMap(hwnd, msg, wParam, lParam, result);
}

BOOL CThreadDlg::OnInitDialog() {
  CenterWindow();
  // FALSE keeps the dialog manager from setting the keyboard focus for a dialog that starts
  // hidden.
  return FALSE;
}

bool CThreadDlg::Start() {
  // A run that ended by itself leaves its thread object behind with a dead window; it is cleared
  // away so the dialog can be started again.
  if (m_pThread && !plat::IsWindow(m_pThread->Window())) {
    delete m_pThread;  // waits for the finished run's thread
    m_pThread = nullptr;
  }
  if (m_pThread) return false;
  auto* thread = new CThreadDlgThread(this);
  if (!thread->Start()) {
    delete thread;
    return false;
  }
  // Stored only after success, so a failed start leaves the dialog ready for another try.
  m_pThread = thread;
  return true;
}

// Does nothing without a run. After a run that has already ended, no close is sent and only the
// join and the cleanup remain.
void CThreadDlg::Stop() {
  if (!m_pThread) return;
  HWND window = m_pThread->Window();
  // Runs on the dialog's thread, which ends its loop.
  if (plat::IsWindow(window)) SendMessageW(window, WM_CLOSE, 1, 0);
  delete m_pThread;
  m_pThread = nullptr;
}
