#pragma once
// A small system tray manager of our own, for tests and the main job under
// Xvfb: it owns _NET_SYSTEM_TRAY_S0 (unless another client already does) with
// a panel window at the bottom right, docks the icons that ask
// (SYSTEM_TRAY_REQUEST_DOCK: reparented into the tray, one 24-pixel slot each
// from the right, mapped, told XEMBED_EMBEDDED_NOTIFY), and serves its
// connection on a thread of its own.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat::testing {

class SmallTrayManager {
 public:
  // The tray area is trayW x trayH at (trayX, trayY) inside a panel of the
  // given place and size.
  SmallTrayManager(const std::string& display, int panelX, int panelY, int panelW, int panelH, int trayX, int trayY,
                   int trayW, int trayH);
  ~SmallTrayManager();
  SmallTrayManager(const SmallTrayManager&) = delete;
  SmallTrayManager& operator=(const SmallTrayManager&) = delete;

  bool Ok() const { return m_tray != 0; }
  // Why it is not Ok: the display did not open, or another tray manager
  // owns the selection.
  const std::string& Error() const { return m_error; }
  unsigned long TrayWindow() const { return m_tray; }
  // The X windows docked so far.
  std::vector<unsigned long> Docked();
  // Screen rectangle (x, y, w, h) of a docked icon's slot.
  bool SlotOf(unsigned long icon, int* x, int* y, int* w, int* h);

 private:
  void Run();

  void* m_display = nullptr;
  unsigned long m_panel = 0;
  unsigned long m_tray = 0;
  int m_trayX = 0, m_trayY = 0, m_trayW = 0, m_trayH = 0;
  int m_wake[2] = {-1, -1};
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<unsigned long> m_docked;
  std::string m_error;
};

}  // namespace plat::testing
