#pragma once
// Text measures shared by the tree view and the tree file list (internal).
#include "platform/kit/UIlib.h"

namespace DuiLib {

// Width of one line of text in the manager's font (-1: the default font).
inline int TextWidth(CPaintManagerUI* pm, int font, LPCTSTR text) {
  if (!pm || !text || !*text) return 0;
  RECT rc{0, 0, 9999, 9999};
  CRenderEngine::DrawText(pm->GetPaintDC(), pm, rc, text, 0, font, DT_SINGLELINE | DT_CALCRECT);
  return rc.right - rc.left;
}

// The end-ellipsis limit of a name: length characters of the width a CJK
// character has in the font.
inline int EllipsisLimit(CPaintManagerUI* pm, int font, int length) {
  return length * (TextWidth(pm, font, L"中文字符长度") / 6);
}

}  // namespace DuiLib
