#pragma once
// The action tips: the file operations, the folder models and the main
// program report the start and end of their activities, and the manager
// decides which single tip the file lists show (on the main thread).

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "core/export.h"
#include "core/listener.h"
#include "core/thread_call.h"

enum TipsType : int32_t {
  TipsType_None = 0,
  // Counted activities: several may run at once, each ends well or not.
  TipsType_LoadingList = 1,
  TipsType_Deleting = 2,
  TipsType_Restoring = 3,
  TipsType_Copying = 4,
  TipsType_Renaming = 5,
  TipsType_CreatingFolder = 6,
  TipsType_Moving = 7,
  TipsType_CreatingGroup = 8,
  // One-shot tips.
  TipsType_GroupLimit = 9,
  TipsType_GroupCreated = 10,
  TipsType_ListLoaded = 11,
  TipsType_ListFailed = 12,
  TipsType_UploadFolderFailed = 13,
  TipsType_CopiedToGroup = 14,
  TipsType_NewFiles = 15,
  // Reported for saving enterprise files; shows nothing.
  TipsType_SavingCorpFiles = 16,
};

struct LUMORA_API TipsTypeInfo {
  TipsTypeInfo();
  virtual ~TipsTypeInfo();

  TipsType type = TipsType_None;
  bool hasMore = false;  // type 11: more pages follow
  int32_t count = 0;     // type 11: the number of items
  bool isError = false;  // the tip reports its activity's failure
};

class LUMORA_API IActionToolTips {
 public:
  virtual ~IActionToolTips() = default;
  virtual void StartAction(TipsType type) = 0;
  virtual void StartAction__(TipsType type, bool hasMore, int count) = 0;
  virtual void FinishedAction(TipsType type, bool failed, bool show) = 0;
  virtual void FinishedAction__(TipsType type) = 0;
  virtual void ShowNextErrorTips() = 0;
};

class LUMORA_API IActionToolTipsListener {
 public:
  virtual ~IActionToolTipsListener() = default;
  virtual void ShowActionTips(std::shared_ptr<TipsTypeInfo> info) = 0;
  virtual void StopErrorTips() = 0;
};

class LUMORA_API CActionToolTipsManager : public IActionToolTips,
                                          public CListener<IActionToolTipsListener>,
                                          public CThreadExecute<CActionToolTipsManager> {
 public:
  // The process-wide manager, made on the first call.
  static std::shared_ptr<CActionToolTipsManager>& Get();

  CActionToolTipsManager();
  ~CActionToolTipsManager() override;

  void StartAction(TipsType type) override;
  void StartAction__(TipsType type, bool hasMore, int count) override;
  void FinishedAction(TipsType type, bool failed, bool show) override;
  void FinishedAction__(TipsType type) override;
  void ShowNextErrorTips() override;
  // Forgets the running and failed activities (sign-out).
  void ClearData();

  // The tip on show, as a listener would get it now.
  TipsTypeInfo GetCurrentTip() const;

 protected:
  // Tells the listeners the tip on show (on the main thread).
  void ShowActionToolTips();
  void StopShowErrorTips();

 private:
  // With m_lock held.
  void ChooseNextLocked();
  static bool IsCounted(TipsType type) { return type >= 1 && type <= 8; }

  mutable std::mutex m_lock;
  TipsType m_current = TipsType_None;
  bool m_currentIsError = false;
  std::map<TipsType, int> m_running;
  std::list<TipsType> m_recent;
  std::list<TipsType> m_failed;
  bool m_hasMore = false;
  int m_count = 0;
  int m_uploadFolderFailures = 0;
  bool m_errorsPending = false;
};
