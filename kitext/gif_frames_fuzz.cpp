// Feeds arbitrary bytes to the GIF splitter; what it accepts has its frames read.
#include <cstddef>
#include <cstdint>

#include "kitext/gif_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto gif = DuiLib::SplitGif(data, size, 0xFF00FF00);
  if (!gif) return 0;
  // Every frame is a bitmap of the whole screen.
  for (const auto& f : gif->frames)
    if (!f.image.hBitmap || f.image.nX != gif->width || f.image.nY != gif->height) __builtin_trap();
  return 0;
}
