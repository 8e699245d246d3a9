#pragma once
// The upload road of the windows that upload picked files (the family main
// window and the browser): the picker they run is registered here (the
// program registers the upload picker, tests their own), and each asks it
// for paths with a request of its own.

#include <functional>
#include <memory>
#include <string>

#include "folders/upload_handoff.h"
#include "platform/win/types.h"

// What a window asks of the upload picker.
struct UploadPickRequest {
  plat::HWND owner = nullptr;
  std::wstring title;
  std::wstring okText;
  bool folderMode = false;
  unsigned long flags = 0;
};
// The picked paths in the picker's order; null or empty when nothing was picked.
using UploadPicker = std::function<std::shared_ptr<UploadPathList>(const UploadPickRequest&)>;
// Registers the picker; an empty function removes it.
void SetRegisteredUploadPicker(UploadPicker picker);
// Runs the registered picker (CFMMainWndFrame::SetUploadPicker): each picked
// path as its own text, in the picker's order; null when nothing was picked,
// when no picker is registered or when it throws.
std::shared_ptr<UploadPathList> RunRegisteredUploadPicker(const UploadPickRequest& request);
