#pragma once
// Environment helpers the whole library shares: the per-user data folders,
// the current family and enterprise, the enterprises' upload limits, the
// service hosts of pageservcfg.xml, path splitting, the local address,
// opening a file with its program, header logging and the start-up trimming
// of crash dumps.
//
// Folders: the per-user application-data root is $XDG_DATA_HOME (default
// ~/.local/share); the library's data folder is "Lumroa" inside it and crash
// handlers write to "lumora/Dump" inside it. Paths use "/".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "core/export.h"

// "Lumroa"
LUMORA_API std::wstring GetAppFolderName();
// The user's application-data root ($XDG_DATA_HOME, else ~/.local/share);
// empty when it cannot be determined.
LUMORA_API std::wstring GetUserAppDataRoot(bool trailingSlash);
// <root>/Lumroa; empty when the root cannot be determined.
LUMORA_API std::wstring GetAppDataFolder(bool trailingSlash);
// The per-user data folder of the library (the same folder).
LUMORA_API std::wstring GetDataFolder(bool trailingSlash);
// "Lumroa_"
LUMORA_API std::wstring GetLogFilePrefix();
// <root>/lumora/Dump, where the crash handlers write; empty without a root.
LUMORA_API std::wstring GetCrashDumpFolder(bool trailingSlash);
// <temporary folder>/LumoraTemp: where temporary pictures and previews go
// when it is a private folder of ours (OpenLumoraTempFolder).
LUMORA_API std::wstring GetLumoraTempFolder(bool trailingSlash);
// The folder temporary pictures and previews actually go to, made when
// missing: <temporary folder>/LumoraTemp when it is a private folder of ours
// (IsPrivateFolderOfOurs); when another user made it first, or it is a link
// or open to others, <cache root>/LumoraTemp, else a fresh folder of this
// process in the temporary folder; a line in the log names the folder
// refused and the one used. Empty when no private folder can be had.
LUMORA_API std::wstring OpenLumoraTempFolder(bool trailingSlash);
// The user's cache root: $XDG_CACHE_HOME, else ~/.cache; empty when unknown.
LUMORA_API std::wstring GetUserCacheRoot(bool trailingSlash);
// At start-up: the data folder, the crash dump folder and LumoraTemp, with
// all they hold, lose any group and other access an earlier version left.
LUMORA_API void NarrowUserFolders();

// Process-wide current family and enterprise ids (guarded copies).
LUMORA_API void SetCurFamilyId(const std::wstring& id);
LUMORA_API std::wstring GetCurFamilyId();
LUMORA_API void SetCurCorpId(const std::wstring& id);
LUMORA_API std::wstring GetCurCorpId();

// Upload size limits of the enterprises, in bytes.
constexpr int64_t kDefaultCorpMaxFileSize = int64_t{1} << 32;
// Stores the limit when the id is not empty and the size is not 0.
LUMORA_API void SetCorpMaxFileSize(const std::wstring& corpId, int64_t size);
// The limit of the current enterprise; 4 GiB when none is known.
LUMORA_API int64_t GetCurCorpMaxFileSize();
// A copy of the limits, and emptying them.
LUMORA_API std::map<std::wstring, int64_t> GetCorpMaxFileSizeMap();
LUMORA_API void ClearCorpMaxFileSizeMap();

// Service hosts from pageservcfg.xml (attribute "link"), UTF-8. A key that is
// missing, or not an http or https address, gives "" with an ERROR line that
// names the file and the key, and is read again on the next call.
LUMORA_API std::string GetApiHost();
LUMORA_API std::string GetApiKorvHost();
LUMORA_API std::string GetOrvaneApiHost();
LUMORA_API std::string GetOrvaneApiSslHost();
LUMORA_API std::string GetApiTransferHost();
// An "http://" or "https://" address (either case) with a host after it.
LUMORA_API bool IsServiceAddress(const std::string& url);
// check_url, or the service's public web site when the key is missing.
LUMORA_API std::wstring GetCheckUrl();
LUMORA_API const wchar_t* GetDefaultCheckUrl();
// channel.xml "channel" / "channelID"; "" when absent.
LUMORA_API std::string GetChannelId();
// Forgets every cached host and the channel id (tests switch configurations).
LUMORA_API void ResetServiceHostCache();

// Signatures of the open platform. "" when appKey or secret is empty;
// otherwise HmacSha1Hex(secret, "AppKey=..&Operate=..&RequestURI=..&Timestamp=..").
LUMORA_API std::string MakeAppSignature(const std::string& appKey, const std::string& secret,
                                        const std::string& operate, const std::string& requestUri,
                                        const std::string& timestamp);
// "name=value" pairs joined by "&" in map order, enciphered with XXTEA under
// key, as upper-case hex; the joined text itself when enciphering gives nothing.
LUMORA_API std::string EncryptParamsHex(const std::map<std::string, std::string>& params, const std::string& key);
// HmacSha1Hex(key, part1 + ... + part5) in upper case.
LUMORA_API std::string MakeHmacSignatureUpper(const std::string& part1, const std::string& part2,
                                              const std::string& part3, const std::string& part4,
                                              const std::string& part5, const std::string& key);

// Paths ("/" separates). 0 and the folder (no trailing "/", "/" for a file at
// the root) and name; -1 and outputs unchanged when there is no "/". "/"
// alone empties both and gives 0.
LUMORA_API int SplitDirAndName(const std::wstring& path, std::wstring& folder, std::wstring& name);
// As SplitDirAndName, but a path ending in "/" splits at the "/" before the
// last one and the name keeps its trailing "/".
LUMORA_API int SplitParentAndName(const std::wstring& path, std::wstring& parent, std::wstring& name);
// The folder a path lies in, as SplitParentAndName finds it; "/" when it
// finds none.
LUMORA_API std::wstring ContainingFolder(const std::wstring& path);
// "<folder>/(此文件可能是旧的)<name>"; "" for a path without "/".
LUMORA_API std::wstring MakeOldCopyName(const std::wstring& path);

// True for a non-empty text of decimal digits only.
LUMORA_API bool IsAllDigits(const std::wstring& text);

// The first IPv4 address of the local host name; "" when there is none.
LUMORA_API std::string GetLocalIpAddress();

// Starts a program (argv[0], looked up in PATH) without waiting for it; the
// one way the library starts outside programs. False when it cannot start.
LUMORA_API bool LaunchProgram(const std::vector<std::string>& argv);
// Test seam: replaces what LaunchProgram does; empty restores the real one.
using ProgramLauncher = std::function<bool(const std::vector<std::string>& argv)>;
LUMORA_API void SetProgramLauncher(ProgramLauncher launcher);

// Starts a program and hands its end to `done`, on a thread of its own:
// true when it exited with 0; false at once when it cannot start. With a
// test launcher set, that launcher's answer is the end, given at once.
LUMORA_API void LaunchProgramThen(const std::vector<std::string>& argv, std::function<void(bool ok)> done);
// Opens a local file or folder with the program the desktop has for it:
// "xdg-open". `done` (when given)
// hears whether that worked, on a thread of its own: false when xdg-open
// cannot start or ends with an error (no program for the file, the file
// gone). An empty path opens nothing and tells false.
LUMORA_API void ShellOpenFile(const std::wstring& path, std::function<void(bool opened)> done = {});
// Shows a local file or folder selected in the folder it lies in: asks the
// desktop's file manager over the session bus (FileManager1.ShowItems with
// the item's file:// address, through "gdbus") and, when that fails (no bus,
// no file manager on it, an error answer, no end within
// kFileManagerCallBound), opens the containing folder with ShellOpenFile.
// A gdbus past its bound is killed with whatever it started. `done` (when
// given) hears, on a thread of its own, false only when both failed (with a
// test launcher, both go through it and `done` hears at once). An empty path
// shows nothing and tells false.
LUMORA_API void ShowInFileManager(const std::wstring& path, std::function<void(bool shown)> done = {});
// How long the whole bus call of ShowInFileManager may run. gdbus's own
// --timeout covers the method call only, not connecting to the bus and its
// handshake, which a bus that never answers holds up forever.
constexpr std::chrono::seconds kFileManagerCallBound{10};
// Test seam: another bound for that call; zero restores kFileManagerCallBound.
LUMORA_API void SetFileManagerCallBound(std::chrono::milliseconds bound);
// Kills every program still running under a bound (the bus call above) with
// whatever it started, and waits a little for them to be reaped; their ends
// are not reported. From then on no such program starts: the call fails at
// once (ShowInFileManager then opens the folder). Run at the library's
// shut-down, and when the process exits or the library is unloaded. Should
// the process be killed outright, each such program still dies with it (a
// signal set for it at its start), but what that program started is left.
LUMORA_API void EndBoundedPrograms();
// Opens a web address in the user's browser ("xdg-open"); false when nothing
// could be started. Only http and https addresses are handed on.
LUMORA_API bool ShellOpenUrl(const std::string& url);

// One line "Headers: name:value,...\n" at DEBUG or INFO; nothing for null.
// Session keys, signatures and tokens keep only their first characters.
LUMORA_API void LogHttpHeaders(const std::map<std::string, std::string>* headers, bool atDebugLevel);
// False when Cache-Control holds "max-age" or Accept-Ranges holds "bytes".
LUMORA_API bool IsFullDownloadRequired(const std::map<std::string, std::string>* headers);

// Keeps the five newest "*.dmp" files of <data folder>/Dump.
LUMORA_API void CleanDumpFolder();
