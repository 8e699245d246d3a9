#include "folders/upload_handoff.h"

#include <atomic>

ITransUploadTaskCreator::~ITransUploadTaskCreator() = default;

namespace {
// Constant-initialised: a source registered while static objects are built
// is never overwritten.
std::atomic<TransUploadCreatorSource> g_source{nullptr};
}  // namespace

void SetTransUploadCreatorSource(TransUploadCreatorSource source) { g_source.store(source); }

std::shared_ptr<ITransUploadTaskCreator> GetTransUploadCreator() {
  TransUploadCreatorSource source = g_source.load();
  return source ? source() : nullptr;
}
