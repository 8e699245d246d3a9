#pragma once
// The transfer page's tests share: the list model with its outgoing calls
// recorded (everything it shows stays the real model's), tasks by state and
// a host window with the family main window's layout that routes the
// notifications and the delete message to the controller.

#include <memory>
#include <string>
#include <vector>

#include "app/frame_wnd.h"
#include "app/shared/trans_list_controller.h"
#include "kitext/register.h"
#include "platform/win/test_support.h"
#include "transfer/uimodel/trans_ui_manager.h"

namespace transtest {

struct ModelCall {
  std::string what;  // "DoAction", "Filter", "Display", "Actions", "SubActions", "Resume"
  int value = 0;     // the action, filter or row
  std::vector<std::string> tasks;  // task ids of DoAction; "all" flag of Actions as "all"
  int row = -1;
};

class RecordingTransModel : public CTransUIManager {
 public:
  void DoAction(std::shared_ptr<TransTaskContextList> tasks, TransUIAction action) override {
    ModelCall call{"DoAction", action, {}, -1};
    if (tasks)
      for (const auto& t : *tasks) call.tasks.push_back(t ? t->GetTaskID() : "");
    else
      call.tasks.push_back("<null>");
    calls.push_back(call);
  }
  void SetTaskFilter(TransUIFilter filter) override {
    calls.push_back({"Filter", filter, {}, -1});
    if (filter == 1) ClearSubItemList();
  }
  void DisplaySubItem(int32_t row, TransUIAction action) override {
    subAction = action;
    calls.push_back({"Display", action, {}, row});
  }
  TransUIAction GetSubActionType() override { return subAction; }
  void GetActions(std::shared_ptr<std::vector<int>> rows, bool allSelected) override {
    ModelCall call{"Actions", rows ? static_cast<int>(rows->size()) : -1, {}, -1};
    if (allSelected) call.tasks.push_back("all");
    calls.push_back(call);
  }
  void MakeSubTaskActions() override { calls.push_back({"SubActions", 0, {}, -1}); }
  void ResumeSubItem(int32_t row) override { calls.push_back({"Resume", 0, {}, row}); }
  int32_t GetCompleteTask() override { return completed; }
  int32_t GetTotalTask() override { return unfinished; }

  std::vector<ModelCall> Of(const std::string& what) const {
    std::vector<ModelCall> out;
    for (const auto& c : calls)
      if (c.what == what) out.push_back(c);
    return out;
  }

  // The main list: active tasks, then failed, then completed.
  void ShowTasks(std::vector<std::shared_ptr<TransTaskContext>> active,
                 std::vector<std::shared_ptr<TransTaskContext>> failed = {},
                 std::vector<std::shared_ptr<TransTaskContext>> done = {}) {
    auto mix = std::make_shared<TransUIItemListMix>();
    mix->active = std::make_shared<TransTaskContextQueue>(active.begin(), active.end());
    mix->error = std::make_shared<TransTaskContextQueue>(failed.begin(), failed.end());
    mix->completed = std::make_shared<TransTaskContextQueue>(done.begin(), done.end());
    TransItemListChanged(mix);
  }
  // The folder page's files.
  void ShowSubTasks(std::vector<std::shared_ptr<TransTaskContext>> current, int waiting = 0) {
    auto mix = std::make_shared<TransUISubItemListMix>();
    mix->current = std::make_shared<TransTaskContextQueue>(current.begin(), current.end());
    mix->waiting = waiting;
    const TransUIAction kept = subAction;
    subAction = TransUIAction_ShowSubTasks;
    // The model keeps the sub-list only while its sub action is "show".
    CTransUIManager::DisplaySubItem(-1, TransUIAction_ShowSubTasks);
    TransSubItemListChanged(mix);
    subAction = kept;
  }

  std::vector<ModelCall> calls;
  TransUIAction subAction = TransUIAction_ShowSubTasks;
  int completed = 0;
  int unfinished = 0;  // unfinished and failed tasks
};

inline std::shared_ptr<TransTaskContext> FileTask(const std::string& id, int32_t state, int64_t total = 1000,
                                                  int64_t done = 0) {
  auto task = std::make_shared<CTransFileUpLoadTaskContext>(TRANS_TASK_FILE_UPLOAD);
  task->SetTaskID(id);
  task->SetTaskName(id);
  task->SetState(state);
  task->SetContentLength(total);
  task->SetCompletedBytes(done);
  return task;
}

inline std::shared_ptr<TransTaskContext> FolderTask(const std::string& id, int32_t state) {
  auto task = std::make_shared<CTransFolderUploadTaskContext>();
  task->SetTaskID(id);
  task->SetTaskName(id);
  task->SetState(state);
  return task;
}

// A window with the family main window's layout, showing the transfer page.
class TransHostWindow : public DuiLib::CWndFram, public DuiLib::INotifyUI {
 public:
  ~TransHostWindow() override {
    if (controller) controller->Unbind();
    controller.reset();
    if (GetHWND() && plat::IsWindow(GetHWND())) plat::DestroyWindow(GetHWND());
  }
  const wchar_t* GetWindowClassName() const override { return L"LumoraTransHostWnd"; }
  plat::UINT GetClassStyle() const override { return plat::CS_DBLCLKS; }
  void OnFinalMessage(plat::HWND) override { m_pm.RemoveNotifier(this); }
  void Notify(DuiLib::TNotifyUI& msg) override {
    bool handled = false;
    if (controller) controller->OnNotify(msg, handled);
  }
  plat::LRESULT HandleMessage(plat::UINT uMsg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    if (uMsg == plat::WM_CREATE) {
      DuiLib::RegisterKitextControls();
      return BuildFrameLayout(m_hWnd, m_pm, L"MainWnd_5.xml", this) ? 0 : -1;
    }
    if (uMsg == CJsTransferManController::kMsgCancelSelected && controller)
      controller->HandleFrameCommand(L"Cancel_button");
    return DuiLib::CWndFram::HandleMessage(uMsg, wParam, lParam);
  }
  // Creates the window and binds a controller over the model.
  bool Open(std::shared_ptr<CTransUIManager> model) {
    Create(nullptr, L"Lumora", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 0, 429, 609);
    if (!GetHWND()) return false;
    if (auto* pages = dynamic_cast<DuiLib::CTabLayoutUI*>(m_pm.FindControl(L"switchmain"))) pages->SelectItem(1);
    controller = std::make_unique<CJsTransferManController>(&m_pm, std::move(model));
    controller->SetPaintManager();
    Layout();
    return true;
  }
  void Layout() {
    m_pm.UpdateLayout();
    plat::testing::Pump();
    m_pm.UpdateLayout();
  }
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }
  DuiLib::CPaintManagerUI& Pm() { return m_pm; }

  std::unique_ptr<CJsTransferManController> controller;
};

}  // namespace transtest
