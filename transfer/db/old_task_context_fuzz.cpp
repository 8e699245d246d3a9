// Arbitrary bytes as a previous version's task document: both old kinds
// parse them without crashing and keep their invariants.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "transfer/db/old_task_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  OldDownloadTaskContext download("id", 0);
  OldUploadTaskContext upload("id", 1);
  for (OldTaskContext* task : {static_cast<OldTaskContext*>(&download), static_cast<OldTaskContext*>(&upload)}) {
    std::error_code ec = task->Parse(text);
    if (ec.value() != 0 && ec.value() != 10014 && ec.value() != 60004) std::abort();
    // A valid record never claims more than its size.
    if (!ec && task->GetCompletedBytes() > task->GetContentLength()) std::abort();
    if (task->GetTaskID() != "id") std::abort();
  }
  return 0;
}
