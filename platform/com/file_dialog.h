#pragma once
// The save-file dialog. The dialog itself is a kit window another part
// of the layer provides; until one is installed (SetSaveFileDialogProvider),
// GetSaveFileNameW answers as a user who cancels. Tests install a scripted
// one.

#include <functional>

#include "platform/com/com.h"

namespace plat {

struct OPENFILENAMEW {
  DWORD lStructSize = sizeof(OPENFILENAMEW);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  LPCWSTR lpstrFilter = nullptr;  // pairs of zero-terminated texts, ended by one more zero
  LPWSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  LPWSTR lpstrFile = nullptr;  // in: the proposed name; out: the chosen path
  DWORD nMaxFile = 0;
  LPWSTR lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCWSTR lpstrInitialDir = nullptr;
  LPCWSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  LPCWSTR lpstrDefExt = nullptr;
};

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_SHOWHELP = 0x00000010;

// TRUE when the user chose a file (its path is in lpstrFile).
ORVANE_API BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);

using SaveFileDialogProvider = std::function<BOOL(OPENFILENAMEW* ofn)>;
// Empty puts the cancelling answer back.
ORVANE_API void SetSaveFileDialogProvider(SaveFileDialogProvider provider);

}  // namespace plat
