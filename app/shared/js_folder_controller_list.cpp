// The folder controller's answers to its window's list notifications:
// header clicks, the selection count, the context menu and its commands,
// the type filter menu, the view switch, the breadcrumb's home and back
// buttons, the name edit's buttons and the operation buttons.
#include <cstdint>
#include <memory>

#include "app/shared/file_menus.h"
#include "app/shared/folder_list_rows.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/list_view_controller.h"
#include "app/wnd_manager.h"

using namespace DuiLib;

namespace {

// Turns list notifications, toolbar clicks and menu picks into calls on the controller.
// OnListNotify handles header clicks by themselves, updates the count and buttons on selection
// changes, and matches clicks by control name or pointer. Menu picks come back as item names,
// which RunMenuCommand or ShowTypeMenu maps to an action. Sorting and filtering keep the model,
// the sort icon, the filter button and the search edit in step, while the view switch and the way
// up also involve the shared view stack.
constexpr int kCodeItemSelect = 192;
constexpr int kCodeHeaderClick = 195;
constexpr int kCodeItemRightClick = 199;
constexpr int kCodeItemUnselect = 204;

bool SenderNamed(const TNotifyUI& msg, const wchar_t* name) {
  return msg.pSender && msg.pSender->GetName() == name;
}

// The filter the type button names.
int FilterOfButtonText(const CStdString& text) {
  // Starts at 1 because 0 is the answer for any text that matches none of the looks 1 to 4, which
  // includes the unfiltered state.
  for (int filter = 1; filter < 5; ++filter)
    if (text == kFilterButtonLooks[filter].text) return filter;
  return 0;
}

// The filter menu's items, each with its filter type.
const struct {
  // The filter number doubles as the index into kFilterButtonLooks and as the FILE_MEDIA_TYPE
  // value, so all three must keep the same numbering.
  const wchar_t* item;
  int filter;
} kFilterItems[] = {
    {L"menu_screen_all", 0},   {L"menu_screen_image", 1},    {L"menu_screen_music", 2},
    {L"menu_screen_video", 3}, {L"menu_screen_document", 4},
};

}  // namespace

void CJsFolderController::OnListNotify(TNotifyUI& msg) {
  if (!PageShown()) return;
  if (msg.nCode == kCodeHeaderClick) {
    OnHeaderClick(msg);
    return;
  }
  // The count and the buttons are both recomputed from the list's current selection, so selecting
  // and unselecting need no separate handling.
  if (msg.nCode == kCodeItemSelect || msg.nCode == kCodeItemUnselect) {
    UpdateSelectedCount();
    // The operation buttons follow the selection, not only the list loads.
    UpdateSelectionButtons();
  }
  if (msg.nCode == kCodeItemRightClick) ShowContextMenu();
  // From here on only clicks with a sender matter; the pointer comparisons below rely on it being
  // non-null.
  if (msg.sType != L"click" || !msg.pSender) return;
  CControlUI* sender = msg.pSender;
  if (SenderNamed(msg, L"corphome")) GoToPathLevel(0);
  else if (SenderNamed(msg, L"backbtn")) GoUpOneLevel();
  else if (m_filterBtn && sender == m_filterBtn) ShowTypeMenu();
  else if (m_viewModeBtn && sender == m_viewModeBtn) SwitchViewMode();
  else if (SenderNamed(msg, L"cancelrename")) EndItemEdit();
  else if (SenderNamed(msg, L"confirmrename")) ConfirmRename();
  else if (SenderNamed(msg, L"savebtn")) ShowSaveFileTip();
  else if (SenderNamed(msg, L"downloadbtn")) DownloadItems();
  else if (SenderNamed(msg, L"deletebtn")) ConfirmDeleteSelection();
  else if (SenderNamed(msg, L"renamebtn")) BeginRename();
}

void CJsFolderController::OnHeaderClick(TNotifyUI& msg) {
  int type = 0;
  if (SenderNamed(msg, L"list_file_name")) type = 1;
  else if (SenderNamed(msg, L"list_file_size")) type = 2;
  else if (SenderNamed(msg, L"list_file_data")) type = 3;
  if (type != 0 && m_folderManager) {
    // The type is set before the order is read, since setting the type already in force flips the
    // order and the icon must show the result.
    m_folderManager->SetSortType(static_cast<SortType>(type));
    SetSortIcon(type, m_folderManager->GetSortOrder());
    ResetFilterButton();
    ClearSearchEdit();
  }
}

void CJsFolderController::ShowContextMenu() {
  if (!m_pm || !m_folderManager) return;
  auto selection = std::make_shared<IndexList>();
  // The selection comes from the list of the current view mode; its pointer may be null, and then
  // no menu is shown.
  if (m_viewMode == 0) {
    if (!m_detailList) return;
    for (int index : folderrows::IndicesOf(m_detailList->GetSelArray())) selection->push_back(index);
  } else if (m_viewMode == 1) {
    if (!m_iconList) return;
    for (int index : folderrows::IndicesOf(m_iconList->GetSelArray())) selection->push_back(index);
  } else {
    return;
  }
  // The mask decides what the menu offers. For role 3 the bits 0x800, 0x400, 0x10 and 0x4 are
  // cleared, together 0xC14: a mask of 0x54 becomes 0x40.
  std::uint32_t mask = static_cast<std::uint32_t>(m_folderManager->GetActions(selection, 0));
  // Ordinary members may not change the space.
  if (m_traits.memberRoleLimits && CFileListSourceBase::CurrentUserRole() == 3) mask &= ~std::uint32_t{0x800 | 0x10 | 0x4 | 0x400};
  plat::POINT cursor{};
  plat::GetCursorPos(&cursor);
  std::wstring picked;
  {
    // The inner block destroys the menu object before the picked command runs.
    CMyFileMenu menu(nullptr);
    picked = menu.Show(nullptr, cursor.x, cursor.y, 1, mask).GetData();
  }
  if (picked.empty()) return;
  // The command may replace the model; this one lives until it returns.
  std::shared_ptr<IFolderManager> keep = m_folderManager;
  RunMenuCommand(picked);
}

// Each name is compared exactly, and a name that matches none does nothing. Several commands are
// shared with the toolbar and the hotkeys, so a change in one of these methods affects those paths
// too.
void CJsFolderController::RunMenuCommand(const std::wstring& picked) {
  if (picked == L"menu_preview") PreviewSelectedPictures();
  else if (picked == L"menu_open") DoOpenFocusedItem();
  else if (picked == L"menu_download") DownloadItems();
  else if (picked == L"menu_share") PreviewFocusedItem();
  else if (picked == L"menu_setstart") OnSetStart();
  else if (picked == L"menu_cancelstart") OnCancelStart();
  else if (picked == L"menu_refresh") CancelSearch();
  else if (picked == L"menu_save") ShowSaveFileTip();
  else if (picked == L"menu_cut") CutSelection();
  else if (picked == L"menu_copy" || picked == L"menu_copytogroupspace") CopySelection();
  else if (picked == L"menu_paste") PasteSelection();
  else if (picked == L"menu_create") StartNewFolder();
  else if (picked == L"menu_rename") BeginRename();
  else if (picked == L"menu_delete") ConfirmDeleteSelection();
  else if (picked == L"menu_setgroupspace") SetSelectionAsGroupSpace();
  else if (picked == L"menu_sorttype_name") SortByType(1);
  else if (picked == L"menu_sorttype_size") SortByType(2);
  else if (picked == L"menu_sorttype_data") SortByType(3);
  else if (picked == L"menu_sorttype_type") SortByType(4);
  else if (picked == L"menu_asc") SortInOrder(0);
  else if (picked == L"menu_desc") SortInOrder(1);
}

void CJsFolderController::SortByType(int sortType) {
  if (!m_folderManager) return;
  ResetFilterButton();
  ClearSearchEdit();
  // StartLoading may disable the lists and detach the model from the view stack. For type 1 this
  // happens before the model is asked to sort, for the other types after it.
  if (sortType == 1) {
    StartLoading(false);
    m_folderManager->SetSortType(static_cast<SortType>(sortType));
  } else {
    m_folderManager->SetSortType(static_cast<SortType>(sortType));
    StartLoading(false);
  }
  SetSortIcon(sortType, m_folderManager->GetSortOrder());
}

void CJsFolderController::SortInOrder(int sortOrder) {
  if (!m_folderManager) return;
  ResetFilterButton();
  ClearSearchEdit();
  // The filter button and the search edit have already been reset here, even when the order is the
  // wanted one. With order 0 in force, asking for 0 stops here; asking for 1 goes on and flips it.
  if (static_cast<int>(m_folderManager->GetSortOrder()) == sortOrder) return;
  // Setting the type already in force reverses the order.
  const SortType type = m_folderManager->GetSortType();
  m_folderManager->SetSortType(type);
  StartLoading(false);
  SetSortIcon(type, sortOrder);
}

void CJsFolderController::ShowTypeMenu() {
  if (!m_filterBtn) return;
  const int current = FilterOfButtonText(m_filterBtn->GetText());
  const plat::RECT pos = m_filterBtn->GetPos();
  // The menu opens 9 to the left of the button's left edge and 3 above its bottom: left 200 and
  // bottom 40 give (191, 37), which is then converted to screen coordinates.
  plat::POINT at{pos.left - 9, pos.bottom - 3};
  if (HostIsWindow()) plat::ClientToScreen(m_host, &at);
  std::wstring picked;
  {
    CScreenMenu menu(nullptr);
    picked = menu.Show(nullptr, at.x, at.y, current).GetData();
  }
  // Closing the menu without a choice leaves both the button and the filter as they were.
  if (picked.empty()) return;
  for (const auto& item : kFilterItems) {
    if (picked != item.item) continue;
    SetButtonLook(m_filterBtn, kFilterButtonLooks[item.filter]);
    FilterByMediaType(static_cast<FILE_MEDIA_TYPE>(item.filter));
    return;
  }
}

void CJsFolderController::SwitchViewMode() {
  if (m_viewMode != 0 && m_viewMode != 1) return;
  // The button names the view a click switches to.
  if (m_viewMode == 0)
    SetButtonLook(m_viewModeBtn, kListModeButtonLook);
  else
    SetButtonLook(m_viewModeBtn, kIconModeButtonLook);
  // An open name edit is ended while m_viewMode still names the view that holds it.
  EndItemEdit();
  m_viewMode = m_viewMode == 0 ? 1 : 0;
  // The stack gets the new mode first; the two updates after it read m_viewMode to choose the list
  // whose selection they use.
  Views().SetViewMode(m_viewMode);
  UpdateSelectionButtons();
  UpdateSelectedCount();
}

void CJsFolderController::GoUpOneLevel() {
  if (!m_folderManager) return;
  CListViewController& views = Views();
  // A popped model can be shown again as it is. When none comes back, the current model is kept
  // and is told so through the flag.
  std::shared_ptr<IFolderManager> shown = views.PopView();
  m_detailList = views.GetCurDetailList();
  m_iconList = views.GetCurIconList();
  browser::RefreshListPointers();
  ResetFilterButton();
  bool flag = true;
  if (shown) {
    UpdateSelectedCount();
    flag = false;
  }
  m_folderManager->DoNavigationGoBack(flag);
  if (!flag) {
    m_folderManager = shown;
    // The filter button was reset above, so a model left in a filtered state has to fetch its list
    // again. An unfiltered one keeps its rows and only requests thumbnails.
    if (shown->IsFiliterFile()) {
      if (IsPageModel(shown)) ModelUpdateFileList(shown, 0);
      StartLoading(false);
    } else if (IsPageModel(shown)) {
      ModelRequestThumbnails(shown, ReqThumbnail_Folder);
    }
    // Runs after m_folderManager has been replaced, so the lists and the label take their data
    // from the model now shown.
    BindListDataSources();
    RefreshPathLabel();
  }
  UpdateSelectionButtons();
}
