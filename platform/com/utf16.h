#pragma once
// UTF-16, the text form that crosses between components and processes
// (window messages, drop lists), to and from the wide text of the program.

#include <string>

#include "platform/win/export.h"

namespace plat {

// Code points above U+FFFF become surrogate pairs.
ORVANE_API std::u16string ToUtf16(const std::wstring& text);
// False (and out emptied) for an unpaired surrogate.
ORVANE_API bool FromUtf16(const std::u16string& units, std::wstring* out);

}  // namespace plat
