// `Lumora` under metacity, minimised as a person minimises it: the family
// window minimised and restored by the desktop (its task bar's requests),
// minimised again, and a left click on the notification icon brings it
// back, as often as it goes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/windows/picker_journey_fixture.h"
#include "platform/win/test_xserver.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

// A namespace of its own: the unity batch's other journeys have names of
// their own for the layout's places.
namespace minimisejourney {

using namespace std::chrono_literals;
using journeytest::kSeen;
using journeytest::ShownWindow;
using journeytest::WaitFor;

class MinimiseJourney : public journeytest::PickerJourneyFixture {
 protected:
  // The transfer message beside the notification area.
  static constexpr const wchar_t* kMessageClass = L"TransferTipWnd";

  MinimiseJourney() {
    underWindowManager_ = true;
    windowManager_ = plat::testing::WindowManager::Kind::Metacity;
  }

  void DesktopMinimise(Window xid) { plat::testing::DesktopMinimise(display_, xid); }
  void DesktopRestore(Window xid) { plat::testing::DesktopRestore(display_, xid); }
  // A left click in the middle of the program's notification icon.
  void ClickTrayIcon() {
    std::vector<unsigned long> docked;
    ASSERT_TRUE(WaitFor([&] { return !(docked = tray_->Docked()).empty(); }, kSeen)) << "no icon in the tray";
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(tray_->SlotOf(docked.front(), &x, &y, &w, &h));
    input_->Click(x + w / 2, y + h / 2);
  }
};

// Minimise, the desktop's restore, minimise again: the icon's left click
// brings the window back (viewable, WM_STATE Normal, with the keyboard),
// also when the transfer message came meanwhile and took the keyboard no
// window of the program had; and again after a plain minimise.
TEST_F(MinimiseJourney, TheTrayIconBringsTheFamilyWindowBackHoweverTheDesktopMinimisedIt) {
  // The upload ends only once the window is minimised: its message comes
  // then, whatever the machine's pace.
  const ShownWindow main = FamilyWindowWithAHeldUpload();
  ASSERT_TRUE(main.hwnd);
  Window mainX = 0;
  ASSERT_TRUE(WaitFor([&] { return (mainX = XWindowOf(main)) != 0; }, kSeen));
  Shot("minimise_journey_01_family");

  DesktopMinimise(mainX);
  ASSERT_TRUE(WaitFor([&] { return Minimised(mainX); }, kSeen));
  DesktopRestore(mainX);
  ASSERT_TRUE(WaitFor([&] { return WmState(mainX) == NormalState && Viewable(mainX); }, kSeen));
  Shot("minimise_journey_02_restored_by_the_desktop");
  DesktopMinimise(mainX);
  ASSERT_TRUE(WaitFor([&] { return Minimised(mainX); }, kSeen));
  ASSERT_TRUE(WaitFor([&] { return emu_->HeldCount() > 0; }, kSeen));
  emu_->ReleaseHeld();
  ASSERT_TRUE(WaitFor([&] { return FamilyFiles().count("first.txt") != 0 && Find(kMessageClass); }, kSeen))
      << "no transfer message";
  Shot("minimise_journey_03_minimised_again_with_the_message");
  ClickTrayIcon();
  const bool back = WaitFor([&] { return Back(mainX); }, kSeen);
  Shot("minimise_journey_04_back_from_the_tray");
  ASSERT_TRUE(back) << Described(mainX);

  DesktopMinimise(mainX);
  ASSERT_TRUE(WaitFor([&] { return Minimised(mainX); }, kSeen));
  ClickTrayIcon();
  const bool again = WaitFor([&] { return Back(mainX); }, kSeen);
  Shot("minimise_journey_05_back_again");
  EXPECT_TRUE(again) << Described(mainX);
}

}  // namespace minimisejourney
