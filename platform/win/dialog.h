#pragma once
// In-memory dialogs: windows of class "#32770" whose window procedure is the
// layer's dialog manager, calling the dialog procedure given at creation.
//
// Dialog procedure results: TRUE means handled, FALSE means the default
// handling runs. For a handled message the real result is the value at
// DWLP_MSGRESULT, except for WM_INITDIALOG, WM_CTLCOLOR*, WM_COMPAREITEM,
// WM_VKEYTOITEM, WM_CHARTOITEM and WM_QUERYDRAGICON, whose procedure result
// is the message result itself. WM_INITDIALOG answering TRUE gives the focus
// to the first child that takes it (or the dialog). WM_CLOSE unhandled
// becomes WM_COMMAND IDCANCEL.
//
// Templates: the DLGTEMPLATE header, then menu, class and title (0, or
// 0xFFFF and an ordinal, or a zero-terminated string of 16-bit units), then
// the point size and face name when DS_SETFONT is set. Templates with items
// (cdit > 0) are refused: the dialogs build their controls themselves.
// Dialog units: one horizontal unit is 2 pixels, one vertical unit 2 pixels.

#include "platform/win/types.h"

namespace plat {

// The dialog class name.
inline LPCWSTR const WC_DIALOG = L"#32770";

// Creates the modeless dialog: sends WM_SETFONT (when the template asks),
// WM_INITDIALOG with `initParam`, and shows it when WS_VISIBLE is set. Null
// when the template is refused or creation fails.
ORVANE_API HWND CreateDialogIndirectParamW(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND parent,
                                           DLGPROC proc, LPARAM initParam);
// Creates the dialog, disables the owner, runs a modal loop until EndDialog,
// re-enables the owner, destroys the dialog and returns EndDialog's result
// (-1 when creation failed). A WM_QUIT taken by the loop is posted again.
ORVANE_API INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND parent,
                                           DLGPROC proc, LPARAM initParam);
// The same, with each message of the loop offered to `filter` first (a
// window kit's own keyboard handling, such as Tab among the controls it
// draws); a message the filter takes goes no further.
using DialogMessageFilter = bool (*)(const MSG* msg);
ORVANE_API INT_PTR DialogBoxIndirectParamFilteredW(HINSTANCE instance, const DLGTEMPLATE* tmpl, HWND parent,
                                                   DLGPROC proc, LPARAM initParam, DialogMessageFilter filter);
// Marks the dialog ended with the result and wakes its loop (posts WM_NULL
// to it). The modal loop of DialogBoxIndirectParamW then destroys it; a
// modeless dialog stays until DestroyWindow.
ORVANE_API BOOL EndDialog(HWND dialog, INT_PTR result);
// Whether EndDialog was called for the dialog, and its result.
ORVANE_API bool IsDialogEnded(HWND dialog, INT_PTR* result);
// Keyboard handling of a dialog: Tab/Shift+Tab move the focus among
// WS_TABSTOP children, Enter sends WM_COMMAND IDOK (or the default id),
// Esc sends WM_COMMAND IDCANCEL. Messages for other windows: FALSE.
// Handled messages (dispatched here) give TRUE.
ORVANE_API BOOL IsDialogMessageW(HWND dialog, MSG* msg);
ORVANE_API LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
ORVANE_API BOOL MapDialogRect(HWND dialog, RECT* rect);
ORVANE_API LONG GetDialogBaseUnits();
ORVANE_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
ORVANE_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);

}  // namespace plat
