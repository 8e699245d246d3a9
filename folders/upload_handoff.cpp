#include "folders/upload_handoff.h"

#include <atomic>

ITransUploadTaskCreator::~ITransUploadTaskCreator() = default;

namespace {
// Constant-initialised: a source registered while static objects are built
// is never overwritten.
std::atomic<TransUploadCreatorSource> g_uploadCreatorSource{nullptr};
}  // namespace

void SetTransUploadCreatorSource(TransUploadCreatorSource source) { g_uploadCreatorSource.store(source); }

std::shared_ptr<ITransUploadTaskCreator> GetTransUploadCreator() {
  TransUploadCreatorSource source = g_uploadCreatorSource.load();
  return source ? source() : nullptr;
}
