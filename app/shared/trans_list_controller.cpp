// The transfer page's controller: binding, filters, tab counts, the folder
// page and the model's list events (see trans_list_controller.h).
#include "app/shared/trans_list_controller.h"

#include <cstdio>

#include "app/manager_holder.h"
#include "core/counters.h"
#include "core/log.h"
#include "core/strutil.h"
#include "transfer/uimodel/trans_ui_date_item.h"

using namespace DuiLib;

namespace {

// "正在传输" / "已完成" with the count: "(n)" up to 999, "(999+)" above.
std::wstring CountedTabText(const wchar_t* label, int count) {
  std::wstring text = label;
  // 999 gives "(999)" and 1000 gives "(999+)"; zero or less leaves the bare label.
  if (count >= 1000) {
    text += L"(999+)";
  } else if (count > 0) {
    text += L"(" + std::to_wstring(count) + L")";
  }
  return text;
}

// Looks a control up by name and checks its class. A missing control and one of another class both
// give null, so the layout may lack any of them as long as users of the pointer test it. pm itself
// must not be null.
template <class T>
T* FindAs(CPaintManagerUI* pm, const wchar_t* name) {
  return dynamic_cast<T*>(pm->FindControl(name));
}

}  // namespace

CJsTransferManController::CJsTransferManController(CPaintManagerUI* pm, std::shared_ptr<CTransUIManager> model)
    : m_model(std::move(model)), m_pm(pm) {
  // From here on model events can arrive, even before SetPaintManager has found the controls; the
  // handlers therefore test the list pointers.
  if (m_model) m_model->AddTransUIListener(this);
}

// The alive flag drops first, so a posted menu that still holds the token sees false. The model
// must stop calling this object before its members go.
CJsTransferManController::~CJsTransferManController() {
  *m_alive = false;
  if (m_model) m_model->RemoveTransUIListener(this);
  // The controls are the window's; it lets them go through Unbind.
}

void CJsTransferManController::Unbind() {
  // The lists may outlive the controller by a moment: they must not ask it.
  if (m_mainList && m_mainList->GetDataSource() == this) m_mainList->SetListDataSource(nullptr, false);
  // A list that has since been given another data source is left as it is.
  if (m_subList && m_subList->GetDataSource() == this) m_subList->SetListDataSource(nullptr, false);
  m_mainList = m_subList = nullptr;
  m_pages = nullptr;
  m_shutdown = m_uploadTab = m_finishedTab = nullptr;
  m_folderName = m_limitSpeed = nullptr;
  // Clearing m_pm is what makes OnNotify, OnPageKey and HandleFrameCommand do nothing from now on.
  // The model listener stays registered until the destructor.
  m_pm = nullptr;
}

plat::HWND CJsTransferManController::Window() const { return m_pm ? m_pm->GetPaintWindow() : nullptr; }

void CJsTransferManController::SetPaintManager() {
  if (m_pm) {
    m_mainList = FindAs<CListUIEx>(m_pm, L"transferuplist");
    m_subList = FindAs<CListUIEx>(m_pm, L"transferfolderuplist");
    m_pages = FindAs<CTabLayoutUI>(m_pm, L"switchtranslist");
    m_folderName = m_pm->FindControl(L"foldeup_name");
    m_uploadTab = FindAs<COptionUI>(m_pm, L"backup_upload");
    m_finishedTab = FindAs<COptionUI>(m_pm, L"backup_finished");
    m_limitSpeed = m_pm->FindControl(L"limitspeed");
    m_shutdown = FindAs<COptionUI>(m_pm, L"shutdown");
    // Brings the button in line with the stored switch, which may have been set before this window
    // existed.
    if (m_shutdown) m_shutdown->Selected(CShutDownManager().GetShutDownSwitch(), true, true);
  }
  m_itemCount = 0;
  // The settings are fetched once; a later call with m_settings already set leaves the speed
  // notice as it is.
  if (!m_settings) {
    m_settings = CManagerHolder::GetInstance().GetSettingManager();
    if (m_settings && m_limitSpeed) {
      std::shared_ptr<TransSetItem> set = m_settings->GetTransSetItem();
      // The notice shows only when both limits are set; an upload limit alone, or no settings
      // item, hides it.
      m_limitSpeed->SetVisible(set && set->uploadLimit && set->downloadLimit);
    }
  }
  // Must follow the lookups above: ApplyTaskFilter empties the main list through m_mainList.
  SwitchTransferList(0);
}

void CJsTransferManController::SwitchTransferList(int page) {
  // -1 means "the same page again". It is never stored in m_page, so the inner call can't recurse
  // further.
  if (page == -1) {
    SwitchTransferList(m_page);
    return;
  }
  m_page = page;
  if (page == 0) {
    ApplyTaskFilter(7);
    if (m_pages) m_pages->SelectItem(0, true);
  } else if (page == 2) {
    // Page 2 sets no filter here; it just activates the finished tab.
    if (m_pm && m_finishedTab) m_finishedTab->Activate();
  }
}

void CJsTransferManController::ApplyTaskFilter(int filter) {
  if (!m_model) return;
  // -1 marks that no filter has been chosen yet. Asking for -1 in that state ends here, but once a
  // filter is set, -1 goes on to the model like any other value.
  if (m_filter == -1) {
    m_filter = filter;
    if (filter == -1) return;
  } else {
    m_filter = filter;
  }
  // Filter 1 also serves as the way back from the folder page. The main list has to be visible
  // before the next block, which empties it only when it is shown.
  if (filter == 1 && m_mainList && m_subList && m_pages && !m_mainList->IsVisible()) {
    m_mainList->SetVisible(true);
    m_pages->SelectItem(0, true);
  }
  if (Visible(m_mainList)) {
    m_mainList->SetEnabled(true);
    m_mainList->SetListDataSource(nullptr, true);
    m_itemCount = 0;
    // Set before the model is called: should the answer come during SetTaskFilter, ItemListChanged
    // clears the flag, and setting it afterwards would leave it stuck at true.
    m_awaitingRows = true;
  }
  m_model->SetTaskFilter(filter);
}

void CJsTransferManController::UpdateTransferCount() {
  if (!m_uploadTab || !m_model) return;
  m_uploadTab->SetText(CountedTabText(L"正在传输", m_model->GetTransUploadTaskCount()).c_str());
  if (m_finishedTab) m_finishedTab->SetText(CountedTabText(L"已完成", m_model->GetCompleteTask()).c_str());
}

void CJsTransferManController::SetShutDownOption(bool on) {
  if (m_shutdown) m_shutdown->Selected(on, true, true);
}

// ---- the folder page

void CJsTransferManController::OpenFolderTask(std::shared_ptr<TransTaskContext> context, int index) {
  if (!context) return;
  // Stored before ShowFolderPage, which takes the page's title from it.
  m_openFolder = std::move(context);
  if (m_model) m_model->DisplaySubItem(index, TransUIAction_ShowSubTasks);
  ShowFolderPage();
  // The data source is attached after the page is shown, because GetItemCount and GetItemKey
  // choose the folder's files by the visibility of m_subList.
  if (Visible(m_subList)) {
    m_subList->SetItemHeight(kRowHeight);
    m_subList->SetListDataSource(this, true);
    m_itemCount = 0;
  }
}

void CJsTransferManController::ShowFolderPage() {
  // Does nothing if the page is already up, so the title is written only on the way in.
  if (!m_subList || !m_pages || !m_folderName || m_subList->IsVisible()) return;
  if (m_mainList) m_mainList->SetVisible(false);
  m_subList->SetVisible(true);
  m_pages->SelectItem(1, true);
  if (m_openFolder) {
    const std::wstring name = Utf8ToWide(m_openFolder->GetTaskName());
    if (!name.empty()) m_folderName->SetText(name.c_str());
  }
}

void CJsTransferManController::CloseFolderPage() {
  if (!Visible(m_subList) || !m_openFolder) return;
  // Reset before the filter change: if that raises ItemListChanged, the handler finds no open
  // folder and doesn't try to close the page again.
  m_openFolder.reset();
  ApplyTaskFilter(1);
}

// ---- the model's events

void CJsTransferManController::ItemListChanged() {
  // The tabs count what the lists hold: every change of them may change the figures.
  UpdateTransferCount();
  if (!m_mainList) return;
  if (m_mainList->IsVisible()) {
    m_mainList->SetItemHeight(kRowHeight);
    m_mainList->SetListDataSource(this, false);
    // Refreshing from the current top index keeps the user's scroll position.
    m_mainList->RefreshListData(m_mainList->GetTopIndex(), true);
    m_awaitingRows = false;
  }
  // While the folder page covers the list, a folder that has completed or failed sends the user
  // back to the main list.
  if (!m_mainList->IsVisible() && m_openFolder) {
    const int32_t state = m_openFolder->GetState();
    if (state == TRANS_STATUS_COMPLETE || state == TRANS_STATUS_FAILED) CloseFolderPage();
  }
}

void CJsTransferManController::UIListChanged() {
  UpdateTransferCount();
  if (Visible(m_mainList)) m_mainList->RefreshListData(m_mainList->GetTopIndex(), true);
}

void CJsTransferManController::ItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) {
  // An in-place change adds or removes no row, so the tab texts are left alone.
  if (change && change->type != TransRowChange_InPlace) UpdateTransferCount();
  if (!change || !Visible(m_mainList)) return;
  switch (change->type) {
    case TransRowChange_Inserted: m_mainList->InsetDataAt(change->row); break;
    case TransRowChange_Removed: m_mainList->DeleteDataAt(change->row); break;
    case TransRowChange_InPlace:
      if (change->context) {
        // Only a row in view exists; one scrolled away is built afresh later.
        if (CControlUI* row = ShownRowOf(m_mainList, change->row, change->context))
          FillItemRow(row, change->context, true);
      }
      break;
    default: break;
  }
}

void CJsTransferManController::SubItemListChanged() {
  if (Visible(m_subList)) {
    m_subList->SetItemHeight(kRowHeight);
    m_subList->SetListDataSource(this, false);
    m_subList->RefreshListData(m_subList->GetTopIndex(), true);
  }
  m_itemCount = 0;
}

void CJsTransferManController::SubItemStateChanged(std::shared_ptr<TRANS_STATECHANGED> change) {
  if (!change || !Visible(m_subList)) return;
  // Before the change is applied, the listing is checked against the folder's state. If another
  // listing is needed, it is requested and this change is dropped, as its row number refers to the
  // old one.
  if (m_openFolder && m_model) {
    const TransUIAction sub = m_model->GetSubActionType();
    const TransUIState state = CTransUIDateItem::GetTransUIState(m_openFolder);
    const int row = OpenFolderRow();
    // A folder that is transferring again, say after a retry, switches from its failed files back
    // to its running ones.
    if (state == TransUIState_Transferring && sub != TransUIAction_ShowSubTasks) {
      if (row >= 0) {
        // DisplaySubItem takes the folder's row in the main list, so without a row (-1) no request
        // is made and the change is applied as usual.
        m_model->DisplaySubItem(row, TransUIAction_ShowSubTasks);
        return;
      }
    } else if (state == TransUIState_Failed) {
      if (row >= 0) {
        m_model->DisplaySubItem(row, TransUIAction_LoadFailedSubTasks);
        return;
      }
    }
  }
  switch (change->type) {
    case TransRowChange_Inserted:
      m_subList->InsetDataAt(change->row);
      m_subList->RefreshListData(0, true);
      break;
    case TransRowChange_Removed:
      m_subList->DeleteDataAt(change->row);
      if (m_openFolder && m_model) {
        const TransUIState state = CTransUIDateItem::GetTransUIState(m_openFolder);
        // The page closes once the folder is complete or removed and its last file has left the
        // list; either condition alone keeps it open.
        if ((state == TransUIState_Complete || state == TransUIState_Removed) && m_model->GetSubItemListSize() == 0) {
          CloseFolderPage();
          m_model->DisplaySubItem(-1, TransUIAction_ShowSubTasks);
        }
      }
      break;
    case TransRowChange_InPlace:
      if (change->context) {
        if (CControlUI* row = ShownRowOf(m_subList, change->row, change->context))
          FillSubItemRow(row, change->context, true);
      }
      break;
    default: break;
  }
}

CControlUI* CJsTransferManController::ShownRowOf(CListUIEx* list, int index,
                                                const std::shared_ptr<TransTaskContext>& context) {
  // The index may be out of date by the time the change arrives, so the task found there is
  // compared by address. If the change says row 12 but the task now stands at 13, then 13 is used,
  // and with top index 10 that is shown row 3.
  if (GetItemKey(index).lock().get() != context.get()) {
    const int now = list->FindItemKey(context);
    LogInfo(L"transfer list: a change for row %d is the task of row %d\n", index, now);
    index = now;
  }
  return index < 0 ? nullptr : list->GetItemAt(index - list->GetTopIndex());
}

int CJsTransferManController::OpenFolderRow() {
  if (!m_model || !m_openFolder) return -1;
  const int rows = m_model->GetItemListSize();
  // Compares the task objects themselves, not names, so two folders with the same name aren't
  // confused.
  for (int row = 0; row < rows; ++row)
    if (m_model->GetTaskItemContext(row) == m_openFolder) return row;
  return -1;
}

// ---- the data source

std::weak_ptr<const void> CJsTransferManController::GetItemKey(int n) {
  if (!m_model) return {};
  // Has to choose between the lists by the same test as GetItemCount, or keys and counts would
  // describe different lists. The weak pointer identifies the task without keeping it alive.
  return Visible(m_subList) ? m_model->GetTaskSubItemContext(n) : m_model->GetTaskItemContext(n);
}

int CJsTransferManController::GetItemCount() {
  // Without a model the last known count is returned.
  if (!m_model) return m_itemCount;
  m_itemCount = Visible(m_subList) ? m_model->GetSubItemListSize() : m_model->GetItemListSize();
  return m_itemCount;
}
