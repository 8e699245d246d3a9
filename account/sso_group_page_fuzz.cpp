// Arbitrary UTF-8 as the group-page text: no crash, no hang; what parses
// has non-empty ids that lie inside the text, and the redirect built from
// them is one query value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/sso_login.h"
#include "core/strutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  std::wstring groupId, folderId;
  if (!ParseSSOGroupPage(text, groupId, folderId)) return 0;
  if (groupId.empty() || folderId.empty()) std::abort();
  if (text.find(groupId) == std::wstring::npos || text.rfind(folderId) + folderId.size() != text.size()) std::abort();
  const std::string redirect = EncodeSSORedirect(WideToUtf8(L"group/" + groupId + L"/folder/" + folderId));
  if (redirect.find_first_of("&?=/# ") != std::string::npos) std::abort();
  return 0;
}
