#pragma once
// The transfer list model the main program sees. The progress collector
// builds the lists and counters on its runner and hands every change here;
// the model moves each change to the main thread, applies it to its own copy
// there and tells its listeners. Actions go to the collector or, as user
// commands, to the engine's user-action queue (dropped while nobody is signed
// in). Every operation but ShowTransMenu and the collector's notices belongs
// to the main thread.

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/export.h"
#include "core/listener.h"
#include "core/thread_call.h"
#include "folders/upload_handoff.h"
#include "transfer/trans_list_link.h"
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

// The exported face of the model.
class LUMORA_API TransUIManager {
 public:
  virtual void SetTaskFilter(TransUIFilter filter) = 0;
  virtual void DisplaySubItem(int32_t row, TransUIAction action) = 0;
  virtual void ResumeSubItem(int32_t row) = 0;
  virtual int32_t GetItemListSize() = 0;
  virtual std::shared_ptr<TransTaskContext> GetTaskItemContext(int32_t row) = 0;
  virtual std::shared_ptr<TransTaskItem> GetTaskItem(int32_t row) = 0;
  virtual const std::shared_ptr<TransUIItemListMix>& GetTransUIItemListMix() = 0;
  virtual int32_t GetSubItemListSize() = 0;
  virtual std::shared_ptr<TransTaskContext> GetTaskSubItemContext(int32_t row) = 0;
  virtual std::shared_ptr<TransTaskItem> GetTaskSubItem(int32_t row) = 0;
  virtual void ClearSubItemList() = 0;
  virtual int32_t GetPauseTaskCount() = 0;
  virtual TransUIAction GetSubActionType() = 0;
  virtual double GetUploadSpeed() = 0;
  virtual double GetDownloadSpeed() = 0;
  virtual bool IsErrorExist() = 0;
  virtual bool IsTransfering() = 0;
  virtual bool IsAllComplete() = 0;
  virtual bool IsReStartingTask() = 0;
  virtual bool IsUploading() = 0;
  virtual bool IsDownloading() = 0;
  virtual int32_t GetTransTaskCount() = 0;
  virtual int32_t GetTransUploadTaskCount() = 0;
  virtual int32_t GetTransDownloadTaskCount() = 0;
  virtual int32_t GetCurCompleteTask() = 0;
  virtual int32_t GetCurErrorTask() = 0;
  // The menu of the selected rows arrives later through ShowMenu.
  virtual void GetActions(std::shared_ptr<std::vector<int>> rows, bool allSelected) = 0;
  virtual void MakeSubTaskActions() = 0;
  virtual void DoAction(std::shared_ptr<TransTaskContextList> tasks, TransUIAction action) = 0;
  virtual void AddTransUIListener(ITransUIListener* listener) = 0;
  virtual void RemoveTransUIListener(ITransUIListener* listener) = 0;
  virtual void InitTransUIData() = 0;
  virtual void UnInitTransUIData() = 0;
  virtual void CreateUploadTask(std::shared_ptr<UploadPathList> paths, const std::string& folderId,
                                const std::string& shareFolderId) = 0;
  virtual void CreateDownloadTask(std::shared_ptr<DownLoadActionList> requests) = 0;
  virtual void CreateURLDownloadTask(std::shared_ptr<DownLoadActionList> requests) = 0;
  virtual void SetTransThreadNum(int32_t first, int32_t second) = 0;

 protected:
  virtual ~TransUIManager();
};

class LUMORA_API CTransUIManager : public TransUIManager,
                                   public CListener<ITransUIListener>,
                                   public CThreadExecute<CTransUIManager>,
                                   public ITransUITaskListener,
                                   public ITransUploadTaskCreator {
 public:
  // The latest hand-overs of upload lists, kept for the folder models' tests.
  static constexpr std::size_t kKeptUploadCalls = 64;
  struct UploadCall {
    std::shared_ptr<UploadPathList> paths;
    std::string folderId;
    std::string shareFolderId;
  };

  // The process-wide model, made on the first call; it lives until the end.
  static const std::shared_ptr<CTransUIManager>& GetTransUIManager();

  CTransUIManager();
  ~CTransUIManager() override;

  // TransUIManager
  void SetTaskFilter(TransUIFilter filter) override;
  void DisplaySubItem(int32_t row, TransUIAction action) override;
  void ResumeSubItem(int32_t row) override;
  int32_t GetItemListSize() override;
  std::shared_ptr<TransTaskContext> GetTaskItemContext(int32_t row) override;
  std::shared_ptr<TransTaskItem> GetTaskItem(int32_t row) override;
  const std::shared_ptr<TransUIItemListMix>& GetTransUIItemListMix() override;
  int32_t GetSubItemListSize() override;
  std::shared_ptr<TransTaskContext> GetTaskSubItemContext(int32_t row) override;
  std::shared_ptr<TransTaskItem> GetTaskSubItem(int32_t row) override;
  void ClearSubItemList() override;
  int32_t GetPauseTaskCount() override;
  TransUIAction GetSubActionType() override;
  double GetUploadSpeed() override;
  double GetDownloadSpeed() override;
  bool IsErrorExist() override;
  bool IsTransfering() override;
  bool IsAllComplete() override;
  bool IsReStartingTask() override;
  bool IsUploading() override;
  bool IsDownloading() override;
  int32_t GetTransTaskCount() override;
  int32_t GetTransUploadTaskCount() override;
  int32_t GetTransDownloadTaskCount() override;
  int32_t GetCurCompleteTask() override;
  int32_t GetCurErrorTask() override;
  void GetActions(std::shared_ptr<std::vector<int>> rows, bool allSelected) override;
  void MakeSubTaskActions() override;
  void DoAction(std::shared_ptr<TransTaskContextList> tasks, TransUIAction action) override;
  // For callers holding a plain action code.
  void DoAction(std::shared_ptr<TransTaskContextList> tasks, int32_t action) {
    DoAction(std::move(tasks), static_cast<TransUIAction>(action));
  }
  void AddTransUIListener(ITransUIListener* listener) override;
  void RemoveTransUIListener(ITransUIListener* listener) override;
  void InitTransUIData() override;
  void UnInitTransUIData() override;
  void CreateUploadTask(std::shared_ptr<UploadPathList> paths, const std::string& folderId,
                        const std::string& shareFolderId) override;
  void CreateDownloadTask(std::shared_ptr<DownLoadActionList> requests) override;
  void CreateURLDownloadTask(std::shared_ptr<DownLoadActionList> requests) override;
  void SetTransThreadNum(int32_t first, int32_t second) override;
  // The collector's completed tasks, and its unfinished plus failed ones.
  virtual int32_t GetCompleteTask();
  virtual int32_t GetTotalTask();

  // Tells every listener ShowMenu with the mask, on the main thread; from
  // any other thread the call is posted there.
  void ShowTransMenu(std::shared_ptr<unsigned long> mask);

  // ITransUITaskListener: from any thread; each call is carried to the main
  // thread before anything changes.
  void TransItemListInit(std::shared_ptr<TransTaskContextList> tasks) override;
  void TransItemListChanged(std::shared_ptr<TransUIItemListMix> lists) override;
  void TransItemListUpdate(void* ignored) override;
  void TransItemInsert(std::shared_ptr<TransTaskContext> task) override;
  void TransItemCreate(std::shared_ptr<TransTaskContextList> tasks) override;
  void TransItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) override;
  void TransErrorChanged(std::shared_ptr<unsigned long> count) override;
  void TransPauseChanged(std::shared_ptr<unsigned long> count) override;
  void TransingTaskNumChanged(std::shared_ptr<unsigned long> count) override;
  void TransUploadTaskNumChanged(std::shared_ptr<unsigned long> count) override;
  void TransDownloadTaskNumChanged(std::shared_ptr<unsigned long> count) override;
  void TransStateChanged(std::shared_ptr<TransState> state) override;
  void TransSubItemListChanged(std::shared_ptr<TransUISubItemListMix> lists) override;
  void TransSubItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) override;
  void TransSpeedChanged(std::shared_ptr<TransSpeedInfo> speeds) override;
  void TransNetConnectStateChange(std::shared_ptr<unsigned long> up) override;
  void TransOpenFailed(std::shared_ptr<TransOpenFailure> failure) override;

  // Transfer tips go to these listeners.
  void AddTransToolTipsListener(ITransToolTipsListener* listener);
  void RemoveTransToolTipsListener(ITransToolTipsListener* listener);
  CListenerHelper<ITransToolTipsListener>& TipListeners() { return m_tipListeners; }
  std::size_t TransUIListenerCount() { return m_listenerHelper.GetListenerCount(); }

  std::vector<UploadCall> GetUploadCalls();
  void ClearUploadCalls();

  // For the windows' tests, on the main thread: what the model shows without
  // a collector. allComplete leaves one completed task as the only row.
  void SetSpeeds(double upload, double download);
  void SetFlags(bool transferring, bool errorExist, bool allComplete);
  // Back to the first state (as after sign-out), no recorded hand-overs.
  void Reset();

 private:
  void ResetData();
  // The task of a main-list row; none for the summary row, whose count of
  // tasks goes to summary (0 for every other row).
  std::shared_ptr<TransTaskContext> RowAt(int32_t row, int32_t& summary) const;
  std::shared_ptr<TransUITaskManager> Collector();
  void ApplyTaskCount();
  void NotifyUIListChanged();
  void RemoveRow(int32_t row);

  std::shared_ptr<TransUIItemListMix> m_itemLists;
  std::shared_ptr<TransUISubItemListMix> m_subItemLists;
  TransUIFilter m_filter = 0;
  std::shared_ptr<TransUITaskManager> m_collector;
  bool m_errorFlag = false;
  bool m_transferring = false;
  bool m_uploading = false;
  bool m_downloading = false;
  double m_uploadSpeed = 0.0;
  double m_downloadSpeed = 0.0;
  int32_t m_taskCount = 0;
  int32_t m_uploadCount = 0;
  int32_t m_downloadCount = 0;
  int32_t m_curCompleted = 0;
  int32_t m_curFailed = 0;
  bool m_netUp = true;
  int32_t m_pausedCount = 0;
  TransUIAction m_subAction = static_cast<TransUIAction>(0);

  CListenerHelper<ITransToolTipsListener> m_tipListeners;
  std::mutex m_callsLock;
  std::vector<UploadCall> m_uploadCalls;
};
