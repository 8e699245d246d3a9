#pragma once
// Classes and functions the library's users call carry LUMORA_API; the rest
// of the library is hidden.
#define LUMORA_API __attribute__((visibility("default")))
