#pragma once
// The open and save file dialogs: a modal "#32770" dialog drawn with the
// kit (folder line, entry list with folders first, file-name edit, OK and
// Cancel; double-click a folder to go in, "上一级" to go up). Each row's check
// box shows whether it is selected; a click on the list, or Tab, gives it the
// keys (Ctrl+A, arrows, Home, End, page keys, Shift for a range, Enter,
// Backspace). Tab and Shift+Tab go round the file name, OK, Cancel, "上一级"
// and the list; Enter presses the button that has the keys; Escape cancels.
//
// It speaks the common dialog's protocol to a hook (OFN_ENABLEHOOK): the
// hook gets WM_INITDIALOG and then WM_NOTIFY with CDN_INITDONE, with
// CDN_FOLDERCHANGE for each folder shown (the first included) and with
// CDN_SELCHANGE after each change of the selection; the hook window is a
// child of the dialog. The dialog answers CDM_GETSPEC, CDM_GETFILEPATH,
// CDM_GETFOLDERPATH and CDM_SETCONTROLTEXT, and its list view (child 1 of
// the container 1121) answers LVM_GETITEMCOUNT, LVM_GETSELECTEDCOUNT,
// LVM_GETNEXTITEM and LVM_GETITEMTEXTW in view order. A program may
// subclass the dialog to take over WM_COMMAND IDOK.
//
// Before each CDN_SELCHANGE the file-name edit (1152) shows the selected
// files' names (folders come through the list view), followed by the other
// names last written there by the user or the program: one name as it is,
// several as "a" "b". So a typed name counts at the next selection change. Hidden entries (a name
// beginning with ".") are not listed. Paths use "/"; at the root the
// folder is "/" and its entries "/name".
//
// Without a hook the OK button ends the dialog with the chosen path(s) in
// lpstrFile: the open dialog gives one full path, or with
// OFN_ALLOWMULTISELECT and several names the folder and the names, each
// ended by a zero, with one more zero at the end; a typed folder name is
// entered instead. The save dialog asks before replacing a file with
// OFN_OVERWRITEPROMPT.
//
// Controls by name, for drivers: "fd_folder", "fd_up", "fd_row:<entry
// name>", "fd_filename", "fd_ok", "fd_cancel", "fd_close", "fd_status".
//
// On the headless back end, with no test script installed, the dialog
// answers as a user who cancels (after its start notifications).

#include <functional>
#include <string>
#include <vector>

#include "platform/kit/kit_api.h"
#include "platform/win/types.h"

namespace plat {

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize = sizeof(OPENFILENAMEW);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  LPCWSTR lpstrFilter = nullptr;  // pairs of zero-terminated texts, ended by one more zero
  LPWSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  LPWSTR lpstrFile = nullptr;  // in: the proposed name; out: the chosen path(s)
  DWORD nMaxFile = 0;
  LPWSTR lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCWSTR lpstrInitialDir = nullptr;  // null: $HOME
  LPCWSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  LPCWSTR lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;
  LPCWSTR lpTemplateName = nullptr;
};

struct OFNOTIFYW {
  NMHDR hdr;
  OPENFILENAMEW* lpOFN = nullptr;
  LPWSTR pszFile = nullptr;
};

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// Notifications to the hook (WM_NOTIFY, lParam an OFNOTIFYW).
constexpr UINT CDN_FIRST = 0u - 601u;
constexpr UINT CDN_INITDONE = CDN_FIRST - 0;
constexpr UINT CDN_SELCHANGE = CDN_FIRST - 1;
constexpr UINT CDN_FOLDERCHANGE = CDN_FIRST - 2;

// Messages to the dialog. The text ones take the buffer size in characters
// (wParam) and the buffer (lParam) and return the size the text needs, its
// zero included; a buffer too small (or none) gets nothing.
constexpr UINT CDM_FIRST = WM_USER + 100;
constexpr UINT CDM_GETSPEC = CDM_FIRST + 0;
constexpr UINT CDM_GETFILEPATH = CDM_FIRST + 1;
constexpr UINT CDM_GETFOLDERPATH = CDM_FIRST + 2;
constexpr UINT CDM_SETCONTROLTEXT = CDM_FIRST + 4;  // wParam the control id, lParam the text

// Control ids of the dialog.
constexpr int lst2 = 1121;  // the container of the list view (id 1)
constexpr int edt1 = 1152;  // the file-name edit

// The list view's messages.
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_SELECTED = 0x0002;
constexpr UINT LVIF_TEXT = 0x0001;

struct LVITEMW {
  UINT mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  UINT state = 0;
  UINT stateMask = 0;
  LPWSTR pszText = nullptr;
  int cchTextMax = 0;
  int iImage = 0;
  LPARAM lParam = 0;
};

// TRUE when the user confirmed (the path(s) in lpstrFile); FALSE for
// Cancel, a closed dialog or a structure it cannot use.
UILIB_API BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
UILIB_API BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);

// Test seam: what a user does in the dialog. Each call acts as the user's
// click or typing would, with the same notifications.
class FileDialogDriver {
 public:
  virtual ~FileDialogDriver() = default;
  virtual HWND Dialog() const = 0;
  virtual bool IsOpen() const = 0;
  virtual std::wstring Folder() const = 0;
  // The listed names in view order.
  virtual std::vector<std::wstring> Entries() const = 0;
  virtual std::wstring FileNameText() const = 0;
  virtual std::wstring OkText() const = 0;
  // Shows another folder (as walking there would); false when it cannot be read.
  virtual bool GoTo(const std::wstring& folder) = 0;
  virtual void Up() = 0;
  // Double-click on an entry (a folder is entered).
  virtual bool Open(const std::wstring& name) = 0;
  // A click on the first name, Ctrl+clicks on the rest; empty clears the
  // selection. False when a name is not listed.
  virtual bool Select(const std::vector<std::wstring>& names) = 0;
  // Replaces the file-name edit's text as typing would.
  virtual void Type(const std::wstring& text) = 0;
  virtual void Ok() = 0;
  virtual void Cancel() = 0;
};
// Runs inside the dialog's modal loop once it is up; a dialog still open
// when the script returns is cancelled. Empty: the user works in it.
using FileDialogScript = std::function<void(FileDialogDriver&)>;
UILIB_API void SetFileDialogScript(FileDialogScript script);

}  // namespace plat
