#pragma once
// The picture-preview request record of the enterprise browser's viewers.
// No path of this program opens a viewer; the manager holder and the window
// manager read these members.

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
