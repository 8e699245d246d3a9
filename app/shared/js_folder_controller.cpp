/*
 * Sets up a cloud file list page and ties its folder model to the window's controls and timers.
 * The constructor makes or skips a default model and registers with the notifiers; SetPaintManager
 * later finds the controls and the host window, and until then control and timer work does
 * nothing. Models enter through ListenTo and leave through ReleaseModel, which keep the listener
 * registration and the record used by the destructor in step. The host window's timers come back
 * through OnTimer, which among other things attaches the model to the visible list. The names,
 * timer ids and view stack come from a traits table, so another page can reuse the same code.
 */
#include "app/shared/js_folder_controller.h"

#include <system_error>

#include "app/display_funcs.h"
#include "app/manager_holder.h"
#include "app/shared/deferred_message_box.h"
#include "app/shared/list_view_controller.h"
#include "core/pathutil.h"
#include "core/sorttype.h"
#include "folders/my_folder_manager.h"
#include "kitext/icon_list.h"
#include "kitext/list_ex.h"
#include "platform/kit/ui_animation.h"
#include "platform/win/window.h"

using namespace DuiLib;

namespace {

constexpr wchar_t kButtonImageRoot[] = L"buttonbkstatus";

// The traits store this function's address, not the object, so filling the table at start-up does
// not create the view controller; that waits for the first Views() call.
CListViewController& FolderPageViews() { return CListViewController::GetInstance(); }

}  // namespace

const FolderButtonLook kIconModeButtonLook = {L"图标", L"BUTTON_ICON_MODE_NORMAL", L"BUTTON_ICON_MODE_HOVER",
                                              L"BUTTON_ICON_MODE_CLICK"};
const FolderButtonLook kListModeButtonLook = {L"列表", L"BUTTON_LIST_MODE_NORMAL", L"BUTTON_LIST_MODE_HOVER",
                                              L"BUTTON_LIST_MODE_CLICK"};
// The pushed picture of the video filter keeps the key the skin file uses.
const FolderButtonLook kFilterButtonLooks[5] = {
    {L"全部", L"BUTTON_SCREEN_ALL_NORMAL", L"BUTTON_SCREEN_ALL_HOVER", L"BUTTON_SCREEN_ALL_CLICK"},
    {L"图片", L"BUTTON_SCREEN_IMAGE_NORMAL", L"BUTTON_SCREEN_IMAGE_HOVER", L"BUTTON_SCREEN_IMAGE_CLICK"},
    {L"音乐", L"BUTTON_SCREEN_MUSIC_NORMAL", L"BUTTON_SCREEN_MUSIC_HOVER", L"BUTTON_SCREEN_MUSIC_CLICK"},
    {L"视频", L"BUTTON_SCREEN_VIDEO_NORMAL", L"BUTTON_SCREEN_VIDEO_HOVER", L"BUTTON_SCREEEN_VIDEO_CLICK"},
    {L"文档", L"BUTTON_SCREEN_DOCMENT_NORMAL", L"BUTTON_SCREEN_DOCMENT_HOVER", L"BUTTON_SCREEN_DOCMENT_CLICK"},
};

// The designated initializers must keep the order of the struct's fields. In the two otherLoading
// arrays, entries with the same index are bound together as an overlay and its animation.
const FolderPageTraits kPersonalFolderPage = {
    .modelKind = 1,
    .page = 0,
    .views = &FolderPageViews,
    .rebindTimer = CJsFolderController::kRebindTimer,
    .renameEditTimer = CJsFolderController::kRenameEditTimer,
    .dirLabel = L"dirlab",
    .searchEdit = L"searchedit",
    .searchBtn = L"searchbtn",
    .filterBtn = L"filterbtn",
    .viewModeBtn = L"viewmode",
    .saveBtn = L"savebtn",
    .downloadBtn = L"downloadbtn",
    .deleteBtn = L"deletebtn",
    .renameBtn = L"renamebtn",
    .listLoading = L"filelistLoading",
    .listLoadingGif = L"filelistLoadinggif",
    .otherLoading = {L"signLoading", L"sharefilelistLoading"},
    .otherLoadingGif = {L"sharelistloadinggif", L"sharefilelistLoadinggif"},
    .memberRoleLimits = true,
    .makesDownloadFolder = true,
    .newModelHidesOtherLoading = true,
    .searchHidesOtherLoading = false,
    .thumbnailNeedsHiddenDetail = true,
    .pathLabelDisablesAtRoot = true,
    .homeFollowsPath = true,
};

CJsFolderController::CJsFolderController() : CJsFolderController(kPersonalFolderPage, true) {}

CJsFolderController::CJsFolderController(const FolderPageTraits& traits, bool makeDefaultModel) : m_traits(traits) {
  if (makeDefaultModel && !m_folderManager) {
    // The header's sort icon and the new model start from the same saved setting, so the arrow
    // shown agrees with the order the model was made with.
    const SortTypeInfo sort = CSortTypeSettingManager::Get().GetSortTypeInfo();
    Views().SetSortIcon(sort.sortType, sort.sortOrder);
    m_folderManager = std::make_shared<CMyFolderManager>(sort.sortType, sort.sortOrder, std::string());
    ListenTo(m_folderManager);
  }
  m_previewDocMan = CPreviewDocmentUIMan::GetPreviewDocmentUIMan();
  if (m_previewDocMan) m_previewDocMan->AddListener(this);
  if (!m_settingManager) m_settingManager = CManagerHolder::GetInstance().GetSettingManager();

  const std::wstring programFolder = CPaintManagerUI::GetInstancePath().str();
  const std::wstring skinFolder = programFolder + L"Skin/Dui/orvane";
  std::error_code ec;
  // create_directory makes one level only, so each parent has to come before its child. The
  // error_code form does not throw, and a folder that already exists is no error; the result is
  // not examined, so a failure here does not stop construction.
  std::filesystem::create_directory(ToFsPath(programFolder), ec);
  std::filesystem::create_directory(ToFsPath(programFolder + L"Skin"), ec);
  std::filesystem::create_directory(ToFsPath(programFolder + L"Skin/Dui"), ec);
  std::filesystem::create_directory(ToFsPath(skinFolder), ec);
  m_buttonImageFile = skinFolder + L"/MainButtonBk.xml";

  if (auto& tips = CActionToolTipsManager::Get()) tips->AddListener(this);
  if (auto& openList = COpenCloudListManager::Get()) openList->AddListener(this);
}

// Takes this object out of everything that could still call it. The two held models are released
// first, which also strikes them from m_heardModels, so the closing loop deals only with older
// models that someone else keeps alive; expired ones are skipped by lock().
CJsFolderController::~CJsFolderController() {
  ReleaseModel(m_prevFolderManager);
  if (m_previewDocMan) m_previewDocMan->RemoveListener(this);
  ReleaseModel(m_folderManager);
  if (auto& tips = CActionToolTipsManager::Get()) tips->RemoveListener(this);
  m_pm = nullptr;
  if (auto& openList = COpenCloudListManager::Get()) openList->RemoveListener(this);
  for (const auto& heard : m_heardModels)
    if (std::shared_ptr<IFolderManager> model = heard.lock()) RemoveFolderListener(model.get(), this);
}

// Dead entries are dropped on each call, so the list does not grow with every folder visited. A
// model that comes back is registered again but recorded once. The weak pointers keep the record
// from prolonging a model's life.
void CJsFolderController::ListenTo(const std::shared_ptr<IFolderManager>& model) {
  model->AddListener(this);
  std::erase_if(m_heardModels, [](const std::weak_ptr<IFolderManager>& heard) { return heard.expired(); });
  for (const auto& heard : m_heardModels)
    if (heard.lock() == model) return;
  m_heardModels.push_back(model);
}

// Takes the member itself by reference so that it ends up empty. The reset has to come last: the
// erase compares each record with model, and an emptied pointer would match the expired records
// instead of this one.
void CJsFolderController::ReleaseModel(std::shared_ptr<IFolderManager>& model) {
  if (!model) return;
  RemoveFolderListener(model.get(), this);
  std::erase_if(m_heardModels, [&](const std::weak_ptr<IFolderManager>& heard) { return heard.lock() == model; });
  model.reset();
}

CControlUI* CJsFolderController::FindByName(const wchar_t* name) const {
  return m_pm ? m_pm->FindControl(name) : nullptr;
}

// False while unbound, since m_host is then null, and also once the window is destroyed. The timer
// helpers rely on this and turn into no-ops.
bool CJsFolderController::HostIsWindow() const { return m_host && plat::IsWindow(m_host); }

void CJsFolderController::SetHostTimer(plat::UINT_PTR id, unsigned ms) {
  if (HostIsWindow()) plat::SetTimer(m_host, id, ms, nullptr);
}

void CJsFolderController::KillHostTimer(plat::UINT_PTR id) {
  if (HostIsWindow()) plat::KillTimer(m_host, id);
}

void CJsFolderController::PostBox(const std::wstring& title, const std::wstring& text, int buttonKind) {
  MessageBoxRequest request;
  request.owner = m_host;
  request.title = title;
  request.text = text;
  request.buttonKind = buttonKind;
  PostMessageBox(std::move(request));
}

// The kind is tested first, so the model is asked about searching only after it has passed as one
// of this page's models.
bool CJsFolderController::IsSearchModel() {
  return IsPageModel(m_folderManager) && m_folderManager->IsSearchFileManager() != 0;
}

bool CJsFolderController::IsPageModel(const std::shared_ptr<IFolderManager>& model) {
  return static_cast<bool>(PersonalSpace(model));
}

// Makes no check of its own: callers test IsPageModel first, as SetPaintManager does.
void CJsFolderController::ModelUpdateFileList(const std::shared_ptr<IFolderManager>& model, UpdateFileListType type) {
  PersonalSpace(model).UpdateFileList(type);
}

std::shared_ptr<DirItemList> CJsFolderController::ModelBreadcrumb(const std::shared_ptr<IFolderManager>& model) {
  PersonalSpace space(model);
  return space ? space.GetDirectoryItemList() : nullptr;
}

void CJsFolderController::ModelRequestThumbnails(const std::shared_ptr<IFolderManager>& model, ReqThumbnail_Mode mode) {
  PersonalSpace(model).StartReqThumbnail(mode, nullptr);
}

// A "switchmode" control without a TabLayout interface also counts as showing the page, so a
// window without tabs behaves as if this page were in front.
bool CJsFolderController::PageShown() const {
  if (!m_switchMode) return true;
  auto* tabs = static_cast<CTabLayoutUI*>(m_switchMode->GetInterface(L"TabLayout"));
  return !tabs || tabs->GetCurSel() == m_traits.page;
}

// The stored pointers belong to the window, not to this object. A name the window lacks leaves
// null, which the code using that control has to allow for. A null manager returns at once.
void CJsFolderController::BindPageControls(CPaintManagerUI* pm) {
  if (!pm) return;
  m_dirLabel = pm->FindControl(m_traits.dirLabel);
  m_switchMode = pm->FindControl(L"switchmode");
  m_tips.Bind(pm);  // "action_tips_page", "tips_select", "tips_normal", "tips_failed"
  m_retryBtn = pm->FindControl(L"ActionRetryBtn");
  m_searchEdit = pm->FindControl(m_traits.searchEdit);
  m_searchBtn = pm->FindControl(m_traits.searchBtn);
  m_filterBtn = pm->FindControl(m_traits.filterBtn);
  CControlUI* viewMode = pm->FindControl(m_traits.viewModeBtn);
  // GetInterface yields null when the control is not a button, so the cast is applied only to a
  // real CButtonUI and later code needs just a null test.
  m_viewModeBtn = viewMode ? static_cast<CButtonUI*>(viewMode->GetInterface(L"Button")) : nullptr;
  m_saveBtn = pm->FindControl(m_traits.saveBtn);
  m_downloadBtn = pm->FindControl(m_traits.downloadBtn);
  m_deleteBtn = pm->FindControl(m_traits.deleteBtn);
  m_renameBtn = pm->FindControl(m_traits.renameBtn);
  m_listLoading = pm->FindControl(m_traits.listLoading);
  m_listLoadingGif = pm->FindControl(m_traits.listLoadingGif);
  for (int i = 0; i < 2; ++i) {
    m_otherLoading[i] = pm->FindControl(m_traits.otherLoading[i]);
    m_otherLoadingGif[i] = pm->FindControl(m_traits.otherLoadingGif[i]);
  }
  m_moveLoading = pm->FindControl(L"movebkloading");
  m_moveText = pm->FindControl(L"showTextLabel");
  m_transBtn = pm->FindControl(L"transbtn");
  m_transUiBtn = pm->FindControl(L"transuibtn");
  m_exitTransBtn = pm->FindControl(L"exittransbtn");
  m_host = pm->GetPaintWindow();
}

// The lists come from the view stack, not from a name lookup, because each folder view has its own
// pair. Loading the model's file list comes after the binding, so the controls are in place by
// then.
void CJsFolderController::SetPaintManager(CPaintManagerUI* pm) {
  m_pm = pm;
  m_detailSource.SetPaintManager(pm);
  m_iconSource.SetPaintManager(pm);
  if (pm) {
    CListViewController& views = Views();
    m_detailList = views.GetCurDetailList();
    m_iconList = views.GetCurIconList();
    m_docTips = pm->FindControl(L"downdocmenttips");
    m_toolTips = pm->FindControl(L"tooltips");
    m_guidePage = pm->FindControl(L"guide_page");
    m_transferOpt = pm->FindControl(L"transfermanageropt");
    m_headerName = pm->FindControl(L"list_file_name");
    m_headerSize = pm->FindControl(L"list_file_size");
    m_headerDate = pm->FindControl(L"list_file_data");
    m_shareSpaceOpt = pm->FindControl(L"sharespacemanageropt");
    BindPageControls(pm);
  }
  if (IsPageModel(m_folderManager)) ModelUpdateFileList(m_folderManager, 0);
  StartLoading(false);
}

// Acts only when the overlay exists and the model has 0 items; with even one item the list stays
// as it is. The animation is optional: a control without IUIAnimation leaves the overlay visible
// but still.
void CJsFolderController::ShowListLoadingForEmptyModel(bool emptyDetailText, bool hideOthers) {
  if (!m_listLoading || !m_folderManager || m_folderManager->GetItemListSize() != 0) return;
  m_listLoading->SetVisible(true);
  if (emptyDetailText && m_detailList) m_detailList->SetText(L"");
  if (auto* gif = m_listLoadingGif ? dynamic_cast<IUIAnimation*>(m_listLoadingGif) : nullptr) gif->PlayAnimation(0);
  if (hideOthers) HideSpaceLoading();
}

// Both held models are let go even when manager is null, which then leaves the page without a
// model. The argument is held by value, so passing the current model is fine: the copy keeps it
// alive through the release, and it is then listened to again.
void CJsFolderController::SetFolderManager(std::shared_ptr<IFolderManager> manager) {
  ResetViewModeButton();
  ReleaseModel(m_prevFolderManager);
  ReleaseModel(m_folderManager);
  if (manager) {
    m_folderManager = std::move(manager);
    ListenTo(m_folderManager);
  }
  UpdateListControls();
  EnableBrowsing(true, 0);
  ShowListLoadingForEmptyModel(true, true);
}

void CJsFolderController::UpdateListControls() {
  // An unbound controller keeps no lists: the view stack belongs to the
  // window that bound one.
  if (m_pm) {
    CListViewController& views = Views();
    m_detailList = views.GetCurDetailList();
    m_iconList = views.GetCurIconList();
  }
  UpdateSelectionButtons();
}

// Feeds only the list of the current mode. With 40 items in mode 1, the icon source gets 40 and
// the model, while the detail source keeps what it had. A hidden list has its source prepared but
// not attached. The pending flag is cleared on every path, even when nothing could be bound.
void CJsFolderController::BindListDataSources() {
  if (m_folderManager && m_pm && HostIsWindow()) {
    const int count = m_folderManager->GetItemListSize();
    if (m_viewMode == 0 && m_detailList) {
      m_detailSource.SetItemCount(count);
      m_detailSource.SetFolderManager(m_folderManager);
      if (m_detailList->IsVisible()) {
        m_detailList->SetItemHeight(24);
        m_detailList->SetListDataSource(&m_detailSource, false);
      }
    } else if (m_viewMode == 1 && m_iconList) {
      m_iconSource.SetItemCount(count);
      m_iconSource.SetFolderManager(m_folderManager);
      if (m_iconList->IsVisible()) {
        m_iconList->SetAddItemStyle(m_folderManager->IsSrvDataUpdated() == 0);
        m_iconList->SetItemHeight(124);
        m_iconList->SetItemWidth(130);
        m_iconList->SetListDataSource(&m_iconSource, false);
      }
    }
    FinishLoading();
  }
  m_rebindPending = false;
}

// The text is set on any control, the pictures only on a real button. Each call reads the three
// picture values from the XML file again, and the temporary strings live until the setter returns.
void CJsFolderController::SetButtonLook(CControlUI* button, const FolderButtonLook& look) {
  if (!button) return;
  button->SetText(look.text);
  auto* b = static_cast<CButtonUI*>(button->GetInterface(L"Button"));
  if (!b) return;
  b->SetNormalImage(ReadXmlNodeText(m_buttonImageFile, look.normal, kButtonImageRoot).c_str());
  b->SetHotImage(ReadXmlNodeText(m_buttonImageFile, look.hot, kButtonImageRoot).c_str());
  b->SetPushedImage(ReadXmlNodeText(m_buttonImageFile, look.pushed, kButtonImageRoot).c_str());
}

// Mode 0 is the detail list, so the button offers the icon view. Without a bound button the mode
// is left alone too.
void CJsFolderController::ResetViewModeButton() {
  if (!m_viewModeBtn) return;
  SetButtonLook(m_viewModeBtn, kIconModeButtonLook);
  m_viewMode = 0;
}

void CJsFolderController::ResetFilterButton() {
  // The button's text serves as its state: if it already shows the entry for all files, the XML
  // reads are skipped. Only the look changes here; the model's filter is not touched.
  if (!m_filterBtn || m_filterBtn->GetText() == kFilterButtonLooks[0].text) return;
  SetButtonLook(m_filterBtn, kFilterButtonLooks[0]);
}

void CJsFolderController::SetSortIcon(int sortType, int sortOrder) {
  Views().SetSortIcon(sortType, sortOrder);
}

void CJsFolderController::FilterByMediaType(FILE_MEDIA_TYPE type) {
  if (m_folderManager) m_folderManager->FiliterFile(type);
}

void CJsFolderController::SaveSelectionToCloud() {
  std::shared_ptr<IndexList> selection = GetSelectedIndices();
  if (m_folderManager) m_folderManager->DoSavetoOrvane(selection);
}

// A window timer repeats until killed, so the one-shot ones are killed before their work is done.
// For example, 5888 on the personal page is stopped, the lists are bound and true is returned. An
// unknown id, such as the window's own 256, returns false so that the host can handle it.
bool CJsFolderController::OnTimer(plat::UINT_PTR id) {
  // These two ids come from the traits at run time, so they cannot be case labels and are compared
  // before the switch.
  if (id == m_traits.rebindTimer) {
    KillHostTimer(id);
    BindListDataSources();
    return true;
  }
  if (id == m_traits.renameEditTimer) {
    KillHostTimer(id);
    SelectRenameEditText();
    return true;
  }
  switch (id) {
    case kSearchFailTimer:
    case kHeartTimer:
      KillHostTimer(id);
      return true;
    case kErrorTipTimer:
    case kOneShotTipTimer:
      // The tip area handles its own two timers; it gets both lists and the tips manager, which
      // may be null.
      return m_tips.OnTimer(id, m_detailList, m_iconList, CActionToolTipsManager::Get().get());
    default:
      return false;
  }
}
