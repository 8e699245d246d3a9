#pragma once
// Where the cloud file list sends a picture-preview request: to the window
// manager's picture preview, or to a recorder a test sets (an empty function
// restores the window manager).

#include <functional>
#include <memory>

#include "app/picture_preview_request.h"

void SendPicturePreviewRequest(const std::shared_ptr<PicturePreviewRequest>& request);
void SetPicturePreviewRecorder(std::function<void(const std::shared_ptr<PicturePreviewRequest>&)> recorder);
