// Arbitrary bytes as userinfo.xml: no crash, no leak, no hang; whatever
// loads writes back into a text that loads to the same accounts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/account_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> key(kPasswordKeySize, 0x5a);
  const std::string text(reinterpret_cast<const char*>(data), size);
  UserInfoFileContent content;
  if (!ParseUserInfoXml(text, key, content)) return 0;
  const std::string written = BuildUserInfoXml(content, key);
  UserInfoFileContent again;
  if (!ParseUserInfoXml(written, key, again)) std::abort();
  if (again.accounts.size() != content.accounts.size()) std::abort();
  for (size_t i = 0; i < content.accounts.size(); ++i)
    if (again.accounts[i].password != content.accounts[i].password) std::abort();
  return 0;
}
