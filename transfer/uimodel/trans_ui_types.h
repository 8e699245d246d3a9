#pragma once
// The records and listener interfaces of the transfer list: what the
// progress collector hands the list model (snapshots of its lists, row
// changes, counts, the transfer state, speeds) and what the list model tells
// the user interface, always on the main thread.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/export.h"
#include "transfer/trans_task_context.h"

using TransTaskContextQueue = std::deque<std::shared_ptr<TransTaskContext>>;

// Actions of the list (DoAction, DisplaySubItem).
enum TransUIAction : int32_t {
  TransUIAction_Start = 1,
  TransUIAction_Pause = 2,
  TransUIAction_Delete = 3,
  TransUIAction_OpenFile = 4,
  TransUIAction_OpenFolder = 5,
  TransUIAction_None = 6,
  TransUIAction_StartAll = 7,
  TransUIAction_PauseAll = 8,
  TransUIAction_DeleteAll = 9,
  TransUIAction_SetFilter = 10,
  TransUIAction_ShowSubTasks = 11,
  TransUIAction_LoadFailedSubTasks = 12,
  TransUIAction_ResumeSubTask = 13,
};

// Passed through to the collector; 1 and 7 republish on every completion.
using TransUIFilter = int32_t;

// The coarse state a row shows.
enum TransUIState : int32_t {
  TransUIState_Paused = 0,
  TransUIState_Waiting = 1,
  TransUIState_Transferring = 2,
  TransUIState_Complete = 3,
  TransUIState_Failed = 4,
  TransUIState_Removed = 5,
};

// Most active rows shown; one summary row stands for the rest.
constexpr int32_t kTransActiveRowCap = 500;

// The rows of the transfer list as the collector built them: active (any
// state but 0 and 7), failed (0) and completed (7). A missing queue is empty.
struct LUMORA_API TransUIItemListMix {
  std::shared_ptr<TransTaskContextQueue> active;
  std::shared_ptr<TransTaskContextQueue> error;
  std::shared_ptr<TransTaskContextQueue> completed;
};

// The file rows of the folder task on display.
struct LUMORA_API TransUISubItemListMix {
  std::shared_ptr<TransTaskContextQueue> all;
  std::shared_ptr<TransTaskContextQueue> failed;
  std::shared_ptr<TransTaskContextQueue> current;
  int32_t waiting = 0;  // files of the folder that have not started
};

// One row handed out: a task (count 0), or a summary row (no task) standing
// for count tasks.
struct LUMORA_API TransTaskItem {
  int32_t count = 0;
  std::shared_ptr<TransTaskContext> context;
};

enum TransRowChange : int32_t {
  TransRowChange_InPlace = 0,
  TransRowChange_Inserted = 1,
  TransRowChange_Removed = 2,
};

struct LUMORA_API TRANS_STATECHANGED {
  int32_t type = TransRowChange_InPlace;
  int32_t row = -1;
  std::shared_ptr<TransTaskContext> context;
};

struct LUMORA_API TransState {
  bool transferring = false;
  bool uploading = false;
  bool downloading = false;
  int32_t completed = 0;  // tasks completed while transferring was on
  int32_t failed = 0;     // tasks failed while transferring was on
};

struct LUMORA_API TransSpeedInfo {
  double upload = 0.0;  // bytes per second
  double download = 0.0;
};

// A local file or folder that the desktop could not open for the list.
struct LUMORA_API TransOpenFailure {
  std::wstring path;
  bool folder = false;  // a folder was to be shown
};

// The collector's notices; every default does nothing. Calls come from the
// collector's runner, two of them (the error count and the network state)
// straight from engine threads.
class LUMORA_API ITransUITaskListener {
 public:
  virtual ~ITransUITaskListener();
  virtual void TransItemListInit(std::shared_ptr<TransTaskContextList>) {}
  virtual void TransItemListChanged(std::shared_ptr<TransUIItemListMix>) {}
  virtual void TransItemListUpdate(void*) {}
  virtual void TransItemInsert(std::shared_ptr<TransTaskContext>) {}
  virtual void TransItemCreate(std::shared_ptr<TransTaskContextList>) {}
  virtual void TransItemStateChanged(std::shared_ptr<TRANS_STATECHANGED>) {}
  virtual void TransErrorChanged(std::shared_ptr<unsigned long>) {}
  virtual void TransPauseChanged(std::shared_ptr<unsigned long>) {}
  virtual void TransingTaskNumChanged(std::shared_ptr<unsigned long>) {}
  virtual void TransUploadTaskNumChanged(std::shared_ptr<unsigned long>) {}
  virtual void TransDownloadTaskNumChanged(std::shared_ptr<unsigned long>) {}
  virtual void TransStateChanged(std::shared_ptr<TransState>) {}
  virtual void TransSubItemListChanged(std::shared_ptr<TransUISubItemListMix>) {}
  virtual void TransSubItemStateChanged(std::shared_ptr<TRANS_STATECHANGED>) {}
  virtual void TransSpeedChanged(std::shared_ptr<TransSpeedInfo>) {}
  virtual void TransNetConnectStateChange(std::shared_ptr<unsigned long>) {}
  virtual void TransReserved(std::shared_ptr<void>) {}
  // An open request of the list failed (from the opener's thread).
  virtual void TransOpenFailed(std::shared_ptr<TransOpenFailure>) {}
};

// What the user interface hears of the list; every call is made on the main
// thread.
class LUMORA_API ITransUIListener {
 public:
  virtual ~ITransUIListener();
  virtual void ItemListInit(std::shared_ptr<TransTaskContextList>) {}
  virtual void ItemListChanged() {}
  virtual void UIListChanged() {}
  virtual void ItemStateChanged(std::shared_ptr<TRANS_STATECHANGED>) {}
  virtual void ErrorChanged(std::shared_ptr<unsigned long>) {}
  virtual void TransingCountChanged(std::shared_ptr<unsigned long>) {}
  virtual void TaskCountChanged(std::shared_ptr<unsigned long>) {}
  virtual void UploadCountChanged(std::shared_ptr<unsigned long>) {}
  virtual void DownloadCountChanged(std::shared_ptr<unsigned long>) {}
  virtual void TransStateChanged(std::shared_ptr<TransState>) {}
  virtual void SubItemListChanged() {}
  virtual void SubItemStateChanged(std::shared_ptr<TRANS_STATECHANGED>) {}
  virtual void SpeedChanged() {}
  virtual void ShowMenu(std::shared_ptr<unsigned long>) {}
  virtual void NetConnectStateChanged(std::shared_ptr<unsigned long>) {}
  virtual void Reserved() {}
  // The file or folder an open request named could not be opened.
  virtual void OpenFailed(std::shared_ptr<TransOpenFailure>) {}
};

// One download the user asked for.
struct LUMORA_API DownLoadActionInfo {
  std::string name;           // UTF-8 name in the cloud
  std::string id;             // cloud file or folder id
  std::string shareFolderId;  // empty outside a shared folder
  int64_t size = 0;
  std::string md5;            // as the service reports it
  std::wstring localFolder;   // target folder on disk
  bool isFolder = false;
  std::string downloadUrl;    // required for address downloads
};

using DownLoadActionList = std::list<std::shared_ptr<DownLoadActionInfo>>;

// Bits of the transfer menu's action mask.
enum TransMenuBits : unsigned long {
  TransMenu_View = 0x1,
  TransMenu_Pause = 0x2,
  TransMenu_Start = 0x4,
  TransMenu_Delete = 0x8,
  TransMenu_SelectAll = 0x20,
  TransMenu_Refresh = 0x40,
  TransMenu_OpenFile = 0x80,
  TransMenu_OpenFolder = 0x100,
  TransMenu_PauseAll = 0x200,
  TransMenu_StartAll = 0x400,
  TransMenu_DeleteAll = 0x800,
};
