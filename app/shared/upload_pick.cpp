// The upload road (see upload_pick.h).
#include "app/shared/upload_pick.h"

#include <exception>
#include <mutex>

namespace {

// Keeps one process-wide picker callback behind a mutex and runs it on request, turning a failed,
// empty or missing pick into null.
std::mutex& PickerLock() {
  static std::mutex lock;
  return lock;
}
UploadPicker& Picker() {
  static UploadPicker picker;
  return picker;
}

}  // namespace

void SetRegisteredUploadPicker(UploadPicker picker) {
  std::lock_guard<std::mutex> lock(PickerLock());
  Picker() = std::move(picker);
}

std::shared_ptr<UploadPathList> RunRegisteredUploadPicker(const UploadPickRequest& request) {
  UploadPicker picker;
  {
    std::lock_guard<std::mutex> lock(PickerLock());
    // Copied out so the lock is not held while the picker runs; a picker that registers another
    // would otherwise deadlock.
    picker = Picker();
  }
  if (!picker) return nullptr;
  std::shared_ptr<UploadPathList> picked;
  try {
    picked = picker(request);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!picked || picked->empty()) return nullptr;
  auto out = std::make_shared<UploadPathList>();
  // Null entries are dropped here.
  for (const auto& path : *picked)
    if (path) out->push_back(std::make_shared<std::wstring>(*path));
  return out->empty() ? nullptr : out;
}
