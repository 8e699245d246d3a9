#include "kitext/gif_frames.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/image_codec.h"

namespace DuiLib {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr size_t kHeaderSize = 13;

int Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// Position after a chain of sub-blocks (length byte, that many bytes, ... 0), or kNone past the end.
size_t SkipSubBlocks(const std::uint8_t* d, size_t size, size_t pos) {
  while (pos < size) {
    size_t len = d[pos];
    if (len == 0) return pos + 1;
    pos += 1 + len;
  }
  return kNone;
}

size_t ColourTableBytes(std::uint8_t packed) { return (packed & 0x80) ? 3u << ((packed & 7) + 1) : 0; }

struct RawFrame {
  size_t start = 0;  // its control extension, else its image descriptor
  size_t end = 0;    // after its image data
  int left = 0, top = 0, width = 0, height = 0;
  int delay = -1;
  int disposal = 0;
};

// The frames the block walk finds; it ends at the trailer, at a block of an
// unknown kind and at a block that runs past the data.
std::vector<RawFrame> WalkBlocks(const std::uint8_t* d, size_t size, size_t pos) {
  std::vector<RawFrame> frames;
  size_t gce = kNone;
  int delay = -1, disposal = 0;
  while (pos < size) {
    size_t next = kNone;
    if (d[pos] == 0x21) {
      if (pos + 1 >= size) break;
      switch (d[pos + 1]) {
        case 0xFF:  // application: 14 bytes, then sub-blocks
          if (pos + 14 <= size) next = SkipSubBlocks(d, size, pos + 14);
          break;
        case 0xFE:  // comment
          next = SkipSubBlocks(d, size, pos + 2);
          break;
        case 0xF9:  // graphic control: 8 bytes
          if (pos + 8 <= size) {
            gce = pos;
            disposal = (d[pos + 3] >> 2) & 7;
            delay = Le16(d + pos + 4);
            next = pos + 8;
          }
          break;
        case 0x01:  // plain text: 15 bytes, then sub-blocks
          if (pos + 15 <= size) next = SkipSubBlocks(d, size, pos + 15);
          break;
        default:
          break;
      }
    } else if (d[pos] == 0x2C) {
      if (pos + 10 <= size) {
        size_t data = pos + 10 + ColourTableBytes(d[pos + 9]);
        if (data < size) next = SkipSubBlocks(d, size, data + 1);
        if (next != kNone) {
          RawFrame f;
          f.start = gce != kNone ? gce : pos;
          f.end = next;
          f.left = Le16(d + pos + 1);
          f.top = Le16(d + pos + 3);
          f.width = Le16(d + pos + 5);
          f.height = Le16(d + pos + 7);
          f.delay = gce != kNone ? delay : -1;
          f.disposal = gce != kNone ? disposal : 0;
          frames.push_back(f);
          gce = kNone;
          delay = -1;
          disposal = 0;
        }
      }
    }
    if (next == kNone) break;
    pos = next;
  }
  return frames;
}

std::uint32_t Premultiply(std::uint32_t argb) {
  std::uint32_t a = argb >> 24;
  if (a == 255) return argb;
  std::uint32_t r = ((argb >> 16) & 0xFF) * a / 255, g = ((argb >> 8) & 0xFF) * a / 255, b = (argb & 0xFF) * a / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Keeps the picture codec counted in while frames are decoded.
struct CodecUser {
  CodecUser() { plat::ImageCodecStartup(); }
  ~CodecUser() { plat::ImageCodecShutdown(); }
};

}  // namespace

CGifImage::~CGifImage() {
  for (TGifFrame& f : frames) DeleteObject(f.image.hBitmap);
}

std::unique_ptr<CGifImage> SplitGif(const void* data, size_t size, DWORD mask) {
  const auto* d = static_cast<const std::uint8_t*>(data);
  if (!d || size < kHeaderSize || std::memcmp(d, "GIF", 3) != 0) return nullptr;
  auto gif = std::make_unique<CGifImage>();
  gif->width = Le16(d + 6);
  gif->height = Le16(d + 8);
  if (gif->width <= 0 || gif->height <= 0 ||
      static_cast<std::uint64_t>(gif->width) * static_cast<std::uint64_t>(gif->height) > kMaxGifScreenPixels)
    return nullptr;
  const std::uint8_t packed = d[10];
  gif->globalTableSize = static_cast<int>(ColourTableBytes(packed));
  const size_t blocks = kHeaderSize + static_cast<size_t>(gif->globalTableSize);
  if (blocks > size) return nullptr;
  if (packed & 0x80) {
    const size_t bgIndex = d[11];
    if (bgIndex >= static_cast<size_t>(gif->globalTableSize) / 3) return nullptr;
    const std::uint8_t* rgb = d + kHeaderSize + bgIndex * 3;
    gif->background = (static_cast<DWORD>(rgb[0]) << 16) | (static_cast<DWORD>(rgb[1]) << 8) | rgb[2];
  }
  std::vector<RawFrame> raw = WalkBlocks(d, size, blocks);
  if (raw.size() < 2) return nullptr;

  const size_t pixels = static_cast<size_t>(gif->width) * static_cast<size_t>(gif->height);
  std::vector<std::uint32_t> canvas(pixels, gif->background);
  // Each frame as a GIF of its own. The background index is cleared in the
  // copy so that the decoder leaves pixels the frame does not draw
  // transparent and the canvas shows through them.
  std::vector<std::uint8_t> one(d, d + blocks);
  one[11] = 0;
  CodecUser codec;
  // Every frame read counts, decoded or not: each costs a decode of the
  // whole screen, so a file of frames that fail stays as cheap as one that
  // shows them.
  std::uint64_t total = 0;
  for (const RawFrame& f : raw) {
    if (total + pixels > kMaxGifTotalPixels) break;
    total += pixels;
    one.resize(blocks);
    one.insert(one.end(), d + f.start, d + f.end);
    one.push_back(0x3B);
    plat::DecodedImage img;
    if (!plat::DecodeImage(one.data(), one.size(), img, kMaxGifScreenPixels) || img.width != gif->width ||
        img.height != gif->height)
      continue;
    BITMAPINFO bi{};
    bi.bmiHeader.biWidth = gif->width;
    bi.bmiHeader.biHeight = -gif->height;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) continue;
    const int stride = cairo_image_surface_get_stride(bmp->surface);
    bool alpha = false;
    for (int y = 0; y < gif->height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(bits) + static_cast<size_t>(y) * stride);
      for (int x = 0; x < gif->width; ++x) {
        const size_t at = static_cast<size_t>(y) * gif->width + x;
        const std::uint8_t* p = &img.rgba[at * 4];
        if (p[3] > 0)
          canvas[at] = (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[0]) << 16) |
                       (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
        std::uint32_t px = canvas[at];
        if ((px >> 24) < 255) {
          px = Premultiply(px);
          alpha = true;
        }
        if (px == mask) {
          px = 0;
          alpha = true;
        }
        row[x] = px;
      }
    }
    cairo_surface_mark_dirty(bmp->surface);
    if (f.disposal == 0) std::fill(canvas.begin(), canvas.end(), 0u);
    else if (f.disposal == 2) std::fill(canvas.begin(), canvas.end(), gif->background);
    TGifFrame frame;
    frame.image.hBitmap = bmp;
    frame.image.nX = gif->width;
    frame.image.nY = gif->height;
    frame.image.alphaChannel = alpha;
    frame.image.dwMask = mask;
    frame.width = f.width;
    frame.height = f.height;
    frame.left = f.left;
    frame.top = f.top;
    frame.delay = f.delay;
    frame.disposal = f.disposal;
    gif->frames.push_back(frame);
  }
  if (gif->frames.empty()) return nullptr;
  return gif;
}

}  // namespace DuiLib
