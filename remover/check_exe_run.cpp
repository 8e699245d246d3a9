// The running-client check (see check_exe_run.h).
#include "remover/check_exe_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/env.h"
#include "core/strutil.h"
#include "core/task_runner.h"
#include "platform/win/win.h"

namespace remover {

namespace {

// Checks whether the client program is still running and reports the answer to a window. Start
// stores the window and folder under the task lock and posts an event; Run picks that event up,
// copies both values and hands them to Check. Check may ask a running client to quit, waits once,
// looks again and posts the result as a message. The wait goes through a replaceable function that
// has a lock of its own.
std::mutex g_sleepLock;
CheckSleep g_sleep;

plat::HWND FindClient() {
  plat::HWND hwnd = plat::FindWindowW(L"#32770", L"Lumoramain");
  return hwnd && plat::IsWindow(hwnd) ? hwnd : nullptr;
}

// The bound of $LUMORA_TEST_QUIT_LIMIT_MS, or 0 when it is not set.
unsigned TestQuitLimitMs() {
  const char* text = std::getenv("LUMORA_TEST_QUIT_LIMIT_MS");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // Trailing characters or a value above 600000 give 0, so "5000" yields 5000 while "5000ms"
  // counts as not set.
  return *end == '\0' && value <= 600000 ? static_cast<unsigned>(value) : 0;
}

void CheckWait(unsigned ms) {
  CheckSleep sleep;
  {
    // The function is copied and then called unlocked, so a slow replacement doesn't hold up
    // SetCheckSleep.
    std::lock_guard<std::mutex> lock(g_sleepLock);
    sleep = g_sleep;
  }
  // A replacement wins over the environment bound, and the bound counts only when it exceeds ms:
  // with ms at 1500, a bound of 1000 still sleeps the full 1500.
  if (sleep) {
    sleep(ms);
  } else if (const unsigned limit = TestQuitLimitMs(); limit > ms) {
    // A test's slow client: until it is gone, within the test's bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    while (FindClient() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

}  // namespace

void SetCheckSleep(CheckSleep sleep) {
  std::lock_guard<std::mutex> lock(g_sleepLock);
  g_sleep = std::move(sleep);
}

}  // namespace remover

std::shared_ptr<CCheckExeRun> CCheckExeRun::GetInstance() {
  static std::shared_ptr<CCheckExeRun> instance = [] {
    std::shared_ptr<CCheckExeRun> task(new CCheckExeRun);
    task->SetRunnerPool(GetTaskRunnerPoolTable().GetPool(0));
    return task;
  }();
  return instance;
}

CCheckExeRun::~CCheckExeRun() = default;

void CCheckExeRun::Start(plat::HWND wizard, const std::wstring& installFolder) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_taskLock);
    m_rearm = false;
    ClearPendingEvents();
    m_wizard = wizard;
    m_installFolder = installFolder;
  }
  PostEvent(kCheckEvent, 0);
}

std::error_code CCheckExeRun::Run(std::uint64_t events) {
  if (LowEvents(events) & kCheckEvent) {
    plat::HWND wizard = nullptr;
    std::wstring folder;
    {
      // Copied out so that the lock isn't held through the wait in Check.
      std::lock_guard<std::recursive_mutex> lock(m_taskLock);
      wizard = m_wizard;
      folder = m_installFolder;
    }
    Check(wizard, folder);
    return {};
  }
  return CReactorTask::Run(events);
}

void CCheckExeRun::Check(plat::HWND wizard, const std::wstring& installFolder) {
  if (remover::FindClient()) {
    // Without a client program in the folder nothing is started; the
    // second look still decides.
    const std::string program = WideToUtf8(installFolder) + "/Lumora";
    if (!installFolder.empty() && access(program.c_str(), X_OK) == 0)
      LaunchProgram({program, "end#LumoraupgMainWindow"});
    remover::CheckWait(remover::kClientQuitWaitMs);
  }
  const bool gone = remover::FindClient() == nullptr;
  plat::PostMessageW(wizard, remover::kMsgClientChecked, gone ? 1 : 0, 0);
}
