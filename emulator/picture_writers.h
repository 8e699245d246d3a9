#pragma once
// The JPEG and PNG writers of the emulator's pictures (picture_writers.cpp).
#include <string>

namespace emu {

// Pixels of 1 (grey) or 3 (RGB) bytes each, rows w pixels long, as a JPEG
// of that quality; as a PNG (RGB).
std::string WriteJpeg(const unsigned char* pixels, int w, int h, int channels, int quality);
std::string WritePng(const unsigned char* rgb, int w, int h);

}  // namespace emu
