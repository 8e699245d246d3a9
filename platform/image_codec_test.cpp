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
