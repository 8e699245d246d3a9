#pragma once
// Locating an item in the cloud list: the item's id becomes the chain of
// folders that leads to it, as the service reports its path, which reaches
// the listeners on the main thread. One manager per process, one lookup at
// a time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/export.h"
#include "core/listener.h"
#include "core/thread_call.h"
#include "folders/file_item.h"
#include "folders/file_system_manager.h"

struct LUMORA_API OpenCloudListParam {
  OpenCloudListParam();
  virtual ~OpenCloudListParam();

  std::string fileID;     // the item to locate
  std::string coshareId;  // the co-share holding it; empty for the family or enterprise space
  bool bFolderTask = false;  // the folder of a folder task: left out of the chain
};

enum OpenCloudStatus : int32_t {
  OpenCloudStatus_Found = 2,
  OpenCloudStatus_Failed = 3,
};

struct LUMORA_API OpenCloudFolderRetInfo {
  OpenCloudFolderRetInfo();
  virtual ~OpenCloudFolderRetInfo();

  std::shared_ptr<DirItemList> dirList;  // empty when the lookup failed
  std::string coshareId;
  std::string coshareTopFolderId;  // a co-share chain's second element
  int32_t status = OpenCloudStatus_Found;
};

class LUMORA_API IOpenCloudListManager {
 public:
  virtual ~IOpenCloudListManager();
  virtual void DoOpenCloudList(std::shared_ptr<OpenCloudListParam> param) = 0;
};

// Implemented by the main program; called on the main thread.
class LUMORA_API IOpenCloudListListener {
 public:
  virtual ~IOpenCloudListListener();
  virtual void OnOpenCloudListInfo(std::shared_ptr<OpenCloudFolderRetInfo> info) = 0;
};

class LUMORA_API COpenCloudListManager : public CFileSystemManagerListener,
                                         public CListener<IOpenCloudListListener>,
                                         public IOpenCloudListManager,
                                         public CThreadExecute<COpenCloudListManager> {
 public:
  static std::shared_ptr<COpenCloudListManager>& Get();

  COpenCloudListManager();
  ~COpenCloudListManager() override;

  void DoOpenCloudList(std::shared_ptr<OpenCloudListParam> param) override;
  void GetFolderInfoDidFinished(UMRESPAR_GETFOLDERINFO* result) override;

  bool IsRequestRunning() const { return m_bReqGetFolderIng.load(); }

 protected:
  // Delivers the answer to the listeners on the main thread.
  void OpenCloudListInfoRet(std::shared_ptr<OpenCloudFolderRetInfo> info);

 private:
  std::atomic<bool> m_bReqGetFolderIng{false};
  std::atomic<bool> m_bFolderTask{false};
};
