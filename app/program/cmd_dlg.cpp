// The command window (see cmd_dlg.h).
#include "app/program/cmd_dlg.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <utility>

#include "app/manager_holder.h"
#include "app/shared/drag_file_list.h"
#include "core/strutil.h"

using namespace plat;

namespace {

// Takes the bytes of a WM_COPYDATA, turns them into a command number and decoded values, and
// answers with a result code. Most commands are settled inside OnCopyData. An upload goes further:
// its paths are filtered, put into a queue under a lock and announced by a posted message that
// carries no data. The receiver fetches the batches itself, so the queue has to be filled before
// the message is posted. The parsing functions keep no state of their own and can be called
// without a window.
const wchar_t* const kHosts[] = {L"shell", L"wizard"};
// A command's number is its position here, and the kCmd constants in the header rely on that:
// "batchupload" is entry 5, "senddroppath" 6 and "checkloginstate" 11. Inserting or reordering
// names shifts those numbers, so a new name belongs at the end.
const wchar_t* const kShellCommands[] = {L"share",          L"update",           L"version",
                                         L"checkfilestate", L"checkbatchupload", L"batchupload",
                                         L"senddroppath",   L"checkorvanestate", L"backupfolder",
                                         L"fileuploadshare", L"fileuploadspace", L"checkloginstate"};
// Counted from 0 again, so a number means nothing without its host: 5 is "newAccount" here but
// "batchupload" in the shell table.
const wchar_t* const kWizardCommands[] = {L"login",       L"showfoldersettingdlg", L"next",
                                          L"showsyncpath", L"selectaccount",        L"newAccount",
                                          L"prestep",      L"olderUser",            L"newUser"};

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return s;
}

template <size_t N>
int IndexOf(const wchar_t* const (&table)[N], const std::wstring& name) {
  const std::wstring key = Lower(name);
  // The table entry is lowered too, because names such as "newAccount" hold capitals and would
  // otherwise never match the lowered key.
  for (size_t i = 0; i < N; ++i)
    if (Lower(table[i]) == key) return static_cast<int>(i);
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-16 units to text; an unpaired surrogate becomes U+FFFD.
std::wstring FromUtf16(const char16_t* units, size_t n) {
  std::wstring out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half of the pair gives ten bits. D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600, which needs a wchar_t of 32 bits.
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += static_cast<wchar_t>(0xFFFD);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

// The checks on the text come first, and the file system is asked last. stat follows links, so a
// link counts as existing only when its target does.
bool AcceptablePath(const std::wstring& path) {
  if (path.empty() || path[0] != L'/') return false;
  for (wchar_t c : path)
    if (c == L'%' || c == L'|' || c < 0x20 || c == 0x7F) return false;
  // No part may be hidden (which also refuses "." and "..").
  size_t start = 1;
  while (start < path.size()) {
    size_t slash = path.find(L'/', start);
    if (slash == std::wstring::npos) slash = path.size();
    if (slash > start && path[start] == L'.') return false;
    start = slash + 1;
  }
  const std::string narrow = WideToUtf8(path);
  if (const char* windir = std::getenv("WINDIR"); windir && *windir) {
    // Trailing slashes are dropped on both sides so that "/x/" equals "/x", while a lone "/"
    // stays. Only the folder itself is compared; paths below it go on to the next check.
    std::string a = narrow, b = windir;
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    while (b.size() > 1 && b.back() == '/') b.pop_back();
    if (a == b) return false;
  }
  struct stat st{};
  return ::stat(narrow.c_str(), &st) == 0;
}

}  // namespace

std::vector<std::wstring> SplitPaths(const std::wstring& value) {
  std::vector<std::wstring> out;
  size_t start = 0;
  // A value ending in "|" leaves start equal to the size; that last round finds an empty piece,
  // adds nothing and ends the loop.
  while (start <= value.size()) {
    const size_t bar = value.find(L'|', start);
    const size_t end = bar == std::wstring::npos ? value.size() : bar;
    if (end > start) out.push_back(value.substr(start, end - start));
    if (bar == std::wstring::npos) break;
    start = bar + 1;
  }
  return out;
}

bool CommandTextOf(const void* data, size_t bytes, std::wstring& text) {
  // The division drops an odd last byte: 3 bytes count as one unit.
  const size_t units = bytes / sizeof(char16_t);
  if (!data || units == 0 || units > kMaxCommandUnits) return false;
  // The sender's buffer need not be aligned for UTF-16 units.
  std::u16string unitData(units, u'\0');
  std::memcpy(unitData.data(), data, units * sizeof(char16_t));
  // The text ends at the first 0, and units after it are ignored. Without a 0 the whole message is
  // refused rather than taken as cut off.
  const size_t length = unitData.find(u'\0');
  if (length == std::u16string::npos) return false;
  text = FromUtf16(unitData.data(), length);
  return true;
}

bool ParseUrl(const std::wstring& text, UrlParts& out) {
  const size_t sep = text.find(L"://");
  if (sep == std::wstring::npos) return false;
  out.scheme = text.substr(0, sep);
  const size_t hostStart = sep + 3;
  const size_t slash = text.find(L'/', hostStart);
  if (slash == std::wstring::npos) return false;
  out.host = text.substr(hostStart, slash - hostStart);
  if (const size_t colon = out.host.find(L':'); colon != std::wstring::npos) out.host.resize(colon);
  const size_t question = text.find(L'?', slash + 1);
  out.path = text.substr(slash + 1, question == std::wstring::npos ? std::wstring::npos : question - slash - 1);
  out.query.clear();
  if (question != std::wstring::npos) SplitQueryString(text.substr(question + 1), out.query, L'&');
  return true;
}

void SplitQueryString(const std::wstring& query, std::map<std::wstring, std::wstring>& out, wchar_t separator) {
  size_t start = 0;
  while (start <= query.size()) {
    const size_t sep = query.find(separator, start);
    const size_t end = sep == std::wstring::npos ? query.size() : sep;
    if (end > start) {
      const std::wstring piece = query.substr(start, end - start);
      const size_t eq = piece.find(L'=');
      if (eq == std::wstring::npos) out[piece] = std::wstring();
      else out[piece.substr(0, eq)] = piece.substr(eq + 1);
    }
    if (sep == std::wstring::npos) break;
    start = sep + 1;
  }
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      // The bound wants both digits inside the text, so "%4" at the very end is copied unchanged.
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool ParseCommandUrl(const std::wstring& text, int& host, int& command, std::map<std::wstring, std::wstring>& values) {
  // Set before any check, so each failing return leaves both at -1. An unknown command of a known
  // host still returns true with command -1. Values are added to the map, which is not emptied
  // first.
  host = -1;
  command = -1;
  if (text.compare(0, 9, L"tessel://") != 0) return false;
  UrlParts parts;
  if (!ParseUrl(text, parts)) return false;
  const int h = IndexOf(kHosts, parts.host);
  if (h < 0) return false;
  host = h;
  command = h == kCmdHostShell ? IndexOf(kShellCommands, parts.path) : IndexOf(kWizardCommands, parts.path);
  // Decoding comes after the split, so an encoded "&" or "=" stays inside its value. It runs on
  // UTF-8 bytes because one character may take several escapes: "%E4%B8%AD" is the single
  // character U+4E2D. An encoded "|" is plain by the time SplitPaths sees it and does separate
  // paths.
  for (auto& [key, value] : parts.query) values[key] = Utf8ToWide(PercentDecode(WideToUtf8(value)));
  return true;
}

std::vector<std::wstring> AcceptedUploadPaths(const std::vector<std::wstring>& paths) {
  std::vector<std::wstring> out;
  for (const auto& p : paths)
    if (AcceptablePath(p)) out.push_back(p);
  return out;
}

CCmdDlg::CCmdDlg(HWND mainDialog) : CThreadDlg(nullptr), m_mainDialog(mainDialog) {}

// Called here while this class's overrides still apply; in a base destructor virtual calls would
// no longer reach them.
CCmdDlg::~CCmdDlg() { Stop(); }

BOOL CCmdDlg::OnInitDialog() {
  plat::SetWindowTextW(m_hWnd, L"ovorvanecmd");
  plat::SetPropW(m_hWnd, L"HOME_ORVANE_CMD_PROP", reinterpret_cast<HANDLE>(1));
  CenterWindow();
  // FALSE tells the dialog code not to set the default focus.
  return FALSE;
}

BOOL CCmdDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) {
  if (mapId == 0 && msg == WM_COPYDATA) {
    result = OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    return TRUE;
  }
  return CThreadDlg::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

LRESULT CCmdDlg::OnCopyData(const COPYDATASTRUCT* cds) {
  if (!cds) return 0;
  std::wstring text;
  if (!CommandTextOf(cds->lpData, cds->cbData, text)) return -1;
  int host = -1, command = -1;
  std::map<std::wstring, std::wstring> values;
  if (!ParseCommandUrl(text, host, command, values)) return -1;
  if (host != kCmdHostShell) return 0;
  // A missing "paths" reads as an empty string, which gives no paths, so an upload without them
  // answers 0.
  const std::vector<std::wstring> paths = SplitPaths(values[L"paths"]);
  switch (command) {
    case kCmdSendDropPath:
      for (const auto& p : paths) {
        CDragFileListManager::GetInstance().SetDropPath(p);
        CDragFileListManager::GetInstance().OnDropPathReceived();
      }
      return 0;
    case kCmdCheckLoginState: {
      auto info = CManagerHolder::GetInstance().GetUserInfoManager();
      // Without a user info manager the answer is the same as for a state other than 2: not signed
      // in.
      return info && info->GetLoginState() == 2 ? 0 : kCmdNotSignedIn;
    }
    case kCmdBatchUpload:
      return static_cast<LRESULT>(UploadPaths(paths));
    default:
      return 0;
  }
}

size_t CCmdDlg::UploadPaths(const std::vector<std::wstring>& paths) {
  std::vector<std::wstring> accepted = AcceptedUploadPaths(paths);
  if (accepted.empty()) return 0;
  // The upload and the window belong to the user-interface thread; this
  // thread answers at once and never waits for it.
  if (!plat::IsWindow(m_mainDialog)) return 0;
  // Counted before the move, after which the size of accepted can no longer be relied on.
  const size_t taken = accepted.size();
  PushBatchUpload(std::move(accepted));
  PostMessageW(m_mainDialog, kMsgBatchUpload, 0, 0);
  return taken;
}

namespace {
// Guards g_batches, which the command thread fills and the user-interface thread empties.
std::mutex g_batchLock;
std::vector<std::vector<std::wstring>> g_batches;
}  // namespace

void PushBatchUpload(std::vector<std::wstring> paths) {
  std::lock_guard<std::mutex> lock(g_batchLock);
  g_batches.push_back(std::move(paths));
}

std::vector<std::vector<std::wstring>> TakeBatchUploads() {
  std::lock_guard<std::mutex> lock(g_batchLock);
  // Takes the whole queue in one step. If two batches are queued before the first message is
  // handled, that call gets both and the next gets none, so a receiver must accept an empty
  // result.
  return std::exchange(g_batches, {});
}
