// The program's entry (see lumora_main.h).
#include "app/program/lumora_main.h"

#include <atomic>
#include <cwctype>

#include "account/tessel.h"
#include "app/minidump.h"
#include "app/program/main_dlg.h"
#include "app/shared/upload_file_picker.h"
#include "app/tray_popup.h"
#include "app/windows/family_main_wnd.h"
#include "app/wnd_manager.h"
#include "core/env.h"
#include "core/strutil.h"
#include "kitext/kit_driver.h"
#include "platform/com/drag_objects.h"
#include "platform/kit/UIlib.h"
#include "platform/win/xproc.h"

using namespace plat;

// Starts the program, lets a second start pass its command to the running one, and otherwise shows
// the main dialog until it ends. LumoraMain joins the arguments into one text and prepares the
// user interface library, then CLumoraModule looks for a registration switch and enters
// RunMessageLoop. There a named mutex decides between first and second instance. What the first
// instance sets up is undone in reverse order after the dialog closes.
const wchar_t* const kInstanceMutexName = L"lumora_{185B43F0-63B6-4F79-B53C-884267EB4D35}";

namespace {

// Only a count. LumoraMain and RunMessageLoop each add one, so it stands at 2 while the dialog
// runs. The early returns in RunMessageLoop come before its own call, which keeps the pairs even.
std::atomic<int> g_comInits{0};
void CoInitialize() { ++g_comInits; }
void CoUninitialize() {
  if (g_comInits > 0) --g_comInits;
}

std::wstring SwitchLower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return s;
}

// The process-wide command-line text.
std::wstring& CommandLineText() {
  static std::wstring text;
  return text;
}

}  // namespace

int CoInitializeCount() { return g_comInits; }

std::wstring JoinArguments(const std::vector<std::string>& args) {
  std::wstring out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += L' ';
    out += Utf8ToWide(args[i]);
  }
  return out;
}

// Runs of "#" count as one separator: "#a##b#c" gives command "a" and argument "b", and "c" is
// ignored. Blanks do not separate, so a text without "#" is all command. Either pointer may be
// null.
void SplitCommandLine(const std::wstring& text, std::wstring* command, std::wstring* argument) {
  size_t i = text.find_first_not_of(L'#');
  std::wstring cmd, arg;
  if (i != std::wstring::npos) {
    size_t end = text.find(L'#', i);
    cmd = text.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
    if (end != std::wstring::npos) {
      size_t j = text.find_first_not_of(L'#', end);
      if (j != std::wstring::npos) {
        size_t e2 = text.find(L'#', j);
        arg = text.substr(j, e2 == std::wstring::npos ? std::wstring::npos : e2 - j);
      }
    }
  }
  if (command) *command = cmd;
  if (argument) *argument = arg;
}

// Each "-" or "/" starts a try, even inside a word: "--regserver" fails as "-regserver" and then
// matches from the second dash. The rest up to a blank or tab must match in full, without regard
// to case.
bool FindRegistrationSwitch(const std::wstring& text, bool* perUser) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'-' && text[i] != L'/') continue;
    size_t end = text.find_first_of(L" \t", i + 1);
    const std::wstring word = SwitchLower(text.substr(i + 1, end == std::wstring::npos ? std::wstring::npos : end - i - 1));
    if (word == L"regserver" || word == L"unregserver") {
      if (perUser) *perUser = false;
      return true;
    }
    if (word == L"regserverperuser" || word == L"unregserverperuser") {
      if (perUser) *perUser = true;
      return true;
    }
  }
  return false;
}

UINT SecondInstanceMessage(const std::wstring& command) {
  if (command == L"end") return kMsgQuit;
  if (command == L"popuptips") return kMsgPopupTips;
  if (command.empty()) return kMsgShow;
  if (command == L"updatepop_downloadingpackage_tips") return kMsgUpdateDownloading;
  if (command == L"updatepop_fail_tips") return kMsgUpdateFailed;
  // 0 means the command is unknown and nothing is sent to the running instance.
  return 0;
}

int CLumoraModule::WinMain() {
  bool perUser = false;
  // No classes are registered: the switches change nothing and end the program.
  if (FindRegistrationSwitch(m_commandLine, &perUser)) return 0;
  RunMessageLoop();
  return m_result;
}

void CLumoraModule::RunMessageLoop() {
  const std::wstring appData = GetUserAppDataRoot(true);
  CMiniDump* dump = CMiniDump::GetInstance();
  dump->SetDumpFolder((appData + L"lumora/Dump").c_str());
  dump->SetAppName(L"lumora");
  dump->SetReporterPath((appData + L"CrashReport.exe").c_str());
  dump->Install();

  std::wstring command;
  SplitCommandLine(m_commandLine, &command, nullptr);

  // Held until the process ends.
  CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  // Must directly follow CreateMutexW: when the mutex already exists the call still succeeds, and
  // only the last error tells. Any call between the two could overwrite it.
  const DWORD error = GetLastError();
  // Access denied also means that the mutex exists, but this process may not open it.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    if (const UINT msg = SecondInstanceMessage(command)) {
      if (HWND running = FindWindowW(nullptr, L"Lumoramain")) SendMessageW(running, msg, 0, 0);
    }
    return;
  }
  // No other instance is running, so there is nothing to end, and the program must not start just
  // to quit.
  if (command == L"end") return;

  CoInitialize();
  // The message filter of other systems has no counterpart here.
  OVTessel::Init();
  PublishWindows();
  CFMMainWndFrame::SetUploadPicker([](const UploadPickRequest& request) { return RunUploadPicker(request.owner); });
  InstallTrayPresenter();
  CMainDlg& dialog = CMainDlg::GetInstance();
  if (command == L"-startup") dialog.SetStartedWithWindows(true);
  StartKitDriverFromEnvironment();
  // Starts hidden and returns only when the dialog has ended, so everything below is shutdown.
  dialog.DoModal(SW_HIDE);
  StopKitDriver();
  // The windows go before OVTessel is shut down, while what was set up ahead of them still stands.
  CWndManager::GetInstance().DeleteAll();
  UninstallTrayPresenter();
  UnpublishWindows();
  OVTessel::UnInit();
  CoUninitialize();
}

int LumoraMain(int argc, char** argv) {
  CoInitialize();
  // Leaves out the program name; this needs argc to be at least 1.
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandLineText() = JoinArguments(args);
  ChooseBackendFromEnvironment();
  DuiLib::CPaintManagerUI::SetInstance(GetModuleHandleW(nullptr));
  DuiLib::CPaintManagerUI::SetResourcePath(
      (DuiLib::CPaintManagerUI::GetInstancePath().str() + L"Skin/Dui/orvane").c_str());
  // The drag formats get their numbers once, before any window offers them.
  plat::RegisterDragFormats();
  CLumoraModule module(CommandLineText());
  const int result = module.WinMain();
  DuiLib::CPaintManagerUI::Term();
  CoUninitialize();
  return result;
}
