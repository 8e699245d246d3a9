#pragma once
// Desktop entries as the desktops read them, for the tests of the launcher
// and the file-manager actions: the groups and keys of a file, and the
// command line an Exec key gives for a selection (the format's string
// escapes, then its quoting, then the field codes, without any shell).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace desktoptest {

using Groups = std::map<std::string, std::map<std::string, std::string>>;

// The groups of the file; a repeated group or key, or a line that is
// neither, fails the test.
inline Groups ReadDesktopEntry(const std::filesystem::path& file) {
  Groups groups;
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in) << file;
  std::string group;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      group = line.substr(1, line.size() - 2);
      EXPECT_EQ(groups.count(group), 0u) << group;
      groups[group];
      continue;
    }
    const size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    EXPECT_FALSE(group.empty()) << line;
    if (eq == std::string::npos) continue;
    EXPECT_TRUE(groups[group].emplace(line.substr(0, eq), line.substr(eq + 1)).second) << line;
  }
  return groups;
}

// The program and its arguments for an Exec value with `files` selected
// (%f and %u take the first, %F and %U all, each as one argument).
inline std::vector<std::string> ExecArgv(const std::string& value, const std::vector<std::string>& files) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    const char c = value[++i];
    text += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  std::vector<std::string> argv;
  std::string arg;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < text.size()) arg += text[++i];
      else arg += c;
      continue;
    }
    if (c == ' ') {
      if (inArg) argv.push_back(arg);
      arg.clear();
      inArg = false;
    } else if (c == '"') {
      quoted = inArg = true;
    } else if (c == '%' && i + 1 < text.size()) {
      const char code = text[++i];
      if (code == '%') {
        arg += '%';
        inArg = true;
      } else if (code == 'F' || code == 'U') {
        argv.insert(argv.end(), files.begin(), files.end());
      } else if ((code == 'f' || code == 'u') && !files.empty()) {
        arg += files.front();
        inArg = true;
      }
    } else {
      arg += c;
      inArg = true;
    }
  }
  EXPECT_FALSE(quoted) << value;
  if (inArg) argv.push_back(arg);
  return argv;
}

}  // namespace desktoptest
