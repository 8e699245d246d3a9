#pragma once
// The transfer list model as far as it exists: the create requests. Each
// becomes a command on the engine's user-action queue (dropped, its units
// given back, while nobody is signed in); the upload hand-overs are also
// recorded for the tests of the folder models.

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/export.h"
#include "folders/upload_handoff.h"
#include "transfer/uimodel/trans_ui_types.h"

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
  void CreateDownloadTask(std::shared_ptr<DownLoadActionList> requests);
  void CreateURLDownloadTask(std::shared_ptr<DownLoadActionList> requests);
  void SetTransThreadNum(int32_t uploadThreads, int32_t downloadThreads);

  std::vector<UploadCall> GetUploadCalls();
  void ClearUploadCalls();

 private:
  std::mutex m_lock;
  std::vector<UploadCall> m_uploadCalls;
};
