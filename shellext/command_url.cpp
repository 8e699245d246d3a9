// Command URLs to the running program (see command_url.h).
#include "shellext/command_url.h"

#include <atomic>

#include "core/strutil.h"
#include "platform/com/utf16.h"
#include "platform/win/win.h"

namespace shellext {
namespace {

// The position in this table is the command index, so the order must match ShellCommandVerb:
// kCmdVersion is 2 and picks L"version". A name inserted in the middle would shift the commands
// after it.
const wchar_t* const kShellCommands[] = {L"share",          L"update",           L"version",
                                         L"checkfilestate", L"checkbatchupload", L"batchupload",
                                         L"senddroppath",   L"checkorvanestate", L"backupfolder",
                                         L"fileuploadshare", L"fileuploadspace", L"checkloginstate"};

std::atomic<unsigned> g_sendTimeoutMs{kCommandSendTimeoutMs};

// EnumWindows calls this for each top-level window, with lParam holding the address of the
// caller's HWND. Returning FALSE ends the enumeration, so the first marked window is the one kept.
plat::BOOL FindCmdWndProc(plat::HWND hwnd, plat::LPARAM lParam) {
  if (plat::GetPropW(hwnd, L"HOME_ORVANE_CMD_PROP") != reinterpret_cast<plat::HANDLE>(1)) return TRUE;
  *reinterpret_cast<plat::HWND*>(lParam) = hwnd;
  return FALSE;
}

}  // namespace

const wchar_t* ShellCommandName(int command) {
  if (command < 0 || command >= static_cast<int>(sizeof kShellCommands / sizeof kShellCommands[0])) return nullptr;
  return kShellCommands[command];
}

std::string ShellUrlEncode(const std::string& utf8) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : utf8) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The unsigned loop variable keeps both indexes within 0 to 15: byte 0xE4 gives "%E4".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::wstring BuildCommandUrl(int command, const std::map<std::wstring, std::wstring>& params) {
  const wchar_t* name = ShellCommandName(command);
  // A null name must not reach the std::wstring constructor, so an unknown index yields a URL with
  // no command name.
  std::wstring url = L"tessel://shell/" + std::wstring(name ? name : L"");
  bool first = true;
  // std::map orders the keys by their characters, as the protocol asks.
  for (const auto& [key, value] : params) {
    url += first ? L"?" : L"&";
    first = false;
    // Only the value is encoded. The key goes in as it stands, so callers must pass keys that need
    // no escaping.
    url += key + L"=" + Utf8ToWide(ShellUrlEncode(WideToUtf8(value)));
  }
  return url;
}

plat::HWND FindCommandWindow() {
  plat::HWND found = nullptr;
  plat::EnumWindows(&FindCmdWndProc, reinterpret_cast<plat::LPARAM>(&found));
  return found;
}

// A real reply of 1 looks the same here as no answer.
std::int32_t SendCommandUrl(const std::wstring& url) { return TrySendCommandUrl(url).value_or(kNoReply); }

std::optional<std::int32_t> TrySendCommandUrl(const std::wstring& url) {
  plat::HWND window = FindCommandWindow();
  if (!window) return std::nullopt;
  std::u16string units = plat::ToUtf16(url);
  // The terminator is added before the size is taken, so cbData includes it: a two-unit text
  // travels as 6 bytes.
  units.push_back(u'\0');
  plat::COPYDATASTRUCT cds;
  cds.dwData = reinterpret_cast<plat::ULONG_PTR>(window);
  cds.cbData = static_cast<plat::DWORD>(units.size() * sizeof(char16_t));
  cds.lpData = units.data();
  plat::DWORD_PTR result = kNoReply;
  if (!plat::SendMessageTimeoutW(window, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&cds),
                                 plat::SMTO_ABORTIFHUNG, g_sendTimeoutMs.load(), &result))
    return std::nullopt;
  // Only the low 32 bits count, so 0xFFFFFFFF comes back as -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
}

void SetCommandSendTimeout(unsigned milliseconds) {
  g_sendTimeoutMs = milliseconds ? milliseconds : kCommandSendTimeoutMs;
}

}  // namespace shellext
