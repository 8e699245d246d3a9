#pragma once
// The co-share folders the signed-in user has joined in the current
// enterprise space, kept for the shared-space list; outcomes reach the
// listeners on the main thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/coshare.h"
#include "core/export.h"
#include "core/listener.h"
#include "core/thread_call.h"
#include "folders/folder_manager_base.h"
#include "net/http_scheduler.h"

struct LUMORA_API ShareItem {
  ShareItem();
  virtual ~ShareItem();

  std::shared_ptr<std::wstring> coshareName;
  std::shared_ptr<std::wstring> fileId;
  std::shared_ptr<std::wstring> coshareId;
  int32_t modifyTime = 0;
  int32_t createTime = 0;
  std::shared_ptr<std::wstring> creatorName;
  std::shared_ptr<std::wstring> reservedText1;
  std::shared_ptr<std::wstring> reservedText2;
  int32_t kind = 0;  // 1 for an entry of the co-share list
};

using ShareItemVector = std::vector<std::shared_ptr<ShareItem>>;

struct LUMORA_API CPMRESPAR_SHARELIST : SignalResultBase {
  CPMRESPAR_SHARELIST();
  ~CPMRESPAR_SHARELIST() override;
  std::shared_ptr<OV_NDRESPAR_LISTJOINCORSHAREFILE> response;  // set only without error
};

// Implemented by the main program; called on the main thread.
class LUMORA_API IShareListManagerListener {
 public:
  virtual ~IShareListManagerListener();
  virtual void OnShareListChanged() = 0;
  virtual void OnShareLoadFolderFailed() = 0;
  virtual void OnCorpInfoExpired() = 0;
};

class LUMORA_API IShareListManager {
 public:
  virtual ~IShareListManager();
  virtual std::shared_ptr<IFolderManager> DoOpenShareFolder(unsigned int index) = 0;
  virtual void DoUpdateShareList() = 0;
  virtual int GetShareListSize() = 0;
  virtual std::shared_ptr<ShareItem> GetShareListInRange(unsigned int index) = 0;
  virtual void AddListener(IShareListManagerListener* listener) = 0;
};

class LUMORA_API CShareListManager : public IShareListManager,
                                     public CListener<IShareListManagerListener>,
                                     public CThreadExecute<CShareListManager> {
 public:
  // A process-wide instance of its own; the main program makes its own.
  static std::shared_ptr<IShareListManager>& Get();

  CShareListManager();
  ~CShareListManager() override;

  std::shared_ptr<IFolderManager> DoOpenShareFolder(unsigned int index) override;
  // Asks for every joined co-share of the current corp; nothing without a
  // session.
  void DoUpdateShareList() override;
  int GetShareListSize() override;
  std::shared_ptr<ShareItem> GetShareListInRange(unsigned int index) override;
  void AddListener(IShareListManagerListener* listener) override;

 protected:
  void InitHttpScheduleManager();
  void ProcessLoadShareListResponse(CPMRESPAR_SHARELIST* result);
  void ShareListChanged(std::shared_ptr<ShareItemVector> items);
  void ShareLoadFolderFailed();
  void CorpInfoExpired();

 private:
  std::mutex m_lock;
  HttpScheduleManagerPtr m_scheduler;
  std::shared_ptr<ShareItemVector> m_shareList;
};
