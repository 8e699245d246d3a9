#pragma once
// Everything of the window layer in one include.

#include "platform/msgloop.h"
#include "platform/win/backend.h"
#include "platform/win/constants.h"
#include "platform/win/dialog.h"
#include "platform/win/display.h"
#include "platform/win/gdi.h"
#include "platform/win/types.h"
#include "platform/win/window.h"
