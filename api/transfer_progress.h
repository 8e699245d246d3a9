#pragma once
// The progress interface the transfer tasks set on the data requests.

#include <cstdint>
#include <memory>

#include "core/export.h"

namespace eRestAPI {

class HttpRequestBase;

// Called on the thread that performs the transfer. Uploads pass (bytes sent
// so far, total, 0); downloads (received position, size of the chunk just
// received, 0). Requests hold their observer weakly.
class LUMORA_API TransferProgressObserver {
 public:
  virtual void OnTransferProgress(const std::shared_ptr<HttpRequestBase>& request, int64_t done,
                                  int64_t total, int32_t extra) = 0;
  virtual ~TransferProgressObserver() = default;
};

}  // namespace eRestAPI
