// The writers in a file of their own, compiled optimised and without a
// sanitizer's checks in every build (see CMakeLists.txt), as the client's
// are: checked, their compression made the pictures of the demo seed cost
// seconds in every test process that starts an emulator. They only ever
// encode pixels the emulator made itself; the reader of uploaded pictures
// stays checked.
#include "emulator/picture_writers.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "emulator/stb_warnings_off.h"
#include <stb/stb_image_write.h>
#include "emulator/stb_warnings_on.h"

namespace emu {

namespace {

void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

std::string WriteJpeg(const unsigned char* pixels, int w, int h, int channels, int quality) {
  std::string out;
  stbi_write_jpg_to_func(&Append, &out, w, h, channels, pixels, quality);
  return out;
}

std::string WritePng(const unsigned char* rgb, int w, int h) {
  std::string out;
  stbi_write_png_to_func(&Append, &out, w, h, 3, rgb, w * 3);
  return out;
}

}  // namespace emu
