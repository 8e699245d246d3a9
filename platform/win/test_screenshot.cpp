#include "platform/win/test_screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdio>
#include <vector>

namespace plat::testing {

namespace {

// Rows of RGB from an image of any layout, a point at a time.
void RgbRow(XImage* image, int y, std::vector<png_byte>* row) {
  for (int x = 0; x < image->width; ++x) {
    const unsigned long p = XGetPixel(image, x, y);
    (*row)[static_cast<size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
    (*row)[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
    (*row)[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
  }
}

// libpng reports an error by jumping back to the setjmp in Write.
bool Write(XImage* image, FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // The rows of a 24-bit screen go to libpng as the server holds them
  // (blue, green, red and a byte unused); others a point at a time.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                      image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  std::vector<png_byte> row(direct ? 0 : static_cast<size_t>(image->width) * 3);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A journey saves a picture at each step: written fast, not small (the
  // screens are mostly flat colour, which the fastest level packs well).
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  if (direct) {
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
  }
  for (int y = 0; y < image->height; ++y) {
    if (direct) {
      png_write_row(png, reinterpret_cast<png_const_bytep>(image->data + static_cast<size_t>(y) * image->bytes_per_line));
    } else {
      RgbRow(image, y, &row);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool SaveScreenPng(_XDisplay* display, const std::string& path) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, DefaultRootWindow(display), &a)) return false;
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!image) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file && Write(image, file);
  if (file) ok = std::fclose(file) == 0 && ok;
  XDestroyImage(image);
  return ok;
}

}  // namespace plat::testing
