#pragma once
// The extension's debug log. It runs inside the file manager's process,
// where the program's own log is out of reach, so each line goes to:
//  - "Tessel.log" in the extension's folder, only when that file exists at
//    the first line of the process (the extension never makes it);
//  - a log window of another program: the first top-level window whose
//    property "LOGWND_PROP" holds its own handle, which gets the line as
//    zero-terminated UTF-16 in WM_COPYDATA (dwData the window's handle). The
//    send waits at most kLogSendTimeoutMs; a window that let it time out is
//    passed over from then on.
// A line is "[DirUruvu][hh:mm:ss:mmm][thread]" and the message, in UTF-8,
// with "\n" line ends in the file. The method trace lines are written only
// while logcfg.xml's "objfunc" value is not 0.

#include <string>

namespace shellext {

constexpr unsigned kLogSendTimeoutMs = 500;

// One line; "\r\n" at its end becomes "\n" in the file.
void ExtLog(const std::wstring& message);
// printf-style (wide conventions of the C library: %ls for wide texts).
void ExtLogF(const wchar_t* format, ...);
// "<cls>(0x<object>) <method>\r\n" when the method trace is on.
void ExtTrace(const char* cls, const void* object, const char* method);
// Reads logcfg.xml anew on every call.
bool IsObjFuncTraceOn();

// The line's prefix at the given local time and thread.
std::wstring LogLinePrefix(int hour, int minute, int second, int millis, long thread);

// Forgets the cached window and the file (tests).
void ResetExtLogForTest();

}  // namespace shellext
