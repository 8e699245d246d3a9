#pragma once
// What "uninst" removes and how far it may reach. "uninst.list" beside it
// names, one absolute path a line, every file the install put down and, with
// a trailing "/", every folder it made. Removal stays under the install's
// root: a line with "." or ".." parts is refused, doubled slashes count as
// one, and the folder holding the named entry, with every link in its path
// resolved, must lie under the root (itself resolved). The entry itself is
// never followed: a link is removed as a link, a folder only when empty.

#include <string>
#include <vector>

namespace remover {

struct UninstEntries {
  std::vector<std::string> files;    // normalised absolute paths
  std::vector<std::string> folders;  // normalised, without the trailing "/"
};

struct SkippedLine {
  int line = 0;
  std::string text;
  std::string reason;
};

// The entries of the list's text; a line that is not a plain absolute path
// is skipped and noted (empty lines are ignored).
UninstEntries ParseUninstList(const std::string& text, std::vector<SkippedLine>* skipped);
// The text of a list holding the entries.
std::string UninstListText(const UninstEntries& entries);

// The install's root for the program folder: <prefix> when the folder is
// <prefix>/<programDir> (e.g. "lib/lumora"), else the folder itself.
std::string InstallRootOf(const std::string& programFolder, const std::string& programDir);

// Whether the entry at `path` lies under `root` as removal requires (an
// entry whose folder is missing counts as under it: nothing is there).
bool LiesUnderRoot(const std::string& root, const std::string& path, std::string* why);

enum class RemoveResult { kRemoved, kAbsent, kKept, kRefused };

// Removes the file or link (folder false) or the empty folder (folder true)
// at `path` when it lies under `root`. kKept: a folder that is not empty;
// kRefused: outside the root or not of the kind asked, with the reason.
RemoveResult RemoveUnderRoot(const std::string& root, const std::string& path, bool folder, std::string* why);

// Deepest folders first, so a folder comes after those inside it.
void SortDeepestFirst(std::vector<std::string>& folders);

// The start-at-login entry named after the program's file, removed when its
// command starts exactly this program (as the program writes it); an entry
// for another program, or a link, stays. True when one was removed.
bool RemoveAutoStartOf(const std::string& program);

}  // namespace remover
