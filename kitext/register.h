#pragma once
// Puts the layout tags of the kit extensions into the layout builder's
// registry. Idempotent; every kit window of the extensions calls it when it
// is made, so layouts built for them know these tags.
#include "platform/kit/kit_api.h"

namespace DuiLib {

UILIB_API void RegisterKitextControls();

}  // namespace DuiLib
