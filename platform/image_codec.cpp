#include "platform/image_codec.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

#define STBI_NO_JPEG
#define STBI_NO_HDR
#define STBI_NO_PIC
#define STBI_NO_PNM
#define STBI_NO_PSD
#define STBI_NO_LINEAR
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS (1 << 16)
#include "platform/stb_image_static.h"

#include <png.h>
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

// What a JPEG costs the decoder besides its output. A file of several scans
// (progressive, or a first scan without every component) has the
// coefficients of every block of the picture held until the last scan: 64 of
// 2 bytes a block, per component at its sampling. A file of one scan is
// decoded a row of blocks at a time.
struct JpegLayout {
  bool known = false;  // a frame and its first scan were found
  bool multiScan = false;
  std::uint64_t coefficientBytes = 0;
};

// Walks the markers up to the first scan, stepping over what the decoder
// steps over: bytes between markers, fill bytes and stuffed zeros.
JpegLayout ReadJpegLayout(const std::uint8_t* d, std::size_t size) {
  JpegLayout layout;
  std::size_t i = 2;
  bool frame = false, progressive = false;
  int components = 0;
  std::uint64_t bytes = 0;
  for (;;) {
    while (i < size && d[i] != 0xFF) ++i;
    while (i < size && d[i] == 0xFF) ++i;
    if (i >= size) return layout;
    const std::uint8_t marker = d[i++];
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || i + 2 > size) return layout;
    const std::size_t length = static_cast<std::size_t>(d[i]) << 8 | d[i + 1];
    if (length < 2 || length > size - i) return layout;
    const std::uint8_t* seg = d + i + 2;
    const std::size_t segLength = length - 2;
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof && !frame) {
      if (segLength < 6) return layout;
      const std::uint64_t height = static_cast<std::uint64_t>(seg[1]) << 8 | seg[2];
      const std::uint64_t width = static_cast<std::uint64_t>(seg[3]) << 8 | seg[4];
      components = seg[5];
      if (components == 0 || segLength < 6 + 3 * static_cast<std::size_t>(components)) return layout;
      std::uint64_t hMax = 1, vMax = 1;
      for (int c = 0; c < components; ++c) {
        hMax = std::max<std::uint64_t>(hMax, seg[7 + 3 * c] >> 4);
        vMax = std::max<std::uint64_t>(vMax, seg[7 + 3 * c] & 0x0F);
      }
      for (int c = 0; c < components; ++c) {
        const std::uint64_t h = std::max(1, seg[7 + 3 * c] >> 4), v = std::max(1, seg[7 + 3 * c] & 0x0F);
        const std::uint64_t across = (width * h + hMax * 8 - 1) / (hMax * 8);
        const std::uint64_t down = (height * v + vMax * 8 - 1) / (vMax * 8);
        bytes += (across + h - 1) / h * h * ((down + v - 1) / v * v) * 128;
      }
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      frame = true;
    } else if (marker == 0xDA) {
      if (!frame || segLength < 1) return layout;
      layout.known = true;
      layout.multiScan = progressive || seg[0] < components;
      layout.coefficientBytes = bytes;
      return layout;
    }
    i += length;
  }
}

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
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  // Markers the walk cannot follow count as the dearest layout: four
  // components, none subsampled.
  const JpegLayout layout = ReadJpegLayout(static_cast<const std::uint8_t*>(data), size);
  const std::uint64_t work = !layout.known ? pixels * 8 : layout.multiScan ? layout.coefficientBytes : 0;
  if (pixels > maxPixels || work > kMaxDecodeWorkBytes) {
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

// ---- PNG through libpng: rows one at a time, 16-bit channels cut to 8 as
// they come, so a picture reduced for a box is never held whole.

bool IsPng(const void* data, std::size_t size) {
  return size >= 8 && png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) == 0;
}

struct PngInput {
  const png_byte* data;
  std::size_t size;
  std::size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (n > in->size - in->pos) png_error(png, "cut short");
  std::memcpy(out, in->data + in->pos, n);
  in->pos += n;
}

void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarn(png_structp, png_const_charp) {}

// Where decoded rows go; `take` gets the pass (0 when not interlaced) and
// the row's number within it.
struct PngRows {
  png_uint_32 width = 0, height = 0;
  bool interlaced = false;
  png_bytep row = nullptr;
  void (*take)(void* sink, int pass, png_uint_32 number, const png_byte* row) = nullptr;
  void* sink = nullptr;
};

// The two functions libpng's errors jump back into hold nothing with a
// destructor: the jump would skip it.
bool ReadPngHeader(png_structp png, png_infop info, PngInput* input, PngRows* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, input, &PngRead);
  // Damaged checksums are read through, as the reader before this one did.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  int depth = 0, color = 0, interlace = 0;
  png_get_IHDR(png, info, &rows->width, &rows->height, &depth, &color, &interlace, nullptr, nullptr);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (transparency) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((color & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  rows->interlaced = interlace != PNG_INTERLACE_NONE;
  return png_get_rowbytes(png, info) == static_cast<png_size_t>(rows->width) * 4;
}

// An interlaced picture comes as the seven passes of Adam7, each a smaller
// picture of its own, in the order the file holds them.
bool ReadPngRows(png_structp png, PngRows* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < (rows->interlaced ? 7 : 1); ++pass) {
    const png_uint_32 count = rows->interlaced ? PNG_PASS_ROWS(rows->height, pass) : rows->height;
    if (rows->interlaced && PNG_PASS_COLS(rows->width, pass) == 0) continue;
    for (png_uint_32 number = 0; number < count; ++number) {
      png_read_row(png, rows->row, nullptr);
      rows->take(rows->sink, pass, number, rows->row);
    }
  }
  return true;
}

// Rows in order: averaged into blocks as they come, or kept.
struct PngSink {
  int width = 0;
  std::unique_ptr<BlockRowReducer> reducer;
  DecodedImage* whole = nullptr;  // rows kept, or the passes put in place
};

void TakePngRow(void* context, int, png_uint_32 number, const png_byte* row) {
  auto* sink = static_cast<PngSink*>(context);
  if (sink->reducer) {
    sink->reducer->AddRow(row);
    return;
  }
  std::memcpy(sink->whole->rgba.data() + static_cast<std::size_t>(number) * sink->width * 4, row,
              static_cast<std::size_t>(sink->width) * 4);
}

void TakeInterlacedPngRow(void* context, int pass, png_uint_32 number, const png_byte* row) {
  auto* sink = static_cast<PngSink*>(context);
  const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(number, pass);
  const png_uint_32 columns = PNG_PASS_COLS(static_cast<png_uint_32>(sink->width), pass);
  std::uint8_t* line = sink->whole->rgba.data() + static_cast<std::size_t>(y) * sink->width * 4;
  for (png_uint_32 i = 0; i < columns; ++i)
    std::memcpy(line + static_cast<std::size_t>(PNG_COL_FROM_PASS_COL(i, pass)) * 4, row + i * 4, 4);
}

bool DecodePngForBox(const void* data, std::size_t size, int boxWidth, int boxHeight, DecodedImage& out,
                     std::string* error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngFail, &PngWarn);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    SetError(error, "damaged picture");
    return false;
  }
  PngInput input{static_cast<const png_byte*>(data), size, 0};
  PngRows rows;
  bool ok = ReadPngHeader(png, info, &input, &rows) && rows.width > 0 && rows.height > 0;
  const int w = static_cast<int>(rows.width), h = static_cast<int>(rows.height);
  const int k = ok && boxWidth > 0 && boxHeight > 0 ? std::min(w / (2 * boxWidth), h / (2 * boxHeight)) : 0;
  // Passes land all over the picture, so an interlaced one is put together
  // whole before it is reduced.
  if (ok && rows.interlaced && k >= 2 && static_cast<std::uint64_t>(w) * h * 4 > kMaxDecodeWorkBytes) {
    png_destroy_read_struct(&png, &info, nullptr);
    SetError(error, "picture too large");
    return false;
  }
  std::vector<png_byte> row;
  DecodedImage whole;
  PngSink sink;
  if (ok) {
    row.resize(static_cast<std::size_t>(w) * 4);
    rows.row = row.data();
    sink.width = w;
    if (k >= 2 && !rows.interlaced) {
      sink.reducer = std::make_unique<BlockRowReducer>(w, h, k, out);
    } else {
      whole.width = w;
      whole.height = h;
      whole.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
      sink.whole = &whole;
    }
    rows.take = rows.interlaced ? &TakeInterlacedPngRow : &TakePngRow;
    rows.sink = &sink;
    ok = ReadPngRows(png, &rows);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    out = DecodedImage();
    SetError(error, "damaged picture");
    return false;
  }
  if (!sink.reducer && k >= 2)
    ReduceByBlocks(whole.rgba.data(), w, h, k, out);
  else if (!sink.reducer)
    out = std::move(whole);
  return true;
}

// What stb holds of a picture while it decodes, a pixel: a GIF keeps its
// screen, a background and a history; a TGA may be converted once.
std::uint64_t StbWorkBytesPerPixel(const void* data, std::size_t size) {
  const auto* d = static_cast<const std::uint8_t*>(data);
  if (size >= 4 && std::memcmp(d, "GIF8", 4) == 0) return 9;
  if (size >= 2 && d[0] == 'B' && d[1] == 'M') return 4;
  return 8;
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
  const std::uint64_t area = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
  if (w <= 0 || h <= 0 || area > maxPixels) {
    SetError(error, "picture too large");
    return false;
  }
  if (IsPng(data, size)) return DecodePngForBox(data, size, boxWidth, boxHeight, out, error);
  if (area * StbWorkBytesPerPixel(data, size) > kMaxDecodeWorkBytes) {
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
