#include "core/autostart.h"

#include <fstream>
#include <system_error>

#include "core/private_file.h"
#include "core/setting_file.h"
#include "core/strutil.h"

namespace fs = std::filesystem;

namespace {

bool HasControl(const std::wstring& text) {
  for (wchar_t c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// A desktop-entry string value: backslashes are the only thing to escape once
// control characters are excluded.
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

fs::path GetAutoStartEntryPath(const std::wstring& valueName) {
  if (valueName.empty() || valueName == L"." || valueName == L".." ||
      valueName.find(L'/') != std::wstring::npos || HasControl(valueName))
    return {};
  std::string name = WideToUtf8(valueName);
  if (name.empty()) return {};
  fs::path config = GetUserConfigFolder();
  if (config.empty()) return {};
  return config / "autostart" / (name + ".desktop");
}

std::string MakeAutoStartExec(const std::wstring& exePath) {
  if (exePath.empty() || HasControl(exePath)) return {};
  std::string path = WideToUtf8(exePath);
  if (path.empty()) return {};
  // Quoting rule of the Exec key first, then the string escapes of the file.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\"";
  return EscapeValue(quoted) + " -startup";
}

bool IsAutoStartSet(const std::wstring& valueName) {
  fs::path entry = GetAutoStartEntryPath(valueName);
  if (entry.empty()) return false;
  std::error_code ec;
  if (!fs::is_regular_file(entry, ec)) return false;
  std::ifstream in(entry);
  if (!in) return false;
  // An entry the desktop marked as hidden or disabled does not start anything.
  std::string line;
  bool inMain = false;
  while (std::getline(in, line)) {
    line = TrimBlanks(line);
    if (!line.empty() && line[0] == '[') {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = TrimBlanks(line.substr(0, eq));
    std::string value = TrimBlanks(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

bool SetAutoStart(const std::wstring& valueName, const std::wstring& exePath) {
  fs::path entry = GetAutoStartEntryPath(valueName);
  std::string exec = MakeAutoStartExec(exePath);
  if (entry.empty() || exec.empty()) return false;
  // Missing folders are made private; an existing autostart folder holds
  // other programs' entries and stays as it is.
  CreatePrivateDirectory(entry.parent_path(), false);
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + EscapeValue(WideToUtf8(valueName)) + "\n";
  text += "Exec=" + exec + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return WriteFileDurably(entry, text);
}

bool RemoveAutoStart(const std::wstring& valueName) {
  fs::path entry = GetAutoStartEntryPath(valueName);
  if (entry.empty()) return true;
  std::error_code ec;
  fs::remove(entry, ec);
  return true;
}
