/*
 * Filters log messages by a process-wide level, formats them on the calling thread and hands
 * finished lines to one background thread that passes them to the writers of their channel. The
 * print functions go through LogV and Printf to QueueLine, which pairs each line with the
 * channel's writer set of that moment; ThreadMain takes the lines off the queue in order. A
 * channel exists only while it has a writer, so AddLogger must come before its lines and settings.
 * The channel table, queue, wake flags and thread handle have separate locks; where table and
 * queue locks are both held, the table's is taken first.
 */
#include "core/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "core/strutil.h"
#include "platform/msgloop.h"

namespace {

std::atomic<int> g_logLevel{0};

std::mutex g_clockLock;
std::function<SYSTEMTIME()> g_clock;

// Gives for example "03-07 14:05:09".
const wchar_t kDefaultTimeFormat[] = L"%m-%d %H:%M:%S";

// Formats into a buffer of kLogMaxText + 1 characters. When the result does
// not fit, `cut` keeps its first kLogMaxText characters; otherwise the result
// is empty. A format the C library rejects gives an empty text.
std::wstring FormatText(const wchar_t* format, va_list args, bool cut) {
  if (format == nullptr) return {};
  std::vector<wchar_t> buffer(kLogMaxText + 1);
  va_list copy;
  // Formatting uses up an argument list, so each attempt works on its own copy and `args` stays
  // usable for the second one.
  va_copy(copy, args);
  int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
  va_end(copy);
  if (n >= 0) return std::wstring(buffer.data(), static_cast<size_t>(n));
  if (!cut) return {};
  // vswprintf does not tell the length it needed; a memory stream grows to it.
  wchar_t* whole = nullptr;
  size_t length = 0;
  std::FILE* stream = open_wmemstream(&whole, &length);
  if (stream == nullptr) return {};
  va_copy(copy, args);
  n = std::vfwprintf(stream, format, copy);
  va_end(copy);
  // Closing flushes the stream and brings `whole` and `length` up to date, so it has to come
  // before they are read. The buffer then belongs to this function and is released with free.
  std::fclose(stream);
  std::wstring text;
  if (n >= 0 && whole != nullptr) text.assign(whole, std::min(length, kLogMaxText));
  std::free(whole);
  return text;
}

// The level is tested before any formatting: with a level of 2, messages of 0 and 1 are dropped
// and 2 passes. The finished text goes through "%ls" so that percent signs in it are not read as a
// format again. Being cut to kLogMaxText characters already, it fits the buffer of Printf, which
// would otherwise turn it into an empty text.
void LogV(int level, const wchar_t* format, va_list args) {
  if (level < g_logLevel.load(std::memory_order_relaxed)) return;
  std::wstring text = FormatText(format, args, true);
  CLogDispatcher::Get().Printf(kLogChannel, level, L"%ls", text.c_str());
}

// tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
std::tm ToTm(const SYSTEMTIME& st) {
  std::tm t{};
  t.tm_year = st.wYear - 1900;
  t.tm_mon = st.wMonth - 1;
  t.tm_mday = st.wDay;
  t.tm_hour = st.wHour;
  t.tm_min = st.wMinute;
  t.tm_sec = st.wSecond;
  t.tm_wday = st.wDayOfWeek;
  t.tm_isdst = -1;
  return t;
}

}  // namespace

void LogPrint(int level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(level, format, args);
  va_end(args);
}

void LogDebug(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(LOG_LEVEL_DEBUG, format, args);
  va_end(args);
}

void LogInfo(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(LOG_LEVEL_INFO, format, args);
  va_end(args);
}

void LogError(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(LOG_LEVEL_ERROR, format, args);
  va_end(args);
}

// Code 2 of the generic category begins "[err:2 generic: ", followed by the message and a closing
// bracket.
std::wstring ErrorCodeToString(const std::error_code& code) {
  std::string text = "[err:" + std::to_string(code.value()) + " " + code.category().name() + ": " +
                     code.message() + "]";
  return Utf8ToWide(text);
}

int GetLogLevel() { return g_logLevel.load(std::memory_order_relaxed); }

void SetLogLevel(int level) { g_logLevel.store(level, std::memory_order_relaxed); }

// An unknown level gives an empty name, which QueueLine shows as "[] ".
const wchar_t* LogLevelName(int level) {
  switch (level) {
    case LOG_LEVEL_DEBUG: return L"DEBUG";
    case LOG_LEVEL_INFO: return L"INFO";
    case LOG_LEVEL_WARN: return L"WARN";
    case LOG_LEVEL_ERROR: return L"ERROR";
    case LOG_LEVEL_FATAL: return L"FATAL";
    default: return L"";
  }
}

// The clock is copied under the lock but called outside it, so a clock may itself call SetLogClock
// without deadlock. An empty function brings back the system's local time.
SYSTEMTIME LogLocalTime() {
  std::function<SYSTEMTIME()> clock;
  {
    std::lock_guard<std::mutex> lock(g_clockLock);
    clock = g_clock;
  }
  return clock ? clock() : LocalSystemTime();
}

void SetLogClock(std::function<SYSTEMTIME()> clock) {
  std::lock_guard<std::mutex> lock(g_clockLock);
  g_clock = std::move(clock);
}

// ---------------------------------------------------------------------------
// Dispatcher

// Stops the writer thread when the process exits. The dispatcher itself stays
// allocated so that code running late in exit finds it and its lines are
// dropped instead of touching a destroyed object.
struct LogDispatcherHolder {
  explicit LogDispatcherHolder(CLogDispatcher* d) : dispatcher(d) {}
  ~LogDispatcherHolder() {
    {
      std::lock_guard<std::recursive_mutex> lock(dispatcher->m_threadLock);
      // Set under the lock that StartThread takes, so no later call of Get can start a new thread
      // once the holder has begun stopping it.
      dispatcher->m_exiting = true;
    }
    dispatcher->Stop();
  }
  CLogDispatcher* dispatcher;
};

CLogDispatcher::CLogDispatcher() = default;
CLogDispatcher::~CLogDispatcher() = default;

// Each call makes sure the writer thread runs, so logging after a Stop starts it again. Stop has
// also emptied the channel table, though, so lines are refused until AddLogger is called anew.
CLogDispatcher& CLogDispatcher::Get() {
  static CLogDispatcher* const instance = [] {
    auto* d = new CLogDispatcher();
    static LogDispatcherHolder holder(d);
    return d;
  }();
  instance->StartThread();
  return *instance;
}

bool CLogDispatcher::StartThread() {
  std::lock_guard<std::recursive_mutex> lock(m_threadLock);
  if (m_thread.joinable()) return true;
  if (m_exiting) return false;
  {
    std::lock_guard<std::mutex> wake(m_wakeLock);
    // A stop flag left from an earlier Stop would make the new thread return at once.
    m_stop = false;
    m_wake = false;
  }
  try {
    m_thread = std::thread(&CLogDispatcher::ThreadMain, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool CLogDispatcher::IsThreadRunning() {
  std::lock_guard<std::recursive_mutex> lock(m_threadLock);
  return m_thread.joinable();
}

// Returns false when no writer thread runs or the channel does not exist. A text longer than
// kLogMaxText is not cut here: the entry is still queued, with its prefixes and an empty text.
bool CLogDispatcher::Printf(int32_t channel, int level, const wchar_t* format, ...) {
  if (!IsThreadRunning()) return false;
  va_list args;
  va_start(args, format);
  std::wstring text = FormatText(format, args, false);
  va_end(args);
  return QueueLine(channel, text, level);
}

// Copies the channel's settings under the table lock and builds the line without it. With both
// optional prefixes and the default time format a line reads "[03-07 14:05:09] [1234] [INFO]
// text". The time is taken before the queue lock, so lines from different threads may be queued
// slightly out of time order.
bool CLogDispatcher::QueueLine(int32_t channel, const std::wstring& text, int level) {
  std::shared_ptr<const WriterSet> writers;
  uint32_t flags = 0;
  std::wstring timeFormat;
  {
    std::lock_guard<std::recursive_mutex> lock(m_tableLock);
    auto it = m_channels.find(channel);
    if (it == m_channels.end()) return false;
    writers = it->second.writers;
    flags = it->second.flags;
    timeFormat = it->second.timeFormat;
  }

  std::wstring line;
  if (flags & LOG_PREFIX_TIME) {
    std::tm t = ToTm(LogLocalTime());
    wchar_t buffer[128];
    size_t n = std::wcsftime(buffer, sizeof buffer / sizeof buffer[0], timeFormat.c_str(), &t);
    // A result that is empty or too long for the buffer gives 0, and the line then goes out
    // without a time.
    if (n > 0) {
      line += L"[";
      line.append(buffer, n);
      line += L"] ";
    }
  }
  if (flags & LOG_PREFIX_THREAD) {
    line += L"[" + std::to_wstring(plat::GetCurrentThreadId()) + L"] ";
  }
  line += L"[";
  line += LogLevelName(level);
  line += L"] ";
  line += text;
  // An entry always ends its line, so that the next one never joins it: a
  // text cut short lost its line feed, and one whose format failed is empty.
  if (line.back() != L'\n') line += L'\n';

  {
    std::lock_guard<std::recursive_mutex> lock(m_queueLock);
    m_queue.push_back(Queued{channel, LogLine{channel, std::move(line)}, std::move(writers)});
  }
  // Signalled only after the push; the other way round, the thread could find the queue empty and
  // go back to sleep with the line waiting.
  SignalWake();
  return true;
}

// The first writer creates the channel. Adding a writer that is already there changes nothing and
// still returns true.
bool CLogDispatcher::AddLogger(int32_t channel, std::shared_ptr<CLoggerBase> writer) {
  if (!writer) return false;
  std::lock_guard<std::recursive_mutex> lock(m_tableLock);
  auto it = m_channels.find(channel);
  if (it == m_channels.end()) {
    Channel fresh;
    fresh.writers = std::make_shared<const WriterSet>();
    fresh.timeFormat = kDefaultTimeFormat;
    it = m_channels.emplace(channel, std::move(fresh)).first;
  }
  if (it->second.writers->count(writer)) return true;
  // Queued lines keep the set they were queued with, so the set is replaced,
  // never changed in place while the writer thread may be reading it.
  auto next = std::make_shared<WriterSet>(*it->second.writers);
  next->insert(std::move(writer));
  it->second.writers = std::move(next);
  return true;
}

// Affects only lines queued afterwards, since prefixes are built in QueueLine. The setting is lost
// when the last writer is removed, because the channel's entry goes with it.
bool CLogDispatcher::SetChannelFlags(int32_t channel, uint32_t flags) {
  std::lock_guard<std::recursive_mutex> lock(m_tableLock);
  auto it = m_channels.find(channel);
  if (it == m_channels.end()) return false;
  it->second.flags = flags;
  return true;
}

bool CLogDispatcher::SetChannelTimeFormat(int32_t channel, const wchar_t* format) {
  std::lock_guard<std::recursive_mutex> lock(m_tableLock);
  auto it = m_channels.find(channel);
  if (it == m_channels.end()) return false;
  it->second.timeFormat = format ? format : kDefaultTimeFormat;
  return true;
}

// A null `writer` removes all writers of the channel. With `discardQueued`, waiting lines are
// dropped for the writers that stay as well; without it, they still reach the removed writer
// through the set they hold. A line already being written is not affected. Returns true even if
// `writer` was not in the channel.
bool CLogDispatcher::RemoveLogger(int32_t channel, const std::shared_ptr<CLoggerBase>& writer,
                                  bool discardQueued) {
  std::deque<Queued> discarded;  // released after the locks
  std::shared_ptr<const WriterSet> old;
  std::lock_guard<std::recursive_mutex> lock(m_tableLock);
  auto it = m_channels.find(channel);
  if (it == m_channels.end()) return false;
  if (discardQueued) {
    std::lock_guard<std::recursive_mutex> queueLock(m_queueLock);
    for (auto q = m_queue.begin(); q != m_queue.end();) {
      if (q->channel == channel) {
        discarded.push_back(std::move(*q));
        q = m_queue.erase(q);
      } else {
        ++q;
      }
    }
    // Discarding may have emptied the queue while the writer thread sleeps, so threads in WaitIdle
    // must be told here.
    if (m_queue.empty() && m_writing == 0) m_idle.notify_all();
  }
  // Keeps the replaced set alive until the table lock is released, so a writer whose last
  // reference it holds is not destroyed under that lock.
  old = it->second.writers;
  if (writer) {
    auto next = std::make_shared<WriterSet>(*old);
    next->erase(writer);
    it->second.writers = std::move(next);
  } else {
    it->second.writers = std::make_shared<const WriterSet>();
  }
  if (it->second.writers->empty()) m_channels.erase(it);
  return true;
}

bool CLogDispatcher::HasChannel(int32_t channel) {
  std::lock_guard<std::recursive_mutex> lock(m_tableLock);
  return m_channels.count(channel) != 0;
}

// Lets the writer thread finish the line in hand and drops the rest; call WaitIdle first to have
// them written. All channels are removed too.
void CLogDispatcher::Stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_threadLock);
    if (m_thread.joinable()) {
      {
        std::lock_guard<std::mutex> wake(m_wakeLock);
        m_stop = true;
      }
      m_wakeCond.notify_all();
      m_thread.join();
    }
  }
  // Declared outside the locked block so that the writers they hold are destroyed with neither
  // lock held.
  std::deque<Queued> dropped;
  std::map<int32_t, Channel> channels;
  {
    std::lock_guard<std::recursive_mutex> lock(m_tableLock);
    std::lock_guard<std::recursive_mutex> queueLock(m_queueLock);
    dropped.swap(m_queue);
    channels.swap(m_channels);
    m_idle.notify_all();
  }
  // Writers released here close their files.
}

// Returns false if the timeout passes first. Called from inside a writer's Write it runs the full
// timeout, because that line still counts in m_writing.
bool CLogDispatcher::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::recursive_mutex> lock(m_queueLock);
  return m_idle.wait_for(lock, timeout, [this] { return m_queue.empty() && m_writing == 0; });
}

// The flag keeps a signal sent while the thread is busy writing, when a bare notify would be lost.
void CLogDispatcher::SignalWake() {
  {
    std::lock_guard<std::mutex> wake(m_wakeLock);
    m_wake = true;
  }
  m_wakeCond.notify_one();
}

// One wake may stand for many lines, so the inner loop empties the queue before waiting again.
// m_wake is cleared before that, so a line pushed after the last look at the queue sets it anew.
void CLogDispatcher::ThreadMain() {
  for (;;) {
    {
      std::unique_lock<std::mutex> wake(m_wakeLock);
      m_wakeCond.wait(wake, [this] { return m_wake || m_stop; });
      if (m_stop) return;
      m_wake = false;
    }
    for (;;) {
      Queued item;
      {
        std::lock_guard<std::recursive_mutex> lock(m_queueLock);
        if (m_queue.empty()) {
          if (m_writing == 0) m_idle.notify_all();
          break;
        }
        item = std::move(m_queue.front());
        m_queue.pop_front();
        // Counted under the same lock as the pop, so WaitIdle never takes a line that has left the
        // queue but is not yet written for idle.
        ++m_writing;
      }
      if (item.writers) {
        for (const auto& writer : *item.writers) {
          std::shared_ptr<CLoggerBase> hold = writer;
          // Runs with no dispatcher lock held, so a slow writer does not hold up threads that
          // queue lines.
          hold->Write(item.line);
        }
      }
      // Done before m_writing falls, so once WaitIdle reports idle, no line keeps a removed writer
      // alive.
      item = Queued{};  // release the set (and maybe the last writer) unlocked
      {
        std::lock_guard<std::recursive_mutex> lock(m_queueLock);
        --m_writing;
        if (m_queue.empty() && m_writing == 0) m_idle.notify_all();
      }
      std::lock_guard<std::mutex> wake(m_wakeLock);
      if (m_stop) return;
    }
  }
}
