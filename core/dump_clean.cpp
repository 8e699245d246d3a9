/*
 * Deletes crash dumps at least three days old, taking their age from the time in the file name and
 * not from the file's timestamps. On the clean event, the task's Run finds the dump folder and
 * walks it against the task's clock. Each regular file ending in .dmp goes through DumpNameToTime,
 * which cuts out the date and time parts and has ReadNumbers parse them. A name that cannot be
 * read leaves its file in place.
 */
#include "core/dump_clean.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/env.h"
#include "core/strutil.h"
#include "core/task_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr std::time_t kKeepSeconds = 3 * 24 * 60 * 60;

// Unsigned decimal numbers separated by single "_"; stops at the first
// character that does not continue the pattern.
std::vector<unsigned> ReadNumbers(const std::string& text, size_t maxCount, bool* consumedAll) {
  std::vector<unsigned> out;
  size_t i = 0;
  while (out.size() < maxCount && i < text.size()) {
    if (!out.empty()) {
      // A trailing "_" is consumed before the digit check: "2026_3_" with maxCount 3 yields two
      // numbers yet counts as fully consumed, so callers must check the count too.
      if (text[i] != '_') break;
      ++i;
    }
    size_t start = i;
    unsigned long long value = 0;
    // Nine digits at most keep the value within 999999999, which fits a 32-bit unsigned.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 9) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    if (i == start) break;
    out.push_back(static_cast<unsigned>(value));
  }
  if (consumedAll) *consumedAll = i == text.size();
  return out;
}

bool EndsWithDmp(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".dmp";
}

}  // namespace

std::optional<std::time_t> DumpNameToTime(const std::string& name) {
  if (!EndsWithDmp(name)) return std::nullopt;
  size_t date = name.find("Date__");
  if (date == std::string::npos) return std::nullopt;
  size_t time = name.find("_Time", date + 6);
  // In "Date__2026_3_9__Time_14" the match starts at the second "_" before Time, and name[time -
  // 1] is the first. The date + 7 bound keeps the substr length below from wrapping under zero.
  if (time == std::string::npos || time < date + 7 || name[time - 1] != '_') return std::nullopt;
  size_t timeStart = time + 6;
  size_t timeEnd = name.size() - 4;
  // A name ending in "_Time.dmp" puts timeStart one past timeEnd.
  if (timeStart > timeEnd) return std::nullopt;

  bool whole = false;
  std::vector<unsigned> ymd = ReadNumbers(name.substr(date + 6, time - 1 - (date + 6)), 3, &whole);
  if (ymd.size() != 3 || !whole) return std::nullopt;
  std::vector<unsigned> hms = ReadNumbers(name.substr(timeStart, timeEnd - timeStart), 4, nullptr);
  hms.resize(4, 0);  // missing parts of the time count as 0

  if (ymd[0] < 1970 || ymd[0] > 9999 || ymd[1] < 1 || ymd[1] > 12 || ymd[2] < 1 || ymd[2] > 31 ||
      hms[0] > 23 || hms[1] > 59 || hms[2] > 60)
    return std::nullopt;

  std::tm tm{};
  tm.tm_year = static_cast<int>(ymd[0]) - 1900;
  tm.tm_mon = static_cast<int>(ymd[1]) - 1;
  tm.tm_mday = static_cast<int>(ymd[2]);
  tm.tm_hour = static_cast<int>(hms[0]);
  tm.tm_min = static_cast<int>(hms[1]);
  tm.tm_sec = static_cast<int>(hms[2]);
  tm.tm_isdst = -1;  // the crash handlers write local wall-clock time
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

bool ClearOutDumpFilesBefore(const std::wstring& folder, std::time_t now) {
  std::error_code ec;
  fs::directory_iterator it(ToFsPath(folder), ec);
  if (ec) return true;  // no folder: nothing to clean
  bool allRead = true;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    std::string name = it->path().filename().string();
    if (!EndsWithDmp(name)) continue;
    std::optional<std::time_t> written = DumpNameToTime(name);
    if (!written) {
      allRead = false;
      continue;
    }
    // With now at noon on the 15th, a dump from noon on the 12th goes and one from a second later
    // stays. A failed removal does not change the result.
    if (*written <= now - kKeepSeconds) fs::remove(it->path(), fec);
  }
  return allRead;
}

std::shared_ptr<CReactorTask> CDumpFileManager::New() {
  auto task = std::make_shared<CDumpFileManager>();
  task->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(0));
  return task;
}

std::wstring CDumpFileManager::GetDumpFolder() {
  std::wstring root = GetUserAppDataRoot(true);
  // Without this check the result would be the relative path "Dump", resolved against the working
  // directory.
  if (root.empty()) return {};
  return root + L"Dump";
}

bool CDumpFileManager::ClearOutDataDumpFile(const std::wstring& folder) {
  return ClearOutDumpFilesBefore(folder, Now());
}

void CDumpFileManager::SetClock(std::function<std::time_t()> clock) {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  m_clock = std::move(clock);
}

std::time_t CDumpFileManager::Now() {
  std::lock_guard<std::recursive_mutex> lock(m_taskLock);
  // The clock runs under the lock, so SetClock on another thread waits for it to return.
  return m_clock ? m_clock() : std::time(nullptr);
}

std::error_code CDumpFileManager::Run(std::uint64_t events) {
  if (LowEvents(events) & kCleanEvent) {
    std::wstring folder = GetDumpFolder();
    if (!folder.empty()) ClearOutDataDumpFile(folder);
  }
  // The base class sees the full event set either way, and its result alone is returned.
  return CReactorTask::Run(events);
}
