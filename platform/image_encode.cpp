// Scaling and the encoders of the image codec.
#include <algorithm>
#include <cstring>

#include "platform/image_codec.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace plat {

namespace {

// Shrinks RGBA pictures and encodes them as BMP, JPEG, GIF, TIFF or PNG. Shrinking by whole blocks
// keeps alpha-weighted sums per k x k block: the row reducer takes rows from top to bottom and
// holds one row of blocks, while the grid reducer holds sums for the whole picture and takes
// pixels in any order. ResizeImage runs a block pass first when the source is far larger than the
// target, then a bicubic pass. EncodeImage finds the encoder by id and either calls the stb
// writers, which append through a callback, or builds GIF and TIFF here byte by byte. Both entry
// points refuse a picture whose buffer is shorter than its size needs.
bool ValidImage(const DecodedImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() >= static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

// Adds count pixels, every step-th column from column x, to the sums of a
// row of blocks k wide: red, green and blue weighted by alpha, and alpha.
void AddToBlockSums(std::uint64_t* sums, int k, int x, int step, int count, const std::uint8_t* rgba) {
  // Four sums make one block, so column x belongs to the sums that start at (x / k) * 4. With k =
  // 4 and x = 6 that is block 1, at = 2.
  std::size_t bin = static_cast<std::size_t>(x / k) * 4;
  int at = x % k;
  for (int i = 0; i < count; ++i, rgba += 4) {
    const std::uint32_t a = rgba[3];
    // Weighting by alpha keeps the hidden colour of transparent pixels out of the average. A
    // product is at most 255 * 255, so it fits 32 bits before it joins the 64-bit sum.
    sums[bin + 0] += rgba[0] * a;
    sums[bin + 1] += rgba[1] * a;
    sums[bin + 2] += rgba[2] * a;
    sums[bin + 3] += a;
    // Walks to the next column's block without a division, and may pass several blocks when step
    // exceeds k. From x = 6 with k = 4 and step = 3, at goes 2, 5, then 1 with bin one block on,
    // which is column 9 in block 2.
    for (at += step; at >= k; at -= k) bin += 4;
  }
}

// Writes the averages of a row of blocks whose sums cover `rows` rows of
// pixels; the last block of the row may be narrower.
void WriteBlockAverages(const std::uint64_t* sums, int width, int k, std::uint64_t rows, std::uint8_t* dst) {
  for (int bx = 0; bx * k < width; ++bx, sums += 4, dst += 4) {
    // The last block counts only the columns that exist: for width 10 and k = 4, block 2 has
    // min(10, 12) - 8 = 2 columns.
    const std::uint64_t cols = static_cast<std::uint64_t>(std::min(width, (bx + 1) * k) - bx * k);
    const std::uint64_t count = rows * cols;
    const std::uint64_t alpha = sums[3];
    // A fully transparent block would divide by zero, so its colour bytes are left as they are;
    // SizeReduced has set them to 0 beforehand.
    if (alpha > 0) {
      // Colour is divided by the alpha sum, not the pixel count. One opaque pixel of red 255 among
      // three clear ones gives (65025 + 127) / 255 = 255, and the alpha below becomes (255 + 2) /
      // 4 = 64.
      dst[0] = static_cast<std::uint8_t>((sums[0] + alpha / 2) / alpha);
      dst[1] = static_cast<std::uint8_t>((sums[1] + alpha / 2) / alpha);
      dst[2] = static_cast<std::uint8_t>((sums[2] + alpha / 2) / alpha);
    }
    dst[3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
  }
}

// Rounds up, so that leftover columns and rows get a block of their own: 10 pixels with k = 4 give
// (10 + 3) / 4 = 3 blocks. The buffer is zeroed because WriteBlockAverages skips the colour of
// transparent blocks.
void SizeReduced(int width, int height, int k, DecodedImage& out) {
  out.width = (width + k - 1) / k;
  out.height = (height + k - 1) / k;
  out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
}

}  // namespace

// Results go straight into the caller's picture, which must therefore outlive the reducer. The
// sums cover a single row of blocks, and out_ has to be sized first because their length comes
// from its width.
BlockRowReducer::BlockRowReducer(int width, int height, int k, DecodedImage& out)
    : width_(width), height_(height), k_(k), out_(out) {
  SizeReduced(width, height, k, out_);
  acc_.assign(static_cast<std::size_t>(out_.width) * 4, 0);
}

// Rows must come in order from the top, each width_ pixels of 4 bytes; y_ is the only record of
// the position. Rows past the height are ignored.
void BlockRowReducer::AddRow(const std::uint8_t* row) {
  if (y_ >= height_) return;
  AddToBlockSums(acc_.data(), k_, 0, 1, width_, row);
  // The second test closes a last row of blocks that is shorter than k. With height 10 and k = 4,
  // averages are written after rows 4, 8 and 10.
  if (++y_ % k_ != 0 && y_ != height_) return;
  // A row of blocks is complete: its averages are written and the sums start afresh.
  const int by = (y_ - 1) / k_;
  // The row count is what this row of blocks really received: at y_ = 10 with k = 4, by is 2 and
  // 10 - 8 = 2 rows are averaged.
  WriteBlockAverages(acc_.data(), width_, k_, static_cast<std::uint64_t>(y_ - by * k_),
                     out_.rgba.data() + static_cast<std::size_t>(by) * out_.width * 4);
  std::fill(acc_.begin(), acc_.end(), 0);
}

// The memory the sums take, known before a reducer is made. Each block has four 64-bit sums, 32
// bytes, so 10 x 10 pixels with k = 4 need 3 * 3 * 32 = 288 bytes.
std::uint64_t BlockGridReducer::SumBytes(int width, int height, int k) {
  return static_cast<std::uint64_t>((width + k - 1) / k) * static_cast<std::uint64_t>((height + k - 1) / k) * 4 *
         sizeof(std::uint64_t);
}

// Holds the sums of all blocks at once, unlike the row reducer, so rows may arrive in any order
// and a row may come in several parts.
BlockGridReducer::BlockGridReducer(int width, int height, int k)
    : width_(width), height_(height), k_(k), across_((width + k - 1) / k) {
  sums_.assign(static_cast<std::size_t>(SumBytes(width, height, k) / sizeof(std::uint64_t)), 0);
}

void BlockGridReducer::AddPixels(int y, int x, int step, int count, const std::uint8_t* rgba) {
  // The last column touched, in 64 bits so that a large step times count cannot overflow: x = 1,
  // step = 2, count = 3 ends at column 5.
  const std::int64_t last = x + static_cast<std::int64_t>(step) * (count - 1);
  // A call that would leave the picture at any point is dropped whole; nothing is clipped. This
  // keeps AddToBlockSums, which has no checks, inside the sums.
  if (y < 0 || y >= height_ || x < 0 || count <= 0 || step <= 0 || last >= width_) return;
  AddToBlockSums(sums_.data() + static_cast<std::size_t>(y / k_) * across_ * 4, k_, x, step, count, rgba);
}

// Averages are taken over each block's full pixel count, so pixels that were never added count as
// transparent and lower the block's alpha. The sums are not changed.
void BlockGridReducer::Finish(DecodedImage& out) const {
  SizeReduced(width_, height_, k_, out);
  for (int by = 0; by < out.height; ++by)
    WriteBlockAverages(sums_.data() + static_cast<std::size_t>(by) * across_ * 4, width_, k_,
                       static_cast<std::uint64_t>(std::min(height_, (by + 1) * k_) - by * k_),
                       out.rgba.data() + static_cast<std::size_t>(by) * out.width * 4);
}

// Expects rows packed without gaps, width * 4 bytes apart, and feeds them in the order
// BlockRowReducer needs.
void ReduceByBlocks(const std::uint8_t* pixels, int width, int height, int k, DecodedImage& out) {
  BlockRowReducer reducer(width, height, k, out);
  for (int y = 0; y < height; ++y) reducer.AddRow(pixels + static_cast<std::size_t>(y) * width * 4);
}

namespace {

// The callback for the stb writers: context is the output vector. A writer may deliver its file in
// many pieces, so each is added at the end.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Writes the low byte first whatever the machine's own byte order, as GIF and TIFF "II" files
// need; bits above the sixteenth are dropped. 0x1234 becomes 0x34, 0x12.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// GIF: a fixed 6 x 7 x 6 colour cube (252 colours), index 255 transparent
// for pixels below half alpha, LZW-coded.
constexpr int kGifTransparent = 255;

// Rounds each channel to the nearest cube level, then numbers the cell with red counting in steps
// of 7 * 6 = 42. White gives 5 * 42 + 6 * 6 + 5 = 251, the last colour; grey 128 gives levels 3,
// 3, 3 and index 147.
int GifIndex(const std::uint8_t* px) {
  if (px[3] < 128) return kGifTransparent;
  const int r = (px[0] * 5 + 127) / 255;
  const int g = (px[1] * 6 + 127) / 255;
  const int b = (px[2] * 5 + 127) / 255;
  return r * 42 + g * 6 + b;
}

// Packs codes of varying width into bytes, lowest bit first, and the bytes into GIF sub-blocks,
// each led by its length. It appends to the vector it was given, so nothing else may write there
// between the first Write and Finish.
class GifBitWriter {
 public:
  explicit GifBitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Write(int code, int width) {
    // At most 7 bits are left over from the last call, so a 12-bit code still fits the 32-bit
    // store.
    bits_ |= static_cast<std::uint32_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      Byte(static_cast<std::uint8_t>(bits_ & 0xff));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void Finish() {
    // Leftover bits go out as one last byte with zeros above them.
    if (count_ > 0) Byte(static_cast<std::uint8_t>(bits_ & 0xff));
    bits_ = 0;
    count_ = 0;
    // An empty block must not be flushed: its length byte of 0 would already read as the
    // terminator.
    if (!block_.empty()) FlushBlock();
    out_.push_back(0);  // block terminator
  }

 private:
  void Byte(std::uint8_t b) {
    block_.push_back(b);
    // A sub-block's length is a single byte, so 255 is the most it can hold.
    if (block_.size() == 255) FlushBlock();
  }
  void FlushBlock() {
    out_.push_back(static_cast<std::uint8_t>(block_.size()));
    out_.insert(out_.end(), block_.begin(), block_.end());
    block_.clear();
  }
  std::vector<std::uint8_t>& out_;
  std::vector<std::uint8_t> block_;
  std::uint32_t bits_ = 0;
  int count_ = 0;
};

void WriteGif(const DecodedImage& image, std::vector<std::uint8_t>& out) {
  // The GIF header has 16-bit sizes. EncodeImage already refuses larger pictures, and rows are
  // still stepped by image.width below.
  const int w = std::min(image.width, 0xffff);
  const int h = std::min(image.height, 0xffff);
  const char* magic = "GIF89a";
  out.insert(out.end(), magic, magic + 6);
  Put16(out, static_cast<std::uint32_t>(w));
  Put16(out, static_cast<std::uint32_t>(h));
  out.push_back(0xF7);  // global table of 256 entries
  out.push_back(0);
  out.push_back(0);
  // The reverse of GifIndex: entry 147 splits into levels 3, 3, 3 and yields 153, 127, 153.
  // Entries from 252 up are black filler, since the table must have all 256.
  for (int i = 0; i < 256; ++i) {
    if (i < 252) {
      out.push_back(static_cast<std::uint8_t>((i / 42) * 255 / 5));
      out.push_back(static_cast<std::uint8_t>(((i / 6) % 7) * 255 / 6));
      out.push_back(static_cast<std::uint8_t>((i % 6) * 255 / 5));
    } else {
      out.insert(out.end(), {0, 0, 0});
    }
  }
  // Looks only at alpha bytes, with the same limit of 128 as GifIndex, so the transparent index is
  // announced exactly when some pixel will use it.
  bool transparent = false;
  for (std::size_t i = 3; i < image.rgba.size(); i += 4)
    if (image.rgba[i] < 128) {
      transparent = true;
      break;
    }
  // The graphic control extension applies to the image that follows it, so it has to stand before
  // the image descriptor.
  if (transparent) out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, kGifTransparent, 0x00});
  out.push_back(0x2C);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(w));
  Put16(out, static_cast<std::uint32_t>(h));
  out.push_back(0);
  out.push_back(8);  // minimum code size

  constexpr int kClear = 256, kEnd = 257, kFirst = 258, kMax = 4096;
  // Maps a known string's code and the next colour index to the longer string's code. Zero can
  // mean "not there" because new codes start at 258. At 4096 * 256 entries of 2 bytes it takes 2
  // MiB.
  std::vector<std::uint16_t> table(static_cast<std::size_t>(kMax) * 256, 0);
  GifBitWriter bits(out);
  int width = 9;
  int next = kFirst;
  bits.Write(kClear, width);
  // No string yet. This holds only until the first pixel; afterwards prefix is always the code of
  // the string matched so far, which runs on across row ends.
  int prefix = -1;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* px = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (int x = 0; x < w; ++x, px += 4) {
      const int c = GifIndex(px);
      if (prefix < 0) {
        prefix = c;
        continue;
      }
      std::uint16_t& slot = table[static_cast<std::size_t>(prefix) * 256 + static_cast<std::size_t>(c)];
      // The longer string is known, so nothing is written and matching goes on from its code.
      if (slot != 0) {
        prefix = slot;
        continue;
      }
      bits.Write(prefix, width);
      // All 12-bit codes are used up. The clear code still goes out in the old width, and only
      // then do table, width and numbering start again, in step with the reader.
      if (next == kMax) {
        bits.Write(kClear, width);
        std::fill(table.begin(), table.end(), 0);
        width = 9;
        next = kFirst;
      } else {
        slot = static_cast<std::uint16_t>(next++);
        // The reader adds each string one code later than the writer, so the width grows only once
        // code 512 is given out: next becomes 513, which is above 1 << 9, and codes go to 10 bits.
        // At 12 bits it stays.
        if (next > (1 << width) && width < 12) ++width;
      }
      // The pixel that broke the match was not part of the written code, so it starts the next
      // string.
      prefix = c;
    }
  }
  if (prefix >= 0) bits.Write(prefix, width);
  bits.Write(kEnd, width);
  bits.Finish();
  out.push_back(0x3B);
}

// TIFF: little-endian baseline, one uncompressed strip of RGBA with
// unassociated alpha.
void WriteTiff(const DecodedImage& image, std::vector<std::uint8_t>& out) {
  const std::uint32_t w = static_cast<std::uint32_t>(image.width);
  const std::uint32_t h = static_cast<std::uint32_t>(image.height);
  // Fits 32 bits because EncodeImage limits the pixel bytes before calling.
  const std::uint32_t dataSize = w * h * 4;
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5;
  const std::uint32_t entries = 15;
  const std::uint32_t ifdOffset = 8;
  // A count of 2 bytes, 15 entries of 12 and a 4-byte link make 186. The parts then start at 194,
  // 202 and 218, and the writes below must keep exactly this order and length. Offsets count from
  // the start of out, so it must be empty on entry.
  const std::uint32_t ifdSize = 2 + entries * 12 + 4;
  const std::uint32_t bitsOffset = ifdOffset + ifdSize;      // 4 shorts
  const std::uint32_t resOffset = bitsOffset + 8;            // 2 rationals
  const std::uint32_t dataOffset = resOffset + 16;
  // TIFF wants the entries in rising tag order. Values that do not fit in 4 bytes are given as
  // offsets into the parts behind the table.
  const Entry table[entries] = {
      {256, kLong, 1, w},          {257, kLong, 1, h},          {258, kShort, 4, bitsOffset},
      {259, kShort, 1, 1},         {262, kShort, 1, 2},         {273, kLong, 1, dataOffset},
      {274, kShort, 1, 1},         {277, kShort, 1, 4},         {278, kLong, 1, h},
      {279, kLong, 1, dataSize},   {282, kRational, 1, resOffset}, {283, kRational, 1, resOffset + 8},
      {284, kShort, 1, 1},         {296, kShort, 1, 2},         {338, kShort, 1, 2},
  };
  out.reserve(dataOffset + dataSize);
  out.insert(out.end(), {'I', 'I', 42, 0});
  Put32(out, ifdOffset);
  Put16(out, entries);
  for (const Entry& e : table) {
    Put16(out, e.tag);
    Put16(out, e.type);
    Put32(out, e.count);
    // A single short fills the first half of the 4-byte value field and zeros the rest; the four
    // bit depths are an offset and take the other branch.
    if (e.type == kShort && e.count == 1) {
      Put16(out, e.value);
      Put16(out, 0);
    } else {
      Put32(out, e.value);
    }
  }
  // A link of zero: no further directory follows.
  Put32(out, 0);
  for (int i = 0; i < 4; ++i) Put16(out, 8);
  for (int i = 0; i < 2; ++i) {
    Put32(out, 96);
    Put32(out, 1);
  }
  // Copies exactly dataSize bytes, since the picture's buffer may be longer than its size needs.
  out.insert(out.end(), image.rgba.begin(), image.rgba.begin() + dataSize);
}

// The values are positions in kEncoders, because EncodeImage uses the index it finds as the kind.
// The enum and the table must keep the same order.
enum EncoderKind { kBmp, kJpeg, kGif, kTiff, kPng };

struct EncoderEntry {
  const char* mime;
  ImageEncoderId id;
};

// Ids of our own making, one per encoder.
const EncoderEntry kEncoders[] = {
    {"image/bmp", {0x4C6D4300, 0x1A01, 0x4E00, {0x8A, 0x51, 0x00, 0x00, 0x42, 0x4D, 0x50, 0x00}}},
    {"image/jpeg", {0x4C6D4301, 0x1A01, 0x4E00, {0x8A, 0x51, 0x00, 0x00, 0x4A, 0x50, 0x47, 0x00}}},
    {"image/gif", {0x4C6D4302, 0x1A01, 0x4E00, {0x8A, 0x51, 0x00, 0x00, 0x47, 0x49, 0x46, 0x00}}},
    {"image/tiff", {0x4C6D4305, 0x1A01, 0x4E00, {0x8A, 0x51, 0x00, 0x00, 0x54, 0x49, 0x46, 0x00}}},
    {"image/png", {0x4C6D4306, 0x1A01, 0x4E00, {0x8A, 0x51, 0x00, 0x00, 0x50, 0x4E, 0x47, 0x00}}},
};

}  // namespace

bool ImageEncoderId::operator==(const ImageEncoderId& other) const {
  return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
         std::memcmp(data4, other.data4, sizeof(data4)) == 0;
}

// Gives false with an empty out when the source is not valid, the target is below 1 x 1 or above
// maxPixels, or the resizer fails. Since out is reset before source is read, the two must be
// different objects.
bool ResizeImage(const DecodedImage& source, int width, int height, DecodedImage& out, std::uint64_t maxPixels) {
  out = DecodedImage();
  if (!ValidImage(source) || width < 1 || height < 1 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > maxPixels)
    return false;
  const DecodedImage* from = &source;
  DecodedImage reduced;
  // Block averaging down to about twice the target keeps the bicubic pass
  // short on camera-size pictures without visible loss.
  const int k = std::min(source.width / (2 * width), source.height / (2 * height));
  if (k >= 2) {
    ReduceByBlocks(source.rgba.data(), source.width, source.height, k, reduced);
    from = &reduced;
  }
  if (from->width == width && from->height == height) {
    out = from == &reduced ? std::move(reduced) : source;
    return true;
  }
  out.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  // Channel 3 is named as alpha, so the resizer weights colours by it, as the block pass does. The
  // linear setting filters the byte values as they are, without a gamma conversion.
  if (!stbir_resize_uint8_generic(from->rgba.data(), from->width, from->height, from->width * 4, out.rgba.data(),
                                  width, height, width * 4, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM,
                                  STBIR_COLORSPACE_LINEAR, nullptr)) {
    out = DecodedImage();
    return false;
  }
  out.width = width;
  out.height = height;
  return true;
}

std::vector<std::string> ImageEncoderMimeTypes() {
  std::vector<std::string> out;
  for (const auto& e : kEncoders) out.emplace_back(e.mime);
  return out;
}

// The match is exact, including case; id is left alone when nothing matches.
bool FindImageEncoder(const std::string& mime, ImageEncoderId& id) {
  for (const auto& e : kEncoders)
    if (mime == e.mime) {
      id = e.id;
      return true;
    }
  return false;
}

// Clears out first and gives true only with a complete, non-empty file in it. An id that is not in
// the table is a failure.
bool EncodeImage(const DecodedImage& image, const ImageEncoderId& id, std::vector<std::uint8_t>& out) {
  out.clear();
  if (!ValidImage(image)) return false;
  int kind = -1;
  for (int i = 0; i < static_cast<int>(std::size(kEncoders)); ++i)
    if (kEncoders[i].id == id) kind = i;
  const int w = image.width, h = image.height;
  bool ok = true;
  switch (kind) {
    case kBmp:
      ok = stbi_write_bmp_to_func(&AppendBytes, &out, w, h, 4, image.rgba.data()) != 0;
      break;
    case kJpeg:
      // Quality 90. JPEG has no alpha, so the writer ignores the fourth channel.
      ok = stbi_write_jpg_to_func(&AppendBytes, &out, w, h, 4, image.rgba.data(), 90) != 0;
      break;
    case kPng:
      ok = stbi_write_png_to_func(&AppendBytes, &out, w, h, 4, image.rgba.data(), w * 4) != 0;
      break;
    case kGif:
      if (w > 0xffff || h > 0xffff) return false;
      WriteGif(image, out);
      break;
    case kTiff:
      // Computed in 64 bits. The limit leaves about a megabyte below 4 GiB, more than the 218
      // bytes ahead of the pixels, so every TIFF offset fits 32 bits.
      if (static_cast<std::uint64_t>(w) * h * 4 > 0xfff00000ull) return false;
      WriteTiff(image, out);
      break;
    default:
      return false;
  }
  // A writer that failed midway may have appended some bytes already.
  if (!ok) out.clear();
  return ok && !out.empty();
}

}  // namespace plat
