// The context-menu object (see context_menu.h).
#include "shellext/context_menu.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "core/strutil.h"
#include "platform/com/resources.h"
#include "platform/com/shell_paths.h"
#include "platform/kit/file_dialog.h"
#include "platform/kit/gdi.h"
#include "platform/win/win.h"
#include "shellext/command_url.h"
#include "shellext/ext_log.h"
#include "shellext/ext_module.h"
#include "shellext/selection_checks.h"

using namespace plat;
using namespace shellext;

namespace {

// Returned to the shell as the success code, it sets aside command offsets 0 to 9, the range that
// InvokeCommand handles. A new command beyond 9 needs a larger value here.
constexpr UINT kReservedCommands = 10;
constexpr UINT kMenuTemplate = 104;
constexpr UINT kMenuIcon = 107;
constexpr UINT kUploadMenu = 4;
// InvokeCommand maps this offset to _InvokeFileShare, so the two must change together.
constexpr UINT kShareOffset = 1;
constexpr size_t kMenuTextChars = 260;
constexpr UINT kDrawIconNormal = 0x0003;
constexpr DWORD kVerbChars = 260;

std::wstring MenuText(HMENU menu, UINT position) {
  wchar_t text[kMenuTextChars + 1];
  GetMenuStringW(menu, position, text, static_cast<int>(kMenuTextChars + 1), MF_BYPOSITION);
  return text;
}

bool IsSeparatorAt(HMENU menu, UINT position) {
  const UINT state = GetMenuState(menu, position, MF_BYPOSITION);
  // GetMenuState reports a missing position as 0xFFFFFFFF, which has the separator bit set.
  // Without the first test, a position past the end would pass for a separator.
  return state != 0xFFFFFFFFu && (state & MF_SEPARATOR);
}

void InsertSeparator(HMENU menu, UINT position) {
  MENUITEMINFOW info;
  info.fMask = MIIM_FTYPE;
  info.fType = MFT_SEPARATOR;
  InsertMenuItemW(menu, position, TRUE, &info);
}

}  // namespace

// The mark goes in front of the last dot so that the extension survives: "/a/report.txt" becomes
// "/a/report(由文件时光机找回).txt".
std::wstring VersionFileName(const std::wstring& paths) {
  static const std::wstring kMark = L"(由文件时光机找回)";
  const size_t dot = paths.rfind(L'.');
  std::wstring name = paths;
  name.insert(dot == std::wstring::npos ? 0 : dot, kMark);
  return name;
}

CContextMenu* CContextMenu::Create() { return new (std::nothrow) CContextMenu; }

// Paired with ModuleReleaseObject in the destructor, so the module's count covers the object's
// whole life.
CContextMenu::CContextMenu() { ModuleAddObject(); }

CContextMenu::~CContextMenu() {
  if (m_menuBitmap) DeleteObject(m_menuBitmap);
  for (HMENU popup : m_popups) DestroyMenu(popup);
  if (m_site) m_site->Release();
  ModuleReleaseObject();
}

ULONG CContextMenu::AddRef() { return ++m_refs; }

ULONG CContextMenu::Release() {
  // The count is copied to a local because m_refs no longer exists once the object has deleted
  // itself.
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT CContextMenu::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Each interface needs its own cast, since each base has its own place in the object. IUnknown
  // is answered with the IContextMenu pointer every time, because COM compares that pointer to
  // tell whether two interfaces belong to one object.
  if (riid == IID_IUnknown || riid == IID_IContextMenu) *out = static_cast<IContextMenu*>(this);
  else if (riid == IID_IShellExtInit) *out = static_cast<IShellExtInit*>(this);
  else if (riid == IID_IObjectWithSite) *out = static_cast<IObjectWithSite*>(this);
  else return SelfQueryInterface(riid, out);
  AddRef();
  return S_OK;
}

// Logs what was asked for and hands out nothing. QueryInterface has already cleared the caller's
// pointer, and no reference is taken on this path.
HRESULT CContextMenu::SelfQueryInterface(REFIID riid, void**) {
  if (riid == IID_IContextMenu2) ExtLog(L"CContextMenuImpl::SelfQueryInterface riid IID_IContextMenu2\r\n");
  else if (riid == IID_IContextMenu3) ExtLog(L"CContextMenuImpl::SelfQueryInterface riid IID_IContextMenu3\r\n");
  else if (riid == IID_IInternetSecurityManager)
    ExtLog(L"CContextMenuImpl::SelfQueryInterface riid IID_IInternetSecurityManager\r\n");
  else ExtLog(L"CContextMenuImpl::SelfQueryInterface riid " + GuidToString(riid) + L"\r\n");
  return E_NOINTERFACE;
}

HRESULT CContextMenu::Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY progId) {
  return InitializeSelection(folder, data, progId);
}

HRESULT CContextMenu::SetSite(IUnknown* site) {
  ExtTrace("CObjectWithSiteImpl", this, "CObjectWithSiteImpl::SetSite");
  // The new site is referenced before the old one is released. If both are the same object and
  // this is its last reference, the opposite order would destroy it. A null site just drops the
  // old one.
  if (site) site->AddRef();
  if (m_site) m_site->Release();
  m_site = site;
  return S_OK;
}

HRESULT CContextMenu::GetSite(REFIID, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return E_NOTIMPL;
}

// ---- The selection.

std::wstring CContextMenu::PathOfItem(UINT index) const {
  // An item without a file system path gives an empty string, which BuildUploadEntry relies on to
  // refuse it.
  wchar_t path[kShellPathChars];
  if (!SHGetPathFromIDListW(ItemPidl(index), path)) return std::wstring();
  return path;
}

// Gives 1 for a folder or for a folder's background, 2 for a single file, 3 for several items and
// -1 for nothing at all. BuildSyncMenu also uses the positive values as submenu positions in the
// menu template, so renumbering them would show the wrong menu.
int CContextMenu::GetSelectionKind() const {
  const UINT count = ItemCount();
  if (count == 1) {
    // Attributes that cannot be read count as a folder's.
    return (GetFileAttributesW(PathOfItem(0).c_str()) & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 2;
  }
  if (count == 0) return FolderPidl() ? 1 : -1;
  return 3;
}

// Joins the items with bars, as in "/a/x.txt|/a/y.txt". With no items, the folder itself stands
// in. An item without a path still takes its place as an empty piece.
std::wstring CContextMenu::GetSelectedPaths() const {
  const UINT count = ItemCount();
  if (count == 0) {
    wchar_t path[kShellPathChars];
    return FolderPidl() && SHGetPathFromIDListW(FolderPidl(), path) ? std::wstring(path) : std::wstring();
  }
  std::wstring paths;
  for (UINT i = 0; i < count; ++i) {
    if (i) paths += L'|';
    paths += PathOfItem(i);
  }
  return paths;
}

bool CContextMenu::QueryLoginState() {
  const std::map<std::wstring, std::wstring> params = {{L"path", L"Islogin"}, {L"state", m_loginQueryState}};
  // Zero means signed in. SendCommandUrl gives kNoReply, which is 1, when nothing answers, so a
  // missing or hung program counts as signed out.
  return SendCommandUrl(BuildCommandUrl(kCmdCheckLoginState, params)) == 0;
}

// ---- Building the menu.

HRESULT CContextMenu::QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT flags) {
  m_menuFlags = flags;
  return MergeMenu(menu, indexMenu, idCmdFirst, idCmdLast, flags);
}

HRESULT CContextMenu::MergeMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT) {
  // The same count is returned even when no entry is added.
  const HRESULT reserved = MAKE_HRESULT(SEVERITY_SUCCESS, 0, kReservedCommands);
  // Zero-filled so that the path checks below see an empty string when there is no folder or its
  // path cannot be read.
  wchar_t folder[kShellPathChars] = {};
  if (FolderPidl()) SHGetPathFromIDListW(FolderPidl(), folder);
  if (IsStartMenuPath(folder)) return reserved;
  // The window under the cursor is taken once, at the first merge that gets this far, and kept as
  // the owner of the save dialog in _InvokeFileVersion.
  if (!m_ownerTaken) {
    POINT cursor;
    if (GetCursorPos(&cursor)) m_owner = WindowFromPoint(cursor);
    m_ownerTaken = true;
  }
  ExtTrace("CContextMenu", this, "CContextMenu::MergeMenu");
  // This must come before the menus are built, as both builders put the bitmap on their entries.
  // If the icon failed to load, the member stays null and the next merge tries again.
  if (!m_menuBitmap) MakeMenuBitmap();
  // A drop marker in the data object sends the selected paths to the program right here, while the
  // menu is being built, and not on a click.
  if (FindDropMarkerPath(DataObject())) _InvokeDropPath();
  if (IsInSyncRoot(folder)) BuildSyncMenu(menu, indexMenu, idCmdFirst, idCmdLast);
  else BuildUploadEntry(menu, indexMenu, idCmdFirst, idCmdLast);
  return reserved;
}

void CContextMenu::BuildSyncMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast) {
  const int kind = GetSelectionKind();
  // The shell waits for this reply while the menu opens, at most for the send bound. Without an
  // answer the reply is 1 and the share entry is left out.
  const std::int32_t reply = SendCommandUrl(BuildCommandUrl(kCmdCheckOrvaneState, {{L"paths", GetSelectedPaths()}}));
  UINT position = indexMenu;
  bool separators = true;
  if ((kind == 1 || kind == 2) && reply == 0) {
    HMENU share = CreatePopupMenu();
    MENUITEMINFOW info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING | MIIM_CHECKMARKS;
    info.fType = MFT_STRING;
    // This is an offset, not a final ID. With idCmdFirst at 100, InsertMenuItems turns it into
    // 101, and the shell later passes 1 to InvokeCommand.
    info.wID = kShareOffset;
    info.dwTypeData = const_cast<wchar_t*>(L"通过Veyra云盘分享");
    info.hbmpChecked = info.hbmpUnchecked = m_menuBitmap;
    InsertMenuItemW(share, 0, TRUE, &info);
    InsertMenuItems(menu, share, indexMenu, idCmdFirst, idCmdLast, true);
    // InsertMenuItems copies the entry into the shell's menu, so the temporary popup can go.
    DestroyMenu(share);
    // The share entry has already brought its separators. This position falls between them, so the
    // template's entries join the same group and must not add a second pair.
    position = indexMenu + 1;
    separators = false;
  }
  HMENU loaded = LoadMenuW(ModuleInstance(), MAKEINTRESOURCEW(kMenuTemplate));
  if (!loaded) return;
  if (kind >= 1 && kind <= 3) {
    if (HMENU source = GetSubMenu(loaded, kind)) {
      MarkFirstEntry(source);
      InsertMenuItems(menu, source, position, idCmdFirst, idCmdLast, separators);
    }
  }
  DestroyMenu(loaded);
}

void CContextMenu::BuildUploadEntry(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast) {
  // The entry needs a running program and at least one selected item, so a click on a folder's
  // background gets none.
  if (!FindCommandWindow() || ItemCount() == 0) return;
  const bool loggedIn = QueryLoginState();
  // Every item must be a plain file or folder of the file system.
  for (UINT i = 0; i < ItemCount(); ++i) {
    const std::wstring path = PathOfItem(i);
    // One unsuitable item removes the entry for the whole selection.
    if (path.empty() || IsDriveRoot(path) || IsWindowsDirPath(path) || IsBadMenuPath(path)) return;
  }
  if (!loggedIn) return;
  HMENU loaded = LoadMenuW(ModuleInstance(), MAKEINTRESOURCEW(kMenuTemplate));
  if (!loaded) return;
  if (HMENU source = GetSubMenu(loaded, kUploadMenu)) {
    MarkFirstEntry(source);
    InsertMenuItems(menu, source, indexMenu, idCmdFirst, idCmdLast, true);
  }
  DestroyMenu(loaded);
}

void CContextMenu::MarkFirstEntry(HMENU source) {
  // Must run before InsertMenuItems, which copies the check-mark bitmaps along with each entry.
  // The entry at position 0 is the one that carries the icon.
  SetMenuItemBitmaps(source, 0, MF_BYPOSITION, m_menuBitmap, m_menuBitmap);
}

// Copies the entries of source into target, calling itself for submenus, and returns the largest
// ID given out, or idCmdFirst if there was none. Source IDs are offsets: 2 and 6 with idCmdFirst
// 100 become 102 and 106, and 106 is returned.
UINT CContextMenu::InsertMenuItems(HMENU target, HMENU source, UINT position, UINT idCmdFirst, UINT idCmdLast,
                                   bool separators) {
  // The value 0xFFFFFFFF asks for the end of the menu. It is turned into a real index because the
  // code below counts up from it and looks at its neighbours.
  if (position == 0xFFFFFFFFu) position = static_cast<UINT>(std::max(0, GetMenuItemCount(target)));
  UINT largest = idCmdFirst;
  // Testing for 0 first keeps position - 1 from wrapping. The increment moves the entries to the
  // place after the new separator.
  if (separators && (position == 0 || !IsSeparatorAt(target, position - 1))) InsertSeparator(target, position++);
  const int count = GetMenuItemCount(source);
  for (int i = 0; i < count; ++i) {
    const UINT at = static_cast<UINT>(i);
    MENUITEMINFOW read;
    read.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_CHECKMARKS | MIIM_FTYPE | MIIM_STATE;
    // An unreadable entry is skipped without advancing position, so it leaves no gap in the
    // target.
    if (!GetMenuItemInfoW(source, at, TRUE, &read)) continue;
    // The string has to live until InsertMenuItemW returns, as dwTypeData points into it.
    std::wstring text = MenuText(source, at);
    MENUITEMINFOW info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.fType = read.fType;
    info.fState = read.fState;
    info.dwTypeData = text.data();
    if (read.hbmpChecked || read.hbmpUnchecked) {
      info.fMask |= MIIM_CHECKMARKS;
      info.hbmpChecked = read.hbmpChecked;
      info.hbmpUnchecked = read.hbmpUnchecked;
    }
    if (read.hSubMenu) {
      // The submenu is rebuilt as a new popup, because the source's own is destroyed with the
      // template.
      HMENU popup = CreatePopupMenu();
      largest = std::max(largest, InsertMenuItems(popup, read.hSubMenu, 0, idCmdFirst, idCmdLast, false));
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = popup;
      // An attached popup is recorded for the destructor to destroy. One that could not be
      // attached has no other owner and is destroyed at once.
      if (InsertMenuItemW(target, position, TRUE, &info)) m_popups.insert(popup);
      else DestroyMenu(popup);
    } else {
      info.fMask |= MIIM_ID;
      info.wID = read.wID + idCmdFirst;
      largest = std::max(largest, info.wID);
      InsertMenuItemW(target, position, TRUE, &info);
    }
    ++position;
  }
  // By now position is the index after the last entry. At the end of the menu nothing is there,
  // which counts as no separator, so one is added.
  if (separators && !IsSeparatorAt(target, position)) InsertSeparator(target, position);
  return largest;
}

void CContextMenu::MakeMenuBitmap() {
  const int cx = GetSystemMetrics(SM_CXMENUCHECK);
  const int cy = GetSystemMetrics(SM_CYMENUCHECK);
  auto icon = static_cast<HICON>(LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(kMenuIcon), IMAGE_ICON, cx, cy, 0));
  if (!icon) return;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, cx, cy);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // DrawIconEx blends the icon over this brush, so its transparent parts take on the menu's
  // background colour.
  HBRUSH background = CreateSolidBrush(GetSysColor(COLOR_MENU));
  DrawIconEx(memory, 0, 0, icon, cx, cy, 0, background, kDrawIconNormal);
  // The bitmap is taken out of the memory context before that is deleted, because it lives on in
  // m_menuBitmap until the destructor.
  SelectObject(memory, old);
  DeleteObject(background);
  DeleteDC(memory);
  if (screen) ReleaseDC(nullptr, screen);
  DestroyIcon(icon);
  m_menuBitmap = bitmap;
}

// ---- Commands.

HRESULT CContextMenu::InvokeCommand(CMINVOKECOMMANDINFO* info) {
  ExtTrace("CContextMenu", this, "CContextMenu::InvokeCommand");
  // The size is checked before the other fields are read, as a smaller structure might not contain
  // them.
  if (!info || info->cbSize < kInvokeCommandInfoSize) return E_INVALIDARG;
  // lpVerb holds either a command offset in its low word or a pointer to a name, and only this
  // test tells which. A name is logged, cut at kVerbChars, and refused.
  if (!IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(info->lpVerb))) {
    std::wstring verb;
    const auto* ex = static_cast<const CMINVOKECOMMANDINFOEX*>(info);
    // The wide name is read only if the structure is large enough to hold it, the flag announces
    // it and the pointer is set. Otherwise the narrow name is used.
    if (info->cbSize >= kInvokeCommandInfoExMinSize && (info->fMask & CMIC_MASK_UNICODE) && ex->lpVerbW) {
      verb.assign(ex->lpVerbW, wcsnlen(ex->lpVerbW, kVerbChars));
    } else {
      verb = AnsiToWide(std::string(info->lpVerb, strnlen(info->lpVerb, kVerbChars)));
    }
    ExtLog(L"CContextMenu::InvokeCommand " + verb + L"\r\n");
    return E_INVALIDARG;  // no verbs by name
  }
  // The offsets are the template's IDs without idCmdFirst: an entry inserted as 106 arrives as 6
  // and starts the upload.
  switch (LOWORD(reinterpret_cast<std::uintptr_t>(info->lpVerb))) {
    case 0: return S_OK;
    case 1: return _InvokeFileShare();
    case 2:
    case 3:
    case 4: return _InvokeUpdate();
    case 5: return _InvokeFileVersion();
    case 6: return _InvokeFileUpload();
    case 7: return _InvokeFolderBackup();
    case 8: return _InvokeFileUploadShare();
    case 9: return _InvokeFileUploadSpace();
    default: return E_INVALIDARG;
  }
}

HRESULT CContextMenu::GetCommandString(UINT_PTR idCmd, UINT type, UINT*, CHAR* name, UINT cchMax) {
  if (!name) return E_INVALIDARG;
  if (type == GCS_VALIDATEW) return S_OK;
  if (type != GCS_HELPTEXTA && type != GCS_HELPTEXTW) return E_NOTIMPL;
  wchar_t text[kMenuTextChars];
  // The command offset doubles as the string resource's ID. The range test stops a 64-bit value
  // from being cut down to some other string's ID.
  if (idCmd > 0xFFFFFFFFu || LoadStringW(ModuleInstance(), static_cast<UINT>(idCmd), text, kMenuTextChars) <= 0)
    return E_NOTIMPL;
  // Must come before cchMax - 1 is computed below, which would wrap for 0.
  if (cchMax == 0) return S_OK;
  if (type == GCS_HELPTEXTW) {
    auto* out = reinterpret_cast<wchar_t*>(name);
    const size_t n = std::min<size_t>(std::wcslen(text), cchMax - 1);
    std::memcpy(out, text, n * sizeof(wchar_t));
    out[n] = 0;
    return S_OK;
  }
  // Cut at a character's boundary, never inside its bytes.
  std::string narrow = WideToAnsi(text);
  // With UTF-8 text of three 3-byte characters and cchMax 9, n starts at 8, inside the last
  // character, and steps back to 6, leaving two whole characters.
  size_t n = std::min<size_t>(narrow.size(), cchMax - 1);
  while (n > 0 && n < narrow.size() && (static_cast<unsigned char>(narrow[n]) & 0xC0) == 0x80) --n;
  std::memcpy(name, narrow.data(), n);
  name[n] = 0;
  return S_OK;
}

// The reply is dropped, so the shell gets S_OK even when no program is running to take the
// command.
HRESULT CContextMenu::SendWithPaths(const char* handler, int command) {
  ExtTrace("CContextMenu", this, handler);
  SendCommandUrl(BuildCommandUrl(command, {{L"paths", GetSelectedPaths()}}));
  return S_OK;
}

HRESULT CContextMenu::_InvokeFileShare() { return SendWithPaths("CContextMenu::_InvokeFileShare", kCmdShare); }
HRESULT CContextMenu::_InvokeUpdate() { return SendWithPaths("CContextMenu::_InvokeUpdate", kCmdUpdate); }
HRESULT CContextMenu::_InvokeFileUpload() { return SendWithPaths("CContextMenu::_InvokeFileUpload", kCmdBatchUpload); }
HRESULT CContextMenu::_InvokeDropPath() { return SendWithPaths("CContextMenu::_InvokeDropPath", kCmdSendDropPath); }
HRESULT CContextMenu::_InvokeFolderBackup() {
  return SendWithPaths("CContextMenu::_InvokeFolderBackup", kCmdBackupFolder);
}
HRESULT CContextMenu::_InvokeFileUploadShare() {
  return SendWithPaths("CContextMenu::_InvokeFileUploadShare", kCmdFileUploadShare);
}
HRESULT CContextMenu::_InvokeFileUploadSpace() {
  return SendWithPaths("CContextMenu::_InvokeFileUploadSpace", kCmdFileUploadSpace);
}

HRESULT CContextMenu::_InvokeFileVersion() {
  ExtTrace("CContextMenu", this, "CContextMenu::_InvokeFileVersion");
  const std::wstring paths = GetSelectedPaths();
  const std::wstring proposed = VersionFileName(paths);
  std::vector<wchar_t> file(kShellPathChars, 0);
  const std::wstring name = proposed.substr(proposed.rfind(L'/') == std::wstring::npos ? 0 : proposed.rfind(L'/') + 1);
  // At most size - 1 characters are copied into the zero-filled buffer, so a terminator always
  // remains.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), file.size() - 1), file.begin());
  OPENFILENAMEW ofn;
  ofn.hwndOwner = m_owner;
  // The filter is a list of zero-separated pairs closed by an extra zero, which the literal's own
  // terminator supplies.
  ofn.lpstrFilter = L"*.*\0*.*\0";
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = L"Veyra云盘文件恢复";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_SHOWHELP;
  if (GetSaveFileNameW(&ofn)) {
    file.back() = 0;
    // "paths" names the selected file and "path" the place chosen in the dialog. Nothing is sent
    // if the dialog is cancelled.
    SendCommandUrl(BuildCommandUrl(kCmdVersion, {{L"paths", paths}, {L"path", file.data()}}));
  }
  return S_OK;
}
