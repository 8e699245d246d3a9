#pragma once
// Scales a picture file into a box, keeping its aspect ratio, and writes it
// with the encoder that the source's extension names. Users count the image
// codec in first (plat::ImageCodecStartup); without that nothing is written.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/export.h"
#include "platform/image_codec.h"

class LUMORA_API CPictrueSaveManager {
 public:
  CPictrueSaveManager();
  ~CPictrueSaveManager();
  CPictrueSaveManager(const CPictrueSaveManager&);
  CPictrueSaveManager& operator=(const CPictrueSaveManager&);

  // A zero side takes the picture's own size. Only the longer side is tested
  // against its limit; a picture inside the box keeps its size. Only a
  // regular source file itself (no link, FIFO or device) is read. The
  // destination is written completely or not at all (a source that cannot
  // be read, a path without ".", a failed encode leave it untouched): into a
  // new "<destination>.part", created private (0600) like every picture the
  // program keeps, then renamed into place. Nothing is written larger than
  // kMaxWrittenPixels (a zero box, the picture's own size, included): such a
  // picture would be held whole twice, decoded and encoded, and no window of
  // ours shows more.
  static constexpr std::uint64_t kMaxWrittenPixels = 16ull * 1024 * 1024;
  // A larger source file is not read.
  static constexpr std::size_t kMaxSourceBytes = 256u * 1024 * 1024;
  static void ResizePicture(const std::wstring& source, const std::wstring& destination, int maxWidth,
                            int maxHeight, bool unused);
  // 1 and the id when an encoder has exactly that MIME type, else 0.
  static int GetImageCLSID(const std::wstring& mimeType, plat::ImageEncoderId* clsid);

  // The MIME type that the first character after the last "." chooses
  // ("image/jpeg" for any other); empty when the path has no ".".
  static std::wstring EncoderMimeForPath(const std::wstring& path);
  // The size the picture is written at; each side at least 1.
  static void FitIntoBox(int width, int height, int maxWidth, int maxHeight, int& outWidth, int& outHeight);
};
