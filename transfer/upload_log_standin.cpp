/*
 * Counts each start and cancel, and sends both through the one reporting method, which builds a
 * fresh record per call, so a listener may keep its record without seeing it change later.
 */
#include "transfer/upload_log_standin.h"

LogUploadParam::LogUploadParam() = default;
LogUploadParam::~LogUploadParam() = default;

CUploadLogManager::CUploadLogManager(int64_t periodMs) : m_period(periodMs) {}
CUploadLogManager::~CUploadLogManager() = default;

void CUploadLogManager::StartUpload() {
  ++m_starts;
  Report(3, 0);
}

void CUploadLogManager::CancelUpload() {
  ++m_cancels;
  Report(10, 0);
}

void CUploadLogManager::Report(int32_t state, int32_t percentage) {
  auto param = std::make_shared<LogUploadParam>();
  param->state = state;
  param->percentage = percentage;
  m_listenerHelper.Notify(&IUploadLogManagerListener::OnUploadLogProgress, param);
}
