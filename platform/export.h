#pragma once
// Classes and functions the library's users call carry LUMORA_API; the rest
// of the library is hidden. Defined at the bottom layer so the message loop
// can export its calls too.
#define LUMORA_API __attribute__((visibility("default")))
