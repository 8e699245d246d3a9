// Takes one input as a command URL from the file-manager extension, both as
// UTF-8 text and as the UTF-16 bytes of a WM_COPYDATA (at an odd address
// too), and runs it through what the command window does with it: the URL,
// its percent-decoded values, the upload paths and their checks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/program/cmd_dlg.h"
#include "core/strutil.h"

namespace {

void Run(const std::wstring& text) {
  int host = 0, command = 0;
  std::map<std::wstring, std::wstring> values;
  if (!ParseCommandUrl(text, host, command, values)) {
    if (host != -1 || command != -1 || !values.empty()) __builtin_trap();
    return;
  }
  if (host != kCmdHostShell && host != kCmdHostWizard) __builtin_trap();
  const std::vector<std::wstring> paths = SplitPaths(values[L"paths"]);
  for (const std::wstring& p : paths)
    if (p.empty() || p.find(L'|') != std::wstring::npos) __builtin_trap();
  for (const std::wstring& p : AcceptedUploadPaths(paths))
    if (p.empty() || p[0] != L'/' || p.find(L'%') != std::wstring::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (PercentDecode(bytes).size() > bytes.size()) __builtin_trap();
  Run(Utf8ToWide(bytes));

  std::vector<uint8_t> odd(size + 1);
  if (size) std::memcpy(odd.data() + 1, data, size);
  std::wstring text, oddText;
  const bool ok = CommandTextOf(data, size, text);
  if (ok != CommandTextOf(odd.data() + 1, size, oddText) || text != oddText) __builtin_trap();
  if (ok) Run(text);
  return 0;
}
