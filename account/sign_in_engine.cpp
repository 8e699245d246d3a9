/*
 * Holds a start and a stop function pointer for each of three layers above and passes the start
 * and stop calls on to them. A setter replaces both pointers of its pair; a null one turns the
 * matching call into nothing.
 */
#include "account/sign_in_engine.h"

#include <atomic>

namespace {

// Constant-initialised: a registration made while static objects are built
// is never overwritten.
std::atomic<SignInHook> g_engineStart{nullptr};
std::atomic<SignInHook> g_engineStop{nullptr};
std::atomic<SignInHook> g_previewStart{nullptr};
std::atomic<SignInHook> g_previewStop{nullptr};
std::atomic<SignInHook> g_thumbnailStart{nullptr};
std::atomic<SignInHook> g_thumbnailStop{nullptr};

void Call(const std::atomic<SignInHook>& hook) {
  // One load serves both the test and the call, so a setter on another thread cannot slip a null
  // in between.
  if (SignInHook call = hook.load()) call();
}

}  // namespace

void SetTransferEngineHooks(SignInHook start, SignInHook stop) {
  g_engineStart.store(start);
  g_engineStop.store(stop);
}

void SetPreviewDownloadHooks(SignInHook start, SignInHook stop) {
  g_previewStart.store(start);
  g_previewStop.store(stop);
}

void SetThumbnailManagerHooks(SignInHook start, SignInHook stop) {
  g_thumbnailStart.store(start);
  g_thumbnailStop.store(stop);
}

void StartTransferEngine() { Call(g_engineStart); }
void StopTransferEngine() { Call(g_engineStop); }
void StartPreviewDownloads() { Call(g_previewStart); }
void StopPreviewDownloads() { Call(g_previewStop); }
void StartThumbnailManagers() { Call(g_thumbnailStart); }
void StopThumbnailManagers() { Call(g_thumbnailStop); }
