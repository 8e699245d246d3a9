/*
 * Passes a task on to the registered listeners through one process-wide hub, built on first use.
 */
#include "core/counters_hub.h"

CUploadCompliteUpdateTipMan& CUploadCompliteUpdateTipMan::Get() {
  static CUploadCompliteUpdateTipMan hub;
  return hub;
}

void CUploadCompliteUpdateTipMan::NotifyUpateInterface(std::shared_ptr<TransTaskContext> task) {
  m_listenerHelper.Notify(&CUploadCompliteUpdateinterfaceListenr::UpateInterface, task);
}
