// The enterprise browser window: creation, binding, messages, timers, hot
// keys and the calls of the controllers and the shell (see main_wnd_frame.h).
#include "app/enterprise/main_wnd_frame.h"

#include <algorithm>

#include "account/corp_manager.h"
#include "app/enterprise/main_controller.h"
#include "app/enterprise/share_list_view_controller.h"
#include "app/frame_wnd.h"
#include "app/manager_holder.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/list_view_controller.h"
#include "app/shared/trans_list_controller.h"
#include "app/shared/upload_pick.h"
#include "app/wnd_manager.h"
#include "core/strutil.h"
#include "kitext/gif_player.h"
#include "kitext/icon_list.h"
#include "kitext/list_ex.h"
#include "kitext/register.h"
#include "kitext/url_bar.h"
#include "platform/com/ole.h"
#include "platform/win/display.h"

using namespace DuiLib;
using namespace plat;

namespace {

// The result is null both when no control has the name and when it has another type, so one null
// check by the caller covers both.
template <class T>
T* BrowserFind(CPaintManagerUI& pm, const wchar_t* name) {
  return dynamic_cast<T*>(pm.FindControl(name));
}

bool BrowserShown(const CControlUI* c) { return c && c->IsVisible(); }

void StopGif(CGIFUI* gif) {
  if (gif) gif->StopAnimation(0);
}

}  // namespace

// ---- construction

CMainWndFrame::CMainWndFrame() = default;

// Builds the window's parts around a given transfer model. The controllers are registered here,
// before there is a window, because OnCreate and SetUpControllers later look them up by their
// keys.
CMainWndFrame::CMainWndFrame(ForTest test) : m_transModel(std::move(test.transferModel)) {
  // OLE must be started on this thread before RegisterDragDrop can work. A thread that had it
  // already also reports success, and that call needs its own OleUninitialize too, so the flag
  // covers both results.
  m_oleStarted = SUCCEEDED(OleInitialize(nullptr));
  AddController(std::make_shared<CMainController>(this), &kMainManagerKey);
  AddController(std::make_shared<CJsFolderController>(), &kFolderManagerKey);
  AddController(std::make_shared<CJsTransferManController>(&m_pm, m_transModel), &kTransferManagerWndKey);
  AddShareControllers();
  Initialize();
}

// Takes the window apart in dependency order: timers and drop target first, then the view stacks
// that use its pages, then the window, the controllers and the model, and OLE at the end.
CMainWndFrame::~CMainWndFrame() {
  // Read before the pointer is cleared below. OnCreate sets it after the layout was built, so it
  // tells whether this window got that far.
  const bool built = m_folderController != nullptr;
  if (GetHWND() && IsWindow(GetHWND())) {
    for (UINT_PTR id : {UINT_PTR{1503}, kTimerDownloadButton, UINT_PTR{1501}, UINT_PTR{1504}, UINT_PTR{1505}})
      KillTimer(GetHWND(), id);
  }
  // The target goes out of the window's table before its reference goes.
  if (m_dropTarget) {
    if (GetHWND()) RevokeDragDrop(GetHWND());
    // Gives back the reference taken with AddRef in SetUpControllers.
    m_dropTarget->Release();
    m_dropTarget = nullptr;
  }
  if (m_transferController) m_transferController->Unbind();
  ClearBreadcrumbs();
  // The view stack lives on this window's pages when it started it there.
  CListViewController& views = CListViewController::GetInstance();
  // The view stack is shared by the whole process, so a frame that was never built leaves it alone
  // unless the stack sits on this frame's own tab.
  if (built || (m_fileListTab && views.GetContainer() == m_fileListTab)) views.Reset();
  CListViewController& shareViews = CShareListViewController::GetInstance();
  // The page is looked up and compared while the window still exists; a share stack that sits in
  // another container is not touched.
  if (CControlUI* shareTab = Find(L"sharefilelisttab"); shareTab && shareViews.GetContainer() == shareTab)
    shareViews.Reset();
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
  // The controller pointers were taken from shared pointers with get() and own nothing, so they
  // are cleared before RemoveAllControllers can free what they point to.
  m_mainController = nullptr;
  m_folderController = nullptr;
  m_transferController = nullptr;
  m_sharedList = nullptr;
  m_sharedDetail = nullptr;
  RemoveAllControllers();
  m_transModel.reset();
  // Comes last, after the drop target was revoked and the window destroyed, and only pairs with a
  // start that succeeded.
  if (m_oleStarted) OleUninitialize();
}

// Centres a 935 by 685 box in the work area and then pulls it back inside. For an area from 0,0 to
// 1920,1040 the result is 960 - 467 = 493 and 520 - 342 = 178. An area 800 wide gives 400 - 467 =
// -67, which is raised to 0, and the check of the right edge is then skipped.
POINT CMainWndFrame::StartPosition(const RECT& work) {
  constexpr int kBoxWidth = 935;
  constexpr int kBoxHeight = 685;
  int x = (work.left + work.right) / 2 - 467;
  int y = (work.top + work.bottom) / 2 - 342;
  if (x < work.left) x = work.left;
  else if (x + kBoxWidth > work.right) x = work.right - kBoxWidth;
  if (y < work.top) y = work.top;
  else if (y + kBoxHeight > work.bottom) y = work.bottom - kBoxHeight;
  return POINT{x, y};
}

void CMainWndFrame::CreateWnd() {
  RECT work{};
  MONITORINFO mi{};
  // GetMonitorInfoW fails unless the size is filled in beforehand.
  mi.cbSize = sizeof(mi);
  HMONITOR monitor = m_pm.GetMainMonitor();
  // The work area leaves out the taskbar. Without a main monitor, or when the query fails, the
  // primary display's work area is used.
  if (monitor && GetMonitorInfoW(monitor, &mi)) work = mi.rcWork;
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const POINT pt = StartPosition(work);
  Create(nullptr, L"Lumora", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, pt.x, pt.y, kWidth, kHeight);
  if (GetHWND()) SetIcon(101);
}

// The order matters: the kit's controls are registered before the layout is built, and the folder
// controller is fetched before InitWindow, which hands it the paint manager. Returning -1 for
// WM_CREATE makes the creation of the window fail.
LRESULT CMainWndFrame::OnCreate() {
  RegisterKitextControls();
  if (!BuildFrameLayout(m_hWnd, m_pm, L"MainWnd_4.xml", this)) return -1;
  CreateFrameShadow(m_hWnd, m_shadow);
  m_folderController = dynamic_cast<CJsFolderController*>(GetController(&kFolderManagerKey).get());
  InitWindow();
  return 0;
}

// Looks up the layout's controls once and keeps plain pointers to them. A name the layout lacks
// leaves a null pointer, which is why the other methods check before each use. A new untyped
// control needs just a member and a row in this table.
void CMainWndFrame::BindControls() {
  static constexpr std::pair<CControlUI* CMainWndFrame::*, const wchar_t*> kPlainControls[] = {
      {&CMainWndFrame::m_transBtn, L"transbtn"},
      {&CMainWndFrame::m_transNumBtn, L"transnumbtn"},
      {&CMainWndFrame::m_exitTransBtn, L"exittransbtn"},
      {&CMainWndFrame::m_transUiBtn, L"transuibtn"},
      {&CMainWndFrame::m_transNum, L"trans_num"},
      {&CMainWndFrame::m_backBtn, L"backbtn"},
      {&CMainWndFrame::m_uploadBtn, L"uploadbtn"},
      {&CMainWndFrame::m_downloadBtn, L"downloadbtn"},
      {&CMainWndFrame::m_createFolderBtn, L"createfolderbtn"},
      {&CMainWndFrame::m_renameBtn, L"renamebtn"},
      {&CMainWndFrame::m_deleteBtn, L"deletebtn"},
      {&CMainWndFrame::m_refreshBtn, L"refreshbtn"},
      {&CMainWndFrame::m_transUpStatic, L"trans_up_static"},
      {&CMainWndFrame::m_transUpStatic2, L"trans_up_static2"},
      {&CMainWndFrame::m_dirLab, L"dirlab"},
      {&CMainWndFrame::m_userVolume, L"uservolume"},
      {&CMainWndFrame::m_userNameText, L"usernametext"},
      {&CMainWndFrame::m_cloudMainPage, L"cloudmainPage"},
      {&CMainWndFrame::m_menuBtn, L"menubtn"},
      {&CMainWndFrame::m_uploadSpeed, L"upload_speed"},
      {&CMainWndFrame::m_downloadSpeed, L"download_speed"},
      {&CMainWndFrame::m_cefBrowser, L"cef_browser"},
      {&CMainWndFrame::m_searchBtn, L"searchbtn"},
      {&CMainWndFrame::m_searchEdit, L"searchedit"},
      {&CMainWndFrame::m_singleSpaceBtn, L"singlehomespacebtn"},
      {&CMainWndFrame::m_multiSpaceBtn, L"mutilhomespacebtn"},
      {&CMainWndFrame::m_signLoading, L"signLoading"},
      {&CMainWndFrame::m_fileListLoading, L"filelistLoading"},
      {&CMainWndFrame::m_shareFileLoadingGif, L"sharefilelistLoadinggif"},
      {&CMainWndFrame::m_moveLoading, L"movebkloading"},
      {&CMainWndFrame::m_corpChanging, L"corpspacechanging"},
      {&CMainWndFrame::m_mainArea, L"mainwnd"},
      {&CMainWndFrame::m_userTips, L"usertips"},
      {&CMainWndFrame::m_rootTips1, L"roottips1"},
      {&CMainWndFrame::m_corpWeb, L"corpweb"},
      {&CMainWndFrame::m_rootTips2, L"roottips2"},
      {&CMainWndFrame::m_checkCorpInfo, L"checkcorpinfoex"},
      {&CMainWndFrame::m_userPart, L"user"},
      {&CMainWndFrame::m_rootPart, L"root"},
  };
  for (const auto& [member, name] : kPlainControls) this->*member = Find(name);
  // These need more than the base class, so each is also checked for its type; a control of
  // another type ends up null.
  m_gifUp = BrowserFind<CGIFUI>(m_pm, L"gif_up");
  m_nearUploadOpt = BrowserFind<COptionUI>(m_pm, L"nearuploadmanageropt");
  m_heartSignOpt = BrowserFind<COptionUI>(m_pm, L"heartsignmanageropt");
  m_transNum9 = BrowserFind<CGIFUI>(m_pm, L"trans_num_9");
  m_shareOpt = BrowserFind<COptionUI>(m_pm, L"sharemanageropt");
  m_corpOpt = BrowserFind<COptionUI>(m_pm, L"corpmanageropt");
  m_switchMode = BrowserFind<CTabLayoutUI>(m_pm, L"switchmode");
  m_switchMain = BrowserFind<CTabLayoutUI>(m_pm, L"switchmain");
  m_fileListTab = BrowserFind<CTabLayoutUI>(m_pm, L"filelisttab");
  m_shareList = BrowserFind<CListUIEx>(m_pm, L"heartsignmanagerlistui");
  m_corpChangingGif = BrowserFind<CGIFUI>(m_pm, L"corpspacechanginggif");
  // Both arrays share their indexes, so m_idleControls must have room for every name in
  // kIdleControlNames.
  for (size_t i = 0; i < kIdleControlNames.size(); ++i) m_idleControls[i] = Find(kIdleControlNames[i]);
}

// Runs once the layout exists. The controls are bound first because the steps after it use those
// pointers, and the transfer model is settled before its count is read.
void CMainWndFrame::InitWindow() {
  BindControls();
  FollowSizes();
  // The view stack needs the root folder of the current corp. Without one it is not started here,
  // and the list pointers are not fetched.
  if (std::shared_ptr<std::wstring> root = CCorpManager::Get().getCurCorpRootFolderId(); root && m_fileListTab) {
    CListViewController::GetInstance().Init(m_fileListTab, WideToAnsi(*root));
    TakeCurrentLists();
  }
  SetUpControllers();
  // A model passed to the constructor is kept; otherwise the shared transfer manager is used.
  if (!m_transModel) m_transModel = CTransUIManager::GetTransUIManager();
  UpdateCorpButtons();
  std::shared_ptr<CUserInfoManager>& users = CManagerHolder::GetInstance().GetUserInfoManager();
  if (users && m_menuBtn) {
    if (std::shared_ptr<UserDisplayInfo> info = users->GetUserDisplayInfo()) {
      // The third text of the record: the account.
      m_menuBtn->SetText(info->account ? info->account->c_str() : L"");
    }
  }
  // The count is stored before the badge is updated, so transfers that are already there do not
  // count as growth: with 5 at the start, the update compares 5 with 5 and adds nothing.
  m_lastCount = m_transModel ? m_transModel->GetTransTaskCount() : 0;
  UpdateTransferCount(m_lastCount);
}

void CMainWndFrame::SetUpControllers() {
  // The check keeps a second call from creating and registering another target.
  if (!m_dropTarget && m_hWnd) {
    m_dropTarget = new CWndListDropTarget(m_hWnd, this);
    m_dropTarget->AddRef();  // the window's own reference; the table takes another
    if (SUCCEEDED(RegisterDragDrop(m_hWnd, m_dropTarget))) {
      // Accepts dropped file lists handed over in global memory; the -1 stands for the whole
      // content, as OLE defines it.
      FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
      m_dropTarget->AddFormat(format);
    }
  }
  // The drag-and-drop helper the folder controller would get is never made.
  if (m_folderController) m_folderController->SetPaintManager(&m_pm);
  // Without a user info manager the set-up ends here: the title-bar and transfer pointers are not
  // fetched and the share page is not set up. The drop target and the folder controller are ready
  // by then.
  if (!CManagerHolder::GetInstance().GetUserInfoManager()) return;
  m_mainController = dynamic_cast<CMainController*>(GetController(&kMainManagerKey).get());
  if (!m_mainController) return;
  m_transferController = dynamic_cast<CJsTransferManController*>(GetController(&kTransferManagerWndKey).get());
  if (m_transferController) m_transferController->SetPaintManager();
  ShareSetUp();
}

// The two pointers belong to the view shown at the moment, so they must be fetched again whenever
// the view stack changes view.
void CMainWndFrame::TakeCurrentLists() {
  CListViewController& views = CListViewController::GetInstance();
  m_detailList = views.GetCurDetailList();
  m_iconList = views.GetCurIconList();
}

void CMainWndFrame::RefreshListPointers() { TakeCurrentLists(); }

// Gives the loading overlays the size of the area they cover, as they do not follow it by
// themselves. It reads positions, so it has to run after a layout.
void CMainWndFrame::FollowSizes() {
  auto fit = [](CControlUI* overlay, CControlUI* box, int lessHeight) {
    if (!overlay || !box) return;
    const RECT rc = box->GetPos();
    overlay->SetFixedWidth(std::max(0, static_cast<int>(rc.right - rc.left)));
    // Clamped at zero, since a box 60 high less 79 would otherwise give -19.
    overlay->SetFixedHeight(std::max(0, static_cast<int>(rc.bottom - rc.top) - lessHeight));
  };
  fit(m_signLoading, m_switchMode, 28);
  fit(m_fileListLoading, m_switchMode, 79);
  fit(m_shareFileLoadingGif, m_switchMode, 79);
  fit(m_moveLoading, m_cloudMainPage, 0);
  fit(m_corpChanging, m_mainArea, 0);
}

// ---- pages

int CMainWndFrame::SwitchModePage() const { return m_switchMode ? m_switchMode->GetCurSel() : -1; }
// Returns -1 when the layout has no such tab, a value that matches no page.
int CMainWndFrame::SwitchMainPage() const { return m_switchMain ? m_switchMain->GetCurSel() : -1; }

// Unlike SwitchModePage, this also requires the tab control to be visible.
bool CMainWndFrame::SwitchModeShows(int page) const {
  return BrowserShown(m_switchMode) && m_switchMode->GetCurSel() == page;
}

void CMainWndFrame::ShowSwitchMode(int page) {
  if (m_switchMode && m_switchMode->GetCurSel() != page) m_switchMode->SelectItem(page);
}

// Called from both OnFinalMessage and the destructor, so the bars may be empty or gone already; a
// name that is not found is skipped.
void CMainWndFrame::ClearBreadcrumbs() {
  for (const wchar_t* name : {L"dirlab", L"sharedirlab"})
    if (auto* bar = dynamic_cast<CURLBar*>(m_pm.FindControl(name))) bar->RemoveAll();
}

// ---- calls of the controllers and the shell

DropFolderInfo CMainWndFrame::HitTestDropFolder(int x, int y) {
  const POINT pt{x, y};
  // The page in front decides who answers. On any other page, or without a folder controller, the
  // result is a default DropFolderInfo.
  if (OnFilePage()) return m_folderController ? m_folderController->GetDropTargetAt(pt) : DropFolderInfo{};
  if (OnShareFilePage()) return ShareDropTargetAt(pt);
  return {};
}

int CMainWndFrame::HitTestDropFolder(int x, int y, std::wstring* folder) {
  DropFolderInfo info = HitTestDropFolder(x, y);
  if (folder) *folder = info.text;
  return info.kind;
}

void CMainWndFrame::OpenFolderPath(std::shared_ptr<OpenCloudFolderRetInfo> levels) {
  if (!levels) return;
  ShowSwitchMode(0);
  if (m_corpOpt && !m_corpOpt->IsSelected()) m_corpOpt->Selected(true, false, true);
  if (m_folderController) m_folderController->ClearSearchEdit();
  // A null result means that the path is now in a view the controller does not know yet, so it
  // gets the whole path and the new lists. Otherwise it only has to move to the right level.
  std::shared_ptr<IFolderManager> shown = CListViewController::GetInstance().SyncToPath(levels->dirList);
  if (!shown) {
    if (m_folderController) {
      m_folderController->SetFolderPath(levels);
      // The controller works on the new view's lists from now on too.
      m_folderController->UpdateListControls();
    }
    // The cached pointers still refer to the lists of the view before.
    RefreshListPointers();
  } else if (m_folderController && levels->dirList) {
    // Levels count from zero, so a path of three folders ends at level 2.
    m_folderController->GoToPathLevel(static_cast<int>(levels->dirList->size()) - 1);
  }
}

void CMainWndFrame::SetSpeedTexts(const std::wstring& upload, const std::wstring& download) {
  // The texts are updated only while page 1 of the main tab is in front; a layout without that tab
  // does not hold them back.
  if (m_switchMain && m_switchMain->GetCurSel() != 1) return;
  if (m_uploadSpeed) m_uploadSpeed->SetText(upload.c_str());
  if (m_downloadSpeed) m_downloadSpeed->SetText(download.c_str());
}

void CMainWndFrame::SetShutDownOption(bool on) {
  if (m_transferController) m_transferController->SetShutDownOption(on);
}

void CMainWndFrame::SetBlinkControlVisible(bool visible) {
  if (m_blinkControl) m_blinkControl->SetVisible(visible);
}

void CMainWndFrame::OpenSharedSpace(std::shared_ptr<IFolderManager> model) {
  if (m_switchMode && m_sharedDetail) ShareOpen(std::move(model));
}

void CMainWndFrame::ShowSharedTab() {
  if (!m_shareOpt) return;
  if (!m_shareOpt->IsSelected()) m_shareOpt->Selected(true, true, true);
  else ShowSwitchMode(1);
}

std::shared_ptr<UploadPathList> CMainWndFrame::PickUploadPaths() {
  UploadPickRequest request;
  request.owner = m_hWnd;
  request.title = L"请选择文件/文件夹";
  request.okText = L"上传到Veyra云盘";
  request.flags = kPickerFlags;
  return RunRegisteredUploadPicker(request);
}

// ---- the transfer badge

CMainWndFrame::Badge CMainWndFrame::BadgeFor(int count) {
  Badge badge;
  // A badge without text is the sign for UpdateTransferCount to hide everything.
  if (count <= 0) return badge;
  // Larger counts are cut to "999+", which keeps the text between one and four characters.
  const std::wstring text = count >= 1000 ? L"999+" : std::to_wstring(count);
  static const struct {
    const wchar_t* place;
    int padding;
  } kPlaces[] = {
      {L"dest='19,0,41,22'", 7},
      {L"dest='12,0,41,22' corner='9,0,9,0'", 7},
      {L"dest='5,0,41,22' corner='9,0,9,0'", 7},
      {L"dest='0,0,41,22' corner='9,0,9,0'", 5},
  };
  // Guards the table below, which has one entry for each text length from one to four.
  if (text.size() > 4) return badge;
  badge.text = text;
  // The length of the text picks the place: "7" takes the first entry and starts at 19, "42"
  // starts at 12, "150" at 5, and "999+" fills the whole width from 0 with a smaller right
  // padding.
  badge.image = std::wstring(L"file='MainWnd_4/trans_num_bk.png' ") + kPlaces[text.size() - 1].place;
  badge.rightPadding = kPlaces[text.size() - 1].padding;
  return badge;
}

// Shows the number of transfers and keeps track of how many were added. A badge that is not yet
// visible is introduced by an animation, and OnGifStep swaps in the number when that ends.
void CMainWndFrame::UpdateTransferCount(int count) {
  if (!m_transNum9) return;
  // Only rises are added up: going from 3 to 5 adds 2, falling to 4 adds nothing, and going on to
  // 6 adds 2 more.
  if (count > m_lastCount) m_countGrowth += count - m_lastCount;
  m_lastCount = count;
  const Badge badge = BadgeFor(count);
  if (badge.text.empty()) {
    if (m_transNum) {
      m_transNum->SetText(L"");
      m_transNum->SetBkImage(L"");
      m_transNum->SetVisible(false);
    }
    StopGif(m_transNum9);
    m_transNum9->SetVisible(false);
    return;
  }
  // While the number is already showing, the animation is skipped and just the text below changes.
  if (!BrowserShown(m_transNum)) {
    m_transNum9->SetVisible(true);
    m_transNum9->PlayAnimation(0);
  }
  if (m_transNum) {
    // Set even while the control is hidden, so the number is right at the moment OnGifStep reveals
    // it.
    m_transNum->SetText(badge.text.c_str());
    m_transNum->SetBkImage(badge.image.c_str());
    if (auto* label = dynamic_cast<CLabelUI*>(m_transNum)) {
      RECT pad = label->GetTextPadding();
      pad.right = badge.rightPadding;
      label->SetTextPadding(pad);
    }
  }
}

void CMainWndFrame::OnGifStep(TNotifyUI& msg) {
  if (msg.pSender != m_transNum9 || !m_transNum9) return;
  // The last step: the frame shown is at or past the frame count.
  if (msg.lParam < static_cast<LPARAM>(msg.wParam)) return;
  // A step that arrives after the swap, or after the badge was hidden because the count fell to
  // zero, must not bring the number back.
  if (BrowserShown(m_transNum) || !m_transNum9->IsVisible()) return;
  StopGif(m_transNum9);
  m_transNum9->SetVisible(false);
  if (m_transNum) m_transNum->SetVisible(true);
}

// ---- messages

LRESULT CMainWndFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: return OnCreate();
    case WM_DESTROY:
      // Revoked while the handle is still valid. The window's own reference stays until the
      // destructor releases it.
      if (m_dropTarget) RevokeDragDrop(m_hWnd);
      if (m_transferController) m_transferController->Unbind();
      break;
    case WM_SIZE: {
      if (m_folderController) m_folderController->CenterTipsPanel();
      // The base class handles the new size first, because FollowSizes copies the positions that
      // result from it.
      const LRESULT r = CWndFram::HandleMessage(uMsg, wParam, lParam);
      FollowSizes();
      return r;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off before the
      // comparison. Closing only hides the window.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        ShowWindow(false, false);
        return 0;
      }
      break;
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_MOUSEMOVE: OnMouseMove(); break;
    case WM_LBUTTONUP:
    // The buttons are updated 200 ms after the mouse is released or the capture is lost. Setting
    // the timer again restarts it, so quick clicks lead to one update, and a double click cancels
    // a pending one.
    case WM_CAPTURECHANGED: SetTimer(m_hWnd, kTimerSelectionButtons, 200, nullptr); break;
    case WM_LBUTTONDBLCLK: KillTimer(m_hWnd, kTimerSelectionButtons); break;
    case WM_MOVING:
      // Keeps the main monitor in step while the window is dragged from one display to another.
      m_pm.SetMainMonitor(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST));
      break;
    case WM_HOTKEY: return OnHotKey(wParam, lParam);
    case kMsgDeleteSelection:
      if (OnFilePage()) {
        if (m_folderController) m_folderController->ConfirmDeleteSelection();
      } else if (OnShareFilePage()) {
        ShareDelete();
      }
      return 0;
    case kMsgSaveSelection:
      if (OnFilePage()) {
        if (m_folderController) m_folderController->SaveSelectionToCloud();
        break;
      }
      if (OnShareFilePage()) ShareSave();
      return 0;
    case kMsgBackToFiles:
      if (m_folderController) m_folderController->ClearSearchEdit();
      ShowSwitchMode(0);
      if (m_nearUploadOpt) m_nearUploadOpt->Selected(false, false, true);
      if (m_heartSignOpt) m_heartSignOpt->Selected(false, false, true);
      return 0;
    case kMsgCancelTransfers:
      if (m_transferController) m_transferController->HandleFrameCommand(L"Cancel_button");
      return 0;
    case kMsgStartDrag:
      if (OnFilePage()) {
        if (m_folderController) m_folderController->BeginDragSelection(m_dragStart.indices, m_dragStart.point);
      } else if (OnShareFilePage()) {
        ShareStartDrag();
      }
      return 0;
    case kMsgUpload: StartUpload(); return 0;
    case kMsgFolderLevel:
      if (m_folderController) m_folderController->GoToPathLevel(static_cast<int>(wParam));
      return 0;
    case kMsgShareLevel: ShareGoToLevel(static_cast<int>(wParam)); return 0;
    case kMsgShowShareFiles:
      ShowSwitchMode(2);
      ShareRefresh();
      return 0;
    default: break;
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

// The breadcrumbs are emptied while their bars can still be found by name; after that the layout
// is released, and the base class has the last word.
void CMainWndFrame::OnFinalMessage(HWND hWnd) {
  ClearBreadcrumbs();
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}

// Detects the pointer resting on the volume display. The first move inside starts a 500 ms timer,
// leaving earlier stops it, and leaving after it has fired clears both flags.
void CMainWndFrame::OnMouseMove() {
  if (!m_userVolume) return;
  POINT pt{};
  GetCursorPos(&pt);
  ScreenToClient(m_hWnd, &pt);
  const RECT rc = m_userVolume->GetPos();
  const bool inside = pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
  if (inside) {
    // Started once per visit only; setting it on every move would restart it, and it would not
    // fire while the mouse keeps moving.
    if (!m_volumeHoverPending) SetTimer(m_hWnd, kTimerVolumeHover, 500, nullptr);
    m_volumeHoverPending = true;
  } else if (m_volumeHoverPending && !m_volumeHover) {
    KillTimer(m_hWnd, kTimerVolumeHover);
    m_volumeHoverPending = false;
  } else if (!inside) {
    m_volumeHover = false;
    m_volumeHoverPending = false;
  }
}

void CMainWndFrame::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTimerDragImages: {
      // The view may have changed since the last tick, so the lists are fetched again before they
      // are moved to the pointer.
      TakeCurrentLists();
      POINT pt{};
      GetCursorPos(&pt);
      ScreenToClient(m_hWnd, &pt);
      if (BrowserShown(m_detailList)) m_detailList->MoveToPoint(pt);
      if (BrowserShown(m_iconList)) m_iconList->MoveToPoint(pt);
      if (BrowserShown(m_shareList)) m_shareList->MoveToPoint(pt);
      return;
    }
    case kTimerDownloadButton:
      if (m_downloadBtn && m_folderController) m_downloadBtn->SetEnabled(m_folderController->CanOperateOnSelection());
      return;
    // These three run once and have no action here beyond being stopped.
    case 1501:
    case 1503:
    case 1602:
      KillTimer(m_hWnd, id);
      return;
    case kTimerSelectionButtons:
      if (OnFilePage()) {
        if (m_folderController) m_folderController->UpdateSelectionButtons();
      } else if (OnShareFilePage()) {
        ShareSelectionButtons();
      }
      KillTimer(m_hWnd, id);
      [[fallthrough]];
    case kTimerVolumeHover:
      m_volumeHover = true;
      KillTimer(m_hWnd, kTimerVolumeHover);
      return;
    // Consumed without being stopped, so it is not passed on to the controllers below.
    case 1505: return;
    default: break;
  }
  // Other ids belong to the controllers. The folder controller is asked first, and the share page
  // sees only what that one did not handle.
  if (m_folderController && m_folderController->OnTimer(id)) return;
  ShareTimer(id);
}

LRESULT CMainWndFrame::OnHotKey(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam);
  if (id == kHotKeyEnter && SwitchModeShows(0) && m_folderController) {
    // Enter in the search box starts the search and ends here. Anywhere else on the file page it
    // confirms a rename, and the key then still reaches the controller below.
    if (m_searchEdit && m_pm.GetFocus() == m_searchEdit) {
      m_folderController->StartSearch(2);
      return 0;
    }
    m_folderController->ConfirmRename();
  }
  // Hiding the window does not end the handling; the page in front gets the Escape as well.
  if (id == kHotKeyEscape) ShowWindow(false, false);
  if (SwitchModeShows(0) && m_folderController) m_folderController->OnHotKey(id, lParam);
  else if (SwitchModeShows(2)) ShareHotKey(id, lParam);
  // Not an alternative to the two pages above: the main tab is separate from the mode tab, so both
  // can be asked about the same key.
  if (m_switchMain && m_switchMain->GetCurSel() == 1 && m_transferController) m_transferController->OnHotKey(id);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  return 0;
}

// ---- drops

void CMainWndFrame::OnDropFiles(const std::vector<std::wstring>& paths) {
  // Files dropped while neither of these two pages is in front are ignored.
  if (OnFilePage()) {
    if (m_folderController) m_folderController->OnFilesDropped(&paths);
  } else if (OnShareFilePage()) {
    ShareFilesDropped(paths);
  }
}

void CMainWndFrame::OnDragState(int*) {
  // The folder controller ignores the state; the co-share page has no use for it either.
}
