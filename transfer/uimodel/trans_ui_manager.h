#pragma once
// A thin stand-in for the transfer list model until it exists: it takes the
// hand-over of a list of local paths to upload into a cloud folder, counts
// it as one user action of kind 0 per path and records the call. Nothing is
// uploaded by it.

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/export.h"
#include "folders/upload_handoff.h"

class LUMORA_API CTransUIManager : public ITransUploadTaskCreator {
 public:
  struct UploadCall {
    std::shared_ptr<UploadPathList> paths;
    std::string folderId;
    std::string shareFolderId;
  };

  // The process-wide model, made on the first call.
  static std::shared_ptr<CTransUIManager> GetTransUIManager();

  void CreateUploadTask(std::shared_ptr<UploadPathList> paths, const std::string& folderId,
                        const std::string& shareFolderId) override;

  std::vector<UploadCall> GetUploadCalls();
  void ClearUploadCalls();

 private:
  std::mutex m_lock;
  std::vector<UploadCall> m_uploadCalls;
};
