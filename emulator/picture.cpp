/*
 * Makes pictures from a pattern and shrinks stored ones into icons. MakePicture paints RGB pixels
 * from its arguments and keeps each encoded result in a map behind a mutex. ScalePicture takes
 * bytes of unknown origin, so it checks size, Huffman tables and header before it decodes, resizes
 * and encodes again. IconBox turns a class name into the box that ScalePicture expects.
 */
#include "emulator/picture.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "emulator/picture_writers.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include "emulator/stb_warnings_off.h"
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include "emulator/stb_warnings_on.h"

namespace emu {

namespace {

std::string Jpeg(const std::vector<unsigned char>& rgb, int w, int h) { return WriteJpeg(rgb.data(), w, h, 3, 85); }

// stb builds a JPEG's Huffman tables past their arrays when one declares
// more than 256 codes; an uploaded file like that is served as it is.
bool HuffmanTablesFit(const std::string& bytes) {
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // Only JPEGs are judged here; other formats pass on to stb.
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return true;
  size_t p = 2;
  while (p + 1 < n) {
    if (d[p] != 0xFF) {
      ++p;
      continue;
    }
    const unsigned char marker = d[p + 1];
    // These markers carry no length. After a fill byte 0xFF the step is one, since the second 0xFF
    // may itself start a marker.
    if (marker == 0xFF || marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      p += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (marker == 0xD9 || p + 4 > n) return true;
    const size_t length = static_cast<size_t>(d[p + 2]) << 8 | d[p + 3];
    if (length < 2) return false;
    // Cut to the file's end, so the table loop cannot read past it when the length lies.
    const size_t end = std::min(n, p + 2 + length);
    // One segment may hold several tables, each an id byte, 16 counts and one byte per code: 12
    // codes take 17 + 12 = 29 bytes.
    for (size_t q = p + 4; marker == 0xC4 && q + 17 <= end;) {
      unsigned codes = 0;
      for (size_t i = 1; i <= 16; ++i) codes += d[q + i];
      if (codes > 256) return false;
      q += 17 + codes;
    }
    p = end;
  }
  return true;
}

}  // namespace

std::string GreyJpeg(const std::vector<unsigned char>& pixels, int w, int h, int quality) {
  return WriteJpeg(pixels.data(), w, h, 1, quality);
}

const std::string& MakePicture(int w, int h, int seed, bool png) {
  // Seeding runs for every emulator a test starts: each picture is made once.
  static std::mutex lock;
  // Entries are never erased and map nodes do not move, so returned references stay valid after
  // the lock is released.
  static std::map<std::tuple<int, int, int, bool>, std::string> made;
  std::lock_guard<std::mutex> guard(lock);
  auto key = std::make_tuple(w, h, seed, png);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // The max avoids dividing by zero when a side is one pixel.
      p[0] = static_cast<unsigned char>((x * 255 / std::max(1, w - 1) + seed * 37) & 0xff);
      p[1] = static_cast<unsigned char>((y * 255 / std::max(1, h - 1) + seed * 71) & 0xff);
      p[2] = static_cast<unsigned char>(((x / 24 + y / 24 + seed) % 2) ? 200 : 60);
    }
  return made.emplace(key, png ? WritePng(rgb.data(), w, h) : Jpeg(rgb, w, h)).first->second;
}

bool ScalePicture(const std::string& bytes, int box, std::string* out) {
  // The size limit keeps the length within the int that stb takes.
  if (bytes.empty() || bytes.size() > (1u << 30) || box < 1 || !HuffmanTablesFit(bytes)) return false;
  int w = 0, h = 0, comp = 0;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  if (!stbi_info_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &comp) || w < 1 || h < 1 ||
      static_cast<int64_t>(w) * h > 64ll * 1024 * 1024)
    return false;
  if (w <= box && h <= box) {
    *out = bytes;
    return true;
  }
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &comp, 3);
  if (!pixels) return false;
  // The longer side becomes box: 1600x1200 in 320 gives 320x240. The max keeps a very thin picture
  // at least one pixel wide.
  const int tw = w >= h ? box : std::max(1, static_cast<int>(static_cast<int64_t>(w) * box / h));
  const int th = w >= h ? std::max(1, static_cast<int>(static_cast<int64_t>(h) * box / w)) : box;
  std::vector<unsigned char> scaled(static_cast<size_t>(tw) * th * 3);
  const bool ok = stbir_resize_uint8(pixels, w, h, 0, scaled.data(), tw, th, 0, 3) != 0;
  stbi_image_free(pixels);
  if (!ok) return false;
  *out = Jpeg(scaled, tw, th);
  return !out->empty();
}

const std::string& VideoIcon() {
  static const std::string icon = MakePicture(64, 48, 99, false);
  return icon;
}

int IconBox(const std::string& size_class) {
  if (size_class == "small") return 160;
  if (size_class == "medium") return 320;
  if (size_class == "large") return 800;
  if (size_class == "max600") return 600;
  // ScalePicture refuses a box of 0.
  return 0;
}

}  // namespace emu
