#include "platform/image_codec.h"

#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
// The reader PNGs went through before, to compare with.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include "platform/stb_image_static.h"

#include "platform/image_test_files.h"

using namespace plat;

namespace {

std::vector<unsigned char> MakePng(int w, int h) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    px[i * 4 + 0] = static_cast<unsigned char>(i);
    px[i * 4 + 1] = 10;
    px[i * 4 + 2] = 200;
    px[i * 4 + 3] = static_cast<unsigned char>(i % 2 ? 255 : 128);
  }
  std::vector<unsigned char> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<unsigned char>*>(ctx);
        v->insert(v->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
      },
      &out, w, h, 4, px.data(), w * 4);
  return out;
}

struct CodecUser {
  CodecUser() { ImageCodecStartup(); }
  ~CodecUser() { ImageCodecShutdown(); }
};

// A PNG of every colour type and depth libpng writes, with samples from a
// simple generator; transparency where the type allows it.
struct PngKind {
  const char* what;
  int color, depth;
  bool interlaced, transparency;
};

std::vector<unsigned char> WriteKindOfPng(const PngKind& kind, int w, int h) {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int channels = kind.color == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : kind.color == PNG_COLOR_TYPE_RGB    ? 3
                       : kind.color == PNG_COLOR_TYPE_GA     ? 2
                                                             : 1;
  const size_t rowBytes = (static_cast<size_t>(w) * channels * kind.depth + 7) / 8;
  std::vector<png_byte> pixels(rowBytes * h);
  unsigned seed = 12345;
  for (size_t i = 0; i < pixels.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    // Every fifth byte zero, so the transparent sample value turns up.
    pixels[i] = i % 5 == 0 ? 0 : static_cast<png_byte>(seed >> 16);
  }
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << kind.what;
  } else {
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
          auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
          v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, kind.depth, kind.color, kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(1u << (kind.color == PNG_COLOR_TYPE_PALETTE ? kind.depth : 0));
    std::vector<png_byte> alphas(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) {
      palette[i] = {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 5)};
      alphas[i] = static_cast<png_byte>(i * 91);
    }
    png_color_16 zero{};
    if (kind.color == PNG_COLOR_TYPE_PALETTE) {
      png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
      if (kind.transparency) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    } else if (kind.transparency) {
      png_set_tRNS(png, info, nullptr, 0, &zero);
    }
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
      for (int y = 0; y < h; ++y) png_write_row(png, pixels.data() + rowBytes * y);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

TEST(ImageCodec, StartUpIsCountedAndRequired) {
  auto png = MakePng(3, 2);
  DecodedImage img;
  std::string error;
  int before = ImageCodecUsers();
  ASSERT_EQ(before, 0);
  EXPECT_FALSE(DecodeImage(png.data(), png.size(), img, kDefaultMaxImagePixels, &error));
  EXPECT_EQ(error, "image codec not started");

  ImageCodecStartup();
  ImageCodecStartup();
  ImageCodecShutdown();
  EXPECT_EQ(ImageCodecUsers(), 1);
  EXPECT_TRUE(DecodeImage(png.data(), png.size(), img));
  ImageCodecShutdown();
  ImageCodecShutdown();  // an extra shut-down is ignored
  EXPECT_EQ(ImageCodecUsers(), 0);
  EXPECT_FALSE(DecodeImage(png.data(), png.size(), img));
}

TEST(ImageCodec, DecodesStraightRgba) {
  CodecUser user;
  auto png = MakePng(3, 2);
  DecodedImage img;
  ASSERT_TRUE(DecodeImage(png.data(), png.size(), img));
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  ASSERT_EQ(img.rgba.size(), 24u);
  EXPECT_EQ(img.rgba[4], 1);     // second pixel's red
  EXPECT_EQ(img.rgba[3], 128);   // first pixel's alpha, not premultiplied
  EXPECT_EQ(img.rgba[2], 200);
  int w = 0, h = 0;
  EXPECT_TRUE(ReadImageSize(png.data(), png.size(), w, h));
  EXPECT_EQ(w * 10 + h, 32);
}

TEST(ImageCodec, RefusesBadInput) {
  CodecUser user;
  auto png = MakePng(100, 100);
  auto truncated = png;
  truncated.resize(png.size() / 2);
  const std::string garbage = "this is not a picture at all";
  struct Case {
    const char* name;
    const void* data;
    size_t size;
    uint64_t cap;
    const char* reason;
  } cases[] = {
      {"empty", "", 0, kDefaultMaxImagePixels, "not a picture"},
      {"garbage", garbage.data(), garbage.size(), kDefaultMaxImagePixels, "not a picture"},
      {"above cap", png.data(), png.size(), 9999, "picture too large"},
      {"truncated", truncated.data(), truncated.size(), kDefaultMaxImagePixels, "damaged picture"},
  };
  for (const auto& c : cases) {
    DecodedImage img;
    img.width = 7;
    std::string error;
    EXPECT_FALSE(DecodeImage(c.data, c.size, img, c.cap, &error)) << c.name;
    EXPECT_EQ(error, c.reason) << c.name;
    EXPECT_EQ(img.width, 0) << c.name;
    EXPECT_TRUE(img.rgba.empty()) << c.name;
  }
  DecodedImage img;
  EXPECT_TRUE(DecodeImage(png.data(), png.size(), img, 10000));  // exactly at the cap
  std::string error;
  EXPECT_FALSE(DecodeImageFile("/nonexistent/picture.png", img, kDefaultMaxImagePixels, &error));
  EXPECT_EQ(error, "cannot read file");
}

// ---- scaling and encoders ----

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

DecodedImage Pattern(int w, int h, bool noise = false) {
  DecodedImage img;
  img.width = w;
  img.height = h;
  img.rgba.resize(static_cast<size_t>(w) * h * 4);
  uint32_t x = 12345;
  for (int i = 0; i < w * h; ++i) {
    if (noise) {
      x = x * 1103515245u + 12345u;
      img.rgba[i * 4 + 0] = static_cast<uint8_t>(x >> 24);
      img.rgba[i * 4 + 1] = static_cast<uint8_t>(x >> 16);
      img.rgba[i * 4 + 2] = static_cast<uint8_t>(x >> 8);
    } else {
      img.rgba[i * 4 + 0] = static_cast<uint8_t>((i % w) * 255 / std::max(1, w - 1));
      img.rgba[i * 4 + 1] = static_cast<uint8_t>((i / w) * 255 / std::max(1, h - 1));
      img.rgba[i * 4 + 2] = 51;
    }
    img.rgba[i * 4 + 3] = 255;
  }
  return img;
}

DecodedImage Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  DecodedImage img;
  img.width = w;
  img.height = h;
  for (int i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), {r, g, b, a});
  return img;
}

// Reads a TIFF through libtiff, the way another program would.
bool DecodeTiff(const std::vector<uint8_t>& bytes, DecodedImage& out) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("codec_test_" + std::to_string(::getpid()) + ".tif");
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  bool ok = false;
  if (tif) {
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      out.width = static_cast<int>(w);
      out.height = static_cast<int>(h);
      out.rgba.clear();
      for (uint32_t p : raster)
        out.rgba.insert(out.rgba.end(), {static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
                                         static_cast<uint8_t>(TIFFGetB(p)), static_cast<uint8_t>(TIFFGetA(p))});
      ok = true;
    }
    TIFFClose(tif);
  }
  std::filesystem::remove(path);
  return ok;
}

int MaxDifference(const DecodedImage& a, const DecodedImage& b, bool withAlpha) {
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
    if (!withAlpha && i % 4 == 3) continue;
    worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  }
  return worst;
}

}  // namespace

TEST(ImageResize, ScalesToTheAskedSize) {
  struct Case {
    int sw, sh, tw, th;
  } cases[] = {
      {400, 300, 90, 67}, {300, 400, 67, 90}, {90, 90, 90, 90}, {4000, 3000, 90, 67},  // block averaging first
      {80, 60, 160, 120},                                                             // enlarging
      {5000, 2, 90, 1},   {1, 1, 3, 3},     {3, 1000, 1, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + "->" + std::to_string(c.tw) + "x" +
                 std::to_string(c.th));
    DecodedImage out;
    ASSERT_TRUE(ResizeImage(Pattern(c.sw, c.sh), c.tw, c.th, out));
    EXPECT_EQ(out.width, c.tw);
    EXPECT_EQ(out.height, c.th);
    EXPECT_EQ(out.rgba.size(), static_cast<size_t>(c.tw) * c.th * 4);
  }
}

TEST(ImageResize, KeepsColoursAndIgnoresTheColourOfTransparentPixels) {
  DecodedImage out;
  ASSERT_TRUE(ResizeImage(Solid(1000, 800, 200, 100, 50, 255), 90, 72, out));
  EXPECT_EQ(MaxDifference(out, Solid(90, 72, 200, 100, 50, 255), true), 0);

  // Every other column is fully transparent black: the visible colour must
  // not darken, only the alpha halves.
  DecodedImage stripes = Solid(800, 800, 250, 250, 250, 255);
  for (int i = 0; i < 800 * 800; i += 2) {
    stripes.rgba[i * 4 + 0] = stripes.rgba[i * 4 + 1] = stripes.rgba[i * 4 + 2] = 0;
    stripes.rgba[i * 4 + 3] = 0;
  }
  ASSERT_TRUE(ResizeImage(stripes, 80, 80, out));
  for (int i = 0; i < 80 * 80; ++i) {
    EXPECT_GE(out.rgba[i * 4 + 0], 240);
    EXPECT_NEAR(out.rgba[i * 4 + 3], 128, 12);
  }

  // A left-to-right gradient stays ordered after a large reduction.
  ASSERT_TRUE(ResizeImage(Pattern(3000, 2000), 90, 60, out));
  for (int x = 1; x < 90; ++x) EXPECT_GE(out.rgba[(30 * 90 + x) * 4], out.rgba[(30 * 90 + x - 1) * 4]);
}

TEST(ImageResize, RefusesWhatCannotBeScaled) {
  DecodedImage out;
  DecodedImage truncated = Pattern(10, 10);
  truncated.rgba.resize(100);
  struct Case {
    const char* name;
    DecodedImage src;
    int w, h;
  } cases[] = {
      {"empty source", DecodedImage(), 10, 10},
      {"pixels shorter than the size", truncated, 5, 5},
      {"zero width", Pattern(10, 10), 0, 5},
      {"negative height", Pattern(10, 10), 5, -1},
      {"above the pixel cap", Pattern(10, 10), 70000, 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ResizeImage(c.src, c.w, c.h, out));
    EXPECT_TRUE(out.rgba.empty());
  }
}

TEST(ImageEncoders, EachTypeEncodesAPictureThatDecodesAtItsSize) {
  CodecUser user;
  struct Case {
    const char* mime;
    int tolerance;  // largest channel difference after the round trip
    bool tiff;
  } cases[] = {
      {"image/png", 0, false}, {"image/bmp", 0, false}, {"image/tiff", 0, true},
      {"image/jpeg", 40, false}, {"image/gif", 30, false},
  };
  for (const Case& c : cases) {
    for (bool noise : {false, true}) {  // noise fills the GIF coder's table many times
      SCOPED_TRACE(std::string(c.mime) + (noise ? " noise" : " gradient"));
      const DecodedImage picture = Pattern(noise ? 301 : 37, noise ? 257 : 23, noise);
      ImageEncoderId id;
      ASSERT_TRUE(FindImageEncoder(c.mime, id));
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(EncodeImage(picture, id, bytes));
      DecodedImage back;
      const bool decoded = c.tiff ? DecodeTiff(bytes, back) : DecodeImage(bytes.data(), bytes.size(), back);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(back.width, picture.width);
      EXPECT_EQ(back.height, picture.height);
      if (!(noise && std::string(c.mime) == "image/jpeg")) {
        EXPECT_LE(MaxDifference(picture, back, false), c.tolerance);
      }
    }
  }
}

TEST(ImageEncoders, GifKeepsTransparency) {
  CodecUser user;
  DecodedImage picture = Solid(4, 4, 10, 200, 10, 255);
  picture.rgba[3] = 0;
  ImageEncoderId id;
  ASSERT_TRUE(FindImageEncoder("image/gif", id));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(EncodeImage(picture, id, bytes));
  DecodedImage back;
  ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), back));
  EXPECT_EQ(back.rgba[3], 0);
  EXPECT_EQ(back.rgba[7], 255);
}

TEST(ImageEncoders, MimeTypesMatchExactly) {
  EXPECT_EQ(ImageEncoderMimeTypes(),
            (std::vector<std::string>{"image/bmp", "image/jpeg", "image/gif", "image/tiff", "image/png"}));
  struct Case {
    const char* mime;
    bool found;
  } cases[] = {{"image/png", true}, {"image/PNG", false}, {"image/jpg", false},
               {"image/tiff ", false}, {"", false}, {"image/gif", true}};
  ImageEncoderId seen[5];
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mime);
    ImageEncoderId id;
    EXPECT_EQ(FindImageEncoder(c.mime, id), c.found);
  }
  for (const auto& mime : ImageEncoderMimeTypes()) ASSERT_TRUE(FindImageEncoder(mime, seen[n++]));
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j < 5; ++j) EXPECT_FALSE(seen[i] == seen[j]);
}

TEST(ImageEncoders, RefuseUnknownIdsAndEmptyPictures) {
  std::vector<uint8_t> bytes{1, 2, 3};
  ImageEncoderId png;
  ASSERT_TRUE(FindImageEncoder("image/png", png));
  EXPECT_FALSE(EncodeImage(Pattern(4, 4), ImageEncoderId(), bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(EncodeImage(DecodedImage(), png, bytes));
  EXPECT_TRUE(bytes.empty());
}

namespace {

// A w x h JPEG of one colour (RGBA, or inverted CMYK with cmyk set) through
// libjpeg-turbo's own encoder.
std::vector<uint8_t> MakeJpeg(int w, int h, const uint8_t colour[4], int flags = 0, bool cmyk = false,
                              int subsampling = TJSAMP_420) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = colour[i % 4];
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, px.data(), w, 0, h, cmyk ? TJPF_CMYK : TJPF_RGBA, &jpeg, &size, subsampling, 90,
                             flags);
  std::vector<uint8_t> out;
  if (rc == 0) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  EXPECT_FALSE(out.empty());
  return out;
}

// The first DHT's sixteen counts replaced by those of a picture from the
// wild: they add up to 387 codes where at most 256 can exist.
std::vector<uint8_t> WithOversizedHuffmanTable(std::vector<uint8_t> jpeg) {
  static const uint8_t kCounts[16] = {0x10, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x04,
                                      0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00};
  for (size_t i = 2; i + 5 + 16 <= jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
      std::copy(kCounts, kCounts + 16, jpeg.begin() + static_cast<std::ptrdiff_t>(i + 5));
      return jpeg;
    }
  }
  ADD_FAILURE() << "no DHT";
  return jpeg;
}

bool Near(const uint8_t* pixel, const uint8_t expected[3], int tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(pixel[c] - expected[c]) > tolerance) return false;
  return true;
}

}  // namespace

TEST(ImageCodecJpeg, DecodesAtTheSmallestDctSizeThatCoversTheBox) {
  CodecUser user;
  const uint8_t teal[4] = {20, 140, 150, 255};
  const auto jpeg = MakeJpeg(800, 600, teal);
  struct Case {
    int boxW, boxH, w, h;
  } const cases[] = {
      {0, 0, 800, 600},      // no box: full size
      {90, 67, 100, 75},     // the thumbnail box: an eighth
      {101, 60, 200, 150},   // an eighth is one pixel too narrow: a quarter
      {300, 200, 400, 300},  // a half
      {401, 10, 800, 600},   // wider than half: full size
      {20, 15, 50, 38},      // an eighth is still twice the box: blocks of 2 averaged too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.boxW << "x" << c.boxH);
    DecodedImage img;
    ASSERT_TRUE(DecodeImageForBox(jpeg.data(), jpeg.size(), c.boxW, c.boxH, img));
    EXPECT_EQ(img.width, c.w);
    EXPECT_EQ(img.height, c.h);
    ASSERT_EQ(img.rgba.size(), static_cast<size_t>(c.w) * c.h * 4);
    const uint8_t* centre = img.rgba.data() + (static_cast<size_t>(c.h / 2) * c.w + c.w / 2) * 4;
    EXPECT_TRUE(Near(centre, teal, 4)) << int(centre[0]) << "," << int(centre[1]) << "," << int(centre[2]);
    EXPECT_EQ(centre[3], 255);
  }
  int w = 0, h = 0;
  ASSERT_TRUE(ReadImageSize(jpeg.data(), jpeg.size(), w, h));
  EXPECT_EQ(w * 10000 + h, 8000600);
}

TEST(ImageCodecJpeg, GreyCmykAndProgressiveFilesDecodeToTheirColours) {
  CodecUser user;
  const uint8_t grey[4] = {90, 90, 90, 255};
  const uint8_t orange[4] = {240, 130, 20, 255};
  // Inverted CMYK as print programs store it: no cyan, full magenta, no yellow, no black.
  const uint8_t cmykMagenta[4] = {255, 0, 255, 255};
  const uint8_t magenta[3] = {255, 0, 255};
  struct Case {
    const char* name;
    std::vector<uint8_t> jpeg;
    const uint8_t* expected;
  } const cases[] = {
      {"grey", MakeJpeg(64, 48, grey, 0, false, TJSAMP_GRAY), grey},
      {"cmyk", MakeJpeg(64, 48, cmykMagenta, 0, true, TJSAMP_444), magenta},
      {"progressive", MakeJpeg(64, 48, orange, TJFLAG_PROGRESSIVE), orange},
  };
  for (const Case& c : cases) {
    for (int box : {0, 8}) {
      SCOPED_TRACE(testing::Message() << c.name << " box " << box);
      DecodedImage img;
      std::string error;
      ASSERT_TRUE(DecodeImageForBox(c.jpeg.data(), c.jpeg.size(), box, box * 3 / 4, img, kDefaultMaxImagePixels,
                                    &error))
          << error;
      EXPECT_EQ(img.width, box ? 8 : 64);
      EXPECT_EQ(img.height, box ? 6 : 48);
      EXPECT_TRUE(Near(img.rgba.data() + img.rgba.size() / 2, c.expected, 6));
      EXPECT_EQ(img.rgba[3], 255);
    }
  }
}

TEST(ImageCodecJpeg, ExifOrientationIsNotApplied) {
  CodecUser user;
  const uint8_t red[4] = {200, 0, 0, 255};
  std::vector<uint8_t> jpeg = MakeJpeg(40, 20, red);
  // APP1 "Exif", little-endian TIFF, one entry: Orientation (0x0112) = 6 (turned right).
  const std::vector<uint8_t> app1 = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0,
                                     8,    0,    0,    0,    1,   0,   0x12, 0x01, 3, 0, 1, 0,    0,    0,
                                     6,    0,    0,    0,    0,   0,   0,    0};
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  DecodedImage img;
  ASSERT_TRUE(DecodeImage(jpeg.data(), jpeg.size(), img));
  EXPECT_EQ(img.width, 40);
  EXPECT_EQ(img.height, 20);
}

TEST(ImageCodecJpeg, OversizedHuffmanTableIsRefusedClearly) {
  CodecUser user;
  const uint8_t blue[4] = {0, 0, 200, 255};
  const auto good = MakeJpeg(32, 32, blue);
  const auto bad = WithOversizedHuffmanTable(good);
  // The same table in a file that is only markers, as fuzzers make them.
  std::vector<uint8_t> bare = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
  for (int i = 0; i < 16; ++i) bare.push_back(i == 15 ? 0xFF : 0x01);
  bare.insert(bare.end(), {0xFF, 0xD9});
  for (const std::vector<uint8_t>* jpeg : {&bad, static_cast<const std::vector<uint8_t>*>(&bare)}) {
    for (int box : {0, 8}) {
      DecodedImage img;
      std::string error;
      EXPECT_FALSE(DecodeImageForBox(jpeg->data(), jpeg->size(), box, box, img, kDefaultMaxImagePixels, &error));
      EXPECT_EQ(error, "damaged picture");
      EXPECT_TRUE(img.rgba.empty());
    }
    int w = 0, h = 0;
    EXPECT_FALSE(ReadImageSize(jpeg->data(), jpeg->size(), w, h));
  }
  // What is left of a good file cut in half still decodes: the rest is grey.
  const auto large = MakeJpeg(512, 512, blue);
  DecodedImage img;
  EXPECT_TRUE(DecodeImage(large.data(), large.size() / 2, img));
  EXPECT_EQ(img.width, 512);
}

// PNGs are read a row at a time; every kind of PNG still decodes to the
// colours the whole-picture reader gave, and a reduction made while reading
// is the one made from the whole picture.
TEST(ImageCodecPng, EveryKindDecodesAsTheWholePictureReaderDid) {
  CodecUser codec;
  const PngKind kinds[] = {
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false},     {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, true},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4, true, false},      {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, true},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16, true, true},     {"grey+alpha 8", PNG_COLOR_TYPE_GA, 8, false, false},
      {"grey+alpha 16", PNG_COLOR_TYPE_GA, 16, true, false}, {"rgb 8", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"rgb 16", PNG_COLOR_TYPE_RGB, 16, false, true},      {"rgb 8 interlaced", PNG_COLOR_TYPE_RGB, 8, true, false},
      {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}, {"rgba 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
      {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false}, {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, true, true},
      {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, true}, {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, true, true},
  };
  constexpr int kW = 37, kH = 23;  // odd sizes leave passes short or empty
  for (const PngKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const std::vector<unsigned char> png = WriteKindOfPng(kind, kW, kH);
    int w = 0, h = 0, comp = 0;
    stbi_uc* expected = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &comp, 4);
    ASSERT_NE(expected, nullptr);
    const std::vector<std::uint8_t> whole(expected, expected + static_cast<size_t>(kW) * kH * 4);
    stbi_image_free(expected);

    DecodedImage img;
    ASSERT_TRUE(DecodeImage(png.data(), png.size(), img));
    ASSERT_EQ(img.width, kW);
    ASSERT_EQ(img.height, kH);
    EXPECT_EQ(img.rgba, whole);

    // Blocks of 3 (min(37 / 8, 23 / 6)): an interlaced picture is summed
    // per block as its passes come; blocks of 2, whose sums would take more
    // than the picture, from the picture put together.
    const struct {
      int boxW, boxH, k;
    } boxes[] = {{4, 3, 3}, {9, 5, 2}};
    for (const auto& box : boxes) {
      DecodedImage reduced, expectedReduced;
      ASSERT_TRUE(DecodeImageForBox(png.data(), png.size(), box.boxW, box.boxH, reduced));
      ReduceByBlocks(whole.data(), kW, kH, box.k, expectedReduced);
      EXPECT_EQ(reduced.width, expectedReduced.width);
      EXPECT_EQ(reduced.height, expectedReduced.height);
      EXPECT_EQ(reduced.rgba, expectedReduced.rgba);
    }
  }
}

namespace {

// A small JPEG whose frame claims width x height: the decoder sizes its
// buffers by the frame, whatever the scans carry.
std::vector<uint8_t> ClaimingSize(std::vector<uint8_t> jpeg, int width, int height) {
  for (size_t i = 2; i + 9 <= jpeg.size(); ++i) {
    const uint8_t m = jpeg[i + 1];
    if (jpeg[i] == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame";
  return jpeg;
}

// What a decode gave: "" when it took the picture, else its reason.
std::string Verdict(const std::vector<uint8_t>& file, int box, uint64_t maxPixels = kDefaultMaxImagePixels) {
  DecodedImage img;
  std::string error;
  return DecodeImageForBox(file.data(), file.size(), box, box, img, maxPixels, &error) ? "" : error;
}

}  // namespace

// One rule admits a picture for the full decode and for the thumbnail box:
// the pixel cap, the work bound (a file of several scans holds every
// coefficient), and what the file's bytes can hold. Small files claiming
// large sizes show which part of the rule decides.
TEST(ImageCodecRule, FullAndBoxDecodesTakeAndRefuseAlike) {
  CodecUser user;
  const uint8_t grey[4] = {128, 128, 128, 255};
  const auto baseline = MakeJpeg(64, 64, grey);
  const auto progressive420 = MakeJpeg(64, 64, grey, TJFLAG_PROGRESSIVE);
  const auto progressive444 = MakeJpeg(64, 64, grey, TJFLAG_PROGRESSIVE, false, TJSAMP_444);
  const auto progressiveGrey = MakeJpeg(64, 64, grey, TJFLAG_PROGRESSIVE, false, TJSAMP_GRAY);
  imagetest::BlockJpeg arithmeticSpec;
  arithmeticSpec.width = arithmeticSpec.height = 64;
  arithmeticSpec.arithmetic = true;
  const auto arithmetic = imagetest::WriteBlockJpeg(arithmeticSpec);
  // Flat pictures take the fewest bytes: about two bits a block, where one
  // is needed. A file of one scan cut short is grey where its data ends.
  imagetest::BlockJpeg flatSpec;
  flatSpec.width = 1600;
  flatSpec.height = 900;
  const auto flatProgressive = imagetest::WriteBlockJpeg(flatSpec);
  flatSpec.progressive = false;
  const auto flatBaseline = imagetest::WriteBlockJpeg(flatSpec);
  // 4:2:0: 8 x 8 blocks of luminance, and of the chroma at half the size.
  const size_t flatBlocks = 200 * 113 + 2 * 100 * 57;
  // The data starts after the scan's header: 14 bytes with three components.
  const long aBitABlock = static_cast<long>(imagetest::ScanStarts(flatBaseline).front() + 14 + flatBlocks / 8);
  const auto png = MakePng(100, 100);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* verdict;  // "" taken
    uint64_t maxPixels = kDefaultMaxImagePixels;
  } const cases[] = {
      // Every block of a Huffman-coded JPEG takes a bit of its scans.
      {"baseline 64 x 64 claiming 8192 x 8192", ClaimingSize(baseline, 8192, 8192), "damaged picture"},
      {"baseline 64 x 64", baseline, ""},
      {"flat progressive 1600 x 900", flatProgressive, ""},
      {"flat baseline 1600 x 900 cut to a bit a block",
       std::vector<uint8_t>(flatBaseline.begin(), flatBaseline.begin() + aBitABlock), ""},
      {"the same a byte shorter", std::vector<uint8_t>(flatBaseline.begin(), flatBaseline.begin() + aBitABlock - 1),
       "damaged picture"},
      // Several scans: the coefficients of every block are held, up to the
      // bound; under it the file's bytes decide.
      {"progressive 4:2:0 claiming 8192 x 8192, 192 MiB of coefficients", ClaimingSize(progressive420, 8192, 8192),
       "picture too large"},
      {"progressive 4:2:0 claiming 4096 x 4096, 48 MiB", ClaimingSize(progressive420, 4096, 4096),
       "damaged picture"},
      {"progressive 4:4:4 claiming 4096 x 4096, 96 MiB", ClaimingSize(progressive444, 4096, 4096),
       "damaged picture"},
      {"progressive grey claiming 6000 x 6000, 69 MiB", ClaimingSize(progressiveGrey, 6000, 6000),
       "damaged picture"},
      {"progressive 4:4:4 claiming 5120 x 5120, 150 MiB", ClaimingSize(progressive444, 5120, 5120),
       "damaged picture"},
      {"progressive 4:4:4 claiming 5128 x 5120, a column of blocks more", ClaimingSize(progressive444, 5128, 5120),
       "picture too large"},
      // Arithmetic coding cannot be weighed: a few bytes are a whole picture,
      // so such a file keeps the lower bound.
      {"arithmetic progressive claiming 2048 x 2048, 12 MiB", ClaimingSize(arithmetic, 2048, 2048), ""},
      {"arithmetic progressive claiming 4736 x 4736, 64.2 MiB", ClaimingSize(arithmetic, 4736, 4736),
       "picture too large"},
      {"PNG 100 x 100 claiming 8192 x 8192", imagetest::PngClaimingSize(png, 8192, 8192), "damaged picture"},
      {"PNG 100 x 100 above the cap", png, "picture too large", 9999},
      {"BMP of 60 bytes claiming 4000 x 4000", imagetest::BmpClaimingSize(4000, 4000), "damaged picture"},
      {"BMP with its rows", imagetest::BmpClaimingSize(400, 300, true), ""},
      // A GIF's screen cannot be weighed either: it holds 9 bytes a pixel.
      {"GIF claiming 2730 x 2730", imagetest::GifClaimingSize(2730), ""},
      {"GIF claiming 2740 x 2740", imagetest::GifClaimingSize(2740), "picture too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Verdict(c.file, 0, c.maxPixels), c.verdict);
    EXPECT_EQ(Verdict(c.file, 90, c.maxPixels), c.verdict);
  }
}

namespace {

// A width x height interlaced RGBA PNG of squares of 64 pixels, clear and
// white, written quickly (runs of zeros and of 255).
std::vector<uint8_t> InterlacedSquares(int w, int h) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "cannot write the PNG";
  } else {
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
          auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
          v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_strategy(png, 3);  // Z_RLE
    png_write_info(png, info);
    std::vector<png_byte> even(static_cast<size_t>(w) * 4), odd(even.size());
    for (int x = 0; x < w; ++x) {
      std::fill_n(even.begin() + x * 4, 4, static_cast<png_byte>(x / 64 % 2 ? 255 : 0));
      std::fill_n(odd.begin() + x * 4, 4, static_cast<png_byte>(x / 64 % 2 ? 0 : 255));
    }
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
      for (int y = 0; y < h; ++y) png_write_row(png, (y / 64 % 2 ? odd : even).data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

// Camera-size pictures: progressive JPEGs of 24 and 48 Mpx (4:2:0, their
// coefficients 69 and 137 MiB) and an interlaced PNG of 20 Mpx decode for
// the thumbnail box and whole, to the same picture.
TEST(ImageCodecRule, CameraSizePicturesDecodeForTheBoxAndWhole) {
#if defined(LUMORA_TSAN)
  GTEST_SKIP() << "the thread sanitizer keeps several bytes of shadow for each byte the pictures take; "
                  "the decode runs on one thread";
#endif
  CodecUser user;
  // In the thumbnail box: an eighth by the DCT scaling, then what is still
  // at least twice the box averaged by blocks (of 2, of 4, of 20).
  // The 48 Mpx one whole (330 MiB, seconds) only without the address
  // sanitizer; the 24 Mpx one takes the same road.
#if defined(LUMORA_ASAN)
  constexpr bool kLargestWhole = false;
#else
  constexpr bool kLargestWhole = true;
#endif
  struct Case {
    const char* what;
    int w, h;
    bool jpeg;
    int boxW, boxH;
    bool whole = true;
  } const cases[] = {
      {"progressive JPEG 6000 x 4000", 6000, 4000, true, 375, 250},
      {"progressive JPEG 8000 x 6000", 8000, 6000, true, 250, 188, kLargestWhole},
      {"interlaced PNG 5472 x 3648", 5472, 3648, false, 274, 183},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file;
    if (c.jpeg) {
      imagetest::BlockJpeg spec;
      spec.width = c.w;
      spec.height = c.h;
      file = imagetest::WriteBlockJpeg(spec);
    } else {
      file = InterlacedSquares(c.w, c.h);
    }
    DecodedImage box, whole;
    std::string error;
    ASSERT_TRUE(DecodeImageForBox(file.data(), file.size(), 90, 90, box, kDefaultMaxImagePixels, &error)) << error;
    EXPECT_EQ(box.width, c.boxW);
    EXPECT_EQ(box.height, c.boxH);
    if (c.whole) {
      ASSERT_TRUE(DecodeImage(file.data(), file.size(), whole, kDefaultMaxImagePixels, &error)) << error;
      ASSERT_EQ(whole.width, c.w);
      ASSERT_EQ(whole.height, c.h);
    }
    if (c.jpeg) {
      // Dark on the left, light on the right, whole and reduced.
      for (const DecodedImage* img : {&box, &whole}) {
        if (img->rgba.empty()) continue;
        const size_t middle = static_cast<size_t>(img->height / 2) * img->width;
        const uint8_t* left = img->rgba.data() + (middle + img->width / 4) * 4;
        const uint8_t* right = img->rgba.data() + (middle + img->width * 3 / 4) * 4;
        const uint8_t dark[3] = {48, 48, 48}, light[3] = {208, 208, 208};
        EXPECT_TRUE(Near(left, dark, 2)) << int(left[0]);
        EXPECT_TRUE(Near(right, light, 2)) << int(right[0]);
      }
    } else {
      DecodedImage expected;
      ReduceByBlocks(whole.rgba.data(), whole.width, whole.height, 20, expected);
      EXPECT_EQ(box.width, expected.width);
      EXPECT_EQ(box.height, expected.height);
      EXPECT_TRUE(box.rgba == expected.rgba);
    }
  }
}

namespace {

// The file with its second scan (and the tables before it) repeated until
// it has `total` scans.
std::vector<uint8_t> WithScansRepeated(const std::vector<uint8_t>& jpeg, size_t total) {
  const auto starts = imagetest::ScanStarts(jpeg);
  // The tables of the repeated scan come before it; a scan's data holds no
  // marker of them.
  size_t from = starts[1];
  for (size_t i = starts[0] + 2; i < starts[1]; ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
      from = i;
      break;
    }
  const std::vector<uint8_t> repeated(jpeg.begin() + static_cast<long>(from),
                                      jpeg.begin() + static_cast<long>(starts[2]));
  std::vector<uint8_t> out(jpeg.begin(), jpeg.end() - 2);  // without its end marker
  for (size_t n = starts.size(); n < total; ++n) out.insert(out.end(), repeated.begin(), repeated.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

}  // namespace

// Every scan is a pass over the picture's blocks: a file of more scans than
// encoders write fails at the first scan too many, whatever its box.
TEST(ImageCodecJpeg, FilesOfEndlessScansAreCutShort) {
  CodecUser user;
  const uint8_t orange[4] = {240, 130, 20, 255};
  const auto jpeg = MakeJpeg(64, 48, orange, TJFLAG_PROGRESSIVE);
  ASSERT_GE(imagetest::ScanStarts(jpeg).size(), 3u);
  struct Case {
    size_t scans;
    const char* verdict;
  } const cases[] = {
      {imagetest::ScanStarts(jpeg).size(), ""},
      {kMaxJpegScans, ""},
      {kMaxJpegScans + 1, "damaged picture"},
      {5000, "damaged picture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scans << " scans");
    const auto file = WithScansRepeated(jpeg, c.scans);
    ASSERT_EQ(imagetest::ScanStarts(file).size(), c.scans);
    EXPECT_EQ(Verdict(file, 0), c.verdict);
    EXPECT_EQ(Verdict(file, 8), c.verdict);
  }
}

// A file of several scans whose data ends inside its first would be a grey
// picture whose every coefficient is held all the same: it is refused at
// once. Cut after its first scan it is a whole, coarser picture; a file of
// one scan cut short is grey where its data ends.
TEST(ImageCodecJpeg, ProgressiveFilesCutInsideTheirFirstScanAreRefused) {
  CodecUser user;
  // Noise, so that the first scan (the DC of every block) takes many bytes.
  DecodedImage noise = Pattern(512, 512, true);
  tjhandle tj = tjInitCompress();
  unsigned char* data = nullptr;
  unsigned long length = 0;
  ASSERT_EQ(tjCompress2(tj, noise.rgba.data(), 512, 0, 512, TJPF_RGBA, &data, &length, TJSAMP_420, 90,
                        TJFLAG_PROGRESSIVE),
            0);
  const std::vector<uint8_t> jpeg(data, data + length);
  tjFree(data);
  tjDestroy(tj);
  const auto starts = imagetest::ScanStarts(jpeg);
  ASSERT_GE(starts.size(), 2u);
  const long first = static_cast<long>(starts[0]), second = static_cast<long>(starts[1]);
  auto cut = [&jpeg](long end) { return std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + end); };
  // The first scan's data damaged in its middle, the later scans kept.
  std::vector<uint8_t> torn = cut((first + second) / 2);
  torn.insert(torn.end(), jpeg.begin() + second, jpeg.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* verdict;
  } const cases[] = {
      {"whole", jpeg, ""},
      {"cut inside the first scan", cut((first + second) / 2), "damaged picture"},
      {"the first scan torn, the others kept", torn, "damaged picture"},
      {"cut after the first scan", cut(second + 20), ""},
      {"cut in half", cut(static_cast<long>(jpeg.size() / 2)), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Verdict(c.file, 0), c.verdict);
    EXPECT_EQ(Verdict(c.file, 32), c.verdict);
  }
}
