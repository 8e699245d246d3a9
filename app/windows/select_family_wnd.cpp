// The family-cloud chooser (see select_family_wnd.h).
#include "app/windows/select_family_wnd.h"

#include <filesystem>
#include <system_error>

#include "account/family_manager.h"
#include "app/app_util.h"
#include "app/manager_holder.h"
#include "app/top_menu.h"
#include "app/wnd_manager.h"
#include "core/pathutil.h"
#include "platform/kit/ui_builder.h"

using namespace DuiLib;
using namespace plat;

namespace {

// Runs the window where the user picks a family cloud, and the main menu that hangs from its title
// bar. CLumoraManager holds the family list, which the list controller turns into rows. A click on
// a row makes that family the current one and asks the login manager for its details;
// LoginFamilyComplete then moves the window to mode 3. UpdateFamilyInfo is the one place that
// turns a mode into a page, captions and visible buttons. Menu clicks come in through Notify, are
// posted back to the window as codes, and are run by RunFamilyMenuCommand.
bool SenderIs(const TNotifyUI& msg, const wchar_t* name) { return msg.pSender && msg.pSender->GetName() == name; }

// A missing family and a family without a remark name both give an empty string, which
// UpdateFamilyInfo takes as "leave the caption alone".
std::wstring FamilyName(const std::shared_ptr<FamilyUIInfo>& family) {
  return family && family->remarkName ? *family->remarkName : std::wstring();
}

}  // namespace

// ---- The family list.

CJsFamilyListController::~CJsFamilyListController() {
  // RefreshList handed the list a plain pointer to this object; taking it back keeps the list from
  // calling a dead data source.
  if (m_list) m_list->SetListDataSource(nullptr, false);
}

void CJsFamilyListController::BindList() {
  m_list = m_pm ? dynamic_cast<CListUIEx*>(m_pm->FindControl(L"familylist")) : nullptr;
}

void CJsFamilyListController::RefreshList() {
  if (!m_list) return;
  m_list->SetItemHeight(64);
  m_list->SetListDataSource(this, true);
}

std::shared_ptr<FamilyUIInfo> CJsFamilyListController::GetSelectedFamily() {
  if (!m_list) return nullptr;
  const int index = m_list->GetCurSel();
  auto families = CLumoraManager::Get().getCurFamilyListInfo();
  // The selection and the family list are read separately and need not agree, so the index is
  // checked against the list as it is now: with 3 families 0 to 2 pass, while -1 or 3 gives null.
  if (index < 0 || !families || index >= static_cast<int>(families->size())) return nullptr;
  return (*families)[static_cast<size_t>(index)];
}

int CJsFamilyListController::GetItemCount() {
  auto families = CLumoraManager::Get().getCurFamilyListInfo();
  return families ? static_cast<int>(families->size()) : 0;
}

CControlUI* CJsFamilyListController::GetItemAt(int index) {
  auto families = CLumoraManager::Get().getCurFamilyListInfo();
  if (!families || index < 0 || index >= static_cast<int>(families->size())) return nullptr;
  CDialogBuilder builder;
  CControlUI* row = builder.Create(L"FamilyListDataSource.xml", nullptr, nullptr, m_pm);
  if (!row) return nullptr;
  auto* container = dynamic_cast<CContainerUI*>(row);
  // A row with fewer than two children is still returned, only without a name.
  if (container && container->GetCount() > 1 && m_pm) {
    if (CControlUI* name = m_pm->FindSubControlByName(row, L"family_name"))
      name->SetText(FamilyName((*families)[static_cast<size_t>(index)]).c_str());
  }
  return row;
}

// ---- The window.

CSelecteFamilyWndFrame::CSelecteFamilyWndFrame()
    : m_login(CManagerHolder::GetInstance().GetUserLoginManager()),
      m_userInfo(CManagerHolder::GetInstance().GetUserInfoManager()) {
  if (m_login) m_login->AddListener(this);
  if (m_userInfo) m_userInfo->CListener<IUserListener>::AddListener(this);
  // InitWindow fetches the controller by this key while WM_CREATE is handled, so it has to be
  // registered before the window is created.
  AddController(std::make_shared<CJsFamilyListController>(&m_pm), &kFamilyListKey);
  Initialize();
}

CSelecteFamilyWndFrame::~CSelecteFamilyWndFrame() {
  if (m_login) m_login->RemoveListener(this);
  if (m_userInfo) m_userInfo->CListener<IUserListener>::RemoveListener(this);
  // This plain pointer does not own the controller, so it is cleared before its owner lets go. The
  // controllers go before the window is destroyed, because their destructor still calls into the
  // list control.
  m_listController = nullptr;
  RemoveAllControllers();
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

void CSelecteFamilyWndFrame::CreateWnd() {
  const CPoint pt = CenterWindowPoint(300, 428);
  Create(nullptr, L"Lumora", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST | WS_EX_WINDOWEDGE, pt.x, pt.y, 600, 450);
  if (GetHWND()) SetIcon(101);
}

LRESULT CSelecteFamilyWndFrame::OnCreate() {
  // A -1 in answer to WM_CREATE makes the window's creation fail.
  if (!BuildFrameLayout(m_hWnd, m_pm, L"SelectLumora.xml", this)) return -1;
  CreateFrameShadow(m_hWnd, m_shadow);
  // Has to follow the layout: the controls it looks up by name exist only once that is built.
  InitWindow();
  return 0;
}

void CSelecteFamilyWndFrame::InitWindow() {
  m_switchMode = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"switchmode"));
  m_listController = dynamic_cast<CJsFamilyListController*>(GetController(&kFamilyListKey).get());
  if (m_listController) m_listController->BindList();
}

LRESULT CSelecteFamilyWndFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) return OnCreate();
  // A code that RunMenuCommand does not know falls through to the base class.
  if (uMsg == kMsgMenuCommand && RunMenuCommand(static_cast<int>(wParam))) return 0;
  if (uMsg == WM_MOVING && IsWindowVisible(m_hWnd)) m_pm.SetMainMonitor(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST));
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CSelecteFamilyWndFrame::OnFinalMessage(HWND hWnd) {
  ReleaseFrameLayout(m_pm, this);
  CWndFram::OnFinalMessage(hWnd);
}

void CSelecteFamilyWndFrame::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    OnWindowInit();
  } else if (msg.sType == L"click") {
    if (SenderIs(msg, L"uploadbtn")) {
      CWndManager::GetInstance().ShowFamilyMainWnd(0, true, true, false);
    } else if (SenderIs(msg, L"closebtn")) {
      // Only hides: the window object, its mode and its listeners stay.
      ShowWindow(false, false);
    } else if (SenderIs(msg, L"minbtn")) {
      SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (SenderIs(msg, L"menubtn")) {
      ShowMainMenu();
    }
  } else if (msg.sType == L"menuclick") {
    // Only a click runs a command; hovering an item runs nothing.
    const auto* item = reinterpret_cast<const wchar_t*>(msg.wParam);
    const int code = item ? CTopMenu::CommandCodeOf(item) : 0;
    // Posted, not run here, so the command starts after this notification has returned. The
    // message carries the code and not the item's text, so that pointer is not needed later.
    if (code) PostMessageW(m_hWnd, kMsgMenuCommand, static_cast<WPARAM>(code), 0);
  } else if (msg.sType == L"itemclick" && SenderIs(msg, L"familyElementEx")) {
    // The row tells of the click before it becomes the selection: the
    // clicked family is the one chosen.
    if (auto* row = dynamic_cast<CListContainerElementUIEx*>(msg.pSender))
      if (CListUIEx* list = row->GetOwnerList()) list->SelectItem(row->GetIndex(), false);
    ChooseSelectedFamily();
  }
}

bool CSelecteFamilyWndFrame::RunMenuCommand(int code) { return RunFamilyMenuCommand(code); }

// True means the code is known, not that something opened: 17 returns true also when no updater is
// installed.
bool RunFamilyMenuCommand(int code) {
  CWndManager& wm = CWndManager::GetInstance();
  switch (code) {
    case 3: wm.ShowSettingWnd(0); return true;
    case 4: wm.ShowAboutWnd(); return true;
    case 5: wm.ConfirmExit(1); return true;
    case 11: wm.OpenFeedbackWebPage(); return true;
    case 12: wm.ShowUploadLogWnd(); return true;
    case 14: wm.OpenUserFeedback(); return true;
    case 17: {
      std::error_code ec;
      // With the error code passed in, a failed lookup counts as "not there" and does not throw.
      if (std::filesystem::exists(ToFsPath(ProgramFolder() + L"/LumoraUpgrade.exe"), ec)) StartUpdater(L"notauto_start");
      return true;
    }
    case 19: OpenPageLink(L"help"); return true;
    case 21: wm.ConfirmExit(0); return true;
    case 22: wm.SwitchFamily(); return true;
    default: return false;
  }
}

void CSelecteFamilyWndFrame::ChooseSelectedFamily() {
  if (!m_listController) return;
  auto family = m_listController->GetSelectedFamily();
  if (!family) return;
  // Set before the request, so the new choice is already the current family when its details are
  // asked for. Without a selection neither step runs and the old choice stays.
  CLumoraManager::Get().setCurFamilyUIInfo(family);
  if (m_login) m_login->RequestFamilyInfo();
}

void CSelecteFamilyWndFrame::UpdateFamilyInfo(int mode) {
  m_mode = mode;
  // The mode doubles as the index of the tab page.
  if (m_switchMode) m_switchMode->SelectItem(mode);
  if (mode == 1) {
    if (m_listController) m_listController->RefreshList();
    const std::wstring user = GetCurUserShowName();
    SetUserName(&user);
  } else if (mode == 2) {
    if (m_login) m_login->RequestFamilyInfo();
  }
  auto current = CLumoraManager::Get().getCurFamilyUIInfo();
  const std::wstring name = FamilyName(current);
  // Without a name the captions keep their earlier text.
  if (current && !name.empty()) SetFamilyName(&name);
  if (mode == 3) {
    // Ready needs stored details for this very family id; with no current family or no details,
    // mode 3 shows the expired text in place of the welcome and the upload button.
    const bool ready = current && CLumoraManager::Get().GetFamilyInfoEx(current->familyId);
    CControlUI* welcome = m_pm.FindControl(L"lblWelcome");
    CControlUI* expired = m_pm.FindControl(L"lblExpired");
    CControlUI* upload = m_pm.FindControl(L"canUploadbtn");
    if (welcome && expired && upload) {
      welcome->SetVisible(ready);
      upload->SetVisible(ready);
      expired->SetVisible(!ready);
    }
  }
  CControlUI* label = m_pm.FindControl(L"fmlbl");
  CControlUI* menu = m_pm.FindControl(L"menubtn");
  if (label && menu) {
    label->SetVisible(mode != 3);
    menu->SetVisible(mode == 3);
    // Measures the caption, so it has to come after SetFamilyName above: a name 48 pixels wide
    // gives a button of 48 + 35 = 83.
    if (mode == 3) menu->SetFixedWidth(CalcTextPixelWidth(menu->GetText().str(), 12) + kMenuButtonExtra);
  }
}

void CSelecteFamilyWndFrame::SetFamilyName(const std::wstring* name) {
  if (!name) return;
  if (CControlUI* c = m_pm.FindControl(L"LumoraName")) c->SetText(name->c_str());
  if (CControlUI* c = m_pm.FindControl(L"menubtn")) c->SetText(name->c_str());
  // FillFamilyMainMenu reads the name back from the window manager.
  CWndManager::GetInstance().SetFamilyShowName(*name);
}

void CSelecteFamilyWndFrame::SetUserName(const std::wstring* name) {
  if (!name) return;
  // The colon belongs to this label alone; the window manager gets the bare name.
  if (CControlUI* c = m_pm.FindControl(L"usernameplus")) c->SetText((*name + L"：").c_str());
  CWndManager::GetInstance().SetUserShowName(*name);
}

void CSelecteFamilyWndFrame::ShowFamilyList(void*) {
  if (m_userInfo) m_userInfo->DoRequestUserExInfo(true);
}

// An empty remark name counts as none and the account is used. With neither, the name is empty and
// the label shows just its colon.
void CSelecteFamilyWndFrame::UserDisplayInfoUpdated(std::shared_ptr<UserDisplayInfo> info) {
  std::wstring name;
  if (info && info->remarkName && !info->remarkName->empty()) name = *info->remarkName;
  else if (info && info->account) name = *info->account;
  SetUserName(&name);
}

void ShowFamilyMenuUnderButton(void* owner, HWND hwnd, CPaintManagerUI& pm, CTopMenu*& slot) {
  // DoModal keeps handling messages, so another click can arrive while the menu is open; the
  // filled slot turns it away.
  if (slot) return;
  CControlUI* button = pm.FindControl(L"menubtn");
  if (!button) return;
  RECT rc = button->GetPos();
  POINT pt{rc.left, rc.bottom};
  // The button's position is relative to the window, while the menu is placed in screen
  // coordinates.
  ClientToScreen(hwnd, &pt);
  slot = new CTopMenu(owner, hwnd);
  slot->SetParentManager(&pm);
  slot->Init(nullptr, pt.x, pt.y);
  FillFamilyMainMenu(*slot);
  // Returns once the menu is closed. The slot and the button are used afterwards, so the window
  // that owns them must outlive the menu.
  slot->DoModal();
  delete slot;
  slot = nullptr;
  button->SetEnabled(true);
}

void CSelecteFamilyWndFrame::ShowMainMenu() {
  if (!m_userInfo) return;
  ShowFamilyMenuUnderButton(this, m_hWnd, m_pm, m_menu);
}

void CSelecteFamilyWndFrame::FillMainMenu(CTopMenu& menu) { FillFamilyMainMenu(menu); }

void FillFamilyMainMenu(CTopMenu& menu) {
  CPaintManagerUI& menuPm = menu.GetManager();
  if (CControlUI* c = menuPm.FindControl(L"usernickname")) c->SetText(GetCurUserShowName().c_str());
  const std::wstring& family = CWndManager::GetInstance().GetFamilyShowName();
  if (CControlUI* c = menuPm.FindControl(L"familyname"); c && !family.empty()) c->SetText(family.c_str());
  if (menuPm.FindControl(L"menu_switchlumora") && menuPm.FindControl(L"menu_switchlumora_off")) {
    auto families = CLumoraManager::Get().getCurFamilyListInfo();
    // A missing list counts like a single family: the "off" item shows. From two families on, the
    // working item takes its place.
    const bool several = families && families->size() >= 2;
    menu.SetItemVisible(L"menu_switchlumora", several);
    menu.SetItemVisible(L"menu_switchlumora_off", !several);
  }
}
