// The family main window (see family_main_wnd.h).
#include "app/windows/family_main_wnd.h"

#include "app/manager_holder.h"
#include "app/shared/js_folder_controller.h"
#include "app/shared/trans_list_controller.h"
#include "app/top_menu.h"
#include "app/windows/select_family_wnd.h"
#include "app/wnd_manager.h"
#include "folders/my_folder_manager.h"

using namespace DuiLib;
using namespace plat;

namespace {

// A message that carries no sender matches no name, so the click chain in Notify can test one name
// after another without a null check of its own.
bool FamilySenderIs(const TNotifyUI& msg, const wchar_t* name) {
  return msg.pSender && msg.pSender->GetName() == name;
}

}  // namespace

void CFMMainWndFrame::SetUploadPicker(UploadPicker picker) { SetRegisteredUploadPicker(std::move(picker)); }

// The controllers go into the manager base under their key addresses, and OnCreate and InitWindow
// fetch the folder and transfer controllers back by the same keys. They have to be in place before
// Initialize, because the native window already exists when construction ends and WM_CREATE needs
// the folder controller.
CFMMainWndFrame::CFMMainWndFrame() {
  AddController(std::make_shared<CFMMainController>(this), &kFMMainWndManagerKey);
  AddController(std::make_shared<CJsFolderController>(), &kFMFolderManagerKey);
  AddController(std::make_shared<CJsTransferManController>(&m_pm), &kFMTransferManagerWndKey);
  Initialize();
}

// The transfer controller is unbound while it still exists, and both borrowed pointers are cleared
// before RemoveAllControllers drops their owners. DestroyWindow comes last: the WM_DESTROY it
// sends comes back to HandleMessage, which then finds a null m_transferController and skips it.
CFMMainWndFrame::~CFMMainWndFrame() {
  if (m_transferController) m_transferController->Unbind();
  m_folderController = nullptr;
  m_transferController = nullptr;
  RemoveAllControllers();
  m_transModel.reset();
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

void CFMMainWndFrame::CreateWnd() {
  // Centred on the monitor, then off the panel.
  const CPoint centred = CenterWindowPoint(kWidth, kHeight);
  const POINT pt = KeepInWorkArea(POINT{centred.x, centred.y}, kWidth, kHeight);
  Create(nullptr, L"Lumora", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST | WS_EX_WINDOWEDGE, pt.x, pt.y, kWidth,
         kHeight);
  if (GetHWND()) SetIcon(101);
}

LRESULT CFMMainWndFrame::OnCreate() {
  // Answering WM_CREATE with -1 makes the creation fail, so a window whose layout can't be built
  // never appears.
  if (!BuildFrameLayout(m_hWnd, m_pm, L"MainWnd_5.xml", this)) return -1;
  m_folderController = dynamic_cast<CJsFolderController*>(GetController(&kFMFolderManagerKey).get());
  // Without a folder controller the window still opens, but its controls stay unbound and it gets
  // no shadow.
  if (!m_folderController) return 0;
  InitWindow();
  CreateFrameShadow(m_hWnd, m_shadow);
  return 0;
}

// A control the layout lacks leaves a null pointer here, so the code that uses these members
// checks them first.
void CFMMainWndFrame::InitWindow() {
  m_transOpt = dynamic_cast<COptionUI*>(m_pm.FindControl(L"translist"));
  m_backupOpt = dynamic_cast<COptionUI*>(m_pm.FindControl(L"backup"));
  m_moreOpt = dynamic_cast<COptionUI*>(m_pm.FindControl(L"more"));
  m_pages = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"switchmain"));
  m_uploadBtn = m_pm.FindControl(L"uploadbtn");
  m_transModel = CTransUIManager::GetTransUIManager();
  m_transferController = dynamic_cast<CJsTransferManController*>(GetController(&kFMTransferManagerWndKey).get());
  if (m_transferController) m_transferController->SetPaintManager();
  if (m_transModel) m_transModel->GetTransTaskCount();
  RefreshTransferCount();
  const std::wstring& family = CWndManager::GetInstance().GetFamilyShowName();
  // An empty family name keeps the text and width from the layout. Otherwise the button follows
  // the text: a name measured at 96 pixels gives 96 + 35 = 131.
  if (CControlUI* menu = m_pm.FindControl(L"menubtn"); menu && !family.empty()) {
    menu->SetText(family.c_str());
    menu->SetFixedWidth(CalcTextPixelWidth(family, 12) + kMenuButtonExtra);
  }
}

void CFMMainWndFrame::RefreshTransferCount() {
  if (m_transferController) m_transferController->UpdateTransferCount();
}

// Page 1 also goes back to the upload list, whatever transfer list was shown before. A number
// outside 0 to 2 changes nothing.
void CFMMainWndFrame::SwitchPage(int page) {
  if (!m_pages) return;
  if (page == 0 || page == 2) {
    m_pages->SelectItem(page);
  } else if (page == 1) {
    m_pages->SelectItem(1);
    if (m_transferController) m_transferController->SwitchTransferList(0);
  }
}

LRESULT CFMMainWndFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE: return OnCreate();
    case WM_KEYDOWN:
      // The transfer page's keys; the others are dropped.
      if (m_transferController)
        m_transferController->OnPageKey(static_cast<int>(wParam), GetKeyState(VK_CONTROL) < 0);
      return 0;
    case WM_DESTROY:
      // A window that is gone no longer follows the list; the controllers
      // stay until the window manager deletes this object.
      if (m_transferController) m_transferController->Unbind();
      break;
    case WM_MOVING:
      if (IsWindowVisible(m_hWnd)) m_pm.SetMainMonitor(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST));
      break;
    case CJsTransferManController::kMsgCancelSelected:
      if (m_transferController) m_transferController->HandleFrameCommand(L"Cancel_button");
      break;
    case kMsgMenuCommand:
      // A code that RunFamilyMenuCommand doesn't take falls through to the base class.
      if (RunFamilyMenuCommand(static_cast<int>(wParam))) return 0;
      break;
    default: break;
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CFMMainWndFrame::OnFinalMessage(HWND hWnd) {
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}

void CFMMainWndFrame::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    OnWindowInit();
    return;
  }
  // The transfer controller sees a notification before the window does; once it reports it
  // handled, none of the branches below run.
  if (m_transferController) {
    bool handled = false;
    m_transferController->OnNotify(msg, handled);
    if (handled) return;
  }
  if (msg.sType == L"click") {
    if (FamilySenderIs(msg, L"menu_logout")) {
      CWndManager::GetInstance().PostLogout();
    } else if (FamilySenderIs(msg, L"closebtn")) {
      // Closing only hides the window; the object and its controllers stay.
      ShowWindow(false, false);
    } else if (FamilySenderIs(msg, L"minbtn")) {
      SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (m_uploadBtn && msg.pSender == m_uploadBtn) {
      UploadPaths(nullptr);
    } else if (FamilySenderIs(msg, L"menubtn")) {
      ShowMainMenu();
    }
  } else if (msg.sType == L"selectchanged") {
    // The option must also be selected, so a notification from one that has just lost its
    // selection doesn't turn the page.
    if (msg.pSender == m_backupOpt && m_backupOpt && m_backupOpt->IsSelected()) SwitchPage(0);
    else if (msg.pSender == m_transOpt && m_transOpt && m_transOpt->IsSelected()) SwitchPage(1);
    else if (msg.pSender == m_moreOpt && m_moreOpt && m_moreOpt->IsSelected()) SwitchPage(2);
  } else if (msg.sType == L"menuclick") {
    // Only a click runs a command; hovering an item (the family switch
    // included) runs nothing.
    const auto* item = reinterpret_cast<const wchar_t*>(msg.wParam);
    const int code = item ? CTopMenu::CommandCodeOf(item) : 0;
    // The item's name is turned into a number before posting, so no text pointer has to outlive
    // this call. The command then runs from the message loop, after Notify has returned.
    if (code) PostMessageW(m_hWnd, kMsgMenuCommand, static_cast<WPARAM>(code), 0);
  }
}

void CFMMainWndFrame::ShowMainMenu() { ShowFamilyMenuUnderButton(this, m_hWnd, m_pm, m_menu); }

// The result tells whether something was picked, not whether it was uploaded: with no model or no
// user information the paths are dropped and the answer is still true.
bool CFMMainWndFrame::UploadPaths(HWND owner) {
  if (!m_folderController) return false;
  std::shared_ptr<UploadPathList> paths = PickUploadPaths(owner);
  if (!paths) return false;
  std::shared_ptr<IFolderManager> model = m_folderController->GetFolderManager();
  std::shared_ptr<CUserInfoManager>& userInfo = CManagerHolder::GetInstance().GetUserInfoManager();
  if (model && userInfo) {
    // Only a CMyFolderManager is given the user information, and before DoUpload; another kind of
    // model gets the paths alone.
    if (auto mine = std::dynamic_pointer_cast<CMyFolderManager>(model)) mine->setUserInfoManager(userInfo.get());
    model->DoUpload(paths);
  }
  return true;
}

std::shared_ptr<UploadPathList> CFMMainWndFrame::PickUploadPaths(HWND owner) {
  // Picking for the selection window: this window stays out of sight.
  if (owner && m_hWnd) ShowWindow(false, false);
  UploadPickRequest request;
  // A null owner means this window asks for itself: it stays visible and owns the picker.
  request.owner = owner ? owner : m_hWnd;
  request.title = L"请选择文件/文件夹";
  request.okText = L"上传到Lumora";
  request.folderMode = true;
  request.flags = kPickerFlags;
  return RunRegisteredUploadPicker(request);
}
