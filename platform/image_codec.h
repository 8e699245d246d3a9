#pragma once
// Picture decoding: JPEG on libjpeg-turbo (decoded at a reduced size when a
// box is given), PNG on libpng (a row at a time), BMP, GIF (first frame) and
// TGA on stb_image; scaling
// with a bicubic filter; encoders for BMP, JPEG, PNG (stb), GIF and TIFF (our
// own small writers). EXIF orientation is not applied: pixels come in the
// order the file stores them.
//
// Users count themselves in and out (ImageCodecStartup / ImageCodecShutdown);
// decoding refuses to work while nobody is counted in, so a user that forgot
// its start-up finds out at once instead of in another user's life time.
// One rule, read from the file's header alone, admits a picture for the full
// decode and for the box decode alike (DecodeImage takes what
// DecodeImageForBox takes and the reverse): a picture above the pixel cap,
// one whose decoding would hold more than the work bound besides the
// picture, or one that claims more than its bytes can hold, is refused
// before any pixel is decoded, so a tiny file that claims a huge size cannot
// make us allocate much.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/export.h"

namespace plat {

// Pixels as straight (not premultiplied) RGBA, 8 bits per channel, rows top down.
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// 64 Mpx: larger than any screen or photo the program shows, small enough to decode.
constexpr std::uint64_t kDefaultMaxImagePixels = 64ull * 1024 * 1024;
// What a decode may hold besides the picture it gives. PNGs are read a row
// at a time (an interlaced one reduced for a box keeps a sum per block, or
// the picture when that is less), a JPEG of one scan a row of blocks at a
// time; a JPEG of several scans (progressive) holds the coefficients of
// every block until its last scan: 64 of 2 bytes a block, per component at
// its sampling, so a 4:2:0 one about 3 bytes a pixel, up to about 52 Mpx.
// GIF, BMP and TGA hold the whole picture and more (a GIF 9 bytes a pixel).
constexpr std::uint64_t kMaxDecodeWorkBytes = 150ull * 1024 * 1024;
// The bound for a file whose size cannot be weighed against what it claims
// (GIF and TGA, arithmetic-coded JPEG: a few bytes can stand for any size).
// The others must carry the fewest bytes their claimed picture takes: a
// Huffman-coded JPEG a bit a block, a PNG its pixels' bytes over deflate's
// largest ratio (1032), a BMP its rows.
constexpr std::uint64_t kMaxUnweighedWorkBytes = 64ull * 1024 * 1024;
// A JPEG of more scans is refused: encoders write up to about 20, and every
// scan costs a pass over the picture's blocks.
constexpr int kMaxJpegScans = 100;

// Counts a user in; true (never fails). Every start-up needs one shut-down.
LUMORA_API bool ImageCodecStartup();
// Counts a user out; extra shut-downs are ignored.
LUMORA_API void ImageCodecShutdown();
// Number of users counted in.
LUMORA_API int ImageCodecUsers();

// Width and height from the header only; false for data it cannot read.
LUMORA_API bool ReadImageSize(const void* data, std::size_t size, int& width, int& height);

// Decodes the picture (the first frame of an animation). False, with a reason
// in error when given, for: no user counted in, empty or unknown data
// ("not a picture"), a picture above maxPixels or the work bound ("picture
// too large"), a damaged body or one too short for its picture ("damaged
// picture"; a JPEG of several scans whose data ends inside its first scan
// too).
LUMORA_API bool DecodeImage(const void* data, std::size_t size, DecodedImage& out,
                            std::uint64_t maxPixels = kDefaultMaxImagePixels,
                            std::string* error = nullptr);
// The same for a file (read whole; files above 256 MiB are refused).
LUMORA_API bool DecodeImageFile(const std::filesystem::path& path, DecodedImage& out,
                                std::uint64_t maxPixels = kDefaultMaxImagePixels,
                                std::string* error = nullptr);

// Scales into exactly width x height (each at least 1) with a high-quality
// filter: large reductions first average whole blocks of pixels, then a
// Catmull-Rom bicubic pass does the rest. False for an empty source or a
// target side below 1 or above the pixel cap.
LUMORA_API bool ResizeImage(const DecodedImage& source, int width, int height, DecodedImage& out,
                            std::uint64_t maxPixels = kDefaultMaxImagePixels);

// Averages k x k blocks of RGBA pixels (k >= 1; the last row and column of
// blocks may be smaller), weighting colours by alpha so that transparent
// pixels add no colour.
LUMORA_API void ReduceByBlocks(const std::uint8_t* rgba, int width, int height, int k, DecodedImage& out);

// The same averaging for rows handed over one at a time, top down, so that
// a decoder never holds the whole picture: out has its size and is complete
// once the last row is in.
class LUMORA_API BlockRowReducer {
 public:
  BlockRowReducer(int width, int height, int k, DecodedImage& out);
  void AddRow(const std::uint8_t* rgba);

 private:
  int width_, height_, k_;
  int y_ = 0;
  DecodedImage& out_;
  std::vector<std::uint64_t> acc_;  // sums of the row of blocks being filled
};

// The same averaging for pixels that come in any order, as the passes of an
// interlaced PNG do: a sum per block is kept until Finish.
class LUMORA_API BlockGridReducer {
 public:
  BlockGridReducer(int width, int height, int k);
  // Adds count pixels of row y, every step-th column from column x; a call
  // that reaches outside the picture is ignored.
  void AddPixels(int y, int x, int step, int count, const std::uint8_t* rgba);
  void Finish(DecodedImage& out) const;
  // What the sums of a width x height picture in blocks of k take.
  static std::uint64_t SumBytes(int width, int height, int k);

 private:
  int width_, height_, k_, across_;
  std::vector<std::uint64_t> sums_;
};

// Decodes like DecodeImage, but a picture larger than boxWidth x boxHeight
// comes out already reduced, never below the box and without a full-size
// copy: a JPEG is decoded at 1/8, 1/4 or 1/2 of its size by the DCT scaling,
// and what is still at least twice the box is averaged down by whole blocks.
LUMORA_API bool DecodeImageForBox(const void* data, std::size_t size, int boxWidth, int boxHeight,
                                  DecodedImage& out, std::uint64_t maxPixels = kDefaultMaxImagePixels,
                                  std::string* error = nullptr);
// Reads a whole file (files above 256 MiB are refused); false when it cannot.
LUMORA_API bool ReadImageFileBytes(const std::filesystem::path& path, std::vector<char>& bytes,
                                   std::string* error = nullptr);

// The identifier of an encoder, laid out like a COM class id.
struct ImageEncoderId {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
  bool operator==(const ImageEncoderId& other) const;
};

// The encoders there are, in a fixed order: "image/bmp", "image/jpeg",
// "image/gif", "image/tiff", "image/png".
LUMORA_API std::vector<std::string> ImageEncoderMimeTypes();
// The id of the encoder whose MIME type equals mime exactly (case counts).
LUMORA_API bool FindImageEncoder(const std::string& mime, ImageEncoderId& id);
// Encodes with the encoder of that id (JPEG at quality 90). False for an
// unknown id or an empty picture; out is then empty.
LUMORA_API bool EncodeImage(const DecodedImage& image, const ImageEncoderId& id, std::vector<std::uint8_t>& out);

}  // namespace plat
