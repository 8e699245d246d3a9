#pragma once
// The uninstaller's process: the command line, the single-instance guard,
// the skin archive (embedded as "ZIPRES" 130, written on every run into
// <temporary folder>/home_orvane and read by the kit from there), and the
// hidden host dialog in whose start-up the wizard runs.
#include <string>
#include <vector>

#include "platform/win/win.h"

namespace remover {

extern const wchar_t* const kRemoverMutexName;
// The wizard window's title.
extern const wchar_t* const kWizardTitle;

// Splits at "#": command = the first non-empty piece, argument = the next.
void SplitRemoverCommandLine(const std::wstring& text, std::wstring* command, std::wstring* argument);
// Whether the text holds one of the registration switches (-RegServer,
// /UnregServer, ... without regard to case).
bool HasRegistrationSwitch(const std::wstring& text);

// The embedded skin archive's bytes (the "ZIPRES" 130 resource of the program).
std::string SkinArchiveBytes();
// <temp root>/home_orvane, made 0700 when missing; empty (with *error) when
// it is a link, another user's, or cannot be made.
std::string SkinFolder(std::string* error);
// Writes the archive into the skin folder (replacing an old one) and points
// the kit at it; when the folder is refused, the kit reads the embedded
// archive from memory. False (with *error) when the archive is damaged.
bool PrepareSkin(const std::string& archive, std::string* error);
// After a finished uninstall: the written archive goes, and the skin folder
// with it when nothing else is in it. A folder that is a link or another
// user's is left alone.
void RemoveSkin();

// The uninstaller's own file (set by tests; /proc/self/exe by default).
std::wstring RemoverProgramPath();
void SetRemoverProgramPath(const std::wstring& path);

// The single-instance and command decision, then the host dialog; the
// exit code.
int RunRemover(const std::wstring& commandLine);
// main(): backend and kit set-up, then RunRemover.
int RemoverMain(int argc, char** argv);

}  // namespace remover

class CLumoraRemoverWndFrame;

// The hidden host dialog: in its start-up it runs the wizard's loop; the
// wizard's end posts it WM_CLOSE, which ends it.
class CLumoraRemoverDlg {
 public:
  static CLumoraRemoverDlg& GetInstance();

  // Creates the dialog (pop-up, 100 by 100 units, not shown) and runs it
  // until it ends; IDCANCEL after a close.
  plat::INT_PTR DoModal(int showCmd = plat::SW_HIDE);
  plat::BOOL OnInitDialog();
  const std::wstring& UninstPath() const { return m_uninstPath; }
  // Whether the wizard of the last run saw the uninstall finish.
  bool Uninstalled() const { return m_uninstalled; }

 private:
  CLumoraRemoverDlg() = default;
  static plat::INT_PTR DialogProc(plat::HWND hwnd, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);

  plat::HWND m_hWnd = nullptr;
  bool m_running = false;
  plat::INT_PTR m_result = 0;
  std::wstring m_uninstPath;
  bool m_uninstalled = false;
  CLumoraRemoverWndFrame* m_wizard = nullptr;
};
