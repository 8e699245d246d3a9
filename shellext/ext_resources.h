#pragma once
// The extension's resources: the menu template (104), the strings (the help
// texts by command offset, the description 101), the check-mark icon (107)
// and the registration script ("REGISTRY" 102).

#include "platform/com/resources.h"

namespace shellext {

constexpr plat::UINT kDescriptionString = 101;
constexpr plat::UINT kRegistryScript = 102;

const plat::ModuleResources& ExtResources();

}  // namespace shellext
