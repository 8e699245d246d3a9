#include "platform/image_codec.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>

#define STBI_NO_JPEG
#define STBI_NO_HDR
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_NO_PSD
#define STBI_NO_LINEAR
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS (1 << 16)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#include <turbojpeg.h>

namespace plat {

namespace {

std::mutex g_usersMutex;
int g_users = 0;

void SetError(std::string* error, const char* text) {
  if (error) *error = text;
}

bool IsJpeg(const void* data, std::size_t size) {
  const auto* d = static_cast<const std::uint8_t*>(data);
  return size >= 2 && d[0] == 0xFF && d[1] == 0xD8;
}

// One TurboJPEG decompressor for the length of a call.
class JpegDecompressor {
 public:
  JpegDecompressor() : handle_(tjInitDecompress()) {}
  ~JpegDecompressor() {
    if (handle_) tjDestroy(handle_);
  }
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;

  // Size and colour space from the markers before the first scan.
  bool Header(const void* data, std::size_t size, int& width, int& height, int& colorspace) {
    if (!handle_) return false;
    int subsampling = 0;
    if (tjDecompressHeader3(handle_, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size),
                            &width, &height, &subsampling, &colorspace) != 0)
      return false;
    return width > 0 && height > 0;
  }

  // Decodes at width x height, one of the sizes the DCT scaling gives.
  // Damage the decoder can step over (a cut file) leaves grey where the data
  // ends; damage it cannot (bad tables) refuses the picture.
  bool Decode(const void* data, std::size_t size, int width, int height, int pixelFormat, std::uint8_t* out) {
    // Progressive files with endless scans are cut short instead of taking minutes.
    if (tjDecompress2(handle_, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size), out, width,
                      0, height, pixelFormat, TJFLAG_LIMITSCANS) == 0)
      return true;
    return tjGetErrorCode(handle_) == TJERR_WARNING;
  }

 private:
  tjhandle handle_;
};

// The smallest of the decoder's reductions (1/8, 1/4, 1/2, none) whose
// picture still covers the box; no box decodes at full size.
void JpegScaledSize(int width, int height, int boxWidth, int boxHeight, int& scaledWidth, int& scaledHeight) {
  scaledWidth = width;
  scaledHeight = height;
  if (boxWidth <= 0 || boxHeight <= 0) return;
  for (int denominator : {8, 4, 2}) {
    const int w = (width + denominator - 1) / denominator, h = (height + denominator - 1) / denominator;
    if (w >= boxWidth && h >= boxHeight) {
      scaledWidth = w;
      scaledHeight = h;
      return;
    }
  }
}

// Adobe CMYK (stored inverted) to RGB, as print programs write it.
void CmykToRgba(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned k = pixels[i + 3];
    for (std::size_t c = 0; c < 3; ++c) pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * k + 127) / 255);
    pixels[i + 3] = 255;
  }
}

bool DecodeJpegForBox(const void* data, std::size_t size, int boxWidth, int boxHeight, DecodedImage& out,
                      std::uint64_t maxPixels, std::string* error) {
  JpegDecompressor jpeg;
  int w = 0, h = 0, colorspace = 0;
  if (size > static_cast<std::size_t>(INT32_MAX) || !jpeg.Header(data, size, w, h, colorspace)) {
    // It starts like a JPEG: its tables or frame are what is wrong.
    SetError(error, "damaged picture");
    return false;
  }
  if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > maxPixels) {
    SetError(error, "picture too large");
    return false;
  }
  int sw = 0, sh = 0;
  JpegScaledSize(w, h, boxWidth, boxHeight, sw, sh);
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  DecodedImage decoded;
  decoded.width = sw;
  decoded.height = sh;
  decoded.rgba.resize(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh) * 4);
  if (!jpeg.Decode(data, size, sw, sh, cmyk ? TJPF_CMYK : TJPF_RGBA, decoded.rgba.data())) {
    SetError(error, "damaged picture");
    return false;
  }
  if (cmyk) CmykToRgba(decoded.rgba);
  const int k = boxWidth > 0 && boxHeight > 0 ? std::min(sw / (2 * boxWidth), sh / (2 * boxHeight)) : 0;
  if (k >= 2)
    ReduceByBlocks(decoded.rgba.data(), sw, sh, k, out);
  else
    out = std::move(decoded);
  return true;
}

}  // namespace

bool ImageCodecStartup() {
  std::lock_guard<std::mutex> lock(g_usersMutex);
  ++g_users;
  return true;
}

void ImageCodecShutdown() {
  std::lock_guard<std::mutex> lock(g_usersMutex);
  if (g_users > 0) --g_users;
}

int ImageCodecUsers() {
  std::lock_guard<std::mutex> lock(g_usersMutex);
  return g_users;
}

bool ReadImageSize(const void* data, std::size_t size, int& width, int& height) {
  if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) return false;
  if (IsJpeg(data, size)) {
    int colorspace = 0;
    return JpegDecompressor().Header(data, size, width, height, colorspace);
  }
  int comp = 0;
  return stbi_info_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &width,
                               &height, &comp) != 0;
}

bool DecodeImage(const void* data, std::size_t size, DecodedImage& out, std::uint64_t maxPixels,
                 std::string* error) {
  return DecodeImageForBox(data, size, 0, 0, out, maxPixels, error);
}

bool DecodeImageForBox(const void* data, std::size_t size, int boxWidth, int boxHeight, DecodedImage& out,
                       std::uint64_t maxPixels, std::string* error) {
  out = DecodedImage();
  if (ImageCodecUsers() == 0) {
    SetError(error, "image codec not started");
    return false;
  }
  if (data && IsJpeg(data, size)) return DecodeJpegForBox(data, size, boxWidth, boxHeight, out, maxPixels, error);
  int w = 0, h = 0;
  if (!ReadImageSize(data, size, w, h)) {
    SetError(error, "not a picture");
    return false;
  }
  if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > maxPixels) {
    SetError(error, "picture too large");
    return false;
  }
  int comp = 0;
  stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size),
                                          &w, &h, &comp, 4);
  if (!pixels) {
    SetError(error, "damaged picture");
    return false;
  }
  const int k = boxWidth > 0 && boxHeight > 0 ? std::min(w / (2 * boxWidth), h / (2 * boxHeight)) : 0;
  if (k >= 2) {
    ReduceByBlocks(pixels, w, h, k, out);
  } else {
    out.width = w;
    out.height = h;
    out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  }
  stbi_image_free(pixels);
  return true;
}

bool DecodeImageFile(const std::filesystem::path& path, DecodedImage& out, std::uint64_t maxPixels,
                     std::string* error) {
  out = DecodedImage();
  std::vector<char> bytes;
  if (!ReadImageFileBytes(path, bytes, error)) return false;
  return DecodeImage(bytes.data(), bytes.size(), out, maxPixels, error);
}

bool ReadImageFileBytes(const std::filesystem::path& path, std::vector<char>& bytes, std::string* error) {
  bytes.clear();
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    SetError(error, "cannot read file");
    return false;
  }
  if (size > 256ull * 1024 * 1024) {
    SetError(error, "file too large");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  bytes.resize(static_cast<std::size_t>(size));
  if (!in || (size && !in.read(bytes.data(), static_cast<std::streamsize>(size)))) {
    bytes.clear();
    SetError(error, "cannot read file");
    return false;
  }
  return true;
}

}  // namespace plat
