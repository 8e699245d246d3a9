#pragma once
// The running-client check: on the first pool's runner thread it looks for
// the client's main dialog (class "#32770", title "Lumoramain") across the
// user's processes, asks a running client to quit by starting
// "<install folder>/Lumora" with "end#LumoraupgMainWindow", waits once, looks
// again, and posts the outcome to the wizard window (kMsgClientChecked,
// wParam 1 when the client is gone, 0 when it still runs), whose thread acts
// on it.
#include <functional>
#include <memory>
#include <string>

#include "core/reactor_task.h"
#include "platform/win/types.h"

namespace remover {

constexpr plat::UINT kMsgClientChecked = 0x8000 + 0x127;  // WM_APP + 0x127
constexpr unsigned kClientQuitWaitMs = 1500;

// The one wait of the check; tests replace it (empty restores the real one).
// A test that runs the program itself sets $LUMORA_TEST_QUIT_LIMIT_MS
// instead: the check then waits until the client is gone, at most that long
// (a sanitizer build of the client may need more than the wait to end).
using CheckSleep = std::function<void(unsigned ms)>;
void SetCheckSleep(CheckSleep sleep);

}  // namespace remover

class CCheckExeRun : public CReactorTask {
 public:
  static constexpr std::uint32_t kCheckEvent = 1;

  // Made on first use and placed on the first runner pool.
  static std::shared_ptr<CCheckExeRun> GetInstance();

  ~CCheckExeRun() override;
  // Keeps the window and install folder and runs the check once.
  void Start(plat::HWND wizard, const std::wstring& installFolder);

 protected:
  std::error_code Run(std::uint64_t events) override;

 private:
  CCheckExeRun() = default;
  void Check(plat::HWND wizard, const std::wstring& installFolder);

  plat::HWND m_wizard = nullptr;
  std::wstring m_installFolder;
  bool m_rearm = false;
};
