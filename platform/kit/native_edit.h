#pragma once
// The native single-line "Edit" window class: typing, caret, selection with
// the mouse and Shift, clipboard (Ctrl+C, X, V), one level of undo, the
// ES_PASSWORD/ES_READONLY/ES_NUMBER/ES_CENTER/ES_RIGHT styles, and the EM_
// messages of single-line edits. It tells its parent EN_SETFOCUS,
// EN_KILLFOCUS, EN_UPDATE, EN_CHANGE and EN_MAXTEXT through WM_COMMAND and
// asks it for colours with WM_CTLCOLOREDIT (WM_CTLCOLORSTATIC while
// read-only or disabled): the brush it answers paints the background and
// the DC's text colour the text. Its state lives in the window's extra
// bytes, so superclasses keep GWLP_USERDATA and properties for themselves.
#include "platform/kit/kit_api.h"
#include "platform/kit/win.h"

namespace plat {

inline LPCWSTR const WC_EDIT = L"Edit";
// The caret's blink timer (ids below 0x100 are the class's own).
constexpr UINT_PTR kEditCaretTimer = 0x51;
constexpr UINT kEditCaretBlinkMs = 530;

// Registers the class for the process (once; later calls return true).
UILIB_API bool RegisterNativeEditClass();

}  // namespace plat
