#pragma once
// Puts the layout tags of the lists, path bar, combos and edits of the kit
// extensions into the layout builder's registry. Idempotent; the shared
// library also registers them when it is loaded.
#include "platform/kit/kit_api.h"

namespace DuiLib {

UILIB_API void RegisterListControls();

}  // namespace DuiLib
