#pragma once
// The transfer list model as far as it exists: the create requests. Each
// becomes a command on the engine's user-action queue (dropped, its units
// given back, while nobody is signed in); the upload hand-overs are also
// recorded for the tests of the folder models.
// For the main program it also keeps the speeds and flags the model reports
// and its listeners; until the rows exist, a caller (a test) sets them.

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/export.h"
#include "core/listener.h"
#include "folders/upload_handoff.h"
#include "transfer/uimodel/trans_ui_types.h"

// A transfer tip: kind 0 is a transfer start.
struct LUMORA_API TransToolTipsInfo {
  int32_t kind = 0;
  bool upload = false;
};

class LUMORA_API ITransToolTipsListener {
 public:
  virtual ~ITransToolTipsListener() = default;
  virtual void ShowTransToolTips(std::shared_ptr<TransToolTipsInfo> info) = 0;
};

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

  // What the main program reads.
  double GetUploadSpeed();
  double GetDownloadSpeed();
  bool IsErrorExist();
  bool IsTransfering();
  bool IsAllComplete();
  // Records the action (8 pauses every transfer).
  void DoAction(std::shared_ptr<TransTaskContextList> tasks, int action);
  void AddTransUIListener(ITransUIListener* listener);
  void RemoveTransUIListener(ITransUIListener* listener);
  void AddTransToolTipsListener(ITransToolTipsListener* listener);
  void RemoveTransToolTipsListener(ITransToolTipsListener* listener);

  // Set by a caller in place of the engine.
  void SetSpeeds(double upload, double download);
  void SetFlags(bool transferring, bool errorExist, bool allComplete);
  std::vector<int> GetActions();
  std::size_t TransUIListenerCount() { return m_listeners.GetListenerCount(); }
  CListenerHelper<ITransUIListener>& Listeners() { return m_listeners; }
  CListenerHelper<ITransToolTipsListener>& TipListeners() { return m_tipListeners; }
  // Back to the first state: no flags, no speeds, no recorded calls.
  void Reset();

 private:
  std::mutex m_lock;
  std::vector<UploadCall> m_uploadCalls;
  std::vector<int> m_actions;
  double m_uploadSpeed = 0;
  double m_downloadSpeed = 0;
  bool m_transferring = false;
  bool m_errorExist = false;
  bool m_allComplete = false;
  CListenerHelper<ITransUIListener> m_listeners;
  CListenerHelper<ITransToolTipsListener> m_tipListeners;
};
