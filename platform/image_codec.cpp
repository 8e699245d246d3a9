#include "platform/image_codec.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>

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

namespace plat {

namespace {

std::mutex g_usersMutex;
int g_users = 0;

void SetError(std::string* error, const char* text) {
  if (error) *error = text;
}

// stb's JPEG table builder writes past its arrays when a Huffman table
// declares more than 256 codes: such a file is refused before stb sees it.
// Walks every marker segment, the ones between scans included.
bool JpegTablesSane(const std::uint8_t* d, std::size_t n) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return true;  // not a JPEG
  std::size_t p = 2;
  while (p + 1 < n) {
    if (d[p] != 0xFF) {
      ++p;  // entropy-coded data up to the next marker
      continue;
    }
    const std::uint8_t marker = d[p + 1];
    if (marker == 0xFF || marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      p += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (marker == 0xD9) return true;
    if (p + 4 > n) return true;
    const std::size_t length = static_cast<std::size_t>(d[p + 2]) << 8 | d[p + 3];
    if (length < 2) return false;
    const std::size_t end = std::min(n, p + 2 + length);
    if (marker == 0xC4) {
      std::size_t q = p + 4;
      while (q + 17 <= end) {
        unsigned codes = 0;
        for (int i = 1; i <= 16; ++i) codes += d[q + static_cast<std::size_t>(i)];
        if (codes > 256) return false;
        q += 17 + codes;
      }
    }
    p = end;
  }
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
  // Reading the header builds the tables too.
  if (!JpegTablesSane(static_cast<const std::uint8_t*>(data), size)) return false;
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
