#pragma once
// Splits an animated GIF into its frames, composed over one another as the
// file's disposal methods ask, each turned once into a premultiplied 32-bit
// bitmap of the logical screen's size.
//
// The file's blocks are walked by their kinds and lengths; each frame is cut
// out as a one-frame GIF (header, global colour table, its graphic control
// extension and image) and decoded by the picture codec. A file that is not
// a GIF, whose header or colour table does not fit, whose background index
// lies past its table, whose screen is absurdly large, or that holds fewer
// than two frames is not animated (null): it is drawn as a still picture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kit/UIlib.h"

namespace DuiLib {

// Logical screens larger than this (width x height) are not animated.
constexpr std::uint64_t kMaxGifScreenPixels = 4ull * 1024 * 1024;
// Frames stop being read once all frames read together (shown or not, as a
// frame that fails to decode costs as much) would hold more pixels.
constexpr std::uint64_t kMaxGifTotalPixels = 64ull * 1024 * 1024;

struct UILIB_API TGifFrame {
  TImageInfo image;  // bitmap of the logical screen's size
  int width = 0;     // the frame's own rectangle, from its image descriptor
  int height = 0;
  int left = 0;
  int top = 0;
  int delay = -1;     // hundredths of a second from the control extension; -1 without one
  int disposal = 0;   // disposal method from the control extension
};

class UILIB_API CGifImage {
 public:
  CGifImage() = default;
  ~CGifImage();
  CGifImage(const CGifImage&) = delete;
  CGifImage& operator=(const CGifImage&) = delete;

  int width = 0;  // logical screen
  int height = 0;
  int globalTableSize = 0;  // bytes of the global colour table
  DWORD background = 0x00FFFFFF;  // RGB of the background entry, alpha 0
  std::vector<TGifFrame> frames;
};

// Null when the bytes are not an animated GIF (see above). mask: an ARGB
// value that becomes transparent wherever a frame shows it.
UILIB_API std::unique_ptr<CGifImage> SplitGif(const void* data, size_t size, DWORD mask = 0);

}  // namespace DuiLib
