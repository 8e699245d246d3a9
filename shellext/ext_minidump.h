#pragma once
// The extension's crash handler: a process-wide filter of the fatal signals
// of the file manager that loaded it, set up anew by every object the
// extension makes. It writes a crash report named after the program name
// ("orvaneshell") into the dump folder and starts the crash reporter with
// "-p" and the report's name; the filter it replaces is not called, and the
// process ends.

#include <string>

namespace ext_mini_dump {

class CMiniDump {
 public:
  // Made on first use; lives until the process ends.
  static CMiniDump* GetInstance();

  // Each copies the text (a text that does not fit keeps the old value).
  void SetDumpFolder(const std::wstring& folder);
  void SetAppName(const std::wstring& name);
  void SetReporterPath(const std::wstring& path);
  // Installs the filter (again), replacing whatever filter was installed.
  void Install();

 private:
  CMiniDump() = default;
};

}  // namespace ext_mini_dump
