#pragma once
// The picture-preview request record of the enterprise browser's viewers,
// and the state that travels when the user switches between the full and
// the small viewer. The manager holder and the window manager read these.

#include <memory>
#include <string>
#include <vector>

#include "folders/folder_manager_base.h"

struct PicturePreviewRequest {
  int curIndex = -1;                                     // -1: none
  std::shared_ptr<std::vector<std::wstring>> pictures;   // the picture list
  bool ownList = false;                                  // carries its own pictures
  std::shared_ptr<CFolderManagerBase> folderManager;
  std::shared_ptr<std::vector<int>> requestedItems;      // indexes into the folder manager's list
  std::shared_ptr<FOLDER_INFO> folder;
};

// What one viewer hands the other: what was showing, the strip cell of the
// current picture (-1: none, nothing opens) and its rotation in degrees.
struct PicturePreviewState {
  bool messageBarVisible = false;
  bool failureVisible = false;
  bool loadingVisible = false;
  int stripIndex = -1;
  int rotation = 0;
  std::shared_ptr<PicturePreviewRequest> request;
};
