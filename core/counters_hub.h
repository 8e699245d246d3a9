#pragma once
// Tells the folder models that an upload has completed.

#include <memory>

#include "core/export.h"
#include "core/listener.h"

class TransTaskContext;

class LUMORA_API CUploadCompliteUpdateinterfaceListenr {
 public:
  virtual ~CUploadCompliteUpdateinterfaceListenr() = default;
  virtual void UpateInterface(std::shared_ptr<TransTaskContext> task) = 0;
};

class LUMORA_API CUploadCompliteUpdateTipMan : public CListener<CUploadCompliteUpdateinterfaceListenr> {
 public:
  static CUploadCompliteUpdateTipMan& Get();

  // Calls UpateInterface with the task on every registered listener, on the
  // calling thread.
  void NotifyUpateInterface(std::shared_ptr<TransTaskContext> task);

 private:
  CUploadCompliteUpdateTipMan() = default;
  ~CUploadCompliteUpdateTipMan() override = default;
};
