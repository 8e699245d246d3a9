#include "core/picture_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/pathutil.h"
#include "core/private_file.h"
#include "core/regular_file.h"
#include "core/strutil.h"

CPictrueSaveManager::CPictrueSaveManager() = default;
CPictrueSaveManager::~CPictrueSaveManager() = default;
CPictrueSaveManager::CPictrueSaveManager(const CPictrueSaveManager&) = default;
CPictrueSaveManager& CPictrueSaveManager::operator=(const CPictrueSaveManager&) = default;

std::wstring CPictrueSaveManager::EncoderMimeForPath(const std::wstring& path) {
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos) return {};
  const wchar_t c = dot + 1 < path.size() ? path[dot + 1] : L'\0';
  switch (c) {
    case L'B': case L'b': return L"image/bmp";
    case L'G': case L'g': return L"image/gif";
    case L'J': case L'j': return L"image/jpeg";
    case L'P': case L'p': return L"image/png";
    case L'T': case L't': return L"image/tiff";
    default: return L"image/jpeg";
  }
}

void CPictrueSaveManager::FitIntoBox(int width, int height, int maxWidth, int maxHeight, int& outWidth,
                                     int& outHeight) {
  if (maxWidth == 0 || maxHeight == 0) {
    maxWidth = width;
    maxHeight = height;
  }
  outWidth = width;
  outHeight = height;
  if (width <= 0 || height <= 0) return;
  const double aspect = static_cast<double>(width) / static_cast<double>(height);
  if (width < height) {
    if (height > maxHeight) {
      outHeight = maxHeight;
      outWidth = static_cast<int>(maxHeight * aspect);
    }
  } else if (width > maxWidth) {
    outWidth = maxWidth;
    outHeight = static_cast<int>(maxWidth / aspect);
  }
  // An extreme aspect or a negative box must still give a picture.
  if (outWidth < 1) outWidth = 1;
  if (outHeight < 1) outHeight = 1;
}

int CPictrueSaveManager::GetImageCLSID(const std::wstring& mimeType, plat::ImageEncoderId* clsid) {
  plat::ImageEncoderId id;
  if (!plat::FindImageEncoder(WideToUtf8(mimeType), id)) return 0;
  if (clsid) *clsid = id;
  return 1;
}

void CPictrueSaveManager::ResizePicture(const std::wstring& source, const std::wstring& destination, int maxWidth,
                                        int maxHeight, bool) {
  const std::wstring mime = EncoderMimeForPath(source);
  if (mime.empty() || destination.empty()) return;
  std::vector<char> file;
  int sourceWidth = 0, sourceHeight = 0;
  // Only a regular file is read: a FIFO or a device in its place would stall
  // or never end.
  if (!ReadRegularFile(source, O_RDONLY | O_NOFOLLOW, kMaxSourceBytes + 1, file) || file.size() > kMaxSourceBytes ||
      !plat::ReadImageSize(file.data(), file.size(), sourceWidth, sourceHeight) || sourceWidth <= 0 ||
      sourceHeight <= 0)
    return;
  int width = 0, height = 0;
  FitIntoBox(sourceWidth, sourceHeight, maxWidth, maxHeight, width, height);
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxWrittenPixels) return;
  // Large reductions start while decoding, so the full-size picture is never copied.
  plat::DecodedImage picture;
  if (!plat::DecodeImageForBox(file.data(), file.size(), width, height, picture)) return;
  file = std::vector<char>();
  plat::DecodedImage scaled;
  if (width == picture.width && height == picture.height) {
    scaled = std::move(picture);
  } else if (!plat::ResizeImage(picture, width, height, scaled)) {
    return;
  }
  plat::ImageEncoderId id;
  std::vector<std::uint8_t> bytes;
  if (!GetImageCLSID(mime, &id) || !plat::EncodeImage(scaled, id, bytes)) return;
  // Written beside the destination first, so a failed write never leaves a
  // part of a picture under the destination's name.
  const std::filesystem::path target = ToFsPath(destination);
  std::filesystem::path part = target;
  part += ".part";
  // Private from its first byte: the pictures are the user's cached files.
  // Always a new file: whatever held the name (a stale part, a FIFO whose
  // open would wait for a reader, a link) goes first, and a name still held
  // then fails the create instead of being opened.
  ::unlink(part.c_str());
  const int fd = OpenPrivateFile(part, O_EXCL | O_NOFOLLOW);
  if (fd < 0) return;
  bool written = true;
  for (size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || !written) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return;
  }
  std::error_code error;
  std::filesystem::rename(part, target, error);
  if (error) std::filesystem::remove(part, error);
}
