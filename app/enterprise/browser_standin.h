#pragma once
// Former name of the browser window's header, kept for the files that still
// include it.
#include "app/enterprise/main_wnd_frame.h"
