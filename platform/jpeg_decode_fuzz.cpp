// Arbitrary bytes as a JPEG decoded for a box, as thumbnails and previews
// are: the first two bytes choose the box (so every DCT reduction is
// reached), the rest is the picture. Decoding either fails or gives a
// picture no smaller than the box and no larger than the file says, and
// then the full decode takes the file too (one rule admits both).
#include <cstdint>
#include <cstdlib>

#include "platform/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = plat::ImageCodecStartup();
  (void)started;
  if (size < 4) return 0;
  const int boxWidth = data[0] % 128, boxHeight = data[1] % 128;
  data += 2;
  size -= 2;
  int width = 0, height = 0;
  const bool sized = plat::ReadImageSize(data, size, width, height);
  plat::DecodedImage image;
  // A small cap keeps each input cheap; the cap itself is what is tested.
  if (!plat::DecodeImageForBox(data, size, boxWidth, boxHeight, image, 1u << 20)) return 0;
  if (!sized || image.width <= 0 || image.height <= 0 || image.width > width || image.height > height ||
      image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    std::abort();
  if (boxWidth > 0 && boxHeight > 0 && width >= boxWidth && height >= boxHeight &&
      (image.width < boxWidth || image.height < boxHeight))
    std::abort();
  plat::DecodedImage whole;
  if (!plat::DecodeImage(data, size, whole, 1u << 20) || whole.width != width || whole.height != height) std::abort();
  return 0;
}
