// Program-wide helpers (see app_util.h).
#include "app/app_util.h"

#include "core/env.h"
#include "core/pathutil.h"
#include "core/strutil.h"
#include "core/xmlconfig.h"

std::wstring GetPageLink(const std::wstring& id) {
  std::wstring link;
  GetXmlConfigString(link, id, L"pageservcfg.xml", L"link", L"id");
  return link;
}

// Beyond a missing link, the result is whatever ShellOpenUrl reports.
bool OpenPageLink(const std::wstring& id) {
  const std::wstring link = GetPageLink(id);
  if (link.empty()) return false;
  return ShellOpenUrl(WideToUtf8(link));
}

std::wstring ProgramFolder() { return GetModuleDirectory(false); }

// "start" becomes the single argument "start#Lumoramain". LaunchProgram's result is dropped, so a
// caller cannot tell whether the updater started.
void StartUpdater(const std::wstring& how) {
  const std::wstring program = ProgramFolder() + L"/LumoraUpgrade.exe";
  LaunchProgram({WideToUtf8(program), WideToUtf8(how + L"#Lumoramain")});
}
