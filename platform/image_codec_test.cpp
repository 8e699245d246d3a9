#include "platform/image_codec.h"

#include <gtest/gtest.h>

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

TEST(ImageCodec, JpegWithAnOversizedHuffmanTableIsRefused) {
  CodecUser user;
  // A DHT segment whose sixteen counts add up to more than 256 codes.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
  for (int i = 0; i < 16; ++i) jpeg.push_back(i == 15 ? 0xFF : 0x01);
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  DecodedImage img;
  std::string error;
  EXPECT_FALSE(DecodeImage(jpeg.data(), jpeg.size(), img, kDefaultMaxImagePixels, &error));
  EXPECT_TRUE(img.rgba.empty());
}
