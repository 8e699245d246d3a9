#pragma once
// Puts the layout tags of the kit extensions into the layout builder's
// registry. Idempotent; done when the library loads, so a layout built by
// any window knows these tags.
#include "platform/kit/kit_api.h"

namespace DuiLib {

UILIB_API void RegisterKitextControls();

}  // namespace DuiLib
