#pragma once
// Classes and functions that OrvaneDuilib's users call carry ORVANE_API; the
// rest of the library is hidden.
#ifndef ORVANE_API
#define ORVANE_API __attribute__((visibility("default")))
#endif
