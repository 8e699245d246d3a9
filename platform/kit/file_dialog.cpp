// The open and save file dialogs (see file_dialog.h).
#include "platform/kit/file_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/strutil.h"
#include "platform/kit/UIlib.h"
#include "platform/kit/kit_message_box.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using namespace DuiLib;

// Runs the open and save file dialogs as one modal window whose controls the kit draws.
// RunFileDialog checks the request and runs an FdWindow, whose Init builds the controls, loads the
// first folder, calls the program's hook and posts a message that starts a script if one is set.
// Clicks, keys and the script change the same selection, and SelectionChanged writes it into the
// file-name field next to the names that were typed. OK travels as WM_COMMAND to DefaultOk, which
// reads the field, checks the names, fills the caller's buffer and ends the dialog. Entries,
// selection flags and rows share one index and are replaced together when a folder is loaded.
constexpr UINT kRunDialogScript = WM_APP + 0x2F1;
const wchar_t kFdObjectProp[] = L"LumoraFileDialogObject";
const wchar_t kFdListClass[] = L"LumoraFileDialogList";
const wchar_t kFdPlainClass[] = L"LumoraFileDialogChild";
// In pixels, and the same as the size in kFdLayout; Run derives the window's size from these two,
// so change them together.
constexpr int kFdWidth = 680;
constexpr int kFdHeight = 460;
// Used for building the rows and for counting how many fit on a page. The paddings in BuildRows
// add up to it.
constexpr int kFdRowHeight = 30;
constexpr DWORD kFdRowColour = 0xFFFFFFFF;
constexpr DWORD kFdRowHot = 0xFFF2F6FC;
constexpr DWORD kFdRowSelected = 0xFFD8E8FD;
constexpr DWORD kFdTicked = 0xFF2F80ED;
constexpr DWORD kFdUntickedBorder = 0xFF9AA4B2;

// Guards g_fdScript, which one thread may set while another runs a dialog.
std::mutex g_fdScriptMutex;
FileDialogScript g_fdScript;

// Init and Notify find the controls by their fd_ names, and CreateControl makes the two Fd
// classes. The column titles line up with BuildRows: 110 and 90 are the type and size widths, and
// the padding of 52 is the check box, 16 + 10, plus the icon, 18 + 8.
const wchar_t kFdLayout[] = LR"(<Window size="680,460" caption="0,0,0,42" defaultfontcolor="#FF1F2329">
  <Font name="Noto Sans CJK SC" size="13" default="true"/>
  <Font name="Noto Sans CJK SC" size="14" bold="true"/>
  <Font name="Noto Sans CJK SC" size="12"/>
  <VerticalLayout bkcolor="#FFFFFFFF" bordercolor="#FFC9D1DC" bordersize="1">
    <HorizontalLayout height="42" inset="18,0,4,0" bkcolor="#FFF5F7FA">
      <Label name="fd_title" font="1" text=""/>
      <FdCaptionButton name="fd_close" width="38" height="42" text="✕" textcolor="#FF6B7785" hottextcolor="#FFFFFFFF" hotbkcolor="#FFE5484D"/>
    </HorizontalLayout>
    <Control height="1" bkcolor="#FFE3E8EE"/>
    <HorizontalLayout height="50" inset="18,10,18,8" childpadding="10">
      <Button name="fd_up" width="82" text="↑ 上一级" textcolor="#FF1F2329" bkcolor="#FFF5F7FA" hotbkcolor="#FFE8EEF6" bordercolor="#FFC9D1DC" bordersize="1" borderround="4,4" disabledtextcolor="#FFB0B8C2"/>
      <Label name="fd_folder" textpadding="10,0,10,0" bkcolor="#FFF9FAFB" bordercolor="#FFC9D1DC" bordersize="1" borderround="4,4" endellipsis="true" text=""/>
    </HorizontalLayout>
    <HorizontalLayout height="28" inset="18,0,18,0">
      <HorizontalLayout bkcolor="#FFF5F7FA" inset="10,0,10,0">
        <Label text="名称" textcolor="#FF6B7785" font="2" padding="52,0,0,0"/>
        <Label text="类型" width="110" textcolor="#FF6B7785" font="2"/>
        <Label text="大小" width="90" textcolor="#FF6B7785" font="2" align="right"/>
      </HorizontalLayout>
    </HorizontalLayout>
    <HorizontalLayout inset="18,0,18,0">
      <FdEntryList name="fd_entries" vscrollbar="true" bordercolor="#FFE3E8EE" focusbordercolor="#FF2F80ED" bordersize="1"/>
    </HorizontalLayout>
    <HorizontalLayout height="50" inset="18,12,18,4" childpadding="10">
      <Label text="文件名:" width="58" textcolor="#FF4E5969"/>
      <Edit name="fd_filename" bkcolor="#FFFFFFFF" nativebkcolor="#FFFFFFFF" bordercolor="#FFC9D1DC" focusbordercolor="#FF2F80ED" bordersize="1" borderround="4,4" textpadding="8,0,8,0"/>
    </HorizontalLayout>
    <HorizontalLayout height="56" inset="18,10,18,14" childpadding="10">
      <Label name="fd_status" textcolor="#FF8A94A1" font="2" text=""/>
      <Button name="fd_ok" width="120" text="打开" textcolor="#FFFFFFFF" bkcolor="#FF2F80ED" hotbkcolor="#FF1F6FD8" borderround="4,4"/>
      <Button name="fd_cancel" width="84" text="取消" textcolor="#FF1F2329" bkcolor="#FFFFFFFF" hotbkcolor="#FFF2F4F7" bordercolor="#FFC9D1DC" bordersize="1" borderround="4,4"/>
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

// The size stays 0 for folders and for files whose size cannot be read.
struct FdEntry {
  std::wstring name;
  bool folder = false;
  std::uintmax_t size = 0;
};

// Keeps the root from giving a double slash: "/" and "a" make "/a", "/a" and "b" make "/a/b".
std::wstring FdJoin(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || folder == L"/") return L"/" + name;
  return folder + L"/" + name;
}

// "/a/b" gives "/a"; "/a" and a name without any slash give "/". The root is its own parent, so
// going up ends there.
std::wstring FdParent(const std::wstring& folder) {
  const size_t slash = folder.rfind(L'/');
  if (slash == std::wstring::npos || slash == 0) return L"/";
  return folder.substr(0, slash);
}

// A folder without its trailing "/" ("/" stays).
std::wstring FdNormalFolder(std::wstring folder) {
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  return folder;
}

// Works one character at a time and serves only as the sort key; shown names keep their case.
std::wstring FdLower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

// Values below 10 get one decimal, larger ones none: 1536 is "1.5 KB", 20480 is "20 KB". The unit
// stops at TB, however large the number.
std::wstring FdSizeText(std::uintmax_t size) {
  if (size < 1024) return std::to_wstring(size) + L" B";
  const wchar_t* units[] = {L"KB", L"MB", L"GB", L"TB"};
  double v = static_cast<double>(size) / 1024.0;
  int u = 0;
  while (v >= 1024.0 && u < 3) {
    v /= 1024.0;
    ++u;
  }
  wchar_t buf[32];
  std::swprintf(buf, 32, v < 10 ? L"%.1f %ls" : L"%.0f %ls", v, units[u]);
  return buf;
}

std::wstring FdTypeText(const FdEntry& e) {
  if (e.folder) return L"文件夹";
  const size_t dot = e.name.rfind(L'.');
  // A leading dot, a final dot or no dot leaves no extension to show, so the general word for a
  // file is used. Extensions of more than 8 characters end the same way further down.
  if (dot == std::wstring::npos || dot == 0 || dot + 1 == e.name.size()) return L"文件";
  std::wstring ext = e.name.substr(dot + 1);
  for (auto& c : ext) c = static_cast<wchar_t>(std::towupper(c));
  if (ext.size() > 8) return L"文件";
  return ext + L" 文件";
}

// The names of a file-name text: quoted names when it holds quotes, else
// the text itself without surrounding blanks.
std::vector<std::wstring> FdParseNames(const std::wstring& text) {
  std::vector<std::wstring> names;
  if (text.find(L'"') != std::wstring::npos) {
    size_t pos = 0;
    // Takes the text between each pair of quotes and skips whatever lies between pairs. An opening
    // quote without its partner ends the search: "a" "b gives only a.
    while ((pos = text.find(L'"', pos)) != std::wstring::npos) {
      const size_t end = text.find(L'"', pos + 1);
      if (end == std::wstring::npos) break;
      std::wstring name = text.substr(pos + 1, end - pos - 1);
      if (!name.empty()) names.push_back(std::move(name));
      pos = end + 1;
    }
    return names;
  }
  const size_t first = text.find_first_not_of(L" \t");
  // A blank text has no names, which callers treat differently from one empty name.
  if (first == std::wstring::npos) return names;
  names.push_back(text.substr(first, text.find_last_not_of(L" \t") - first + 1));
  return names;
}

// The error_code form never throws for a path that cannot be examined; such a path simply counts
// as no folder.
bool FdIsFolder(const std::wstring& path) {
  std::error_code ec;
  return fs::is_directory(fs::path(WideToUtf8(path)), ec);
}

// As with FdIsFolder, a path that cannot be examined counts as missing.
bool FdExists(const std::wstring& path) {
  std::error_code ec;
  return fs::exists(fs::path(WideToUtf8(path)), ec);
}

// The visible entries of a folder, folders first, each group by name.
bool FdReadFolder(const std::wstring& folder, std::vector<FdEntry>* out) {
  std::error_code ec;
  // With this option a folder that may not be read opens as an empty one, without an error. Other
  // failures, such as a missing folder, give false and leave out as it was.
  fs::directory_iterator it(fs::path(WideToUtf8(folder)), fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  std::vector<FdEntry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error partway ends the walk; the entries read so far are kept and the folder counts as
    // read.
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Dot names are hidden from the list only; typed into the field they can still be opened,
    // since DefaultOk asks the file system and not the list.
    if (name.empty() || name[0] == '.') continue;
    FdEntry e;
    e.name = Utf8ToWide(name);
    std::error_code ec2;
    // Follows links, so a link to a folder is listed and opened as a folder.
    e.folder = it->is_directory(ec2);
    if (!e.folder) {
      const auto size = it->file_size(ec2);
      e.size = ec2 ? 0 : size;
    }
    entries.push_back(std::move(e));
  }
  // Names are compared without case first; the exact names break a tie such as "A.txt" and
  // "a.txt", so the order does not depend on how the folder was read.
  std::sort(entries.begin(), entries.end(), [](const FdEntry& a, const FdEntry& b) {
    if (a.folder != b.folder) return a.folder;
    const std::wstring la = FdLower(a.name), lb = FdLower(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });
  *out = std::move(entries);
  return true;
}

// Returns the length needed including the closing zero, "abc" giving 4, so a caller can ask with a
// null buffer first. A text that does not fit is not copied at all.
LRESULT FdCopyOut(const std::wstring& text, WPARAM chars, LPARAM buffer) {
  const size_t need = text.size() + 1;
  auto* out = reinterpret_cast<wchar_t*>(buffer);
  if (out && chars >= need) std::copy(text.c_str(), text.c_str() + need, out);
  return static_cast<LRESULT>(need);
}

// Declared ahead for the owner pointers below. The two DoEvent bodies follow after the class,
// where its members are known.
class FdWindow;

// The entry list: it holds the keyboard for the rows (a click on a row, or
// Tab, gives it the focus; its border shows it) and hands the keys to the
// dialog.
class FdListUI : public CVerticalLayoutUI {
 public:
  explicit FdListUI(FdWindow* owner) : m_owner(owner) {}
  UINT GetControlFlags() const override { return IsEnabled() ? UIFLAG_TABSTOP : 0; }
  void DoEvent(TEventUI& event) override;

 private:
  FdWindow* m_owner;
};

// The caption's close button: the pointer's, not a stop of the Tab key.
class FdCaptionButtonUI : public CButtonUI {
 public:
  // Removes only the Tab stop and keeps the other flags, so the button still behaves as one for
  // the pointer.
  UINT GetControlFlags() const override { return CButtonUI::GetControlFlags() & ~UIFLAG_TABSTOP; }
};

// One row of the entry list: the whole row takes the clicks; its check box
// shows whether the entry is selected, and a click on it adds or takes the
// entry alone (as Ctrl+click does).
class FdRowUI : public CHorizontalLayoutUI {
 public:
  // The index points into the owner's entries. It stays right because the rows are rebuilt
  // whenever the entries change.
  FdRowUI(FdWindow* owner, int index) : m_owner(owner), m_index(index) {}
  void DoEvent(TEventUI& event) override;
  void SetCheck(CControlUI* check) { m_check = check; }
  // Selected wins over hot, and both flags are kept so that entering or leaving with the pointer
  // can redraw the row. Without a check box only the background changes.
  void SetSelectedLook(bool selected) {
    m_selected = selected;
    SetBkColor(m_selected ? kFdRowSelected : (m_hot ? kFdRowHot : kFdRowColour));
    if (!m_check) return;
    m_check->SetBkColor(m_selected ? kFdTicked : kFdRowColour);
    m_check->SetBorderColor(m_selected ? kFdTicked : kFdUntickedBorder);
    m_check->SetText(m_selected ? L"\u2713" : L"");
  }

 private:
  FdWindow* m_owner;
  int m_index;
  CControlUI* m_check = nullptr;
  bool m_selected = false;
  bool m_hot = false;
};

// Plays four parts at once: the dialog's window procedure, receiver of the controls' notices,
// driver for scripts and maker of the custom controls. A script therefore goes through the same
// methods as a user.
class FdWindow : public CWindowWnd, public INotifyUI, public FileDialogDriver, public IDialogBuilderCallback {
 public:
  FdWindow(OPENFILENAMEW* ofn, bool save) : m_ofn(ofn), m_save(save) {}

  // Blocks until EndDialog and returns its value, 1 for accepted and 0 for cancelled.
  INT_PTR Run() {
    struct {
      DLGTEMPLATE head;
      // The zero words right behind the header tell the dialog manager that there is no menu, no
      // special class and no title.
      WORD fields[4];
    } tmpl{};
    tmpl.head.style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | DS_CENTER;
    // The template gets half the pixel numbers, 340 x 230, because it counts in dialog units.
    tmpl.head.cx = static_cast<short>(kFdWidth / 2);
    tmpl.head.cy = static_cast<short>(kFdHeight / 2);
    // The kit takes its keys first: Tab and Shift+Tab among the dialog's
    // controls, which are drawn, not windows of their own.
    return DialogBoxIndirectParamFilteredW(nullptr, &tmpl.head, m_ofn->hwndOwner, &FdWindow::DialogProc,
                                           reinterpret_cast<LPARAM>(this),
                                           [](const MSG* msg) { return CPaintManagerUI::TranslateMessage(msg); });
  }

  // ---- FileDialogDriver
  HWND Dialog() const override { return m_hWnd; }
  // False as soon as EndDialog was called, even while the window still exists. RunScript uses this
  // to tell whether a script has finished the dialog.
  bool IsOpen() const override { return m_hWnd && IsWindow(m_hWnd) && !IsDialogEnded(m_hWnd, nullptr); }
  std::wstring Folder() const override { return m_folder; }
  std::vector<std::wstring> Entries() const override {
    std::vector<std::wstring> names;
    for (const auto& e : m_entries) names.push_back(e.name);
    return names;
  }
  std::wstring FileNameText() const override { return m_edit ? m_edit->GetText().str() : std::wstring(); }
  std::wstring OkText() const override { return m_okButton ? m_okButton->GetText().str() : std::wstring(); }
  bool GoTo(const std::wstring& folder) override { return Navigate(folder); }
  void Up() override { Navigate(FdParent(m_folder)); }
  // Does what a double click does. The result says only that the entry exists, not that the folder
  // could be read or the file was accepted.
  bool Open(const std::wstring& name) override {
    const int i = IndexOf(name);
    if (i < 0) return false;
    OnRowOpen(i);
    return true;
  }
  // Replaces the selection: the first name acts as a plain click, the others as Ctrl+clicks, so a
  // name given twice is switched off again. An unknown name stops it with the earlier ones already
  // selected. Without multiple selection the last name remains.
  bool Select(const std::vector<std::wstring>& names) override {
    if (names.empty()) {
      std::fill(m_selected.begin(), m_selected.end(), false);
      SelectionChanged();
      return true;
    }
    for (size_t k = 0; k < names.size(); ++k) {
      const int i = IndexOf(names[k]);
      if (i < 0) return false;
      OnRowClick(i, k == 0 ? 0 : MK_CONTROL);
    }
    return true;
  }
  // Calls OnTyped itself, so the typed names are up to date on return.
  void Type(const std::wstring& text) override {
    if (!m_edit) return;
    m_edit->SetText(text.c_str());
    OnTyped();
  }
  // Sent as a message rather than calling DefaultOk, so it passes through the window procedure,
  // where a program can take it over. It returns only after the message has been handled.
  void Ok() override { SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, 0), reinterpret_cast<LPARAM>(m_hWnd)); }
  void Cancel() override {
    SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(m_hWnd));
  }

  // ---- IDialogBuilderCallback
  CControlUI* CreateControl(LPCTSTR pstrClass) override {
    const std::wstring_view cls(pstrClass ? pstrClass : L"");
    if (cls == L"FdEntryList") return new FdListUI(this);
    if (cls == L"FdCaptionButton") return new FdCaptionButtonUI;
    // Null for every class that is not made here.
    return nullptr;
  }

  // ---- rows
  void OnRowClick(int index, WORD keys) {
    if (index < 0 || index >= static_cast<int>(m_entries.size())) return;
    // The keys that follow move from the clicked row.
    if (m_list && m_pm.GetFocus() != m_list) m_list->SetFocus();
    // Toggles one entry and moves the anchor there. A dialog for a single file skips this and the
    // Shift case and treats both as a plain click.
    if ((keys & MK_CONTROL) && Multi()) {
      m_selected[index] = !m_selected[index];
      m_anchor = index;
    } else if ((keys & MK_SHIFT) && Multi() && m_anchor >= 0) {
      // The anchor stays where it is, so a further Shift+click measures from the same entry: with
      // anchor 2, a click on 5 selects 2 to 5, and then one on 1 selects 1 to 2.
      std::fill(m_selected.begin(), m_selected.end(), false);
      for (int i = std::min(m_anchor, index); i <= std::max(m_anchor, index); ++i) m_selected[i] = true;
    } else {
      std::fill(m_selected.begin(), m_selected.end(), false);
      m_selected[index] = true;
      m_anchor = index;
    }
    m_caret = index;
    SelectionChanged();
  }

  // The list's keys, as a list view takes them: Ctrl+A selects every entry;
  // the arrows, Home, End and the page keys move to an entry (with Shift the
  // selection reaches from the anchor to it); Enter is OK, Backspace goes up.
  bool OnListKey(WPARAM key, WORD keys) {
    const int count = static_cast<int>(m_entries.size());
    if (key == 'A' && (keys & MK_CONTROL)) {
      // True means the key is used up, even when there is nothing to select.
      if (!Multi() || count == 0) return true;
      std::fill(m_selected.begin(), m_selected.end(), true);
      SelectionChanged();
      return true;
    }
    if (key == static_cast<WPARAM>(VK_RETURN)) {
      Ok();
      return true;
    }
    if (key == static_cast<WPARAM>(VK_BACK)) {
      if (m_folder != L"/") Up();
      return true;
    }
    int target = -1;
    // A page moves one row less than is visible, so one row stays in sight: 10 visible rows give
    // steps of 9.
    const int page = std::max(1, PageRows() - 1);
    switch (key) {
      // With no caret yet, the arrows and page keys start at the first entry instead of moving.
      case VK_UP: target = m_caret < 0 ? 0 : m_caret - 1; break;
      case VK_DOWN: target = m_caret < 0 ? 0 : m_caret + 1; break;
      case VK_HOME: target = 0; break;
      case VK_END: target = count - 1; break;
      case VK_PRIOR: target = m_caret < 0 ? 0 : m_caret - page; break;
      case VK_NEXT: target = m_caret < 0 ? 0 : m_caret + page; break;
      default: return false;
    }
    // Must come before the clamp, whose upper limit would be -1 for an empty folder. The movement
    // keys are still used up.
    if (count == 0) return true;
    target = std::clamp(target, 0, count - 1);
    std::fill(m_selected.begin(), m_selected.end(), false);
    if ((keys & MK_SHIFT) && Multi()) {
      // Without an anchor the range starts at the first entry.
      if (m_anchor < 0) m_anchor = 0;
      for (int i = std::min(m_anchor, target); i <= std::max(m_anchor, target); ++i) m_selected[i] = true;
    } else {
      m_selected[target] = true;
      m_anchor = target;
    }
    // The caret follows the key while the anchor may stay behind, so holding Shift grows or
    // shrinks the range.
    m_caret = target;
    EnsureRowVisible(target);
    SelectionChanged();
    return true;
  }
  void OnRowOpen(int index) {
    if (index < 0 || index >= static_cast<int>(m_entries.size())) return;
    if (m_entries[index].folder) {
      // Navigate replaces m_entries, so the index means nothing afterwards and the method has to
      // return.
      Navigate(FdJoin(m_folder, m_entries[index].name));
      return;
    }
    // Makes this file the only selection unless it already is; in that case the text in the field
    // is left alone. OK then reads the field.
    if (!m_selected[index] || SelectedCount() != 1) OnRowClick(index, 0);
    Ok();
  }

  void Notify(TNotifyUI& msg) override {
    const std::wstring name = msg.pSender ? msg.pSender->GetName().str() : L"";
    if (msg.sType == L"click") {
      if (name == L"fd_ok") Ok();
      else if (name == L"fd_cancel" || name == L"fd_close") Cancel();
      else if (name == L"fd_up") Up();
    } else if (msg.sType == L"textchanged" && name == L"fd_filename" && !m_settingText) {
      // The m_settingText test keeps the dialog's own writes to the field from being taken for
      // typing.
      OnTyped();
    } else if (msg.sType == L"return" && name == L"fd_filename") {
      Ok();
    }
  }

 protected:
  // The system's class name for dialogs, by which programs recognise one.
  LPCTSTR GetWindowClassName() const override { return L"#32770"; }
  void OnFinalMessage(HWND) override { m_pm.RemoveNotifier(this); }

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
    switch (uMsg) {
      case CDM_GETSPEC:
        return FdCopyOut(FileNameText(), wParam, lParam);
      case CDM_GETFOLDERPATH:
        return FdCopyOut(m_folder, wParam, lParam);
      case CDM_GETFILEPATH: {
        // A single name gives its full path; none or several give just the folder.
        const auto names = FdParseNames(FileNameText());
        return FdCopyOut(names.size() == 1 ? Resolve(names[0]) : m_folder, wParam, lParam);
      }
      case CDM_SETCONTROLTEXT:
        SetControlText(static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
      case WM_SETTEXT: {
        // The window keeps its own text through the base class; the drawn caption is a separate
        // control and needs a copy.
        const LRESULT r = CWindowWnd::HandleMessage(uMsg, wParam, lParam);
        if (m_title) m_title->SetText(lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
        return r;
      }
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
          DefaultOk();
          return 0;
        }
        if (LOWORD(wParam) == IDCANCEL) {
          EndDialog(m_hWnd, 0);
          return 0;
        }
        break;
      case WM_NCHITTEST:
        return CaptionHitTest(m_hWnd, m_pm, lParam);
      case WM_GETDLGCODE:
        // A button or the list with the keyboard takes Enter itself (the
        // button it is on is pressed), so the dialog's OK does not.
        return KeysTakenByFocus() ? DLGC_WANTALLKEYS : 0;
      case WM_KEYDOWN:
        // KeysTakenByFocus makes WM_GETDLGCODE claim all keys, Escape among them, so the dialog
        // manager no longer turns it into a cancel.
        if (wParam == static_cast<WPARAM>(VK_ESCAPE) && KeysTakenByFocus()) {
          Cancel();
          return 0;
        }
        break;
      case kRunDialogScript:
        RunScript();
        return 0;
      default:
        break;
    }
    LRESULT lRes = 0;
    // The paint manager sees a message before the base class does, and what it handles goes no
    // further.
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
  }

 private:
  static INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
      reinterpret_cast<FdWindow*>(lParam)->Init(hwnd);
      // FALSE keeps the dialog manager from setting the focus, which Init has already placed.
      return FALSE;
    }
    return FALSE;
  }

  static LRESULT ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The property is set only after the window has been created, so messages during creation find
    // no object and get the default treatment.
    auto* self = static_cast<FdWindow*>(GetPropW(hwnd, kFdObjectProp));
    if (self) {
      LRESULT r = 0;
      if (self->ListMessage(msg, wParam, lParam, &r)) return r;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  static void RegisterChildClasses() {
    // A static's initializer runs once per process, so later dialogs do not register the classes
    // again. Both classes share one structure, with procedure and name exchanged in between.
    static const bool done = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &FdWindow::ListProc;
      wc.lpszClassName = kFdListClass;
      RegisterClassExW(&wc);
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = kFdPlainClass;
      RegisterClassExW(&wc);
      return true;
    }();
    (void)done;
  }

  // Answers a program's list-view queries straight from m_entries and m_selected. The list window
  // is hidden and keeps no items, so the two cannot drift apart. False passes other messages on to
  // the default.
  bool ListMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* r) {
    switch (msg) {
      case LVM_GETITEMCOUNT:
        *r = static_cast<LRESULT>(m_entries.size());
        return true;
      case LVM_GETSELECTEDCOUNT:
        *r = SelectedCount();
        return true;
      case LVM_GETNEXTITEM: {
        const int start = static_cast<int>(static_cast<INT_PTR>(wParam));
        *r = -1;
        // Searches strictly behind start, with -1 meaning from the beginning. With entries 1 and 3
        // selected, the calls give 1, then 3, then -1.
        for (int i = std::max(start + 1, 0); i < static_cast<int>(m_entries.size()); ++i) {
          if ((LOWORD(lParam) & LVNI_SELECTED) && !m_selected[i]) continue;
          *r = i;
          break;
        }
        return true;
      }
      case LVM_GETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        const int i = static_cast<int>(static_cast<INT_PTR>(wParam));
        *r = 0;
        if (!item || !item->pszText || item->cchTextMax <= 0) return true;
        // The text is ended first, so an unknown index or another column gives back an empty
        // string.
        item->pszText[0] = 0;
        if (i < 0 || i >= static_cast<int>(m_entries.size()) || item->iSubItem != 0) return true;
        const std::wstring& name = m_entries[i].name;
        // Cuts the name to leave room for the zero: "photo" with room for 4 becomes "pho" and the
        // result is 3.
        const size_t n = std::min(name.size(), static_cast<size_t>(item->cchTextMax - 1));
        std::copy_n(name.c_str(), n, item->pszText);
        item->pszText[n] = 0;
        *r = static_cast<LRESULT>(n);
        return true;
      }
      default:
        return false;
    }
  }

  // The order matters. The window is subclassed and the controls are found before anything sets a
  // text, and the folder is loaded before the hook runs, so the hook meets a dialog that already
  // answers its messages.
  void Init(HWND hwnd) {
    Subclass(hwnd);
    m_pm.Init(hwnd);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(kFdLayout, nullptr, this, &m_pm);
    if (root) m_pm.AttachDialog(root);
    m_pm.AddNotifier(this);
    // Any of these may be null if the layout lacks the control, which is why later uses test the
    // pointer.
    m_title = m_pm.FindControl(L"fd_title");
    m_folderLine = m_pm.FindControl(L"fd_folder");
    m_list = dynamic_cast<CContainerUI*>(m_pm.FindControl(L"fd_entries"));
    m_edit = m_pm.FindControl(L"fd_filename");
    m_okButton = m_pm.FindControl(L"fd_ok");
    m_upButton = m_pm.FindControl(L"fd_up");
    m_status = m_pm.FindControl(L"fd_status");

    RegisterChildClasses();
    // A child that stands for the program's hook: it is the window handed to lpfnHook, with the
    // dialog as its parent. Without the flag it stays null and Raise does nothing.
    if (m_ofn->Flags & OFN_ENABLEHOOK)
      m_hook = CreateWindowExW(0, kFdPlainClass, L"", WS_CHILD, 0, 0, 0, 0, hwnd, nullptr, nullptr, nullptr);
    // Programs look for the list as child 1 inside child lst2, so both hidden windows are made
    // with those ids.
    HWND container = CreateWindowExW(0, kFdPlainClass, L"", WS_CHILD, 0, 0, 0, 0, hwnd,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(lst2)), nullptr, nullptr);
    m_listView = CreateWindowExW(0, kFdListClass, L"", WS_CHILD, 0, 0, 0, 0, container,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)), nullptr, nullptr);
    if (m_listView) SetPropW(m_listView, kFdObjectProp, this);

    // Arrives as WM_SETTEXT in HandleMessage, which also fills the drawn caption; m_title must be
    // known by now.
    SetWindowTextW(hwnd, m_ofn->lpstrTitle && *m_ofn->lpstrTitle ? m_ofn->lpstrTitle : (m_save ? L"另存为" : L"打开"));
    if (m_okButton) m_okButton->SetText(m_save ? L"保存" : L"打开");
    if (m_ofn->lpstrFile && m_ofn->lpstrFile[0]) SetEditText(m_ofn->lpstrFile);

    std::wstring start = m_ofn->lpstrInitialDir ? m_ofn->lpstrInitialDir : L"";
    // An initial folder that is missing or not a folder falls back to HOME, then to the root.
    if (start.empty() || !FdIsFolder(start)) {
      const char* home = std::getenv("HOME");
      start = home && *home ? Utf8ToWide(home) : L"/";
    }
    // Load is used instead of Navigate so that the hook hears of no folder before its
    // WM_INITDIALOG.
    if (!Load(start)) Load(L"/");
    // The name the caller passed in was set without notice, so it is registered as typed here.
    OnTyped();

    if (m_hook && m_ofn->lpfnHook) {
      // The hook is given its start message before the first notifications, with m_ofn as the
      // parameter.
      m_ofn->lpfnHook(m_hook, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(m_ofn));
      Raise(CDN_INITDONE);
      Raise(CDN_FOLDERCHANGE);
    }
    // The keyboard starts in "文件名", as a file dialog's does: a typed name
    // and Enter take that file.
    if (m_edit) m_edit->SetFocus();
    // Posted, not called, so the script starts only when the message loop runs and Init has
    // returned.
    PostMessageW(hwnd, kRunDialogScript, 0, 0);
  }

  // Tells the hook about a change; its answer is not used. pszFile is the caller's buffer, which
  // holds a result only after DefaultOk has accepted one.
  void Raise(UINT code) {
    if (!m_hook || !m_ofn->lpfnHook) return;
    OFNOTIFYW n;
    n.hdr.hwndFrom = m_hWnd;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lpOFN = m_ofn;
    n.pszFile = m_ofn->lpstrFile;
    m_ofn->lpfnHook(m_hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }

  void RunScript() {
    FileDialogScript script;
    {
      std::lock_guard<std::mutex> lock(g_fdScriptMutex);
      // The script is copied under the lock and run without it, so it may call SetFileDialogScript
      // itself without a deadlock.
      script = g_fdScript;
    }
    if (!script) {
      // Nobody can answer a headless dialog: it goes as if cancelled.
      if (CurrentBackend() == Backend::Headless) Cancel();
      return;
    }
    // The script finds the dialog laid out and painted, as a user would.
    UpdateWindow(m_hWnd);
    script(*this);
    // A script that leaves the dialog open would keep Run from returning, so the dialog is
    // cancelled.
    if (IsOpen()) Cancel();
  }

  // Saving always takes one file, whatever the flags say.
  bool Multi() const { return !m_save && (m_ofn->Flags & OFN_ALLOWMULTISELECT); }

  // True for the list and for any button. With the file-name field in focus it is false, and Enter
  // and Escape keep their usual dialog meaning.
  bool KeysTakenByFocus() {
    CControlUI* focus = m_pm.GetFocus();
    return focus && (focus == m_list || focus->GetInterface(L"Button"));
  }

  int IndexOf(const std::wstring& name) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
      if (m_entries[i].name == name) return static_cast<int>(i);
    return -1;
  }

  int SelectedCount() const { return static_cast<int>(std::count(m_selected.begin(), m_selected.end(), true)); }

  // A name that starts with "/" stands for itself, less any trailing slash; others are taken from
  // the current folder. In "/srv", "b" becomes "/srv/b" and "/tmp/" becomes "/tmp".
  std::wstring Resolve(const std::wstring& name) const {
    return !name.empty() && name[0] == L'/' ? FdNormalFolder(name) : FdJoin(m_folder, name);
  }

  // Shows the folder's entries; false (nothing changed) when it cannot be read.
  bool Load(const std::wstring& folder) {
    // Read into a local list first, so a failure leaves the shown folder, selection and rows
    // untouched.
    std::vector<FdEntry> entries;
    const std::wstring normal = FdNormalFolder(folder.empty() ? L"/" : folder);
    if (!FdReadFolder(normal, &entries)) {
      if (m_status) m_status->SetText((L"无法打开文件夹 " + normal).c_str());
      return false;
    }
    m_folder = normal;
    m_entries = std::move(entries);
    // One flag per entry; anchor and caret are reset too, since old indexes mean nothing in the
    // new folder.
    m_selected.assign(m_entries.size(), false);
    m_anchor = -1;
    m_caret = -1;
    BuildRows();
    if (m_folderLine) m_folderLine->SetText(m_folder.c_str());
    if (m_upButton) m_upButton->SetEnabled(m_folder != L"/");
    UpdateStatus();
    return true;
  }

  // Load plus the follow-up: the names in the field are sorted anew into typed and selected, and
  // the hook is told. On failure neither happens.
  bool Navigate(const std::wstring& folder) {
    if (!Load(folder)) return false;
    // The file-name text stays; with nothing selected all of it is typed.
    OnTyped();
    Raise(CDN_FOLDERCHANGE);
    return true;
  }

  void BuildRows() {
    if (!m_list) return;
    // m_rows only borrows pointers to the list's children, so it is emptied together with them.
    m_list->RemoveAll();
    m_rows.clear();
    for (size_t i = 0; i < m_entries.size(); ++i) {
      const FdEntry& e = m_entries[i];
      auto* row = new FdRowUI(this, static_cast<int>(i));
      row->SetName((L"fd_row:" + e.name).c_str());  // drivers find an entry by name
      row->SetFixedHeight(kFdRowHeight);
      row->SetInset(RECT{10, 0, 10, 0});
      row->SetChildPadding(0);
      row->SetBkColor(kFdRowColour);
      auto* check = new CLabelUI;
      check->SetFixedWidth(16);
      check->SetFixedHeight(16);
      // 7 + 16 + 7 fills the row height of 30 and centres the box.
      check->SetPadding(RECT{0, 7, 10, 7});
      check->SetBorderSize(1);
      check->SetBorderRound(SIZE{3, 3});
      check->SetTextColor(0xFFFFFFFF);
      check->SetAttribute(L"align", L"center");
      check->SetAttribute(L"valign", L"vcenter");
      row->SetCheck(check);
      // A folder's yellow tab, a file's grey page: a white one would read
      // as a second check box beside the row's own.
      auto* icon = new CControlUI;
      // Both icons take 26 pixels with their padding, 18 + 8 for a folder and 3 + 12 + 11 for a
      // file, so the names line up. The heights add up to 30 in either case.
      icon->SetFixedWidth(e.folder ? 18 : 12);
      icon->SetFixedHeight(e.folder ? 14 : 16);
      icon->SetPadding(e.folder ? RECT{0, 8, 8, 8} : RECT{3, 7, 11, 7});
      icon->SetBkColor(e.folder ? 0xFFF4B940 : 0xFFDCE3EC);
      icon->SetBorderColor(e.folder ? 0xFFD99A1E : 0xFF8E9AAB);
      icon->SetBorderSize(1);
      icon->SetBorderRound(e.folder ? SIZE{3, 3} : SIZE{1, 1});
      auto* name = new CLabelUI;
      name->SetText(e.name.c_str());
      name->SetAttribute(L"endellipsis", L"true");
      auto* type = new CLabelUI;
      type->SetFixedWidth(110);
      type->SetText(FdTypeText(e).c_str());
      type->SetTextColor(0xFF6B7785);
      auto* size = new CLabelUI;
      size->SetFixedWidth(90);
      size->SetText(e.folder ? L"" : FdSizeText(e.size).c_str());
      size->SetTextColor(0xFF6B7785);
      size->SetAttribute(L"align", L"right");
      row->Add(check);
      row->Add(icon);
      row->Add(name);
      row->Add(type);
      row->Add(size);
      // The labels let the mouse through, so the row itself gets each click. It then tests the
      // check box by its rectangle.
      row->SetMouseChildEnabled(false);
      m_list->Add(row);
      // Must be added in entry order, because SelectionChanged and EnsureRowVisible index m_rows
      // by entry.
      m_rows.push_back(row);
      row->SetSelectedLook(false);
    }
  }

  // How many rows the list shows at once.
  int PageRows() const {
    if (!m_list) return 1;
    const RECT rc = m_list->GetPos();
    // Counts full rows only and never gives less than 1: 310 pixels hold 10 rows of 30.
    return std::max(1, static_cast<int>((rc.bottom - rc.top) / kFdRowHeight));
  }

  // Scrolls the list so that the row is wholly in view.
  void EnsureRowVisible(int index) {
    if (!m_list || index < 0 || index >= static_cast<int>(m_rows.size())) return;
    RECT view = m_list->GetPos();
    const RECT inset = m_list->GetInset();
    // Leaves out inset and border, so a row behind them does not count as visible.
    view.top += inset.top + m_list->GetBorderSize();
    view.bottom -= inset.bottom + m_list->GetBorderSize();
    const RECT row = m_rows[index]->GetPos();
    SIZE pos = m_list->GetScrollPos();
    // Row positions are where the rows stand now, so the overlap is exactly the distance to
    // scroll: a row from 415 to 445 in a view ending at 400 moves the list by 45. A row already in
    // view changes nothing.
    if (row.top < view.top) pos.cy -= view.top - row.top;
    else if (row.bottom > view.bottom) pos.cy += row.bottom - view.bottom;
    else return;
    m_list->SetScrollPos(pos);
  }

  // Counts selected folders as well as files, and replaces an earlier message about an unreadable
  // folder.
  void UpdateStatus() {
    if (!m_status) return;
    std::wstring text = L"共 " + std::to_wstring(m_entries.size()) + L" 项";
    if (const int n = SelectedCount()) text += L"，已选择 " + std::to_wstring(n) + L" 项";
    m_status->SetText(text.c_str());
  }

  // Leaves folders out, so selecting one never puts its name into the field.
  std::vector<std::wstring> SelectedFileNames() const {
    std::vector<std::wstring> names;
    for (size_t i = 0; i < m_entries.size(); ++i)
      if (m_selected[i] && !m_entries[i].folder) names.push_back(m_entries[i].name);
    return names;
  }

  // To be called after every change to m_selected. It brings rows, status and field into line and
  // tells the hook last, when all of them agree.
  void SelectionChanged() {
    for (size_t i = 0; i < m_rows.size(); ++i) m_rows[i]->SetSelectedLook(m_selected[i]);
    UpdateStatus();
    std::vector<std::wstring> names = SelectedFileNames();
    if (m_save) {
      // Selecting a folder while saving keeps the name the user has typed.
      if (!names.empty()) SetEditText(names.front());
    } else {
      // Typed names survive a change of selection and follow the selected ones: a.txt and b.txt
      // selected with c.txt typed give "a.txt" "b.txt" "c.txt".
      for (const auto& t : m_typed)
        if (std::find(names.begin(), names.end(), t) == names.end()) names.push_back(t);
      std::wstring text;
      // A single name goes in without quotes, and no names leave the field empty. FdParseNames
      // reads all of these forms back.
      if (names.size() == 1) {
        text = names.front();
      } else {
        for (const auto& n : names) text += (text.empty() ? L"\"" : L" \"") + n + L"\"";
      }
      SetEditText(text);
    }
    Raise(CDN_SELCHANGE);
  }

  // What the user (or the program) wrote: the names that are not selected entries'.
  void OnTyped() {
    std::vector<std::wstring> selected;
    for (size_t i = 0; i < m_entries.size(); ++i)
      if (m_selected[i]) selected.push_back(m_entries[i].name);
    // Rebuilt from the field each time, without duplicates. With a.txt selected and "a.txt"
    // "c.txt" in the field only c.txt is kept, so deselecting a.txt later removes its name and
    // leaves c.txt.
    m_typed.clear();
    for (const auto& n : FdParseNames(FileNameText()))
      if (std::find(selected.begin(), selected.end(), n) == selected.end() &&
          std::find(m_typed.begin(), m_typed.end(), n) == m_typed.end())
        m_typed.push_back(n);
  }

  // For the dialog's own writes: the flag stops Notify from running OnTyped for a change that
  // nobody typed.
  void SetEditText(const std::wstring& text) {
    if (!m_edit) return;
    m_settingText = true;
    m_edit->SetText(text.c_str());
    m_settingText = false;
  }

  void SetControlText(int id, LPCWSTR text) {
    const std::wstring t = text ? text : L"";
    if (id == edt1) {
      // A program's text for the field counts as typing, so it survives later clicks in the list.
      // Ids other than the three handled here are ignored.
      SetEditText(t);
      OnTyped();
    }
    else if (id == IDOK && m_okButton) m_okButton->SetText(t.c_str());
    else if (id == IDCANCEL) {
      if (CControlUI* c = m_pm.FindControl(L"fd_cancel")) c->SetText(t.c_str());
    }
  }

  // Uses the caption as it stands now, so message boxes carry a title that the program has
  // changed.
  std::wstring Caption() const {
    return m_title ? m_title->GetText().str() : std::wstring(m_save ? L"另存为" : L"打开");
  }

  // OK without a program taking it over.
  void DefaultOk() {
    const std::vector<std::wstring> names = FdParseNames(FileNameText());
    // With an empty field, OK opens the folder if exactly one is selected; otherwise the dialog
    // just stays open.
    if (names.empty()) {
      for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_selected[i] && m_entries[i].folder && SelectedCount() == 1) {
          Navigate(FdJoin(m_folder, m_entries[i].name));
          return;
        }
      return;
    }
    // A folder's name in the field is entered, never returned as a result.
    if (names.size() == 1 && FdIsFolder(Resolve(names.front()))) {
      Navigate(Resolve(names.front()));
      return;
    }
    std::wstring result;
    WORD offset = 0;
    if (m_save || names.size() == 1) {
      // Several names cannot be saved at once, so the dialog stays open without a message.
      if (names.size() != 1) return;
      const std::wstring path = Resolve(names.front());
      // The file itself may be new, but the folder it lies in has to exist, for opening as well as
      // saving.
      if (!FdIsFolder(FdParent(path))) {
        MessageBoxW(m_hWnd, (path + L"\n路径不存在。\n请检查路径是否正确。").c_str(), Caption().c_str(),
                    MB_OK | MB_ICONWARNING);
        return;
      }
      // Any answer but yes returns to the dialog with the name still in the field.
      if (m_save && (m_ofn->Flags & OFN_OVERWRITEPROMPT) && FdExists(path) &&
          MessageBoxW(m_hWnd, (names.front() + L" 已存在。\n要替换它吗?").c_str(), Caption().c_str(),
                      MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
      if (!m_save && (m_ofn->Flags & OFN_FILEMUSTEXIST) && !FdExists(path)) {
        MessageBoxW(m_hWnd, (names.front() + L"\n找不到文件。\n请检查文件名是否正确。").c_str(), Caption().c_str(),
                    MB_OK | MB_ICONWARNING);
        return;
      }
      result = path;
      // Where the file name starts: "/home/a.txt" has its last slash at 5, so the offset is 6. The
      // length test below keeps it within 16 bits.
      offset = static_cast<WORD>(path.rfind(L'/') + 1);
    } else {
      if (!Multi()) return;
      // All names are checked before the result is built, so one missing file rejects the whole
      // list.
      for (const auto& n : names) {
        if ((m_ofn->Flags & OFN_FILEMUSTEXIST) && !FdExists(Resolve(n))) {
          MessageBoxW(m_hWnd, (n + L"\n找不到文件。\n请检查文件名是否正确。").c_str(), Caption().c_str(),
                      MB_OK | MB_ICONWARNING);
          return;
        }
      }
      // Several files are returned as the folder and then each name, every part closed by a zero.
      // Folder "/d" with a and b takes 3 + 2 + 2 = 7 characters plus the final zero, and the
      // offset is 3.
      result = m_folder;
      result.push_back(0);
      offset = static_cast<WORD>(result.size());
      for (const auto& n : names) {
        result += n;
        result.push_back(0);
      }
    }
    // The buffer must hold the text, its zero (and the list's closing zero).
    if (!m_ofn->lpstrFile || result.size() + 1 > m_ofn->nMaxFile || result.size() > 0xFFFF) {
      MessageBoxW(m_hWnd, L"文件名太长。", Caption().c_str(), MB_OK | MB_ICONWARNING);
      return;
    }
    // The first write to the caller's buffer; every refusal above leaves it as it was.
    std::copy(result.begin(), result.end(), m_ofn->lpstrFile);
    m_ofn->lpstrFile[result.size()] = 0;
    m_ofn->nFileOffset = offset;
    const size_t dot = result.rfind(L'.');
    // The dot must lie behind the first character of the file name. "/home/a.txt" gives 8, while
    // "/a.b/c" and "/home/.x" give 0, which means no extension.
    m_ofn->nFileExtension =
        dot != std::wstring::npos && dot > offset ? static_cast<WORD>(dot + 1) : static_cast<WORD>(0);
    EndDialog(m_hWnd, 1);
  }

  // Belongs to the caller and is used until Run returns.
  OPENFILENAMEW* m_ofn;
  bool m_save;
  CPaintManagerUI m_pm;
  CControlUI* m_title = nullptr;
  CControlUI* m_folderLine = nullptr;
  CContainerUI* m_list = nullptr;
  CControlUI* m_edit = nullptr;
  CControlUI* m_okButton = nullptr;
  CControlUI* m_upButton = nullptr;
  CControlUI* m_status = nullptr;
  // Null when the program asked for no hook.
  HWND m_hook = nullptr;
  HWND m_listView = nullptr;
  std::wstring m_folder;
  // m_selected and m_rows run parallel to this list; only Load replaces the three.
  std::vector<FdEntry> m_entries;
  std::vector<bool> m_selected;
  std::vector<FdRowUI*> m_rows;
  std::vector<std::wstring> m_typed;
  // The fixed end of a Shift range, or -1 before the first click or key in a folder.
  int m_anchor = -1;
  int m_caret = -1;  // the entry the keys move from
  bool m_settingText = false;
};

void FdListUI::DoEvent(TEventUI& event) {
  // Keys that the dialog does not use go on to the base class.
  if (event.Type == UIEVENT_KEYDOWN && m_owner->OnListKey(event.chKey, event.wKeyState)) return;
  // The border shows the focus, so it must be redrawn when the focus comes or goes.
  if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) Invalidate();
  CVerticalLayoutUI::DoEvent(event);
}

void FdRowUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN: {
      const bool onCheck = m_check && PtInRect(&m_check->GetPos(), event.ptMouse);
      // A click on the check box counts as Ctrl alone, whatever keys are held. In a dialog for one
      // file OnRowClick then treats it as a plain click.
      m_owner->OnRowClick(m_index, onCheck ? static_cast<WORD>(MK_CONTROL) : event.wKeyState);
      return;
    }
    case UIEVENT_DBLCLICK:
      m_owner->OnRowOpen(m_index);
      return;
    case UIEVENT_MOUSEENTER:
      m_hot = true;
      // Only the hot flag has changed; the call redraws the row with its selection as it was.
      SetSelectedLook(m_selected);
      return;
    case UIEVENT_MOUSELEAVE:
      m_hot = false;
      SetSelectedLook(m_selected);
      return;
    default:
      CHorizontalLayoutUI::DoEvent(event);
  }
}

BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save) {
  // Refuses a structure smaller than the one used here, and a request without a buffer, since
  // there would be nowhere to put the result.
  if (!ofn || ofn->lStructSize < sizeof(OPENFILENAMEW) || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  // A hook flag without a hook function is refused before any window appears.
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) return FALSE;
  FdWindow dialog(ofn, save);
  return dialog.Run() == 1 ? TRUE : FALSE;
}

}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, false); }

BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, true); }

// Applies to each dialog that reaches RunScript afterwards; one whose script is already running
// keeps its own copy. An empty script turns scripting off.
void SetFileDialogScript(FileDialogScript script) {
  std::lock_guard<std::mutex> lock(g_fdScriptMutex);
  g_fdScript = std::move(script);
}

}  // namespace plat
