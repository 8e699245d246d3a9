#include "core/picture_save.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/self_child_test_util.h"
#include "core/test_tempdir.h"
#include "platform/image_codec.h"
#include "platform/image_test_files.h"

namespace {

struct CodecCounted {
  CodecCounted() { plat::ImageCodecStartup(); }
  ~CodecCounted() { plat::ImageCodecShutdown(); }
};

// Writes a w x h picture with the encoder of the MIME type.
std::filesystem::path WritePicture(const TestTempDir& dir, const std::string& name, int w, int h,
                                   const std::string& mime = "image/png") {
  plat::DecodedImage img;
  img.width = w;
  img.height = h;
  img.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7);
  plat::ImageEncoderId id;
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(plat::FindImageEncoder(mime, id));
  EXPECT_TRUE(plat::EncodeImage(img, id, bytes));
  return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

// A small JPEG whose first Huffman table declares 387 codes (at most 256 exist).
std::string BadHuffmanJpeg() {
  std::vector<uint8_t> bytes;
  plat::ImageEncoderId id;
  plat::DecodedImage img;
  img.width = img.height = 16;
  img.rgba.assign(16 * 16 * 4, 200);
  EXPECT_TRUE(plat::FindImageEncoder("image/jpeg", id) && plat::EncodeImage(img, id, bytes));
  static const uint8_t kCounts[16] = {0x10, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x04,
                                      0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00};
  for (size_t i = 2; i + 21 <= bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC4) {
      std::copy(kCounts, kCounts + 16, bytes.begin() + static_cast<std::ptrdiff_t>(i + 5));
      break;
    }
  return std::string(bytes.begin(), bytes.end());
}

// ---- Hostile pictures, each thumbnailed in a process of its own.

constexpr char kPeakChildVar[] = "LUMORA_PICTURE_PEAK_CHILD";

long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// The child: "<source>|<target>|<box>". Writes into <target>.peak how many
// KiB more it held at its peak than before the thumbnail.
int RunPeakChild(const std::string& spec) {
  const size_t a = spec.find('|'), b = spec.rfind('|');
  if (a == std::string::npos || b == a) return 10;
  const std::string source = spec.substr(0, a), target = spec.substr(a + 1, b - a - 1);
  const int box = std::atoi(spec.c_str() + b + 1);
  plat::ImageCodecStartup();
  const long before = StatusKiB("VmRSS");
  CPictrueSaveManager::ResizePicture(std::filesystem::path(source).wstring(), std::filesystem::path(target).wstring(),
                                     box, box, false);
  const long peak = StatusKiB("VmHWM");
  std::ofstream(target + ".peak") << peak - before;
  return before > 0 && peak > 0 ? 0 : 11;
}

const bool kIsPeakChild = [] {
  if (const char* spec = std::getenv(kPeakChildVar)) _exit(RunPeakChild(spec));
  return false;
}();

// The peak in MiB above the child's start; negative when the child failed.
double ThumbnailPeakMiB(const std::filesystem::path& source, const std::filesystem::path& target, int box) {
  if (RunThisBinaryWith(std::string(kPeakChildVar) + "=" + source.string() + "|" + target.string() + "|" +
                        std::to_string(box)) != 0)
    return -1;
  long kib = -1;
  std::ifstream(target.string() + ".peak") >> kib;
  return kib < 0 ? -1 : kib / 1024.0;
}

// A size x size PNG of transparent black: deflate shrinks its rows about a
// thousand times, so 16 bits a channel make 512 MiB of pixels in 0.5 MB.
std::filesystem::path WriteFlatPng(const std::filesystem::path& path, int size, int bitDepth,
                                   bool interlaced = false) {
  FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (!file || !png || !info || setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "cannot write " << path;
  } else {
    png_init_io(png, file);
    png_set_IHDR(png, info, size, size, bitDepth, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_strategy(png, 3);  // Z_RLE: runs of zeros, quickly
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> row(static_cast<size_t>(size) * 4 * (bitDepth / 8), 0);
    for (int pass = 0; pass < passes; ++pass)
      for (int y = 0; y < size; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  if (file) std::fclose(file);
  return path;
}

// A small progressive JPEG whose frame claims size x size: the decoder holds
// the coefficients of every block of the claimed picture, whatever the file
// carries.
std::filesystem::path WriteProgressiveJpeg(const std::filesystem::path& path, int size) {
  std::vector<unsigned char> pixels(64 * 64 * 3, 128);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long length = 0;
  EXPECT_EQ(tjCompress2(tj, pixels.data(), 64, 0, 64, TJPF_RGB, &jpeg, &length, TJSAMP_420, 90, TJFLAG_PROGRESSIVE), 0);
  std::string bytes(reinterpret_cast<char*>(jpeg), length);
  tjFree(jpeg);
  tjDestroy(tj);
  const size_t sof = bytes.find("\xFF\xC2");
  EXPECT_NE(sof, std::string::npos);
  if (sof != std::string::npos) {
    bytes[sof + 5] = static_cast<char>(size >> 8);
    bytes[sof + 6] = static_cast<char>(size & 0xFF);
    bytes[sof + 7] = static_cast<char>(size >> 8);
    bytes[sof + 8] = static_cast<char>(size & 0xFF);
  }
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::filesystem::path WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A camera-size progressive JPEG (8000 x 6000, 4:2:0, 137 MiB of
// coefficients), flat so that it takes the fewest bytes.
std::vector<uint8_t> CameraJpeg() {
  imagetest::BlockJpeg spec;
  spec.width = 8000;
  spec.height = 6000;
  return imagetest::WriteBlockJpeg(spec);
}

// The JPEG with its first scan cut to a tenth and the later scans after it:
// the file still has more than a bit a block.
std::vector<uint8_t> FirstScanTorn(const std::vector<uint8_t>& jpeg) {
  const auto starts = imagetest::ScanStarts(jpeg);
  const long tenth = static_cast<long>(starts[0] + (starts[1] - starts[0]) / 10);
  std::vector<uint8_t> torn(jpeg.begin(), jpeg.begin() + tenth);
  torn.insert(torn.end(), jpeg.begin() + static_cast<long>(starts[1]), jpeg.end());
  return torn;
}

// A small PNG whose header claims size x size.
std::filesystem::path WritePngClaiming(const std::filesystem::path& path, int size) {
  WriteFlatPng(path, 64, 8);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return WriteBytes(path, imagetest::PngClaimingSize(png, size, size));
}

// A one-bit BMP of size x size: 8 MB for 64 million pixels.
std::filesystem::path WriteOneBitBmp(const std::filesystem::path& path, int size) {
  const uint32_t rowBytes = static_cast<uint32_t>((size + 31) / 32 * 4), data = rowBytes * size, offset = 14 + 40 + 8;
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string bmp = "BM";
  le(bmp, offset + data, 4);
  le(bmp, 0, 4);
  le(bmp, offset, 4);
  le(bmp, 40, 4);
  le(bmp, size, 4);
  le(bmp, size, 4);
  le(bmp, 1, 2);
  le(bmp, 1, 2);
  for (int i = 0; i < 6; ++i) le(bmp, i == 1 ? data : 0, 4);
  le(bmp, 0, 4);
  le(bmp, 0xFFFFFF, 4);
  std::ofstream out(path, std::ios::binary);
  out << bmp;
  const std::string row(rowBytes, '\x55');
  for (int y = 0; y < size; ++y) out << row;
  return path;
}

}  // namespace

// A family member can upload pictures made to cost memory: a small file that
// claims the largest size the codec takes, 8192 x 8192, or more than its
// bytes can hold. Each thumbnail is made in a process of its own, whose peak
// memory must stay bounded whether a thumbnail comes out or the picture is
// refused; a camera's progressive JPEG takes its coefficients and no more.
TEST(PictureSave, HostilePicturesTakeBoundedMemory) {
#if defined(LUMORA_TSAN)
  GTEST_SKIP() << "the thread sanitizer keeps several bytes of shadow for each byte touched: "
                  "no memory figure means anything under it (the test runs single-threaded anyway)";
#endif
  TestTempDir dir;
  constexpr int kSide = 8192;
  // Room for the allocator (and the address sanitizer's shadow) above what
  // a decode holds: rows and sums, the work bound (a progressive JPEG's
  // coefficients), or a picture written at its own size, held twice.
  constexpr double kRoomMiB = 32, kSmallMiB = kRoomMiB, kWorkBoundMiB = 150 + kRoomMiB,
                   kOwnSizeBoundMiB = 2 * 64 + 64;
  // A file torn inside its first scan takes the coefficients its data
  // reached, a tenth of 137 MiB, and is refused there.
  constexpr double kTornMiB = 137.0 / 10 + kRoomMiB;
  const std::vector<uint8_t> camera = CameraJpeg();
  struct Case {
    const char* what;
    std::filesystem::path source;
    bool thumbnail;  // a thumbnail is still made
    double boundMiB;
    int box = 90;    // 0: written at its own size, as large previews are
  } cases[] = {
      {"16-bit PNG", WriteFlatPng(dir.path() / "deep.png", kSide, 16), true, kSmallMiB},
      {"8-bit PNG", WriteFlatPng(dir.path() / "flat.png", kSide, 8), true, kSmallMiB},
      // Summed per block as its passes come.
      {"interlaced PNG", WriteFlatPng(dir.path() / "interlaced.png", kSide, 8, true), true, kSmallMiB},
      {"interlaced 4096", WriteFlatPng(dir.path() / "interlaced-4096.png", kSide / 2, 8, true), true, kSmallMiB},
      // 192 MiB of coefficients, above the work bound.
      {"progressive JPEG", WriteProgressiveJpeg(dir.path() / "progressive.jpg", kSide), false, kSmallMiB},
      // 48 MiB of coefficients for 49152 bytes at the least, from 1 KB.
      {"progressive 4096", WriteProgressiveJpeg(dir.path() / "progressive-4096.jpg", kSide / 2), false, kSmallMiB},
      {"progressive 48 Mpx", WriteBytes(dir.path() / "camera.jpg", camera), true, kWorkBoundMiB},
      {"48 Mpx, first scan torn", WriteBytes(dir.path() / "camera-torn.jpg", FirstScanTorn(camera)), false, kTornMiB},
      {"GIF", WriteBytes(dir.path() / "tiny.gif", imagetest::GifClaimingSize(kSide)), false, kSmallMiB},
      {"one-bit BMP", WriteOneBitBmp(dir.path() / "mono.bmp", kSide), false, kSmallMiB},
      {"60-byte BMP, 4000", WriteBytes(dir.path() / "short.bmp", imagetest::BmpClaimingSize(4000, 4000)), false,
       kSmallMiB},
      // Written at its own size the picture is held whole: only up to 16 Mpx.
      {"8-bit PNG, own size", dir.path() / "flat.png", false, kOwnSizeBoundMiB, 0},
      {"4096 PNG, own size", WriteFlatPng(dir.path() / "flat-4096.png", kSide / 2, 8), true, kOwnSizeBoundMiB, 0},
      {"96-byte PNG, 4096, own size", WritePngClaiming(dir.path() / "short.png", kSide / 2), false, kSmallMiB, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto target = dir.path() / ("thumb-" + std::to_string(c.box) + "-" + c.source.filename().string());
    const double peak = ThumbnailPeakMiB(c.source, target, c.box);
    std::printf("[ peak     ] %-28s %8ju bytes: %7.1f MiB above the start, %s\n", c.what,
                static_cast<std::uintmax_t>(std::filesystem::file_size(c.source)), peak,
                std::filesystem::exists(target) ? "thumbnail written" : "refused");
    ASSERT_GE(peak, 0);
    EXPECT_LT(peak, c.boundMiB);
    EXPECT_EQ(std::filesystem::exists(target), c.thumbnail);
  }
}

TEST(PictureSave, FitsIntoTheBox) {
  struct Case {
    int w, h, maxW, maxH, outW, outH;
  } cases[] = {
      {400, 300, 90, 90, 90, 67},      // landscape
      {300, 400, 90, 90, 67, 90},      // portrait
      {90, 90, 90, 90, 90, 90},        // square, already the size
      {500, 500, 90, 90, 90, 90},      // square, larger
      {80, 60, 90, 90, 80, 60},        // inside: kept
      {400, 100, 90, 10, 90, 22},      // only the longer side is tested
      {100, 400, 10, 90, 22, 90},
      {640, 480, 0, 0, 640, 480},      // a zero box is the own size
      {640, 480, 0, 90, 640, 480},
      {100000, 3, 90, 90, 90, 1},      // extreme aspect: never below one pixel
      {2, 100000, 90, 90, 1, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.maxW) + "x" +
                 std::to_string(c.maxH));
    int w = 0, h = 0;
    CPictrueSaveManager::FitIntoBox(c.w, c.h, c.maxW, c.maxH, w, h);
    EXPECT_EQ(w, c.outW);
    EXPECT_EQ(h, c.outH);
  }
}

TEST(PictureSave, EncoderFollowsTheFirstCharacterOfTheExtension) {
  struct Case {
    const wchar_t* path;
    const wchar_t* mime;
  } cases[] = {
      {L"a.png", L"image/png"},   {L"a.PNG", L"image/png"},   {L"a.pdf", L"image/png"},
      {L"photo.JPG", L"image/jpeg"}, {L"scan.tif", L"image/tiff"}, {L"x.tga", L"image/tiff"},
      {L"x.bmp", L"image/bmp"},   {L"x.Gif", L"image/gif"},   {L"picture.heic", L"image/jpeg"},
      {L"x.webp", L"image/jpeg"}, {L"dir.v2/file.", L"image/jpeg"}, {L"noextension", L""},
      {L"a.b.png", L"image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
    EXPECT_EQ(CPictrueSaveManager::EncoderMimeForPath(c.path), c.mime);
  }
}

TEST(PictureSave, ImageClsidComparesExactly) {
  struct Case {
    const wchar_t* mime;
    int result;
  } cases[] = {{L"image/png", 1}, {L"image/PNG", 0}, {L"image/jpeg", 1}, {L"image/tiff", 1},
               {L"image/bmp", 1}, {L"image/gif", 1}, {L"image/jpg", 0},  {L"", 0}};
  for (const Case& c : cases) {
    plat::ImageEncoderId id;
    EXPECT_EQ(CPictrueSaveManager::GetImageCLSID(c.mime, &id), c.result);
    if (c.result) {
      plat::ImageEncoderId direct;
      std::wstring w(c.mime);
      ASSERT_TRUE(plat::FindImageEncoder(std::string(w.begin(), w.end()), direct));
      EXPECT_TRUE(id == direct);
    }
  }
}

TEST(PictureSave, ResizeWritesAPictureThatDecodesAtTheFittedSize) {
  CodecCounted codec;
  TestTempDir dir;
  struct Case {
    const char* name;
    int w, h, box, outW, outH;
    const char* sourceMime;
  } cases[] = {
      {"wide.jpg", 640, 480, 90, 90, 67, "image/jpeg"},
      {"camera.jpg", 2000, 1500, 90, 90, 67, "image/jpeg"},  // decoded at an eighth, then scaled
      {"preview.jpg", 600, 450, 0, 600, 450, "image/jpeg"},  // the large preview keeps its size
      {"tall.png", 480, 640, 90, 67, 90, "image/png"},
      {"small.bmp", 80, 60, 90, 80, 60, "image/bmp"},
      {"same.gif", 300, 200, 0, 300, 200, "image/gif"},
      {"named.tif", 200, 100, 90, 90, 45, "image/png"},  // the name chooses the encoder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = WritePicture(dir, c.name, c.w, c.h, c.sourceMime);
    auto target = dir.path() / (std::string("out-") + c.name);
    CPictrueSaveManager::ResizePicture(source.wstring(), target.wstring(), c.box, c.box, false);
    ASSERT_TRUE(std::filesystem::exists(target));
    if (std::string(c.name).find(".tif") != std::string::npos) {
      EXPECT_EQ(std::filesystem::file_size(target), 8u + 2 + 15 * 12 + 4 + 8 + 16 + 90u * 45 * 4);
      continue;
    }
    plat::DecodedImage back;
    ASSERT_TRUE(plat::DecodeImageFile(target, back));
    EXPECT_EQ(back.width, c.outW);
    EXPECT_EQ(back.height, c.outH);
  }
}

TEST(PictureSave, BadSourcesWriteNothing) {
  TestTempDir dir;
  const auto good = WritePicture(dir, "good.png", 200, 100);
  const std::string goodBytes = [&] {
    std::ifstream in(good, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  struct Case {
    const char* name;
    std::string content;
    bool codecStarted;
  } cases[] = {
      {"truncated.png", goodBytes.substr(0, goodBytes.size() / 2), true},
      {"text.jpg", "<html>502 Bad Gateway</html>", true},
      {"bad-dht.jpg", BadHuffmanJpeg(), true},
      {"empty.png", "", true},
      {"huge.bmp", std::string("BM") + std::string(16, '\0') + "\xff\xff\x00\x00\xff\xff\x00\x00", true},
      {"noextension", goodBytes, true},
      {"without-codec.png", goodBytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.codecStarted) plat::ImageCodecStartup();
    auto source = dir.Write(c.name, c.content);
    auto target = dir.path() / (std::string("out-") + c.name);
    CPictrueSaveManager::ResizePicture(source.wstring(), target.wstring(), 90, 90, false);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".part"));
    if (c.codecStarted) plat::ImageCodecShutdown();
  }
  // A missing source is no picture either.
  CodecCounted codec;
  CPictrueSaveManager::ResizePicture((dir.path() / "missing.png").wstring(), (dir.path() / "o.png").wstring(), 90,
                                     90, false);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "o.png"));
}
