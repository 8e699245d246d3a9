/*
 * Holds one process-wide skin name behind a mutex and builds the skin's folder path from it.
 */
#include "core/skin.h"

#include <mutex>

#include "core/xmlconfig.h"

namespace {

std::mutex& SkinLock() {
  // Being local, the mutex is built on first use, so even calls during static initialisation find
  // it ready.
  static std::mutex lock;
  return lock;
}

// "quillbox" from the moment the library is loaded.
std::wstring& SkinNameValue() {
  static std::wstring name = L"quillbox";
  return name;
}

}  // namespace

void SetSkinName(const std::wstring& name) {
  std::lock_guard<std::mutex> lock(SkinLock());
  SkinNameValue() = name;
}

std::wstring GetSkinName() {
  std::lock_guard<std::mutex> lock(SkinLock());
  return SkinNameValue();
}

std::wstring GetSkinFolder(bool trailingSlash) {
  std::wstring folder = GetSkinDirectory(true) + GetSkinName();
  if (trailingSlash) folder += L'/';
  return folder;
}
