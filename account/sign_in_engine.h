#pragma once
// What the sign-in completion starts and stops in the layers above it: the
// transfer engine and the picture-preview downloads. Each of those layers
// registers its pair of calls here when the library loads; a pair not
// registered is skipped.

#include "core/export.h"

using SignInHook = void (*)();

LUMORA_API void SetTransferEngineHooks(SignInHook start, SignInHook stop);
LUMORA_API void SetPreviewDownloadHooks(SignInHook start, SignInHook stop);
// The thumbnail managers: started with the library, stopped at its shut-down.
LUMORA_API void SetThumbnailManagerHooks(SignInHook start, SignInHook stop);

// Each calls the registered hook, when there is one.
LUMORA_API void StartTransferEngine();
LUMORA_API void StopTransferEngine();
LUMORA_API void StartPreviewDownloads();
LUMORA_API void StopPreviewDownloads();
LUMORA_API void StartThumbnailManagers();
LUMORA_API void StopThumbnailManagers();
