#pragma once
// The context-menu object: decides and inserts the extension's entries for
// a selection and turns a chosen entry into a command URL for the running
// program.
//
// Entries: for files and folders while the program runs and a user is
// signed in, "上传到Lumora" (command offset 6); for a folder inside one of
// the synchronised folders of "HOME_ROOT_PATH", the "Veyra云盘" submenu and,
// when the program agrees, the share entry; and, when the dropped files
// carry the placeholder's marker, an immediate "senddroppath" with the
// folder of the drop. No upload entry when any item is a drive root, has no
// path, is missing, hidden, the $WINDIR folder, or holds "%" or "|".

#include <atomic>
#include <set>
#include <string>

#include "platform/com/menu.h"
#include "shellext/shell_ext_init.h"

class CContextMenu final : public plat::IContextMenu,
                           public plat::IShellExtInit,
                           public plat::IObjectWithSite,
                           public CShellExtInitImpl {
 public:
  static CContextMenu* Create();  // one reference; null without memory

  // IUnknown (the map above; others to SelfQueryInterface).
  plat::HRESULT QueryInterface(plat::REFIID riid, void** out) override;
  plat::ULONG AddRef() override;
  plat::ULONG Release() override;
  // IContextMenu.
  plat::HRESULT QueryContextMenu(plat::HMENU menu, plat::UINT indexMenu, plat::UINT idCmdFirst, plat::UINT idCmdLast,
                                 plat::UINT flags) override;
  plat::HRESULT InvokeCommand(plat::CMINVOKECOMMANDINFO* info) override;
  plat::HRESULT GetCommandString(plat::UINT_PTR idCmd, plat::UINT type, plat::UINT* reserved, plat::CHAR* name,
                                 plat::UINT cchMax) override;
  // Builds the entries; a success code reserving ten identifiers.
  virtual plat::HRESULT MergeMenu(plat::HMENU menu, plat::UINT indexMenu, plat::UINT idCmdFirst, plat::UINT idCmdLast,
                                  plat::UINT flags);
  // IShellExtInit.
  plat::HRESULT Initialize(plat::PCIDLIST_ABSOLUTE folder, plat::IDataObject* data, plat::HKEY progId) override;
  // IObjectWithSite.
  plat::HRESULT SetSite(plat::IUnknown* site) override;
  plat::HRESULT GetSite(plat::REFIID riid, void** out) override;

  plat::HRESULT SelfQueryInterface(plat::REFIID riid, void** out);

  // 1 one folder (or only a folder: background, drop target), 2 one other
  // item, 3 several items, -1 nothing.
  int GetSelectionKind() const;
  // The "paths" parameter: the items' paths joined by "|", or the folder's.
  std::wstring GetSelectedPaths() const;
  // Copies the template's entries into the target at position (-1 appends),
  // between separators when asked; the largest identifier inserted.
  plat::UINT InsertMenuItems(plat::HMENU target, plat::HMENU source, plat::UINT position, plat::UINT idCmdFirst,
                             plat::UINT idCmdLast, bool separators);
  bool QueryLoginState();

  plat::UINT MenuFlags() const { return m_menuFlags; }
  plat::HBITMAP MenuBitmap() const { return m_menuBitmap; }

 private:
  CContextMenu();
  ~CContextMenu() override;

  void MakeMenuBitmap();
  void BuildSyncMenu(plat::HMENU menu, plat::UINT indexMenu, plat::UINT idCmdFirst, plat::UINT idCmdLast);
  void BuildUploadEntry(plat::HMENU menu, plat::UINT indexMenu, plat::UINT idCmdFirst, plat::UINT idCmdLast);
  // Gives the first entry of the template the menu bitmap as check marks.
  void MarkFirstEntry(plat::HMENU source);
  std::wstring PathOfItem(plat::UINT index) const;

  plat::HRESULT SendWithPaths(const char* handler, int command);
  plat::HRESULT _InvokeFileShare();
  plat::HRESULT _InvokeUpdate();
  plat::HRESULT _InvokeFileVersion();
  plat::HRESULT _InvokeFileUpload();
  plat::HRESULT _InvokeDropPath();
  plat::HRESULT _InvokeFolderBackup();
  plat::HRESULT _InvokeFileUploadShare();
  plat::HRESULT _InvokeFileUploadSpace();

  std::atomic<plat::ULONG> m_refs{1};
  plat::HWND m_owner = nullptr;
  bool m_ownerTaken = false;
  plat::UINT m_menuFlags = 0;
  plat::HBITMAP m_menuBitmap = nullptr;
  std::set<plat::HMENU> m_popups;
  std::wstring m_loginQueryState;
  plat::IUnknown* m_site = nullptr;
};

// What offset 5 proposes to save as: "(由文件时光机找回)" before the last ".".
std::wstring VersionFileName(const std::wstring& paths);
