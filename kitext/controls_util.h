#pragma once
// Small helpers shared by the icon list, trees, switches and animated
// controls of the kit extensions (internal; not exported). Kept in their own
// namespace so files compiled together keep distinct names.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/kit/ui_control.h"

namespace DuiLib::ctlutil {

inline bool InRect(const RECT& rc, POINT pt) { return PtInRect(&rc, pt) != FALSE; }
inline void* IndexToPtr(int v) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(v)); }
inline int PtrToIndex(void* p) { return static_cast<int>(reinterpret_cast<std::intptr_t>(p)); }
inline int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

}  // namespace DuiLib::ctlutil
