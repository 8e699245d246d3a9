#pragma once
// The transfer page: the list of running and queued uploads, the page of the
// files inside one folder transfer, the two tab buttons with their counts,
// the shut-down switch and the speed-limit notice. The controller listens to
// the transfer list model and feeds whichever of its two virtual lists is
// shown; the rows are built from their layouts only for visible positions
// (trans_list_rows.cpp), and the user's actions on rows, buttons and the
// context menu end in calls of the model (trans_list_actions.cpp).

#include <initializer_list>
#include <memory>

#include "app/controller.h"
#include "core/setting_manager.h"
#include "kitext/list_ex.h"
#include "platform/kit/UIlib.h"
#include "transfer/uimodel/trans_ui_manager.h"

class CJsTransferManController : public CController, public ITransUIListener, public DuiLib::IListDataSource {
 public:
  // The model is the process-wide one unless a test gives its own.
  explicit CJsTransferManController(DuiLib::CPaintManagerUI* pm,
                                    std::shared_ptr<CTransUIManager> model = CTransUIManager::GetTransUIManager());
  ~CJsTransferManController() override;

  // Private message to the bound window: run "Cancel_button".
  static constexpr plat::UINT kMsgCancelSelected = 0x840;
  static constexpr int kRowHeight = 60;

  // ---- the controller
  void SetPaintManager();
  // Lets go of the window's controls: the window's WM_DESTROY and its
  // destructor (the controls go with the window object).
  void Unbind();
  void SwitchTransferList(int page);
  void UpdateTransferCount();
  void SetShutDownOption(bool on);
  void ApplyTaskFilter(int filter);
  void OpenFolderTask(std::shared_ptr<TransTaskContext> context, int index);
  void ShowFolderPage();
  void CloseFolderPage();

  // ---- the actions
  void OnNotify(DuiLib::TNotifyUI& msg, bool& handled);
  int OnHotKey(int id);
  // A key pressed in the family window: Delete deletes the selection (after
  // the question for unfinished tasks), Ctrl+A selects every row; only while
  // the task list is shown. True when the key was taken.
  bool OnPageKey(int vk, bool ctrl);
  void HandleFrameCommand(const DuiLib::CStdString& command);
  void ExecuteMenuCommand(const DuiLib::CStdString& name);

  // ---- ITransUIListener
  void ItemListChanged() override;
  void UIListChanged() override;
  void ItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) override;
  void SubItemListChanged() override;
  void SubItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) override;
  // Raised under the model's listener lock: the menu (and any question that
  // follows from it) is posted and runs after this call has returned.
  void ShowMenu(std::shared_ptr<unsigned long> mask) override;
  // "打开" or "打开文件夹" found no program to open it: the person is told
  // (after this call has returned, like the menu).
  void OpenFailed(std::shared_ptr<TransOpenFailure> failure) override;

  // ---- IListDataSource
  int GetItemCount() override;
  DuiLib::CControlUI* GetItemAt(int n) override;
  DuiLib::CControlUI* GetHeadItem() override { return nullptr; }
  // A row's task: the lists keep their selections on the tasks, whatever
  // rows come and go around them.
  std::weak_ptr<const void> GetItemKey(int n) override;

  // ---- rows
  DuiLib::CControlUI* GetSubItemAt(int n);
  void FillItemRow(DuiLib::CControlUI* row, const std::shared_ptr<TransTaskContext>& context, bool refresh);
  void FillSubItemRow(DuiLib::CControlUI* row, const std::shared_ptr<TransTaskContext>& context, bool refresh);
  void FillTipRow(DuiLib::CControlUI* row, int count);
  void FillSubTipRow(DuiLib::CControlUI* row, int count);
  static std::wstring MakeThumbnailImage(const std::wstring& path);

  // What the page shows (tests and the window).
  int Filter() const { return m_filter; }
  int Page() const { return m_page; }
  const std::shared_ptr<TransTaskContext>& OpenFolder() const { return m_openFolder; }
  DuiLib::CListUIEx* MainList() const { return m_mainList; }
  DuiLib::CListUIEx* SubList() const { return m_subList; }

 private:
  bool Visible(DuiLib::CControlUI* c) const { return c && c->IsVisible(); }
  // Whether the visible main list has a row, or will have one once the
  // model answers a filter change.
  bool MainListHasRows();
  plat::HWND Window() const;
  DuiLib::CControlUI* BuildRow(const wchar_t* layout) const;
  DuiLib::CControlUI* Sub(DuiLib::CControlUI* parent, const wchar_t* name) const;
  // The controls both row layouts share.
  struct RowParts {
    DuiLib::CControlUI *status = nullptr, *cell = nullptr, *hold = nullptr, *name = nullptr, *inside = nullptr,
                       *size = nullptr, *speed = nullptr, *state = nullptr, *limit = nullptr, *circle = nullptr,
                       *error = nullptr, *finish = nullptr;
  };
  // False when the row lacks its frame or there is no task; a row being
  // built (not refreshed) also gets the task's thumbnail.
  bool FindRowParts(DuiLib::CControlUI* row, const std::shared_ptr<TransTaskContext>& context, bool refresh,
                    RowParts& parts) const;
  void FillTip(DuiLib::CControlUI* row, int count);
  // A row of either list for a model item: a tip row, a task row, or null.
  DuiLib::CControlUI* MakeRow(const std::shared_ptr<TransTaskItem>& item, bool sub);
  // Shows the parts of a task row its state calls for and hides the others
  // (a folder's file row: subRow); false when the state leaves the size text
  // alone.
  static bool ShowStateParts(const RowParts& parts, const std::shared_ptr<TransTaskContext>& context,
                             int32_t internal, TransUIState uiState, bool subRow);
  // Fills the size text and the circle of a file row; false when the state
  // leaves the size alone.
  void FillFileProgress(DuiLib::CControlUI* size, DuiLib::CControlUI* circle,
                        const std::shared_ptr<TransTaskContext>& context, int uiState, bool writeSize);
  // The row's hover buttons as its state allows: those that apply show while
  // the pointer is over the row, the others stay hidden.
  static void SyncHoverButtons(DuiLib::CControlUI* row, DuiLib::CControlUI* cell,
                               std::initializer_list<DuiLib::CControlUI*> buttons);
  // A button inside a row acts on that row: it becomes the selection unless
  // it is part of it already (or, with alone, in every case).
  static void SelectRowOf(DuiLib::CControlUI* button, DuiLib::CListUIEx* list, bool alone = false);
  // The shown row of a list that shows the changed task: the row at the
  // change's index while that index holds the task, else the task's row
  // now; null when the task is out of view (or gone).
  DuiLib::CControlUI* ShownRowOf(DuiLib::CListUIEx* list, int index, const std::shared_ptr<TransTaskContext>& context);
  // The open folder's row in the main list as the model has it now (the
  // main list, hidden under the folder page, hears nothing of the changes
  // meanwhile); -1 when it has none.
  int OpenFolderRow();

  void OnMainListNotify(DuiLib::TNotifyUI& msg, bool& handled);
  void OnSubListNotify(DuiLib::TNotifyUI& msg, bool& handled);
  std::shared_ptr<TransTaskContextList> GetSelectedContexts();
  void StartSelected();
  void PauseSelected();
  void StartAll();
  void PauseAll();
  void ClearAll();
  void DeleteSelected();
  void OpenSelectedItem(int action);
  void OpenSelectedSubItem(int action);
  bool CheckLocalFileExists(const std::shared_ptr<TransTaskContext>& context);
  static bool HasUnfinishedTask(const TransTaskContextList& tasks);
  // Asks before a delete; false unless the user said OK (a box that cannot
  // be shown deletes nothing).
  bool Confirm(const wchar_t* text);
  void OnItemDoubleClick();
  void OnSubItemDoubleClick();
  void OpenSelectedFolderTask();
  void ActOnOpenFolder(std::shared_ptr<TransTaskContext> context, int action);
  void ResumeSelectedSubItem();
  void RunMenu(unsigned long mask);

  std::shared_ptr<CTransUIManager> m_model;
  DuiLib::CPaintManagerUI* m_pm;
  std::shared_ptr<CSettingManager> m_settings;
  int m_itemCount = 0;
  // The main list was emptied for a filter change and the model's rows have
  // not come yet.
  bool m_awaitingRows = false;
  DuiLib::CListUIEx* m_mainList = nullptr;
  DuiLib::CListUIEx* m_subList = nullptr;
  DuiLib::CTabLayoutUI* m_pages = nullptr;
  DuiLib::COptionUI* m_shutdown = nullptr;
  DuiLib::CControlUI* m_folderName = nullptr;
  DuiLib::COptionUI* m_uploadTab = nullptr;
  DuiLib::COptionUI* m_finishedTab = nullptr;
  DuiLib::CControlUI* m_limitSpeed = nullptr;
  int m_filter = -1;
  int m_page = 0;
  std::shared_ptr<TransTaskContext> m_openFolder;
  // Posted menus run only while the controller lives.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
