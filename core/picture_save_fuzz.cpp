// Arbitrary bytes as the downloaded picture of a thumbnail: the resize writes
// either nothing or a whole picture that decodes within the box.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/picture_save.h"
#include "platform/image_codec.h"

// Aborting is how a broken promise is reported to the fuzzer; a refused picture is a normal
// outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = plat::ImageCodecStartup();
  (void)started;
  // The process id keeps fuzzers running side by side out of each other's files.
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("picture_save_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  const auto source = dir / "in.png";
  const auto target = dir / "out.png";
  {
    // The inner scope closes the stream, so every byte is flushed before the resize reads the
    // file.
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Without this, a picture from an earlier input would pass for this one's result.
  std::filesystem::remove(target);
  CPictrueSaveManager::ResizePicture(source.wstring(), target.wstring(), 90, 90, false);
  if (std::filesystem::exists(target)) {
    plat::DecodedImage back;
    if (!plat::DecodeImageFile(target, back) || back.width > 90 || back.height > 90) std::abort();
  }
  auto part = target;
  part += ".part";
  if (std::filesystem::exists(part)) std::abort();
  return 0;
}
