#pragma once
// Small program-wide helpers: links of pageservcfg.xml, the updater start
// and the power-off request, all through the program launcher.

#include <string>

// The "link" attribute of the element of pageservcfg.xml whose id is `id`;
// empty when missing.
std::wstring GetPageLink(const std::wstring& id);
// Opens that link in the browser; false when there is none.
bool OpenPageLink(const std::wstring& id);
// Starts "LumoraUpgrade.exe" of the program folder with "<how>#Lumoramain"
// ("start" at start-up, "notauto_start" on request). A missing program is
// ignored.
void StartUpdater(const std::wstring& how);
// The program folder, without a trailing "/".
std::wstring ProgramFolder();
