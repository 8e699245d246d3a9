// The keyboard as a person types into `Lumora`, driven by XTest input
// alone: under a window manager (openbox as the tests configure it, xfwm4)
// the transfer message that comes beside the tray while a name is typed
// into the upload picker takes none of the keys; on a bare X server and
// under every desktop's manager a window chosen from the notification
// icon's menu has the keyboard as it shows and takes Escape at once.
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

using WindowManager = plat::testing::WindowManager;
// The window manager a run is under; none: a bare server.
using Under = std::optional<Kind>;

// With no window of the program left on the screen, on a bare X server and
// under each desktop's manager, with and without a compositor.
class IconMenuKeysJourney : public journeytest::PickerJourneyFixture, public ::testing::WithParamInterface<Under> {
 protected:
  IconMenuKeysJourney() {
    underWindowManager_ = GetParam().has_value();
    if (underWindowManager_) windowManager_ = *GetParam();
  }
  std::string Desktop() const { return GetParam() ? WindowManager::Name(*GetParam()) : "bare"; }
  // The window a manager calls active (_NET_ACTIVE_WINDOW); 0 for none.
  Window ActiveWindow() {
    const std::string bytes =
        PropertyOf(DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32);
    return bytes.size() >= sizeof(long) ? static_cast<Window>(*reinterpret_cast<const long*>(bytes.data())) : 0;
  }
  // The window has the keyboard, and a manager calls it active.
  bool HasTheKeyboard(Window xid) { return xid && Focus() == xid && (!underWindowManager_ || ActiveWindow() == xid); }
};

// The family window closed to the tray with its ×: "设置" and then "关于"
// chosen from the icon's menu each have the keyboard as they show and close
// on Escape typed at once, the pointer left where it chose them; "打开
// Veyra云盘" shows the family window with the keyboard.
TEST_P(IconMenuKeysJourney, AWindowChosenFromTheIconsMenuTakesEscapeAtOnce) {
  // The upload stays unfinished: its message, beside the tray, would come
  // over the icon at whatever time the upload ends.
  ShownWindow main = FamilyWindowWithAHeldUpload();
  ASSERT_TRUE(main.hwnd);
  POINT icon{};
  ASSERT_TRUE(WaitFor([&] { return TrayIconCentre(&icon); }, kSeen));

  const struct {
    const char* name;
    int itemY;
    const wchar_t* cls;
  } windows[] = {{"settings", trayicon::kSignedInSettingsItemY, L"SettingWnd"},
                 {"about", trayicon::kSignedInAboutItemY, L"AboutWnd"},
                 {"family", trayicon::kSignedInOpenMainItemY, L"CFMMainWndFrame"}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& chosen : windows) {
      SCOPED_TRACE(std::string(chosen.name) + " in round " + std::to_string(round));
      if (Find(L"CFMMainWndFrame")) {
        Click(main, family::kCloseButton.x, family::kCloseButton.y);
        ASSERT_TRUE(WaitFor([&] { return !Find(L"CFMMainWndFrame") && !XWindowOf(main); }, kSeen))
            << "the × did not close the family window";
      }
      input_->Click(icon.x, icon.y, 3);
      const ShownWindow menu = WaitWindow(L"MenuWnd");
      ASSERT_TRUE(menu.hwnd);
      ASSERT_TRUE(WaitFor([&] { return AnyDark(menu, RECT{0, 0, menu.Width(), menu.Height()}); }, kSeen));
      Click(menu, menu.Width() / 2, chosen.itemY);
      const ShownWindow w = WaitWindow(chosen.cls);
      ASSERT_TRUE(w.hwnd);
      ASSERT_TRUE(WaitFor([&] { return AnyDark(w, RECT{0, 0, w.Width(), w.Height()}); }, kSeen));
      const Window xid = XWindowOf(w);
      const bool keyboard = WaitFor([&] { return HasTheKeyboard(xid); }, kSeen);
      Shot("typing_journey_04_" + std::string(chosen.name) + "_" + Desktop());
      EXPECT_TRUE(keyboard) << "the window chosen does not have the keyboard: " << Described(xid)
                            << ", the manager's active window " << ActiveWindow();
      if (std::wstring(chosen.cls) == L"CFMMainWndFrame") {
        main = w;
        continue;
      }
      Key(XK_Escape);
      const bool closed = WaitGone(chosen.cls, nullptr, kSeen);
      Shot("typing_journey_05_after_escape_" + std::string(chosen.name) + "_" + Desktop());
      EXPECT_TRUE(closed) << "Escape typed as the window showed did not close it";
      // Else closed as the desktop closes it, so the next starts alike.
      if (!closed) {
        CloseAsTheDesktopDoes(xid);
        ASSERT_TRUE(WaitGone(chosen.cls, nullptr, kSeen));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, IconMenuKeysJourney,
                         ::testing::Values(Under{}, Under{Kind::Openbox}, Under{Kind::Metacity},
                                           Under{Kind::MetacityCompositing}, Under{Kind::Xfwm4},
                                           Under{Kind::Xfwm4Compositing}, Under{Kind::Mutter}),
                         [](const ::testing::TestParamInfo<Under>& info) {
                           return std::string(info.param ? WindowManager::Name(*info.param) : "bare");
                         });

}  // namespace typingjourney
