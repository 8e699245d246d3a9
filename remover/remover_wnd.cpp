// The uninstall wizard (see remover_wnd.h).
#include "remover/remover_wnd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/env.h"
#include "core/log.h"
#include "core/strutil.h"
#include "platform/registry.h"
#include "platform/win/xproc.h"
#include "remover/check_exe_run.h"
#include "remover/finish_actions.h"
#include "remover/remover_box.h"

using namespace DuiLib;
using namespace plat;

#ifndef LUMORA_PRODUCT_VERSION
// A build that defines no version gets four zeros, which VersionTextOf cuts to "0.0.0".
#define LUMORA_PRODUCT_VERSION "0.0.0.0"
#endif

namespace remover {

namespace {

// Indexed by wizard page. Page 0 has no picture, and SetPageBackground lets only 1 to 3 through,
// so a new page needs both an entry here and a wider check there.
constexpr const wchar_t* kPageBackgrounds[] = {
    nullptr,
    L"file='UnInstallBk1.png' corner='528,368,0,0'",
    L"file='UnInstallBk2.png' corner='528,368,0,0'",
    L"file='UnInstallBk3.png' corner='528,368,0,0'",
};

// The survey service's page for uninstall reasons.
constexpr const char* kSurveyAddress = "https://survey.lumora.example/jq/15589862.aspx";

// The slash goes with the file name: "/opt/app/tool" gives "/opt/app", "/tool" gives "/" and a
// bare "tool" gives an empty text.
std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return std::wstring();
  return slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
}

}  // namespace

// Cuts at the last dot only; a text without a dot comes back whole.
std::wstring VersionTextOf(const std::wstring& productVersion) {
  const size_t dot = productVersion.rfind(L'.');
  return dot == std::wstring::npos ? productVersion : productVersion.substr(0, dot);
}

std::wstring ProductVersion() { return Utf8ToWide(LUMORA_PRODUCT_VERSION); }

std::wstring ReadInstallDir() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Lumora", 0, KEY_READ, &key) != 0) return std::wstring();
  DWORD type = 0;
  DWORD bytes = 0;
  std::wstring value;
  // Asked for its size first, so a long folder is read whole.
  if (RegQueryValueExW(key, L"InstallDir", nullptr, &type, nullptr, &bytes) == 0 &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
    // One element more than the stored data needs, because a registry string may be stored without
    // its terminator. The size passed to the second query leaves that spare out, so there is
    // always room for the closing zero.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key, L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) == 0) {
      buffer.back() = L'\0';
      value = buffer.data();
    }
  }
  RegCloseKey(key);
  return value;
}

// Step 3 of 8 gives the label "37%" (37.5 cut down) and the bar value 3. A maximum of 0 or less
// gives the plain label "0" and the value 0, which also avoids dividing by zero.
ProgressView ProgressOf(int step, int maximum) {
  ProgressView view;
  view.label = L"0";
  if (maximum <= 0) return view;
  const int shown = std::clamp(step, 0, maximum);
  const int percent = std::min(100, static_cast<int>(static_cast<float>(shown) / static_cast<float>(maximum) * 100.0f));
  view.label = std::to_wstring(percent) + L"%";
  // The bar never shows less than a hundredth of its range: step 2 of 500 sets it to 5 while the
  // label still says 0%. Below a maximum of 100 this floor is 0.
  view.value = std::min(std::max(shown, maximum / 100), maximum);
  return view;
}

}  // namespace remover

CLumoraRemoverWndFrame::CLumoraRemoverWndFrame(HWND hostDialog, std::wstring uninstPath, std::wstring program)
    : m_hostDialog(hostDialog), m_uninstPath(std::move(uninstPath)), m_program(std::move(program)) {}

CLumoraRemoverWndFrame::~CLumoraRemoverWndFrame() {
  // The window must not outlive the object that handles its messages. In the destructor's body,
  // virtual calls made while it is destroyed still reach this class.
  if (GetHWND() && IsWindow(GetHWND())) DestroyWindow(GetHWND());
}

void CLumoraRemoverWndFrame::CreateCentered() {
  Create(nullptr, L"", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, 0, 0, 800, 300);
  if (GetHWND()) CenterWindow();
}

// Without the tab control this is -1, which matches no page.
int CLumoraRemoverWndFrame::CurrentPage() const { return m_switch ? m_switch->GetCurSel() : -1; }

// Needs the layout already built. A control that is absent or of another type leaves its pointer
// null, so every use of these members checks first.
void CLumoraRemoverWndFrame::InitWindow() {
  m_titleLayout = m_pm.FindControl(L"titlelayout");
  m_switch = dynamic_cast<CTabLayoutUI*>(m_pm.FindControl(L"switch"));
  m_closeBtn = m_pm.FindControl(L"closebtn");
  m_delAccount = dynamic_cast<COptionUI*>(m_pm.FindControl(L"delaccount"));
  m_progressBar = dynamic_cast<CProgressUI*>(m_pm.FindControl(L"progress_bar"));
  m_bk = m_pm.FindControl(L"unInstallBk");
}

// Sets up the small preparing page and starts the client check. The folder must be settled before
// Start is called; the answer arrives as kMsgClientChecked and OnClientChecked picks the next
// page.
void CLumoraRemoverWndFrame::OnWindowInit() {
  m_version = remover::VersionTextOf(remover::ProductVersion());
  m_installDir = remover::ReadInstallDir();
  m_installDirRead = !m_installDir.empty();
  // Without a recorded folder the client is looked for beside the uninstaller.
  if (!m_installDirRead) m_installDir = remover::FolderOf(m_program);
  if (m_titleLayout) m_titleLayout->SetVisible(false);
  SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 308, 180, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  // The kit finishes this first layout at the size it started with; lay
  // out again at the new one.
  PostMessageW(m_hWnd, remover::kMsgRelayout, 0, 0);
  if (m_switch) m_switch->SelectItem(0);
  EnableClose(false);
  CCheckExeRun::GetInstance()->Start(m_hWnd, m_installDir);
}

void CLumoraRemoverWndFrame::EnableClose(bool enable) {
  if (m_closeBtn) m_closeBtn->SetEnabled(enable);
}

void CLumoraRemoverWndFrame::SetPageBackground(int page) {
  if (m_bk && page > 0 && page < 4) m_bk->SetBkImage(remover::kPageBackgrounds[page]);
}

// Reached after the client check and again when the uninstall program cannot start, so it sets
// everything the other pages change: size, title, close button, tab and picture.
void CLumoraRemoverWndFrame::ShowConfirmPage() {
  SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 530, 370, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  if (m_titleLayout) m_titleLayout->SetVisible(true);
  EnableClose(true);
  if (m_switch) m_switch->SelectItem(1);
  SetPageBackground(1);
}

void CLumoraRemoverWndFrame::OnClientChecked(bool gone) {
  if (gone) {
    ShowConfirmPage();
    return;
  }
  {
    CMessageBoxWnd box(m_hWnd, L"Lumora1.0.0卸载", L"检测到 Lumora 客户端正在运行，请退出后再卸载");
    box.DoModal();
  }
  m_result = 2;
  CloseWizard();
}

// Callers set m_result first, since it is handed to Close here. The host dialog, if there is one,
// is asked to close through its queue.
void CLumoraRemoverWndFrame::CloseWizard() {
  Close(static_cast<UINT>(m_result));
  if (m_hostDialog && IsWindow(m_hostDialog)) PostMessageW(m_hostDialog, WM_CLOSE, 0, 0);
}

void CLumoraRemoverWndFrame::StartUninst() {
  if (m_uninstPath.empty()) return;
  const std::string path = WideToUtf8(m_uninstPath);
  // A missing or unstartable program would leave the user on a page that
  // never moves: say so and go back to the confirm page.
  if (access(path.c_str(), X_OK) == 0 && LaunchProgram({path})) return;
  LogError(L"uninstall program %ls cannot be started\n", m_uninstPath.c_str());
  {
    CMessageBoxWnd box(m_hWnd, L"Lumora1.0.0卸载", L"卸载程序 uninst 无法启动，没有删除任何文件");
    box.DoModal();
  }
  // The wizard may have been closed while the box ran its messages.
  if (IsWindow(m_hWnd)) ShowConfirmPage();
}

// Two kinds of message share this number. (0, 40) sets 40 steps and locks the close button; a
// later (10, 0) then shows 25%. With both values nonzero the message changes nothing.
void CLumoraRemoverWndFrame::OnProgress(WPARAM wParam, LPARAM lParam) {
  if (lParam != 0) {
    if (wParam == 0) {
      EnableClose(false);
      m_maxSteps = static_cast<int>(std::clamp<LPARAM>(lParam, 0, 0x7FFFFFFF));
      if (m_progressBar) m_progressBar->SetMaxValue(m_maxSteps);
    }
    return;
  }
  // Limited before the cast, so a huge value cannot turn into a negative step.
  const int step = static_cast<int>(std::clamp<WPARAM>(wParam, 0, 0x7FFFFFFF));
  const remover::ProgressView view = remover::ProgressOf(step, m_progressBar ? m_maxSteps : 0);
  if (CControlUI* label = m_pm.FindControl(L"progress")) label->SetText(view.label.c_str());
  if (m_progressBar) m_progressBar->SetValue(view.value);
}

// Page 3 is also what Notify looks for to tell a close after the uninstall from an earlier one.
void CLumoraRemoverWndFrame::OnUninstDone() {
  m_uninstallFinished = true;
  SetPageBackground(3);
  if (m_switch) m_switch->SelectItem(3);
  EnableClose(true);
}

// The only place that sets result 1. User data goes only if the option is ticked.
void CLumoraRemoverWndFrame::FinishActions() {
  if (m_delAccount && m_delAccount->IsSelected()) remover::RemoveUserData();
  m_result = 1;
  remover::RemoveSelf(WideToUtf8(m_program));
  CloseWizard();
}

void CLumoraRemoverWndFrame::Notify(TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    OnWindowInit();
    return;
  }
  if (msg.sType != L"click" || !msg.pSender) return;
  const CStdString name = msg.pSender->GetName();
  if (name == L"closebtn" || name == L"cancelbtn") {
    // Read before CloseWizard, while the wizard is still up.
    const bool finished = CurrentPage() == 3;
    m_result = 2;
    CloseWizard();
    // Closing the last page still removes the uninstaller and offers a restart, but leaves the
    // user data even with the option ticked. On earlier pages nothing is removed.
    if (finished) {
      remover::ShowRestartPrompt(m_version);
      remover::RemoveSelf(WideToUtf8(m_program));
    }
  } else if (name == L"minbtn") {
    SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"uninstbtn") {
    SetPageBackground(2);
    remover::UnpinFromTaskbar();
    if (m_switch) m_switch->SelectItem(2);
    // The progress page and the locked button come before StartUninst, because on failure it
    // returns to the confirm page and these steps would undo that.
    EnableClose(false);
    StartUninst();
  } else if (name == L"advice") {
    ShellOpenUrl(remover::kSurveyAddress);
    FinishActions();
  } else if (name == L"finish") {
    FinishActions();
  }
}

LRESULT CLumoraRemoverWndFrame::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      // Returning -1 from WM_CREATE makes the window creation fail, so InitWindow never searches
      // an unbuilt layout.
      if (!remover::BuildRemoverLayout(m_hWnd, m_pm, L"LumoraRemoverWnd.xml", this)) return -1;
      InitWindow();
      remover::CreateRemoverShadow(m_hWnd, m_shadow);
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        m_result = 2;
        CloseWizard();
        return 0;
      }
      break;
    case WM_CLOSE:
      // Another process may only ask the wizard to close: as the user's close.
      if (InCrossProcessMessage()) {
        m_result = 2;
        CloseWizard();
        return 0;
      }
      break;
    case WM_HOTKEY:
      if (wParam == kHotKeyEscape) {
        m_result = 2;
        CloseWizard();
        return 0;
      }
      break;
    case remover::kMsgRelayout:
      if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
      return 0;
    case remover::kMsgClientChecked:
      OnClientChecked(wParam != 0);
      return 0;
    // Progress and done messages go on to the base class after being handled, unlike the two
    // wizard messages above.
    case remover::kMsgUninstProgress:
      OnProgress(wParam, lParam);
      break;
    case remover::kMsgUninstDone:
      OnUninstDone();
      break;
    default:
      break;
  }
  return CWndFram::HandleMessage(uMsg, wParam, lParam);
}

void CLumoraRemoverWndFrame::OnFinalMessage(HWND hWnd) {
  m_pm.RemoveNotifier(this);
  CWndFram::OnFinalMessage(hWnd);
}

// Without a window it returns the current result at once. Otherwise it ends when the window is
// gone or a quit message arrives.
int CLumoraRemoverWndFrame::RunModalLoop() {
  if (!GetHWND()) return m_result;
  ::plat::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  bool quit = false;
  WPARAM quitCode = 0;
  MSG msg{};
  while (IsWindow(m_hWnd)) {
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      quit = true;
      quitCode = msg.wParam;
      break;
    }
    // True means the kit has consumed the message, so it must not be dispatched again.
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // This loop swallowed the quit message; posting it again with the same code lets an outer loop
  // end too.
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return m_result;
}
