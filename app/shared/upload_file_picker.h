#pragma once
// The upload picker: the open-file dialog with a hook and its OK taken
// over, so that any mix of files and folders of one folder is picked with
// one OK. Folders come from the dialog's list view, files from the names in
// its file-name edit; items that do not exist, hidden ones (a leading "."),
// paths with "%" and the WINDIR folder are never picked.

#include <list>
#include <memory>
#include <string>

#include "folders/upload_handoff.h"
#include "platform/kit/file_dialog.h"
#include "platform/win/win.h"

class CUploadFilePicker {
 public:
  CUploadFilePicker(plat::HWND owner, const std::wstring& title, const std::wstring& okText, bool resolveShortcuts);
  ~CUploadFilePicker();
  CUploadFilePicker(const CUploadFilePicker&) = delete;
  CUploadFilePicker& operator=(const CUploadFilePicker&) = delete;

  void SetTitle(const std::wstring& title) { m_title = title; }
  void SetOkButtonText(const std::wstring& text) { m_okText = text; }
  // Centres the dialog over its owner.
  void SetFolderMode() { m_folderMode = true; }
  // Filter: description and pattern texts separated by "|" (under 256
  // characters); empty for all files. Non-zero when the user confirmed a
  // non-empty pick.
  int DoModal(const std::wstring& filter, plat::DWORD flags);
  std::list<std::wstring> GetSelectedPaths() const { return m_paths; }

 private:
  static plat::UINT_PTR HookProc(plat::HWND hook, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);
  static plat::LRESULT DialogProc(plat::HWND dialog, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);
  void OnInitDone(plat::HWND dialog);
  void OnFolderChange(plat::HWND dialog);
  void OnSelChange(plat::HWND dialog);
  bool CollectPick(plat::HWND dialog);
  plat::LRESULT OnOk(plat::HWND dialog);
  void CenterOverOwner(plat::HWND dialog) const;
  std::wstring PathOf(const std::wstring& name) const;

  plat::WNDPROC m_dialogProc = nullptr;
  plat::HWND m_owner;
  plat::HWND m_dialog = nullptr;
  std::wstring m_folder;  // without a trailing "/", except the root itself
  std::wstring m_okText;
  std::wstring m_title;
  bool m_folderMode = false;
  std::list<std::wstring> m_paths;
  std::wstring m_echo;  // what the file-name edit shows of the pick
  bool m_resolveShortcuts;
};

// The family window's upload picking: the picker owned by `owner`, titled
// "请选择文件/文件夹" with the OK text "上传到Lumora", centred over the owner.
// The picked paths in the picker's order, ready for the folder model's
// DoUpload; null when the user cancelled or nothing was picked.
std::shared_ptr<UploadPathList> RunUploadPicker(plat::HWND owner);
