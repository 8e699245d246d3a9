// lumora-shellhost (see shellhost.h).
#include "shellext/host/shellhost.h"

#include <dlfcn.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>

#include "core/pathutil.h"
#include "core/printable.h"
#include "core/strutil.h"
#include "platform/com/clipformat.h"
#include "platform/com/data_object.h"
#include "platform/com/menu.h"
#include "platform/com/shell_data.h"
#include "platform/com/shell_paths.h"
#include "platform/registry.h"
#include "shellext/command_url.h"
#include "shellext/selection_checks.h"

// Plays the part of a file manager from the command line: it loads the extension, gives it a
// selection and shows, invokes or replaces its menu commands. RunShellHost parses the options,
// loads the entry points and, unless it only registers, goes from class factory to IShellExtInit,
// Initialize, IContextMenu and QueryContextMenu in that order. A menu run prints the result and
// may invoke one entry. An upload run uses the menu only to learn whether the upload is offered,
// then sends the command itself and turns the answer into a message and an exit code.
extern char** environ;

using namespace plat;

namespace {

// Must equal CLSID_TesselExt, as DllGetClassObject refuses other classes.
constexpr const wchar_t* kExtensionClass = L"{9A89B6E2-ED51-4001-BB96-B06D7720F7C9}";
// The identifier of "上传到Lumora" in the extension's menu template.
constexpr UINT kUploadOffset = 6;

// kNotOffered means that no upload command was sent, kNotTaken that one was sent but the answer
// did not cover all paths. kFailed stands for an extension that could not be loaded or returned a
// failure.
enum Exit { kDone = 0, kNotOffered = 1, kBadArguments = 2, kFailed = 3, kNotTaken = 4 };

// Releases an interface at the end of a scope.
template <class T>
struct Held {
  // Stays null when nothing was obtained, and the destructor then does nothing.
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
};

struct MenuDeleter {
  HMENU menu;
  ~MenuDeleter() { DestroyMenu(menu); }
};

// The extension, loaded from its file or given.
class LoadedPlugin {
 public:
  ~LoadedPlugin() {
    // A file manager lets an extension go once it says it may.
    if (m_handle && m_entries.canUnloadNow && m_entries.canUnloadNow() == S_OK) dlclose(m_handle);
  }
  bool Load(const ShellPluginEntries* given, const std::string& file, std::ostream& err) {
    if (given) {
      // m_handle stays null here, so the destructor neither asks nor closes anything.
      m_entries = *given;
      return true;
    }
    // The extension's crash filter stays the process's after it is let go,
    // so its code stays mapped: dlclose then only drops the reference.
    m_handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_handle) {
      err << "lumora-shellhost: cannot load the extension " << file << ": " << dlerror() << "\n";
      return false;
    }
    m_entries.getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(m_handle, "DllGetClassObject"));
    m_entries.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(m_handle, "DllCanUnloadNow"));
    m_entries.registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(m_handle, "DllRegisterServer"));
    m_entries.unregisterServer = reinterpret_cast<DllUnregisterServerFn>(dlsym(m_handle, "DllUnregisterServer"));
    // All four are required at once, so later code calls them without checks.
    if (!m_entries.getClassObject || !m_entries.canUnloadNow || !m_entries.registerServer ||
        !m_entries.unregisterServer) {
      err << "lumora-shellhost: " << file << " is not an extension (entry points missing)\n";
      return false;
    }
    return true;
  }
  const ShellPluginEntries& entries() const { return m_entries; }

 private:
  void* m_handle = nullptr;
  ShellPluginEntries m_entries;
};

std::string DefaultPlugin() {
  return WideToUtf8(GetModuleDirectory(true)) + "libLumoraShell.so";
}

// An absolute path without "." parts or a trailing "/". A ".." means what
// the file system means by it: "link/.." is the folder above the link's
// target, not the folder of the link. So the path up to its last ".." is
// resolved on the file system; when that fails, the ".." stays and the path
// is refused as not found.
std::string AbsoluteText(const std::string& arg) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(arg), ec);
  fs::path head, tail;
  bool parent = false;
  // Example: for "/a/link/../b", head becomes "/a/link/.." and tail "b". If link points to /x/y,
  // head resolves to "/x" and the result is "/x/b", where plain text handling would give "/a/b".
  // Only head has to exist; a missing "b" is noticed later.
  for (const fs::path& part : p) {
    if (part == "..") {
      parent = true;
      head /= tail;
      head /= part;
      tail.clear();
    } else {
      (parent ? tail : head) /= part;
    }
  }
  if (parent) {
    const fs::path resolved = fs::canonical(head, ec);
    p = ec ? p : (resolved / tail).lexically_normal();
  } else {
    p = p.lexically_normal();
  }
  std::string text = p.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// "/a/b" gives "/a"; "/a" and a text without a slash both give "/".
std::wstring ParentOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  return slash == 0 || slash == std::wstring::npos ? L"/" : path.substr(0, slash);
}

// The folder all the paths lie in.
std::wstring CommonFolder(const std::vector<std::wstring>& paths) {
  // Needs at least one path. Example: "/a/b/x" starts with "/a/b"; "/a/c" does not lie in it, so
  // the folder shrinks to "/a". The check for a slash after the prefix keeps "/a/b" from matching
  // "/a/bc". The root ends the loop, as every absolute path lies in it.
  std::wstring common = ParentOf(paths.front());
  for (const auto& p : paths) {
    while (common != L"/" && !(p.compare(0, common.size(), common) == 0 && p.size() > common.size() &&
                               p[common.size()] == L'/'))
      common = ParentOf(common);
  }
  return common;
}

// A data object with the paths as an item list relative to their folder.
HRESULT MakeSelection(const std::vector<std::wstring>& paths, PIDLIST_ABSOLUTE* folderOut, IDataObject** out) {
  *out = nullptr;
  *folderOut = nullptr;
  // An empty selection is no error: the caller gets an empty data object and no folder.
  if (paths.empty()) return CreateDataObject(out);
  const std::wstring folder = CommonFolder(paths);
  PIDLIST_ABSOLUTE folderPidl = ILCreateFromPathW(folder.c_str());
  if (!folderPidl) return E_INVALIDARG;
  std::vector<PIDLIST_RELATIVE> items;
  // The root already ends in its slash, so 1 character is skipped there; for "/a" it is 3, and
  // "/a/b/x" becomes "b/x".
  const size_t skip = folder == L"/" ? 1 : folder.size() + 1;
  for (const auto& p : paths) items.push_back(ILCreateFromPathW((L"/" + p.substr(skip)).c_str()));
  std::vector<PCUIDLIST_RELATIVE> view(items.begin(), items.end());
  HRESULT hr = E_INVALIDARG;
  bool complete = true;
  // One path without an item list refuses the whole selection, so the extension never sees just a
  // part of it.
  for (auto* item : items) complete = complete && item;
  if (complete) {
    HGLOBAL block = CreateIdListArray(folderPidl, view);
    hr = CreateDataObject(out);
    if (SUCCEEDED(hr)) hr = SetDataBlock(*out, static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_SHELLIDLIST)), block);
  }
  // The items are freed on success and failure alike. The folder's list goes to the caller on
  // success and is freed here otherwise.
  for (auto* item : items) ILFree(item);
  if (FAILED(hr)) {
    ILFree(folderPidl);
    if (*out) (*out)->Release();
    *out = nullptr;
    return hr;
  }
  *folderOut = folderPidl;
  return S_OK;
}

// On a failure after the object was made, *out still holds it and the caller has to release it.
HRESULT MakeDrop(const std::vector<std::wstring>& paths, IDataObject** out) {
  HRESULT hr = CreateDataObject(out);
  if (SUCCEEDED(hr)) hr = SetDataBlock(*out, static_cast<CLIPFORMAT>(CF_HDROP), CreateDropFiles(paths));
  return hr;
}

void PrintMenu(HMENU menu, int depth, std::ostream& out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info;
    wchar_t text[512];
    // Filled in anew for each item, because the call writes the length of the text back into cch.
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING | MIIM_STATE;
    info.dwTypeData = text;
    info.cch = 512;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    out << std::string(static_cast<size_t>(depth) * 2, ' ');
    if (info.fType & MFT_SEPARATOR) {
      out << "---\n";
    } else if (info.hSubMenu) {
      out << WideToUtf8(text) << " >\n";
      PrintMenu(info.hSubMenu, depth + 1, out);
    } else {
      // Shows the offset from the first identifier, which is the same number that --invoke takes.
      out << "[" << (info.wID - kHostFirstCommand) << "] " << WideToUtf8(text) << "\n";
    }
  }
}

bool HasCommand(HMENU menu, UINT id) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    // A popup is searched and never compared itself, so an entry is found at any depth.
    if (HMENU sub = GetSubMenu(menu, i)) {
      if (HasCommand(sub, id)) return true;
    } else if (GetMenuItemID(menu, i) == id) {
      return true;
    }
  }
  return false;
}

// Shows the reason on the desktop too, when notify-send is there; the
// host does not wait for it.
void Notify(const std::string& reason) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string candidate = dirs.substr(start, colon - start) + "/notify-send";
    // An empty part of PATH is skipped. The first program that may be run ends the search, whether
    // or not it then starts.
    if (colon > start && ::access(candidate.c_str(), X_OK) == 0) {
      // Copied into strings of its own because posix_spawn takes pointers to writable characters.
      std::string program = candidate, title = "Lumora", body = reason;
      char* argv[] = {program.data(), title.data(), body.data(), nullptr};
      pid_t pid;
      posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
      return;
    }
    start = colon + 1;
  }
}

// Filled by ParseOptions and only read afterwards. The two error texts do not stop the parsing;
// RunShellHost acts on them later.
struct Options {
  // A name the host cannot hand on: not UTF-8, so no text of the command
  // can carry it. Refused in every mode, and nothing is sent.
  std::string badName;
  std::string mode;
  std::string plugin;
  std::wstring folder;  // --background / --drop-into
  // Kept apart from folder, which --drop-into sets as well.
  bool background = false;
  // -1 means no command was asked for; 0 is an offset like any other.
  long invoke = -1;
  std::vector<std::wstring> paths;
  std::string uriError;  // --upload-uris: why a URI is not a local file
};

// The wide form of a path given as bytes; "" (and the name kept as
// refused) when the bytes are not UTF-8.
std::wstring Absolute(const std::string& arg, Options& o) {
  const std::string text = AbsoluteText(arg);
  std::wstring wide = Utf8ToWide(text);
  // Keeps the first refused name only; later ones do not replace it.
  if (wide.empty() && o.badName.empty()) o.badName = PrintableLine(arg);
  return wide;
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a "file://" URI ("file:///p" or "file://localhost/p"),
// percent-decoded; false for anything else.
bool PathOfFileUri(const std::string& uri, std::string* path) {
  static const std::string kScheme = "file://";
  if (uri.compare(0, kScheme.size(), kScheme) != 0) return false;
  const size_t slash = uri.find('/', kScheme.size());
  if (slash == std::string::npos) return false;
  const std::string host = uri.substr(kScheme.size(), slash - kScheme.size());
  if (!host.empty() && host != "localhost") return false;
  path->clear();
  for (size_t i = slash; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      *path += uri[i];
      continue;
    }
    // An escape cut short or without two digits refuses the whole URI. "%20" gives 2 * 16 + 0 =
    // 32, a space.
    if (i + 2 >= uri.size() || HexDigit(uri[i + 1]) < 0 || HexDigit(uri[i + 2]) < 0) return false;
    const char byte = static_cast<char>(HexDigit(uri[i + 1]) * 16 + HexDigit(uri[i + 2]));
    // A zero byte would end the path early wherever it is read as a C string.
    if (byte == '\0') return false;
    *path += byte;
    // Together with the loop's own step this passes all three characters of the escape.
    i += 2;
  }
  return true;
}

// The selection as Nautilus lists it: one URI a line. A URI holds no line
// break of its own (a name's newline is "%0A"), so the lines are whole.
void TakeUris(const std::string& text, Options& o) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string uri = text.substr(start, end - start);
    start = end + 1;
    // Lists with "\r\n" line ends are taken too; empty lines are skipped.
    if (!uri.empty() && uri.back() == '\r') uri.pop_back();
    if (uri.empty()) continue;
    std::string path;
    // The remaining URIs are still read after a bad one, but only the first complaint is kept.
    if (PathOfFileUri(uri, &path)) o.paths.push_back(Absolute(path, o));
    else if (o.uriError.empty()) o.uriError = PrintableLine(uri) + ": not a file on this computer";
  }
}

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::ostream& err) {
  // The number tells what follows the mode: 0 nothing of its own, 1 a folder, 2 a list of URIs.
  static const std::map<std::string, int> kModes = {{"--menu", 0},     {"--upload", 0},   {"--upload-uris", 2},
                                                    {"--drop-into", 1}, {"--register", 0}, {"--unregister", 0}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on to the value, so the loop does not read it again as an option. On null the
    // message is already written.
    auto need = [&](const char* what) -> const std::string* {
      if (i + 1 >= args.size()) {
        err << "lumora-shellhost: " << a << " needs " << what << "\n";
        return nullptr;
      }
      return &args[++i];
    };
    if (a == "--plugin") {
      const std::string* v = need("a file");
      if (!v) return false;
      o.plugin = *v;
    } else if (a == "--background") {
      const std::string* v = need("a folder");
      if (!v) return false;
      o.folder = Absolute(*v, o);
      o.background = true;
    } else if (a == "--invoke") {
      const std::string* v = need("a command offset");
      // At most five digits, so std::stol cannot run out of range. The message inside is skipped
      // when need has already written one.
      if (!v || v->empty() || v->find_first_not_of("0123456789") != std::string::npos || v->size() > 5) {
        if (v) err << "lumora-shellhost: --invoke needs a command offset\n";
        return false;
      }
      o.invoke = std::stol(*v);
    } else if (kModes.count(a)) {
      if (!o.mode.empty()) {
        err << "lumora-shellhost: one mode at a time\n";
        return false;
      }
      o.mode = a;
      if (kModes.at(a) == 1) {
        const std::string* v = need("a folder");
        if (!v) return false;
        o.folder = Absolute(*v, o);
      } else if (kModes.at(a) == 2) {
        const std::string* v = need("the URIs");
        if (!v) return false;
        // From here on the run is an ordinary upload, and RunShellHost needs no case for URIs.
        o.mode = "--upload";
        TakeUris(*v, o);
      }
    } else if (a == "--") {
      // Everything after "--" is a path, so a file named "--menu" can be given as well.
      for (++i; i < args.size(); ++i) o.paths.push_back(Absolute(args[i], o));
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      err << "lumora-shellhost: unknown option " << a << "\n";
      return false;
    } else {
      o.paths.push_back(Absolute(a, o));
    }
  }
  if (o.mode.empty()) {
    err << "usage: lumora-shellhost [--plugin FILE] --menu [--background DIR] [--invoke N] PATHS... | --upload PATHS... "
           "| --upload-uris URIS | --drop-into DIR PATHS... | --register | --unregister\n";
    return false;
  }
  return true;
}

}  // namespace

std::string DescribeMenu(HMENU menu) {
  std::ostringstream out;
  PrintMenu(menu, 0, out);
  return out.str();
}

// The first test that matches decides the text, so the order matters when several apply. An empty
// result means none of them did.
std::string PathRefusalReason(const std::wstring& path) {
  const std::string name = PrintableLine(WideToUtf8(path));
  if (shellext::IsDriveRoot(path)) return name + ": a whole drive is not uploaded";
  if (shellext::HasControlCharacter(path))
    return name + ": names with a control character (a newline) are not uploaded";
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return name + ": not found";
  if (const char* kind = shellext::SpecialFileKind(path))
    return name + ": " + kind + " is not uploaded, only files and folders";
  if (path.find(L'%') != std::wstring::npos || path.find(L'|') != std::wstring::npos)
    return name + ": names with \"%\" or \"|\" are not uploaded";
  if (shellext::IsWindowsDirPath(path)) return name + ": the system folder is not uploaded";
  if (shellext::IsBadMenuPath(path)) return name + ": hidden items are not uploaded";
  return std::string();
}

std::string UploadRefusalReason(const std::vector<std::wstring>& paths) {
  if (paths.empty()) return "nothing is selected";
  if (!shellext::FindCommandWindow()) return "Lumora is not running";
  // Asks the running program; only the answer 0 counts as signed in. The window is looked for
  // first, so that a program that is not running is not reported as a missing sign-in.
  if (shellext::SendCommandUrl(shellext::BuildCommandUrl(shellext::kCmdCheckLoginState,
                                                         {{L"path", L"Islogin"}, {L"state", L""}})) != 0)
    return "nobody is signed in to Lumora";
  for (const auto& p : paths)
    if (std::string reason = PathRefusalReason(p); !reason.empty()) return reason;
  // Reached when no single path explains why the menu had no upload entry.
  return "Lumora offers no upload for this folder";
}

// An empty result means that every path was taken. With 3 paths, the answer 2 gives "took 2 of 3
// paths" and the first reason found, while -1 or 5 is reported as no usable count.
std::string NotTakenReason(const std::vector<std::wstring>& paths, std::optional<std::int32_t> reply) {
  if (!reply) return "Lumora did not answer";
  const auto given = static_cast<std::int64_t>(paths.size());
  if (*reply < 0 || *reply > given)
    return "Lumora did not say how many paths it took (answer " + std::to_string(*reply) + ")";
  if (*reply == given) return std::string();
  std::string text = "Lumora took " + std::to_string(*reply) + " of " + std::to_string(given) + " paths";
  for (const auto& p : paths)
    if (std::string reason = PathRefusalReason(p); !reason.empty()) return text + "; " + reason;
  return text;
}

int RunShellHost(const std::vector<std::string>& args, const ShellPluginEntries* entries, std::ostream& out,
                 std::ostream& err) {
  Options o;
  if (!ParseOptions(args, o, err)) return kBadArguments;
  if (o.background && !o.paths.empty()) {
    err << "lumora-shellhost: --background takes no paths\n";
    return kBadArguments;
  }
  // Checked before the extension is loaded, so no mode gets as far as sending anything.
  if (!o.badName.empty()) {
    const std::string reason = o.badName + ": names that are not UTF-8 are not uploaded; nothing was sent";
    err << "lumora-shellhost: " << reason << "\n";
    Notify(reason);
    return kNotOffered;
  }
  // Declared before the held interfaces, so it is destroyed after them: their references are gone
  // by the time its destructor asks whether the extension may be unloaded.
  LoadedPlugin plugin;
  if (!plugin.Load(entries, o.plugin.empty() ? DefaultPlugin() : o.plugin, err)) return kFailed;
  const ShellPluginEntries& dll = plugin.entries();

  // Registration works on the module alone and needs neither an object nor a selection.
  if (o.mode == "--register" || o.mode == "--unregister") {
    const HRESULT hr = o.mode == "--register" ? dll.registerServer() : dll.unregisterServer();
    if (FAILED(hr)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
      err << "lumora-shellhost: " << (o.mode == "--register" ? "registration" : "unregistration") << " failed ("
          << code << ")";
      if (!RegLastErrorText().empty()) err << ": " << RegLastErrorText();
      err << "\n";
      return kFailed;
    }
    out << (o.mode == "--register" ? "registered" : "unregistered") << "\n";
    return kDone;
  }

  CLSID clsid;
  CLSIDFromString(kExtensionClass, &clsid);
  Held<IClassFactory> factory;
  Held<IShellExtInit> init;
  Held<IContextMenu> menu;
  Held<IDataObject> data;
  void* p = nullptr;
  HRESULT hr = dll.getClassObject(clsid, IID_IClassFactory, &p);
  factory.p = static_cast<IClassFactory*>(p);
  if (SUCCEEDED(hr)) {
    // IShellExtInit comes first because the object has to know the selection before it can build a
    // menu.
    hr = factory.p->CreateInstance(nullptr, IID_IShellExtInit, &p);
    init.p = static_cast<IShellExtInit*>(p);
  }
  PIDLIST_ABSOLUTE folder = nullptr;
  if (SUCCEEDED(hr)) {
    if (o.mode == "--drop-into") {
      // data.p is passed directly, so an object left behind by a failure is still released at the
      // end of the function.
      hr = MakeDrop(o.paths, &data.p);
      if (SUCCEEDED(hr)) folder = ILCreateFromPathW(o.folder.c_str());
    } else if (o.background) {
      // A click on a folder's background has no items, so data stays null and only the folder is
      // handed on.
      folder = ILCreateFromPathW(o.folder.c_str());
    } else {
      hr = MakeSelection(o.paths, &folder, &data.p);
    }
  }
  if (SUCCEEDED(hr)) hr = init.p->Initialize(folder, data.p, nullptr);
  // Freed on failure too, right after Initialize; the extension must have taken what it needs from
  // the list by then.
  ILFree(folder);
  if (SUCCEEDED(hr)) {
    // Asked of the same object that was initialised, as a new one from the factory would not know
    // the selection.
    hr = init.p->QueryInterface(IID_IContextMenu, &p);
    menu.p = static_cast<IContextMenu*>(p);
  }
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    err << "lumora-shellhost: the extension failed (" << code << ")\n";
    return kFailed;
  }

  MenuDeleter shown{CreatePopupMenu()};
  hr = menu.p->QueryContextMenu(shown.menu, 0, kHostFirstCommand, kHostLastCommand, CMF_NORMAL);
  if (FAILED(hr)) {
    err << "lumora-shellhost: the extension built no menu\n";
    return kFailed;
  }

  if (o.mode == "--upload") {
    const auto refuse = [&](const std::string& reason, int code) {
      err << "lumora-shellhost: " << reason << "\n";
      Notify(reason);
      return code;
    };
    // One bad URI refuses the whole upload, even when the others name local files.
    if (!o.uriError.empty()) return refuse(o.uriError, kNotOffered);
    // The extension's own menu decides whether the upload is offered; the reason is worked out
    // only after it says no.
    if (!HasCommand(shown.menu, kHostFirstCommand + kUploadOffset))
      return refuse(UploadRefusalReason(o.paths), kNotOffered);
    // The command the upload entry carries, sent here rather than through
    // the entry, whose caller never sees the answer: the program answers
    // with the number of paths it took.
    std::wstring joined;
    // "|" separates the paths, so no path may contain it. "/a" and "/b" become "/a|/b".
    for (const auto& p : o.paths) joined += (joined.empty() ? L"" : L"|") + p;
    const std::optional<std::int32_t> reply =
        shellext::TrySendCommandUrl(shellext::BuildCommandUrl(shellext::kCmdBatchUpload, {{L"paths", joined}}));
    // A partial answer gives this line and also the refusal below: with 2 of 3 paths taken, "sent
    // 2 paths" goes out and the exit code is kNotTaken.
    if (reply && *reply > 0 && *reply <= static_cast<std::int64_t>(o.paths.size()))
      out << "sent " << *reply << (*reply == 1 ? " path" : " paths") << " to Lumora\n";
    const std::string reason = NotTakenReason(o.paths, reply);
    return reason.empty() ? kDone : refuse(reason, kNotTaken);
  }

  PrintMenu(shown.menu, 0, out);
  // Reached by --menu and --drop-into; an upload run has already returned.
  if (o.invoke >= 0) {
    CMINVOKECOMMANDINFO invoke;
    // The verb carries the offset itself, without kHostFirstCommand added, in the place of a text
    // pointer.
    invoke.lpVerb = MAKEINTRESOURCEA(static_cast<WORD>(o.invoke));
    hr = menu.p->InvokeCommand(&invoke);
    out << "invoked " << o.invoke << ": " << (SUCCEEDED(hr) ? "ok" : "refused") << "\n";
    if (FAILED(hr)) return kFailed;
  }
  return kDone;
}
