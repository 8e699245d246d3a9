#pragma once
// Pictures for the codec's tests. JPEGs written straight from their blocks'
// coefficients through libjpeg: a camera-size picture costs its
// coefficients and a moment, not a buffer of pixels and a full encode. And
// small files that claim large sizes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// After <cstdio>: libjpeg's header uses FILE without including it.
#include <jpeglib.h>

namespace imagetest {

// Every block flat (DC only): the left half of the picture dark, the right
// half light.
struct BlockJpeg {
  int width = 0, height = 0;
  int components = 3;      // 1 grey, 3 YCbCr, 4 CMYK
  int lumaH = 2, lumaV = 2;  // the first colour component's sampling; the others 1 x 1 (2 x 2 is 4:2:0)
  bool progressive = true;
  bool arithmetic = false;
};

// Dark and light, as quantized DC values at quality 50 (a step of 16).
constexpr int kDarkDc = -40, kLightDc = 40;

inline void JpegWriterFail(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::fprintf(stderr, "jpeg writer: %s\n", text);
  std::abort();
}

inline std::vector<std::uint8_t> WriteBlockJpeg(const BlockJpeg& spec) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  errors.error_exit = &JpegWriterFail;
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(spec.width);
  c.image_height = static_cast<JDIMENSION>(spec.height);
  c.input_components = spec.components;
  c.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 4 ? JCS_CMYK : JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  const bool sampled = spec.components > 1;
  const int hMax = sampled ? spec.lumaH : 1, vMax = sampled ? spec.lumaV : 1;
  for (int i = 0; i < c.num_components; ++i) {
    c.comp_info[i].h_samp_factor = i == 0 ? hMax : 1;
    c.comp_info[i].v_samp_factor = i == 0 ? vMax : 1;
  }
  if (spec.progressive) jpeg_simple_progression(&c);
  c.arith_code = spec.arithmetic ? TRUE : FALSE;
  // The arrays in whole MCUs, as the encoder reads them.
  jvirt_barray_ptr arrays[4] = {};
  JDIMENSION across[4] = {}, down[4] = {};
  for (int i = 0; i < c.num_components; ++i) {
    const int h = c.comp_info[i].h_samp_factor, v = c.comp_info[i].v_samp_factor;
    const JDIMENSION blocksAcross = (c.image_width * h + 8 * hMax - 1) / (8 * hMax);
    const JDIMENSION blocksDown = (c.image_height * v + 8 * vMax - 1) / (8 * vMax);
    across[i] = (blocksAcross + h - 1) / h * h;
    down[i] = (blocksDown + v - 1) / v * v;
    arrays[i] = (*c.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE, TRUE, across[i],
                                              down[i], static_cast<JDIMENSION>(v));
  }
  (*c.mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(&c));
  for (JDIMENSION row = 0; row < down[0]; ++row) {
    JBLOCKARRAY blocks = (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c), arrays[0], row, 1, TRUE);
    for (JDIMENSION x = 0; x < across[0]; ++x)
      blocks[0][x][0] = static_cast<JCOEF>(x < across[0] / 2 ? kDarkDc : kLightDc);
  }
  jpeg_write_coefficients(&c, arrays);
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// Where each scan's header starts (its SOS marker), in file order: the
// segments are walked, and a scan's data runs to the next marker that is
// neither a stuffed zero nor a restart.
inline std::vector<std::size_t> ScanStarts(const std::vector<std::uint8_t>& jpeg) {
  std::vector<std::size_t> starts;
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xD9) {
    const bool scan = jpeg[i + 1] == 0xDA;
    if (scan) starts.push_back(i);
    i += 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    while (scan && i + 1 < jpeg.size() &&
           !(jpeg[i] == 0xFF && jpeg[i + 1] != 0x00 && (jpeg[i + 1] < 0xD0 || jpeg[i + 1] > 0xD7)))
      ++i;
  }
  return starts;
}

// The PNG with its header claiming width x height (its checksum is not
// fixed: the reader steps over damaged checksums).
inline std::vector<std::uint8_t> PngClaimingSize(std::vector<std::uint8_t> png, std::uint32_t width,
                                                 std::uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  return png;
}

// A 24-bit BMP of width x height: all its rows, or only 6 bytes of them.
inline std::vector<std::uint8_t> BmpClaimingSize(std::uint32_t width, std::uint32_t height, bool allRows = false) {
  std::vector<std::uint8_t> bmp = {'B', 'M'};
  auto le = [&bmp](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::uint32_t rows = (width * 3 + 3) / 4 * 4 * height;
  le(54 + rows, 4), le(0, 4), le(54, 4);                        // file header
  le(40, 4), le(width, 4), le(height, 4), le(1, 2), le(24, 2);  // info header
  le(0, 4), le(rows, 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4);
  bmp.resize(bmp.size() + (allRows ? rows : 6), 0x80);
  return bmp;
}

// A GIF of 34 bytes whose screen and image claim size x size (no pixel).
inline std::vector<std::uint8_t> GifClaimingSize(int size) {
  const std::uint8_t lo = static_cast<std::uint8_t>(size & 0xFF), hi = static_cast<std::uint8_t>(size >> 8);
  return {'G', 'I', 'F', '8', '9', 'a', lo, hi, lo, hi, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
          ',', 0, 0, 0, 0, lo, hi, lo, hi, 0, 0x02, 0x01, 0x2C, 0x00, ';'};
}

}  // namespace imagetest
