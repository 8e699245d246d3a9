#pragma once
// The system's log: format-string wrappers that any thread calls, a
// process-wide dispatcher that prefixes and queues lines, one writer thread
// that hands them to the file writers of their channel, and the file writer
// that rolls over by day and by size.
//
// Formats follow the C library's wide printf: "%ls" for wide text, "%hs" or
// "%s" for narrow ASCII text, "%lld"/"%llu" for 64-bit numbers. Narrow text
// that may hold non-ASCII bytes is converted to wide first (Utf8ToWide).
// Callers end their formats with "\n"; an entry without one (a text cut at
// kLogMaxText, a format that failed) gets it, so entries never join.
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "core/export.h"
#include "core/timeutil.h"

// Levels; a line is written when its level is at least the threshold.
enum LogLevel : int32_t {
  LOG_LEVEL_DEBUG = 0,
  LOG_LEVEL_INFO = 1,
  LOG_LEVEL_WARN = 2,
  LOG_LEVEL_ERROR = 3,
  LOG_LEVEL_FATAL = 4,
};

// The channel the library writes to.
constexpr int32_t kLogChannel = 1;

// Prefix flags of a channel.
constexpr uint32_t LOG_PREFIX_TIME = 1;
constexpr uint32_t LOG_PREFIX_THREAD = 2;
constexpr uint32_t LOG_PREFIX_LEVEL = 4;

// Longest text of one line, in wide characters (without the prefixes and
// the line feed a cut text gets back).
constexpr size_t kLogMaxText = 4095;

// Wrappers: format (cut to kLogMaxText characters) and queue on channel 1.
LUMORA_API void LogPrint(int level, const wchar_t* format, ...);
LUMORA_API void LogDebug(const wchar_t* format, ...);
LUMORA_API void LogInfo(const wchar_t* format, ...);
LUMORA_API void LogError(const wchar_t* format, ...);

// "[err:<value> <category>: <message>]" for log lines.
LUMORA_API std::wstring ErrorCodeToString(const std::error_code& code);

// The current threshold (0 until the log file is opened).
LUMORA_API int GetLogLevel();
LUMORA_API void SetLogLevel(int level);

// Name of a level ("DEBUG" ... "FATAL"); "" for any other value.
LUMORA_API const wchar_t* LogLevelName(int level);

// Local time used by the log (line prefixes, file names, roll-over, purge).
LUMORA_API SYSTEMTIME LogLocalTime();
// Test seam: replaces the clock; an empty function restores the system clock.
LUMORA_API void SetLogClock(std::function<SYSTEMTIME()> clock);

// One line on its way to the writers: text already prefixed.
struct LogLine {
  int32_t channel = 0;
  std::wstring text;
};

// A log writer. Only the dispatcher's writer thread calls Write.
class LUMORA_API CLoggerBase {
 public:
  virtual ~CLoggerBase() = default;
  virtual void Write(const LogLine& line) = 0;
};

// Writes lines to a file, UTF-8 with "\n" line ends; starts a new file when
// the day changes or the file reaches its maximum size.
class LUMORA_API CFileLogger : public CLoggerBase {
 public:
  // A writer for the path (opened with GetMaxFileSize); null when the path is
  // given and cannot be opened. An empty path gives a writer without a file.
  static std::shared_ptr<CFileLogger> Create(const std::wstring& path, const SYSTEMTIME* created);

  // Byte limit of one file from logconfig.xml "maxsize" (megabytes). Read once
  // and reused; 8 MB when absent or below 1; clamped to what fits a signed
  // 32-bit byte count.
  static int32_t GetMaxFileSize();
  // Megabytes as configured to the byte limit (the rule GetMaxFileSize applies).
  static int32_t MaxFileSizeFromConfig(bool present, int megabytes);
  // Forgets the value GetMaxFileSize read (tests change logconfig.xml).
  static void ResetMaxFileSizeCache();

  CFileLogger() = default;
  ~CFileLogger() override;
  CFileLogger(const CFileLogger&) = delete;
  CFileLogger& operator=(const CFileLogger&) = delete;

  // Closes the current file and opens path for appending. maximum below 1
  // means 16 MB; created null means now.
  bool OpenFile(const std::wstring& path, int32_t maximum, const SYSTEMTIME* created);
  void Write(const LogLine& line) override;
  // Starts the file named by now beside the current one.
  void RollOver(const SYSTEMTIME& now);

  bool IsOpen() const { return m_file != nullptr; }
  const std::wstring& GetPath() const { return m_path; }
  int32_t GetMaxSize() const { return m_maxSize; }

 private:
  void Close();

  FILE* m_file = nullptr;
  int32_t m_maxSize = 0;
  std::wstring m_path;
  SYSTEMTIME m_openDate;
  bool m_reopenedFull = false;  // reopened under the same name at the size limit
};

// The process-wide dispatcher of log lines.
class LUMORA_API CLogDispatcher {
 public:
  using WriterSet = std::set<std::shared_ptr<CLoggerBase>>;

  // The dispatcher; starts the writer thread when it is not running.
  static CLogDispatcher& Get();

  // Starts the writer thread when none exists; whether one exists.
  bool StartThread();
  bool IsThreadRunning();

  // Formats (a result longer than kLogMaxText gives an empty text) and queues.
  // False when the writer thread is not running or the channel is unknown.
  bool Printf(int32_t channel, int level, const wchar_t* format, ...);
  // Prefixes the text as the channel's flags say (the level always) and queues
  // it. False when the channel does not exist.
  bool QueueLine(int32_t channel, const std::wstring& text, int level);

  bool AddLogger(int32_t channel, std::shared_ptr<CLoggerBase> writer);
  bool SetChannelFlags(int32_t channel, uint32_t flags);
  // nullptr restores "%m-%d %H:%M:%S".
  bool SetChannelTimeFormat(int32_t channel, const wchar_t* format);
  // Removes one writer (or all for null); with discardQueued, lines of the
  // channel still queued are never written. A channel left without writers
  // is removed.
  bool RemoveLogger(int32_t channel, const std::shared_ptr<CLoggerBase>& writer, bool discardQueued);
  bool HasChannel(int32_t channel);

  // Ends the writer thread, then drops every queued line and every channel.
  void Stop();

  // Waits until every queued line has been handed to its writers (tests and
  // orderly shut-down). False on time-out.
  bool WaitIdle(std::chrono::milliseconds timeout);

  CLogDispatcher(const CLogDispatcher&) = delete;
  CLogDispatcher& operator=(const CLogDispatcher&) = delete;

 private:
  struct Channel {
    std::shared_ptr<const WriterSet> writers;
    uint32_t flags = 0;
    std::wstring timeFormat;
  };
  struct Queued {
    int32_t channel = 0;
    LogLine line;
    std::shared_ptr<const WriterSet> writers;
  };

  CLogDispatcher();
  ~CLogDispatcher();
  void ThreadMain();
  void SignalWake();

  std::recursive_mutex m_tableLock;
  std::map<int32_t, Channel> m_channels;

  std::recursive_mutex m_queueLock;
  std::condition_variable_any m_idle;
  std::deque<Queued> m_queue;
  int m_writing = 0;  // lines taken off the queue and not yet written

  // Wake event (auto reset) and stop flag of the writer thread.
  std::mutex m_wakeLock;
  std::condition_variable m_wakeCond;
  bool m_wake = false;
  bool m_stop = false;

  std::recursive_mutex m_threadLock;
  std::thread m_thread;
  bool m_exiting = false;

  friend struct LogDispatcherHolder;
};

// Creates the file with the header when it is new or empty, reads the
// threshold, and registers a file writer for it on channel 1 (flags 7).
LUMORA_API bool OpenLogFile(const std::wstring& path, const SYSTEMTIME& created);
// Starts the writer thread, purges logs older than 30 days, opens today's log
// in the logs folder of the data folder and trims the crash-dump folder.
LUMORA_API void InitLog();
// Drops channel 1 (with its unwritten lines) and stops the writer thread.
LUMORA_API void CloseLog();

// "<prefix><YYYYMMDD_HHMM>.log" for a time.
LUMORA_API std::wstring MakeLogFileName(const std::wstring& prefix, const SYSTEMTIME& time);
// Deletes "<prefix>*.log" files of the folder whose date part is a valid date
// on or before today minus 30 days; returns how many were deleted.
LUMORA_API int PurgeOldLogs(const std::wstring& folder, const std::wstring& prefix, const SYSTEMTIME& today);
