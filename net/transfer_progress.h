#pragma once
// Progress of the data requests (uploads and downloads), reported to the
// transfer task that runs them.

#include <cstdint>
#include <memory>

#include "core/export.h"

namespace eRestAPI {

class HttpRequestBase;

// Implemented by the transfer tasks; the requests hold it weakly and call it
// on the thread that performs the transfer. Uploads pass (bytes sent so far,
// total, 0); downloads (received position, size of the chunk just received, 0).
class LUMORA_API TransferProgressObserver {
 public:
  virtual void OnTransferProgress(const std::shared_ptr<HttpRequestBase>& request, int64_t done,
                                  int64_t second, int32_t third) = 0;
  virtual ~TransferProgressObserver() = default;
};

}  // namespace eRestAPI
