#pragma once
// How the family folder model hands a list of local paths to the transfer
// list model, which lives in a layer above: the transfer list model
// implements this interface and registers where it is found.

#include <list>
#include <memory>
#include <string>

#include "core/export.h"

using UploadPathList = std::list<std::shared_ptr<std::wstring>>;

class LUMORA_API ITransUploadTaskCreator {
 public:
  virtual ~ITransUploadTaskCreator();
  // Queues the upload of the paths into the folder; an empty path list
  // does nothing. The share-folder id is empty for the family space.
  virtual void CreateUploadTask(std::shared_ptr<UploadPathList> paths, const std::string& folderId,
                                const std::string& shareFolderId) = 0;
};

// The transfer list model, made on the first call; empty while none is
// registered.
using TransUploadCreatorSource = std::shared_ptr<ITransUploadTaskCreator> (*)();
LUMORA_API void SetTransUploadCreatorSource(TransUploadCreatorSource source);
LUMORA_API std::shared_ptr<ITransUploadTaskCreator> GetTransUploadCreator();
