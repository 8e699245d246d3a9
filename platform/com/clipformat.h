#pragma once
// Registered data formats: a number per name (0xC000-0xFFFF), the same in
// every process of the user, so a data object made by one program reads
// the same in another. Names compare without regard to ASCII case.

#include "platform/com/com.h"

namespace plat {

// 0 for an empty name, one with control characters, or when the table is
// full.
ORVANE_API UINT RegisterClipboardFormatW(LPCWSTR name);
// The name of a registered format (cut to chars - 1); its length, 0 for
// an unknown or predefined format.
ORVANE_API int GetClipboardFormatNameW(UINT format, LPWSTR buffer, int chars);

}  // namespace plat
