#pragma once
// The command URLs the extension sends the running program's command
// window: "tessel://shell/<command>?<key>=<value>&...", keys in ascending
// order, each value UTF-8 with letters, digits and "-_.~" kept, a blank as
// "+" and every other byte as "%XX". The URL travels as zero-terminated
// UTF-16 in WM_COPYDATA (dwData the receiving window, cbData its bytes with
// the terminator) to the first top-level window whose property
// "HOME_ORVANE_CMD_PROP" is 1, waiting at most the send bound; no window, a
// time-out or a hung receiver give the reply 1.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/win/types.h"

namespace shellext {

// The commands of host "shell", by their index in the protocol.
enum ShellCommandVerb {
  kCmdShare = 0,
  kCmdUpdate = 1,
  kCmdVersion = 2,
  kCmdCheckFileState = 3,
  kCmdCheckBatchUpload = 4,
  kCmdBatchUpload = 5,
  kCmdSendDropPath = 6,
  kCmdCheckOrvaneState = 7,
  kCmdBackupFolder = 8,
  kCmdFileUploadShare = 9,
  kCmdFileUploadSpace = 10,
  kCmdCheckLoginState = 11,
};

constexpr unsigned kCommandSendTimeoutMs = 2000;
constexpr std::int32_t kNoReply = 1;

// The command's name; null for an index outside the table.
const wchar_t* ShellCommandName(int command);
std::string ShellUrlEncode(const std::string& utf8);
std::wstring BuildCommandUrl(int command, const std::map<std::wstring, std::wstring>& params);

// The command window of the running program; null when there is none.
plat::HWND FindCommandWindow();
// The receiver's reply as a 32-bit value; kNoReply when nothing answered.
std::int32_t SendCommandUrl(const std::wstring& url);
// The same, telling "nothing answered" (no window, a time-out, a hung
// receiver) apart from every reply.
std::optional<std::int32_t> TrySendCommandUrl(const std::wstring& url);

// Test seam: the send bound (0 restores kCommandSendTimeoutMs).
void SetCommandSendTimeout(unsigned milliseconds);

}  // namespace shellext
