/*
 * Passes word of deleted files to the registered listeners on the caller's thread. A bare id is
 * first wrapped in a delete record, so both entry points share one delivery path.
 */
#include "folders/preview_notify.h"

CPreviewNotifyInterfaceListener::~CPreviewNotifyInterfaceListener() = default;

CPreviewNotifyInterfaceManager& CPreviewNotifyInterfaceManager::Get() {
  // Built on the first call, once even when several threads race here.
  static CPreviewNotifyInterfaceManager hub;
  return hub;
}

CPreviewNotifyInterfaceManager::CPreviewNotifyInterfaceManager() = default;
CPreviewNotifyInterfaceManager::~CPreviewNotifyInterfaceManager() = default;

void CPreviewNotifyInterfaceManager::NotifyDeleteFile(std::shared_ptr<FSMRESPAR_DELETEFILE> result) {
  m_listenerHelper.Notify(&CPreviewNotifyInterfaceListener::DeleteFileNotify, result);
}

void CPreviewNotifyInterfaceManager::NotifyFileDeleted(const std::string& fileId) {
  if (fileId.empty()) return;
  auto record = std::make_shared<FSMRESPAR_DELETEFILE>();
  record->fileIds = fileId;
  NotifyDeleteFile(std::move(record));
}
