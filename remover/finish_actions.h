#pragma once
// What the uninstaller does at the end: the per-user data (temporary
// pictures, the data folder, the per-user key), the restart prompt, the
// sibling "registry.dll" and the script that deletes the uninstaller once it
// has ended.
//
// Removal never leaves the expected roots: each root comes from the
// environment (with the usual fallbacks) and must be an absolute, existing
// folder other than "/"; only the fixed name inside it is touched, a link is
// removed as a link and never followed, and only the user's own entries go.

#include <functional>
#include <string>
#include <vector>

namespace remover {

// $XDG_DATA_HOME (absolute), else ~/.local/share; empty when unusable.
std::string ResolveDataRoot();
// $TMPDIR (absolute), else /tmp; empty when unusable.
std::string ResolveTempRoot();
// $XDG_CACHE_HOME (absolute), else ~/.cache; empty when unusable.
std::string ResolveCacheRoot();
// The root checks alone: absolute, an existing folder, not "/". The
// folder without trailing "/" or empty.
std::string UsableRoot(const std::string& folder);

// Removes <root>/<name>: a link or file is unlinked, a folder goes to the
// trash or, when no trash takes it, is walked and removed entry by entry.
// Entries of other users stay. True when nothing is left.
bool DeleteUserEntry(const std::string& root, const std::string& name);
// The walk alone (no trash): removes what the user owns under <root>/<name>.
bool RemoveOwnTree(const std::string& root, const std::string& name);

// Moves a path to the user's trash; the default runs "gio trash".
using TrashRunner = std::function<bool(const std::string& path)>;
void SetTrashRunner(TrashRunner runner);  // empty restores the default
bool MoveToTrash(const std::string& path);

// The per-user data: <temp root>/LumoraTemp, <data root>/Lumroa, and the
// key HKEY_CURRENT_USER\Software\home_orvane (it stays when it has subkeys);
// with them the picture caches the client falls back to when LumoraTemp is
// not its own: <cache root>/LumoraTemp and the user's own folders
// <temp root>/LumoraTemp-XXXXXX (real folders only, never links).
void RemoveUserData();
// Nothing to unpin on this system; the request is only logged.
void UnpinFromTaskbar();
// The Yes/No restart question; Yes asks for a reboot. True when asked.
bool ShowRestartPrompt(const std::wstring& versionText);
// Asks the system to restart ("systemctl reboot" through the launcher).
bool RequestReboot();

// The text of the restart question.
std::wstring RestartPromptText(const std::wstring& versionText);

// "registry.dll" beside the uninstaller goes to the first free name
// registry.dll0, registry.dll1, ... and is deleted there.
void RemoveSiblingLibrary(const std::string& folder);
// Writes <folder>/Uninst.sh that waits two seconds and deletes `program`
// and itself, then the folders given when they are empty (with them the
// list "uninst" left beside `program`); empty when it cannot be written.
std::string WriteUninstScript(const std::string& folder, const std::string& program,
                              const std::vector<std::string>& folders = {});
// The script's text.
std::string UninstScriptText(const std::string& program, const std::string& script,
                             const std::vector<std::string>& folders = {});
// The folders the install made that "uninst" could not remove yet (they
// hold the uninstaller), as its list beside the uninstaller names them:
// those under the install's root, deepest first.
std::vector<std::string> FoldersLeftByUninst(const std::string& folder);
// The library, the script and its detached start; nothing without a folder.
void RemoveSelf(const std::string& program);

// "'text'" for the shell, with every quote kept.
std::string ShellQuote(const std::string& text);

}  // namespace remover
