// Arbitrary bytes as a picture: decoding either fails or gives a picture of
// the size the header claims, which the box decode takes too (one rule
// admits both); scaling and every encoder take what decodes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = plat::ImageCodecStartup();
  (void)started;
  plat::DecodedImage image;
  // A small cap keeps each input cheap; the cap itself is what is tested.
  if (!plat::DecodeImage(data, size, image, 1u << 20)) return 0;
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    std::abort();
  plat::DecodedImage scaled;
  const int w = 1 + (size % 90), h = 1 + (image.width % 90);
  if (!plat::DecodeImageForBox(data, size, w, h, scaled, 1u << 20) || scaled.width > image.width ||
      scaled.height > image.height)
    std::abort();
  if (!plat::ResizeImage(image, w, h, scaled) || scaled.width != w || scaled.height != h) std::abort();
  for (const auto& mime : plat::ImageEncoderMimeTypes()) {
    plat::ImageEncoderId id;
    std::vector<uint8_t> bytes;
    if (!plat::FindImageEncoder(mime, id) || !plat::EncodeImage(scaled, id, bytes)) std::abort();
  }
  return 0;
}
