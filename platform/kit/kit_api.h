#pragma once
// Classes and functions that programs built on the kit call carry UILIB_API;
// the rest of the kit library stays hidden.
#define UILIB_API __attribute__((visibility("default")))
