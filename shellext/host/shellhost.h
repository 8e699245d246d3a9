#pragma once
// lumora-shellhost: loads the extension the way a file manager does and
// shows or uses its entries.
//
//   lumora-shellhost [--plugin FILE] --menu [--background DIR] [--invoke N] PATHS...
//       the entries the extension adds for the selected paths (or, with
//       --background, for the background of DIR), one per line; with
//       --invoke, the entry of command offset N is then chosen
//   lumora-shellhost [--plugin FILE] --upload PATHS...
//       uploads the paths into the running client when the extension
//       offers its upload entry for them (sending the entry's
//       "batchupload" command itself, whose answer is the number of paths
//       the client took); otherwise exits with 1 and one line saying why
//       (also through notify-send when it is installed). "sent N" names
//       only what the client took; when it took fewer, or did not answer,
//       the exit code is 4 with the reason
//   lumora-shellhost [--plugin FILE] --upload-uris URIS
//       the same for "file://" URIs, one a line (percent-encoded, as
//       Nautilus lists the selection); any other URI is refused
//   lumora-shellhost [--plugin FILE] --drop-into DIR PATHS...
//       the menu of a drop of the paths (only as a file list) onto DIR
//   lumora-shellhost [--plugin FILE] --register | --unregister
//
// The extension is the "libLumoraShell.so" beside the host unless --plugin
// names another. Steps, as a file manager takes them: dlopen,
// DllGetClassObject, IClassFactory::CreateInstance(IShellExtInit),
// Initialize with the folder and a data object (a "Shell IDList Array" of
// the paths, or only CF_HDROP for a drop), IContextMenu::QueryContextMenu,
// then InvokeCommand by offset.
//
// Exit codes: 0 done, 1 the upload is not offered, 2 bad arguments, 3 the
// extension could not be loaded or failed, 4 the client took fewer paths
// than it was given.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com.h"

struct ShellPluginEntries {
  plat::DllGetClassObjectFn getClassObject = nullptr;
  plat::DllCanUnloadNowFn canUnloadNow = nullptr;
  plat::DllRegisterServerFn registerServer = nullptr;
  plat::DllUnregisterServerFn unregisterServer = nullptr;
};

// The first command identifier the host gives the extension.
constexpr plat::UINT kHostFirstCommand = 1;
constexpr plat::UINT kHostLastCommand = 0x7FFF;

// Runs the host over args (without the program's name). With entries the
// extension is not loaded but called through them.
int RunShellHost(const std::vector<std::string>& args, const ShellPluginEntries* entries, std::ostream& out,
                 std::ostream& err);

// The entries of a menu as the host prints them: "[offset] text" for a
// command (offset from kHostFirstCommand), "text >" for a submenu with its
// entries indented by two blanks, "---" for a separator; one per line.
std::string DescribeMenu(plat::HMENU menu);

// Why the upload entry is not there, in one line.
std::string UploadRefusalReason(const std::vector<std::wstring>& paths);
// What a path would be refused for here (names printable on one line);
// empty when nothing local explains a refusal.
std::string PathRefusalReason(const std::wstring& path);
// Why the client's answer to an upload of `paths` falls short; empty when
// it took them all. No answer (nullopt), or one outside 0..N, falls short.
std::string NotTakenReason(const std::vector<std::wstring>& paths, std::optional<std::int32_t> reply);
