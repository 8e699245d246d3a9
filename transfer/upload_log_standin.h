#pragma once
// Stand-in for the log-upload controller until it is built: StartUpload
// reports the collecting state, CancelUpload the cancelled one, and a caller
// (a test) may report further progress; every report reaches the listeners
// on the calling thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/export.h"
#include "core/listener.h"

struct LUMORA_API LogUploadParam {
  LogUploadParam();
  virtual ~LogUploadParam();

  int32_t state = 0;  // 3 compressing, 7 sending, 8 finished, 10 cancelled
  int32_t percentage = 0;
};

class LUMORA_API IUploadLogManagerListener {
 public:
  virtual ~IUploadLogManagerListener() = default;
  virtual void OnUploadLogProgress(std::shared_ptr<LogUploadParam> param) = 0;
};

class LUMORA_API CUploadLogManager : public CListener<IUploadLogManagerListener> {
 public:
  // The progress notification period in milliseconds.
  explicit CUploadLogManager(int64_t periodMs);
  ~CUploadLogManager() override;

  void StartUpload();
  void CancelUpload();

  int64_t Period() const { return m_period; }
  int Starts() const { return m_starts; }
  int Cancels() const { return m_cancels; }
  std::size_t ListenerCount() { return m_listenerHelper.GetListenerCount(); }
  void Report(int32_t state, int32_t percentage);

 private:
  const int64_t m_period;
  std::atomic<int> m_starts{0};
  std::atomic<int> m_cancels{0};
};
