#pragma once
// A log-upload controller for the window tests: it records the window's
// start and cancel requests instead of collecting anything, and lets a test
// send the reports a run would send.

#include <atomic>
#include <memory>

#include "app/manager_holder.h"
#include "transfer/upload_log_manager.h"

namespace apptest {

class RecordingUploadLogManager : public CUploadLogManager {
 public:
  using CUploadLogManager::CUploadLogManager;

  void StartUpload() override { ++m_starts; }
  void CancelUpload() override { ++m_cancels; }

  int Starts() const { return m_starts; }
  int Cancels() const { return m_cancels; }
  std::size_t ListenerCount() { return m_listenerHelper.GetListenerCount(); }
  // Reaches the listeners at once when called on the main thread.
  void Report(int32_t state, int32_t percent) {
    auto param = std::make_shared<LogUploadParam>();
    param->state = state;
    param->percent = percent;
    LogUploadParamNotify(param);
  }

 private:
  std::atomic<int> m_starts{0};
  std::atomic<int> m_cancels{0};
};

// Installs a recording controller as the program's for the test's life.
inline RecordingUploadLogManager& InstallRecordingUploadLogManager() {
  auto manager = std::make_shared<RecordingUploadLogManager>(1000);
  CManagerHolder::GetInstance().GetUploadLogManager() = manager;
  return *manager;
}

}  // namespace apptest
