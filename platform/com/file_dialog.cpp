// The save-file dialog (see file_dialog.h).
#include "platform/com/file_dialog.h"

#include <mutex>

namespace plat {
namespace {

// Routes GetSaveFileNameW to one replaceable, process-wide callback, with g_providerMutex guarding
// each access to it.
std::mutex g_providerMutex;
SaveFileDialogProvider g_provider;

}  // namespace

BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) {
  if (!ofn || ofn->lStructSize < sizeof(OPENFILENAMEW) || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  SaveFileDialogProvider provider;
  {
    // The copy is called after the lock is gone, so a provider may itself call
    // SetSaveFileDialogProvider without a deadlock.
    std::lock_guard<std::mutex> lock(g_providerMutex);
    provider = g_provider;
  }
  return provider ? provider(ofn) : FALSE;
}

void SetSaveFileDialogProvider(SaveFileDialogProvider provider) {
  std::lock_guard<std::mutex> lock(g_providerMutex);
  g_provider = std::move(provider);
}

}  // namespace plat
