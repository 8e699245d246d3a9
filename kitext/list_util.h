#pragma once
// Small helpers shared by the list, path-bar, combo and edit controls of the
// kit extensions (internal; not exported). Call them qualified
// (listutil::Has): a using-directive would carry into the next file of a
// unity batch.
#include <cwchar>

#include "platform/kit/ui_control.h"
#include "platform/kit/ui_internal.h"
#include "platform/kit/ui_render.h"

namespace DuiLib::listutil {

// The kit's own (the same functions, so a unity batch that sees both
// namespaces finds one of each).
using internal::AsItem;
using internal::Clamp;
using internal::Deflate;
using internal::Has;
using internal::IsMouse;
using internal::NameIs;

inline COLORREF ToColorRef(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

// Draws an image string over the control; a picture that fails is forgotten
// so it is not tried again. False when nothing was drawn.
inline bool DrawOrForget(CControlUI* control, HDC hDC, CStdString& image, LPCTSTR modify = nullptr) {
  if (image.IsEmpty()) return false;
  if (control->DrawImage(hDC, image, modify)) return true;
  image.Empty();
  return false;
}

// Text placement words as cells and the lists' empty text take them, each
// word found applied in the order left, center, right, top, bottom.
inline UINT ApplyAlignWords(LPCTSTR value, UINT style) {
  if (Has(value, L"left")) style &= ~(DT_CENTER | DT_RIGHT | DT_BOTTOM);
  if (Has(value, L"center")) style = (style & ~(DT_RIGHT | DT_BOTTOM)) | DT_CENTER;
  if (Has(value, L"right")) style = (style & ~(DT_CENTER | DT_BOTTOM)) | DT_RIGHT;
  if (Has(value, L"top")) style &= ~(DT_RIGHT | DT_VCENTER | DT_BOTTOM);
  if (Has(value, L"bottom")) style = (style & ~(DT_RIGHT | DT_VCENTER)) | DT_BOTTOM;
  return style;
}

inline UINT ApplyEllipsis(UINT style, bool on, UINT flag, UINT other) {
  return on ? ((style & ~other) | flag) : (style & ~flag);
}

// Draws text on one line in rc: as kit HTML, or plainly in the font.
inline void DrawLineText(HDC hDC, CPaintManagerUI* pm, RECT rc, LPCTSTR text, DWORD color, int font, UINT style,
                         bool html) {
  if (html) {
    int links = 0;
    CRenderEngine::DrawHtmlText(hDC, pm, rc, text, color, nullptr, nullptr, links, style | DT_SINGLELINE, font);
  } else {
    CRenderEngine::DrawText(hDC, pm, rc, text, color, font, style | DT_SINGLELINE);
  }
}

}  // namespace DuiLib::listutil
