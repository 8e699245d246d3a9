// The small frame windows (see small_windows.h).
#include "app/small_windows.h"

#include <cwchar>

#include "app/app_util.h"
#include "app/manager_holder.h"
#include "app/wnd_interfaces.h"
#include "core/env.h"
#include "core/strutil.h"

using namespace DuiLib;
using namespace plat;

namespace {

// Implements four small frame windows: a confirmation, an about box, a shut-down countdown and a
// log upload with its progress. Their controls come from an XML layout and are looked up by name,
// and clicks arrive in Notify, where event type and sender name choose the action. Three of them
// add a controller before Initialize and remove it in the destructor before destroying a window
// that is still alive. The log window's controller listens to the upload manager and turns its
// states into tabs and texts.
bool Is(TNotifyUI& msg, const wchar_t* type, const wchar_t* name) {
  return msg.sType == type && msg.pSender && msg.pSender->GetName() == name;
}

void DestroyIfAlive(CWindowWnd* w) {
  if (w->GetHWND() && IsWindow(w->GetHWND())) DestroyWindow(w->GetHWND());
}

}  // namespace

// ---- Confirmation.

CConfirmWndFrame::CConfirmWndFrame(HWND owner) : CLayoutFrameWnd(L"ConfirmWnd.xml"), m_owner(owner) {
  AddController(std::make_shared<CConfirmController>(this), &kConfirmManagerKey);
  Initialize();
}

CConfirmWndFrame::~CConfirmWndFrame() {
  // The controller was given this window's pointer, so it is removed before the window goes.
  RemoveAllControllers();
  DestroyIfAlive(this);
}

// Null for other kinds, which makes SetKind leave the layout's own prompt.
const wchar_t* CConfirmWndFrame::PromptOfKind(int kind) {
  switch (kind) {
    case 0: return L"您有上传任务未完成，确定切换账号？";
    case 1: return L"您有上传任务未完成，确定退出？";
    default: return nullptr;
  }
}

void CConfirmWndFrame::CreateWnd() {
  Create(m_owner, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE, 0, 0, 308, 180);
  if (!GetHWND()) return;
  SetIcon(101);
  CenterWindow();
}

void CConfirmWndFrame::SetKind(int kind) {
  m_kind = kind;
  const wchar_t* text = PromptOfKind(kind);
  if (!text) return;
  if (CControlUI* prompt = m_pm.FindControl(L"prompttext")) prompt->SetText(text);
}

void CConfirmWndFrame::OnLayoutBuilt() {
  m_closeBtn = m_pm.FindControl(L"closebtn");
  m_container = m_pm.FindControl(L"confirmwnd");
  CreateFrameShadow(m_hWnd, m_shadow);
}

void CConfirmWndFrame::Notify(TNotifyUI& msg) {
  if (Is(msg, L"click", L"closebtn")) {
    Close(IDCANCEL);
  } else if (Is(msg, L"click", L"exitbtn")) {
    Close(IDOK);
    // Kind 1 exits and kind 0 logs out, matching the prompts; with another kind the button only
    // closes the window.
    if (m_kind == 1) WndManagerCalls().ExitApp();
    else if (m_kind == 0) WndManagerCalls().Logout();
  }
}

// ---- About.

CAboutWndFrame::CAboutWndFrame() : CLayoutFrameWnd(L"AboutWnd.xml") {
  AddController(std::make_shared<CAboutController>(this), &kAboutManagerKey);
  Initialize();
}

CAboutWndFrame::~CAboutWndFrame() {
  RemoveAllControllers();
  DestroyIfAlive(this);
}

std::wstring CAboutWndFrame::VersionText(const std::string& version) {
  std::wstring v = Utf8ToWide(version);
  const size_t dot = v.rfind(L'.');
  if (dot != std::wstring::npos) v.resize(dot);
  return L"版本号：V" + v;
}

void CAboutWndFrame::CreateWnd() {
  Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST, 0, 0, 412, 216);
  if (GetHWND()) SetIcon(101);
}

void CAboutWndFrame::OnLayoutBuilt() {
  m_linkBtn = m_pm.FindControl(L"linkbtn");
  m_closeBtn = m_pm.FindControl(L"closebtn");
  m_version = m_pm.FindControl(L"v1text");
  m_container = m_pm.FindControl(L"aboutwnd");
  CreateFrameShadow(m_hWnd, m_shadow);
  if (m_version) m_version->SetText(VersionText(GetClientVersion()).c_str());
}

void CAboutWndFrame::Notify(TNotifyUI& msg) {
  if (Is(msg, L"click", L"closebtn")) Close(IDCANCEL);
  else if (Is(msg, L"click", L"linkbtn")) OpenPageLink(L"web_site");
}

// ---- Shut-down countdown.

// Escape presses its cancel button instead.
CShutDownWnd::CShutDownWnd(HWND owner) : CLayoutFrameWnd(L"ShutDownWnd.xml", false) {
  Create(owner, L"ShutDownWnd", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, 0, 0, 410, 160);
  if (GetHWND()) CenterWindow();
}

CShutDownWnd::~CShutDownWnd() { DestroyIfAlive(this); }

bool CShutDownWnd::ShutdownSystem() { return LaunchProgram({"systemctl", "poweroff"}); }

// A missing control or one that is not a button is ignored. Going through the button gives the
// timer and the hot keys the same path through Notify as a mouse click.
void CShutDownWnd::Activate(const wchar_t* name) {
  if (auto* button = dynamic_cast<CButtonUI*>(m_pm.FindControl(name))) button->Activate();
}

void CShutDownWnd::OnLayoutBuilt() {
  SetIcon(101);
  ShadowSpec spec;
  spec.size = 20;
  spec.darkness = 20;
  spec.x = 5;
  spec.y = 5;
  CreateFrameShadow(m_hWnd, m_shadow, spec);
}

LRESULT CShutDownWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_TIMER:
      if (wParam == kTimerId) {
        // With 2 on the clock the first tick shows 1; the second shows 0, stops the timer and
        // presses BTN_OK. A count that starts at 0 fails this test on each tick, so it never
        // triggers the shut-down.
        if (m_seconds > 0) {
          --m_seconds;
          if (m_second) m_second->SetText(std::to_wstring(m_seconds).c_str());
          if (m_seconds == 0) {
            KillTimer(m_hWnd, kTimerId);
            Activate(L"BTN_OK");
          }
        }
        return 0;
      }
      break;
    case WM_HOTKEY:
      if (wParam == kHotKeyEnter) Activate(L"BTN_OK");
      else if (wParam == kHotKeyEscape) Activate(L"BTN_CANCEL");
      break;
    default:
      break;
  }
  return CLayoutFrameWnd::HandleMessage(uMsg, wParam, lParam);
}

void CShutDownWnd::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    m_second = m_pm.FindControl(L"Second");
    // The layout's text sets the length of the countdown; wcstol gives 0 for a text that is not a
    // number, and then the timer presses nothing.
    if (m_second) m_seconds = static_cast<int>(std::wcstol(m_second->GetText().GetData(), nullptr, 10));
    SetTimer(m_hWnd, kTimerId, 1000, nullptr);
  } else if (Is(msg, L"click", L"BTN_OK")) {
    ShutdownSystem();
    Close(IDOK);
  } else if (Is(msg, L"click", L"BTN_CANCEL") || Is(msg, L"click", L"closebtn")) {
    Close(IDCANCEL);
    // The Escape hot key ends here too, through BTN_CANCEL, so it clears the option as well.
    browser::SetShutDownOption(false);
  }
}

// ---- Log upload.

CUploadLogController::CUploadLogController(CUploadLogWndFrame* owner)
    : m_owner(owner), m_manager(CManagerHolder::GetInstance().GetUploadLogManager()) {
  if (m_manager) {
    m_manager->AddListener(this);
    // Remembers that RemoveListener is owed, so Detach can run both when the window goes and again
    // in the destructor.
    m_listening = true;
  }
}

CUploadLogController::~CUploadLogController() { Detach(); }

void CUploadLogController::Detach() {
  if (m_manager && m_listening) m_manager->RemoveListener(this);
  m_listening = false;
  m_percent = m_tips = nullptr;
  // Clearing m_switch makes a later notification return at once instead of touching controls of a
  // destroyed window.
  m_switch = nullptr;
}

void CUploadLogController::init() {
  CPaintManagerUI& pm = m_owner->GetPaintManager();
  m_percent = pm.FindControl(L"log_upload_percent");
  m_tips = pm.FindControl(L"log_upload_tips");
  m_switch = dynamic_cast<CTabLayoutUI*>(pm.FindControl(L"switch"));
  // Controls that were found stay set even when another is missing, so the notification handler
  // still checks m_tips and m_percent itself.
  if (!m_percent || !m_tips || !m_switch) return;
  m_switch->SelectItem(0, false);
  m_tips->SetText(L"正在收集日志信息...");
  m_percent->SetVisible(false);
  m_percent->SetText(L"0%");
}

void CUploadLogController::StartUpload() {
  if (m_manager) m_manager->StartUpload();
}

void CUploadLogController::CancelUpload() {
  if (m_manager) m_manager->CancelUpload();
}

void CUploadLogController::OnLogUploadParamNotify(std::shared_ptr<LogUploadParam> param) {
  if (!param || !m_switch) return;
  // Tab 0 shows the progress, tab 1 is for state 8 and tab 2 for states 2, 4, 6 and 9. State 7
  // changes texts only and leaves the selected tab, which init set to 0; at 42 percent the label
  // reads 42%.
  switch (param->state) {
    case 1:
    case 3:
    case 5:
      m_switch->SelectItem(0, false);
      if (m_tips) m_tips->SetText(L"正在收集日志信息...");
      break;
    case 7:
      if (!m_tips || !m_percent) break;
      m_tips->SetText(L"正在发送日志信息...");
      m_percent->SetVisible(true);
      m_percent->SetText((std::to_wstring(param->percent) + L"%").c_str());
      break;
    case 8:
      m_switch->SelectItem(1, false);
      break;
    case 2:
    case 4:
    case 6:
    case 9:
      m_switch->SelectItem(2, false);
      break;
    default:
      break;
  }
}

CUploadLogWndFrame::CUploadLogWndFrame() : CLayoutFrameWnd(L"UploadLogWnd.xml") {
  AddController(std::make_shared<CUploadLogController>(this), &kUploadLogManagerKey);
  Initialize();
}

CUploadLogWndFrame::~CUploadLogWndFrame() {
  RemoveAllControllers();  // the controller leaves the manager as it goes
  // DestroyIfAlive below can reach OnFinalMessage, which would otherwise use the pointer to a
  // released controller.
  m_controller = nullptr;
  DestroyIfAlive(this);
}

void CUploadLogWndFrame::CreateWnd() {
  Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, 0, 0, 286, 245);
  if (!GetHWND()) return;
  SetIcon(101);
  CenterWindow();
}

void CUploadLogWndFrame::OnLayoutBuilt() {
  m_container = m_pm.FindControl(L"uploadlogwnd");
  m_controller = static_cast<CUploadLogController*>(GetController(&kUploadLogManagerKey).get());
  CreateFrameShadow(m_hWnd, m_shadow);
  if (m_controller) {
    // Controls are looked up before the upload starts; while m_switch is null a notification is
    // dropped.
    m_controller->init();
    m_controller->StartUpload();
  }
}

void CUploadLogWndFrame::OnFinalMessage(HWND hWnd) {
  // The window is gone: no more progress for it, the upload goes on.
  if (m_controller) m_controller->Detach();
  CLayoutFrameWnd::OnFinalMessage(hWnd);
}

void CUploadLogWndFrame::Notify(TNotifyUI& msg) {
  if (Is(msg, L"click", L"feedback")) {
    OpenPageLink(L"user_feedback");
  } else if (Is(msg, L"click", L"cancel") || Is(msg, L"click", L"closebtn")) {
    // Both buttons cancel the upload itself; minimizing the window keeps it running.
    if (m_controller) m_controller->CancelUpload();
    Close(IDCANCEL);
  } else if (Is(msg, L"click", L"minimizebtn")) {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }
}
