// The settings window as a person meets it, on a bare X server and under
// window managers (openbox, metacity, xfwm4), driven by XTest input alone:
// opened from the notification icon's menu, its network page filled with
// the keyboard in its fields, Enter saves and closes it; opened again, a
// field changed and Escape closes it and stores nothing. Enter saves and
// closes it also just after a click on "开机时自动启动" or on a page's option,
// and presses the one button Tab reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/windows/picker_journey_fixture.h"

// A namespace of its own: the unity batch's other journeys have names of
// their own for the layout's places.
namespace settingsjourney {

namespace settings = journeylayout::settings;
using journeytest::Bluish;
using journeytest::kSeen;
using journeytest::ShownWindow;
using journeytest::WaitFor;
using plat::POINT;
using plat::RECT;

using WindowManager = plat::testing::WindowManager;
// The window manager a run is under; none: a bare server.
using Under = std::optional<WindowManager::Kind>;

class SettingsJourney : public journeytest::PickerJourneyFixture, public ::testing::WithParamInterface<Under> {
 protected:
  SettingsJourney() {
    underWindowManager_ = GetParam().has_value();
    if (underWindowManager_) windowManager_ = *GetParam();
  }

  std::string Desktop() const { return GetParam() ? WindowManager::Name(*GetParam()) : "bare"; }
  // "设置" from the icon's menu: the settings window, once drawn (its blue
  // OK button shows).
  ShownWindow OpenSettings() {
    POINT icon{};
    EXPECT_TRUE(WaitFor([&] { return TrayIconCentre(&icon); }, kSeen));
    input_->Click(icon.x, icon.y, 3);
    const ShownWindow menu = WaitWindow(L"MenuWnd");
    if (!menu.hwnd) return ShownWindow{};
    EXPECT_TRUE(WaitFor([&] { return AnyDark(menu, RECT{0, 0, menu.Width(), menu.Height()}); }, kSeen));
    Click(menu, menu.Width() / 2, journeylayout::trayicon::kSettingsItemY);
    const ShownWindow w = WaitWindow(L"SettingWnd", L"设置");
    EXPECT_TRUE(w.hwnd && WaitFor([&] { return Bluish(Pixel(w, settings::kOk.x, settings::kOk.y)); }, kSeen));
    return w;
  }
  // Until the window is gone and off the screen: its blue OK button no
  // longer shows at its place.
  bool WaitClosed(const ShownWindow& w) {
    return WaitGone(L"SettingWnd", L"设置", kSeen) &&
           WaitFor([&] { return !Bluish(Pixel(w, settings::kOk.x, settings::kOk.y)); }, kSeen);
  }
  // The network page, once its option shows it chosen (its word turns blue).
  void ShowNetworkPage(const ShownWindow& w) {
    const POINT tab = settings::kNetworkTab;
    Click(w, tab.x, tab.y);
    EXPECT_TRUE(WaitFor([&] { return AnyPixel(w, RECT{tab.x - 20, tab.y - 8, tab.x + 20, tab.y + 8}, Bluish); }, kSeen));
  }
  // Whether "开机时自动启动" shows ticked.
  bool Ticked(const ShownWindow& w) {
    const journeytest::Area fill = Grab(w, settings::kAutoStartFill);
    return !fill.rgb.empty() && std::all_of(fill.rgb.begin(), fill.rgb.end(), Bluish);
  }
  // Once the box shows the other way (as stored), a click on it, until it
  // shows `ticked`.
  bool ClickTick(const ShownWindow& w, bool ticked) {
    if (!WaitFor([&] { return Ticked(w) != ticked; }, kSeen)) return false;
    Click(w, settings::kAutoStart.x, settings::kAutoStart.y);
    return WaitFor([&] { return Ticked(w) == ticked; }, kSeen);
  }
  // Tab from the box the pointer ticked: once to "确定", twice to "取消",
  // until that button shows its ring.
  bool TabToButton(const ShownWindow& w, int tabs) {
    for (int i = 0; i < tabs; ++i) Key(XK_Tab);
    if (tabs == 1) {
      return WaitFor([&] { return Pixel(w, settings::kOkRing.x, settings::kOkRing.y) == 0xFFFFFF; }, kSeen);
    }
    return WaitFor([&] { return journeytest::Dark(Pixel(w, settings::kCancelRing.x, settings::kCancelRing.y)); },
                   kSeen);
  }
  // Whether start at login is stored: the program's autostart entry.
  bool StartsAtLogin() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(folders_.config() / "autostart" / "Lumora.desktop", ec);
  }
  // Where the text of a field ends (its caret included), or the field's
  // left when it shows only its caret or nothing.
  int TextEnd(const ShownWindow& w, RECT field) {
    int end = field.left;
    for (const journeytest::Span& run : Spans(w, field, journeytest::Dark))
      if (run.Width() > 2) end = run.right;
    return end;
  }
  // The proxy settings as stored: an element of setting.xml.
  std::string Stored(const std::string& key) const {
    const std::string text = SettingFile();
    const std::string open = "<" + key + ">";
    const size_t at = text.find(open);
    if (at == std::string::npos) return "<absent>";
    const size_t end = text.find("</" + key + ">", at);
    return end == std::string::npos ? "<unclosed>" : text.substr(at + open.size(), end - at - open.size());
  }
  std::string SettingFile() const {
    std::ifstream in(folders_.dataFolder() / "setting.xml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// HTTP proxy chosen, host typed in "服务器", Tab, port typed, Return: the
// window closes with host and port stored. Opened again (the stored values
// show), the host changed and Escape: the window closes and the store is as
// it was.
TEST_P(SettingsJourney, EnterInAFieldSavesAndEscapeDiscards) {
  StartLumora("");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SignInWindow().hwnd);

  ShownWindow w = OpenSettings();
  ASSERT_TRUE(w.hwnd);
  Shot("settings_journey_01_open_" + Desktop());
  ShowNetworkPage(w);
  Click(w, settings::kProxyKind.x, settings::kProxyKind.y);
  const ShownWindow kinds = WaitWindow(L"ComboWnd");
  ASSERT_TRUE(kinds.hwnd);
  ASSERT_TRUE(WaitFor([&] { return AnyDark(kinds, RECT{0, 0, kinds.Width(), kinds.Height()}); }, kSeen));
  Shot("settings_journey_02_proxy_kinds_" + Desktop());
  Click(kinds, settings::kKindRowX, settings::kKindRowHeight + settings::kKindRowHeight / 2);  // "HTTP 代理"
  ASSERT_TRUE(WaitGone(L"ComboWnd", nullptr, kSeen));
  // The fields are open for typing once their captions are no longer grey.
  ASSERT_TRUE(WaitFor([&] { return AnyDark(w, settings::kServerCaption); }, kSeen));
  Click(w, settings::kServer.x, settings::kServer.y);
  Type("proxy.example");
  Key(XK_Tab);
  Type("3128");
  ASSERT_TRUE(WaitFor([&] { return TextEnd(w, settings::kPortText) > settings::kPortText.left + 20; }, kSeen))
      << "the port typed after Tab does not show in its field";
  EXPECT_GT(TextEnd(w, settings::kServerText), settings::kServerText.left + 60);
  Shot("settings_journey_03_typed_" + Desktop());
  Key(XK_Return);
  ASSERT_TRUE(WaitClosed(w)) << "Enter in the port field left the window open";
  Shot("settings_journey_04_saved_" + Desktop());
  EXPECT_EQ(Stored("proxy_type"), "1");
  EXPECT_EQ(Stored("proxy_host"), "proxy.example");
  EXPECT_EQ(Stored("proxy_port"), "3128");
  const std::string saved = SettingFile();

  // Opened again: the stored kind, host and port show.
  w = OpenSettings();
  ASSERT_TRUE(w.hwnd);
  ShowNetworkPage(w);
  ASSERT_TRUE(WaitFor(
      [&] {
        return AnyDark(w, settings::kKindText) && TextEnd(w, settings::kServerText) > settings::kServerText.left + 60 &&
               TextEnd(w, settings::kPortText) > settings::kPortText.left + 20;
      },
      kSeen));
  Shot("settings_journey_05_reopened_" + Desktop());
  const int storedEnd = TextEnd(w, settings::kServerText);
  Click(w, settings::kServer.x, settings::kServer.y);
  Key(XK_a, {XK_Control_L});
  Type("changed.example.org");
  ASSERT_TRUE(WaitFor([&] { return TextEnd(w, settings::kServerText) > storedEnd + 20; }, kSeen))
      << "the new host does not show in its field";
  Shot("settings_journey_06_changed_" + Desktop());
  Key(XK_Escape);
  ASSERT_TRUE(WaitClosed(w)) << "Escape in the server field left the window open";
  Shot("settings_journey_07_discarded_" + Desktop());
  EXPECT_EQ(Stored("proxy_host"), "proxy.example");
  EXPECT_EQ(SettingFile(), saved);
}

// "开机时自动启动" ticked with the pointer (the box then has the keyboard),
// Enter: the tick is stored and the window closes. Opened again, unticked
// and the network page's option clicked, Enter: the same. Ticked, Tab to
// "确定", Enter: stored, closed; unticked, Tab twice to "取消", Enter: closed,
// and the tick stays stored (the window's Enter did not save as well).
TEST_P(SettingsJourney, EnterAfterAClickSavesAndOnAButtonReachedByTabPressesIt) {
  StartLumora("");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SignInWindow().hwnd);
  ASSERT_FALSE(StartsAtLogin());

  ShownWindow w = OpenSettings();
  ASSERT_TRUE(w.hwnd);
  ASSERT_TRUE(ClickTick(w, true)) << "the click does not tick the box";
  Shot("settings_journey_08_ticked_" + Desktop());
  Key(XK_Return);
  ASSERT_TRUE(WaitClosed(w)) << "Enter on the box just ticked left the window open";
  Shot("settings_journey_09_tick_saved_" + Desktop());
  EXPECT_TRUE(StartsAtLogin());

  w = OpenSettings();
  ASSERT_TRUE(w.hwnd);
  ASSERT_TRUE(ClickTick(w, false)) << "the stored tick does not show, or the click does not take it away";
  ShowNetworkPage(w);
  Shot("settings_journey_10_unticked_network_page_" + Desktop());
  Key(XK_Return);
  ASSERT_TRUE(WaitClosed(w)) << "Enter on the network page's option left the window open";
  Shot("settings_journey_11_untick_saved_" + Desktop());
  EXPECT_FALSE(StartsAtLogin());

  const struct {
    int tabs;
    const char* button;
  } buttons[] = {{1, "ok"}, {2, "cancel"}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.button);
    w = OpenSettings();
    ASSERT_TRUE(w.hwnd);
    ASSERT_TRUE(ClickTick(w, b.tabs == 1));
    ASSERT_TRUE(TabToButton(w, b.tabs)) << "Tab does not reach the button";
    Shot(std::string("settings_journey_12_tab_to_") + b.button + "_" + Desktop());
    Key(XK_Return);
    ASSERT_TRUE(WaitClosed(w)) << "Enter on the button left the window open";
    Shot(std::string("settings_journey_13_pressed_") + b.button + "_" + Desktop());
    EXPECT_TRUE(StartsAtLogin());
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, SettingsJourney,
                         ::testing::Values(Under{}, Under{WindowManager::Kind::Openbox},
                                           Under{WindowManager::Kind::Metacity}, Under{WindowManager::Kind::Xfwm4}),
                         [](const ::testing::TestParamInfo<Under>& info) {
                           return std::string(info.param ? WindowManager::Name(*info.param) : "bare");
                         });

}  // namespace settingsjourney
