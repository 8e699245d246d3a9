#include "platform/image_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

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
// After <cstdio>: libjpeg's header uses FILE without including it.
#include <jerror.h>
#include <jpeglib.h>

namespace plat {

namespace {

std::mutex g_usersMutex;
int g_users = 0;

void SetError(std::string* error, const char* text) {
  if (error) *error = text;
}

// ---- The one rule: what a decode holds is read from the file's header,
// whatever box the picture is for, and decides alone whether it is taken.

struct DecodeCost {
  std::uint64_t pixels = 0;
  std::uint64_t workBytes = 0;   // held besides the picture
  bool weighed = false;          // the format tells the fewest bytes its picture takes
  std::uint64_t leastBytes = 0;  // those, counted where `bytes` of AdmitDecode starts
};

bool AdmitDecode(const DecodeCost& cost, std::uint64_t bytes, std::uint64_t maxPixels, std::string* error) {
  // A file that cannot be weighed may be a few bytes claiming any size.
  const std::uint64_t bound = cost.weighed ? kMaxDecodeWorkBytes : kMaxUnweighedWorkBytes;
  if (cost.pixels == 0 || cost.pixels > maxPixels || cost.workBytes > bound) {
    SetError(error, "picture too large");
    return false;
  }
  if (cost.weighed && bytes < cost.leastBytes) {
    SetError(error, "damaged picture");
    return false;
  }
  return true;
}

// The side of the blocks a picture is averaged by for the box: only what
// is still at least twice the box; 0 or 1 keep the picture.
int BlockFactor(int width, int height, int boxWidth, int boxHeight) {
  return boxWidth > 0 && boxHeight > 0 ? std::min(width / (2 * boxWidth), height / (2 * boxHeight)) : 0;
}

// Where decoded pixels go, a run of one row at a time: averaged into blocks
// of k as they come (rows in order need one row of sums, pixels in any
// order a sum per block, unless that takes more than the picture), or kept.
class PictureSink {
 public:
  PictureSink(int width, int height, int k, bool inOrder, DecodedImage& out) : k_(k), out_(out) {
    const std::uint64_t pictureBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    if (k >= 2 && inOrder) {
      rows_.emplace(width, height, k, out);
    } else if (k >= 2 && BlockGridReducer::SumBytes(width, height, k) < pictureBytes) {
      grid_.emplace(width, height, k);
    } else {
      whole_.width = width;
      whole_.height = height;
      whole_.rgba.assign(static_cast<std::size_t>(pictureBytes), 0);
    }
  }

  // Takes count pixels of row y, every step-th column from column x.
  void Take(std::uint32_t y, int x, int step, int count, const std::uint8_t* rgba) {
    if (rows_) {
      rows_->AddRow(rgba);
    } else if (grid_) {
      grid_->AddPixels(static_cast<int>(y), x, step, count, rgba);
    } else {
      std::uint8_t* at = whole_.rgba.data() + (static_cast<std::size_t>(y) * whole_.width + x) * 4;
      if (step == 1) {
        std::memcpy(at, rgba, static_cast<std::size_t>(count) * 4);
        return;
      }
      for (int i = 0; i < count; ++i, at += static_cast<std::size_t>(step) * 4) std::memcpy(at, rgba + i * 4, 4);
    }
  }

  void Finish() {
    if (grid_)
      grid_->Finish(out_);
    else if (!rows_ && k_ >= 2)
      ReduceByBlocks(whole_.rgba.data(), whole_.width, whole_.height, k_, out_);
    else if (!rows_)
      out_ = std::move(whole_);
  }

 private:
  int k_;
  DecodedImage& out_;
  std::optional<BlockRowReducer> rows_;
  std::optional<BlockGridReducer> grid_;
  DecodedImage whole_;
};

// ---- JPEG through libjpeg: decoded by its DCT scaling at the smallest size
// that covers the box, a row at a time.

bool IsJpeg(const void* data, std::size_t size) {
  const auto* d = static_cast<const std::uint8_t*>(data);
  return size >= 2 && d[0] == 0xFF && d[1] == 0xD8;
}

// libjpeg's own tables and row buffers besides the coefficients: about
// 2 MiB at the widest picture it takes (65500 pixels).
constexpr std::uint64_t kJpegOwnBytes = 8ull * 1024 * 1024;

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  bool multiScan = false;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

// Warnings are stepped over as the decoder does (a cut file is grey where
// its data ends), except the data of a file of several scans ending inside
// its first: it would stand for a grey picture whose every coefficient is
// held all the same, so a short file claiming a large size fails at once.
void JpegWarn(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // traces
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  const int code = cinfo->err->msg_code;
  if (reinterpret_cast<JpegErrors*>(cinfo->err)->multiScan && d->input_scan_number <= 1 &&
      d->input_iMCU_row < d->total_iMCU_rows && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
    JpegFail(cinfo);
  ++cinfo->err->num_warnings;
}

void JpegQuiet(j_common_ptr) {}

void JpegCountScans(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
    cinfo->err->msg_code = JMSG_NOMESSAGE;
    JpegFail(cinfo);
  }
}

std::uint64_t RoundUp(std::uint64_t n, std::uint64_t step) { return (n + step - 1) / step * step; }

// One libjpeg decompressor over a file in memory for the length of a call.
// libjpeg reports an error by a jump back into the member that called it,
// so those members hold nothing with a destructor.
class JpegReader {
 public:
  JpegReader() {
    decoder_.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = &JpegFail;
    errors_.manager.emit_message = &JpegWarn;
    errors_.manager.output_message = &JpegQuiet;
    progress_.progress_monitor = &JpegCountScans;
  }
  ~JpegReader() { jpeg_destroy_decompress(&decoder_); }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // The markers up to the first scan.
  bool ReadHeader(const void* data, std::size_t size) {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&decoder_);
    jpeg_mem_src(&decoder_, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&decoder_, TRUE);
    errors_.multiScan = decoder_.progressive_mode || decoder_.comps_in_scan < decoder_.num_components;
    return decoder_.image_width > 0 && decoder_.image_height > 0;
  }

  int Width() const { return static_cast<int>(decoder_.image_width); }
  int Height() const { return static_cast<int>(decoder_.image_height); }
  // The bytes from the first scan's data on.
  std::uint64_t ScanBytes() const { return decoder_.src->bytes_in_buffer; }

  // A file of several scans has the coefficients of every block held until
  // its last scan, in whole MCUs of every component at its sampling; a file
  // of one scan is decoded a row of blocks at a time. Every block takes at
  // least a bit of Huffman code; arithmetic coding may take less.
  DecodeCost Cost() const {
    DecodeCost cost;
    cost.pixels = static_cast<std::uint64_t>(decoder_.image_width) * decoder_.image_height;
    std::uint64_t blocks = 0, held = 0;
    for (int c = 0; c < decoder_.num_components; ++c) {
      const jpeg_component_info& component = decoder_.comp_info[c];
      blocks += static_cast<std::uint64_t>(component.width_in_blocks) * component.height_in_blocks;
      held += RoundUp(component.width_in_blocks, static_cast<std::uint64_t>(component.h_samp_factor)) *
              RoundUp(component.height_in_blocks, static_cast<std::uint64_t>(component.v_samp_factor)) *
              sizeof(JBLOCK);
    }
    if (errors_.multiScan) cost.workBytes = held;
    cost.weighed = !decoder_.arith_code;
    cost.leastBytes = (blocks + 7) / 8;
    return cost;
  }

  // Decodes at 1/denominator of the size, width x height, into the sink
  // through row (one row of that width); libjpeg may hold workBytes besides
  // its own.
  bool Decode(int denominator, int width, int height, std::uint64_t workBytes, std::uint8_t* row,
              PictureSink* sink) {
    if (setjmp(errors_.jump)) return false;
    const bool cmyk = decoder_.jpeg_color_space == JCS_CMYK || decoder_.jpeg_color_space == JCS_YCCK;
    decoder_.scale_num = 1;
    decoder_.scale_denom = static_cast<unsigned int>(denominator);
    decoder_.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // The coefficients must be what Cost says: more and libjpeg refuses.
    decoder_.mem->max_memory_to_use = static_cast<long>(workBytes + kJpegOwnBytes);
    decoder_.progress = &progress_;
    jpeg_start_decompress(&decoder_);
    if (decoder_.output_width != static_cast<JDIMENSION>(width) ||
        decoder_.output_height != static_cast<JDIMENSION>(height))
      return false;
    JSAMPROW rows[1] = {row};
    while (decoder_.output_scanline < decoder_.output_height) {
      const JDIMENSION y = decoder_.output_scanline;
      if (jpeg_read_scanlines(&decoder_, rows, 1) != 1) return false;
      if (cmyk) CmykToRgba(row, decoder_.output_width);
      sink->Take(y, 0, 1, static_cast<int>(decoder_.output_width), row);
    }
    return true;
  }

  // Why a call failed.
  const char* Reason() const {
    return errors_.manager.msg_code == JERR_NO_BACKING_STORE ? "picture too large" : "damaged picture";
  }

 private:
  // Adobe CMYK (stored inverted) to RGB, as print programs write it.
  static void CmykToRgba(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count * 4; i += 4) {
      const unsigned k = pixels[i + 3];
      for (std::size_t c = 0; c < 3; ++c) pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * k + 127) / 255);
      pixels[i + 3] = 255;
    }
  }

  jpeg_decompress_struct decoder_{};
  JpegErrors errors_{};
  jpeg_progress_mgr progress_{};
};

// The smallest of the decoder's reductions (1/8, 1/4, 1/2, none) whose
// picture still covers the box; no box decodes at full size.
int JpegScale(int width, int height, int boxWidth, int boxHeight, int& scaledWidth, int& scaledHeight) {
  for (int denominator : {8, 4, 2}) {
    scaledWidth = (width + denominator - 1) / denominator;
    scaledHeight = (height + denominator - 1) / denominator;
    if (boxWidth > 0 && boxHeight > 0 && scaledWidth >= boxWidth && scaledHeight >= boxHeight) return denominator;
  }
  scaledWidth = width;
  scaledHeight = height;
  return 1;
}

bool DecodeJpegForBox(const void* data, std::size_t size, int boxWidth, int boxHeight, DecodedImage& out,
                      std::uint64_t maxPixels, std::string* error) {
  JpegReader jpeg;
  if (!jpeg.ReadHeader(data, size)) {
    // It starts like a JPEG: its tables or frame are what is wrong.
    SetError(error, "damaged picture");
    return false;
  }
  const DecodeCost cost = jpeg.Cost();
  if (!AdmitDecode(cost, jpeg.ScanBytes(), maxPixels, error)) return false;
  int sw = 0, sh = 0;
  const int denominator = JpegScale(jpeg.Width(), jpeg.Height(), boxWidth, boxHeight, sw, sh);
  PictureSink sink(sw, sh, BlockFactor(sw, sh, boxWidth, boxHeight), true, out);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(sw) * 4);
  if (!jpeg.Decode(denominator, sw, sh, cost.workBytes, row.data(), &sink)) {
    out = DecodedImage();
    SetError(error, jpeg.Reason());
    return false;
  }
  sink.Finish();
  return true;
}

// ---- PNG through libpng: rows one at a time, 16-bit channels cut to 8 as
// they come, so a picture reduced for a box is never held whole.

bool IsPng(const void* data, std::size_t size) {
  return size >= 8 && png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) == 0;
}

std::uint64_t BigEndian32(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(p[0]) << 24 | static_cast<std::uint64_t>(p[1]) << 16 |
         static_cast<std::uint64_t>(p[2]) << 8 | p[3];
}

// From the header chunk, which comes first: rows are read one at a time,
// and the file must hold its pixels' bytes deflated at most 1032 times (a
// run of 258 bytes in two bits).
DecodeCost PngCost(const void* data, std::size_t size) {
  DecodeCost cost;
  const auto* d = static_cast<const std::uint8_t*>(data);
  if (size < 29) return cost;
  const std::uint64_t width = BigEndian32(d + 16), height = BigEndian32(d + 20);
  const int depth = d[24], color = d[25];
  const int channels = (color & PNG_COLOR_MASK_PALETTE) != 0 ? 1
                       : (color & PNG_COLOR_MASK_COLOR) != 0 ? 3 + ((color & PNG_COLOR_MASK_ALPHA) != 0)
                                                             : 1 + ((color & PNG_COLOR_MASK_ALPHA) != 0);
  cost.pixels = width * height;
  cost.weighed = true;
  cost.leastBytes = width * height * static_cast<std::uint64_t>(channels * depth) / 8 / 1032;
  return cost;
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

struct PngRows {
  png_uint_32 width = 0, height = 0;
  bool interlaced = false;
  png_bytep row = nullptr;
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
bool ReadPngRows(png_structp png, PngRows* rows, PictureSink* sink) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < (rows->interlaced ? 7 : 1); ++pass) {
    const png_uint_32 count = rows->interlaced ? PNG_PASS_ROWS(rows->height, pass) : rows->height;
    const png_uint_32 columns = rows->interlaced ? PNG_PASS_COLS(rows->width, pass) : rows->width;
    if (columns == 0) continue;
    for (png_uint_32 number = 0; number < count; ++number) {
      png_read_row(png, rows->row, nullptr);
      if (rows->interlaced)
        sink->Take(PNG_ROW_FROM_PASS_ROW(number, pass), PNG_PASS_START_COL(pass), 1 << PNG_PASS_COL_SHIFT(pass),
                   static_cast<int>(columns), rows->row);
      else
        sink->Take(number, 0, 1, static_cast<int>(columns), rows->row);
    }
  }
  return true;
}

bool DecodePngForBox(const void* data, std::size_t size, int boxWidth, int boxHeight, DecodedImage& out,
                     std::uint64_t maxPixels, std::string* error) {
  if (!AdmitDecode(PngCost(data, size), size, maxPixels, error)) return false;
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
  if (ok) {
    const int w = static_cast<int>(rows.width), h = static_cast<int>(rows.height);
    std::vector<png_byte> row(static_cast<std::size_t>(w) * 4);
    rows.row = row.data();
    // Passes land all over the picture: an interlaced one is summed per block.
    PictureSink sink(w, h, BlockFactor(w, h, boxWidth, boxHeight), !rows.interlaced, out);
    ok = ReadPngRows(png, &rows, &sink);
    if (ok) sink.Finish();
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    out = DecodedImage();
    SetError(error, "damaged picture");
    return false;
  }
  return true;
}

std::uint64_t LittleEndianAt(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// What stb holds of a picture while it decodes: a GIF its screen, a
// background and a history, 9 bytes a pixel; a BMP the picture; a TGA the
// picture converted once. A BMP is weighed by its rows, stored as they are
// (stb reads no compressed ones); a GIF's screen may be larger than its
// image, and a TGA's runs are not read ahead.
DecodeCost StbCost(const void* data, std::size_t size, int width, int height) {
  const auto* d = static_cast<const std::uint8_t*>(data);
  DecodeCost cost;
  const std::uint64_t w = static_cast<std::uint64_t>(std::max(0, width));
  const std::uint64_t h = static_cast<std::uint64_t>(std::max(0, height));
  cost.pixels = w * h;
  if (size >= 4 && std::memcmp(d, "GIF8", 4) == 0) {
    cost.workBytes = cost.pixels * 9;
  } else if (size >= 2 && d[0] == 'B' && d[1] == 'M') {
    cost.workBytes = cost.pixels * 4;
    // The oldest header has no compression field.
    const bool core = size >= 18 && LittleEndianAt(d + 14, 4) == 12;
    const std::uint64_t bits = size < 34 ? 0 : LittleEndianAt(d + (core ? 24 : 28), 2);
    const std::uint64_t compression = core || size < 34 ? 0 : LittleEndianAt(d + 30, 4);
    if (h > 0 && (compression == 0 || compression == 3) &&
        (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
      cost.weighed = true;
      cost.leastBytes = (h - 1) * ((w * bits + 31) / 32 * 4) + (w * bits + 7) / 8;
    }
  } else {
    cost.workBytes = cost.pixels * 8;
  }
  return cost;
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
    JpegReader jpeg;
    if (!jpeg.ReadHeader(data, size)) return false;
    width = jpeg.Width();
    height = jpeg.Height();
    return true;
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
  if (IsPng(data, size)) return DecodePngForBox(data, size, boxWidth, boxHeight, out, maxPixels, error);
  if (!AdmitDecode(StbCost(data, size, w, h), size, maxPixels, error)) return false;
  int comp = 0;
  stbi_uc* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size),
                                          &w, &h, &comp, 4);
  if (!pixels) {
    SetError(error, "damaged picture");
    return false;
  }
  const int k = BlockFactor(w, h, boxWidth, boxHeight);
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
