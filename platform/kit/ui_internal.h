#pragma once
// Small helpers the kit's control files and the kit's own extensions share;
// not part of the kit's interface. Call them qualified (internal::NameIs): a
// using-directive would carry into the next file of a unity batch.
#include <algorithm>
#include <cwchar>

#include "platform/kit/ui_list.h"

namespace DuiLib::internal {

// Interface and class names compare exactly.
inline bool NameIs(LPCTSTR a, const wchar_t* b) { return a && std::wcscmp(a, b) == 0; }
// A word inside an attribute value ("align" holds "left", "center", ...).
inline bool Has(LPCTSTR value, const wchar_t* word) { return value && std::wcsstr(value, word) != nullptr; }
inline bool IsMouse(const TEventUI& e) { return e.Type > UIEVENT__MOUSEBEGIN && e.Type < UIEVENT__MOUSEEND; }
inline int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
// rc less a padding on each side.
inline RECT Deflate(RECT rc, const RECT& pad) {
  rc.left += pad.left;
  rc.top += pad.top;
  rc.right -= pad.right;
  rc.bottom -= pad.bottom;
  return rc;
}
inline IListItemUI* AsItem(CControlUI* c) {
  return c ? static_cast<IListItemUI*>(c->GetInterface(L"ListItem")) : nullptr;
}

// Hands an event to target (an owner or parent), or without one to
// fallback (the control's base handling).
template <class Target, class Fallback>
void PassOn(Target* target, TEventUI& event, Fallback&& fallback) {
  if (target) target->DoEvent(event);
  else fallback();
}
// A control that takes no mouse input passes mouse events on; true when it did.
template <class Target, class Fallback>
bool PassOnUnwantedMouse(const CControlUI& self, TEventUI& event, Target* target, Fallback&& fallback) {
  if (self.IsMouseEnabled() || !IsMouse(event)) return false;
  PassOn(target, event, fallback);
  return true;
}

}  // namespace DuiLib::internal
