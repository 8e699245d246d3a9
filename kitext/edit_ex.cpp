/*
 * Extends the kit's edit with a tip text, a separate colour for the native edit and selection of
 * the whole text on a click. The control supplies its own native window through NewNativeWindow,
 * and that window turns Enter into a hot key message for the host window. While no native edit
 * covers it, PaintText chooses between tip and text.
 */
#include "kitext/edit_ex.h"

#include "kitext/list_util.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/native_edit.h"
#include "platform/kit/ui_manager.h"
#include "platform/kit/ui_notify.h"

namespace DuiLib {

// ---------------------------------------------------------------- native edit

CEditWndEx::CEditWndEx() : CEditWnd(UINOTIFY_EDIT_CHANGED, UINOTIFY_EDIT_CHANGED) {}

// The message is sent, not posted, so the host's handler has finished before this returns. Without
// an owner or manager there is no host and Enter is dropped.
bool CEditWndEx::OnReturn() {
  if (m_pOwner && m_pOwner->GetManager())
    SendMessageW(m_pOwner->GetManager()->GetPaintWindow(), WM_HOTKEY, kHotKeyEnter, 0);
  return false;
}

// ---------------------------------------------------------------- control

CEditUIEx::CEditUIEx() = default;

LPCTSTR CEditUIEx::GetClass() const { return L"EditUIEx"; }

LPVOID CEditUIEx::GetInterface(LPCTSTR pstrName) {
  if (listutil::NameIs(pstrName, L"EditEx")) return static_cast<CEditUIEx*>(this);
  // Not the stock edit's name: hosts that look for an "Edit" mean that one.
  return CLabelUI::GetInterface(pstrName);
}

CEditWnd* CEditUIEx::NewNativeWindow() { return new CEditWndEx; }

void CEditUIEx::OnNativeClick(const TEventUI& event, bool opened) {
  // The position matters only for the click that opened the edit; once it is open, every click
  // reported here selects all.
  if (!opened || PtInRect(&m_rcItem, event.ptMouse)) SelectAll();
}

void CEditUIEx::SelectAll() {
  if (!m_pWindow) return;
  int len = GetWindowTextLengthW(m_pWindow->GetHWND());
  // Five characters give the range 0 to 5; an empty edit gets 0 to 1.
  SendMessageW(m_pWindow->GetHWND(), EM_SETSEL, 0, len > 0 ? len : 1);
}

DWORD CEditUIEx::NativeTextColor() const {
  // 0 means that no colour was set, so it cannot be used as a colour itself.
  return m_dwEditTextColor != 0 ? m_dwEditTextColor : CEditUI::NativeTextColor();
}

void CEditUIEx::SetTipValue(LPCTSTR text) { SetShown(m_sTipValue, text); }
LPCTSTR CEditUIEx::GetTipValue() const { return m_sTipValue; }
void CEditUIEx::SetTipValueColor(LPCTSTR colour) {
  m_dwTipValueColor = attr::ToColor(colour);
  Invalidate();
}
DWORD CEditUIEx::GetTipValueColor() const { return m_dwTipValueColor; }
// No repaint is needed, as PaintText does not use this colour.
void CEditUIEx::SetNativeEditTextColor(LPCTSTR colour) { m_dwEditTextColor = attr::ToColor(colour); }
DWORD CEditUIEx::GetNativeEditTextColor() const { return m_dwEditTextColor; }

void CEditUIEx::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::wstring_view n(pstrName ? pstrName : L"");
  if (n == L"tipvalue") SetTipValue(pstrValue);
  else if (n == L"tipvaluecolor") SetTipValueColor(pstrValue);
  else if (n == L"nativetextcolor") SetNativeEditTextColor(pstrValue);
  else CEditUI::SetAttribute(pstrName, pstrValue);
}

void CEditUIEx::PaintText(HDC hDC) {
  // A text equal to the tip is treated as the tip, so with the tip "Name" a typed "Name" is
  // painted in the tip colour. A disabled field uses the state colour for both.
  const bool tip = m_sText.IsEmpty() || m_sText == m_sTipValue;
  CStdString text = tip ? m_sTipValue : ShownText();
  if (text.IsEmpty()) return;
  DrawFieldText(hDC, text, tip && IsEnabled() ? m_dwTipValueColor : StateTextColor());
}

}  // namespace DuiLib
