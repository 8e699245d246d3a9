// Arbitrary bytes as a stored TxCtxData document: every context kind reads
// them without crashing, and what it then writes reads back the same.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "transfer/trans_task_context.h"

namespace {

void Check(const std::shared_ptr<TransTaskContext>& task, const std::string& text) {
  task->FromCtxData(text);
  const std::string written = task->ToCtxData();
  // A document of the context's own kind always reads back unchanged.
  if (task->FromCtxData(written).value() == 10014) std::abort();
  if (task->ToCtxData() != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check(std::make_shared<CTransFileUpLoadTaskContext>(1), text);
  Check(std::make_shared<CTransSubFileDownloadContext>(0, true), text);
  Check(std::make_shared<CTransFolderUploadTaskContext>(), text);
  Check(std::make_shared<CTransFolderDownloadTaskContext>(), text);
  return 0;
}
