// lumora-shellhost: the extension loaded the way a file manager loads it.
#include <iostream>
#include <string>
#include <vector>

#include "shellext/host/shellhost.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunShellHost(args, nullptr, std::cout, std::cerr);
}
