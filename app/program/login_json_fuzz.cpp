// Takes one input as the sign-in JSON handed to the main dialog, as UTF-8
// text and as raw wide characters (any 32-bit value, as a wchar_t* handed
// over may hold), and looks the named account up as the automatic sign-in
// does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/program/main_dlg.h"
#include "core/account_info.h"
#include "core/setting_testenv.h"
#include "core/strutil.h"

namespace {

void Run(const std::wstring& json) {
  if (auto name = LoginNameFromJson(json)) CAccountInfo::Get().FindUserInfWithLoginName(WideToAnsi(*name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The remembered accounts live in a folder of the fuzzer's own.
  static ScopedUserFolders folders;
  Run(Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size)));
  std::wstring wide(size / sizeof(wchar_t), L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
  Run(wide);
  return 0;
}
