// The upload picker (see upload_file_picker.h).
#include "app/shared/upload_file_picker.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <vector>

#include "core/strutil.h"
#include "platform/com/shell_paths.h"

using namespace plat;

namespace {

// Runs the system's open-file dialog so that folders can be picked as well as files, and returns
// the picked paths. RunUploadPicker sets up a CUploadFilePicker and calls DoModal, which blocks
// while HookProc passes the dialog's notifications on to the picker. Folder and selection changes
// keep m_folder and m_paths current and write the pick back into the file-name edit, with a copy
// in m_echo. Once initialisation is done the dialog is subclassed, so that its OK button ends in
// OnOk, which decides from m_paths whether the dialog may close.
const wchar_t kPickerProp[] = L"OFNHelper_Prop";
const wchar_t kRestrictedText[] = L"受到系统限制，无法上传该文件或文件夹。";
const wchar_t kChooseText[] = L"请选择需要上传的文件或文件夹。";
const wchar_t kBoxTitle[] = L"提示";
// Sizes the buffer for one list item's text and is also the longest folder path OnFolderChange
// accepts.
constexpr size_t kPickerTextChars = 1024;
constexpr size_t kPickerFileChars = 260;
constexpr DWORD kFamilyPickerFlags = 0x880B25;

std::wstring PickerLower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// A text the dialog answers by size (CDM_GETSPEC, CDM_GETFOLDERPATH).
std::wstring PickerDialogText(HWND dialog, UINT msg) {
  // The first call passes no buffer and asks only for the length, terminator included, so 1 means
  // an empty text and a negative value a failure.
  const LRESULT need = SendMessageW(dialog, msg, 0, 0);
  if (need <= 1) return std::wstring();
  std::vector<wchar_t> buffer(static_cast<size_t>(need), 0);
  // A second answer larger than the first means the text no longer fits the buffer, so it is given
  // up rather than returned cut off.
  if (SendMessageW(dialog, msg, buffer.size(), reinterpret_cast<LPARAM>(buffer.data())) > need) return std::wstring();
  buffer.back() = 0;
  return buffer.data();
}

// The dialog's lst2 control hosts the shell view, and the list view is that view's child with id
// 1.
HWND PickerListView(HWND dialog) { return GetDlgItem(GetDlgItem(dialog, lst2), 1); }

// Nothing on Linux loads as a shell link.
bool LoadsAsShellLink(const std::wstring&) { return false; }

// Compares without regard to case. With WINDIR unset or empty no path matches.
bool PickerIsWindowsFolder(const std::wstring& path) {
  const char* windir = std::getenv("WINDIR");
  return windir && *windir && PickerLower(path) == PickerLower(Utf8ToWide(windir));
}

// Not to be uploaded: missing, hidden, with "%", or reaching out of the
// folder through "." or ".." (a typed name).
bool PickerRestricted(const std::wstring& path) {
  if (path.find(L'%') != std::wstring::npos) return true;
  size_t start = 0;
  while (start <= path.size()) {
    // On the last part find gives npos, which min turns into the path's length; start then moves
    // past the end and the loop stops. "/x/.." is checked as "", "x" and "..".
    const size_t end = std::min(path.find(L'/', start), path.size());
    const std::wstring part = path.substr(start, end - start);
    if (part == L"." || part == L"..") return true;
    start = end + 1;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN);
}

bool PickerIsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring PickerFileName(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

CUploadFilePicker::CUploadFilePicker(HWND owner, const std::wstring& title, const std::wstring& okText,
                                     bool resolveShortcuts)
    : m_owner(owner), m_okText(okText), m_title(title), m_resolveShortcuts(resolveShortcuts) {}

CUploadFilePicker::~CUploadFilePicker() { m_paths.clear(); }

int CUploadFilePicker::DoModal(const std::wstring& filter, DWORD flags) {
  std::wstring filters;
  // The dialog wants null-separated strings closed by an additional null: "A|*.a" becomes "A",
  // null, "*.a", null, and the push after the branches adds the closing null.
  if (!filter.empty() && filter.size() < 256) {
    filters = filter;
    std::replace(filters.begin(), filters.end(), L'|', L'\0');
    filters.push_back(0);
  } else {
    // The explicit length of 16 keeps the null inside the literal, which a plain assign would stop
    // at.
    filters.assign(L"All Files (*.*)\0", 16);
  }
  filters.push_back(0);
  std::vector<wchar_t> file(kPickerFileChars, 0);
  OPENFILENAMEW ofn;
  ofn.hwndOwner = m_owner;
  ofn.lpstrFilter = filters.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = m_title.c_str();
  ofn.Flags = flags | OFN_ENABLEHOOK;
  // HookProc is static and gets its picker back from this field.
  ofn.lCustData = reinterpret_cast<LPARAM>(this);
  ofn.lpfnHook = &CUploadFilePicker::HookProc;
  return GetOpenFileNameW(&ofn);
}

// The hook window is a child of the real dialog, so the handlers are given its parent. Returning 0
// leaves the default handling in place.
UINT_PTR CUploadFilePicker::HookProc(HWND hook, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_NOTIFY || !lParam) return 0;
  const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
  if (!notify->lpOFN) return 0;
  auto* self = reinterpret_cast<CUploadFilePicker*>(notify->lpOFN->lCustData);
  HWND dialog = GetParent(hook);
  if (!self || !dialog) return 0;
  switch (notify->hdr.code) {
    case CDN_INITDONE: self->OnInitDone(dialog); break;
    case CDN_FOLDERCHANGE: self->OnFolderChange(dialog); break;
    case CDN_SELCHANGE: self->OnSelChange(dialog); break;
    default: break;
  }
  return 0;
}

void CUploadFilePicker::OnInitDone(HWND dialog) {
  SendMessageW(dialog, CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>(m_okText.c_str()));
  if (!m_title.empty()) SetWindowTextW(dialog, m_title.c_str());
  if (m_folderMode) CenterOverOwner(dialog);
  m_dialog = dialog;
  // Set before the window procedure is swapped, because DialogProc finds its picker through this
  // property.
  SetPropW(dialog, kPickerProp, this);
  m_dialogProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CUploadFilePicker::DialogProc)));
}

void CUploadFilePicker::OnFolderChange(HWND dialog) {
  // Paths are built from m_folder, so picks made in the previous folder are dropped below. An
  // overlong folder is stored as empty, which OnOk refuses.
  m_folder = PickerDialogText(dialog, CDM_GETFOLDERPATH);
  if (m_folder.size() > kPickerTextChars) m_folder.clear();
  while (m_folder.size() > 1 && m_folder.back() == L'/') m_folder.pop_back();
  SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(L""));
  m_echo.clear();
  m_paths.clear();
}

void CUploadFilePicker::OnSelChange(HWND dialog) {
  m_paths.clear();
  // Must run before the edit is overwritten, since it also reads the names standing there.
  CollectPick(dialog);
  std::wstring echo;
  for (const auto& path : m_paths) echo += L"\"" + PickerFileName(path) + L"\";";
  SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(echo.c_str()));
  // Remembered so that OnOk can tell an untouched edit from one typed into. Picking a.txt and b
  // leaves "a.txt";"b"; in the edit.
  m_echo = echo;
}

std::wstring CUploadFilePicker::PathOf(const std::wstring& name) const {
  // The root already ends in a slash, so joining it the usual way would give "//name".
  return m_folder == L"/" ? L"/" + name : m_folder + L"/" + name;
}

// Gathers in two passes: folders come from the list's selection, files from the names in the edit.
// It appends to m_paths, so callers clear that first.
bool CUploadFilePicker::CollectPick(HWND dialog) {
  HWND list = PickerListView(dialog);
  const LRESULT count = list ? SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) : 0;
  int item = -1;
  for (LRESULT n = 0; n < count; ++n) {
    // The search begins after the given item, so the initial -1 finds the first selected one.
    item = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(item), LVNI_SELECTED));
    if (item < 0) break;
    wchar_t text[kPickerTextChars] = {};
    LVITEMW lv;
    lv.mask = LVIF_TEXT;
    lv.iItem = item;
    lv.pszText = text;
    lv.cchTextMax = static_cast<int>(kPickerTextChars);
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
    const std::wstring path = PathOf(text);
    if (PickerIsWindowsFolder(path) || PickerRestricted(path)) continue;
    if (PickerIsFolder(path)) {
      m_paths.push_back(path);
    } else if (m_resolveShortcuts && LoadsAsShellLink(path + L".lnk")) {
      m_paths.push_back(path + L".lnk");
    }
  }

  const std::wstring spec = PickerDialogText(dialog, CDM_GETSPEC);
  // A semicolon marks the text OnSelChange wrote itself, which is not parsed as names again.
  if (spec.find(L';') == std::wstring::npos) {
    std::vector<std::wstring> names;
    if (spec.find(L'"') != std::wstring::npos) {
      std::wstring name;
      bool inside = false;
      // Text outside quotes is ignored: "a.txt" "b c.txt" yields a.txt and b c.txt. Without any
      // quotes the whole text is one name, spaces included.
      for (size_t i = 0; i < spec.size(); ++i) {
        if (spec[i] == L'"') {
          if (inside) {
            names.push_back(name);
            name.clear();
            if (i + 1 < spec.size() && spec[i + 1] == L' ') ++i;
          }
          inside = !inside;
        } else if (inside) {
          name += spec[i];
        }
      }
    } else if (!spec.empty()) {
      names.push_back(spec);
    }
    for (const auto& name : names) {
      if (name.empty()) continue;
      const std::wstring full = PathOf(name);
      // "a" listed before "a.txt" was named: the named one stands.
      if (const size_t dot = name.find(L'.'); dot != std::wstring::npos) m_paths.remove(PathOf(name.substr(0, dot)));
      if (!PickerRestricted(full)) m_paths.push_back(full);
    }
  }
  return !m_paths.empty();
}

LRESULT CUploadFilePicker::DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<CUploadFilePicker*>(GetPropW(dialog, kPickerProp));
  if (!self || !self->m_dialogProc) return DefWindowProcW(dialog, msg, wParam, lParam);
  // OK is kept from the dialog's own procedure, which would handle the edit's text by its own
  // rules; all other messages are passed through.
  if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) return self->OnOk(dialog);
  return CallWindowProcW(self->m_dialogProc, dialog, msg, wParam, lParam);
}

LRESULT CUploadFilePicker::OnOk(HWND dialog) {
  // Names typed into the file-name edit since the pick was last taken count
  // too: unless the edit still shows the pick, it is taken again.
  if (PickerDialogText(dialog, CDM_GETSPEC) != m_echo) {
    m_paths.clear();
    CollectPick(dialog);
  }
  if (!m_paths.empty()) {
    // With no folder PathOf would place every name directly under the root, so the pick is refused
    // and the dialog stays open.
    if (m_folder.empty()) {
      m_paths.clear();
      MessageBoxW(dialog, kRestrictedText, kBoxTitle, MB_OK);
      return 0;
    }
    // The subclassing is undone before the dialog ends, so its closing messages go straight to its
    // own procedure.
    SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_dialogProc));
    RemovePropW(dialog, kPickerProp);
    EndDialog(dialog, 1);
    return 0;
  }
  HWND list = PickerListView(dialog);
  const LRESULT selected = list ? SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) : 0;
  // Nothing selected asks for a choice; a selection of which nothing was accepted is reported as
  // restricted.
  MessageBoxW(dialog, selected == 0 ? kChooseText : kRestrictedText, kBoxTitle, MB_OK);
  return 0;
}

void CUploadFilePicker::CenterOverOwner(HWND dialog) const {
  RECT rc{};
  GetWindowRect(dialog, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  RECT over{}, area{};
  if (m_owner) {
    GetWindowRect(m_owner, &over);
    MONITORINFO mi;
    if (GetMonitorInfoW(MonitorFromWindow(m_owner, MONITOR_DEFAULTTONEAREST), &mi)) area = mi.rcWork;
    else SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    over = area;
  }
  // An owner spanning 100 to 900 and a dialog 400 wide give x = 100 + (800 - 400) / 2 = 300.
  int x = over.left + ((over.right - over.left) - w) / 2;
  int y = over.top + ((over.bottom - over.top) - h) / 2;
  // The left and top limits are applied last, so a dialog larger than the work area keeps its top
  // left corner visible.
  x = std::max<int>(area.left, std::min<int>(x, area.right - w));
  y = std::max<int>(area.top, std::min<int>(y, area.bottom - h));
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

// Returns null when the dialog is cancelled, nothing was picked or an exception was thrown, so a
// non-null list has at least one path.
std::shared_ptr<UploadPathList> RunUploadPicker(HWND owner) {
  try {
    CUploadFilePicker picker(owner, L"打开", L"上传到Veyra云盘", false);
    picker.SetTitle(L"请选择文件/文件夹");
    picker.SetOkButtonText(L"上传到Lumora");
    picker.SetFolderMode();
    if (!picker.DoModal(L"", kFamilyPickerFlags)) return nullptr;
    const std::list<std::wstring> picked = picker.GetSelectedPaths();
    if (picked.empty()) return nullptr;
    auto paths = std::make_shared<UploadPathList>();
    for (const auto& path : picked) paths->push_back(std::make_shared<std::wstring>(path));
    return paths;
  } catch (...) {
    return nullptr;
  }
}
