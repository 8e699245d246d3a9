// The keyboard as a person types into `Lumora`, driven by XTest input
// alone: under a window manager (openbox as the tests configure it, xfwm4)
// the transfer message that comes beside the tray while a name is typed
// into the upload picker takes none of the keys; on a bare X server a
// window chosen from the notification icon's menu takes Escape at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/windows/picker_journey_fixture.h"

// A namespace of its own: the unity batch's other journeys have names of
// their own for the layout's places.
namespace typingjourney {

using namespace std::chrono_literals;
namespace family = journeylayout::family;
namespace picker = journeylayout::picker;
namespace trayicon = journeylayout::trayicon;
using journeytest::Bluish;
using journeytest::Bytes;
using journeytest::kSeen;
using journeytest::ShownWindow;
using journeytest::WaitFor;
using plat::POINT;
using plat::RECT;
using Kind = plat::testing::WindowManager::Kind;

class TransferMessageJourney : public journeytest::DesktopJourneyFixture {
 protected:
  static constexpr const wchar_t* kMessageClass = L"TransferTipWnd";

  // Who has the server's keyboard as the keys are typed, for a failure's
  // message.
  std::string KeyboardHolder(const ShownWindow& message) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus != 0 && focus == XWindowOf(message) ? "the keyboard is with the message"
                                                     : "the keyboard is with X window " + std::to_string(focus);
  }
};

// The first upload's commit held, the picker opened and half a name typed;
// the upload ends and its message shows beside the tray; the rest of the
// name and Return, typed one key after another, all reach the picker, and
// the named file goes up whole.
TEST_P(TransferMessageJourney, TheNameTypedWhileTheTransferMessageComesAllReachesThePicker) {
  // The first upload ends when the test lets it: its message comes then.
  HoldCommits();
  Write("first.txt", "the first upload\n");
  const std::filesystem::path named = Write("quietname.txt", Bytes(64 * 1024, 7));
  StartLumora("");
  if (HasFatalFailure()) return;
  const ShownWindow main = UploadFirstRowFromTheChooser();
  ASSERT_TRUE(main.hwnd);
  ASSERT_TRUE(WaitFor([&] { return emu_->HeldCount() > 0; }, kSeen)) << "the first upload did not reach its commit";

  Click(main, family::kUploadButton.x, family::kUploadButton.y);
  const ShownWindow p = WaitWindow(nullptr, kPickerTitle);
  ASSERT_TRUE(p.hwnd);
  ASSERT_TRUE(WaitFor([&] { return Bluish(Pixel(p, picker::kOk.x, picker::kOk.y)); }, kSeen));
  Type("quiet");
  ASSERT_TRUE(WaitFor([&] { return FileNameColumns(p) > 20; }, kSeen)) << "the name typed did not reach the picker";
  const int typed = FileNameColumns(p);
  Shot("typing_journey_01_half_a_name_" + Desktop());

  // The first upload ends: its message maps beside the tray while the
  // picker has the keyboard, and the manager has done what it does with it.
  emu_->ReleaseHeld();
  std::optional<ShownWindow> message;
  ASSERT_TRUE(WaitFor(
      [&] {
        message = Find(kMessageClass);
        return message && XWindowOf(*message) != 0;
      },
      kSeen))
      << "no transfer message";
  ASSERT_TRUE(wm_.Settle());
  POINT icon{};
  ASSERT_TRUE(TrayIconCentre(&icon));
  RECT beside = message->rect;
  plat::InflateRect(&beside, 40, 40);
  EXPECT_TRUE(plat::PtInRect(&beside, icon)) << "the message does not show beside the tray";
  Shot("typing_journey_02_message_" + Desktop());

  Type("name.txt");
  const std::string holder = KeyboardHolder(*message);
  Shot("typing_journey_03_whole_name_" + Desktop());
  const bool reached = WaitFor([&] { return FileNameColumns(p) > typed + 30; }, kSeen);
  ASSERT_TRUE(reached) << "the keys typed after the message came did not reach the picker; " << holder;
  Key(XK_Return);
  ASSERT_TRUE(WaitGone(nullptr, kPickerTitle, kSeen)) << "Return did not reach the picker";
  ASSERT_TRUE(WaitFor([&] { return FamilyFiles().count("quietname.txt") != 0; }, 180s));
  EXPECT_EQ(FamilyFiles().at("quietname.txt"), Md5Of(named));
}

INSTANTIATE_TEST_SUITE_P(Desktops, TransferMessageJourney, ::testing::Values(Kind::Openbox, Kind::Xfwm4),
                         TransferMessageJourney::RunName);

// On a bare X server, with no window of the program left on the screen.
class IconMenuKeysJourney : public journeytest::PickerJourneyFixture {};

// The family window closed to the tray with its ×: "设置" and then "关于"
// chosen from the icon's menu each close on Escape typed as soon as they
// show, the pointer left where it chose them.
TEST_F(IconMenuKeysJourney, AWindowChosenFromTheIconsMenuTakesEscapeAtOnce) {
  // The upload stays unfinished: its message, beside the tray, would come
  // over the icon at whatever time the upload ends.
  const ShownWindow main = FamilyWindowWithAHeldUpload();
  ASSERT_TRUE(main.hwnd);
  Click(main, family::kCloseButton.x, family::kCloseButton.y);
  ASSERT_TRUE(WaitGone(L"CFMMainWndFrame", nullptr, kSeen)) << "the × did not close the family window";
  POINT icon{};
  ASSERT_TRUE(WaitFor([&] { return TrayIconCentre(&icon); }, kSeen));

  const struct {
    const char* name;
    int itemY;
    const wchar_t* cls;
  } windows[] = {{"settings", trayicon::kSignedInSettingsItemY, L"SettingWnd"},
                 {"about", trayicon::kSignedInAboutItemY, L"AboutWnd"}};
  for (const auto& chosen : windows) {
    SCOPED_TRACE(chosen.name);
    input_->Click(icon.x, icon.y, 3);
    const ShownWindow menu = WaitWindow(L"MenuWnd");
    ASSERT_TRUE(menu.hwnd);
    ASSERT_TRUE(WaitFor([&] { return AnyDark(menu, RECT{0, 0, menu.Width(), menu.Height()}); }, kSeen));
    Click(menu, menu.Width() / 2, chosen.itemY);
    const ShownWindow w = WaitWindow(chosen.cls);
    ASSERT_TRUE(w.hwnd);
    ASSERT_TRUE(WaitFor([&] { return AnyDark(w, RECT{0, 0, w.Width(), w.Height()}); }, kSeen));
    Shot(std::string("typing_journey_04_") + chosen.name);
    Key(XK_Escape);
    const bool closed = WaitGone(chosen.cls, nullptr, kSeen);
    Shot(std::string("typing_journey_05_after_escape_") + chosen.name);
    EXPECT_TRUE(closed) << "Escape typed as the window showed did not close it";
    // Else closed as the desktop closes it, so the next starts alike.
    if (!closed) {
      CloseAsTheDesktopDoes(XWindowOf(w));
      ASSERT_TRUE(WaitGone(chosen.cls, nullptr, kSeen));
    }
  }
}

}  // namespace typingjourney
