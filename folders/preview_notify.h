#pragma once
// The preview-notify hub: the picture viewer tells the folder models through
// it that it deleted files.

#include <memory>

#include "core/export.h"
#include "core/listener.h"
#include "folders/file_system_manager.h"

class LUMORA_API CPreviewNotifyInterfaceListener {
 public:
  virtual ~CPreviewNotifyInterfaceListener();
  virtual void DeleteFileNotify(std::shared_ptr<FSMRESPAR_DELETEFILE> result) = 0;
};

class LUMORA_API CPreviewNotifyInterfaceManager : public CListener<CPreviewNotifyInterfaceListener> {
 public:
  static CPreviewNotifyInterfaceManager& Get();

  // Calls DeleteFileNotify on every listener, on the calling thread.
  void NotifyDeleteFile(std::shared_ptr<FSMRESPAR_DELETEFILE> result);
  // A record of that id to every listener; an empty id does nothing.
  void NotifyFileDeleted(const std::string& fileId);
  std::size_t GetListenerCount() { return m_listenerHelper.GetListenerCount(); }

 private:
  CPreviewNotifyInterfaceManager();
  ~CPreviewNotifyInterfaceManager() override;
};
