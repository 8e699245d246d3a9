#pragma once
// Puts the layout tags of the icon list, the GIF players, the trees, the
// switch and segmented bar, and the animated, element and layout controls
// into the layout builder's registry, and makes the area-coverage rotation
// the kit's bitmap rotator. Idempotent; done when the library loads.
#include "platform/kit/kit_api.h"

namespace DuiLib {

UILIB_API void RegisterControlTags();

}  // namespace DuiLib
