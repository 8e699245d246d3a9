#pragma once
// The kit's shared records: events a control receives, notifications it
// sends, the interfaces that receive them, images and fonts.
#include "platform/kit/gdi.h"
#include "platform/kit/kit_types.h"

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;

// Events (TEventUI::Type). Mouse events lie between UIEVENT__MOUSEBEGIN and
// UIEVENT__MOUSEEND, key events between UIEVENT__KEYBEGIN and UIEVENT__KEYEND.
enum UIEVENT {
  UIEVENT__FIRST = 1,
  UIEVENT__KEYBEGIN,
  UIEVENT_KEYDOWN,
  UIEVENT_KEYUP,
  UIEVENT_CHAR,
  UIEVENT_SYSKEY,
  UIEVENT__KEYEND,
  UIEVENT__MOUSEBEGIN,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_RBUTTONDOWN,
  UIEVENT_RBUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_CONTEXTMENU,
  UIEVENT_SCROLLWHEEL,
  UIEVENT__MOUSEEND,
  UIEVENT_KILLFOCUS,
  UIEVENT_SETFOCUS,
  UIEVENT_WINDOWSIZE,
  UIEVENT_SETCURSOR,
  UIEVENT_TIMER,
  UIEVENT_NOTIFY,
  UIEVENT_COMMAND,
  UIEVENT__LAST,
};

// How the keyboard reached a control (UIEVENT_SETFOCUS's wParam): set by
// the program or the pointer; moved there by Tab; or given back to it as
// its window took the keyboard back (a box over it went).
constexpr WPARAM UIFOCUS_DIRECT = 0;
constexpr WPARAM UIFOCUS_TAB = 1;
constexpr WPARAM UIFOCUS_RETURNED = 2;

// Control flags (GetControlFlags).
constexpr UINT UIFLAG_TABSTOP = 0x00000001;
constexpr UINT UIFLAG_SETCURSOR = 0x00000002;
constexpr UINT UIFLAG_WANTRETURN = 0x00000004;

// FindControl flags.
constexpr UINT UIFIND_ALL = 0x00000000;
constexpr UINT UIFIND_VISIBLE = 0x00000001;
constexpr UINT UIFIND_ENABLED = 0x00000002;
constexpr UINT UIFIND_HITTEST = 0x00000004;
constexpr UINT UIFIND_TOP_FIRST = 0x00000008;
constexpr UINT UIFIND_ME_FIRST = 0x80000000;

// Button state bits.
constexpr UINT UISTATE_FOCUSED = 0x00000001;
constexpr UINT UISTATE_SELECTED = 0x00000002;
constexpr UINT UISTATE_DISABLED = 0x00000004;
constexpr UINT UISTATE_HOT = 0x00000008;
constexpr UINT UISTATE_PUSHED = 0x00000010;
constexpr UINT UISTATE_READONLY = 0x00000020;
constexpr UINT UISTATE_CAPTURED = 0x00000040;

// The kit's own key-state bit besides the MK_ flags of mouse messages: Alt held.
constexpr WORD MK_ALT = 0x0020;

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{};
  TCHAR chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// A notification: its name (sType), its numeric code, the sender and two values.
struct TNotifyUI {
  CStdString sType;
  CStdString sVirtualWnd;
  int nCode = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class UILIB_API INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees window messages before (pre-filter) or after the controls.
class UILIB_API IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

class UILIB_API ITranslateAccelerator {
 public:
  virtual ~ITranslateAccelerator() = default;
  virtual LRESULT TranslateAccelerator(MSG* pMsg) = 0;
};

// Marks the accelerator owners among windows; it has no operations.
class UILIB_API IAcceleratorsManager {
 public:
  virtual ~IAcceleratorsManager() = default;
};

// A loaded picture: its bitmap (premultiplied ARGB) and size.
struct TImageInfo {
  HBITMAP hBitmap = nullptr;
  int nX = 0;
  int nY = 0;
  bool alphaChannel = false;
  CStdString sResType;
  DWORD dwMask = 0;
};

struct TFontInfo {
  HFONT hFont = nullptr;
  CStdString sFontName;
  int iSize = 0;
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
  TEXTMETRICW tm;
};

using LPCONTROLFACTORY = CControlUI* (*)();

}  // namespace DuiLib
