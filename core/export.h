#pragma once
// The export marker of the library, for every layer from core/ up.
#include "platform/export.h"
