#include "core/picture_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/test_tempdir.h"
#include "platform/image_codec.h"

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

}  // namespace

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
