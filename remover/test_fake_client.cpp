// A stand-in client for the uninstaller's tests. Modes:
//   serve [refuse]   shows the main dialog (class "#32770", title
//                    "Lumoramain") to the user's other processes, prints
//                    "ready" and runs until 9906 (ignored with "refuse") or
//                    WM_CLOSE reaches it
//   end#...          (as the uninstaller starts the client) sends 9906 to
//                    the running one and ends
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/dialog.h"
#include "platform/win/win.h"
#include "platform/win/xproc.h"

using namespace plat;

namespace {

constexpr UINT kMsgQuit = 9906;
bool g_refuse = false;

INT_PTR Proc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if ((msg == kMsgQuit && !g_refuse) || msg == WM_CLOSE) {
    DestroyWindow(hwnd);
    PostQuitMessage(0);
    return TRUE;
  }
  return FALSE;
}

int Serve() {
  if (!PublishWindows()) return 2;
  unsigned char memory[64] = {};
  DLGTEMPLATE head{};
  head.style = WS_POPUP;
  head.cx = 100;
  head.cy = 100;
  std::memcpy(memory, &head, sizeof head);
  HWND dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<DLGTEMPLATE*>(memory), nullptr, &Proc, 0);
  if (!dialog) return 3;
  SetWindowTextW(dialog, L"Lumoramain");
  std::printf("ready\n");
  std::fflush(stdout);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  UnpublishWindows();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve") {
    g_refuse = argc > 2 && std::string(argv[2]) == "refuse";
    return Serve();
  }
  if (mode.rfind("end", 0) == 0) {
    HWND running = FindWindowW(L"#32770", L"Lumoramain");
    if (running) SendMessageW(running, kMsgQuit, 0, 0);
    return running ? 0 : 1;
  }
  return 64;
}
