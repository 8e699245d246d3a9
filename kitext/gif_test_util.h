#pragma once
// Makes small GIF files for tests and benchmarks: a palette, a logical
// screen and frames of palette indices, written with the graphic control
// extensions and an LZW coder that keeps its codes one bit wider than the
// palette needs (a clear code before the table would grow). Included by
// tests and benchmarks only.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace giftest {

struct Frame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // palette indices, rows top down
  int disposal = 1;
  int delay = 4;         // hundredths of a second
  int transparent = -1;  // palette index drawn as nothing, -1 for none
  bool interlaced = false;
  bool controlExtension = true;
};

inline void Put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// LZW data of the indices, as sub-blocks after the minimum code size.
inline void PutImageData(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& indices, int minCode) {
  out.push_back(static_cast<std::uint8_t>(minCode));
  const int clear = 1 << minCode, end = clear + 1, width = minCode + 1;
  std::vector<std::uint8_t> bytes;
  std::uint32_t acc = 0;
  int bits = 0;
  auto code = [&](int c) {
    acc |= static_cast<std::uint32_t>(c) << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  const size_t run = static_cast<size_t>((1 << minCode) - 2);
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i % run == 0) code(clear);
    code(indices[i]);
  }
  code(end);
  if (bits > 0) bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
  for (size_t at = 0; at < bytes.size(); at += 255) {
    size_t n = std::min<size_t>(255, bytes.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
}

// palette: 0xRRGGBB entries (2 to 256; padded to a power of two).
inline std::vector<std::uint8_t> MakeGif(int width, int height, std::vector<std::uint32_t> palette, int background,
                                         const std::vector<Frame>& frames, bool loopExtension = true) {
  int bitsPerIndex = 1;
  while ((1u << bitsPerIndex) < palette.size()) ++bitsPerIndex;
  palette.resize(static_cast<size_t>(1) << bitsPerIndex, 0);
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, width);
  Put16(out, height);
  out.push_back(static_cast<std::uint8_t>(0x80 | (7 << 4) | (bitsPerIndex - 1)));
  out.push_back(static_cast<std::uint8_t>(background));
  out.push_back(0);
  for (std::uint32_t c : palette) {
    out.push_back(static_cast<std::uint8_t>(c >> 16));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c));
  }
  if (loopExtension) {
    const char app[] = "NETSCAPE2.0";
    out.insert(out.end(), {0x21, 0xFF, 0x0B});
    out.insert(out.end(), app, app + 11);
    out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
  }
  const int minCode = std::max(2, bitsPerIndex);
  for (const Frame& f : frames) {
    if (f.controlExtension) {
      out.insert(out.end(), {0x21, 0xF9, 0x04});
      out.push_back(static_cast<std::uint8_t>(((f.disposal & 7) << 2) | (f.transparent >= 0 ? 1 : 0)));
      Put16(out, f.delay);
      out.push_back(static_cast<std::uint8_t>(f.transparent >= 0 ? f.transparent : 0));
      out.push_back(0);
    }
    out.push_back(0x2C);
    Put16(out, f.left);
    Put16(out, f.top);
    Put16(out, f.width);
    Put16(out, f.height);
    out.push_back(f.interlaced ? 0x40 : 0);
    std::vector<std::uint8_t> rows = f.pixels;
    if (f.interlaced) {
      rows.clear();
      for (int pass : {0, 1, 2, 3}) {
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int y = start[pass]; y < f.height; y += step[pass])
          rows.insert(rows.end(), f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
      }
    }
    PutImageData(out, rows, minCode);
  }
  out.push_back(0x3B);
  return out;
}

// A frame of one palette index over the given rectangle.
inline Frame Solid(int left, int top, int width, int height, std::uint8_t index, int disposal = 1) {
  Frame f;
  f.left = left;
  f.top = top;
  f.width = width;
  f.height = height;
  f.pixels.assign(static_cast<size_t>(width) * height, index);
  f.disposal = disposal;
  return f;
}

}  // namespace giftest
