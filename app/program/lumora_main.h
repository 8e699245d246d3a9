#pragma once
// The program's entry: kit and crash handler set-up, the single-instance
// test, the forwarding of a second instance's command, and the life of the
// first instance inside the main dialog's modal loop.

#include <string>
#include <vector>

#include "platform/win/types.h"

// The command-line text: the arguments joined by blanks.
std::wstring JoinArguments(const std::vector<std::string>& args);
// The first run of characters without "#" (leading "#" skipped) and the next one.
void SplitCommandLine(const std::wstring& text, std::wstring* command, std::wstring* argument);
// Whether the text holds, after "-" or "/", one of RegServer, UnregServer,
// RegServerPerUser or UnregServerPerUser (without regard to case, up to the
// next blank or tab); perUser tells which kind.
bool FindRegistrationSwitch(const std::wstring& text, bool* perUser);
// The message a second instance sends for a command; 0 for none.
plat::UINT SecondInstanceMessage(const std::wstring& command);

// COM stand-in: initialisations are counted, nothing else happens.
int CoInitializeCount();

class CLumoraModule {
 public:
  explicit CLumoraModule(std::wstring commandLine) : m_commandLine(std::move(commandLine)) {}
  // The registration switches, else Pre, Run and Post; the module's result.
  int WinMain();
  void RunMessageLoop();
  int Result() const { return m_result; }

 private:
  std::wstring m_commandLine;
  int m_result = 0;
};

// main(): the whole program.
int LumoraMain(int argc, char** argv);

// The single-instance mutex's name.
extern const wchar_t* const kInstanceMutexName;
