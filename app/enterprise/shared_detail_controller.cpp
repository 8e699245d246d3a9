/*
 * Runs the co-share folder page on top of CJsFolderController, giving it the page's control names
 * and limits and routing input and model calls. The paint manager comes first, then BindControls,
 * then a model through SetFolderManager; OpenShareRoot builds the first view and asks that model
 * for its files. Whatever changes the view stack here is followed by TakeCurrentLists, which
 * renews the cached list pointers. The first breadcrumb level is the co-share list on another
 * page, so going there switches pages instead of popping a view.
 */
#include "app/enterprise/shared_detail_controller.h"

#include <string>

#include "app/enterprise/share_list_view_controller.h"
#include "app/enterprise/share_space_model.h"
#include "app/wnd_manager.h"
#include "core/strutil.h"
#include "folders/share_folder_manager.h"
#include "kitext/icon_list.h"
#include "kitext/list_ex.h"
#include "kitext/wnd_fram.h"
#include "platform/kit/ui_animation.h"
#include "platform/win/window.h"

using namespace DuiLib;

namespace {

// The traits hold this function, not the stack itself, so the stack is not created until something
// asks for it.
CListViewController& ShareViews() { return CShareListViewController::GetInstance(); }

// modelKind matches the root attribute that ShareSpace requires, and page is the "switchmode"
// index that OnListNotify compares with the selected one. The two happen to be equal but mean
// different things.
const FolderPageTraits kSharedFolderPage = {
    .modelKind = 2,
    .page = 2,
    .views = &ShareViews,
    .rebindTimer = CSharedDetailController::kShareRebindTimer,
    .renameEditTimer = CSharedDetailController::kShareRenameEditTimer,
    .dirLabel = L"sharedirlab",
    .searchEdit = L"sharesearchedit",
    .searchBtn = L"sharesearchbtn",
    .filterBtn = L"sharefilterbtn",
    .viewModeBtn = L"shareviewmode",
    .saveBtn = L"sharesavebtn",
    .downloadBtn = L"sharedownloadbtn",
    .deleteBtn = L"sharedeletebtn",
    .renameBtn = L"sharerenamebtn",
    .listLoading = L"sharefilelistLoading",
    .listLoadingGif = L"sharefilelistLoadinggif",
    .otherLoading = {L"filelistLoading", L"signLoading"},
    .otherLoadingGif = {L"filelistLoadinggif", L"sharelistloadinggif"},
    .memberRoleLimits = false,
    .makesDownloadFolder = false,
    .newModelHidesOtherLoading = false,
    .searchHidesOtherLoading = true,
    .thumbnailNeedsHiddenDetail = false,
    .pathLabelDisablesAtRoot = false,
    .homeFollowsPath = false,
};

// A message without a sender matches no name.
bool SharedSenderIs(const TNotifyUI& msg, const wchar_t* name) {
  return msg.pSender && msg.pSender->GetName() == name;
}

// Null for a missing control or one of another kind, so callers test only the result.
CTabLayoutUI* AsTabs(CControlUI* control) {
  return control ? static_cast<CTabLayoutUI*>(control->GetInterface(L"TabLayout")) : nullptr;
}

COptionUI* AsOption(CControlUI* control) {
  return control ? static_cast<COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

}  // namespace

CSharedDetailController::CSharedDetailController() : CJsFolderController(kSharedFolderPage, false) {}

// The base leaves every model, the action tips, the locate manager and the
// document-preview notifier.
CSharedDetailController::~CSharedDetailController() = default;

// ---- wiring

void CSharedDetailController::SetPaintManager(CPaintManagerUI* pm) { m_pm = pm; }

// The item sources receive the paint manager even when it is null, but the lookups need a real
// one, so SetPaintManager has to run before this.
void CSharedDetailController::BindControls() {
  m_detailSource.SetPaintManager(m_pm);
  m_iconSource.SetPaintManager(m_pm);
  if (!m_pm) return;
  BindPageControls(m_pm);
  m_shareManagerOpt = m_pm->FindControl(L"sharemanageropt");
  m_viewTabs = m_pm->FindControl(L"sharefilelisttab");
}

// Null is ignored, so this cannot be used to clear the model. The parameter holds its own
// reference, which keeps the model alive when the current one is passed again: the slots are
// emptied first, then it is stored and listened to anew.
void CSharedDetailController::SetFolderManager(std::shared_ptr<IFolderManager> manager) {
  if (!manager) return;
  for (std::shared_ptr<IFolderManager>* slot : {&m_prevFolderManager, &m_folderManager}) {
    if (*slot && (*slot)->GetRootFolderAttribute() == 2) ReleaseModel(*slot);
    // Any other model stays among the heard ones, which the destructor leaves.
    slot->reset();
  }
  m_folderManager = std::move(manager);
  ListenTo(m_folderManager);
}

// Call this after each change of the view stack. Otherwise OnHotKey would test the visibility of
// lists that belong to an earlier view.
void CSharedDetailController::TakeCurrentLists() {
  m_detailList = Views().GetCurDetailList();
  m_iconList = Views().GetCurIconList();
}

// Starts the page over at the co-share's root. The stack is reset before its tab pages are
// removed, and Init then works on the emptied layout. The lists are taken before the files are
// requested, so an answer that comes at once meets the new lists and not the old ones.
void CSharedDetailController::OpenShareRoot() {
  if (!m_folderManager) return;
  CListViewController& views = Views();
  views.Reset();
  // The model gives wide text, while the view stack's keys are UTF-8.
  const std::string root = WideToUtf8(ShareSpace(m_folderManager).GetCurShareRootFolderID());
  CTabLayoutUI* tabs = AsTabs(m_viewTabs);
  if (tabs) tabs->RemoveAll();
  views.Init(tabs, root);
  TakeCurrentLists();
  ModelUpdateFileList(m_folderManager, 0);
  ResetViewModeButton();
  ResetFilterButton();
  ClearSearchEdit();
}

void CSharedDetailController::ShowShareList() {
  if (COptionUI* option = AsOption(m_shareManagerOpt); option && !option->IsSelected()) {
    // The browser window shows the co-share list for its option.
    option->Selected(true);
    return;
  }
  // Reached when the option is missing or already selected; selecting it again would change
  // nothing, so the page is switched directly.
  if (CTabLayoutUI* pages = AsTabs(m_switchMode)) pages->SelectItem(1);
}

// Breadcrumb levels run one ahead of the view stack: level 1 is the co-share's root and shows view
// 0, and level 3 shows view 2. Level 0 leaves the page and keeps the views as they are.
void CSharedDetailController::GoToPathLevel(int level) {
  if (!m_folderManager) return;
  if (level == 0) {
    ShowShareList();
    return;
  }
  ResetFilterButton();
  // The breadcrumb starts at the co-share list, which has no view.
  std::shared_ptr<IFolderManager> shown = Views().PopToIndex(level - 1);
  TakeCurrentLists();
  ShowPathLevel(level, std::move(shown));
}

// Ids other than this page's two timers are refused before the base sees them, and false lets the
// window handle them elsewhere.
bool CSharedDetailController::OnTimer(plat::UINT_PTR id) {
  if (id != kShareRebindTimer && id != kShareRenameEditTimer) return false;
  return CJsFolderController::OnTimer(id);
}

// ---- input

void CSharedDetailController::OnListNotify(TNotifyUI& msg) {
  CTabLayoutUI* pages = AsTabs(m_switchMode);
  // Messages that arrive while another page is selected are not for this controller, and a missing
  // tab layout counts the same.
  if (!pages || pages->GetCurSel() != Traits().page) return;
  constexpr int kCodeItemSelect = 192;
  constexpr int kCodeHeaderClick = 195;
  constexpr int kCodeItemRightClick = 199;
  constexpr int kCodeItemUnselect = 204;
  if (msg.nCode == kCodeHeaderClick) {
    OnHeaderClick(msg);
    return;
  }
  // No return here, unlike the header click: the same message is still checked against the types
  // below.
  if (msg.nCode == kCodeItemSelect || msg.nCode == kCodeItemUnselect) {
    UpdateSelectedCount();
    UpdateSelectionButtons();
  }
  if (msg.nCode == kCodeItemRightClick) ShowContextMenu();
  if (msg.sType == L"click" && msg.pSender) {
    CControlUI* sender = msg.pSender;
    if (SharedSenderIs(msg, L"sharecorphome")) GoToPathLevel(0);
    else if (m_filterBtn && sender == m_filterBtn) ShowTypeMenu();
    else if (m_viewModeBtn && sender == m_viewModeBtn) SwitchViewMode();
    else if (SharedSenderIs(msg, L"cancelrename")) EndItemEdit();
    else if (SharedSenderIs(msg, L"confirmrename")) ConfirmRename();
    else if (SharedSenderIs(msg, L"shareuploadbtn")) UploadPickedPaths();
    else if (SharedSenderIs(msg, L"sharecreatefolderbtn")) StartNewFolder();
    else if (SharedSenderIs(msg, L"sharesavebtn")) ShowSaveFileTip();
    else if (SharedSenderIs(msg, L"sharedownloadbtn")) DownloadItems();
    else if (SharedSenderIs(msg, L"sharedeletebtn")) ConfirmDeleteSelection();
    else if (SharedSenderIs(msg, L"sharerenamebtn")) BeginRename();
    else if (SharedSenderIs(msg, L"sharerefreshbtn")) CancelSearch();
    else if (SharedSenderIs(msg, L"sharesearchbtn")) StartSearch(2);
    else if (SharedSenderIs(msg, L"sharebackbtn")) GoUpOneLevel();
  } else if (msg.sType == L"itemselect" && SharedSenderIs(msg, L"sharedirlab")) {
    // The browser window answers with GoToPathLevel, after the bar's own handling.
    if (HostIsWindow()) plat::PostMessageW(m_host, kMsgGoToPathLevel, msg.wParam, 0);
  } else if (msg.sType == L"itemdbclick") {
    // Opening an item may put another model in m_folderManager; this reference keeps the present
    // one alive until the call is done.
    std::shared_ptr<IFolderManager> keep = m_folderManager;
    DoOpenFocusedItem();
  }
}

void CSharedDetailController::RunMenuCommand(const std::wstring& picked) {
  // The commands of the user's own space have no place on a co-share.
  for (const wchar_t* other : {L"menu_share", L"menu_setstart", L"menu_cancelstart", L"menu_cut", L"menu_copy",
                               L"menu_paste", L"menu_setgroupspace", L"menu_copytogroupspace"})
    if (picked == other) return;
  CJsFolderController::RunMenuCommand(picked);
}

void CSharedDetailController::UploadPickedPaths() {
  IBrowserWnd* browser = CWndManager::GetInstance().GetMainWnd<IBrowserWnd>();
  if (!browser) return;
  std::shared_ptr<UploadPathList> paths = browser->PickUploadPaths();
  // The model is looked up only after the picker returns, so the upload goes to the folder that is
  // current then, not the one shown at the click. A null or empty choice uploads nothing.
  if (paths && !paths->empty() && m_folderManager) m_folderManager->DoUpload(paths);
}

void CSharedDetailController::GoUpOneLevel() {
  if (!m_folderManager) return;
  // Two entries mean the root is shown, so up leads to the co-share list. With three, the list,
  // the root and one folder, the base goes up a level; a missing path is left to the base too.
  std::shared_ptr<DirItemList> path = ModelBreadcrumb(m_folderManager);
  // The co-share list and the co-share's root: up leads out of the folder.
  if (path && path->size() == 2) {
    ShowShareList();
    return;
  }
  CJsFolderController::GoUpOneLevel();
}

// Returns 1 whether or not the key did anything. Keys are ignored unless the detail or the icon
// list is visible, so they cannot act on a hidden folder.
int CSharedDetailController::OnHotKey(int id, plat::LPARAM) {
  const bool listShown = (m_detailList && m_detailList->IsVisible()) || (m_iconList && m_iconList->IsVisible());
  if (!listShown) return 1;
  if (id == kHotKeyDelete) {
    std::shared_ptr<IndexList> selection = GetSelectedIndices();
    if (selection && !selection->empty() && m_folderManager) ConfirmDeleteSelection();
  } else if (id == kHotKeyEnter) {
    // Enter serves two purposes: with the focus in the search box it starts the search, otherwise
    // it confirms a rename.
    if (m_searchEdit && m_searchEdit->IsFocused()) StartSearch(2);
    else ConfirmRename();
  } else if (id == kHotKeyRefresh) {
    CancelSearch();
  } else if (id == kHotKeyBack) {
    BackspaceKey();
  }
  return 1;
}

void CSharedDetailController::OnFolderViewPushed() {
  if (IBrowserWnd* browser = CWndManager::GetInstance().GetMainWnd<IBrowserWnd>()) browser->RefreshListPointers();
}

// ---- the co-share model

bool CSharedDetailController::IsPageModel(const std::shared_ptr<IFolderManager>& model) {
  // Asks more than the root attribute: the model must also be of a type that ShareSpace can call.
  return static_cast<bool>(ShareSpace(model));
}

// The ShareSpace lives just for this call, while the caller's reference holds the model. A model
// that is no co-share makes the call do nothing.
void CSharedDetailController::ModelUpdateFileList(const std::shared_ptr<IFolderManager>& model,
                                                  UpdateFileListType type) {
  ShareSpace(model).UpdateFileList(type);
}

std::shared_ptr<DirItemList> CSharedDetailController::ModelBreadcrumb(const std::shared_ptr<IFolderManager>& model) {
  return ShareSpace(model).GetDirectoryItemList();
}

void CSharedDetailController::ModelRequestThumbnails(const std::shared_ptr<IFolderManager>& model,
                                                     ReqThumbnail_Mode mode) {
  ShareSpace(model).StartReqThumbnail(mode, nullptr);
}

// ---- listener slots

void CSharedDetailController::OnActionFail(std::shared_ptr<PARAM_ACTIONFAIL> param) {
  // failKind is settled before action: kind 1 stays silent, and kind 3 reports a name clash
  // whatever the action. For other kinds, action 0 hides the moving panel and reports a failed
  // delete, 0x1000000 reports a failed save, and the rest show nothing.
  if (!param || !m_folderManager) return;
  if (param->failKind == 1) return;
  if (param->failKind == 3) {
    PostBox(L"转存", param->itemKind == 1 ? L"存在同名文件" : L"存在同名文件夹");
  } else if (param->action == 0) {
    HideMovingPanel();
    PostBox(L"提示", L"删除失败");
  } else if (param->action == 0x1000000) {
    PostBox(L"提示", L"转存失败");
  }
}

// This page answers these events by doing nothing.
void CSharedDetailController::OnSearchServerFileFail(std::shared_ptr<SearchServerFileFailedInfo>) {}
void CSharedDetailController::OnBatchMoveFileFail(std::shared_ptr<BatchMoveFileFailedInfo>) {}
void CSharedDetailController::OnBatchPasteDeleteFileBegin(std::shared_ptr<PARAM_PASTEDELETESTART>) {}
void CSharedDetailController::OnHeartAction(std::shared_ptr<PARAM_HEARTACTION>) {}
void CSharedDetailController::OnMoveFolderSuccees(std::shared_ptr<PARAM_MOVESUCCEES>) {}
void CSharedDetailController::OnBatchMoveFolderSuccees(std::shared_ptr<PARAM_BATCHMOVESUCCEES>) {}
void CSharedDetailController::OnSetGroupSpace(unsigned long) {}
void CSharedDetailController::OnPasterFileSuccees(std::shared_ptr<PARAM_PASTERSUCCEES>) {}

void CSharedDetailController::ShowActionTips(std::shared_ptr<TipsTypeInfo> info) {
  if (!info) return;
  // Types outside 1 to 15 are kept as 0: 15 stays 15, while 16 becomes 0. Type and error flag are
  // stored before the checks below, so they are current even when the tips page is missing.
  m_tipType = info->type >= 1 && info->type <= 15 ? static_cast<int>(info->type) : 0;
  m_tipFailed = info->isError;
  if (!FindByName(L"action_tips_page") || info->type != TipsType_ListFailed) return;
  if (!m_listLoading || !m_listLoading->IsVisible()) return;
  // Only a failed list load gets this far. The animation is dealt with before its panel is hidden,
  // and a control that is no IUIAnimation is passed over.
  if (auto* gif = m_listLoadingGif ? dynamic_cast<IUIAnimation*>(m_listLoadingGif) : nullptr) gif->PasedAnimation(0);
  m_listLoading->SetVisible(false);
}

// A co-share lookup (it names its co-share) opens the located folder on this
// page; the folder page takes the others.
void CSharedDetailController::OnOpenCloudListInfo(std::shared_ptr<OpenCloudFolderRetInfo> info) {
  if (!info || info->coshareId.empty()) return;
  // Both a path and the found status are needed; otherwise the user is told, and the current page
  // and views stay as they were.
  if (!info->dirList || info->status != OpenCloudStatus_Found) {
    PostBox(L"提示", L"文件所在目录已被删除或移动。");
    return;
  }
  ShowPageForLocatedFolder();
  if (CTabLayoutUI* pages = AsTabs(m_switchMode)) pages->SelectItem(2);
  if (COptionUI* option = AsOption(m_shareManagerOpt); option && !option->IsSelected()) option->Selected(true, false, true);
  CListViewController& views = Views();
  views.Reset();
  // The stack starts at the first folder of the located path. An empty path or a null first entry
  // gives it an empty key.
  const auto& first = info->dirList->empty() ? nullptr : info->dirList->front();
  CTabLayoutUI* tabs = AsTabs(m_viewTabs);
  if (tabs) tabs->RemoveAll();
  views.Init(tabs, first ? first->folderId : std::string());
  TakeCurrentLists();
  // With no co-share open yet, the located one gets its model.
  if (!m_folderManager)
    SetFolderManager(std::make_shared<CShareFolderManager>(std::string(), info->coshareTopFolderId, info->coshareId));
  // Comes last because it gives info away, which the steps above still read, and because the path
  // needs the views and the model to be in place.
  SetFolderPath(std::move(info));
}
