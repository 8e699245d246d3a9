/*
 * Joins a window's file list controls to a folder model. The constructor makes a personal folder
 * model with the saved sort order and starts listening to it and to the shared managers;
 * SetPaintManager then looks up the window's controls by name, and SetFolderManager swaps the
 * model. BindListDataSources gives the current model and its item count to the detail or the icon
 * source, as m_viewMode says, and needs a bound window for it. Models listened to are also
 * remembered by weak pointer, so the destructor can detach from those still alive without keeping
 * any of them alive.
 */
#include "app/windows/js_folder_controller.h"

#include <system_error>

#include "app/display_funcs.h"
#include "app/manager_holder.h"
#include "app/windows/deferred_message_box.h"
#include "app/windows/list_view_controller.h"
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

}  // namespace

CJsFolderController::CJsFolderController() {
  if (!m_folderManager) {
    // The saved order goes both to the header's sort icon and to the new model, so the two agree
    // from the start.
    const SortTypeInfo sort = CSortTypeSettingManager::Get().GetSortTypeInfo();
    CListViewController::GetInstance().SetSortIcon(sort.sortType, sort.sortOrder);
    m_folderManager = std::make_shared<CMyFolderManager>(sort.sortType, sort.sortOrder, std::string());
    ListenTo(m_folderManager);
  }
  m_previewDocMan = CPreviewDocmentUIMan::GetPreviewDocmentUIMan();
  if (m_previewDocMan) m_previewDocMan->AddListener(this);
  if (!m_settingManager) m_settingManager = CManagerHolder::GetInstance().GetSettingManager();

  const std::wstring programFolder = CPaintManagerUI::GetInstancePath().str();
  // The parts are joined without a separator, so the program folder has to end with one.
  const std::wstring skinFolder = programFolder + L"Skin/Dui/orvane";
  std::error_code ec;
  // create_directory makes one level at a time, so the folders are made from the top down. A
  // failure only lands in ec and doesn't stop the construction.
  std::filesystem::create_directory(ToFsPath(programFolder), ec);
  std::filesystem::create_directory(ToFsPath(programFolder + L"Skin"), ec);
  std::filesystem::create_directory(ToFsPath(programFolder + L"Skin/Dui"), ec);
  std::filesystem::create_directory(ToFsPath(skinFolder), ec);
  m_buttonImageFile = skinFolder + L"/MainButtonBk.xml";

  if (auto& tips = CActionToolTipsManager::Get()) tips->AddListener(this);
  if (auto& openList = COpenCloudListManager::Get()) openList->AddListener(this);
}

// The models and shared managers can outlive this object, so it has to leave all their listener
// lists before its memory goes.
CJsFolderController::~CJsFolderController() {
  ReleaseModel(m_prevFolderManager);
  if (m_previewDocMan) m_previewDocMan->RemoveListener(this);
  ReleaseModel(m_folderManager);
  if (auto& tips = CActionToolTipsManager::Get()) tips->RemoveListener(this);
  m_pm = nullptr;
  if (auto& openList = COpenCloudListManager::Get()) openList->RemoveListener(this);
  // ReleaseModel has already struck the two models held above from this list, so what remains are
  // models heard earlier that someone else still keeps alive.
  for (const auto& heard : m_heardModels)
    if (std::shared_ptr<IFolderManager> model = heard.lock()) RemoveFolderListener(model.get(), this);
}

// Remembers a model once, however often it is passed in; the AddListener call itself is made each
// time.
void CJsFolderController::ListenTo(const std::shared_ptr<IFolderManager>& model) {
  model->AddListener(this);
  // Entries of models that are gone are dropped here, so the list doesn't grow with each change of
  // folder.
  std::erase_if(m_heardModels, [](const std::weak_ptr<IFolderManager>& heard) { return heard.expired(); });
  for (const auto& heard : m_heardModels)
    if (heard.lock() == model) return;
  m_heardModels.push_back(model);
}

// Takes the member itself and leaves it null. The listener and the weak entry go first, while the
// pointer still keeps the model alive to compare with; a null pointer is left as it is.
void CJsFolderController::ReleaseModel(std::shared_ptr<IFolderManager>& model) {
  if (!model) return;
  RemoveFolderListener(model.get(), this);
  std::erase_if(m_heardModels, [&](const std::weak_ptr<IFolderManager>& heard) { return heard.lock() == model; });
  model.reset();
}

CControlUI* CJsFolderController::FindByName(const wchar_t* name) const {
  return m_pm ? m_pm->FindControl(name) : nullptr;
}

// A stored handle can outlast its window, so it is checked each time and not just compared with
// null.
bool CJsFolderController::HostIsWindow() const { return m_host && plat::IsWindow(m_host); }

void CJsFolderController::SetHostTimer(plat::UINT_PTR id, unsigned ms) {
  // With no callback the timer arrives as WM_TIMER at the host, which has to pass its id on to
  // OnTimer.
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

bool CJsFolderController::IsSearchModel() {
  PersonalSpace space(m_folderManager);
  return space && space.IsSearchFileManager() != 0;
}

// Before this call with a paint manager the control pointers are unset and there is no host, so
// host timers and list binding do nothing. A control the layout lacks simply stays null.
void CJsFolderController::SetPaintManager(CPaintManagerUI* pm) {
  m_pm = pm;
  m_detailSource.SetPaintManager(pm);
  m_iconSource.SetPaintManager(pm);
  if (pm) {
    CListViewController& views = CListViewController::GetInstance();
    m_detailList = views.GetCurDetailList();
    m_iconList = views.GetCurIconList();
    m_docTips = pm->FindControl(L"downdocmenttips");
    m_toolTips = pm->FindControl(L"tooltips");
    m_dirLabel = pm->FindControl(L"dirlab");
    m_guidePage = pm->FindControl(L"guide_page");
    m_switchMode = pm->FindControl(L"switchmode");
    m_transferOpt = pm->FindControl(L"transfermanageropt");
    m_tips.Bind(pm);  // "action_tips_page", "tips_select", "tips_normal", "tips_failed"
    m_retryBtn = pm->FindControl(L"ActionRetryBtn");
    m_headerName = pm->FindControl(L"list_file_name");
    m_headerSize = pm->FindControl(L"list_file_size");
    m_headerDate = pm->FindControl(L"list_file_data");
    m_searchEdit = pm->FindControl(L"searchedit");
    m_searchBtn = pm->FindControl(L"searchbtn");
    m_shareSpaceOpt = pm->FindControl(L"sharespacemanageropt");
    m_filterBtn = pm->FindControl(L"filterbtn");
    CControlUI* viewMode = pm->FindControl(L"viewmode");
    // GetInterface returns an untyped pointer, null when the control is not a button, so the cast
    // is good only for the name asked for.
    m_viewModeBtn = viewMode ? static_cast<CButtonUI*>(viewMode->GetInterface(L"Button")) : nullptr;
    m_saveBtn = pm->FindControl(L"savebtn");
    m_downloadBtn = pm->FindControl(L"downloadbtn");
    m_deleteBtn = pm->FindControl(L"deletebtn");
    m_renameBtn = pm->FindControl(L"renamebtn");
    m_listLoading = pm->FindControl(L"filelistLoading");
    m_listLoadingGif = pm->FindControl(L"filelistLoadinggif");
    m_signLoading = pm->FindControl(L"signLoading");
    m_shareListLoadingGif = pm->FindControl(L"sharelistloadinggif");
    m_shareFileLoading = pm->FindControl(L"sharefilelistLoading");
    m_shareFileLoadingGif = pm->FindControl(L"sharefilelistLoadinggif");
    m_moveLoading = pm->FindControl(L"movebkloading");
    m_moveText = pm->FindControl(L"showTextLabel");
    m_transBtn = pm->FindControl(L"transbtn");
    m_transUiBtn = pm->FindControl(L"transuibtn");
    m_exitTransBtn = pm->FindControl(L"exittransbtn");
    m_host = pm->GetPaintWindow();
  }
  if (PersonalSpace space{m_folderManager}) space.UpdateFileList(0);
  StartLoading(false);
}

// Shows the loading picture only while the model has no items; a list that already has rows stays
// in view.
void CJsFolderController::ShowListLoadingForEmptyModel(bool emptyDetailText) {
  if (!m_listLoading || !m_folderManager || m_folderManager->GetItemListSize() != 0) return;
  m_listLoading->SetVisible(true);
  if (emptyDetailText && m_detailList) m_detailList->SetText(L"");
  // A control that can't animate is still shown, just without movement.
  if (auto* gif = m_listLoadingGif ? dynamic_cast<IUIAnimation*>(m_listLoadingGif) : nullptr) gif->PlayAnimation(0);
  HideSpaceLoading();
}

// The old models are released before the new one is heard, so just one stays current. The
// parameter holds its own reference, so passing the current model again is fine: it is detached,
// kept alive and attached anew. A null manager leaves the controller without a model.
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
  ShowListLoadingForEmptyModel(true);
}

void CJsFolderController::UpdateListControls() {
  // An unbound controller keeps no lists: the view stack belongs to the
  // window that bound one.
  if (m_pm) {
    CListViewController& views = CListViewController::GetInstance();
    m_detailList = views.GetCurDetailList();
    m_iconList = views.GetCurIconList();
  }
  UpdateSelectionButtons();
}

// The source gets its count and model even while its list is hidden, but a list is attached only
// when visible. With 50 items in mode 1 the icon source is told 50, and a visible icon list lays
// out cells of 130 by 124.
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
  // Cleared even when nothing could be bound, so a request for rebinding never stays pending after
  // this call.
  m_rebindPending = false;
}

void CJsFolderController::SetButtonLook(CControlUI* button, const wchar_t* text, const wchar_t* normal,
                                        const wchar_t* hot, const wchar_t* pushed) {
  if (!button) return;
  // The text is set on any control; the images need a real button.
  button->SetText(text);
  auto* b = static_cast<CButtonUI*>(button->GetInterface(L"Button"));
  if (!b) return;
  // The three images are looked up by node name in the skin's button file each time, so the look
  // follows that file.
  b->SetNormalImage(ReadXmlNodeText(m_buttonImageFile, normal, kButtonImageRoot).c_str());
  b->SetHotImage(ReadXmlNodeText(m_buttonImageFile, hot, kButtonImageRoot).c_str());
  b->SetPushedImage(ReadXmlNodeText(m_buttonImageFile, pushed, kButtonImageRoot).c_str());
}

// The button shows the mode it would switch to: it reads "图标" while m_viewMode is 0, the detail
// list. Without the button the mode is left alone.
void CJsFolderController::ResetViewModeButton() {
  if (!m_viewModeBtn) return;
  SetButtonLook(m_viewModeBtn, L"图标", L"BUTTON_ICON_MODE_NORMAL", L"BUTTON_ICON_MODE_HOVER",
                L"BUTTON_ICON_MODE_CLICK");
  m_viewMode = 0;
}

void CJsFolderController::ResetFilterButton() {
  // A button that already reads "全部" has its images too, so the three file lookups are spared.
  if (!m_filterBtn || m_filterBtn->GetText() == L"全部") return;
  SetButtonLook(m_filterBtn, L"全部", L"BUTTON_SCREEN_ALL_NORMAL", L"BUTTON_SCREEN_ALL_HOVER",
                L"BUTTON_SCREEN_ALL_CLICK");
}

void CJsFolderController::SetSortIcon(int sortType, int sortOrder) {
  CListViewController::GetInstance().SetSortIcon(sortType, sortOrder);
}

void CJsFolderController::FilterByMediaType(FILE_MEDIA_TYPE type) {
  if (m_folderManager) m_folderManager->FiliterFile(type);
}

void CJsFolderController::SaveSelectionToCloud() {
  std::shared_ptr<IndexList> selection = GetSelectedIndices();
  if (m_folderManager) m_folderManager->DoSavetoOrvane(selection);
}

// True tells the caller that the timer was one of this controller's; any other id is left to the
// caller.
bool CJsFolderController::OnTimer(plat::UINT_PTR id) {
  switch (id) {
    case kSearchFailTimer:
    case kHeartTimer:
      KillHostTimer(id);
      return true;
    case kRebindTimer:
      // Window timers repeat, so this one is stopped before the work to make it run once.
      KillHostTimer(id);
      BindListDataSources();
      return true;
    case kErrorTipTimer:
    case kOneShotTipTimer:
      // The tips object gets the id and both lists and decides itself what to do with the timer;
      // it is not stopped here.
      return m_tips.OnTimer(id, m_detailList, m_iconList, CActionToolTipsManager::Get().get());
    case kRenameEditTimer:
      KillHostTimer(id);
      SelectRenameEditText();
      return true;
    default:
      return false;
  }
}
